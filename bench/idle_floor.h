// The floor of the gui's idle second: a bare process doing only the system calls the handset's
// one-second work is made of, with no work of its own around them, so that the idle figure can be
// read as that floor plus what our code adds. Per second: the tick task's timed wait on its
// condition, the queue FIFO's file lock, a 16-byte frame write and the unlock; on the reading side
// the frame's two reads and the look for more; two settings semaphore pairs; one shared-block access
// (look up, attach, semaphore pair, detach, touching a few pages of it). Every ten seconds the
// directory's sync thread wakes and takes its own block. The FIFO lies on the sandbox's /var/tmp
// (in RAM, as the gui's do) and the keys are plain numeric keys like the gui's own, chosen apart
// from them so that the floor never touches a block the handset uses.
#pragma once
#include "block_floor.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <string>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bench_idle_floor {

constexpr int kKeyBase = 0x6b790000;       /* apart from the handset's keys 1-6 */
constexpr int kCallBlockKey = kKeyBase + 2; /* the size of the call-control block */
constexpr int kCallBlockBytes = 167132;
constexpr int kDirectoryBlockKey = kKeyBase + 6;
constexpr int kDirectoryBlockBytes = 212472;
constexpr int kSettingsSemKey = kKeyBase + 0x10;
constexpr int kSettingsSemCount = 17;
constexpr int kSettingsSemA = 13, kSettingsSemB = 8; /* the two a steady tick takes */
constexpr int kTickCode = 37;
constexpr int kFrameHeaderBytes = 8;
constexpr int kTickPayloadBytes = 8;
constexpr int64_t kTickPeriodNs = 1000000000;
constexpr int kSyncPeriodS = 10;
/* The bytes the tick's block access reads, where the call-control block keeps them (its call
 * state, registration and basic view): pages 41 apart, so that the detach flushes what the gui's
 * detach flushes. */
constexpr int kCallTouches = 3;
constexpr int kCallOffsets[kCallTouches] = {0, 166444, 166512};
constexpr int kDirectoryTouches = 2;
constexpr int kDirectoryOffsets[kDirectoryTouches] = {0, 4096 + 8};

struct FloorState {
    int fifo = -1;
    int settingsSem = -1;
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t timer;
};

inline bool makeBlock(int key, int bytes)
{
    int id = shmget(key, size_t(bytes), IPC_CREAT | 0600);
    if (id < 0)
        return false;
    int sem = semget(key, 1, IPC_CREAT | 0666);
    if (sem < 0)
        return false;
    return semctl(sem, 0, SETVAL, 1) == 0;
}

inline void semPair(int semId, unsigned short num)
{
    sembuf take{num, -1, SEM_UNDO}, give{num, 1, SEM_UNDO};
    semop(semId, &take, 1);
    semop(semId, &give, 1);
}

inline void lockWhole(int fd, short type)
{
    struct flock fl{};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    while (fcntl(fd, F_SETLKW, &fl) < 0 && errno == EINTR) {
    }
}

inline void *tickTask(void *p)
{
    auto *s = static_cast<FloorState *>(p);
    const unsigned char frame[kFrameHeaderBytes + kTickPayloadBytes] = {kTickCode, 0, 0, 0, 2, 0, 0, 0};
    pthread_mutex_lock(&s->lock);
    for (;;) {
        timespec deadline;
        clock_gettime(CLOCK_MONOTONIC, &deadline);
        deadline.tv_sec += time_t(kTickPeriodNs / 1000000000);
        int rc = 0;
        while (rc != ETIMEDOUT)
            rc = pthread_cond_timedwait(&s->timer, &s->lock, &deadline);
        lockWhole(s->fifo, F_WRLCK);
        (void)!write(s->fifo, frame, sizeof frame);
        lockWhole(s->fifo, F_UNLCK);
    }
    return nullptr;
}

inline void *syncTask(void *)
{
    for (;;) {
        timespec nap{kSyncPeriodS, 0};
        while (clock_nanosleep(CLOCK_MONOTONIC, 0, &nap, &nap) == EINTR) {
        }
        bench_floor::bareBlockAccess(kDirectoryBlockKey, kDirectoryBlockBytes, kDirectoryBlockKey, kDirectoryOffsets,
                                     kDirectoryTouches);
    }
    return nullptr;
}

/* The child's whole life: it runs until it is killed. */
[[noreturn]] inline void runFloor(const std::string &fifoPath)
{
    static FloorState s;
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pthread_cond_init(&s.timer, &attr);
    unlink(fifoPath.c_str());
    if (mkfifo(fifoPath.c_str(), 0666) != 0 || !makeBlock(kCallBlockKey, kCallBlockBytes) ||
        !makeBlock(kDirectoryBlockKey, kDirectoryBlockBytes))
        _exit(2);
    s.fifo = open(fifoPath.c_str(), O_RDWR | O_CLOEXEC);
    s.settingsSem = semget(kSettingsSemKey, kSettingsSemCount, IPC_CREAT | 0666);
    if (s.fifo < 0 || s.settingsSem < 0)
        _exit(2);
    for (unsigned short i = 0; i < kSettingsSemCount; i++)
        semctl(s.settingsSem, i, SETVAL, 1);
    pthread_t tick, sync;
    if (pthread_create(&tick, nullptr, tickTask, &s) != 0 || pthread_create(&sync, nullptr, syncTask, &s) != 0)
        _exit(2);
    unsigned char header[kFrameHeaderBytes], payload[kTickPayloadBytes];
    for (;;) {
        if (read(s.fifo, header, sizeof header) != ssize_t(sizeof header))
            continue;
        (void)!read(s.fifo, payload, sizeof payload);
        pollfd more{s.fifo, POLLIN, 0};
        poll(&more, 1, 0);
        semPair(s.settingsSem, kSettingsSemA);
        bench_floor::bareBlockAccess(kCallBlockKey, kCallBlockBytes, kCallBlockKey, kCallOffsets, kCallTouches);
        semPair(s.settingsSem, kSettingsSemB);
    }
}

/* The floor process, started beside the handset and stopped (with its blocks removed) when it goes. */
struct FloorProcess {
    pid_t pid = -1;
    std::string fifoPath;

    bool start(const std::string &path)
    {
        fifoPath = path;
        pid = fork();
        if (pid == 0)
            runFloor(path);
        return pid > 0;
    }
    bool running() const { return pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0; }
    ~FloorProcess()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        for (int key : {kCallBlockKey, kDirectoryBlockKey}) {
            int id = shmget(key, 0, 0600);
            if (id >= 0)
                shmctl(id, IPC_RMID, nullptr);
            int sem = semget(key, 0, 0666);
            if (sem >= 0)
                semctl(sem, 0, IPC_RMID);
        }
        int sem = semget(kSettingsSemKey, 0, 0666);
        if (sem >= 0)
            semctl(sem, 0, IPC_RMID);
        if (!fifoPath.empty())
            unlink(fifoPath.c_str());
    }
};

} // namespace bench_idle_floor
