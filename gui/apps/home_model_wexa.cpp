// The home application of the model with Bluetooth: the hands-free device hears of the battery
// level and the signal bars, the client stops before charging mode, and the status bar shows it.
#include "gui/apps/home_model.h"
#include "gui/apps/bluetooth_client.h"

void HOME_modelNotifyBattery(int level) { bt_hfg_notify_battery(level); }

void HOME_modelNotifySignal(int bars) { bt_hfg_notify_signal(bars); }

void HOME_modelStopRadio()
{
    if (BTUI_enabledInSettings())
        BTUI_stop();
}

const char *HOME_modelRadioIcon()
{
    if (BTUI_clientStatus() != 1 || !BTUI_enabledInSettings())
        return "";
    return BTUI_deviceConnected() ? "icon_bt_connected.png" : "icon_bluetooth.png";
}
