/*
 * The points where the battery, display and platform-event code of the two models differs. Each
 * model's file gives its own; the model without Bluetooth keeps the behaviour of the model with it
 * until its own display schedule, battery scale and dock handling are added there.
 */
#pragma once
#include <cstdint>

#include "kyru/settings.h"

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

/* The display's off step: true when on this model it only switches the key backlight off. */
bool PWR_modelOffStepKeepsDisplay();
/* A wake of the display. */
void PWR_modelOnWake();
/* Once a second, at the head of the housekeeping. */
void PWR_modelHousekeepingTick();
/* True when the model asks for the off step of a dimmed display now. */
bool PWR_modelOffStepDue();

/* Events of the event manager only one model acts on: true when taken, with the prompt to show
 * (prompt id 0 for none). */
bool GUI_modelPlatformEvent(int eventClass, int state, int initFlag, int *promptId, int *phrase);
/* A charging event while in charging mode. */
void GUI_modelChargingEventInChargingMode(int state);
/* The UI settings changed (configuration event 8) and were read; `australian` when the network
 * locale is an Australian one (the headset ring is then off). */
void GUI_modelUiSettingsChanged(bool australian);
