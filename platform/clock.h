/*
 * The injectable clock. On a PC the sandbox may run time faster (KYRU_CLOCK_SCALE, a factor >= 1)
 * so that end-to-end tests of minute-long timers take seconds; tests may also install a source of
 * their own. Sleeps shrink by the same factor so that timers and clocks agree.
 */
#pragma once
#include <cstdint>
#include <sys/time.h>

/* Time of day and time since start, as the handset's clock device reports them. */
void kyru_clock_realtime(struct timeval *tv);
void kyru_clock_monotonic(struct timeval *tv);
/* Moves the time of day to `seconds` (what the clock device's set request does). */
void kyru_clock_set_realtime(int64_t seconds);
/* The scale in force (1 on the handset). */
double kyru_clock_scale();
/* Converts a handset duration into the real wait on this machine. */
int64_t kyru_clock_real_usec(int64_t handsetUsec);

typedef void (*KyruClockSource)(int monotonic, struct timeval *tv);
void kyru_clock_set_source(KyruClockSource source);
