/*
 * Event-manager client (libevmgr). A process connects once to the manager's stream socket; one
 * receive thread per process hands every event of a subscribed class to the first subscriber's
 * callback. Events of the process's own go to the manager's FIFO. The manager's shared block is
 * created and removed here on its behalf.
 *
 * The connection, the reader and the class mask form one record under one lock. The reader never
 * holds the lock while it reads or calls back; an unsubscribe takes the connection out of the
 * record, wakes the reader with shutdown, joins it and only then closes the descriptor, so the
 * descriptor is closed exactly once and never while a callback may be holding a lock of its own.
 */
#include "kyru/evmgr.h"
#include "kyru/shstruct.h"
#include "kyru/task.h"
#include "lib/ipc/evmgr_internal.h"
#include "lib/ipc/frame.h"
#include "platform/io.h"
#include "platform/log.h"
#include "platform/path.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr uint32_t kClassBits = EVMGR_CLASS_ALL;
constexpr int kRegistrationAttempts = 11;
constexpr int kMaxBackoffSeconds = 100;
constexpr size_t kRegTextLen = sizeof(EVMGR_REG_TEXT) - 1;
constexpr size_t kAckTextLen = sizeof(EVMGR_REG_ACK_TEXT) - 1;
static_assert(kAckTextLen <= EVMGR_REG_ACK_WORDS * 4);

void sleepSecondsDefault(int seconds) { NU_Sleep(100 * seconds); }

const KyruEvmgrTuning kDefaultTuning = {sleepSecondsDefault, 5000, 2000};

struct EvmgrClient {
    std::mutex lock;
    int fd = -1;               // the connection, -1 when not connected
    bool readerActive = false; // a joinable reader owns reads on fd
    pthread_t reader{};
    std::atomic<uint32_t> mask{0};
    KyruEvmgrTuning tuning = kDefaultTuning;
};
EvmgrClient client;

// The socket this thread reads (-1 on other threads), whether the thread is a reader that
// subscribe started, and whether its own callback unsubscribed: the reader then closes its
// socket on the way out.
thread_local int readerFd = -1;
thread_local bool spawnedReader = false;
thread_local bool readerMustClose = false;

struct ReaderStart {
    int fd;
    EvmgrCallback callback;
};

/* What the frame reader says when the socket fails (the messages are the client's own). */
void noticeReadFailed(ssize_t result)
{
    printf("read data error: %s %d\n", result == 0 ? "peer closed" : strerror(errno), int(result));
    fflush(stdout);
}

void noticeBadCount(int32_t count)
{
    printf("read_que_agrc_error:%d\n", count);
    fflush(stdout);
}

const KyruFrameNotices kSocketNotices = {nullptr, noticeReadFailed, noticeBadCount};

/* One frame, waiting for it without limit. Any failure leaves the stream unusable: the peer went
 * away, a read failed, or a count was refused (its payload cannot be trusted to be skipped whole on
 * a stream), so the caller gives the connection up. */
int recvFrame(int fd, FifoMsg **message)
{
    *message = nullptr;
    if (fd < 0)
        return -2;
    return kyru_frame_read(fd, message, 1, nullptr, &kSocketNotices) == KYRU_FRAME_OK ? 0 : -2;
}

/* A registration reply: the first byte is waited for at most the reply time-out, so that a time-out
 * before anything arrived leaves the stream in step for the next attempt. 1 received, 0 nothing in
 * time, -1 the stream is lost. */
int recvReply(int fd, FifoMsg **message, int timeoutMs)
{
    *message = nullptr;
    int ready = kyru_poll_one(fd, POLLIN, timeoutMs);
    if (ready == 0)
        return 0;
    if (ready < 0)
        return -1;
    timeval perPiece{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    return kyru_frame_read(fd, message, 2, &perPiece, &kSocketNotices) == KYRU_FRAME_OK ? 1 : -1;
}

void setSocketTimeout(int fd, int option, int ms)
{
    timeval tv{ms / 1000, (ms % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv);
}

/* A connect that a signal interrupts goes on in the background: wait for its outcome. */
int connectRetried(int fd, const sockaddr_un &addr, int timeoutMs)
{
    if (connect(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) == 0)
        return 0;
    int64_t deadline = kyru_real_ms() + timeoutMs;
    while (errno == EINTR || errno == EALREADY || errno == EINPROGRESS) {
        int left = int(deadline - kyru_real_ms());
        if (left <= 0) {
            errno = ETIMEDOUT;
            return -1;
        }
        if (kyru_poll_one(fd, POLLOUT, left) <= 0) {
            errno = ETIMEDOUT;
            return -1;
        }
        if (connect(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) == 0 || errno == EISCONN)
            return 0;
    }
    return -1;
}

int openSocket(const KyruEvmgrTuning &tuning)
{
    std::string path = kyru_path(EVMGR_SOCKET_PATH);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // A manager that does not accept (its backlog full) must not hold the caller: the connect
    // waits at most the send time-out.
    setSocketTimeout(fd, SO_SNDTIMEO, tuning.connectTimeoutMs);
    if (connectRetried(fd, addr, tuning.connectTimeoutMs) < 0) {
        int e = errno;
        close(fd);
        errno = e;
        return -1;
    }
    setSocketTimeout(fd, SO_SNDTIMEO, 0);
    return fd;
}

bool isRegistrationAck(const FifoMsg *m)
{
    return m->id == EVMGR_REG_ACK_ID && m->count == EVMGR_REG_ACK_WORDS &&
           memcmp(m->data, EVMGR_REG_ACK_TEXT, kAckTextLen) == 0;
}

ssize_t sendRegistration(int fd)
{
    ssize_t s;
    do
        s = send(fd, EVMGR_REG_TEXT, kRegTextLen, MSG_DONTWAIT | MSG_NOSIGNAL);
    while (s < 0 && errno == EINTR);
    return s;
}

/* Sends "EVMGR_REG" until the manager acknowledges it. Each reply is waited for a bounded time, so
 * a silent manager costs the caller the attempts and their pauses, not its life. */
int registerWithManager(int fd, const KyruEvmgrTuning &tuning)
{
    int pause = 1;
    for (int attempt = 0; attempt < kRegistrationAttempts; attempt++) {
        ssize_t sent = sendRegistration(fd);
        if (sent != ssize_t(kRegTextLen)) {
            kyru_syslog(LOG_ERR, "Evmgr_Reg_Msg Send err: %s\n", sent < 0 ? strerror(errno) : "short send");
            continue;
        }
        FifoMsg *m = nullptr;
        int got = recvReply(fd, &m, tuning.replyTimeoutMs);
        if (got < 0)
            break; // the manager went away, or its answer left the stream out of step
        if (got > 0) {
            bool ack = isRegistrationAck(m);
            if (ack)
                kyru_syslog(LOG_INFO, "recv_reg_ack\n");
            else
                kyru_syslog(LOG_INFO, "recv event[%d:%d]\n", m->id, m->count);
            evqMsgFree(m);
            if (ack)
                return 0;
        }
        tuning.sleepSeconds(pause);
        pause *= 2;
        if (pause > kMaxBackoffSeconds)
            pause = 1;
    }
    return -1;
}

/* Connects (and registers when asked). Returns the descriptor or -1. */
int openConnection(bool withAck, const KyruEvmgrTuning &tuning)
{
    int fd = openSocket(tuning);
    if (fd < 0) {
        kyru_syslog(LOG_ERR, withAck ? "can't connect to with Ack%s\n" : "can't connect to %s\n", EVMGR_SOCKET_PATH);
        return -1;
    }
    if (withAck && registerWithManager(fd, tuning) < 0) {
        close(fd);
        return -1;
    }
    return fd;
}

/* The reader leaves: when the connection it read is still the process's, the manager went away,
 * and the reader clears the record and closes the socket itself. When an unsubscribe took the
 * connection, that caller joins the reader and closes it. */
void readerLeaves(int fd)
{
    readerFd = -1;
    if (readerMustClose) {
        readerMustClose = false;
        close(fd);
        if (spawnedReader)
            pthread_detach(pthread_self());
        return;
    }
    std::lock_guard<std::mutex> g(client.lock);
    bool isRegistered = client.readerActive && pthread_equal(client.reader, pthread_self());
    if (client.fd != fd || (client.readerActive && !isRegistered))
        return;
    client.fd = -1;
    client.mask = 0;
    if (isRegistered) {
        client.readerActive = false;
        pthread_detach(pthread_self());
    }
    close(fd);
}

void runReader(int fd, EvmgrCallback callback)
{
    readerFd = fd;
    for (;;) {
        FifoMsg *m = nullptr;
        if (recvFrame(fd, &m) != 0)
            break;
        if ((uint32_t(m->id) & client.mask.load()) != 0 && callback)
            callback(m);
        evqMsgFree(m);
        if (readerMustClose)
            break;
    }
    readerLeaves(fd);
}

void *readerEntry(void *argument)
{
    ReaderStart start = *static_cast<ReaderStart *>(argument);
    delete static_cast<ReaderStart *>(argument);
    spawnedReader = true;
    runReader(start.fd, start.callback);
    return nullptr;
}

int subscribe(int mask, EvmgrCallback callback, bool withAck)
{
    uint32_t classes = uint32_t(mask) & kClassBits;
    if (!classes)
        return -3;
    std::lock_guard<std::mutex> g(client.lock);
    bool connectedHere = false;
    if (client.fd < 0) {
        int fd = openConnection(withAck, client.tuning);
        if (fd < 0)
            return -1;
        client.fd = fd;
        connectedHere = true;
    }
    uint32_t before = client.mask.load();
    // The classes count before the reader starts: the manager reports the state it found at once
    // after the connection, and those events must not be dropped.
    client.mask = before | classes;
    if (!client.readerActive) {
        auto *start = new ReaderStart{client.fd, callback};
        pthread_t t;
        if (pthread_create(&t, nullptr, readerEntry, start) != 0) {
            delete start;
            client.mask = before;
            if (connectedHere) {
                close(client.fd);
                client.fd = -1;
            }
            return -4;
        }
        client.reader = t;
        client.readerActive = true;
    }
    return 0;
}

} // namespace

void kyru_evmgr_set_tuning(const KyruEvmgrTuning *tuning)
{
    std::lock_guard<std::mutex> g(client.lock);
    client.tuning = tuning ? *tuning : kDefaultTuning;
    if (!client.tuning.sleepSeconds)
        client.tuning.sleepSeconds = sleepSecondsDefault;
}

int kyru_evmgr_current_fd()
{
    std::lock_guard<std::mutex> g(client.lock);
    return client.fd;
}

bool kyru_evmgr_reader_active()
{
    std::lock_guard<std::mutex> g(client.lock);
    return client.readerActive;
}

uint32_t kyru_evmgr_mask() { return client.mask.load(); }

int subscribeToEventManager(int mask, EvmgrCallback callback) { return subscribe(mask, callback, false); }

int subscribeToEventManagerWithAck(int mask, EvmgrCallback callback, int /*ignored*/)
{
    return subscribe(mask, callback, true);
}

int unsubscribeFromEventManager(int mask)
{
    uint32_t classes = uint32_t(mask) & kClassBits;
    int fd;
    bool hadReader;
    pthread_t reader;
    {
        std::lock_guard<std::mutex> g(client.lock);
        uint32_t current = client.mask.load();
        if (!classes || !(current & classes))
            return -3;
        client.mask = current & ~classes;
        if (client.mask.load() != 0)
            return 0;
        fd = client.fd;
        hadReader = client.readerActive;
        reader = client.reader;
        client.fd = -1;
        client.readerActive = false;
    }
    if (fd < 0)
        return 0;
    shutdown(fd, SHUT_RDWR); // wakes the reader; it leaves on its own
    if (fd == readerFd) {
        readerMustClose = true; // called from the callback: the reader closes when it returns
        return 0;
    }
    int rc = 0;
    if (hadReader && pthread_join(reader, nullptr) != 0)
        rc = -6;
    if (close(fd) < 0 && rc == 0)
        rc = -5;
    return rc;
}

int connectsock(void)
{
    std::lock_guard<std::mutex> g(client.lock);
    if (client.fd >= 0)
        return 0;
    int fd = openConnection(false, client.tuning);
    if (fd < 0)
        return -1;
    client.fd = fd;
    return 0;
}

int connectsockwack(void)
{
    std::lock_guard<std::mutex> g(client.lock);
    if (client.fd >= 0)
        return 0;
    int fd = openConnection(true, client.tuning);
    if (fd < 0)
        return -1;
    client.fd = fd;
    return 0;
}

int msgRecv(FifoMsg **message)
{
    if (!message)
        return -2;
    return recvFrame(kyru_evmgr_current_fd(), message);
}

void *msgHandler(void *callback)
{
    runReader(kyru_evmgr_current_fd(), reinterpret_cast<EvmgrCallback>(callback));
    return nullptr;
}

int sendEventToEvMgr(int eventClass, int count, const int32_t *values, int flag)
{
    if (!(uint32_t(eventClass) & kClassBits))
        return -3;
    if (count < 0 || count >= KYRU_FRAME_MAX_WORDS || (count > 0 && !values))
        return -1;
    std::vector<int32_t> words(values, values + count);
    words.push_back(flag > 1 ? 1 : flag < 0 ? 0 : flag);
    return fifoNameSend(EVMGR_QUEUE_PATH, eventClass, int(words.size()), words.data(), 0);
}

namespace {

/* The block's keys; -1 (logged) when the key file is missing. */
int evmgrBlockKeys(const char *operation, int line, key_t &shmKey, key_t &semKey)
{
    shmKey = kyru_ftok(GEVMGRVAR_SHM_PATH, GEVMGRVAR_SHM_PROJECT);
    if (shmKey == key_t(-1)) {
        kyru_syslog(LOG_DEBUG, "%s@%d [%s:%s]\n", strerror(errno), line, operation, "libevmgr");
        return -1;
    }
    semKey = kyru_ftok(GEVMGRVAR_SHM_PATH, GEVMGRVAR_SEM_PROJECT);
    if (semKey == key_t(-1)) {
        kyru_syslog(LOG_DEBUG, "%s@%d [%s:%s]\n", strerror(errno), line, operation, "libevmgr");
        return -1;
    }
    return 0;
}

} // namespace

int initGEvmgrVarStruct(void)
{
    key_t shmKey, semKey;
    if (evmgrBlockKeys("initGEvmgrVarStruct", __LINE__, shmKey, semKey) < 0)
        return -1;
    return init_shstruct(shmKey, KYRU_GEVMGRVAR_SIZE, semKey, 1, 0);
}

int rmGEvmgrVarStruct(void)
{
    key_t shmKey, semKey;
    if (evmgrBlockKeys("rmGEvmgrVarStruct", __LINE__, shmKey, semKey) < 0)
        return -1;
    return rm_shstruct(shmKey, KYRU_GEVMGRVAR_SIZE, semKey, 1, 0);
}
