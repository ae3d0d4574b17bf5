// Internal URIs, Execute objects, pushed objects and the end of every displayable object. A URI of
// a page or a push can dial, press keys, play, vibrate and switch the display; each effect goes
// to its peer (call control, the audio server, the keypad, the display) the way a user's own
// action would, and values taken from a page are escaped before they go into a request.
#include "gui/services/xml_exec.h"

#include "gui/apps/audio_path.h"
#include "gui/apps/config_cache.h"
#include "gui/apps/home.h"
#include "gui/apps/media.h"
#include "gui/base/gui_post.h"
#include "gui/base/strutil.h"
#include "gui/device/display_power.h"
#include "gui/device/key_input.h"
#include "gui/device/keypad_lock.h"
#include "gui/engine/card_page.h"
#include "gui/engine/engine.h"
#include "gui/engine/prompt_stack.h"
#include "gui/engine/regions.h"
#include "gui/engine/screen_region.h"
#include "gui/markup/parser.h"
#include "gui/render/image_cache.h"
#include "gui/render/lang.h"
#include "gui/services/services_seam.h"
#include "gui/services/xml_objects.h"
#include "gui/services/xml_objects_deps.h"
#include "gui/services/xml_services.h"
#include "kyru/audio.h"
#include "kyru/callctl.h"
#include "kyru/device.h"
#include "kyru/guivar.h"
#include "kyru/initclient.h"
#include "kyru/profiles.h"
#include "kyru/settings.h"
#include "kyru/task.h"
#include "platform/field.h"
#include "platform/log.h"
#include "platform/path.h"

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

namespace {

constexpr int kStoreLabelPhrase = 6064;
constexpr int kSpeakerOffPhrase = 6011;
constexpr int kSpeakerOnPhrase = 6012;
constexpr int kPathSpeaker = 2;
constexpr int kPathDockSpeaker = 6;
constexpr int kCallStateConnected = 4;
constexpr int kCallStateTransmitAllowed = 8;
constexpr int kVibrateTickMs = 110;
constexpr int kVibrateTimeMin = 500;
constexpr int kVibrateTimeMax = 65535;
constexpr int kVibrateCountMax = 255;
constexpr int kSecondsPerMinute = 60;
constexpr int kDeferredExecuteBytes = 4096; /* bounded: three items of the longest URL fit */
constexpr int kPushReplyBytes = 4096;

// State that outlives a single URI, left behind by one Execute object or push for the accessors
// near the end of the file. The two atomics can be read and written without a lock; the plain
// members, the string above all, need their users to stay on one thread.
struct ExecState {
    // Length of the running vibration in ticks. While it is nonzero vibrateUri refuses another
    // one, so it has to get back to zero through XSVC_setVibrationCount before the next can start.
    std::atomic<int> vibrationTicks{0};
    // Set once an Execute object or a pushed object has been dealt with, and cleared through
    // XSVC_clearPushDone; a caller waiting for a push clears it first.
    std::atomic<bool> pushDone{false};
    int appEnableNumber = 0;
    bool backgroundPreview = false;
    std::string deferred; /* the items of an Execute object that wait for the phone to be free */
    // Both hooks stay null until their setters are called, so displayUri tests them before use.
    void (*displayDefault)() = nullptr;
    void (*displayHold)(int dimSeconds, int wakeSeconds) = nullptr;
    bool lastFetched = false; /* the last Execute posted an http URL (and no call was started) */
    int displayHoldSeconds = 0;
};
ExecState ex;

struct KeyName {
    const char *name;
    int key;
};
// Names are compared with strcmp, so spelling and case must match exactly: "Soft1" gives 24,
// "soft1" gives no key.
const KeyName kKeyNames[] = {
    {"KeyPad0", 0},    {"KeyPad1", 1},       {"KeyPad2", 2},   {"KeyPad3", 3},    {"KeyPad4", 4},
    {"KeyPad5", 5},    {"KeyPad6", 6},       {"KeyPad7", 7},   {"KeyPad8", 8},    {"KeyPad9", 9},
    {"Soft1", 24},     {"Soft2", 25},        {"Soft3", 26},    {"Soft4", 27},     {"KeyPadStar", 10},
    {"KeyPadPound", 11}, {"VolDwn", 23},     {"VolUp", 22},    {"NavSelect", 29}, {"NavUp", 18},
    {"NavDwn", 19},    {"NavRight", 21},     {"NavLeft", 20},  {"OnHook", 40},    {"OffHook", 41},
    {"PTT", 49},       {"Mute", 32},         {"Speaker", 31},
};

// Compares no more than the length of p, so whatever follows the prefix in text is ignored. A null
// text matches nothing.
bool prefix(const char *text, const char *p) { return text && STR_caseCompareN(text, p, int(strlen(p))) == 0; }

bool exactlyOneOf(const char *text, std::initializer_list<const char *> names)
{
    for (const char *n : names)
        if (strcmp(text, n) == 0)
            return true;
    return false;
}

// Without a services application the event is dropped, and the caller is not told.
void postForServices(const char *text)
{
    if (GUI_servicesApp())
        GUI_postText(GUI_servicesApp(), text);
}

// Goes out with a null target, so unlike postForServices it is posted whether or not the services
// application exists.
void postUnowned(const std::string &text) { GUI_postText(nullptr, text.c_str()); }

// The response carries the URI itself back as its text. With reply at zero nothing is sent, which
// is how XSVC_runInternalUri runs a URI silently.
void answer(int reply, const char *uri)
{
    if (reply)
        MED_sendUserDataResponse(0, uri);
}

// True if either file exists; the contents are not read. It lets Init:Restart through, and lets
// named keys through while a call is not idle.
bool autoTestFile()
{
    struct stat st{};
    return stat(kyru_path("/etc/auto.txt").c_str(), &st) == 0 || stat(kyru_path("/root/auto.txt").c_str(), &st) == 0;
}

bool phoneBusyForKeys()
{
    // The first busy test of the services' idle check: a call that is not idle.
    return !MED_isCallIdle();
}

// Turns a soft key's name into the event the services application would get from that key. A name
// that matches nothing posts nothing but still returns 1, so XSVC_runInternalUri does not go on to
// treat the URI as a link.
int softkeyUri(const char *name)
{
    if (prefix(name, "Cancel") || prefix(name, "Exit") || prefix(name, "Back") || prefix(name, "Search"))
        postForServices("event=BACK");
    else if (prefix(name, "Select") || prefix(name, "Submit"))
        postForServices("event=KEY_ACCEPT");
    else if (name[0] == 0x1E && name[1] == 0x1E)
        postForServices("event=KEY_DELETE");
    else if (prefix(name, "EditDial"))
        postForServices("event=KEY_ACCEPT&amp;reason=edit");
    else if (prefix(name, "Dial"))
        postForServices("event=KEY_ACCEPT&amp;reason=dial");
    else if (prefix(name, "Update") || prefix(name, "Next"))
        postForServices("event=UPDATE");
    return 1;
}

/* The text after the last ':' of s, or s. */
const char *afterLastColon(const char *s)
{
    const char *c = strrchr(s, ':');
    return c ? c + 1 : s;
}

void sendUserData(int32_t a, int32_t b, int32_t c, int32_t d, const char *data)
{
    // The field is a fixed-size, zero-filled block. Copying at most its size less one keeps a
    // terminator at the end, and longer data is cut there.
    uint8_t field[XSVC_USER_DATA_BYTES] = {};
    size_t n = strnlen(data, sizeof field - 1);
    memcpy(field, data, n);
    MED_sendUserData(0, a, b, c, d, field);
}

// The home application is left alone, and so is a null current application.
void releaseCurrentUnlessHome()
{
    if (GUI_currentApp() && GUI_currentApp() != GUI_homeApp())
        GUI_postText(GUI_currentApp(), "event=APP_RELEASE_ALL");
}

// Handles three forms and returns 0 for other text after "User", which lets XSVC_handleInternalUri
// report the URI as not its own.
int userUri(const char *rest)
{
    // rest is the text after "User".
    if (prefix(rest, "Data:")) {
        // Here the data begins after the first colon and may hold colons itself: "UserData:12:a:b"
        // sends the number 12 with "a:b".
        const char *p = rest + 5;
        int n = atoi(p);
        const char *colon = strchr(p, ':');
        sendUserData(n, 0, 0, 0, colon ? colon + 1 : "");
        return 1;
    }
    if (prefix(rest, "DataSoftKey:")) {
        // The key comes first, then the number, then the data after the last colon.
        // "UserDataSoftKey:Soft1:5:abc" presses Soft1 and sends 5 with "abc".
        const char *p = rest + 12;
        const char *colon = strchr(p, ':');
        std::string key(p, colon ? size_t(colon - p) : strlen(p));
        XSVC_pressNamedKey(key.c_str());
        int n = colon ? atoi(colon + 1) : 0;
        sendUserData(n, 0, 0, 0, afterLastColon(p));
        return 1;
    }
    bool softKey = prefix(rest, "CallDataSoftKey:");
    if (!softKey && !prefix(rest, "CallData:"))
        return 0;
    const char *p = rest + (softKey ? 16 : 9);
    std::string key;
    if (softKey) {
        // Cuts off the key name and leaves p at the numbers, so that both CallData forms share the
        // parsing below. For "Soft1:1:2:3:4:ok" the key is "Soft1" and p points to "1:2:3:4:ok".
        const char *colon = strchr(p, ':');
        key.assign(p, colon ? size_t(colon - p) : strlen(p));
        p = colon ? colon + 1 : p + strlen(p);
        if (key != "Exit" && key != "Cancel")
            XSVC_pressNamedKey(key.c_str());
    }
    // sscanf stops at the first part that is not a number and leaves the rest at zero. "1:2:Dial"
    // gives 1, 2, 0, 0 and the data "Dial".
    int a = 0, b = 0, c = 0, d = 0;
    sscanf(p, "%d:%d:%d:%d", &a, &b, &c, &d);
    const char *data = afterLastColon(p);
    sendUserData(a, b, c, d, data);
    // Some words, as key or as data, also close the application in front. The data is sent before
    // the release is posted.
    if (key == "Exit" || key == "Cancel" || exactlyOneOf(data, {"Dial", "EditDial", "Exit", "Cancel", "Back"}))
        releaseCurrentUnlessHome();
    return 1;
}

// An unknown name after "Init:" still returns 1 and does nothing. Restart is likewise ignored,
// without an answer, unless one of the automatic test files exists.
int initUri(const char *what, const char *uri, int reply)
{
    if (prefix(what, "AppStatus")) {
        answer(reply, uri);
    } else if (prefix(what, "Services")) {
        answer(reply, uri);
        XSVC_releaseApp();
    } else if (prefix(what, "CallHistory")) {
        for (int list = 0; list < 3; list++)
            MED_clearCidList(list, 0);
        SK_handleEvent("CLEAR_NEW_MISSED_CALLS", nullptr);
        answer(reply, uri);
    } else if (prefix(what, "Restart")) {
        if (autoTestFile())
            SendRestartEventToInit();
    }
    return 1;
}

// Returns 2 when a dial request was posted, which makes XSVC_runExecute hold back later items, and
// 1 when there was nothing to dial. Characters before the first digit, star, pound or plus are
// skipped: "ext 42" dials "42".
int dialUri(const char *number)
{
    const char *p = number;
    while (*p && !isdigit(static_cast<unsigned char>(*p)) && *p != '*' && *p != '#' && *p != '+')
        p++;
    if (!*p)
        return 1;
    postUnowned("href=basic&amp;event=DO_AUTODIAL&amp;dial=" + GUI_escapeValue(p));
    return 2;
}

int dialLineUri(const char *uri)
{
    // "DialLine:" is followed by a one-digit line and its separator; the number comes after.
    const size_t kNumberAt = 11;
    if (strlen(uri) <= kNumberAt)
        return 1;
    postUnowned("href=basic&amp;event=DO_AUTODIAL&amp;dial=" + GUI_escapeValue(uri + kNumberAt));
    return 2;
}

// With a services application the whole number goes there in one event. Without one, the
// application in front is asked to release if the phone is not idle, and the number is then typed
// as one key event per character: "42" becomes KEY_4 and KEY_2.
int editDialUri(const char *number)
{
    if (GUI_servicesApp()) {
        postForServices(("event=DO_DIAL&amp;reason=edit&amp;call=" + GUI_escapeValue(number)).c_str());
        return 1;
    }
    if (!GUI_isIdleForService() && GUI_currentApp())
        GUI_postText(GUI_currentApp(), "event=APP_RELEASE");
    SK_handleEvent("TIMEOUT", nullptr);
    for (const char *p = number; *p; p++) {
        char name[8];
        snprintf(name, sizeof name, "KEY_%c", *p);
        SK_handleEvent(name, nullptr);
    }
    return 1;
}

void speakerKey()
{
    int state = getCurrentCallState();
    if (state == kCallStateConnected || SET_cache.ui.speakerDisabled)
        return;
    // A toggle decided by the path in use. Undocked, path 2 counts as speaker on; docked, path 6
    // does. Any other path counts as off, so the press turns the speaker on.
    int path = AP_currentPath();
    int phrase;
    if (!AP_isDocked()) {
        if (path == kPathSpeaker) {
            AP_selectHandsetPath();
            phrase = kSpeakerOffPhrase;
        } else {
            AP_selectSpeakerPath();
            phrase = kSpeakerOnPhrase;
        }
    } else if (path == kPathDockSpeaker) {
        AP_selectHandsetPath();
        phrase = kSpeakerOffPhrase;
    } else {
        AUD_setAudioPath(kPathDockSpeaker);
        phrase = kSpeakerOnPhrase;
    }
    GUI_putPhrasePrompt(phrase);
    updateicon();
}

// Info and Services close the services application if it is active and otherwise do nothing.
// Speaker works whatever the call state test says, while other names need an idle call or a test
// file. The answer is sent even when the key was not pressed.
int keyUri(const char *name, const char *uri, int reply)
{
    if ((strcmp(name, "Info") == 0 || strcmp(name, "Services") == 0)) {
        if (XSVC_appActive())
            XSVC_releaseApp();
    } else if (strcmp(name, "Speaker") == 0) {
        speakerKey();
    } else if (!phoneBusyForKeys() || autoTestFile()) {
        XSVC_pressNamedKey(name);
    }
    answer(reply, uri);
    return 1;
}

int playUri(const char *path, const char *uri, int reply)
{
    answer(reply, uri);
    // During an active call the file is not played; the call waiting tone stands in for it, and
    // the URI still counts as handled.
    if (MED_isCallActive()) {
        AUD_Play_CallWaiting_Tone();
        return 1;
    }
    nprintf("Play %s\n", path);
    AUD_Ring_Play(path);
    return 1;
}

// Returns 0, a refusal, when docked or while an earlier vibration is still counting.
int vibrateUri(const char *arguments)
{
    if (AP_isDocked() || ex.vibrationTicks.load() != 0)
        return 0;
    // The count is stored before the motor starts and the tick is requested, so the first tick
    // already finds the length.
    ex.vibrationTicks = XSVC_vibrationTicks(arguments);
    vibratorCtrl(1, 0, 0);
    GUI_requestTick(GUI_MSG_TICK_100MS);
    return 1;
}

int displayUri(const char *rest)
{
    const char *colon = strchr(rest, ':');
    // "On:5" splits into the mode "On" and five minutes. Without a colon the mode is the whole
    // text and the time is zero.
    std::string mode(rest, colon ? size_t(colon - rest) : strlen(rest));
    int seconds = XSVC_displaySeconds(colon ? colon + 1 : "");
    int state = PWR_displayState();
    // The length of 3 takes in the terminator, so "On" has to be the whole mode and "Only" does
    // not match. The 8 for "Default" works the same way.
    if (STR_caseCompareN(mode.c_str(), "On", 3) == 0) {
        if (state != DISPLAY_STATE_ON)
            screensaver(SCREEN_WAKE);
        ex.displayHoldSeconds = seconds;
        // The time's position tells the hook what it is for: first after On, to dim, and second
        // after Off, to wake, with zero in the other place.
        if (ex.displayHold)
            ex.displayHold(seconds, 0);
    } else if (mode == "Off") {
        if (state == DISPLAY_STATE_ON)
            screensaver(SCREEN_OFF_NOW);
        ex.displayHoldSeconds = seconds;
        if (ex.displayHold)
            ex.displayHold(0, seconds);
    } else if (STR_caseCompareN(mode.c_str(), "Default", 8) == 0) {
        if (ex.displayDefault)
            ex.displayDefault();
    }
    return 1;
}

bool isDisplayUri(const char *url) { return prefix(url, "Display:"); }
bool isVibrateUri(const char *url) { return prefix(url, "Vibrate:"); }
// Recognises a receive stream that is to start, not stop. XSVC_buildPushReply uses it to report
// the port for such an item instead of "Success".
bool isReceiveStart(const char *url)
{
    return (prefix(url, "RTPRx:") || prefix(url, "RTPMRx:")) && !strstr(url, "Stop");
}

// Makes text fit for a quoted attribute. An ampersand is escaped only where it does not begin a
// valid escape sequence, so text that already holds entities is not escaped twice.
std::string xmlAttribute(const char *text)
{
    std::string out;
    for (const char *p = text; *p; p++) {
        switch (*p) {
        case '&': out += IsInvalidEscapeSeq(p) ? "&amp;" : "&"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += *p;
        }
    }
    return out;
}

// Removes the closing tag from the waiting object, appends the item and puts the tag back, so the
// stored text is a complete object after each call.
void addDeferred(const char *url)
{
    std::string item = "<ExecuteItem URL=\"" + xmlAttribute(url) + "\"/>\n";
    // One Execute object at most: a later object's items join the waiting one.
    std::string body = ex.deferred.empty() ? std::string() : ex.deferred.substr(0, ex.deferred.rfind("</VarnuIPPhoneExecute>"));
    if (body.empty())
        body = "<VarnuIPPhoneExecute>\n";
    // The 24 leaves room for the 22 characters of the closing tag. An item that would pass the
    // limit is dropped, and the object already waiting stays as it was.
    if (body.size() + item.size() + 24 > size_t(kDeferredExecuteBytes))
        return;
    ex.deferred = body + item + "</VarnuIPPhoneExecute>";
}

// A stream start collected while the rows are read. XSVC_runExecute keeps one per direction and
// starts them after its loop.
struct StreamStart {
    bool wanted = false;
    uint32_t address = 0;
    int port = 0;
    int volume = 0;
};

// Stops a stream at once, but only records a start in the caller's StreamStart. A refusal is left
// in row.status, which XSVC_buildPushReply turns into text: 4 is "Unauthorized" and 5 "Tx/Rx is
// already active".
void streamRow(XsvcExecuteResult &row, bool receive, StreamStart &start)
{
    const char *rest = strchr(row.url, ':');
    rest = rest ? rest + 1 : "";
    if (prefix(rest, "Stop")) {
        MED_stopRtpStream(receive ? 0 : 1);
        return;
    }
    uint8_t mask = receive ? (MED_STREAM_UNICAST_RX | MED_STREAM_MULTICAST_RX) : (MED_STREAM_UNICAST_TX | MED_STREAM_MULTICAST_TX);
    bool active = (MED_streamFlags() & mask) != 0;
    // Only sending is restricted: unless the call is idle it needs call state 8. This test comes
    // before the one for a running stream, so status 4 wins when both apply.
    if (!receive && !MED_isCallIdle() && getCurrentCallState() != kCallStateTransmitAllowed) {
        row.status = 4;
        return;
    }
    if (active) {
        row.status = 5;
        return;
    }
    start.wanted = true;
    // The volume is the return value, while the address and port come back through the pointers. A
    // volume of zero later leaves the setting unchanged.
    start.volume = MED_parseHostPort(rest, &start.address, &start.port);
}

} // namespace

/* ---- the key injector ---- */

void XSVC_setDisplayDefaultMode(void (*apply)()) { ex.displayDefault = apply; }
void XSVC_setDisplayHold(void (*hold)(int dimSeconds, int wakeSeconds)) { ex.displayHold = hold; }
int XSVC_displayHoldSeconds() { return ex.displayHoldSeconds; }

// Returns -1 for a null or unknown name. Zero is a real key, KeyPad0, so callers must test for a
// negative value.
int XSVC_keyOfName(const char *name)
{
    for (const KeyName &k : kKeyNames)
        if (name && strcmp(name, k.name) == 0)
            return k.key;
    return -1;
}

void XSVC_pressNamedKey(const char *name)
{
    int key = XSVC_keyOfName(name);
    if (key < 0)
        return;
    nprintf("URI SK:%s\n", name);
    GUI_injectKey(key);
}

// Converts on time, off time and count into ticks for the whole vibration. "1000:500:3" gives
// (1000 + 500) * 3 / 110, which is 40.
int XSVC_vibrationTicks(const char *arguments)
{
    int on = XSVC_VIBRATE_DEFAULT_ON, off = XSVC_VIBRATE_DEFAULT_OFF, count = XSVC_VIBRATE_DEFAULT_COUNT;
    int a = 0, b = 0, c = 0;
    // All three numbers must be there; with one or two the text is ignored and the defaults apply.
    if (arguments && sscanf(arguments, "%d:%d:%d", &a, &b, &c) == 3) {
        on = a;
        off = b;
        count = c;
    }
    // A time outside the range becomes the minimum, not the nearest limit: 70000 turns into 500. A
    // count outside its range goes back to the default.
    if (on < kVibrateTimeMin || on > kVibrateTimeMax)
        on = kVibrateTimeMin;
    if (off < kVibrateTimeMin || off > kVibrateTimeMax)
        off = kVibrateTimeMin;
    if (count < 1 || count > kVibrateCountMax)
        count = XSVC_VIBRATE_DEFAULT_COUNT;
    // The shortest times with a count of one give 1000 / 110 = 9, so a started vibration cannot be
    // mistaken for zero, the value for none running.
    return int((int64_t(on) + off) * count / kVibrateTickMs);
}

// A null, empty or negative text gives zero. The limit is applied to the minutes before they are
// multiplied, so five minutes, if within the limit, give 300 seconds.
int XSVC_displaySeconds(const char *minutes)
{
    long m = minutes && *minutes ? strtol(minutes, nullptr, 10) : 0;
    if (m < 0)
        m = 0;
    if (m > XSVC_DISPLAY_MINUTES_MAX)
        m = XSVC_DISPLAY_MINUTES_MAX;
    return int(m * kSecondsPerMinute);
}

// Dispatches on the prefix. The result is 0 when the URI was not taken, 1 when it was handled and
// 2 when it posted a request to dial; XSVC_runExecute relies on the 2.
int XSVC_handleInternalUri(const char *uri, int reply)
{
    if (!uri)
        return 0;
    if (prefix(uri, "Softkey:"))
        return softkeyUri(uri + 8);
    if (prefix(uri, "User")) {
        if (int r = userUri(uri + 4))
            return r;
    }
    if (prefix(uri, "AppEnable") || prefix(uri, "AppDisable")) {
        const char *colon = strchr(uri, ':');
        if (prefix(uri, "AppEnable") && colon)
            ex.appEnableNumber = atoi(colon + 1);
        answer(reply, uri);
        return 1;
    }
    if (prefix(uri, "Init:"))
        return initUri(uri + 5, uri, reply);
    if (prefix(uri, "DialLine:"))
        return dialLineUri(uri);
    if (prefix(uri, "Dial:"))
        return dialUri(uri + 5);
    if (prefix(uri, "EditDial:"))
        return editDialUri(uri + 9);
    if (prefix(uri, "Key:"))
        return keyUri(uri + 4, uri, reply);
    if (prefix(uri, "Play:"))
        return playUri(uri + 5, uri, reply);
    if (prefix(uri, "Vibrate:"))
        return vibrateUri(uri + 8);
    if (prefix(uri, "Display:"))
        return displayUri(uri + 8);
    return 0;
}

int XSVC_runExecute(const char *text, HttpRequest *request, int reply)
{
    for (XsvcExecuteResult &row : XSVC_shared().executeResults)
        row.url[0] = '\0';
    if (XSVC_shared().executeResultCount == 0 && text) {
        // The parser is shared, so the entity setting is saved and put back around this parse.
        // Leaving it changed would alter how the next document is read.
        bool literal = MKP_parser().literalEntities;
        MKP_parser().literalEntities = true;
        const char *cursor = text;
        MKP_parseElement(&cursor, 2, nullptr);
        MKP_parser().literalEntities = literal;
    }
    bool callStarted = false, httpPosted = false, deferredAdded = false, anyDisplay = false;
    StreamStart rx, tx;
    // The count and the table size are both checked, so a count larger than the table cannot lead
    // past its end.
    for (int i = 0; i < XSVC_shared().executeResultCount && i < XSVC_RESULT_ROWS; i++) {
        XsvcExecuteResult &row = XSVC_shared().executeResults[i];
        if (!row.url[0])
            continue;
        anyDisplay = anyDisplay || isDisplayUri(row.url);
        bool idleVibrate = isVibrateUri(row.url) && MED_isCallIdle();
        // Priority 0 runs at once. Other items wait when the phone is not idle or an earlier item
        // has started a call: priority 1 is kept for later, and the rest get status 1, "Busy" in
        // the reply. Vibrate is exempt while no call is up.
        if (row.priority != 0 && !idleVibrate && (!GUI_isIdleForService() || callStarted)) {
            if (row.priority == 1) {
                addDeferred(row.url);
                deferredAdded = true;
                // The vibration itself is put off, so a tone is played now in its place.
                if (isVibrateUri(row.url))
                    AUD_Play_CallWaiting_Tone();
            } else {
                row.status = 1;
            }
            continue;
        }
        if (prefix(row.url, "RTPRx:") || prefix(row.url, "RTPMRx:")) {
            streamRow(row, true, rx);
            continue;
        }
        if (prefix(row.url, "RTPTx:") || prefix(row.url, "RTPMTx:")) {
            streamRow(row, false, tx);
            continue;
        }
        // One page at most is fetched for an Execute object. A second http URL goes to the
        // internal handler, which has no prefix for it and does nothing.
        if (httpPosted || strncmp(row.url, "http:", 5) != 0) {
            if (XSVC_handleInternalUri(row.url, reply) == 2)
                callStarted = true;
            continue;
        }
        const XsvcPageHistory *h = XSVC_history();
        // The replace-top mark is set before the URL event is posted, either because the request
        // came from an expired page or because the card timer still has seconds left.
        if (h && h->count > 0 && request && request->expired)
            XSVC_setReplaceTop();
        else if (GUI_cardTimer() && GUI_cardTimer()->secondsLeft)
            XSVC_setReplaceTop();
        std::string event = "href=kvxml&amp;event=URL&amp;url=" + GUI_escapeValue(row.url);
        NU_Sleep(1);
        postUnowned(event);
        httpPosted = true;
    }
    (void)deferredAdded;
    bool started = false;
    // Starts wait until here so that the rows have been read first; receiving is started before
    // sending. The volume is applied only if one was given and no call is up.
    if (rx.wanted) {
        MED_startRtpStream(0, rx.address, rx.port);
        if (rx.volume && MED_isCallIdle())
            GUI_AdjustVolume(rx.volume);
        started = true;
    }
    if (tx.wanted) {
        MED_startRtpStream(1, tx.address, tx.port);
        started = true;
    }
    if (started)
        GUI_post(GUI_MSG_REFRESH_STATUS, nullptr);
    ex.pushDone = true;
    // An object with a Display item decides about the screen itself. Waking it here would undo a
    // "Display:Off", even one that was just carried out.
    if (!anyDisplay)
        screensaver(SCREEN_WAKE);
    ex.lastFetched = httpPosted && !callStarted;
    // 0 tells the caller that a call or a page fetch is under way, 1 that the items were dealt
    // with without either.
    if (callStarted || httpPosted)
        return 0;
    return 1;
}

// Looks at the rows already parsed, so the object must have been read first. Items of priority 0
// do not count.
int XSVC_hasHttpExecute()
{
    for (int i = 0; i < XSVC_shared().executeResultCount && i < XSVC_RESULT_ROWS; i++)
        if (XSVC_shared().executeResults[i].priority != 0 && strncmp(XSVC_shared().executeResults[i].url, "http:", 5) == 0)
            return 1;
    return 0;
}

int XSVC_pushObjectKind(const char *text)
{
    if (!text)
        return 0;
    while (isspace(static_cast<unsigned char>(*text)))
        text++;
    // The order matters because tags are compared by prefix: the longer setRingTonePreview must
    // come before setRingTone, and setBackgroundPreview before setBackground, or a preview would
    // be taken for the real setting.
    static const struct {
        const char *tag;
        int kind;
    } kKinds[] = {{"<setRingTonePreview", 1}, {"<setRingTone", 2}, {"<setBackgroundPreview", 4},
                  {"<setBackground", 3},      {"<cancelBackgroundPreview", 5}};
    for (const auto &k : kKinds)
        if (strncmp(text, k.tag, strlen(k.tag)) == 0)
            return k.kind;
    return 0;
}

// Besides returning a position it sets the shared UTF-8 flag, which starts again from zero on each
// call. With skip set, the result points to the first tag after the XML declaration, or to the
// text itself if there is none.
const char *XSVC_detectEncoding(const char *text, int skip)
{
    XSVC_shared().textIsUtf8 = 0;
    if (!text || !prefix(text, "<?xml"))
        return text;
    const char *end = strstr(text, "?>");
    const char *encoding = strstr(text, "encoding=");
    // An "encoding=" after the end of the declaration belongs to the document's content and is
    // ignored.
    if (encoding && (!end || encoding < end)) {
        const char *q = encoding + 9;
        char quote = *q == '\'' ? '\'' : '"';
        if (*q == '"' || *q == '\'')
            q++;
        char value[40] = "";
        size_t n = 0;
        while (q[n] && q[n] != quote && n < sizeof value - 1) {
            value[n] = char(tolower(static_cast<unsigned char>(q[n])));
            n++;
        }
        value[n] = '\0';
        if (strstr(value, "utf-8"))
            XSVC_shared().textIsUtf8 = 1;
    }
    if (!skip)
        return text;
    // If the declaration has no end mark, the search starts one character in, past the
    // declaration's own opening bracket.
    const char *next = strchr(end ? end : text + 1, '<');
    return next ? next : text;
}

/* UTF-8 into the active code page: whole characters only, one byte kept for the terminator. */
void XSVC_utf8ToCodePage(char *destination, const char *text, int size)
{
    if (!destination || size <= 0)
        return;
    int used = 0;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text ? text : "");
    while (*p) {
        unsigned c = *p;
        // The lead byte tells how many bytes follow. A byte that cannot begin a character gives -1
        // and is skipped alone.
        int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
        if (extra < 0) {
            p++;
            continue;
        }
        // The mask keeps the lead byte's data bits. For C3 A9 it is 1F, leaving 3; shifted by six
        // and joined with 29 this gives E9.
        unsigned code = extra == 0 ? c : c & (0x3F >> extra);
        int i = 1;
        // The terminator is not a continuation byte, so a sequence cut off by the end of the text
        // stops here without reading beyond it.
        for (; i <= extra && (p[i] & 0xC0) == 0x80; i++)
            code = (code << 6) | (p[i] & 0x3F);
        if (i <= extra) {
            p += i; // a cut sequence is dropped
            continue;
        }
        p += extra + 1;
        char out[4];
        int n = LANG_encodeChar(code, out);
        if (n <= 0)
            continue;
        // Stops at the first character that does not fit whole, so a multi-byte character is not
        // split at the end of the buffer.
        if (used + n > size - 1)
            break;
        memcpy(destination + used, out, size_t(n));
        used += n;
    }
    destination[used] = '\0';
}

void XSVC_finishSoftKeys(void (*defaultKeys)())
{
    SoftkeyPage *keys = GUI_softkeyPage();
    // A page without soft keys gets the default set, and the same function is registered to
    // restore it. A page with its own keys clears that callback at the end, so the defaults do not
    // replace them.
    if (keys->count == 0 && XSVC_storedSoftKeysEmpty()) {
        if (defaultKeys)
            defaultKeys();
        GUI_setSoftkeyRestoreCallback(defaultKeys);
        return;
    }
    bool directory = XSVC_shared().objectState && XSVC_shared().objectState->directory;
    KeyBinding **bindings = GUI_keyBindings();
    AppRef owner = GUI_appRef(GUI_servicesApp());
    // Reuses a slot's binding or allocates a zeroed one. If the key name has no slot or memory
    // runs out, the key is left as it was.
    auto bind = [&](const char *key, const char *name, const char *action) {
        int slot = GUI_keySlotByName(key);
        if (slot < 0 || slot >= KEY_BINDING_SLOTS)
            return;
        if (!bindings[slot])
            bindings[slot] = static_cast<KeyBinding *>(GUI_zalloc(sizeof(KeyBinding)));
        if (!bindings[slot])
            return;
        STR_set(&bindings[slot]->name, name);
        STR_set(&bindings[slot]->action, action);
        bindings[slot]->owner = owner;
        bindings[slot]->flags = 1;
    };
    // The page's own on-hook action comes first; without one, going on hook releases the
    // application.
    bind("KEY_ONHOOK", "ONHOOK", STR_isEmpty(&XSVC_shared().onHookAction) ? "event=APP_RELEASE_ALL" : STR_text(&XSVC_shared().onHookAction));
    bind("KEY_OFFHOOK", "OFFHOOK", directory ? "event=KEY_ACCEPT&amp;reason=offhook" : "event=KEY_OFFHOOK");
    // A directory's own Save key comes after the page's keys, within the soft keys a page may have.
    if (directory && keys->count < XSVC_MAX_SOFTKEYS) {
        auto *item = static_cast<CardItem *>(GUI_zalloc(sizeof(CardItem)));
        if (item) {
            char label[KYRU_PHRASE_BUFFER_SIZE] = "";
            GUI_lookupPhraseByIndex(kStoreLabelPhrase, label);
            label[sizeof label - 1] = '\0';
            STR_set(&item->id, "Save");
            STR_set(&item->onpick, "event=KEY_ACCEPT&amp;reason=save");
            STR_set(&item->label, label);
            item->owner = owner;
            item->flags = ITEM_FLAGS_DEFAULT;
            keys->items[keys->count++] = item;
        }
    }
    GUI_markRegionChanged(REGION_SOFTKEYS);
    GUI_invalidateRegion(REGION_SOFTKEYS);
    GUI_setSoftkeyRestoreCallback(nullptr);
}

void XSVC_setTitleIcon(DynString *string)
{
    if (!string)
        return;
    const char *name = XSVC_shared().titleIconKind == 0   ? "Services.png"
                       : XSVC_shared().titleIconKind == 1 ? "Help.png"
                       : XSVC_shared().titleIconKind == 3 ? "icon_warning.png"
                                                 : "Directories.png";
    int id = IMG_fetchUrlImage(name, 0, 0);
    // The image number travels as a single byte inside a zero-terminated string. Zero would end
    // the string early and 256 or more would not fit, so such numbers are replaced by 1.
    char escape[5] = {char(0x80), char(0x82), char(id > 0 && id < 256 ? id : 1), 8, 0};
    STR_set(string, escape);
}

// Returns 0 on every path, so the outcome is read elsewhere: parseError and the result rows feed
// XSVC_buildPushReply, and the push-done flag tells that the work is over.
int XSVC_handlePushedXml(const char *text, int reply)
{
    const char *object = text ? strchr(text, '<') : nullptr;
    if (!object)
        return 0;
    object = XSVC_detectEncoding(object, 1);
    // The syntax check: one element, nothing after it.
    bool handlers = MKP_parser().handlersOff;
    // This first pass runs with the handlers off and checks the syntax alone, so a malformed
    // object is rejected before a part of it takes effect. The previous setting is restored for
    // the later parses.
    MKP_parser().handlersOff = true;
    MKP_parser().parseError = 0;
    const char *cursor = object;
    bool good = MKP_parseElement(&cursor, 2, nullptr) == 1;
    MKP_parser().handlersOff = handlers;
    while (good && isspace(static_cast<unsigned char>(*cursor)))
        cursor++;
    good = good && *cursor == '\0';
    // The sender hears about the syntax here, before the object is run: empty text for a good one,
    // an error object otherwise.
    if (reply)
        MED_sendUserDataResponse(0, good ? "" : "<VarnuIPPhoneError Number=\"1\"></VarnuIPPhoneError>");
    if (!good) {
        MKP_parser().parseError = 2;
        ex.pushDone = true;
        return 0;
    }
    if (strstr(object, "<VarnuIPPhoneExecute>") || strstr(object, "<VarnuIPPhoneExecute ")) {
        const char *tag = strstr(object, "<VarnuIPPhoneExecute");
        bool httpItem = strstr(tag, "URL=\"http:") != nullptr;
        // An object without an http item needs no page, and an active application can take one
        // directly, so both run here without starting the application.
        if (XSVC_appActive() || !httpItem) {
            // A zero count makes XSVC_runExecute parse the object itself.
            XSVC_shared().executeResultCount = 0;
            XSVC_runExecute(object, nullptr, reply);
            return 0;
        }
        // A pushed page that has not been shown yet keeps its place, and the new object is not
        // stored over it.
        if (XSVC_pushedPageWaiting())
            return 0;
        XSVC_shared().executeResultCount = 0;
        bool literal = MKP_parser().literalEntities;
        MKP_parser().literalEntities = true;
        const char *c2 = object;
        MKP_parseElement(&c2, 2, nullptr);
        MKP_parser().literalEntities = literal;
        if (XSVC_hasHttpExecute() && !GUI_isIdleForService()) {
            XSVC_runExecute(nullptr, nullptr, reply);
            return 0;
        }
        // Otherwise the application starts for it and runs it as its first page.
    }
    int kind = XSVC_pushObjectKind(object);
    if (kind != 0 && !strstr(object, "<VarnuIPPhoneExecute")) {
        SCCPSettings sccp{};
        if (getSCCPSettings(&sccp) && !sccp.customisation) {
            ex.pushDone = true;
            MKP_parser().parseError = 1;
            return 0;
        }
        // Parsing with the handlers on is what carries these objects out. A background preview,
        // kind 4, goes on instead to be stored and shown as a page.
        if (kind != 4) {
            XSVC_shared().executeResultCount = 0;
            const char *c3 = object;
            MKP_parseElement(&c3, 2, nullptr);
            ex.pushDone = true;
            return 0;
        }
    }
    if (!strstr(object, "<VarnuIPPhone") && kind != 4)
        return 0;
    // A lone space in the first row marks a pushed page. It makes the count nonzero, so
    // XSVC_buildPushReply produces a response, and is blanked there, so the response holds no
    // item.
    XSVC_shared().executeResultCount = 1;
    memset(XSVC_shared().executeResults, 0, sizeof XSVC_shared().executeResults);
    strcpy(XSVC_shared().executeResults[0].url, " ");
    screensaver(SCREEN_WAKE);
    XSVC_storePushedPage(object, !XSVC_appActive());
    // An active application shows the stored page now; otherwise the application is requested and
    // the page stays stored for it.
    if (XSVC_appActive()) {
        XSVC_showPushedPage();
    } else {
        postUnowned("event=APP_REQUEST&amp;simple=true&amp;target=kvxml");
    }
    ex.pushDone = true;
    return 0;
}

// Building the reply uses up its input: the error is reset, or the rows are blanked and the count
// zeroed, so a second call without a new push returns an empty string.
std::string XSVC_buildPushReply()
{
    // The text ends with an opening bracket, so what is appended to it starts with the bare
    // element name.
    static const char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n<";
    std::string out;
    if (MKP_parser().parseError == 1 || MKP_parser().parseError == 2) {
        out = kDeclaration;
        out += MKP_parser().parseError == 1 ? "errorResponse>\r\n<type> Unsupported Operation</type> \r\n<data> Personalization is "
                                     "disabled</data> \r\n</errorResponse>\r\n"
                                   : "VarnuIPPhoneError Number=\"1\"></VarnuIPPhoneError>\r\n";
        MKP_parser().parseError = 0;
        return out;
    }
    if (XSVC_shared().executeResultCount == 0)
        return out;
    out = std::string(kDeclaration) + "VarnuIPPhoneResponse>\r\n";
    RtpStreams streams = MED_rtpStreams();
    for (XsvcExecuteResult &row : XSVC_shared().executeResults) {
        if (strcmp(row.url, " ") == 0)
            row.url[0] = '\0';
        if (!row.url[0])
            continue;
        // Status 5 is sent as number 1, the same as busy; the Data text below still tells the two
        // apart.
        int status = row.status == 5 ? 1 : row.status;
        char line[64];
        snprintf(line, sizeof line, "\t<ResponseItem Status=\"%d\" ", status);
        out += line;
        std::string url = xmlAttribute(row.url);
        if (row.status == 0 && isReceiveStart(row.url)) {
            snprintf(line, sizeof line, "Data=\"%d\" ", int(streams.receivePort));
            out += line;
        } else {
            const char *data = row.status == 4 ? "Unauthorized" : row.status == 1 ? "Busy" : row.status == 5 ? "Tx/Rx is already active" : "Success";
            out += std::string("Data=\"") + data + "\" ";
        }
        out += "URL=\"" + url + "\"/>\r\n";
        row.url[0] = '\0';
        // Tested after the item is added, so the reply can pass the limit by part of one item and
        // the XML stays whole.
        if (out.size() > size_t(kPushReplyBytes))
            break;
    }
    out += "</VarnuIPPhoneResponse>\r\n";
    XSVC_shared().executeResultCount = 0;
    return out;
}

bool XSVC_pushDone() { return ex.pushDone.load(); }
bool XSVC_lastExecuteFetched() { return ex.lastFetched; }
void XSVC_clearPushDone() { ex.pushDone = false; }

bool XSVC_hasDeferredExecute() { return !ex.deferred.empty(); }

// Swapping with an empty string hands the text over and clears the store in one step, so an object
// is taken once.
std::string XSVC_takeDeferredExecute()
{
    std::string text;
    text.swap(ex.deferred);
    return text;
}

int XSVC_applyNetworkProfiles(const char *text)
{
    if (!text || strncmp(text, "NetworkProfiles", 15) != 0)
        return 0;
    const char *value = strchr(text, '=');
    if (!value || !value[1])
        return 0;
    value++;
    // The position in the value is the profile number. "NetworkProfiles=10x1" enables profiles 0
    // and 3, disables 1 and leaves 2 alone, since a character other than 0 or 1 means no change.
    for (int profile = 0; profile < 4 && value[profile]; profile++) {
        char c = value[profile];
        if (c != '0' && c != '1')
            continue;
        WlanProfile p{};
        // The stored profile is read first so that its other fields are written back unchanged;
        // one that cannot be read is skipped.
        if (!getWlanProfileNew(&p, nullptr, profile))
            continue;
        p.enabled = c == '1' ? 1 : 0;
        setWlanProfileNew(&p, nullptr, profile);
    }
    return 1;
}

/* ---- the spine's calls ---- */

int XSVC_vibrationCount() { return ex.vibrationTicks.load(); }
void XSVC_setVibrationCount(int ticks) { ex.vibrationTicks = ticks; }
int XSVC_serviceAudioPending() { return MED_serviceAudioActive(); }
int XSVC_backgroundFlag() { return ex.backgroundPreview ? 1 : 0; }
// A URI that the internal handler does not take is followed as a link. Reply is zero, so no
// response is sent for it.
void XSVC_runInternalUri(const char *uri)
{
    if (uri && XSVC_handleInternalUri(uri, 0) == 0)
        XSVC_handleHref(nullptr, uri, 2);
}
