/*
 * Platform events: the event-manager callback and the WLAN callbacks, which run on the libraries'
 * threads and reach the screen only through the GUI queue; the flags they keep; the out-of-range
 * alert and the power-down on the charger; and the small accessors the applications share (device
 * name, syslog level, cached settings values, caller-ID texts, DSCP names).
 */
#pragma once
#include <cstdint>

#include "gui/device/charset_name.h"
#include "gui/device/device_name.h"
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

/* Flags of the platform's state. */
bool GUI_chargerConnected();
/* The flag as the charger reports it now (the display schedule's start and reloads). */
void GUI_setChargerConnected(bool connected);
bool GUI_headsetPlugged();
/* The signal value last published (bars in the low four bits, state above; 255 none). */
int GUI_signalValue();
/* The handset stops its radio: the cached signal value becomes "no signal". */
void GUI_noteNoSignal();

void GUI_applySyslogSettings();
/* Asks call control to send the soft keys again (the event text is not used). */
void GUI_refreshSoftkeys(const char *event);

int GUI_getSettingsAccess();
const char *LANG_getUserLocale();
void LANG_getLanguageTag(char *destination, int size);
int GUI_getWebAccess();
int GUI_getCallStateBit();
int PWR_callRtpStatus();
void SIG3GUI_getQvxVersion(char *destination, int size);
const char *GUI_formatCallerId(int type, const char *first, const char *second, int width);
const char *GUI_formatCallerId2(int type, const char *first, const char *second, int width);
void GUI_tosToName(int tos, char *destination, int size);

/* Puts the flags back (tests). */
void GUI_resetEventsForTest();
