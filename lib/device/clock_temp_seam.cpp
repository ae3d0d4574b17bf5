/*
 * Time of day for the gui program's clock until the process-utilities clock lands: the host's
 * time of day, as that clock gives it when the clock device cannot be opened.
 */
#include "kyru/task.h"

#include <sys/time.h>

long lib_getCurrTimeAndDate(struct timeval *time)
{
    struct timeval now = {};
    gettimeofday(&now, nullptr);
    if (time)
        *time = now;
    return static_cast<long>(now.tv_sec);
}
