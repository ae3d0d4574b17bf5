// The time is kept across power-off by the power chip's real-time clock.
#include "lib/device/clock_rtc.h"
#include "kyru/device.h"

void clock_rtc_write(const struct tm &local)
{
    struct tm copy = local;
    updateRTCTime(&copy);
}
