// Stand-in for the engine's redraw marking until the dispatcher lands: nothing is repainted.
#include "gui/render/render_deps.h"
#include "platform/seam.h"

KYRU_SEAM void GUI_invalidateRegion(int) { KYRU_SEAM_ONCE("GUI_invalidateRegion"); }
