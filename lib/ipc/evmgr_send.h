/*
 * Sending an event to the event manager: a FifoMsg on its FIFO whose id is the event class and whose
 * words are the values followed by one flag word (clamped to 0 or 1).
 */
#pragma once
#include <cstdint>

#include "kyru/export.h"

extern "C" KYRU_API int sendEventToEvMgr(int eventClass, int count, const int32_t *values, int flag);
