// Stand-ins for the settings application until it lands: it does not register, no settings
// screen is shown or busy, and its flags stay clear.
#include "gui/apps/apps_seam.h"
#include "gui/apps/home_deps.h"
#include "platform/seam.h"

// Answers calls into settings with fixed results: each body makes its KYRU_SEAM_ONCE call under
// its own name, then returns a constant or nothing. No state is kept, so a setter never changes
// what a getter returns: after SET_setShortcutMarker(5), SET_shortcutMarker still gives 0. The
// calls therefore need no particular order.
KYRU_SEAM bool SET_releaseOnConnect() { KYRU_SEAM_ONCE("SET_releaseOnConnect"); return false; }
KYRU_SEAM void SET_setLoginPending(bool) { KYRU_SEAM_ONCE("SET_setLoginPending"); }
KYRU_SEAM void SET_setInitFlag(bool) { KYRU_SEAM_ONCE("SET_setInitFlag"); }
KYRU_SEAM void SET_registerApp() { KYRU_SEAM_ONCE("SET_registerApp"); }
KYRU_SEAM void SET_saveWaitingUserList() { KYRU_SEAM_ONCE("SET_saveWaitingUserList"); }
KYRU_SEAM int SET_isPhoneSettingsScreen() { KYRU_SEAM_ONCE("SET_isPhoneSettingsScreen"); return 0; }
KYRU_SEAM int SET_isStatusScreen() { KYRU_SEAM_ONCE("SET_isStatusScreen"); return 0; }
KYRU_SEAM void SET_toggleExtendedStatus() { KYRU_SEAM_ONCE("SET_toggleExtendedStatus"); }
KYRU_SEAM int SET_ringTypeListShown() { KYRU_SEAM_ONCE("SET_ringTypeListShown"); return 0; }
KYRU_SEAM int SET_ringVolumeShown() { KYRU_SEAM_ONCE("SET_ringVolumeShown"); return 0; }
KYRU_SEAM int SET_wlanScreenBusy() { KYRU_SEAM_ONCE("SET_wlanScreenBusy"); return 0; }
// The profile number is logged outside KYRU_SEAM_ONCE, on every call.
KYRU_SEAM void SET_onProfileAuthFailure(int profile) { KYRU_SEAM_ONCE("SET_onProfileAuthFailure"); kyru_syslog(LOG_DEBUG, "settings: profile %d failed", profile); }
KYRU_SEAM int SET_isBusy() { KYRU_SEAM_ONCE("SET_isBusy"); return 0; }
KYRU_SEAM int SET_backgroundFlag() { KYRU_SEAM_ONCE("SET_backgroundFlag"); return 0; }
KYRU_SEAM int SET_shortcutMarker() { KYRU_SEAM_ONCE("SET_shortcutMarker"); return 0; }
KYRU_SEAM void SET_setShortcutMarker(int) { KYRU_SEAM_ONCE("SET_setShortcutMarker"); }
KYRU_SEAM int SET_inFront() { KYRU_SEAM_ONCE("SET_inFront"); return 0; }
KYRU_SEAM int SET_loginPromptShown() { KYRU_SEAM_ONCE("SET_loginPromptShown"); return 0; }
// Unlike the other answers, this one is -1, so a caller must test the result before using it as an
// index.
KYRU_SEAM int SET_listPagePosition() { KYRU_SEAM_ONCE("SET_listPagePosition"); return -1; }
