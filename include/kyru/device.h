/*
 * Device control: the power-management chip (power channels, charger, ADC, LEDs, real-time clock)
 * and the display's power. Calls of the real-time clock exist only in the model that has one.
 */
#ifndef KYRU_DEVICE_H
#define KYRU_DEVICE_H

#include <time.h>

#include "kyru/build_config.h"
#include "kyru/export.h"

KYRU_BEGIN_DECLS

#if KYRU_BLUETOOTH
/* Sets the real-time clock from `time` (0; -1 no device or no time; -2 the chip refused). */
KYRU_API int updateRTCTime(struct tm *time);
/* Reads the real-time clock into `time` (0; -1 no device or no time; -2 the chip refused, `time`
 * unchanged). */
KYRU_API int getRTCTime(struct tm *time);
#endif

KYRU_END_DECLS

#endif
