/*
 * Task-style services every process of the handset shares: threads started the way the older
 * task layer did, sleeping in 10-ms ticks, memory and logging shims, a byte checksum, and the
 * entry points older callers still link against but that no longer do anything.
 */
#include "kyru/task.h"
#include "platform/clock.h"
#include "platform/log.h"

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <pthread.h>

/* Callers keep the id in an unsigned long; it must hold the native thread id whole. */
static_assert(sizeof(pthread_t) <= sizeof(unsigned long));

namespace {

constexpr int kPrintBufferSize = 512;
constexpr int64_t kUsecPerTick = 10000;

const int zeroValue = 0;

unsigned long startThread(KyruTaskEntry entry, void *argument)
{
    if (!entry)
        return 0;
    pthread_t id;
    if (pthread_create(&id, nullptr, entry, argument) != 0)
        return 0;
    return static_cast<unsigned long>(id);
}

} // namespace

/* ---- Tasks and sleeping. The name, stack size, priority and options are labels of the older
 * task layer; threads get the default attributes. */

unsigned long SpawnTask(const char *name, KyruTaskEntry entry, int stackSize, int priority, int options)
{
    (void)name, (void)stackSize, (void)priority, (void)options;
    return startThread(entry, nullptr);
}

unsigned long SpawnTaskEx(const char *name, KyruTaskEntry entry, int stackSize, int priority, int options,
                          int extra, void *argument)
{
    (void)name, (void)stackSize, (void)priority, (void)options, (void)extra;
    return startThread(entry, argument);
}

int NU_Sleep(int ticks)
{
    // In 64 bits: a tick count of a few minutes already overflows 32-bit microseconds.
    NU_Sleep_Usec(int64_t(ticks) * kUsecPerTick);
    return 0;
}

int NU_Sleep_Usec(long long microseconds)
{
    // On a PC the sandbox may run time faster; on the handset (scale 1) this is the time asked.
    int64_t usec = kyru_clock_real_usec(microseconds);
    timespec want;
    want.tv_sec = time_t(usec / 1000000);
    want.tv_nsec = long(usec % 1000000) * 1000;
    timespec left;
    int rc;
    // A signal handler must not cut the sleep short: go on with the time that was left.
    while ((rc = nanosleep(&want, &left)) == -1 && errno == EINTR)
        want = left;
    return rc;
}

void NU_Relinquish(void) {}

void WatchdogStop(void)
{
    nprintf("### watchdogstop\n");
    exit(-1);
}

/* ---- Memory and logging. */

void *NuMalloc(size_t size) { return malloc(size); }
void *NuCalloc(size_t size) { return malloc(size); }
void NuFree(void *p) { free(p); }
void DMC_Deallocate_Memory(void *p) { free(p); }

void nprintf(const char *format, ...)
{
    if (!format)
        return;
    char text[kPrintBufferSize];
    va_list ap;
    va_start(ap, format);
    int n = vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    if (n < 0)
        return;
    // The formatted text may hold '%' from its arguments: it is logged as text, never as a format.
    kyru_syslog_text(LOG_INFO, text);
}

unsigned int cksum_n(const void *data, int length)
{
    if (!data || length <= 0)
        return 0;
    const unsigned char *bytes = static_cast<const unsigned char *>(data);
    uint32_t sum = 0;
    for (int i = 0; i < length; i++)
        sum += bytes[i];
    return sum;
}

const int *userValueGetPtr(void) { return &zeroValue; }

/* ---- Entry points kept for older callers; they have nothing left to do. */

void LD_reInit(void) {}
void LD_ringSplash(void) {}
void LD_logStatusMsg(void) {}
void dcNeedColdStart(void) {}
void LED_on(void) {}
void LED_off(void) {}
