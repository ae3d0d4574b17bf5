// Stand-ins for the Bluetooth screens until they land (the model with Bluetooth only): each row says
// once that it is not built and the screen on display stays; nothing is started or stopped.
#include "gui/apps/settings/settings.h"
#include "platform/seam.h"

KYRU_SEAM void SET_onBtSet(SettingsState *, RequestList *) { KYRU_SEAM_ONCE("SET_onBtSet"); }
KYRU_SEAM void SET_onBtDevList(SettingsState *, RequestList *) { KYRU_SEAM_ONCE("SET_onBtDevList"); }
KYRU_SEAM void SET_onBtScan(SettingsState *, RequestList *) { KYRU_SEAM_ONCE("SET_onBtScan"); }
KYRU_SEAM void SET_onStopScan(SettingsState *, RequestList *) { KYRU_SEAM_ONCE("SET_onStopScan"); }
KYRU_SEAM void SET_onPair(SettingsState *, RequestList *) { KYRU_SEAM_ONCE("SET_onPair"); }
KYRU_SEAM void SET_onUnpair(SettingsState *, RequestList *) { KYRU_SEAM_ONCE("SET_onUnpair"); }
KYRU_SEAM void SET_onSelDev(SettingsState *, RequestList *) { KYRU_SEAM_ONCE("SET_onSelDev"); }
KYRU_SEAM void SET_onSubmitKey(SettingsState *, RequestList *) { KYRU_SEAM_ONCE("SET_onSubmitKey"); }
KYRU_SEAM void SET_onSubmitName(SettingsState *, RequestList *) { KYRU_SEAM_ONCE("SET_onSubmitName"); }
KYRU_SEAM void SET_onPairFail(SettingsState *, RequestList *) { KYRU_SEAM_ONCE("SET_onPairFail"); }
KYRU_SEAM void SET_onPairDone(SettingsState *, RequestList *) { KYRU_SEAM_ONCE("SET_onPairDone"); }
KYRU_SEAM void SET_onConfUnpair(SettingsState *, RequestList *) { KYRU_SEAM_ONCE("SET_onConfUnpair"); }
KYRU_SEAM void SET_leaveBtScreens() { KYRU_SEAM_ONCE("SET_leaveBtScreens"); }
KYRU_SEAM void SET_cancelBtScan() { KYRU_SEAM_ONCE("SET_cancelBtScan"); }
KYRU_SEAM void SET_commitBtEnable() { KYRU_SEAM_ONCE("SET_commitBtEnable"); }
KYRU_SEAM void SET_reloadBtSettings() { KYRU_SEAM_ONCE("SET_reloadBtSettings"); }
