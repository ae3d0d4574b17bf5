// The GUI thread: first run, activations, the batched read loop and the GUI thread's own codes.
#include "kyru/guivar.h"
#include "gui/runtime/gui_thread.h"
#include "gui/apps/apps_seam.h"
#include "gui/runtime/gui_queue.h"
#include "gui/apps/media.h"
#include "gui/apps/settings/security.h"
#include "gui/engine/engine.h"
#include "gui/engine/prompt_stack.h"
#include "gui/engine/regions.h"
#include "gui/markup/element_types.h"
#include "gui/render/keypad_charts.h"
#include "gui/render/lang.h"
#include "gui/runtime/keys.h"
#include "gui/runtime/model_steps.h"
#include "gui/runtime/power_model.h"
#include "gui/runtime/runtime.h"
#include "gui/runtime/runtime_seam.h"
#include "gui/runtime/settings_view.h"
#include "gui/services/services_seam.h"
#include "gui/apps/audio_path.h"
#include "gui/apps/calllog.h"
#include "gui/apps/home.h"
#include "gui/render/font.h"
#include "gui/runtime/events.h"
#include "gui/services/xml_objects.h"
#include "kyru/shstruct.h"
#include "kyru/task.h"
#include "kyru/audio.h"
#include "kyru/callctl.h"
#include "kyru/device.h"
#include "kyru/directory.h"
#include "kyru/evmgr.h"
#include "kyru/fifo.h"
#include "kyru/initclient.h"
#include "kyru/settings.h"
#include "kyru/status.h"
#include "platform/field.h"
#include "platform/io.h"
#include "platform/log.h"
#include "platform/path.h"
#include "platform/watched_file.h"
#include "platform/wlan/wlan_api.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <pthread.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

// Runs the GUI thread. GUI_mainThread initialises once, then alternates between GUI_activate and
// GUI_readLoop and gives the screen to the charging-mode thread when a leave code ends the loop.
// Frames are read in batches, decoded together and handled in order: codes 0 to 50 go to the
// dispatcher, the others to handleOwnCode. Whoever takes an item's object clears the pointer,
// because GUI_handleBatch releases what is left. GUI_threadState notes each stage for the report
// on failed posts, and handover holds whose turn the screen is.
GuiThreadState GUI_threadState;

namespace {

// A post that fails is logged with what this thread was doing at the time.
void reportThreadState(int *lastCode, int *progress, int *dispatchingCode)
{
    *lastCode = GUI_threadState.lastCode.load();
    *progress = GUI_threadState.progress.load();
    *dispatchingCode = GUI_threadState.dispatchingCode.load();
}

// The comma expression registers the callback during static initialisation, so posts made before
// the GUI thread starts can be reported too. The bool exists just to run it.
[[maybe_unused]] const bool postDiagnosticsRegistered = (GUI_setPostDiagnostics(reportThreadState), true);

} // namespace
namespace {

/* The screen's turn between the GUI thread and the charging-mode thread. */
struct GuiHandover {
    // Guards turn. Each side sleeps on its own condition variable, so a notify reaches the thread
    // whose turn has come.
    std::mutex lock;
    std::condition_variable guiTurn;
    std::condition_variable chargingTurn;
    GuiTurn turn = GUI_TURN_GUI;
};
GuiHandover handover;

/* What the codes of the security daemon and the stream statistics leave for the screens that show
 * them (GUI thread). */
struct GuiThreadRecords {
    uint8_t callStatistics[GUI_CALL_STATISTICS_BYTES] = {};
    // Row 0 holds the phrase for GUI_MSG_SECURITY_RESULT, row 1 the one for
    // GUI_MSG_SECURITY_RESULT2.
    char securityResult[2][128] = {};
    // Set by the second result code only: 4 after success, 3 after a failure or a cancel. Other
    // texts leave it as it was.
    int securityResultState = 0;
    bool securityPending = false;
};
GuiThreadRecords records;

constexpr int kGuiDynamicCardOffset = KYRU_GGUI_CARD_53;
constexpr int kGuiDynamicCardBytes = KYRU_GGUI_CARD_53_SIZE;
constexpr int kGuiSmallCardOffset = KYRU_GGUI_CARD_54;
constexpr int kGuiSmallCardBytes = KYRU_GGUI_CARD_54_SIZE;
constexpr int kGuiIdlePageOffset = KYRU_GGUI_IDLE_PAGE_FLAG;
constexpr int kGuiPromptTextOffset = KYRU_GGUI_PROMPT_TEXT;
constexpr int kGuiPromptTextBytes = 96; // the prompt record's text; the field has 4 more bytes

// Outlives an activation, so the domain is handed to the WLAN library at most once per process and
// not again after each return from charging mode.
bool regulatoryDomainSet = false;

/* Creates a block; a failure removes the old one and tries once more. */
void createBlock(int key, int size, const char *again)
{
    if (init_shstruct(key, size, key, 1, 0) == 1)
        return;
    nprintf("%s", again);
    rm_shstruct(key, size, key, 1, 0);
    init_shstruct(key, size, key, 1, 0);
}

void setChargerLed()
{
    if (IsBatteryChargerConeccted())
        PWR_showChargingStatus(getChargingStatus());
}

void markGuiMode()
{
    // The file is a marker whose existence is what counts, so it is closed unwritten. It is
    // created before the charging marker is removed, so there is no moment with neither, provided
    // the open succeeds.
    int fd = open(kyru_path("/var/tmp/guistat").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0)
        close(fd);
    unlink(kyru_path("/var/tmp/chgstat").c_str());
}

std::string batteryIconName()
{
    int level = getBatteryLevel();
    if (level > 5 || level < 0)
        return ""; // no level known (no event manager yet): no icon rather than an empty battery
    // Six levels share five icons: 0 and 1 both give icon 0, and 5 gives icon 4.
    if (level <= 1)
        return "icon_battery0.png";
    return "icon_battery" + std::to_string(level - 1) + ".png";
}

std::string signalIconName()
{
    int signal = 0;
    SETV_signalValue(&signal);
    kyru_syslog(LOG_NOTICE, "Bar Number from cfgmgr: %d\n", signal);
    if (signal < 5 && signal >= 0)
        return "icon_signal_" + std::to_string(signal) + ".png";
    return "icon_nosignal.png";
}

// False when there is no home application at all, so the rules that ask this then go on as if home
// were in front.
bool homeIsOther() { return GUI_homeApp() && !GUI_isHomeInFront(); }

/* Reads a text field of the GUI block into a new buffer of size + 1 bytes, always terminated. */
char *readGuiBlockText(int offset, int size)
{
    // The caller owns the buffer. It comes from calloc because dynamicCardRule passes it on as
    // card text, which is released with free.
    char *buffer = static_cast<char *>(calloc(1, size_t(size) + 1));
    if (!buffer)
        return nullptr;
    void *block = nullptr;
    int semId = -1;
    if (getGGuiVarPoint(&block, &semId) != 0 || !block) {
        free(buffer);
        return nullptr;
    }
    // The block is held for this copy alone and given back before anything is drawn or posted from
    // the text.
    memcpy(buffer, static_cast<char *>(block) + offset, size_t(size));
    releaseGGuiVarPoint(block, &semId);
    return buffer;
}

// With another application in front only the exact "back" request reaches home and the rest is
// dropped. Otherwise text starting with "<card" is markup for the dispatcher, and anything else is
// posted to home as an event.
void cardRequestRule(const char *text)
{
    if (homeIsOther()) {
        if (strcmp(text, "href=basic&amp;card=back") == 0)
            GUI_postText(GUI_homeApp(), text);
        else
            kyru_syslog(LOG_INFO, "card request dropped: %.64s\n", text);
        return;
    }
    if (strncmp(text, "<card", 5) != 0) {
        GUI_postText(GUI_homeApp(), text);
        if (strcmp(text, "card=init") == 0 && HOME_keypadLockShown()) {
            GUI_postForCurrent("card=keyunlock");
            GUI_setUnlockState(GUI_UNLOCK_NONE);
        }
        return;
    }
    // The text lies inside the frame, which is freed once this message is handled, so the
    // dispatcher gets a heap copy that it can own.
    char *copy = strdup(text);
    if (copy)
        GUI_dispatchMessage(GUI_MSG_CARD_TEXT, reinterpret_cast<uintptr_t>(copy));
}

void dynamicCardRule(int code)
{
    GUI_putPromptKind0(nullptr);
    uint8_t idle = 0;
    // An idle page gives way to a call: if the flag is set while a call is up, it is cleared and
    // the services application released, even when home is not in front and the card itself is
    // then skipped.
    if (getGGuiVarVal(KYRU_VAL_BYTE, kGuiIdlePageOffset, &idle) == 0 && idle && !MED_isCallIdle()) {
        uint8_t zero = 0;
        setGGuiVarVal(KYRU_VAL_BYTE, kGuiIdlePageOffset, &zero);
        XSVC_releaseApp();
    }
    if (homeIsOther())
        return;
    bool large = code == GUI_MSG_DYNAMIC_CARD;
    char *text = readGuiBlockText(large ? kGuiDynamicCardOffset : kGuiSmallCardOffset,
                                  large ? kGuiDynamicCardBytes : kGuiSmallCardBytes);
    if (!text)
        return;
    // The dispatcher takes over the buffer, so there is no free here.
    GUI_dispatchMessage(GUI_MSG_CARD_TEXT, reinterpret_cast<uintptr_t>(text));
    updateicon();
}

void promptTextRule(const char *text)
{
    if (*text) {
        GUI_putPromptKind1(text);
        return;
    }
    // An empty message means that the text was left in the GUI block. The copy is freed right
    // after use, so GUI_putPromptKind1 must not keep the pointer.
    char *stored = readGuiBlockText(kGuiPromptTextOffset, kGuiPromptTextBytes);
    if (stored)
        GUI_putPromptKind1(stored);
    free(stored);
}

void securityResultRule(int code, const char *text)
{
    int which = code == GUI_MSG_SECURITY_RESULT ? 0 : 1;
    static_assert(sizeof records.securityResult[0] >= KYRU_PHRASE_BUFFER_SIZE);
    GUI_lookupPhrase(text, records.securityResult[which]);
    // The raw text decides the outcome, not the phrase looked up for the screen, so a translation
    // cannot change it. strstr is case-sensitive, hence the two spellings.
    bool failed = strstr(text, "failed") || strstr(text, "Failed");
    if (which == 0) {
        if (strcmp(text, "Success") == 0 || failed)
            records.securityPending = false;
        GUI_postForCurrent("event=SECCONFIG");
    } else {
        if (strcmp(text, "Success") == 0)
            records.securityResultState = 4;
        else if (failed || strstr(text, "cancelled"))
            records.securityResultState = 3;
        GUI_postForCurrent("event=SECCONFIG&amp;repeat=1");
    }
}

void reloadLanguage()
{
    LANG_loadDictionary(1);
    LANG_loadDictionary(0);
    LANG_loadKeypadCharts();
    if (FONT_loadFont("/etc/Kyru-font.dat") != 0)
        FONT_loadFont("/usr/share/graphics/default.font");
    // Comes last, so the softkeys are redrawn with the dictionaries and font just loaded.
    GUI_refreshSoftkeys("SK_GUIREFRESH");
}

/* StatusPromptMsg: kind, flag, timeout, prompt id, id mask, 96 text bytes, 4 zero bytes. */
constexpr int kStatusPromptBytes = 112;
void statusPromptRule(const GuiQueueItem *item)
{
    // The offsets below are fixed, so only the exact size is accepted: 12 header bytes, 96 of text
    // and 4 of zeros make 112. This also keeps the reads inside the payload.
    if (item->textBytes != kStatusPromptBytes) {
        kyru_syslog(LOG_WARNING, "status prompt of %d bytes dropped\n", item->textBytes);
        return;
    }
    const uint8_t *p = reinterpret_cast<const uint8_t *>(item->text);
    char text[97];
    kyru_field_get(text, sizeof text, p + 12, 96);
    GUI_putPromptMessage(p[0], kyru_get_i32(p + 4), kyru_get_u32(p + 8), kyru_get_u16(p + 2), p[1], text);
}

void xmlFileRule(const char *path)
{
    char *buffer = static_cast<char *>(calloc(1, GUI_XML_FILE_MAX + 1));
    if (!buffer)
        return;
    // Only a refused or unreadable file gives -1. An empty one gives 0 and is still passed on, as
    // an empty string.
    if (GUI_readCardFile(path, buffer, GUI_XML_FILE_MAX + 1) >= 0)
        XSVC_handlePushedXml(buffer, 1);
    free(buffer);
}

void streamStatsRule(const GuiQueueItem *item)
{
    // Cleared first, so a message shorter than the record leaves no bytes of the previous one
    // behind it; a longer one is cut to the record's size.
    memset(records.callStatistics, 0, sizeof records.callStatistics);
    size_t n = size_t(item->textBytes) < sizeof records.callStatistics ? size_t(item->textBytes) : sizeof records.callStatistics;
    if (n)
        memcpy(records.callStatistics, item->text, n);
}

void servicesUrlRule(const char *text)
{
    // The request is dropped, not kept for later, when another application is in front or the
    // phone is not registered.
    if (!GUI_isHomeInFront() || !SIG3_getRegisterOk())
        return;
    char messages[256] = "";
    SETV_messagesUrl(messages, sizeof messages);
    char device[64] = "";
    GUI_copyDeviceName(device, sizeof device);
    // The text comes from another process: escaped, it cannot add parameters to the request.
    std::string url = std::string(text) + (strchr(messages, '?') ? ";name=" : "?name=") + device;
    std::string request = "event=APP_REQUEST&amp;simple=true&amp;target=kvxml://" + GUI_escapeValue(url);
    GUI_setLastServiceUrl(url.c_str());
    SK_handleEvent("TIMEOUT", nullptr);
    GUI_postText(nullptr, request.c_str());
}

// The texts of codes 72 to 74 come from other processes: each is one value of the request, escaped
// so that an "&amp;" in it cannot add a parameter (an event or an href of its own choosing).
void speedDialRule(const char *text)
{
    int count = perdir_get_count_sorted_item(0);
    // Stored before the request is posted, so the count is in place when the request is handled.
    // With an empty directory the user gets a phrase instead.
    LOG_setDirectoryCount(count);
    if (count != 0)
        GUI_postText(nullptr,
                     ("event=APP_REQUEST&amp;target=skclog&amp;init=1&amp;sp=" + GUI_escapeValue(text)).c_str());
    else
        GUI_sendPhrasePrompt(6126);
}

void storeNumberRule(const char *text)
{
    // A number already stored wins; the message's text is used only when there is none.
    const char *number = LOG_storedNumberText()[0] ? LOG_storedNumberText() : text;
    GUI_postText(nullptr,
                 ("event=APP_REQUEST&amp;target=skclog&amp;init=1&amp;store=" + GUI_escapeValue(number)).c_str());
}

void resumeServiceRule()
{
    if (!GUI_isHomeInFront() || !GUI_servicesApp() || GUI_resumeUnderWay())
        return;
    GUI_postText(GUI_homeApp(), "event=APP_SUSPEND");
    // While this is set further resume requests return at the check above, so home is not
    // suspended twice for one resume. Nothing here clears it.
    GUI_setResumeUnderWay(true);
    GUI_postText(GUI_servicesApp(), "event=APP_RESUME");
}

/* Vibration: a tenth tick counts down, a silencing key stops it. True when the key is consumed. */
bool vibrationCountDown(int code, uint32_t word)
{
    int left = XSVC_vibrationCount();
    if (left == 0)
        return false;
    // The tick only counts. It returns false even when it stops the vibrator, so the other work
    // done on this tick still runs.
    if (code == GUI_MSG_TICK_100MS) {
        XSVC_setVibrationCount(--left);
        if (left == 0) {
            vibratorCtrl(0, 0, 0);
            WDG_stopTickIfIdle();
        }
        return false;
    }
    if (code == GUI_MSG_KEY_DOWN && (word == KEY_ONHOOK || word == KEY_VOL_UP || word == KEY_VOL_DOWN)) {
        XSVC_setVibrationCount(0);
        vibratorCtrl(0, 0, 0);
        WDG_stopTickIfIdle();
        // While the phone rings the key is not consumed: volume down stops the vibrator and then
        // still goes through the key rules. In any other call state, stopping the vibration is all
        // the key does.
        return getCurrentCallState() != KYRU_CALL_RINGING;
    }
    return false;
}

// Handles the codes outside 0 to 50. The text points into the frame and is valid only during the
// call, so a rule that needs it for longer must copy it.
void handleOwnCode(GuiQueueItem *item)
{
    const char *text = item->text;
    switch (item->code) {
    case GUI_MSG_SERVICE_REQUEST:
        if (GUI_servicesApp() && !GUI_servicePttPage())
            GUI_postText(GUI_servicesApp(), text);
        break;
    case GUI_MSG_CARD_REQUEST:
        cardRequestRule(text);
        break;
    case GUI_MSG_DYNAMIC_CARD:
    case GUI_MSG_DYNAMIC_CARD_SMALL:
        dynamicCardRule(item->code);
        break;
    case GUI_MSG_WAKE_LCD:
        screensaver(0);
        break;
    case GUI_MSG_RELEASE_APP:
        if (!GUI_isHomeInFront())
            GUI_postForCurrent(GUI_servicesRunning() ? "event=APP_RELEASE_ALL" : "event=APP_RELEASE");
        break;
    case GUI_MSG_PROMPT_TEXT:
        promptTextRule(text);
        break;
    case GUI_MSG_SECURITY_RESULT:
    case GUI_MSG_SECURITY_RESULT2:
        securityResultRule(item->code, text);
        break;
    case GUI_MSG_RELOAD_LANGUAGE:
        reloadLanguage();
        break;
    case GUI_MSG_STATUS_PROMPT:
        statusPromptRule(item);
        break;
    case GUI_MSG_DHCP_RELEASED:
        GUI_putPhrasePrompt(500);
        break;
    case GUI_MSG_REFRESH_STATUS:
        updateicon();
        break;
    case GUI_MSG_XML_FILE:
        xmlFileRule(text);
        break;
    case GUI_MSG_BATTERY_VALUE:
        PWR_handleBatteryValue(text);
        break;
    case GUI_MSG_STREAM_STATS:
        streamStatsRule(item);
        break;
    // The receiver owns the object from here on. Clearing the pointer keeps GUI_releaseItem from
    // freeing it a second time; the next three object codes follow the same rule.
    case GUI_MSG_IMAGE_DONE:
        XSVC_imageDownloadDone(item->object);
        item->object = nullptr;
        break;
    case GUI_MSG_IMAGE_PIECE:
        IMG_takeFetchPiece(item->object);
        item->object = nullptr;
        break;
    case GUI_MSG_PUSH_JOB:
        PUSH_runJob(item->object);
        item->object = nullptr;
        break;
    case GUI_MSG_SECURITY_DONE:
        SEC_runDone(item->object);
        item->object = nullptr;
        break;
    case GUI_MSG_SERVICES_WORK:
        XSVC_runPostedWork(uint32_t(item->word));
        break;
    case GUI_MSG_SERVICES_URL:
        servicesUrlRule(text);
        break;
    case GUI_MSG_SPEED_DIAL:
        speedDialRule(text);
        break;
    case GUI_MSG_STORE_NUMBER:
        storeNumberRule(text);
        break;
    case GUI_MSG_SETTINGS_PROFILE:
        GUI_postText(nullptr, ("event=APP_REQUEST&amp;target=settings&amp;profile=" + GUI_escapeValue(text)).c_str());
        break;
    case GUI_MSG_WLAN_CONNECTED:
        SET_saveWaitingUserList();
        if (SET_releaseOnConnect())
            GUI_postForCurrent("event=APP_RELEASE");
        break;
    case GUI_MSG_STOP_RTP:
        MED_stopRtpStreams(1);
        kyru_syslog(LOG_NOTICE, "Stop RTP\n");
        break;
    case GUI_MSG_RESUME_SERVICE:
        resumeServiceRule();
        break;
    case GUI_MSG_LOGIN:
        SET_setLoginPending(false);
        GUI_postForCurrent("event=APP_REQUEST&amp;target=settings&amp;login=1");
        break;
    case GUI_MSG_FLAG_ON:
        SET_setInitFlag(true);
        break;
    case GUI_MSG_FLAG_OFF:
        SET_setInitFlag(false);
        break;
    // Here the item keeps its object: the text is only read, and GUI_releaseItem frees it
    // afterwards.
    case GUI_MSG_POST_FOR_CURRENT:
        GUI_postForCurrent(static_cast<const char *>(item->object));
        break;
    case GUI_MSG_MEDIA_CONFIG:
        MED_runPostedWork(item->word);
        break;
    // The unlock state is cleared first, and the key then goes straight to the dispatcher without
    // passing GUI_applyKeyRules.
    case GUI_MSG_LOCKED_PTT:
        GUI_setUnlockState(GUI_UNLOCK_NONE);
        GUI_threadState.progress = GUI_PROGRESS_DISPATCH;
        GUI_dispatchMessage(GUI_MSG_KEY_DOWN, KEY_PTT);
        break;
    default:
        break; // codes the table does not list are dropped
    }
}

} // namespace

// The turn changes under the lock, so a waiter cannot check the old value and then sleep through
// the notify.
void GUI_giveTurn(GuiTurn to)
{
    std::lock_guard<std::mutex> g(handover.lock);
    handover.turn = to;
    (to == GUI_TURN_GUI ? handover.guiTurn : handover.chargingTurn).notify_one();
}

// Returns at once when the turn is already there, so a turn given before the wait began is not
// lost. The predicate also covers spurious wakeups.
void GUI_waitTurn(GuiTurn mine)
{
    std::unique_lock<std::mutex> g(handover.lock);
    auto &cv = mine == GUI_TURN_GUI ? handover.guiTurn : handover.chargingTurn;
    cv.wait(g, [mine] { return handover.turn == mine; });
}

// Wakes nobody, so it has to be called before either thread waits for its turn.
void GUI_setFirstTurn(GuiTurn first)
{
    std::lock_guard<std::mutex> g(handover.lock);
    handover.turn = first;
}

// Points at the live record, which the next statistics message overwrites; it is meant for reading
// on the GUI thread.
const uint8_t *GUI_callStatistics() { return records.callStatistics; }

void GUI_postForCurrent(const char *text) { GUI_postText(GUI_currentApp(), text); }

// Returns the bytes read, without the terminator, or -1 when the file is refused. The buffer must
// hold at least one byte, as the terminator is written even for an empty file.
int GUI_readCardFile(const char *path, char *buffer, int size)
{
    // Only the card files the library writes ("/var/tmp/xmlfile" and a four-digit counter) are
    // read and removed; the path comes from a queue any process may write to.
    static const char prefix[] = "/var/tmp/xmlfile";
    size_t n = strlen(prefix);
    // "/var/tmp/xmlfile0042" passes and "/var/tmp/xmlfile42" does not. The exact length and the
    // digit check together leave no room for a slash or dots that would lead to another directory.
    if (!path || strncmp(path, prefix, n) != 0 || strlen(path) != n + 4) {
        kyru_syslog(LOG_WARNING, "card file %.80s refused\n", path ? path : "");
        return -1;
    }
    for (size_t i = n; i < n + 4; i++)
        if (path[i] < '0' || path[i] > '9') {
            kyru_syslog(LOG_WARNING, "card file %.80s refused\n", path);
            return -1;
        }
    std::string real = kyru_path(path);
    // O_NOFOLLOW refuses a symbolic link as the last part of the path. O_NONBLOCK keeps the GUI
    // thread from hanging in open when the name belongs to a FIFO, which the fstat below then
    // turns away.
    KyruFd fd(open(real.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.ok()) {
        kyru_syslog(LOG_WARNING, "card file %s cannot be opened: ignored\n", path);
        return -1;
    }
    struct stat st;
    // Asks about the open descriptor rather than the path, so the file checked is the one read
    // even if the name is replaced meanwhile.
    if (fstat(fd.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        kyru_syslog(LOG_WARNING, "card file %.80s is not a regular file\n", path);
        return -1;
    }
    int got = 0;
    while (got < size - 1) {
        ssize_t r = kyru_read_retry(fd.fd, buffer + got, size_t(size - 1 - got));
        if (r <= 0)
            break;
        got += int(r);
    }
    buffer[got] = '\0';
    char more;
    if (got == size - 1 && kyru_read_retry(fd.fd, &more, 1) == 1)
        kyru_syslog(LOG_WARNING, "card file %s is longer than %d bytes: the rest is dropped\n", path, size - 1);
    // A file cut short is removed as well; refused files stay where they are.
    unlink(real.c_str());
    return got;
}

void GUI_firstRun()
{
    GUI_recordThreadId(GUI_TID_GUI);
    // The block must exist before its fields are initialised and the idle page flag is written.
    // The audio block is likewise created before the calls that follow it.
    createBlock(KYRU_GGUIVAR_KEY, KYRU_GGUIVAR_SIZE, "Reinit GUI shm\n");
    GUI_initGGuiVarStruct();
    gDir_initVarStruct(1);
    createBlock(KYRU_GAUDIOVAR_KEY, KYRU_GAUDIOVAR_SIZE, "Reinit AUDIO shm\n");
    initGSCCPVarStruct();
    uint8_t zero = 0;
    setGGuiVarVal(KYRU_VAL_BYTE, kGuiIdlePageOffset, &zero);
    setChargerLed();
    GUI_initEngine();
    XSVC_setDisplayDefaultMode(PWR_modelDisplayDefault);
    XSVC_setDisplayHold(GUI_setDisplayCountdowns);
    LANG_resetLanguage();
    LANG_loadDictionary(1);
    LANG_loadDictionary(0);
    LANG_loadDefaultCharts();
    LANG_loadKeypadCharts();
    FONT_loadFont("/etc/Kyru-font.dat");
}

void GUI_activate()
{
    // exchange reads and clears the flag in one step, so the wait happens once per handover.
    // Everything below needs the screen and therefore comes after it.
    if (GUI_runtime.guiWait.exchange(false))
        GUI_waitTurn(GUI_TURN_GUI);
    if (GUI_runtime.promptResetOnTurn.exchange(false))
        GUI_resetPromptStack();
    markGuiMode();
    GUI_stopAllLongPressTimers();
    XSVC_resetState();
    GUI_dropPendingPushedXml();
    // Empties the queue, so it has to come before the posts below; a startup request posted
    // earlier would be thrown away with the old messages.
    GUI_createGuiQueue();
    // Whoever owns the screen keeps the one-second tick running: dimming, prompt expiry, the
    // battery timer and the watchdog all hang on it.
    GUI_tickOn(GUI_MSG_TICK_1S);
    if (GUI_runtime.powerOnKeyPending.exchange(false)) {
        SendPowerOnKeyEventToInit();
        DRAW_blendToFrame("startup.png", 0, 0, 0);
        NU_Sleep(100);
    }
    GUI_postText(nullptr, "event=APP_REQUEST&amp;target=basic");
    std::string battery = batteryIconName();
    std::string signal = signalIconName();
    GUI_postText(nullptr, ("href=basic&amp;card=startup&amp;icsig=" + signal + "&amp;icbat=" + battery).c_str());
    updateicon();
    if (!regulatoryDomainSet) {
        regulatoryDomainSet = true;
        uint16_t domain = 0;
        // The high and low bytes are separate arguments: 0x0102 is passed as 1 and 2.
        if (SETV_regulatoryDomain(&domain))
            wlanAPI_set_regulatory_domain(domain >> 8, domain & 0xFF);
    }
    int wantsLogin = 0;
    SETV_profile0WantsLogin(&wantsLogin);
    // WLAN is enabled here only when profile 0 needs no login; otherwise the login request at the
    // end of the activation comes first.
    if (!wantsLogin)
        wlanAPI_global_wlan_disable(0);
    GUI_refreshSoftkeys("SK_GUIREFRESH");
    SK_handleEvent("STOP_RX", nullptr);
    SK_handleEvent("STOP_TX", nullptr);
    AP_checkHeadsetJack(1);
    GUI_modelActivate();
    if (read_syslog() == 1)
        GUI_sendPhrasePrompt(6188);
    // Read again after the steps above, and reset first so that a failed read does not repeat the
    // earlier answer.
    wantsLogin = 0;
    SETV_profile0WantsLogin(&wantsLogin);
    if (wantsLogin)
        GUI_post(GUI_MSG_LOGIN, nullptr);
}

// Waits for one frame, then adds those already queued, up to max. The caller owns the frames. A
// result of 0 means that the descriptor is unusable; other failed reads are simply tried again.
int GUI_readBatch(int fd, FifoMsg **frames, int max)
{
    int count = 0;
    GUI_threadState.progress = GUI_PROGRESS_WAITING;
    for (;;) {
        FifoMsg *frame = nullptr;
        int rc = fifoRead(fd, &frame, 1);
        if (rc == 0 && frame) {
            frames[count++] = frame;
            break;
        }
        evqMsgFree(frame);
        // No queue to read (closed at the stop, its number perhaps taken by another file since):
        // let the caller decide rather than fail the wait over and over.
        if (rc == -1 || fd < 0 || fcntl(fd, F_GETFD) < 0)
            return 0;
    }
    GUI_threadState.progress = GUI_PROGRESS_READ;
    // These reads do not block, so a burst arrives as one batch and GUI_handleBatch can see which
    // redraws are superseded.
    while (count < max) {
        FifoMsg *frame = nullptr;
        if (fifoRead(fd, &frame, 0) != 0 || !frame) {
            evqMsgFree(frame);
            break;
        }
        frames[count++] = frame;
    }
    GUI_threadState.batches++;
    return count;
}

void GUI_handleMessage(GuiQueueItem *item, bool redrawFollows)
{
    int code = item->code;
    GUI_threadState.lastCode = code;
    GUI_threadState.progress = GUI_PROGRESS_MESSAGE;
    if (vibrationCountDown(code, item->word))
        return;
    if (code == GUI_MSG_REDRAW && redrawFollows)
        return;
    if (code >= 0 && code <= 50) {
        if (code == GUI_MSG_KEY_UP || code == GUI_MSG_KEY_DOWN || code == GUI_MSG_KEY_REPEAT) {
            // A true result means that the key rules have dealt with the key, and the dispatcher
            // never sees it.
            if (GUI_applyKeyRules(code, int(item->word)))
                return;
        }
        uintptr_t word = item->object ? reinterpret_cast<uintptr_t>(item->object) : item->word;
        item->object = nullptr; // the dispatcher owns it now
        GUI_threadState.progress = GUI_PROGRESS_DISPATCH;
        if (code == GUI_MSG_TICK_1S) {
            // The date element's clock reading and the one-second work's are device calls of one
            // moment: one look at the stand-ins' file changes serves them all.
            KyruWatchedCall oneLook;
            GUI_dispatchMessage(code, word);
            return;
        }
        GUI_dispatchMessage(code, word);
        return;
    }
    handleOwnCode(item);
}

bool GUI_handleBatch(FifoMsg **frames, int count)
{
    GuiQueueItem items[GUI_BATCH_MAX];
    bool valid[GUI_BATCH_MAX];
    int n = count < GUI_BATCH_MAX ? count : GUI_BATCH_MAX;
    // The whole batch is decoded before any of it is handled, because the redraw check has to look
    // ahead. Frames that fail were freed by the decoder and are skipped.
    for (int i = 0; i < n; i++)
        valid[i] = GUI_decodeFrame(frames[i], &items[i]) == 0;
    bool leave = false;
    for (int i = 0; i < n; i++) {
        if (!valid[i])
            continue;
        if (leave || items[i].code == GUI_MSG_LEAVE_GUI) {
            if (!leave)
                GUI_threadState.lastCode = GUI_MSG_LEAVE_GUI;
            leave = true;
            GUI_releaseItem(&items[i]); // what follows code 70 in its batch is not handled
            continue;
        }
        // For redraw, key, redraw the first redraw is skipped and the last one draws the result of
        // the key too, so a burst costs one redraw.
        bool redrawFollows = false;
        if (items[i].code == GUI_MSG_REDRAW)
            for (int j = i + 1; j < n && !redrawFollows; j++)
                redrawFollows = valid[j] && items[j].code == GUI_MSG_REDRAW;
        GUI_handleMessage(&items[i], redrawFollows);
        GUI_threadState.handled++;
        GUI_releaseItem(&items[i]);
    }
    return leave;
}

// Returns only when a leave code was handled. A dead descriptor keeps it here, retrying after each
// sleep.
void GUI_readLoop(int fd)
{
    FifoMsg *frames[GUI_BATCH_MAX];
    for (;;) {
        int count = GUI_readBatch(fd, frames, GUI_BATCH_MAX);
        if (count == 0) {
            NU_Sleep(10); // no queue: keep retrying without spinning
            continue;
        }
        if (GUI_handleBatch(frames, count))
            return;
    }
}

void *GUI_mainThread(void *)
{
    GUI_markGuiThread();
    GUI_firstRun();
    for (;;) {
        GUI_activate();
        GUI_readLoop(GUI_queueDescriptor());
        // Hand the screen to charging mode. The queue stays open for the life of the process (its
        // writers on other threads hold the descriptor); the next mode empties it instead.
        GUI_modelHandOver();
        // Makes the next GUI_activate block until the charging-mode thread gives the turn back. It
        // is set before the turn is given away, while this thread still holds the screen.
        GUI_runtime.guiWait = true;
        GUI_giveTurn(GUI_TURN_CHARGING);
    }
    return nullptr;
}
