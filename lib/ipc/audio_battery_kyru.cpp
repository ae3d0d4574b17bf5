/*
 * The battery level in the model without Bluetooth: there is no voltage converter the library can
 * read, so the audio server is asked, and it tells the gui program.
 */
#include "kyru/audio.h"

int AUD_MT_GetBatteryLevel(void)
{
    AUD_handleEvent("AUD_GetBatteryLevel", 0, 0, 0);
    return 0;
}
