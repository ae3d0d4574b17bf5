/*
 * Calls of other library modules that the audio requests make, until those modules publish them in
 * their own headers. Private to the library.
 */
#pragma once
#include "kyru/export.h"

/* The GUI queue's code for a battery value (its text is the voltage in millivolts). */
#define KYRU_GUI_BATTERY_VALUE 67

KYRU_BEGIN_DECLS
/* The battery voltage in millivolts as the power chip measures it. */
KYRU_API int readHwBatteryLevel(void);
/* Posts a code and a text to the queue at path; 0, or -1 when the send failed. */
KYRU_API int SendMsgToGuiNamedQ(const char *path, int code, const char *text);
KYRU_END_DECLS
