// The battery, display and platform-event points of the model without Bluetooth. The battery is
// read through the audio server on a scale of its own and corrected by the handset's calibration
// offset; a full charge in charging mode asks the audio server to calibrate; the display follows
// the power schedule on external power, which the dock gives as the charger does.
#include "gui/apps/audio_path.h"
#include "gui/runtime/battery_offset.h"
#include "gui/device/display_power.h"
#include "gui/runtime/events.h"
#include "gui/runtime/gui_queue.h"
#include "gui/runtime/power_model.h"
#include "gui/runtime/power_schedule.h"
#include "kyru/audio.h"
#include "kyru/device.h"
#include "kyru/settings.h"
#include "platform/field.h"
#include "platform/log.h"

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

constexpr unsigned kMfgBatteryOffset = 16;
constexpr int kLitDisplayCorrection = 20; /* a lit display draws the reading down */
constexpr int kChargingFull = 5;
constexpr int kClassDock = 0x10;
constexpr int kDockAttached = 0;
constexpr int kDockDetached = 1;
constexpr int kPromptDock = 0x70005;
constexpr int kPhraseDocked = 5843;   // "Docking connected!"
constexpr int kPhraseUndocked = 5844; // "Docking disconnected!"
constexpr int kVibratorDevice = 21;

/* One word: written by main before the readers start, later only by the charging-mode thread. */
std::atomic<int> batteryOffset{0};

/* Keeps a corrected reading inside int: anything that far out is refused as out of range anyway. */
int saturate(long long value)
{
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return int(value);
}

} // namespace

int PWR_batteryCalibrationOffset() { return batteryOffset; }

void PWR_setBatteryCalibrationOffset(int offset) { batteryOffset = offset; }

void PWR_readBatteryOffset()
{
    int32_t offset = 0;
    if (getMfgInfoElem(kMfgBatteryOffset, &offset) != 1) {
        kyru_syslog(LOG_ERR, "reading battery offset failed\n");
        offset = 0;
    }
    batteryOffset = offset;
}

int PWR_parseBatteryOffset(const char *text, int bytes)
{
    if (!text || bytes <= 0)
        return 0;
    char number[32];
    kyru_field_get(number, sizeof number, text, size_t(bytes));
    // Parsed as atoi would, but a number too large for an offset saturates instead of being undefined.
    long long value = strtoll(number, nullptr, 10);
    return saturate(value);
}

const BatteryScale &PWR_modelBatteryScale()
{
    static const BatteryScale audioServerScale = {
        53701, 56799, // accepted readings
        54700,        // the average of the first six, without charger, shuts down below
        800,          // largest accepted jump
        55000,        // shutdown watch below
        56000,        // slow charge above
        55959,        // slow charge ends when more than 5 of 10 are above
        4,            // shutdown-watch readings during a call
        55041,        // shutdown when more than half of the watch readings are below
        {
            {55100, 55180, 55225, 55300, 1, 1},
            {55250, 55320, 55450, 55550, 1, 1},
            {55400, 55500, 55650, 55750, 5, 2},
            {55700, 55800, 55850, 55950, 10, 2},
            {55900, 56000, 56050, 56150, 20, 4},
            {56400, 56600, 56250, 56600, 20, 4},
        },
    };
    return audioServerScale;
}

int PWR_modelCorrectReading(int *reading)
{
    int offset = batteryOffset;
    long long corrected = *reading;
    if (PWR_displayState() == DISPLAY_STATE_ON)
        corrected += kLitDisplayCorrection;
    corrected += offset;
    *reading = saturate(corrected);
    return offset;
}

// The power key's long press always gives the screen back to the GUI.
bool PWR_modelMayLeaveCharging(int) { return true; }

bool PWR_modelChargingMessage(const GuiQueueItem *item)
{
    if (!item || item->code != GUI_MSG_BATTERY_OFFSET)
        return false;
    int offset = PWR_parseBatteryOffset(item->text, item->textBytes);
    batteryOffset = offset;
    kyru_syslog(LOG_ERR, "Battery offset updated:%d\n", offset);
    return true;
}

const char *PWR_modelUncalibratedMark() { return batteryOffset == 0 ? "*" : ""; }

bool PWR_modelTakeOwnOffStep() { return PWR_scheduleKeepsDisplayLit(); }
void PWR_modelOnWake() { PWR_scheduleReloadCountdown(); }

void PWR_modelHousekeepingTick()
{
    if (PWR_externalPower())
        PWR_powerScheduleTick();
}

bool PWR_modelOffStepDue() { return PWR_scheduleOffStepDue(); }
void PWR_modelDisplayDefault() { PWR_displayScheduleDefault(); }

/* The dock brings its speaker and external power: the audio goes to its speaker and the display
 * follows the power schedule as on the charger. */
bool GUI_modelPlatformEvent(int eventClass, int state, int initFlag, int *promptId, int *phrase)
{
    if (eventClass != kClassDock)
        return false;
    if (state == kDockAttached) {
        devicePowerCtrl(kVibratorDevice, 0); // a docked handset does not buzz on the desk
        AP_setDocked(1);
        AP_selectDockSpeaker();
        kyru_syslog(LOG_NOTICE, "Docking Attached:%d\n", initFlag);
        PWR_logChargerEvent();
        GUI_setChargerConnected(true);
        PWR_powerDownOnAc();
        *promptId = kPromptDock;
        *phrase = kPhraseDocked;
    } else if (state == kDockDetached) {
        AP_setDocked(0);
        AP_leaveDockPath();
        kyru_syslog(LOG_NOTICE, "Docking deAttached:%d\n", initFlag);
        PWR_logChargerEvent();
        GUI_setChargerConnected(false);
        PWR_cancelPowerDownOnAc();
        *promptId = kPromptDock;
        *phrase = kPhraseUndocked;
    } else {
        kyru_syslog(LOG_ERR, "Docking Wrong State\n");
    }
    return true;
}

void GUI_modelChargingEventInChargingMode(int state)
{
    if (state == kChargingFull)
        AUD_MT_CalibrateBatteryLevel();
}

// Only the headset-ring rule applies here; there is no radio ring setting to follow.
void GUI_modelUiSettingsChanged(bool) {}

void GUI_modelUiSettingsEvent() { PWR_loadPowerSchedule(); }
