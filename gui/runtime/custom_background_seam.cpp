// Stand-in for the custom-background test of the one-second work until it lands: none is configured.
#include "gui/render/paint_deps.h"
#include "platform/seam.h"

KYRU_SEAM int DRAW_hasCustomBackground() { return 0; }
