// The HTTP client's two threads: the connect loop (spine thread) that opens each request's TCP
// connection and sends it, and the receive thread that polls every open socket, feeds replies to the
// parser and ends requests whose server falls silent. Neither holds the list lock while it waits.
#include "gui/services/http.h"
#include "gui/services/http_private.h"
#include "gui/services/cookies.h"
#include "gui/base/gui_post.h"
#include "gui/base/gui_thread_id.h"
#include "gui/device/charset_name.h"
#include "gui/device/platform_state.h"
#include "gui/engine/card_page.h"
#include "gui/engine/engine.h"
#include "gui/base/strutil.h"
#include "gui/render/lang.h"
#include "gui/engine/prompt_stack.h"
#include "kyru/fifo.h"
#include "kyru/model.h"
#include "kyru/netutil.h"
#include "kyru/settings.h"
#include "platform/handle.h"
#include "platform/log.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <vector>

namespace {

// Starts with a space and the protocol version because it completes the line requestLine began, so
// it must be appended directly after that.
const char kUserAgent[] = " HTTP/1.0\r\nUser-Agent: Allegro-Software-WebClient/3.12\r\n";
const char kAccept[] =
    "Accept: x-VarnuIPPhone/Directory, x-VarnuIPPhone/Execute, x-VarnuIPPhone/IconMenu, "
    "x-VarnuIPPhone/IconFileMenu, x-VarnuIPPhone/Image, x-VarnuIPPhone/ImageFile, x-VarnuIPPhone/GraphicMenu, "
    "x-VarnuIPPhone/GraphicFileMenu, x-VarnuIPPhone/Input, x-VarnuIPPhone/Menu, x-VarnuIPPhone/Text, image/png, "
    "text/*, */*\r\n";
constexpr int kConnectWaitTicks = 1000; // 10 seconds in 10-ms ticks
// 10 ticks are 100 ms, the longest one polling round waits. Silence is counted in such rounds, so
// changing this value also changes how long a silent server is tolerated.
constexpr int kPollTicks = 10;
// The services' screens of a reply that never came: the request names the application in its
// text, since a request posted without an application carries no other name.
constexpr const char *kNoDataCard = "href=kvxml&amp;card=error";
constexpr const char *kSilentCard = "href=kvxml&amp;card=httpfail";

// Port 80 is left out because it is the http default; 8080 gives ":8080".
std::string portSuffix(int port)
{
    return port != 80 ? ":" + std::to_string(port) : std::string();
}

/* What a phone service may draw on: the screen's width, the card body's height, colour of 16 bits. */
constexpr int kServiceAreaHeight = 140;
constexpr int kServiceColourBits = 16;

// Each header here ends in its own CRLF, so the callers can append the next header directly.
std::string deviceHeaders()
{
    return std::string("x-VarnuIPPhoneModelName: ") + KYRU_MODEL_NAME + "\r\nx-VarnuIPPhoneDisplay: " +
           std::to_string(KYRU_SCREEN_WIDTH) + ", " + std::to_string(kServiceAreaHeight) + ", " +
           std::to_string(kServiceColourBits) + ", C\r\nx-VarnuIPPhoneSDKVersion: 4.1.3\r\n";
}

std::string languageHeaders()
{
    char tag[32] = "";
    LANG_getLanguageTag(tag, sizeof tag);
    const char *charset = LANG_getCharsetName();
    char line[128];
    snprintf(line, sizeof line, "Accept-Language: %s\r\n%s utf-8,%s;q=0.8\r\n", tag, "Accept-Charset:",
             charset ? charset : "");
    return line;
}

// With targetHost set, the line carries the absolute URL of the target, while the TCP connection
// still goes to r->host. Otherwise it carries the path alone. The slash is added here, so r->path
// is expected without a leading one; a null path asks for the root.
std::string requestLine(const HttpRequest *r, const char *method)
{
    std::string s = method;
    if (r->targetHost[0])
        s += std::string("http://") + r->targetHost + portSuffix(r->targetPort);
    s += "/";
    s += r->path ? r->path : "";
    return s;
}

// Returns the first IPv4 address in host byte order, or 0 when the name does not resolve. The
// lookup can block, so it must not be called with the list lock held.
uint32_t resolve(const char *hostName)
{
    struct addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    struct addrinfo *found = nullptr;
    if (getaddrinfo(hostName, nullptr, &hints, &found) != 0 || !found)
        return 0;
    // The cast holds because the hints limit the results to AF_INET.
    uint32_t address = ntohl(reinterpret_cast<struct sockaddr_in *>(found->ai_addr)->sin_addr.s_addr);
    freeaddrinfo(found);
    return address;
}

/* A queue that could not be made is tried again after a pause, instead of failing reads in a loop. */
bool waitForQueue(int &queue, const char *path)
{
    if (queue >= 0)
        return true;
    sleep(1);
    if (!HTTP_client.stop)
        GUI_openQueue(&queue, path);
    // False even when the queue has just been opened: the caller then goes round its loop and
    // tests the stop flag again before it blocks in a read.
    return false;
}

// Waits for one message. The code comes from the first data word, not from the frame's id, so a
// sender must put it in both. A frame without words is refused, and a missing second word reads as
// 0.
bool readMessage(int fd, int *code, uint32_t *word)
{
    FifoMsg *frame = nullptr;
    if (fifoRead(fd, &frame, 1) != 0 || !frame) {
        evqMsgFree(frame);
        return false;
    }
    bool ok = frame->count >= 1;
    *code = ok ? frame->data[0] : -1;
    *word = frame->count >= 2 ? uint32_t(frame->data[1]) : 0;
    evqMsgFree(frame);
    return ok;
}

// When the card timer has an action, that action is posted again for the timer's owner and the
// user sees no prompt. Only without one do the phrase and the CONNECTFAIL event go out.
void connectFailedNotice()
{
    CardTimer *timer = GUI_cardTimer();
    const char *retry = timer ? STR_text(&timer->action) : "";
    if (!retry || !*retry) {
        // The prompt stack belongs to the GUI thread: the phrase goes there through its queue.
        GUI_sendPhrasePrompt(453);
        GUI_postRequest(nullptr, "href=kvxml&amp;event=CONNECTFAIL", nullptr, nullptr, nullptr);
    } else {
        kyru_syslog(LOG_WARNING, "Retry refresh\n");
        GUI_postForOwner(timer->owner, retry, nullptr, nullptr, nullptr);
    }
}

// Claims the request under the lock, connects without it, then takes the lock again to see whether
// the request is still wanted. The claim keeps pollOnce away from the request in between.
void connectOne(uint32_t word)
{
    HttpRequest *r;
    {
        std::lock_guard<std::mutex> g(HTTP_listLock);
        // The word is taken and the request claimed in one step: its owner frees it only under
        // this lock, after taking the word back. A stale word finds nothing; a request no longer
        // listed and waiting is left to its owner.
        r = static_cast<HttpRequest *>(kyru_handle_take(word, HTTP_HANDLE_KIND));
        if (!r)
            return;
        // The word was used up by the take, so the request must not go on naming it.
        r->queuedHandle = 0;
        if (!r->listed || r->hold != HTTP_HOLD_NONE || r->state != HTTP_STATE_QUEUED || r->socket != 0)
            return;
        r->hold = HTTP_HOLD_CLIENT;
    }
    HTTP_client.connecting = 1;
    char host[HTTP_HOST_BYTES];
    memcpy(host, r->host, sizeof host);
    int s = HTTP_connect(r->address, r->port, host);
    bool listed;
    {
        std::lock_guard<std::mutex> g(HTTP_listLock);
        // The request may have been taken off the list during the wait. The socket is stored only
        // when it is still listed; otherwise it stays this function's own and is closed below.
        listed = r->listed;
        if (listed) {
            r->socket = int16_t(s > 0 ? s : 0);
            if (s > 0)
                r->address = 0;
        }
    }
    HTTP_client.connecting = 0;
    if (!listed) {
        if (s > 0)
            HTTP_closeSocket(s);
        HTTP_unclaim(r);
        return;
    }
    if (s <= 0) {
        kyru_syslog(LOG_WARNING, "Connection failed\n");
        // The completion runs inside this call and may release the request, so r is not touched
        // afterwards.
        HTTP_finishRequest(r, HTTP_STATE_CLOSED);
        connectFailedNotice();
        return;
    }
    // Cleared first so that the test below tells whether this very event ended the request. If it
    // did, r may already be freed, and only its pointer value is compared.
    HTTP_tlEnded = nullptr;
    // -1 means that a POST could not be sent. The closing event then takes the request through the
    // parser with no data, as if the server had closed.
    if (HTTP_onSocketEvent(r, s, HTTP_EV_CONNECTED, 0, nullptr) == -1) {
        HTTP_onSocketEvent(r, s, HTTP_EV_CLOSED_DATA, 0, nullptr);
        return;
    }
    if (HTTP_tlEnded != r) {
        HTTP_unclaim(r);
        // The receive thread sleeps on its queue while it has nothing to poll; code 0 does no more
        // than wake it.
        HTTP_postReceiveQueue(0);
    }
}

/* Reads one ready socket and raises the matching event. */
void readOne(HttpRequest *r, int s)
{
    char buffer[HTTP_RECEIVE_BYTES];
    // One byte less than the buffer holds, leaving room for the terminator written at buffer[got].
    int got = NU_Recv(int16_t(s), buffer, HTTP_RECEIVE_BYTES - 1, 0);
    HTTP_tlEnded = nullptr;
    if (got > 0) {
        buffer[got] = '\0';
        // Any data starts the count of silent rounds anew.
        r->idlePolls = 0;
        HTTP_onSocketEvent(r, s, HTTP_EV_DATA, got, buffer);
    } else if (r->state != HTTP_STATE_QUEUED) {
        // State, mode and the "nothing came" test are read before the event, because the event may
        // end and free the request.
        int state = r->state;
        // A streaming request hands its pieces on at once: for it "nothing" means no header came.
        bool nothing = r->buffer || r->mode != 0 ? r->received == 0 : r->state == HTTP_STATE_SENT;
        bool get = r->mode == 0;
        buffer[0] = '\0';
        HTTP_onSocketEvent(r, s, HTTP_EV_CLOSED_DATA, 0, buffer);
        if (nothing && get) {
            kyru_syslog(LOG_WARNING, "No Data:%d %d", state, got);
            GUI_postRequest(nullptr, kNoDataCard, nullptr, nullptr, nullptr);
        }
    }
    if (HTTP_tlEnded != r)
        HTTP_unclaim(r);
}

// Ends a request after too many silent rounds, through the same closing event as a server's close.
// Unlike readOne it shows its card for a POST too, and it counts a request still in the queued
// state as one that got nothing.
void endIdle(HttpRequest *r)
{
    bool nothing = r->buffer || r->mode != 0 ? r->received == 0 : r->state <= HTTP_STATE_SENT;
    char empty[1] = "";
    HTTP_tlEnded = nullptr;
    HTTP_onSocketEvent(r, r->socket, HTTP_EV_CLOSED_DATA, 0, empty);
    if (nothing) {
        kyru_syslog(LOG_WARNING, "HTTP failed");
        GUI_postRequest(nullptr, kSilentCard, nullptr, nullptr, nullptr);
    }
    if (HTTP_tlEnded != r)
        HTTP_unclaim(r);
}

/* One polling round over every idle active request. */
void pollOnce()
{
    NuSocketSet set;
    NU_FD_Init(&set);
    {
        std::lock_guard<std::mutex> g(HTTP_listLock);
        for (HttpRequest *r = HTTP_client.head; r; r = r->next)
            if (r->hold == HTTP_HOLD_NONE && r->socket > 0 && r->socket < HTTP_POLL_SOCKETS)
                NU_FD_Set(r->socket, &set);
    }
    int rc = NU_Select(HTTP_POLL_SOCKETS, &set, nullptr, nullptr, kPollTicks);
    std::vector<std::pair<HttpRequest *, int>> ready;
    std::vector<HttpRequest *> silent;
    {
        std::lock_guard<std::mutex> g(HTTP_listLock);
        // The list may have changed during the wait, so it is walked again from the head instead
        // of relying on pointers from the first pass.
        for (HttpRequest *r = HTTP_client.head; r; r = r->next) {
            if (r->hold != HTTP_HOLD_NONE)
                continue;
            if (rc == 0 && r->socket > 0 && r->socket < HTTP_POLL_SOCKETS && NU_FD_Check(r->socket, &set)) {
                r->hold = HTTP_HOLD_CLIENT;
                // Only rounds in which no socket was ready count, and they count for each unheld
                // request, even one still waiting for its connection. The limit itself is
                // tolerated: the request is ended on timeout number HTTP_IDLE_LIMIT + 1.
                ready.emplace_back(r, r->socket);
            } else if (rc == NU_NO_DATA_TIMEOUT && ++r->idlePolls > HTTP_IDLE_LIMIT) {
                r->hold = HTTP_HOLD_CLIENT;
                silent.push_back(r);
            }
        }
    }
    // Events are raised after the lock is released, since HTTP_onSocketEvent takes the same mutex.
    // The claims made above keep these requests reserved until then.
    for (auto &p : ready)
        readOne(p.first, p.second);
    for (HttpRequest *r : silent)
        endIdle(r);
}

/* Messages that came while polling; returns the last code (-1 when none). */
int drainReceiveQueue()
{
    int last = -1;
    FifoMsg *frame = nullptr;
    while (fifoRead(HTTP_client.receiveQueue, &frame, 0) == 0 && frame) {
        if (frame->count >= 1)
            last = frame->data[0];
        evqMsgFree(frame);
        // Cleared so that the free after the loop does not get a frame that is already freed.
        frame = nullptr;
        // A stop ends the reading, so no later message can replace its code.
        if (last == HTTP_MSG_STOP)
            break;
    }
    evqMsgFree(frame);
    return last;
}

bool listEmpty()
{
    std::lock_guard<std::mutex> g(HTTP_listLock);
    return HTTP_client.head == nullptr;
}

} // namespace

void HTTP_postReceiveQueue(int code)
{
    // readMessage and drainReceiveQueue take the code from the first word, hence its repetition
    // beside the id.
    int32_t words[2] = {code, 0};
    // Any thread may post here while the queue is being opened, so the descriptor is read
    // atomically; until it exists the message goes by name.
    int fd = __atomic_load_n(&HTTP_client.receiveQueue, __ATOMIC_SEQ_CST);
    if (fd >= 0)
        fifoSend(fd, code, 2, words, 0);
    else
        fifoNameSend(HTTP_RECEIVE_QUEUE, code, 2, words, 0);
}

// Returns the connected socket, 0 when there is no address to connect to, or -1 on other failures;
// the caller treats both as failed. A nonzero address, in host byte order, skips the name lookup.
// On each failure after the socket is made, it is closed here.
int HTTP_connect(uint32_t address, uint16_t port, const char *hostName)
{
    int s = NU_Socket(AF_INET, 0, 0);
    if (s < 0)
        return -1;
    SCCPSettings sccp;
    memset(&sccp, 0, sizeof sccp);
    getSCCPSettings(&sccp);
    // A setting outside one byte's range leaves the system's default type of service in place.
    if (sccp.dscpServices >= 0 && sccp.dscpServices <= 255) {
        int tos = sccp.dscpServices;
        HTTP_setSockOpt(s, IPPROTO_IP, IP_TOS, &tos, 4);
    }
    if (NU_Fcntl(int16_t(s), NU_SETFLAG) < 0) {
        HTTP_closeSocket(s);
        return -1;
    }
    if (address == 0)
        address = hostName && *hostName ? resolve(hostName) : 0;
    if (address == 0) {
        HTTP_closeSocket(s);
        return 0;
    }
    // Without this NU_Connect could block for the system's own timeout; now the NU_Select below
    // bounds the wait to kConnectWaitTicks.
    NU_SetFlag_Nonblocking(s);
    NuSocketAddr peer = {AF_INET, port, address};
    if (NU_Connect(int16_t(s), &peer) == 0)
        return s;
    // EINPROGRESS is the normal answer of a non-blocking connect. After EINTR the attempt also
    // goes on in the background, so both are waited for.
    if (errno != EINPROGRESS && errno != EINTR) {
        HTTP_closeSocket(s);
        return -1;
    }
    NuSocketSet writable;
    NU_FD_Init(&writable);
    NU_FD_Set(s, &writable);
    int rc = s < NU_SET_SIZE ? NU_Select(int16_t(s + 1), nullptr, &writable, nullptr, kConnectWaitTicks) : -1;
    int error = 0;
    socklen_t len = sizeof error;
    // Writable also means "failed": the socket's pending error tells the two apart.
    if (rc == 0 && (getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0))
        rc = -1;
    // Covers the timeout as well as a refused connection and a descriptor too large for the set.
    if (rc != 0) {
        kyru_syslog(LOG_ERR, "failed to connect to %s\n", hostName ? hostName : "");
        HTTP_closeSocket(s);
        return -1;
    }
    return s;
}

void HTTP_sendGet(HttpRequest *r)
{
    std::string s = requestLine(r, "GET ");
    s += kUserAgent;
    s += "Host:";
    // Host names the target when there is one, otherwise the host connected to, so it agrees with
    // the URL in the request line.
    s += r->targetHost[0] ? std::string(r->targetHost) + portSuffix(r->targetPort)
                          : std::string(r->host) + portSuffix(r->port);
    s += "\r\n";
    s += deviceHeaders();
    s += kAccept;
    s += languageHeaders();
    s += "Connection: Close\r\n";
    char cookies[128];
    HTTP_buildCookieHeader(r->path ? r->path : "", cookies, sizeof cookies);
    s += cookies;
    // The empty line ends the headers; anything appended after it would be taken as a body.
    s += "\r\n";
    HTTP_socketSend(r->socket, s.data(), int(s.size()));
}

int HTTP_sendPost(HttpRequest *r)
{
    std::string s = requestLine(r, "POST ");
    s += kUserAgent;
    s += "Content-Type: application/x-www-form-urlencoded\r\n";
    // The bound matters when the text fills the whole array and has no terminator. The same length
    // is announced and sent, so the two cannot disagree.
    size_t bodyLength = strnlen(r->body, sizeof r->body);
    s += "Content-Length: " + std::to_string(bodyLength) + "\r\n";
    s += deviceHeaders();
    s += kAccept;
    s += languageHeaders();
    s += "\r\n";
    if (HTTP_socketSend(r->socket, s.data(), int(s.size())) != 0)
        return -1;
    return HTTP_socketSend(r->socket, r->body, int(bodyLength)) != 0 ? -1 : 0;
}

// Moves a request through its states and is called from both client threads. The lock covers only
// the listed test; during the switch it is the caller's claim that reserves the request. Events
// for a request no longer listed are dropped.
int HTTP_onSocketEvent(HttpRequest *r, int socket, int event, int length, char *data)
{
    if (!r)
        return 0;
    {
        std::lock_guard<std::mutex> g(HTTP_listLock);
        if (!r->listed)
            return 0;
    }
    switch (event) {
    case HTTP_EV_CLOSED:
        // Stored so that HTTP_finishRequest closes this socket.
        r->socket = int16_t(socket);
        HTTP_finishRequest(r, HTTP_STATE_CLOSED);
        return 0;
    case HTTP_EV_CONNECTED:
    case HTTP_EV_CONNECTED2: {
        // Lets the request be sent only once; a repeated connected event finds a later state and
        // does nothing.
        if (r->state != HTTP_STATE_QUEUED)
            return 0;
        r->contentFlags = 0;
        r->address = 0;
        r->state = HTTP_STATE_SENT;
        int rc = 0;
        if (r->mode == 0) {
            HTTP_sendGet(r);
        } else if (HTTP_sendPost(r) != 0) {
            // PUSH_onAuthDone accepts only result 1, so a check that could not be sent counts as
            // refused.
            HTTP_setAuthResult(2);
            rc = -1;
        }
        r->path = nullptr;
        return rc;
    }
    case HTTP_EV_CLOSED_DATA:
        // Set before parsing because completions read the state to recognise the last call;
        // IMG_onFetchData, for one, treats COMPLETE as finished. The data may be null here, as
        // connectOne passes it, or an empty string.
        r->state = HTTP_STATE_COMPLETE;
        HTTP_parseResponse(r->socket, length, data, r);
        return 0;
    case HTTP_EV_DATA:
        HTTP_parseResponse(socket, length, data, r);
        return 0;
    }
    return 0;
}

// Connects one request at a time, so a slow server or name lookup delays those queued behind it.
// The stop flag is tested on both sides of the blocking read.
void HTTP_connectLoop()
{
    HTTP_ensureQueues();
    for (;;) {
        int code;
        uint32_t word;
        if (HTTP_client.stop)
            return;
        if (!waitForQueue(HTTP_client.connectQueue, HTTP_CONNECT_QUEUE) ||
            !readMessage(HTTP_client.connectQueue, &code, &word))
            continue;
        if (HTTP_client.stop)
            return;
        // Only code 0 carries a request's handle word; a stop message merely wakes the thread to
        // see the flag.
        if (code != 0)
            continue;
        connectOne(word);
    }
}

// The outer loop sleeps on the queue while there are no requests; the inner one polls until the
// list is empty, then returns to sleep. A request added after that is picked up through the
// message connectOne posts once it is connected.
void *HTTP_receiveThread(void *)
{
    GUI_recordThreadId(GUI_TID_HTTP);
    bool initialised;
    {
        std::lock_guard<std::mutex> g(HTTP_listLock);
        initialised = HTTP_client.initialised;
    }
    // Once is enough: a second set-up would drop the requests and cookies made since the first.
    if (!initialised)
        HTTP_initClientState();
    HTTP_ensureQueues();
    for (;;) {
        int code;
        uint32_t word;
        if (HTTP_client.stop)
            return nullptr;
        if (!waitForQueue(HTTP_client.receiveQueue, HTTP_RECEIVE_QUEUE) ||
            !readMessage(HTTP_client.receiveQueue, &code, &word))
            continue;
        while (!HTTP_client.stop && !listEmpty()) {
            // A close-all posted while polling is seen here, not only when the list has emptied.
            int late = drainReceiveQueue();
            // With nothing new, -1 keeps the code that woke the thread, so a close-all read by the
            // outer loop is still acted on below.
            if (late >= 0)
                code = late;
            if (HTTP_client.stop)
                break;
            if (code == 1) {
                HTTP_abortAll();
                break;
            }
            pollOnce();
        }
        if (HTTP_client.stop)
            return nullptr;
    }
}

void HTTP_stopClientThreads()
{
    // The flag must be set before the messages go out. A thread woken first would find it clear,
    // ignore the stop code and block again. Nothing here waits for the threads to end.
    HTTP_client.stop = true;
    int32_t words[2] = {HTTP_MSG_STOP, 0};
    fifoNameSend(HTTP_CONNECT_QUEUE, HTTP_MSG_STOP, 2, words, 0);
    fifoNameSend(HTTP_RECEIVE_QUEUE, HTTP_MSG_STOP, 2, words, 0);
}
