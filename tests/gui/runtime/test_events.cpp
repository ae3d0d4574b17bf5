// Platform events: the event-manager callback by class and state, the WLAN callbacks, the
// out-of-range alert, the power-down on the charger, and the shared accessors.
#include "tests/gui/runtime/runtime_fixture.h"

#include "gui/apps/caller_id.h"
#include "gui/device/display_power.h"
#include "gui/runtime/events.h"
#include "gui/runtime/runtime.h"
#include "gui/runtime/second_work.h"
#include "kyru/cfgblock.h"
#include "platform/field.h"
#include "platform/wlan/wlan_api.h"
#include "sim/cfgmgr/cfgmgr_sim.h"

#include <cstring>
#include <gtest/gtest.h>
#include <syslog.h>
#include <vector>

namespace {

/* An event frame as the event-manager client hands it over. */
struct Event {
    std::vector<int32_t> storage;
    // The pointer leads into the vector, so it is good while the Event lives and its storage is
    // not resized.
    const FifoMsg *msg() const { return reinterpret_cast<const FifoMsg *>(storage.data()); }
};
Event makeEvent(int id, std::vector<int32_t> words)
{
    Event e;
    // The second word is the count of the words that follow, so 0x8 with {2, 0} is stored as 8, 2,
    // 2, 0. A test can overwrite storage[1] to make the count disagree with the contents.
    e.storage = {id, int32_t(words.size())};
    e.storage.insert(e.storage.end(), words.begin(), words.end());
    return e;
}
// The temporary Event lives until the end of the full expression, so the frame stays in place for
// the whole handler call.
int send(int id, std::vector<int32_t> words) { return eventHandler(makeEvent(id, std::move(words)).msg()); }

struct Events : RuntimeTest {};

// Adds a configuration block to the runtime fixture, for handlers that read settings. It is
// created after the base set-up and removed before the base tear-down.
struct EventsWithConfig : Events {
    void SetUp() override
    {
        Events::SetUp();
        // A fatal failure in SetUp keeps the test body from running, so cfg() is not dereferenced
        // without a block.
        ASSERT_EQ(cfgmgr_sim_create_block(), 0);
    }
    void TearDown() override
    {
        // Two tests remove the block themselves to see what happens without settings, so for them
        // this is a second removal.
        cfgmgr_sim_remove_block();
        Events::TearDown();
    }
    static CfgBlock &cfg() { return *cfgmgr_sim_block(); }
};

} // namespace

// The last word of the AC, USB and headset frames is 1 for a start-up state: the line is logged
// with that number and the prompt is left out. Charging frames carry a state word alone, so they
// have no such variant.
TEST_F(Events, EachClassAndStateGivesItsLineFlagsLedAndPrompt)
{
    struct {
        int id;
        std::vector<int32_t> words;
        const char *line;
        int charger; /* -1: unchanged from false */
        const char *led;
        const char *prompt; /* "" for none */
    } cases[] = {
        {0x1, {1, 0}, "AC Connected:0", 1, nullptr, "prompt 5 0x70001 exact 3 0 AC connected!"},
        {0x1, {1, 1}, "AC Connected:1", 1, nullptr, ""},
        {0x1, {0, 0}, "AC Disconnected:0", 0, nullptr, "prompt 5 0x70001 exact 3 0 AC disconnected!"},
        {0x1, {7, 0}, "AC Wrong State", 0, nullptr, ""},
        {0x4, {0}, "Charging State", 1, "LED 2 1 0 0", "prompt 5 0x70003 exact 3 0 Battery charger started!"},
        {0x4, {2}, "Charging Failure", 1, "LED 2 0 2 0", "prompt 5 0x70003 exact 3 0 Battery charger stopped!"},
        {0x4, {5}, "Fully Charged", 1, "LED 2 1 1 0", "prompt 5 0x70003 exact 3 0 Charge complete!"},
        {0x4, {6}, "Charging Wrong State", 1, "LED 2 0 2 0", ""},
        {0x8, {2, 0}, "USB Connected:0", 1, nullptr, "prompt 5 0x70004 exact 3 0 USB connected!"},
        {0x8, {3, 1}, "USB Disconnected1", 0, nullptr, ""},
        {0x8, {9, 0}, "USB Wrong State", 0, nullptr, ""},
        {0x20, {0, 1, 0}, "Headset Pluggin:0", 0, nullptr, "prompt 5 0x70006 exact 3 0 Headset connected!"},
        {0x20, {0, 0, 1}, "Headset Removal:1", 0, nullptr, ""},
        {0x20, {0, 4, 0}, "Headset Wrong State", 0, nullptr, ""},
    };
    for (const auto &c : cases) {
        // Clearing the records and the event state for each row lets the counts below be exact and
        // the charger flag start as false.
        peersReset();
        GUI_resetEventsForTest();
        LogCapture log;
        EXPECT_EQ(send(c.id, c.words), 0);
        EXPECT_TRUE(log.contains(c.line)) << c.line;
        // The flag says that a charger is there, not that charging works: a charging failure and
        // an unknown charging state both set it, while an unknown AC or USB state leaves it false.
        EXPECT_EQ(GUI_chargerConnected(), c.charger == 1) << c.line;
        if (c.led) {
            EXPECT_EQ(peersCount(c.led), 1u) << c.line;
        }
        if (*c.prompt) {
            EXPECT_EQ(peersCount(c.prompt), 1u) << c.line;
        } else {
            // A partial text matches any record that contains it, so a count of 0 for the bare
            // word rules out every kind of prompt.
            EXPECT_EQ(peersCount("prompt"), 0u) << c.line;
        }
    }
}

TEST_F(Events, PromptsComeWithAStatusRefreshAndWakeTheDisplay)
{
    screensaver(SCREEN_DIM);
    send(0x1, {1, 0});
    EXPECT_EQ(PWR_displayState(), DISPLAY_STATE_ON);
    EXPECT_EQ(peersCount("named 65"), 1u);
    // The first event woke the display, so it is dimmed again; otherwise the second check could
    // not tell whether the start-up state left it alone.
    screensaver(SCREEN_DIM);
    send(0x1, {1, 1});
    EXPECT_EQ(PWR_displayState(), DISPLAY_STATE_DIMMED) << "a start-up state shows no prompt";
    EXPECT_EQ(peersCount("named 65"), 2u) << "but refreshes the status bar";
}

TEST_F(Events, HeadsetFollowsThePlug)
{
    send(0x20, {0, 1, 0});
    EXPECT_TRUE(GUI_headsetPlugged());
    EXPECT_EQ(peersCount("path headset"), 1u);
    send(0x20, {0, 0, 0});
    EXPECT_FALSE(GUI_headsetPlugged());
    EXPECT_EQ(peersCount("path leave headset"), 1u);
    // Sent while unplugged and with the plug word at 1, so a handler that ignored the first word
    // would turn the flag to true.
    send(0x20, {1, 1, 0});
    EXPECT_FALSE(GUI_headsetPlugged()) << "only state 0 carries a plug change";
}

// Outside charging mode the same frame also sets the LED and shows the charger-started prompt, as
// the table of events expects. Here both must stay away.
TEST_F(Events, ChargingEventInChargingModeOnlySetsTheFlag)
{
    GUI_runtime.chargingMode = true;
    send(0x4, {0});
    EXPECT_TRUE(GUI_chargerConnected());
    EXPECT_EQ(peersCount("LED"), 0u);
    EXPECT_EQ(peersCount("prompt"), 0u);
}

TEST_F(Events, FullChargeWritesItsTimestamp)
{
    send(0x4, {5});
    std::string stamp = read_file(test_path("/etc/batfull.timestamp"));
    // The contents depend on the clock, so the length alone is compared.
    EXPECT_EQ(stamp.size(), 20u) << stamp;
}

TEST_F(Events, StrangeFramesAreHarmless)
{
    LogCapture log;
    EXPECT_EQ(send(0x10, {0, 0}), 0) << "the dock is not acted on here";
    EXPECT_EQ(send(0x400, {1, 2, 3}), 0);
    // An empty frame acts like {0, 0}: state 0 is a disconnect, and the second word, also 0, means
    // it is not a start-up state.
    EXPECT_EQ(send(0x1, {}), 0) << "missing words read as 0";
    EXPECT_TRUE(log.contains("AC Disconnected:0"));
    Event negative = makeEvent(0x8, {});
    // The count is overwritten with a negative number. It has to be treated as no words at all, so
    // the state reads as 0, which is no valid USB state.
    negative.storage[1] = -5;
    EXPECT_EQ(eventHandler(negative.msg()), 0);
    EXPECT_TRUE(log.contains("USB Wrong State"));
    EXPECT_EQ(eventHandler(nullptr), 0);
}

TEST_F(EventsWithConfig, UiSettingsChangeTurnsTheHeadsetRingOffInAustralia)
{
    cfg().globalMode.headsetRing = 1;
    kyru_field_put(cfg().ui.networkLocale, sizeof cfg().ui.networkLocale, "United_States");
    // The same message with another locale comes first as a control: the ring stays at 1, so the
    // later change to 0 is due to the locale and not to the message itself.
    send(0x40, {8});
    EXPECT_EQ(cfg().globalMode.headsetRing, 1);
    kyru_field_put(cfg().ui.networkLocale, sizeof cfg().ui.networkLocale, "Australia");
    LogCapture log;
    send(0x40, {8});
    EXPECT_TRUE(log.contains("Disable headset ring"));
    EXPECT_EQ(cfg().globalMode.headsetRing, 0);
}

TEST_F(EventsWithConfig, SyslogSettingsSetTheMaskAndTheWlanLevels)
{
    // Passing 0 to setlogmask returns the mask without changing it. The mask belongs to the whole
    // process, so it is saved here and put back at the end.
    int before = setlogmask(0);
    // Level 3 lets priorities 0 to 3 through, which is the mask (1 << 4) - 1 = 0x0F. Entries 9 and
    // 12 do not touch the mask; they reach the WLAN side as "5 6".
    cfg().syslog.traceLevel[8] = 3;
    cfg().syslog.traceLevel[9] = 5;
    cfg().syslog.traceLevel[12] = 6;
    send(0x40, {7});
    EXPECT_EQ(setlogmask(0), 0x0F);
    EXPECT_NE(read_file(test_root() + "/sim/log/wlan.log").find("syslog level 5 6"), std::string::npos);
    // A shift by 41 would be undefined for an int, so levels this high need their own branch; the
    // result has every bit set.
    cfg().syslog.traceLevel[8] = 40;
    GUI_applySyslogSettings();
    EXPECT_EQ(setlogmask(0), -1) << "a level past the bits lets every priority through";
    cfgmgr_sim_remove_block();
    // A mask that neither earlier step produced is set first, so that leaving it alone can be told
    // from applying an old level again.
    setlogmask(0x3);
    GUI_applySyslogSettings();
    EXPECT_EQ(setlogmask(0), 0x3) << "without the settings the mask stays";
    setlogmask(before);
}

// The published value holds the second argument in the upper four bits and the first in the lower:
// 1 * 16 + 3 = 19, or 0x13. A repeat of the same pair publishes nothing, and a signal of -1 is
// published as 255.
TEST_F(Events, SignalIsPublishedOncePerChange)
{
    GUI_onWlanSignal(3, 1);
    GUI_onWlanSignal(3, 1);
    EXPECT_EQ(peersCount("named 65"), 1u);
    EXPECT_EQ(peersCount("status signal 19"), 1u);
    EXPECT_EQ(GUI_signalValue(), 0x13);
    GUI_onWlanSignal(-1, 0);
    EXPECT_EQ(peersCount("status signal 255"), 1u);
    EXPECT_EQ(GUI_signalValue(), 255);
}

// A null prompt demands that no prompt is recorded, while a null name merely skips that check.
// State 4 still records a prompt, under the same number as the others but with an empty text.
// State 2 is exercised by the out-of-range test.
TEST_F(Events, WlanStatesAndTheirPrompts)
{
    struct {
        int state;
        const char *prompt;
        const char *named;
    } cases[] = {
        {0, "prompt 2 0xa0001 family -1 9 No Network Profile", nullptr},
        {1, "prompt 2 0xa0001 family -1 5 Locating Network Services", nullptr},
        {3, "prompt 2 0xa0001 family -1 9 Leaving Service Area!", nullptr},
        {4, "prompt 2 0xa0001 family 0 0 ", "named 75"},
        {5, nullptr, nullptr},
        {9, nullptr, nullptr},
    };
    for (const auto &c : cases) {
        peersReset();
        LogCapture log;
        GUI_onWlanState(c.state);
        EXPECT_TRUE(log.contains("WLAN state: " + std::to_string(c.state)));
        EXPECT_EQ(peersCount("prompt"), c.prompt ? 1u : 0u) << c.state;
        if (c.prompt) {
            EXPECT_EQ(peersCount(c.prompt), 1u) << c.state;
        }
        if (c.named) {
            EXPECT_EQ(peersCount(c.named), 1u) << c.state;
        }
    }
}

TEST_F(EventsWithConfig, AuthenticationFailures)
{
    GUI_onWlanAuthFailure(0, 5, 2, 1);
    EXPECT_EQ(peersCount("settings profile failed 2"), 1u);
    GUI_onWlanAuthFailure(0, 5, 2, 0);
    // The count covers both calls so far, so 1 means that just one of them prompted. The call
    // ending in 1 went to the settings with profile 2 instead.
    EXPECT_EQ(peersCount("prompt 5 0xa0002 exact 3 9 Authentication failed"), 1u);
    // With this setting on, a failure of kind 1 is silent when the last argument is 0 and prompts
    // when it is 1. The record is not cleared in between, so the first check has to see 0.
    cfg().misc.wlanCredentialPrompt = 1;
    GUI_onWlanAuthFailure(0, 1, 2, 0);
    EXPECT_EQ(peersCount("prompt 5 0xa0002 exact 3 9 Connection failed"), 0u) << "the login prompt takes it";
    GUI_onWlanAuthFailure(0, 1, 2, 1);
    EXPECT_EQ(peersCount("prompt 5 0xa0002 exact 3 9 Connection failed"), 1u);
}

TEST_F(Events, ApNameIsBoundedAndTheProfileRecordPassedOn)
{
    uint8_t record[WLAN_AP_RECORD_BYTES];
    // No byte of the record is a terminator, so the copy has to stop at the name's own size. The
    // DTIM byte is written after the fill, or it would be overwritten.
    memset(record, 'A', sizeof record); // a name that runs to the end of the record
    record[WLAN_AP_DTIM_OFFSET] = 3;
    GUI_onWlanApInfo(record);
    EXPECT_EQ(peersCount("status ap " + std::string(WLAN_AP_NAME_BYTES, 'A')), 1u);
    // The check before this would also match a longer name, since partial texts count. Asking for
    // one more letter and finding none proves the bound.
    EXPECT_EQ(peersCount("status ap " + std::string(WLAN_AP_NAME_BYTES + 1, 'A')), 0u);
    EXPECT_EQ(peersCount("status dtim 3"), 1u);
    uint8_t profile[WLAN_PROFILE_RECORD_BYTES] = {2};
    GUI_onWlanProfileSelected(profile);
    EXPECT_EQ(peersCount("status profile 2 4"), 1u);
}

TEST_F(Events, OutOfRangeAlertSchedule)
{
    // One tick stands for one second, so the schedule can be run without waiting.
    auto ticks = [](int n) {
        for (int i = 0; i < n; i++)
            GUI_outOfRangeTick();
    };
    peers.outOfRangeAlert = 1;
    // State 2 starts the count. The tone is due on the fourth tick, so three ticks must leave it
    // silent.
    GUI_onWlanState(2);
    ticks(3);
    EXPECT_EQ(peersCount("tone /audio/OutOfRange.raw 255"), 0u);
    ticks(1);
    EXPECT_EQ(peersCount("tone /audio/OutOfRange.raw 255"), 1u) << "four seconds after";
    ticks(30);
    EXPECT_EQ(peersCount("tone"), 1u) << "option 1 plays once";

    peersReset();
    peers.outOfRangeAlert = 2;
    GUI_onWlanState(4);
    // The tick has to come while state 4 holds, since that is when the count is cleared. Going
    // straight back to state 2 would carry on from the 34 ticks above.
    ticks(1); // back in range: the count starts again
    GUI_onWlanState(2);
    // The tones fall on ticks 4, 14 and 24 after the range is lost.
    ticks(4);
    EXPECT_EQ(peersCount("tone"), 1u);
    ticks(10);
    EXPECT_EQ(peersCount("tone"), 2u) << "option 2 every ten seconds";
    ticks(10);
    EXPECT_EQ(peersCount("tone"), 3u);

    // The option is changed while still out of range and without a new WLAN state, so it has to be
    // read on the tick itself. Under option 2, thirty ticks would have brought three more tones.
    peers.outOfRangeAlert = 0;
    ticks(30);
    EXPECT_EQ(peersCount("tone"), 3u) << "off";
}

TEST_F(EventsWithConfig, PowerDownOnTheChargerWaitsForTheCallToEnd)
{
    cfg().sccp.powerOffWhenCharging = 1;
    peers.callState = 5;
    // Connecting the charger during a call does not power down at once but leaves a pending
    // request, which the housekeeping looks at again on each pass.
    send(0x1, {1, 0});
    EXPECT_TRUE(PWR_powerDownPending());
    EXPECT_EQ(peersCount("init power-down key"), 0u);
    GUI_secondHousekeeping();
    EXPECT_TRUE(PWR_powerDownPending()) << "still in the call";
    peers.callState = 2;
    // Emptying the queue first makes sure that a leave message found afterwards was posted by the
    // pass that follows.
    drainGuiQueue();
    GUI_secondHousekeeping();
    EXPECT_FALSE(PWR_powerDownPending());
    EXPECT_EQ(peersCount("init power-down key"), 1u);
    bool leave = false;
    for (const Posted &p : drainGuiQueue())
        leave |= p.code == GUI_MSG_LEAVE_GUI;
    EXPECT_TRUE(leave) << "charging mode takes over";

    send(0x1, {1, 0});
    peers.callState = 5;
    send(0x1, {1, 0});
    EXPECT_TRUE(PWR_powerDownPending());
    // The request is pending when the charger goes, and the disconnect has to cancel it, or the
    // handset would power down after the call without a charger.
    send(0x1, {0, 0});
    EXPECT_FALSE(PWR_powerDownPending()) << "the charger went away";
}

// The name comes from the upper six bits, so the byte is shifted right by two first: 184 gives 46,
// "EF", and 40 gives 10, "AF11". A byte of 46 is therefore code point 11, which has no name and is
// printed as a number.
TEST(DscpNames, FromTosBytes)
{
    struct {
        int tos;
        const char *name;
    } cases[] = {{0, "__Default;"}, {46, "11"}, {184, "EF"}, {40, "AF11"}, {152, "AF43"}, {224, "CS7"}, {4, "1"}};
    for (const auto &c : cases) {
        char name[16];
        GUI_tosToName(c.tos, name, sizeof name);
        EXPECT_STREQ(name, c.name) << c.tos;
    }
}

TEST_F(EventsWithConfig, LanguageTagAndLocaleTexts)
{
    char tag[16];
    // The tag uses a hyphen where the setting has an underscore. An empty setting falls back to
    // "en".
    kyru_field_put(cfg().ui.langCode, sizeof cfg().ui.langCode, "en_US");
    LANG_getLanguageTag(tag, sizeof tag);
    EXPECT_STREQ(tag, "en-US");
    kyru_field_put(cfg().ui.langCode, sizeof cfg().ui.langCode, "");
    LANG_getLanguageTag(tag, sizeof tag);
    EXPECT_STREQ(tag, "en");
    memset(cfg().ui.userLocale, 'x', sizeof cfg().ui.userLocale); // unterminated in the block
    // The field is full and has no terminator, so the returned text has to be a terminated copy; a
    // pointer into the block would let strlen run into the next field.
    EXPECT_EQ(strlen(LANG_getUserLocale()), sizeof cfg().ui.userLocale);
}

TEST_F(EventsWithConfig, CallStateBitAndRtpStatus)
{
    // Bits 0 and 2 are set. One accessor reduces the word to a single 1, the other returns it
    // whole as 5.
    cfg().status.flags = 0x5;
    EXPECT_EQ(GUI_getCallStateBit(), 1);
    EXPECT_EQ(PWR_callRtpStatus(), 5);
    cfgmgr_sim_remove_block();
    EXPECT_EQ(PWR_callRtpStatus(), 0) << "unreadable status counts as no call";
}

TEST_F(Events, CallerIdTexts)
{
    EXPECT_STREQ(GUI_formatCallerId(2, "Ann", "100", 176), "From Ann");
    // An empty name falls back to the number. With both texts empty, or with a first argument of
    // 4, the result is empty.
    EXPECT_STREQ(GUI_formatCallerId(3, "", "100", 176), "To 100");
    EXPECT_STREQ(GUI_formatCallerId(1, "", "", 176), "");
    EXPECT_STREQ(GUI_formatCallerId(4, "Ann", "100", 176), "");
    EXPECT_STREQ(GUI_formatCallerId2(2, "Ann", "100", 176), "From Ann");
    // The second formatter differs from the first: a first argument of 1 gives the bare number,
    // and one missing text makes the result empty where the first would fall back.
    EXPECT_STREQ(GUI_formatCallerId2(1, "Ann", "100", 176), "100");
    EXPECT_STREQ(GUI_formatCallerId2(3, "Ann", "", 176), "") << "both texts are needed";
    // Used as a format, this name would make printf read arguments that were not passed and,
    // through %n, write to memory. The characters have to come out unchanged.
    EXPECT_STREQ(GUI_formatCallerId(2, "%n%s%s", "", 176), "From %n%s%s") << "caller texts are never formats";
}

TEST_F(Events, DeviceNameIsBuiltOnce)
{
    GUI_buildDeviceName();
    std::string name = GUI_getDeviceName();
    ASSERT_EQ(name.size(), 15u);
    EXPECT_EQ(name.substr(0, 3), "HXD");
    // Eight bytes hold seven characters and the terminator, so the 15-character name is cut and
    // still ends properly.
    char copy[8];
    GUI_copyDeviceName(copy, sizeof copy);
    EXPECT_STREQ(copy, name.substr(0, 7).c_str());
}
