// Stand-ins for the paint passes of the inline element types until they land: no instance is
// registered, so text around an element is painted as if it were absent.
#include "gui/markup/element_types.h"
#include "platform/seam.h"

KYRU_SEAM void WDG_registerInstance(LayerSurface *, int, int, int, int, int, int, int)
{
    KYRU_SEAM_ONCE("WDG_registerInstance");
}
KYRU_SEAM void WDG_beginPaint(ScreenRegion *) {}
KYRU_SEAM void WDG_endPaint(ScreenRegion *) {}
