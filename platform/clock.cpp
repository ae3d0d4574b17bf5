// Scaled and injectable clocks for host builds; the plain system clocks on the handset.
#include "platform/clock.h"
#include "kyru/build_config.h"

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <mutex>

namespace {

struct ClockState {
    std::once_flag once;
    double scale = 1.0;
    int64_t realStartUsec = 0; // time of day when the process first asked
    int64_t monoStartUsec = 0;
    // Moved by set_realtime. A mutex, not a 64-bit atomic: ARMv5 has no 64-bit atomic
    // instructions, and the library fallback would need libatomic and its own locks.
    std::mutex offsetLock;
    int64_t realOffsetUsec = 0;
    std::atomic<KyruClockSource> source{nullptr};
};
ClockState clk;

int64_t nowUsec(clockid_t id)
{
    timespec ts;
    clock_gettime(id, &ts);
    return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

void initClock()
{
    std::call_once(clk.once, [] {
#if !KYRU_TARGET
        if (const char *s = getenv("KYRU_CLOCK_SCALE")) {
            double v = strtod(s, nullptr);
            if (v >= 1.0 && v <= 10000.0)
                clk.scale = v;
        }
#endif
        clk.realStartUsec = nowUsec(CLOCK_REALTIME);
        clk.monoStartUsec = nowUsec(CLOCK_MONOTONIC);
    });
}

int64_t scaledElapsedUsec()
{
    return int64_t(double(nowUsec(CLOCK_MONOTONIC) - clk.monoStartUsec) * clk.scale);
}

int64_t realOffsetUsec()
{
    std::lock_guard<std::mutex> hold(clk.offsetLock);
    return clk.realOffsetUsec;
}

void setRealOffsetUsec(int64_t usec)
{
    std::lock_guard<std::mutex> hold(clk.offsetLock);
    clk.realOffsetUsec = usec;
}

void toTimeval(int64_t usec, timeval *tv)
{
    tv->tv_sec = usec / 1000000;
    tv->tv_usec = usec % 1000000;
}

} // namespace

void kyru_clock_set_source(KyruClockSource source) { clk.source = source; }

double kyru_clock_scale()
{
    initClock();
    return clk.scale;
}

int64_t kyru_clock_real_usec(int64_t handsetUsec)
{
    initClock();
    return clk.scale == 1.0 ? handsetUsec : int64_t(double(handsetUsec) / clk.scale);
}

void kyru_clock_realtime(timeval *tv)
{
    if (KyruClockSource s = clk.source) {
        s(0, tv);
        return;
    }
    initClock();
    int64_t base = clk.scale == 1.0 ? nowUsec(CLOCK_REALTIME) : clk.realStartUsec + scaledElapsedUsec();
    toTimeval(base + realOffsetUsec(), tv);
}

void kyru_clock_monotonic(timeval *tv)
{
    if (KyruClockSource s = clk.source) {
        s(1, tv);
        return;
    }
    initClock();
    toTimeval(scaledElapsedUsec(), tv);
}

void kyru_clock_set_realtime(int64_t seconds)
{
    initClock();
    setRealOffsetUsec(0);
    timeval now;
    kyru_clock_realtime(&now);
    setRealOffsetUsec(seconds * 1000000 - (int64_t(now.tv_sec) * 1000000 + now.tv_usec));
}
