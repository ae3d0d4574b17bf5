// Stand-ins for the tick tasks and the one-second work until they land: no ticks.
#include "gui/runtime/runtime_seam.h"
#include "platform/seam.h"

KYRU_SEAM void GUI_tickTasksStart() { KYRU_SEAM_ONCE("GUI_tickTasksStart"); }
KYRU_SEAM void GUI_tickOn(int) {}
KYRU_SEAM void GUI_tickOff(int) {}
KYRU_SEAM void GUI_onSecondTick() {}
