/*
 * Calls of the spine into the phone applications, whose modules declare them once they land
 * (apps_seam.cpp and bluetooth_seam.cpp stand in until then).
 */
#pragma once

void HOME_registerApp();
void AP_registerVolumeApp();
void SET_registerApp();
void LOG_registerApp();
void updateicon();
void AP_checkHeadsetJack(int announce);
void SET_loadConfiguration();
void MED_stopRtpStreams(int all);
void GUI_refreshSoftkeys(const char *event);
/* Home screen: the keypad-lock display flag. */
int HOME_keypadLockShown();
/* Settings: the flags the GUI queue's codes 75, 80, 100 and 101 touch. */
extern bool SET_releaseOnConnect;
extern bool SET_loginPending;
extern bool SET_initFlag;
/* Call log: the stored-number buffer. */
extern char LOG_storedNumber[64];
/* Bluetooth client (model with Bluetooth): 0 when started. */
int BTUI_startClient();
void BTUI_stopClientIfRunning();
/* Settings: saves the user list that waits for the WLAN to connect, if any. */
void SET_saveWaitingUserList();
