/*
 * Where setting the time reaches the real-time clock. Each model links one implementation: the
 * model with the clock chip writes it, the model without one has nothing to write.
 */
#pragma once
#include <ctime>

/* Writes `local` (the local time to keep) to the real-time clock where the model has one. */
void clock_rtc_write(const struct tm &local);
