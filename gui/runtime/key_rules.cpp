// The GUI thread's own key rules, applied before a key reaches the dispatcher: the volume keys on a
// Bluetooth headset, the ringing call, push-to-talk, the speaker toggle, the unlock sequence and the
// locked keypad.
#include "gui/apps/apps_seam.h"
#include "gui/apps/audio_path.h"
#include "gui/apps/audio_path_model.h"
#include "gui/apps/media.h"
#include "gui/apps/home.h"
#include "kyru/device.h"
#include "gui/runtime/events.h"
#include "kyru/audio.h"
#include "kyru/guivar.h"
#include "gui/engine/engine.h"
#include "gui/engine/prompt_stack.h"
#include "gui/engine/regions.h"
#include "gui/render/lang.h"
#include "gui/runtime/gui_thread.h"
#include "gui/runtime/keys.h"
#include "gui/runtime/runtime_seam.h"
#include "gui/runtime/settings_view.h"
#include "gui/services/services_seam.h"
#include "kyru/settings.h"
#include "kyru/guimsg.h"
#include "kyru/callctl.h"
#include "kyru/initclient.h"

#include <cstring>

namespace {

constexpr int kPathHandset = 0;
constexpr int kPathSpeaker = 2;
constexpr int kPathDockSpeaker = 6;
constexpr int kPathBluetoothHeadset = 7;
constexpr int kPttHoldCounts[] = {0, 1, 4, 8, 12, 16};

struct KeyRules {
    bool pttUrlSet = false;
    bool pttDownSent = false;
    int pttRepeats = 0;
    int speakerCount = 0; /* repeats of the held speaker key */
};
KeyRules rules;

bool isVolumeKey(int key) { return key == KEY_VOL_UP || key == KEY_VOL_DOWN; }

int pttHoldCount()
{
    int index = 0;
    SETV_pttHoldIndex(&index);
    int n = int(sizeof kPttHoldCounts / sizeof kPttHoldCounts[0]);
    return kPttHoldCounts[index < 0 ? 0 : index >= n ? n - 1 : index];
}

/* The speaker key on the first repeat (held) or on its release. */
void speakerToggle(int code, int callState)
{
    int &count = rules.speakerCount;
    if (AP_speakerKeyOffersChoice(GUI_headsetPlugged())) {
        if (count == 1) {
            AP_showSelectAudioPath();
            count++;
        }
        return;
    }
    if (callState == KYRU_CALL_RINGING)
        return;
    UISettings ui;
    memset(&ui, 0, sizeof ui);
    if (getUISettings(&ui) == 1 && ui.speakerDisabled) {
        if (count == 1)
            GUI_putPhrasePrompt(145); // "Key Is Not Active"
        return;
    }
    bool docked = AP_isDocked();
    if (AP_currentPath() == (docked ? kPathDockSpeaker : kPathSpeaker)) {
        if (count == 1) {
            AP_selectHandsetPath();
            if (!docked)
                AP_noteAudioPath(kPathHandset);
            GUI_putPhrasePrompt(6011); // "Speaker Disabled"
            count++;
        } else if (code == GUI_MSG_KEY_UP && count == 0) {
            GUI_sendPhrasePrompt(6133); // "Press and Hold to Deactivate"
        }
    } else if (count == 1 && docked) {
        count++;
    } else if (count == 1) {
        AUD_setAudioPath(kPathSpeaker);
        AP_noteAudioPath(kPathSpeaker);
        GUI_putPhrasePrompt(6012); // "Speaker Enabled"
        if (MED_isCallIdle())
            AUD_FullBattery_Start();
        count++;
    } else if (code == GUI_MSG_KEY_UP && count == 0) {
        GUI_sendPhrasePrompt(6134); // "Press and Hold to Activate"
    }
    updateicon();
}

/* Rule 4: the speaker key switches the speaker when held, and says so when only tapped. Always
 * consumed. */
bool speakerRule(int code, int callState)
{
    if (code == GUI_MSG_KEY_REPEAT)
        rules.speakerCount++;
    if (rules.speakerCount == 1 || code == GUI_MSG_KEY_UP)
        speakerToggle(code, callState);
    if (code != GUI_MSG_KEY_REPEAT)
        rules.speakerCount = 0;
    return true;
}

/* Rule 2: a call is ringing. True when the message is consumed. */
bool ringingRule(int code, int key)
{
    bool docked = AP_isDocked();
    if (code == GUI_MSG_KEY_DOWN && (key == KEY_ONHOOK || (isVolumeKey(key) && !docked))) {
        AUD_MT_StopRinger();
        char text[96];
        GUI_lookupPhraseByIndex(5944, text); // "Ringer Off!"
        GUI_putPromptMessage(GUI_PROMPT_KIND_RINGER, GUI_PROMPT_ID_SHORT, GUI_PROMPT_MASK_EXACT, 2, 0, text);
    }
    int anyKey = 0;
    SETV_anyKeyAnswer(&anyKey);
    if (anyKey) {
        bool home = GUI_isHomeInFront();
        if (home && key != KEY_SOFT1 && key != KEY_SOFT2 && key != KEY_ONHOOK) {
            if (code == GUI_MSG_KEY_DOWN)
                SK_handleEvent("ANYKEY", nullptr);
            return true;
        }
    } else if (!docked && isVolumeKey(key)) {
        return true;
    }
    GUI_longPressTimers(code, key);
    return false;
}

/* Rule 3: push-to-talk while the keypad is not locked. True when consumed. */
bool pushToTalkRule(int code)
{
    if (code == GUI_MSG_KEY_DOWN) {
        URLSettings url;
        memset(&url, 0, sizeof url);
        getURLSettings(&url);
        rules.pttUrlSet = url.pttUrl[0] != '\0';
    }
    if (XSVC_stateFlag())
        return false;
    if (!rules.pttUrlSet) {
        if (code == GUI_MSG_KEY_DOWN && MED_isCallIdle()) {
            SK_handleEvent("PTT_DOWN", nullptr);
            rules.pttDownSent = true;
        } else if (code == GUI_MSG_KEY_UP && rules.pttDownSent) {
            SK_handleEvent("PTT_UP", nullptr);
            rules.pttDownSent = false;
        }
        return true;
    }
    int hold = pttHoldCount();
    if (code == GUI_MSG_KEY_REPEAT)
        rules.pttRepeats++;
    if ((code == GUI_MSG_KEY_REPEAT && hold != 0 && rules.pttRepeats == hold) ||
        (code == GUI_MSG_KEY_UP && hold == 0))
        GUI_dispatchMessage(GUI_MSG_KEY_DOWN, KEY_PTT);
    else if (code == GUI_MSG_KEY_UP && hold != 0 && rules.pttRepeats < hold)
        GUI_sendPhrasePrompt(6134); // "Press and Hold to Activate"
    if (code != GUI_MSG_KEY_REPEAT)
        rules.pttRepeats = 0;
    return true;
}

/* Rule 5.1: the unlock sequence. */
void unlockSequence(int code, int key)
{
    if (code != GUI_MSG_KEY_UP)
        return;
    if (GUI_unlockState() == GUI_UNLOCK_WAIT_KEY) {
        if (key == KEY_SOFT2) {
            GUI_postForCurrent("card=keyunlockconfirm");
            GUI_setUnlockState(GUI_UNLOCK_WAIT_CONFIRM);
        } else {
            GUI_sendPhrasePrompt(5687); // "Press Unlock"
        }
        return;
    }
    GUI_setUnlockState(GUI_UNLOCK_NONE);
    if (key == KEY_SOFT1) {
        GUI_postForCurrent("event=KEYPAD_CONFIRM");
    } else {
        GUI_bodyForgetPosition();
        GUI_postForCurrent("card=keyunlock");
    }
}

} // namespace

bool GUI_applyKeyRules(int code, int key)
{
    // A new key press or release ends what a held key asked to repeat.
    if (code == GUI_MSG_KEY_DOWN || code == GUI_MSG_KEY_UP)
        GUI_setRepeatAction("");
    // One read of the call-control block answers both questions about the call.
    int callState = getCurrentCallState();
    bool callUp = callState != KYRU_CALL_IDLE;
    if (code == GUI_MSG_KEY_DOWN && isVolumeKey(key) && GUI_isKeypadKey(code, key) &&
        AP_currentPath() == kPathBluetoothHeadset && callUp && callState != KYRU_CALL_RINGING) {
        GUI_sendPhrasePrompt(6379); // "Adjust Volume on Headset"
        return true;
    }
    if (callState == KYRU_CALL_RINGING && GUI_isKeypadKey(code, key))
        return ringingRule(code, key);
    // Only push-to-talk, the speaker key and repeats ask whether the keypad is locked: the other
    // presses and releases, most of them, go by without that read of the GUI block.
    bool asksLock = key == KEY_PTT || key == KEY_SPEAKER || code == GUI_MSG_KEY_REPEAT;
    bool locked = asksLock && GUI_getKeypadLockStatus() > 0;
    if (key == KEY_PTT && !locked)
        return pushToTalkRule(code);
    if (key == KEY_SPEAKER && !(locked && !callUp))
        return speakerRule(code, callState);
    if (GUI_unlockState() != GUI_UNLOCK_NONE) {
        unlockSequence(code, key);
        return true;
    }
    if (code == GUI_MSG_KEY_DOWN && HOME_keypadLockShown()) {
        GUI_setUnlockState(GUI_UNLOCK_WAIT_KEY);
        return true;
    }
    if (locked && code == GUI_MSG_KEY_REPEAT)
        return true;
    GUI_longPressTimers(code, key);
    return false;
}

void GUI_resetKeyRulesForTest() { rules = KeyRules(); }
