// Stand-ins for the power-chip and battery calls until their module lands: no charger, no level.
#include "lib/calls_seam.h"
#include "platform/seam.h"

KYRU_SEAM int devicePowerCtrl(int, int)
{
    KYRU_SEAM_ONCE("devicePowerCtrl");
    return -7;
}
KYRU_SEAM int IsBatteryChargerConeccted(void)
{
    KYRU_SEAM_ONCE("IsBatteryChargerConeccted");
    return 0;
}
KYRU_SEAM int getChargingStatus(void)
{
    KYRU_SEAM_ONCE("getChargingStatus");
    return 0;
}
KYRU_SEAM int getBatteryLevel(void)
{
    KYRU_SEAM_ONCE("getBatteryLevel");
    return -1;
}
KYRU_SEAM int vibratorCtrl(int, int, int)
{
    KYRU_SEAM_ONCE("vibratorCtrl");
    return -7;
}
