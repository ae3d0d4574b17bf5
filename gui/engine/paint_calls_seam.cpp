// Stand-ins for the region painters until they land: nothing is drawn.
#include "gui/engine/paint_calls.h"
#include "platform/seam.h"

KYRU_SEAM void GUI_paintStatus(ScreenRegion *) { KYRU_SEAM_ONCE("GUI_paintStatus"); }
KYRU_SEAM void GUI_paintBody(ScreenRegion *) { KYRU_SEAM_ONCE("GUI_paintBody"); }
KYRU_SEAM void GUI_paintSoftkeys(ScreenRegion *) { KYRU_SEAM_ONCE("GUI_paintSoftkeys"); }
KYRU_SEAM void GUI_paintPromptLine(ScreenRegion *) { KYRU_SEAM_ONCE("GUI_paintPromptLine"); }
