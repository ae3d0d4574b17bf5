// Stand-ins for the battery filter and the charging-mode loop until they land.
#include "gui/runtime/runtime_seam.h"
#include "platform/seam.h"

KYRU_SEAM void *PWR_chargingThread(void *)
{
    KYRU_SEAM_ONCE("PWR_chargingThread");
    return nullptr;
}
KYRU_SEAM int PWR_initialBatteryCheck(int *) { return 0; }
KYRU_SEAM void recvBatteryLevel(int millivolts) { kyru_syslog(LOG_DEBUG, "battery %d mV", millivolts); }
KYRU_SEAM void setchargingmode(int) {}
KYRU_SEAM int DRAW_blendToFrame(const char *picture, int, int, uint16_t)
{
    KYRU_SEAM_ONCE("DRAW_blendToFrame");
    kyru_syslog(LOG_DEBUG, "picture %s not drawn", picture ? picture : "");
    return -1;
}
