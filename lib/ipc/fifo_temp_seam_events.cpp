/*
 * TEMPORARY stand-in for the FIFO queues, only so that the event-manager client and its stand-in
 * link and run before the queue module lands; it is removed when that module is merged. It keeps
 * to the queue module's interface and frame (one write under an exclusive lock; one zeroed buffer
 * of 8 + 4 x count + 1 bytes per received frame). Paths are handset paths, mapped into the root.
 */
#include "kyru/fifo.h"
#include "platform/io.h"
#include "platform/log.h"
#include "platform/path.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
// A frame is a run of 32-bit words in host byte order: an id, a count of payload words, then the
// payload. A send by path opens the FIFO, repeats the send while it returns -2, up to three tries,
// and closes the descriptor again. A read polls before each piece, gathers the eight header bytes,
// sizes the message from the count and then fills in the payload. The caller owns the message it
// receives and releases it with evqMsgFree.
constexpr int32_t kMaxWords = 1 << 20;

// Mode 1 gives -1, a wait without limit, whatever the timeout says. In other modes a null timeout
// means no wait, and microseconds are cut to whole milliseconds: {1, 500999} gives 1500 and {0,
// 999} gives 0.
int64_t timeoutMs(int mode, const timeval *timeout)
{
    if (mode == 1)
        return -1;
    if (!timeout)
        return 0;
    return int64_t(timeout->tv_sec) * 1000 + timeout->tv_usec / 1000;
}
} // namespace

int fifoCreate(const char *path)
{
    if (!path || !*path) {
        perror("name error");
        return -1;
    }
    umask(0);
    std::string real = kyru_path(path);
    // mkfifo fails when the name exists, so a leftover FIFO goes first. A process that still holds
    // the old one open stays on it and gets nothing sent by path afterwards.
    unlink(real.c_str());
    if (mkfifo(real.c_str(), 0777) < 0) {
        perror("mkfifo error");
        return -1;
    }
    int fd = open(real.c_str(), O_RDWR | O_NONBLOCK);
    if (fd < 0)
        perror("open error");
    return fd;
}

int fifoClose(int fd) { return close(fd); }

int fifoDelete(const char *path) { return unlink(kyru_path(path).c_str()); }

int fifoSend(int fd, int id, int count, const void *payload, int)
{
    if (count < 0 || count > kMaxWords)
        return -1;
    kyru_lock_whole_file(fd, F_WRLCK);
    // Three payload words make a vector of five, so 20 bytes go out. The zero fill means that a
    // null payload with a positive count sends zeros.
    std::vector<int32_t> frame(size_t(count) + 2, 0);
    frame[0] = id;
    frame[1] = count;
    if (count > 0 && payload)
        memcpy(frame.data() + 2, payload, size_t(count) * 4);
    size_t n = frame.size() * 4;
    ssize_t w = kyru_write_retry(fd, frame.data(), n);
    int rc = 0;
    if (w != ssize_t(n)) {
        perror("write msg error");
        kyru_syslog(LOG_ERR, "fifoSend err: %d %s\n", int(w), strerror(errno));
        rc = -2;
    }
    kyru_lock_whole_file(fd, F_UNLCK);
    return rc;
}

int fifoNameSend(const char *path, int id, int count, const void *payload, int extra)
{
    int fd = open(kyru_path(path).c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        kyru_syslog(LOG_ERR, "open \"%s\" err:%s\n", path ? path : "", strerror(errno));
        return -1;
    }
    // Starting at -2 lets the first try run; 0 or -1 then ends the loop at once.
    int rc = -2;
    for (int i = 0; i < 3 && rc == -2; i++) {
        if (i)
            kyru_real_sleep_usec(2500);
        rc = fifoSend(fd, id, count, payload, extra);
    }
    if (close(fd) < 0) {
        kyru_syslog(LOG_ERR, "close[%d] err:%s\n", fd, strerror(errno));
        return -1;
    }
    return rc;
}

int fifoTimedRead(int fd, FifoMsg **message, int mode, struct timeval *timeout)
{
    *message = nullptr;
    // This limit applies afresh to each poll, not to the whole frame, so a frame arriving in
    // pieces can take longer in total.
    int64_t wait = timeoutMs(mode, timeout);
    unsigned char header[8];
    size_t got = 0;
    while (got < sizeof header) {
        int p = kyru_poll_one(fd, POLLIN, wait);
        if (p < 0)
            return -1;
        if (p == 0)
            return mode == 0 ? -8 : -6;
        ssize_t r = kyru_read_retry(fd, header + got, sizeof header - got);
        if (r <= 0) {
            // Another reader may have emptied the FIFO between the poll and the read, so EAGAIN
            // goes back to polling and keeps the bytes gathered so far.
            if (r < 0 && errno == EAGAIN)
                continue;
            perror("read data error");
            return -6;
        }
        got += size_t(r);
    }
    int32_t id, count;
    memcpy(&id, header, 4);
    memcpy(&count, header + 4, 4);
    // The check must precede the size calculation: a negative count would turn into a huge size_t,
    // and the upper bound keeps the payload to 4 MiB.
    if (count < 0 || count > kMaxWords) {
        kyru_syslog(LOG_ERR, "read_que_agrc_error:%d\n", count);
        return -5;
    }
    size_t payload = size_t(count) * 4;
    auto *m = static_cast<FifoMsg *>(calloc(1, 8 + payload + 1));
    if (!m)
        return -1;
    m->id = id;
    m->count = count;
    *message = m;
    // The message is already in the caller's hands here, so a failure while the payload is read
    // leaves it allocated and partly zero.
    got = 0;
    while (got < payload) {
        int p = kyru_poll_one(fd, POLLIN, wait);
        if (p < 0)
            return -1;
        if (p == 0)
            return mode == 0 ? -8 : -6;
        ssize_t r = kyru_read_retry(fd, reinterpret_cast<char *>(m->data) + got, payload - got);
        if (r <= 0) {
            if (r < 0 && errno == EAGAIN)
                continue;
            perror("read data error");
            return -6;
        }
        got += size_t(r);
    }
    return 0;
}

int fifoRead(int fd, FifoMsg **message, int mode)
{
    timeval zero{0, 0};
    return fifoTimedRead(fd, message, mode, &zero);
}

void evqMsgFree(FifoMsg *message) { free(message); }
