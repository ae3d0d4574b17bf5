// Stand-in for the Bluetooth library of the model with Bluetooth until it is on this machine: the
// hands-free gateway hears nothing.
#include "gui/apps/bluetooth_client.h"
#include "platform/seam.h"

/* The Bluetooth library is not on this machine yet: nothing to tell it. */
extern "C" KYRU_SEAM int bt_hfg_set_inband_ringtone(int on)
{
    KYRU_SEAM_ONCE("bt_hfg_set_inband_ringtone");
    kyru_syslog(LOG_DEBUG, "bluetooth: in-band ring %d not set", on);
    return -1;
}
KYRU_SEAM void bt_hfg_notify_battery(int) { KYRU_SEAM_ONCE("bt_hfg_notify_battery"); }
KYRU_SEAM void bt_hfg_notify_signal(int) { KYRU_SEAM_ONCE("bt_hfg_notify_signal"); }
