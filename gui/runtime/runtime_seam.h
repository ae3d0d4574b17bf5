/*
 * Calls of the spine into key input, tick tasks, platform events and the charging-mode loop, whose
 * modules declare them once they land (keys_seam.cpp, ticks_seam.cpp, events_seam.cpp and
 * charging_seam.cpp stand in until then).
 */
#pragma once
#include <cstdint>

#include "kyru/fifo.h"

/* Key input and display state. */
void *keypad_report(void *unused);
int GUI_isKeypadKey(int code, int key);
int GUI_longPressTimers(int code, int key);
void GUI_stopAllLongPressTimers();
void screensaver(int state);
/* Tick tasks and one-second work. */
void GUI_tickTasksStart();
void GUI_tickOn(int code);
void GUI_tickOff(int code);
void GUI_onSecondTick();
/* Platform events, WLAN callbacks, device name and syslog level. */
int eventHandler(FifoMsg *event);
void GUI_onWlanProfileSelected(const void *profile);
void GUI_onWlanSignal(int bars, int state);
void GUI_onWlanState(int state);
void GUI_onWlanAuthFailure(int unused, int reason, int profile, int excessive);
void GUI_onWlanApInfo(const void *record);
void GUI_applySyslogSettings();
void GUI_buildDeviceName();
void GUI_copyDeviceName(char *destination, int size);
void GUI_clearWlanOutOfRange();
/* The character-set name of the user-interface settings ("" when they cannot be read). */
const char *LANG_getCharsetName();
/* Battery and charging mode. */
void *PWR_chargingThread(void *unused);
int PWR_initialBatteryCheck(int *millivolts);
void recvBatteryLevel(int millivolts);
void setchargingmode(int on);
int DRAW_blendToFrame(const char *picture, int x, int y, uint16_t background);
/* Platform accessors: bit 0 of the call RTP status word of StatusInfo; the user locale. */
int GUI_getCallStateBit();
const char *LANG_getUserLocale();
/* Key input: while set the key handler posts nothing (the status region's highlight flash). */
void GUI_setKeyBlocked(int blocked);
