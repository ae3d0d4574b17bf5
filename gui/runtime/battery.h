/*
 * The battery and charging mode: the filter over the readings the audio server posts (code 67),
 * the battery level with its hysteresis, the charging current, the low-battery warnings and
 * shutdown, the battery timer, and the charging-mode thread that owns the screen while the handset
 * is off but charging.
 */
#pragma once
#include <cstdint>

#include "gui/device/battery_poll.h"
#include "gui/device/frame_buffer.h"
#include "gui/render/frame_pictures.h"

enum BatteryFilterState { BATTERY_INIT = 0, BATTERY_NORMAL = 1, BATTERY_SLOW_CHARGE = 2, BATTERY_SHUTDOWN_WATCH = 3 };

void recvBatteryLevel(int millivolts);
void setchargingmode(int mode);
/* The LED of a charging status, and the 1 A current while it charges. */
void PWR_showChargingStatus(int status);
int PWR_initialBatteryCheck(int *millivolts);
void PWR_showBatteryPrompt(int shuttingDown);
void PWR_writeTimestamp(const char *path);
void PWR_batteryTimerTick();
/* Code 67 on either mode thread: the reading through the filter, then the level. */
void PWR_handleBatteryValue(const char *text);
void *PWR_chargingThread(void *unused);
/* The charging-mode thread's steps: one second of its pictures and the charging current's
 * time-out, and a message of the power key (true when it was held long enough to leave). */
void PWR_chargingSecond();
bool PWR_chargingPowerKey(int code);
void PWR_resetChargingForTest();

/* What the filter and the timer hold (tests and the log). */
int PWR_batteryFilterState();
int PWR_filteredMillivolts();
int PWR_chargingCurrentMode();
/* Set when charging mode ran two hours (the current stays at 500 mA), cleared at full charge. */
void PWR_setChargingTimedOut(bool timedOut);
/* The thresholds of the model with Bluetooth (the battery read as millivolts). */
const struct BatteryScale &PWR_millivoltBatteryScale();
void PWR_resetBatteryForTest();
