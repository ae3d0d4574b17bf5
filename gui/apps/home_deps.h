/*
 * What the home application asks of the applications and handlers that arrive later (media glue,
 * audio paths, Bluetooth, phone services, settings, call log, keys and power). home_deps_seam.cpp
 * stands in until their modules land.
 */
#pragma once
#include <cstdint>

#include "gui/apps/apps_seam.h"
#include "gui/runtime/battery.h"
#include "gui/runtime/second_work.h"
#include "kyru/device.h"

/* Media glue. */
int MED_isCallIdle();
int MED_parseHostPort(const char *url, uint32_t *address, int *port);
void MED_startRtpStream(int transmit, uint32_t address, int port);
void MED_stopRtpStream(int transmit);
/* Audio paths. */
int AP_isSpeakerPath();
void AP_showSelectAudioPath();
void AP_applySelectedPath(int path);
/* Bluetooth client: its status (1 running), enabled in the settings, a device connected. */
int BTUI_clientStatus();
int BTUI_enabledInSettings();
int BTUI_deviceConnected();
void bt_hfg_notify_battery(int level);
void bt_hfg_notify_signal(int bars);
/* Phone services: a page waits to be resumed, a page is active, the keypad was locked during one. */
int XSVC_pageWaitsResume();
int XSVC_pageActive();
int XSVC_keypadLockedDuringPage();
/* Settings: in front, its opened-by-shortcut marker, the WLAN login-prompt flag. */
int SET_inFront();
/* The settings application's opened-by-shortcut marker. */
int SET_shortcutMarker();
void SET_setShortcutMarker(int on);
int SET_loginPromptShown();
/* Call log: the pending store texts, the releasing flag. */
extern char LOG_storedName[64];
extern int LOG_releasing;
/* Keys and display: woken by a key while locked, the dimming counter, the frozen display, the
 * last-activity time of the display timers, keypad lock. */
int GUI_wokenWhileLocked();
int GUI_displayDimCounter();
void GUI_freezeDisplay();
void GUI_setLastActivity(long seconds);
/* Power and status: the GPIO status, a new battery reading, the signal icon, push-to-talk, dock. */
int GUI_wlanStatusByte();
int GUI_pttActive();
int GUI_dockAttached();
/* Soft-key region: its state word and held text. */
void GUI_softkeyRegionReset();
void GUI_softkeyRegionClearText();
