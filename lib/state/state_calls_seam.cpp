// Stand-ins for the GUI-block calls until their module lands.
#include "lib/calls_seam.h"
#include "platform/seam.h"

KYRU_SEAM int GUI_initGGuiVarStruct(void)
{
    KYRU_SEAM_ONCE("GUI_initGGuiVarStruct");
    return 0;
}
