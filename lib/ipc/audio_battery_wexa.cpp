/*
 * The battery level in the model with Bluetooth: the library reads the voltage from the power chip
 * itself and hands it to the gui program as a battery value on its queue.
 */
#include "kyru/audio.h"
#include "lib/ipc/audio_deps.h"

#include <cstdio>

int AUD_MT_GetBatteryLevel(void)
{
    char text[16];
    snprintf(text, sizeof text, "%d", readHwBatteryLevel());
    return SendMsgToGuiNamedQ("/var/tmp/XMLMSG", KYRU_GUI_BATTERY_VALUE, text);
}
