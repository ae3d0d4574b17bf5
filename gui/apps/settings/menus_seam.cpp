// Stand-ins for the settings menus and the device-configuration pages until they land: each row
// says once that it is not built and the screen on display stays.
#include "gui/apps/settings/settings.h"
#include "platform/seam.h"

KYRU_SEAM void SET_onNwkProConfig(SettingsState *, RequestList *) { KYRU_SEAM_ONCE("SET_onNwkProConfig"); }
KYRU_SEAM void SET_onListSelect(SettingsState *, RequestList *) { KYRU_SEAM_ONCE("SET_onListSelect"); }
KYRU_SEAM void SET_onDevConfig(SettingsState *, RequestList *) { KYRU_SEAM_ONCE("SET_onDevConfig"); }
KYRU_SEAM void SET_onDevQvxInfo(SettingsState *, RequestList *) { KYRU_SEAM_ONCE("SET_onDevQvxInfo"); }
KYRU_SEAM void SET_onDevNetInfo(SettingsState *, RequestList *) { KYRU_SEAM_ONCE("SET_onDevNetInfo"); }
KYRU_SEAM void SET_onDevWlanInfo(SettingsState *, RequestList *) { KYRU_SEAM_ONCE("SET_onDevWlanInfo"); }
KYRU_SEAM void SET_onDevHttpInfo(SettingsState *, RequestList *) { KYRU_SEAM_ONCE("SET_onDevHttpInfo"); }
KYRU_SEAM void SET_onDevLocaleInfo(SettingsState *, RequestList *) { KYRU_SEAM_ONCE("SET_onDevLocaleInfo"); }
KYRU_SEAM void SET_onDevSecInfo(SettingsState *, RequestList *) { KYRU_SEAM_ONCE("SET_onDevSecInfo"); }
KYRU_SEAM void SET_onDevQosInfo(SettingsState *, RequestList *) { KYRU_SEAM_ONCE("SET_onDevQosInfo"); }
KYRU_SEAM void SET_onDevUiInfo(SettingsState *, RequestList *) { KYRU_SEAM_ONCE("SET_onDevUiInfo"); }
KYRU_SEAM void SET_onSecConfig(SettingsState *, RequestList *) { KYRU_SEAM_ONCE("SET_onSecConfig"); }
KYRU_SEAM void SET_onCtlFile(SettingsState *, RequestList *) { KYRU_SEAM_ONCE("SET_onCtlFile"); }
KYRU_SEAM void SET_onCtlErase(SettingsState *, RequestList *) { KYRU_SEAM_ONCE("SET_onCtlErase"); }
KYRU_SEAM void SET_onTrustList(SettingsState *, RequestList *) { KYRU_SEAM_ONCE("SET_onTrustList"); }
KYRU_SEAM void SET_onUsbConfig(SettingsState *, RequestList *) { KYRU_SEAM_ONCE("SET_onUsbConfig"); }
KYRU_SEAM void SET_onSystemConfig(SettingsState *, RequestList *) { KYRU_SEAM_ONCE("SET_onSystemConfig"); }
KYRU_SEAM void SET_onWavelinkConfig(SettingsState *, RequestList *) { KYRU_SEAM_ONCE("SET_onWavelinkConfig"); }
KYRU_SEAM void SET_onPhoneSet(SettingsState *, RequestList *) { KYRU_SEAM_ONCE("SET_onPhoneSet"); }
KYRU_SEAM void SET_onSoundSet(SettingsState *, RequestList *) { KYRU_SEAM_ONCE("SET_onSoundSet"); }
KYRU_SEAM void SET_onDisplaySet(SettingsState *, RequestList *) { KYRU_SEAM_ONCE("SET_onDisplaySet"); }
KYRU_SEAM void SET_onKeypadSet(SettingsState *, RequestList *) { KYRU_SEAM_ONCE("SET_onKeypadSet"); }
// Unlike the handlers above, this one has a result. Both arguments are ignored and the answer is
// -1 for every row, so a caller must be ready for -1 before it uses the result as an index or a
// stored value.
KYRU_SEAM int SET_listRowValue(int, int) { KYRU_SEAM_ONCE("SET_listRowValue"); return -1; }
