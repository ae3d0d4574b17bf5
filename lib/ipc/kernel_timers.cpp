/*
 * Kernel timers: timers kept by the DSP timer driver (/dev/misc/dsp) for work that must run on time
 * while the process is busy. One real-time thread per process registers a timer queue with the
 * driver and waits on it; each expiry the driver hands it runs the timer's callback there.
 *
 * The driver's words are 32 bits wide, so the timer record and the callback travel as handles of
 * one registration per timer; an expiry that arrives after its timer was deleted finds no
 * registration and is dropped instead of calling into a freed record.
 */
#include "kyru/timers.h"
#include "platform/device.h"
#include "platform/handle.h"
#include "platform/io.h"
#include "platform/log.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr char kDevice[] = "/dev/misc/dsp";
constexpr unsigned long kAddTimer = 10;
constexpr unsigned long kDeleteTimer = 11;
constexpr unsigned long kArmTimer = 12;
constexpr unsigned long kWaitExpiry = 13;
constexpr unsigned long kAddQueue = 15;
constexpr unsigned long kDeleteQueue = 16;
constexpr int32_t kHangUpEvent = 0x10;
/* The handset's open flags: non-blocking and asynchronous notification. */
constexpr int kOpenFlags = O_RDONLY | 0x800 | 0x2000;
constexpr int64_t kStartPauseUsec = 3000;
/* After a wait request the driver refused, so that a broken device does not spin the thread. */
constexpr int64_t kFailedWaitPauseUsec = 10000;
constexpr uint8_t kRecordKind = 0xE1;
constexpr uint8_t kCallbackKind = 0xE2;

struct KtmRegistration {
    KtmTimer *record;
    KtmCallback callback;
    uint32_t recordWord;
    uint32_t callbackWord;
};

struct KtmModule {
    std::atomic<int> dspTimerFd{0};
    std::atomic<int> dspTimerQue{-1};
    pthread_t ktm_threadId{};
    bool threadRunning = false;
    std::atomic<bool> stopping{false};
    std::mutex registrationLock; /* guards registrations and the records' names while logging */
    std::vector<KtmRegistration *> registrations;
};
KtmModule ktm;

int32_t word(const void *p) { return int32_t(uint32_t(reinterpret_cast<uintptr_t>(p))); }

KtmRegistration *registerTimer(KtmTimer *record, KtmCallback callback)
{
    auto *r = new KtmRegistration{record, callback, 0, 0};
    r->recordWord = kyru_handle_put(r, kRecordKind);
    r->callbackWord = kyru_handle_put(r, kCallbackKind);
    std::lock_guard<std::mutex> g(ktm.registrationLock);
    ktm.registrations.push_back(r);
    return r;
}

void dropLocked(size_t index)
{
    KtmRegistration *r = ktm.registrations[index];
    kyru_handle_take(r->recordWord, kRecordKind);
    kyru_handle_take(r->callbackWord, kCallbackKind);
    ktm.registrations.erase(ktm.registrations.begin() + long(index));
    delete r;
}

void dropRegistration(KtmRegistration *r)
{
    std::lock_guard<std::mutex> g(ktm.registrationLock);
    for (size_t i = 0; i < ktm.registrations.size(); i++)
        if (ktm.registrations[i] == r) {
            dropLocked(i);
            return;
        }
}

void dropRegistrationsOf(const KtmTimer *record)
{
    std::lock_guard<std::mutex> g(ktm.registrationLock);
    for (size_t i = ktm.registrations.size(); i-- > 0;)
        if (ktm.registrations[i]->record == record)
            dropLocked(i);
}

void dropAllRegistrations()
{
    std::lock_guard<std::mutex> g(ktm.registrationLock);
    while (!ktm.registrations.empty())
        dropLocked(ktm.registrations.size() - 1);
}

/* One wait request; *refused tells a request the driver failed from an answer for another queue. */
int waitOnce(bool *refused)
{
    int queue = ktm.dspTimerQue;
    int32_t w[5] = {queue, 0, 0, 0, 0};
    int rc = kyru_dev_ioctl(ktm.dspTimerFd, kWaitExpiry, w);
    *refused = rc < 0;
    if (rc != queue || queue == -1) {
        kyru_syslog(LOG_WARNING, "KTM timedout: unsolistic timer id %x cbFunc: %x\n", unsigned(w[2]), unsigned(w[0]));
        return -1;
    }
    if (w[4] & kHangUpEvent) {
        kyru_syslog(LOG_NOTICE, "KTM exit at signal POLLHUP\n");
        exit(1);
    }
    KtmCallback callback = nullptr;
    {
        std::lock_guard<std::mutex> g(ktm.registrationLock);
        auto *byCallback = static_cast<KtmRegistration *>(kyru_handle_peek(uint32_t(w[0]), kCallbackKind));
        auto *byRecord = static_cast<KtmRegistration *>(kyru_handle_peek(uint32_t(w[3]), kRecordKind));
        if (!byCallback || !byRecord) {
            kyru_syslog(LOG_WARNING, "NULL ktm %d or func_ptr %d\n", w[3], w[0]);
            return -1;
        }
        callback = byCallback->callback;
        KtmTimer *record = byRecord->record;
        if (record->verbose)
            kyru_syslog(LOG_INFO, "KTM timedout: -%s- id %x cbFunc: %x\n", record->name, unsigned(w[2]),
                        unsigned(w[0]));
    }
    return callback(uint32_t(w[1]));
}

bool startThread()
{
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setinheritsched(&attr, PTHREAD_EXPLICIT_SCHED);
    pthread_attr_setschedpolicy(&attr, SCHED_FIFO);
    struct sched_param param {};
    param.sched_priority = sched_get_priority_min(SCHED_FIFO);
    pthread_attr_setschedparam(&attr, &param);
    int rc = pthread_create(&ktm.ktm_threadId, &attr, KTMTimerThread, nullptr);
    pthread_attr_destroy(&attr);
#if !KYRU_TARGET
    // A PC may refuse real-time scheduling to an unprivileged process; the thread then runs at
    // the ordinary policy, which is all a stand-in driver needs.
    if (rc == EPERM) {
        kyru_syslog(LOG_WARNING, "KTM: real-time scheduling refused, timer thread runs at normal priority");
        rc = pthread_create(&ktm.ktm_threadId, nullptr, KTMTimerThread, nullptr);
    }
#endif
    if (rc != 0) {
        kyru_syslog(LOG_ERR, "Failed to create dsptimerthread, errno %d\n\r", rc);
        return false;
    }
    return true;
}

} // namespace

int KTM_Init(void)
{
    if (ktm.dspTimerFd > 0)
        return 0; // one device and one timer thread per process
    int fd = kyru_dev_open(kDevice, kOpenFlags);
    if (fd < 0)
        return -1;
    ktm.dspTimerFd = fd;
    kyru_syslog(LOG_INFO, "KTM_init() dspTimerFd: %d", fd);
    ktm.stopping = false;
    if (!startThread()) {
        ktm.dspTimerFd = 0;
        kyru_dev_close(fd);
        return -1;
    }
    ktm.threadRunning = true;
    kyru_real_sleep_usec(kStartPauseUsec);
    return 0;
}

int KTM_exit(void)
{
    int fd = ktm.dspTimerFd;
    if (fd <= 0)
        return 0;
    ktm.stopping = true;
    int deleted = ktm.dspTimerQue;
    if (deleted != -1)
        KTM_DelTimerQue(); // wakes the timer thread out of its wait
    if (ktm.threadRunning) {
        if (pthread_equal(ktm.ktm_threadId, pthread_self()))
            pthread_detach(ktm.ktm_threadId);
        else
            pthread_join(ktm.ktm_threadId, nullptr);
        ktm.threadRunning = false;
    }
    // A queue the thread registered while the first deletion went out.
    if (ktm.dspTimerQue != -1 && ktm.dspTimerQue != deleted)
        KTM_DelTimerQue();
    ktm.dspTimerQue = -1;
    ktm.dspTimerFd = 0;
    kyru_dev_close(fd);
    dropAllRegistrations();
    return 0;
}

int KTM_AddTimer(KtmTimer *timer, const char *name, int value1, int value2, KtmCallback callback, int value3,
                 int verbose)
{
    if (!timer || !callback) {
        kyru_syslog(LOG_WARNING, "addTimer: %s exit - no callback function defined or ktm %d\n", name ? name : "",
                    word(timer));
        return -1;
    }
    while (ktm.dspTimerQue == -1) {
        kyru_syslog(LOG_WARNING, "addTimer waits KTM_Init() to complete\n");
        kyru_real_sleep_usec(kStartPauseUsec);
    }
    KtmRegistration *r = registerTimer(timer, callback);
    {
        std::lock_guard<std::mutex> g(ktm.registrationLock);
        memset(timer->name, 0, sizeof timer->name);
        if (name)
            strncpy(timer->name, name, sizeof timer->name - 1);
        timer->verbose = uint8_t(verbose); // before the driver can name the timer in an expiry
    }
    int queue = ktm.dspTimerQue;
    kyru_syslog(LOG_INFO, "addTimer to dsp driver qid %x cbFunction %x \n", unsigned(queue), r->callbackWord);
    int32_t w[6] = {int32_t(r->recordWord), queue, int32_t(r->callbackWord), value1, value2, value3};
    int rc = kyru_dev_ioctl(ktm.dspTimerFd, kAddTimer, w);
    if (rc < 0) {
        // Nothing was added: no id to keep, and no registration an expiry could name.
        timer->timerId = -1;
        dropRegistration(r);
    } else {
        timer->timerId = w[0];
    }
    kyru_syslog(LOG_INFO, "addTimer -%s- to dsp driver, timer_id: %x \n", timer->name, unsigned(timer->timerId));
    return rc;
}

int KTM_SetTimer(KtmTimer *timer, int oneShotTime, int secondTime, int flags)
{
    int fd = ktm.dspTimerFd;
    if (!timer || fd <= 0) {
        kyru_syslog(LOG_WARNING, "No ktm %x or dspTimerFd %x \n", unsigned(word(timer)), unsigned(fd));
        return -1;
    }
    if (timer->verbose)
        kyru_syslog(LOG_DEBUG, "KTM_SetTimer: timer_id: %x -%s- oneshot_time:%d %d en %d\n", unsigned(timer->timerId),
                    timer->name, oneShotTime, secondTime, flags);
    int32_t w[4] = {timer->timerId, oneShotTime, secondTime, flags & 1};
    return kyru_dev_ioctl(fd, kArmTimer, w);
}

int KTM_DelTimer(KtmTimer *timer)
{
    if (!timer)
        return -1;
    kyru_syslog(LOG_INFO, "delTimer to dsp driver, timer_id: %x: %s\n", unsigned(timer->timerId), timer->name);
    int rc = kyru_dev_ioctl(ktm.dspTimerFd, kDeleteTimer, reinterpret_cast<void *>(intptr_t(timer->timerId)));
    dropRegistrationsOf(timer);
    return rc;
}

int KTM_WaitTimer(void *)
{
    bool refused;
    return waitOnce(&refused);
}

int KTM_AddTimerQue(void)
{
    unsigned char buffer[16] = {};
    int queue = kyru_dev_ioctl(ktm.dspTimerFd, kAddQueue, buffer);
    ktm.dspTimerQue = queue < 0 ? -1 : queue;
    kyru_syslog(LOG_INFO, "KTM_AddTimerQue ...%x \n", unsigned(queue));
    return 0;
}

int KTM_DelTimerQue(void)
{
    int32_t queue = ktm.dspTimerQue;
    kyru_dev_ioctl(ktm.dspTimerFd, kDeleteQueue, &queue);
    kyru_syslog(LOG_INFO, "KTM_DelTimerQue ...%x \n", unsigned(queue));
    return 0;
}

void *KTMTimerThread(void *)
{
    KTM_AddTimerQue();
    if (ktm.dspTimerQue == -1) {
        // Without a queue every wait would fail at once; adders keep waiting as they always did.
        kyru_syslog(LOG_ERR, "KTM: no timer queue from the driver, errno %d", errno);
        return nullptr;
    }
    errno = 0;
    nice(-25);
    int priority = getpriority(PRIO_PROCESS, 0);
    kyru_syslog(LOG_INFO, "KTM thread running, pid=%d, priority %d\n\r", int(getpid()), priority);
    while (!ktm.stopping) {
        bool refused = false;
        waitOnce(&refused);
        if (refused && !ktm.stopping)
            kyru_real_sleep_usec(kFailedWaitPauseUsec);
    }
    return nullptr;
}
