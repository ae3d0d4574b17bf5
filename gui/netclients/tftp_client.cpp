/*
 * Requests to the TFTP client process: one 552-byte datagram from a socket bound to
 * /usr/tmp/<pid> to /var/tmp/tftpClientSock, and, when the caller waits, one 552-byte status reply.
 * The client path is removed on every way out, and requests of one process take turns, since they
 * share that path. On the GUI thread the wait for the reply is bounded below the stuck watchdog's
 * limit; elsewhere it lasts until the TFTP client answers (it gives up on a server by itself).
 */
#include "gui/netclients/netclients.h"
#include "gui/netclients/netclients_internal.h"
#include "platform/field.h"
#include "platform/io.h"
#include "platform/log.h"
#include "platform/path.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr const char *kClientFolder = "/usr/tmp";
constexpr const char *kServerPath = "/var/tmp/tftpClientSock";
constexpr size_t kRecordSize = 552;
constexpr int kRequestKind = 1;

/* Field offsets of the request and of the reply (little-endian 32-bit words, NUL-terminated texts). */
constexpr size_t kKindAt = 0, kWaitAt = 4, kValue2At = 12, kValue1At = 16, kPriorityAt = 20;
constexpr size_t kRemoteAt = 40, kRemoteWidth = 255;
constexpr size_t kLocalAt = 295, kLocalWidth = 257;
constexpr size_t kStatusAt = 8;
static_assert(kRemoteAt + kRemoteWidth == kLocalAt, "the local path follows the remote name");
static_assert(kLocalAt + kLocalWidth == kRecordSize, "the local path ends the record");

const char *const kStatusTexts[NETC_TFTP_STATUS_COUNT] = {
    "No Error",
    "See Enclosed text",
    "File not found",
    "Access violation",
    "Server has problem",
    "Illegal TFTP operation",
    "Unknown transfer ID",
    "File already exists",
    "No such user",
    "Incomplete list of arguements passed to tftp",
    "Kernel error",
    "Exceeded Max number of retries",
    "Exceeded max time waiting for a status return",
    "Attempt to fork tftp process failed",
    "Data block received from the TFTP server was too short",
    "Problem writing the file - see errno for more detail",
    "Data block received from the TFTP server was too long",
    "Don't have a server",
    "None of our TFTP servers were found in the CTL list",
    "Signed file was requested and TFTP'd, but file authentication failed",
    "Signed file was requested, but a secure server could not be found",
    "Tftp request was made, but the network is down",
    "DNS name for this server could not be resolved",
    "DNS Server Name is provided: Either failed to resolve the name or the Server is down",
};

/* One client path per process: a second request would take it over, so requests take turns. A flag
 * under a plain mutex and a condition, which every thread checker follows (timed mutexes are not
 * always followed through their timed lock). */
struct RequestTurn {
    std::mutex lock;
    std::condition_variable freed;
    bool busy = false;
} requestTurn;

/* Waits for the turn, without limit for a negative limit. */
bool takeTurn(int limitMs)
{
    std::unique_lock<std::mutex> g(requestTurn.lock);
    auto free = [] { return !requestTurn.busy; };
    if (limitMs < 0)
        requestTurn.freed.wait(g, free);
    else if (!requestTurn.freed.wait_for(g, std::chrono::milliseconds(limitMs), free))
        return false;
    requestTurn.busy = true;
    return true;
}

void giveTurnBack()
{
    {
        std::lock_guard<std::mutex> g(requestTurn.lock);
        requestTurn.busy = false;
    }
    requestTurn.freed.notify_one();
}

/* The socket address of a handset path, its length the path's + 3 as the TFTP client expects. */
bool makeAddress(const char *handsetPath, sockaddr_un *addr, socklen_t *length)
{
    std::string path = kyru_path(handsetPath);
    if (path.size() >= sizeof addr->sun_path) {
        errno = ENAMETOOLONG;
        return false;
    }
    memset(addr, 0, sizeof *addr);
    addr->sun_family = AF_UNIX;
    memcpy(addr->sun_path, path.c_str(), path.size() + 1);
    *length = socklen_t(offsetof(sockaddr_un, sun_path) + path.size() + 1);
    return true;
}

/* A socket bound to the client path (an old file of that name removed first) and connected to
 * the TFTP client; -1 when any step fails, with nothing left behind. */
int openChannel(const std::string &clientPath)
{
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_un own{}, server{};
    socklen_t ownLength = 0, serverLength = 0;
    unlink(kyru_path(clientPath.c_str()).c_str());
    bool ok = makeAddress(clientPath.c_str(), &own, &ownLength) && makeAddress(kServerPath, &server, &serverLength) &&
              bind(fd, reinterpret_cast<const sockaddr *>(&own), ownLength) == 0;
    if (ok) {
        int rc;
        while ((rc = connect(fd, reinterpret_cast<const sockaddr *>(&server), serverLength)) < 0 && errno == EINTR) {
        }
        ok = rc == 0;
    }
    if (!ok) {
        int error = errno;
        NETC_closeTftpChannel(fd, clientPath.c_str());
        errno = error;
        return -1;
    }
    return fd;
}

void buildRequest(uint8_t *r, const char *remoteFile, const char *localPath, int wait, int value1, int value2,
                  int priority)
{
    memset(r, 0, kRecordSize);
    kyru_put_i32(r + kKindAt, kRequestKind);
    kyru_put_i32(r + kWaitAt, wait == 1 ? 1 : 0);
    kyru_put_i32(r + kValue2At, value2);
    kyru_put_i32(r + kValue1At, value1);
    kyru_put_i32(r + kPriorityAt, priority);
    kyru_field_put(r + kRemoteAt, kRemoteWidth, remoteFile);
    kyru_field_put(r + kLocalAt, kLocalWidth, localPath);
}

/* A name cut short to fit its field would fetch, or write, another file than the one asked for. */
bool fitsField(const char *text, size_t width) { return text && text[0] && strnlen(text, width) < width; }

/* One reply datagram within the limit (-1: none); returns its length or -1 with errno set. */
ssize_t receiveReply(int fd, uint8_t *reply, int limitMs)
{
    int ready = kyru_poll_one(fd, POLLIN, limitMs);
    if (ready == 0) {
        errno = ETIMEDOUT;
        return -1;
    }
    if (ready < 0)
        return -1;
    ssize_t n;
    while ((n = recv(fd, reply, kRecordSize, 0)) < 0 && errno == EINTR) {
    }
    return n;
}

int requestFile(const char *remoteFile, const char *localPath, int wait, int value1, int value2, int priority,
                int *status, int limitMs)
{
    if (!fitsField(remoteFile, kRemoteWidth) || !fitsField(localPath, kLocalWidth)) {
        kyru_syslog(LOG_ERR, "GetFileUsingTFTPWithPriority():file name missing or too long");
        return -1;
    }
    char clientPath[64];
    snprintf(clientPath, sizeof clientPath, "%s/%d", kClientFolder, int(getpid()));
    int fd = openChannel(clientPath);
    if (fd < 0)
        return -1;

    uint8_t record[kRecordSize];
    buildRequest(record, remoteFile, localPath, wait, value1, value2, priority);
    ssize_t sent;
    while ((sent = send(fd, record, kRecordSize, 0)) < 0 && errno == EINTR) {
    }
    if (sent != ssize_t(kRecordSize)) {
        if (sent >= 0)
            errno = EMSGSIZE;
        kyru_syslog(LOG_ERR, "GetFileUsingTFTPWithPriority():send():failed:%m");
        NETC_closeTftpChannel(fd, clientPath);
        return -1;
    }
    // Only a request that asked for the status gets one; waiting for any other would never end.
    if (wait == 1) {
        ssize_t got = receiveReply(fd, record, limitMs);
        if (got >= 0 && size_t(got) < kRecordSize)
            errno = EBADMSG; // a reply without the whole record is not the TFTP client's
        if (got < 0 || size_t(got) < kRecordSize) {
            kyru_syslog(LOG_ERR, "GetFileUsingTFTPWithPriority():recv():failed:%m");
            NETC_closeTftpChannel(fd, clientPath);
            return -1;
        }
        int tftpStatus = kyru_get_i32(record + kStatusAt);
        if (tftpStatus == NETC_TFTP_EXITING) {
            kyru_syslog(LOG_CRIT, "GetFileUsingTFTPWithPriority(): tftpd exited, closing the channel");
            NETC_closeTftpChannel(fd, clientPath);
            return -1;
        }
        *status = tftpStatus;
        if (tftpStatus >= 1 && tftpStatus < NETC_TFTP_STATUS_COUNT)
            kyru_syslog(LOG_ERR, "downloading %s failed: %s[%d]", remoteFile, kStatusTexts[tftpStatus], tftpStatus);
    }
    NETC_closeTftpChannel(fd, clientPath);
    return 0;
}

} // namespace

const char *NETC_tftpStatusText(int status)
{
    return status >= 0 && status < NETC_TFTP_STATUS_COUNT ? kStatusTexts[status] : nullptr;
}

int GetFileUsingTFTPWithPriority(const char *remoteFile, const char *localPath, int wait, int value1,
                                 int value2, int priority, int *status)
{
    kyru_syslog(LOG_DEBUG, "GetFileUsingTFTPWithPriority(file=%s)", remoteFile ? remoteFile : "(null)");
    int ignored = -1;
    if (!status)
        status = &ignored;
    *status = -1;
    // One limit for the whole call: the turn and the reply together.
    int limitMs = NETC_waitLimitMs();
    int64_t start = kyru_real_ms();
    if (!takeTurn(limitMs)) {
        kyru_syslog(LOG_ERR, "GetFileUsingTFTPWithPriority():another request holds the channel");
        return -1;
    }
    if (limitMs >= 0)
        limitMs = int(std::max<int64_t>(1, limitMs - (kyru_real_ms() - start)));
    int rc = requestFile(remoteFile, localPath, wait, value1, value2, priority, status, limitMs);
    giveTurnBack();
    return rc;
}

int NETC_getFileUsingTftp(const char *remoteFile, const char *localPath, int wait, int value1, int value2,
                          int *status)
{
    errno = 0;
    int priority = getpriority(PRIO_PROCESS, 0); // -1 is also a valid priority
    return GetFileUsingTFTPWithPriority(remoteFile, localPath, wait, value1, value2, priority, status);
}

void NETC_closeTftpChannel(int socket, const char *path)
{
    if (socket != 0)
        kyru_close(socket);
    if (path)
        unlink(kyru_path(path).c_str());
}
