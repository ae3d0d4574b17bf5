// The battery, display and platform-event points of the model with Bluetooth: the battery is read
// in millivolts, the display follows the idle timers alone, the dock class is not acted on, and the
// Bluetooth headset follows the headset-ring rule of the UI settings.
#include "gui/apps/bluetooth_client.h"
#include "gui/runtime/battery.h"
#include "gui/runtime/power_model.h"
#include "kyru/device.h"
#include "platform/log.h"

const BatteryScale &PWR_modelBatteryScale() { return PWR_millivoltBatteryScale(); }

int PWR_modelCorrectReading(int *) { return 0; }

bool PWR_modelMayLeaveCharging(int wrongModeCount)
{
    // On USB power alone with a wrong charging state the handset stays in charging mode.
    return wrongModeCount == 0 || getGPIOStat(KYRU_GPIO_USB) != KYRU_USB_POWER_ONLY;
}

// No offset message: the charging-mode thread drops it with the other codes it does not take.
bool PWR_modelChargingMessage(const GuiQueueItem *) { return false; }
const char *PWR_modelUncalibratedMark() { return ""; }

bool PWR_modelTakeOwnOffStep() { return false; }
void PWR_modelOnWake() {}
void PWR_modelHousekeepingTick() {}
bool PWR_modelOffStepDue() { return false; }
void PWR_modelDisplayDefault() {} // the display URI's "Default" mode does nothing here

bool GUI_modelPlatformEvent(int, int, int, int *, int *) { return false; }
void GUI_modelChargingEventInChargingMode(int) {}

void GUI_modelUiSettingsChanged(bool australian)
{
    bt_hfg_set_inband_ringtone(australian ? 0 : 1);
    if (!australian)
        kyru_syslog(LOG_DEBUG, "Enable BT inband ring");
}

void GUI_modelUiSettingsEvent() {}
