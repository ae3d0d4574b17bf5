// The one-second work: display dimming and switching off by the idle limit, the long-press
// actions, the keypad auto-lock, the idle page and the small helpers.
#include "tests/gui/runtime/runtime_fixture.h"

#include "gui/base/strutil.h"
#include "gui/device/key_input.h"
#include "gui/device/frame_buffer.h"
#include "gui/device/platform_state.h"
#include "gui/engine/engine.h"
#include "gui/engine/prompt_stack.h"
#include "gui/runtime/gui_thread.h"
#include "gui/device/display_power.h"
#include "gui/runtime/keys.h"
#include "gui/runtime/runtime.h"
#include "gui/runtime/second_work.h"
#include "gui/services/services_seam.h"
#include "kyru/cfgblock.h"
#include "kyru/guivar.h"
#include "kyru/task.h"
#include "platform/device.h"
#include "platform/field.h"
#include "platform/watched_file.h"
#include "sim/cfgmgr/cfgmgr_sim.h"

#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>
#include <vector>

/* The XML services keep the vibration countdown; until they land this test stands in for them
 * (a strong definition wins over the seam). */
namespace {
// Lives as long as the process, so a test that sets it has to put it back to 0 itself.
int testVibrationTicks = 0;
}
/* As the gui program does: the library's device calls go by this program's copy of the watched files. */
extern "C" __attribute__((visibility("default"))) const KyruWatchedOps *kyru_process_watched_files()
{
    // Default visibility keeps this function exported even in a build that hides symbols, so that
    // a shared library can bind to it.
    return kyru_watched_here();
}
int XSVC_vibrationCount() { return testVibrationTicks; }
void XSVC_setVibrationCount(int ticks) { testVibrationTicks = ticks; }

namespace {

// Gives each test a simulated configuration block, a gui block and a home application. Time is not
// waited for: idleFor moves the last key into the past, and each call of GUI_onSecondTick or
// GUI_secondHousekeeping stands for one second.
struct SecondWorkTest : RuntimeTest {
    AppRecord home{};
    void SetUp() override
    {
        RuntimeTest::SetUp();
        // The block has to exist before any test calls cfg(), which dereferences it unchecked; a
        // failure here skips the test body.
        ASSERT_EQ(cfgmgr_sim_create_block(), 0);
        createGuiBlock();
        home.parameters = GUI_newStringList();
    }
    void TearDown() override
    {
        // The list made in SetUp belongs to the fixture and is freed here, before the block and
        // the base fixture go.
        GUI_freeRequestList(home.parameters);
        cfgmgr_sim_remove_block();
        RuntimeTest::TearDown();
    }
    static CfgBlock &cfg() { return *cfgmgr_sim_block(); }
    // Features tied to the home screen need the home application to be the current one as well, so
    // both are set to the same record.
    void homeInFront()
    {
        GUI_setHomeApp(&home);
        GUI_setCurrentApp(&home);
    }
    static void idleFor(uint32_t seconds)
    {
        // The last key time is 32 bits wide and the subtraction is unsigned, so the difference to
        // the clock stays right even across a wrap.
        GUI_setLastKeyTime(uint32_t(lib_getSystemClock(nullptr)) - seconds);
    }
    // Starts the long-press timer for the key and lets the seconds pass; no release is sent, so
    // the key counts as held throughout. Two seconds are enough for the digit, star and pound
    // actions below, and the power key is given three.
    static int hold(int key, int seconds)
    {
        GUI_longPressTimers(35, key);
        for (int i = 0; i < seconds; i++)
            GUI_onSecondTick();
        return 0;
    }
};

} // namespace

TEST_F(SecondWorkTest, DisplayDimsAfterTheIdleLimitAndSwitchesOffTenSecondsLater)
{
    cfg().globalMode.screenSaverTimeout = 0; // 0 stands for two minutes
    LogCapture log;
    // One second under the limit of 120; the next step, 121, is just beyond it.
    idleFor(119);
    GUI_secondHousekeeping();
    EXPECT_EQ(PWR_displayState(), DISPLAY_STATE_ON);
    idleFor(121);
    GUI_secondHousekeeping();
    EXPECT_EQ(PWR_displayState(), DISPLAY_STATE_DIMMED);
    EXPECT_TRUE(log.contains("->dim"));
    // These nine passes follow the one that dimmed, and the call after the loop is the tenth. They
    // run without waiting, so the ten seconds are counted in passes, not read from the clock.
    for (int second = 1; second < 10; second++)
        GUI_secondHousekeeping();
    EXPECT_FALSE(log.contains("Turn off LCD"));
    GUI_secondHousekeeping();
    EXPECT_TRUE(log.contains("Turn off LCD")) << "ten seconds after dimming";
    EXPECT_EQ(PWR_displayState(), DISPLAY_STATE_OFF);
    GUI_secondHousekeeping();
    // One more pass with the display already off must not switch it off again.
    EXPECT_EQ(log.count("Turn off LCD"), 1u);
}

TEST_F(SecondWorkTest, IdleLimitByTimerRegistrationAndMode)
{
    // A timer of 0 gives the default of 120, while a limit of 0 means never. A timer of 30 counts
    // only when registered, one above 120 means never even when unregistered, and charging mode
    // gives 10 whatever the timer says.
    struct {
        const char *what;
        int timer, registered;
        bool charging;
        int limit;
    } cases[] = {
        {"default", 0, 0, false, 120},       {"registered default", 0, 1, false, 120},
        {"registered timer", 30, 1, false, 30}, {"unregistered timer", 30, 0, false, 120},
        {"above 120: never", 121, 1, false, 0}, {"never", 200, 0, false, 0},
        {"charging mode", 200, 0, true, 10},
    };
    for (const auto &c : cases) {
        // All three inputs are written in each pass, so no case depends on the one before it.
        cfg().globalMode.screenSaverTimeout = uint16_t(c.timer);
        peers.registered = c.registered;
        GUI_runtime.chargingMode = c.charging;
        EXPECT_EQ(GUI_idleLimit(), c.limit) << c.what;
    }
}

TEST_F(SecondWorkTest, NeverDimsWithTheTimerAboveTwoMinutesNorLoadsTheIdlePage)
{
    cfg().globalMode.screenSaverTimeout = 200;
    // URL, timeout, registration and home screen are all set up for loading the idle page, so the
    // 0 returned below comes from the timer of 200 alone.
    kyru_field_put(cfg().url.idleUrl, sizeof cfg().url.idleUrl, "http://idle/page");
    cfg().url.idleTimeout = 1;
    peers.registered = 1;
    homeInFront();
    idleFor(100000);
    EXPECT_EQ(GUI_secondHousekeeping(), 0);
    EXPECT_EQ(PWR_displayState(), DISPLAY_STATE_ON);
}

TEST_F(SecondWorkTest, RingingKeepsTheDisplayLitWhileRegistered)
{
    peers.callState = 4;
    peers.registered = 1;
    idleFor(1000);
    GUI_secondHousekeeping();
    EXPECT_EQ(PWR_displayState(), DISPLAY_STATE_ON);
    // The call state stays as it was; losing registration alone lets the same 1000 idle seconds
    // dim the display.
    peers.registered = 0;
    GUI_secondHousekeeping();
    EXPECT_EQ(PWR_displayState(), DISPLAY_STATE_DIMMED);
}

TEST_F(SecondWorkTest, ChargingModeDimsAfterTenSeconds)
{
    GUI_runtime.chargingMode = true;
    // The limit in charging mode is 10 and has to be exceeded: 10 idle seconds leave the display
    // lit, 11 dim it.
    idleFor(10);
    GUI_secondHousekeeping();
    EXPECT_EQ(PWR_displayState(), DISPLAY_STATE_ON);
    idleFor(11);
    GUI_secondHousekeeping();
    EXPECT_EQ(PWR_displayState(), DISPLAY_STATE_DIMMED);
}

TEST_F(SecondWorkTest, VibrationCountsAsAKey)
{
    XSVC_setVibrationCount(3);
    // Far beyond the limit of 120, so the display would dim if the running vibration did not renew
    // the last key time.
    idleFor(500);
    GUI_secondHousekeeping();
    XSVC_setVibrationCount(0);
    EXPECT_EQ(PWR_displayState(), DISPLAY_STATE_ON);
    // The last key time has moved from 500 seconds ago to now; the clock may step on by one second
    // between the two readings.
    EXPECT_LE(uint32_t(lib_getSystemClock(nullptr)) - GUI_lastKeyTime(), 1u);
}

TEST_F(SecondWorkTest, IdlePageIsLoadedForTheCurrentApplication)
{
    kyru_field_put(cfg().url.idleUrl, sizeof cfg().url.idleUrl, "http://idle/page?x=1");
    cfg().url.idleTimeout = 30;
    kyru_field_put(cfg().ui.userLocale, sizeof cfg().ui.userLocale, "English_United_States");
    peers.registered = 1;
    homeInFront();
    // One second short of the page's timeout of 30, so the pass returns 0 and nothing is loaded.
    idleFor(29);
    EXPECT_EQ(GUI_secondHousekeeping(), 0);
    idleFor(40);
    LogCapture log;
    // The whole tick is run here, not just the housekeeping, because the loading itself is under
    // test.
    GUI_onSecondTick();
    EXPECT_TRUE(log.contains("Load IdleURL:http://idle/page?x=1"));
    // Besides the log line, the load leaves 1 in byte variable 1 of the shared gui variables and
    // puts a request in the gui queue.
    uint8_t shown = 0;
    getGGuiVarVal(KYRU_VAL_BYTE, 1, &shown);
    EXPECT_EQ(shown, 1);
    // The tick may queue other messages too, so the request is looked for among all that were
    // posted.
    bool request = false;
    for (const Posted &p : drainGuiQueue())
        request |= p.code == GUI_MSG_REQUEST;
    EXPECT_TRUE(request);

    peers.callState = 5;
    EXPECT_EQ(GUI_secondHousekeeping(), 0) << "not during a call";
    // Back out of the call, so that only the ftp scheme can stop this second load.
    peers.callState = 2;
    kyru_field_put(cfg().url.idleUrl, sizeof cfg().url.idleUrl, "ftp://idle");
    GUI_onSecondTick();
    EXPECT_TRUE(log.contains("Invalid IdleURL:ftp://idle"));
}

TEST_F(SecondWorkTest, DigitHeldAtTheIdleHomeScreenIsASpeedDial)
{
    homeInFront();
    peers.registered = 1;
    hold(7, 2);
    // Digit 7 comes out as SPDIAL107.
    EXPECT_EQ(peersCount("SK SPDIAL107"), 1u);
    peers.callState = 5;
    hold(3, 2);
    // The shorter text would match a speed dial of any digit, so a count still at 1 shows that
    // holding 3 sent nothing.
    EXPECT_EQ(peersCount("SK SPDIAL"), 1u) << "not during a call";
}

TEST_F(SecondWorkTest, PoundHeldLocksTheKeypadWhereAllowed)
{
    // homeInFront has not been called yet, so this hold meets every condition but one too few:
    // there is no home screen in front.
    hold(11, 2);
    EXPECT_EQ(GUI_getKeypadLockStatus(), 0) << "only on the home screen";
    homeInFront();
    peers.registered = 1;
    peers.callState = 5;
    hold(11, 2);
    EXPECT_EQ(GUI_getKeypadLockStatus(), 0) << "not during a call";
    // With home in front and registration unchanged, leaving the call is the only difference from
    // the hold that was refused.
    peers.callState = 2;
    hold(11, 2);
    EXPECT_EQ(GUI_getKeypadLockStatus(), 1);
    EXPECT_EQ(peersCount("SK TIMEOUT"), 1u);
    EXPECT_GE(peersCount("named 65"), 1u) << "the status bar shows the lock";
}

TEST_F(SecondWorkTest, StarHeldTogglesVibrateWithAPulse)
{
    homeInFront();
    hold(10, 2);
    EXPECT_EQ(peersCount("vibrate 1"), 1u);
    EXPECT_STREQ(GUI_topPromptText(), "Vibrate On!");
    // Read before the second hold, so the log shows the pulse of the first one: the motor is
    // switched on and then off again.
    std::string devices = read_file(test_root() + "/sim/log/devices.log");
    size_t on = devices.find("ioctl 21 1 200 200 0"), off = devices.find("ioctl 21 0 200 200 0");
    EXPECT_NE(on, std::string::npos);
    EXPECT_NE(off, std::string::npos);
    EXPECT_LT(on, off);
    // The test writes the mode itself, so that the next hold finds vibrate on and asks for 0.
    cfg().globalMode.vibrateMode = 4;
    hold(10, 2);
    EXPECT_EQ(peersCount("vibrate 0"), 1u);
    EXPECT_STREQ(GUI_topPromptText(), "Vibrate Off!");
    peers.docked = 1;
    hold(10, 2);
    // Counts requests of either kind: the two from before and no third.
    EXPECT_EQ(peersCount("vibrate"), 2u) << "docked: nothing";
}

TEST_F(SecondWorkTest, PowerKeyHeldGoesToChargingOnTheCharger)
{
    // This charger status is the only difference in setup from the battery test below, and it
    // decides between charging and shutting down.
    kyru_standin_set(KYRU_POWER_CHIP_NAME, "status", 0x1);
    LogCapture log;
    hold(40, 3);
    EXPECT_TRUE(log.contains("Power Down to charging"));
    EXPECT_TRUE(DRAW_displayFrozen());
    EXPECT_EQ(peersCount("init power-down key"), 1u);
    EXPECT_EQ(peersCount("status signal 255"), 1u);
    // The tick does not leave the gui itself; it posts a message, which is found here in the
    // queue.
    bool leave = false;
    for (const Posted &p : drainGuiQueue())
        leave |= p.code == GUI_MSG_LEAVE_GUI;
    EXPECT_TRUE(leave);
}

TEST_F(SecondWorkTest, PowerKeyHeldShutsDownOnBattery)
{
    LogCapture log;
    hold(40, 3);
    EXPECT_TRUE(log.contains("Phone shut down"));
    EXPECT_EQ(peersCount("init shutdown"), 1u);
    // The simulated shutdown returns instead of ending the process, so this path is reached and
    // hold comes back to the test.
    EXPECT_TRUE(log.contains("Failed to shut down")) << "and the work goes on";
}

TEST_F(SecondWorkTest, AutoLockCountsOnlyOnTheIdleRegisteredHomeScreen)
{
    cfg().globalMode.autoLockTimeout = 3;
    homeInFront();
    peers.registered = 1;
    GUI_autoLockTick();
    GUI_autoLockTick();
    // Two ticks of three have passed; the restart drops them. The next two ticks leave the keypad
    // unlocked and the third after the restart locks it, though it is the fifth in all.
    GUI_restartAutoLock(); // a key
    GUI_autoLockTick();
    GUI_autoLockTick();
    EXPECT_EQ(GUI_getKeypadLockStatus(), 0);
    GUI_autoLockTick();
    EXPECT_EQ(GUI_getKeypadLockStatus(), 1);
    GUI_setKeypadLock(0);
    peers.registered = 0;
    // Five ticks are more than the limit of 3, so a count that went on while unregistered would
    // show as a lock.
    for (int i = 0; i < 5; i++)
        GUI_autoLockTick();
    EXPECT_EQ(GUI_getKeypadLockStatus(), 0);
    cfg().globalMode.autoLockTimeout = 0;
    peers.registered = 1;
    for (int i = 0; i < 5; i++)
        GUI_autoLockTick();
    EXPECT_EQ(GUI_getKeypadLockStatus(), 0) << "0 switches auto-lock off";
}

/* The idle limit, the dimming, the idle URL and the auto-lock all ask about registration, the
 * call and the view: one read of the call-control block a second serves them all. */
TEST_F(SecondWorkTest, EachSecondReadsTheCallBlockOnceAndStillDimsAndLocks)
{
    cfg().globalMode.screenSaverTimeout = 30;
    cfg().globalMode.autoLockTimeout = 3;
    kyru_field_put(cfg().url.idleUrl, sizeof cfg().url.idleUrl, "http://idle/page");
    // Far above the idle times used here, so the idle page is considered each second but never
    // due.
    cfg().url.idleTimeout = 1000;
    peers.registered = 1;
    homeInFront();
    for (int second = 1; second <= 3; second++) {
        EXPECT_EQ(GUI_getKeypadLockStatus(), 0) << second;
        GUI_onSecondTick();
        // The counter runs on over the whole test, so equality with the second proves one read per
        // tick, not merely few.
        EXPECT_EQ(peers.callSnapshots.load(), second);
    }
    EXPECT_EQ(GUI_getKeypadLockStatus(), 1) << "locked at the auto-lock time";
    EXPECT_EQ(PWR_displayState(), DISPLAY_STATE_ON);
    idleFor(31);
    GUI_onSecondTick();
    EXPECT_EQ(PWR_displayState(), DISPLAY_STATE_DIMMED) << "the registered handset's own timer";
    EXPECT_EQ(peers.callSnapshots.load(), 4);
    EXPECT_EQ(peers.callFieldReads.load(), 0) << "no field read on its own";

    // The display is dimmed by now; the unregistered half needs it lit again to show when it dims.
    PWR_resetDisplayForTest();
    peers.registered = 0;
    // Beyond the configured 30 but below 120: unregistered, the handset does not go by its own
    // timer.
    idleFor(31);
    GUI_onSecondTick();
    EXPECT_EQ(PWR_displayState(), DISPLAY_STATE_ON) << "unregistered: two minutes";
    idleFor(121);
    GUI_onSecondTick();
    EXPECT_EQ(PWR_displayState(), DISPLAY_STATE_DIMMED);
}

// Every clock reading of one tick (the date element's and the one-second work's) goes by one look
// at the stand-ins' file changes: a clock offset and a clock fail rule another process wrote before
// the tick are both seen by all of them; what is written during the tick counts from the next one.
TEST_F(SecondWorkTest, ATickLooksAtTheStandinsChangesOnceAndSeesThemAll)
{
    // Reads the clock twice in each tick and runs between, when set, in the middle, so a change
    // can be made while the tick is under way.
    struct DateElement {
        std::vector<long> readings;
        std::function<void()> between;
    } date;
    // In the date element's place: it reads the clock on the tick and leaves the tick to the rest.
    GUI_addMessageListener(
        [](void *data, int code, uintptr_t) {
            auto *d = static_cast<DateElement *>(data);
            if (code != GUI_MSG_TICK_1S)
                return 0;
            d->readings.push_back(GUI_now());
            if (d->between)
                d->between();
            d->readings.push_back(GUI_now());
            return 0;
        },
        &date);
    // The change is made in a child process, so this process gets no notice from its own writes
    // and can learn of it only by looking at the files.
    auto fromAnotherProcess = [](const std::function<void()> &change) {
        EXPECT_EQ(run_in_child([&] {
                      change();
                      return 0;
                  }),
                  0);
    };
    const std::string rules = test_root() + "/sim/fail/qlos_tod";
    // Handles one full tick message and returns how many looks it took. The readings are cleared
    // first, so that afterwards they hold only this tick's two.
    auto tick = [&] {
        date.readings.clear();
        unsigned long before = kyru_watched_looks();
        GuiQueueItem item{};
        item.code = GUI_MSG_TICK_1S;
        GUI_handleMessage(&item, false);
        return kyru_watched_looks() - before;
    };
    // The offsets lie so far apart that a few seconds passing during the test cannot move a
    // reading from one range to the other.
    constexpr long kOffset = 100000, kLaterOffset = 200000;
    long now = GUI_now();

    fromAnotherProcess([] { kyru_standin_set("qlos_tod", "offset", kOffset); });
    EXPECT_EQ(tick(), 1u);
    // Fatal, because a loop over an empty list would pass without checking anything.
    ASSERT_EQ(date.readings.size(), 2u);
    for (long r : date.readings) {
        EXPECT_GE(r, now + kOffset) << "the offset written before the tick";
        EXPECT_LT(r, now + kLaterOffset);
    }

    fromAnotherProcess([&] { write_file(rules, "ioctl 0x8002\n"); });
    EXPECT_EQ(tick(), 1u);
    // With the clock call made to fail, GUI_now gives 0, and it does so for both readings.
    EXPECT_EQ(date.readings, (std::vector<long>{0, 0})) << "the fail rule written before the tick";

    fromAnotherProcess([&] { unlink(rules.c_str()); });
    // The fail rule is gone before this tick begins, but the new offset arrives only after its
    // first reading.
    date.between = [&] { fromAnotherProcess([] { kyru_standin_set("qlos_tod", "offset", kLaterOffset); }); };
    EXPECT_EQ(tick(), 1u);
    ASSERT_EQ(date.readings.size(), 2u);
    EXPECT_GE(date.readings[0], now + kOffset);
    // The second reading comes after the write and still stays below the later offset, because the
    // tick does not look again.
    EXPECT_LT(date.readings[1], now + kLaterOffset) << "written during the tick: seen from the next one";
    // Without this the next tick would start another child and write the offset once more.
    date.between = nullptr;
    EXPECT_EQ(tick(), 1u);
    for (long r : date.readings)
        EXPECT_GE(r, now + kLaterOffset);
    // Outside a tick every clock reading looks, as before.
    unsigned long before = kyru_watched_looks();
    GUI_now();
    GUI_now();
    // Two readings, two looks: the sharing of one look ends with the tick.
    EXPECT_EQ(kyru_watched_looks() - before, 2u);
}

TEST_F(SecondWorkTest, DisplayUriCountdowns)
{
    // The first number counts down to dimming and the second to lighting up; 0 leaves that
    // countdown idle.
    GUI_setDisplayCountdowns(2, 0);
    GUI_onSecondTick();
    EXPECT_EQ(PWR_displayState(), DISPLAY_STATE_ON);
    GUI_onSecondTick();
    // Any step between dimmed and off is accepted, so the test does not fix how far the countdown
    // dims.
    EXPECT_GE(PWR_displayState(), DISPLAY_STATE_DIMMED);
    EXPECT_LT(PWR_displayState(), DISPLAY_STATE_OFF);
    GUI_setDisplayCountdowns(0, 1);
    GUI_onSecondTick();
    EXPECT_EQ(PWR_displayState(), DISPLAY_STATE_ON);
}

TEST_F(SecondWorkTest, ADisplayKeptOnByAServicePageDimsWhenItsHoldEnds)
{
    cfg().globalMode.screenSaverTimeout = 0; // 0 stands for two minutes
    // Already beyond the limit of 120, so only the hold of 30 seconds set next keeps the display
    // lit.
    idleFor(121);
    GUI_setDisplayCountdowns(30, 0);
    // Runs 29 ticks, all of them inside the hold; the tick after the loop is the thirtieth and
    // ends it.
    for (int second = 0; second < 29; second++) {
        GUI_onSecondTick();
        ASSERT_EQ(PWR_displayState(), DISPLAY_STATE_ON) << "second " << second << " of the hold";
    }
    GUI_onSecondTick();
    EXPECT_GE(PWR_displayState(), DISPLAY_STATE_DIMMED);
    EXPECT_LT(PWR_displayState(), DISPLAY_STATE_OFF);
}

TEST_F(SecondWorkTest, HeadsetIsCheckedOnceAtTheTenthSecond)
{
    for (int i = 0; i < 9; i++)
        GUI_onSecondTick();
    EXPECT_EQ(peersCount("headset check"), 0u);
    GUI_onSecondTick();
    // An eleventh second, to show that the check is not repeated.
    GUI_onSecondTick();
    EXPECT_EQ(peersCount("headset check 0"), 1u);
}

TEST(SignalIcon, NamesByBarsAndState)
{
    // The low four bits give the number of bars and the high four the colour: 0x13 is three bars
    // in yellow, 0x24 four in grey. States 0 and 3 add no colour to the name, and 255 stands for
    // no signal as a whole.
    struct {
        int value;
        const char *name;
    } cases[] = {{255, "icon_nosignal.png"}, {0x13, "icon_signal_3_yellow.png"}, {0x24, "icon_signal_4_grey.png"},
                 {0x02, "icon_signal_2.png"}, {0x35, "icon_signal_5.png"}};
    for (const auto &c : cases) {
        char name[40];
        DRAW_signalIconName(c.value, name, sizeof name);
        EXPECT_STREQ(name, c.name) << c.value;
    }
}

namespace {

TEST_F(SecondWorkTest, PromptsLeftAtAChargingPowerOnAreClearedWhenTheGuiTakesTheScreen)
{
    for (bool chargingCleared : {false, true}) {
        SCOPED_TRACE(chargingCleared);
        // The first pass leaves its prompt on the stack, which would make the count of 1 below
        // fail in the second.
        GUI_resetPromptStack();
        GUI_putPromptMessage(5, 0x70002, 0xFFFFFFFF, 0, 0, "left over");
        ASSERT_EQ(GUI_promptCount(), 1);
        GUI_runtime.promptResetOnTurn = chargingCleared;
        GUI_runtime.guiWait = false;
        GUI_activate();
        // The prompt survives taking the screen unless the flag asked for the reset.
        EXPECT_EQ(GUI_promptCount(), chargingCleared ? 0 : 1);
        // In the second pass this shows that GUI_activate takes the flag back, so prompts put up
        // later are not cleared by the next activation.
        EXPECT_FALSE(GUI_runtime.promptResetOnTurn) << "cleared once";
    }
}

} // namespace
