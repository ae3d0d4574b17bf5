// The status and diagnostic pages as a user reaches them: the down arrow opens the settings menu,
// its Status line the status menu, and each line its page. The texts on screen are what the WLAN,
// WLAN-adapter and audio-server stand-ins report, and a value changed through `handset event`
// shows at the page's next refresh. Runs in both models.
#include "tests/e2e/handset_fixture.h"

#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct StatusPagesE2e : HandsetTest {
    void key(const char *name) { ASSERT_EQ(tool({"key", name}).status, 0) << name; }
    void keys(const char *name, int n)
    {
        for (int i = 0; i < n; i++)
            key(name);
    }
    void event(const std::vector<std::string> &args)
    {
        std::vector<std::string> all = {"event"};
        all.insert(all.end(), args.begin(), args.end());
        ToolResult r = tool(all);
        ASSERT_EQ(r.status, 0) << r.err;
    }
    std::string state() { return tool({"state"}).out; }
    /* Registered, on the status menu (the settings menu's sixth line). */
    void openStatusMenu()
    {
        ASSERT_EQ(tool({"start", "--register", "1001"}).status, 0);
        ASSERT_TRUE(stateShows("softkeys: Redial, NewCall")) << state() << guiLog();
        key("DOWN");
        ASSERT_TRUE(stateShows("title: SETTINGS")) << state() << guiLog();
        key("6");
        ASSERT_TRUE(stateShows("title: Status\n")) << state() << guiLog();
    }
    /* The status menu's line n (0-based), picked by its number. */
    void pickStatusLine(int n) { key(std::to_string(n + 1).c_str()); }
    void backToStatusMenu(const char *backKey)
    {
        key(backKey);
        ASSERT_TRUE(stateShows("title: Status\n")) << state() << guiLog();
    }
};

TEST_F(StatusPagesE2e, TheStatusMenuListsItsPagesAndTheHiddenKeysAddRoaming)
{
    openStatusMenu();
    std::string s = state();
    EXPECT_NE(s.find("body: Status Messages\tNetwork Statistics\tCall Statistics\tFirmware Versions\tNeighbor List\t"
                     "Site Survey\tTrace Settings\n"),
              std::string::npos)
        << s;
    EXPECT_NE(s.find("softkeys: Select, Back"), std::string::npos) << s;
    // # # * * on the status menu shows the roaming line.
    keys("POUND", 2);
    keys("STAR", 2);
    ASSERT_TRUE(stateShows("Trace Settings\tRoaming Statistics\n")) << state() << guiLog();
    event({"wlan-stat", "75", "12"});
    event({"wlan-stat", "89", "340"});
    pickStatusLine(7);
    ASSERT_TRUE(stateShows("title: Roaming Statistics")) << state() << guiLog();
    EXPECT_TRUE(stateShows("body: RSSI Diff: 12\tQBSS: 0")) << state();
    EXPECT_TRUE(stateShows("LastHandover: 340")) << state();
    event({"wlan-stat", "75", "13"});
    EXPECT_TRUE(stateShows("body: RSSI Diff: 13\t")) << state();
    backToStatusMenu("SOFT1");
}

TEST_F(StatusPagesE2e, TheNetworkAndCallStatisticsFollowTheStandIns)
{
    openStatusMenu();
    event({"wlan-stat", "0", "4242"});
    event({"wlan-stat", "60", "77"});
    pickStatusLine(1);
    ASSERT_TRUE(stateShows("title: Network Statistics")) << state() << guiLog();
    EXPECT_TRUE(stateShows("\tRxPkts: 4242\tRxErr: 0\t")) << state();
    EXPECT_NE(state().find("softkeys: Clear, Back"), std::string::npos) << state();
    event({"wlan-stat", "0", "4300"});
    EXPECT_TRUE(stateShows("\tRxPkts: 4300\t")) << state();
    // Clear makes the counts start again from what they are now.
    key("SOFT1");
    EXPECT_TRUE(stateShows("\tRxPkts: 0\t")) << state();
    event({"wlan-stat", "0", "4305"});
    EXPECT_TRUE(stateShows("\tRxPkts: 5\t")) << state();
    // The last page holds rows 28 to 30.
    keys("DOWN", 4);
    EXPECT_TRUE(stateShows("body: DataRcvBK: 0\tDataRcvVI: 0\tDataRcvVO: 0\n")) << state();
    backToStatusMenu("SOFT2");

    pickStatusLine(2);
    ASSERT_TRUE(stateShows("title: Call Statistics")) << state() << guiLog();
    EXPECT_TRUE(stateShows("body: Rcvr Codec: G711u\tSender Codec: G711u\tRcvr Size: 20 ms\t")) << state();
    event({"stream-stat", "rcvr-codec", "G729"});
    event({"stream-stat", "rcvr-packets", "321"});
    EXPECT_TRUE(stateShows("body: Rcvr Codec: G729\t")) << state();
    EXPECT_TRUE(stateShows("\tRcvr Packets: 321\t")) << state();
    keys("DOWN", 2);
    EXPECT_TRUE(stateShows("\tDSCP: EF,EF/AF31,AF31\n")) << state();
    backToStatusMenu("SOFT1");
}

TEST_F(StatusPagesE2e, TheNeighbourListAndItsDetailShowWhatTheAdapterReports)
{
    openStatusMenu();
    event({"adapter", "ssid", "corpnet"});
    event({"adapter", "ap", "ap-hall", "12"});
    event({"adapter", "channel", "36"});
    event({"adapter", "rssi", "-48"});
    event({"adapter", "bssid", "00:1b:2c:10:20:30"});
    event({"neighbour", "clear"});
    event({"neighbour", "add", "00:1b:2c:00:00:07", "1", "-70", "3", "near"});
    pickStatusLine(4);
    ASSERT_TRUE(stateShows("title: corpnet")) << state() << guiLog();
    std::string s = state();
    EXPECT_NE(s.find("ap-hall"), std::string::npos) << s;
    EXPECT_NE(s.find("near"), std::string::npos) << s;
    EXPECT_NE(s.find("softkeys: Details, Back"), std::string::npos) << s;
    event({"neighbour", "add", "00:1b:2c:00:00:08", "149", "-81", "44", "far"});
    EXPECT_TRUE(stateShows("far")) << state();

    key("SELECT");
    ASSERT_TRUE(stateShows("title: Neighbor List")) << state() << guiLog();
    EXPECT_TRUE(stateShows("body: AP Name: ap-hall\tSSID: corpnet\tCh.: 36\tBSSID: 00:1b:2c:10:20:30\tRSSI: -48\tCU: 12"))
        << state();
    event({"adapter", "rssi", "-52"});
    EXPECT_TRUE(stateShows("\tRSSI: -52\t")) << state();
    key("SOFT1");
    ASSERT_TRUE(stateShows("title: corpnet")) << state() << guiLog();
    // Not associated, the list is empty.
    event({"adapter", "state", "3"});
    EXPECT_TRUE(stateShows("body: \n")) << state();
}

TEST_F(StatusPagesE2e, TheSiteSurveyShowsItsEntriesAndABeaconsNameStaysText)
{
    openStatusMenu();
    event({"survey", "ssid", "guestnet"});
    event({"survey", "clear"});
    event({"survey", "add", "00:1b:2c:00:00:21", "6", "-50", "20", "lobby"});
    event({"survey", "add", "00:1b:2c:00:00:22", "11", "-66", "9", "&amp;event=FACTRESET"});
    pickStatusLine(5);
    ASSERT_TRUE(stateShows("title: guestnet")) << state() << guiLog();
    EXPECT_TRUE(stateShows("lobby")) << state();
    key("DOWN");
    key("SELECT");
    ASSERT_TRUE(stateShows("title: Site Survey")) << state() << guiLog();
    std::string s = state();
    // The name is shown as text (cut to its field of 18 bytes; the line wraps where it fits).
    EXPECT_TRUE(std::regex_search(s, std::regex("body: AP Name: [^\t]*amp;event= ?FACTRES\tSSID: guestnet\t"
                                                "Channel: 11\tBSSID: 00:1b:2c:00:00:22\tRSSI: -66\\(-68, -65\\)\t"
                                                "CU: 9\t")))
        << s;
    EXPECT_NE(s.find("\tBasic Rates: 1 2 5 6 \t"), std::string::npos) << s;
    // It added no parameter: no request but the page's own, nothing was reset, the page refreshes.
    EXPECT_EQ(guiLog().find("request event=FACTRESET"), std::string::npos) << guiLog();
    EXPECT_EQ(guiLog().find("LDK_FACTRESET"), std::string::npos);
    usleep(1500 * 1000);
    EXPECT_TRUE(stateShows("title: Site Survey")) << state();
    key("SOFT1");
    ASSERT_TRUE(stateShows("title: guestnet")) << state() << guiLog();
    key("SOFT2");
    ASSERT_TRUE(stateShows("title: Status\n")) << state() << guiLog();

    // A survey that does not start shows the bare card.
    event({"survey", "fail", "on"});
    pickStatusLine(5);
    ASSERT_TRUE(stateShows("softkeys: Details, Back")) << state() << guiLog();
    EXPECT_TRUE(stateShows("body: \n")) << state();
    EXPECT_NE(guiLog().find("Site survey not stated!"), std::string::npos);
}

TEST_F(StatusPagesE2e, TraceSettingsAndModelInformation)
{
    openStatusMenu();
    pickStatusLine(6);
    ASSERT_TRUE(stateShows("title: Trace Settings")) << state() << guiLog();
    std::string s = state();
    EXPECT_NE(s.find("body: Trace Level "), std::string::npos) << s;
    EXPECT_NE(s.find("\tPreserve Logs Disabled\tPreserve Trace Levels Enabled"), std::string::npos) << s;
    key("SOFT1");
    ASSERT_TRUE(stateShows("title: Status\n")) << state() << guiLog();
    key("SOFT2");
    ASSERT_TRUE(stateShows("title: SETTINGS")) << state() << guiLog();
    key("5");
    ASSERT_TRUE(stateShows("title: Model Information")) << state() << guiLog();
    std::string info = state();
    EXPECT_NE(info.find("body: MAC Address "), std::string::npos) << info;
    // The manufacturing values as the configuration stand-in holds them: the device address
    // without its colons, the numbers in hexadecimal.
    EXPECT_TRUE(std::regex_search(info, std::regex("\tRNDIS Device Address [0-9a-fA-F]{12}\t"))) << info;
    EXPECT_TRUE(std::regex_search(info, std::regex("\tWLAN Regulatory Domain [0-9A-F]{4}\tUSB Vendor ID [0-9A-F]{4}\t"
                                                   "USB Product ID [0-9A-F]{4}"))) << info;
}

} // namespace
