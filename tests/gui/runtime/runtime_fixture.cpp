// The recorder behind the peers' calls, and the queue and block helpers of the runtime tests.
#include "tests/gui/runtime/runtime_fixture.h"
#include "gui/device/key_input.h"
#include "gui/render/lang.h"
#include "kyru/guivar.h"

#include "gui/engine/engine.h"
#include "gui/runtime/battery.h"
#include "gui/device/display_power.h"
#include "gui/runtime/events.h"
#include "gui/runtime/gui_thread.h"
#include "gui/runtime/keys.h"
#include "gui/runtime/runtime.h"
#include "gui/runtime/second_work.h"
#include "kyru/settings.h"
#include "kyru/shstruct.h"
#include "kyru/task.h"
#include "platform/path.h"
#include "tests/gui/support/gui_app_start.h"

#include <cstdarg>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

PeerRecorder peers;

namespace {

// The attribute lets the compiler check each call's values against its format string: the format
// is argument 1 and the values start at argument 2.
void record(const char *format, ...) __attribute__((format(printf, 1, 2)));
void record(const char *format, ...)
{
    // A longer line is cut to 511 characters and the terminator, so a test cannot rely on the tail
    // of a very long text.
    char line[512];
    va_list ap;
    va_start(ap, format);
    vsnprintf(line, sizeof line, format, ap);
    va_end(ap);
    // peersRecord() takes the lock itself, so it must not be held here: std::mutex is not
    // recursive.
    peersRecord(line);
}

/* Before anything reads the clock: handset seconds pass 20 times faster. */
const bool clockScaled = [] { return setenv("KYRU_CLOCK_SCALE", "20", 1) == 0; }();

} // namespace

void peersReset()
{
    std::lock_guard<std::mutex> g(peers.lock);
    peers.calls.clear();
    // The knobs below return to the values the struct starts with, so an answer chosen by one case
    // does not reach the next.
    peers.callState = 2;
    peers.basicView = 0;
    peers.registered = 0;
    peers.shutdownResult = -1;
    peers.lockShown = 0;
    peers.docked = 0;
    peers.outOfRangeAlert = 0;
    peers.pttMode = 0;
    peers.pttHoldIndex = 0;
    peers.phoneSettingsScreen = 0;
    peers.statusScreen = 0;
    peers.xsvcState = 0;
    peers.callSnapshots = 0;
    peers.callFieldReads = 0;
}

void peersRecord(const std::string &line)
{
    std::lock_guard<std::mutex> g(peers.lock);
    peers.calls.push_back(line);
}

// Counts the lines that begin with the prefix: "LED" matches calls of any colour, "LED 2 1 0 0"
// just those with these values. A line shorter than the prefix does not match, and an empty prefix
// counts them all.
size_t peersCount(const std::string &prefix)
{
    std::lock_guard<std::mutex> g(peers.lock);
    size_t n = 0;
    for (const std::string &c : peers.calls)
        n += c.compare(0, prefix.size(), prefix) == 0;
    return n;
}

// Returns a copy made under the lock, so the caller can walk it while other threads go on
// recording.
std::vector<std::string> peersCalls()
{
    std::lock_guard<std::mutex> g(peers.lock);
    return peers.calls;
}

void openGuiQueue()
{
    GUI_forgetGuiQueueForTest();
    GUI_createGuiQueue();
    ASSERT_GE(GUI_queueDescriptor(), 0);
}

// Reads until fifoRead() fails or yields no frame, so a second call returns only what was posted
// in between. Frames that do not decode are left out of the result.
std::vector<Posted> drainGuiQueue()
{
    std::vector<Posted> out;
    for (;;) {
        FifoMsg *frame = nullptr;
        if (fifoRead(GUI_queueDescriptor(), &frame, 0) != 0 || !frame) {
            evqMsgFree(frame);
            return out;
        }
        GuiQueueItem item;
        if (GUI_decodeFrame(frame, &item) != 0)
            continue;
        // The text stays empty unless the frame is a request with an object, or has a code above
        // 50, carries no object and has a non-zero count.
        Posted p{item.code, item.word, ""};
        if (item.code == GUI_MSG_POST_FOR_CURRENT && item.object)
            p.text = static_cast<const char *>(item.object);
        else if (!GUI_codeCarriesObject(item.code) && item.frame->count > 0 && item.code > 50)
            p.text.assign(item.text, strnlen(item.text, size_t(item.textBytes)));
        out.push_back(p);
        // The release comes after the text has been copied into the std::string, so the result
        // does not depend on the frame's memory.
        GUI_releaseItem(&item);
    }
}

// Empties the queue through drainGuiQueue(). Code 36 with word 12 becomes "36:12"; codes outside
// 34 to 36 and the request code give their number alone, so a test that needs their word or text
// must drain the queue itself.
std::vector<std::string> postedLines()
{
    std::vector<std::string> lines;
    for (const Posted &p : drainGuiQueue()) {
        if (p.code == GUI_MSG_POST_FOR_CURRENT)
            lines.push_back("90:" + p.text);
        else if (p.code >= 34 && p.code <= 36)
            lines.push_back(std::to_string(p.code) + ":" + std::to_string(p.word));
        else
            lines.push_back(std::to_string(p.code));
    }
    return lines;
}

/* Every case has the GUI block with the English phrases the prompts are built from, as the gui
 * has once its language is loaded. */
void createGuiBlock()
{
    void *block = nullptr;
    int semId = -1;
    // A block that already exists is kept with its contents, and the successful get is paired with
    // a release before returning.
    if (getGGuiVarPoint(&block, &semId) == 0 && block) {
        releaseGGuiVarPoint(block, &semId);
        return;
    }
    ASSERT_EQ(init_shstruct(KYRU_GGUIVAR_KEY, KYRU_GGUIVAR_SIZE, KYRU_GGUIVAR_KEY, 1, 0), 1);
    // A fatal failure inside a helper ends only that helper; the wrapper makes it end this
    // function too.
    ASSERT_NO_FATAL_FAILURE(loadEnglishPhrases());
}

void createEvmgrBlock()
{
    ASSERT_EQ(init_shstruct(kyru_ftok("/var/tmp", 'H'), KYRU_GEVMGRVAR_SIZE, kyru_ftok("/var/tmp", 'E'), 1, 0), 1);
}

// Inverts GUI_keyFromBits() by trying single bits from bit 0 up: if bit 3 is the first to decode
// to the key, the result is 8. A key without a bit gives 0.
uint32_t bitsOfKey(int key)
{
    for (int bit = 0; bit < KEYPAD_KEY_BITS; bit++)
        if (GUI_keyFromBits(1u << bit) == key)
            return 1u << bit;
    return 0;
}

void RuntimeTest::SetUp()
{
    // The scale is set by a static initialiser, before any case runs; a failed setenv() stops the
    // case here.
    ASSERT_TRUE(clockScaled);
    peersReset();
    createGuiBlock();
    GUI_resetKeyStateForTest();
    GUI_resetKeyRulesForTest();
    PWR_resetDisplayForTest();
    GUI_resetSecondWorkForTest();
    GUI_resetEventsForTest();
    PWR_resetBatteryForTest();
    GUI_runtime.chargingMode = false;
    DRAW_freezeDisplay(false);
    // The last key press counts as now, so a case does not begin with idle time left from an
    // earlier one.
    GUI_setLastKeyTime(uint32_t(lib_getSystemClock(nullptr)));
    GUI_setUnlockState(GUI_UNLOCK_NONE);
    openGuiQueue();
}

void RuntimeTest::TearDown() { GUI_resetAppRolesForTest(); }

/* ---- The peers: library calls. */

extern "C" {
int SK_handleEvent(const char *name, const void *)
{
    record("SK %s", name ? name : "");
    return 1;
}
// The single-field getters count their reads instead of recording a line, so a test can tell
// field-by-field reading from one snapshot.
int getCurrentCallState(void)
{
    peers.callFieldReads++;
    return peers.callState;
}
int getBasicView(void)
{
    peers.callFieldReads++;
    return peers.basicView;
}
int SIG3_getRegisterOk(void)
{
    peers.callFieldReads++;
    return peers.registered;
}
// Fills the structure from the same knobs as the getters, but counts once and leaves
// callFieldReads alone.
int getCallSnapshot(KyruCallSnapshot *snapshot)
{
    peers.callSnapshots++;
    *snapshot = {peers.registered, peers.callState, peers.basicView};
    return 1;
}
int LED_Set_Status_Color(int a, int b, int c, int d)
{
    record("LED %d %d %d %d", a, b, c, d);
    return 0;
}
int SendStatusPromptMsgToGui(int kind, int promptId, int exact, int timeOut, int flag, const char *text)
{
    record("prompt %d 0x%x %s %d %d %s", kind, promptId, exact ? "exact" : "family", timeOut, flag, text ? text : "");
    return 0;
}
/* The library's own call of the prompt sender does not come back out here: the phrase form is
 * recorded as the prompt it sends. */
int SendStatusPromptIdToGui(int kind, int promptId, int exact, int timeOut, int flag, int phraseIndex)
{
    char text[KYRU_PHRASE_BUFFER_SIZE];
    // The phrase is looked up in the GUI block, so createGuiBlock() must have run. An empty phrase
    // returns -1 and records nothing.
    GUI_lookupPhraseByIndex(phraseIndex, text);
    if (!text[0])
        return -1;
    return SendStatusPromptMsgToGui(kind, promptId, exact, timeOut, flag, text);
}
int SendMsgToGuiNamedQ(const char *, int code, const char *text)
{
    record("named %d %s", code, text ? text : "");
    return 0;
}
int sendEventToEvMgr(int eventClass, int count, const int32_t *values, int flag)
{
    // Only the first value is kept, with 0 for an empty or null list: class 2 with the single
    // value 4 and flag 1 gives "evmgr 2 1 4 1".
    record("evmgr %d %d %d %d", eventClass, count, count > 0 && values ? values[0] : 0, flag);
    return 0;
}
int AUD_Play_Tone_File(const char *path, int mode)
{
    record("tone %s %d", path ? path : "", mode);
    return 0;
}
int AUD_LowBattery_Start(void)
{
    record("tone low battery");
    return 0;
}
void AUD_KeyPadTone_Start(int key, int duration)
{
    record("key tone %d %d", key, duration);
}
void AUD_MT_StartRFC2833Packet(int a, int b, int key)
{
    record("rfc2833 start %d %d %d", a, b, key);
}
void AUD_MT_StopRFC2833Packet(int a, int b)
{
    record("rfc2833 stop %d %d", a, b);
}
int AUD_MT_StopRinger(void)
{
    record("ringer stop");
    return 0;
}
int AUD_MT_GetBatteryLevel(void)
{
    // Records that a reading was asked for but delivers none; the battery tests hand values to the
    // filter themselves.
    record("battery reading");
    return 0;
}
int SendShutdownEventToInit(void)
{
    record("init shutdown");
    return peers.shutdownResult;
}
int SendPowerDownKeyEventToInit(void)
{
    record("init power-down key");
    return 0;
}
int setPreserveSyslogStatus(int value)
{
    record("status preserve %d", value);
    return 1;
}
int setSignalStrengthStatus(int value)
{
    record("status signal %d", value);
    return 1;
}
int setAPNameStatus(const char *name)
{
    record("status ap %s", name ? name : "");
    return 1;
}
int setDTIMPeriodStatus(int value)
{
    record("status dtim %d", value);
    return 1;
}
int setSelectedProfileStatus(int profile, const int32_t *, int count)
{
    // Only the length of the list is recorded, so its entries cannot be checked through this line.
    record("status profile %d %d", profile, count);
    return 1;
}
int setUIActiveStatus(int active)
{
    record("status ui %d", active);
    return 1;
}
} // extern "C"

/* ---- The peers: the applications and the card engine. */

int HOME_keypadLockShown() { return peers.lockShown; }
int AP_isDocked() { return peers.docked; }
void AP_selectHeadsetPath() { record("path headset"); }
void AP_leaveHeadsetPath() { record("path leave headset"); }
void AP_setVibrate(int on) { record("vibrate %d", on); }
void AP_checkHeadsetJack(int announce) { record("headset check %d", announce); }
void updateicon() { record("status bar"); }
int AP_currentPath() { return peers.audioPath; }
void AP_selectHandsetPath() { record("path handset"); }
void AP_noteAudioPath(int path) { record("note path %d", path); }
extern "C" int AUD_setAudioPath(int path)
{
    record("audio path %d", path);
    return 0;
}
extern "C" int AUD_FullBattery_Start(void)
{
    record("tone full battery");
    return 0;
}
// Writes the knob through the pointer and returns 1 whatever its value, so an option of 0 still
// counts as a successful read.
int SETV_outOfRangeAlert(int *option)
{
    *option = peers.outOfRangeAlert;
    return 1;
}
int SETV_pttMode(int *mode)
{
    *mode = peers.pttMode;
    return 1;
}
int SETV_pttHoldIndex(int *index)
{
    *index = peers.pttHoldIndex;
    return 1;
}
int SET_isPhoneSettingsScreen() { return peers.phoneSettingsScreen; }
int SET_isStatusScreen() { return peers.statusScreen; }
void SET_toggleExtendedStatus() { record("settings extended status"); }
void SET_onProfileAuthFailure(int profile) { record("settings profile failed %d", profile); }
int XSVC_stateFlag() { return peers.xsvcState; }

namespace {
// The process registers what the display and the engine follow at its start; the runtime's tests
// are that process.
const bool deviceHooksRegistered = (GUI_registerDeviceHooks(), true);
// The comma expression runs the registration for its effect and then yields true. Statics of one
// file are initialised in the order they are defined, so the device hooks are registered before
// these.
const bool engineHooksRegistered = (GUI_registerEngineHooks(), true);
} // namespace
