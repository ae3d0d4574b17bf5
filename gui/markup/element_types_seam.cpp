// Stand-ins for the inline element types until they land: elements take no width and no instance
// is registered, so text around them is painted as if they were absent.
#include "gui/render/render_deps.h"
#include "platform/seam.h"

KYRU_SEAM int WDG_inlineWidth(int, int, int) { return 0; }

KYRU_SEAM void WDG_registerInstance(LayerSurface *, int, int, int, int, int, int, int)
{
    KYRU_SEAM_ONCE("WDG_registerInstance");
}
