// The display power schedule of the model without Bluetooth: its defaults and reload from the UI
// settings, the window by time of day and weekday, the countdown on external power, the off step
// that only switches the key backlight off on the charger, and the display URI's "Default" mode.
#include "tests/gui/runtime/runtime_fixture.h"

#include "gui/device/display_power.h"
#include "gui/runtime/events.h"
#include "gui/runtime/power_model.h"
#include "gui/runtime/power_schedule.h"
#include "gui/runtime/runtime.h"
#include "gui/runtime/second_work.h"
#include "kyru/cfgblock.h"
#include "kyru/device.h"
#include "kyru/model.h"
#include "kyru/task.h"
#include "platform/device.h"
#include "platform/field.h"
#include "sim/cfgmgr/cfgmgr_sim.h"

#include <cstring>
#include <ctime>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

/* 2024-01-01 was a Monday; weekday 0 is the Sunday before it. */
int64_t at(int weekday, int hour, int minute)
{
    struct tm t{};
    t.tm_year = 2023 - 1900;
    t.tm_mon = 11;
    t.tm_mday = 31 + weekday;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = 30;
    return int64_t(timegm(&t));
}

/* Hands eventHandler one event frame as the event-manager client would. */
void sendEvent(int id, std::vector<int32_t> words)
{
    std::vector<int32_t> frame = {id, int32_t(words.size())};
    frame.insert(frame.end(), words.begin(), words.end());
    eventHandler(reinterpret_cast<const FifoMsg *>(frame.data()));
}

enum { SUNDAY = 0, MONDAY = 1, WEDNESDAY = 3, SATURDAY = 6 };

struct Schedule : RuntimeTest {
    void SetUp() override
    {
        RuntimeTest::SetUp();
        ASSERT_EQ(cfgmgr_sim_create_block(), 0);
        setTime(MONDAY, 20, 0);
        PWR_resetPowerScheduleForTest();
        charger(false);
        cfg().globalMode.screenSaverTimeout = 0;
    }
    void TearDown() override
    {
        cfgmgr_sim_remove_block();
        RuntimeTest::TearDown();
    }
    static CfgBlock &cfg() { return *cfgmgr_sim_block(); }
    /* Half a minute into the minute: the sandbox's clock runs fast, but a case's few calls after
     * setting it stay well inside that minute. */
    static void setTime(int weekday, int hour, int minute)
    {
        time_t t = time_t(at(weekday, hour, minute));
        ASSERT_EQ(lib_setCurrentTime(&t), 0);
    }
    static void charger(bool on) { kyru_standin_set(KYRU_POWER_CHIP_NAME, "status", on ? 0x1 : 0x0); }
    static void uiSchedule(const char *days, const char *on, const char *duration, const char *idle)
    {
        UISettings &ui = cfg().ui;
        kyru_field_put(ui.powerDays, sizeof ui.powerDays, days);
        kyru_field_put(ui.powerOnTime, sizeof ui.powerOnTime, on);
        kyru_field_put(ui.powerOnDuration, sizeof ui.powerOnDuration, duration);
        kyru_field_put(ui.powerIdleTime, sizeof ui.powerIdleTime, idle);
    }
    static std::string days()
    {
        PowerSchedule s = PWR_powerSchedule();
        std::string d;
        for (int v : s.dsys)
            d += char('0' + v);
        return d;
    }
    static int countdown() { return PWR_powerSchedule().scheduleCountdown; }
    static int low() { return PWR_powerSchedule().scheduleLow; }
    /* A dimmed display (the wake before it reloads the countdown). */
    static void wakeThenDim()
    {
        screensaver(SCREEN_WAKE);
        screensaver(SCREEN_DIM);
    }
};

} // namespace

TEST_F(Schedule, DefaultsLeaveTheWeekendWithoutWindowAndStartTheCountdown)
{
    LogCapture log;
    PWR_initPowerSchedule();
    EXPECT_TRUE(log.contains("default: gPower=0, dsys[0..6]=1,0,0,0,0,0,1, onTime=07:30, offTime=18:00, timeout=3600\n"));
    EXPECT_EQ(countdown(), 5) << "outside the window";
    EXPECT_EQ(low(), 0);

    charger(true);
    setTime(MONDAY, 12, 0);
    screensaver(SCREEN_DIM);
    log.clear();
    PWR_initPowerSchedule();
    EXPECT_TRUE(log.contains("default: gPower=1,"));
    EXPECT_EQ(PWR_externalPower(), 1);
    EXPECT_EQ(countdown(), 3600);
    EXPECT_TRUE(log.contains("Turn on LCD")) << "inside the window the display is woken";
}

TEST_F(Schedule, TicksOutsideTheWindowRunTheCountdownDownAndMarkItLow)
{
    PWR_initPowerSchedule();
    PWR_powerScheduleTick();
    EXPECT_EQ(countdown(), 4);
    EXPECT_EQ(low(), 0) << "the first tick sees 5";
    PWR_powerScheduleTick();
    EXPECT_EQ(countdown(), 3);
    EXPECT_EQ(low(), 1);
    for (int i = 0; i < 5; i++)
        PWR_powerScheduleTick();
    EXPECT_EQ(countdown(), 0) << "the countdown stops at 0";
    EXPECT_EQ(low(), 1);
}

TEST_F(Schedule, WindowByWeekdayAndTimeOfDay)
{
    struct Case {
        int weekday, hour, minute;
        bool tickCounts;   /* the tick takes the time as outside the window */
        bool tickWakes;    /* the tick is in the minute that opens the window */
        bool uriLights;    /* the display URI's "Default" mode counts it inside */
    } cases[] = {
        {MONDAY, 7, 29, true, false, false},
        {MONDAY, 7, 30, true, true, true},    // the window's start is not inside for the tick
        {MONDAY, 7, 31, false, false, true},
        {WEDNESDAY, 12, 0, false, false, true},
        {MONDAY, 17, 59, false, false, true},
        {MONDAY, 18, 0, true, false, true},   // nor its end; the URI counts both ends
        {MONDAY, 18, 1, true, false, false},
        {SATURDAY, 12, 0, true, false, false},
        {SUNDAY, 7, 30, true, false, false},  // a flagged day is never woken
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.weekday) + " " + std::to_string(c.hour) + ":" + std::to_string(c.minute));
        setTime(MONDAY, 20, 0);
        PWR_initPowerSchedule();
        PWR_scheduleReloadCountdown(); // 3600
        setTime(c.weekday, c.hour, c.minute);
        screensaver(SCREEN_DIM);
        LogCapture log;
        PWR_powerScheduleTick();
        EXPECT_EQ(countdown(), c.tickCounts ? 3599 : 3600);
        EXPECT_EQ(log.contains("Turn on LCD"), c.tickWakes);

        screensaver(SCREEN_DIM);
        log.clear();
        PWR_modelDisplayDefault();
        EXPECT_EQ(log.contains("Turn on LCD"), c.uriLights);
        EXPECT_EQ(PWR_displayState(), c.uriLights ? DISPLAY_STATE_ON : DISPLAY_STATE_OFF);
    }
}

TEST_F(Schedule, ReloadReadsTheUiSettings)
{
    struct Case {
        const char *days, *on, *duration, *idle;
        const char *dsys, *onTime, *offTime;
        int timeout;
    } cases[] = {
        {"17", "08:15", "09:30", "00:10", "1000001", "08:15", "17:45", 600},
        {"", "07:30", "10:30", "01:00", "0000000", "07:30", "18:00", 3600},     // every day has a window
        {"80x", "07:30", "10:30", "01:00", "0000000", "07:30", "18:00", 3600},  // other characters ignored
        {"2345", "06:50", "00:20", "00:00", "0111100", "06:50", "07:10", 0},
        {"7", "20:00", "06:00", "01:00", "0000001", "20:00", "26:00", 3600},    // past midnight: not cut
        {"", "7:30", "01:00", "01:00", "0000000", "7:30", "08:30", 3600},       // one-digit hour copied
        {"", "25:00", "01:00", "24:00", "0000000", "07:30", "26:00", 3600},     // refused start still moves the end
        {"", "07:61", "01:00", "00:60", "0000000", "07:30", "09:01", 3600},
        {"", "no", "01:00", "xx", "0000000", "07:30", "18:00", 3600},           // unreadable: both kept
        {"", "09:00", "later", "00:01", "0000000", "09:00", "18:00", 60},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.days) + "|" + c.on + "|" + c.duration + "|" + c.idle);
        PWR_initPowerSchedule();
        uiSchedule(c.days, c.on, c.duration, c.idle);
        LogCapture log;
        PWR_loadPowerSchedule();
        EXPECT_EQ(days(), c.dsys);
        PowerSchedule s = PWR_powerSchedule();
        EXPECT_STREQ(s.onTime, c.onTime);
        EXPECT_STREQ(s.offTime, c.offTime);
        EXPECT_EQ(s.timeout, c.timeout);
        EXPECT_TRUE(log.contains(std::string("QVX: gPower=0, dsys[0..6]=") + c.dsys[0] + "," + c.dsys[1] + "," + c.dsys[2] +
                                 "," + c.dsys[3] + "," + c.dsys[4] + "," + c.dsys[5] + "," + c.dsys[6] +
                                 ", onTime=" + c.onTime + ", offTime=" + c.offTime +
                                 ", timeout=" + std::to_string(c.timeout) + "\n"));
    }
}

TEST_F(Schedule, ReloadStartsTheCountdownForTheTimeOfDay)
{
    uiSchedule("", "08:00", "04:00", "00:30");
    setTime(MONDAY, 10, 0);
    screensaver(SCREEN_DIM);
    LogCapture log;
    PWR_loadPowerSchedule();
    EXPECT_EQ(countdown(), 1800);
    EXPECT_TRUE(log.contains("Turn on LCD"));

    setTime(MONDAY, 13, 0);
    PWR_loadPowerSchedule();
    EXPECT_EQ(countdown(), 5) << "outside the window the new idle time waits for the next wake";
    screensaver(SCREEN_WAKE);
    EXPECT_EQ(countdown(), 1800);
}

TEST_F(Schedule, UiSettingsEventReloadsTheSchedule)
{
    uiSchedule("1", "09:00", "01:00", "00:02");
    LogCapture log;
    sendEvent(0x40, {8});
    EXPECT_TRUE(log.contains("QVX: gPower=0, dsys[0..6]=1,0,0,0,0,0,0, onTime=09:00, offTime=10:00, timeout=120\n"));
}

TEST_F(Schedule, OffStepOnTheChargerOnlySwitchesTheKeyBacklightOff)
{
    charger(true);
    PWR_initPowerSchedule(); // outside the window: 5 seconds left
    screensaver(SCREEN_DIM);
    LogCapture log;
    peersReset();
    screensaver(SCREEN_OFF);
    EXPECT_TRUE(log.contains("Key backlight off 10\n"));
    EXPECT_FALSE(log.contains("Turn off LCD"));
    EXPECT_EQ(peersCount("status ui 0"), 0u) << "the user interface stays active";
    EXPECT_EQ(kyru_standin_get(KYRU_POWER_CHIP_NAME, "channel24", -1), 0);

    write_file(test_root() + "/sim/fail/" KYRU_POWER_CHIP_NAME, "ioctl 24\n");
    log.clear();
    screensaver(SCREEN_OFF);
    EXPECT_TRUE(log.contains("Key backlight off 0\n")) << "given up after ten tries";
    write_file(test_root() + "/sim/fail/" KYRU_POWER_CHIP_NAME, "");

    // Run low, the off step switches the display off as on battery.
    PWR_powerScheduleTick();
    PWR_powerScheduleTick();
    ASSERT_EQ(low(), 1);
    log.clear();
    screensaver(SCREEN_OFF);
    EXPECT_TRUE(log.contains("Turn off LCD"));
    EXPECT_FALSE(log.contains("Key backlight off"));

    charger(false);
    wakeThenDim();
    PWR_powerScheduleTick(); // the countdown is reloaded: not low
    ASSERT_EQ(low(), 0);
    log.clear();
    screensaver(SCREEN_OFF);
    EXPECT_TRUE(log.contains("Turn off LCD")) << "on battery the display goes off";
}

TEST_F(Schedule, OnTheChargerTheDimmedDisplayStaysLitUntilTheCountdownRunsOut)
{
    charger(true);
    uiSchedule("", "08:00", "01:00", "00:01"); // outside the window; a minute after each wake
    PWR_loadPowerSchedule();
    ASSERT_EQ(PWR_externalPower(), 1);
    wakeThenDim();
    LogCapture log;
    int offAt = 0;
    for (int second = 1; second <= 70 && !offAt; second++) {
        GUI_secondHousekeeping();
        if (log.contains("Turn off LCD"))
            offAt = second;
    }
    EXPECT_EQ(offAt, 59) << "the off step comes when the countdown reaches 1";
    EXPECT_EQ(log.count("Key backlight off"), 1u) << "ten seconds after dimming only the key backlight went off";
    EXPECT_EQ(countdown(), 1);

    // Any wake reloads the countdown: the display again stays lit past ten seconds of dimming.
    wakeThenDim();
    log.clear();
    for (int second = 0; second < 12; second++)
        GUI_secondHousekeeping();
    EXPECT_FALSE(log.contains("Turn off LCD"));
    EXPECT_EQ(log.count("Key backlight off"), 1u);
    EXPECT_EQ(countdown(), 48);
}

TEST_F(Schedule, OnBatteryTheCountdownStandsStill)
{
    PWR_initPowerSchedule();
    wakeThenDim();
    ASSERT_EQ(PWR_externalPower(), 0);
    LogCapture log;
    for (int second = 0; second < 10; second++)
        GUI_secondHousekeeping();
    EXPECT_EQ(countdown(), 3600);
    EXPECT_TRUE(log.contains("Turn off LCD"));
    EXPECT_FALSE(log.contains("Key backlight off"));
}

TEST_F(Schedule, ExternalPowerFollowsThePowerEvents)
{
    PWR_initPowerSchedule();
    struct Case {
        int eventClass, state, power;
    } cases[] = {
        {0x1, 1, 1}, {0x1, 0, 0}, {0x4, 3, 1}, {0x8, 3, 0}, {0x8, 2, 1}, {0x1, 2, 1}, {0x8, 1, 1},
    };
    for (const Case &c : cases) {
        sendEvent(c.eventClass, {c.state, 1});
        EXPECT_EQ(PWR_externalPower(), c.power) << c.eventClass << " " << c.state;
    }
    int before = countdown();
    GUI_secondHousekeeping();
    EXPECT_EQ(countdown(), before - 1) << "on external power the housekeeping runs the schedule";
}
