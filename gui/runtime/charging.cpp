/*
 * Charging mode: while the handset is off but charging, this thread owns the screen. It reads the
 * same GUI queue as the GUI thread, runs the one-second housekeeping and the battery timer, shows
 * an animated charging picture (or the full or wrong-mode picture) and hands the screen back to
 * the GUI thread when the power key is held.
 */
#include "gui/runtime/battery.h"
#include "gui/device/frame_buffer.h"
#include "gui/device/status_led.h"
#include "gui/render/frame_pictures.h"
#include "gui/engine/engine.h"
#include "gui/engine/prompt_stack.h"
#include "gui/engine/regions.h"
#include "gui/render/lang.h"
#include "gui/runtime/gui_queue.h"
#include "gui/runtime/gui_thread.h"
#include "gui/runtime/keys.h"
#include "gui/runtime/power_model.h"
#include "gui/runtime/runtime.h"
#include "gui/runtime/second_work.h"
#include "gui/runtime/ticks.h"
#include "kyru/device.h"
#include "gui/render/image_cache.h"
#include "gui/render/layers.h"
#include "kyru/guimsg.h"
#include "kyru/guivar.h"
#include "kyru/audio.h"
#include "kyru/fifo.h"
#include "platform/field.h"
#include "platform/log.h"
#include "platform/path.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr uint16_t kChargingBackground = 0x3186;
constexpr int kChargingTimeoutTicks = 7200;
constexpr int kFullFrame = 4;

struct ChargingThread {
    int timeoutCount = 0;
    int animation = -1; /* the first frame shown is the level's base frame */
    bool fullAnnounced = false;
    int wrongModeCount = 0;
    bool wrongPictureShown = false;
};
ChargingThread charging;

void markChargingMode()
{
    int fd = open(kyru_path("/var/tmp/chgstat").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0)
        close(fd);
    unlink(kyru_path("/var/tmp/guistat").c_str());
}


/* The first animation frame for the battery level (an unknown level counts as empty). */
int baseFrame()
{
    int level = getBatteryLevel();
    if (level < 0 || level > 5 || level <= 1)
        return 0;
    if (level == 2)
        return 1;
    if (level == 3)
        return 2;
    return 3;
}

void drawChargingFrame(int frame)
{
    if (charging.wrongPictureShown) {
        DRAW_fillFrame(kChargingBackground);
        charging.wrongPictureShown = false;
    }
    char picture[32];
    snprintf(picture, sizeof picture, "bigcharging_%d.png", frame);
    DRAW_blendToFrame(picture, 66, 63, kChargingBackground);
}

} // namespace

void PWR_chargingSecond()
{
    int status = getChargingStatus();
    if (status == KYRU_CHARGING_ON) {
        if (++charging.timeoutCount > kChargingTimeoutTicks) {
            kyru_syslog(LOG_ERR, "charging mode timeout:%d", charging.timeoutCount);
            setchargingmode(0);
            PWR_setChargingTimedOut(true);
            charging.timeoutCount = -1;
        }
        int base = baseFrame();
        charging.animation = (charging.animation + 1) % (5 - base);
        PWR_setChargingLed(PWR_LED_CHARGING);
        charging.fullAnnounced = false;
        charging.wrongModeCount = 0;
        drawChargingFrame(base + charging.animation);
    } else if (status == KYRU_CHARGING_FULL) {
        charging.timeoutCount = 0;
        if (!charging.fullAnnounced) {
            PWR_setChargingTimedOut(false);
            kyru_syslog(LOG_WARNING, "Fully Charged\n");
            PWR_writeTimestamp("/etc/batfull.timestamp");
            charging.fullAnnounced = true;
        }
        PWR_setChargingLed(PWR_LED_CHARGED);
        charging.wrongModeCount = 0;
        drawChargingFrame(kFullFrame);
    } else if (status == KYRU_CHARGING_OUT) {
        kyru_syslog(LOG_WARNING, "Out of Charging Mode\n");
        charging.timeoutCount = 0;
        charging.fullAnnounced = false;
        charging.wrongModeCount = 0;
    } else {
        kyru_syslog(LOG_WARNING, "Wrong Charging Mode\n");
        PWR_setChargingLed(PWR_LED_NOT_CHARGING);
        charging.timeoutCount = 0;
        charging.fullAnnounced = false;
        if (++charging.wrongModeCount == 1) {
            DRAW_fillFrame(kChargingBackground);
            DRAW_blendToFrame("bigcharging_bad.png", 56, 54, kChargingBackground);
            charging.wrongPictureShown = true;
        }
    }
}

/* The power key counts its own messages (press and repeats) as long-press ticks. */
bool PWR_chargingPowerKey(int code)
{
    GUI_longPressTimers(code, KEY_ONHOOK);
    return GUI_longPressTimers(0, 0) == GUI_LONGPRESS_POWER && PWR_modelMayLeaveCharging(charging.wrongModeCount);
}

void PWR_resetChargingForTest()
{
    charging = ChargingThread();
    GUI_stopAllLongPressTimers();
}

namespace {

void activate()
{
    bool handedOver = GUI_runtime.chargingWait.exchange(false);
    if (handedOver)
        GUI_waitTurn(GUI_TURN_CHARGING);
    DRAW_freezeDisplay(false);
    GUI_runtime.chargingMode = true;
    charging.wrongModeCount = 0;
    charging.animation = -1;
    markChargingMode();
    GUI_stopAllLongPressTimers();
    GUI_createGuiQueue();
    GUI_tickOn(GUI_MSG_TICK_1S); // the owner of the screen keeps the second ticking
    DRAW_fillFrame(kChargingBackground);
    PWR_showChargingStatus(getChargingStatus());
    // The prompt stack belongs to the GUI thread: it is cleared here only while that thread waits
    // for its turn. At power-on it may still be starting, so it is left the clearing to do when it
    // first takes the screen; nothing shows the stack before then.
    if (handedOver)
        GUI_resetPromptStack();
    else
        GUI_runtime.promptResetOnTurn = true;
}

/* Handles one message; true when the screen goes back to the GUI thread. */
bool handle(GuiQueueItem *item)
{
    if (PWR_modelChargingMessage(item))
        return false;
    switch (item->code) {
    case GUI_MSG_TICK_1S:
        GUI_secondHousekeeping();
        PWR_batteryTimerTick();
        PWR_chargingSecond();
        return false;
    case GUI_MSG_BATTERY_VALUE:
        PWR_handleBatteryValue(item->text);
        return false;
    case GUI_MSG_KEY_UP:
    case GUI_MSG_KEY_DOWN:
    case GUI_MSG_KEY_REPEAT:
        return item->word == KEY_ONHOOK && PWR_chargingPowerKey(item->code);
    default:
        return false; // everything else waits for the GUI
    }
}

void readUntilPowerKey()
{
    for (;;) {
        FifoMsg *frame = nullptr;
        if (fifoRead(GUI_queueDescriptor(), &frame, 1) != 0 || !frame) {
            evqMsgFree(frame);
            continue; // a failed read is repeated
        }
        GuiQueueItem item;
        if (GUI_decodeFrame(frame, &item) != 0)
            continue;
        bool leave = handle(&item);
        GUI_releaseItem(&item);
        if (leave)
            return;
    }
}

} // namespace

void *PWR_chargingThread(void *)
{
    GUI_recordThreadId(GUI_TID_CHARGING);
    GUI_startTickTasks();
    for (;;) {
        activate();
        readUntilPowerKey();
        // The queue stays open for the life of the process; the GUI thread empties it.
        GUI_runtime.chargingMode = false;
        GUI_runtime.powerOnKeyPending = true;
        GUI_runtime.chargingWait = true;
        GUI_giveTurn(GUI_TURN_GUI);
    }
    return nullptr;
}
