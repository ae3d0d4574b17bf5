// The HTTP client's requests: opening, the active list under its lock, the hand-over between the
// client's threads, the completion and the owner (whichever side lets go last frees the request),
// pending-request lists of owners, and the buffered socket writer of the program's own replies.
#include "gui/services/http.h"
#include "gui/services/http_private.h"
#include "gui/services/cookies.h"
#include "gui/base/gui_post.h"
#include "gui/base/strutil.h"
#include "kyru/fifo.h"
#include "kyru/netutil.h"
#include "kyru/settings.h"
#include "kyru/status.h"
#include "platform/field.h"
#include "platform/handle.h"
#include "platform/log.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sys/socket.h>
#include <vector>

// Each request here is a calloc'd record that goes through three stages: on the active list while
// queued, connected and read, then held by its completion, then delivered to its owner. This mutex
// guards the list links and the hold, listed, delivered, abandoned and queuedHandle fields that
// decide who frees the record. It is not recursive, so the code settles the outcome under the
// lock, leaves the block, and only then calls HTTP_freeRequest or a completion, both of which may
// lock again.
std::mutex HTTP_listLock;

HttpClientState HTTP_client;

bool HTTP_isConnecting() { return HTTP_client.connecting.load() != 0; }
int HTTP_authResult() { return HTTP_client.authResult.load(); }
void HTTP_setAuthResult(int result) { HTTP_client.authResult = result; }
// The request whose completion is running on this thread. It lets a completion release its own
// request, which releaseLocked would otherwise only mark abandoned because of its hold.
thread_local HttpRequest *HTTP_tlCompleting = nullptr;
// The request last finished on this thread. Its completion may already have freed it, so compare
// the pointer but do not read through it.
thread_local HttpRequest *HTTP_tlEnded = nullptr;

namespace {

bool hasHttpScheme(const char *url)
{
    return url && STR_caseCompareN(url, "http://", 7) == 0;
}

// Zero stands for no socket, so a second call on the same request does nothing.
void closeSocketOf(HttpRequest *r)
{
    if (r->socket > 0)
        HTTP_closeSocket(r->socket);
    r->socket = 0;
}

/* Host and port of the proxy setting, when one is set. */
bool proxySetting(char *host, int size, int *port)
{
    URLSettings urls;
    memset(&urls, 0, sizeof urls);
    getURLSettings(&urls);
    urls.proxyServerUrl[sizeof urls.proxyServerUrl - 1] = '\0';
    const char *text = urls.proxyServerUrl;
    // The settings keep service addresses with their scheme; the proxy's host follows it.
    if (hasHttpScheme(text))
        text += 7;
    if (!*text)
        return false;
    HTTP_parseHostPort(text, host, size, port);
    return host[0] != '\0';
}

uint32_t dottedAddress(const char *host)
{
    if (!isdigit(static_cast<unsigned char>(host[0])))
        return 0;
    unsigned char b[6] = {};
    if (!StringToIpAddr(b, host))
        return 0;
    // Bytes 10, 0, 0, 5 become 0x0A000005. A result of 0 leaves the host to be resolved by name.
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
}

void fillAddress(HttpRequest *r)
{
    // Skips the seven characters of the scheme, which OpenURL has checked before it calls this.
    const char *rest = r->url + 7;
    int port = 80;
    rest += HTTP_parseHostPort(rest, r->host, sizeof r->host, &port);
    char proxyHost[HTTP_HOST_BYTES] = "";
    // HTTP_parseHostPort leaves the port alone when the text has none, so a proxy without a port
    // takes the URL's: with ":8080" in the URL and a bare proxy host, the connection goes to the
    // proxy's port 8080.
    int proxyPort = port;
    if (proxySetting(proxyHost, sizeof proxyHost, &proxyPort)) {
        r->targetPort = uint16_t(port);
        kyru_copy(r->targetHost, sizeof r->targetHost, r->host);
        kyru_copy(r->host, sizeof r->host, proxyHost);
        port = proxyPort;
    }
    r->port = uint16_t(port);
    if (*rest == '/')
        rest++;
    // The path points into r->url instead of being a copy, so it holds only as long as that text
    // is unchanged. A URL without a path gives an empty text.
    r->path = const_cast<char *>(rest);
    r->address = dottedAddress(r->host);
}

bool postToConnectLoop(HttpRequest *r)
{
    // The queue carries 32-bit words, so the request travels as a handle that can be revoked, not
    // as a pointer.
    uint32_t word = kyru_handle_put(r, HTTP_HANDLE_KIND);
    if (!word)
        return false;
    {
        // Recorded before the send, so that whoever frees the request from now on can revoke the
        // word.
        std::lock_guard<std::mutex> g(HTTP_listLock);
        r->queuedHandle = word;
    }
    int32_t words[2] = {0, int32_t(word)};
    int fd = __atomic_load_n(&HTTP_client.connectQueue, __ATOMIC_SEQ_CST);
    int rc = fd >= 0 ? fifoSend(fd, 0, 2, words, 0) : fifoNameSend(HTTP_CONNECT_QUEUE, 0, 2, words, 0);
    if (rc == 0)
        return true;
    std::lock_guard<std::mutex> g(HTTP_listLock);
    // The word never got onto the queue. Taking the handle back and clearing the field keeps
    // HTTP_freeRequest from taking it a second time.
    kyru_handle_take(word, HTTP_HANDLE_KIND);
    r->queuedHandle = 0;
    return false;
}

} // namespace

/* ---- the active list (callers hold HTTP_listLock) ---- */

void HTTP_pushRequestLocked(HttpRequest *r)
{
    // The request must not be on the list already: pushing the current head again would make it
    // its own successor and turn every walk into an endless loop.
    r->previous = nullptr;
    r->next = HTTP_client.head;
    if (HTTP_client.head)
        HTTP_client.head->previous = r;
    HTTP_client.head = r;
    r->listed = 1;
}

void HTTP_unlinkLocked(HttpRequest *r)
{
    // Owner and client threads may each try to unlink the same request, and the flag makes the
    // later attempt harmless.
    if (!r->listed)
        return;
    if (r->previous)
        r->previous->next = r->next;
    else
        HTTP_client.head = r->next;
    if (r->next)
        r->next->previous = r->previous;
    r->next = r->previous = nullptr;
    r->listed = 0;
}

// Takes the list lock itself, so no caller may hold it. The request must already be off the list.
void HTTP_freeRequest(HttpRequest *r)
{
    {
        // Its word still on the connect queue now finds nothing: the connect loop takes words
        // under this lock too.
        std::lock_guard<std::mutex> g(HTTP_listLock);
        if (r->queuedHandle)
            kyru_handle_take(r->queuedHandle, HTTP_HANDLE_KIND);
        r->queuedHandle = 0;
    }
    closeSocketOf(r);
    free(r->ownedBuffer);
    free(r);
}

void HTTP_giveBuffer(HttpRequest *request, char *buffer)
{
    // Only stores the pointer; the buffer must come from malloc, since HTTP_freeRequest passes it
    // to free.
    if (request)
        request->ownedBuffer = buffer;
}

bool HTTP_isDelivered(HttpRequest *request)
{
    if (!request)
        return false;
    std::lock_guard<std::mutex> g(HTTP_listLock);
    return request->delivered != 0;
}

HttpRequest *HTTP_newDetachedRequest(const char *text, size_t length)
{
    auto *r = static_cast<HttpRequest *>(calloc(1, sizeof(HttpRequest)));
    char *body = static_cast<char *>(malloc(length + 1));
    if (!r || !body) {
        free(r);
        free(body);
        return nullptr;
    }
    memcpy(body, text, length);
    body[length] = '\0';
    r->state = HTTP_STATE_COMPLETE;
    r->status = 200;
    r->buffer = r->cursor = r->ownedBuffer = body;
    r->received = int32_t(length);
    // INT32_MAX is what the header parser also starts from, meaning that no date was given.
    r->date = r->expires = INT32_MAX;
    // Marked delivered from the start, so that the first release frees it without waiting for a
    // completion.
    r->delivered = 1;
    return r;
}

int HTTP_isActive(HttpRequest *request)
{
    std::lock_guard<std::mutex> g(HTTP_listLock);
    // Compares addresses without reading through the argument, so asking about a request that may
    // be gone is possible.
    for (HttpRequest *r = HTTP_client.head; r; r = r->next)
        if (r == request)
            return 1;
    return 0;
}

void HTTP_pushRequest(HttpRequest *request)
{
    if (!request)
        return;
    std::lock_guard<std::mutex> g(HTTP_listLock);
    if (!request->listed)
        HTTP_pushRequestLocked(request);
}

void HTTP_unlinkRequest(HttpRequest *request)
{
    if (!request)
        return;
    std::lock_guard<std::mutex> g(HTTP_listLock);
    HTTP_unlinkLocked(request);
}

int HTTP_activeCount()
{
    std::lock_guard<std::mutex> g(HTTP_listLock);
    int n = 0;
    for (HttpRequest *r = HTTP_client.head; r; r = r->next)
        n++;
    return n;
}

HttpRequest *HTTP_findRequest(uint32_t address, int socket)
{
    std::lock_guard<std::mutex> g(HTTP_listLock);
    for (HttpRequest *r = HTTP_client.head; r; r = r->next) {
        // A non-zero socket identifies the request by itself. With socket 0, the newest request to
        // that address that has no socket yet is found, because new ones go in at the head.
        if (socket != 0 ? r->socket == socket : (r->socket == 0 && r->address == address))
            return r;
    }
    return nullptr;
}

/* ---- opening ---- */

HttpRequest *OpenURL(const char *url, char *buffer, int room, HttpCompletionCallback completion, int mode)
{
    auto *r = static_cast<HttpRequest *>(calloc(1, sizeof(HttpRequest)));
    if (!r)
        return nullptr;
    kyru_syslog(LOG_INFO, "OpenURL: %s", url ? url : "");
    r->state = HTTP_STATE_NOT_HTTP;
    // The owner gets a record even for a URL that is not HTTP; HTTP_neverQueued recognizes it by
    // its state. Null means only that memory ran out.
    if (!hasHttpScheme(url))
        return r;
    kyru_copy(r->url, sizeof r->url, url);
    fillAddress(r);
    r->idlePolls = 0;
    r->socket = 0;
    // bodyPiece completes a request as soon as room is 0, and streaming does not use room up. A
    // streaming request therefore needs a non-zero room to receive more than its first piece.
    r->room = room > 0 ? uint32_t(room) : 0;
    // No length announced yet. The 0 left by calloc would mean a finished body and end the request
    // at its first piece.
    r->contentLeft = -1;
    r->completion = completion;
    r->mode = uint8_t(mode);
    r->received = 0;
    r->cursor = r->buffer = buffer;
    // For a POST the buffer is the form text to send, not a place for the answer. It is copied, up
    // to 511 characters, so the caller may reuse it on return.
    if (mode == 1) {
        r->cursor = r->buffer = nullptr;
        r->room = 0;
        if (buffer && strlen(buffer) >= sizeof r->body) {
            // The form body field has a fixed size: a longer body is refused, not cut.
            kyru_syslog(LOG_WARNING, "OpenURL: form body too long\n");
            r->state = HTTP_STATE_CLOSED;
            return r;
        }
        kyru_copy(r->body, sizeof r->body, buffer ? buffer : "");
    }
    r->state = HTTP_STATE_QUEUED;
    incrWlanActiveTimeStatus(2000);
    {
        std::lock_guard<std::mutex> g(HTTP_listLock);
        // Listed before its word is sent, because the connect loop may take the word the moment it
        // is on the queue.
        HTTP_pushRequestLocked(r);
    }
    if (!postToConnectLoop(r)) {
        // Nothing would ever connect it: the owner gets it back closed, to release.
        kyru_syslog(LOG_WARNING, "OpenURL: connect queue unavailable\n");
        std::lock_guard<std::mutex> g(HTTP_listLock);
        // Closed, unlisted, unheld and undelivered is the combination HTTP_neverQueued looks for.
        // The completion does not run.
        HTTP_unlinkLocked(r);
        r->state = HTTP_STATE_CLOSED;
    }
    return r;
}

/* ---- the hand-over ---- */

/* Under the lock: true when the request is to be freed now. */
static bool releaseLocked(HttpRequest *r)
{
    if (r->delivered || HTTP_tlCompleting == r) {
        r->delivered = 1;
        HTTP_unlinkLocked(r);
        return true;
    }
    if (r->hold != HTTP_HOLD_NONE || r->listed) {
        r->abandoned = 1; // the completion, or the client thread holding it, frees it
        return false;
    }
    return true; // off the list and held by no one: nothing else will ever touch it
}

// Release alone does not stop a listed request: it is marked abandoned, runs on, and is freed when
// its completion calls HTTP_takeDelivery. HTTP_cancelRequest takes it off the list first.
void HTTP_releaseRequest(HttpRequest *request)
{
    if (!request)
        return;
    bool freeIt;
    {
        std::lock_guard<std::mutex> g(HTTP_listLock);
        freeIt = releaseLocked(request);
    }
    if (freeIt)
        HTTP_freeRequest(request);
}

bool HTTP_cancelUndelivered(HttpRequest *request)
{
    if (!request)
        return false;
    bool freeIt;
    {
        std::lock_guard<std::mutex> g(HTTP_listLock);
        // This test and the release below share one hold of the lock, so the completion cannot
        // deliver the request in between.
        if (request->delivered && HTTP_tlCompleting != request)
            return false;
        HTTP_unlinkLocked(request);
        // A socket in use by a client thread stays open until HTTP_unclaim or HTTP_finishRequest
        // closes it, so its number cannot pass to another connection while that thread still uses
        // it.
        if (request->hold != HTTP_HOLD_CLIENT)
            closeSocketOf(request);
        freeIt = releaseLocked(request);
    }
    if (freeIt)
        HTTP_freeRequest(request);
    return true;
}

bool HTTP_neverQueued(HttpRequest *request)
{
    if (!request)
        return false;
    std::lock_guard<std::mutex> g(HTTP_listLock);
    if (request->state == HTTP_STATE_NOT_HTTP)
        return true;
    // A request that ended normally is also closed and unlisted, but it is either held by its
    // completion or delivered. HTTP_closeRequest leaves the state as it is.
    return request->state == HTTP_STATE_CLOSED && !request->listed && request->hold == HTTP_HOLD_NONE &&
           !request->delivered;
}

bool HTTP_takeDelivery(HttpRequest *request)
{
    if (!request)
        return false;
    bool abandoned;
    {
        std::lock_guard<std::mutex> g(HTTP_listLock);
        request->delivered = 1;
        request->hold = HTTP_HOLD_NONE;
        // Copied while locked: once the lock is dropped, an owner on another thread may free a
        // delivered request, so below the record is touched only if it was abandoned.
        abandoned = request->abandoned;
        // HTTP_abortAll leaves requests with a completion on the list, so one may still be linked
        // here.
        if (abandoned)
            HTTP_unlinkLocked(request);
    }
    if (HTTP_tlCompleting == request)
        HTTP_tlCompleting = nullptr;
    if (abandoned)
        HTTP_freeRequest(request);
    return !abandoned;
}

void HTTP_closeRequest(HttpRequest *request)
{
    if (!request)
        return;
    std::lock_guard<std::mutex> g(HTTP_listLock);
    HTTP_unlinkLocked(request);
    // A client thread reading the socket closes it when it lets go.
    if (request->hold != HTTP_HOLD_CLIENT)
        closeSocketOf(request);
}

void HTTP_cancelRequest(HttpRequest *request)
{
    // If the client thread lets go between these two calls, HTTP_unclaim finds the request not
    // abandoned and leaves it, and the release then frees it. In the other order the release marks
    // it and HTTP_unclaim frees it.
    HTTP_closeRequest(request);
    HTTP_releaseRequest(request);
}

// Runs no completions: a request that still has its owner stays allocated until that owner
// releases it.
void HTTP_closeAll()
{
    bool left;
    std::vector<HttpRequest *> given;
    {
        std::lock_guard<std::mutex> g(HTTP_listLock);
        for (HttpRequest *r = HTTP_client.head, *next; r; r = next) {
            // Read first, because unlinking clears the request's own links.
            next = r->next;
            HTTP_unlinkLocked(r);
            if (r->hold != HTTP_HOLD_CLIENT)
                closeSocketOf(r);
            // One its owner gave up while it waited: off the list and held by no one, it is
            // freed here, since nothing else will come back to it.
            if (r->abandoned && r->hold == HTTP_HOLD_NONE)
                given.push_back(r);
        }
        left = HTTP_client.head != nullptr;
    }
    for (HttpRequest *r : given)
        HTTP_freeRequest(r);
    if (left)
        HTTP_postReceiveQueue(1);
}

void HTTP_abortAll()
{
    std::vector<HttpRequest *> aborted;
    {
        std::lock_guard<std::mutex> g(HTTP_listLock);
        for (HttpRequest *r = HTTP_client.head, *next; r; r = next) {
            next = r->next;
            if (r->hold != HTTP_HOLD_NONE)
                continue; // a client thread is on it; it ends by the usual rules
            r->state = HTTP_STATE_CLOSED;
            // Claimed before the lock is dropped, so that an owner's release from another thread
            // only marks the request and cannot free it before the loop below reaches it.
            r->hold = HTTP_HOLD_COMPLETION;
            // Without a completion, HTTP_takeDelivery would leave a request that was not abandoned
            // on the list.
            if (!r->completion)
                HTTP_unlinkLocked(r);
            aborted.push_back(r);
        }
    }
    for (HttpRequest *r : aborted)
        HTTP_runCompletion(r);
}

void HTTP_runCompletion(HttpRequest *r)
{
    // With nobody to notify, the request counts as delivered at once: its owner finds it through
    // HTTP_isDelivered, or it is freed here if already given up.
    if (!r->completion) {
        HTTP_takeDelivery(r);
        return;
    }
    HttpRequest *outer = HTTP_tlCompleting;
    HTTP_tlCompleting = r;
    r->completion(r);
    // The completion may have freed r, so only the saved pointer is used. Restoring it keeps a
    // completion started inside another one from losing the outer request.
    HTTP_tlCompleting = outer;
}

void HTTP_finishRequest(HttpRequest *r, uint8_t state)
{
    {
        std::lock_guard<std::mutex> g(HTTP_listLock);
        if (r->state != HTTP_STATE_COMPLETE || state != HTTP_STATE_COMPLETE)
            r->state = state;
        HTTP_unlinkLocked(r);
        closeSocketOf(r);
        // Moving the hold away from the client turns a later HTTP_unclaim into a no-op, and makes
        // an owner's release wait for the completion.
        r->hold = HTTP_HOLD_COMPLETION;
    }
    HTTP_tlEnded = r;
    HTTP_runCompletion(r);
}

void HTTP_unclaim(HttpRequest *r)
{
    bool freeIt = false;
    {
        std::lock_guard<std::mutex> g(HTTP_listLock);
        if (r->hold != HTTP_HOLD_CLIENT)
            return;
        r->hold = HTTP_HOLD_NONE;
        // A request still listed simply goes back to waiting, even if abandoned. One taken off the
        // list is freed here only if its owner has also released it; otherwise that release will
        // free it.
        if (!r->listed) {
            closeSocketOf(r); // closed by its owner while this thread used it
            freeIt = r->abandoned;
        }
    }
    if (freeIt)
        HTTP_freeRequest(r);
}

/* ---- set-up ---- */

void HTTP_ensureQueues()
{
    // The client state may be set up repeatedly, but the queues are opened once per process.
    static std::once_flag made;
    std::call_once(made, [] {
        GUI_openQueue(&HTTP_client.connectQueue, HTTP_CONNECT_QUEUE);
        GUI_openQueue(&HTTP_client.receiveQueue, HTTP_RECEIVE_QUEUE);
    });
}

void HTTP_initClientState()
{
    HTTP_ensureQueues();
    std::vector<HttpRequest *> given;
    {
        std::lock_guard<std::mutex> g(HTTP_listLock);
        for (HttpRequest *r = HTTP_client.head, *next; r; r = next) {
            next = r->next;
            HTTP_unlinkLocked(r);
            if (r->abandoned && r->hold == HTTP_HOLD_NONE)
                given.push_back(r);
        }
        HTTP_client.initialised = true;
    }
    for (HttpRequest *r : given)
        HTTP_freeRequest(r);
    HTTP_installCookieJar();
}

/* ---- pending-request lists ---- */

static void cancelValue(void *request)
{
    HTTP_cancelRequest(static_cast<HttpRequest *>(request));
}

RequestList *HTTP_newPendingList()
{
    return GUI_newRequestList(GUI_listSamePointer, GUI_listNoFree, cancelValue);
}

void HTTP_addPending(RequestList *list, HttpRequest *request)
{
    if (list && request)
        GUI_listAddValue(list, request);
}

void HTTP_removePending(RequestList *list, HttpRequest *request)
{
    // A request not on this list is left alone, so removing it twice cancels it once.
    if (!list || !request || !GUI_listFind(list, request))
        return;
    // Taken out without the list's own value release, so that lists of either kind cancel once.
    RequestList keep = *list;
    list->freeValue = GUI_listNoFree;
    GUI_listRemove(list, request);
    list->freeValue = keep.freeValue;
    HTTP_cancelRequest(request);
}

void HTTP_resetPendingList(RequestList *list)
{
    if (!list)
        return;
    // Each request leaves the list before it is cancelled, so the list never points to a freed
    // one.
    while (void *value = GUI_listPopValue(list))
        HTTP_cancelRequest(static_cast<HttpRequest *>(value));
}

void HTTP_freePendingList(RequestList **holder)
{
    if (!holder || !*holder)
        return;
    HTTP_resetPendingList(*holder);
    GUI_freeRequestList(*holder);
    *holder = nullptr;
}

/* ---- sockets and the buffered writer ---- */

int HTTP_socketSend(int socket, const char *data, int length)
{
    while (length > 0) {
        // NU_Send takes a 16-bit length. If each send takes its whole piece, 70000 bytes go out as
        // 32767, 32767 and 4466; a shorter send just advances by what was taken.
        int piece = length > 0x7fff ? 0x7fff : length;
        int sent = NU_Send(int16_t(socket), data, int16_t(piece), 0);
        // Zero counts as failure too, since a socket that takes nothing would keep the loop
        // running forever.
        if (sent <= 0)
            return 1;
        data += sent;
        length -= sent;
    }
    return 0;
}

void HTTP_closeSocket(int socket)
{
    NU_Close_Socket(int16_t(socket));
}

int HTTP_setSockOpt(int socket, int level, int option, const void *value, int length)
{
    return setsockopt(socket, level, option, value, socklen_t(length));
}

int HTTP_sockPrintf(HttpSocketWriter *writer, const char *format, ...)
{
    char text[300];
    va_list ap;
    va_start(ap, format);
    int n = vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    if (n < 0)
        return 0;
    // vsnprintf returns the length the full text would have had, so a text of 350 characters is
    // counted and sent as 299.
    if (n >= int(sizeof text))
        n = int(sizeof text) - 1; // what the scratch text holds is what is sent
    if (!writer)
        return n;
    // Counting applies the same cut as sending, so running the same prints first gives the exact
    // size of the output.
    if (!writer->sendMode) {
        writer->counted += n;
        return n;
    }
    // Keeps two bytes spare: with 200 held, 198 more still fit in the 400, while 199 flush first.
    // At most 299 come at once, so they fit an emptied buffer. The last text stays held until the
    // caller flushes.
    if (writer->held + n + 2 > int(sizeof writer->buffer))
        HTTP_sockFlush(writer);
    memcpy(writer->buffer + writer->held, text, size_t(n));
    writer->held += n;
    return n;
}

void HTTP_sockFlush(HttpSocketWriter *writer)
{
    if (!writer)
        return;
    if (writer->held > 0)
        HTTP_socketSend(writer->socket, writer->buffer, writer->held);
    // Reset whatever the send returned, so the next print has the whole buffer.
    writer->held = 0;
}
