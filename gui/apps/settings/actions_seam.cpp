// Stand-ins for the settings actions and the WLAN login prompt until they land: each row says once
// that it is not built and the screen on display stays; no login is pending and nothing is saved.
#include "gui/apps/settings/settings.h"
#include "gui/apps/apps_seam.h"
#include "kyru/device.h"
#include "gui/apps/menu_pos.h"
#include "platform/seam.h"

KYRU_SEAM void SET_onMicUpdate(SettingsState *, RequestList *) { KYRU_SEAM_ONCE("SET_onMicUpdate"); }
KYRU_SEAM void SET_onLscUpdate(SettingsState *, RequestList *) { KYRU_SEAM_ONCE("SET_onLscUpdate"); }
KYRU_SEAM void SET_onLscCancel(SettingsState *, RequestList *) { KYRU_SEAM_ONCE("SET_onLscCancel"); }
KYRU_SEAM void SET_onLscSubmit(SettingsState *, RequestList *) { KYRU_SEAM_ONCE("SET_onLscSubmit"); }
KYRU_SEAM void SET_onReboot(SettingsState *, RequestList *) { KYRU_SEAM_ONCE("SET_onReboot"); }
KYRU_SEAM void SET_onNvSave(SettingsState *, RequestList *) { KYRU_SEAM_ONCE("SET_onNvSave"); }
KYRU_SEAM void SET_onFactoryResetKey(SettingsState *, RequestList *) { KYRU_SEAM_ONCE("SET_onFactoryResetKey"); }
KYRU_SEAM void SET_onFactoryReset(SettingsState *, RequestList *) { KYRU_SEAM_ONCE("SET_onFactoryReset"); }
KYRU_SEAM void SET_onEnterPin(SettingsState *, RequestList *) { KYRU_SEAM_ONCE("SET_onEnterPin"); }
KYRU_SEAM void SET_onNoPin(SettingsState *, RequestList *) { KYRU_SEAM_ONCE("SET_onNoPin"); }
KYRU_SEAM void SET_onCancelPin(SettingsState *, RequestList *) { KYRU_SEAM_ONCE("SET_onCancelPin"); }
KYRU_SEAM void SET_onSubmitPin(SettingsState *, RequestList *) { KYRU_SEAM_ONCE("SET_onSubmitPin"); }
KYRU_SEAM void SET_onSubmitPromptPin(SettingsState *, RequestList *) { KYRU_SEAM_ONCE("SET_onSubmitPromptPin"); }
KYRU_SEAM void SET_onDismissPromptPin(SettingsState *, RequestList *) { KYRU_SEAM_ONCE("SET_onDismissPromptPin"); }
/* Without their cards an application started for the login or the failure card shows nothing, so it
 * gives the screen back rather than leave the one below it without its keys. */
KYRU_SEAM void SET_showLoginPrompt(SettingsState *state, RequestList *)
{
    KYRU_SEAM_ONCE("SET_showLoginPrompt");
    if (state->screen == SET_SCREEN_NONE)
        SET_request("event=APP_RELEASE");
}
KYRU_SEAM void SET_showAuthFailure(SettingsState *state, int)
{
    KYRU_SEAM_ONCE("SET_showAuthFailure");
    if (state->screen == SET_SCREEN_NONE)
        SET_request("event=APP_RELEASE");
}
KYRU_SEAM bool SET_releaseOnConnect() { KYRU_SEAM_ONCE("SET_releaseOnConnect"); return false; }
KYRU_SEAM void SET_setLoginPending(bool) { KYRU_SEAM_ONCE("SET_setLoginPending"); }
KYRU_SEAM void SET_saveWaitingUserList() { KYRU_SEAM_ONCE("SET_saveWaitingUserList"); }
KYRU_SEAM int SET_loginPromptShown() { KYRU_SEAM_ONCE("SET_loginPromptShown"); return 0; }
KYRU_SEAM void SET_onProfileAuthFailure(int profile)
{
    KYRU_SEAM_ONCE("SET_onProfileAuthFailure");
    kyru_syslog(LOG_DEBUG, "settings: profile %d failed", profile);
}
