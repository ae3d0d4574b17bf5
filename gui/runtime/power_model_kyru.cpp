// The battery, display and platform-event points of the model without Bluetooth. Its display
// schedule, battery scale with calibration and dock handling are added here; until then it keeps
// the behaviour of the model with Bluetooth, without the Bluetooth headset.
#include "gui/runtime/battery.h"
#include "gui/runtime/power_model.h"
#include "kyru/device.h"

const BatteryScale &PWR_modelBatteryScale() { return PWR_millivoltBatteryScale(); }

int PWR_modelCorrectReading(int *) { return 0; }

bool PWR_modelMayLeaveCharging(int wrongModeCount) { return wrongModeCount == 0 || getGPIOStat(1) != 3; }

bool PWR_modelOffStepKeepsDisplay() { return false; }
void PWR_modelOnWake() {}
void PWR_modelHousekeepingTick() {}
bool PWR_modelOffStepDue() { return false; }

bool GUI_modelPlatformEvent(int, int, int, int *, int *) { return false; }
void GUI_modelChargingEventInChargingMode(int) {}
void GUI_modelUiSettingsChanged(bool) {}
