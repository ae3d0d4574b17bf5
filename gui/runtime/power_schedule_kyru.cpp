/*
 * The display power schedule (model without Bluetooth). The schedule's values sit in one record
 * behind one mutex: the event reader replaces them on a UI-settings change, the tick task counts
 * the countdown down and the GUI thread asks for the window, and none of them may see a reload half
 * done. The lock is only ever held for a copy or an update; screensaver, which takes the display
 * mutex and calls back in here for the countdown, runs with it released.
 *
 * Times of day are compared as "HH:MM" texts, byte by byte, which follows time order as long as
 * both sides have two-digit fields; an end of the window past midnight ("26:00") just runs the
 * window to the end of the day.
 */
#include "gui/runtime/power_schedule.h"
#include "gui/device/display_power.h"
#include "gui/runtime/events.h"
#include "kyru/device.h"
#include "kyru/settings.h"
#include "kyru/task.h"
#include "platform/field.h"
#include "platform/log.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <sys/time.h>

namespace {

constexpr int kDefaultTimeout = 3600;
constexpr int kOutsideCountdown = 5;
constexpr int kLowBelow = 5;
constexpr int kKeyBacklightTries = 10;
constexpr int kRetryTicks = 10; /* 100 ms */

struct ScheduleModule {
    std::mutex lock;
    PowerSchedule values{};
};
ScheduleModule schedule;

/* The current local time as the window compares it, and its weekday. */
struct Now {
    char text[8];
    int weekday;
};

Now currentTime()
{
    timeval tv{};
    lib_getCurrTimeAndDate(&tv);
    time_t t = tv.tv_sec;
    struct tm local{};
    localtime_r(&t, &local);
    Now now{};
    snprintf(now.text, sizeof now.text, "%02d:%02d", local.tm_hour, local.tm_min);
    now.weekday = (local.tm_wday >= 0 && local.tm_wday < 7) ? local.tm_wday : 0;
    return now;
}

bool dayHasWindow(const PowerSchedule &s, const Now &now) { return s.dsys[now.weekday] == 0; }

bool insideWindow(const PowerSchedule &s, const Now &now)
{
    return dayHasWindow(s, now) && strcmp(s.onTime, now.text) < 0 && strcmp(now.text, s.offTime) < 0;
}

/* The display URI counts both ends of the window as inside. */
bool insideWindowInclusive(const PowerSchedule &s, const Now &now)
{
    return dayHasWindow(s, now) && strcmp(s.onTime, now.text) <= 0 && strcmp(now.text, s.offTime) <= 0;
}

void setDefaults(PowerSchedule &s)
{
    memset(s.dsys, 0, sizeof s.dsys);
    s.dsys[0] = 1;
    s.dsys[6] = 1;
    kyru_copy(s.onTime, sizeof s.onTime, "07:30");
    kyru_copy(s.offTime, sizeof s.offTime, "18:00");
    s.timeout = kDefaultTimeout;
}

/* Reads "HH:MM" the way the settings store it; false unless both numbers are there. */
bool readClockText(const char *text, int *hour, int *minute)
{
    return sscanf(text, "%02d:%02d", hour, minute) == 2;
}

bool validClock(int hour, int minute) { return hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59; }

/* The schedule's fields of the UI settings, as terminated texts. */
struct ScheduleTexts {
    char days[sizeof(UISettings::powerDays) + 1];
    char onTime[sizeof(UISettings::powerOnTime) + 1];
    char duration[sizeof(UISettings::powerOnDuration) + 1];
    char idle[sizeof(UISettings::powerIdleTime) + 1];
};

ScheduleTexts readScheduleTexts()
{
    // A failed read is not acted on: the schedule is built from what the read left, here nothing.
    UISettings ui;
    memset(&ui, 0, sizeof ui);
    getUISettings(&ui);
    ScheduleTexts t{};
    kyru_field_get(t.days, sizeof t.days, ui.powerDays, sizeof ui.powerDays);
    kyru_field_get(t.onTime, sizeof t.onTime, ui.powerOnTime, sizeof ui.powerOnTime);
    kyru_field_get(t.duration, sizeof t.duration, ui.powerOnDuration, sizeof ui.powerOnDuration);
    kyru_field_get(t.idle, sizeof t.idle, ui.powerIdleTime, sizeof ui.powerIdleTime);
    return t;
}

void applyScheduleTexts(PowerSchedule &s, const ScheduleTexts &t)
{
    memset(s.dsys, 0, sizeof s.dsys);
    for (const char *c = t.days; *c; c++)
        if (*c >= '1' && *c <= '7')
            s.dsys[*c - '1'] = 1;

    int onHour = 0, onMinute = 0;
    bool onRead = readClockText(t.onTime, &onHour, &onMinute);
    if (onRead && validClock(onHour, onMinute))
        kyru_copy(s.onTime, sizeof s.onTime, t.onTime);
    // The end follows the numbers read even when the start was refused; when either text cannot
    // be read at all, the end stays as it was.
    int forHours = 0, forMinutes = 0;
    if (onRead && readClockText(t.duration, &forHours, &forMinutes)) {
        int minutes = onMinute + forMinutes;
        snprintf(s.offTime, sizeof s.offTime, "%02d:%02d", onHour + forHours + minutes / 60, minutes % 60);
    }

    int idleHour = 0, idleMinute = 0;
    if (readClockText(t.idle, &idleHour, &idleMinute) && validClock(idleHour, idleMinute)) {
        s.timeout = idleHour * 3600 + idleMinute * 60;
        s.scheduleCountdown = s.timeout;
    }
}

/* Starts the countdown for the time of day; true when the display is to be woken (inside). */
bool startCountdown(PowerSchedule &s)
{
    if (insideWindow(s, currentTime())) {
        s.scheduleCountdown = s.timeout;
        return true;
    }
    s.scheduleCountdown = kOutsideCountdown;
    return false;
}

void logSchedule(const char *tag, const PowerSchedule &s)
{
    kyru_syslog(LOG_INFO, "%s: gPower=%d, dsys[0..6]=%d,%d,%d,%d,%d,%d,%d, onTime=%s, offTime=%s, timeout=%d\n", tag,
                PWR_externalPower(), s.dsys[0], s.dsys[1], s.dsys[2], s.dsys[3], s.dsys[4], s.dsys[5], s.dsys[6],
                s.onTime, s.offTime, s.timeout);
}

/* Replaces the schedule with what `change` makes of it, as one update; then wakes the display
 * when the new schedule starts inside its window. */
template <typename Change> void replaceSchedule(const char *tag, Change change)
{
    PowerSchedule copy;
    bool wake;
    {
        std::lock_guard<std::mutex> g(schedule.lock);
        change(schedule.values);
        wake = startCountdown(schedule.values);
        copy = schedule.values;
    }
    if (wake)
        screensaver(SCREEN_WAKE);
    logSchedule(tag, copy);
}

void keyBacklightOff()
{
    int left = kKeyBacklightTries;
    while (left > 0 && devicePowerCtrl(KYRU_POWER_CHANNEL_KEY_BACKLIGHT, 0) != 0) {
        left--;
        if (left > 0)
            NU_Sleep(kRetryTicks);
    }
    kyru_syslog(LOG_INFO, "Key backlight off %d\n", left);
}

} // namespace

void PWR_initPowerSchedule()
{
    GUI_setChargerConnected(IsBatteryChargerConeccted() != 0);
    replaceSchedule("default", [](PowerSchedule &s) { setDefaults(s); });
}

void PWR_loadPowerSchedule()
{
    // The settings are read before the lock is taken: the read waits on the configuration block.
    GUI_setChargerConnected(IsBatteryChargerConeccted() != 0);
    ScheduleTexts texts = readScheduleTexts();
    replaceSchedule("QVX", [&texts](PowerSchedule &s) { applyScheduleTexts(s, texts); });
}

void PWR_powerScheduleTick()
{
    Now now = currentTime();
    bool wake;
    {
        std::lock_guard<std::mutex> g(schedule.lock);
        schedule.values.scheduleLow = 0;
        wake = dayHasWindow(schedule.values, now) && strcmp(schedule.values.onTime, now.text) == 0;
    }
    // The start of the window lights the display whatever it was doing (and reloads the countdown).
    if (wake)
        screensaver(SCREEN_WAKE);
    std::lock_guard<std::mutex> g(schedule.lock);
    PowerSchedule &s = schedule.values;
    if (insideWindow(s, now))
        return;
    if (s.scheduleCountdown < kLowBelow)
        s.scheduleLow = 1;
    if (s.scheduleCountdown > 0)
        s.scheduleCountdown--;
}

void PWR_displayScheduleDefault()
{
    Now now = currentTime();
    bool inside;
    {
        std::lock_guard<std::mutex> g(schedule.lock);
        inside = insideWindowInclusive(schedule.values, now);
    }
    screensaver(inside ? SCREEN_WAKE : SCREEN_OFF_NOW);
}

bool PWR_scheduleKeepsDisplayLit()
{
    if (IsBatteryChargerConeccted() == 0)
        return false;
    {
        std::lock_guard<std::mutex> g(schedule.lock);
        if (schedule.values.scheduleLow != 0)
            return false;
    }
    keyBacklightOff();
    return true;
}

void PWR_scheduleReloadCountdown()
{
    std::lock_guard<std::mutex> g(schedule.lock);
    schedule.values.scheduleCountdown = schedule.values.timeout;
}

bool PWR_scheduleOffStepDue()
{
    std::lock_guard<std::mutex> g(schedule.lock);
    return schedule.values.scheduleCountdown == 1;
}

PowerSchedule PWR_powerSchedule()
{
    std::lock_guard<std::mutex> g(schedule.lock);
    return schedule.values;
}

int PWR_externalPower() { return GUI_chargerConnected() ? 1 : 0; }

void PWR_resetPowerScheduleForTest()
{
    std::lock_guard<std::mutex> g(schedule.lock);
    schedule.values = PowerSchedule{};
}
