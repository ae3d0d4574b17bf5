// The call-control stand-in: request reader and decoder, call states, call logs and card requests.
#include "sim/callctl/callctl_sim.h"

#include "kyru/callctl.h"
#include "kyru/calllog.h"
#include "kyru/fifo.h"
#include "kyru/guimsg.h"
#include "kyru/guivar.h"
#include "kyru/settings.h"
#include "platform/clock.h"
#include "platform/field.h"
#include "platform/io.h"
#include "platform/log.h"
#include "platform/path.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

const char kQueue[] = "/var/tmp/skcpque";
const char kGuiQueue[] = "/var/tmp/XMLMSG";
constexpr int kCardRequest = 52;
constexpr int kRefreshStatus = 65; // the status bar shows the line text and date of the registration
// Call control's prompt line: one family of permanent prompts above the card's own prompt, each
// replacing the one before.
constexpr int kPromptKind = 3;
constexpr int kPromptFamily = 0x00030000;
constexpr int kServicesUrl = 71;
constexpr int kLines = 6;
constexpr size_t kLineNumberBytes = 24;
constexpr int kCallCard = 54; // the call's card goes into the GUI block's small card slot
constexpr size_t kEscapedGrowth = 5; // "&amp;" for "&"
constexpr uint32_t kServerAddress = 0x0A000001; // 10.0.0.1
constexpr uint16_t kServerPort = 2000;

struct Call {
    std::string number;
    std::string name;
    int list = -1;           /* the call log that holds it, -1 before it is logged */
    bool incoming = false;
    int64_t startSeconds = 0;
    CidEntry entry{};        /* as it was logged, to find it again for its duration */
};

struct CallctlSim {
    std::recursive_mutex lock;
    std::condition_variable_any changed;
    std::thread reader;
    std::atomic<bool> running{false};
    int fd = -1;
    std::vector<CallctlRequest> requests;
    std::vector<std::string> cards;
    std::vector<std::string> posts; /* every GUI message posted: "CODE TEXT" */
    bool waitersWoken = false;      /* the waiters for records are to return: the program stops */
    int state = KYRU_CALL_IDLE;
    bool registered = false;
    std::string dialled;
    std::string lastPlaced;
    Call call;
    Call second;             /* a call waiting during a call, or the call held while another is up */
    bool secondWaiting = false;
    bool callShown = false;  /* the call's card is on the screen */
    int newMissed = 0;       /* missed calls since the user last looked at the missed calls */
    int calls = 0;
};
CallctlSim sim;

using Guard = std::lock_guard<std::recursive_mutex>;

int64_t nowSeconds()
{
    timeval tv;
    kyru_clock_realtime(&tv);
    return tv.tv_sec;
}

bool guiReads()
{
    struct stat st;
    return stat(kyru_path(kGuiQueue).c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

void refreshStatusBar()
{
    if (guiReads())
        SendMsgToGuiNamedQ(kGuiQueue, kRefreshStatus, nullptr);
}

void notePost(int code, const std::string &text)
{
    sim.posts.push_back(std::to_string(code) + " " + text);
    sim.changed.notify_all(); // the recorder writes it out
}

void postCard(const std::string &text)
{
    sim.cards.push_back(text);
    notePost(kCardRequest, text);
    if (!guiReads())
        return; // no gui reads yet: the request is only recorded
    std::vector<int32_t> words((text.size() + 4) / 4, 0);
    memcpy(words.data(), text.data(), text.size());
    fifoNameSend(kGuiQueue, kCardRequest, int(words.size()), words.data(), 0);
}

/* The phrase in the handset's language, or the English text while no dictionary is published. */
std::string phrase(int index, const char *english)
{
    char buffer[256] = "";
    const char *text = GUI_lookupPhraseByIndex(index, buffer);
    return text && *text ? text : english;
}

/* At idle the prompt line says how many calls were missed since the user last opened the missed
 * calls, until then "Your current options". */
std::string idlePrompt()
{
    if (sim.newMissed == 0)
        return phrase(119, "Your current options");
    char text[KYRU_PHRASE_BUFFER_SIZE] = "";
    GUI_getMissedCallDisplay(text, sim.newMissed);
    return text[0] ? text : std::to_string(sim.newMissed) + " New Missed Call" + (sim.newMissed > 1 ? "s" : " ");
}

std::string promptOf(int state)
{
    if (!sim.registered)
        return "";
    switch (state) {
    case KYRU_CALL_OFF_HOOK:
        return phrase(132, "Enter number");
    case KYRU_CALL_RINGING:
        return phrase(123, "From ") + (sim.call.name.empty() ? sim.call.number : sim.call.name);
    case KYRU_CALL_CONNECTED:
        if (sim.secondWaiting)
            return phrase(123, "From ") + (sim.second.name.empty() ? sim.second.number : sim.second.name);
        return phrase(124, "Connected");
    case KYRU_CALL_HELD:
        return phrase(34, "Call On Hold");
    default:
        return idlePrompt();
    }
}

/* An empty text takes call control's prompt away. */
void showPrompt(int state)
{
    if (guiReads())
        SendStatusPromptMsgToGui(kPromptKind, kPromptFamily, 0, 0, 0, promptOf(state).c_str());
}

const char *cardOf(int state)
{
    switch (state) {
    case KYRU_CALL_OFF_HOOK:
        return sim.dialled.empty() ? "card=emptyonkeys" : "card=dialingkeys";
    case KYRU_CALL_RINGING:
        return "card=newonkeys";
    case KYRU_CALL_CONNECTED:
        // The left soft key is the one that applies: Hold while connected, Resume while held.
        return sim.secondWaiting ? "card=newonkeys" : "card=holdkeys&amp;hresume=1";
    case KYRU_CALL_HELD:
        return sim.secondWaiting ? "card=newonkeys" : "card=holdkeys&amp;hhold=1";
    default:
        return sim.registered ? "card=idle" : "card=kvdownkeys";
    }
}

/* A value of the card's markup: its & < > escaped, so a caller's name cannot add markup. */
std::string escaped(const std::string &text)
{
    std::vector<char> out(text.size() * kEscapedGrowth + 1, '\0');
    GUI_EscapeSpecialChar(text.c_str(), out.data());
    return out.data();
}

/* Lines of the call screen: plain text, one below the other (never menu entries, which would take
 * the digits the user dials during a call). */
std::string lines(const std::vector<std::string> &texts)
{
    std::string out;
    for (const std::string &t : texts)
        out += escaped(t) + "<br/>";
    return out;
}

/* The call's progress as the title band shows it. */
std::string progressOf(int state)
{
    switch (state) {
    case KYRU_CALL_OFF_HOOK:
        return phrase(132, "Enter number");
    case KYRU_CALL_RINGING:
        return phrase(123, "From ");
    case KYRU_CALL_HELD:
        return phrase(34, "Call On Hold");
    default:
        return phrase(124, "Connected");
    }
}

/* The lines of a call: a label (while another call is up), the name when known, the number. */
std::vector<std::string> callLines(const Call &call, const char *label)
{
    std::vector<std::string> lines;
    if (label)
        lines.push_back(label);
    if (!call.name.empty())
        lines.push_back(call.name);
    lines.push_back(call.number);
    return lines;
}

/* The call is over: an empty window in the call's card slot empties the body, so that the idle
 * screen shows the home screen again. */
void takeCallAway()
{
    if (!sim.callShown)
        return;
    const char card[] = "<card id=\"callctl\"><window></window></card>";
    notePost(kCallCard, card);
    postDynamicCard(card, kCallCard);
    sim.callShown = false;
}

/* What call control shows of a call: the progress in the title band, then in the body who is at the
 * other end and, while a second call waits or is held, who that is; off hook, the digits dialled so
 * far in the title band. The soft keys come with the state's own card after it. */
void showCall(int state)
{
    if (!guiReads())
        return;
    if (state == KYRU_CALL_IDLE) {
        takeCallAway();
        return;
    }
    // Off hook the digits dialled so far take the title band, as they are typed.
    std::string title = state == KYRU_CALL_OFF_HOOK && !sim.dialled.empty() ? sim.dialled : progressOf(state);
    while (!title.empty() && title.back() == ' ')
        title.pop_back(); // "From " leads the caller on the prompt line; alone it ends there
    std::string card = "<card id=\"callctl\"><window><title>" + escaped(title) + "</title>";
    if (state != KYRU_CALL_OFF_HOOK)
        card += lines(callLines(sim.call, nullptr));
    if (sim.secondWaiting)
        card += lines(callLines(sim.second, "Call Waiting"));
    else if (!sim.second.number.empty())
        card += lines(callLines(sim.second, phrase(34, "Call On Hold").c_str()));
    card += "</window></card>";
    notePost(kCallCard, card);
    postDynamicCard(card.c_str(), kCallCard);
    sim.callShown = true;
}

void enter(int state)
{
    sim.state = state;
    setCurrentCallState(state);
    showPrompt(state);
    showCall(state);
    postCard(cardOf(state));
}

CidEntry entryOf(const Call &call)
{
    CidEntry e{};
    e.line = 1;
    kyru_field_put(e.number, sizeof e.number, call.number.c_str());
    kyru_field_put(e.dialled, sizeof e.dialled, call.number.c_str());
    kyru_field_put(e.name, sizeof e.name, call.name.c_str());
    time_t t = time_t(call.startSeconds);
    tm parts{};
    gmtime_r(&t, &parts);
    e.month = uint8_t(parts.tm_mon + 1);
    e.day = uint8_t(parts.tm_mday);
    e.hour = uint8_t(parts.tm_hour);
    e.minute = uint8_t(parts.tm_min);
    // Call control's own identification of the call, which the duration update looks for.
    char callId[24];
    snprintf(callId, sizeof callId, "call-%d", ++sim.calls);
    kyru_field_put(reinterpret_cast<char *>(e.ccData) + KYRU_CID_CALL_TEXT_OFFSET, KYRU_CID_CALL_TEXT_BYTES, callId);
    return e;
}

void logCall(int list)
{
    sim.call.list = list;
    sim.call.entry = entryOf(sim.call);
    SIG3GUI_addToCidList(list, &sim.call.entry);
}

/* Answering the waiting call holds the one that was up. */
int answerWaiting()
{
    std::swap(sim.call, sim.second);
    sim.secondWaiting = false;
    sim.call.startSeconds = nowSeconds();
    logCall(KYRU_CID_RECEIVED);
    enter(KYRU_CALL_CONNECTED);
    return 0;
}

int answerCall()
{
    if (sim.secondWaiting)
        return answerWaiting();
    if (sim.state != KYRU_CALL_RINGING)
        return -1;
    sim.call.startSeconds = nowSeconds();
    logCall(KYRU_CID_RECEIVED);
    enter(KYRU_CALL_CONNECTED);
    return 0;
}

int placeCall(const std::string &number)
{
    if (number.empty() || (sim.state != KYRU_CALL_IDLE && sim.state != KYRU_CALL_OFF_HOOK))
        return -1;
    sim.call = Call{};
    sim.call.number = number;
    sim.call.startSeconds = nowSeconds();
    sim.lastPlaced = number;
    sim.dialled.clear();
    logCall(KYRU_CID_PLACED);
    enter(KYRU_CALL_CONNECTED); // the far end answers at once
    return 0;
}

int goOffHook()
{
    if (sim.state != KYRU_CALL_IDLE)
        return -1;
    sim.dialled.clear();
    enter(KYRU_CALL_OFF_HOOK);
    return 0;
}

void endCall(Call &call, bool answered)
{
    if (!answered) {
        std::swap(sim.call, call);
        sim.call.startSeconds = nowSeconds();
        logCall(KYRU_CID_MISSED);
        std::swap(sim.call, call);
        sim.newMissed++;
    } else if (call.list >= 0) {
        CidEntry ended = call.entry;
        ended.duration = int32_t(nowSeconds() - call.startSeconds);
        SIG3GUI_updateDurationCidList(call.list, &ended);
    }
    call = Call{};
}

/* The call that is up ends; a call that waits rings on, a held one stays held. */
int hangUp()
{
    if (sim.state == KYRU_CALL_IDLE)
        return -1;
    endCall(sim.call, sim.state != KYRU_CALL_RINGING);
    sim.dialled.clear();
    if (sim.second.number.empty()) {
        enter(KYRU_CALL_IDLE);
        return 0;
    }
    std::swap(sim.call, sim.second);
    bool waiting = sim.secondWaiting;
    sim.secondWaiting = false;
    enter(waiting ? KYRU_CALL_RINGING : KYRU_CALL_HELD);
    return 0;
}

/* The caller of the waiting call gives up: it is a missed call, the call that is up goes on. */
int waitingGivesUp()
{
    if (!sim.secondWaiting)
        return -1;
    endCall(sim.second, false);
    sim.secondWaiting = false;
    enter(sim.state);
    return 0;
}

int dialDigit(char digit)
{
    if (sim.state != KYRU_CALL_OFF_HOOK || !digit)
        return -1;
    sim.dialled += digit;
    showCall(sim.state);
    postCard(cardOf(sim.state));
    return 0;
}

/* The backspace soft key takes the last digit dialled back. */
int takeBackDigit()
{
    if (sim.state != KYRU_CALL_OFF_HOOK || sim.dialled.empty())
        return -1;
    sim.dialled.pop_back();
    showCall(sim.state);
    postCard(cardOf(sim.state));
    return 0;
}

/* The services URL of the settings, without its "http://": code 71 opens it. */
void openServices()
{
    URLSettings url;
    memset(&url, 0, sizeof url);
    char text[sizeof url.servicesUrl + 1] = "";
    if (getURLSettings(&url) == 1)
        kyru_field_get(text, sizeof text, url.servicesUrl, sizeof url.servicesUrl);
    const char *rest = strstr(text, "://");
    notePost(kServicesUrl, rest ? rest + 3 : text);
    SendMsgToGuiNamedQ(kGuiQueue, kServicesUrl, rest ? rest + 3 : text);
}

/* Call control's own screen of the handset's lines: the number of each line that has one. */
void showLines()
{
    std::string card = "<card id=\"ccLines\"><window><title>" + escaped("Lines") + "</title>";
    for (int line = 0; line < kLines; line++) {
        char number[kLineNumberBytes + 1] = "";
        if (getMultiLineNumber(line, number) == 0 && number[0])
            card += "<item type=\"menu\" onpick=\"event=LINE" + std::to_string(line + 1) + "\">" + escaped(number) +
                    "</item>";
    }
    card += "</window><keybindings><item id=\"EXIT\" onpick=\"event=BASIC_CANCEL\">__Exit;</item></keybindings></card>";
    notePost(kCallCard, card);
    postDynamicCard(card.c_str(), kCallCard);
}

/* The arrows at the idle screen: call control opens the directory (up), the settings (down), the
 * phone services (left) and its list of lines (right), as the highlight the gui flashes shows. */
void answerArrow(int code)
{
    if (sim.state != KYRU_CALL_IDLE || !sim.registered || !guiReads())
        return;
    switch (code) {
    case 93:
        postCard("event=APP_REQUEST&amp;target=skclog&amp;src=basic");
        break;
    case 94:
        postCard("event=APP_REQUEST&amp;target=settings");
        break;
    case 91:
        openServices();
        break;
    default:
        showLines();
        break;
    }
}

void act(const CallctlRequest &r)
{
    if (r.kind != KYRU_SKCP_GUI_EVENT || !r.wellFormed)
        return;
    switch (r.code) {
    case 1:   // KEY_SPEAKER
    case 3:   // KEY_OFFHOOK
    case 7:   // ANSWER
    case 59:  // KVSK_Answer
    case 105: // KEY_HEADHOOK
        if (sim.state == KYRU_CALL_RINGING || sim.secondWaiting)
            answerCall();
        else
            goOffHook();
        break;
    case 104: // ANYKEY: a key pressed while ringing, with any-key answer on
        if (sim.state == KYRU_CALL_RINGING)
            answerCall();
        break;
    case 2:  // KEY_ONHOOK
    case 14: // DROP
    case 52: // KVDOWNDROP
    case 58: // KVSK_EndCall
        hangUp();
        break;
    case 8:  // NEW
    case 54: // KVSK_NewCall
        goOffHook();
        break;
    case 23: // DIGIT
    case KYRU_SKCP_DIAL_KEY:
        dialDigit(char(r.argument));
        break;
    case 15: // DIAL
        placeCall(sim.dialled);
        break;
    case 41:  // DIAL_EDITDIAL, DIAL_PREDDIAL
    case 103: // AUTODIAL
        placeCall(r.text);
        break;
    case 9:  // REDIAL
    case 53: // KVSK_Redial
        placeCall(sim.lastPlaced);
        break;
    case 12: // KEY_HOLD
    case 47: // HOLD_FG
    case 86: // KVSK_Hold
        callctl_sim_hold();
        break;
    case 13: // RESUME
    case 49: // RESUME_FG
    case 87: // KVSK_Resume
        callctl_sim_resume();
        break;
    case 42: // CLEAR_MISSED_CALLS
        SIG3GUI_clearCidList(KYRU_CID_MISSED);
        break;
    case 43: // CLEAR_PLACED_CALLS
        SIG3GUI_clearCidList(KYRU_CID_PLACED);
        break;
    case 44: // CLEAR_RECEIVED_CALLS
        SIG3GUI_clearCidList(KYRU_CID_RECEIVED);
        break;
    case 96: // CLEAR_NEW_MISSED_CALLS: the user has seen the missed calls
        sim.newMissed = 0;
        if (sim.state == KYRU_CALL_IDLE)
            showPrompt(sim.state);
        break;
    case 57: // KVSK_BackSpace
        takeBackDigit();
        break;
    case 91: // BASIC_KEY_LEFT
    case 92: // BASIC_KEY_RIGHT
    case 93: // BASIC_KEY_UP
    case 94: // BASIC_KEY_DOWN
        answerArrow(r.code);
        break;
    case 85: // SK_GUIREFRESH: the home screen is back in front (after the volume screen, say)
        showPrompt(sim.state);
        if (sim.state != KYRU_CALL_IDLE)
            showCall(sim.state);
        postCard(cardOf(sim.state));
        break;
    default:
        break;
    }
}

CallctlRequest decode(const FifoMsg *m)
{
    CallctlRequest r{};
    r.id = m->id;
    r.count = m->count;
    r.words.assign(m->data, m->data + m->count);
    uint32_t id = uint32_t(m->id);
    r.kind = int(id & 0xFFFF);
    switch (r.kind) {
    case KYRU_SKCP_GUI_EVENT:
        r.code = int((id >> 16) & 0xFF);
        r.argument = int(id >> 24);
        r.wellFormed = m->count == KYRU_SKCP_EVENT_WORDS && m->data[0] == m->id;
        if (m->count >= 17) {
            const uint8_t *bytes = reinterpret_cast<const uint8_t *>(&m->data[1]);
            r.data.assign(bytes, bytes + KYRU_SKCP_DATA_BYTES);
            char text[KYRU_SKCP_DATA_BYTES + 1];
            kyru_field_get(text, sizeof text, bytes, KYRU_SKCP_DATA_BYTES);
            r.text = text;
        }
        break;
    case KYRU_SKCP_CALL_LIST:
        r.code = int(id >> 16);
        r.wellFormed = m->count == KYRU_SKCP_EVENT_WORDS;
        break;
    case KYRU_SKCP_TSPEC_ANSWER:
        r.wellFormed = m->count == 6;
        break;
    default:
        r.wellFormed = false;
        break;
    }
    return r;
}

/* The frame callctl_sim_stop sends its own reader so that the reader need not wake to look. */
constexpr int32_t kStopFrame = -1;

void readRequests()
{
    while (sim.running.load()) {
        FifoMsg *m = nullptr;
        if (fifoRead(sim.fd, &m, 1) != 0 || !m) {
            evqMsgFree(m);
            continue;
        }
        if (!sim.running.load()) {
            evqMsgFree(m);
            break;
        }
        CallctlRequest r = decode(m);
        evqMsgFree(m);
        {
            Guard g(sim.lock);
            sim.requests.push_back(r);
            act(r);
        }
        sim.changed.notify_all();
    }
}

} // namespace

int callctl_sim_start(void)
{
    if (sim.running.load())
        return 0;
    if (!initGSCCPVarStruct())
        return -1;
    sim.fd = fifoCreate(kQueue);
    if (sim.fd < 0)
        return -1;
    setCurrentCallState(KYRU_CALL_IDLE);
    sim.running.store(true);
    sim.reader = std::thread(readRequests);
    return 0;
}

void callctl_sim_stop(void)
{
    if (!sim.running.exchange(false))
        return;
    fifoSend(sim.fd, kStopFrame, 0, nullptr, 0); // wakes the reader, which now sees it is to stop
    sim.reader.join();
    fifoClose(sim.fd);
    fifoDelete(kQueue);
    sim.fd = -1;
    Guard g(sim.lock);
    sim.waitersWoken = false;
}

std::vector<CallctlRequest> callctl_sim_requests()
{
    Guard g(sim.lock);
    return sim.requests;
}

bool callctl_sim_wait_requests(size_t n, int timeoutMs)
{
    std::unique_lock<std::recursive_mutex> g(sim.lock);
    return sim.changed.wait_for(g, std::chrono::milliseconds(timeoutMs), [n] { return sim.requests.size() >= n; });
}

bool callctl_sim_wait_records(size_t requests, size_t posts, int timeoutMs)
{
    std::unique_lock<std::recursive_mutex> g(sim.lock);
    auto arrived = [requests, posts] {
        return sim.requests.size() >= requests || sim.posts.size() >= posts || sim.waitersWoken;
    };
    if (timeoutMs < 0) {
        sim.changed.wait(g, arrived);
        return true;
    }
    return sim.changed.wait_for(g, std::chrono::milliseconds(timeoutMs), arrived);
}

void callctl_sim_wake_waiters()
{
    {
        Guard g(sim.lock);
        sim.waitersWoken = true;
    }
    sim.changed.notify_all();
}

void callctl_sim_clear()
{
    Guard g(sim.lock);
    sim.requests.clear();
    sim.cards.clear();
    sim.posts.clear();
}

std::vector<std::string> callctl_sim_cards()
{
    Guard g(sim.lock);
    return sim.cards;
}

std::vector<std::string> callctl_sim_posts()
{
    Guard g(sim.lock);
    return sim.posts;
}

int callctl_sim_register(const char *number, const char *label)
{
    Guard g(sim.lock);
    const char *line = number ? number : "";
    setPrimaryLineNumber(line, label ? label : line);
    setMultiLineNumber(0, line);
    setMultiLineButtonDef(0, KYRU_LINE_BUTTON_DIRECTORY_NUMBER);
    SIG3GUI_setPrimaryQVX("callmanager", kServerAddress, kServerPort);
    SIG3GUI_storeQVXEntry(0, kServerAddress, kServerPort);
    SIG3GUI_setDateTemplate("m/d/y");
    SIG3GUI_setTimeTemplate("h:ia");
    SIG3_setRegisterOk(1);
    sim.registered = true;
    enter(KYRU_CALL_IDLE);
    refreshStatusBar();
    return 0;
}

int callctl_sim_line(int line, const char *number)
{
    if (line < 2 || line > 6 || !number)
        return -1;
    Guard g(sim.lock);
    setMultiLineNumber(line - 1, number);
    setMultiLineButtonDef(line - 1, number[0] ? KYRU_LINE_BUTTON_DIRECTORY_NUMBER : 0);
    return 0;
}

int callctl_sim_unregister(void)
{
    Guard g(sim.lock);
    SIG3_setRegisterOk(0);
    sim.registered = false;
    sim.call = Call{};
    enter(KYRU_CALL_IDLE);
    refreshStatusBar();
    return 0;
}

int callctl_sim_incoming(const char *number, const char *name)
{
    Guard g(sim.lock);
    bool inCall = sim.state == KYRU_CALL_CONNECTED || sim.state == KYRU_CALL_HELD;
    if (inCall && sim.second.number.empty()) {
        // A second call during a call waits: the call that is up goes on, the prompt names it.
        sim.second = Call{};
        sim.second.number = number ? number : "";
        sim.second.name = name ? name : "";
        sim.second.incoming = true;
        sim.secondWaiting = true;
        enter(sim.state);
        return 0;
    }
    if (sim.state != KYRU_CALL_IDLE)
        return -1;
    sim.call = Call{};
    sim.call.number = number ? number : "";
    sim.call.name = name ? name : "";
    sim.call.incoming = true;
    enter(KYRU_CALL_RINGING);
    return 0;
}

int callctl_sim_answer(void)
{
    Guard g(sim.lock);
    return answerCall();
}

int callctl_sim_hangup(void)
{
    Guard g(sim.lock);
    return hangUp();
}

int callctl_sim_missed(const char *number, const char *name)
{
    Guard g(sim.lock);
    bool inCall = sim.state == KYRU_CALL_CONNECTED || sim.state == KYRU_CALL_HELD;
    if (callctl_sim_incoming(number, name) < 0)
        return -1;
    return inCall ? waitingGivesUp() : hangUp();
}

int callctl_sim_off_hook(void)
{
    Guard g(sim.lock);
    return goOffHook();
}

int callctl_sim_digit(char digit)
{
    Guard g(sim.lock);
    return dialDigit(digit);
}

int callctl_sim_dial(const char *number)
{
    Guard g(sim.lock);
    return placeCall(number ? number : "");
}

int callctl_sim_hold(void)
{
    Guard g(sim.lock);
    if (sim.state != KYRU_CALL_CONNECTED)
        return -1;
    enter(KYRU_CALL_HELD);
    return 0;
}

int callctl_sim_resume(void)
{
    Guard g(sim.lock);
    if (sim.state != KYRU_CALL_HELD)
        return -1;
    enter(KYRU_CALL_CONNECTED);
    return 0;
}

int callctl_sim_state(void)
{
    Guard g(sim.lock);
    return sim.state;
}

int callctl_sim_run(const std::string &script)
{
    std::istringstream lines(script);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string verb, first, second;
        words >> verb >> first;
        std::getline(words >> std::ws, second);
        int rc = 0;
        if (verb.empty() || verb[0] == '#')
            continue;
        else if (verb == "register")
            rc = callctl_sim_register(first.c_str(), second.empty() ? nullptr : second.c_str());
        else if (verb == "unregister")
            rc = callctl_sim_unregister();
        else if (verb == "line")
            rc = callctl_sim_line(atoi(first.c_str()), second.c_str());
        else if (verb == "incoming")
            rc = callctl_sim_incoming(first.c_str(), second.c_str());
        else if (verb == "answer")
            rc = callctl_sim_answer();
        else if (verb == "hangup")
            rc = callctl_sim_hangup();
        else if (verb == "missed")
            rc = callctl_sim_missed(first.c_str(), second.c_str());
        else if (verb == "dial")
            rc = callctl_sim_dial(first.c_str());
        else if (verb == "offhook")
            rc = callctl_sim_off_hook();
        else if (verb == "digit")
            rc = callctl_sim_digit(first.empty() ? 0 : first[0]);
        else if (verb == "hold")
            rc = callctl_sim_hold();
        else if (verb == "resume")
            rc = callctl_sim_resume();
        else if (verb == "wait")
            std::this_thread::sleep_for(std::chrono::milliseconds(atoi(first.c_str())));
        else
            rc = -1;
        if (rc < 0) {
            kyru_syslog(LOG_WARNING, "callctl: \"%s\" does not fit state %d", line.c_str(), callctl_sim_state());
            return rc;
        }
    }
    return 0;
}
