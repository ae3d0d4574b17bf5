// The volume application "volume": the volume keys open it on the volume of the moment (the call's
// path in a call, else the ringer or the dock ring), step the level, and leave it saved.
#include "gui/apps/audio_path.h"

#include "gui/apps/apps_seam.h"
#include "gui/base/strutil.h"
#include "gui/device/platform_state.h"
#include "gui/apps/config_cache.h"
#include "gui/apps/home.h"
#include "gui/apps/media.h"
#include "gui/apps/phrase_number.h"
#include "gui/render/lang.h"
#include "gui/engine/prompt_stack.h"
#include "kyru/audio.h"
#include "kyru/callctl.h"
#include "kyru/device.h"
#include "kyru/guivar.h"
#include "kyru/settings.h"
#include "kyru/status.h"
#include "kyru/task.h"
#include "platform/field.h"

#include <cstdio>
#include <cstring>
#include <string>

// Runs the volume card from request events: AP_handleVolumeEvent takes those whose href is
// "volume" and hands them to the handlers above it. AP_volume carries the type, level, maximum and
// pending key from one event to the next. AP_selectVolumeType has to fill the first three before a
// key steps the level or the card is drawn, which APP_INIT and APP_RESUME both see to. Level steps
// are applied at once through AP_setVolumeByType, while the ringer's vibrate and silent modes live
// in SET_cache.globalMode and are written out on leaving.
VolumeAppState AP_volume;

namespace {

constexpr uint32_t kRtpOutOrIn = 0x02 | 0x04;
constexpr int kPulseTicks = 25; /* 250 ms */
constexpr int kToneUp = 22;
constexpr int kToneDown = 23;
constexpr int kToneMs = 150;

bool is(const char *event, const char *name) { return strcmp(event, name) == 0; }

const char *param(RequestList *request, const char *name)
{
    return static_cast<const char *>(GUI_listGet(request, name));
}

bool ringTypes() { return AP_volume.type == VOLUME_RINGER || AP_volume.type == VOLUME_DOCK_RING; }

int titlePhrase(int type)
{
    switch (type) {
    case VOLUME_RINGER: return 5734;
    case VOLUME_SPEAKER: return 5732;
    case VOLUME_HANDSET: return 5733;
    case VOLUME_HEADSET: return 5956;
    case VOLUME_DOCK_SPEAKER: return 5958;
    default: return 5957;
    }
}

// The buffer starts empty and is terminated by hand after the lookup, so the text is always a
// bounded string. It is escaped because it becomes a value inside a request.
std::string phraseText(int phrase)
{
    char text[KYRU_PHRASE_BUFFER_SIZE] = "";
    GUI_lookupPhraseByIndex(phrase, text);
    text[sizeof text - 1] = '\0';
    return GUI_escapeValue(text);
}

// A ringing call does not count by itself, so the keys still reach the ringer then; an RTP stream
// in either direction counts even when the call state is idle.
bool inCall()
{
    if (!MED_isCallIdle() && getCurrentCallState() != KYRU_CALL_RINGING)
        return true;
    StatusInfo status{};
    getStatusInfo(&status);
    return (status.flags & kRtpOutOrIn) != 0;
}

/* The application manager frees the record when it releases the application, and requests queued
 * before that may still arrive: the record is looked up, never kept across requests. */
void post(const char *text)
{
    if (AppRecord *app = GUI_findApp("volume"))
        GUI_postText(app, text);
}

void writeSettings() { setGlobalModeSettings(&SET_cache.globalMode); }

// Blocks the calling thread for the whole pulse, so the key's remaining work, such as redrawing
// the card, waits for it.
void pulseVibrator()
{
    devicePowerCtrl(KYRU_POWER_CHANNEL_VIBRATOR, 1);
    NU_Sleep(kPulseTicks);
    devicePowerCtrl(KYRU_POWER_CHANNEL_VIBRATOR, 0);
}

// The event must start with "KEY_", which isDialKey has checked: "KEY_5" is kept as
// "event=DIGIT5", "KEY_STAR" as "event=STAR".
void rememberKey(const char *event)
{
    std::string name = event + 4; // after "KEY_"
    if (name.size() == 1)
        name = "DIGIT" + name;
    snprintf(AP_volume.pendingEvent, sizeof AP_volume.pendingEvent, "event=%s", name.c_str());
}

bool isDialKey(const char *event)
{
    if (is(event, "KEY_STAR") || is(event, "KEY_POUND"))
        return true;
    // The checks run left to right and stop at the first failure, so event[5] is read only after a
    // digit at event[4]; "KEY_5" passes, "KEY_55" does not.
    return strncmp(event, "KEY_", 4) == 0 && event[4] >= '0' && event[4] <= '9' && event[5] == '\0';
}

int onInit()
{
    AP_volume.app = GUI_currentApp();
    GUI_holdAppPointer(&AP_volume.app); // its release must not leave this pointing at freed memory
    AP_volume.inFront = 1;
    AP_selectVolumeType();
    if (ringTypes()) {
        if (GUI_getSettingsAccess() == 0) {
            GUI_putPhrasePrompt(350); // "That key is not active here"
            post("event=APP_RELEASE");
            return 1;
        }
        // The key tone is left out while the phone rings.
        if (getCurrentCallState() != KYRU_CALL_RINGING)
            AUD_KeyPadTone_Start(kToneUp, kToneMs);
    }
    AP_showVolumeCard();
    return 1;
}

/* Below level 0 the ringer goes to vibrate only, then silent. */
void ringerBelowZero()
{
    // Two flags hold three modes: both clear is ringing, silentMode alone is vibrate,
    // ledIndicatorOff alone is silent. Once silent, neither branch matches and further presses
    // change nothing.
    GlobalModeSettings &mode = SET_cache.globalMode;
    if (!mode.silentMode && !mode.ledIndicatorOff) {
        mode.silentMode = 1;
        updateicon();
        pulseVibrator();
    } else if (mode.silentMode == 1) {
        mode.ledIndicatorOff = 1;
        mode.silentMode = 0;
        updateicon();
    }
}

int onVolumeDown()
{
    AP_volume.level--;
    if (AP_volume.level < 0) {
        AP_volume.level = 0;
        if (AP_volume.type == VOLUME_RINGER)
            ringerBelowZero();
    }
    AP_setVolumeByType(AP_volume.type, AP_volume.level);
    if (ringTypes())
        AUD_KeyPadTone_Start(kToneDown, kToneMs);
    if (AP_volume.type == VOLUME_DOCK_RING && AP_volume.level == 0)
        updateicon();
    AP_showVolumeCard();
    return 1;
}

/* Silent goes back to vibrate, vibrate back to ringing; only a ringing ringer gets louder. */
int onVolumeUp()
{
    // Leaving silent or vibrate uses up the key press without touching the level. From ringer
    // level 1, three presses down give level 0, vibrate, silent; three up give vibrate, ringing at
    // level 0, then level 1.
    GlobalModeSettings &mode = SET_cache.globalMode;
    if (AP_volume.type == VOLUME_RINGER && mode.ledIndicatorOff) {
        mode.ledIndicatorOff = 0;
        mode.silentMode = 1;
        updateicon();
        pulseVibrator();
    } else if (AP_volume.type == VOLUME_RINGER && mode.silentMode == 1) {
        mode.silentMode = 0;
        updateicon();
    } else {
        if (AP_volume.level < AP_volume.maximum)
            AP_volume.level++;
        AP_volume.lastUpLevel = AP_volume.level;
        AP_setVolumeByType(AP_volume.type, AP_volume.level);
        // Level 1 after a step up means the dock ring was at 0, shown as silent, so the icon has
        // to change.
        if (AP_volume.type == VOLUME_DOCK_RING && AP_volume.level == 1)
            updateicon();
    }
    if (ringTypes())
        AUD_KeyPadTone_Start(kToneUp, kToneMs);
    AP_showVolumeCard();
    return 1;
}

int onExit()
{
    AP_volume.inFront = 0;
    GUI_postText(nullptr, "href=volume&amp;card=volkeys");
    // A dial key that closed the card is passed on to the home application here, then cleared so
    // that the next exit does not send it again.
    if (AP_volume.pendingEvent[0]) {
        GUI_postText(GUI_homeApp(), AP_volume.pendingEvent);
        AP_volume.pendingEvent[0] = '\0';
    }
    writeSettings();
    AP_volume.app = nullptr; // the application manager frees the record
    return 1;
}

} // namespace

void AP_registerVolumeApp()
{
    GUI_addRequestListener(AP_handleVolumeEvent);
    GUI_registerAppName("volume");
}

void AP_selectVolumeType()
{
    VolumeAppState &v = AP_volume;
    // Reset on each call, since an earlier dock selection may have left 10 here.
    v.maximum = 6;
    if (inCall()) {
        switch (AP_currentPath()) {
        case AUDIO_PATH_SPEAKER: v.type = VOLUME_SPEAKER; break;
        case AUDIO_PATH_HEADSET: v.type = VOLUME_HEADSET; break;
        case AUDIO_PATH_DOCK_SPEAKER: v.type = VOLUME_DOCK_SPEAKER; v.maximum = 10; break;
        default: v.type = VOLUME_HANDSET; break;
        }
    } else if (AP_isDocked()) {
        v.type = VOLUME_DOCK_RING;
        v.maximum = 10;
    } else {
        v.type = VOLUME_RINGER;
    }
    int level = AUD_getVolume(v.type);
    // The stored level is forced into range: with a maximum of 6, -1 becomes 0 and 9 becomes 6.
    v.level = level < 0 ? 0 : level > v.maximum ? v.maximum : level;
}

void AP_showVolumeCard()
{
    const VolumeAppState &v = AP_volume;
    const GlobalModeSettings &mode = SET_cache.globalMode;
    char text[512];
    int n = snprintf(text, sizeof text, "card=volume&amp;back=%s&amp;vol=%s&amp;volume=%d", AP_volumeImageName(v.type),
                     phraseText(titlePhrase(v.type)).c_str(), v.level);
    std::string tail;
    // In vibrate or silent the card gets a maximum of 0 and a word in place of the number.
    if (v.type == VOLUME_RINGER && (mode.silentMode || mode.ledIndicatorOff))
        tail = "&amp;max=0&amp;level=" + phraseText(mode.silentMode ? 5946 : 5952); // "Vibrate", "Silent"
    else if (v.type == VOLUME_DOCK_RING && v.level == 0)
        tail = "&amp;max=" + std::to_string(v.maximum) + "&amp;level=" + phraseText(5952);
    else
        tail = "&amp;max=" + std::to_string(v.maximum) + "&amp;level=" +
               GUI_escapeValue(APPS_phraseWithNumber(5730, v.type == VOLUME_DOCK_RING ? v.level : v.level + 1));
    // The tail is added only if the first part fitted, which keeps the remaining size from
    // wrapping around.
    if (n > 0 && size_t(n) < sizeof text)
        kyru_copy(text + n, sizeof text - size_t(n), tail.c_str());
    post(text);
}

// Returns 1 for a handled event and 0 otherwise; a dial key also returns 0, although it closes the
// card.
int AP_handleVolumeEvent(RequestList *request)
{
    const char *href = param(request, "href");
    const char *found = param(request, "event");
    if (!href || strcmp(href, "volume") != 0 || !found)
        return 0;
    std::string name = found; // the request may change while this runs
    const char *event = name.c_str();
    if (is(event, "APP_INIT"))
        return onInit();
    if (isDialKey(event)) {
        writeSettings();
        post("event=APP_RELEASE");
        rememberKey(event);
        return 0;
    }
    if (is(event, "KEY_ACCEPT")) {
        writeSettings();
        AP_volume.inFront = 0;
        post("card=volkeys");
        post("event=APP_RELEASE");
        return 1;
    }
    // Cancelling does not undo level steps, which were applied as the keys were pressed.
    if (is(event, "APP_SUSPEND") || is(event, "CANCEL")) {
        AP_volume.inFront = 0;
        post("card=volkeys");
        post("event=APP_RELEASE");
        return 1;
    }
    if (is(event, "APP_EXIT"))
        return onExit();
    if (is(event, "APP_RESUME")) {
        // The call, audio path or dock may have changed while suspended, so type and level are
        // chosen afresh before drawing.
        AP_selectVolumeType();
        AP_volume.inFront = 1;
        AP_showVolumeCard();
        return 1;
    }
    if (is(event, "KEY_VOL_DOWN"))
        return onVolumeDown();
    if (is(event, "KEY_VOL_UP"))
        return onVolumeUp();
    return 0;
}

// Resets only the two state records; SET_cache keeps whatever modes a test left in it.
void AP_resetForTest()
{
    AP_state.headsetPlugged = 0;
    AP_state.restorePath = -1;
    AP_state.docked = 0;
    AP_state.pendingDefault = AP_NO_PENDING_PATH;
    AP_state.saveCountdown = 0;
    AP_volume = VolumeAppState{};
}
