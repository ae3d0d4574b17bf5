/*
 * Platform events: the event-manager callback and the WLAN callbacks, which run on the libraries'
 * threads and reach the screen only through the GUI queue; the flags they keep; the out-of-range
 * alert and the power-down on the charger; the syslog level. The flags and the small accessors
 * every layer shares are gui/device/platform_state.h.
 */
#pragma once
#include <cstdint>

#include "gui/device/charset_name.h"
#include "gui/device/device_name.h"
#include "gui/device/platform_state.h"
#include "kyru/fifo.h"

int eventHandler(const FifoMsg *event);
void GUI_onWlanProfileSelected(const void *record);
void GUI_onWlanSignal(int bars, int state);
void GUI_onWlanState(int state);
void GUI_onWlanAuthFailure(int unused, int reason, int profile, int excessive);
void GUI_onWlanApInfo(const void *record);
void GUI_outOfRangeTick();
void GUI_clearWlanOutOfRange();
void PWR_powerDownOnAc();
bool PWR_powerDownPending();
/* The external power went away: a pending power-down on the charger is not wanted any more. */
void PWR_cancelPowerDownOnAc();
void PWR_logChargerEvent();

void GUI_applySyslogSettings();

/* Puts the flags back (tests). */
void GUI_resetEventsForTest();
