/*
 * The DSP timer driver's stand-in (/dev/misc/dsp): timer queues and timers kept in the process,
 * with expiries handed to the thread that waits on a queue. Times are milliseconds of the
 * handset's monotonic clock (scaled like every other clock on a PC); the first time value is the
 * first expiry, the second the period after it (0: once); the callback argument of an expiry is
 * the third caller value of the add request. Setting the "hangup" field of the device to 1 makes
 * every wait answer with the hang-up event, as the driver does when it goes away.
 */
#include "platform/clock.h"
#include "platform/device.h"
#include "platform/standin.h"
#include "platform/watched_file.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

constexpr char kName[] = "dsp";
constexpr int32_t kHangUpEvent = 0x10;
/* A waiter looks at the hang-up field this often (real time). */
constexpr int64_t kHangUpPollUsec = 20000;

struct DspTimer {
    int32_t id;
    int32_t queue;
    int32_t recordWord;
    int32_t callbackWord;
    int32_t values[3];
    bool armed;
    int64_t dueUsec;
    int64_t periodUsec;
};

struct DspDriver {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<DspTimer> timers;
    std::vector<int32_t> queues;
    int32_t nextQueue = 1;
    int32_t nextTimer = 0x100;
};
DspDriver driver;

int64_t nowUsec()
{
    struct timeval tv;
    kyru_clock_monotonic(&tv);
    return int64_t(tv.tv_sec) * 1000000 + tv.tv_usec;
}

int fail(int error)
{
    errno = error;
    return -1;
}

bool queueExists(int32_t queue)
{
    return std::find(driver.queues.begin(), driver.queues.end(), queue) != driver.queues.end();
}

DspTimer *timerOf(int32_t id)
{
    for (DspTimer &t : driver.timers)
        if (t.id == id)
            return &t;
    return nullptr;
}

int addTimer(int32_t *w)
{
    std::lock_guard<std::mutex> g(driver.lock);
    if (!queueExists(w[1]))
        return fail(EINVAL);
    DspTimer t{driver.nextTimer++, w[1], w[0], w[2], {w[3], w[4], w[5]}, false, 0, 0};
    driver.timers.push_back(t);
    w[0] = t.id;
    kyru_standin_log(kName, "ioctl 10 queue %d timer %d values %d %d %d", t.queue, t.id, w[3], w[4], w[5]);
    return 0;
}

int deleteTimer(int32_t id)
{
    std::lock_guard<std::mutex> g(driver.lock);
    auto it = std::find_if(driver.timers.begin(), driver.timers.end(), [id](const DspTimer &t) { return t.id == id; });
    if (it == driver.timers.end())
        return fail(EINVAL);
    driver.timers.erase(it);
    kyru_standin_log(kName, "ioctl 11 timer %d", id);
    driver.changed.notify_all();
    return 0;
}

int armTimer(const int32_t *w)
{
    std::lock_guard<std::mutex> g(driver.lock);
    DspTimer *t = timerOf(w[0]);
    if (!t)
        return fail(EINVAL);
    t->armed = w[3] != 0;
    t->dueUsec = nowUsec() + int64_t(std::max(w[1], 0)) * 1000;
    t->periodUsec = int64_t(std::max(w[2], 0)) * 1000;
    kyru_standin_log(kName, "ioctl 12 timer %d time %d %d en %d", w[0], w[1], w[2], w[3]);
    driver.changed.notify_all();
    return 0;
}

/* The earliest armed timer of a queue, or null. */
DspTimer *nextOf(int32_t queue)
{
    DspTimer *best = nullptr;
    for (DspTimer &t : driver.timers)
        if (t.queue == queue && t.armed && (!best || t.dueUsec < best->dueUsec))
            best = &t;
    return best;
}

int waitExpiry(int32_t *w)
{
    int32_t queue = w[0];
    std::unique_lock<std::mutex> g(driver.lock);
    for (;;) {
        if (!queueExists(queue))
            return fail(EIDRM);
        if (kyru_standin_get(kName, "hangup", 0) == 1) {
            w[0] = w[1] = w[2] = w[3] = 0;
            w[4] = kHangUpEvent;
            return queue;
        }
        int64_t waitUsec = kHangUpPollUsec;
        if (DspTimer *t = nextOf(queue)) {
            int64_t now = nowUsec();
            if (t->dueUsec <= now) {
                w[0] = t->callbackWord;
                w[1] = t->values[2];
                w[2] = t->id;
                w[3] = t->recordWord;
                w[4] = 0;
                if (t->periodUsec > 0)
                    t->dueUsec += t->periodUsec;
                else
                    t->armed = false;
                return queue;
            }
            waitUsec = std::min(waitUsec, kyru_clock_real_usec(t->dueUsec - now) + 1);
        }
        driver.changed.wait_for(g, std::chrono::microseconds(waitUsec));
        kyru_watched_look_again(); // the hang-up field may have been written while this call waited
    }
}

int addQueue()
{
    std::lock_guard<std::mutex> g(driver.lock);
    int32_t queue = driver.nextQueue++;
    driver.queues.push_back(queue);
    kyru_standin_log(kName, "ioctl 15 queue %d", queue);
    return queue;
}

int deleteQueue(const int32_t *word)
{
    std::lock_guard<std::mutex> g(driver.lock);
    int32_t queue = *word;
    auto it = std::find(driver.queues.begin(), driver.queues.end(), queue);
    if (it == driver.queues.end())
        return fail(EINVAL);
    driver.queues.erase(it);
    driver.timers.erase(std::remove_if(driver.timers.begin(), driver.timers.end(),
                                       [queue](const DspTimer &t) { return t.queue == queue; }),
                        driver.timers.end());
    kyru_standin_log(kName, "ioctl 16 queue %d", queue);
    driver.changed.notify_all();
    return 0;
}

} // namespace

int kyru_standin_dsp_ioctl(unsigned long request, void *arg)
{
    // The delete request carries the timer id itself in place of an address.
    if (request == 11)
        return deleteTimer(int32_t(reinterpret_cast<intptr_t>(arg)));
    if (request != 15 && !arg)
        return fail(EFAULT);
    int32_t *w = static_cast<int32_t *>(arg);
    switch (request) {
    case 10:
        return addTimer(w);
    case 12:
        return armTimer(w);
    case 13:
        return waitExpiry(w);
    case 15:
        return addQueue();
    case 16:
        return deleteQueue(w);
    }
    return fail(EINVAL);
}
