// EINTR-safe wrappers for the blocking calls the library makes.
#include "platform/io.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/sem.h>
#include <sys/stat.h>
#include <unistd.h>

int kyru_semop(int semId, sembuf *ops, size_t count)
{
    int rc;
    do
        rc = semop(semId, ops, count);
    while (rc < 0 && errno == EINTR);
    return rc;
}

int kyru_lock_whole_file(int fd, short type)
{
    struct flock fl;
    memset(&fl, 0, sizeof fl);
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 0;
    int rc;
    do
        rc = fcntl(fd, F_SETLKW, &fl);
    while (rc < 0 && errno == EINTR);
    return rc;
}

int64_t kyru_real_ms()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

int kyru_poll_one(int fd, short events, int64_t timeoutMs)
{
    pollfd p{fd, events, 0};
    int64_t deadline = timeoutMs >= 0 ? kyru_real_ms() + timeoutMs : 0;
    for (;;) {
        int wait = -1;
        if (timeoutMs >= 0) {
            int64_t left = deadline - kyru_real_ms();
            wait = left > 0 ? int(left) : 0;
        }
        int rc = poll(&p, 1, wait);
        if (rc >= 0 || errno != EINTR)
            return rc;
    }
}

ssize_t kyru_read_retry(int fd, void *buf, size_t n)
{
    ssize_t rc;
    do
        rc = read(fd, buf, n);
    while (rc < 0 && errno == EINTR);
    return rc;
}

ssize_t kyru_write_retry(int fd, const void *buf, size_t n)
{
    ssize_t rc;
    do
        rc = write(fd, buf, n);
    while (rc < 0 && errno == EINTR);
    return rc;
}

int kyru_write_all(int fd, const void *buf, size_t n)
{
    const char *p = static_cast<const char *>(buf);
    while (n > 0) {
        ssize_t w = kyru_write_retry(fd, p, n);
        if (w < 0) {
            if (errno == EAGAIN && kyru_poll_one(fd, POLLOUT, 1000) > 0)
                continue;
            return -1;
        }
        p += w;
        n -= size_t(w);
    }
    return 0;
}

ssize_t kyru_read_all(int fd, void *buf, size_t n)
{
    char *p = static_cast<char *>(buf);
    size_t got = 0;
    while (got < n) {
        ssize_t r = kyru_read_retry(fd, p + got, n - got);
        if (r < 0)
            return -1;
        if (r == 0)
            return got == 0 ? 0 : -1;
        got += size_t(r);
    }
    return ssize_t(got);
}

int kyru_close(int fd)
{
    // close is not retried: on Linux the descriptor is gone even when it reports EINTR.
    return close(fd);
}

void kyru_real_sleep_usec(int64_t usec)
{
    if (usec <= 0)
        return;
    timespec req{time_t(usec / 1000000), long(usec % 1000000) * 1000};
    timespec rem;
    while (nanosleep(&req, &rem) < 0 && errno == EINTR)
        req = rem;
}

int kyru_write_file_atomic(const char *realPath, const void *data, size_t n, int mode)
{
    std::string tmp = std::string(realPath) + ".new";
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0)
        return -1;
    if (kyru_write_all(fd, data, n) < 0 || fsync(fd) < 0) {
        int e = errno;
        close(fd);
        unlink(tmp.c_str());
        errno = e;
        return -1;
    }
    if (close(fd) < 0 || rename(tmp.c_str(), realPath) < 0) {
        int e = errno;
        unlink(tmp.c_str());
        errno = e;
        return -1;
    }
    return 0;
}
