// Bluetooth as a user meets it in the settings menus (model with Bluetooth), every step a key
// press from the idle screen: the scan lists the headsets in range, each kind of pairing ends on
// its screen (without a PIN, with the PIN typed, refused, the device gone mid-pairing, a device
// that never answers), the paired-device list connects, disconnects, renames and unpairs, the
// Bluetooth switch stops and starts the manager, and a manager that never calls back leaves every
// screen to its keys. Names from the devices (with '&' and '<', bytes that are no UTF-8, longer
// than a line) show as they are; no step holds the GUI thread for the stuck watchdog.
#include "tests/e2e/handset_fixture.h"

#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const std::string kOddName = "A&B <i>\xff\xfe";
const std::string kLongName(120, 'L');
/* The long name as the lines show it: cut, and wrapped over two lines. */
const std::string kLongShown(20, 'L');

class BluetoothMenus : public HandsetTest {
protected:
    void SetUp() override
    {
        ASSERT_EQ(tool({"start", "--fresh", "--register", "1001"}).status, 0);
        ASSERT_TRUE(stateShows("softkeys: Redial, NewCall")) << state() << guiLog();
        ASSERT_TRUE(waitFor([this] { return btState().find("service 1") != std::string::npos; })) << btState();
    }
    std::string state() { return tool({"state"}).out; }
    std::string btState() { return tool({"bt", "state"}).out; }
    std::string btCalls() { return tool({"bt", "calls"}).out; }
    void bt(const std::vector<std::string> &args)
    {
        std::vector<std::string> all = {"bt"};
        all.insert(all.end(), args.begin(), args.end());
        ToolResult r = tool(all);
        ASSERT_EQ(r.status, 0) << r.err;
    }
    bool btShows(const std::string &text)
    {
        return waitFor([&] { return btState().find(text) != std::string::npos; });
    }
    bool logShows(const std::string &text)
    {
        return waitFor([&] { return guiLog().find(text) != std::string::npos; });
    }
    /* A key as the user presses it. A dimmed display takes the first press of most keys only to
     * wake; that press is made first, so that the key does what the test means. */
    void key(const char *name)
    {
        std::string s = state();
        bool wakesOnly = std::string(name).find_first_not_of("0123456789") != std::string::npos &&
                         strcmp(name, "STAR") != 0 && strcmp(name, "POUND") != 0 && strcmp(name, "ONHOOK") != 0;
        if (wakesOnly && s.find("display: on\n") == std::string::npos) {
            ASSERT_EQ(tool({"key", name}).status, 0) << name;
            ASSERT_TRUE(stateShows("display: on\n")) << state();
        }
        ASSERT_EQ(tool({"key", name}).status, 0) << name;
    }
    bool titleShows(const std::string &title) { return stateShows("title: " + title + "\n"); }
    bool softkeysAre(const std::string &keys) { return stateShows("softkeys: " + keys + "\n"); }
    bool bodyIs(const std::string &body) { return stateShows("\nbody: " + body + "\n"); }
    bool promptIs(const std::string &prompt) { return stateShows("prompt: " + prompt + "\n"); }
    /* A key that opens another screen, then the wait for its title. */
    void go(const char *name, const std::string &title)
    {
        key(name);
        ASSERT_TRUE(titleShows(title)) << name << "\n" << state() << guiLog();
    }
    /* From anywhere: the idle screen, then Settings, Phone Settings, Bluetooth. */
    void openBluetoothMenu()
    {
        key("ONHOOK");
        ASSERT_TRUE(stateShows("application: basic (home)\n")) << state();
        go("DOWN", "SETTINGS");
        go("1", "Phone Settings");
        go("5", "Bluetooth");
    }
    void openDeviceList()
    {
        openBluetoothMenu();
        go("2", "Paired Devices");
    }
    /* Scan from the device list (or Rescan from the scan list) and wait for its end. */
    void scan(const char *how = "SOFT1")
    {
        if (strcmp(how, "rescan") == 0) {
            key("SOFT2");
            ASSERT_TRUE(stateShows("softkey menu: open")) << state();
            key("1");
        } else {
            key(how);
        }
        ASSERT_TRUE(titleShows("Scan Results")) << state() << guiLog();
        ASSERT_TRUE(softkeysAre("Pair, Rescan, Back, ")) << state() << guiLog();
    }
    /* A key that makes the screen post a card again, then the wait until it did: the next key
     * must meet the card it is meant for. */
    void redraw(const char *name, const char *card)
    {
        std::string mark = std::string("card=") + card + "\n";
        size_t before = logCount(mark);
        key(name);
        ASSERT_TRUE(waitFor([&] { return logCount(mark) > before; })) << name << ": no " << mark << guiLog();
    }
    /* The soft-key menu's entry n (the menu the second soft key opens). */
    void menuEntry(const char *n)
    {
        key("SOFT2");
        ASSERT_TRUE(stateShows("softkey menu: open")) << state();
        key(n);
    }
    /* The device's line of `handset bt state`. */
    std::string deviceLine(const std::string &id)
    {
        std::string s = btState();
        size_t at = s.find("device " + id + " ");
        return at == std::string::npos ? "" : s.substr(at, s.find('\n', at) - at);
    }
    /* Nothing held the GUI thread for the watchdog, and it still answers the keys. */
    void expectResponsive()
    {
        EXPECT_EQ(guiLog().find("Stuck("), std::string::npos) << guiLog();
        key("ONHOOK");
        EXPECT_TRUE(stateShows("softkeys: Redial, NewCall")) << state() << guiLog();
    }
};

/* ---- pairing: every kind, from the scan list ---- */

enum Outcome { PAIRED, PAIRED_WITH_PIN, REFUSED, GONE_AT_PIN, NEVER_ANSWERS };

struct Pairing {
    const char *what;
    const char *id;
    int row;                /* its line on the scan list */
    Outcome outcome;
    const char *pin;        /* typed by the user */
    std::string shown;      /* the name on the screen that follows */
};

/* The devices in range, in the order the scan finds them. */
struct InRange {
    const char *id;
    std::string name;
    std::vector<std::string> options;
};

const InRange kInRange[] = {
    {"0x101", "Headset A", {}},
    {"0x102", "Pin Set", {"--pin", "2468"}},
    {"0x103", "Stubborn", {"--refuse"}},
    {"0x104", "Quiet One", {"--silent"}},
    {"0x105", kOddName, {"--refuse"}},
    {"0x106", kLongName, {"--refuse"}},
    {"0x107", "Gone Soon", {"--pin", "1111"}},
    {"0x108", "Mouse", {"--class", "0x002580"}},
    {"0x109", "Named Later", {"--noname"}},
};

/* In the order pressed: the device that goes comes last, its line then leaves the list. */
const Pairing kPairings[] = {
    {"without a PIN", "0x101", 1, PAIRED, nullptr, "Headset A"},
    {"with the PIN typed after the two default ones", "0x102", 2, PAIRED_WITH_PIN, "2468", "Pin Set"},
    {"refused", "0x103", 3, REFUSED, nullptr, "Stubborn"},
    {"never answered, left with Cancel", "0x104", 4, NEVER_ANSWERS, nullptr, "Quiet One"},
    {"refused, a name with markup and no UTF-8", "0x105", 5, REFUSED, nullptr, "A&B <i>\u00ff\u00fe"},
    {"refused, a name longer than a line", "0x106", 6, REFUSED, nullptr, kLongShown},
    {"the device gone while its PIN is asked", "0x107", 7, GONE_AT_PIN, nullptr, "Gone Soon"},
};

TEST_F(BluetoothMenus, EachKindOfPairingEndsOnItsScreen)
{
    for (const InRange &d : kInRange) {
        std::vector<std::string> args = {"device", d.id, d.name};
        args.insert(args.end(), d.options.begin(), d.options.end());
        bt(args);
    }
    openDeviceList();
    EXPECT_TRUE(bodyIs("")) << "nothing paired: no line\n" << state();
    EXPECT_TRUE(softkeysAre("Scan, Back, ")) << state();
    scan();
    // The headsets, by their names (the one without a name asked for it); the mouse is left out.
    std::string list = state();
    size_t at = 0;
    for (const char *name : {"Headset A\t", "Pin Set\t", "Stubborn\t", "Quiet One\t", "A&B <i>\u00ff\u00fe\t",
                             "LLLLLLLLLL", "Gone Soon\t", "Named Later\n"}) {
        at = list.find(name, at);
        EXPECT_NE(at, std::string::npos) << name << "\n" << list;
    }
    EXPECT_EQ(list.find("Mouse"), std::string::npos) << list;
    EXPECT_NE(guiLog().find("BT: resolve name 109"), std::string::npos);

    for (const Pairing &p : kPairings) {
        SCOPED_TRACE(p.what);
        std::string row = std::to_string(p.row);
        key(row.c_str()); // the line's digit picks it: the pairing starts
        switch (p.outcome) {
        case PAIRED:
            ASSERT_TRUE(titleShows("Paired Devices")) << state() << guiLog();
            EXPECT_TRUE(bodyIs(p.shown)) << state();
            EXPECT_TRUE(promptIs(p.shown + " connected!")) << state() << guiLog();
            EXPECT_TRUE(btShows(std::string("link ") + p.id + " ")) << btState();
            scan();
            break;
        case PAIRED_WITH_PIN:
            ASSERT_TRUE(titleShows("Enter Bluetooth Passkey")) << state() << guiLog();
            EXPECT_TRUE(softkeysAre("OK, EditBack, Cancel, ")) << state();
            for (const char *digit = p.pin; *digit; digit++)
                key(std::string(1, *digit).c_str());
            EXPECT_TRUE(stateShows(std::string(":") + p.pin + "\n")) << "the field shows it\n" << state();
            key("SOFT1"); // OK
            ASSERT_TRUE(titleShows("Paired Devices")) << state() << guiLog();
            EXPECT_TRUE(stateShows("\t" + p.shown + "\n")) << state();
            scan();
            break;
        case REFUSED:
            ASSERT_TRUE(titleShows("Pairing Failed!")) << state() << guiLog();
            EXPECT_TRUE(stateShows("\nbody: " + p.shown)) << state();
            EXPECT_TRUE(softkeysAre("OK, ")) << state();
            key("SOFT1"); // OK: the scan list again
            ASSERT_TRUE(titleShows("Scan Results")) << state();
            ASSERT_TRUE(softkeysAre("Pair, Rescan, Back, ")) << state();
            break;
        case NEVER_ANSWERS:
            ASSERT_TRUE(softkeysAre("Cancel, ")) << state() << guiLog();
            EXPECT_TRUE(titleShows("Scan Results")) << state();
            key("SOFT1"); // Cancel
            ASSERT_TRUE(softkeysAre("Pair, Rescan, Back, ")) << state() << guiLog();
            EXPECT_TRUE(logShows("BT: pairing left")) << guiLog();
            break;
        case GONE_AT_PIN:
            ASSERT_TRUE(titleShows("Enter Bluetooth Passkey")) << state() << guiLog();
            key("1");
            bt({"vanish", p.id});
            ASSERT_TRUE(titleShows("Pairing Failed!")) << state() << guiLog();
            EXPECT_TRUE(bodyIs(p.shown)) << state();
            key("SOFT1");
            ASSERT_TRUE(titleShows("Scan Results")) << state();
            break;
        }
        EXPECT_EQ(guiLog().find("Stuck("), std::string::npos);
    }

    std::string calls = btCalls();
    for (const char *reply : {"pin_code_req_reply 0x102 \"8316\"", "pin_code_req_reply 0x102 \"9427\"",
                              "pin_code_req_reply 0x102 \"2468\" -> 0", "pin_code_req_reply 0x107 \"9427\""})
        EXPECT_NE(calls.find(reply), std::string::npos) << reply << "\n" << calls;
    // No PIN of our own ever answers for the user.
    EXPECT_EQ(calls.find("71550148"), std::string::npos) << calls;
    EXPECT_NE(deviceLine("0x101").find("paired=1"), std::string::npos) << btState();
    EXPECT_NE(deviceLine("0x102").find("paired=1"), std::string::npos) << btState();
    for (const char *id : {"0x103", "0x104", "0x105", "0x106"})
        EXPECT_NE(deviceLine(id).find("paired=0"), std::string::npos) << id << "\n" << btState();
    // Back: the list of the two paired devices, the linked one first.
    menuEntry("2");
    ASSERT_TRUE(titleShows("Paired Devices")) << state();
    EXPECT_TRUE(bodyIs("Headset A\tPin Set")) << state();
    expectResponsive();
}

/* ---- the paired-device list ---- */

TEST_F(BluetoothMenus, ThePairedDeviceListConnectsDisconnectsRenamesAndUnpairs)
{
    bt({"device", "0x101", "Headset A", "--paired"});
    bt({"device", "0x102", kOddName, "--paired"});
    openDeviceList();
    ASSERT_TRUE(bodyIs("Headset A\tA&B <i>\u00ff\u00fe")) << state();
    // No link: the highlighted device offers Connect.
    ASSERT_TRUE(softkeysAre("Scan, Unpair, Connect, Back, ")) << state() << guiLog();
    menuEntry("2"); // Connect
    EXPECT_TRUE(promptIs("Headset A connected!")) << state() << guiLog();
    ASSERT_TRUE(btShows("link 0x101 0x5101")) << btState();
    ASSERT_TRUE(softkeysAre("Scan, Unpair, Disconn, Back, ")) << state() << guiLog();
    // The other device's line: the link is not its own.
    key("DOWN");
    ASSERT_TRUE(softkeysAre("Scan, Unpair, Back, ")) << state() << guiLog();
    key("UP");
    ASSERT_TRUE(softkeysAre("Scan, Unpair, Disconn, Back, ")) << state() << guiLog();
    menuEntry("2"); // Disconn
    EXPECT_TRUE(promptIs("Headset A disconnected!")) << state() << guiLog();
    ASSERT_TRUE(btShows("link 0x0 0x0")) << btState();
    EXPECT_TRUE(logShows("disconnected, user 1")) << guiLog();
    EXPECT_TRUE(waitFor([this] { return tool({"config", "get", "bluetooth", "userDisconnected"}).out == "1\n"; }));

    // Unpair asks first: No keeps the device, Yes unpairs it, its link dropped first.
    struct Answer {
        const char *key;
        bool unpaired;
    } answers[] = {{"SOFT2", false}, {"SOFT1", true}};
    ASSERT_TRUE(softkeysAre("Scan, Unpair, Connect, Back, ")) << state() << guiLog();
    menuEntry("2"); // Connect
    ASSERT_TRUE(btShows("link 0x101 0x5101")) << btState();
    ASSERT_TRUE(softkeysAre("Scan, Unpair, Disconn, Back, ")) << state() << guiLog();
    for (const Answer &a : answers) {
        SCOPED_TRACE(a.key);
        menuEntry("1"); // Unpair
        ASSERT_TRUE(titleShows("Unpair")) << state() << guiLog();
        EXPECT_TRUE(bodyIs("Yes\tNo")) << state();
        EXPECT_TRUE(softkeysAre("Yes, No, ")) << state();
        key(a.key);
        ASSERT_TRUE(titleShows("Paired Devices")) << state() << guiLog();
        if (a.unpaired) {
            EXPECT_TRUE(bodyIs("A&B <i>\u00ff\u00fe")) << state();
            EXPECT_TRUE(promptIs("Headset A Unpaired")) << state() << guiLog();
            EXPECT_NE(deviceLine("0x101").find("paired=0"), std::string::npos) << btState();
            EXPECT_NE(btState().find("link 0x0 0x0"), std::string::npos) << btState();
        } else {
            EXPECT_TRUE(stateShows("\nbody: Headset A\tA&B")) << state();
            EXPECT_NE(deviceLine("0x101").find("paired=1"), std::string::npos) << btState();
            EXPECT_NE(btState().find("link 0x101 0x5101"), std::string::npos) << btState();
        }
    }

    // Rename: the line picked opens its name; a letter typed and OK gives it the new one.
    key("SELECT");
    ASSERT_TRUE(titleShows("Rename")) << state() << guiLog();
    EXPECT_TRUE(bodyIs("newname:A&B <i>\u00ff\u00fe")) << state();
    key("2");
    key("SOFT1"); // OK
    ASSERT_TRUE(titleShows("Paired Devices")) << state() << guiLog();
    std::string friendly;
    ASSERT_TRUE(waitFor([&] {
        std::string line = deviceLine("0x102");
        size_t at = line.find("friendly=");
        friendly = at == std::string::npos ? "" : line.substr(at + 9);
        return !friendly.empty();
    })) << btState();
    EXPECT_EQ(friendly.substr(0, kOddName.size()), kOddName) << "the name it had, '&' and '<' as they were";
    EXPECT_GT(friendly.size(), kOddName.size()) << friendly;
    EXPECT_TRUE(bodyIs("A&B <i>\u00ff\u00fe" + friendly.substr(kOddName.size()))) << state();
    expectResponsive();
}

/* ---- the switch ---- */

TEST_F(BluetoothMenus, TheSwitchStopsTheManagerAndStartsItAgain)
{
    bt({"device", "0x101", "Headset A", "--paired"});
    bt({"connect", "0x101"});
    ASSERT_TRUE(stateShows("prompt: Headset A connected!")) << state() << guiLog();
    openBluetoothMenu();
    ASSERT_TRUE(bodyIs("Bluetooth Enabled\tDevice List")) << state();
    struct Turn {
        const char *row;      /* the list's line: 1 Enable, 2 Disable */
        const char *shown;    /* the menu's lines after Save */
        const char *manager;  /* what the manager says then */
        const char *enabled;  /* the stored switch */
    } turns[] = {
        {"2", "Bluetooth Disabled", "running 0\nservice 0\n", "0\n"},
        {"1", "Bluetooth Enabled\tDevice List", "running 1\nservice 1\n", "1\n"},
    };
    for (const Turn &t : turns) {
        SCOPED_TRACE(t.shown);
        go("1", "Bluetooth");
        ASSERT_TRUE(bodyIs("Enable\tDisable")) << state();
        ASSERT_TRUE(softkeysAre("Select, Save, Cancel, ")) << state();
        redraw(t.row, "listselkeys");
        menuEntry("1"); // Save
        ASSERT_TRUE(bodyIs(t.shown)) << state() << guiLog();
        EXPECT_TRUE(softkeysAre("Select, Back, ")) << state();
        EXPECT_TRUE(btShows(t.manager)) << btState();
        EXPECT_TRUE(waitFor([&] { return tool({"config", "get", "bluetooth", "enabled"}).out == t.enabled; }));
    }
    std::string calls = btCalls();
    EXPECT_NE(calls.find("disconnect_service_link 0x5101 -> 0"), std::string::npos) << calls;
    EXPECT_NE(calls.find("stop_service 0x111f -> 0"), std::string::npos) << calls;
    EXPECT_NE(calls.find("stop 0x7a120 -> 0"), std::string::npos) << calls;
    EXPECT_NE(guiLog().find("BT ev: stop 0"), std::string::npos) << guiLog();
    // Started again, the manager links the headset it knows, and the list shows it linked.
    EXPECT_TRUE(btShows("link 0x101 0x5101")) << btState();
    go("2", "Paired Devices");
    EXPECT_TRUE(bodyIs("Headset A")) << state();
    expectResponsive();
}

/* ---- a manager that never calls back ---- */

TEST_F(BluetoothMenus, AManagerThatNeverCallsBackLeavesEveryScreenToItsKeys)
{
    bt({"device", "0x101", "Headset A"});
    openDeviceList();
    bt({"mute", "on"});
    // The scan never ends by itself: Stop ends it.
    key("SOFT1");
    ASSERT_TRUE(titleShows("Scan Results")) << state();
    ASSERT_TRUE(softkeysAre("Stop, ")) << state() << guiLog();
    EXPECT_TRUE(bodyIs("")) << state();
    key("SOFT1"); // Stop
    ASSERT_TRUE(softkeysAre("Rescan, Back, ")) << state() << guiLog();
    EXPECT_TRUE(logShows("BT: stop scan 0")) << guiLog();
    // Found with the events back; then a pairing that never hears again is left with Cancel.
    bt({"mute", "off"});
    key("SOFT1"); // Rescan
    ASSERT_TRUE(softkeysAre("Pair, Rescan, Back, ")) << state() << guiLog();
    bt({"mute", "on"});
    key("1");
    ASSERT_TRUE(softkeysAre("Cancel, ")) << state() << guiLog();
    key("SOFT1"); // Cancel
    ASSERT_TRUE(softkeysAre("Pair, Rescan, Back, ")) << state() << guiLog();
    // The switch: the stop is asked for and the menu says so; the start that follows before the
    // manager has said the stop is done is refused with a prompt.
    menuEntry("2"); // Back
    ASSERT_TRUE(titleShows("Paired Devices")) << state();
    openBluetoothMenu();
    ASSERT_TRUE(bodyIs("Bluetooth Enabled\tDevice List")) << state();
    go("1", "Bluetooth");
    ASSERT_TRUE(bodyIs("Enable\tDisable")) << state();
    redraw("2", "listselkeys");
    menuEntry("1"); // Save
    ASSERT_TRUE(bodyIs("Bluetooth Disabled")) << state() << guiLog();
    EXPECT_TRUE(btShows("running 0\n")) << btState();
    go("1", "Bluetooth");
    ASSERT_TRUE(bodyIs("Enable\tDisable")) << state();
    redraw("1", "listselkeys");
    menuEntry("1"); // Save
    EXPECT_TRUE(promptIs("Bluetooth Not Ready")) << state() << guiLog();
    EXPECT_TRUE(bodyIs("Bluetooth Disabled")) << state();
    EXPECT_TRUE(waitFor([this] { return tool({"config", "get", "bluetooth", "enabled"}).out == "0\n"; }))
        << "the stored switch says what runs";
    EXPECT_NE(btState().find("running 0\n"), std::string::npos) << btState();
    expectResponsive();
}

} // namespace
