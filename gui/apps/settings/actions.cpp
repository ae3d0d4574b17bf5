/*
 * The settings actions that do more than show a screen: saving the global mode settings, the reboot
 * and factory-reset confirmations of the hidden key sequences and the factory reset itself, the
 * certificate updates of the security configuration (MIC through the certificate tool, LSC through
 * the certificate-authority-proxy client), and the WLAN login prompt: the start-up prompt for
 * profile 0's credentials, the authentication-failure card of any profile, and the credentials
 * typed there.
 *
 * Everything runs on the GUI thread but SET_onProfileAuthFailure, which the WLAN library calls on
 * its own thread: it only reads the configuration, calls the WLAN library, posts to the GUI queue
 * and touches the prompt flags, which are atomic. Work that asks the security daemon goes to the
 * security client's worker. Credentials are never written to a log.
 *
 * A destructive action runs only from the card that asked for it: the factory-reset confirmation
 * carries a one-time word its Yes must give back, and the credential submits are taken only while
 * their card is the one this module put up.
 */
#include "gui/apps/settings/settings.h"

#include "gui/apps/apps_seam.h"
#include "gui/apps/config_cache.h"
#include "kyru/device.h"
#include "gui/apps/menu_pos.h"
#include "gui/apps/settings/security.h"
#include "gui/base/gui_post.h"
#include "gui/engine/engine.h"
#include "gui/engine/prompt_stack.h"
#include "kyru/guimsg.h"
#include "kyru/initclient.h"
#include "kyru/profiles.h"
#include "kyru/settings.h"
#include "kyru/status.h"
#include "kyru/task.h"
#include "platform/field.h"
#include "platform/io.h"
#include "platform/log.h"
#include "platform/path.h"
#include "platform/wlan/wlan_api.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/random.h>
#include <unistd.h>

namespace {

const char kFactoryResetMarker[] = "/tmp/do_facrst";
const char kUserListPrefix[] = "\x1e";
constexpr int kCredentialMax = 63;
constexpr int kLscAuthMin = 4;
constexpr int kLscAuthMax = 10;
constexpr int kProfileCount = SET_WLAN_PROFILES;
constexpr int kPromptPhraseNoUpdate = 350;   // "That key is not active here"
constexpr int kPhraseMinLength = 5872;       // "Minimum length required"
constexpr int kPhraseLscInProgress = 5878;   // "LSC operation in progress"
constexpr int kPhraseSelectSetting = 5994;   // "Select security setting"
constexpr int kPhraseProfileBlocked = 5785;  // "Profile Blocked!"
constexpr int kPhraseProfileNumber = 5909;   // "Profile %d"
constexpr int kPhraseNotSaved = 407;         // "Changes not saved!"
constexpr int kZorvModeManual = 1;
constexpr int kAccessBlocked = 1;
constexpr int kMicLine = 0;
constexpr int kLscLine = 1;

enum LscState { LSC_NONE = 0, LSC_IN_PROGRESS = 1, LSC_CANCELLED = 2, LSC_COMPLETED = 4 };

/* Which of this module's cards is up (the credential submits are taken only from theirs). */
enum ShownCard { CARD_NONE, CARD_LOGIN, CARD_ENTERPIN };

struct ActionsState {
    std::atomic<int> waitsForCredentials{0}; /* WLAN stays off until a profile is saved */
    std::atomic<int> credentialsEntered{0};  /* the user list is saved when WLAN connects */
    std::atomic<int> authFailShown{0};       /* the authfail card is on display */
    int micUpdateStarted = 0;
    int lscState = LSC_NONE;
    int lscCancelQueued = 0;
    ShownCard shownCard = CARD_NONE;
    bool rebootCardShown = false;   /* the reboot confirmation is up over a settings screen */
    char factoryResetWord[17] = ""; /* the one-time word of the factory-reset confirmation */
};
ActionsState actions;

bool promptsForCredentials(int authMode) { return authMode == 3 || authMode == 4 || authMode == 5 || authMode == 7; }

void putStatusLine(int line, const std::string &text)
{
    kyru_copy(SET_app.statusLines[line], SET_STATUS_LINE_SIZE, text.c_str());
}

void releaseApplication() { GUI_postText(SET_app.app ? SET_app.app : GUI_currentApp(), "event=APP_RELEASE"); }

/* The name a profile is shown by: its stored name, else "Profile n" counted from 1. */
std::string profileDisplayName(const char *name, int profile)
{
    return name && name[0] ? std::string(name) : SET_phraseNumber(kPhraseProfileNumber, profile + 1);
}

/* Copies a typed credential into a profile field: at most 63 characters, the rest of the field
 * cleared. */
void putCredential(char *field, size_t width, const char *value)
{
    memset(field, 0, width);
    size_t n = strnlen(value, size_t(kCredentialMax));
    memcpy(field, value, n < width ? n : width - 1);
}

bool isDigits(const char *text, size_t least, size_t most)
{
    size_t n = text ? strlen(text) : 0;
    if (n < least || n > most)
        return false;
    for (size_t i = 0; i < n; i++)
        if (text[i] < '0' || text[i] > '9')
            return false;
    return true;
}

void newFactoryResetWord()
{
    uint8_t bytes[8] = {};
    if (getrandom(bytes, sizeof bytes, 0) != ssize_t(sizeof bytes)) {
        // Without randomness the confirmation still needs a word nothing outside has seen.
        uint64_t t = uint64_t(lib_getSystemClock(nullptr)) * 2654435761u ^ uint64_t(getpid());
        memcpy(bytes, &t, sizeof bytes);
    }
    for (size_t i = 0; i < sizeof bytes; i++)
        snprintf(actions.factoryResetWord + 2 * i, 3, "%02x", bytes[i]);
}

void showSecurityConfiguration(SettingsState *state, RequestList *params)
{
    state->screen = SET_SCREEN_SECURITY;
    SET_onSecConfig(state, params);
}

/* ---- the LSC cancel, on the security client's worker ---- */

int cancelLscWork(void *) { return SEC_cancelLscUpdate(); }

void cancelLscDone(void *, int result)
{
    actions.lscCancelQueued = 0;
    if (result == 0) {
        actions.lscState = LSC_CANCELLED;
        putStatusLine(kLscLine, SET_phrase(kPhraseSelectSetting));
    } else {
        GUI_putPhrasePrompt(kPhraseNotSaved);
    }
    // The user may have left the security configuration meanwhile: then it is not put back.
    if (!SET_app.active || SET_state.screen != SET_SCREEN_SECURITY)
        return;
    SET_pushMenuPos();
    SET_state.back = 1;
    showSecurityConfiguration(&SET_state, nullptr);
}

/* ---- the WLAN profiles handed to the WLAN library ---- */

void handProfile(int index, const WlanProfile &profile)
{
    wlanAPI_update_profile(index, &profile, int(sizeof profile));
}

} // namespace

/* ---- global mode, reboot, factory reset ---- */

void SET_onNvSave(SettingsState *state, RequestList *params)
{
    setGlobalModeSettings(&SET_cache.globalMode);
    state->back = 1;
    SET_showSettingsMenu(state, params);
}

void SET_onReboot(SettingsState *, RequestList *)
{
    SET_pushMenuPos();
    // The confirmation is the basic deck's card: the request names that deck rather than the
    // settings application's own.
    GUI_postText(nullptr, "href=basic&amp;card=reboot");
    actions.rebootCardShown = true;
}

bool SET_onRebootConfirmation(const char *event)
{
    // Shown over a settings screen, the card's keys and timer are the settings application's, so
    // its events come here: they go on to the home application, whose deck's card it is.
    bool yes = strcmp(event, "REBOOT") == 0;
    if (!actions.rebootCardShown || !SET_app.active || (!yes && strcmp(event, "BASIC_CANCEL") != 0))
        return false;
    actions.rebootCardShown = false;
    if (yes) {
        GUI_postText(GUI_homeApp(), "event=REBOOT");
        return true;
    }
    // No, or the card's time-out: back to the idle screen, which the home application puts up
    // again when it is in front once more.
    releaseApplication();
    return true;
}

void SET_onFactoryResetKey(SettingsState *, RequestList *)
{
    SET_pushMenuPos();
    newFactoryResetWord();
    SettingsRequest r = SET_startRequest("card=factreset");
    SET_addValue(&r, "confirm", actions.factoryResetWord);
    SET_send(&r);
}

void SET_onFactoryReset(SettingsState *state, RequestList *params)
{
    const char *word = SET_param(params, "confirm");
    bool confirmed = actions.factoryResetWord[0] && word && strcmp(word, actions.factoryResetWord) == 0;
    actions.factoryResetWord[0] = '\0';
    if (!confirmed || !SET_app.active) {
        kyru_syslog(LOG_WARNING, "settings: factory reset without its confirmation on display: refused\n");
        return;
    }
    (void)state;
    SET_factoryReset();
}

void SET_factoryReset()
{
    kyru_syslog(LOG_WARNING, "Factory reset\n");
    setFactoryDefaults();
    {
        KyruFd marker(open(kyru_path(kFactoryResetMarker).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        if (!marker.ok())
            kyru_syslog(LOG_ERR, "factory reset: %s not made: %m\n", kFactoryResetMarker);
    }
    SendRestartEventToInit();
}

/* ---- the certificate updates ---- */

void SET_onMicUpdate(SettingsState *state, RequestList *params)
{
    if (state->screen != SET_SCREEN_SECURITY)
        return; // only from the security configuration's MIC line
    putStatusLine(kMicLine, "");
    SEC_startCertFetch();
    actions.micUpdateStarted = 1;
    showSecurityConfiguration(state, params);
    SET_popMenuPos();
}

void SET_onLscUpdate(SettingsState *state, RequestList *)
{
    if (state->screen != SET_SCREEN_SECURITY)
        return; // only from the security configuration's LSC line
    SecuritySettings sec;
    memset(&sec, 0, sizeof sec);
    if (getSecuritySettings(&sec) == 1 && sec.zorvAuthMode != kZorvModeManual) {
        GUI_putPhrasePrompt(kPromptPhraseNoUpdate);
        return;
    }
    state->screen = SET_SCREEN_LSC_UPDATE;
    SET_post("card=LSCUPDATE");
    SET_trackMenuPos(state);
}

void SET_onLscSubmit(SettingsState *state, RequestList *params)
{
    // The string becomes the client's only argument: the field's digits and nothing else.
    if (state->screen != SET_SCREEN_LSC_UPDATE)
        return;
    const char *auth = SET_param(params, "authstr");
    if (!isDigits(auth, size_t(kLscAuthMin), size_t(kLscAuthMax))) {
        GUI_putPhrasePrompt(kPhraseMinLength);
        return;
    }
    putStatusLine(kLscLine, "");
    SEC_startLscClient(auth);
    actions.lscState = LSC_IN_PROGRESS;
    putStatusLine(kLscLine, SET_phrase(kPhraseLscInProgress));
    state->back = 1;
    showSecurityConfiguration(state, params);
}

void SET_onLscCancel(SettingsState *state, RequestList *params)
{
    if (state->screen != SET_SCREEN_SECURITY || actions.lscCancelQueued)
        return; // only from the security configuration, and once until the daemon answers
    if (SEC_queueWork(cancelLscWork, cancelLscDone, nullptr) == 0) {
        actions.lscCancelQueued = 1;
        return; // the security configuration stays until the daemon answers
    }
    GUI_putPhrasePrompt(kPhraseNotSaved);
    SET_pushMenuPos();
    state->back = 1;
    showSecurityConfiguration(state, params);
}

int SET_lscState() { return actions.lscState; }
void SET_setLscState(int state) { actions.lscState = state; }
int SET_micUpdateStarted() { return actions.micUpdateStarted; }

/* ---- the authentication-failure card ---- */

void SET_showAuthFailure(SettingsState *, int profile)
{
    if (profile < 0 || profile >= kProfileCount) {
        releaseApplication();
        return;
    }
    SET_work.editedNetworkProfile = profile;
    memset(&SET_work.editedWlan, 0, sizeof SET_work.editedWlan);
    memset(SET_work.editedWlanName, 0, sizeof SET_work.editedWlanName);
    getWlanProfileNew(&SET_work.editedWlan, SET_work.editedWlanName, profile);
    SET_work.editedWlanName[sizeof SET_work.editedWlanName - 1] = '\0';
    SettingsRequest r = SET_startRequest("card=authfail");
    SET_addValue(&r, "title", profileDisplayName(SET_work.editedWlanName, profile));
    SET_send(&r);
    actions.authFailShown = 1;
    actions.shownCard = CARD_NONE;
}

void SET_onEnterPin(SettingsState *, RequestList *params)
{
    getUISettings(&SET_cache.ui);
    int profile = SET_work.editedNetworkProfile;
    if (profile >= 0 && profile < kProfileCount && SET_cache.ui.wlanProfileLock[profile] == kAccessBlocked) {
        GUI_putPhrasePrompt(kPhraseProfileBlocked);
        return;
    }
    const char *name = SET_param(params, "name");
    char user[sizeof SET_work.editedWlan.userName + 1];
    kyru_field_get(user, sizeof user, SET_work.editedWlan.userName, sizeof SET_work.editedWlan.userName);
    SettingsRequest r = SET_startRequest("card=enterpin");
    SET_addValue(&r, "title", name ? name : profileDisplayName(SET_work.editedWlanName, profile).c_str());
    SET_addValue(&r, "userv", user);
    SET_send(&r);
    SET_request("event=MENU_POS_2"); // the cursor on the password
    actions.authFailShown = 0;
    actions.shownCard = CARD_ENTERPIN;
}

void SET_onNoPin(SettingsState *, RequestList *)
{
    actions.authFailShown = 0;
    releaseApplication();
}

void SET_onCancelPin(SettingsState *, RequestList *)
{
    actions.shownCard = CARD_NONE;
    releaseApplication();
}

void SET_onSubmitPin(SettingsState *, RequestList *params)
{
    if (actions.shownCard != CARD_ENTERPIN) {
        kyru_syslog(LOG_WARNING, "settings: credentials without their card on display: ignored\n");
        return;
    }
    const char *user = SET_param(params, "user");
    const char *pass = SET_param(params, "pass");
    int profile = SET_work.editedNetworkProfile;
    if (user && pass && profile >= 0 && profile < kProfileCount) {
        WlanProfile &p = SET_work.editedWlan;
        putCredential(p.userName, sizeof p.userName, user);
        putCredential(p.password, sizeof p.password, pass);
        if (setWlanProfileNew(&p, SET_work.editedWlanName, profile) != 1) {
            kyru_syslog(LOG_WARNING, "settings: profile %d credentials not stored\n", profile);
            GUI_putPhrasePrompt(kPhraseNotSaved); // the card stays for another try
            return;
        }
    }
    actions.shownCard = CARD_NONE;
    releaseApplication();
}

/* ---- the start-up login prompt ---- */

void SET_showLoginPrompt(SettingsState *, RequestList *)
{
    WlanProfile &p = SET_work.wlanProfiles[0];
    char *name = SET_work.wlanNames[0];
    memset(&p, 0, sizeof p);
    memset(name, 0, sizeof SET_work.wlanNames[0]);
    getWlanProfileNew(&p, name, 0);
    name[sizeof SET_work.wlanNames[0] - 1] = '\0';
    static char users[KYRU_USER_LIST_BYTES];
    memset(users, 0, sizeof users);
    int count = getUserList(users, kUserListPrefix);
    users[sizeof users - 1] = '\0';
    SettingsRequest r = SET_startRequest("card=login");
    SET_addValue(&r, "profile", profileDisplayName(name, 0));
    SET_addValue(&r, "userv", users);
    SET_send(&r);
    if (count > 0)
        SET_request("event=MENU_POS_2");
    actions.shownCard = CARD_LOGIN;
}

void SET_onSubmitPromptPin(SettingsState *, RequestList *params)
{
    if (actions.shownCard != CARD_LOGIN) {
        kyru_syslog(LOG_WARNING, "settings: credentials without their card on display: ignored\n");
        return;
    }
    const char *user = SET_param(params, "user");
    const char *pass = SET_param(params, "pass");
    if (user && pass) {
        WlanProfile &p = SET_work.wlanProfiles[0];
        putCredential(p.userName, sizeof p.userName, user);
        putCredential(p.password, sizeof p.password, pass);
        if (setWlanProfileNew(&p, SET_work.wlanNames[0], 0) != 1) {
            kyru_syslog(LOG_WARNING, "settings: login credentials not stored\n");
            GUI_putPhrasePrompt(kPhraseNotSaved); // the card stays for another try
            return;
        }
        actions.credentialsEntered = 1;
    }
    for (int i = 1; i < kProfileCount; i++) {
        WlanProfile other;
        memset(&other, 0, sizeof other);
        getWlanProfileNew(&other, nullptr, i);
        handProfile(i, other);
    }
    wlanAPI_global_wlan_disable(0);
    actions.shownCard = CARD_NONE;
    releaseApplication();
}

void SET_onDismissPromptPin(SettingsState *, RequestList *)
{
    actions.shownCard = CARD_NONE;
    releaseApplication();
    bool anyEnabled = false;
    for (int i = 0; i < kProfileCount; i++) {
        WlanProfile p;
        memset(&p, 0, sizeof p);
        getWlanProfileNew(&p, nullptr, i);
        if (i == 0)
            p.enabled = 0; // its credentials were not given
        anyEnabled = anyEnabled || p.enabled;
        handProfile(i, p);
    }
    if (anyEnabled)
        wlanAPI_global_wlan_disable(0);
    else
        actions.waitsForCredentials = 1; // until a WLAN profile is saved
}

/* ---- the flags the GUI queue, the home screen and the WLAN thread use ---- */

int SET_loginPromptShown() { return actions.waitsForCredentials.load(); }

void SET_setLoginPending(bool pending) { actions.waitsForCredentials = pending ? 1 : 0; }

int SET_waitsForCredentials() { return actions.waitsForCredentials.load(); }

void SET_credentialsSaved()
{
    if (actions.waitsForCredentials.exchange(0))
        wlanAPI_global_wlan_disable(0);
}

bool SET_releaseOnConnect()
{
    // Only while the card is still what the settings application shows.
    return actions.authFailShown.exchange(0) != 0 && SET_app.active;
}

void SET_saveWaitingUserList()
{
    if (actions.credentialsEntered.exchange(0))
        setUserList(kUserListPrefix);
}

void SET_onProfileAuthFailure(int profile)
{
    if (profile < 0 || profile >= kProfileCount)
        return;
    WlanProfile p;
    memset(&p, 0, sizeof p);
    char name[KYRU_PROFILE_NAME_FIELD] = "";
    bool read = getWlanProfileNew(&p, name, profile) == 1;
    name[sizeof name - 1] = '\0';
    MiscSettings misc;
    memset(&misc, 0, sizeof misc);
    getMiscSettings(&misc);
    if (profile == 0 && read && misc.wlanCredentialPrompt && promptsForCredentials(p.authMode)) {
        actions.waitsForCredentials = 0;
        actions.credentialsEntered = 0;
        wlanAPI_global_wlan_disable(1);
        // The GUI thread opens the settings application with the login card.
        SendMsgToGuiNamedQ(GUI_QUEUE_PATH, GUI_MSG_LOGIN, "");
        return;
    }
    if (!read || p.authMode == 6)
        return; // a certificate profile has no credentials to ask for
    kyru_syslog(LOG_WARNING, "Profile %s auth fail\n", name);
    char digit[2] = {char('0' + profile), '\0'};
    SendMsgToGuiNamedQ(GUI_QUEUE_PATH, GUI_MSG_SETTINGS_PROFILE, digit);
}

void SET_resetActionsForTest()
{
    actions.waitsForCredentials = 0;
    actions.credentialsEntered = 0;
    actions.authFailShown = 0;
    actions.micUpdateStarted = 0;
    actions.lscState = LSC_NONE;
    actions.lscCancelQueued = 0;
    actions.shownCard = CARD_NONE;
    actions.factoryResetWord[0] = '\0';
    actions.rebootCardShown = false;
}
