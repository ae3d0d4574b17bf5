// Stand-in for the card page's facts the compositor needs until the card page lands.
#include "gui/render/render_deps.h"
#include "platform/seam.h"

KYRU_SEAM int GUI_firstLineItemLine() { return 255; }
