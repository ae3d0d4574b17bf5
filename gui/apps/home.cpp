// The home application "basic": idle screen, status bar, keypad-lock cards and the call-control path.
#include "gui/apps/home.h"

#include "gui/apps/apps_seam.h"
#include "gui/apps/audio_path.h"
#include "gui/apps/calllog.h"
#include "gui/services/xml_services.h"
#include "gui/apps/settings/settings.h"
#include "gui/apps/home_model.h"
#include "gui/apps/media.h"
#include "gui/engine/regions.h"
#include "gui/base/strutil.h"
#include "gui/render/font.h"
#include "gui/render/image_cache.h"
#include "gui/render/layers.h"
#include "gui/base/gui_post.h"
#include "gui/base/gui_thread_id.h"
#include "gui/device/battery_poll.h"
#include "gui/device/frame_buffer.h"
#include "gui/device/key_input.h"
#include "gui/device/platform_state.h"
#include "gui/device/status_led.h"
#include "gui/render/frame_pictures.h"
#include "gui/device/device_name.h"
#include "gui/device/display_power.h"
#include "gui/device/keypad_lock.h"
#include "gui/engine/prompt_stack.h"
#include "kyru/audio.h"
#include "kyru/callctl.h"
#include "kyru/device.h"
#include "kyru/guivar.h"
#include "kyru/initclient.h"
#include "kyru/model.h"
#include "kyru/settings.h"
#include "kyru/shstruct.h"
#include "kyru/task.h"
#include "kyru/fifo.h"
#include "platform/clock.h"
#include "platform/field.h"
#include "platform/log.h"
#include "platform/path.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

// Takes the requests addressed to home and turns them into cards, dial actions, stream control or
// calls into SK_handleEvent. HOME_handleEvent tries firstTable, then secondTable, then
// remainingSteps; a -1 from a table passes the event on, and what nothing claims ends in call
// control. HOME_registerApp has to run first, and APP_INIT then raises initState from 1 to 3,
// which opens the later steps. HOME_requestServices posts the idle card and updateicon the status
// bar, both to the application kept in HOME_state, which carries nearly everything remembered
// between events.
HomeState HOME_state = {1};

namespace {

constexpr int kRequestBufferSize = 1024;
// Shared by the icons and the line text: what the measured icons leave of it is the room for the
// text.
constexpr int kStatusBarWidth = 175;

const char *param(RequestList *request, const char *name)
{
    return static_cast<const char *>(GUI_listGet(request, name));
}

bool is(const char *event, const char *name) { return strcmp(event, name) == 0; }

// The null test matters before APP_INIT: with no home application yet and no current one, two null
// pointers would otherwise compare as equal.
bool homeIsCurrent() { return HOME_state.app && GUI_currentApp() == HOME_state.app; }

// Keeps two copies in step, HOME_state.inFront for this module and the one-byte global variable
// that publishedHomeFlag reads back. Setting the field alone would leave lockIconWanted with two
// different answers.
void publishInFront(int inFront)
{
    HOME_state.inFront = inFront;
    uint8_t flag = uint8_t(inFront);
    setGGuiVarVal(KYRU_VAL_BYTE, KYRU_GGUI_HOME_FLAG, &flag);
}

// A failed read counts as 0, that is, home not in front.
int publishedHomeFlag()
{
    uint8_t flag = 0;
    return getGGuiVarVal(KYRU_VAL_BYTE, KYRU_GGUI_HOME_FLAG, &flag) == 0 ? flag : 0;
}

void toCallControl(const char *event, const char *data) { SK_handleEvent(event, data); }

void postToCurrent(const char *text) { GUI_postText(GUI_currentApp(), text); }

long monotonicMicros()
{
    timeval tv;
    kyru_clock_monotonic(&tv);
    return long(tv.tv_sec) * 1000000L + tv.tv_usec;
}

int onAppInit()
{
    // Whichever application is current when APP_INIT arrives becomes home. This has to be stored
    // before HOME_requestServices below, which posts its card to HOME_state.app.
    HOME_state.app = GUI_currentApp();
    GUI_holdAppPointer(&HOME_state.app); // its release must not leave this pointing at freed memory
    GUI_setHomeApp(HOME_state.app);
    publishInFront(1);
    HOME_state.initState = 3;
    DRAW_resetRowHeight(0);
    HOME_requestServices(0);
    GUI_refreshSoftkeys("SK_GUIREFRESH");
    return 1;
}

int onAppResume()
{
    // With no call up, a waiting phone-service page gets the resume instead. Home then returns
    // before publishInFront(1), so it does not count as being in front.
    if (XSVC_pageWaitsResume() && MED_isCallIdle()) {
        GUI_postText(GUI_servicesApp(), "event=APP_RESUME");
        return 1;
    }
    GUI_softkeyPage()->menuState = 0;
    if (HOME_state.app)
        GUI_setCurrentApp(HOME_state.app);
    LOG_setReleasing(0);
    publishInFront(1);
    toCallControl("SK_SKCHECKRESET", nullptr);
    DRAW_resetRowHeight(0);
    int state = getCurrentCallState();
    // Argument 0 asks for the plain idle card. Argument 1 is used when a dial is pending, or when
    // a call exists and the basic view is not 0. The pending mark is cleared there, so one DO_DIAL
    // influences one resume only.
    if (!HOME_state.dialPending && (state == KYRU_CALL_IDLE || state == -1 || getBasicView() == 0)) {
        HOME_requestServices(0);
    } else {
        HOME_requestServices(1);
        HOME_state.dialPending = 0;
    }
    GUI_refreshSoftkeys("SK_GUIREFRESH");
    if (LOG_storeTextsPending())
        GUI_postText(nullptr, "event=APP_REQUEST&amp;target=skclog&amp;src=basic");
    return 1;
}

// Ends both keypad cards: KEYPAD_CONFIRM comes here with cancel false after toggling the lock,
// KEYPAD_CANCEL with cancel true. A cancel by time-out goes back to the keyunlock card; the other
// cases bring back the idle card and soft keys, except that in basic view 2 the card is not
// requested again.
int onKeypadCancel(RequestList *request, bool cancel)
{
    bool timedOut = param(request, "timeout") != nullptr;
    // The confirmation card's timer outlives the card: the cards shown after Ok bring no timer of
    // their own to replace it. Its time-out counts only while the confirmation is still asked for;
    // otherwise it would put the locked soft keys back over an unlocked keypad.
    if (cancel && timedOut && GUI_unlockState() != GUI_UNLOCK_WAIT_CONFIRM)
        return 1;
    if (GUI_keypadWokeLocked() && timedOut) {
        GlobalModeSettings mode{};
        // Back-dating the last key by the display time-out dims the display at the next second.
        if (getGlobalModeSettings(&mode) == 1)
            GUI_setLastKeyTime(uint32_t(lib_getSystemClock(nullptr) - long(mode.screenSaverTimeout)));
    }
    if (cancel && timedOut) {
        postToCurrent("card=keyunlock");
    } else {
        if (getBasicView() != 2)
            HOME_requestServices(0);
        GUI_refreshSoftkeys("SK_GUIREFRESH");
    }
    GUI_setUnlockState(GUI_UNLOCK_NONE);
    return 1;
}

/* The first table: events taken whatever the initialisation state; -1 when the event is not one. */
int firstTable(const char *event, RequestList *request)
{
    if (is(event, "DO_DIAL") || is(event, "DO_AUTODIAL")) {
        if (const char *dial = param(request, "dial")) {
            std::string number = dial;
            // Set before dialling starts, so that a resume brought about by releasing the other
            // applications finds the mark and requests the dialling form of the card.
            HOME_state.dialPending = 1;
            if (is(event, "DO_DIAL"))
                HOME_dialEditDial(number.c_str());
            else
                HOME_autoDial(number.c_str());
        }
        return 1;
    }
    if (is(event, "LOGIN")) {
        GUI_post(GUI_MSG_LOGIN, nullptr);
        return 1;
    }
    if (is(event, "DIAL_PREDDIAL")) {
        if (const char *phone = param(request, "phone")) {
            // The number is kept because remainingSteps hands preDial to SK_handleEvent as the
            // data of every later event it forwards.
            kyru_copy(HOME_state.preDial, sizeof HOME_state.preDial, phone);
            kyru_copy(HOME_state.preDialCopy, sizeof HOME_state.preDialCopy, phone);
            toCallControl("DIAL_PREDDIAL", HOME_state.preDial);
        }
        return 1;
    }
    if (is(event, "SET_PREDIAL")) {
        if (const char *phone = param(request, "phone")) {
            const char *name = param(request, "name");
            // The directory's store buffers, which SAVE_NUM stores from; not the pending texts of a
            // phone-service page, which would start the store dialogue at the next resume.
            LOG_setStoreTexts(phone, name);
        }
        // Once home is initialised, this event therefore also reaches SK_handleEvent, with
        // HOME_state.preDial as its data and not the phone given here.
        return -1; // the tests below go on
    }
    if (is(event, "DO_RTPTX") || is(event, "DO_RTPRX")) {
        const char *url = param(request, "url");
        if (!url)
            return 1;
        uint32_t address = 0;
        int port = 0;
        int volume = MED_parseHostPort(url, &address, &port);
        bool transmit = is(event, "DO_RTPTX");
        // Only a receiving stream sets the volume, and only when the URL yields one above 0. The
        // percentage is scaled by 6/100 and truncated: 100 gives 6, 50 gives 3, and 16 gives
        // 96/100, which is 0.
        if (!transmit && volume > 0) {
            GUI_saveVolume(15);
            AUD_setVolume(15, int(unsigned(volume) * 6u / 100u));
        }
        MED_startRtpStream(transmit ? 1 : 0, address, port);
        return 1;
    }
    if (is(event, "STOP_RX") || is(event, "STOP_TX")) {
        MED_stopRtpStream(is(event, "STOP_TX") ? 1 : 0);
        return 1;
    }
    return -1;
}

/* The second table: taken once initialised; -1 when the event is not one. */
int secondTable(const char *event, RequestList *request)
{
    if (is(event, "APP_SUSPEND")) {
        publishInFront(0);
        DRAW_resetRowHeight(0);
        return 1;
    }
    if (is(event, "APP_RESUME"))
        return onAppResume();
    if (is(event, "UNLOCK_CONFIRM")) {
        postToCurrent("card=keyunlockconfirm");
        // onKeypadCancel compares against this state to tell a live confirmation time-out from a
        // stale one, so the card and the state have to be set together.
        GUI_setUnlockState(GUI_UNLOCK_WAIT_CONFIRM);
        return 1;
    }
    if (is(event, "KEYPAD_CONFIRM")) {
        // The lock is toggled, so the same confirmation both locks and unlocks. Passing false then
        // keeps a timeout parameter from bringing the keyunlock card back.
        GUI_lockKeypad(!GUI_getKeypadLockStatus());
        return onKeypadCancel(request, false);
    }
    if (is(event, "KEYPAD_CANCEL"))
        return onKeypadCancel(request, true);
    if (is(event, "BASIC_CANCEL")) {
        HOME_requestServices(0);
        GUI_refreshSoftkeys("SK_GUIREFRESH");
        return 1;
    }
    if (is(event, "REBOOT")) {
        // The Yes of the reboot confirmation card: the init process restarts the handset.
        kyru_syslog(LOG_WARNING, "Reboot confirmed\n");
        SendRestartEventToInit();
        return 1;
    }
    return -1;
}

/* The settings shortcut: two KEY_EXECUTE presses within a quarter second during a call. */
int executePressed()
{
    long now = monotonicMicros();
    long since = now - HOME_state.lastExecuteMicros;
    // The first press never counts, as there is no earlier time to compare with. After that the
    // gap must be 1 to 249999 microseconds: presses at 1000000 and 1200000 are 200000 apart and
    // quick, while a second one at 1250000 is too late.
    bool quick = HOME_state.executeSeen && since >= 1 && since <= 249999;
    HOME_state.lastExecuteMicros = now;
    HOME_state.executeSeen = true;
    // Both presses must fall in a call: MED_isCallIdle covers this one, and executeCallState holds
    // the state sampled at the last press that did not open settings. The marker test stops a
    // further quick press from requesting settings again while it is set.
    if (quick && getBasicView() == 1 && !MED_isCallIdle() && HOME_state.executeCallState != KYRU_CALL_IDLE &&
        !SET_inFront() && !SET_shortcutMarker()) {
        GUI_postText(nullptr, "event=APP_REQUEST&amp;target=settings");
        SET_setShortcutMarker(1);
        return 1;
    }
    // Sampled after the test above, so the next press compares against the state at this one. The
    // -1 lets the key continue to call control as an ordinary press.
    HOME_state.executeCallState = getCurrentCallState();
    return -1;
}

int remainingSteps(const char *event, RequestList *request)
{
    // Going on hook ends a running stream: directly when home is in front, otherwise by releasing
    // the application that is. The event is not used up and still reaches call control below.
    if (is(event, "KEY_ONHOOK") && MED_streamFlags()) {
        if (!HOME_state.inFront)
            postToCurrent("event=APP_RELEASE");
        else
            MED_stopRtpStreams(0);
    }
    // Starting a call from another application clears the screen for it. The phone-services
    // application is only suspended, any other is released, and the key then continues to
    // SK_handleEvent. KEY_SPEAKER does this only if the speaker path is not already in use.
    if (!HOME_state.inFront &&
        (is(event, "KEY_OFFHOOK") || is(event, "KEY_FLASH") || (is(event, "KEY_SPEAKER") && !AP_isSpeakerPath()))) {
        LOG_setReleasing(1);
        bool xsvc = GUI_currentApp() && GUI_currentApp() == GUI_servicesApp();
        postToCurrent(xsvc ? "event=APP_SUSPEND" : "event=APP_RELEASE");
    }
    // Without registration the key ends here with a short prompt and is not passed to call
    // control.
    if (is(event, "BASIC_KEY_RIGHT") && !SIG3_getRegisterOk()) {
        char phrase[KYRU_PHRASE_BUFFER_SIZE];
        GUI_putPromptKind5(GUI_PROMPT_ID_SHORT, GUI_PROMPT_SHORT_SECONDS, GUI_lookupPhraseByIndex(PHRASE_KEY_NOT_ACTIVE, phrase));
        return 1;
    }
    if (is(event, "HOME"))
        GUI_setRepeatAction("");
    if ((is(event, "KEY_EXECUTE") || is(event, "EXECUTE_NULL")) && executePressed() == 1)
        return 1;
    if (is(event, "CONTACT") || is(event, "PHBOOK")) {
        GUI_postText(nullptr, is(event, "CONTACT") ? "event=APP_REQUEST&amp;target=skclog&amp;init=1&amp;contact=1"
                                                   : "event=APP_REQUEST&amp;target=skclog&amp;init=1&amp;contact=2");
        return 1;
    }
    // The path choice card's events exist only where the card does; elsewhere they are soft keys.
    if (KYRU_MODEL_HAS_BLUETOOTH && is(event, "CANCEL_AP")) {
        HOME_requestServices(0);
        GUI_refreshSoftkeys("SK_GUIREFRESH");
        return 1;
    }
    if (KYRU_MODEL_HAS_BLUETOOTH && is(event, "UPDATE_AP")) {
        AP_showSelectAudioPath();
        return 1;
    }
    if (KYRU_MODEL_HAS_BLUETOOTH && is(event, "SELECT_AP")) {
        const char *ap = param(request, "ap");
        // A missing ap parameter selects path 0.
        AP_applySelectedPath(ap ? atoi(ap) : 0);
        HOME_requestServices(0);
        GUI_refreshSoftkeys("SK_GUIREFRESH");
        return 1;
    }
    // Answers 0, the same result as for a request not addressed to home, and keeps the event away
    // from call control.
    if (is(event, "APP_REQUEST"))
        return 0;
    // The mask keeps the result within 0 to 255, so a negative answer from call control cannot be
    // mistaken for the tables' -1.
    return SK_handleEvent(event, HOME_state.preDial) & 0xff;
}

/* ---- status bar ---- */

struct BatteryIcon {
    std::string icon;
    int level;
    // Number of animation pictures side by side in the icon file; iconWidth divides the file's
    // width by it, and the request passes it on as batfrm.
    int frames;
};

/* Charging mode on USB power only: the handset shows the shutdown picture and leaves GUI mode. */
void enterUsbChargingMode()
{
    AP_tickDefaultPathSave(1);
    // The picture is drawn before the display is frozen. The calling thread then blocks for one
    // second between the power-down key event and the message that leaves the GUI.
    DRAW_blendToFrame("shutdown.png", 0, 0, 0);
    DRAW_freezeDisplay(true);
    kyru_syslog(LOG_ERR, "USB power only, go to charging\n");
    HOME_modelStopRadio();
    SendPowerDownKeyEventToInit();
    sleep(1);
    GUI_post(GUI_MSG_LEAVE_GUI, nullptr);
}

// Five levels share pictures 0 to 4: level 5 gives icon_battery4.png, while levels 1 and 0 both
// give icon_battery0.png. Any other level leaves the name empty, which iconWidth counts as no
// width.
BatteryIcon uncharged()
{
    int level = getBatteryLevel();
    char name[32] = "";
    if (level >= 1 && level <= 5)
        snprintf(name, sizeof name, "icon_battery%d.png", level - 1);
    else if (level == 0)
        snprintf(name, sizeof name, "icon_battery0.png");
    return {name, level, 1};
}

BatteryIcon batteryIcon()
{
    if (!IsBatteryChargerConeccted())
        return uncharged();
    int status = getChargingStatus();
    kyru_syslog(LOG_DEBUG, "icon chg status:%d\n", status);
    if (status == KYRU_CHARGING_ON) {
        int level = getBatteryLevel();
        // Levels up to 2 become 0, and higher ones drop by 2. A reading of 5 gives charging_3.png
        // with 2 frames, a reading of 1 gives charging_0.png with 5, so the animation gets shorter
        // as the battery fills. The level returned is the reduced one.
        level = (level > 2 ? level : 2) - 2;
        char name[32];
        snprintf(name, sizeof name, "charging_%d.png", level);
        PWR_setChargingLed(PWR_LED_CHARGING);
        return {name, level, 5 - level};
    }
    if (status == KYRU_CHARGING_FULL) {
        PWR_setChargingLed(PWR_LED_CHARGED);
        return {"icon_acplug_fullbat.png", 5, 1};
    }
    if (status == KYRU_CHARGING_OUT) {
        BatteryIcon b = uncharged();
        b.frames = 1;
        return b;
    }
    // enterUsbChargingMode returns to here, so the LED is still set and an icon still handed back
    // while the message to leave the GUI is on its way.
    if (KYRU_MODEL_USB_ONLY_CHARGING_MODE && getGPIOStat(KYRU_GPIO_USB) == KYRU_USB_POWER_ONLY)
        enterUsbChargingMode();
    PWR_setChargingLed(PWR_LED_NOT_CHARGING);
    return {"icon_acplug_nobat.png", 0, 1};
}

// Loads the picture just to measure it and releases it again. An empty name or a picture that does
// not load takes no room. A strip 100 wide with 5 frames counts as 20, since one frame shows at a
// time.
int iconWidth(const std::string &name, int frames)
{
    if (name.empty())
        return 0;
    PixelMap *map = IMG_loadImage(name.c_str());
    if (!map)
        return 0;
    int width = map->columns;
    IMG_releasePixelMap(map);
    return frames > 1 ? width / frames : width;
}

/* The primary line's label, else its number; empty while call control is not registered. */
std::string lineText()
{
    if (!SIG3_getRegisterOk())
        return "";
    char number[64] = "", label[64] = "";
    getPrimaryLineNumber(number, label);
    // The arrays are passed without their sizes, so both are terminated here before being read as
    // strings.
    number[sizeof number - 1] = label[sizeof label - 1] = '\0';
    return label[0] ? label : number;
}

const char *audioPathIcon(const GlobalModeSettings &mode)
{
    switch (AUD_getAudioPath()) {
    case 1:
    case 7: return "icon_headset.png";
    case 2: return "icon_speaker.png";
    // The docked picture appears only while the dock's ring volume is above zero; at zero,
    // ringerIcon shows the silent dock picture instead if the handset is docked.
    case 6: return mode.dockRingVolume ? "icon_docked.png" : "";
    default: return "";
    }
}

// The first match wins. In the dock only the dock's ring volume decides, and the handset's own
// settings are not looked at; outside it ledIndicatorOff comes before silentMode, and that before
// vibrateMode.
const char *ringerIcon(const GlobalModeSettings &mode)
{
    if (AP_isDocked())
        return mode.dockRingVolume == 0 ? "icon_dock_silent.png" : "";
    if (mode.ledIndicatorOff)
        return "icon_no_ringer.png";
    if (mode.silentMode)
        return "icon_vibrate.png";
    if (mode.vibrateMode == 2 || mode.vibrateMode == 4)
        return "icon_vibring.png";
    return "";
}

bool lockIconWanted()
{
    if (GUI_getKeypadLockStatus() < 1)
        return false;
    // Home counts as away only when both the module's flag and the published one are clear. The
    // lock icon then stays only over an active phone-service page during which the keypad was not
    // locked.
    bool homeAway = !HOME_state.inFront && !publishedHomeFlag();
    if (homeAway && (!XSVC_pageActive() || XSVC_keypadLockedDuringPage()))
        return false;
    if (SIG3_getRegisterOk() && !MED_isCallIdle())
        return false;
    // Basic views 0 and 2 are the only ones that show the lock.
    int view = getBasicView();
    return !(view != 0 && view != 2);
}

bool muteIconWanted()
{
    if (GUI_getMuteStatus() > 0)
        return true;
    // Without an explicit mute, the icon also marks a stream that is only received, provided there
    // is no call or the call is on hold.
    return MED_onlyReceiving() && (MED_isCallIdle() || getCurrentCallState() == KYRU_CALL_HELD);
}

bool fileExists(const char *path)
{
    struct stat st;
    return stat(kyru_path(path).c_str(), &st) == 0;
}

const char *backgroundImage()
{
    SCCPSettings sccp{};
    GlobalModeSettings mode{};
    // Ordered so that the file system is touched only when the settings ask for a custom picture.
    // Both files must exist; if either is missing, the stock picture for the registration state is
    // used.
    if (getSCCPSettings(&sccp) == 1 && sccp.customisation && getGlobalModeSettings(&mode) == 1 &&
        mode.customBackground && mode.backgroundMode == 0 && fileExists("/usr/share/graphics/customback.png") &&
        fileExists("/usr/share/graphics/custombackicon.png"))
        return "customback.png";
    return SIG3_getRegisterOk() ? "homepage.png" : "home_pre_reg.png";
}

void logBatteryCheck(int level)
{
    timeval tv{};
    lib_getCurrTimeAndDate(&tv);
    time_t t = tv.tv_sec;
    tm parts{};
    localtime_r(&t, &parts);
    // tm_month counts from 0, hence the added 1, and tm_year counts from 1900: 2024 is stored as
    // 124, and % 100 prints 24.
    kyru_syslog(LOG_DEBUG, "<-|updateicon cbl:%d BatteryChecking at %d/%d/%d %d:%d:%d \n", level, parts.tm_mon + 1,
                parts.tm_mday, parts.tm_year % 100, parts.tm_hour, parts.tm_min, parts.tm_sec);
}

/* Reads the two templates of /voice/timedateformat, each bounded to the cache's width. */
bool readTemplateFile(char *timeForm, char *dateForm)
{
    FILE *f = fopen(kyru_path("/voice/timedateformat").c_str(), "r");
    if (!f)
        return false;
    // Whole words first, then each cut to its cache: a long word must not spill into the next.
    char line[512] = "", t[512] = "", d[512] = "";
    int got = 0;
    if (fgets(line, sizeof line, f))
        got = sscanf(line, "%511s%511s", t, d);
    fclose(f);
    t[19] = d[19] = '\0';
    if (got == 2) {
        kyru_copy(timeForm, 20, t);
        kyru_copy(dateForm, 20, d);
    } else {
        kyru_syslog(LOG_WARNING, "/voice/timedateformat does not hold two templates: the defaults are used\n");
        kyru_copy(timeForm, 20, "h:ia");
        kyru_copy(dateForm, 20, "m/d/y");
    }
    // Caching the pair, defaults included, lets appendDateForm use it from then on without opening
    // the file again.
    kyru_copy(HOME_state.timeTemplate, sizeof HOME_state.timeTemplate, timeForm);
    kyru_copy(HOME_state.dateTemplate, sizeof HOME_state.dateTemplate, dateForm);
    return true;
}

/* The model without a real-time clock never has a valid clock time of its own. */
bool rtcTimeReadable()
{
#if KYRU_MODEL_HAS_RTC
    tm rtc{};
    return getRTCTime(&rtc) == 0;
#else
    return false;
#endif
}

void appendDateForm(std::string &out)
{
    // With the lowest call-state bit set, the request carries no tform field at all.
    if (GUI_getCallStateBit() & 1)
        return;
    char timeForm[20] = "", dateForm[20] = "";
    char buffer[64] = "";
    SIG3GUI_getTimeTemplate(buffer);
    buffer[19] = '\0';
    kyru_copy(timeForm, sizeof timeForm, buffer);
    memset(buffer, 0, sizeof buffer);
    SIG3GUI_getDateTemplate(buffer);
    buffer[19] = '\0';
    kyru_copy(dateForm, sizeof dateForm, buffer);
    if (!SIG3_getRegisterOk()) {
        // Without a clock of its own the handset has no date to show until call control gives one.
        if (!KYRU_MODEL_HAS_RTC)
            return;
        // While unregistered, the templates come from the cache first, then the file, then the
        // defaults. If the validity file is missing or the clock cannot be read, the ones fetched
        // from call control above stay in use.
        if (fileExists("/voice/validity_time") && rtcTimeReadable()) {
            if (HOME_state.timeTemplate[0] || HOME_state.dateTemplate[0]) {
                kyru_copy(timeForm, sizeof timeForm, HOME_state.timeTemplate);
                kyru_copy(dateForm, sizeof dateForm, HOME_state.dateTemplate);
            } else if (!readTemplateFile(timeForm, dateForm)) {
                kyru_copy(timeForm, sizeof timeForm, "h:ia");
                kyru_copy(dateForm, sizeof dateForm, "m/d/y");
            }
        }
    } else {
        // Each build while registered refreshes the cache, which is what the branch above falls
        // back on once registration is lost.
        kyru_copy(HOME_state.timeTemplate, sizeof HOME_state.timeTemplate, timeForm);
        kyru_copy(HOME_state.dateTemplate, sizeof HOME_state.dateTemplate, dateForm);
    }
    // Time and date share one field, parted by a space: the defaults give "h:ia m/d/y".
    out += "&amp;tform=";
    out += timeForm;
    out += " ";
    out += dateForm;
}

} // namespace

/* ---- interfaces ---- */

const char *HOME_appName() { return HOME_state.record ? HOME_state.record->name : "basic"; }

void HOME_registerApp()
{
    // A second registration keeps the buffers already allocated but resets the state below, so
    // home waits for APP_INIT again. If the record could not be allocated, HOME_appName falls back
    // to "basic".
    if (!HOME_state.record) {
        HOME_state.record = static_cast<HomeAppRecord *>(calloc(1, sizeof(HomeAppRecord)));
        if (HOME_state.record)
            kyru_copy(HOME_state.record->name, sizeof HOME_state.record->name, "basic");
        HOME_state.requestBuffer = static_cast<char *>(calloc(1, kRequestBufferSize));
    }
    HOME_state.initState = 1;
    HOME_state.lastBatteryLevel = -1;
    // Signal bars are masked to 0 to 15, so -1 never matches and the first status request always
    // notifies the model.
    HOME_state.lastSignalBars = -1;
    GUI_addRequestListener(HOME_handleEvent);
    GUI_registerAppName(HOME_appName());
}

void HOME_resetForTest()
{
    // Both buffers are freed before the assignment overwrites their only pointers. HomeState{}
    // leaves initState at 0, so it is set to 1 again, and nothing outside HOME_state is undone.
    free(HOME_state.record);
    free(HOME_state.requestBuffer);
    HOME_state = HomeState{};
    HOME_state.initState = 1;
}

// Returns 0 for a request with another href or no event. From the tables any result of 0 or more
// is final, which is why they use -1 for "not mine".
int HOME_handleEvent(RequestList *request)
{
    const char *href = param(request, "href");
    const char *event = param(request, "event");
    if (!href || strcmp(href, HOME_appName()) != 0 || !event)
        return 0;
    std::string name = event; // the request may be changed by what is posted below
    int result = firstTable(name.c_str(), request);
    if (result >= 0)
        return result;
    // Until initialisation only APP_INIT gets past this point; dialling and stream events have
    // already been served by firstTable.
    if (HOME_state.initState == 1)
        return name == "APP_INIT" ? onAppInit() : 0;
    HOME_state.lastRequest = request;
    result = secondTable(name.c_str(), request);
    if (result >= 0)
        return result;
    return remainingSteps(name.c_str(), request);
}

void HOME_dialEditDial(const char *number)
{
    if (!homeIsCurrent())
        postToCurrent("event=APP_RELEASE_ALL");
    toCallControl("DIAL_EDITDIAL", number);
}

void HOME_autoDial(const char *number)
{
    CardPage *page = GUI_bodyPage();
    // Unlike HOME_dialEditDial, this releases the other applications only if one of bits 8 to 15
    // of the body page's flags is set: 0x0100 does it, 0x00ff does not.
    bool flagged = page && ((page->flags >> 8) & 0xff);
    if (flagged && !homeIsCurrent())
        postToCurrent("event=APP_RELEASE_ALL");
    toCallControl("AUTODIAL", number);
}

void HOME_requestServices(int dialing)
{
    URLSettings urls{};
    getURLSettings(&urls);
    urls.servicesUrl[sizeof urls.servicesUrl - 1] = '\0';
    const char *url = urls.servicesUrl;
    const char *colon = strchr(url, ':');
    std::string rest;
    if (colon && strlen(colon) >= 3)
        rest = colon + 3;
    std::string text = dialing ? "card=init&amp;dis= &amp;serviceurl=" : "card=init&amp;serviceurl=";
    if (colon) {
        char device[64] = "";
        GUI_copyDeviceName(device, sizeof device);
        UISettings ui{};
        getUISettings(&ui);
        ui.userLocale[sizeof ui.userLocale - 1] = '\0';
        // Device name and locale join an existing query with ";" or start one with "?": "a/b"
        // becomes "a/b?name=N;locale=L", and "a/b?c" becomes "a/b?c;name=N;locale=L". A URL
        // without a colon gets neither, and serviceurl stays empty.
        rest += strchr(rest.c_str(), '?') ? ";" : "?";
        rest += std::string("name=") + device + ";locale=" + ui.userLocale;
    }
    text += GUI_escapeValue(rest);
    if (!SET_loginPromptShown())
        text += "&amp;hlogin=1";
    if (text.size() >= kRequestBufferSize) {
        kyru_syslog(LOG_WARNING, "home: services request cut to %d bytes\n", kRequestBufferSize - 1);
        // One byte below the buffer size, leaving room for the terminator in the copy kept in
        // requestBuffer.
        text.resize(kRequestBufferSize - 1);
    }
    if (HOME_state.requestBuffer)
        kyru_copy(HOME_state.requestBuffer, kRequestBufferSize, text.c_str());
    GUI_postText(HOME_state.app, text.c_str());
}

void HOME_buildStatusRequest(std::string &out)
{
    int forwarded = getCFwdAll();
    BatteryIcon battery = batteryIcon();
    // The model hears of a battery level only when it differs from the last one sent, however
    // often the bar is rebuilt.
    if (battery.level != HOME_state.lastBatteryLevel) {
        HOME_modelNotifyBattery(battery.level & 0xff);
        HOME_state.lastBatteryLevel = battery.level;
    }
    if (PWR_displayState() == DISPLAY_STATE_ON) {
        logBatteryCheck(battery.level);
        PWR_pollBatteryLevel();
    }
    std::string line = lineText();
    // The prompt line shows the home line unless a phone-service page has the screen.
    GUI_setHomeLineText(XSVC_pageActive() ? "" : line.c_str());
    std::string phone = GUI_escapeValue(line);
    int status = GUI_signalValue();
    char signal[64];
    DRAW_signalIconName(status, signal, int(sizeof signal));
    if (HOME_state.lastSignalIcon != signal) {
        kyru_syslog(LOG_DEBUG, "status bar signal icon %s\n", signal);
        HOME_state.lastSignalIcon = signal;
    }
    // The low four bits hold the bars: 0x23 gives 3. The icon name is made from the whole value.
    int bars = status & 0x0f;
    if (bars != HOME_state.lastSignalBars) {
        HOME_modelNotifySignal(bars);
        HOME_state.lastSignalBars = bars;
    }
    GlobalModeSettings mode{};
    getGlobalModeSettings(&mode);
    std::string audio = audioPathIcon(mode);
    std::string mute = muteIconWanted() ? "icon_mute.png" : "";
    std::string ringer = ringerIcon(mode);
    bool lock = lockIconWanted();
    // The keypad thread asks for it (HOME_keypadLockShown) while the GUI thread sets it.
    __atomic_store_n(&HOME_state.lockIconShown, lock ? 1 : 0, __ATOMIC_RELAXED);
    std::string lockIcon = lock ? "icon_key_lock.png" : "";
    std::string ptt = GUI_lockedPttMark() ? "icon_ptt.png" : "";
    std::string stat = forwarded ? "icon_forwarded.png" : "";
    int nframe = forwarded ? 6 : 1, ndelay = forwarded ? 2 : 0;
    std::string bt = HOME_modelRadioIcon();
    std::string sp = bt.empty() ? "" : "  ";
    // Widths are measured in slot 2, the font the request names in its font field. The previous
    // slot is restored after the last measurement so that other drawing is not affected.
    int previousSlot = FONT_currentSlotIndex();
    FONT_selectSlot(2);
    int icons = iconWidth(signal, 1) + iconWidth(battery.icon, battery.frames) + iconWidth(audio, 1) +
                iconWidth(mute, 1) + iconWidth(ringer, 1) + iconWidth(lockIcon, 1) + iconWidth(ptt, 1) +
                iconWidth(stat, nframe) + iconWidth(bt, 1) + (sp.empty() ? 0 : DRAW_textWidth(sp.c_str(), 0));
    // Icons taking 120 leave 55 for the text. Wide icons can push this below zero, which is why it
    // is raised to 0 before the text is shortened.
    int room = kStatusBarWidth - icons;
    if (!phone.empty() && DRAW_textWidth(phone.c_str(), 0) > room) {
        char fitted[256];
        kyru_copy(fitted, sizeof fitted, phone.c_str());
        DRAW_ellipsizeLeft(fitted, sizeof fitted, room > 0 ? room : 0, 0);
        phone = fitted;
    }
    FONT_selectSlot(previousSlot);
    char head[160];
    snprintf(head, sizeof head, "href=basic&amp;card=back&amp;font=%d&amp;icsig=", 2);
    out = head;
    out += signal;
    out += "&amp;icbat=" + battery.icon + "&amp;batfrm=" + std::to_string(battery.frames);
    out += "&amp;icap=" + audio + "&amp;icmute=" + mute + "&amp;icvib=" + ringer + "&amp;iclock=" + lockIcon;
    out += "&amp;icptt=" + ptt + "&amp;phone=" + phone + "&amp;icstat=" + stat;
    out += "&amp;nframe=" + std::to_string(nframe) + "&amp;ndelay=" + std::to_string(ndelay);
    const char *background = backgroundImage();
    if (HOME_state.lastBackground != background) {
        kyru_syslog(LOG_DEBUG, "status bar background %s\n", background);
        HOME_state.lastBackground = background;
    }
    out += std::string("&amp;backimg=") + background;
    // The radio icon and the spacing beside it are sent together or not at all, matching the width
    // counted above.
    if (!bt.empty())
        out += "&amp;sp=" + sp + "&amp;icbt=" + bt;
    appendDateForm(out);
}

void updateicon()
{
    // The status bar is engine state: another thread (the charging thread's battery readings)
    // asks the GUI thread to rebuild it.
    if (!GUI_onGuiThread()) {
        GUI_post(GUI_MSG_REFRESH_STATUS, nullptr);
        return;
    }
    std::string request;
    HOME_buildStatusRequest(request);
    GUI_postText(HOME_state.app, request.c_str());
    // Must follow HOME_buildStatusRequest, which has just set this flag. While the lock shows,
    // each refresh puts the keyunlock card back and drops an unlock still waiting for
    // confirmation.
    if (HOME_state.lockIconShown) {
        postToCurrent("card=keyunlock");
        GUI_setUnlockState(GUI_UNLOCK_NONE);
    }
}

// Relaxed order is enough because the flag stands alone: no other data is published through it,
// and a reader needs only a whole value.
int HOME_keypadLockShown() { return __atomic_load_n(&HOME_state.lockIconShown, __ATOMIC_RELAXED); }
