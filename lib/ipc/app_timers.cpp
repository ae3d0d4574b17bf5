/*
 * Application timers: any number of one-shot or periodic timers in caller-owned blocks. Running
 * timers sit on one delta list per process and share the real-time interval timer, which is always
 * armed for the nearest expiry. A small thread arms the interval timer; SIGALRM only wakes the
 * expiry thread, which runs the expirations and calls the routines, because the expiration work
 * takes the delta-list lock and a signal handler that takes a lock deadlocks against the thread it
 * interrupted.
 *
 * Deltas are measured on the monotonic clock, so a change of the time of day moves no timer.
 */
#include "kyru/task.h"
#include "kyru/timers.h"
#include "platform/clock.h"
#include "platform/log.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <pthread.h>
#include <semaphore.h>
#include <sys/time.h>

namespace {

struct TimerModule {
    /* Guarded by TM_Process_Protect_Mut. */
    TimerNode *TM_Active_Timers_List = nullptr;
    int TM_Active_List_Busy = 0;
    unsigned int TM_Timer_Start = 0;
    /* Guarded by TM_Created_List_Protect_Mut. */
    TmListLinks *TM_Created_Timers_List = nullptr;
    unsigned int TM_Total_Timers = 0;
    /* The arming record, guarded by armLock (taken inside TM_Process_Protect_Mut, never around it). */
    unsigned int gTMInterval = 0;
    struct timeval gTMTimeVal {};
    pthread_mutex_t armLock = PTHREAD_MUTEX_INITIALIZER;

    pthread_mutex_t TM_Process_Protect_Mut = PTHREAD_MUTEX_INITIALIZER;
    pthread_mutex_t TM_Created_List_Protect_Mut = PTHREAD_MUTEX_INITIALIZER;
    sem_t msq_count;
    sem_t alarmCount; /* posted by the SIGALRM handler */
    pthread_t armingThread{};
    pthread_t expiryThread{};
    pthread_mutex_t lifeLock = PTHREAD_MUTEX_INITIALIZER; /* serialises start and removal */
    bool running = false;
    std::atomic<bool> stopping{false};
};
TimerModule timers;

/* ---- Clock and interval timer. */

int64_t monotonicUsec(const struct timeval &tv) { return int64_t(tv.tv_sec) * 1000000 + tv.tv_usec; }

struct timeval monotonicNow()
{
    struct timeval tv;
    kyru_clock_monotonic(&tv);
    return tv;
}

/* The real wait for a handset interval, rounded up so that the interval has passed on the
 * (possibly scaled) clock when the signal comes. */
int64_t realWaitUsec(unsigned int intervalMs)
{
    int64_t handset = int64_t(intervalMs) * 1000;
    if (kyru_clock_scale() == 1.0)
        return handset;
    return kyru_clock_real_usec(handset) + 1;
}

void armIntervalTimer(unsigned int intervalMs)
{
    int64_t real = intervalMs ? realWaitUsec(intervalMs) : 0;
    struct itimerval value {};
    value.it_value.tv_sec = time_t(real / 1000000);
    value.it_value.tv_usec = suseconds_t(real % 1000000);
    if (setitimer(ITIMER_REAL, &value, nullptr) != 0)
        kyru_syslog(LOG_ERR, "TM: setitimer failed, errno %d", errno);
}

/* Time left of the armed interval; the arming lock is held. */
unsigned int remainingLocked()
{
    if (timers.gTMInterval == 0)
        return 0;
    int64_t now = monotonicUsec(monotonicNow());
    int64_t armed = monotonicUsec(timers.gTMTimeVal);
    if (now < armed)
        return 0;
    int64_t elapsedMs = (now - armed) / 1000;
    return elapsedMs >= int64_t(timers.gTMInterval) ? 0 : timers.gTMInterval - unsigned(elapsedMs);
}

/* How much of the head's delta has run since TM_Timer_Start was last set. A signal that comes
 * before the interval has run (one left over from an earlier arming) counts only what has really
 * passed, so it can never expire a timer early. */
unsigned int elapsedOfArming()
{
    unsigned int left = getRemainingTime();
    return timers.TM_Timer_Start > left ? timers.TM_Timer_Start - left : 0;
}

void semWaitRetried(sem_t *sem)
{
    while (sem_wait(sem) != 0 && errno == EINTR) {
    }
}

/* ---- Lists. */

void lockProcess() { pthread_mutex_lock(&timers.TM_Process_Protect_Mut); }
void unlockProcess() { pthread_mutex_unlock(&timers.TM_Process_Protect_Mut); }

bool isCreated(const AppTimer *timer) { return timer && timer->marker == TM_TIMER_MARKER; }

void insertBefore(TimerNode *node, TimerNode *at)
{
    node->next = at;
    node->previous = at->previous;
    at->previous->next = node;
    at->previous = node;
}

/* A restart after an expiry uses the reschedule time; a one-shot timer has none, so it runs its
 * initial time again rather than a time of 0 that no interval timer would ever be armed for. */
unsigned int startTimeOf(const AppTimer *timer)
{
    if (timer->count != 0 && timer->rescheduleTime != 0)
        return timer->rescheduleTime;
    return timer->initialTime;
}

/* Takes the due head off the list under the lock; returns its routine and id to call outside it. */
bool takeDueHead(TmExpirationRoutine *routine, unsigned int *id)
{
    TimerNode *head = timers.TM_Active_Timers_List;
    if (!head || head->delta != 0)
        return false;
    AppTimer *timer = head->owner;
    timer->enabled = 0;
    timer->count++;
    *routine = timer->routine;
    *id = timer->id;
    TM_Stop_Timer(head);
    if (timer->rescheduleTime != 0) {
        timer->enabled = 1;
        TM_Start_Timer(&timer->node, timer->rescheduleTime);
    }
    return true;
}

/* ---- Signal and threads. */

void noteAlarm(int)
{
    int saved = errno;
    sem_post(&timers.alarmCount); // async-signal-safe; the expiry thread does the rest
    errno = saved;
}

void *expiryThreadBody(void *)
{
    for (;;) {
        semWaitRetried(&timers.alarmCount);
        if (timers.stopping)
            break;
        // Signals that came together are one expiration pass: it looks at the clock anyway.
        while (sem_trywait(&timers.alarmCount) == 0) {
        }
        TM_Timer_Expiration(SIGALRM);
    }
    return nullptr;
}

bool installAlarmHandler()
{
    struct sigaction action {};
    action.sa_handler = noteAlarm;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return sigaction(SIGALRM, &action, nullptr) == 0;
}

bool startThreads()
{
    sem_init(&timers.msq_count, 0, 0);
    sem_init(&timers.alarmCount, 0, 0);
    timers.stopping = false;
    if (pthread_create(&timers.armingThread, nullptr, TM_MSQ_Read, nullptr) != 0) {
        kyru_syslog(LOG_ERR, "TM: cannot start the arming thread, errno %d", errno);
        return false;
    }
    if (pthread_create(&timers.expiryThread, nullptr, expiryThreadBody, nullptr) != 0) {
        kyru_syslog(LOG_ERR, "TM: cannot start the expiry thread, errno %d", errno);
        timers.stopping = true;
        sem_post(&timers.msq_count);
        pthread_join(timers.armingThread, nullptr);
        return false;
    }
    return true;
}

/* A thread removing the service from inside an expiration routine cannot wait for itself. */
void endThread(pthread_t thread)
{
    if (pthread_equal(thread, pthread_self()))
        pthread_detach(thread);
    else
        pthread_join(thread, nullptr);
}

} // namespace

/* ---- Start and removal. */

long TM_Initialize(void)
{
    pthread_mutex_lock(&timers.TM_Created_List_Protect_Mut);
    timers.TM_Created_Timers_List = nullptr;
    timers.TM_Total_Timers = 0;
    pthread_mutex_unlock(&timers.TM_Created_List_Protect_Mut);

    lockProcess();
    timers.TM_Active_Timers_List = nullptr;
    timers.TM_Active_List_Busy = 0;
    timers.TM_Timer_Start = 0;
    unlockProcess();

    if (!installAlarmHandler())
        kyru_syslog(LOG_ERR, "TM: cannot install the SIGALRM handler, errno %d", errno);
    pthread_mutex_lock(&timers.lifeLock);
    if (!timers.running)
        timers.running = startThreads();
    pthread_mutex_unlock(&timers.lifeLock);

    pthread_mutex_lock(&timers.armLock);
    timers.gTMTimeVal = monotonicNow();
    timers.gTMInterval = 0;
    pthread_mutex_unlock(&timers.armLock);
    return lib_getSystemClock(nullptr);
}

void TM_Remove(void)
{
    pthread_mutex_lock(&timers.lifeLock);
    if (timers.running) {
        timers.stopping = true;
        sem_post(&timers.msq_count);
        sem_post(&timers.alarmCount);
        endThread(timers.armingThread);
        endThread(timers.expiryThread);
        timers.running = false;
        pthread_mutex_lock(&timers.armLock);
        timers.gTMInterval = 0;
        armIntervalTimer(0);
        pthread_mutex_unlock(&timers.armLock);
    }
    pthread_mutex_unlock(&timers.lifeLock);
}

/* ---- Timer blocks. */

int TM_Create_Timer(AppTimer *timer, const char *name, TmExpirationRoutine routine, unsigned int id,
                    unsigned int initialTime, unsigned int rescheduleTime, int enable)
{
    if (!timer)
        return TM_NOT_A_TIMER;
    if (!routine)
        return TM_NO_ROUTINE;
    if (enable != 0 && enable != 1)
        return TM_BAD_ENABLE;
    if (initialTime == 0)
        return TM_ZERO_TIME;

    memset(timer->name, 0, sizeof timer->name);
    if (name)
        strncpy(timer->name, name, 6);
    timer->routine = routine;
    timer->id = id;
    timer->enabled = 0;
    timer->count = 0;
    timer->initialTime = initialTime;
    timer->rescheduleTime = rescheduleTime;
    timer->node = TimerNode{0, timer, nullptr, nullptr};
    timer->marker = TM_TIMER_MARKER;

    pthread_mutex_lock(&timers.TM_Created_List_Protect_Mut);
    CSC_Place_On_List(&timers.TM_Created_Timers_List, &timer->links);
    timers.TM_Total_Timers++;
    pthread_mutex_unlock(&timers.TM_Created_List_Protect_Mut);

    return enable == 1 ? TM_Control_Timer(timer, 1) : 0;
}

int TM_Control_Timer(AppTimer *timer, int enable)
{
    if (!timer)
        return TM_NOT_A_TIMER;
    lockProcess();
    int result = 0;
    if (!isCreated(timer)) {
        result = TM_NOT_A_TIMER;
    } else if (enable != 0 && enable != 1) {
        result = TM_BAD_ENABLE;
    } else if (enable == 1 && !timer->enabled) {
        timer->enabled = 1;
        TM_Start_Timer(&timer->node, startTimeOf(timer));
    } else if (enable == 0 && timer->enabled) {
        TM_Stop_Timer(&timer->node);
        timer->enabled = 0;
    }
    unlockProcess();
    return result;
}

int TM_Reset_Timer(AppTimer *timer, TmExpirationRoutine routine, unsigned int initialTime,
                   unsigned int rescheduleTime, int enable)
{
    if (!timer)
        return TM_NOT_A_TIMER;
    lockProcess();
    int result = 0;
    if (!isCreated(timer))
        result = TM_NOT_A_TIMER;
    else if (!routine)
        result = TM_NO_ROUTINE;
    else if (enable != 0 && enable != 1)
        result = TM_BAD_ENABLE;
    else if (initialTime == 0)
        result = TM_ZERO_TIME;
    else if (timer->enabled)
        result = TM_STILL_ENABLED;
    if (result == 0) {
        timer->routine = routine;
        timer->initialTime = initialTime;
        timer->rescheduleTime = rescheduleTime;
        timer->count = 0;
    }
    unlockProcess();
    if (result == 0 && enable == 1)
        result = TM_Control_Timer(timer, 1);
    return result;
}

int TM_Delete_Timer(AppTimer *timer)
{
    if (!timer)
        return TM_NOT_A_TIMER;
    lockProcess();
    int result = 0;
    if (!isCreated(timer))
        result = TM_NOT_A_TIMER;
    else if (timer->enabled)
        result = TM_STILL_ENABLED;
    else
        timer->marker = 0; // from here on no other call takes the block for a timer
    unlockProcess();
    if (result != 0)
        return result;

    pthread_mutex_lock(&timers.TM_Created_List_Protect_Mut);
    CSC_Remove_From_List(&timers.TM_Created_Timers_List, &timer->links);
    timers.TM_Total_Timers--;
    pthread_mutex_unlock(&timers.TM_Created_List_Protect_Mut);
    return 0;
}

/* ---- The delta list. */

void TM_Start_Timer(TimerNode *node, unsigned int time)
{
    if (!node)
        return;
    // A delta of 0 at the head would never arm the interval timer: the shortest wait is 1 ms.
    if (time == 0)
        time = 1;
    TimerNode *head = timers.TM_Active_Timers_List;
    if (!head) {
        node->next = node->previous = node;
        node->delta = time;
        timers.TM_Active_Timers_List = node;
        timers.TM_Timer_Start = time;
        TM_Enable_Timer(time);
        return;
    }

    if (!timers.TM_Active_List_Busy) {
        unsigned int elapsed = elapsedOfArming();
        head->delta = head->delta > elapsed ? head->delta - elapsed : 0;
        timers.TM_Timer_Start = getRemainingTime();
    }

    TimerNode *at = head;
    bool placed = false;
    do {
        if (time < at->delta) {
            at->delta -= time;
            insertBefore(node, at);
            if (at == head)
                timers.TM_Active_Timers_List = node;
            placed = true;
            break;
        }
        time -= at->delta;
        at = at->next;
    } while (at != head);
    if (!placed)
        insertBefore(node, head); // the end of a circular list is just before its head
    node->delta = time;

    if (!timers.TM_Active_List_Busy && timers.TM_Active_Timers_List->delta <= timers.TM_Timer_Start) {
        timers.TM_Timer_Start = timers.TM_Active_Timers_List->delta;
        if (timers.TM_Timer_Start != 0)
            TM_Adjust_Timer(timers.TM_Timer_Start);
    }
}

void TM_Stop_Timer(TimerNode *node)
{
    TimerNode *head = timers.TM_Active_Timers_List;
    if (!node || !head || !node->next)
        return;
    if (node->next == node) {
        timers.TM_Active_Timers_List = nullptr;
    } else {
        if (node->next != head)
            node->next->delta += node->delta;
        node->previous->next = node->next;
        node->next->previous = node->previous;
        if (head == node)
            timers.TM_Active_Timers_List = node->next;
    }
    node->next = node->previous = nullptr;
}

/* ---- The interval timer. */

unsigned int TM_Read_Timer(void) { return getRemainingTime(); }

unsigned int getRemainingTime(void)
{
    pthread_mutex_lock(&timers.armLock);
    unsigned int left = remainingLocked();
    pthread_mutex_unlock(&timers.armLock);
    return left;
}

void TM_Enable_Timer(unsigned int time)
{
    pthread_mutex_lock(&timers.armLock);
    timers.gTMInterval = time;
    timers.gTMTimeVal = monotonicNow();
    pthread_mutex_unlock(&timers.armLock);
    sem_post(&timers.msq_count);
}

void TM_Adjust_Timer(unsigned int time)
{
    if (time < getRemainingTime())
        TM_Enable_Timer(time);
}

void setGSetITimer(void)
{
    pthread_mutex_lock(&timers.armLock);
    timers.gTMTimeVal = monotonicNow();
    pthread_mutex_unlock(&timers.armLock);
}

void *TM_MSQ_Read(void *)
{
    for (;;) {
        semWaitRetried(&timers.msq_count);
        if (timers.stopping)
            break;
        // The arming time is taken just before the interval timer starts, so the clock never
        // shows less time left than the interval timer has.
        pthread_mutex_lock(&timers.armLock);
        timers.gTMTimeVal = monotonicNow();
        armIntervalTimer(timers.gTMInterval);
        pthread_mutex_unlock(&timers.armLock);
    }
    return nullptr;
}

void TM_Timer_Expiration(int)
{
    lockProcess();
    timers.TM_Active_List_Busy = 1;
    if (TimerNode *head = timers.TM_Active_Timers_List) {
        unsigned int elapsed = elapsedOfArming();
        head->delta = head->delta > elapsed ? head->delta - elapsed : 0;
    }
    setGSetITimer();
    unlockProcess();

    for (;;) {
        TmExpirationRoutine routine = nullptr;
        unsigned int id = 0;
        lockProcess();
        bool due = takeDueHead(&routine, &id);
        unlockProcess();
        if (!due)
            break;
        // Outside the lock, so that a routine may start, stop or reset timers.
        routine(id);
    }

    lockProcess();
    setGSetITimer();
    timers.TM_Active_List_Busy = 0;
    if (TimerNode *head = timers.TM_Active_Timers_List) {
        timers.TM_Timer_Start = head->delta ? head->delta : 1;
        TM_Enable_Timer(timers.TM_Timer_Start);
    } else {
        pthread_mutex_lock(&timers.armLock);
        timers.gTMInterval = 0;
        pthread_mutex_unlock(&timers.armLock);
    }
    unlockProcess();
}

void TM_System_Protect(void) { lockProcess(); }

void TM_System_Unprotect(void) { unlockProcess(); }

/* ---- The created list. */

void CSC_Place_On_List(TmListLinks **list, TmListLinks *element)
{
    if (!list || !element)
        return;
    if (!*list) {
        element->next = element->previous = element;
        *list = element;
        return;
    }
    TmListLinks *at = *list;
    element->previous = at;
    element->next = at->next;
    at->next->previous = element;
    at->next = element;
}

void CSC_Remove_From_List(TmListLinks **list, TmListLinks *element)
{
    if (!list || !element || !*list)
        return;
    if (element->next == element) {
        if (*list == element)
            *list = nullptr;
    } else {
        element->previous->next = element->next;
        element->next->previous = element->previous;
        if (*list == element)
            *list = element->previous;
    }
    element->next = element->previous = nullptr;
}
