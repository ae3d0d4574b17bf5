// Stand-ins for the phone applications until they land: no application registers.
#include "gui/apps/apps_seam.h"
#include "platform/seam.h"

KYRU_SEAM bool SET_releaseOnConnect = false;
KYRU_SEAM bool SET_loginPending = false;
KYRU_SEAM bool SET_initFlag = false;
KYRU_SEAM char LOG_storedNumber[64] = "";

KYRU_SEAM void AP_registerVolumeApp() { KYRU_SEAM_ONCE("AP_registerVolumeApp"); }
KYRU_SEAM void SET_registerApp() { KYRU_SEAM_ONCE("SET_registerApp"); }
KYRU_SEAM void LOG_registerApp() { KYRU_SEAM_ONCE("LOG_registerApp"); }
KYRU_SEAM void AP_checkHeadsetJack(int) { KYRU_SEAM_ONCE("AP_checkHeadsetJack"); }
KYRU_SEAM void SET_loadConfiguration() { KYRU_SEAM_ONCE("SET_loadConfiguration"); }
KYRU_SEAM void MED_stopRtpStreams(int) { KYRU_SEAM_ONCE("MED_stopRtpStreams"); }
KYRU_SEAM void GUI_refreshSoftkeys(const char *) { KYRU_SEAM_ONCE("GUI_refreshSoftkeys"); }
KYRU_SEAM void SET_saveWaitingUserList() {}
KYRU_SEAM int HOME_homeLineFlags() { return 0; }
KYRU_SEAM int SET_backgroundFlag() { return 0; }
KYRU_SEAM int MED_serviceAudioActive() { return 0; }
KYRU_SEAM int LOG_getContactList(LogContactList *) { return 0; }
KYRU_SEAM void LOG_setContactListPosition(int, int) { KYRU_SEAM_ONCE("LOG_setContactListPosition"); }
KYRU_SEAM void LOG_showPersonalDirectory(int) { KYRU_SEAM_ONCE("LOG_showPersonalDirectory"); }
KYRU_SEAM void LOG_showSpeedDialList(int) { KYRU_SEAM_ONCE("LOG_showSpeedDialList"); }
KYRU_SEAM void LOG_stepContactPhoneSlot(int) { KYRU_SEAM_ONCE("LOG_stepContactPhoneSlot"); }
KYRU_SEAM void LOG_searchTextChanged(const char *) { KYRU_SEAM_ONCE("LOG_searchTextChanged"); }
