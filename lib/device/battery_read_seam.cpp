// Stand-in for the battery-voltage reading until the power-chip module lands: the value a failed
// reading gives.
#include "lib/ipc/audio_deps.h"
#include "platform/seam.h"

KYRU_SEAM int readHwBatteryLevel(void)
{
    KYRU_SEAM_ONCE("readHwBatteryLevel");
    return 4000;
}
