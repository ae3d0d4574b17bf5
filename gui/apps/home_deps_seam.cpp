// Stand-ins for what the home application asks of modules that have not landed yet.
#include "gui/apps/home_deps.h"
#include "platform/seam.h"

KYRU_SEAM int MED_isCallIdle() { return 1; }
KYRU_SEAM int MED_parseHostPort(const char *, uint32_t *, int *) { KYRU_SEAM_ONCE("MED_parseHostPort"); return -1; }
KYRU_SEAM void MED_startRtpStream(int, uint32_t, int) { KYRU_SEAM_ONCE("MED_startRtpStream"); }
KYRU_SEAM void MED_stopRtpStream(int) { KYRU_SEAM_ONCE("MED_stopRtpStream"); }
KYRU_SEAM int BTUI_clientStatus() { return 0; }
KYRU_SEAM int BTUI_enabledInSettings() { return 0; }
KYRU_SEAM int BTUI_deviceConnected() { return 0; }
KYRU_SEAM void bt_hfg_notify_battery(int) { KYRU_SEAM_ONCE("bt_hfg_notify_battery"); }
KYRU_SEAM void bt_hfg_notify_signal(int) { KYRU_SEAM_ONCE("bt_hfg_notify_signal"); }
KYRU_SEAM int GUI_dockAttached() { return 0; }

/* The phone services and the settings application are not built: no page, the settings never in
 * front, and the shortcut marker kept here until the settings application reads it. */
#define SEAM_ANSWER(name, value) { KYRU_SEAM_ONCE(#name); return value; }
KYRU_SEAM int XSVC_pageWaitsResume() SEAM_ANSWER(XSVC_pageWaitsResume, 0)
KYRU_SEAM int XSVC_pageActive() SEAM_ANSWER(XSVC_pageActive, 0)
KYRU_SEAM int XSVC_keypadLockedDuringPage() SEAM_ANSWER(XSVC_keypadLockedDuringPage, 0)
KYRU_SEAM int SET_inFront() SEAM_ANSWER(SET_inFront, 0)
KYRU_SEAM int SET_loginPromptShown() SEAM_ANSWER(SET_loginPromptShown, 0)
namespace {
int shortcutMarker = 0;
}
KYRU_SEAM int SET_shortcutMarker() SEAM_ANSWER(SET_shortcutMarker, shortcutMarker)
KYRU_SEAM void SET_setShortcutMarker()
{
    KYRU_SEAM_ONCE("SET_setShortcutMarker");
    shortcutMarker = 1;
}
