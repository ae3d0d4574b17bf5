// This model has no real-time clock: the time survives only in the clock device and the snapshot.
#include "lib/device/clock_rtc.h"

void clock_rtc_write(const struct tm &) {}
