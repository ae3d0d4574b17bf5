/*
 * The tick tasks. Each holds its own mutex except while it waits; switching a task on or off
 * takes the same mutex, so the run flag changes atomically with respect to the task. A wait that
 * had begun before the task was switched off still ends in a tick.
 *
 * Deadlines are taken on the monotonic clock: a time of day set backwards (by the user, by the
 * network or from the real-time clock) must not stall dimming, prompt expiry, battery checks or the
 * watchdog for the size of the jump. On a PC the periods shrink with the sandbox's clock scale, as
 * every other handset timer does.
 */
#include "gui/runtime/ticks.h"
#include "gui/base/gui_post.h"
#include "gui/runtime/gui_thread.h"
#include "gui/runtime/runtime.h"
#include "kyru/task.h"
#include "platform/clock.h"
#include "platform/log.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <pthread.h>

namespace {

constexpr int64_t kNsPerSec = 1000000000;
constexpr int kStuckLimit = 10;

struct TickTask {
    const char *name;
    int code;
    int64_t periodUsec; /* handset time */
    GuiThreadSlot slot;
    bool watchdog;
    pthread_mutex_t lock;
    pthread_cond_t gate;  /* signalled when the task is switched on */
    pthread_cond_t timer; /* only waited on with a deadline */
    bool run;
    bool ready;
};

TickTask secondTask = {"onesectr", GUI_MSG_TICK_1S, 1000000, GUI_TID_TIMER1, true,
                       PTHREAD_MUTEX_INITIALIZER, {}, {}, false, false};
TickTask tenthTask = {"onetentr", GUI_MSG_TICK_100MS, 100000, GUI_TID_TIMER2, false,
                      PTHREAD_MUTEX_INITIALIZER, {}, {}, false, false};

std::once_flag condsOnce;
std::once_flag startOnce;
std::atomic<int> stuckCount{0};
std::atomic<GuiStuckHandler> stuckHandler{nullptr};

void initConds(TickTask &t)
{
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pthread_cond_init(&t.gate, &attr);
    pthread_cond_init(&t.timer, &attr);
    pthread_condattr_destroy(&attr);
    t.ready = true;
}

void ensureConds()
{
    std::call_once(condsOnce, [] {
        initConds(secondTask);
        initConds(tenthTask);
    });
}

TickTask *taskOf(int code)
{
    if (code == GUI_MSG_TICK_1S)
        return &secondTask;
    if (code == GUI_MSG_TICK_100MS)
        return &tenthTask;
    return nullptr;
}

/* 64-bit: a period of 2.15 s or more does not fit a 32-bit long in nanoseconds. */
int64_t realPeriodNs(const TickTask &t)
{
    int64_t usec = kyru_clock_real_usec(t.periodUsec);
    if (usec < 1000)
        usec = 1000;
    return usec * 1000;
}

/* A clock that the sandbox runs faster is for the timers under test: the watchdog keeps the real
 * span of its ten ticks, so that a loaded test machine is not taken for a stuck GUI thread. */
int stuckLimit()
{
    double scale = kyru_clock_scale();
    return scale > 1.0 ? int(kStuckLimit * scale) : kStuckLimit;
}

void watch()
{
    int n = ++stuckCount;
    if (n <= stuckLimit())
        return;
    kyru_syslog(LOG_ERR, "Stuck(%d %d %d)\n", GUI_threadState.lastCode.load(), GUI_threadState.progress.load(),
                GUI_threadState.dispatchingCode.load());
    GuiStuckHandler h = stuckHandler;
    if (h) {
        h();
        stuckCount = 0;
        return;
    }
    abort(); // the platform restarts the program
}

void *runTask(TickTask &t)
{
    ensureConds();
    GUI_recordThreadId(t.slot);
    pthread_mutex_lock(&t.lock);
    for (;;) {
        while (!t.run)
            pthread_cond_wait(&t.gate, &t.lock);
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        timespec deadline = GUI_tickDeadline(now, realPeriodNs(t));
        int rc = 0;
        while (rc != ETIMEDOUT)
            rc = pthread_cond_timedwait(&t.timer, &t.lock, &deadline); // nothing signals it: only the deadline ends it
        int queue = GUI_queueDescriptor();
        SendQ(queue, t.code, nullptr);
        // Without a queue (the program is stopping) nobody is there to handle a second.
        if (t.watchdog && queue >= 0)
            watch();
    }
    return nullptr;
}

} // namespace

timespec GUI_tickDeadline(const timespec &now, int64_t periodNs)
{
    timespec d;
    d.tv_sec = time_t(now.tv_sec + periodNs / kNsPerSec);
    int64_t nsec = now.tv_nsec + periodNs % kNsPerSec;
    if (nsec >= kNsPerSec) {
        nsec -= kNsPerSec;
        d.tv_sec++;
    }
    d.tv_nsec = long(nsec);
    return d;
}

void *GUI_secondTickTask(void *) { return runTask(secondTask); }
void *GUI_tenthTickTask(void *) { return runTask(tenthTask); }

void GUI_tickTasksStart()
{
    std::call_once(startOnce, [] {
        ensureConds();
        SpawnTask("onesectr", GUI_secondTickTask, 8192, 0, 0);
        SpawnTask("onetentr", GUI_tenthTickTask, 8192, 0, 0);
    });
}

void GUI_tickOn(int code)
{
    TickTask *t = taskOf(code);
    if (!t)
        return;
    ensureConds();
    pthread_mutex_lock(&t->lock);
    t->run = true;
    pthread_cond_signal(&t->gate);
    pthread_mutex_unlock(&t->lock);
}

void GUI_tickOff(int code)
{
    TickTask *t = taskOf(code);
    if (!t)
        return;
    pthread_mutex_lock(&t->lock);
    t->run = false;
    pthread_mutex_unlock(&t->lock);
}

bool GUI_tickIsOn(int code)
{
    TickTask *t = taskOf(code);
    if (!t)
        return false;
    pthread_mutex_lock(&t->lock);
    bool on = t->run;
    pthread_mutex_unlock(&t->lock);
    return on;
}

void GUI_clearStuckCount() { stuckCount = 0; }
int GUI_stuckCount() { return stuckCount; }
void GUI_setStuckHandler(GuiStuckHandler handler) { stuckHandler = handler; }
