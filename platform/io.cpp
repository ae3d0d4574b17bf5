// EINTR-safe wrappers for the blocking calls the library makes.
#include "platform/io.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/file.h>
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

namespace {

bool sameFile(const struct stat &a, const struct stat &b) { return a.st_ino == b.st_ino && a.st_dev == b.st_dev; }

// The temporary file, opened and held under an exclusive lock (flock: per open file, so threads
// of one process exclude each other too). A writer that waited may find that the one before it
// has renamed the file into place meanwhile: it then starts again on a fresh temporary file, so
// that it never truncates the file others read.
int openLockedTemp(const std::string &tmp, int mode)
{
    for (;;) {
        int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, mode);
        if (fd < 0)
            return -1;
        int rc;
        do
            rc = flock(fd, LOCK_EX);
        while (rc < 0 && errno == EINTR);
        struct stat held, named;
        if (rc == 0 && fstat(fd, &held) == 0 && stat(tmp.c_str(), &named) == 0 && sameFile(held, named))
            return fd;
        int e = errno;
        close(fd);
        if (rc < 0) {
            errno = e;
            return -1;
        }
    }
}

// The rename itself lives in the folder: without this a power cut can still bring the old name back.
void syncFolderOf(const char *realPath)
{
    std::string folder(realPath);
    size_t slash = folder.rfind('/');
    folder = slash == std::string::npos ? "." : slash == 0 ? "/" : folder.substr(0, slash);
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

} // namespace

namespace {

int writeFileReplacing(const char *realPath, const void *data, size_t n, int mode, bool durable)
{
    std::string tmp = std::string(realPath) + ".new";
    int fd = openLockedTemp(tmp, mode);
    if (fd < 0)
        return -1;
    if (ftruncate(fd, 0) < 0 || kyru_write_all(fd, data, n) < 0 || (durable && fsync(fd) < 0) ||
        rename(tmp.c_str(), realPath) < 0) {
        int e = errno;
        unlink(tmp.c_str()); // still under the lock: a waiter sees the name gone and starts afresh
        close(fd);
        errno = e;
        return -1;
    }
    if (durable)
        syncFolderOf(realPath);
    return close(fd) < 0 ? -1 : 0; // the lock goes with the last close
}

} // namespace

int kyru_write_file_atomic(const char *realPath, const void *data, size_t n, int mode)
{
    return writeFileReplacing(realPath, data, n, mode, true);
}

int kyru_write_file_replace(const char *realPath, const void *data, size_t n, int mode)
{
    return writeFileReplacing(realPath, data, n, mode, false);
}
