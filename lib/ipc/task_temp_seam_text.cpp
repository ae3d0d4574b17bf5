/*
 * TEMPORARY stand-in for two process utilities (nprintf and the system clock), so that the text
 * modules and their tests link before the process utilities land on main. Delete this file when
 * the real module is merged.
 */
#include "kyru/task.h"
#include "platform/clock.h"
#include "platform/log.h"

#include <cstdarg>
#include <cstdio>

extern "C" {

KYRU_API void nprintf(const char *format, ...)
{
    char text[512];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    kyru_syslog_text(LOG_INFO, text);
}

KYRU_API long lib_getSystemClock(struct timeval *time)
{
    timeval now;
    kyru_clock_monotonic(&now);
    if (time)
        *time = now;
    return now.tv_sec;
}

} // extern "C"
