/*
 * Calls of other library modules that the audio requests make, until those modules publish them in
 * their own headers. Private to the library.
 */
#pragma once
#include "kyru/export.h"
#include "kyru/guimsg.h"

/* The GUI queue's code for a battery value (its text is the voltage in millivolts). */
#define KYRU_GUI_BATTERY_VALUE 67

KYRU_BEGIN_DECLS
/* The battery voltage in millivolts as the power chip measures it. */
KYRU_API int readHwBatteryLevel(void);
KYRU_END_DECLS
