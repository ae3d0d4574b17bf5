// The display power schedule under its three threads at once: the event reader reloading it, the
// tick task running it and the GUI thread asking for the window, with the keypad waking the
// display. No reader may see a reload half done.
#include "tests/gui/runtime/runtime_fixture.h"

#include "gui/device/display_power.h"
#include "gui/runtime/power_model.h"
#include "gui/runtime/power_schedule.h"
#include "kyru/cfgblock.h"
#include "kyru/device.h"
#include "kyru/model.h"
#include "kyru/task.h"
#include "platform/device.h"
#include "platform/field.h"
#include "sim/cfgmgr/cfgmgr_sim.h"

#include <atomic>
#include <cstring>
#include <ctime>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace {

struct ScheduleThreads : RuntimeTest {
    void SetUp() override
    {
        RuntimeTest::SetUp();
        ASSERT_EQ(cfgmgr_sim_create_block(), 0);
        PWR_resetPowerScheduleForTest();
        kyru_standin_set(KYRU_POWER_CHIP_NAME, "status", 0x1);
        // A weekday evening, well outside both schedules below.
        struct tm t{};
        t.tm_year = 2024 - 1900;
        t.tm_mday = 1;
        t.tm_hour = 21;
        time_t at = timegm(&t);
        ASSERT_EQ(lib_setCurrentTime(&at), 0);
        UISettings &ui = cfgmgr_sim_block()->ui;
        kyru_field_put(ui.powerDays, sizeof ui.powerDays, "246");
        kyru_field_put(ui.powerOnTime, sizeof ui.powerOnTime, "06:05");
        kyru_field_put(ui.powerOnDuration, sizeof ui.powerOnDuration, "02:10");
        kyru_field_put(ui.powerIdleTime, sizeof ui.powerIdleTime, "00:15");
    }
    void TearDown() override
    {
        cfgmgr_sim_remove_block();
        RuntimeTest::TearDown();
    }
};

/* Each reload leaves one of the two schedules whole. */
bool isWhole(const PowerSchedule &s)
{
    static const int32_t defaultDays[7] = {1, 0, 0, 0, 0, 0, 1};
    static const int32_t loadedDays[7] = {0, 1, 0, 1, 0, 1, 0};
    bool defaults = memcmp(s.dsys, defaultDays, sizeof defaultDays) == 0 && strcmp(s.onTime, "07:30") == 0 &&
                    strcmp(s.offTime, "18:00") == 0 && s.timeout == 3600;
    bool loaded = memcmp(s.dsys, loadedDays, sizeof loadedDays) == 0 && strcmp(s.onTime, "06:05") == 0 &&
                  strcmp(s.offTime, "08:15") == 0 && s.timeout == 900;
    return defaults || loaded;
}

} // namespace

TEST_F(ScheduleThreads, ReloadsAreSeenWholeByTheTickTheUriAndTheKeypad)
{
    PWR_initPowerSchedule();
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::atomic<int> badCountdown{0};
    std::atomic<int> ticks{0}, uris{0}, keys{0};
    // The reloads go on until every other thread has had its turns, whatever the scheduler does.
    auto othersHadTurns = [&] { return ticks >= 200 && uris >= 50 && keys >= 50; };

    std::thread reader([&] { // the event reader: UI-settings changes and start-up defaults in turn
        for (int i = 0; i < 200 || (!othersHadTurns() && i < 1000000); i++) {
            if (i % 2)
                PWR_loadPowerSchedule();
            else
                PWR_initPowerSchedule();
        }
        stop = true;
    });
    std::thread ticker([&] { // the one-second task
        while (!stop) {
            PWR_modelHousekeepingTick();
            PowerSchedule s = PWR_powerSchedule();
            if (!isWhole(s))
                torn++;
            if (s.scheduleCountdown < 0 || s.scheduleCountdown > s.timeout)
                badCountdown++;
            PWR_modelOffStepDue();
            ticks++;
        }
    });
    std::thread gui([&] { // the display URI's "Default" mode
        while (!stop) {
            PWR_modelDisplayDefault();
            uris++;
        }
    });
    std::thread keypad([&] { // key presses wake the display and reload the countdown
        while (!stop) {
            screensaver(SCREEN_WAKE);
            screensaver(SCREEN_DIM);
            screensaver(SCREEN_OFF);
            keys++;
        }
    });
    reader.join();
    ticker.join();
    gui.join();
    keypad.join();
    EXPECT_TRUE(othersHadTurns());
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(badCountdown.load(), 0) << "the countdown never outgrows the idle time it is reloaded with";
    EXPECT_TRUE(isWhole(PWR_powerSchedule()));
}
