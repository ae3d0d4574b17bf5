/*
 * Platform events. The event-manager client calls eventHandler on its reader thread and the WLAN
 * library calls the WLAN callbacks on its event thread; both only write status fields, settings
 * and the flags kept here, call screensaver (which has its own lock) and reach the screen through
 * the GUI queue by name. An event whose words are missing reads them as 0, so a short or strange
 * frame from the event manager is logged as a wrong state at worst.
 */
#include "gui/runtime/events.h"
#include "gui/apps/apps_seam.h"
#include "gui/apps/media.h"
#include "gui/render/lang.h"
#include "gui/apps/audio_path.h"
#include "gui/apps/config_cache.h"
#include "gui/runtime/battery.h"
#include "gui/device/display_power.h"
#include "gui/device/status_led.h"
#include "gui/base/gui_post.h"
#include "gui/runtime/power_model.h"
#include "gui/runtime/runtime.h"
#include "gui/runtime/settings_view.h"
#include "kyru/settings.h"
#include "kyru/task.h"
#include "gui/render/layers.h"
#include "gui/engine/prompt_stack.h"
#include "kyru/guimsg.h"
#include "kyru/guivar.h"
#include "kyru/audio.h"
#include "kyru/callctl.h"
#include "kyru/device.h"
#include "kyru/fifo.h"
#include "kyru/initclient.h"
#include "kyru/status.h"
#include "platform/field.h"
#include "platform/log.h"
#include "platform/wlan/wlan_api.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

// Turns platform events into status writes, LED and audio-path changes, and prompts. eventHandler
// picks a handler by the event's class; a handler that wants the user told fills the Prompt it was
// given, and showPrompt posts it. The WLAN callbacks do without a Prompt and send their phrases to
// the queue themselves. The flags in platform link calls made at different times: WLAN state 2
// sets outOfRange for GUI_outOfRangeTick to act on, and PWR_powerDownOnAc leaves powerDownPending
// behind when a call or a running stream holds it back.
enum {
    CLASS_AC = 0x1, CLASS_CHARGING = 0x4, CLASS_USB = 0x8, CLASS_HEADSET = 0x20, CLASS_CONFIG = 0x40
};
enum { CONFIG_SCCP = 4, CONFIG_SYSLOG = 7, CONFIG_UI = 8, CONFIG_RING_LISTS = 14, CONFIG_GLOBAL_MODE = 25 };

constexpr int kPromptAc = 0x70001;
constexpr int kPromptCharging = 0x70003;
constexpr int kPromptUsb = 0x70004;
constexpr int kPromptHeadset = 0x70006;
constexpr int kPromptWlan = 0xA0001;
constexpr int kPromptWlanFailure = 0xA0002;
// Counted down before it is tested: 4 becomes 3, 2, 1, 0, so the first alert sounds on the fourth
// tick out of range and a short gap in coverage stays silent.
constexpr int kOutOfRangeFirst = 4;

// The two flags are atomic because library threads write them. The count is a plain int that just
// GUI_outOfRangeTick and the test reset touch, so the tick has to stay on one thread.
struct PlatformState {
    std::atomic<bool> powerDownPending{false};
    std::atomic<bool> outOfRange{false};
    int outOfRangeCount = kOutOfRangeFirst;
};
PlatformState platform;

int32_t word(const FifoMsg *event, int i) { return i < event->count ? event->data[i] : 0; }

void postByName(int code) { SendMsgToGuiNamedQ(GUI_QUEUE_PATH, code, ""); }

// An id or phrase of 0 means that there is nothing to show, which is how a handler stays quiet: it
// leaves the defaults alone. A non-zero init lets the event take effect but keeps its prompt off
// the screen.
struct Prompt {
    int id = 0;
    int phrase = 0;
    int init = 0;
};

void acEvent(int state, int init, Prompt *p)
{
    if (state == 1) {
        kyru_syslog(LOG_NOTICE, "AC Connected:%d\n", init);
        PWR_logChargerEvent();
        GUI_setChargerConnected(true);
        // May only leave powerDownPending set, when a call is up; the disconnect branch below
        // clears it again, so the phone does not switch off later while running on its battery.
        PWR_powerDownOnAc();
        *p = {kPromptAc, 5847, init}; // "AC connected!"
    } else if (state == 0) {
        kyru_syslog(LOG_NOTICE, "AC Disconnected:%d\n", init);
        PWR_logChargerEvent();
        platform.powerDownPending = false;
        GUI_setChargerConnected(false);
        *p = {kPromptAc, 5848, init}; // "AC disconnected!"
    } else {
        kyru_syslog(LOG_ERR, "AC Wrong State\n");
    }
}

// Any charging event, a failure included, marks the charger as connected. State 0 is charging, 1
// to 3 are failures and 5 is full; 4 and everything else switch the LED to not charging but leave
// the prompt empty. In charging mode the LED, the prompt and the log line here are all skipped.
void chargingEvent(int state, Prompt *p)
{
    GUI_setChargerConnected(true);
    if (GUI_runtime.chargingMode) {
        GUI_modelChargingEventInChargingMode(state); // the charging-mode thread shows the state
        return;
    }
    if (state == 0) {
        setchargingmode(1);
        PWR_setChargingLed(PWR_LED_CHARGING);
        kyru_syslog(LOG_NOTICE, "Charging State\n");
        *p = {kPromptCharging, 5849, 0}; // "Battery charger started!"
    } else if (state >= 1 && state <= 3) {
        PWR_setChargingLed(PWR_LED_NOT_CHARGING);
        kyru_syslog(LOG_NOTICE, "Charging Failure\n");
        *p = {kPromptCharging, 5850, 0}; // "Battery charger stopped!"
    } else if (state == 5) {
        PWR_setChargingLed(PWR_LED_CHARGED);
        kyru_syslog(LOG_NOTICE, "Fully Charged\n");
        PWR_writeTimestamp("/etc/batfull.timestamp");
        *p = {kPromptCharging, 5896, 0}; // "Charge complete!"
    } else {
        PWR_setChargingLed(PWR_LED_NOT_CHARGING);
        kyru_syslog(LOG_ERR, "Charging Wrong State\n");
    }
    PWR_logChargerEvent();
}

// Connected is 2 and disconnected is 3 here, unlike the 1 and 0 of the AC class, so an event
// without words reads as state 0 and ends in the error branch.
void usbEvent(int state, int init, Prompt *p)
{
    if (state == 2) {
        kyru_syslog(LOG_NOTICE, "USB Connected:%d\n", init);
        PWR_logChargerEvent();
        GUI_setChargerConnected(true);
        *p = {kPromptUsb, 5845, init}; // "USB connected!"
    } else if (state == 3) {
        kyru_syslog(LOG_NOTICE, "USB Disconnected%d\n", init);
        PWR_logChargerEvent();
        GUI_setChargerConnected(false);
        *p = {kPromptUsb, 5846, init}; // "USB disconnected!"
    } else {
        kyru_syslog(LOG_ERR, "USB Wrong State\n");
    }
}

// Only state 0 carries a plug change; other states are ignored without a log line. The plug word
// then decides: 1 is in, 0 is out.
void headsetEvent(int state, int plug, int init, Prompt *p)
{
    if (state != 0)
        return;
    if (plug == 1) {
        GUI_setHeadsetPlugged(true);
        AP_selectHeadsetPath();
        kyru_syslog(LOG_NOTICE, "Headset Pluggin:%d\n", init);
        *p = {kPromptHeadset, 5841, init}; // "Headset connected!"
    } else if (plug == 0) {
        GUI_setHeadsetPlugged(false);
        AP_leaveHeadsetPath();
        kyru_syslog(LOG_NOTICE, "Headset Removal:%d\n", init);
        *p = {kPromptHeadset, 5842, init}; // "Headset disconnected!"
    } else {
        kyru_syslog(LOG_ERR, "Headset Wrong State\n");
    }
}

void uiSettingsChanged()
{
    UISettings ui;
    memset(&ui, 0, sizeof ui);
    if (getUISettings(&ui) != 1)
        return;
    // One byte longer than the field, so a locale that fills the field completely still has room
    // for its terminator.
    char locale[sizeof ui.networkLocale + 1];
    kyru_field_get(locale, sizeof locale, ui.networkLocale, sizeof ui.networkLocale);
    bool australian = strstr(locale, "Australia") != nullptr;
    if (australian) {
        kyru_syslog(LOG_DEBUG, "Disable headset ring");
        GlobalModeSettings gm;
        memset(&gm, 0, sizeof gm);
        // The record is written back whole, so it is changed only after a successful read; writing
        // the zeroed record would wipe all other global mode settings.
        if (getGlobalModeSettings(&gm) == 1) {
            gm.headsetRing = 0;
            setGlobalModeSettings(&gm);
        }
    }
    GUI_modelUiSettingsChanged(australian);
}

// For this class the first word is a group number, not a state. Each known group refreshes what
// the GUI derived from it; an unknown one is just logged. No Prompt is filled, so the one message,
// for diagnostics, is sent directly.
void configEvent(int id)
{
    kyru_syslog(LOG_DEBUG, "configuration group %d changed\n", id);
    switch (id) {
    case CONFIG_SCCP:
        SET_cacheCallControlSettings();
        AP_dropCustomRingSelections();
        break;
    case CONFIG_SYSLOG:
        if (read_syslog() == 1)
            GUI_sendPhrasePrompt(6188); // "Diagnostics enabled"
        GUI_applySyslogSettings();
        break;
    case CONFIG_UI:
        uiSettingsChanged();
        GUI_modelUiSettingsEvent();
        break;
    case CONFIG_RING_LISTS:
        MED_loadRingLists();
        break;
    case CONFIG_GLOBAL_MODE:
        SET_cacheGlobalModeSettings();
        break;
    default:
        break;
    }
}

void showPrompt(const Prompt &p)
{
    // Posted before the checks below, so the status icons follow the event even when its prompt is
    // suppressed.
    postByName(GUI_MSG_REFRESH_STATUS);
    char text[96];
    GUI_lookupPhraseByIndex(p.phrase, text);
    kyru_syslog(LOG_DEBUG, "%s: Id=%d, Phrase=%d, Str='%s', Init=%d\n", "eventHandler", p.id, p.phrase, text, p.init);
    // AC words 1, 1 give phrase 5847 with init 1: logged above and stopped here. Words 1, 0 go on
    // to the screen. A phrase with no text is never shown as an empty prompt.
    if (!text[0] || p.init)
        return;
    if (PWR_displayState() != DISPLAY_STATE_ON)
        screensaver(SCREEN_WAKE);
    SendStatusPromptMsgToGui(GUI_PROMPT_KIND_STATUS, p.id, GUI_PROMPT_BY_EXACT_ID, GUI_PROMPT_SHORT_SECONDS, 0, text);
}

// The format must take exactly seven integers in this order: battery level, month, day, two-digit
// year, hour, minute, second. tm_mon counts from 0 and tm_year from 1900, so the year 2031 arrives
// as 131 and prints as 31.
void logWithDate(const char *format)
{
    timeval tv{};
    lib_getCurrTimeAndDate(&tv);
    time_t t = tv.tv_sec;
    struct tm now;
    localtime_r(&t, &now);
    kyru_syslog(LOG_DEBUG, format, getBatteryLevel(), now.tm_mon + 1, now.tm_mday, now.tm_year % 100, now.tm_hour,
                now.tm_min, now.tm_sec);
}

} // namespace

// Returns 0 on every path, a null event included. The second word depends on the class: it is init
// for AC and USB but the plug for the headset, whose init is the third word. Classes not listed go
// to GUI_modelPlatformEvent, which may fill in the id and phrase itself.
int eventHandler(const FifoMsg *event)
{
    if (!event)
        return 0;
    int state = word(event, 0);
    Prompt prompt;
    switch (event->id) {
    case CLASS_AC:
        acEvent(state, word(event, 1), &prompt);
        break;
    case CLASS_CHARGING:
        chargingEvent(state, &prompt);
        break;
    case CLASS_USB:
        usbEvent(state, word(event, 1), &prompt);
        break;
    case CLASS_HEADSET:
        headsetEvent(state, word(event, 1), word(event, 2), &prompt);
        break;
    case CLASS_CONFIG:
        configEvent(state);
        break;
    default:
        GUI_modelPlatformEvent(event->id, state, word(event, 1), &prompt.id, &prompt.phrase);
        prompt.init = word(event, 1);
        break;
    }
    if (prompt.id && prompt.phrase)
        showPrompt(prompt);
    return 0;
}

void GUI_onWlanSignal(int bars, int state)
{
    kyru_syslog(LOG_INFO, "Sig callback: %d %d\n", bars, state);
    // Bars go into the low four bits and the state above them, cut to one byte: 3 bars in state 2
    // give 3 | 32 = 35. Bars of -1 give 255 whatever the state is.
    int value = bars == -1 ? 255 : uint8_t(bars | (state << 4));
    if (!GUI_changeSignalValue(value))
        return;
    postByName(GUI_MSG_REFRESH_STATUS);
    setSignalStrengthStatus(value);
}

void GUI_onWlanState(int state)
{
    kyru_syslog(LOG_NOTICE, "WLAN state: %d\n", state);
    switch (state) {
    case 0:
        kyru_syslog(LOG_WARNING, "Stop scanning, no active profiles\n");
        SendStatusPromptIdToGui(2, kPromptWlan, 0, -1, 9, 7008); // "No Network Profile"
        break;
    case 1:
        kyru_syslog(LOG_NOTICE, "Locating Network");
        SendStatusPromptIdToGui(2, kPromptWlan, 0, -1, 5, 7006); // "Locating Network Services"
        break;
    // Sets just the flag and shows nothing; the sound comes from GUI_outOfRangeTick. State 3 is
    // the reverse: it shows a prompt and leaves the flag alone.
    case 2:
        platform.outOfRange = true;
        break;
    case 3:
        kyru_syslog(LOG_NOTICE, "Leaving Service Area");
        SendStatusPromptIdToGui(2, kPromptWlan, 0, -1, 9, 7007); // "Leaving Service Area!"
        break;
    case 4:
        platform.outOfRange = false;
        kyru_syslog(LOG_NOTICE, "WLAN Connected");
        SendStatusPromptMsgToGui(GUI_PROMPT_KIND_WLAN, kPromptWlan, 0, 0, 0, ""); // takes the WLAN prompt away
        postByName(GUI_MSG_WLAN_CONNECTED);
        break;
    case 5:
        kyru_syslog(LOG_NOTICE, "Site survey");
        break;
    default:
        kyru_syslog(LOG_NOTICE, "Unexpected state %d", state);
        break;
    }
}

// Reason 5 is an authentication failure: the excessive form goes to the settings code, unless its
// WLAN screen is busy, and the plain form gets a prompt. Other reasons prompt when they are
// excessive or when wlanCredentialPrompt is 0.
void GUI_onWlanAuthFailure(int, int reason, int profile, int excessive)
{
    if (reason == 5 && excessive) {
        kyru_syslog(LOG_WARNING, "Excessive Authentication Failed");
        if (!SET_wlanScreenBusy())
            SET_onProfileAuthFailure(profile);
        return;
    }
    if (reason == 5) {
        kyru_syslog(LOG_WARNING, "Authentication Failed");
        SendStatusPromptIdToGui(5, kPromptWlanFailure, 1, 3, 9, 7009); // "Authentication failed"
        return;
    }
    MiscSettings misc;
    memset(&misc, 0, sizeof misc);
    getMiscSettings(&misc);
    if (excessive || misc.wlanCredentialPrompt == 0) {
        kyru_syslog(LOG_WARNING, "Failure to associate");
        SendStatusPromptIdToGui(5, kPromptWlanFailure, 1, 3, 9, 4980); // "Connection failed"
    }
}

void GUI_onWlanApInfo(const void *record)
{
    if (!record)
        return;
    const uint8_t *r = static_cast<const uint8_t *>(record);
    char name[WLAN_AP_NAME_BYTES + 1];
    kyru_field_get(name, sizeof name, r + WLAN_AP_NAME_OFFSET, WLAN_AP_NAME_BYTES);
    setAPNameStatus(name);
    setDTIMPeriodStatus(r[WLAN_AP_DTIM_OFFSET]);
}

void GUI_onWlanProfileSelected(const void *record)
{
    if (!record)
        return;
    // The record is read as four 32-bit values at byte offsets 0, 4, 8 and 12, so it must hold at
    // least 16 bytes. The first value is also passed on its own.
    int32_t details[4];
    for (int i = 0; i < 4; i++)
        details[i] = kyru_get_i32(static_cast<const uint8_t *>(record) + 4 * i);
    kyru_syslog(LOG_NOTICE, "Profile selected callback %d\n", details[0]);
    setSelectedProfileStatus(details[0], details, 4);
}

void GUI_outOfRangeTick()
{
    int option = 0;
    SETV_outOfRangeAlert(&option);
    if (option == 0)
        return;
    // Back in range the count restarts at 4, so the next loss of coverage gets the full delay
    // again.
    if (!platform.outOfRange) {
        platform.outOfRangeCount = kOutOfRangeFirst;
        return;
    }
    if (platform.outOfRangeCount > 0)
        platform.outOfRangeCount--;
    if (platform.outOfRangeCount != 0)
        return;
    AUD_Play_Tone_File("/audio/OutOfRange.raw", 255);
    // Options 2, 3 and 4 repeat the tone after 10, 30 and 60 ticks. Any other non-zero option
    // stores -1, which is neither counted down nor equal to 0, so the tone sounds once until
    // coverage returns and resets the count.
    platform.outOfRangeCount = option == 2 ? 10 : option == 3 ? 30 : option == 4 ? 60 : -1;
    kyru_syslog(LOG_DEBUG, "OOR Alert=%d, TimeOut=%d\n", option, platform.outOfRangeCount);
}

void GUI_clearWlanOutOfRange() { platform.outOfRange = false; }

void PWR_powerDownOnAc()
{
    SCCPSettings sccp;
    memset(&sccp, 0, sizeof sccp);
    getSCCPSettings(&sccp);
    if (sccp.powerOffWhenCharging != 1)
        return;
    if (!MED_isCallIdle() || PWR_callRtpStatus() != 0) {
        platform.powerDownPending = true; // tried again every second
        return;
    }
    // Init is told first and the GUI leaves afterwards: the posted code makes GUI_handleBatch end
    // the read loop. The pending flag goes last, once nothing is left to retry.
    SendPowerDownKeyEventToInit();
    NU_Sleep(100);
    GUI_post(GUI_MSG_LEAVE_GUI, nullptr);
    platform.powerDownPending = false;
}

bool PWR_powerDownPending() { return platform.powerDownPending; }

void PWR_cancelPowerDownOnAc() { platform.powerDownPending = false; }

// The line is written before the poll, so it shows the level known when the event came in.
void PWR_logChargerEvent()
{
    logWithDate("<-|ac_usb_docking_fulchg_event cbl[%d] BatteryChecking at %d/%d/%d %d:%d:%d \n");
    PWR_pollBatteryLevel();
}

void GUI_applySyslogSettings()
{
    SyslogSettings s;
    memset(&s, 0, sizeof s);
    // Without the settings the mask stays as it is: a zeroed record would silence all but
    // emergencies.
    if (getSyslogSettings(&s) != 1)
        return;
    int level = s.traceLevel[8]; // byte 18
    // Sets one bit for each priority up to level: level 6 gives (1 << 7) - 1 = 127, which passes
    // LOG_EMERG to LOG_INFO. From level 30 on all bits are set instead, since the shift would
    // reach the sign bit.
    int mask = level + 1 >= 31 ? -1 : (1 << (level + 1)) - 1;
    setlogmask(mask);
    wlanAPI_set_syslog_level(s.traceLevel[9], s.traceLevel[12]); // bytes 20 and 26
}

void GUI_resetEventsForTest()
{
    GUI_resetPlatformStateForTest();
    platform.powerDownPending = false;
    platform.outOfRange = false;
    platform.outOfRangeCount = kOutOfRangeFirst;
}
