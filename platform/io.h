/*
 * Blocking calls that survive signals: every wait is retried on EINTR (with the time that is left
 * where it has a limit), and reads and writes are looped over short transfers.
 */
#pragma once
#include <cstddef>
#include <cstdint>
#include <sys/types.h>

struct sembuf;

int kyru_semop(int semId, struct sembuf *ops, size_t count);
/* fcntl F_SETLKW of the whole file (F_WRLCK, F_RDLCK or F_UNLCK). */
int kyru_lock_whole_file(int fd, short type);
/* Waits for `events` on fd. timeoutMs < 0 waits without limit. Returns poll's result. */
int kyru_poll_one(int fd, short events, int64_t timeoutMs);
ssize_t kyru_read_retry(int fd, void *buf, size_t n);   /* one read, retried on EINTR */
ssize_t kyru_write_retry(int fd, const void *buf, size_t n);
/* Writes all n bytes; -1 on error (errno set). */
int kyru_write_all(int fd, const void *buf, size_t n);
/* Reads exactly n bytes; returns n, 0 at end of file before any byte, -1 on error or short end. */
ssize_t kyru_read_all(int fd, void *buf, size_t n);
int kyru_close(int fd);
/* Monotonic milliseconds, unaffected by the clock scale: for bounding real waits. */
int64_t kyru_real_ms();
/* Sleeps the given real time, resumed after signals. */
void kyru_real_sleep_usec(int64_t usec);

/* Writes a file whole so that a power cut leaves the old or the new one: temp file, fsync, rename.
 * Writers of one file, in any process or thread, take turns on the temp file. */
int kyru_write_file_atomic(const char *realPath, const void *data, size_t n, int mode);
/* The same replacement without the syncs: readers see the old or the new file whole, and a power
 * cut may lose it. For what stands in for hardware on a PC (a register has no flash behind it). */
int kyru_write_file_replace(const char *realPath, const void *data, size_t n, int mode);

/* An fd closed when it goes out of scope. */
struct KyruFd {
    int fd = -1;
    KyruFd() = default;
    explicit KyruFd(int f) : fd(f) {}
    KyruFd(const KyruFd &) = delete;
    KyruFd &operator=(const KyruFd &) = delete;
    KyruFd(KyruFd &&o) noexcept : fd(o.fd) { o.fd = -1; }
    ~KyruFd() { if (fd >= 0) kyru_close(fd); }
    int release() { int f = fd; fd = -1; return f; }
    bool ok() const { return fd >= 0; }
};
