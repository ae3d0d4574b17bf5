/*
 * The two tick tasks: "onesectr" posts code 37 each second and "onetentr" code 38 every 100 ms, each
 * only while switched on. Their deadlines run on the monotonic clock (a change of the time of day
 * never stalls them) and shrink with the host's clock scale. The one-second task also watches the
 * GUI side: when more than 10 of its ticks in a row went without the one-second housekeeping, the
 * program is stopped so that the platform restarts it.
 */
#pragma once
#include <cstdint>
#include <ctime>

void GUI_tickTasksStart();
void GUI_tickOn(int code);
void GUI_tickOff(int code);
bool GUI_tickIsOn(int code);
void *GUI_secondTickTask(void *unused);
void *GUI_tenthTickTask(void *unused);

/* The watchdog: the housekeeping clears the count; the task counts after every wait. */
void GUI_clearStuckCount();
int GUI_stuckCount();
typedef void (*GuiStuckHandler)();
/* What ends the process when the GUI side is stuck (abort unless a test sets another). */
void GUI_setStuckHandler(GuiStuckHandler handler);

/* The deadline `periodNs` after `now`, nanoseconds carried into seconds. The period is 64-bit:
 * on the handset a long holds only 2.147 s of nanoseconds. */
struct timespec GUI_tickDeadline(const struct timespec &now, int64_t periodNs);
