// Stand-ins for the applications' answers to the region painters until the applications land: no
// paged settings list, no contact list window.
#include "gui/render/paint_deps.h"
#include "platform/seam.h"

KYRU_SEAM int SET_listPagePosition() { KYRU_SEAM_ONCE("SET_listPagePosition"); return -1; }
KYRU_SEAM int LOG_contactListScreen() { KYRU_SEAM_ONCE("LOG_contactListScreen"); return 0; }
KYRU_SEAM int LOG_contactListMore(int *above, int *below)
{
    KYRU_SEAM_ONCE("LOG_contactListMore");
    if (above)
        *above = 0;
    if (below)
        *below = 0;
    return 0;
}
