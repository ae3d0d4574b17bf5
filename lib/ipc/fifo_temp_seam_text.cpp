/*
 * TEMPORARY stand-in for the FIFO message queues, so that the text modules and their tests link
 * before the FIFO module lands on main. Only the calls the text modules and their tests make.
 * Delete this file when the real FIFO module is merged.
 */
#include "kyru/fifo.h"
#include "platform/io.h"
#include "platform/path.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

/* Waits until fd is readable: 1 readable, 0 not in time, -1 error. */
int waitReadable(int fd, int mode, const timeval *timeout)
{
    // The timeout is not touched in mode 1, so it may be null there; other modes dereference it. A
    // value of {2, 250000} becomes 2250 ms.
    int64_t ms = mode == 1 ? -1 : int64_t(timeout->tv_sec) * 1000 + timeout->tv_usec / 1000;
    int rc = kyru_poll_one(fd, POLLIN, ms);
    return rc < 0 ? -1 : rc > 0 ? 1 : 0;
}

} // namespace

extern "C" {

KYRU_API int fifoCreate(const char *path)
{
    if (!path || !*path)
        return -1;
    std::string real = kyru_path(path);
    // mkfifo strips the umask bits from the mode it is given, so the mask is cleared beforehand to
    // let 0777 through whole.
    umask(0);
    unlink(real.c_str());
    if (mkfifo(real.c_str(), 0777) < 0)
        return -1;
    return open(real.c_str(), O_RDWR | O_NONBLOCK);
}

KYRU_API int fifoClose(int fd) { return close(fd); }
KYRU_API int fifoDelete(const char *path) { return unlink(kyru_path(path).c_str()); }

KYRU_API int fifoSend(int fd, int id, int count, const void *payload, int)
{
    if (count < 0)
        return -1;
    // A write longer than PIPE_BUF may be split by the kernel, and the lock keeps frames of other
    // processes that take it from landing in between.
    kyru_lock_whole_file(fd, F_WRLCK);
    std::vector<int32_t> frame(2 + size_t(count));
    frame[0] = id;
    frame[1] = count;
    // With a count of 0 the payload is not read and may be null; the frame is then just the two
    // header words, 8 bytes.
    if (count > 0)
        memcpy(frame.data() + 2, payload, size_t(count) * 4);
    ssize_t n = kyru_write_retry(fd, frame.data(), frame.size() * 4);
    kyru_lock_whole_file(fd, F_UNLCK);
    return n == ssize_t(frame.size() * 4) ? 0 : -2;
}

KYRU_API int fifoNameSend(const char *path, int id, int count, const void *payload, int extra)
{
    int fd = open(kyru_path(path).c_str(), O_RDWR | O_NONBLOCK);
    if (fd < 0)
        return -1;
    // Only -2 is tried again, at most three times in all with 2.5 ms between tries. A failed close
    // turns even a delivered frame's result into -1.
    int rc = -2;
    for (int i = 0; i < 3 && rc == -2; i++) {
        if (i)
            usleep(2500);
        rc = fifoSend(fd, id, count, payload, extra);
    }
    return close(fd) == 0 ? rc : -1;
}

KYRU_API int fifoTimedRead(int fd, FifoMsg **message, int mode, struct timeval *timeout)
{
    *message = nullptr;
    timeval zero{0, 0};
    // waitReadable dereferences the timeout outside mode 1, so a null one is replaced by zero,
    // which means a single look without waiting.
    const timeval *tv = timeout ? timeout : &zero;
    int32_t header[2];
    size_t got = 0;
    while (got < sizeof header) {
        int w = waitReadable(fd, mode, tv);
        if (w < 0)
            return -1;
        if (w == 0)
            return mode == 0 ? -8 : -6;
        ssize_t n = kyru_read_retry(fd, reinterpret_cast<char *>(header) + got, sizeof header - got);
        // EAGAIN after a successful poll counts as nothing arriving in time and is not retried: -8
        // in mode 0, -6 otherwise. End of file and other read errors give -6.
        if (n <= 0)
            return n < 0 && errno == EAGAIN ? (mode == 0 ? -8 : -6) : -6;
        got += size_t(n);
    }
    if (header[1] < 0)
        return -5;
    size_t bytes = size_t(header[1]) * 4;
    // Two payload words take 8 + 8 + 1 = 17 bytes; the last one remains zero and ends a payload
    // that is read as text.
    FifoMsg *m = static_cast<FifoMsg *>(calloc(1, 8 + bytes + 1));
    m->id = header[0];
    m->count = header[1];
    *message = m;
    // From here on the caller holds the message whatever the result, and evqMsgFree releases it.
    // The counter restarts because it now measures payload bytes.
    got = 0;
    while (got < bytes) {
        int w = waitReadable(fd, mode, tv);
        if (w <= 0)
            return w < 0 ? -1 : mode == 0 ? -8 : -6;
        ssize_t n = kyru_read_retry(fd, reinterpret_cast<char *>(m->data) + got, bytes - got);
        if (n <= 0)
            return -6;
        got += size_t(n);
    }
    return 0;
}

KYRU_API int fifoRead(int fd, FifoMsg **message, int mode)
{
    // A zero timeout makes every mode but 1 return at once when nothing is waiting: -8 for mode 0
    // and -6 for the rest.
    timeval zero{0, 0};
    return fifoTimedRead(fd, message, mode, &zero);
}

KYRU_API void evqMsgFree(FifoMsg *message) { free(message); }

} // extern "C"
