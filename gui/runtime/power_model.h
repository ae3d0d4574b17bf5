/*
 * The points where the battery, display and platform-event code of the two models differs. Each
 * model's file gives its own: the model without Bluetooth has its display power schedule, its own
 * battery scale with a per-handset calibration offset, and (later) its dock.
 */
#pragma once
#include <cstdint>

#include "kyru/settings.h"

struct GuiQueueItem;

/* A battery-level row: climb and drop without charger, climb and drop with charger (millivolts or
 * the model's own units), minutes to the next check not charging and charging. */
struct BatteryLevelRow {
    int32_t climb, drop, climbCharger, dropCharger, checkMinutes, checkMinutesCharging;
};

/* The thresholds the battery filter judges readings by. */
struct BatteryScale {
    int acceptLow, acceptHigh;    /* readings outside are refused */
    int initShutdownBelow;        /* average of the first six, without charger */
    int maxJump;                  /* largest accepted difference from the filtered value */
    int watchBelow;               /* normal to shutdown watch, without charger */
    int slowChargeAbove;          /* normal to slow charge, charging */
    int slowChargeExitAbove;      /* of 10 slow-charge readings, more than 5 above: 500 mA */
    int watchSamplesInCall;       /* shutdown-watch readings while a call's RTP runs (else 10) */
    int watchShutdownBelow;       /* more than half of the watch readings below: shutdown */
    BatteryLevelRow rows[6];
};
const BatteryScale &PWR_modelBatteryScale();
/* Corrects a raw reading before the filter looks at it; returns the offset it applied for the log. */
int PWR_modelCorrectReading(int *reading);
/* Charging mode: whether the power key's long press may hand the screen back to the GUI. */
bool PWR_modelMayLeaveCharging(int wrongModeCount);

/* Charging mode: a message the model takes before the others; true when taken (it is then only
 * released by the caller). */
bool PWR_modelChargingMessage(const GuiQueueItem *item);
/* The mark the firmware-version card puts after the boot-loader version ("" for none). */
const char *PWR_modelUncalibratedMark();

/* The display's off step, inside the display mutex: true when this model took a step of its own
 * instead (the display then stays lit). */
bool PWR_modelTakeOwnOffStep();
/* A wake of the display. */
void PWR_modelOnWake();
/* Once a second, at the head of the housekeeping. */
void PWR_modelHousekeepingTick();
/* True when the model asks for the off step of a dimmed display now. */
bool PWR_modelOffStepDue();
/* The display URI's "Default" mode. */
void PWR_modelDisplayDefault();

/* Events of the event manager only one model acts on: true when taken, with the prompt to show
 * (prompt id 0 for none). */
bool GUI_modelPlatformEvent(int eventClass, int state, int initFlag, int *promptId, int *phrase);
/* A charging event while in charging mode. */
void GUI_modelChargingEventInChargingMode(int state);
/* The UI settings changed (configuration event 8) and were read; `australian` when the network
 * locale is an Australian one (the headset ring is then off). */
void GUI_modelUiSettingsChanged(bool australian);
/* After every UI-settings change event, whether or not the settings could be read. */
void GUI_modelUiSettingsEvent();
