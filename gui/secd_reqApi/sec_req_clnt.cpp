/*
 * Transport of the security-daemon client: the client's datagram socket, the process's one
 * request slot, sending a request and waiting for its reply. The daemon answers each request with
 * one datagram; a reply is taken only when it is large enough to hold its header, fits the reply
 * buffer, and names the request that is waiting. Every wait is bounded by the request's timeout,
 * except a timeout of 0, which waits for as long as the daemon takes.
 */
#include "gui/secd_common/sec_common.h"
#include "gui/secd_reqApi/sec_req.h"
#include "platform/clock.h"
#include "platform/field.h"
#include "platform/io.h"
#include "platform/path.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "gui/secd_reqApi/sec_req_private.h"

// Carries one request at a time to the security daemon over a Unix datagram socket and brings back
// the reply. secReq_exchange drives the path: allocSecReq claims the slot, sendSecReq opens the
// socket when needed, stamps the header and sends, recvSecRep waits for and checks the answer, and
// freeSecReq gives the slot back once the reply is copied. g_client keeps the socket and both
// addresses, g_slot the buffers. A failure met while the slot is held is written into it like a
// daemon reply and also set as the last error.
#define SEC_LOG_SOURCE "sec_req_clnt"

namespace {

const char kClientPathPrefix[] = "/tmp/secClnt";
const char kServerPath[] = "/tmp/secSrvrSock";

constexpr int kSeqMax = 9999;
constexpr int kAllocStepMs = 100;
// With steps of 100 ms, a caller waits up to 20 seconds of handset time for a busy slot.
constexpr int kAllocSteps = 200;
constexpr int kServerCheckMs = 200;
// Eight checks 200 ms apart give a starting daemon about 1.6 seconds of handset time to create its
// socket.
constexpr int kServerChecks = 8;
constexpr int kSendRetryMs = 10;
constexpr int kSendRetries = 9;
constexpr int kRecvPollMs = 50;
constexpr int kRecvEintrMs = 20;
constexpr int kRecvEintrRetries = 10;
constexpr int kWrongRepliesSkipped = 2;

// A sock of -1 means closed, which both opening and closing test. clientPath is set only after a
// successful bind, so closing never unlinks a path this client did not bind.
struct SecClientState {
    int sock = -1;
    int pid = 0;
    std::string clientName;
    std::string clientPath; /* inside the sandbox root */
    sockaddr_un clientAddr{};
    socklen_t clientAddrLen = 0;
    sockaddr_un serverAddr{};
    socklen_t serverAddrLen = 0;
    int seqCounter = 0;
};
SecClientState g_client;
SecRequestSlot g_slot;

/* Sleeps a handset duration (shorter when the sandbox runs the clock faster). */
void sleepHandsetMs(int ms) { kyru_real_sleep_usec(kyru_clock_real_usec(int64_t(ms) * 1000)); }

bool pathExists(const std::string &path)
{
    struct stat st;
    // A socket file left behind by a daemon that is gone also counts as present; connect() is then
    // the step that fails.
    return stat(path.c_str(), &st) == 0;
}

std::string serverPath() { return kyru_path(kServerPath); }

/* A Unix address whose length is the path's length plus the family word. */
bool fillAddress(sockaddr_un &addr, socklen_t &len, const std::string &path)
{
    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    // A path that would fill sun_path completely is refused, so a zero byte from the memset always
    // follows the text, although the address length does not count it.
    if (path.empty() || path.size() >= sizeof addr.sun_path) {
        errno = ENAMETOOLONG;
        return false;
    }
    memcpy(addr.sun_path, path.c_str(), path.size());
    len = socklen_t(offsetof(sockaddr_un, sun_path) + path.size());
    return true;
}

/* The client's own name is part of a file name: a name that could climb out of the socket folder
 * or name another file is never used, the process-id name takes its place. */
std::string clientNameFrom(const char *progName, int pid)
{
    if (progName[0] != '\0' && !secNet_hasSlash(progName) && strcmp(progName, ".") != 0 &&
        strcmp(progName, "..") != 0)
        return progName;
    if (progName[0] != '\0')
        SEC_LOG(SEC_LOG_WARN, "prog name <%s> unusable in a sock path, using pid", progName);
    char name[32];
    snprintf(name, sizeof name, "pid_%d", pid);
    return name;
}

/* Fills the slot's reply header as a failed reply and records the error. */
int localFailure(SecRequestSlot *slot, int errClass, int subCode, const char *text)
{
    SecReplyHeader header;
    memset(&header, 0, sizeof header);
    header.reqType = slot->reqType;
    header.reqId = slot->reqId;
    header.status = SEC_ST_FAILED;
    header.errClass = errClass;
    header.subCode = subCode;
    kyru_field_put(header.errText, sizeof header.errText, text);
    memcpy(slot->rep, &header, sizeof header);
    // Cut to the header, so that no body bytes count as received.
    slot->repLen = SEC_REP_HEADER_SIZE;
    secErr_set(errClass, subCode, text);
    return SEC_ST_FAILED;
}

bool dumpsEnabled() { return secLog_debugEnabled() || secLog_verboseEnabled(); }

// Numbers run from 1 to 9999: with the counter at 9998 the call returns 9999 and the counter wraps
// to 0, so the next call returns 1.
int nextSequence()
{
    int seq = g_client.seqCounter + 1;
    if (++g_client.seqCounter >= kSeqMax)
        g_client.seqCounter = 0;
    return seq;
}

bool waitForServerSocket()
{
    std::string path = serverPath();
    for (int check = 0; check < kServerChecks; check++) {
        if (pathExists(path))
            return true;
        sleepHandsetMs(kServerCheckMs);
    }
    return false;
}

enum RecvOutcome { RECV_GOT, RECV_FAILED };

/* Waits for one datagram within limitMs (< 0: no limit); on failure the slot holds the reason. */
RecvOutcome receiveOne(SecRequestSlot *slot, int64_t limitMs, ssize_t &got)
{
    int64_t waitedMs = 0;
    int eintrs = 0;
    for (;;) {
        // MSG_TRUNC makes recv return the full length of the datagram even when it exceeds the
        // buffer, which is how awaitReply notices an oversized reply. The socket must be
        // non-blocking here, or this call would ignore the limit.
        got = recv(g_client.sock, slot->rep, size_t(slot->repSize), MSG_TRUNC);
        if (got >= 0)
            return RECV_GOT;
        int err = errno;
        // Ten interruptions are retried and the eleventh is handled as an error below. The pause
        // taken here is not counted in waitedMs.
        if (err == EINTR && eintrs < kRecvEintrRetries) {
            eintrs++;
            SEC_LOG(SEC_LOG_WARN, "recvfrom() got EINTR, will retry");
            sleepHandsetMs(kRecvEintrMs);
            continue;
        }
        if (err == EAGAIN || err == EWOULDBLOCK) {
            // Tested only after recv found nothing, so a reply that landed during the last step is
            // still taken.
            if (limitMs >= 0 && waitedMs >= limitMs) {
                SEC_LOG(SEC_LOG_EROR, "req to secd timeout");
                localFailure(slot, SEC_ERR_INTERNAL, SEC_INT_TIMEOUT, "req to secd timeout");
                return RECV_FAILED;
            }
            // Wake as soon as the reply lands; the step is counted whole against the limit.
            int64_t stepUsec = kyru_clock_real_usec(int64_t(kRecvPollMs) * 1000);
            // Rounds up to whole milliseconds: 50000 usec gives 50 and 1 usec gives 1. Rounding
            // down could give 0 on a fast clock and make the loop spin.
            kyru_poll_one(g_client.sock, POLLIN, (stepUsec + 999) / 1000);
            waitedMs += kRecvPollMs;
            continue;
        }
        SEC_LOG(SEC_LOG_EROR, "failed to recvfrom() secd, errno %d", err);
        // A missing socket file is reported as a daemon that has exited; otherwise the caller gets
        // the errno of recv.
        if (!pathExists(serverPath()))
            localFailure(slot, SEC_ERR_INTERNAL, SEC_INT_ERR_EXIT, "secd exited?!");
        else
            localFailure(slot, SEC_ERR_SYS, err, "recvfrom secd failed");
        return RECV_FAILED;
    }
}

/* Waits for the reply of the slot's request, skipping a few replies of other requests. */
int awaitReply(SecRequestSlot *slot)
{
    // The client waits two seconds longer than the timeout sent to the daemon, leaving room for a
    // late answer. A timeout of 20 gives 22000 ms, or 440 poll steps; 0 gives -1, no limit.
    int64_t limitMs = slot->timeout > 0 ? (int64_t(slot->timeout) + 2) * 1000 : -1;
    // Each pass hands receiveOne the full limit again. At most three passes run, so wrong replies
    // can stretch the wait to about three times limitMs.
    for (int wrong = 0;; wrong++) {
        ssize_t got = 0;
        if (receiveOne(slot, limitMs, got) != RECV_GOT)
            return SEC_ST_FAILED;
        // A reply shorter than the header cannot be matched to a request, and one longer than the
        // buffer has lost its tail.
        if (got < SEC_REP_HEADER_SIZE || got > slot->repSize) {
            SEC_LOG(SEC_LOG_EROR, "rcvd bad sized reply");
            if (dumpsEnabled())
                secDump_reply(slot->rep, int(got < slot->repSize ? got : slot->repSize));
            return localFailure(slot, SEC_ERR_INTERNAL, SEC_INT_BAD_REP, "bad reply size");
        }
        slot->repLen = int32_t(got);
        secDebug("rcvd rep, %d b", int(got));
        if (dumpsEnabled())
            secDump_reply(slot->rep, int(got));
        int32_t repType = kyru_get_i32(slot->rep);
        int32_t repId = kyru_get_i32(slot->rep + 4);
        // The id must match in full, the type only in its low byte. The answer to an earlier
        // request that timed out may still be queued on the socket; its id differs, so it is
        // passed over here.
        if (repId == slot->reqId && (repType & 0xFF) == (slot->reqType & 0xFF))
            return SEC_ST_OK;
        SEC_LOG(SEC_LOG_WARN, "rcvd req_id %d (need %d) req_type %d (need %d)", repId, slot->reqId, repType,
                slot->reqType);
        // wrong is 0 and 1 for the two replies that are skipped, and 2 for the third, which ends
        // the request.
        if (wrong >= kWrongRepliesSkipped) {
            SEC_LOG(SEC_LOG_EROR, "rcvd 3 wrong replies");
            return localFailure(slot, SEC_ERR_INTERNAL, SEC_INT_WRONG_REP, "wrong reply");
        }
        SEC_LOG(SEC_LOG_WARN, "wrong reply, ignoring and trying again...");
    }
}

} // namespace

int secReq_initClient()
{
    // An open socket is kept, so sendSecReq can call this before each request.
    if (g_client.sock >= 0)
        return 0;
    int pid = int(getpid());
    if (pid <= 0) {
        SEC_LOG(SEC_LOG_EROR, "getpid() failed, errno %d", errno);
        return 1;
    }
    g_client.pid = pid;
    const char *progName = secReq_progName();
    if (!progName) {
        SEC_LOG(SEC_LOG_EROR, "NULL prog name");
        return 1;
    }
    g_client.clientName = clientNameFrom(progName, pid);
    std::string handsetPath = std::string(kClientPathPrefix) + "_" + g_client.clientName;
    secReq_closeClient();

    int sock = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (sock < 0) {
        SEC_LOG(SEC_LOG_EROR, "** clnt socket() failed, errno %d", errno);
        return 1;
    }
    // Stored before the steps below, so that secReq_closeClient can close it when one of them
    // fails.
    g_client.sock = sock;
    std::string path = kyru_path(handsetPath.c_str());
    if (!fillAddress(g_client.clientAddr, g_client.clientAddrLen, path)) {
        SEC_LOG(SEC_LOG_EROR, "** clnt bind() failed, errno %d", errno);
        secReq_closeClient();
        return 1;
    }
    // bind() refuses a name that already exists, such as a file left by an earlier run under the
    // same program name.
    unlink(path.c_str());
    // The daemon needs an address to reply to, and an unbound Unix datagram socket has none.
    if (bind(sock, reinterpret_cast<sockaddr *>(&g_client.clientAddr), g_client.clientAddrLen) != 0) {
        SEC_LOG(SEC_LOG_EROR, "** clnt bind() failed, errno %d", errno);
        secReq_closeClient();
        return 1;
    }
    g_client.clientPath = path;
    secDebug("clnt sock fd %d bound to <%s>", sock, handsetPath.c_str());
    if (!fillAddress(g_client.serverAddr, g_client.serverAddrLen, serverPath())) {
        SEC_LOG(SEC_LOG_EROR, "** bad srvr sock path, errno %d", errno);
        secReq_closeClient();
        return 1;
    }
    g_slot.repSize = SEC_MSG_SIZE;
    g_slot.timeout = 0;
    g_slot.reqId = 0;
    g_slot.busy = 0;
    return 0;
}

// Works in any state: the socket and its file are tested separately, and each is forgotten once
// handled, so a second call does nothing.
void secReq_closeClient()
{
    if (g_client.sock >= 0) {
        secDebug("closing clnt sock fd %d", g_client.sock);
        kyru_close(g_client.sock);
        g_client.sock = -1;
    }
    if (!g_client.clientPath.empty()) {
        if (pathExists(g_client.clientPath)) {
            secDebug("removing clnt sock path <%s>", g_client.clientPath.c_str());
            unlink(g_client.clientPath.c_str());
        }
        g_client.clientPath.clear();
    }
}

SecRequestSlot *allocSecReq()
{
    for (int step = 0; g_slot.busy; step++) {
        // After the last step the caller gets null, which secReq_exchange reports as resource
        // busy.
        if (step >= kAllocSteps)
            return nullptr;
        sleepHandsetMs(kAllocStepMs);
    }
    g_slot.busy = 1;
    g_slot.reqLen = 0;
    g_slot.repLen = 0;
    g_slot.repSize = SEC_MSG_SIZE;
    // Both buffers are cleared because secReq_exchange copies the reply buffer whole; a short
    // reply would otherwise carry the tail of the previous one.
    memset(g_slot.req, 0, sizeof g_slot.req);
    memset(g_slot.rep, 0, sizeof g_slot.rep);
    return &g_slot;
}

void freeSecReq(SecRequestSlot *slot)
{
    if (!slot) {
        SEC_LOG(SEC_LOG_EROR, "null req arg");
        return;
    }
    // Only the flag changes; the buffers keep their content until the next allocSecReq.
    slot->busy = 0;
}

int sendSecReq(SecRequestSlot *slot, int type, int timeout)
{
    if (!slot) {
        SEC_LOG(SEC_LOG_EROR, "null req arg");
        return 1;
    }
    // Set ahead of the checks because localFailure copies it into the reply header.
    slot->reqType = type;
    if (!waitForServerSocket()) {
        SEC_LOG(SEC_LOG_EROR, "** secd not running ?! no srvr sock <%s>", kServerPath);
        return localFailure(slot, SEC_ERR_INTERNAL, SEC_INT_NO_SERVICE, "secd not running");
    }
    // The length decides how much of the buffer goes out, so it must lie inside it.
    if (slot->reqLen < 1 || slot->reqLen > SEC_MSG_SIZE) {
        SEC_LOG(SEC_LOG_EROR, "invalid req");
        return localFailure(slot, SEC_ERR_INTERNAL, SEC_INT_BAD_REQ, "invalid req");
    }
    if (secReq_initClient() != 0) {
        SEC_LOG(SEC_LOG_EROR, "secReq_initClient failed");
        return localFailure(slot, SEC_ERR_INTERNAL, SEC_INT_ERR_INIT, "initialization err");
    }
    // A negative timeout becomes 0, which awaitReply takes as no limit. One above the normal
    // maximum is logged but still used.
    if (timeout < 0)
        timeout = 0;
    if (timeout > SEC_REQ_NORMAL_MAX_TIMEOUT)
        SEC_LOG(SEC_LOG_WARN, "requested timeout %d (> normal max %d)", timeout, SEC_REQ_NORMAL_MAX_TIMEOUT);

    int seq = nextSequence();
    // The low 16 bits of the process id sit above 14 bits of sequence, enough for 9999 since 14
    // bits reach 16383. Process id 1234 and sequence 5 give 1234 * 16384 + 5 = 20217861. The
    // result takes 30 bits, so it is never negative.
    slot->reqId = int32_t(((uint32_t(g_client.pid) & 0xFFFF) << 14) | uint32_t(seq));
    slot->reqType = type;
    slot->timeout = timeout;
    // The header words go in last, at offsets 0, 4, 8 and 12, because the id and the adjusted
    // timeout are known only now. secReq_exchange has already placed the body behind them.
    kyru_put_i32(slot->req, type);
    kyru_put_i32(slot->req + 4, slot->reqId);
    kyru_put_i32(slot->req + 8, g_client.pid);
    kyru_put_i32(slot->req + 12, timeout);
    if (dumpsEnabled())
        secDump_request(slot->req, slot->reqLen);

    // Repeated for each request, since a datagram socket stays tied to the peer it was connected
    // to, and a restarted daemon has a new socket under the same path.
    if (connect(g_client.sock, reinterpret_cast<sockaddr *>(&g_client.serverAddr), g_client.serverAddrLen) != 0) {
        int err = errno;
        SEC_LOG(SEC_LOG_EROR, "** failed to connect() to secd, errno %d", err);
        // The socket file was there at the first check and has vanished since.
        if (err == ENOENT)
            return localFailure(slot, SEC_ERR_INTERNAL, SEC_INT_NO_SERVICE, "srvr not running?!");
        return localFailure(slot, SEC_ERR_SYS, err, "connect to secd failed");
    }
    for (int retry = 0;; retry++) {
        ssize_t sent = send(g_client.sock, slot->req, size_t(slot->reqLen), MSG_NOSIGNAL);
        if (sent == slot->reqLen) {
            secDebug("sent req, %d b", int(sent));
            return 0;
        }
        // A short send sets no errno, so EMSGSIZE stands for it.
        int err = sent < 0 ? errno : EMSGSIZE;
        // Only interruptions and a full queue are worth another try; with nine retries, send() is
        // called at most ten times.
        if (sent < 0 && (err == EINTR || err == EAGAIN) && retry < kSendRetries) {
            SEC_LOG(SEC_LOG_WARN, "send() to secd got %s, will retry", err == EINTR ? "EINTR" : "EAGAIN");
            sleepHandsetMs(kSendRetryMs);
            continue;
        }
        SEC_LOG(SEC_LOG_EROR, "** failed to send() to secd, errno %d", err);
        return localFailure(slot, SEC_ERR_SYS, err, "send to secd failed");
    }
}

int recvSecRep(SecRequestSlot *slot)
{
    if (!slot) {
        SEC_LOG(SEC_LOG_EROR, "null req arg");
        secErr_set(SEC_ERR_INTERNAL, SEC_INT_BAD_ARG, "null req");
        return SEC_ST_FAILED;
    }
    if (g_client.sock < 0) {
        SEC_LOG(SEC_LOG_EROR, "bad clnt sock fd %d\n", g_client.sock);
        return localFailure(slot, SEC_ERR_INTERNAL, SEC_INT_ERR_INIT, "bad client sock");
    }
    if (slot->repSize <= 0 || slot->repSize > SEC_MSG_SIZE)
        slot->repSize = SEC_MSG_SIZE;
    // The timed loop in receiveOne needs a non-blocking socket. The mode is put back at the end
    // only if this call changed it.
    bool restoreBlocking = isBlocking(g_client.sock) == 1;
    if (restoreBlocking && setNonBlocking(g_client.sock) != 0) {
        SEC_LOG(SEC_LOG_EROR, "failed to set tmp non-blocking on clnt sock fd %d", g_client.sock);
        return localFailure(slot, SEC_ERR_SYS, errno, "failed sock non-blocking");
    }
    int status;
    // Checked before waiting, because with a timeout of 0 awaitReply has no limit that would end
    // the wait for a daemon already gone.
    if (!pathExists(serverPath())) {
        SEC_LOG(SEC_LOG_EROR, "** secd not running ?! no srvr sock <%s>", kServerPath);
        status = localFailure(slot, SEC_ERR_INTERNAL, SEC_INT_NO_SERVICE, "secd exited?!");
    } else if (awaitReply(slot) == SEC_ST_OK) {
        // Terminates the daemon's text inside the buffer, so that neither secErr_set nor later
        // readers of the copy run past the field.
        slot->rep[offsetof(SecReplyHeader, errText) + sizeof(SecReplyHeader::errText) - 1] = '\0';
        SecReplyHeader rep;
        memcpy(&rep, slot->rep, sizeof rep);
        status = rep.status;
        // A failed request has no body to read, so only the header counts as received.
        if (status == SEC_ST_FAILED)
            slot->repLen = SEC_REP_HEADER_SIZE;
        // Done for successful replies too: callers such as secReq_CTLupdate read the error class
        // whatever the status.
        secErr_set(rep.errClass, rep.subCode, rep.errText);
    } else {
        status = SEC_ST_FAILED; /* the slot and the last error already hold the reason */
    }
    // A failure here is only logged; the status of the reply stands.
    if (restoreBlocking && setBlocking(g_client.sock) != 0)
        SEC_LOG(SEC_LOG_EROR, "** failed to restore blocking on clnt sock fd %d", g_client.sock);
    return status;
}

int secReq_exchange(SecExchange &x)
{
    x.sent = false;
    x.replyLen = 0;
    SecRequestSlot *slot = allocSecReq();
    if (!slot) {
        SEC_LOG(SEC_LOG_EROR, "** resource busy, last request pending");
        secErr_set(SEC_ERR_INTERNAL, SEC_INT_RESOURCE_BUSY, "resource busy");
        return SEC_ST_FAILED;
    }
    // A negative length counts as 0, and a body too long for the buffer is cut to the space behind
    // the header. With a positive length but a null body, the zeros from allocSecReq go out.
    int bodyLen = x.bodyLen > 0 ? x.bodyLen : 0;
    if (bodyLen > SEC_MSG_SIZE - SEC_REQ_HEADER_SIZE)
        bodyLen = SEC_MSG_SIZE - SEC_REQ_HEADER_SIZE;
    if (bodyLen && x.body)
        memcpy(slot->req + SEC_REQ_HEADER_SIZE, x.body, size_t(bodyLen));
    slot->reqLen = SEC_REQ_HEADER_SIZE + bodyLen;
    if (sendSecReq(slot, x.type, x.timeout) != 0) {
        // Each way out after allocSecReq must free the slot, or later requests would wait for it
        // in vain. Here x.reply stays unfilled and replyLen 0.
        freeSecReq(slot);
        return SEC_ST_FAILED;
    }
    x.sent = true;
    int status = recvSecRep(slot);
    // A successful reply must carry the whole body the caller is about to read.
    if (status == SEC_ST_OK && slot->repLen < SEC_REP_HEADER_SIZE + x.replyNeeds) {
        SEC_LOG(SEC_LOG_EROR, "rcvd %d b reply, need %d", slot->repLen, SEC_REP_HEADER_SIZE + x.replyNeeds);
        status = localFailure(slot, SEC_ERR_INTERNAL, SEC_INT_BAD_REP, "bad reply size");
    }
    // Copied while the slot is still held, since the next request clears the buffer.
    memcpy(x.reply, slot->rep, sizeof x.reply);
    x.replyLen = slot->repLen;
    freeSecReq(slot);
    return status;
}

int32_t secReq_replyWord(const SecExchange &x, int offset)
{
    // The last offset accepted is SEC_MSG_SIZE - 4. The received length is not looked at, so
    // callers make sure of it through replyNeeds.
    if (offset < 0 || offset + 4 > SEC_MSG_SIZE)
        return 0;
    return kyru_get_i32(x.reply + offset);
}
