// The status and diagnostic pages of the settings application over the real card engine, deck and
// configuration block, with the WLAN and audio stand-ins answering: the network counters and their
// baseline, the pages of the statistics, the trace levels, the model information, the site survey
// and the neighbour list with their detail pages, and what a rogue access point's name cannot do.
#include "gui/apps/settings/settings.h"

#include "gui/apps/apps_seam.h"
#include "kyru/device.h"
#include "gui/apps/menu_pos.h"
#include "kyru/callctl.h"
#include "kyru/stream_stats.h"
#include "platform/device.h"
#include "platform/field.h"
#include "platform/wlan/wlan_api.h"
#include "platform/wlan/wlan_standin.h"
#include "sim/audiosrv/audiosrv_sim.h"
#include "tests/gui/support/settings_fixture.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using Request = std::map<std::string, std::string>;
using Params = std::vector<std::pair<const char *, const char *>>;

// The tests expect this character, 0x1F, wherever a name held an ampersand. An ampersand separates
// the parameters of a posted request, so one left in a value would begin a new parameter.
const char kMarkAmpersand = 31;

// A test first arranges what the WLAN or audio side will answer, then offers an event to the
// application and reads back the request it posted. The expected texts therefore cover the whole
// path from record to card, including the byte offsets in between.
struct StatusPages : SettingsAppTest {
    void SetUp() override
    {
        // A failed ASSERT returns from SetUp at once, so the base fixture is set up only when the
        // call control variables and the audio server are both ready.
        ASSERT_EQ(initGSCCPVarStruct(), 1);
        ASSERT_EQ(audiosrv_sim_start(), 0);
        SettingsAppTest::SetUp();
        // An ASSERT that fails inside the base SetUp returns from that function alone. Without
        // this check the application would be started over a half-built fixture.
        if (!HasFatalFailure())
            start();
    }
    void TearDown() override
    {
        // Tests pass the address of a vector on their own stack, so the survey is withdrawn here
        // and cannot outlive the test that set it.
        wlan_standin_set_survey(nullptr);
        SettingsAppTest::TearDown();
        // The server was started before the base fixture and is stopped after it, so it is there
        // for the whole of the base teardown.
        audiosrv_sim_stop();
    }
    /* The card the event posts (every parameter of that request), or an empty map. */
    static Request show(const char *event, Params more = {})
    {
        // A return of 1 means the application took the event, not that it drew anything. Refused
        // and ignored requests also return 1, which is why other tests look at posted() as well.
        EXPECT_EQ(offer(event, more), 1) << event;
        // posted() hands over what has been queued and leaves the queue empty. The first request
        // with a card wins and the rest of the batch is dropped, so a test that needs several
        // requests calls offer() and posted() itself.
        for (const Request &r : posted())
            if (r.count("card"))
                return r;
        return {};
    }
    // Changes the given words and keeps the others, because the stored record is read first and
    // written back whole. Word 31 lies at byte 124. A later call that names words 0 and 31 leaves
    // word 4 at its earlier value.
    static void setStatistics(const std::vector<std::pair<int, uint32_t>> &words)
    {
        uint8_t record[WLAN_STATISTICS_BYTES] = {};
        kyru_standin_read_blob("wlan", "statistics", record, sizeof record);
        for (auto &[word, value] : words)
            kyru_put_u32(record + 4 * word, value);
        kyru_standin_write_blob("wlan", "statistics", record, sizeof record);
    }
    static void writeWlanFile(const char *field, const std::string &text)
    {
        // The stream is a temporary: it truncates the file, writes, and is closed at the end of
        // the statement, so the text is on disk before the next call reads it.
        std::ofstream(kyru_standin_file("wlan", field)) << text;
    }
    static void failWlanCall(const char *call)
    {
        std::string dir = kyru_path("/sim/fail");
        // The result is ignored on purpose of use: a directory left by an earlier call serves as
        // well. The file below is truncated, so a second call replaces the named function instead
        // of adding one.
        mkdir(dir.c_str(), 0755);
        std::ofstream(dir + "/wlan") << call << "\n";
    }
    // Read afresh on each call. Tests search it for "site survey start" to tell whether the radio
    // was really asked to scan.
    static std::string wlanLog() { return read_file(kyru_path("/sim/log/wlan.log")); }
    /* The detail page's lines by their name (the text before ": "). */
    static std::map<std::string, std::string> lines(const Request &r)
    {
        std::map<std::string, std::string> byName;
        // Counting stops at the first missing number, so a gap in the numbering would hide the
        // lines after it.
        for (int i = 0; r.count("line" + std::to_string(i)); i++) {
            std::string line = r.at("line" + std::to_string(i));
            // The split is at the first ": ", so "CFIE: Yes,  IBSS: No" gives the name CFIE and
            // the value "Yes,  IBSS: No". A line without a separator becomes a name with an empty
            // value. When a name occurs twice the later line replaces the earlier.
            size_t colon = line.find(": ");
            byName[line.substr(0, colon)] = colon == std::string::npos ? "" : line.substr(colon + 2);
        }
        return byName;
    }
    // Every entry gets the same BSSID and the same signal figures, -55 and 20; tests tell entries
    // apart by name and channel.
    static std::vector<uint8_t> entry(const char *name = "ap-lobby", int channel = 6)
    {
        const uint8_t bssid[6] = {0x00, 0x1b, 0x2c, 0xaa, 0xbb, 0x0c};
        return wlan_standin_make_survey_entry(bssid, channel, -55, 20, name);
    }
};

/* ---- network statistics ---- */

TEST_F(StatusPages, EachCounterReadsItsWordOfTheStatistics)
{
    uint32_t words[SET_WLAN_STATISTICS_WORDS];
    // Each word holds 1000 plus its own index, so a wrong value names the word it was read from:
    // 1004 can come from word 4 alone.
    for (int w = 0; w < SET_WLAN_STATISTICS_WORDS; w++)
        words[w] = 1000 + uint32_t(w);
    uint32_t counters[SET_NETSTAT_COUNTERS] = {};
    SET_countersFromStatistics(words, counters);
    // Counters are numbered from 1 and the array from 0, hence the -1 in the check below. Counter
    // 2 is expected in counters[1] and must hold 1004, the content of word 4.
    struct Case {
        int counter, word;
    } cases[] = {{1, 0},   {2, 4},   {3, 1},   {4, 2},   {5, 3},   {6, 6},   {7, 9},   {11, 13},
                 {12, 31}, {13, 61}, {14, 32}, {15, 62}, {38, 44}, {39, 74}, {40, 14}, {41, 30},
                 {42, 15}, {43, 45}, {44, 60}};
    for (const Case &c : cases)
        EXPECT_EQ(counters[c.counter - 1], 1000u + uint32_t(c.word)) << "counter " << c.counter;
}

TEST_F(StatusPages, TheNetworkStatisticsShowTheCountersLessTheBaseline)
{
    // Words 0 and 4 feed counters 1 and 2, which stand on rows 1 and 2 because row 0 is the up
    // time. Words 31 and 61 feed the TxPkts pair checked at the end.
    setStatistics({{0, 500}, {4, 7}, {31, 90}, {61, 3}});
    Request r = show("NETSTAT");
    ASSERT_EQ(at(r, "card"), "netstat");
    EXPECT_EQ(SET_state.screen, SET_SCREEN_NETSTAT);
    EXPECT_EQ(at(r, "name0"), "Up Time: ");
    EXPECT_NE(at(r, "val0"), "<absent>");
    EXPECT_EQ(at(r, "name1"), "RxPkts: ");
    EXPECT_EQ(at(r, "val1"), "500");
    EXPECT_EQ(at(r, "name2"), "RxErr: ");
    EXPECT_EQ(at(r, "val2"), "7");
    EXPECT_EQ(at(r, "name6"), "FcsErr: ");
    EXPECT_EQ(at(r, "name7"), "<absent>") << "seven rows a page";

    // Clear makes the present counts the baseline: 500, 7, 90 and 3 for the words set above.
    offer("CLEAR_NETSTAT");
    // Word 0 then shows 512 - 500 = 12. Word 4 is not named and stays at 7, so its row shows 0.
    // The pair shows 95 - 90 = 5 and 3 - 3 = 0, written "5/0".
    setStatistics({{0, 512}, {31, 95}});
    r = show("NETSTAT", {{"rep", "1"}});
    EXPECT_EQ(at(r, "val1"), "12") << "the count since Clear";
    EXPECT_EQ(at(r, "val2"), "0");
    // Page 1 begins at row 7; row 12 is the first pair (TxPkts), numbered 5 on its page.
    offer("PAGE_DOWN");
    r = show("NETSTAT", {{"rep", "1"}});
    EXPECT_EQ(at(r, "name5"), "TxPkts: ");
    EXPECT_EQ(at(r, "val5"), "5/0");
}

TEST_F(StatusPages, TheLastPageOfTheNetworkStatisticsHoldsRows28To30)
{
    setStatistics({{45, 28}, {60, 30}});
    show("NETSTAT");
    // Four presses reach the page that starts at row 28, with seven rows a page. The other six
    // must change nothing; paging that wrapped round five pages would be back on the first after
    // ten.
    for (int i = 0; i < 10; i++)
        offer("PAGE_DOWN");
    // The rep parameter marks a refresh, which keeps the current page. Opening without it would go
    // back to the first page, as the end of the test shows.
    Request r = show("NETSTAT", {{"rep", "1"}});
    EXPECT_EQ(at(r, "name0"), "DataRcvBK: ");
    EXPECT_EQ(at(r, "val0"), "0");
    EXPECT_EQ(at(r, "name1"), "DataRcvVI: ");
    EXPECT_EQ(at(r, "val1"), "28");
    EXPECT_EQ(at(r, "name2"), "DataRcvVO: ");
    EXPECT_EQ(at(r, "val2"), "30");
    EXPECT_EQ(at(r, "name3"), "<absent>");
    // Opened again from the menu, it starts on the first page.
    r = show("NETSTAT");
    EXPECT_EQ(at(r, "name0"), "Up Time: ");
}

TEST_F(StatusPages, AStatisticsFailureKeepsThePreviousCounters)
{
    setStatistics({{0, 41}});
    // The first opening succeeds and loads 41, so there is an earlier count to keep once the call
    // fails.
    show("NETSTAT");
    failWlanCall("statistics");
    // The record changes as well, so a page that ignored the failure and read it anyway would show
    // 99.
    setStatistics({{0, 99}});
    Request r = show("NETSTAT", {{"rep", "1"}});
    EXPECT_EQ(at(r, "val1"), "41");
    EXPECT_TRUE(log.contains("Error WLAN_GetStats()"));
}

TEST_F(StatusPages, RefreshesDoNoMenuTracking)
{
    // A screen change from Back restores the menu position and clears the back flag; a refresh
    // by the card's timer leaves both alone.
    struct Case {
        // The refresh parameter is not the same everywhere: the statistics and status cards use
        // rep, the roaming and survey cards repeat.
        const char *event;
        Params refresh;
    } cases[] = {{"NETSTAT", {{"rep", "1"}}},
                 {"CALLSTAT", {{"rep", "1"}}},
                 {"ROAM", {{"repeat", "1"}}},
                 {"SURVEY", {{"repeat", "1"}}},
                 {"STATUS", {{"rep", "1"}}}};
    for (const Case &c : cases) {
        // The page has to be in front before its refresh is offered, since a refresh for a page
        // that has been left is dropped.
        show(c.event, c.event == std::string("SURVEY") ? Params{{"repeat", "0"}} : Params{});
        // Raised by hand, so the test can see who clears it: the refresh must leave it at 1 and
        // the plain opening that follows must set it to 0.
        SET_state.back = 1;
        show(c.event, c.refresh);
        EXPECT_EQ(SET_state.back, 1) << c.event;
        show(c.event);
        EXPECT_EQ(SET_state.back, 0) << c.event;
    }
}

TEST_F(StatusPages, ARefreshQueuedBeforeBackDoesNotReopenThePage)
{
    struct Case {
        const char *event;
        Params open, refresh;
    } cases[] = {{"NETSTAT", {}, {{"rep", "1"}}},
                 {"CALLSTAT", {}, {{"rep", "1"}}},
                 {"ROAM", {}, {{"repeat", "1"}}},
                 {"SURVEY", {{"repeat", "0"}}, {{"repeat", "1"}}}};
    for (const Case &c : cases) {
        // The status menu is opened first so that Back has a screen to return to.
        show("STATUS");
        show(c.event, c.open);
        offer("BACK");
        posted();
        ASSERT_EQ(SET_state.screen, SET_SCREEN_STATUS) << c.event;
        // The late refresh is still taken, with 1, but it must neither post a card nor move the
        // screen away from the status menu.
        EXPECT_EQ(offer(c.event, c.refresh), 1);
        EXPECT_TRUE(posted().empty()) << c.event;
        EXPECT_EQ(SET_state.screen, SET_SCREEN_STATUS) << c.event;
    }
    std::vector<std::vector<uint8_t>> entries = {entry("one", 1)};
    wlan_standin_set_survey(&entries);
    show("SURVEY", {{"repeat", "0"}});
    // The same rule one level deeper: Back from the detail page leads to the survey list, and a
    // detail refresh that arrives afterwards must not bring the detail page back.
    show("SURVEYDETAIL", {{"sel", "0"}});
    offer("BACK");
    posted();
    EXPECT_EQ(SET_state.screen, SET_SCREEN_SURVEY);
    EXPECT_EQ(offer("SURVEYDETAIL", {{"sel", "0"}, {"repeat", "1"}}), 1);
    EXPECT_TRUE(posted().empty());
}

/* ---- roaming and the status menu ---- */

TEST_F(StatusPages, TheRoamingLineShowsOnlyAfterTheHiddenSequenceUntilExit)
{
    // The parameter hr is "1" while the roaming line is hidden and absent while it is shown.
    EXPECT_EQ(at(show("STATUS"), "hr"), "1");
    SET_toggleExtendedStatus();
    Request r = show("STATUS", {{"rep", "1"}});
    EXPECT_EQ(at(r, "card"), "SETTINGS_STATUS");
    EXPECT_EQ(at(r, "hr"), "<absent>");
    offer("APP_EXIT");
    posted();
    // The toggle is dropped by APP_EXIT, so after a new APP_INIT the line is hidden again without
    // a second toggle.
    ASSERT_EQ(offer("APP_INIT"), 1);
    posted();
    EXPECT_EQ(at(show("STATUS"), "hr"), "1");
}

TEST_F(StatusPages, TheStatusMenuAndModelInformationNeedTheAccessRight)
{
    cfg().ui.settingsAccess = 0;
    EXPECT_EQ(offer("STATUS"), 1);
    EXPECT_EQ(offer("MODELINFO"), 1);
    // Both refused events are checked at once: they were taken, yet neither posted a card, and the
    // user got a prompt instead.
    EXPECT_TRUE(posted().empty());
    EXPECT_TRUE(promptHeld("That key is not active here"));
}

TEST_F(StatusPages, RoamingStatisticsShowWords75To89)
{
    std::vector<std::pair<int, uint32_t>> words;
    for (int w = 75; w < 90; w++)
        words.push_back({w, uint32_t(w * 10)});
    setStatistics(words);
    Request r = show("ROAM");
    EXPECT_EQ(at(r, "card"), "ROAMSTAT");
    EXPECT_EQ(SET_state.screen, SET_SCREEN_ROAMSTAT);
    EXPECT_EQ(at(r, "line0"), "RSSI Diff: 750");
    EXPECT_EQ(at(r, "line9"), "HandoverSuccess: 840");
    EXPECT_EQ(at(r, "line14"), "LastHandover: 890");
    EXPECT_EQ(at(r, "line15"), "<absent>");
}

/* ---- call statistics ---- */

TEST_F(StatusPages, CallStatisticsReadTheServersRecordInItsLayout)
{
    StreamStats s;
    memset(&s, 0, sizeof s);
    kyru_field_put(s.rcvrCodec, sizeof s.rcvrCodec, "G722");
    // The page must stop at the end of the field on its own. A reader that looked for a terminator
    // would run on into the field that follows.
    memcpy(s.senderCodec, "ABCDEFGHIJKLMNOP", KYRU_STREAM_STATS_TEXT); // fills its field, unterminated
    s.rcvrSizeMs = 30;
    s.rcvrLostPackets = 17;
    kyru_field_put(s.maxConcealRatio, sizeof s.maxConcealRatio, "0.0250");
    s.sevConcealSecs = 4;
    // The DSCP is the upper six bits of a TOS byte: 184 >> 2 = 46 is EF, 104 >> 2 = 26 is AF31 and
    // 40 >> 2 = 10 is AF11. The byte of 0 is expected as EF too.
    s.tos[0] = 0;
    s.tos[1] = 184;
    s.tos[2] = 104;
    s.tos[3] = 40;
    // The server's answer is the raw bytes of the structure, so moving or resizing a field changes
    // what the page reads.
    std::vector<uint8_t> bytes(reinterpret_cast<uint8_t *>(&s), reinterpret_cast<uint8_t *>(&s) + sizeof s);
    audiosrv_sim_set_reply(92, bytes);

    Request r = show("CALLSTAT");
    EXPECT_EQ(at(r, "card"), "callstat");
    EXPECT_EQ(at(r, "key"), "Back");
    EXPECT_EQ(at(r, "name0"), "Rcvr Codec: ");
    EXPECT_EQ(at(r, "val0"), "G722");
    EXPECT_EQ(at(r, "val1"), "ABCDEFGHIJKLMNOP");
    EXPECT_EQ(at(r, "val2"), "30 ms");
    EXPECT_EQ(at(r, "name4"), "Rcvr Packets: ");
    // The page is set directly instead of by PAGE_DOWN. The refresh keeps it, where a plain
    // opening would start again at page 0.
    SET_app.page = 2;
    r = show("CALLSTAT", {{"rep", "1"}});
    EXPECT_EQ(at(r, "name3"), "MaxConcealRatio: ");
    EXPECT_EQ(at(r, "val3"), "0.0250");
    EXPECT_EQ(at(r, "val5"), "4");
    EXPECT_EQ(at(r, "name6"), "DSCP: ");
    EXPECT_EQ(at(r, "val6"), "EF,EF/AF31,AF11");
    SET_app.page = 1;
    r = show("CALLSTAT", {{"rep", "1"}});
    EXPECT_EQ(at(r, "name2"), "Rcvr Lost Packets: ");
    EXPECT_EQ(at(r, "val2"), "17");
    // With the marker set there is no menu to go back to, so the key reads Exit.
    SET_setShortcutMarker(1);
    EXPECT_EQ(at(show("CALLSTAT"), "key"), "Exit") << "opened straight onto the call statistics";

    // No answer: the page keeps what it showed.
    audiosrv_sim_set_answer(92, AUDIOSRV_NEVER);
    // The opening just above went back to the first page, so val0 is the receiver's codec again,
    // kept from the last good answer.
    r = show("CALLSTAT", {{"rep", "1"}});
    EXPECT_EQ(at(r, "val0"), "G722");
    EXPECT_TRUE(log.contains("settings: no stream statistics"));
}

/* ---- trace settings ---- */

void putSyslog(SyslogSettings *s, size_t offset, uint16_t value)
{
    // Fields are written by byte offset and not by member name, so the tests hold the structure to
    // its layout.
    kyru_put_u16(reinterpret_cast<uint8_t *>(s) + offset, value);
}

TEST_F(StatusPages, DebugLevelsTakeTheLargestOfTheirFieldsAndSayWhenAnyIsRaised)
{
    struct Case {
        std::vector<std::pair<size_t, uint16_t>> fields;
        // The result is 1 when the field at 134 is 0 or a level is above 3, as with the 4 and the
        // 7 below. Levels up to 3 leave it at 0.
        int expected;
        std::vector<int> levels;
    } cases[] = {
        {{{134, 1}}, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {{{134, 0}}, 1, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {{{134, 1}, {146, 2}, {6, 1}, {8, 3}, {32, 2}, {10, 1}, {34, 3}, {2, 1}}, 0, {2, 3, 1, 3, 0, 0, 0, 0, 0}},
        {{{134, 1}, {16, 1}, {18, 2}, {26, 3}, {20, 1}, {22, 2}, {12, 3}, {28, 1}}, 0, {0, 0, 0, 0, 1, 2, 3, 2, 3}},
        {{{134, 1}, {24, 4}}, 1, {0, 0, 0, 4, 0, 0, 0, 0, 0}},
        {{{134, 1}, {146, 7}}, 1, {7, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        SyslogSettings &s = cfg().syslog;
        // Cleared for each case, since a field left from the case before could still be the
        // largest of its group.
        memset(&s, 0, sizeof s);
        for (auto &[offset, value] : c.fields)
            putSyslog(&s, offset, value);
        SettingsDebugLevels d{};
        EXPECT_EQ(SET_readDebugLevels(&d), c.expected);
        EXPECT_EQ(std::vector<int>(d.levels, d.levels + 9), c.levels);
        EXPECT_EQ(d.preserveLevels, 1);
    }
    SyslogSettings &s = cfg().syslog;
    // This field has the opposite sense of the result: 0 in the record gives preserveLevels 1, as
    // in the loop above, and 1 gives 0.
    putSyslog(&s, 214, 1);
    putSyslog(&s, 132, 514);
    putSyslog(&s, 144, 23);
    SettingsDebugLevels d{};
    SET_readDebugLevels(&d);
    EXPECT_EQ(d.preserveLevels, 0);
    EXPECT_EQ(d.remotePort, 514);
    EXPECT_EQ(d.facility, 23);
}

TEST_F(StatusPages, TheTraceSettingsPageShowsTheLevelsAndTheRemoteLog)
{
    SyslogSettings &s = cfg().syslog;
    memset(&s, 0, sizeof s);
    putSyslog(&s, 134, 1);
    // Offset 146 feeds the first of the nine levels and offset 22 the eighth, which gives "3, 0,
    // 0, 0, 0, 0, 0, 2, 0".
    putSyslog(&s, 146, 3);
    putSyslog(&s, 22, 2);
    Request r = show("DEBUGS");
    EXPECT_EQ(at(r, "card"), "DEBUGS");
    EXPECT_EQ(at(r, "levels"), "3, 0, 0, 0, 0, 0, 0, 2, 0");
    EXPECT_EQ(at(r, "log"), "Disabled");
    EXPECT_EQ(at(r, "plvl"), "Enabled");
    // With 1 in this field the log line read Disabled; 2 makes it show the remote address.
    putSyslog(&s, 134, 2);
    putSyslog(&s, 132, 514);
    putSyslog(&s, 144, 23);
    // The address is stored in network byte order, so 0x0A000009 has to pass through htonl to read
    // 10.0.0.9.
    s.remoteAddr = htonl(0x0A000009);
    r = show("DEBUGS");
    // The number after the colon is the facility and the one in brackets is the port.
    EXPECT_EQ(at(r, "log"), "10.0.0.9:23[514]");
}

/* ---- model information ---- */

TEST_F(StatusPages, ModelInformationShowsTheManufacturingValues)
{
    // This address is text and loses only its colons, keeping its lower case. The one built from
    // the six bytes of mac further down comes out in upper case.
    kyru_field_put(cfg().mfgInfo.rndisAddr, sizeof cfg().mfgInfo.rndisAddr, "02:1b:2c:3d:4e:5f");
    Request r = show("MODELINFO");
    EXPECT_EQ(at(r, "card"), "SETTINGS_MODELINFO");
    EXPECT_EQ(at(r, "udaddr"), "021b2c3d4e5f");
    EXPECT_NE(at(r, "MAC"), "<absent>");
    // Without manufacturing variables the four values are unknown.
    if (cfgmgr_sim_block()->mfgVar.presence == 0) {
        EXPECT_EQ(at(r, "wreg"), "Unknown");
        EXPECT_EQ(at(r, "uhaddr"), "Unknown");
    }
    MfgVar &v = cfg().mfgVar;
    // Just these two flags are set, yet all four values are expected on the card.
    v.presence = KYRU_MFG_MAC | KYRU_MFG_VALUE2;
    // Values are written as four hexadecimal digits of the low 16 bits: 0x12030 becomes "2030" and
    // 0x7 becomes "0007".
    v.values[0] = 0x12030;
    v.values[1] = 0x1A2B;
    v.values[2] = 0x7;
    const uint8_t mac[6] = {0x00, 0x1b, 0x2c, 0x3d, 0x4e, 0x5f};
    memcpy(v.mac, mac, sizeof mac);
    r = show("MODELINFO");
    EXPECT_EQ(at(r, "wreg"), "2030");
    EXPECT_EQ(at(r, "uvid"), "1A2B");
    EXPECT_EQ(at(r, "upid"), "0007");
    EXPECT_EQ(at(r, "uhaddr"), "001B2C3D4E5F");
}

/* ---- formatting ---- */

TEST_F(StatusPages, RatesAndAddressesAreWrittenAsTheDetailPagesShowThem)
{
    // Bit n selects the n-th of twelve rates, from 1 up to 54, each followed by a space. 0x0F
    // gives the lowest four and 0x800, bit 11, gives 54. Bits 12 to 15 stand for no rate and add
    // nothing.
    struct Case {
        unsigned mask;
        const char *text;
    } cases[] = {{0x0F, "1 2 5 6 "}, {0, ""}, {0x800, "54 "}, {0xFFF, "1 2 5 6 9 11 12 18 24 36 48 54 "},
                 {0xF000, ""}};
    for (const Case &c : cases)
        EXPECT_EQ(SET_formatRates(c.mask), c.text) << std::hex << c.mask;
    const uint8_t mac[6] = {0x00, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F};
    EXPECT_EQ(SET_formatMac(mac, 1), "00:1b:2c:3d:4e:5f");
    // The second argument chooses between the full address and its last two bytes.
    EXPECT_EQ(SET_formatMac(mac, 0), "4e:5f");
    EXPECT_EQ(SET_cipherName(0), "None");
    EXPECT_EQ(SET_cipherName(4), "CCMP");
    EXPECT_EQ(SET_cipherName(13), "WPA2_FTRX");
    // 13 is the last number checked with a name; 14 falls back to a text that carries the number
    // itself.
    EXPECT_EQ(SET_cipherName(14), "UNKNOWN_14");
}

/* ---- the site survey ---- */

TEST_F(StatusPages, TheSiteSurveyListsTheEntriesAndTheirDetailPage)
{
    std::vector<uint8_t> e = entry("ABCDEFGHIJKLMNOPQR", 11); // its name fills the field, unterminated
    // The fields are written through this pointer before e is copied into entries. A change made
    // after that copy would not reach the survey.
    uint8_t *p = e.data();
    kyru_put_u16(p + WLAN_SS_BASIC_RATES, 0x0F);
    // 0x0A00 has bits 9 and 11 set, which are the rates 36 and 54.
    kyru_put_u16(p + WLAN_SS_OPTIONAL_RATES, 0x0A00);
    memcpy(p + WLAN_SS_COUNTRY, "DEXYZW", WLAN_SS_COUNTRY_BYTES); // unterminated too
    kyru_put_u32(p + WLAN_SS_FLAGS, WLAN_SS_FLAG_CF | WLAN_SS_FLAG_CELL_POWER_LIMIT);
    memset(p + WLAN_SS_POWER_TABLE, 0, WLAN_SS_POWER_CHANNELS);
    // The index is the channel less one and the low five bits are the power: index 0 with 20 reads
    // "1/20", and 0xF1 at index 35 reads "36/17", since 0xF1 & 0x1F is 17.
    p[WLAN_SS_POWER_TABLE + 0] = 20;
    p[WLAN_SS_POWER_TABLE + 5] = 0xE0; // power bits zero: skipped
    p[WLAN_SS_POWER_TABLE + 35] = 0xF1;
    p[WLAN_SS_UAPSD] = 0;
    p[WLAN_SS_AC_RECORDS] = uint8_t(2 | 0x10 | (3 << 5)); // AIFSN 2, admission control, voice
    // The low half is the first exponent and the high half the second, shown as "ECW: 3/7".
    p[WLAN_SS_AC_RECORDS + 1] = uint8_t(3 | (7 << 4));
    kyru_put_u16(p + WLAN_SS_AC_RECORDS + 2, 47);
    // Three fields share this word. The low bits hold the multicast cipher as a number, 4 for
    // CCMP. Unicast ciphers are a bit set from bit 4, here 3 for TKIP and 12 for WPA2_CCMP. The
    // AKM set starts at bit 24, here 1 and 3 for the two PSK kinds.
    uint32_t ciphers = 4 | (1u << (4 + 3)) | (1u << (4 + 12)) | (1u << (24 + 1)) | (1u << (24 + 3));
    kyru_put_u32(p + WLAN_SS_CIPHERS, ciphers);
    kyru_put_u32(p + WLAN_SS_BSS_LOST, 12);
    // A 1 in this byte is expected as "Reference AP: No".
    p[WLAN_SS_REFERENCE] = 1;
    std::vector<std::vector<uint8_t>> entries = {entry("first", 1), e};
    wlan_standin_set_survey(&entries);

    Request list = show("SURVEY", {{"repeat", "0"}});
    EXPECT_EQ(at(list, "card"), "SURVEY");
    EXPECT_EQ(at(list, "tout"), "1");
    EXPECT_EQ(at(list, "ssid"), "kyrunet");
    EXPECT_EQ(at(list, "detail"), "SURVEYDETAIL");
    EXPECT_TRUE(SET_app.surveyRunning);
    EXPECT_NE(wlanLog().find("site survey start"), std::string::npos);
    std::string line1 = at(list, "ssid1");
    EXPECT_EQ(line1.substr(0, 2), "11");
    EXPECT_EQ(line1.substr(2, 4), std::string("\x80\x8A\x1E\x80", 4)) << "the name's column";
    // The literals are joined at run time because a hexadecimal escape takes in every hexadecimal
    // digit after it: "\x80" written directly before "20" would be read as one longer escape.
    EXPECT_NE(line1.find(std::string("\x80\x8A\x6E\x80") + "-55" + std::string("\x80\x8A\x96\x80") + "20"),
              std::string::npos);
    EXPECT_EQ(at(list, "ssid2"), "<absent>");

    // Selections count from 0, so 1 is the entry filled in above.
    Request d = show("SURVEYDETAIL", {{"sel", "1"}});
    EXPECT_EQ(at(d, "card"), "SURVEYDETAIL");
    EXPECT_EQ(at(d, "sel"), "1");
    EXPECT_EQ(at(d, "repeat"), "0");
    auto l = lines(d);
    EXPECT_EQ(at(d, "line0"), "AP Name: ABCDEFGHIJKLMNOPQR");
    EXPECT_EQ(l["SSID"], "kyrunet");
    EXPECT_EQ(l["Channel"], "11");
    EXPECT_EQ(l["BSSID"], "00:1b:2c:aa:bb:0c");
    EXPECT_EQ(l["RSSI"], "-55(-57, -54)");
    EXPECT_EQ(l["Reference AP"], "No");
    EXPECT_EQ(l["CFIE"], "Yes,  IBSS: No");
    EXPECT_EQ(l["Country"], "DEXYZW");
    EXPECT_EQ(l["Basic Rates"], "1 2 5 6 ");
    EXPECT_EQ(l["Optional Rates"], "36 54 ");
    EXPECT_EQ(l["WMM"], "Yes,  U-APSD: No");
    // The category comes from bits 5 and 6 of the record, not from its place: the first record
    // holds 3 and is therefore voice.
    EXPECT_EQ(l["AC0"], "AC Voice(3)");
    EXPECT_EQ(l["AC3"], "AC Voice(3)");
    // These lines are read by number because the map keeps one line for a name, and a name may
    // come again for another category.
    EXPECT_EQ(at(d, "line19"), "Admission Control: Yes");
    EXPECT_EQ(at(d, "line20"), "AIFSN: 2,  ECW: 3/7");
    EXPECT_EQ(at(d, "line21"), "TXOpLimit: 47");
    EXPECT_EQ(l["Tx Power"], "1/20 36/17 ");
    EXPECT_EQ(l["Multicast Cipher"], "CCMP");
    EXPECT_EQ(l["Unicast Cipher"], "TKIP, WPA2_CCMP");
    EXPECT_EQ(l["AKM"], "WPA_PSK, WPA2_PSK");
    EXPECT_EQ(l["BSS Lost Count"], "12");
    EXPECT_EQ(l["Cell Power Limit"], "20 dBm");
    EXPECT_EQ(l.count("Power Constraint"), 0u) << "only when present";
    EXPECT_EQ(SET_state.screen, SET_SCREEN_SURVEY_DETAIL);

    // Back shows the list again; the survey still runs.
    offer("BACK");
    // Back may post more than one request, so the whole batch is searched for a survey card that
    // has at least one line.
    bool listed = false;
    for (const Request &r : posted())
        listed |= at(r, "card") == "SURVEY" && at(r, "ssid0") != "<absent>";
    EXPECT_TRUE(listed);
}

TEST_F(StatusPages, AnAccessPointsNameCannotAddARequestParameter)
{
    // The name is 18 characters long, the most the field holds, which is why the last word is cut
    // short. It begins with an escaped ampersand, to show that the escape is not turned back into
    // a real one.
    std::vector<std::vector<uint8_t>> entries = {entry("&amp;event=FACTRES", 3)};
    wlan_standin_set_survey(&entries);
    writeWlanFile("survey-ssid", "&event=FACTRESET");
    Request list = show("SURVEY", {{"repeat", "0"}});
    Request detail = show("SURVEYDETAIL", {{"sel", "0"}});
    for (const Request &r : {list, detail}) {
        EXPECT_EQ(at(r, "event"), "<absent>");
        for (const auto &[name, value] : r)
            EXPECT_EQ(value.find("&"), std::string::npos) << name << "=" << value;
    }
    // Just the ampersand is replaced; the rest of the name stays readable. In the detail line
    // below, "amp;" likewise remains as plain text.
    EXPECT_EQ(at(list, "ssid"), std::string(1, kMarkAmpersand) + "event=FACTRESET");
    EXPECT_NE(at(detail, "line0").find(std::string(1, kMarkAmpersand) + "amp;event=FACTRES"), std::string::npos);
    EXPECT_NE(SET_state.screen, SET_SCREEN_NONE);
}

TEST_F(StatusPages, ASelectionOutsideTheListShowsNothing)
{
    // With two entries 0 and 1 are valid, so 2 is the first selection past the end.
    std::vector<std::vector<uint8_t>> entries = {entry("one", 1), entry("two", 2)};
    wlan_standin_set_survey(&entries);
    show("SURVEY", {{"repeat", "0"}});
    for (const char *sel : {"2", "16", "-1", "99999"}) {
        EXPECT_EQ(offer("SURVEYDETAIL", {{"sel", sel}}), 1);
        EXPECT_TRUE(posted().empty()) << sel;
        EXPECT_EQ(SET_state.screen, SET_SCREEN_SURVEY) << sel;
    }
    show("SURVEY", {{"repeat", "0"}, {"type", "0"}});
    // Written after the list was shown, and the detail page still finds the neighbour, so it reads
    // the neighbours itself. Row 0 is the current access point and row 1 this neighbour, which
    // makes 2 the first invalid row.
    writeWlanFile("neighbours", "00:1b:2c:00:00:07 1 -70 3 near\n");
    for (const char *sel : {"2", "15", "-3"}) {
        EXPECT_EQ(offer("SURVEYDETAIL", {{"sel", sel}}), 1);
        EXPECT_TRUE(posted().empty()) << sel;
    }
    EXPECT_EQ(at(show("SURVEYDETAIL", {{"sel", "1"}}), "ap"), "near");
}

TEST_F(StatusPages, TheSiteSurveyIsRefusedDuringACallWhileRegistered)
{
    // The refusal needs both conditions, a registered phone and a call that is up; the end of the
    // test takes the registration away and keeps the call.
    SIG3_setRegisterOk(1);
    setCurrentCallState(KYRU_CALL_CONNECTED);
    EXPECT_EQ(offer("SURVEY", {{"repeat", "0"}}), 1);
    EXPECT_TRUE(posted().empty());
    EXPECT_TRUE(promptHeld("Please End Call"));
    EXPECT_EQ(wlanLog().find("site survey start"), std::string::npos);
    EXPECT_FALSE(SET_app.surveyRunning);
    // The neighbour list asks nothing of the radio: it is shown during a call.
    EXPECT_EQ(at(show("SURVEY", {{"repeat", "0"}, {"type", "0"}}), "card"), "SURVEY");
    // Not registered, the survey starts even with a call up.
    SIG3_setRegisterOk(0);
    EXPECT_EQ(at(show("SURVEY", {{"repeat", "0"}}), "tout"), "1");
    // The call state was set by hand and is put back to idle here; the registration has already
    // been dropped above.
    setCurrentCallState(KYRU_CALL_IDLE);
}

TEST_F(StatusPages, ASurveyThatDoesNotStartShowsTheBareCard)
{
    failWlanCall("sitesurvey");
    Request r = show("SURVEY", {{"repeat", "0"}});
    EXPECT_EQ(at(r, "card"), "SURVEY");
    // No tout and no lines: a survey that did not start leaves nothing to wait for.
    EXPECT_EQ(r.size(), 2u) << "href and card alone";
    EXPECT_TRUE(log.contains("Site survey not stated!"));
    EXPECT_FALSE(SET_app.surveyRunning);
}

TEST_F(StatusPages, TheNeighbourListShowsTheCurrentAccessPointAndItsNeighbours)
{
    writeWlanFile("ssid", "corpnet\n");
    writeWlanFile("ap-name", "AP-Hall-North-West-Wing\n"); // longer than the descriptor's name
    kyru_standin_set("wlan", "channel", 36);
    kyru_standin_set("wlan", "rssi", -48);
    kyru_standin_set("wlan", "ap-cu", 12);
    writeWlanFile("bssid", "00:1b:2c:10:20:30\n");
    // A line holds the address, channel, signal strength, one more number and the name. The
    // channel is padded to two digits in the list, so 1 is shown as "01".
    writeWlanFile("neighbours", "00:1b:2c:00:00:07 1 -70 3 near\n00:1b:2c:00:00:08 149 -81 44 far\n");
    Request r = show("SURVEY", {{"repeat", "0"}, {"type", "0"}});
    EXPECT_EQ(at(r, "ssid"), "corpnet");
    EXPECT_EQ(at(r, "detail"), "SURVEYDETAIL");
    EXPECT_EQ(at(r, "ssid0").substr(0, 2), "36");
    EXPECT_NE(at(r, "ssid0").find("-48"), std::string::npos);
    EXPECT_EQ(at(r, "ssid1").substr(0, 2), "01");
    EXPECT_NE(at(r, "ssid2").find("far"), std::string::npos);
    EXPECT_EQ(at(r, "ssid3"), "<absent>");
    EXPECT_EQ(wlanLog().find("site survey start"), std::string::npos);

    Request d = show("SURVEYDETAIL", {{"sel", "0"}});
    EXPECT_EQ(at(d, "card"), "NEIGHBORDETAIL");
    // The name is cut at 18 characters, which here falls right after "West".
    EXPECT_EQ(at(d, "ap"), "AP-Hall-North-West");
    EXPECT_EQ(at(d, "ssid"), "corpnet");
    EXPECT_EQ(at(d, "chan"), "36");
    EXPECT_EQ(at(d, "bssid"), "00:1b:2c:10:20:30");
    EXPECT_EQ(at(d, "rssi"), "-48");
    EXPECT_EQ(at(d, "cu"), "12");
    d = show("SURVEYDETAIL", {{"sel", "2"}});
    EXPECT_EQ(at(d, "ap"), "far");
    EXPECT_EQ(at(d, "chan"), "149");
    EXPECT_EQ(at(d, "bssid"), "00:1b:2c:00:00:08");
    // The refresh keeps the selection and shows what changed.
    writeWlanFile("neighbours", "00:1b:2c:00:00:07 1 -70 3 near\n00:1b:2c:00:00:08 149 -60 44 far\n");
    // The refresh carries no sel, so the application has to remember row 2 from the request
    // before.
    d = show("SURVEYDETAIL", {{"repeat", "1"}});
    EXPECT_EQ(at(d, "rssi"), "-60");

    // Not associated: no lines at all.
    kyru_standin_set("wlan", "adapter-state", 3);
    offer("BACK");
    posted();
    r = show("SURVEY", {{"repeat", "1"}});
    EXPECT_EQ(at(r, "tout"), "1");
    EXPECT_EQ(at(r, "ssid0"), "<absent>");
}

} // namespace
