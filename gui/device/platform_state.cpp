// The platform's state. The flags are written by the event reader and the WLAN event thread and
// read by every thread; the accessors read the settings and the status information each time.
#include "gui/device/platform_state.h"
#include "kyru/callctl.h"
#include "kyru/settings.h"
#include "kyru/status.h"
#include "kyru/task.h"
#include "platform/field.h"
#include "platform/log.h"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace {

struct PlatformStateModule {
    std::atomic<bool> chargerConnected{false};
    std::atomic<bool> headsetPlugged{false};
    std::atomic<int> signalValue{-1}; /* last published; -1 none yet */
};
PlatformStateModule platformState;

// The structure is zeroed first, and only a return of exactly 1 counts as a successful read.
// Callers turn a failure into 0, so they can't tell it from flags that are all clear.
bool readStatus(StatusInfo *status)
{
    memset(status, 0, sizeof *status);
    if (getStatusInfo(status) == 1)
        return true;
    nprintf("getcallstate error\n");
    return false;
}

} // namespace

bool GUI_chargerConnected() { return platformState.chargerConnected; }
void GUI_setChargerConnected(bool connected) { platformState.chargerConnected = connected; }
bool GUI_headsetPlugged() { return platformState.headsetPlugged; }
void GUI_setHeadsetPlugged(bool plugged) { platformState.headsetPlugged = plugged; }
// The initial -1 is internal: readers get 255 until a value has been published.
int GUI_signalValue() { return platformState.signalValue < 0 ? GUI_SIGNAL_NONE : int(platformState.signalValue); }
// The exchange stores and compares in one atomic step, so of two threads publishing the same new
// value only one gets true. After start-up even 255 counts as a change, because the stored value
// is still -1.
bool GUI_changeSignalValue(int value) { return platformState.signalValue.exchange(value) != value; }
void GUI_noteNoSignal() { platformState.signalValue = GUI_SIGNAL_NONE; }

void DRAW_signalIconName(int value, char *destination, int size)
{
    if (!destination || size <= 0)
        return;
    // Tested before decoding, since 255 would otherwise split into state 15 and 15 bars and name
    // icon_signal_15.png.
    if (value == GUI_SIGNAL_NONE) {
        kyru_copy(destination, size_t(size), "icon_nosignal.png");
        return;
    }
    // For example, 0x13 gives state 1 and 3 bars: icon_signal_3_yellow.png. States other than 1
    // and 2 get no suffix.
    int state = (value >> 4) & 0xF;
    snprintf(destination, size_t(size), "icon_signal_%d%s.png", value & 0xF,
             state == 1 ? "_yellow" : state == 2 ? "_grey" : "");
}

void GUI_refreshSoftkeys(const char *) { SK_handleEvent("SK_GUIREFRESH", nullptr); }

int GUI_getSettingsAccess()
{
    UISettings ui;
    memset(&ui, 0, sizeof ui);
    getUISettings(&ui);
    return ui.settingsAccess;
}

const char *LANG_getUserLocale()
{
    // Static so that the returned pointer outlives the call, and per thread so that callers don't
    // overwrite each other. The same thread's next call rewrites it. The extra byte holds the
    // terminator when the field is full.
    static thread_local char locale[sizeof(UISettings::userLocale) + 1];
    UISettings ui;
    memset(&ui, 0, sizeof ui);
    getUISettings(&ui);
    kyru_field_get(locale, sizeof locale, ui.userLocale, sizeof ui.userLocale);
    return locale;
}

void LANG_getLanguageTag(char *destination, int size)
{
    if (!destination || size <= 0)
        return;
    UISettings ui;
    memset(&ui, 0, sizeof ui);
    getUISettings(&ui);
    char tag[sizeof ui.langCode + 1];
    kyru_field_get(tag, sizeof tag, ui.langCode, sizeof ui.langCode);
    if (!tag[0]) {
        kyru_copy(destination, size_t(size), "en");
        return;
    }
    // Only the first underscore is replaced: en_US becomes en-US.
    if (char *underscore = strchr(tag, '_'))
        *underscore = '-';
    kyru_copy(destination, size_t(size), tag);
}

int GUI_getWebAccess()
{
    SCCPSettings sccp;
    memset(&sccp, 0, sizeof sccp);
    getSCCPSettings(&sccp);
    return sccp.webAccess;
}

int GUI_getCallStateBit()
{
    StatusInfo status;
    return readStatus(&status) ? int(status.flags & 1) : 0;
}

int PWR_callRtpStatus()
{
    StatusInfo status;
    // The whole flags word, where GUI_getCallStateBit keeps bit 0 alone: flags of 6 give 6 here
    // and 0 there.
    return readStatus(&status) ? int(status.flags) : 0;
}

void SIG3GUI_getQvxVersion(char *destination, int size)
{
    if (destination && size > 0)
        kyru_copy(destination, size_t(size), "TBD");
    nprintf("%s:TBD\n", "SIG3GUI_getQvxVersion");
}

void GUI_tosToName(int tos, char *destination, int size)
{
    // Keyed by the whole TOS byte, which is the DSCP shifted left by two: AF11 is DSCP 10, hence
    // 40.
    static const struct {
        int tos;
        const char *name;
    } names[] = {
        {0, "__Default;"}, {40, "AF11"},  {48, "AF12"},  {56, "AF13"},  {72, "AF21"},  {80, "AF22"},  {88, "AF23"},
        {104, "AF31"},     {112, "AF32"}, {120, "AF33"}, {136, "AF41"}, {144, "AF42"}, {152, "AF43"}, {32, "CS1"},
        {64, "CS2"},       {96, "CS3"},   {128, "CS4"},  {160, "CS5"},  {192, "CS6"},  {224, "CS7"},  {184, "EF"},
    };
    if (!destination || size <= 0)
        return;
    for (const auto &n : names)
        if (n.tos == tos) {
            kyru_copy(destination, size_t(size), n.name);
            return;
        }
    // Without an exact match the DSCP is printed as a number: 185 gives "46", not "EF", because
    // its low bits differ from 184.
    snprintf(destination, size_t(size), "%d", (tos >> 2) & 0x3F);
}

void GUI_resetPlatformStateForTest()
{
    platformState.chargerConnected = false;
    platformState.headsetPlugged = false;
    // Back to -1 rather than 255, so the next published signal value counts as a change again.
    platformState.signalValue = -1;
}
