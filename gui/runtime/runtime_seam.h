/*
 * Calls of the spine into key input, the display, tick tasks, the one-second work, platform events
 * and the charging-mode loop. Their modules declare them; this header gathers them for the spine.
 */
#pragma once
#include "gui/runtime/battery.h"
#include "gui/device/display_power.h"
#include "gui/runtime/events.h"
#include "gui/runtime/keys.h"
#include "gui/runtime/second_work.h"
#include "gui/runtime/ticks.h"
