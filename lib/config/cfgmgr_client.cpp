// The configuration manager's client socket: change announcements (sent without waiting) and the
// requests that wait for the manager's 12-byte reply, one exchange at a time. Any failure closes
// the socket and removes its path, so the next message starts on a fresh connection.
#include "lib/config/cfg_private.h"
#include "lib/ipc/evmgr_send.h"
#include "platform/field.h"
#include "platform/io.h"
#include "platform/log.h"
#include "platform/path.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

const char kServerPath[] = "/var/cfgmgr.sd";
const int kDefaultReplyTimeoutMs = 10000;
// Room for the event, its value and at most 18 extra words.
const int kEventWords = 20;
const int kConfigEventClass = 0x40;

// Functions whose names end in Locked expect libcfg_mutex to be held by their caller and do not
// take it themselves; std::mutex is not recursive.
struct CfgMgrClientState {
    std::mutex libcfg_mutex;         // one exchange on the socket at a time, reply included
    int cfgmgr_sock = -1;
    std::string cfgmgr_local_path;   // inside the root, for unlink
    // Atomic rather than under the mutex, so that setting it need not wait for an exchange that
    // may hold the lock for the whole time limit.
    std::atomic<int> replyTimeoutMs{kDefaultReplyTimeoutMs};
};
CfgMgrClientState g_client;

bool fillAddress(sockaddr_un &addr, const std::string &path)
{
    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    // The terminator has to fit as well, hence >=. Setting errno lets the callers' %m name the
    // reason.
    if (path.size() >= sizeof addr.sun_path) {
        errno = ENAMETOOLONG;
        return false;
    }
    memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

void closeSocketLocked()
{
    if (g_client.cfgmgr_sock >= 0) {
        kyru_close(g_client.cfgmgr_sock);
        g_client.cfgmgr_sock = -1;
    }
    // Tested apart from the socket, because a socket whose bind failed has no path recorded.
    // Calling this with nothing open does nothing.
    if (!g_client.cfgmgr_local_path.empty()) {
        unlink(g_client.cfgmgr_local_path.c_str());
        g_client.cfgmgr_local_path.clear();
    }
}

int connectLocked()
{
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        kyru_syslog(LOG_ERR, "Unable to create socket : %m");
        return 0;
    }
    // Stored before anything can fail, so that each error exit below can release it through
    // closeSocketLocked.
    g_client.cfgmgr_sock = fd;
    char handsetPath[64];
    snprintf(handsetPath, sizeof handsetPath, "/var/libcfg.%d.sd", int(getpid()));
    std::string localPath = kyru_path(handsetPath);
    sockaddr_un local;
    if (!fillAddress(local, localPath)) {
        kyru_syslog(LOG_ERR, "Error while binding %s the cfgmgr server socket: %m\n", handsetPath);
        closeSocketLocked();
        return 0;
    }
    // A path left by an earlier process of the same id would refuse the bind.
    unlink(localPath.c_str());
    if (bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) < 0) {
        kyru_syslog(LOG_ERR, "Error while binding %s the cfgmgr server socket: %m\n", handsetPath);
        closeSocketLocked();
        return 0;
    }
    // Recorded only once the bind has succeeded, so that a later close removes a path this process
    // created.
    g_client.cfgmgr_local_path = localPath;
    kyru_syslog(LOG_INFO, "libcfg successfully bound to %s\n", handsetPath);
    sockaddr_un server;
    int rc;
    if (!fillAddress(server, kyru_path(kServerPath)))
        rc = -1;
    else
        do
            rc = connect(fd, reinterpret_cast<sockaddr *>(&server), sizeof server);
        while (rc < 0 && errno == EINTR);
    if (rc < 0 && errno == EISCONN) // an interrupted connect that went through meanwhile
        rc = 0;
    if (rc < 0) {
        kyru_syslog(LOG_ERR, "libcfg Unable to connect to cfgmgr: %m");
        closeSocketLocked();
        return 0;
    }
    kyru_syslog(LOG_INFO, "libcfg Connected to cfgmgr socket");
    return 1;
}

// Nothing is due on an idle connection: readable means the manager hung up (or the stream is out
// of step), and the frame would be lost on it.
bool connectionIsStale(int fd) { return kyru_poll_one(fd, POLLIN, 0) != 0; }

int sendAll(int fd, const void *data, size_t n)
{
    const uint8_t *p = static_cast<const uint8_t *>(data);
    while (n > 0) {
        // A stream socket may accept only part of the frame, hence the loop. MSG_NOSIGNAL turns a
        // hung-up manager into an EPIPE error instead of a SIGPIPE that would by default end the
        // process.
        ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return -1;
        p += w;
        n -= size_t(w);
    }
    return 0;
}

// Reads the 12-byte reply within the time limit; false on time-out, error or hang-up.
bool readReply(int fd, uint8_t *reply)
{
    // One deadline covers the whole reply, not each read: with 10000 ms, if 4 bytes arrive after 6
    // seconds, the other 8 have 4 seconds left.
    int64_t deadline = kyru_real_ms() + g_client.replyTimeoutMs.load();
    size_t got = 0;
    while (got < CFGMGR_REPLY_BYTES) {
        int64_t left = deadline - kyru_real_ms();
        int ready = kyru_poll_one(fd, POLLIN, left > 0 ? left : 0);
        if (ready <= 0) {
            if (ready == 0)
                errno = ETIMEDOUT;
            return false;
        }
        ssize_t r = kyru_read_retry(fd, reply + got, CFGMGR_REPLY_BYTES - got);
        if (r <= 0) {
            // End of stream sets no errno, so one is supplied for the caller's %m.
            if (r == 0)
                errno = ECONNRESET;
            return false;
        }
        got += size_t(r);
    }
    return true;
}

int exchangeLocked(const CfgMgrMsg *msg, int waitForReply)
{
    if (g_client.cfgmgr_sock >= 0 && connectionIsStale(g_client.cfgmgr_sock))
        closeSocketLocked();
    if (g_client.cfgmgr_sock < 0 && !connectLocked())
        return -1;
    // Only the used part of the body travels. send_message has already bounded the length, so this
    // cannot run past the message.
    size_t frameBytes = offsetof(CfgMgrMsg, body) + size_t(msg->length);
    if (sendAll(g_client.cfgmgr_sock, msg, frameBytes) < 0) {
        kyru_syslog(LOG_ERR, "libcfg unable to send the message: %m");
        return -1;
    }
    if (!waitForReply)
        return 0;
    uint8_t reply[CFGMGR_REPLY_BYTES];
    if (!readReply(g_client.cfgmgr_sock, reply)) {
        kyru_syslog(LOG_ERR, "libcfg unable to read the message: %m");
        return -1;
    }
    int32_t type = kyru_get_i32(reply);
    if (type != CFGMGR_MSG_REPLY) {
        // Not an answer to this request: the stream is out of step, and success cannot be told.
        kyru_syslog(LOG_ERR, "libcfg unexpected reply type %d", type);
        return -1;
    }
    // The result is the reply's third word. A -1 from the manager looks like a failed exchange to
    // send_message, which then closes the connection.
    return kyru_get_i32(reply + 8);
}

int sendEventFrame(int type, int event, int hasValue, int value)
{
    CfgMgrMsg msg{};
    msg.type = type;
    // Four words: event, value flag, value, and a last one left at zero by the initialiser. The
    // flag lets a value of 0 be told from no value.
    msg.length = 16;
    kyru_put_i32(msg.body, event);
    kyru_put_i32(msg.body + 4, hasValue);
    kyru_put_i32(msg.body + 8, hasValue ? value : 0);
    return send_message(&msg, 0);
}

} // namespace

int connect_cfgmgr()
{
    std::lock_guard<std::mutex> guard(g_client.libcfg_mutex);
    // An open socket is taken as it is; whether it has gone stale is tested by exchangeLocked
    // before the next frame.
    if (g_client.cfgmgr_sock >= 0)
        return 1;
    return connectLocked();
}

int send_message(const CfgMgrMsg *msg, int waitForReply)
{
    if (!msg || msg->length < 0 || msg->length > CFGMGR_MAX_BODY)
        return -1;
    std::lock_guard<std::mutex> guard(g_client.libcfg_mutex);
    int result = exchangeLocked(msg, waitForReply);
    // Closing matters after a time-out above all: a reply arriving late would otherwise be read as
    // the answer to the next request.
    if (result == -1)
        closeSocketLocked();
    return result;
}

int send_event_cfgmgr(int type, int event)
{
    kyru_syslog(LOG_DEBUG, "libcfg send message type: %d event: %d\n", type, event);
    return sendEventFrame(type, event, 0, 0);
}

int send_event_cfgmgr2(int type, int event, int value)
{
    kyru_syslog(LOG_DEBUG, "libcfg send message type: %d event: %d\n", type, event);
    return sendEventFrame(type, event, 1, value);
}

int send_config_changed_event_plus(int event, int value, int withPayload, const int32_t *extra, int extraCount)
{
    // An extraCount of 18 fills the 20 words exactly; 19 is refused.
    if (extraCount < 0 || (extraCount > 0 && !extra) || extraCount + 2 > kEventWords)
        return -1;
    kyru_syslog(LOG_DEBUG, "libcfg send event: %d\n", event);
    int32_t words[kEventWords];
    words[0] = event;
    words[1] = value;
    for (int i = 0; i < extraCount; i++)
        words[2 + i] = extra[i];
    // Without the payload only the event word is sent, and value and extra are left out. This goes
    // through the event manager, not the socket above.
    return sendEventToEvMgr(kConfigEventClass, withPayload ? extraCount + 2 : 1, words, 0);
}

int cfgmgr_request_texts(int type, const char *first, const char *second)
{
    CfgMgrMsg msg{};
    msg.type = type;
    msg.length = 2 * CFGMGR_TEXT_FIELD;
    kyru_field_put(msg.body, CFGMGR_TEXT_FIELD, first);
    kyru_field_put(msg.body + CFGMGR_TEXT_FIELD, CFGMGR_TEXT_FIELD, second);
    // Turns the manager's 0 for success into 1. A refusal, a time-out and a lost connection all
    // come back as 0.
    return send_message(&msg, 1) == 0 ? 1 : 0;
}

// Zero or less restores the default. A reply already being awaited keeps the deadline it started
// with.
void cfgmgr_set_reply_timeout_ms(int ms) { g_client.replyTimeoutMs = ms > 0 ? ms : kDefaultReplyTimeoutMs; }

const char *cfgmgr_local_path()
{
    std::lock_guard<std::mutex> guard(g_client.libcfg_mutex);
    // Each thread gets its own copy, so the pointer outlives the lock and stays valid until the
    // same thread calls again or ends. The text is empty while no path is bound.
    static thread_local std::string copy;
    copy = g_client.cfgmgr_local_path;
    return copy.c_str();
}

bool cfgmgr_connected()
{
    std::lock_guard<std::mutex> guard(g_client.libcfg_mutex);
    // Tells only that a socket is open; the manager may have hung up since the last exchange.
    return g_client.cfgmgr_sock >= 0;
}
