// Stand-ins for what the home application asks of modules that have not landed yet.
#include "gui/apps/home_deps.h"
#include "platform/seam.h"

KYRU_SEAM int SET_shortcutMarker() { KYRU_SEAM_ONCE("SET_shortcutMarker"); return 0; }
KYRU_SEAM void SET_setShortcutMarker(int) { KYRU_SEAM_ONCE("SET_setShortcutMarker"); }

KYRU_SEAM int MED_isCallIdle() { KYRU_SEAM_ONCE("MED_isCallIdle"); return 1; }
KYRU_SEAM int MED_parseHostPort(const char *, uint32_t *, int *) { KYRU_SEAM_ONCE("MED_parseHostPort"); return -1; }
KYRU_SEAM void MED_startRtpStream(int, uint32_t, int) { KYRU_SEAM_ONCE("MED_startRtpStream"); }
KYRU_SEAM void MED_stopRtpStream(int) { KYRU_SEAM_ONCE("MED_stopRtpStream"); }
KYRU_SEAM int BTUI_clientStatus() { KYRU_SEAM_ONCE("BTUI_clientStatus"); return 0; }
KYRU_SEAM int BTUI_enabledInSettings() { KYRU_SEAM_ONCE("BTUI_enabledInSettings"); return 0; }
KYRU_SEAM int BTUI_deviceConnected() { KYRU_SEAM_ONCE("BTUI_deviceConnected"); return 0; }
KYRU_SEAM void bt_hfg_notify_battery(int) { KYRU_SEAM_ONCE("bt_hfg_notify_battery"); }
KYRU_SEAM void bt_hfg_notify_signal(int) { KYRU_SEAM_ONCE("bt_hfg_notify_signal"); }
KYRU_SEAM int XSVC_pageWaitsResume() { KYRU_SEAM_ONCE("XSVC_pageWaitsResume"); return 0; }
KYRU_SEAM int XSVC_pageActive() { KYRU_SEAM_ONCE("XSVC_pageActive"); return 0; }
KYRU_SEAM int XSVC_keypadLockedDuringPage() { KYRU_SEAM_ONCE("XSVC_keypadLockedDuringPage"); return 0; }
KYRU_SEAM int SET_inFront() { KYRU_SEAM_ONCE("SET_inFront"); return 0; }
KYRU_SEAM int SET_loginPromptShown() { KYRU_SEAM_ONCE("SET_loginPromptShown"); return 0; }
KYRU_SEAM int GUI_wokenWhileLocked() { KYRU_SEAM_ONCE("GUI_wokenWhileLocked"); return 0; }
KYRU_SEAM int GUI_displayDimCounter() { KYRU_SEAM_ONCE("GUI_displayDimCounter"); return 0; }
KYRU_SEAM void GUI_freezeDisplay() { KYRU_SEAM_ONCE("GUI_freezeDisplay"); }
KYRU_SEAM void GUI_setLastActivity(long) { KYRU_SEAM_ONCE("GUI_setLastActivity"); }
KYRU_SEAM int GUI_wlanStatusByte() { KYRU_SEAM_ONCE("GUI_wlanStatusByte"); return 0; }
KYRU_SEAM int GUI_pttActive() { KYRU_SEAM_ONCE("GUI_pttActive"); return 0; }
KYRU_SEAM int GUI_dockAttached() { KYRU_SEAM_ONCE("GUI_dockAttached"); return 0; }
KYRU_SEAM void GUI_softkeyRegionReset() { KYRU_SEAM_ONCE("GUI_softkeyRegionReset"); }
KYRU_SEAM void GUI_softkeyRegionClearText() { KYRU_SEAM_ONCE("GUI_softkeyRegionClearText"); }
#include "kyru/guivar.h"
// The key handler's lock also refreshes its own state; until it lands the shared flag is enough.
