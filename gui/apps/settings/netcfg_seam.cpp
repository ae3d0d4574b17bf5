// Stand-ins for the network configuration editors until they land: each row says once that it is
// not built and the screen on display stays; nothing is saved.
#include "gui/apps/settings/settings.h"
#include "gui/apps/apps_seam.h"
#include "platform/seam.h"

KYRU_SEAM void SET_onNetCfg(SettingsState *, RequestList *) { KYRU_SEAM_ONCE("SET_onNetCfg"); }
KYRU_SEAM void SET_onWlanCfg(SettingsState *, RequestList *) { KYRU_SEAM_ONCE("SET_onWlanCfg"); }
KYRU_SEAM void SET_onNcEdit(SettingsState *, RequestList *) { KYRU_SEAM_ONCE("SET_onNcEdit"); }
KYRU_SEAM void SET_onWlanEdit(SettingsState *, RequestList *) { KYRU_SEAM_ONCE("SET_onWlanEdit"); }
KYRU_SEAM void SET_onUsbEdit(SettingsState *, RequestList *) { KYRU_SEAM_ONCE("SET_onUsbEdit"); }
KYRU_SEAM void SET_onWavelinkEdit(SettingsState *, RequestList *) { KYRU_SEAM_ONCE("SET_onWavelinkEdit"); }
KYRU_SEAM void SET_onVarEdit(SettingsState *, RequestList *) { KYRU_SEAM_ONCE("SET_onVarEdit"); }
KYRU_SEAM void SET_onCfgSave(SettingsState *, RequestList *) { KYRU_SEAM_ONCE("SET_onCfgSave"); }
KYRU_SEAM void SET_onNcValidate(SettingsState *, RequestList *) { KYRU_SEAM_ONCE("SET_onNcValidate"); }
KYRU_SEAM void SET_onWlanValidate(SettingsState *, RequestList *) { KYRU_SEAM_ONCE("SET_onWlanValidate"); }
KYRU_SEAM void SET_onUsbValidate(SettingsState *, RequestList *) { KYRU_SEAM_ONCE("SET_onUsbValidate"); }
KYRU_SEAM void SET_onWavelinkValidate(SettingsState *, RequestList *) { KYRU_SEAM_ONCE("SET_onWavelinkValidate"); }
KYRU_SEAM void SET_onVarSubmit(SettingsState *, RequestList *) { KYRU_SEAM_ONCE("SET_onVarSubmit"); }
KYRU_SEAM void SET_allocFieldValueBuffers() { KYRU_SEAM_ONCE("SET_allocFieldValueBuffers"); }
KYRU_SEAM void SET_markNetworkConfigForReload() { KYRU_SEAM_ONCE("SET_markNetworkConfigForReload"); }
KYRU_SEAM void SET_saveWlanProfile(int, int) { KYRU_SEAM_ONCE("SET_saveWlanProfile"); }
/* Without the editors nothing was edited: the two copies count as the same (no reset). */
KYRU_SEAM int SET_sameWavelinkSettings() { KYRU_SEAM_ONCE("SET_sameWavelinkSettings"); return 1; }
KYRU_SEAM int SET_editedWepKeyNumber() { KYRU_SEAM_ONCE("SET_editedWepKeyNumber"); return 1; }
KYRU_SEAM void SET_storeWepKeyLength(int) { KYRU_SEAM_ONCE("SET_storeWepKeyLength"); }
KYRU_SEAM int SET_wlanScreenBusy() { KYRU_SEAM_ONCE("SET_wlanScreenBusy"); return 0; }
