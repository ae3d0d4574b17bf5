/*
 * The display's power state and brightness. `screensaver` dims, switches off and wakes the
 * display for every thread that asks (keypad, GUI, charging mode, event reader), one at a time
 * under the display mutex, and publishes the state in the GUI block for the other processes. The
 * brightness goes to the frame-buffer driver with a few retries, since the driver may be busy
 * right after the panel wakes. What the display follows above it (count-downs, the frame tick,
 * the battery, the model's schedule) comes through the hooks the process registers.
 */
#include "gui/device/display_power.h"
#include "gui/device/battery_poll.h"
#include "kyru/device.h"
#include "kyru/settings.h"
#include "kyru/shstruct.h"
#include "kyru/task.h"
#include "kyru/guimsg.h"
#include "kyru/guivar.h"
#include "kyru/callctl.h"
#include "kyru/fifo.h"
#include "kyru/initclient.h"
#include "kyru/status.h"
#include "platform/log.h"

#include <atomic>
#include <cstring>
#include <ctime>
#include <mutex>
#include <sys/time.h>

namespace {

constexpr int kDisplayStateOffset = 6; /* GGuiVar byte the requested state is published in */
constexpr int kDimLevel = 20;
constexpr int kBrightnessTries = 10;
constexpr int kBacklightTries = 10;
constexpr int kRetryTicks = 10; /* 100 ms */

struct DisplayModule {
    std::mutex lock;
    std::atomic<int> state{DISPLAY_STATE_ON};
    std::atomic<int> brightness{-1}; /* -1 until a setting is stored */
    bool tenthTickWasOn = false;     /* switched off by the off state, to come back at the wake */
    PwrDisplayHooks hooks{};
};
DisplayModule display;

void publishState(int requested)
{
    uint8_t value = uint8_t(requested);
    setGGuiVarVal(KYRU_VAL_BYTE, kDisplayStateOffset, &value);
}

void logWakeTime()
{
    timeval tv{};
    lib_getCurrTimeAndDate(&tv);
    time_t t = tv.tv_sec;
    struct tm now;
    localtime_r(&t, &now);
    kyru_syslog(LOG_DEBUG, "<-|screensaver[off] cbl[%d] BatteryChecking at %d/%d/%d %d:%d:%d \n", getBatteryLevel(),
                now.tm_mon + 1, now.tm_mday, now.tm_year % 100, now.tm_hour, now.tm_min, now.tm_sec);
}

/* The key backlight follows the configured backlight option; the switch may need a few tries. */
void keyBacklightOn()
{
    UISettings ui;
    memset(&ui, 0, sizeof ui);
    if (getUISettings(&ui) != 1 || ui.backlightOn != 1)
        return;
    int left = kBacklightTries;
    while (left > 0 && devicePowerCtrl(KYRU_POWER_CHANNEL_KEY_BACKLIGHT, 1) != 0) {
        left--;
        if (left > 0)
            NU_Sleep(kRetryTicks);
    }
    kyru_syslog(LOG_INFO, "Key backlight on %d\n", left);
}

void dim()
{
    PWR_setBrightness(-1);
    kyru_syslog(LOG_NOTICE, "->dim\n");
    SK_Notify_LCD_State_Change(0);
    display.state = DISPLAY_STATE_DIMMED;
}

void switchOff(int state)
{
    if (state == SCREEN_OFF && display.hooks.keepsOffStep && display.hooks.keepsOffStep())
        return;
    if (state == SCREEN_OFF_NOW)
        display.state = DISPLAY_STATE_OFF;
    setUIActiveStatus(0);
    if (display.hooks.suspendFrameTick && display.hooks.suspendFrameTick())
        display.tenthTickWasOn = true;
    kyru_syslog(LOG_NOTICE, "Turn off LCD\n");
}

void wake()
{
    if (display.hooks.onWake)
        display.hooks.onWake();
    int state = display.state;
    if (state == DISPLAY_STATE_ON)
        return;
    kyru_syslog(LOG_NOTICE, "Turn on LCD %d\n", state);
    SK_Notify_LCD_State_Change(1);
    display.state = DISPLAY_STATE_ON;
    logWakeTime();
    PWR_setBrightness(PWR_getBrightness());
    PWR_pollBatteryLevel();
    setUIActiveStatus(1);
    keyBacklightOn();
    if (display.tenthTickWasOn) {
        display.tenthTickWasOn = false;
        if (display.hooks.resumeFrameTick)
            display.hooks.resumeFrameTick();
    }
}

} // namespace

void PWR_registerDisplayHooks(const PwrDisplayHooks &hooks)
{
    std::lock_guard<std::mutex> g(display.lock);
    display.hooks = hooks;
}

void screensaver(int state)
{
    std::lock_guard<std::mutex> g(display.lock);
    if (display.hooks.stopCountdowns)
        display.hooks.stopCountdowns();
    if (state == SCREEN_DIM)
        dim();
    else if (state == SCREEN_OFF || state == SCREEN_OFF_NOW)
        switchOff(state);
    if (state >= SCREEN_DIM && state <= SCREEN_OFF_NOW)
        PWR_pollBatteryLevel();
    if (state == SCREEN_WAKE)
        wake();
    publishState(state);
}

int PWR_displayState() { return display.state; }

void PWR_countDisplayState()
{
    std::lock_guard<std::mutex> g(display.lock);
    int state = display.state;
    if (state != DISPLAY_STATE_ON && state < 1000000)
        display.state = state + 1;
}

int PWR_getBrightness()
{
    int b = display.brightness;
    if (b >= 0)
        return b;
    // Nothing stored yet: the configured brightness is what the settings would have stored.
    GlobalModeSettings gm;
    memset(&gm, 0, sizeof gm);
    getGlobalModeSettings(&gm);
    return gm.brightness;
}

int PWR_setBrightness(int brightness)
{
    int level = kDimLevel;
    if (brightness != -1) {
        display.brightness = brightness;
        level = brightness * 12 + 60;
    }
    int rc = 0;
    for (int left = kBrightnessTries - 1; left >= 0; left--) {
        rc = lcmPowerCtrl(KYRU_LCM_BRIGHTNESS, level);
        if (rc == 0) {
            kyru_syslog(LOG_ERR, "set LCD %d\n", brightness);
            return 0;
        }
        kyru_syslog(LOG_ERR, " %d set LCD failed(%d/%d)\n", left, brightness, rc);
        NU_Sleep(kRetryTicks);
    }
    return rc;
}

void DRAW_invertRgb(uint8_t *triple)
{
    if (!triple)
        return;
    for (int i = 0; i < 3; i++)
        triple[i] = uint8_t(~triple[i]);
}

void PWR_resetDisplayForTest()
{
    std::lock_guard<std::mutex> g(display.lock);
    display.state = DISPLAY_STATE_ON;
    display.brightness = -1;
    display.tenthTickWasOn = false;
}
