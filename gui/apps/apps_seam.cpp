// Stand-ins for the phone applications until they land: no application registers.
#include "gui/apps/apps_seam.h"
#include "platform/seam.h"

/* A stand-in that answers with a fixed value, once saying so. */
#define SEAM_ANSWER(name, value) { KYRU_SEAM_ONCE(#name); return value; }

/* The settings application's flags that the GUI queue's codes touch, kept here until it lands. */
namespace {
bool initFlag = false;
}
KYRU_SEAM bool SET_releaseOnConnect() SEAM_ANSWER(SET_releaseOnConnect, false)
KYRU_SEAM void SET_clearLoginPending() { KYRU_SEAM_ONCE("SET_clearLoginPending"); }
KYRU_SEAM void SET_setInitFlag(bool on)
{
    KYRU_SEAM_ONCE("SET_setInitFlag");
    initFlag = on;
}

KYRU_SEAM void SET_registerApp() { KYRU_SEAM_ONCE("SET_registerApp"); }
KYRU_SEAM void MED_stopRtpStreams(int) { KYRU_SEAM_ONCE("MED_stopRtpStreams"); }
KYRU_SEAM void SET_saveWaitingUserList() { KYRU_SEAM_ONCE("SET_saveWaitingUserList"); }
KYRU_SEAM int AP_isDocked() { return 0; }
KYRU_SEAM void AP_setVibrate(int on) { kyru_syslog(LOG_DEBUG, "audio path: vibrate %d not stored", on); }
KYRU_SEAM void AP_dropCustomRingSelections() { KYRU_SEAM_ONCE("AP_dropCustomRingSelections"); }
KYRU_SEAM void MED_loadRingLists() { KYRU_SEAM_ONCE("MED_loadRingLists"); }
KYRU_SEAM int SET_isPhoneSettingsScreen() SEAM_ANSWER(SET_isPhoneSettingsScreen, 0)
KYRU_SEAM int SET_isStatusScreen() SEAM_ANSWER(SET_isStatusScreen, 0)
KYRU_SEAM void SET_toggleExtendedStatus() { KYRU_SEAM_ONCE("SET_toggleExtendedStatus"); }
KYRU_SEAM int SET_ringTypeListShown() SEAM_ANSWER(SET_ringTypeListShown, 0)
KYRU_SEAM int SET_ringVolumeShown() SEAM_ANSWER(SET_ringVolumeShown, 0)
KYRU_SEAM int SET_wlanScreenBusy() SEAM_ANSWER(SET_wlanScreenBusy, 0)
KYRU_SEAM void SET_onProfileAuthFailure(int profile)
{
    KYRU_SEAM_ONCE("SET_onProfileAuthFailure");
    kyru_syslog(LOG_DEBUG, "settings: profile %d failed", profile);
}
KYRU_SEAM int SET_isBusy() SEAM_ANSWER(SET_isBusy, 0)
KYRU_SEAM int SET_backgroundFlag() SEAM_ANSWER(SET_backgroundFlag, 0)
KYRU_SEAM int MED_serviceAudioActive() { return 0; }
KYRU_SEAM int LOG_getContactList(LogContactList *) SEAM_ANSWER(LOG_getContactList, 0)
KYRU_SEAM void LOG_setContactListPosition(int, int) { KYRU_SEAM_ONCE("LOG_setContactListPosition"); }
KYRU_SEAM void LOG_showPersonalDirectory(int) { KYRU_SEAM_ONCE("LOG_showPersonalDirectory"); }
KYRU_SEAM void LOG_showSpeedDialList(int) { KYRU_SEAM_ONCE("LOG_showSpeedDialList"); }
KYRU_SEAM void LOG_stepContactPhoneSlot(int) { KYRU_SEAM_ONCE("LOG_stepContactPhoneSlot"); }
KYRU_SEAM void LOG_searchTextChanged(const char *) { KYRU_SEAM_ONCE("LOG_searchTextChanged"); }
