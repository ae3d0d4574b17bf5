/*
 * TEMPORARY stand-in for the FIFO queues so that the gui links and runs before the real module
 * lands. Delete this file when it is merged.
 */
#include "kyru/fifo.h"
#include "platform/io.h"
#include "platform/log.h"
#include "platform/path.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

// Creating a queue replaces whatever stood at the path and returns a non-blocking descriptor, or
// -1. Sending by path opens that FIFO, passes one frame to fifoSend under a file lock and closes
// it. Reading goes through readExact twice, first for the eight header bytes and then for the
// payload whose length the header gives. The result codes tell an empty queue (-8) from a frame
// that stopped partway (-6).
int fifoCreate(const char *path)
{
    if (!path || !*path)
        return -1;
    umask(0);
    std::string real = kyru_path(path);
    unlink(real.c_str());
    if (mkfifo(real.c_str(), 0777) != 0)
        return -1;
    return open(real.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
}

int fifoClose(int fd) { return close(fd); }
int fifoDelete(const char *path) { return unlink(kyru_path(path).c_str()); }

// The frame is built before the lock is taken, so other senders wait only for the write itself.
// Failed allocation and an incomplete write both give -2, which fifoNameSend answers with another
// try; a negative count gives -1, which it does not repeat.
int fifoSend(int fd, int id, int count, const void *payload, int)
{
    if (count < 0)
        return -1;
    size_t n = 8 + 4 * size_t(count);
    char *frame = static_cast<char *>(calloc(1, n));
    if (!frame)
        return -2;
    memcpy(frame, &id, 4);
    memcpy(frame + 4, &count, 4);
    if (count && payload)
        memcpy(frame + 8, payload, 4 * size_t(count));
    kyru_lock_whole_file(fd, F_WRLCK);
    ssize_t w = kyru_write_retry(fd, frame, n);
    kyru_lock_whole_file(fd, F_UNLCK);
    free(frame);
    return w == ssize_t(n) ? 0 : -2;
}

int fifoNameSend(const char *path, int id, int count, const void *payload, int extra)
{
    int fd = open(kyru_path(path).c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        kyru_syslog(LOG_ERR, "open \"%s\" err:%s\n", path, strerror(errno));
        return -1;
    }
    int rc = -2;
    for (int i = 0; i < 3 && rc == -2; i++) {
        if (i)
            usleep(2500);
        rc = fifoSend(fd, id, count, payload, extra);
    }
    close(fd);
    return rc;
}

static int waitReadable(int fd, int mode, struct timeval *timeout)
{
    int64_t ms = mode == 1 ? -1 : (timeout ? timeout->tv_sec * 1000 + timeout->tv_usec / 1000 : 0);
    return kyru_poll_one(fd, POLLIN, ms);
}

// Collects exactly n bytes over as many reads as it takes, with the full timeout granted again for
// each wait. Only mode 0 with nothing read yet yields -8; running dry after the first byte yields
// -6 in every mode.
static int readExact(int fd, char *buf, size_t n, int mode, struct timeval *timeout)
{
    size_t got = 0;
    while (got < n) {
        int r = waitReadable(fd, mode, timeout);
        if (r < 0)
            return -1;
        if (r == 0)
            return got == 0 && mode == 0 ? -8 : -6;
        ssize_t k = kyru_read_retry(fd, buf + got, n - got);
        if (k < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        if (k <= 0)
            return -6;
        got += size_t(k);
    }
    return 0;
}

int fifoTimedRead(int fd, FifoMsg **message, int mode, struct timeval *timeout)
{
    if (!message)
        return -1;
    *message = nullptr;
    int32_t header[2];
    int rc = readExact(fd, reinterpret_cast<char *>(header), 8, mode, timeout);
    if (rc != 0)
        return rc;
    if (header[1] < 0)
        return -5;
    // The spare byte stays zero from calloc, so payload text that fills its last word is still
    // terminated. A count of 3 allocates 8 + 12 + 1 = 21 bytes.
    size_t n = 8 + 4 * size_t(header[1]) + 1;
    FifoMsg *m = static_cast<FifoMsg *>(calloc(1, n));
    if (!m)
        return -1;
    m->id = header[0];
    m->count = header[1];
    *message = m;
    if (header[1] == 0)
        return 0;
    // Once the header is consumed, a missing payload is no longer an empty queue. Passing 2 for
    // mode 0 makes readExact report -6 instead of -8 even when no payload byte has come, while the
    // timeout stays as given.
    rc = readExact(fd, reinterpret_cast<char *>(m->data), 4 * size_t(header[1]), mode == 0 ? 2 : mode, timeout);
    return rc;
}

int fifoRead(int fd, FifoMsg **message, int mode)
{
    // Mode 0 looks once without waiting, mode 1 ignores the timeout, and other modes allow one
    // second for each wait.
    struct timeval zero = {0, 0};
    struct timeval piece = {1, 0};
    return fifoTimedRead(fd, message, mode, mode == 0 ? &zero : &piece);
}

void evqMsgFree(FifoMsg *message) { free(message); }
