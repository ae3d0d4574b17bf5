// Stand-ins for what the home application asks of modules that have not landed yet.
#include "gui/apps/home_deps.h"
#include "platform/seam.h"

KYRU_SEAM int SET_shortcutMarker() { KYRU_SEAM_ONCE("SET_shortcutMarker"); return 0; }
KYRU_SEAM void SET_setShortcutMarker(int) { KYRU_SEAM_ONCE("SET_setShortcutMarker"); }

KYRU_SEAM int XSVC_pageWaitsResume() { KYRU_SEAM_ONCE("XSVC_pageWaitsResume"); return 0; }
KYRU_SEAM int XSVC_pageActive() { KYRU_SEAM_ONCE("XSVC_pageActive"); return 0; }
KYRU_SEAM int XSVC_keypadLockedDuringPage() { KYRU_SEAM_ONCE("XSVC_keypadLockedDuringPage"); return 0; }
KYRU_SEAM int SET_inFront() { KYRU_SEAM_ONCE("SET_inFront"); return 0; }
KYRU_SEAM int SET_loginPromptShown() { KYRU_SEAM_ONCE("SET_loginPromptShown"); return 0; }
