/*
 * The display power schedule of the model without Bluetooth. On external power a countdown runs
 * outside a daily on-window; on the charger the off step of a dimmed display only switches the key
 * backlight off while the countdown has not run low, so a docked or charging handset stays lit
 * through the working day and for a while after each wake.
 *
 * Three threads share the schedule (the event reader reloads it, the one-second tick task runs it,
 * the GUI thread answers the display URI), so its values live behind one lock and a reload replaces
 * them as one update. screensaver is only ever called with that lock released.
 */
#pragma once
#include <cstdint>

/* The defaults, and the countdown started (start-up, after the configuration is loaded). */
void PWR_initPowerSchedule();
/* The schedule from the UI settings (each time they change). */
void PWR_loadPowerSchedule();
/* One second of the schedule, while on external power. */
void PWR_powerScheduleTick();

/* The display URI's "Default" mode: lit inside the window (its ends included), else off at once. */
void PWR_displayScheduleDefault();
/* The off step of a dimmed display on the charger while the countdown has not run low: only the key
 * backlight goes off. Runs inside the display mutex; true when it took the step. */
bool PWR_scheduleKeepsDisplayLit();
/* A wake of the display reloads the countdown (inside the display mutex). */
void PWR_scheduleReloadCountdown();
/* True when the countdown asks for the off step now. */
bool PWR_scheduleOffStepDue();

/* A copy of the schedule's values, taken as one. */
struct PowerSchedule {
    int32_t dsys[7];      /* 1: the weekday (0 Sunday) has no on-window */
    char onTime[8];       /* "HH:MM" */
    char offTime[16];     /* "HH:MM"; the hour may exceed 23 */
    int32_t timeout;      /* seconds the countdown is reloaded with */
    int32_t scheduleCountdown;
    int32_t scheduleLow;  /* the countdown is below 5 */
};
PowerSchedule PWR_powerSchedule();
/* The external-power flag the tick runs under. */
int PWR_externalPower();
void PWR_resetPowerScheduleForTest();
