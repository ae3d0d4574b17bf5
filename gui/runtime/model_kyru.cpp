// The steps of the model without Bluetooth: at start-up the battery calibration offset is read and
// the display power schedule set up; it has no radio client to start or stop.
#include "gui/apps/settings/settings.h"
#include "gui/runtime/battery_offset.h"
#include "gui/runtime/model_steps.h"
#include "gui/runtime/power_schedule.h"

void GUI_modelFirstStart() {}
void GUI_modelAfterEventThreads()
{
    PWR_readBatteryOffset();
    SET_setCalibrationOffsetReader(PWR_batteryCalibrationOffset); // the firmware card marks an uncalibrated one
}
void GUI_modelAfterConfiguration() { PWR_initPowerSchedule(); }
void GUI_modelActivate() {}
void GUI_modelHandOver() {}
void GUI_modelClientRetryTick() {}
void GUI_modelStopRadioClient() {}
