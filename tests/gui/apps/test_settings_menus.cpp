// The settings menus and device-configuration pages over the real card engine and configuration
// block: the row a stored value shows on every list, the refusals of the list selection by lock and
// profile access, the call-control servers page, the security pages as the daemon's answer shows
// them, the CTL erase's own checks, and the USB, Wavelink and phone menus' entities in the model
// built.
#include "gui/apps/settings/settings.h"

#include "gui/apps/apps_seam.h"
#include "gui/apps/settings/security.h"
#include "kyru/callctl.h"
#include "kyru/status.h"
#include "tests/gui/support/settings_fixture.h"

#include <arpa/inet.h>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Request = std::map<std::string, std::string>;
using Params = std::vector<std::pair<const char *, const char *>>;

// Base of the tests below. show() sends one event, keeps the batch of requests it posted in last
// and returns a pointer into that batch; posts() then asks about the same batch. A returned
// pointer is good only until last is assigned again, so each test reads one card fully before it
// calls show() for the next.
struct Menus : SettingsAppTest {
    void SetUp() override
    {
        // Runs ahead of the base set-up. ASSERT_EQ returns from SetUp when it fails, so the base
        // set-up and the test body are then both skipped.
        ASSERT_EQ(initGSCCPVarStruct(), 1);
        SettingsAppTest::SetUp();
    }
    /* The card the event posts (its parameters), or null. */
    const Request *show(const char *event, const char *card, const Params &more = {})
    {
        // A refused event is reported but does not stop the helper, so a caller still gets null or
        // the card. The event name in the message tells which of several calls failed.
        EXPECT_EQ(offer(event, more), 1) << event;
        // The new batch replaces the previous one, so posts() cannot find a card left over from an
        // earlier event.
        last = posted();
        for (const Request &r : last)
            if (r.count("card") && r.at("card") == card)
                return &r;
        return nullptr;
    }
    // Searches the batch already held in last and takes nothing new. A test that calls posted()
    // without storing the result leaves this looking at the older batch.
    bool posts(const char *card) const
    {
        for (const Request &r : last)
            if (r.count("card") && r.at("card") == card)
                return true;
        return false;
    }
};

/* ---- the row a stored value shows ---- */

TEST_F(Menus, AStoredValueShowsItsRowOrTheLargestRowBelowOrTheFirst)
{
    // 45 lies between the rows for 30 and 60, so it falls back to row 2; 5 is below the first row
    // and shows row 1. 0 is not treated as a small number: it shows the 2 Minutes row. 300
    // highlights the last row in the list, while the menu's summary reads Disabled, so the two
    // texts are worked out separately.
    struct Case {
        int stored;
        const char *hilite; /* 1-based row of the display time-out list */
        const char *summary; /* the display settings' line */
    } cases[] = {
        {10, "1", "10 Seconds"}, {30, "2", "30 Seconds"}, {45, "2", "30 Seconds"}, {60, "3", "1 Minute"},
        {0, "4", "2 Minutes"},   {120, "4", "2 Minutes"}, {5, "1", "10 Seconds"},  {300, "4", "Disabled"},
    };
    start();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored);
        cfg().globalMode.screenSaverTimeout = uint16_t(c.stored);
        const Request *menu = show("DISPLAY_SET", "DISPLAYSET_MENU");
        EXPECT_EQ(at(menu, "timeout"), c.summary);
        const Request *list = show("LISTSELECT", "LISTSELECT", {{"src", "timeout"}});
        EXPECT_EQ(at(list, "hilite"), c.hilite);
        EXPECT_EQ(at(list, "listname"), "Display Timeout");
        EXPECT_EQ(at(list, "listpro"), "Select Display Timeout");
        // hilite counts rows from 1, but the i and n parameters count from 0: a hilite of "2" must
        // have its filled radio button in i1.
        EXPECT_EQ(at(list, "i" + std::to_string(atoi(c.hilite) - 1)), "icon_radiosel.png");
        EXPECT_EQ(at(list, "n3"), "2 Minutes");
        EXPECT_EQ(at(list, "n4"), "<absent>") << "four rows";
        EXPECT_TRUE(posts("listselkeys"));
        EXPECT_EQ(SET_state.screen, SET_SCREEN_LIST_SELECT);
        EXPECT_EQ(SET_app.listState, SET_LIST_DISPLAY_TIMEOUT);
    }
}

TEST_F(Menus, EveryListHasItsRowsInOrder)
{
    // Rows stand in display order, which need not be the order of the stored numbers. In the WLAN
    // security list row 5 holds 6 and row 7 holds 5; the alert pattern list puts 3 ahead of 2. A
    // row number therefore has to go through SET_listRowValue before it is used as a stored value.
    struct Case {
        int list;
        std::vector<int> values;
    } cases[] = {
        {SET_LIST_WLAN_MODE, {0, 1, 2, 3, 4}},
        {SET_LIST_WLAN_SECURITY, {0, 1, 2, 3, 4, 6, 7, 5}},
        {SET_LIST_WLAN_CERTIFICATE, {0, 1}},
        {SET_LIST_WLAN_POWER_SAVE, {0, 3}},
        {SET_LIST_PROMPT_MODE, {1, 0}},
        {SET_LIST_KEY_STYLE, {0, 1}},
        {SET_LIST_WEP_KEY_LENGTH, {40, 128}},
        {SET_LIST_WAVELINK_ENABLE, {0, 1}},
        {SET_LIST_WAVELINK_ALTERNATE, {1, 0}},
        {SET_LIST_DISPLAY_TIMEOUT, {10, 30, 60, 120}},
        {SET_LIST_DISPLAY_INDICATOR, {0, 1}},
        {SET_LIST_HOME_KEY, {0, 1}},
        {SET_LIST_ANY_KEY_ANSWER, {1, 0}},
        {SET_LIST_KEYPAD_TONE, {0, 1, 2}},
        {SET_LIST_ALERT_PATTERN, {0, 1, 3, 2, 4}},
        {SET_LIST_RING_OUTPUT, {0, 1, 2}},
        {SET_LIST_USB_DHCP, {1, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.list);
        for (size_t row = 0; row < c.values.size(); row++)
            EXPECT_EQ(SET_listRowValue(c.list, int(row)), c.values[row]) << row;
        // One past the last row and a negative row both give -1. No list in this table holds a
        // negative value, so -1 cannot be mistaken for a row's value.
        EXPECT_EQ(SET_listRowValue(c.list, int(c.values.size())), -1);
        EXPECT_EQ(SET_listRowValue(c.list, -1), -1);
    }
    // The Bluetooth list has rows only in a model built with Bluetooth; otherwise even its first
    // row is out of range.
    EXPECT_EQ(SET_listRowValue(SET_LIST_BLUETOOTH, 0), KYRU_MODEL_HAS_BLUETOOTH ? 1 : -1);
    EXPECT_EQ(SET_listRowValue(SET_LIST_NONE, 0), -1);
    EXPECT_EQ(SET_listRowValue(SET_LIST_NETWORK_PROFILES, 0), -1) << "its rows are the profiles";
}

TEST_F(Menus, TheAlertPatternShowsVibrateOrSilentBeforeItsField)
{
    // The vibrate flag wins over the silent flag, and the pattern field counts only when both are
    // 0. With 1, 1, 4 the text is Vibrate Only; with 0, 0, 4 the same field gives Vibrate and
    // Ring.
    struct Case {
        int vibrate, silent, field;
        const char *text;
    } cases[] = {{1, 0, 0, "Vibrate Only"}, {0, 1, 4, "Silent"}, {1, 1, 4, "Vibrate Only"}, {0, 0, 2, "Vibrate, Then Ring"},
                 {0, 0, 4, "Vibrate and Ring"}};
    start();
    for (const Case &c : cases) {
        // The stored names do not match the effect: silentMode carries the vibrate-only choice,
        // and ledIndicatorOff on the next line carries the silent one.
        cfg().globalMode.silentMode = uint16_t(c.vibrate);
        cfg().globalMode.ledIndicatorOff = uint16_t(c.silent);
        cfg().globalMode.vibrateMode = uint16_t(c.field);
        EXPECT_EQ(at(show("SOUND_SET", "SOUNDSET_MENU"), "alert"), c.text) << c.text;
    }
}

TEST_F(Menus, TheRegionalRingOutputOffersTheSpeakerAlone)
{
    // This locale cuts the ring output list to one row. The stored value 2 then has no row of its
    // own, so the highlight falls back to row 1, and SET_listRowValue gives -1 for row 1 counted
    // from 0, although the full list has a value there.
    strcpy(cfg().ui.networkLocale, "Australia");
    cfg().globalMode.ringOutput = 2;
    start();
    const Request *list = show("LISTSELECT", "LISTSELECT", {{"src", "ringout"}});
    EXPECT_EQ(at(list, "n0"), "Speaker");
    EXPECT_EQ(at(list, "n1"), "<absent>");
    EXPECT_EQ(at(list, "hilite"), "1");
    EXPECT_EQ(SET_listRowValue(SET_LIST_RING_OUTPUT, 1), -1);
}

/* ---- refusals ---- */

TEST_F(Menus, ListsRefuseByLockAndProfileAccessAndChangeNothing)
{
    // Each refusal has its own prompt. The lock stops the USB, Wavelink and security mode lists
    // but not the display time-out or the profile list. Profile access 1 blocks the profile's
    // fields and 2 makes them read-only. Settings access 0 refuses the profile list even when
    // unlocked. The last two rows show that lists refused under lock open without it.
    struct Case {
        bool locked;
        int profileAccess; /* of the edited network profile: 1 blocked, 2 restricted */
        int settingsAccess;
        Params params;
        const char *prompt; /* null: the list is shown */
    } cases[] = {
        {true, 0, 1, {{"src", "usbdhcp"}}, "Settings Locked!"},
        {true, 0, 1, {{"src", "wavelink"}}, "Settings Locked!"},
        {true, 0, 1, {{"src", "altwvsvren"}}, "Settings Locked!"},
        {true, 0, 1, {{"src", "secmode"}}, "Settings Locked!"},
        {false, 1, 1, {{"src", "wlanmode"}}, "Profile Blocked!"},
        {false, 2, 1, {{"src", "keystyle"}}, "Field is Read-only!"},
        {false, 2, 1, {{"src", "wepkeylen"}, {"no", "2"}}, "Field is Read-only!"},
        {false, 0, 0, {{"src", "netpro"}}, "That key is not active here"},
        {true, 0, 1, {{"src", "timeout"}}, nullptr},
        {true, 0, 1, {{"src", "netpro"}}, nullptr},
        {false, 0, 1, {{"src", "secmode"}}, nullptr},
        {false, 0, 1, {{"src", "usbdhcp"}}, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.params[0].second + std::string(c.locked ? " locked" : ""));
        // Every case starts from a fresh application and an empty prompt stack. Otherwise a prompt
        // or list state left by the case before could satisfy the checks of this one.
        SET_resetForTest();
        SET_registerApp();
        GUI_resetPromptStack();
        // mwiEnabled is the stored value that decides the settings lock: 1 starts the application
        // locked, 0 unlocked.
        cfg().misc.mwiEnabled = c.locked ? 1 : 0;
        cfg().ui.wlanProfileLock[0] = c.profileAccess;
        cfg().ui.settingsAccess = c.settingsAccess;
        // The access value above is written for profile 0, so profile 0 must also be the selected
        // one for the refusal to apply.
        cfg().status.selectedProfile = 0;
        start();
        const Request *list = show("LISTSELECT", "LISTSELECT", c.params);
        if (c.prompt) {
            // A refusal has to leave no trace but its prompt: no list card is posted, and the
            // screen and list state stay as they were after start().
            EXPECT_EQ(list, nullptr);
            EXPECT_TRUE(promptHeld(c.prompt));
            EXPECT_EQ(SET_state.screen, SET_SCREEN_MAIN) << "the screen stays";
            EXPECT_EQ(SET_app.listState, SET_LIST_NONE) << "and so does the list";
        } else {
            EXPECT_NE(list, nullptr);
            EXPECT_EQ(SET_state.screen, SET_SCREEN_LIST_SELECT);
        }
    }
}

TEST_F(Menus, AListWithoutSourceIsRebuiltFromItsStateAfterBackAndResume)
{
    cfg().globalMode.keyTone = 2;
    start();
    const Request *list = show("LISTSELECT", "LISTSELECT", {{"src", "keytone"}});
    EXPECT_EQ(at(list, "listpro"), "Select volume level");
    EXPECT_EQ(at(list, "hilite"), "3");
    ASSERT_EQ(offer("APP_SUSPEND"), 1);
    // Drops what the suspend posted, so the card found next can come only from the resume. The
    // resume names no source; the list has to come from the state kept across the suspend.
    posted();
    list = show("APP_RESUME", "LISTSELECT");
    EXPECT_EQ(at(list, "src"), "keytone");
    EXPECT_EQ(at(list, "hilite"), "3");
    // A source that names no list shows the bare card and forgets the list.
    list = show("LISTSELECT", "LISTSELECT", {{"src", "nosuchlist"}});
    EXPECT_EQ(at(list, "listname"), "<absent>");
    EXPECT_EQ(SET_app.listState, SET_LIST_NONE);
    if (!KYRU_MODEL_HAS_BLUETOOTH) {
        list = show("LISTSELECT", "LISTSELECT", {{"src", "bt"}});
        EXPECT_EQ(at(list, "listname"), "<absent>") << "no Bluetooth list in this model";
    }
}

TEST_F(Menus, TheNetworkProfileListMarksEnabledProfilesAndTheWepListItsKey)
{
    // Only profile index 2 is enabled, which makes the expected highlight "3" when counted from 1.
    // The names are cleared so that an unnamed profile shows its default text, while index 1 gets
    // a name with characters that need escaping.
    for (int n = 0; n < 4; n++) {
        cfg().wlanProfile[n].enabled = n == 2;
        memset(cfg().wlanProfileName[n], 0, sizeof cfg().wlanProfileName[n]);
    }
    strcpy(cfg().wlanProfileName[1], "Office & <Lab>");
    cfg().wlanProfile[0].wepKeyLength[3] = 128;
    cfg().status.selectedProfile = 0;
    start();
    const Request *list = show("LISTSELECT", "LISTSELECT", {{"src", "netpro"}});
    EXPECT_EQ(at(list, "listname"), "Network Profiles");
    EXPECT_EQ(at(list, "i0"), "unchecked.png");
    EXPECT_EQ(at(list, "i2"), "checked.png");
    EXPECT_EQ(at(list, "n0"), "Profile 1");
    EXPECT_EQ(at(list, "n1"), GUI_escapeValue("Office & <Lab>")) << "a name cannot add parameters";
    EXPECT_EQ(at(list, "hilite"), "3") << "the first enabled profile";
    EXPECT_EQ(SET_app.listState, SET_LIST_NETWORK_PROFILES);

    // Opening the profile menu copies the selected profile into SET_work.editedWlan, so the key
    // lengths set above are in the edit copy before the WEP list is asked for.
    show("NWKPROCONFIG", "NWKPROFILE_MENU");
    // The no parameter counts keys from 0 and the title from 1, so 3 opens WEP Key 4. Its stored
    // length of 128 is the second of the rows 40 and 128, hence the highlight "2".
    list = show("LISTSELECT", "LISTSELECT", {{"src", "wepkeylen"}, {"no", "3"}});
    EXPECT_EQ(at(list, "listname"), "WEP Key 4");
    EXPECT_EQ(at(list, "hilite"), "2") << "128 bits";
    EXPECT_TRUE(posts("listselkeys2"));
}

/* ---- the network profile menu ---- */

TEST_F(Menus, TheProfileMenuCopiesTheEditedProfileAndNamesIt)
{
    // The stored selection counts from 0 and the card from 1, so profile 1 appears as number 2.
    // With its name cleared, the menu falls back to Network Profile 2, a longer default than the
    // Profile 1 form used by the list.
    strcpy(cfg().wlanProfile[1].ssid, "voice");
    memset(cfg().wlanProfileName[1], 0, sizeof cfg().wlanProfileName[1]);
    cfg().status.selectedProfile = 1;
    start();
    const Request *menu = show("NWKPROCONFIG", "NWKPROFILE_MENU");
    EXPECT_EQ(at(menu, "no"), "2");
    EXPECT_EQ(at(menu, "name"), "Network Profile 2");
    EXPECT_STREQ(SET_work.editedWlan.ssid, "voice");
    EXPECT_EQ(SET_state.screen, SET_SCREEN_PROFILE_MENU);
    EXPECT_EQ(SET_app.listState, SET_LIST_NETWORK_PROFILES);
}

/* ---- the call-control servers ---- */

/* The records' and call control's addresses are numbers whose highest byte is the first. */
uint32_t address(const char *dotted) { return ntohl(inet_addr(dotted)); }

// Clears names and addresses together, because an entry with either one set appears on the servers
// page. An entry left over would shift the numbers of the rows after it.
void clearServerEntries()
{
    SCCPSettings &s = Menus::cfg().sccp;
    memset(s.callManagerName, 0, sizeof s.callManagerName);
    memset(s.callManagerAddr, 0, sizeof s.callManagerAddr);
}

TEST_F(Menus, TheServersPageMarksTheActiveAndStandbyServerByNameOrAddress)
{
    // Entries 0, 2 and 4 are filled and the gaps are closed up, so they appear as cm0, cm1 and
    // cm2. Entry 4 has no stored address and is found active by its name; entry 2 has no name and
    // is found standby by its address.
    clearServerEntries();
    strcpy(cfg().sccp.callManagerName[0], "cm-a");
    cfg().sccp.callManagerAddr[2] = address("10.0.0.3");
    strcpy(cfg().sccp.callManagerName[4], "cm-e");
    start();
    SIG3GUI_setPrimaryQVX("cm-e", address("10.0.0.5"), 2000);
    SIG3GUI_setStandbyQVX("", address("10.0.0.3"), 2000);
    SIG3GUI_setFLBK("", 0, 0);
    const Request *page = show("DEV_QVXINFO", "DEV_QVX_MENU");
    EXPECT_EQ(at(page, "cm0"), "cm-a");
    EXPECT_EQ(at(page, "st0"), "");
    EXPECT_EQ(at(page, "cm1"), "10.0.0.3");
    EXPECT_EQ(at(page, "st1"), " Standby");
    EXPECT_EQ(at(page, "cm2"), "cm-e");
    EXPECT_EQ(at(page, "st2"), " Active");
    EXPECT_EQ(at(page, "cm3"), "<absent>");
    EXPECT_EQ(at(page, "gw3"), "<absent>") << "no gateway reported";
    EXPECT_EQ(SET_state.screen, SET_SCREEN_DEVICE_FIRST);
}

TEST_F(Menus, WithNoServersTheGatewayIsEntryZero)
{
    clearServerEntries();
    start();
    // The primary server and the gateway are given the same address, so the single row is marked
    // both as the gateway and as active.
    SIG3GUI_setPrimaryQVX("", address("10.1.1.1"), 2000);
    SIG3GUI_setStandbyQVX("", 0, 0);
    SIG3GUI_setFLBK("", address("10.1.1.1"), 2000);
    const Request *page = show("DEV_QVXINFO", "DEV_QVX_MENU");
    EXPECT_EQ(at(page, "cm0"), "10.1.1.1");
    EXPECT_EQ(at(page, "st0"), " Active");
    EXPECT_EQ(at(page, "gw0"), "FLBK");
}

/* ---- the security pages ---- */

SecuritySummary summaryWithCtl(int digestBytes)
{
    // Starts from zero and fills the digest with a0, a1, a2 and so on, so a test can see from the
    // text which byte landed where. The loop writes digestBytes bytes, so the count must not
    // exceed the size of ctlDigest. The ampersand in the first name makes the escaping visible.
    SecuritySummary s{};
    s.securityMode = 2;
    s.ctlPresent = 1;
    s.ctlDigestLength = digestBytes;
    for (int i = 0; i < digestBytes; i++)
        s.ctlDigest[i] = uint8_t(0xa0 + i);
    s.entryCount = 2;
    strcpy(s.entries[0].role, "TFTP");
    strcpy(s.entries[0].name, "tftp&1");
    strcpy(s.entries[1].role, "CM");
    strcpy(s.entries[1].name, "cm-a");
    strcpy(s.zorvServer, "zorv:3804");
    return s;
}

TEST_F(Menus, ADigestOfTwentyBytesShowsThreeLinesOfSevenSevenAndSix)
{
    start();
    SecuritySummary s = summaryWithCtl(SEC_CTL_DIGEST_BYTES);
    // The summary is handed straight to the page, so the result does not depend on an answer from
    // the daemon. The bytes run from a0 to b3, which is a0 plus 19, and each is followed by a
    // space, also at the end of a line.
    SET_showSecurityConfigPage(&s, 0);
    last = posted();
    const Request *page = nullptr;
    for (const Request &r : last)
        if (at(&r, "card") == "SECCONFIG_MENU")
            page = &r;
    ASSERT_NE(page, nullptr);
    std::string ctl = at(page, "ctl");
    // A line break of the request's value reaches the card as a new line.
    EXPECT_EQ(ctl, "a0 a1 a2 a3 a4 a5 a6 \na7 a8 a9 aa ab ac ad \nae af b0 b1 b2 b3 ");
    EXPECT_EQ(at(page, "sec"), "Encrypted");
    EXPECT_EQ(at(page, "ctlicon"), "setting_locked.png");
    EXPECT_EQ(at(page, "zorv"), "zorv:3804");
    EXPECT_EQ(at(page, "defpro"), "Select security setting");
    EXPECT_EQ(at(page, "micpro"), "Select security setting");
    EXPECT_EQ(SET_state.screen, SET_SCREEN_SECURITY);
}

TEST_F(Menus, SecurityKeySetsFollowTheLscStateTheCertificateAndTheLock)
{
    // The lock overrides everything and leaves both key sets with exit alone. Unlocked, an
    // installed certificate changes only the MIC keys. LSC state 0 offers update, 1 cancel and 2
    // exit; state 4 offers update with proxy mode 1 but exit with proxy mode 0.
    struct Case {
        bool locked;
        int lscState;
        int proxyMode;
        bool certificate;
        const char *mic, *lsc;
    } cases[] = {
        {false, 0, 0, false, "micupdkeys", "lscupdkeys"},
        {false, 1, 0, false, "micupdkeys", "lsccancelkeys"},
        {false, 2, 0, false, "micupdkeys", "lscexitkeys"},
        {false, 4, 1, false, "micupdkeys", "lscupdkeys"},
        {false, 4, 0, false, "micupdkeys", "lscexitkeys"},
        {false, 0, 0, true, "secexitkeys", "lscupdkeys"},
        {true, 1, 0, false, "secexitkeys", "secexitkeys"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.mic) + "/" + c.lsc);
        SET_resetForTest();
        SET_registerApp();
        cfg().misc.mwiEnabled = c.locked ? 1 : 0;
        cfg().security.zorvAuthMode = c.proxyMode;
        start();
        SET_setLscState(c.lscState);
        SecuritySummary s{};
        s.certInstalled = c.certificate;
        SET_showSecurityConfigPage(&s, 0);
        last = posted();
        const Request *page = nullptr;
        for (const Request &r : last)
            if (at(&r, "card") == "SECCONFIG_MENU")
                page = &r;
        EXPECT_EQ(at(page, "mickeys"), c.mic);
        EXPECT_EQ(at(page, "lsckeys"), c.lsc);
        EXPECT_EQ(at(page, "mic"), c.certificate ? "Installed" : "Not Installed");
        EXPECT_EQ(at(page, "lock"), c.locked ? "setting_locked.png" : "");
    }
}

TEST_F(Menus, WithoutTheDaemonThePagesShowTheZeroedSummary)
{
    start();
    // The security client's work is not queued here: each page shows what a failed ask shows.
    if (SEC_queueWork([](void *) { return 0; }, [](void *, int) {}, nullptr) == 0)
        GTEST_SKIP() << "the security worker runs in this build";
    // With no worker to take the request, the page is built at once from a summary of zeros: mode
    // 0 reads Unknown, a missing CTL reads Not Found and has no lock icon.
    const Request *page = show("SECCONFIG", "SECCONFIG_MENU");
    EXPECT_EQ(at(page, "sec"), "Unknown");
    EXPECT_EQ(at(page, "ctl"), "Not Found");
    EXPECT_EQ(at(page, "ctlicon"), "");
    EXPECT_EQ(at(page, "mic"), "Not Installed");
    page = show("DEV_SECINFO", "DEV_SECURITY_MENU");
    EXPECT_EQ(at(page, "sec"), "Unknown");
    // The stored value has the opposite sense to its name: 0 shows YES on the page.
    EXPECT_EQ(at(page, "garp"), cfg().sccp.garpEnabled == 0 ? " YES" : " NO");
    show("CTLFILE", "CTLFILE_MENU");
    EXPECT_TRUE(posts("CTLKeys")) << "nothing to erase";
}

TEST_F(Menus, TheCtlPagesListTheEntriesAndOfferEraseOnlyUnlockedWithACtl)
{
    start();
    SecuritySummary s = summaryWithCtl(4);
    // The page keeps the summary it was given, and the later erase checks depend on it. That is
    // why the page is shown again after the lock changes.
    SET_showCtlFilePage(&s);
    last = posted();
    EXPECT_TRUE(posts("CTLEraseKeys"));
    const Request *page = nullptr;
    for (const Request &r : last)
        if (at(&r, "card") == "CTLFILE_MENU")
            page = &r;
    EXPECT_EQ(at(page, "ic0"), "icon_certificate.png");
    EXPECT_EQ(at(page, "list0"), GUI_escapeValue("TFTP\ntftp&1")) << "role and name on a line each";
    EXPECT_EQ(at(page, "list1"), "CM\ncm-a");
    EXPECT_EQ(at(page, "list2"), "<absent>");
    EXPECT_EQ(SET_state.screen, SET_SCREEN_CTL_FILE);

    // Locked, the page has no Erase; an erase asked for anyway is refused by its own checks.
    ASSERT_EQ(offer("LDK_UNLOCK"), 1);
    // Sent while the settings are unlocked, this event locks them. Its own posts are dropped so
    // that the next batch holds only the page.
    posted();
    SET_showCtlFilePage(&s);
    last = posted();
    EXPECT_TRUE(posts("CTLKeys"));
    // Emptying the log ties the refusal below to this one event. The event is still accepted with
    // 1 when the erase is refused; what proves the refusal is the log line, the absence of queued
    // work and the empty batch.
    log.clear();
    ASSERT_EQ(offer("CTLERASE"), 1);
    EXPECT_TRUE(log.contains("CTL erase refused"));
    EXPECT_FALSE(log.contains("SEC_queueWork"));
    EXPECT_TRUE(posted().empty());
}

TEST_F(Menus, TheCtlEraseIsRefusedAwayFromItsPageAndWithoutACtl)
{
    start();
    SecuritySummary none{};
    SET_showCtlFilePage(&none);
    posted();
    log.clear();
    offer("CTLERASE");
    EXPECT_TRUE(log.contains("CTL erase refused")) << "no CTL on the page";
    SecuritySummary s = summaryWithCtl(4);
    SET_showCtlFilePage(&s);
    // Leaves the CTL page while its last summary still had a CTL, so only the wrong screen can
    // cause this refusal. show() also drains the menu's posts, which lets the final check demand
    // an empty batch.
    show("SYSTEMCFG", "SYSTEM_MENU");
    log.clear();
    offer("CTLERASE");
    EXPECT_TRUE(log.contains("CTL erase refused")) << "not on the CTL page";
    EXPECT_TRUE(posted().empty());
}

/* ---- USB, Wavelink and the phone menus ---- */

TEST_F(Menus, UsbKeySetsFollowTheLockAndDhcp)
{
    // staticAddress is the reverse of DHCP: 0 shows YES and Enabled, 1 shows NO and Disabled.
    // Unlocked, the DHCP line offers the change to the other setting, and usbkeys1 allows editing
    // only with a static address. The lock takes the edit keys from every line.
    struct Case {
        bool locked;
        int staticAddress;
        const char *usbkeys, *usbkeys1, *dhcpKeys, *ipKeys, *dhcp;
    } cases[] = {
        {false, 0, "usbeditkeys", "usbbackkeys", "nokeysSave", "editkeys", " YES"},
        {false, 1, "usbeditkeys", "usbeditkeys", "yeskeysSave", "editkeys", " NO"},
        {true, 1, "usbbackkeys", "usbbackkeys", "noeditkeys", "noeditkeys", " NO"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.dhcpKeys);
        SET_resetForTest();
        SET_registerApp();
        cfg().misc.mwiEnabled = c.locked ? 1 : 0;
        cfg().usb.staticAddress = c.staticAddress;
        cfg().usb.ipAddr = address("192.168.5.1");
        start();
        const Request *page = show("USBCONFIG", "USBCONFIG_MENU");
        EXPECT_EQ(at(page, "usbkeys"), c.usbkeys);
        EXPECT_EQ(at(page, "usbkeys1"), c.usbkeys1);
        EXPECT_EQ(at(page, "usbdhcpkeys"), c.dhcpKeys);
        EXPECT_EQ(at(page, "usbipkeys"), c.ipKeys);
        EXPECT_EQ(at(page, "USBDHCP"), c.dhcp);
        EXPECT_EQ(at(page, "USBIP"), "192.168.5.1");
        EXPECT_EQ(at(page, "en"), c.staticAddress ? "Disabled" : "Enabled");
        EXPECT_EQ(at(page, "src"), "usb");
        EXPECT_EQ(SET_state.screen, SET_SCREEN_USB);
    }
}

TEST_F(Menus, WavelinkShowsTheAlternateServerOnlyWhenItIsOn)
{
    // Provisioning names count from 0 in the record and from 1 on the card, so index 3 appears as
    // pron4. With the alternate server off, the page shows the managed server with no edit keys
    // and the text NULL as its edit event.
    cfg().wavelink.enabled = 1;
    strcpy(cfg().wavelink.server, "managed");
    strcpy(cfg().wavelink.altServer, "alt&x");
    strcpy(cfg().wavelink.provisioning[3].name, "site");
    start();
    const Request *page = show("WVLNKCFG", "WAVELINK_MENU", {{"ini", "1"}});
    EXPECT_EQ(at(page, "server"), "managed");
    EXPECT_EQ(at(page, "wvkeys"), "noeditkeys");
    EXPECT_EQ(at(page, "wvev"), "NULL");
    EXPECT_EQ(at(page, "alt"), "No");
    EXPECT_EQ(at(page, "en"), "Enabled");
    EXPECT_EQ(at(page, "pron4"), "site");
    SET_work.editedWavelink.useAlternate = 1;
    // Sent without ini, the event builds the page from the edit copy as it stands, so the flag set
    // just above takes effect. The server line, its keys and its event all change together.
    page = show("WVLNKCFG", "WAVELINK_MENU");
    EXPECT_EQ(at(page, "server"), GUI_escapeValue("alt&x"));
    EXPECT_EQ(at(page, "wvkeys"), "wveditkeys");
    EXPECT_EQ(at(page, "wvev"), "WVLNKEDIT");
}

TEST_F(Menus, ThePhoneMenuGreysWithoutAccessAndHidesBluetoothInTheModelWithout)
{
    // Without access the phone menu itself still opens, only greyed; the refusal comes when a
    // sub-menu is asked for. The Bluetooth line depends on the model alone, so hb is the same in
    // both passes.
    for (int access : {1, 0}) {
        SCOPED_TRACE(access);
        SET_resetForTest();
        SET_registerApp();
        cfg().ui.settingsAccess = access;
        start();
        const Request *menu = show("PHONESET", "PHONESET_MENU");
        EXPECT_EQ(at(menu, "color"), access ? "<absent>" : "DARKGRAY");
        EXPECT_EQ(at(menu, "hb"), KYRU_MODEL_HAS_BLUETOOTH ? "<absent>" : "1");
        EXPECT_EQ(SET_state.screen, SET_SCREEN_PHONE);
        EXPECT_TRUE(SET_isPhoneSettingsScreen());
        // Without access the sub-menus refuse.
        GUI_resetPromptStack();
        const Request *sound = show("SOUND_SET", "SOUNDSET_MENU");
        // Card and prompt exclude each other: with access the sound menu is posted and no prompt
        // is held, without access it is the other way round.
        EXPECT_EQ(sound != nullptr, access != 0);
        EXPECT_EQ(promptHeld("That key is not active here"), access == 0);
    }
}

TEST_F(Menus, TheKeypadMenuShowsTheAutoLockRoundedUpAndDisabledValues)
{
    // The auto-lock time rounds up, so 20 shows 30 Seconds, whereas the display time-out rounds
    // down. A stored 0 also differs: here it means Disabled, there it shows 2 Minutes.
    cfg().globalMode.autoLockTimeout = 20;
    cfg().globalMode.keyTone = 0;
    cfg().globalMode.anyKeyAnswer = 1;
    start();
    const Request *menu = show("KEYPAD_SET", "KEYPADSET_MENU");
    EXPECT_EQ(at(menu, "autolockopt"), "30 Seconds");
    EXPECT_EQ(at(menu, "keytone"), "Disabled");
    EXPECT_EQ(at(menu, "keyanswer"), "Enabled");
    cfg().globalMode.autoLockTimeout = 0;
    cfg().globalMode.keyTone = 2;
    menu = show("KEYPAD_SET", "KEYPADSET_MENU");
    EXPECT_EQ(at(menu, "autolockopt"), "Disabled");
    EXPECT_EQ(at(menu, "keytone"), "Loud");
}

TEST_F(Menus, TheIndicatorChoiceIsKeptApartFromTheRingerOffFlag)
{
    start();
    show("DISPLAY_SET", "DISPLAYSET_MENU");
    show("LISTSELECT", "LISTSELECT", {{"src", "indicator"}});
    ASSERT_EQ(offer("LIST_SELECT", {{"sel", "1"}, {"reason", "select"}}), 1); // "Disable"
    posted();
    // BACK with the reason save ends the edit and returns to the display menu, which must now show
    // the new choice.
    const Request *menu = show("BACK", "DISPLAYSET_MENU", {{"reason", "save"}});
    EXPECT_EQ(at(menu, "indicator"), "Disabled");
    // The sound menu reads ledIndicatorOff as its silent flag. Storing the indicator choice there
    // would turn the alert text to Silent, so the field must still be 0 after the save.
    EXPECT_EQ(cfg().globalMode.ledIndicatorOff, 0) << "the ringer stays on";
    EXPECT_EQ(at(show("SOUND_SET", "SOUNDSET_MENU"), "alert"), "Ring Only");
}

TEST_F(Menus, TheInformationPagesShowTheCachedGroups)
{
    strcpy(cfg().url.servicesUrl, "http://svc/?a=1&b=2");
    cfg().url.idleTimeout = 45;
    strcpy(cfg().ui.userLocale, "English_United_States");
    cfg().sccp.blfLogging = 3;
    cfg().sccp.revertPriority = 2;
    start();
    const Request *page = show("DEV_HTTPINFO", "DEV_HTTP_MENU");
    EXPECT_EQ(at(page, "ser"), GUI_escapeValue("http://svc/?a=1&b=2"));
    EXPECT_EQ(at(page, "itime"), "45");
    // The information screens are numbered from SET_SCREEN_DEVICE_FIRST, which is the servers
    // page; the HTTP page is three further on.
    EXPECT_EQ(SET_state.screen, SET_SCREEN_DEVICE_FIRST + 3);
    page = show("DEV_LOCALEINFO", "DEV_LOCALE_MENU");
    EXPECT_EQ(at(page, "user"), "English_United_States");
    page = show("DEV_UIINFO", "DEV_UI_MENU");
    EXPECT_EQ(at(page, "blf"), "Enabled");
    EXPECT_EQ(at(page, "rev"), "Even");
    page = show("DEV_QOSINFO", "DEV_QOS_MENU");
    // This test sets none of the values on the QoS and network pages, so it checks only that the
    // parameters are present.
    EXPECT_NE(at(page, "dscpctrl"), "<absent>");
    page = show("DEV_NETINFO", "DEV_NETWORK_MENU");
    EXPECT_NE(at(page, "MAC"), "<absent>");
    EXPECT_NE(at(page, "DHCP"), "<absent>");
    // Back from every information page goes to the device information menu.
    for (const char *event : {"DEV_HTTPINFO", "DEV_LOCALEINFO", "DEV_UIINFO", "DEV_QOSINFO", "DEV_NETINFO", "DEV_QVXINFO"}) {
        // Opens the page and drops its posts, so the menu card found next can come only from BACK.
        ASSERT_EQ(offer(event), 1);
        posted();
        EXPECT_NE(show("BACK", "DEVCONFIG_MENU"), nullptr) << event;
    }
}

TEST_F(Menus, TheWlanPageReadsTheCurrentProfileAndItsStatusDetails)
{
    cfg().status.selectedProfile = 1;
    strcpy(cfg().wlanProfile[1].ssid, "floor3");
    cfg().wlanProfile[1].wlanMode = 2;
    cfg().wlanProfile[1].restrictDataRate = 1;
    cfg().wlanProfile[1].validateServerCert = 1;
    start();
    int32_t details[4] = {7, 3, 5, 1}; // PEAP, AES, key management 5 with fast roaming on
    setSelectedProfileStatus(1, details, 4);
    const Request *page = show("DEV_WLANINFO", "DEV_WLAN_MENU");
    EXPECT_EQ(at(page, "name"), "Profile 2");
    EXPECT_EQ(at(page, "ssid"), "floor3");
    EXPECT_EQ(at(page, "wlanmode"), "Auto-b/g");
    EXPECT_EQ(at(page, "datarate"), "Enabled");
    EXPECT_EQ(at(page, "secmode"), "PEAP");
    // hv hides the validate line when it is 1. PEAP gives 0 and shows it; the WPA2-PSK details
    // further down give 1.
    EXPECT_EQ(at(page, "hv"), "0") << "the validate line shows for PEAP";
    EXPECT_EQ(at(page, "validate"), "Yes");
    EXPECT_EQ(at(page, "encrypt"), "AES");
    EXPECT_EQ(at(page, "keym"), "FTRX");
    // The number is left open and only the unit is checked, as the test sets no transmit power.
    EXPECT_NE(at(page, "txpwer").find(" dBm"), std::string::npos);
    // Key management 7 with the same roaming flag of 1 gives a combined text, WPA2-PSK + FTRX,
    // where value 5 gave FTRX alone.
    int32_t wpa2[4] = {3, 2, 7, 1};
    setSelectedProfileStatus(1, wpa2, 4);
    page = show("DEV_WLANINFO", "DEV_WLAN_MENU");
    EXPECT_EQ(at(page, "keym"), "WPA2-PSK + FTRX");
    EXPECT_EQ(at(page, "hv"), "1");
    // An index of -1 reports that no profile is current. The record of profile 1 still holds its
    // SSID, but the page must not show it.
    setSelectedProfileStatus(-1, nullptr, 0);
    page = show("DEV_WLANINFO", "DEV_WLAN_MENU");
    EXPECT_EQ(at(page, "ssid"), "<absent>") << "no current profile: the bare card";
}

} // namespace
