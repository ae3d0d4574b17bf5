// What the device layer follows in the process: the display's count-downs, the frame tick and the
// model's display schedule; what the keypad lock keeps and the applications' busy tests; whether a
// simulated key sends DTMF. Registered before any thread can touch the display or the keypad.
#include "gui/apps/apps_seam.h"
#include "gui/device/key_input.h"
#include "gui/apps/calllog.h"
#include "gui/apps/media.h"
#include "gui/device/display_power.h"
#include "gui/device/keypad_lock.h"
#include "gui/engine/engine.h"
#include "gui/engine/regions.h"
#include "gui/runtime/battery.h"
#include "gui/runtime/keys.h"
#include "gui/runtime/power_model.h"
#include "gui/runtime/runtime.h"
#include "gui/runtime/second_work.h"
#include "gui/runtime/ticks.h"
#include "gui/services/services_seam.h"
#include "kyru/task.h"

#include <initializer_list>

namespace {

constexpr int kFrameTick = 38;

bool suspendFrameTick()
{
    if (!GUI_tickIsOn(kFrameTick))
        return false;
    GUI_tickOff(kFrameTick);
    return true;
}

void resumeFrameTick() { GUI_tickOn(kFrameTick); }

void onWake()
{
    GUI_setLastKeyTime(uint32_t(lib_getSystemClock(nullptr)));
    PWR_modelOnWake();
}

/* The lock screen covers the phone services' soft keys and prompt while they run. */
void saveCoveredScreen()
{
    if (!GUI_servicesRunning())
        return;
    GUI_saveSoftkeys();
    XSVC_savePrompt();
}

bool callUp() { return !MED_isCallIdle(); }
bool settingsBusy() { return SET_isBusy(); }
bool callLogBusy() { return LOG_isBusy(); }
bool servicesLoading() { return XSVC_isLoading(); }
bool serviceAudioPending() { return XSVC_serviceAudioPending(); }

} // namespace

void GUI_registerDeviceHooks()
{
    PwrDisplayHooks display{};
    display.stopCountdowns = GUI_stopDisplayCountdowns;
    display.keepsOffStep = PWR_modelTakeOwnOffStep;
    display.onWake = onWake;
    display.suspendFrameTick = suspendFrameTick;
    display.resumeFrameTick = resumeFrameTick;
    PWR_registerDisplayHooks(display);

    KeypadLockHooks keypad{};
    keypad.saveCoveredScreen = saveCoveredScreen;
    int n = 0;
    for (auto busy : {callUp, settingsBusy, callLogBusy, servicesLoading, serviceAudioPending})
        keypad.busy[n++] = busy;
    GUI_registerKeypadLockHooks(keypad);

    GuiKeyInputHooks keyInput{};
    keyInput.sendsDtmf = GUI_keySendsDtmf;
    GUI_registerKeyInputHooks(keyInput);
}
