/*
 * FIFO message queues: the named FIFOs in /var/tmp over which the handset's processes pass FifoMsg
 * frames. The reader of a queue creates its FIFO and keeps it open for reading and writing, so it
 * never sees end-of-file; senders open it by path, write one frame under an exclusive file lock and
 * close it again. The frames themselves are read and written by lib/ipc/frame.cpp.
 */
#include "kyru/fifo.h"

#include "lib/ipc/frame.h"
#include "platform/io.h"
#include "platform/log.h"
#include "platform/path.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kSendTries = 3;
constexpr int64_t kRetrySleepUsec = 2500;

struct FifoModule {
    /* fcntl locks belong to the process, so they keep other processes' frames apart but not our own
     * threads'; this lock does that. It is also held around closing a sender's descriptor, because
     * closing any descriptor of a file drops the process's lock on it, which would free the FIFO for
     * other processes while another thread of ours is in the middle of a frame. */
    std::mutex sendLock;
};
FifoModule fifo;

void note_wait_failed(int waitResult) { kyru_syslog(LOG_ERR, "fifoRead select Error code: %d\n", waitResult); }
void note_read_failed(ssize_t) { perror("read data error"); }
void note_bad_count(int32_t count) { kyru_syslog(LOG_ERR, "read_que_agrc_error:%d\n", count); }

const KyruFrameNotices fifoNotices = {note_wait_failed, note_read_failed, note_bad_count};

int close_under_send_lock(int fd)
{
    std::lock_guard<std::mutex> guard(fifo.sendLock);
    return kyru_close(fd);
}

} // namespace

int fifoCreate(const char *path)
{
    if (!path || !*path) {
        errno = EINVAL;
        perror("name error");
        return -1;
    }
    std::string real = kyru_path(path);
    unlink(real.c_str());
    // The process's umask is left alone (it governs every file the process creates later); the FIFO
    // gets read and write for everyone, since peers of any user send on it, and no execute bits.
    if (mkfifo(real.c_str(), 0666) < 0 || chmod(real.c_str(), 0666) < 0) {
        perror("mkfifo error");
        return -1;
    }
    int fd = open(real.c_str(), O_RDWR | O_NONBLOCK);
    if (fd < 0) {
        perror("open error");
        return -1;
    }
    return fd;
}

int fifoClose(int fd) { return close_under_send_lock(fd); }

int fifoDelete(const char *path)
{
    if (!path) {
        errno = EINVAL;
        return -1;
    }
    return unlink(kyru_path(path).c_str());
}

int fifoSend(int fd, int id, int count, const void *payload, int)
{
    if (count < 0 || count > KYRU_FRAME_MAX_WORDS || (count > 0 && !payload))
        return -1;
    std::lock_guard<std::mutex> guard(fifo.sendLock);
    kyru_lock_whole_file(fd, F_WRLCK);
    ssize_t written = 0;
    int rc = kyru_frame_write(fd, id, count, payload, &written);
    if (rc != 0) {
        int err = errno;
        perror("write msg error");
        kyru_syslog(LOG_ERR, "fifoSend err: %d %s\n", int(written), strerror(err));
    }
    kyru_lock_whole_file(fd, F_UNLCK);
    // A frame cut short is not reported as "not taken": sending it again would put the whole frame
    // behind the part already in the FIFO, and its reader would be out of step for good.
    if (rc == KYRU_FRAME_NOT_TAKEN)
        return -2;
    return rc == 0 ? 0 : -1;
}

int fifoNameSend(const char *path, int id, int count, const void *payload, int extra)
{
    int fd = path ? open(kyru_path(path).c_str(), O_RDWR | O_NONBLOCK) : -1;
    if (fd < 0) {
        if (!path)
            errno = EINVAL;
        kyru_syslog(LOG_ERR, "open \"%s\" err:%s\n", path ? path : "(null)", strerror(errno));
        return -1;
    }
    int rc = -2;
    for (int attempt = 0; attempt < kSendTries && rc == -2; attempt++) {
        if (attempt > 0)
            kyru_real_sleep_usec(kRetrySleepUsec);
        rc = fifoSend(fd, id, count, payload, extra);
    }
    if (close_under_send_lock(fd) < 0) {
        kyru_syslog(LOG_ERR, "close[%d] err:%s\n", fd, strerror(errno));
        return -1;
    }
    return rc;
}

int fifoTimedRead(int fd, FifoMsg **message, int mode, struct timeval *timeout)
{
    return kyru_frame_read(fd, message, mode, timeout, &fifoNotices);
}

int fifoRead(int fd, FifoMsg **message, int mode)
{
    timeval none = {0, 0};
    return fifoTimedRead(fd, message, mode, &none);
}

void evqMsgFree(FifoMsg *message) { free(message); }
