// Stand-ins for the phone applications until they land: no application registers.
#include "gui/apps/apps_seam.h"
#include "platform/seam.h"

// Answers the GUI's calls into the settings, audio path and phone-book applications with fixed
// results: queries return false or 0, and the other calls do nothing beyond their log output. No
// argument is stored, so a query gives the same answer whatever was set before it.
KYRU_SEAM bool SET_releaseOnConnect() { KYRU_SEAM_ONCE("SET_releaseOnConnect"); return false; }
KYRU_SEAM void SET_setLoginPending(bool) { KYRU_SEAM_ONCE("SET_setLoginPending"); }
KYRU_SEAM void SET_setInitFlag(bool) { KYRU_SEAM_ONCE("SET_setInitFlag"); }

KYRU_SEAM void SET_registerApp() { KYRU_SEAM_ONCE("SET_registerApp"); }
KYRU_SEAM void SET_saveWaitingUserList() { KYRU_SEAM_ONCE("SET_saveWaitingUserList"); }
// The flag only reaches the debug log: AP_setVibrate(1) writes "vibrate 1 not stored" and changes
// no audio state.
KYRU_SEAM void AP_setVibrate(int on) { KYRU_SEAM_ONCE("AP_setVibrate"); kyru_syslog(LOG_DEBUG, "audio path: vibrate %d not stored", on); }
KYRU_SEAM int SET_isPhoneSettingsScreen() { KYRU_SEAM_ONCE("SET_isPhoneSettingsScreen"); return 0; }
KYRU_SEAM int SET_isStatusScreen() { KYRU_SEAM_ONCE("SET_isStatusScreen"); return 0; }
KYRU_SEAM void SET_toggleExtendedStatus() { KYRU_SEAM_ONCE("SET_toggleExtendedStatus"); }
KYRU_SEAM int SET_ringTypeListShown() { KYRU_SEAM_ONCE("SET_ringTypeListShown"); return 0; }
KYRU_SEAM int SET_ringVolumeShown() { KYRU_SEAM_ONCE("SET_ringVolumeShown"); return 0; }
KYRU_SEAM int SET_wlanScreenBusy() { KYRU_SEAM_ONCE("SET_wlanScreenBusy"); return 0; }
// The profile number is logged and then dropped, so no screen or setting changes here after the
// failure.
KYRU_SEAM void SET_onProfileAuthFailure(int profile) { KYRU_SEAM_ONCE("SET_onProfileAuthFailure"); kyru_syslog(LOG_DEBUG, "settings: profile %d failed", profile); }
KYRU_SEAM int SET_isBusy() { KYRU_SEAM_ONCE("SET_isBusy"); return 0; }
KYRU_SEAM int SET_backgroundFlag() { KYRU_SEAM_ONCE("SET_backgroundFlag"); return 0; }
// The caller's record is left unwritten; 0 says no contact list is on screen, so its fields must
// not be read as a result.
KYRU_SEAM int LOG_getContactList(LogContactList *) { KYRU_SEAM_ONCE("LOG_getContactList"); return 0; }
KYRU_SEAM void LOG_setContactListPosition(int, int) { KYRU_SEAM_ONCE("LOG_setContactListPosition"); }
KYRU_SEAM void LOG_showPersonalDirectory(int) { KYRU_SEAM_ONCE("LOG_showPersonalDirectory"); }
KYRU_SEAM void LOG_showSpeedDialList(int) { KYRU_SEAM_ONCE("LOG_showSpeedDialList"); }
KYRU_SEAM void LOG_stepContactPhoneSlot(int) { KYRU_SEAM_ONCE("LOG_stepContactPhoneSlot"); }
KYRU_SEAM void LOG_searchTextChanged(const char *) { KYRU_SEAM_ONCE("LOG_searchTextChanged"); }
