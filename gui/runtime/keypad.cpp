/*
 * Key input. The keypad thread reads the keypad driver's 16-byte records and calls the key handler
 * on its own thread; the key handler plays key tones, sends DTMF in a call, keeps a short key
 * history for the locked-keypad dial list and the hidden key sequences, wakes a dimmed display and
 * posts key codes to the GUI queue. It never touches the card engine: what must happen there (a
 * request for the current application, the locked push-to-talk press) is posted as a private
 * code that the GUI thread carries out.
 *
 * The long-press timers are here too; they are fed and ticked by the thread that owns the screen.
 */
#include "gui/runtime/keys.h"
#include "gui/device/key_input.h"
#include "gui/apps/apps_seam.h"
#include "gui/apps/audio_path.h"
#include "gui/apps/media.h"
#include "gui/render/lang.h"
#include "gui/device/display_power.h"
#include "gui/base/gui_post.h"
#include "gui/runtime/gui_thread.h"
#include "gui/runtime/runtime.h"
#include "gui/runtime/second_work.h"
#include "gui/runtime/settings_view.h"
#include "gui/services/services_seam.h"
#include "gui/engine/prompt_stack.h"
#include "gui/apps/home.h"
#include "kyru/model.h"
#include "kyru/shstruct.h"
#include "kyru/task.h"
#include "kyru/guimsg.h"
#include "kyru/guivar.h"
#include "kyru/audio.h"
#include "kyru/callctl.h"
#include "kyru/evmgr.h"
#include "kyru/initclient.h"
#include "kyru/settings.h"
#include "kyru/status.h"
#include "platform/device.h"
#include "platform/field.h"
#include "platform/log.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

/* Key of each bit of the driver's mask; the lowest set bit wins. */
const uint8_t kKeyOfBit[KEYPAD_KEY_BITS] = {1,  4,  7,  10, 2,  5,  8,  0,  3,  6,  9,  11, 18, 19,
                                            21, 20, 29, 24, 25, 41, 49, 31, 22, 23, 29, 40, 32, 28};

struct LongPressTimer {
    int key;
    int count; /* -1 stopped */
    int limit; /* ticks */
    int action;
};
constexpr int kLongPressTimers = 13;

/* Keys that are posted when they wake a dimmed display (any key while the keypad is locked). */
bool postedOnWake(int key)
{
    return key == KEY_MUTE || key == KEY_ONHOOK || key == KEY_OFFHOOK || key == KEY_HOOK || key == KEY_SPEAKER ||
           key == KEY_PTT || (key >= 0 && key <= KEY_POUND);
}

constexpr int kHistoryKeys = 16;
constexpr uint32_t kHistorySeconds = 5;
constexpr int kLockedDialSeconds = 5;
constexpr int kPttHoldCounts[] = {0, 1, 4, 8, 12, 16};
constexpr int kKeyToneMs = 150;
constexpr int kPromptPreserveLogs = GUI_PROMPT_ID_SHORT;

/* The hidden key sequences of the build configuration. */
const int kUnlockSequence[] = KYRU_SEQUENCE_UNLOCK;
const int kFactoryResetSequence[] = KYRU_SEQUENCE_FACTORY_RESET;
const int kPreserveLogsSequence[] = KYRU_SEQUENCE_PRESERVE_LOGS;
const int kStatusSequence[] = KYRU_SEQUENCE_STATUS;
static_assert(sizeof kUnlockSequence / sizeof(int) == 3 && sizeof kFactoryResetSequence / sizeof(int) == 3 &&
                  sizeof kPreserveLogsSequence / sizeof(int) == 7 && sizeof kStatusSequence / sizeof(int) == 4,
              "the hidden sequences have 3, 3, 7 and 4 keys");

/* The key handler's state. The history and the push-to-talk counter belong to the keypad thread;
 * the count-down and the marks are read by the GUI thread too. */
struct KeyHandler {
    uint8_t history[kHistoryKeys] = {};
    int historyLength = 0;
    int pttHoldCount = 0;
    bool pttUrlSet = false;
    std::atomic<int> lockedDialCountdown{0};
    std::atomic<bool> keyBlocked{false};
    LongPressTimer timers[kLongPressTimers] = {
        {KEY_ONHOOK, -1, 3, GUI_LONGPRESS_POWER},
        {KEY_POUND, -1, 2, GUI_LONGPRESS_LOCK},
        {KEY_STAR, -1, 2, GUI_LONGPRESS_VIBRATE},
        {0, -1, 2, GUI_LONGPRESS_SPEED_DIAL_0 + 0}, {1, -1, 2, GUI_LONGPRESS_SPEED_DIAL_0 + 1},
        {2, -1, 2, GUI_LONGPRESS_SPEED_DIAL_0 + 2}, {3, -1, 2, GUI_LONGPRESS_SPEED_DIAL_0 + 3},
        {4, -1, 2, GUI_LONGPRESS_SPEED_DIAL_0 + 4}, {5, -1, 2, GUI_LONGPRESS_SPEED_DIAL_0 + 5},
        {6, -1, 2, GUI_LONGPRESS_SPEED_DIAL_0 + 6}, {7, -1, 2, GUI_LONGPRESS_SPEED_DIAL_0 + 7},
        {8, -1, 2, GUI_LONGPRESS_SPEED_DIAL_0 + 8}, {9, -1, 2, GUI_LONGPRESS_SPEED_DIAL_0 + 9},
    };
};
KeyHandler keys;

uint32_t systemSeconds() { return uint32_t(lib_getSystemClock(nullptr)); }

bool keypadLocked() { return GUI_getKeypadLockStatus() > 0; }

/* The lock status for one key, read from the GUI block when a step first asks and kept for the
 * steps after it: most releases ask none. */
struct LockOnce {
    int known = -1;
    bool get()
    {
        if (known < 0)
            known = keypadLocked() ? 1 : 0;
        return known == 1;
    }
};

/* The home application's in-front flag as it publishes it (byte 0 of the GUI block). */
bool homeInFront()
{
    uint8_t flag = 0;
    return getGGuiVarVal(KYRU_VAL_BYTE, 0, &flag) == 0 && flag != 0;
}

void post(int code, int key) { GUI_post(code, reinterpret_cast<void *>(uintptr_t(key))); }

/* A request for the current application: only the GUI thread knows which one that is. */
void postForCurrentApp(const char *text)
{
    char *copy = strdup(text);
    if (copy && GUI_post(GUI_MSG_POST_FOR_CURRENT, copy) != 4)
        free(copy);
}

bool dtmfWanted(int key)
{
    if (key < 0 || key > KEY_POUND)
        return false;
    int view = getBasicView();
    return (view == 1 || view == 2) && !MED_isCallIdle();
}

bool keyToneWanted(int key)
{
    if (key == KEY_PTT || GUI_runtime.chargingMode)
        return false;
    GlobalModeSettings gm;
    memset(&gm, 0, sizeof gm);
    getGlobalModeSettings(&gm);
    // silentMode is the vibrate flag and ledIndicatorOff the ringer-off flag that follows it.
    if (gm.keyTone == 0 || !(AP_isDocked() || (gm.silentMode == 0 && gm.ledIndicatorOff == 0)))
        return false;
    if (SET_ringTypeListShown())
        return key == KEY_SOFT2 || key == KEY_UP || key == KEY_DOWN || key == KEY_LEFT || key == KEY_RIGHT ||
               key == KEY_ONHOOK || key == KEY_OFFHOOK || key == KEY_SELECT;
    if (key == KEY_VOL_UP || key == KEY_VOL_DOWN || key == KEY_MUTE)
        return false;
    if ((key == KEY_UP || key == KEY_DOWN) && SET_ringVolumeShown() && !MED_isCallIdle())
        return false;
    return true;
}

/* Step 4 of the handler: the push-to-talk key while the keypad is locked. True when it ends the
 * handler (the press went to the dispatcher). */
bool lockedPushToTalk(int action)
{
    if (action == GUI_KEY_ACTION_DOWN) {
        URLSettings url;
        memset(&url, 0, sizeof url);
        getURLSettings(&url);
        keys.pttUrlSet = url.pttUrl[0] != '\0';
        keys.pttHoldCount = 0; // a press always counts from the start
    }
    bool ended = false;
    int mode = 0, index = 0;
    SETV_pttMode(&mode);
    SETV_pttHoldIndex(&index);
    if (keys.pttUrlSet && !XSVC_stateFlag() && mode == 2) {
        int n = int(sizeof kPttHoldCounts / sizeof kPttHoldCounts[0]);
        int hold = kPttHoldCounts[index < 0 ? 0 : index >= n ? n - 1 : index];
        if (action == GUI_KEY_ACTION_REPEAT)
            keys.pttHoldCount++;
        bool counting = action == GUI_KEY_ACTION_REPEAT || (action == GUI_KEY_ACTION_DOWN && hold == 0);
        if (counting && keys.pttHoldCount == hold) {
            uint8_t zero = 0;
            setGGuiVarVal(KYRU_VAL_BYTE, 1, &zero);
            GUI_setLockedPttMark();
            // The GUI thread resets the unlock sequence and hands the press to the dispatcher.
            GUI_post(GUI_MSG_LOCKED_PTT, nullptr);
            keys.pttHoldCount++;
            ended = true;
        } else if (action == GUI_KEY_ACTION_UP && hold != 0 && keys.pttHoldCount < hold) {
            GUI_sendPhrasePrompt(6134); // "Press and Hold to Activate"
        }
    }
    if (action != GUI_KEY_ACTION_REPEAT)
        keys.pttHoldCount = 0;
    return ended;
}

void rememberKey(int key, uint32_t now)
{
    uint32_t last = GUI_lastKeyTime();
    if (now - last >= kHistorySeconds)
        keys.historyLength = 0;
    if (keys.historyLength == kHistoryKeys) {
        memmove(keys.history, keys.history + 1, kHistoryKeys - 1);
        keys.historyLength--;
    }
    keys.history[keys.historyLength++] = uint8_t(key);
}

bool historyEndsWith(const int *sequence, int n)
{
    if (keys.historyLength < n)
        return false;
    const uint8_t *tail = keys.history + keys.historyLength - n;
    for (int i = 0; i < n; i++)
        if (tail[i] != sequence[i])
            return false;
    return true;
}

/* The number's digits against the newest keys, as characters. */
bool historyEndsWithNumber(const char *number, size_t n)
{
    if (n == 0 || size_t(keys.historyLength) < n)
        return false;
    const uint8_t *tail = keys.history + keys.historyLength - n;
    for (size_t i = 0; i < n; i++)
        if (char(tail[i] + '0') != number[i])
            return false;
    return true;
}

/* The locked-dial list. True when the handler ends here (the key is not posted). */
bool lockedDialList(int key)
{
    if (keys.lockedDialCountdown > 0 && key != KEY_OFFHOOK) {
        keys.lockedDialCountdown = 0;
        SK_handleEvent("TIMEOUT", nullptr);
        return true;
    }
    UISettings ui;
    memset(&ui, 0, sizeof ui);
    getUISettings(&ui);
    char list[sizeof ui.specialNumbers + 1];
    kyru_field_get(list, sizeof list, ui.specialNumbers, sizeof ui.specialNumbers);
    const char *entry = list;
    for (;;) {
        const char *comma = strchr(entry, ',');
        size_t n = comma ? size_t(comma - entry) : strlen(entry);
        if (n == 0)
            return false; // an empty entry ends the list
        if (historyEndsWithNumber(entry, n)) {
            for (size_t i = 0; i < n; i++) {
                char name[8] = "DIGIT";
                name[5] = entry[i];
                SK_handleEvent(name, nullptr);
            }
            keys.lockedDialCountdown = kLockedDialSeconds;
            GUI_setUnlockState(GUI_UNLOCK_NONE);
            return true;
        }
        if (!comma)
            return false;
        entry = comma + 1;
    }
}

void togglePreserveLogs()
{
    StatusInfo status;
    memset(&status, 0, sizeof status);
    int value = getStatusInfo(&status) == 1 ? !status.preserveSyslog : 1;
    setPreserveSyslogStatus(value);
    char name[96], state[96], colon[2 * 96 + 2];
    GUI_lookupPhraseByIndex(5794, name); // "Preserve Logs"
    GUI_lookupPhraseByIndex(value ? 5898 : 5897, state);
    snprintf(colon, sizeof colon, "%s:%s", name, state);
    SendStatusPromptMsgToGui(GUI_PROMPT_KIND_STATUS, kPromptPreserveLogs, GUI_PROMPT_BY_EXACT_ID, GUI_PROMPT_SHORT_SECONDS, 0,
                             colon);
}

/* The hidden sequences. True when the key is not to be posted. */
bool hiddenSequences()
{
    if (historyEndsWith(kUnlockSequence, 3)) {
        MiscSettings misc;
        memset(&misc, 0, sizeof misc);
        if (getMiscSettings(&misc) == 1 && misc.mwiEnabled) {
            postForCurrentApp("event=LDK_UNLOCK");
            return false;
        }
    }
    if (historyEndsWith(kFactoryResetSequence, 3) && SET_isPhoneSettingsScreen()) {
        postForCurrentApp("event=LDK_FACTRESET");
        return true;
    }
    if (historyEndsWith(kPreserveLogsSequence, 7) && homeInFront()) {
        togglePreserveLogs();
        return false;
    }
    if (historyEndsWith(kStatusSequence, 4) && SET_isStatusScreen()) {
        SET_toggleExtendedStatus();
        postForCurrentApp("event=STATUS&amp;rep=1");
        return true;
    }
    return false;
}

/* Step 5: history, locked-dial list and hidden sequences. True when the handler ends. */
bool keyDownChecks(int key, LockOnce &locked, uint32_t now)
{
    rememberKey(key, now);
    if (locked.get() && MED_isCallIdle() && lockedDialList(key))
        return true;
    return hiddenSequences();
}

void postKey(int key, int action)
{
    switch (action) {
    case GUI_KEY_ACTION_DOWN:
        kyru_syslog(LOG_NOTICE, "KEY %d DOWN \n", key);
        post(GUI_MSG_KEY_DOWN, key);
        break;
    case GUI_KEY_ACTION_UP:
        kyru_syslog(LOG_NOTICE, "KEY %d UP \n", key);
        post(GUI_MSG_KEY_UP, key);
        break;
    case GUI_KEY_ACTION_REPEAT:
        if (key == KEY_PTT && XSVC_stateFlag())
            return;
        kyru_syslog(LOG_NOTICE, "KEY %d REPEAT \n", key);
        post(GUI_MSG_KEY_REPEAT, key);
        break;
    default:
        kyru_syslog(LOG_WARNING, "unknown KEY action\n");
        break;
    }
}

/* Opens the keypad; a missing device is retried with a growing pause instead of spinning. */
int openKeypad()
{
    int pauseTicks = 10;
    for (;;) {
        int fd = kyru_dev_open(KYRU_KEYPAD_DEVICE, O_RDONLY);
        if (fd >= 0)
            return fd;
        kyru_syslog(LOG_ERR, "libkeypad: cannot open %s (%s)\n", KYRU_KEYPAD_DEVICE, strerror(errno));
        NU_Sleep(pauseTicks);
        if (pauseTicks < 500)
            pauseTicks *= 2;
    }
}

} // namespace

int GUI_keyFromBits(uint32_t bits)
{
    for (int bit = 0; bit < KEYPAD_KEY_BITS; bit++)
        if (bits & (1u << bit))
            return kKeyOfBit[bit];
    return 0;
}

int GUI_isKeypadKey(int code, int key)
{
    if (code != GUI_MSG_KEY_UP && code != GUI_MSG_KEY_DOWN)
        return 0;
    for (uint8_t k : kKeyOfBit)
        if (k == key)
            return 1;
    return 0;
}

int GUI_handleKeypadRecord(const KeypadRecord *r)
{
    if (r->type == KEYPAD_TYPE_HOOK && r->code == KEYPAD_HOOK_CODE) {
        GUI_onKeypadEvent(r->value == 0 ? GUI_KEY_ACTION_UP : GUI_KEY_ACTION_DOWN, 1u << KEYPAD_HOOK_BIT, 0);
        return 1;
    }
    if (r->type == KEYPAD_TYPE_END)
        return -1;
    if (r->type == KEYPAD_TYPE_KEYS && r->value < 0) {
        // Negated as unsigned: the most negative value has no positive counterpart.
        uint32_t released = 0u - uint32_t(r->value);
        int delivered = 0;
        for (int bit = 0; bit <= 26; bit++)
            if (released & (1u << bit)) {
                GUI_onKeypadEvent(GUI_KEY_ACTION_UP, 1u << bit, r->code);
                delivered++;
            }
        if (!delivered) {
            kyru_syslog(LOG_WARNING, "KEYPAD DEBUG: release mask 0x%x has no key, ignored\n", released);
            return 0;
        }
        kyru_syslog(LOG_INFO, "KEYPAD DEBUG: keypad_report! key 0x%x is up\n", released);
        return delivered;
    }
    if (r->type == KEYPAD_TYPE_KEYS && r->value > 0) {
        uint32_t bits = uint32_t(r->value);
        if (!(bits & ((1u << KEYPAD_KEY_BITS) - 1))) {
            // A mask without any key bit would read as the digit 0: not a key the user pressed.
            kyru_syslog(LOG_WARNING, "KEYPAD DEBUG: key mask 0x%x has no key, ignored\n", bits);
            return 0;
        }
        kyru_syslog(LOG_INFO, "KEYPAD DEBUG: keypad_report! key 0x%x is down %d\n", bits, int(r->code));
        GUI_onKeypadEvent(r->code == 1 ? GUI_KEY_ACTION_DOWN : GUI_KEY_ACTION_REPEAT, bits, r->code);
        return 1;
    }
    kyru_syslog(LOG_INFO, "KEYPAD DEBUG: unknow event!! type=0x%x,code=0x%x,value=%d\n", unsigned(r->type),
                unsigned(r->code), int(r->value));
    return 0;
}

void *keypad_report(void *)
{
    int fd = openKeypad();
    for (;;) {
        KeypadRecord record;
        ssize_t n = kyru_dev_read(fd, &record, sizeof record);
        if (n < 0 || n == 0) {
            // An error or the end of the device: say so, pause and open it again, so that a device
            // that keeps failing never spins the thread.
            if (n < 0)
                fprintf(stderr, "%s%d: read() return error!! (%s)\n", "libkeypad", 60, strerror(errno));
            kyru_dev_close(fd);
            if (n < 0)
                NU_Sleep(10);
            fd = openKeypad();
            continue;
        }
        if (n != ssize_t(sizeof record)) {
            kyru_syslog(LOG_WARNING, "KEYPAD DEBUG: short record of %d bytes ignored\n", int(n));
            continue;
        }
        if (GUI_handleKeypadRecord(&record) < 0) {
            kyru_dev_close(fd);
            kyru_syslog(LOG_INFO, "KEYPAD DEBUG: exiting keypad_report thread\n");
            return nullptr;
        }
    }
}

int GUI_onKeypadEvent(int action, uint32_t bits, int)
{
    GUI_onKey(bits, action);
    return 0;
}

int GUI_onKey(uint32_t bits, int action)
{
    int key = GUI_keyFromBits(bits);
    bool down = action == GUI_KEY_ACTION_DOWN;
    if (!HOME_keypadLockShown()) {
        if (dtmfWanted(key)) {
            if (down)
                AUD_MT_StartRFC2833Packet(0, 0, key);
            else if (action == GUI_KEY_ACTION_UP)
                AUD_MT_StopRFC2833Packet(0, 0);
        }
        if (down && keyToneWanted(key))
            AUD_KeyPadTone_Start(key, kKeyToneMs);
        GUI_restartAutoLock();
    }
    if (keys.keyBlocked)
        return 0;
    // The lock status and the clock are read at most once for the whole key, not at every step
    // that asks: each read is a block attach or a device read on the way of every key press.
    LockOnce locked;
    if (key == KEY_PTT && locked.get() && lockedPushToTalk(action))
        return 0;
    uint32_t now = systemSeconds();
    if (down && keyDownChecks(key, locked, now))
        return 0;
    GUI_setLastKeyTime(now);
    if (PWR_displayState() != DISPLAY_STATE_ON) {
        bool wokeLocked = locked.get();
        if (down && (postedOnWake(key) || wokeLocked))
            post(GUI_MSG_KEY_DOWN, key);
        screensaver(SCREEN_WAKE);
        GUI_setKeypadWokeLocked(wokeLocked);
        return 0;
    }
    postKey(key, action);
    return 0;
}

bool GUI_keySendsDtmf(int key) { return dtmfWanted(key); }

int GUI_longPressTimers(int code, int key)
{
    if (code == GUI_MSG_KEY_DOWN || code == GUI_MSG_KEY_UP) {
        for (LongPressTimer &t : keys.timers)
            if (t.key == key)
                t.count = code == GUI_MSG_KEY_DOWN ? 0 : -1;
        return 0;
    }
    if (code != 0)
        return 0;
    // Every running timer counts; the first of the table that is due fires, the others stay due
    // and fire on the ticks that follow.
    for (LongPressTimer &t : keys.timers)
        if (t.count >= 0)
            t.count++;
    for (LongPressTimer &t : keys.timers)
        if (t.count >= 0 && t.count >= t.limit) {
            t.count = -1;
            return t.action;
        }
    return 0;
}

void GUI_stopAllLongPressTimers()
{
    for (LongPressTimer &t : keys.timers)
        t.count = -1;
}

void GUI_setKeyBlocked(bool blocked) { keys.keyBlocked = blocked; }

void GUI_lockedDialTick()
{
    int left = keys.lockedDialCountdown;
    if (left <= 0)
        return;
    keys.lockedDialCountdown = left - 1;
    if (left == 1)
        SK_handleEvent("TIMEOUT", nullptr);
}

void GUI_resetKeyStateForTest()
{
    keys.historyLength = 0;
    keys.pttHoldCount = 0;
    keys.pttUrlSet = false;
    keys.lockedDialCountdown = 0;
    keys.keyBlocked = false;
    GUI_resetKeyInputForTest();
    GUI_stopAllLongPressTimers();
}
