/*
 * What the home application asks of the applications that arrive later (phone services, settings)
 * and of the call log, keys and power. xml_services_seam.cpp and the settings seam files stand in until
 * those applications land.
 */
#pragma once
#include <cstdint>

#include "gui/apps/apps_seam.h"
#include "kyru/device.h"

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
