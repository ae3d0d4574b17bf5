// Stand-in for the Bluetooth client until it lands: the client does not start.
#include "gui/apps/apps_seam.h"
#include "platform/seam.h"

KYRU_SEAM int BTUI_startClient()
{
    KYRU_SEAM_ONCE("BTUI_startClient");
    return -1;
}
KYRU_SEAM void BTUI_stopClientIfRunning() { KYRU_SEAM_ONCE("BTUI_stopClientIfRunning"); }
KYRU_SEAM void BTUI_stop() { KYRU_SEAM_ONCE("BTUI_stop"); }
/* The Bluetooth library is not on this machine yet: nothing to tell it. */
extern "C" KYRU_SEAM int bt_hfg_set_inband_ringtone(int on)
{
    KYRU_SEAM_ONCE("bt_hfg_set_inband_ringtone");
    kyru_syslog(LOG_DEBUG, "bluetooth: in-band ring %d not set", on);
    return -1;
}
