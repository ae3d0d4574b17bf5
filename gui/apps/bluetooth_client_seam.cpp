// Stand-in for the Bluetooth client of the model with Bluetooth until it lands: the client does
// not start and no device is connected.
#include "gui/apps/bluetooth_client.h"
#include "platform/seam.h"

KYRU_SEAM int BTUI_startClient()
{
    KYRU_SEAM_ONCE("BTUI_startClient");
    return -1;
}
KYRU_SEAM void BTUI_stopClientIfRunning() { KYRU_SEAM_ONCE("BTUI_stopClientIfRunning"); }
KYRU_SEAM void BTUI_stop() { KYRU_SEAM_ONCE("BTUI_stop"); }
KYRU_SEAM int BTUI_clientStatus()
{
    KYRU_SEAM_ONCE("BTUI_clientStatus");
    return 0;
}
KYRU_SEAM int BTUI_enabledInSettings()
{
    KYRU_SEAM_ONCE("BTUI_enabledInSettings");
    return 0;
}
KYRU_SEAM int BTUI_deviceConnected()
{
    KYRU_SEAM_ONCE("BTUI_deviceConnected");
    return 0;
}
