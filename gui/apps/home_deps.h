/*
 * What the home application asks of the applications and handlers that arrive later (audio paths,
 * phone services, settings, call log, keys and power). home_deps_seam.cpp stands in until their
 * modules land.
 */
#pragma once
#include <cstdint>

#include "gui/apps/apps_seam.h"
#include "gui/runtime/battery.h"
#include "gui/runtime/second_work.h"
#include "kyru/device.h"

/* Audio paths. */
int AP_isSpeakerPath();
void AP_showSelectAudioPath();
void AP_applySelectedPath(int path);
/* Phone services: a page waits to be resumed, a page is active, the keypad was locked during one. */
int XSVC_pageWaitsResume();
int XSVC_pageActive();
int XSVC_keypadLockedDuringPage();
/* Settings: in front, its opened-by-shortcut marker (set here, read and cleared by the settings
 * application), the WLAN login-prompt flag. */
int SET_inFront();
int SET_shortcutMarker();
void SET_setShortcutMarker(int on);
int SET_loginPromptShown();
/* Call log: the pending store texts, the releasing flag. */
extern char LOG_storedName[64];
extern int LOG_releasing;
