/*
 * Calls of the spine into the settings and phone-book applications, which declare them once they
 * land (the seam files of gui/apps/settings/ and directory_seam.cpp stand in until then).
 */
#pragma once
#include "gui/engine/engine_hooks.h"

void SET_registerApp();
/* Settings: the flags the GUI queue's codes 75, 80, 100 and 101 touch (the settings module keeps
 * them: its application is released at a WLAN connection, a login prompt is pending, the
 * initialisation flag). */
bool SET_releaseOnConnect();
void SET_setLoginPending(bool pending);
void SET_setInitFlag(bool on);
/* Audio path: the vibrate flag. */
void AP_setVibrate(int on);
/* Settings: the screens the key handler and the events look at, and their busy flags. */
int SET_isPhoneSettingsScreen();
int SET_isStatusScreen();
void SET_toggleExtendedStatus();
int SET_ringTypeListShown();
int SET_ringVolumeShown();
int SET_wlanScreenBusy();
void SET_onProfileAuthFailure(int profile);
int SET_isBusy();
/* Settings: saves the user list that waits for the WLAN to connect, if any. */
void SET_saveWaitingUserList();

/* Settings: its background flag (its screen keeps the body layer shown). */
int SET_backgroundFlag();
/* Call log and directory: the contact list window the card body moves through (LogContactList is
 * the engine's record of it). 1 when a contact list is on screen (list filled). */
int LOG_getContactList(LogContactList *list);
void LOG_setContactListPosition(int top, int cursor);
void LOG_showPersonalDirectory(int mode);
void LOG_showSpeedDialList(int mode);
/* Steps the shown phone slot of the selected contact (1 next, -1 previous) over its filled slots. */
void LOG_stepContactPhoneSlot(int step);
/* The directory search field changed: search again and refresh the list. */
void LOG_searchTextChanged(const char *text);
/* What the region painters are given at start-up (gui/render/painters.h): the settings list's
 * page (-1 not a paged settings list, 0 first page, 1 last, 2 in between), and in a contact list
 * window the screen code of the list (18 the speed-dial list) and whether contacts lie above and
 * below the shown page. */
int SET_listPagePosition();
int LOG_contactListScreen();
int LOG_contactListMore(int *above, int *below);
