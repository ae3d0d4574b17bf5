// Stand-ins for the status and diagnostic pages until they land: each row says once that it is not
// built and the screen on display stays.
#include "gui/apps/settings/settings.h"
#include "gui/apps/apps_seam.h"
#include "platform/seam.h"

KYRU_SEAM void SET_onStatus(SettingsState *, RequestList *) { KYRU_SEAM_ONCE("SET_onStatus"); }
KYRU_SEAM void SET_onNetstat(SettingsState *, RequestList *) { KYRU_SEAM_ONCE("SET_onNetstat"); }
KYRU_SEAM void SET_onCallstat(SettingsState *, RequestList *) { KYRU_SEAM_ONCE("SET_onCallstat"); }
KYRU_SEAM void SET_onDebugs(SettingsState *, RequestList *) { KYRU_SEAM_ONCE("SET_onDebugs"); }
KYRU_SEAM void SET_onSurvey(SettingsState *, RequestList *) { KYRU_SEAM_ONCE("SET_onSurvey"); }
KYRU_SEAM void SET_onSurveyDetail(SettingsState *, RequestList *) { KYRU_SEAM_ONCE("SET_onSurveyDetail"); }
KYRU_SEAM void SET_onRoam(SettingsState *, RequestList *) { KYRU_SEAM_ONCE("SET_onRoam"); }
KYRU_SEAM void SET_onModelInfo(SettingsState *, RequestList *) { KYRU_SEAM_ONCE("SET_onModelInfo"); }
KYRU_SEAM void SET_clearNetworkStatistics() { KYRU_SEAM_ONCE("SET_clearNetworkStatistics"); }
KYRU_SEAM void SET_toggleExtendedStatus() { KYRU_SEAM_ONCE("SET_toggleExtendedStatus"); }
