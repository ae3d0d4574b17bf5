// Stand-in for the Bluetooth client until it lands: the client does not start.
#include "gui/apps/apps_seam.h"
#include "platform/seam.h"

KYRU_SEAM int BTUI_startClient()
{
    KYRU_SEAM_ONCE("BTUI_startClient");
    return -1;
}
KYRU_SEAM void BTUI_stopClientIfRunning() {}
