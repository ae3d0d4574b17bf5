/*
 * Calls of the spine into the phone applications, whose modules declare them once they land
 * (apps_seam.cpp stands in until then).
 */
#pragma once

void HOME_registerApp();
void AP_registerVolumeApp();
void SET_registerApp();
void LOG_registerApp();
void updateicon();
void AP_checkHeadsetJack(int announce);
void SET_loadConfiguration();
void GUI_refreshSoftkeys(const char *event);
/* Home screen: the keypad-lock display flag. */
int HOME_keypadLockShown();
/* Settings: the flags the GUI queue's codes 75, 80, 100 and 101 touch (the settings module keeps
 * them: its application is released at a WLAN connection, a login prompt is pending, the
 * initialisation flag). */
bool SET_releaseOnConnect();
void SET_setLoginPending(bool pending);
void SET_setInitFlag(bool on);
/* Call log: the stored-number buffer, and the personal directory's entry count as the speed-dial
 * code last found it (the directory screens read it). */
extern char LOG_storedNumber[64];
extern int LOG_directoryCount;
/* Audio path and volume: the headset path, the deferred default-path save and the vibrate flag. */
void AP_selectHeadsetPath();
void AP_leaveHeadsetPath();
int AP_currentPath();
/* The handset path chosen by the user, and the path published for the other processes. */
void AP_selectHandsetPath();
void AP_noteAudioPath(int path);
void AP_tickDefaultPathSave(int now);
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
/* Configuration cache: the call-control and global-mode records read again after a change. */
void SET_cacheCallControlSettings();
void SET_cacheGlobalModeSettings();
/* Settings: saves the user list that waits for the WLAN to connect, if any. */
void SET_saveWaitingUserList();

/* Settings: its background flag (its screen keeps the body layer shown). */
int SET_backgroundFlag();
/* Call log and directory: the contact list window the card body moves through. */
struct LogContactList {
    int kind;     /* the screen code: 14 personal directory, 18 speed dials */
    int size;     /* contacts in the list */
    int top;      /* first contact shown */
    int cursor;   /* row of the selected contact from the top */
    int pageRows; /* rows of the list page */
};
/* 1 when a contact list is on screen (list filled). */
int LOG_getContactList(LogContactList *list);
void LOG_setContactListPosition(int top, int cursor);
void LOG_showPersonalDirectory(int mode);
void LOG_showSpeedDialList(int mode);
/* Steps the shown phone slot of the selected contact (1 next, -1 previous) over its filled slots. */
void LOG_stepContactPhoneSlot(int step);
/* The directory search field changed: search again and refresh the list. */
void LOG_searchTextChanged(const char *text);
