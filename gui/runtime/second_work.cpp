/*
 * The one-second work. Both mode threads run the housekeeping on each code 37 (only one of them
 * owns the screen at a time); the GUI thread adds its own second on top: count-downs, the idle
 * page, the battery timer, the long-press actions, prompt expiry, deferred pushed objects and the
 * keypad auto-lock.
 */
#include "gui/runtime/second_work.h"
#include "gui/device/frame_buffer.h"
#include "gui/device/key_input.h"
#include "gui/device/platform_state.h"
#include "gui/render/frame_pictures.h"
#include "gui/apps/apps_seam.h"
#include "gui/apps/calllog.h"
#include "gui/apps/config_cache.h"
#include "gui/apps/audio_path.h"
#include "gui/apps/media.h"
#include "gui/engine/engine.h"
#include "gui/engine/prompt_stack.h"
#include "gui/engine/regions.h"
#include "gui/render/lang.h"
#include "gui/runtime/battery.h"
#include "gui/device/display_power.h"
#include "gui/device/keypad_lock.h"
#include "gui/runtime/events.h"
#include "gui/base/gui_post.h"
#include "gui/base/resident.h"
#include "gui/runtime/gui_thread.h"
#include "gui/runtime/keys.h"
#include "gui/runtime/model_steps.h"
#include "gui/runtime/power_model.h"
#include "gui/runtime/runtime.h"
#include "gui/runtime/settings_view.h"
#include "gui/runtime/ticks.h"
#include "gui/services/services_seam.h"
#include "gui/services/xml_objects.h"
#include "kyru/settings.h"
#include "kyru/shstruct.h"
#include "kyru/task.h"
#include "kyru/guimsg.h"
#include "kyru/guivar.h"
#include "kyru/callctl.h"
#include "kyru/device.h"
#include "kyru/initclient.h"
#include "kyru/status.h"
#include "platform/field.h"
#include "platform/log.h"
#include "platform/path.h"
#include "platform/wlan/wlan_api.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unistd.h>

namespace {

constexpr int kChargingIdleSeconds = 10;
constexpr int kDefaultIdleSeconds = 120;
constexpr int kNeverDimAbove = 120;
constexpr int kHeadsetRecheckSecond = 10;
constexpr int kStartupSettledSecond = 15; /* the first screens are up and drawn by then */
constexpr int kIdlePageOffset = 1;
constexpr int kShutdownNapTicks = 500;
constexpr int kPulseTicks = 25; /* 250 ms */
constexpr int kPromptVibrate = GUI_PROMPT_ID_SHORT;

struct SecondWork {
    std::atomic<int> dimCountdown{0};
    std::atomic<int> wakeCountdown{0};
    std::atomic<int> autoLockCount{0};
    int headsetRecheck = 0; /* -1 once done */
    int startupSettle = 0;  /* -1 once done */
    std::mutex pendingLock;
    char *pendingPushed = nullptr;
};
SecondWork work;

uint32_t systemSeconds() { return uint32_t(lib_getSystemClock(nullptr)); }

bool homeActive() { return GUI_isHomeInFront(); }

void postByName(int code) { SendMsgToGuiNamedQ(GUI_QUEUE_PATH, code, ""); }

GlobalModeSettings globalMode()
{
    GlobalModeSettings gm;
    memset(&gm, 0, sizeof gm);
    getGlobalModeSettings(&gm);
    return gm;
}

/* Counts a count-down of the display URI; true when it went from 1 to 0 just now. */
bool countDown(std::atomic<int> &c)
{
    int left = c;
    while (left > 0 && !c.compare_exchange_weak(left, left - 1)) {
    }
    return left == 1;
}

/* What one second's work asks of the shared blocks, each read at most once a pass and only when a
 * question needs it: the idle limit, the dimming, the idle URL and the keypad auto-lock ask the
 * same questions within one second. Registration, call state and basic view live in one block:
 * the first of them asked reads all three under one hold. */
struct SecondFacts {
    bool haveCalls = false;
    KyruCallSnapshot calls{};
    bool haveGlobalMode = false;
    GlobalModeSettings mode;

    const KyruCallSnapshot &callBlock()
    {
        if (!haveCalls) {
            getCallSnapshot(&calls); // a block that cannot be read gives the getters' fixed values
            haveCalls = true;
        }
        return calls;
    }
    bool isRegistered() { return callBlock().registered != 0; }
    int currentCallState() { return callBlock().callState; }
    bool callIdle() { return currentCallState() == KYRU_CALL_IDLE; }
    int view() { return callBlock().basicView; }
    const GlobalModeSettings &globalMode()
    {
        if (!haveGlobalMode) {
            mode = ::globalMode();
            haveGlobalMode = true;
        }
        return mode;
    }
};

/* The questions that need no shared block come first; each block is read only while the answer
 * can still be yes. */
bool idleUrlDue(uint32_t sinceKey, SecondFacts &facts)
{
    if (!homeActive() || !facts.isRegistered() || !facts.callIdle())
        return false;
    int view = facts.view();
    if (!(view == 0 || view == 2))
        return false;
    URLSettings url;
    memset(&url, 0, sizeof url);
    if (getURLSettings(&url) != 1)
        return false;
    return url.idleTimeout > 0 && sinceKey >= uint32_t(url.idleTimeout) && url.idleUrl[0] != '\0';
}

void loadIdleUrl()
{
    URLSettings url;
    memset(&url, 0, sizeof url);
    getURLSettings(&url);
    char idle[sizeof url.idleUrl + 1];
    kyru_field_get(idle, sizeof idle, url.idleUrl, sizeof url.idleUrl);
    if (strncmp(idle, "http://", 7) != 0) {
        kyru_syslog(LOG_ERR, "Invalid IdleURL:%s\n", idle);
        return;
    }
    std::string target = std::string(idle + 7) + (strchr(idle, '?') ? ";locale=" : "?locale=") + LANG_getUserLocale() +
                         ";name=" + GUI_getDeviceName();
    std::string request = "event=APP_REQUEST&amp;simple=true&amp;target=kvxml://" + GUI_escapeValue(target);
    XSVC_resetPageState();
    GUI_postForCurrent(request.c_str());
    uint8_t shown = 1;
    setGGuiVarVal(KYRU_VAL_BYTE, kIdlePageOffset, &shown);
    kyru_syslog(LOG_INFO, "Load IdleURL:%s\n", idle);
}

void powerKeyHeld()
{
    AP_tickDefaultPathSave(1);
    DRAW_blendToFrame("shutdown.png", 0, 0, 0);
    DRAW_freezeDisplay(true);
    GUI_modelStopRadioClient();
    if (IsBatteryChargerConeccted()) {
        wlanAPI_global_wlan_disable(1);
        setSignalStrengthStatus(255);
        GUI_noteNoSignal();
        kyru_syslog(LOG_ERR, "Power Down to charging\n");
        SendPowerDownKeyEventToInit();
        NU_Sleep(100);
        GUI_post(GUI_MSG_LEAVE_GUI, nullptr);
        return;
    }
    kyru_syslog(LOG_ERR, "Phone shut down\n");
    if (SendShutdownEventToInit() == 0) {
        for (;;)
            NU_Sleep(kShutdownNapTicks); // the platform powers the handset off
    }
    kyru_syslog(LOG_ERR, "Failed to shut down\n");
}

void poundHeld()
{
    if (!homeActive() || (SIG3_getRegisterOk() && !MED_isCallIdle()) || GUI_getKeypadLockStatus() > 0)
        return;
    SK_handleEvent("TIMEOUT", nullptr);
    GUI_lockKeypad(1);
}

void starHeld()
{
    if (!homeActive() || AP_isDocked())
        return;
    GlobalModeSettings gm = globalMode();
    int phrase;
    if (gm.silentMode || gm.vibrateMode == 2 || gm.vibrateMode == 4) {
        AP_setVibrate(0);
        phrase = 5835; // "Vibrate Off!"
    } else {
        AP_setVibrate(1);
        phrase = 5834; // "Vibrate On!"
        devicePowerCtrl(KYRU_POWER_CHANNEL_VIBRATOR, 1);
        NU_Sleep(kPulseTicks);
        devicePowerCtrl(KYRU_POWER_CHANNEL_VIBRATOR, 0);
    }
    char text[96];
    GUI_lookupPhraseByIndex(phrase, text);
    GUI_putPromptKind5(kPromptVibrate, 3, text);
    SK_handleEvent("TIMEOUT", nullptr);
}

void digitHeld(int digit)
{
    if (!homeActive() || !SIG3_getRegisterOk() || !MED_isCallIdle())
        return;
    char name[24];
    snprintf(name, sizeof name, "SPDIAL%d", 100 + digit);
    SK_handleEvent(name, nullptr);
}

void longPressActions()
{
    int action = GUI_longPressTimers(0, 0);
    if (action == GUI_LONGPRESS_POWER)
        powerKeyHeld();
    else if (action == GUI_LONGPRESS_LOCK)
        poundHeld();
    else if (action == GUI_LONGPRESS_VIBRATE)
        starHeld();
    else if (action >= GUI_LONGPRESS_SPEED_DIAL_0 && action <= GUI_LONGPRESS_SPEED_DIAL_0 + 9)
        digitHeld(action - GUI_LONGPRESS_SPEED_DIAL_0);
}

void headsetRecheck()
{
    if (work.headsetRecheck < 0)
        return;
    if (++work.headsetRecheck < kHeadsetRecheckSecond)
        return;
    AP_checkHeadsetJack(0);
    work.headsetRecheck = -1;
    postByName(GUI_MSG_REFRESH_STATUS);
}

/* What start-up alone touched is let go of once (gui/base/resident.h). */
void settleAfterStartup()
{
    if (work.startupSettle < 0 || ++work.startupSettle < kStartupSettledSecond)
        return;
    work.startupSettle = -1;
    ResidentRelease r = GUI_settleResidentMemory();
    kyru_syslog(LOG_INFO, "start-up settled: %zu kB of file pages unmapped%s, reclaim asked for %zu kB\n",
                r.unmappedBytes / 1024, r.figuresTrusted ? "" : " (no figures of the kernel's own)",
                r.reclaimAskedBytes / 1024);
}

void deferredPushedObject()
{
    char *text = nullptr;
    {
        std::lock_guard<std::mutex> g(work.pendingLock);
        if (!work.pendingPushed || !GUI_isIdleForService())
            return;
        text = work.pendingPushed;
        work.pendingPushed = nullptr;
    }
    XSVC_handlePushedXml(text, 0);
    free(text);
}

void countStatistics()
{
    if (!GUI_runtime.statistics)
        return;
    uint32_t seconds = kyru_get_u32(GUI_runtime.statistics);
    kyru_put_u32(GUI_runtime.statistics, seconds + 1);
}

} // namespace

namespace {

int idleLimitWith(SecondFacts &facts)
{
    if (GUI_runtime.chargingMode)
        return kChargingIdleSeconds;
    int timer = facts.globalMode().screenSaverTimeout;
    if (timer == 0)
        return kDefaultIdleSeconds;
    if (timer > kNeverDimAbove)
        return 0;
    return facts.isRegistered() ? timer : kDefaultIdleSeconds;
}

bool idlePageShown()
{
    uint8_t idlePage = 0;
    getGGuiVarVal(KYRU_VAL_BYTE, kIdlePageOffset, &idlePage);
    return idlePage != 0;
}

int secondHousekeeping(SecondFacts &facts)
{
    GUI_clearStuckCount();
    PWR_modelHousekeepingTick();
    GUI_outOfRangeTick();
    if (PWR_powerDownPending())
        PWR_powerDownOnAc();
    int limit = idleLimitWith(facts);
    if (limit == 0)
        return 0; // the display never dims
    uint32_t now = systemSeconds();
    if (XSVC_vibrationCount() != 0) {
        GUI_setLastKeyTime(now);
        return 0;
    }
    uint32_t sinceKey = now - GUI_lastKeyTime();
    if (PWR_displayState() != DISPLAY_STATE_ON) {
        if (PWR_displayState() == DISPLAY_STATE_OFF_STEP || PWR_modelOffStepDue())
            screensaver(SCREEN_OFF);
        PWR_countDisplayState();
    } else if (sinceKey > uint32_t(limit) && work.dimCountdown.load() == 0 &&
               !(facts.isRegistered() && facts.currentCallState() == KYRU_CALL_RINGING)) {
        // A display a service page keeps on (its dim count-down runs) dims when the count-down ends.
        screensaver(SCREEN_DIM);
    }
    return idleUrlDue(sinceKey, facts) ? 1 : 0;
}

void autoLockTick(SecondFacts &facts)
{
    int limit = facts.globalMode().autoLockTimeout;
    // The GUI block is read only when the count can run at all.
    bool counting = limit > 0 && (homeActive() || idlePageShown()) && GUI_getKeypadLockStatus() == 0 &&
                    facts.view() != 1 && facts.callIdle() && facts.isRegistered();
    if (!counting) {
        work.autoLockCount = 0;
        return;
    }
    if (++work.autoLockCount >= limit) {
        GUI_lockKeypad(1);
        work.autoLockCount = 0;
    }
}

} // namespace

int GUI_idleLimit()
{
    SecondFacts facts;
    return idleLimitWith(facts);
}

int GUI_secondHousekeeping()
{
    SecondFacts facts;
    return secondHousekeeping(facts);
}

/* The Execute items that waited for the phone to be free run once it is. */
static void deferredExecute()
{
    // Whether the phone is free is asked only when something waits for it: the call state lives in
    // a shared block.
    if (!XSVC_hasDeferredExecute() || !GUI_isIdleForService())
        return;
    std::string deferred = XSVC_takeDeferredExecute();
    if (deferred.empty())
        return;
    XSVC_shared().executeResultCount = 0;
    XSVC_runExecute(deferred.c_str(), nullptr, 0);
}

void GUI_onSecondTick()
{
    GUI_modelClientRetryTick();
    headsetRecheck();
    settleAfterStartup();
    GUI_lockedDialTick();
    if (countDown(work.dimCountdown))
        screensaver(SCREEN_DIM);
    if (countDown(work.wakeCountdown))
        screensaver(SCREEN_WAKE);
    SecondFacts facts;
    if (secondHousekeeping(facts))
        loadIdleUrl();
    PWR_batteryTimerTick();
    longPressActions();
    GUI_tickPromptStack();
    deferredPushedObject();
    deferredExecute();
    autoLockTick(facts);
    AP_tickDefaultPathSave(0);
    countStatistics();
}

void GUI_restartAutoLock() { work.autoLockCount = 0; }

void GUI_autoLockTick()
{
    SecondFacts facts;
    autoLockTick(facts);
}

int DRAW_hasCustomBackground()
{
    return SET_customBackgroundOn() && access(kyru_path("/usr/share/graphics/customback.png").c_str(), F_OK) == 0 &&
           access(kyru_path("/usr/share/graphics/custombackicon.png").c_str(), F_OK) == 0;
}

void GUI_setDisplayCountdowns(int dimSeconds, int wakeSeconds)
{
    work.dimCountdown = dimSeconds;
    work.wakeCountdown = wakeSeconds;
}

void GUI_stopDisplayCountdowns() { GUI_setDisplayCountdowns(0, 0); }

void GUI_setPendingPushedXml(char *text)
{
    std::lock_guard<std::mutex> g(work.pendingLock);
    free(work.pendingPushed);
    work.pendingPushed = text;
}

void GUI_dropPendingPushedXml() { GUI_setPendingPushedXml(nullptr); }

void GUI_resetSecondWorkForTest()
{
    GUI_stopDisplayCountdowns();
    work.autoLockCount = 0;
    work.headsetRecheck = 0;
    GUI_dropPendingPushedXml();
}
