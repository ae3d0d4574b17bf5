/*
 * The battery. Readings come from the audio server as GUI message 67 and pass a filter (six
 * readings averaged at start, then a running average that refuses readings out of range or too far
 * from it), which also picks the charging current, watches a low battery and shuts the handset
 * down when it is empty. The filtered value becomes a level 0 to 5 with hysteresis, published in
 * the event manager's block and announced. The battery timer asks for readings, often at start and
 * while charging slowly or running low, every few minutes otherwise.
 *
 * The filter and the timer belong to the thread that owns the screen (GUI or charging mode, one at
 * a time); only the request for a reading may come from the event reader too.
 */
#include "gui/runtime/battery.h"
#include "gui/device/battery_poll.h"
#include "gui/device/status_led.h"
#include "gui/apps/apps_seam.h"
#include "gui/apps/home.h"
#include "gui/engine/prompt_stack.h"
#include "gui/device/display_power.h"
#include "gui/runtime/events.h"
#include "gui/runtime/power_model.h"
#include "kyru/device.h"
#include "kyru/task.h"
#include "kyru/guimsg.h"
#include "kyru/guivar.h"
#include "kyru/audio.h"
#include "kyru/evmgr.h"
#include "kyru/fifo.h"
#include "kyru/initclient.h"
#include "platform/io.h"
#include "platform/log.h"
#include "platform/path.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <string>
#include <unistd.h>

namespace {

constexpr int kInitSamples = 6;
constexpr int kSlowSamples = 10;
constexpr int kWatchSamples = 10;
constexpr int kSlowSamplesAbove = 5;
constexpr int kCmdChargeCurrentA = 38;
constexpr int kCmdChargeCurrentB = 39;
constexpr int kPromptBattery = 0x70002;
constexpr int kBatteryPromptSeconds = 5;
constexpr off_t kTimestampFileLimit = 2048;

struct BatteryFilter {
    int state = BATTERY_INIT;
    int filtered = -1;
    // Updated only while the charger is connected, so a status seen before unplugging is still
    // compared with the first one after plugging in again.
    int lastChargingStatus = -1;
    int init[kInitSamples] = {};
    int initCount = 0;
    int slow[kSlowSamples] = {};
    // A full count of ten also marks slow charge as done; normalState does not enter it again
    // until unplugging clears the count.
    int slowCount = 0;
    int watch[kWatchSamples] = {};
    int watchCount = 0;
    int watchNeed = 0; /* 0 until the first shutdown-watch reading fixes it */
    bool chargingTimedOut = false;
};

struct BatteryTimer {
    // -1 matches no filter state, so the first tick counts as a state change and asks for a
    // reading at once.
    int lastState = -1;
    int countdown = 1;
    // Counts readings requested at level 1 without charger, not ticks.
    int lowCounter = 0;
};

BatteryFilter filter;
BatteryTimer timer;
/* The charging current, 1 A or 500 mA (unknown at start); also chosen by the event reader. */
std::atomic<int> currentMode{-1};

const BatteryScale &scale() { return PWR_modelBatteryScale(); }

void wakeWhenDimmed()
{
    if (PWR_displayState() != DISPLAY_STATE_ON)
        screensaver(SCREEN_WAKE);
}

void warnLowBattery()
{
    wakeWhenDimmed();
    PWR_showBatteryPrompt(0);
    nprintf("Play LowBattery Alert Tone\n");
    AUD_LowBattery_Start();
}

// Runs on the thread that handed in the reading and blocks it during the sleep. The prompt, the
// tone and the timestamp come before the shutdown event, because init may end the process once it
// has that event.
void lowBatteryShutdown(const char *text)
{
    wakeWhenDimmed();
    PWR_showBatteryPrompt(1);
    nprintf("%s", text);
    AUD_LowBattery_Start();
    PWR_writeTimestamp("/etc/batlow.timestamp");
    NU_Sleep(200);
    SendShutdownEventToInit();
}

int countAbove(const int *v, int n, int limit)
{
    int c = 0;
    for (int i = 0; i < n; i++)
        c += v[i] > limit;
    return c;
}

int countBelow(const int *v, int n, int limit)
{
    int c = 0;
    for (int i = 0; i < n; i++)
        c += v[i] < limit;
    return c;
}

// The first reading also becomes the filtered value, so a refused reading during the remaining
// five has something to fall back on. The caller resets initCount at six, which keeps the index
// inside the array.
void initState(int v)
{
    filter.init[filter.initCount++] = v;
    if (filter.initCount == 1)
        filter.filtered = v;
    nprintf("**** Init bat[%d:%d]\n", filter.initCount, v);
}

// Gets the smoothed value, not the raw reading. A state chosen here takes effect with the next
// accepted reading.
void normalState(int v, bool charger, int chargingStatus)
{
    if (!charger) {
        // On battery the setting goes back to 1 A whatever the time-out flag says, ready for the
        // next charger, and the cleared count allows slow charge again.
        setchargingmode(1);
        filter.slowCount = 0;
        if (v < scale().watchBelow)
            filter.state = BATTERY_SHUTDOWN_WATCH;
        return;
    }
    if (chargingStatus != KYRU_CHARGING_ON) {
        // With a charger but no charging under way the current drops to 500 mA. Once slow charge
        // has finished (count at ten), neither branch runs while charging, so the lower current
        // stays.
        setchargingmode(0);
    } else if (filter.slowCount < kSlowSamples) {
        if (v > scale().slowChargeAbove)
            filter.state = BATTERY_SLOW_CHARGE;
        // After the charging-mode time-out the current must stay at 500 mA, so the flag blocks the
        // return to 1 A. Entering slow charge does not lower the current by itself; only its end
        // does.
        if (!filter.chargingTimedOut)
            setchargingmode(1);
    }
}

// Collects blocks of ten smoothed values while the charger stays in. Entry requires a count below
// ten and a full block either leaves the state or clears the count, so the index cannot pass the
// array.
void slowChargeState(int v, bool charger)
{
    if (!charger) {
        filter.slowCount = 0;
        filter.state = BATTERY_NORMAL;
        return;
    }
    filter.slow[filter.slowCount++] = v;
    nprintf("**** slowchg bat [%d:%d]\n", filter.slowCount, v);
    if (filter.slowCount < kSlowSamples)
        return;
    // With the millivolt scale, six of ten values above 4159 end slow charge; five are not enough
    // and a new block of ten begins.
    if (countAbove(filter.slow, kSlowSamples, scale().slowChargeExitAbove) > kSlowSamplesAbove) {
        nprintf("**** BAT > 4.1V switch to 500mA/AC mode\n");
        setchargingmode(0);
        filter.state = BATTERY_NORMAL; // the count stays full, so slow charge is not entered again
    } else {
        filter.slowCount = 0;
    }
}

// Judges the battery by a majority of a block of readings, so a short dip under load does not
// switch the handset off. Plugging in the charger drops the block and returns to normal.
void shutdownWatchState(int v, bool charger)
{
    if (charger) {
        filter.watchCount = 0;
        filter.state = BATTERY_NORMAL;
        filter.watchNeed = 0;
        return;
    }
    filter.watch[filter.watchCount++] = v;
    nprintf("**** shutdown bat [%d:%d]\n", filter.watchCount, v);
    int inCall = scale().watchSamplesInCall;
    // The call state is asked again on each reading until the in-call count is chosen; that
    // shorter block then holds until the charger is connected, even if the call ends. The in-call
    // count must not exceed kWatchSamples, the size of the array.
    if (filter.watchNeed != inCall) {
        int rtp = PWR_callRtpStatus();
        nprintf("call_rtp_status:%d\n", rtp);
        filter.watchNeed = rtp ? inCall : kWatchSamples;
    }
    // The count can pass the need: with nine readings taken, a call starting lowers the need from
    // 10 to 8. The majority is therefore taken from the real count: 6 of 10, 5 of 9 or 5 of 8.
    if (filter.watchCount >= filter.watchNeed) {
        if (countBelow(filter.watch, filter.watchCount, scale().watchShutdownBelow) > filter.watchCount / 2)
            lowBatteryShutdown("Play Shutdown Alert Tone\n");
        filter.watchCount = 0;
    }
    // Warns at every second reading. A block just judged has count 0, which is even, so it warns
    // as well.
    if (filter.watchCount % 2 == 0)
        warnLowBattery();
}

const BatteryLevelRow &rowOf(int level) { return scale().rows[level]; }

// The format must take seven integers: the level, then month, day, two-digit year, hour, minute
// and second. tm_mon starts at 0 and tm_year at 1900, so a tm_year of 105 is logged as 5.
void logBatteryCheck(const char *format, int level)
{
    timeval tv{};
    lib_getCurrTimeAndDate(&tv);
    time_t t = tv.tv_sec;
    struct tm now;
    localtime_r(&t, &now);
    kyru_syslog(LOG_DEBUG, format, level, now.tm_mon + 1, now.tm_mday, now.tm_year % 100, now.tm_hour, now.tm_min,
                now.tm_sec);
}

void logStateCheck(const char *format)
{
    timeval tv{};
    lib_getCurrTimeAndDate(&tv);
    time_t t = tv.tv_sec;
    struct tm now;
    localtime_r(&t, &now);
    kyru_syslog(LOG_DEBUG, format, now.tm_mon + 1, now.tm_mday, now.tm_year % 100, now.tm_hour, now.tm_min, now.tm_sec);
}

} // namespace

// Only the charging status touches the current; for the others it stays as the filter or the
// time-out left it.
void PWR_showChargingStatus(int status)
{
    if (status == KYRU_CHARGING_ON) {
        PWR_setChargingLed(PWR_LED_CHARGING);
        setchargingmode(1);
    } else {
        PWR_setChargingLed(status == KYRU_CHARGING_FULL ? PWR_LED_CHARGED : PWR_LED_NOT_CHARGING);
    }
}

void setchargingmode(int mode)
{
    // The exchange stores the new mode and fetches the old one in one step, so of two threads
    // asking for the same mode only one writes to the chip. The initial -1 makes the first call
    // write.
    int current = currentMode.exchange(mode);
    if (mode == current)
        return;
    nprintf("setchargingmode[%d:%d]\n", mode, current);
    int32_t a[KYRU_CHIP_WORDS] = {mode ? 1 : 0, 0, 0, 0};
    int32_t b[KYRU_CHIP_WORDS] = {mode ? 1 : 0, 0, 0, 0};
    tps_ioctl(kCmdChargeCurrentA, a);
    tps_ioctl(kCmdChargeCurrentB, b);
    nprintf(mode ? "**** set 1A/AC mode\n" : "**** set 500mA/AC mode\n");
}

// Returns 0 for an accepted reading and -1 for a refused one. On refusal the value becomes the
// last filtered one, or -1 if there is none yet, so a caller can use it without looking at the
// result.
int PWR_initialBatteryCheck(int *millivolts)
{
    if (!millivolts)
        return -1;
    // The correction gets the pointer, so v is taken from it only afterwards; the range check and
    // the average work on the corrected value.
    int offset = PWR_modelCorrectReading(millivolts);
    int v = *millivolts;
    kyru_syslog(LOG_DEBUG, "**** raw value:%d, offset:%d\n", v, offset);
    bool charger = IsBatteryChargerConeccted() != 0;
    int chargingStatus = -1;
    if (charger) {
        chargingStatus = getChargingStatus();
        int last = filter.lastChargingStatus;
        // A status going from 8 or 10 to 7 or 9 makes the old average a poor reference, so six new
        // readings are collected. The old filtered value remains until the first of them arrives.
        if (chargingStatus != last && (last == 8 || last == 10) &&
            (chargingStatus == 7 || chargingStatus == 9)) {
            filter.state = BATTERY_INIT;
            filter.initCount = 0;
        }
        filter.lastChargingStatus = chargingStatus;
    }
    // Both limits are accepted themselves: 3001 and 4299 pass on the millivolt scale. A refused
    // reading takes no place among the first six.
    if (v < scale().acceptLow || v > scale().acceptHigh) {
        kyru_syslog(LOG_ERR, "**** err bat:%d\n", v);
        *millivolts = filter.filtered;
        return -1;
    }
    if (filter.state == BATTERY_INIT) {
        initState(v);
        // The first five readings leave with their own corrected value, so the level follows them
        // unsmoothed.
        if (filter.initCount < kInitSamples)
            return 0;
        int sum = 0;
        for (int s : filter.init)
            sum += s;
        filter.filtered = *millivolts = sum / kInitSamples;
        filter.initCount = 0;
        // After a shutdown request the state stays at init, so later readings would start another
        // six.
        if (!charger && filter.filtered < scale().initShutdownBelow) {
            lowBatteryShutdown("Shutdown in Init State by low battery!\n");
        } else {
            nprintf("Battery checking [init -> normal]\n");
            filter.state = BATTERY_NORMAL;
        }
        return 0;
    }
    int difference = abs(v - filter.filtered);
    if (difference > scale().maxJump) {
        kyru_syslog(LOG_ERR, "**** err bat[%d:%d:%d]\n", v, filter.filtered, difference);
        *millivolts = filter.filtered;
        return -1;
    }
    // The new reading weighs one quarter: 3600 against a filtered 3800 gives (3600 + 11400) / 4 =
    // 3750. v is replaced too, so the states below judge the smoothed value.
    v = filter.filtered = *millivolts = (v + 3 * filter.filtered) / 4;
    switch (filter.state) {
    case BATTERY_NORMAL:
        normalState(v, charger, chargingStatus);
        break;
    case BATTERY_SLOW_CHARGE:
        slowChargeState(v, charger);
        break;
    case BATTERY_SHUTDOWN_WATCH:
        shutdownWatchState(v, charger);
        break;
    }
    return 0;
}

void recvBatteryLevel(int v)
{
    int stored = getBatteryLevel();
    bool charger = IsBatteryChargerConeccted() != 0;
    // A level the block cannot give (no event manager) is unknown, not empty: walk up from 0.
    int level = stored < 0 ? 0 : stored;
    // Moves one level at a time until neither threshold applies, so one reading may cross several
    // levels. No value may lie above the climb of row n + 1 and below the drop of row n, or the
    // loop would swap between the two forever.
    while (level >= 0 && level <= 5) {
        nprintf("**** saveBatteryLevel[%d:%d:%d]\n", int(charger), level, v);
        if (level <= 4 && v > (charger ? rowOf(level + 1).climbCharger : rowOf(level + 1).climb)) {
            level++;
            nprintf("**** batterylevelup:%d\n", level);
        } else if (level >= 1 && v < (charger ? rowOf(level - 1).dropCharger : rowOf(level - 1).drop)) {
            level--;
            nprintf("**** batteryleveldown:%d\n", level);
        } else {
            break;
        }
    }
    int updated = level < 0 ? 0 : level > 5 ? 5 : level;
    nprintf("|->recvBatteryLevel[cbv:%d, cbl:%d, sbl:%d, ac:%d]\n", v, updated, stored, int(charger));
    if (updated == stored)
        return;
    nprintf("update battery level\n");
    // The block is written before the event goes out, so a receiver that reads the level back
    // finds the new one.
    setBatteryLevel(updated);
    int32_t value = updated;
    sendEventToEvMgr(2, 1, &value, 1);
    updateicon();
}

void PWR_handleBatteryValue(const char *text)
{
    // A null or non-numeric text counts as 0, which the millivolt scale refuses.
    int value = atoi(text ? text : "");
    PWR_initialBatteryCheck(&value);
    // Until a first reading was accepted there is no filtered value to show.
    if (value >= 0)
        recvBatteryLevel(value);
}

void PWR_showBatteryPrompt(int shuttingDown)
{
    char text[96];
    GUI_lookupPhraseByIndex(shuttingDown ? 5829 : 5894, text); // "Low battery..shutting down!", "Battery Low!"
    if (!text[0])
        return;
    SendStatusPromptMsgToGui(GUI_PROMPT_KIND_STATUS, kPromptBattery, GUI_PROMPT_BY_EXACT_ID, kBatteryPromptSeconds, 0,
                             text);
}

void PWR_writeTimestamp(const char *path)
{
    std::string real = kyru_path(path);
    struct stat st;
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_APPEND;
    // Each line has 20 bytes. After 102 lines the file holds 2040 and still grows to 2060; the
    // next write finds it over the limit and starts it afresh.
    if (stat(real.c_str(), &st) == 0 && st.st_size >= kTimestampFileLimit)
        flags |= O_TRUNC;
    KyruFd fd(open(real.c_str(), flags, 0644));
    if (!fd.ok()) {
        kyru_syslog(LOG_ERR, "cannot write %s\n", path);
        return;
    }
    timeval tv{};
    lib_getCurrTimeAndDate(&tv);
    time_t t = tv.tv_sec;
    struct tm now;
    localtime_r(&t, &now);
    char line[32];
    size_t n = strftime(line, sizeof line, "%Y-%m-%d %H:%M:%S\n", &now);
    if (n)
        kyru_write_all(fd.fd, line, n);
}

// Expects one call per second. It only requests a reading; the answer arrives later as a message,
// so the level used here comes from earlier readings.
void PWR_batteryTimerTick()
{
    int state = filter.state;
    bool due = false;
    if (state != timer.lastState) {
        nprintf("**** batchkstate change<%d:%d>\n", timer.lastState, state);
        timer.lastState = state;
        due = true;
    }
    if (state != BATTERY_NORMAL) {
        PWR_setBatteryTimerNormal(false);
        if (!due && timer.countdown >= 1) {
            timer.countdown--;
            return;
        }
        logStateCheck(state == BATTERY_INIT          ? "<-|init batimer BatChk at %d/%d/%d %d:%d:%d \n"
                      : state == BATTERY_SLOW_CHARGE ? "<-|slowchg batimer BatChk at %d/%d/%d %d:%d:%d \n"
                                                     : "<-|shutdown batimer BatChk at %d/%d/%d %d:%d:%d \n");
        AUD_MT_GetBatteryLevel();
        // A count of 1 lets one tick pass, so at start a reading is requested on every second
        // tick; the other two states wait about a minute.
        timer.countdown = state == BATTERY_INIT ? 1 : 60;
        return;
    }
    PWR_setBatteryTimerNormal(true);
    if (!due && timer.countdown >= 1) {
        timer.countdown--;
        return;
    }
    int level = getBatteryLevel();
    logBatteryCheck("<-|battimer cbl:%d BatChk at %d/%d/%d %d:%d:%d \n", level);
    AUD_MT_GetBatteryLevel();
    bool charger = IsBatteryChargerConeccted() != 0;
    if (level < 0 || level > 5) {
        timer.countdown = 60;
    } else {
        bool charging = getChargingStatus() == KYRU_CHARGING_ON;
        // A level with a 5 minute interval sets 300 ticks. A change of filter state cuts the wait
        // short.
        timer.countdown = 60 * (charging ? rowOf(level).checkMinutesCharging : rowOf(level).checkMinutes);
    }
    kyru_syslog(LOG_DEBUG, "Next BatChk would be %d seconds later.[%d]\n", timer.countdown, level);
    if (level == 1 && !charger) {
        // The tenth such request in a row warns, about ten minutes at the one-minute interval of
        // level 1. Another level or a charger starts the count again.
        if (++timer.lowCounter > 9) {
            timer.lowCounter = 0;
            warnLowBattery();
        }
    } else {
        timer.lowCounter = 0;
    }
}

int PWR_batteryFilterState() { return filter.state; }
int PWR_filteredMillivolts() { return filter.filtered; }
int PWR_chargingCurrentMode() { return currentMode; }
// Only stores the flag for normalState; the caller lowers the current itself, as
// PWR_chargingSecond does just before.
void PWR_setChargingTimedOut(bool timedOut) { filter.chargingTimedOut = timedOut; }

void PWR_resetBatteryForTest()
{
    filter = BatteryFilter();
    currentMode = -1;
    timer.lastState = -1;
    timer.countdown = 1;
    timer.lowCounter = 0;
    PWR_setBatteryTimerNormal(false);
}

const BatteryScale &PWR_millivoltBatteryScale()
{
    static const BatteryScale millivolts = {
        3001, 4299, // accepted readings
        3500,       // the average of the first six, without charger, shuts down below
        1500,       // largest accepted jump
        3625,       // shutdown watch below
        4200,       // slow charge above
        4159,       // slow charge ends when more than 5 of 10 are above
        8,          // shutdown-watch readings during a call
        3626,       // shutdown when more than half of the watch readings are below
        {
            {3100, 3570, 3300, 3680, 1, 1},
            {3600, 3630, 3700, 3720, 1, 1},
            {3670, 3710, 3770, 3800, 5, 5},
            {3780, 3830, 3860, 3940, 5, 5},
            {3880, 3970, 3990, 4100, 5, 5},
            {4040, 4300, 4140, 4560, 5, 5},
        },
    };
    return millivolts;
}
