// The settings application's framework: the request listener and its event table, the start,
// suspend, resume and exit of the application, Back with its save-or-cancel reason, the brightness
// and ring-volume arrows, list paging, the input-mode keys, the hidden unlock and the flags other
// modules ask about. The screens themselves are built by the other files of this folder.
#include "gui/apps/settings/settings.h"

#include "gui/apps/apps_seam.h"
#include "gui/apps/audio_path.h"
#include "gui/apps/config_cache.h"
#include "gui/apps/home.h"
#include "kyru/device.h"
#include "gui/apps/media.h"
#include "gui/apps/menu_pos.h"
#include "gui/apps/phrase_number.h"
#include "gui/base/gui_post.h"
#include "gui/base/strutil.h"
#include "gui/device/display_power.h"
#include "gui/engine/card_page.h"
#include "gui/engine/engine.h"
#include "gui/engine/prompt_stack.h"
#include "kyru/audio.h"
#include "kyru/callctl.h"
#include "kyru/guimsg.h"
#include "kyru/guivar.h"
#include "kyru/initclient.h"
#include "kyru/settings.h"
#include "platform/field.h"
#include "platform/log.h"
#include "platform/path.h"
#include "platform/wlan/wlan_adapter.h"
#include "platform/wlan/wlan_api.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

// Requests addressed to "settings" enter at SET_handleEvent, which treats a few events itself and
// finds the handler for the rest in kEventTable. Handlers share SET_state, whose screen number
// decides what Back, resume, unlock and the arrows do, and SET_app, which holds the run-time
// flags. Edits sit in SET_cache and SET_work until a Back with a committing reason writes them;
// other ways out mostly reload or restore. SET_registerApp must run first because it adds the
// listener; APP_INIT then loads the cache and allocates the buffers that APP_EXIT frees.
SettingsState SET_state;
SettingsApp SET_app;

namespace {

constexpr const char *kTarget = "settings";
constexpr const char *kAdapterInterface = "tiwlan0";
// Divided by CARD_LINES_PER_PAGE, the row counts give the index of the last page, so they must
// follow the lengths of the lists they stand for.
constexpr int kNetstatRows = 30;
constexpr int kCallstatRows = 20;
constexpr int kRingerTone = 22;
constexpr int kToneMs = 150;
constexpr int kDockRingPath = 5;
constexpr const char *kSampleRing = "ring.raw";

// State that outlives a single run of the application. onExit leaves these fields alone, so a
// second APP_INIT reuses the open adapter and does not register the same pointer again.
struct FrameworkModule {
    bool registered;
    bool holdsAppPointer;
    WlanAdapter *adapter;
};
FrameworkModule framework;

// A null on either side counts as different, so a missing parameter matches no word and callers
// need no null check of their own.
bool is(const char *a, const char *b) { return a && b && strcmp(a, b) == 0; }

// Two words commit: "save" and "select". A different reason, or none, is a cancel, so a plain Back
// key drops or restores the edit on the screens that look at this.
bool committing(RequestList *params)
{
    const char *reason = SET_param(params, "reason");
    return is(reason, "save") || is(reason, "select");
}

void postForSettings(const char *text)
{
    // SET_app.app is null before APP_INIT and after onExit; the text then goes to whichever
    // application is current.
    GUI_postText(SET_app.app ? SET_app.app : GUI_currentApp(), text);
}

// Asks for the release by event instead of tearing down on the spot; the cleanup of this module is
// in onExit, reached through APP_EXIT.
void releaseApplication() { postForSettings("event=APP_RELEASE"); }

// Writes the whole cached block, not one field. Whatever other screens have changed in
// SET_cache.globalMode is stored along with it, which is why cancelled edits must be taken back
// out of the cache.
void writeGlobalMode() { setGlobalModeSettings(&SET_cache.globalMode); }
void reloadGlobalMode() { SET_cacheGlobalModeSettings(); }

/* An empty request of the application's own: what a screen is rebuilt from. */
struct FreshParams {
    // Null when the list could not be made; both the constructor and the destructor test for that,
    // and a builder may then be handed null, which SET_param accepts.
    RequestList *list;
    FreshParams() : list(GUI_newStringList())
    {
        if (list)
            GUI_listSet(list, "href", kTarget);
    }
    ~FreshParams()
    {
        if (list)
            GUI_freeRequestList(list);
    }
    // A copy would free the same list a second time in its destructor.
    FreshParams(const FreshParams &) = delete;
    FreshParams &operator=(const FreshParams &) = delete;
};

// Runs a screen builder with a request holding nothing but href. The parameters of the event being
// handled, such as reason=save, therefore do not reach the next screen. The list is freed on
// return, so a builder must not keep the pointer.
void show(SettingsHandler builder, SettingsState *state)
{
    FreshParams fresh;
    builder(state, fresh.list);
}

void stopSurvey()
{
    // The flag makes a repeated call harmless: Back from the survey screen and onExit both come
    // here, and the second one finds nothing to stop.
    if (!SET_app.surveyRunning)
        return;
    wlanAPI_SS_Stop();
    SET_app.surveyRunning = 0;
}

bool editedProfileBlocked()
{
    UISettings ui;
    memset(&ui, 0, sizeof ui);
    if (getUISettings(&ui) != 1)
        return false;
    int profile = SET_work.editedNetworkProfile;
    // The range test comes first, so an edited profile number outside 0 to SET_WLAN_PROFILES - 1
    // is not used as an index and counts as not blocked.
    return profile >= 0 && profile < SET_WLAN_PROFILES && ui.wlanProfileLock[profile] == 1;
}

/* ---- the framework's own events ---- */

void onInit(SettingsState *state, RequestList *params)
{
    // Presence alone decides: "login=0" is a login start just as "login=1" is.
    SET_app.loginStart = SET_param(params, "login") != nullptr;
    // Opened at the first start and kept across exits. A failed open leaves null, so the next
    // APP_INIT tries again.
    if (!framework.adapter)
        framework.adapter = wlanAdapter_open(kAdapterInterface); // the status pages read it
    SET_loadConfigCache();
    // Zero in mwiEnabled starts the application unlocked, and other values start it locked. It has
    // to follow SET_loadConfigCache, since the value is read from the cache.
    SET_app.unlocked = SET_cache.misc.mwiEnabled == 0;
    MED_loadRingLists();
    // Allocated only when absent, so an APP_INIT without an exit in between keeps the buffers
    // instead of leaking them. SET_send copes with a null request buffer.
    if (!SET_app.requestBuffer)
        SET_app.requestBuffer = static_cast<char *>(calloc(1, SET_REQUEST_BUFFER_SIZE));
    if (!SET_app.scratch)
        SET_app.scratch = static_cast<char *>(calloc(1, SET_SCRATCH_BUFFER_SIZE));
    // Fills only the lines that are still empty. onExit does not clear them, so a status text left
    // by an earlier run stays.
    for (char *line : SET_app.statusLines)
        if (!line[0])
            kyru_copy(line, SET_STATUS_LINE_SIZE, SET_phrase(5994).c_str()); // "Select security setting"
    SET_app.volumeType = SET_NO_VOLUME_TYPE;
    SET_app.listState = SET_LIST_NONE;
    SET_app.app = GUI_currentApp();
    // What is registered is the address of a static field, which is the same in every run, so once
    // is enough; the value stored there changes with each start.
    if (!framework.holdsAppPointer) {
        GUI_holdAppPointer(&SET_app.app); // its release must not leave this pointing at freed memory
        framework.holdsAppPointer = true;
    }
    GUI_setSettingsApp(SET_app.app);
    SET_showSettingsMenu(state, params);
    SET_app.suspended = 0;
    SET_app.active = 1;
    // A login start skips the request for menu position 1.
    if (!SET_app.loginStart)
        SET_requestMenuPos(1);
}

void onSuspend(SettingsState *state, RequestList *)
{
    // suspended is raised before active is lowered, and onResume works the other way round.
    // SET_isBusy tests both, so it does not answer "not busy" halfway through the change.
    SET_app.suspended = 1;
    SET_app.active = 0;
    state->back = 0;
    // Remembers the highlighted row for the return. onResume sets back to 1, which makes
    // SET_trackMenuPos pop a position instead of pushing another.
    SET_pushMenuPos();
}

void onResume(SettingsState *state, RequestList *)
{
    // A one-shot order from SET_setReleaseOnResume. It returns before the flags change, so the
    // application still counts as suspended and its screen is not rebuilt while the release is on
    // its way.
    if (SET_app.releaseOnResume) {
        SET_app.releaseOnResume = 0;
        releaseApplication();
        return;
    }
    state->back = 1;
    SET_app.active = 1;
    SET_app.suspended = 0;
    SET_rebuildScreen(state, nullptr);
}

// Undoes what a run has built up, so that the next APP_INIT starts from a known state. The adapter
// and the registration in framework are kept on purpose.
void onExit(SettingsState *state, RequestList *)
{
#if KYRU_MODEL_HAS_BLUETOOTH
    SET_leaveBtScreens();
#endif
    reloadGlobalMode(); // unsaved edits are dropped
    free(SET_app.requestBuffer);
    free(SET_app.scratch);
    // Null makes a later SET_send fall back to its own string and makes the next APP_INIT allocate
    // again.
    SET_app.requestBuffer = nullptr;
    SET_app.scratch = nullptr;
    state->screen = SET_SCREEN_NONE;
    state->back = 0;
    SET_app.unlocked = 0;
    // A value of 0 or more means there is an entry level to go back to. After a cancelled or
    // interrupted edit this restores the old level; after a save, backFromBrightness has already
    // moved brightnessAtEntry to the new level, so the saved one stays.
    if (SET_app.brightnessAtEntry >= 0) {
        PWR_setBrightness(SET_app.brightnessAtEntry);
        SET_app.brightnessAtEntry = -1;
    }
    SET_app.active = 0;
    SET_app.suspended = 0;
    SET_app.releaseOnResume = 0;
    SET_app.statsShortcut = 0;
    SET_app.ringListShown = 0;
    SET_app.volumeShown = 0;
    SET_app.listState = SET_LIST_NONE;
    SET_app.lettersField = 0;
    SET_app.page = 0;
    SET_app.loginStart = 0;
    SET_forgetAutoLockChoice();
    stopSurvey();
    SET_leaveStatusScreens();
    SET_menuStackReset();
    SK_handleEvent("SK_GUIREFRESH", nullptr); // call control gives the home screen its soft keys back
    // Either copy being enabled is enough, so switching Wavelink off (saved 1, edited 0) still
    // sends the event. If both copies are disabled, differences in the other fields send nothing
    // from here.
    bool wavelinkOn = SET_work.editedWavelink.enabled || SET_work.savedWavelink.enabled;
    if (wavelinkOn && !SET_sameWavelinkSettings())
        SendResetEventToInit();
    SET_app.app = nullptr; // the application manager frees the record
}

void showBrightness()
{
    SettingsRequest r = SET_startRequest("card=SETTINGS_BRIGHTNESS");
    SET_addNumber(&r, "bright", SET_app.brightness);
    SET_addNumber(&r, "max", SET_BRIGHTNESS_MAX);
    // Levels count from 1: brightness 0 gives level 1, and two steps up, 2 * SET_BRIGHTNESS_STEP,
    // gives level 3.
    SET_addValue(&r, "level", SET_phraseNumber(5730, SET_app.brightness / SET_BRIGHTNESS_STEP + 1)); // "Level %d"
    SET_send(&r);
}

// Changes the brightness at once on the display but not in the cache; backFromBrightness decides
// later whether it is stored or put back. An arrow event that arrives on another screen is
// ignored.
void stepBrightness(int step)
{
    if (SET_state.screen != SET_SCREEN_BRIGHTNESS)
        return;
    int b = SET_app.brightness + step;
    // Holds the result within 0 to SET_BRIGHTNESS_MAX. At an end stop the same value is set again
    // and the card is redrawn.
    SET_app.brightness = b < 0 ? 0 : b > SET_BRIGHTNESS_MAX ? SET_BRIGHTNESS_MAX : b;
    PWR_setBrightness(SET_app.brightness);
    showBrightness();
}

void onBrightnessUp(SettingsState *, RequestList *) { stepBrightness(SET_BRIGHTNESS_STEP); }
void onBrightnessDown(SettingsState *, RequestList *) { stepBrightness(-SET_BRIGHTNESS_STEP); }

void restartSampleRing()
{
    // Stopping first makes each arrow press start the sample from its beginning at the new volume,
    // also while the previous one is still sounding.
    AUD_Ring_Stop();
    AUD_Ring_Play(kSampleRing);
}

void soundEditedVolume()
{
    // No sample is played while a call exists; the volume itself has already been applied by
    // stepVolume.
    if (!MED_isCallIdle())
        return;
    if (SET_app.volumeType == VOLUME_RINGER) {
        // The ringer plays the sample as it is. A dock ring plays it over the dock path when
        // docked; undocked, it gives just a 150 ms tone, and that only with key tones on. Other
        // volume types stay silent.
        restartSampleRing();
    } else if (SET_app.volumeType == VOLUME_DOCK_RING && AP_isDocked()) {
        AUD_setAudioPath(kDockRingPath);
        restartSampleRing();
    } else if (SET_app.volumeType == VOLUME_DOCK_RING && SET_cache.globalMode.keyTone) {
        AUD_KeyPadTone_Start(kRingerTone, kToneMs);
    }
}

void stepVolume(int step)
{
    // Without a chosen volume type there is nothing to apply the step to, so the arrows do
    // nothing.
    if (SET_state.screen != SET_SCREEN_RING_VOLUME || SET_app.volumeType == SET_NO_VOLUME_TYPE)
        return;
    int v = SET_app.volume + step;
    // Held within 0 to volumeMax: with a maximum of 10, a press at 10 computes 11 and stays at 10.
    SET_app.volume = v < 0 ? 0 : v > SET_app.volumeMax ? SET_app.volumeMax : v;
    // Applied before the sample sounds, so the user hears the new level. This is live already, so
    // a cancel has to apply volumeAtEntry again.
    AP_applyVolume(SET_app.volumeType, SET_app.volume);
    soundEditedVolume();
    SET_showRingVolumeCard();
}

void onVolumeUp(SettingsState *, RequestList *) { stepVolume(1); }
void onVolumeDown(SettingsState *, RequestList *) { stepVolume(-1); }

void onInput(SettingsState *state, RequestList *params)
{
    // Both parameters must be present, but their values are not read here; the event only causes
    // one of the four screens below to be rebuilt.
    if (!SET_param(params, "var") || !SET_param(params, "val"))
        return;
    int screen = state->screen;
    if (screen != SET_SCREEN_MAIN && screen != SET_SCREEN_NETCFG && screen != SET_SCREEN_WLANCFG &&
        screen != SET_SCREEN_SECURITY)
        return;
    state->back = 1;
    SET_rebuildScreen(state, nullptr);
}

void onOnHook(SettingsState *, RequestList *) { releaseApplication(); }

void onClearNetstat(SettingsState *, RequestList *) { SET_clearNetworkStatistics(); }

void onClearStatus(SettingsState *state, RequestList *params)
{
    // The file goes first, so that the page built next from the same request no longer finds it.
    // The result is not checked: a file that does not exist needs no deleting.
    unlink(kyru_path("/var/tmp/StatusMsg").c_str());
    SET_onStatusMessages(state, params);
}

void onMessages(SettingsState *, RequestList *)
{
    releaseApplication();
    SK_handleEvent("CALLVM", nullptr); // voice mail
}

// Screens on which the hidden unlock works. Lists count from SET_LIST_WLAN_FIRST upward without an
// upper bound, so a new list constant numbered above it is taken for a WLAN list here, in
// unlockChecksProfile and in backFromListSelect.
bool unlockTaken(int screen)
{
    switch (screen) {
    case SET_SCREEN_NETCFG:
    case SET_SCREEN_WLANCFG:
    case SET_SCREEN_PROFILE_MENU:
    case SET_SCREEN_SECURITY:
    case SET_SCREEN_CTL_FILE:
    case SET_SCREEN_USB:
    case SET_SCREEN_WAVELINK:
        return true;
    case SET_SCREEN_LIST_SELECT:
        return SET_app.listState == SET_LIST_NETWORK_PROFILES || SET_app.listState >= SET_LIST_WLAN_FIRST;
    default:
        return false;
    }
}

// The subset where a locked WLAN profile refuses the unlock. The list of network profiles and the
// system pages are left out, as they do not depend on the profile being edited.
bool unlockChecksProfile(int screen)
{
    return screen == SET_SCREEN_NETCFG || screen == SET_SCREEN_WLANCFG || screen == SET_SCREEN_PROFILE_MENU ||
           (screen == SET_SCREEN_LIST_SELECT && SET_app.listState >= SET_LIST_WLAN_FIRST);
}

void onUnlock(SettingsState *state, RequestList *)
{
    int screen = state->screen;
    if (!unlockTaken(screen))
        return;
    // Pairs with back = 1 further down: the position is pushed here and popped by the rebuilt
    // screen, so the highlight stays on its row.
    SET_pushMenuPos();
    if (unlockChecksProfile(screen) && editedProfileBlocked()) {
        GUI_putPhrasePrompt(5785); // "Profile Blocked!"
        return;
    }
    // Flipped before the screen is built again, so that the builders see the new state. The same
    // key sequence locks again what it unlocked.
    SET_app.unlocked = !SET_app.unlocked;
    std::string text = SET_phrase(SET_app.unlocked ? 5831 : 5830); // "Settings Unlocked!", "Settings Locked!"
    GUI_putPromptKind5(SET_PROMPT_ID_LOCK, SET_PROMPT_LOCK_SECONDS, text.c_str());
    state->back = 1;
    switch (screen) {
    case SET_SCREEN_NETCFG: show(SET_onNetCfg, state); break;
    case SET_SCREEN_WLANCFG: show(SET_onWlanCfg, state); break;
    case SET_SCREEN_PROFILE_MENU: show(SET_onNwkProConfig, state); break;
    case SET_SCREEN_SECURITY: show(SET_onSecConfig, state); break;
    case SET_SCREEN_CTL_FILE: show(SET_onCtlFile, state); break;
    case SET_SCREEN_USB: show(SET_onUsbConfig, state); break;
    case SET_SCREEN_WAVELINK: show(SET_onWavelinkConfig, state); break;
    case SET_SCREEN_LIST_SELECT:
        // Only the list of network profiles is redrawn; for the WLAN value lists the flag and the
        // prompt change and the list on display stays.
        if (SET_app.listState == SET_LIST_NETWORK_PROFILES)
            show(SET_onListSelect, state);
        break;
    default: break;
    }
}

void onDebugLogs(SettingsState *state, RequestList *)
{
    if (state->screen != SET_SCREEN_NETCFG)
        return;
    SET_pushMenuPos();
    SET_request("event=NCEDIT&amp;var=dbglogs&amp;reason=edit");
}

void onClearDebugLogs(SettingsState *, RequestList *) {}

#if KYRU_MODEL_HAS_BLUETOOTH
void onUpdateAudioPath(SettingsState *, RequestList *) { AP_showSelectAudioPath(); }

void onSelectAudioPath(SettingsState *state, RequestList *params)
{
    // A missing or malformed "ap" arrives as -1. onResume then brings the interrupted screen back,
    // or releases the application if that was asked for.
    AP_applySelectedPath(SET_paramInt(params, "ap", -1));
    onResume(state, params);
}
#endif

/* ---- Back ---- */

void backFromBrightness(bool commit)
{
    if (commit) {
        // Makes the new level the one to return to; otherwise onExit would set the display back to
        // the level from before the save.
        SET_app.brightnessAtEntry = SET_app.brightness;
        SET_cache.globalMode.brightness = uint16_t(SET_app.brightness);
        writeGlobalMode();
    } else if (SET_app.brightnessAtEntry >= 0) {
        SET_app.brightness = SET_app.brightnessAtEntry;
        PWR_setBrightness(SET_app.brightness);
    }
}

void backFromRingVolume(bool commit)
{
    // With no type chosen there is no volume to store or restore, and just the shown flag is
    // cleared.
    if (SET_app.volumeType != SET_NO_VOLUME_TYPE) {
        if (commit) {
            AP_applyVolume(SET_app.volumeType, SET_app.volume);
            writeGlobalMode();
            if (SET_app.volumeType == VOLUME_DOCK_RING)
                updateicon();
        } else {
            // Each arrow press has already applied its level, so cancelling means applying the
            // level from entry, not merely skipping the write.
            AP_applyVolume(SET_app.volumeType, SET_app.volumeAtEntry);
        }
    }
    SET_app.volumeShown = 0;
}

void writeWhenAllowed(int (*write)())
{
    // Only the access value 1 lets the write through. SET_settingsAccess answers 0 when the UI
    // settings cannot be read, so that case is refused with the prompt too. What write returns is
    // not looked at.
    if (SET_settingsAccess() == 1)
        write();
    else
        GUI_putPhrasePrompt(350); // "That key is not active here"
}

// These wrappers bind a cached or edited block to the parameterless form that writeWhenAllowed
// takes.
int writeUsb() { return setUSBSettings(&SET_cache.usb); }
int writeWavelink() { return setWavelinkSettings(&SET_work.editedWavelink); }
int writeMisc() { return setMiscSettings(&SET_cache.misc); }

void saveProfilesByEnable()
{
    // Two passes over the profiles: pass 1 saves the enabled ones, pass 0 the disabled ones, so
    // each is saved once. With four profiles enabled as 0, 1, 0, 1 the order is 1, 3, 0, 2.
    for (int pass = 1; pass >= 0; pass--)
        for (int n = 0; n < SET_WLAN_PROFILES; n++)
            if ((SET_work.wlanEnabled[n] != 0) == (pass == 1))
                SET_saveWlanProfile(n, 1);
}

int saveEditedWlanProfile()
{
    int n = SET_work.editedNetworkProfile;
    if (n < 0 || n >= SET_WLAN_PROFILES)
        return 0;
    // The edited copy must be moved into the profile arrays first, because SET_saveWlanProfile is
    // given just the number. The name copy takes the size of the destination, so editedWlanName
    // must be at least as large.
    SET_work.wlanProfiles[n] = SET_work.editedWlan;
    memcpy(SET_work.wlanNames[n], SET_work.editedWlanName, sizeof SET_work.wlanNames[n]);
    SET_saveWlanProfile(n, 0);
    return 1;
}

// Leaves a selection list for the page above it. listState tells which list it was, and so which
// block is written on commit and which builder comes next.
void backFromListSelect(SettingsState *state, bool commit)
{
    int list = SET_app.listState;
    switch (list) {
    case SET_LIST_NETWORK_PROFILES:
        // Saving while locked is refused and the list is shown again. The push makes up for the
        // pop that back = 1, set by onBack, asks for.
        if (commit && !SET_app.unlocked) {
            GUI_putPhrasePrompt(5830); // "Settings Locked!"
            SET_pushMenuPos();
            show(SET_onListSelect, state);
            return;
        }
        if (commit) {
            if (SET_settingsAccess() == 1)
                saveProfilesByEnable();
            else
                GUI_putPhrasePrompt(350);
        }
        SET_app.listState = SET_LIST_NONE;
        show(SET_showSettingsMenu, state);
        return;
    case SET_LIST_DISPLAY_TIMEOUT:
    case SET_LIST_DISPLAY_INDICATOR:
        if (commit)
            writeGlobalMode();
        show(SET_onDisplaySet, state);
        return;
    case SET_LIST_HOME_KEY:
        if (commit)
            writeMisc();
        show(SET_onHomePage, state);
        return;
    case SET_LIST_ANY_KEY_ANSWER:
    case SET_LIST_KEYPAD_TONE:
    case SET_LIST_ALERT_PATTERN:
    case SET_LIST_RING_OUTPUT:
        if (commit) {
            // A regional ring output overrides the choice: 0 is stored whatever was selected.
            if (list == SET_LIST_RING_OUTPUT && SET_app.regionalRingOut)
                SET_cache.globalMode.ringOutput = 0;
            writeGlobalMode();
            if (list == SET_LIST_ALERT_PATTERN)
                updateicon();
        } else if (list == SET_LIST_ALERT_PATTERN) {
            // The pattern was changed in the cache, so a cancel reads the stored block again;
            // otherwise a later writeGlobalMode from another screen would store it.
            reloadGlobalMode();
        }
        show(list == SET_LIST_ANY_KEY_ANSWER ? SET_onKeypadSet : SET_onSoundSet, state);
        return;
    case SET_LIST_USB_DHCP:
        if (commit)
            writeWhenAllowed(writeUsb);
        show(SET_onUsbConfig, state);
        return;
    case SET_LIST_WAVELINK_ENABLE:
    case SET_LIST_WAVELINK_ALTERNATE:
        if (commit)
            writeWhenAllowed(writeWavelink);
        else
            getWavelinkSettings(&SET_work.editedWavelink);
        // On a cancel the edited copy has just been read back from storage, so the page shows the
        // stored values.
        show(SET_onWavelinkConfig, state);
        return;
#if KYRU_MODEL_HAS_BLUETOOTH
    case SET_LIST_BLUETOOTH:
        if (commit && SET_settingsAccess() == 1)
            SET_commitBtEnable();
        else if (commit)
            GUI_putPhrasePrompt(350);
        else
            SET_reloadBtSettings();
        show(SET_onBtSet, state);
        return;
#endif
    default:
        break;
    }
    if (list >= SET_LIST_WLAN_FIRST) {
        if (commit)
            writeWhenAllowed(saveEditedWlanProfile);
        // Returns to the outer list, since the WLAN value list was opened from a profile in it.
        // The named cases have all returned above, so this range test sees only the remaining
        // numbers.
        SET_app.listState = SET_LIST_NETWORK_PROFILES;
        show(SET_onWlanCfg, state);
        return;
    }
    SET_app.listState = SET_LIST_NONE;
}

void backFromStatusPage(SettingsState *state)
{
    // When the statistics were opened by the shortcut there is no status menu to go back to, so
    // the application is released.
    if (SET_app.statsShortcut) {
        releaseApplication();
        return;
    }
    show(SET_onStatus, state);
}

// Goes one level up from the screen on display. The reason is read from the request once, at the
// start, because show passes a fresh request on. Screens without a case stay as they are.
void onBack(SettingsState *state, RequestList *params)
{
#if KYRU_MODEL_HAS_BLUETOOTH
    if (SET_param(params, "stopscan"))
        SET_cancelBtScan();
#endif
    bool commit = committing(params);
    // Tells SET_trackMenuPos that this is a return, so it pops the remembered row instead of
    // pushing one.
    state->back = 1;
    int screen = state->screen;
    // The device information pages have consecutive numbers and share one parent, so a range test
    // replaces a case for each.
    if (screen >= SET_SCREEN_DEVICE_FIRST && screen <= SET_SCREEN_DEVICE_LAST) {
        show(SET_onDevConfig, state);
        return;
    }
    switch (screen) {
    case SET_SCREEN_MAIN:
    case SET_SCREEN_STATUS:
    case SET_SCREEN_MODELINFO:
    case SET_SCREEN_DEVICE_MENU:
    case SET_SCREEN_SYSTEM:
    case SET_SCREEN_PHONE:
        show(SET_showSettingsMenu, state);
        break;
    case SET_SCREEN_RINGS:
    case SET_SCREEN_VOLUMES:
        show(SET_onSoundSet, state);
        break;
    case SET_SCREEN_BRIGHTNESS:
        backFromBrightness(commit);
        show(SET_onDisplaySet, state);
        break;
    case SET_SCREEN_HOMEPAGE:
    case SET_SCREEN_SOUND:
    case SET_SCREEN_DISPLAY:
    case SET_SCREEN_KEYPAD:
#if KYRU_MODEL_HAS_BLUETOOTH
    case SET_SCREEN_BT_MENU:
#endif
    case SET_SCREEN_VAR_INPUT:
        show(SET_onPhoneSet, state);
        break;
    case SET_SCREEN_BACKIMAGE:
        if (commit) {
            // The choice has to be in the cache before the block is written; the status refresh
            // comes last.
            SET_commitBackgroundChoice();
            writeGlobalMode();
            SendMsgToGuiNamedQ(GUI_QUEUE_PATH, GUI_MSG_REFRESH_STATUS, "");
        }
        show(SET_onHomePage, state);
        break;
    case SET_SCREEN_RING_OVERVIEW:
        // Clearing the type keeps a later volume arrow from acting on a volume that is no longer
        // being edited.
        SET_app.volumeType = SET_NO_VOLUME_TYPE;
        show(SET_onRings, state);
        break;
    case SET_SCREEN_RING_LIST:
        if (commit)
            writeGlobalMode();
        else
            reloadGlobalMode();
        SET_app.volumeType = SET_NO_VOLUME_TYPE;
        SET_app.ringListShown = 0;
        // The ring list can be reached from two places, and Back returns to the one it was entered
        // from.
        show(SET_ringsEnteredFromOverview() ? SET_onCurRingtone : SET_onRings, state);
        break;
    case SET_SCREEN_RING_APPLY:
        if (commit) {
            // Marked lines are changed in the cache first and the block is written afterwards; the
            // reverse order would store the old rings.
            SET_applyRingToMarkedLines();
            writeGlobalMode();
        } else {
            reloadGlobalMode();
        }
        show(SET_onSelRingtone, state);
        break;
    case SET_SCREEN_RING_VOLUME:
        backFromRingVolume(commit);
        show(SET_onVolumes, state);
        break;
    case SET_SCREEN_AUTO_LOCK:
        // A negative value means nothing was chosen, so a save without a choice leaves the stored
        // timeout alone. The choice is forgotten on both ways out, so it cannot leak into the next
        // visit.
        if (commit && SET_chosenAutoLock() >= 0) {
            SET_cache.globalMode.autoLockTimeout = uint16_t(SET_chosenAutoLock());
            writeGlobalMode();
        }
        SET_forgetAutoLockChoice();
        show(SET_onKeypadSet, state);
        break;
    case SET_SCREEN_NETCFG:
        if (commit) { // a shared Save key that goes back with "save": the network configuration's Save
            SET_onCfgSave(state, params);
            break;
        }
        SET_markNetworkConfigForReload(); // unsaved edits are dropped
        show(SET_onNwkProConfig, state);
        break;
    case SET_SCREEN_WLANCFG:
        SET_markNetworkConfigForReload(); // unsaved edits are dropped
        show(SET_onNwkProConfig, state);
        break;
    case SET_SCREEN_PROFILE_NAME_INPUT:
        show(SET_onNwkProConfig, state);
        break;
    case SET_SCREEN_STATUS_MESSAGES:
    case SET_SCREEN_NETSTAT:
    case SET_SCREEN_CALLSTAT:
        backFromStatusPage(state);
        break;
    case SET_SCREEN_FIRMWARE:
    case SET_SCREEN_DEBUG:
    case SET_SCREEN_SURVEY:
    case SET_SCREEN_ROAMSTAT:
        stopSurvey();
        show(SET_onStatus, state);
        break;
    case SET_SCREEN_PROFILE_MENU:
        show(SET_onListSelect, state);
        break;
    case SET_SCREEN_SECURITY:
        show(SET_onSystemConfig, state);
        break;
    case SET_SCREEN_LSC_UPDATE - 1:
    case SET_SCREEN_LSC_UPDATE:
    case SET_SCREEN_TRUST_LIST:
    case SET_SCREEN_CTL_FILE:
        show(SET_onSecConfig, state);
        break;
    case SET_SCREEN_USB:
        if (commit)
            writeWhenAllowed(writeUsb);
        show(SET_onSystemConfig, state);
        break;
    case SET_SCREEN_WAVELINK:
        // Compares the copies instead of looking at the reason: a plain Back also sends the event
        // if the saved and edited settings differ.
        if (!SET_sameWavelinkSettings())
            SendResetEventToInit();
        show(SET_onSystemConfig, state);
        break;
#if KYRU_MODEL_HAS_BLUETOOTH
    case SET_SCREEN_BT_DEVICES:
        show(SET_onBtSet, state);
        break;
    case SET_SCREEN_BT_SCAN:
        show(SET_onBtDevList, state);
        break;
#endif
    case SET_SCREEN_NETCFG_INPUT:
        show(SET_onNetCfg, state);
        break;
    case SET_SCREEN_WLANCFG_INPUT:
        show(SET_onWlanCfg, state);
        break;
    case SET_SCREEN_WEP_KEY_INPUT: {
        // Sent as a request instead of through show, because the list needs src and no, which a
        // fresh request lacks. Key 1 goes out as no=0.
        SettingsRequest r = SET_startRequest("event=LISTSELECT&amp;src=wepkeylen");
        SET_addNumber(&r, "no", SET_editedWepKeyNumber() - 1); // the list names keys 0-3
        SET_send(&r);
        break;
    }
    case SET_SCREEN_USB_INPUT:
        // Reads the stored settings over the cache, which drops what was typed in the field.
        getUSBSettings(&SET_cache.usb);
        show(SET_onUsbConfig, state);
        break;
    case SET_SCREEN_WAVELINK_INPUT:
        getWavelinkSettings(&SET_work.editedWavelink);
        show(SET_onWavelinkConfig, state);
        break;
    case SET_SCREEN_SURVEY_DETAIL:
        show(SET_onSurvey, state);
        break;
    case SET_SCREEN_LIST_SELECT:
        backFromListSelect(state, commit);
        break;
    default:
        break;
    }
}

/* ---- the event table ---- */

const SettingsEventEntry kEventTable[] = {
    {"APP_EXIT", onExit},
    {"APP_INIT", onInit},
    {"APP_SUSPEND", onSuspend},
    {"APP_RESUME", onResume},
    {"SETTINGS", SET_showSettingsMenu},
    {"NWKPROCONFIG", SET_onNwkProConfig},
    {"LISTSELECT", SET_onListSelect},
    {"DEVCONFIG", SET_onDevConfig},
    {"DEV_QVXINFO", SET_onDevQvxInfo},
    {"DEV_NETINFO", SET_onDevNetInfo},
    {"DEV_WLANINFO", SET_onDevWlanInfo},
    {"DEV_HTTPINFO", SET_onDevHttpInfo},
    {"DEV_LOCALEINFO", SET_onDevLocaleInfo},
    {"DEV_SECINFO", SET_onDevSecInfo},
    {"DEV_QOSINFO", SET_onDevQosInfo},
    {"DEV_UIINFO", SET_onDevUiInfo},
    {"SECCONFIG", SET_onSecConfig},
    {"CTLFILE", SET_onCtlFile},
    {"CTLERASE", SET_onCtlErase},
    {"TRUSTLIST", SET_onTrustList},
    {"MIC_UPDATE", SET_onMicUpdate},
    {"LSC_UPDATE", SET_onLscUpdate},
    {"LSC_CANCEL", SET_onLscCancel},
    {"LSC_SUBMIT", SET_onLscSubmit},
    {"USBCONFIG", SET_onUsbConfig},
    {"SYSTEMCFG", SET_onSystemConfig},
    {"WVLNKCFG", SET_onWavelinkConfig},
    {"PHONESET", SET_onPhoneSet},
    {"SOUND_SET", SET_onSoundSet},
    {"DISPLAY_SET", SET_onDisplaySet},
    {"KEYPAD_SET", SET_onKeypadSet},
#if KYRU_MODEL_HAS_BLUETOOTH
    {"BT_SET", SET_onBtSet},
    {"BT_DEVLIST", SET_onBtDevList},
    {"BT_SCAN", SET_onBtScan},
    {"STOPSCAN", SET_onStopScan},
    {"PAIR", SET_onPair},
    {"UNPAIR", SET_onUnpair},
    {"SEL_DEV", SET_onSelDev},
    {"CANCEL_KEY", SET_onBtScan},
    {"SUBMIT_KEY", SET_onSubmitKey},
    {"SUBMIT_NAME", SET_onSubmitName},
    {"CANCEL_PAIR", SET_onBtScan},
    {"PAIR_FAIL", SET_onPairFail},
    {"PAIR_DONE", SET_onPairDone},
    {"CONF_UNPAIR", SET_onConfUnpair},
    {"SELECT_AP", onSelectAudioPath},
    {"UPDATE_AP", onUpdateAudioPath},
#endif
    {"RINGS", SET_onRings},
    {"VOLUMES", SET_onVolumes},
    {"DEFAULT_RING", SET_onDefaultRing},
    {"SET_RINGLINE", SET_onSetRingLine},
    {"SETCURSEL", SET_onSetCurSel},
    {"BRIGHTNESS", SET_onBrightness},
    {"HOMEPAGE", SET_onHomePage},
    {"CUR_RINGTONE", SET_onCurRingtone},
    {"SEL_RINGTONE", SET_onSelRingtone},
    {"RINGVOL", SET_onRingVolume},
    {"NETCFG", SET_onNetCfg},
    {"WLANCFG", SET_onWlanCfg},
    {"STATUS", SET_onStatus},
    {"STATUSMSG", SET_onStatusMessages},
    {"NETSTAT", SET_onNetstat},
    {"CALLSTAT", SET_onCallstat},
    {"FIRMVER", SET_onFirmwareVersions},
    {"DEBUGS", SET_onDebugs},
    {"SURVEY", SET_onSurvey},
    {"SURVEYDETAIL", SET_onSurveyDetail},
    {"ROAM", SET_onRoam},
    {"BRI_UP", onBrightnessUp},
    {"BRI_DOWN", onBrightnessDown},
    {"VOL_UP", onVolumeUp},
    {"VOL_DOWN", onVolumeDown},
    {"AUTO_LOCK", SET_onAutoLock},
    {"INPUT", onInput},
    {"BACK", onBack},
    {"KEY_ONHOOK", onOnHook},
    {"CLEAR_NETSTAT", onClearNetstat},
    {"CLEARSTATUS", onClearStatus},
    {"MESSAGES", onMessages},
    {"NCEDIT", SET_onNcEdit},
    {"WLANEDIT", SET_onWlanEdit},
    {"USBEDIT", SET_onUsbEdit},
    {"WVLNKEDIT", SET_onWavelinkEdit},
    {"VAREDIT", SET_onVarEdit},
    {"CFGSAVE", SET_onCfgSave},
    {"NCVALIDATE", SET_onNcValidate},
    {"WLANVALIDATE", SET_onWlanValidate},
    {"USBVALIDATE", SET_onUsbValidate},
    {"WVLNKVALIDATE", SET_onWavelinkValidate},
    {"VARSUBMIT", SET_onVarSubmit},
    {"RING_SELECT", SET_onRingSelect},
    {"AUTOLOCK_SELECT", SET_onAutoLockSelect},
    {"LIST_SELECT", SET_onListSelectDone},
    {"LDK_UNLOCK", onUnlock},
    {"MODELINFO", SET_onModelInfo},
    {"LDK_DBGLOGS", onDebugLogs},
    {"CLEAR_DBGLOGS", onClearDebugLogs},
    {"LDK_REBOOT", SET_onReboot},
    {"NVSAVE", SET_onNvSave},
    {"LDK_FACTRESET", SET_onFactoryResetKey},
    {"FACTRESET", SET_onFactoryReset},
    {"ENTERPIN", SET_onEnterPin},
    {"NOPIN", SET_onNoPin},
    {"CANCEL_PIN", SET_onCancelPin},
    {"SUBMIT_PIN", SET_onSubmitPin},
    {"SUBMIT_PROMPT_PIN", SET_onSubmitPromptPin},
    {"DISMISS_PROMPT_PIN", SET_onDismissPromptPin},
    {"SEL_BACKIMG", SET_onBackgroundImage},
    {nullptr, nullptr},
};
// The last row is the null terminator SET_findEventHandler stops at, so it is not counted.
constexpr int kEventRows = int(sizeof kEventTable / sizeof kEventTable[0]) - 1;
// Adding or removing a row means changing the count here as well. The two figures differ by 16,
// the rows inside the Bluetooth condition; a common row changes both.
static_assert(kEventRows == (KYRU_MODEL_HAS_BLUETOOTH ? 108 : 92), "the model's settings event table");

/* ---- dispatch steps before the table ---- */

int pageRows(int screen) { return screen == SET_SCREEN_NETSTAT ? kNetstatRows : kCallstatRows; }

// Only moves the page number, within 0 and rows / CARD_LINES_PER_PAGE. If a card held 8 lines, the
// 30 netstat rows would give pages 0 to 3 and the 20 callstat rows pages 0 to 2.
void pageList(const char *event)
{
    int screen = SET_state.screen;
    if (screen != SET_SCREEN_NETSTAT && screen != SET_SCREEN_CALLSTAT)
        return;
    if (is(event, "PAGE_UP") && SET_app.page > 0)
        SET_app.page--;
    else if (is(event, "PAGE_DOWN") && SET_app.page < pageRows(screen) / CARD_LINES_PER_PAGE)
        SET_app.page++;
}

/* The card is a soft-key set named by the deck; "card=" keeps it to that parameter alone. */
void postSoftKeys(const char *keys, const char *shift)
{
    std::string text = std::string("card=") + GUI_escapeValue(keys ? keys : "");
    GUI_postRequest(GUI_currentApp(), text.c_str(), "shift", shift, nullptr);
}

void onHilite(RequestList *params)
{
    // The number variant is passed on only while a letters field is being edited; otherwise shift
    // is null.
    postSoftKeys(SET_param(params, "keys"), SET_app.lettersField ? SET_param(params, "num") : nullptr);
}

void onToggle(RequestList *params)
{
    const char *keys = SET_param(params, "keys"), *alpha = SET_param(params, "alpha");
    const char *num = SET_param(params, "num"), *shift = SET_param(params, "shift");
    std::string alphaValue = alpha ? alpha : "", numValue = num ? num : ""; // the posts below may free them
    std::string keysValue = keys ? keys : "";
    // shift tells which set is showing. With alpha=A and num=N, a toggle at shift=N posts KEY_NUM
    // and the keys with shift=A; the next one sees shift=A, posts KEY_ALPHANUM and returns to
    // shift=N. Missing parameters compare as empty strings.
    if (!is(shift ? shift : "", alphaValue.c_str())) {
        GUI_postText(GUI_currentApp(), "event=KEY_NUM");
        postSoftKeys(keysValue.c_str(), alphaValue.c_str());
    } else {
        GUI_postText(GUI_currentApp(), "event=KEY_ALPHANUM");
        postSoftKeys(keysValue.c_str(), numValue.c_str());
    }
}

} // namespace

/* ---- interfaces ---- */

void SET_registerApp()
{
    // Guards the listener against being added twice; the two steps after the block run on every
    // call.
    if (!framework.registered) {
        SET_state.screen = SET_SCREEN_NONE;
        SET_state.back = 0;
        // -1 means no level to restore. With 0, the test in onExit would pass and darken the
        // display at the first exit.
        SET_app.brightnessAtEntry = -1;
        SET_app.volumeType = SET_NO_VOLUME_TYPE;
        GUI_addRequestListener(SET_handleEvent);
        SET_allocFieldValueBuffers();
        framework.registered = true;
    }
    SET_allocMenuPosStack();
    GUI_registerAppName(kTarget);
}

// The request listener. 1 means the event was taken and 0 leaves it to others, which is the answer
// for a different href, a missing event or a name without a row.
int SET_handleEvent(RequestList *params)
{
    const char *href = SET_param(params, "href");
    if (!is(href, kTarget))
        return 0;
    const char *found = SET_param(params, "event");
    if (!found)
        return 0;
    std::string event = found; // what the handlers post may change the request
    // Runs ahead of the lookup and does not end the handling: the table has no PAGE_UP or
    // PAGE_DOWN row, so the search goes on and finds none.
    pageList(event.c_str());
    if (event == "HILITE_VAL") {
        onHilite(params);
        return 1;
    }
    if (event == "TOGGLE") {
        onToggle(params);
        return 1;
    }
    if (event == "KEY_OFFHOOK") {
        // Lifting the handset gives up the application first and then passes the event to call
        // control, whose answer is returned. The headset key below is passed on without a release.
        releaseApplication();
        return SK_handleEvent("KEY_OFFHOOK", nullptr);
    }
    if (event == "KEY_HEADHOOK")
        return SK_handleEvent("KEY_HEADHOOK", nullptr);
    // A pending reboot question gets the event before the table, so its answer does not start an
    // ordinary handler.
    if (SET_onRebootConfirmation(event.c_str()))
        return 1;
    const SettingsEventEntry *row = SET_findEventHandler(kEventTable, event.c_str());
    if (!row)
        return 0;
    row->handler(&SET_state, params);
    return 1;
}

// Exact, case-sensitive search from the top; the first of two equal names would win. The table
// must end with a null name, as there is no other bound. A null table or event finds nothing.
const SettingsEventEntry *SET_findEventHandler(const SettingsEventEntry *table, const char *event)
{
    if (!table || !event)
        return nullptr;
    for (const SettingsEventEntry *row = table; row->name; row++)
        if (strcmp(row->name, event) == 0)
            return row;
    return nullptr;
}

const SettingsEventEntry *SET_eventTable() { return kEventTable; }
int SET_eventTableRows() { return kEventRows; }

// Keeps the position stack in step with the way the user moves: forward pushes, a return pops.
// back is used up by the call, so it must be set again before each return.
void SET_trackMenuPos(SettingsState *state)
{
    if (!state->back) {
        SET_pushMenuPos();
        return;
    }
    state->back = 0;
    SET_popMenuPos();
}

// Builds the current screen again, for example after a suspension. It does not set back itself;
// onResume and onInput do so beforehand. The request argument is ignored, and a screen without a
// case is left alone.
void SET_rebuildScreen(SettingsState *state, RequestList *)
{
    int screen = state->screen;
    if (screen >= SET_SCREEN_DEVICE_FIRST && screen <= SET_SCREEN_DEVICE_LAST) {
        // Indexed by distance from SET_SCREEN_DEVICE_FIRST, so the order must match the screen
        // numbers: offset 0 is SET_onDevQvxInfo, offset 7 SET_onDevUiInfo. A new device page needs
        // its entry here, or the range runs past the array.
        static const SettingsHandler pages[] = {SET_onDevQvxInfo, SET_onDevNetInfo,    SET_onDevWlanInfo,
                                                SET_onDevHttpInfo, SET_onDevLocaleInfo, SET_onDevSecInfo,
                                                SET_onDevQosInfo,  SET_onDevUiInfo};
        show(pages[screen - SET_SCREEN_DEVICE_FIRST], state);
        return;
    }
    switch (screen) {
    case SET_SCREEN_MAIN: show(SET_showSettingsMenu, state); break;
    case SET_SCREEN_RINGS: show(SET_onRings, state); break;
    case SET_SCREEN_VOLUMES: show(SET_onVolumes, state); break;
    case SET_SCREEN_BRIGHTNESS: show(SET_onBrightness, state); break;
    case SET_SCREEN_HOMEPAGE: show(SET_onHomePage, state); break;
    case SET_SCREEN_BACKIMAGE: show(SET_onBackgroundImage, state); break;
    case SET_SCREEN_RING_OVERVIEW: show(SET_onCurRingtone, state); break;
    case SET_SCREEN_RING_LIST: show(SET_onSelRingtone, state); break;
    // This screen and the volume screen below are rebuilt from kept state, not from a request, so
    // they do not go through show.
    case SET_SCREEN_RING_APPLY: SET_showRingApply(state); break;
    case SET_SCREEN_RING_VOLUME: SET_showRingVolumeOfType(state, SET_app.volumeType); break;
    case SET_SCREEN_AUTO_LOCK: show(SET_onAutoLock, state); break;
    case SET_SCREEN_NETCFG: show(SET_onNetCfg, state); break;
    case SET_SCREEN_WLANCFG: show(SET_onWlanCfg, state); break;
    case SET_SCREEN_STATUS: show(SET_onStatus, state); break;
    case SET_SCREEN_STATUS_MESSAGES: show(SET_onStatusMessages, state); break;
    case SET_SCREEN_NETSTAT: show(SET_onNetstat, state); break;
    case SET_SCREEN_CALLSTAT: show(SET_onCallstat, state); break;
    case SET_SCREEN_MODELINFO: show(SET_onModelInfo, state); break;
    case SET_SCREEN_FIRMWARE: show(SET_onFirmwareVersions, state); break;
    case SET_SCREEN_DEBUG: show(SET_onDebugs, state); break;
    case SET_SCREEN_PROFILE_MENU: show(SET_onNwkProConfig, state); break;
    case SET_SCREEN_DEVICE_MENU: show(SET_onDevConfig, state); break;
    case SET_SCREEN_SECURITY: show(SET_onSecConfig, state); break;
    case SET_SCREEN_TRUST_LIST: show(SET_onTrustList, state); break;
    case SET_SCREEN_CTL_FILE: show(SET_onCtlFile, state); break;
    case SET_SCREEN_USB: show(SET_onUsbConfig, state); break;
    case SET_SCREEN_SYSTEM: show(SET_onSystemConfig, state); break;
    case SET_SCREEN_WAVELINK: show(SET_onWavelinkConfig, state); break;
    case SET_SCREEN_PHONE: show(SET_onPhoneSet, state); break;
    case SET_SCREEN_SOUND: show(SET_onSoundSet, state); break;
    case SET_SCREEN_DISPLAY: show(SET_onDisplaySet, state); break;
    case SET_SCREEN_KEYPAD: show(SET_onKeypadSet, state); break;
#if KYRU_MODEL_HAS_BLUETOOTH
    case SET_SCREEN_BT_MENU: show(SET_onBtSet, state); break;
    case SET_SCREEN_BT_DEVICES: show(SET_onBtDevList, state); break;
    case SET_SCREEN_BT_SCAN: show(SET_onBtScan, state); break;
#endif
    // Input fields are not reopened: the page behind them is shown and the typed text is lost. The
    // extra pop removes the position that belongs to the field, so the page's own is next on the
    // stack.
    case SET_SCREEN_NETCFG_INPUT:
        SET_popMenuPos();
        show(SET_onNetCfg, state);
        break;
    case SET_SCREEN_WLANCFG_INPUT:
    case SET_SCREEN_WEP_KEY_INPUT:
    case SET_SCREEN_PROFILE_NAME_INPUT:
        SET_popMenuPos();
        show(SET_onWlanCfg, state);
        break;
    case SET_SCREEN_USB_INPUT:
        // The page reads the cache, so the stored USB settings must be back in it before the
        // builder runs.
        getUSBSettings(&SET_cache.usb);
        SET_popMenuPos();
        show(SET_onUsbConfig, state);
        break;
    case SET_SCREEN_WAVELINK_INPUT:
        SET_popMenuPos();
        getWavelinkSettings(&SET_work.editedWavelink);
        show(SET_onWavelinkConfig, state);
        break;
    case SET_SCREEN_SURVEY: show(SET_onSurvey, state); break;
    case SET_SCREEN_SURVEY_DETAIL: show(SET_onSurveyDetail, state); break;
    case SET_SCREEN_ROAMSTAT: show(SET_onRoam, state); break;
    case SET_SCREEN_LIST_SELECT: show(SET_onListSelect, state); break;
    default: break;
    }
}

int SET_isUnlocked() { return SET_app.unlocked; }

int SET_settingsAccess()
{
    UISettings ui;
    memset(&ui, 0, sizeof ui);
    // Unreadable settings answer 0, which the callers here treat as no access, since they compare
    // with 1.
    if (getUISettings(&ui) != 1)
        return 0;
    return ui.settingsAccess;
}

// Only sets the order; it takes effect at the next APP_RESUME, which clears it.
void SET_setReleaseOnResume(int on) { SET_app.releaseOnResume = on; }

WlanAdapter *SET_wlanAdapter() { return framework.adapter; }

/* ---- request texts ---- */

SettingsRequest SET_startRequest(const char *fixed)
{
    // The fixed part is added as it stands, without escaping, so it must already be in request
    // form.
    SettingsRequest r{std::string(), false};
    SET_addText(&r, fixed);
    return r;
}

void SET_addText(SettingsRequest *r, const char *fixed)
{
    if (r->cut || !fixed)
        return;
    size_t n = strlen(fixed);
    // A piece goes in whole or not at all, and one byte is kept for the terminator: with a size of
    // 1024 and 1000 characters present, 23 more fit and 24 do not. Once cut is set, later pieces
    // are dropped even if they would fit, so no parameter is ever half written.
    if (r->text.size() + n >= SET_REQUEST_BUFFER_SIZE) {
        r->cut = true;
        return;
    }
    r->text += fixed;
}

void SET_addValue(SettingsRequest *r, const char *name, const char *value)
{
    // The value is escaped so that its own separators cannot start a new parameter; the name is
    // not, so it must be a plain word. A null value is sent as empty.
    std::string piece = std::string("&amp;") + name + "=" + GUI_escapeValue(value ? value : "");
    SET_addText(r, piece.c_str());
}

void SET_addValue(SettingsRequest *r, const char *name, const std::string &value)
{
    SET_addValue(r, name, value.c_str());
}

void SET_addNumber(SettingsRequest *r, const char *name, long value)
{
    std::string piece = std::string("&amp;") + name + "=" + std::to_string(value);
    SET_addText(r, piece.c_str());
}

void SET_send(SettingsRequest *r)
{
    // A cut request is still sent, with the parameters that fitted; the log line is the only sign
    // of it.
    if (r->cut)
        kyru_syslog(LOG_WARNING, "settings: request cut to %zu bytes\n", r->text.size());
    const char *out = r->text.c_str();
    // Between APP_INIT and APP_EXIT the text goes out from the shared buffer, which the next
    // SET_send overwrites. Outside that time the string's own text is used.
    if (SET_app.requestBuffer) {
        kyru_copy(SET_app.requestBuffer, SET_REQUEST_BUFFER_SIZE, out);
        out = SET_app.requestBuffer;
    }
    SET_request(out);
}

void SET_post(const char *fixed) { SET_request(fixed); }

std::string SET_phrase(int phrase)
{
    // Starts empty, so a lookup that writes nothing gives an empty string, and the last byte is
    // forced to zero in case the phrase fills the buffer.
    char text[KYRU_PHRASE_BUFFER_SIZE] = "";
    GUI_lookupPhraseByIndex(phrase, text);
    text[sizeof text - 1] = '\0';
    return text;
}

std::string SET_phraseNumber(int phrase, int number) { return APPS_phraseWithNumber(phrase, number); }

// Returns the pointer held by the list, not a copy: it must not outlive the list. SET_handleEvent
// copies the event name for this reason.
const char *SET_param(RequestList *params, const char *name)
{
    return params ? static_cast<const char *>(GUI_listGet(params, name)) : nullptr;
}

int SET_paramInt(RequestList *params, const char *name, int fallback)
{
    const char *text = SET_param(params, name);
    if (!text || !*text)
        return fallback;
    char *end = nullptr;
    long value = strtol(text, &end, 10);
    // The whole text must be a decimal number: "12" gives 12, while "12x", an empty text and a
    // missing parameter give the fallback.
    return end && *end == '\0' ? int(value) : fallback;
}

/* ---- what the spine and the other applications ask ---- */

int SET_isPhoneSettingsScreen() { return SET_state.screen == SET_SCREEN_PHONE; }
int SET_isStatusScreen() { return SET_state.screen == SET_SCREEN_STATUS; }
int SET_ringTypeListShown() { return SET_app.ringListShown.load(); }
int SET_ringVolumeShown() { return SET_app.volumeShown.load(); }
// True from start to exit, also while suspended, whereas SET_inFront is true only while the
// application is not suspended.
int SET_isBusy() { return SET_app.active || SET_app.suspended; }
int SET_inFront() { return SET_app.active.load(); }
/* Suspended behind a call, its screen keeps the body layer up. */
int SET_backgroundFlag() { return SET_app.suspended.load(); }
int SET_shortcutMarker() { return SET_app.statsShortcut.load(); }
void SET_setShortcutMarker(int on) { SET_app.statsShortcut = on ? 1 : 0; }
void SET_setInitFlag(bool on) { SET_app.initFlag = on ? 1 : 0; }

// Answers -1 if no paged list is in front, 0 on the first page, 1 on the last and 2 in between.
// With last = 3, pages 0, 1, 2, 3 give 0, 2, 2, 1. The first page is tested first, so a list of
// one page answers 0.
int SET_listPagePosition()
{
    int screen = SET_state.screen;
    if (!SET_app.active || (screen != SET_SCREEN_NETSTAT && screen != SET_SCREEN_CALLSTAT))
        return -1;
    int last = pageRows(screen) / CARD_LINES_PER_PAGE;
    if (SET_app.page <= 0)
        return 0;
    return SET_app.page >= last ? 1 : 2;
}

// Puts the module back to its state before registration, including the adapter that a normal exit
// keeps open. holdsAppPointer stays set, since the registered address remains the same.
void SET_resetForTest()
{
    if (framework.registered)
        GUI_removeRequestListener(SET_handleEvent);
    // Freed here and set to null further down; after a normal exit both are null already, which
    // free accepts.
    free(SET_app.requestBuffer);
    free(SET_app.scratch);
    if (framework.adapter)
        wlanAdapter_close(framework.adapter);
    // Lets the next SET_registerApp add the listener again, after it was removed above.
    framework.registered = false;
    framework.adapter = nullptr;
    SET_state.screen = SET_SCREEN_NONE;
    SET_state.back = 0;
    SET_app.app = nullptr;
    SET_app.active = 0;
    SET_app.suspended = 0;
    SET_app.releaseOnResume = 0;
    SET_app.statsShortcut = 0;
    SET_app.listState = SET_LIST_NONE;
    SET_app.surveyRunning = 0;
    SET_app.volumeType = SET_NO_VOLUME_TYPE;
    SET_app.volumeAtEntry = SET_app.volume = SET_app.volumeMax = 0;
    SET_app.brightnessAtEntry = -1;
    SET_app.brightness = 0;
    SET_app.page = 0;
    SET_app.lettersField = 0;
    SET_app.ringListShown = 0;
    SET_app.volumeShown = 0;
    SET_app.unlocked = 0;
    SET_app.loginStart = 0;
    SET_app.initFlag = 0;
    SET_app.textDump = 0;
    SET_app.regionalRingOut = 0;
    SET_app.requestBuffer = nullptr;
    SET_app.scratch = nullptr;
    // Emptied lines are filled with the default phrase again at the next APP_INIT.
    memset(SET_app.statusLines, 0, sizeof SET_app.statusLines);
    SET_resetPhoneForTest();
    SET_resetMenusForTest();
    SET_resetStatusForTest();
    SET_resetNetcfgForTest();
    SET_resetMenuPosForTest();
}
