// Stand-in for the Bluetooth client and library of the model with Bluetooth until they land: the
// client does not start, no device is connected, and the hands-free gateway hears nothing.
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
/* The Bluetooth library is not on this machine yet: nothing to tell it. */
extern "C" KYRU_SEAM int bt_hfg_set_inband_ringtone(int on)
{
    KYRU_SEAM_ONCE("bt_hfg_set_inband_ringtone");
    kyru_syslog(LOG_DEBUG, "bluetooth: in-band ring %d not set", on);
    return -1;
}
KYRU_SEAM void bt_hfg_notify_battery(int) { KYRU_SEAM_ONCE("bt_hfg_notify_battery"); }
KYRU_SEAM void bt_hfg_notify_signal(int) { KYRU_SEAM_ONCE("bt_hfg_notify_signal"); }
