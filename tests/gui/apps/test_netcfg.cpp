// The network and WLAN configuration editors over the real card engine, deck and configuration
// block: the address and mask validators, what each field's soft keys allow, the typed values they
// store or refuse, the save with its static checks, the DHCP release and renewal (seen by the
// network daemon's, call control's and the init process's stand-ins), and the WLAN fields.
#include "gui/apps/settings/settings.h"

#include "gui/apps/apps_seam.h"
#include "gui/apps/menu_pos.h"
#include "gui/apps/settings/security.h"
#include "gui/base/gui_post.h"
#include "gui/secd_reqApi/sec_req.h"
#include "platform/field.h"
#include "sim/init/root_layout.h"
#include "sim/netd/netd_sim.h"
#include "sim/secd/secd_sim.h"
#include "tests/gui/support/call_control_requests.h"
#include "tests/gui/support/settings_fixture.h"

#include <arpa/inet.h>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using Request = std::map<std::string, std::string>;

// Looked up among the requests read from the call control queue after a DHCP release has been
// saved.
constexpr int kSkDhcpRelease = 100;
constexpr int kNetdClear = 11;
constexpr int kNetdAcquire = 14;

uint32_t addr(const char *text)
{
    in_addr a{};
    inet_pton(AF_INET, text, &a);
    return ntohl(a.s_addr);
}

size_t initRequests()
{
    std::istringstream in(read_file(test_root() + "/sim/log/init.log"));
    size_t n = 0;
    for (std::string l; std::getline(in, l);)
        if (l.rfind("msg ", 0) == 0)
            n++;
    return n;
}

// Fixture for the editors. A test prepares cfg(), the stored configuration, or SET_work, the
// menu's working copy, enters the menu with editProfile, hands events to the application with
// offer and reads the answering requests with posted or cardOf. A typed value changes the shown
// rows at first; network profile tests look into cfg() to see that it moves only with a save.
struct Netcfg : SettingsAppTest {
    int callControl = -1;
    CallControlRequests callControlAsked;

    void SetUp() override
    {
        ASSERT_EQ(netd_sim_start(), 0);
        callControl = fifoCreate("/var/tmp/skcpque");
        ASSERT_GE(callControl, 0);
        SettingsAppTest::SetUp();
        // A failed ASSERT inside the base SetUp returns from that function only, so without this
        // test the lines below would run on a half-built fixture.
        if (HasFatalFailure())
            return;
        cfg().misc.mwiEnabled = 0; // no settings lock: the screens start unlocked
        cfg().ui.settingsAccess = 1;
        cfg().status.selectedProfile = 0;
    }
    void TearDown() override
    {
        SEC_stopWorker();
        secReq_closeClient();
        secd_sim_stop();
        SettingsAppTest::TearDown();
        fifoClose(callControl);
        fifoDelete("/var/tmp/skcpque");
        netd_sim_stop();
    }

    /* Runs the security worker's finished work as the GUI thread does and gathers the requests
     * posted meanwhile, until one names a card, or with untilDone until a finished work ran (a
     * generous bound). */
    std::vector<Request> pumpUntilACard(bool untilDone = false)
    {
        std::vector<Request> requests;
        bool ran = false;
        // At most 2000 rounds with a pause of 5 ms, so about ten seconds before it gives up.
        for (int i = 0; i < 2000; i++) {
            FifoMsg *f = nullptr;
            while (fifoRead(GUI_queueDescriptor(), &f, 0) == 0 && f) {
                GuiQueueItem item;
                if (GUI_decodeFrame(f, &item) == 0) {
                    if (item.code == GUI_MSG_SECURITY_DONE) {
                        SEC_runDone(item.object);
                        // The object went to SEC_runDone, so the pointer is cleared to keep
                        // GUI_releaseItem below from handling it a second time.
                        item.object = nullptr;
                        ran = true;
                    } else if (item.code == GUI_MSG_REQUEST) {
                        Request r;
                        // Keys and values are copied into a map of strings here, because the list
                        // they point into is released with the item further down.
                        RequestListIter *it = GUI_listIterBegin(static_cast<RequestList *>(item.object));
                        for (; it && !GUI_listIterAtEnd(it); GUI_listIterNext(it))
                            r[static_cast<const char *>(GUI_listIterKey(it))] =
                                static_cast<const char *>(GUI_listIterValue(it));
                        GUI_listIterEnd(it);
                        requests.push_back(r);
                    }
                    GUI_releaseItem(&item);
                }
                f = nullptr;
            }
            // Looked at only once the queue is drained, so requests that arrived in the same round
            // as the card are returned with it.
            for (const Request &r : requests)
                if (r.count("card"))
                    return requests;
            // For work that is expected to show no card: without this exit the wait would run to
            // its full bound.
            if (untilDone && ran)
                return requests;
            usleep(5000);
        }
        return requests;
    }

    /* The settings menu entered, then network profile n edited. */
    void editProfile(int n)
    {
        // A request buffer that is already there means the application has started, so a later
        // call in the same test enters through SETTINGS instead of initialising again.
        ASSERT_EQ(offer(SET_app.requestBuffer ? "SETTINGS" : "APP_INIT"), 1);
        posted();
        // Set after the menu entry has been handled, so the events that follow work on profile n.
        SET_work.editedNetworkProfile = n;
    }
    /* The network configuration as the screen shows it now. */
    Request netcfg()
    {
        offer("NETCFG");
        const Request *r = cardOf("SETTINGS_NETCFG");
        // Without a card the result is an empty map, in which every row then reads as "".
        return r ? *r : Request{};
    }
    /* The row's input screen opened and a value typed: the card that answers (null: none). */
    const Request *type(const char *var, const char *value)
    {
        offer("NCEDIT", {{"var", var}});
        posted();
        offer("NCVALIDATE", {{"var", var}, {"val", value}});
        // The answers are kept in the fixture's member because the returned pointer points into
        // them; it holds until that member is next assigned.
        last = posted();
        for (const Request &r : last)
            if (r.count("card"))
                return &r;
        return nullptr;
    }
    void staticProfile(int n, const char *ip, const char *router, const char *mask)
    {
        NetworkProfile &p = cfg().networkProfile[n];
        memset(&p, 0, sizeof p);
        // The field is inverted: 1 means DHCP off and 0 means DHCP on, so a zeroed profile is one
        // that uses DHCP.
        p.dhcp = 1;
        p.ipAddr = addr(ip);
        p.gateway[0] = addr(router);
        p.subnetMask = addr(mask);
    }
    /* WLAN profile n of the menu's copy, enabled with an SSID. */
    WlanProfile &wlanProfile(int n)
    {
        // This is the menu's copy, not the stored block. The returned reference lets a test set
        // further fields, which must happen before WLANCFG is offered for the screen to show them.
        WlanProfile &p = SET_work.wlanProfiles[n];
        p.enabled = 1;
        SET_work.wlanEnabled[n] = 1;
        kyru_field_put(p.ssid, sizeof p.ssid, "lab");
        return p;
    }
    // Returns only a refusal. Null means no NC_INVALID card came, which the tests take as
    // acceptance and confirm by reading the stored profile.
    const Request *typeWlan(const char *var, const char *value)
    {
        offer("WLANCFG");
        posted();
        offer("WLANEDIT", {{"var", var}});
        posted();
        offer("WLANVALIDATE", {{"var", var}, {"val", value}});
        last = posted();
        for (const Request &r : last)
            if (r.count("card") && r.at("card") == "NC_INVALID")
                return &r;
        return nullptr;
    }
};

/* ---- the validators ---- */

TEST(NetcfgValidators, AddressTextsNeedFourFieldsOfOneToThreeDigitsUpTo255)
{
    const struct {
        const char *text;
        int valid;
    } cases[] = {
        {"192.168.1.1", 1}, {"010.1.1.1", 1},    {"0.0.0.0", 1},      {"255.255.255.255", 1}, {"1.2.3.4", 1},
        {"192.168.1.300", 0}, {"1.2.3", 0},      {"0", 0},            {"", 0},                {"1.2.3.4.", 0},
        {"1.2.3.4.5", 0},   {"1..2.3", 0},       {".1.2.3", 0},       {"1.2.3.0004", 0},      {"256.1.1.1", 0},
        {"ab.-x.1.1", 0},   {"1.2.3.4x", 0},     {"-1.2.3.4", 0},     {"+1.2.3.4", 0},        {" 1.2.3.4", 0},
        {"1.2.3.4 ", 0},    {"1.2.3.-4", 0},     {"0x1.2.3.4", 0},    {"1.2.3.a", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SET_isValidIpText(c.text), c.valid) << "\"" << c.text << "\"";
    EXPECT_EQ(SET_isValidIpText(nullptr), 0);
}

TEST(NetcfgValidators, MasksAreLeadingOnesButNeitherNoneNorAll)
{
    const struct {
        const char *text;
        int valid;
    } cases[] = {{"255.255.255.0", 1}, {"255.255.0.0", 1},  {"255.255.255.252", 1}, {"128.0.0.0", 1},
                 {"255.0.255.0", 0},   {"0.0.0.0", 0},      {"255.255.255.255", 0}, {"0.255.255.255", 0},
                 {"255.255.254.1", 0}};
    for (const auto &c : cases)
        EXPECT_EQ(SET_isValidNetmask(addr(c.text)), c.valid) << c.text;
}

TEST(NetcfgValidators, ABadAddressTextReadsAsZeroAndLettersOrDigitsAllowsNothingElse)
{
    EXPECT_EQ(SET_addressFromText("10.0.0.5"), 0x0A000005u);
    EXPECT_EQ(SET_addressFromText("255.255.255.255"), 0xFFFFFFFFu) << "not the error value of the old call";
    EXPECT_EQ(SET_addressFromText("bad"), 0u);
    EXPECT_EQ(SET_addressFromText("1.2.3"), 0u);
    EXPECT_EQ(SET_addressFromText(""), 0u);
    EXPECT_EQ(SET_addressFromText(nullptr), 0u);
    EXPECT_EQ(SET_isLettersOrDigits(""), 1);
    EXPECT_EQ(SET_isLettersOrDigits("Abc123"), 1);
    EXPECT_EQ(SET_isLettersOrDigits("a b"), 0);
    EXPECT_EQ(SET_isLettersOrDigits("a&b"), 0);
    // The two bytes are one accented letter in UTF-8; letters outside ASCII do not count.
    EXPECT_EQ(SET_isLettersOrDigits("\xC3\xA9"), 0);
}

/* ---- the network configuration ---- */

TEST_F(Netcfg, TheSoftKeysOfEachRowFollowDhcpTheAlternatesAndUnsavedChanges)
{
    NetworkProfile &p = cfg().networkProfile[1];
    memset(&p, 0, sizeof p); // DHCP on, no alternates
    editProfile(1);
    Request shown = netcfg();
    EXPECT_EQ(shown["card"], "SETTINGS_NETCFG");
    EXPECT_EQ(shown["src"], "net");
    EXPECT_EQ(shown["DHCP"], " YES");
    EXPECT_EQ(shown["ALTTFTP"], " NO");
    // A switch row's keys name the value it can be changed to: DHCP stands at YES and offers
    // "nokeys", ALTTFTP stands at NO and offers "yeskeys".
    EXPECT_EQ(shown["dhcpkeys"], "nokeys");
    EXPECT_EQ(shown["alttftpkeys"], "yeskeys");
    EXPECT_EQ(shown["ipkeys"], "noeditkeys") << "set by DHCP";
    EXPECT_EQ(shown["tftp1keys"], "noeditkeys") << "needs alternate TFTP";
    EXPECT_EQ(shown["tftp2keys"], "noeditkeys");
    EXPECT_EQ(shown["dns1keys"], "noeditkeys") << "needs alternate DNS";
    EXPECT_EQ(shown["domainkeys"], "noeditkeys") << "needs alternate domain";
    EXPECT_EQ(shown["nokeys"], "noeditkeys");
    // Tested with count because operator[] would create the missing row and read it as "".
    EXPECT_EQ(shown.count("dhcprel"), 0u) << "not the current profile";

    // A yes/no row opens no input screen: NCEDIT flips the value at once and the configuration
    // card comes back. From this first change on, the key sets checked here carry the suffix
    // "Save", even for rows that cannot be edited.
    offer("NCEDIT", {{"var", "ALTTFTP"}});
    shown = *cardOf("SETTINGS_NETCFG");
    EXPECT_EQ(shown["ALTTFTP"], " YES");
    EXPECT_EQ(shown["tftp1keys"], "editkeysSave");
    EXPECT_EQ(shown["tftp2keys"], "editkeysSave");
    EXPECT_EQ(shown["alttftpkeys"], "nokeysSave");
    EXPECT_EQ(shown["ipkeys"], "noeditkeysSave");
    EXPECT_EQ(shown["nokeys"], "noeditkeysSave");

    offer("NCEDIT", {{"var", "DHCP"}});
    shown = *cardOf("SETTINGS_NETCFG");
    EXPECT_EQ(shown["DHCP"], " NO");
    EXPECT_EQ(shown["dhcpkeys"], "yeskeysSave");
    // The DNS and domain rows are the telling ones, since their alternates were never switched on
    // in this test.
    for (const char *keys : {"ipkeys", "routekeys", "subnkeys", "dns1keys", "dns2keys", "domainkeys", "tftp1keys"})
        EXPECT_EQ(shown[keys], "editkeysSave") << keys << ": with DHCP off every alternate counts as on";
}

TEST_F(Netcfg, TheCurrentProfileShowsItsReleaseStateAndDhcpRowsRefuseEditingUnderDhcp)
{
    // SetUp selected profile 0, so this is the profile in use and the release row appears. Zeroing
    // it turns DHCP on.
    memset(&cfg().networkProfile[0], 0, sizeof cfg().networkProfile[0]);
    editProfile(0);
    Request shown = netcfg();
    EXPECT_EQ(shown["dhcprel"], "DHCP Address Released  No");
    offer("NCEDIT", {{"var", "IPAddr"}});
    EXPECT_EQ(cardOf("NETCFG_INPUT"), nullptr);
    EXPECT_TRUE(promptHeld("That key is not active here"));
    offer("NCEDIT", {{"var", "MAC"}});
    EXPECT_EQ(cardOf("NETCFG_INPUT"), nullptr) << "read-only";
}

TEST_F(Netcfg, ATypedAddressIsCheckedAndABadOneKeepsTheOldValue)
{
    staticProfile(1, "10.0.0.5", "10.0.0.1", "255.255.255.0");
    editProfile(1);
    ASSERT_EQ(netcfg()["IPAddr"], "10.0.0.5");
    offer("NCEDIT", {{"var", "IPAddr"}});
    const Request *input = cardOf("NETCFG_INPUT");
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(at(input, "evt"), "NCVALIDATE");
    EXPECT_EQ(at(input, "suggest"), "10.0.0.5");
    EXPECT_EQ(at(input, "curval"), "10.0.0.5");
    EXPECT_EQ(at(input, "flags"), "N.");
    EXPECT_EQ(at(input, "inputkeys"), "netcfginputkeys");
    EXPECT_EQ(SET_state.screen, SET_SCREEN_NETCFG_INPUT);

    const struct {
        const char *var, *value, *message;
    } refused[] = {
        {"IPAddr", "ab.-x.1.1", "Invalid Input Value"}, {"IPAddr", "10.0.0.300", "Invalid Input Value"},
        {"IPAddr", "10.0.0", "Invalid Input Value"},    {"Subnet", "255.0.255.0", "Invalid Input Value"},
        {"Subnet", "255.255.255.255", "Invalid Input Value"}, {"Router", "0.0.0.0", "Invalid Input Value"},
        {"TFTPSrvr1", "0.0.0.0", "Invalid Input Value"},
        {"TFTPSrvr1", "10.0.0.7", "TFTP Not in CTL"}, // the security daemon does not answer here
    };
    for (const auto &c : refused) {
        const Request *answer = type(c.var, c.value);
        ASSERT_NE(answer, nullptr) << c.var << " " << c.value;
        EXPECT_EQ(at(answer, "card"), "NC_INVALID") << c.var << " " << c.value;
        EXPECT_EQ(at(answer, "msg"), c.message) << c.var << " " << c.value;
        // Leaves the refusal and empties the queue, so that the next value starts from the
        // configuration screen and its answer is not mixed with this one.
        offer("BACK");
        posted();
    }
    Request shown = netcfg();
    EXPECT_EQ(shown["IPAddr"], "10.0.0.5");
    EXPECT_EQ(shown["Subnet"], "255.255.255.0");
    EXPECT_EQ(shown["ipkeys"], "editkeys") << "nothing was taken";
    EXPECT_EQ(cfg().networkProfile[1].ipAddr, addr("10.0.0.5"));

    // The row shows the text as typed, leading zero included; it becomes a number only when the
    // profile is saved.
    const Request *answer = type("IPAddr", "010.0.0.6");
    EXPECT_EQ(at(answer, "card"), "SETTINGS_NETCFG");
    EXPECT_EQ(at(answer, "IPAddr"), "010.0.0.6");
    EXPECT_EQ(at(answer, "ipkeys"), "editkeysSave");
    EXPECT_EQ(cfg().networkProfile[1].ipAddr, addr("10.0.0.5")) << "stored only by Save";
}

TEST_F(Netcfg, ATftpServerIsTakenOnlyWhenTheSecurityDaemonNamesItInTheCtl)
{
    ASSERT_EQ(secd_sim_start(), 0);
    secd_sim_reset();
    // The lookup runs on this worker, so NCVALIDATE cannot answer by itself. The finished work
    // arrives in the GUI queue, and pumpUntilACard must run it before any card is posted.
    SEC_startWorker();
    staticProfile(1, "10.0.0.5", "10.0.0.1", "255.255.255.0");
    editProfile(1);
    netcfg();
    // Results 9 and 10 accept the server, 11 and 0 refuse it. Each case types an address of its
    // own, so a value left from the case before cannot pass for the new one.
    const struct {
        int32_t result;
        const char *value;
        bool taken;
    } cases[] = {{11, "10.0.0.70", false}, {9, "10.0.0.69", true}, {10, "10.0.0.71", true}, {0, "10.0.0.72", false}};
    for (const auto &c : cases) {
        secd_sim_set_lookup_result(c.result);
        offer("NCEDIT", {{"var", "TFTPSrvr1"}});
        posted();
        offer("NCVALIDATE", {{"var", "TFTPSrvr1"}, {"val", c.value}});
        // Must be read before the pump, since running the finished work moves to the next screen.
        EXPECT_EQ(SET_state.screen, SET_SCREEN_NETCFG_INPUT) << "the input stays while the daemon is asked";
        std::vector<Request> answer = pumpUntilACard();
        ASSERT_FALSE(answer.empty()) << c.result;
        const Request &card = answer.back();
        if (c.taken) {
            EXPECT_EQ(at(&card, "card"), "SETTINGS_NETCFG") << c.result;
            EXPECT_EQ(at(&card, "TFTPSrvr1"), c.value) << c.result;
        } else {
            EXPECT_EQ(at(&card, "card"), "NC_INVALID") << c.result;
            EXPECT_EQ(at(&card, "msg"), "TFTP Not in CTL") << c.result;
            offer("BACK");
            posted();
        }
    }
    // Left before the answer came: nothing is shown or taken.
    secd_sim_set_lookup_result(9);
    offer("NCEDIT", {{"var", "TFTPSrvr1"}});
    posted();
    offer("NCVALIDATE", {{"var", "TFTPSrvr1"}, {"val", "10.0.0.99"}});
    // Moves the screen by hand while the question is still out, as if the user had left the input.
    SET_state.screen = SET_SCREEN_PROFILE_MENU;
    // With true the pump also ends when the work has finished, as no card is due.
    EXPECT_TRUE(pumpUntilACard(true).empty());
    EXPECT_EQ(netcfg()["TFTPSrvr1"], "") << "the stored server, as the last refusal left the line";
}

TEST_F(Netcfg, AnAddressInUseOnTheNetworkIsRefused)
{
    // Puts stub programs in place of the system tools. The stub arping takes its result from
    // arping.status and its call is written to tools.log, so the test decides whether the address
    // looks taken.
    ASSERT_EQ(kyru_layout_tools(test_root(), KYRU_TOOL_STUB_PROGRAM), 0);
    mkdir(test_path("/sim/tools").c_str(), 0755);
    staticProfile(1, "10.0.0.5", "10.0.0.1", "255.255.255.0");
    editProfile(1);
    netcfg();
    // A status of 1 makes the address count as in use; the 0 written further down makes the same
    // address acceptable.
    write_file(test_path("/sim/tools/arping.status"), "1");
    const Request *answer = type("IPAddr", "10.0.0.9");
    EXPECT_EQ(at(answer, "msg"), "Duplicate IP Address");
    EXPECT_NE(read_file(test_path("/sim/log/tools.log")).find("arping -D -q -c 4 -w 2 -I tiwlan0 10.0.0.9"),
              std::string::npos);
    write_file(test_path("/sim/tools/arping.status"), "0");
    offer("BACK"); // from the refusal to the configuration
    posted();
    answer = type("IPAddr", "10.0.0.9");
    EXPECT_EQ(at(answer, "card"), "SETTINGS_NETCFG");
    EXPECT_EQ(at(answer, "IPAddr"), "10.0.0.9");
}

TEST_F(Netcfg, SaveRefusesAStaticConfigurationThatCannotWorkAndDropsTheEdits)
{
    const struct {
        const char *ip, *router, *mask, *message;
    } cases[] = {
        {"", "10.0.0.1", "255.255.255.0", "IP Address Required"},
        {"10.0.0.5", "10.0.1.1", "255.255.255.0", "Router Not On Subnet"},
        {"10.0.0.5", "10.0.0.1", "", "Invalid Subnet mask"},
    };
    for (const auto &c : cases) {
        NetworkProfile &p = cfg().networkProfile[1];
        memset(&p, 0, sizeof p);
        p.dhcp = 1;
        p.ipAddr = *c.ip ? addr(c.ip) : 0;
        p.gateway[0] = addr(c.router);
        p.subnetMask = *c.mask ? addr(c.mask) : 0;
        // A copy of the whole profile, so the comparison after the refused save covers every field
        // and not just the ones this test sets.
        NetworkProfile before = p;
        editProfile(1);
        netcfg();
        // A valid edit in another row: it must be neither stored nor still shown once the save is
        // refused.
        type("DNS1", "10.0.0.53");
        offer("CFGSAVE", {{"src", "net"}});
        const Request *refusal = cardOf("NC_INVALID");
        ASSERT_NE(refusal, nullptr) << c.message;
        EXPECT_EQ(at(refusal, "msg"), c.message);
        EXPECT_EQ(memcmp(&cfg().networkProfile[1], &before, sizeof before), 0) << c.message << ": nothing written";
        EXPECT_EQ(netcfg()["DNS1"], "") << c.message << ": the rows are read again";
    }
    // Without a router the address and mask stand alone.
    staticProfile(1, "10.0.0.5", "0.0.0.0", "255.255.255.0");
    editProfile(1);
    netcfg();
    offer("CFGSAVE", {{"src", "net"}});
    EXPECT_EQ(cardOf("NC_INVALID"), nullptr);
    EXPECT_EQ(cfg().networkProfile[1].ipAddr, addr("10.0.0.5"));
    EXPECT_EQ(cfg().networkProfile[1].dhcp, 1);
}

TEST_F(Netcfg, SaveWithDhcpZeroesTheLeaseRowsAndAnAlternateOffStoresNoAddress)
{
    staticProfile(1, "10.0.0.5", "10.0.0.1", "255.255.255.0");
    NetworkProfile &p = cfg().networkProfile[1];
    p.dhcp = 0; // DHCP on
    // An address is all that marks alternate DNS as on here: no flag is set, and the row still
    // shows YES. Alternate TFTP has its own flag, useAltTftp.
    p.dns[0] = addr("10.0.0.53");
    p.useAltTftp = 1;
    p.altTftp[0] = addr("10.0.0.69");
    editProfile(1);
    Request shown = netcfg();
    ASSERT_EQ(shown["ALTDNS"], " YES");
    ASSERT_EQ(shown["TFTPSrvr1"], "10.0.0.69");
    type("TFTPSrvr2", "bad"); // refused: the row keeps its value
    offer("BACK");
    posted();
    offer("NCEDIT", {{"var", "ALTDNS"}});
    posted();
    offer("CFGSAVE", {{"src", "net"}});
    posted();
    const NetworkProfile &saved = cfg().networkProfile[1];
    EXPECT_EQ(saved.dhcp, 0);
    // The profile started with static values in these three fields; under DHCP a save replaces
    // them with 0.
    EXPECT_EQ(saved.ipAddr, 0u);
    EXPECT_EQ(saved.gateway[0], 0u);
    EXPECT_EQ(saved.subnetMask, 0u);
    EXPECT_EQ(saved.dns[0], 0u) << "alternate DNS off";
    EXPECT_EQ(saved.dns[1], 0u);
    EXPECT_EQ(saved.useAltTftp, 1);
    EXPECT_EQ(saved.altTftp[0], addr("10.0.0.69"));
    EXPECT_EQ(saved.altTftp[1], 0u) << "an empty row reads as no address";
    shown = netcfg();
    EXPECT_EQ(shown["IPAddr"], "0.0.0.0");
    EXPECT_EQ(shown["DNS1"], "0.0.0.0");
    EXPECT_EQ(shown["DNS2"], "0.0.0.0");
}

TEST_F(Netcfg, ReleasingTheCurrentProfilesAddressAndTakingItBackGoThroughTheStandIns)
{
    memset(&cfg().networkProfile[0], 0, sizeof cfg().networkProfile[0]); // DHCP on
    editProfile(0);
    netcfg();
    offer("NCEDIT", {{"var", "DHCP_REL"}});
    EXPECT_EQ(at(cardOf("SETTINGS_NETCFG"), "DHCP_REL"), " YES");
    // Taken before the first save, as the baseline for both checks: unchanged after the release,
    // one higher after the address is taken back.
    size_t initBefore = initRequests();
    offer("CFGSAVE", {{"src", "net"}});
    posted();
    ASSERT_TRUE(netd_sim_wait_commands(1, 5000));
    EXPECT_EQ(netd_sim_commands()[0].command, kNetdClear);
    // The command carries the process id of its sender, which here is the test process itself.
    EXPECT_EQ(netd_sim_commands()[0].pid, int32_t(getpid()));
    readCallControlRequests(callControl, callControlAsked);
    EXPECT_TRUE(callControlWasAsked(callControlAsked, kSkDhcpRelease));
    EXPECT_TRUE(log.contains("release ip"));
    EXPECT_EQ(initRequests(), initBefore) << "no restart for a release";

    // Saving again without a change sends nothing more.
    netcfg();
    offer("CFGSAVE", {{"src", "net"}});
    posted();
    EXPECT_EQ(netd_sim_commands().size(), 1u);

    // Back to "No" on the next visit of the settings menu: an address is asked for and the handset restarts.
    editProfile(0);
    EXPECT_EQ(netcfg()["dhcprel"], "DHCP Address Released  Yes");
    offer("NCEDIT", {{"var", "DHCP_REL"}});
    posted();
    offer("CFGSAVE", {{"src", "net"}});
    posted();
    ASSERT_TRUE(netd_sim_wait_commands(2, 5000));
    EXPECT_EQ(netd_sim_commands()[1].command, kNetdAcquire);
    EXPECT_TRUE(log.contains("reboot phone due to dhcp release"));
    // The request reaches the init log some time after the save, so it is polled for up to 500
    // times 10 ms, about five seconds.
    for (int i = 0; i < 500 && initRequests() == initBefore; i++)
        usleep(10000);
    EXPECT_EQ(initRequests(), initBefore + 1) << "the restart request";
}

TEST_F(Netcfg, TheReleaseFieldNeedsDhcpAndSaveNeedsTheRightAndTheUnlockedSettings)
{
    // A static profile, so there is no lease to give back and the release row must refuse.
    staticProfile(0, "10.0.0.5", "10.0.0.1", "255.255.255.0");
    editProfile(0);
    netcfg();
    offer("NCEDIT", {{"var", "DHCP_REL"}});
    const Request *refusal = cardOf("NC_INVALID");
    EXPECT_EQ(at(refusal, "msg"), "DHCP Disabled");
    EXPECT_EQ(netcfg()["DHCP_REL"], " NO");

    type("IPAddr", "10.0.0.6");
    // Counted after the edit and before the saves, so any frame added later could only come from a
    // save that should have been refused.
    size_t frames = cfgmgr_sim_frames().size();
    SET_app.unlocked = 0;
    offer("CFGSAVE", {{"src", "net"}});
    EXPECT_TRUE(promptHeld("Settings Locked!"));
    SET_app.unlocked = 1;
    cfg().ui.settingsAccess = 0;
    offer("CFGSAVE", {{"src", "net"}});
    EXPECT_TRUE(promptHeld("That key is not active here"));
    EXPECT_EQ(cfgmgr_sim_frames().size(), frames) << "nothing written";
    EXPECT_EQ(cfg().networkProfile[0].ipAddr, addr("10.0.0.5"));
    EXPECT_TRUE(netd_sim_commands().empty());
    cfg().ui.settingsAccess = 1;
    offer("CFGSAVE"); // the shared Save key names no source: the screen does
    EXPECT_EQ(cfg().networkProfile[0].ipAddr, addr("10.0.0.6"));
    // A Save key that goes back with "save" saves too; a plain Back drops the edits.
    editProfile(0);
    netcfg();
    type("IPAddr", "10.0.0.8");
    offer("BACK", {{"reason", "save"}});
    EXPECT_EQ(cfg().networkProfile[0].ipAddr, addr("10.0.0.8"));
    netcfg();
    type("IPAddr", "10.0.0.9");
    offer("BACK");
    EXPECT_EQ(cfg().networkProfile[0].ipAddr, addr("10.0.0.8"));
    EXPECT_NE(netcfg()["IPAddr"], "10.0.0.9") << "read again";
}

TEST_F(Netcfg, ALockedOrBlockedOrRestrictedProfileRefusesEditing)
{
    staticProfile(1, "10.0.0.5", "10.0.0.1", "255.255.255.0");
    editProfile(1);
    netcfg();
    // The locked settings are tried with a free profile and the profile locks with open settings,
    // so each prompt has one cause. Lock value 2 gives the read-only prompt and 1 the blocked one.
    const struct {
        int unlocked, lock;
        const char *prompt;
    } cases[] = {{0, 0, "Settings Locked!"}, {1, 2, "Field is Read-only!"}, {1, 1, "Profile Blocked!"}};
    for (const auto &c : cases) {
        // Clears the prompts of the case before, so that promptHeld can find only the one this
        // case raised.
        GUI_resetPromptStack();
        SET_app.unlocked = c.unlocked;
        SET_cache.ui.wlanProfileLock[1] = c.lock;
        offer("NCEDIT", {{"var", "IPAddr"}});
        EXPECT_EQ(cardOf("NETCFG_INPUT"), nullptr) << c.prompt;
        EXPECT_TRUE(promptHeld(c.prompt));
    }
}

/* ---- the WLAN configuration ---- */

TEST_F(Netcfg, WepKeysAreCheckedByBitLengthAndStyleAndHexIsStoredInUpperCase)
{
    editProfile(2);
    WlanProfile &p = wlanProfile(2);
    p.authMode = 1;
    p.keyStyle = 0; // hexadecimal
    // In hexadecimal style a 128-bit key is 26 digits, because 24 of its bits are the
    // initialization vector and the other 104 make 26 groups of four. A 40-bit key is the secret
    // part alone, which gives 10 digits.
    p.wepKeyLength[0] = 128;
    p.wepKeyLength[1] = 40;
    offer("WLANCFG");
    const Request *shown = cardOf("SETTINGS_WLANCFG");
    EXPECT_EQ(at(shown, "h1"), "0") << "WEP keys shown";
    EXPECT_EQ(at(shown, "wepkey0"), std::string(26, '*')) << "a 128-bit key in digits: 26 characters";
    EXPECT_EQ(at(shown, "wepkey1"), std::string(10, '*'));
    EXPECT_EQ(at(shown, "wepkey2"), "") << "no bit length";
    offer("WLANEDIT", {{"var", "KEYSTR1"}});
    const Request *input = cardOf("NETCFG_INPUT2");
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(at(input, "max"), "26");
    EXPECT_EQ(at(input, "flags"), "h*");
    EXPECT_EQ(at(input, "curval"), "");
    EXPECT_EQ(SET_state.screen, SET_SCREEN_WEP_KEY_INPUT);

    // The first two values have 25 and 27 characters, one to either side of 26. The third has
    // exactly 26, so it passes the length check and fails on its "g". "abcde" would fit a 40-bit
    // key typed as text, but the style is hexadecimal and 10 digits are needed.
    const struct {
        const char *var, *value, *message;
    } refused[] = {
        {"KEYSTR1", "0123456789abcdef012345678", "Invalid key string length"},
        {"KEYSTR1", "0123456789abcdef0123456789a", "Invalid key string length"},
        {"KEYSTR1", "0123456789abcdefg123456789", "Invalid key string: must be HEX digits"},
        {"KEYSTR2", "abcde", "Invalid key string length"},
        {"KEYSTR3", "", "Invalid key string length"}, // no bit length chosen
    };
    for (const auto &c : refused) {
        const Request *refusal = typeWlan(c.var, c.value);
        ASSERT_NE(refusal, nullptr) << c.value;
        EXPECT_EQ(at(refusal, "msg"), c.message) << c.value;
        EXPECT_EQ(cfg().wlanProfile[2].wepKey[0][0], '\0') << c.value;
        offer("BACK");
        posted();
    }
    EXPECT_EQ(typeWlan("KEYSTR1", "0123456789abcdef0123456789"), nullptr);
    EXPECT_STREQ(cfg().wlanProfile[2].wepKey[0], "0123456789ABCDEF0123456789");
    EXPECT_EQ(typeWlan("KEYSTR2", "00aaBBccdd"), nullptr);
    EXPECT_STREQ(cfg().wlanProfile[2].wepKey[1], "00AABBCCDD");

    // As text a 40-bit key is 5 characters, kept as typed.
    SET_work.wlanProfiles[2].keyStyle = 1;
    EXPECT_EQ(at(typeWlan("KEYSTR2", "abcdef"), "msg"), "Invalid key string length");
    offer("BACK");
    posted();
    EXPECT_EQ(typeWlan("KEYSTR2", "aB!d "), nullptr);
    // The new key is shorter than the ten digits stored before it, so the comparison also shows
    // that nothing of the old key is left behind. The space at the end is part of the key.
    EXPECT_EQ(std::string(cfg().wlanProfile[2].wepKey[1]), "aB!d ");
}

TEST_F(Netcfg, BackFromAWepKeyGoesToTheLengthListOfThatKey)
{
    editProfile(2);
    WlanProfile &p = wlanProfile(2);
    p.authMode = 1;
    p.wepKeyLength[2] = 40;
    offer("WLANCFG");
    posted();
    offer("WLANEDIT", {{"var", "KEYSTR3"}});
    posted();
    // Edited keys are numbered from 1, so KEYSTR3 is number 3, while the list and the wepKeyLength
    // array count from 0 and use 2 for it.
    EXPECT_EQ(SET_editedWepKeyNumber(), 3);
    offer("BACK");
    std::vector<Request> requests = posted();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(at(&requests.back(), "event"), "LISTSELECT");
    EXPECT_EQ(at(&requests.back(), "src"), "wepkeylen");
    EXPECT_EQ(at(&requests.back(), "no"), "2") << "the list names the keys 0-3";
    SET_setEditedWepKeyNumber(4);
    // Number 4 is the last key and lands in element 3. The length goes into the edited WLAN
    // profile of the menu, not the stored block.
    SET_storeWepKeyLength(128);
    EXPECT_EQ(SET_work.editedWlan.wepKeyLength[3], 128);
    SET_setEditedWepKeyNumber(9);
    EXPECT_EQ(SET_editedWepKeyNumber(), 4) << "out of range: kept";
}

TEST_F(Netcfg, APassPhraseIsSixtyFourHexDigitsOrAtLeastEightCharactersAndNeverTravels)
{
    editProfile(1);
    WlanProfile &p = wlanProfile(1);
    p.authMode = 5;
    // Put only into the menu's copy; the stored phrase is still empty, which the check after the
    // refused short phrase relies on.
    kyru_field_put(p.passPhrase, sizeof p.passPhrase, "old secret phrase");
    offer("WLANCFG");
    const Request *shown = cardOf("SETTINGS_WLANCFG");
    EXPECT_EQ(at(shown, "h3"), "0");
    EXPECT_EQ(at(shown, "phrase"), "********");
    offer("WLANEDIT", {{"var", "WEPPHRASE"}});
    const Request *input = cardOf("NETCFG_INPUT2");
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(at(input, "curval"), "") << "the secret stays out of the request";
    EXPECT_EQ(at(input, "suggest"), "");
    EXPECT_EQ(at(input, "max"), "63");
    EXPECT_EQ(at(input, "flags"), "AN*");
    // Goes through all fields of all requests posted with the input screen, not just the two read
    // above, so the phrase cannot slip out under another name.
    for (const Request &r : last)
        for (const auto &[name, value] : r)
            EXPECT_EQ(value.find("old secret"), std::string::npos) << name;

    offer("WLANVALIDATE", {{"var", "WEPPHRASE"}, {"val", "short"}});
    posted();
    EXPECT_TRUE(promptHeld("Minimum length required"));
    EXPECT_EQ(std::string(cfg().wlanProfile[1].passPhrase), "");
    EXPECT_EQ(SET_state.screen, SET_SCREEN_WLANCFG_INPUT) << "the input stays";
    // Exactly eight characters, the space included: the shortest phrase that is accepted.
    offer("WLANVALIDATE", {{"var", "WEPPHRASE"}, {"val", "eight ch"}});
    posted();
    EXPECT_EQ(std::string(cfg().wlanProfile[1].passPhrase), "eight ch");

    // In digits form: exactly 64 hexadecimal digits, all 64 kept.
    SET_work.wlanProfiles[1].keyStyle = 2;
    offer("WLANCFG");
    posted();
    offer("WLANEDIT", {{"var", "WEPPHRASE"}});
    input = cardOf("NETCFG_INPUT2");
    EXPECT_EQ(at(input, "max"), "64");
    EXPECT_EQ(at(input, "flags"), "h*");
    std::string digits(64, 'a');
    // One digit short. The next attempt has the right length but ends in "x"; both must leave the
    // phrase stored earlier as it was.
    offer("WLANVALIDATE", {{"var", "WEPPHRASE"}, {"val", digits.substr(0, 63).c_str()}});
    posted();
    EXPECT_EQ(std::string(cfg().wlanProfile[1].passPhrase, 8), "eight ch");
    offer("WLANVALIDATE", {{"var", "WEPPHRASE"}, {"val", (digits.substr(0, 63) + "x").c_str()}});
    posted();
    EXPECT_EQ(std::string(cfg().wlanProfile[1].passPhrase, 8), "eight ch");
    offer("WLANVALIDATE", {{"var", "WEPPHRASE"}, {"val", digits.c_str()}});
    posted();
    // The 64 digits fill the field to its last byte and leave no room for a terminator, so the
    // string is built with the field's size instead of stopping at a zero byte.
    EXPECT_EQ(std::string(cfg().wlanProfile[1].passPhrase, sizeof cfg().wlanProfile[1].passPhrase), digits);
    offer("WLANEDIT", {{"var", "WEPPHRASE"}});
    EXPECT_EQ(at(cardOf("NETCFG_INPUT2"), "curval"), "");
    EXPECT_FALSE(log.contains(digits));
}

TEST_F(Netcfg, AnEmptySsidOnAnEnabledProfileIsNotSaved)
{
    editProfile(3);
    wlanProfile(3);
    // The name also goes into the stored profile, because wlanProfile fills just the menu's copy
    // and the test must see that the stored name outlives the refusal.
    kyru_field_put(cfg().wlanProfile[3].ssid, sizeof cfg().wlanProfile[3].ssid, "lab");
    offer("WLANCFG");
    posted();
    offer("WLANEDIT", {{"var", "WLANSSID"}});
    const Request *input = cardOf("NETCFG_INPUT");
    EXPECT_EQ(at(input, "suggest"), "lab");
    EXPECT_EQ(at(input, "curval"), "lab");
    EXPECT_EQ(at(input, "flags"), "AN");
    EXPECT_EQ(at(input, "max"), "32");
    size_t frames = cfgmgr_sim_frames().size();
    offer("WLANVALIDATE", {{"var", "WLANSSID"}, {"val", ""}});
    EXPECT_TRUE(promptHeld("Empty SSID Not Allowed Here!"));
    EXPECT_STREQ(cfg().wlanProfile[3].ssid, "lab");
    EXPECT_EQ(cfgmgr_sim_frames().size(), frames);
    EXPECT_EQ(at(cardOf("SETTINGS_WLANCFG"), "ssid"), "lab") << "the cached profile shows again";

    // A long SSID is cut to its 32 characters; a name takes its field.
    offer("WLANEDIT", {{"var", "WLANSSID"}});
    posted();
    offer("WLANVALIDATE", {{"var", "WLANSSID"}, {"val", std::string(40, 's').c_str()}});
    posted();
    EXPECT_EQ(std::string(cfg().wlanProfile[3].ssid), std::string(32, 's'));
}

TEST_F(Netcfg, ASavedWlanProfileEndsTheWaitForTheLoginPromptsCredentials)
{
    editProfile(1);
    wlanProfile(1);
    SET_setLoginPending(true);
    offer("WLANCFG");
    posted();
    offer("WLANEDIT", {{"var", "WEPUSER"}});
    posted();
    // Opening the screen and the input is not enough: the wait ends only once a WLAN value has
    // been saved, as the user name below is.
    EXPECT_EQ(SET_waitsForCredentials(), 1) << "not before a save";
    offer("WLANVALIDATE", {{"var", "WEPUSER"}, {"val", "ann"}});
    posted();
    EXPECT_STREQ(cfg().wlanProfile[1].userName, "ann");
    EXPECT_EQ(SET_waitsForCredentials(), 0);
}

TEST_F(Netcfg, TheWlanScreenHidesWhatTheSecurityModeDoesNotUse)
{
    editProfile(0);
    WlanProfile &p = wlanProfile(0);
    p.authMode = 0;
    offer("WLANCFG");
    const Request *shown = cardOf("SETTINGS_WLANCFG");
    EXPECT_EQ(at(shown, "secmode"), "Open");
    // In the h fields "1" hides a group of rows and "0" shows it. An open network uses neither
    // keys nor credentials, so the four groups checked here are hidden.
    EXPECT_EQ(at(shown, "h1"), "1");
    EXPECT_EQ(at(shown, "h2"), "1");
    EXPECT_EQ(at(shown, "h5"), "1");
    EXPECT_EQ(at(shown, "h4"), "1");
    EXPECT_EQ(at(shown, "wlankeys"), "wlaneditkeys");
    // p still refers to the menu's copy, so these changes show up when WLANCFG is offered again.
    p.authMode = 3;
    kyru_field_put(p.userName, sizeof p.userName, "ann ");
    kyru_field_put(p.password, sizeof p.password, "pw");
    offer("WLANCFG");
    shown = cardOf("SETTINGS_WLANCFG");
    EXPECT_EQ(at(shown, "secmode"), "LEAP");
    EXPECT_EQ(at(shown, "h2"), "0");
    EXPECT_EQ(at(shown, "h5"), "0");
    EXPECT_EQ(at(shown, "promptmode"), "Disabled");
    // A space at the end of the name is sent as the character 0x7f.
    EXPECT_EQ(at(shown, "user"), "ann\x7f");
    // Eight stars for a password of two characters: the mask does not give its length away.
    EXPECT_EQ(at(shown, "pass"), "********");
    SET_app.unlocked = 0;
    offer("WLANCFG");
    shown = cardOf("SETTINGS_WLANCFG");
    EXPECT_EQ(at(shown, "wlankeys"), "wlannoeditkeys");
    EXPECT_EQ(at(shown, "wepkeys"), "wepnoeditkeys");
}

TEST_F(Netcfg, ListChoicesOfAWlanSaveAreAppliedByRow)
{
    editProfile(1);
    wlanProfile(1);
    offer("WLANCFG");
    posted();
    // The values are row numbers of the lists, not always the stored codes: secmode row 5 is
    // stored as 6 and voicepsp row 1 as 3, while mode and primary are stored with the number sent.
    offer("CFGSAVE", {{"src", "wlan"}, {"mode", "1"}, {"secmode", "5"}, {"voicepsp", "1"}, {"primary", "2"}});
    posted();
    EXPECT_EQ(cfg().wlanProfile[1].wlanMode, 1);
    EXPECT_EQ(cfg().wlanProfile[1].authMode, 6) << "row 5 of the security modes is EAP-TLS";
    EXPECT_EQ(cfg().wlanProfile[1].voicePsp, 3);
    EXPECT_EQ(cfg().wlanProfile[1].txKey, 2);
    EXPECT_EQ(SET_state.screen, SET_SCREEN_WLANCFG);
}

/* ---- USB and Wavelink ---- */

TEST_F(Netcfg, UsbAndWavelinkValuesAreCheckedBeforeTheyAreWritten)
{
    editProfile(0);
    cfg().usb.staticAddress = 1;
    // The cached copy is given the same USB settings as the stored block, so both say that the
    // address is static.
    SET_cache.usb = cfg().usb;
    offer("USBEDIT", {{"var", "USBIP"}});
    EXPECT_EQ(at(cardOf("NETCFG_INPUT"), "inputkeys"), "usbinputkeys");
    offer("USBVALIDATE", {{"var", "USBIP"}, {"val", "1.2.3"}});
    EXPECT_EQ(at(cardOf("NC_INVALID"), "msg"), "Invalid Input Value");
    // No USBEDIT came before this one: the event's own "var" names the field, so the mask is
    // judged by the mask rule even though the address was opened last.
    offer("USBVALIDATE", {{"var", "USBMASK"}, {"val", "255.0.255.0"}});
    EXPECT_EQ(at(cardOf("NC_INVALID"), "msg"), "Invalid Input Value");
    offer("USBVALIDATE", {{"var", "USBIP"}, {"val", "192.168.9.2"}});
    posted();
    EXPECT_EQ(cfg().usb.ipAddr, addr("192.168.9.2"));

    offer("WVLNKEDIT", {{"var", "pron1"}});
    EXPECT_EQ(at(cardOf("NETCFG_INPUT"), "flags"), "AN");
    // The hyphen is the offending character. The refusal leaves the stored name empty, and the
    // field is opened again before the next value is sent.
    offer("WVLNKVALIDATE", {{"var", "pron1"}, {"val", "a-b"}});
    EXPECT_EQ(at(cardOf("NC_INVALID"), "msg"), "Alphanumeric characters only!");
    EXPECT_EQ(cfg().wavelink.provisioning[0].name[0], '\0');
    offer("WVLNKEDIT", {{"var", "pron1"}});
    posted();
    offer("WVLNKVALIDATE", {{"var", "pron1"}, {"val", "site7"}});
    posted();
    EXPECT_STREQ(cfg().wavelink.provisioning[0].name, "site7");
}

} // namespace
