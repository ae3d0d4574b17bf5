// The settings main menu and the phone settings screens: rings and the ring tone of each line,
// the volumes, the display brightness, the home page and its background image, the keypad auto
// lock, the values chosen on the list-selection screen, the status messages and the firmware
// versions. Edits are made on the cached groups and written back when the user saves.
#include "gui/apps/settings/settings.h"

#include "gui/apps/apps_seam.h"
#include "gui/apps/audio_path.h"
#include "gui/apps/config_cache.h"
#include "gui/apps/home.h"
#include "gui/apps/media.h"
#include "gui/apps/menu_pos.h"
#include "gui/device/display_power.h"
#include "gui/engine/prompt_stack.h"
#include "kyru/audio.h"
#include "kyru/callctl.h"
#include "kyru/cfgfiles.h"
#include "kyru/profiles.h"
#include "kyru/settings.h"
#if KYRU_MODEL_HAS_BLUETOOTH
#include "kyru/settings_bluetooth.h"
#endif
#include "kyru/status.h"
#include "kyru/task.h"
#include "platform/field.h"
#include "platform/io.h"
#include "platform/log.h"
#include "platform/path.h"
#include "platform/wlan/wlan_api.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/time.h>
#include <unistd.h>

namespace {

constexpr const char *kDefaultRingFile = "ring.raw";
constexpr const char *kSelected = "icon_radiosel.png";
constexpr const char *kUnselected = "icon_radiounsel.png";
constexpr const char *kLineIcon = "icon_onhook.png";
// Status records have a fixed size. The reader takes this many bytes at a time and treats a
// shorter read as the end of the file.
constexpr int kStatusRecordBytes = 64;
constexpr int kStatusMessagesShown = 30;
constexpr int kBootLoaderBytes = 40;
constexpr const char *kBootLoaderFallback = "BL-0000060501.BIN";
constexpr int kRingPreviewTicks = 10; /* 100 ms */
constexpr int kDockVolumeMax = 10;
// Highest stored value, not the number of levels: 0 to 6 gives seven levels, shown as "Level 1" to
// "Level 7".
constexpr int kVolumeMax = 6;
constexpr int kKeyStyleHexBit = 0x2;

/* The auto-lock choices: seconds and the phrase that names them. */
struct AutoLockChoice {
    int seconds;
    int phrase;
};
// Keep the rows in ascending order of seconds, because SET_autoLockChoice takes the first one that
// is not below the stored timeout. The row index is also the number at the end of the card's field
// names.
constexpr AutoLockChoice kAutoLockChoices[] = {{0, 5934}, {15, 5825}, {30, 5825}, {60, 5825}}; // "Disable", "%d Seconds"
constexpr int kAutoLockRows = int(sizeof kAutoLockChoices / sizeof kAutoLockChoices[0]);

/* The volume types the ring-volume screen edits, by the `src` that names them. */
struct VolumeRow {
    int type;
    const char *src;
    int title;
};
// Both lookups, by type and by source name, search this table. A type added here also needs a case
// in volumeOfType, or its screen opens at level 0.
constexpr VolumeRow kVolumeRows[] = {
    {VOLUME_HANDSET, "handset", 5733},     {VOLUME_HEADSET, "headset", 5956},
    {VOLUME_RINGER, "ring", 5734},         {VOLUME_SPEAKER, "speaker", 5732},
    {VOLUME_DOCK_RING, "docring", 5957},   {VOLUME_DOCK_SPEAKER, "docspk", 5958},
};

// State the phone screens share between events, kept apart from the cached settings groups. It
// holds choices that are still pending, so several handlers depend on an earlier one having filled
// it.
struct PhoneScreens {
    int editLine = 1;        /* 1-6 */
    int chosenRing = 0;      /* 0 the default ring, n entry n of the ring list */
    // Indexed by line - 1, unlike the ring names, whose entry 0 belongs to the default ring.
    // SET_onRingSelect clears the marks each time it runs, so the apply screen opens with none
    // set.
    uint8_t applyMarks[SET_RING_LINES] = {};
    // Set to 1 by SET_onCurRingtone and to 0 by SET_onRings. The ring list reads it to decide
    // whether to show selection icons and which soft keys to request.
    int fromOverview = 0;
    // Held in seconds, not as a row. -1 means nothing is pending, and SET_onAutoLock then derives
    // the choice from the stored timeout.
    int chosenAutoLock = -1;
    int chosenBackground = 0;
    // The enables as readWlanProfiles found them, the baseline profilesChanged compares against.
    uint8_t enabledAtEntry[SET_WLAN_PROFILES] = {};
    // Null until a reader is registered, and SET_onFirmwareVersion counts null as offset 0.
    int (*calibrationOffset)() = nullptr;
};
PhoneScreens phone;

// Null matches nothing, not even another null, so handlers can compare a missing request parameter
// without testing it first.
bool is(const char *a, const char *b) { return a && b && strcmp(a, b) == 0; }

// Passes on the whole cached group, so edits other screens have left pending in it go along with
// the one being saved.
void writeGlobalMode() { setGlobalModeSettings(&SET_cache.globalMode); }

/* The ring file name of line 1-6 (index 0 is the default ring's). */
char *ringOfLine(int line) { return SET_cache.globalMode.ringName[line]; }

std::string ringFileText(int line)
{
    // One byte longer than the field, so a name that fills its full width still has room for a
    // terminator.
    char text[sizeof SET_cache.globalMode.ringName[0] + 1];
    kyru_field_get(text, sizeof text, ringOfLine(line), sizeof SET_cache.globalMode.ringName[0]);
    return text;
}

// Screens count lines from 1 and the line calls count from 0, hence the subtraction here and in
// lineNumber.
bool isDirectoryLine(int line) { return getMultiLineButtonDef(line - 1) == KYRU_LINE_BUTTON_DIRECTORY_NUMBER; }

std::string lineNumber(int line)
{
    char number[KYRU_LINE_NUMBER_BYTES + 8] = "";
    getMultiLineNumber(line - 1, number);
    number[sizeof number - 1] = '\0';
    return number;
}

// Row 0 is the default ring and row n is list entry n - 1, so index 3 reads names[2]. A missing
// list or an index past its end also gives the default name.
std::string ringNameOf(int index)
{
    const RingList *list = MED_ringList();
    if (index <= 0 || !list || index > list->count)
        return SET_phrase(374); // "Chirp 1"
    char name[MED_RING_TEXT + 1];
    kyru_field_get(name, sizeof name, list->names[index - 1], MED_RING_TEXT);
    return name;
}

// Uses the same indexing as ringNameOf. An empty result stands for the default ring: it is stored
// as an empty field, and playRing turns it into kDefaultRingFile.
std::string ringFileOf(int index)
{
    const RingList *list = MED_ringList();
    if (index <= 0 || !list || index > list->count)
        return "";
    char file[MED_RING_TEXT + 1];
    kyru_field_get(file, sizeof file, list->files[index - 1], MED_RING_TEXT);
    return file;
}

void playRing(const std::string &file)
{
    AUD_Ring_Stop();
    AUD_Ring_Play(file.empty() ? kDefaultRingFile : file.c_str());
}

int volumeOfType(int type)
{
    const GlobalModeSettings &g = SET_cache.globalMode;
    switch (type) {
    case VOLUME_HANDSET: return g.handsetVolume;
    case VOLUME_HEADSET: return g.headsetVolume;
    case VOLUME_RINGER: return g.ringerVolume;
    case VOLUME_SPEAKER: return g.speakerVolume;
    case VOLUME_DOCK_RING: return g.dockRingVolume;
    case VOLUME_DOCK_SPEAKER: return g.dockSpeakerVolume;
    default: return 0;
    }
}

const VolumeRow *volumeRowOfType(int type)
{
    for (const VolumeRow &row : kVolumeRows)
        if (row.type == type)
            return &row;
    return nullptr;
}

// Null when src is missing or unknown, which makes SET_onRingVolume leave the current screen
// alone.
const VolumeRow *volumeRowOfSource(const char *src)
{
    for (const VolumeRow &row : kVolumeRows)
        if (is(row.src, src))
            return &row;
    return nullptr;
}

// Both the image and its icon must exist, and customisation must be on. If one of the three is
// missing, the background screen falls back to choice 0.
bool customBackgroundOffered()
{
    return SET_cache.sccp.customisation != 0 &&
           access(kyru_path("/usr/share/graphics/customback.png").c_str(), F_OK) == 0 &&
           access(kyru_path("/usr/share/graphics/custombackicon.png").c_str(), F_OK) == 0;
}

void readWlanProfiles()
{
    for (int n = 0; n < SET_WLAN_PROFILES; n++) {
        // Declared inside the loop so that each slot starts with an empty name instead of the
        // previous slot's.
        char name[KYRU_PROFILE_NAME_FIELD] = "";
        // A slot that cannot be read is zeroed. It then counts as disabled, and its empty SSID
        // keeps toggleNetworkProfile from enabling it.
        if (getWlanProfileNew(&SET_work.wlanProfiles[n], name, n) != 1)
            memset(&SET_work.wlanProfiles[n], 0, sizeof SET_work.wlanProfiles[n]);
        name[sizeof name - 1] = '\0';
        memcpy(SET_work.wlanNames[n], name, sizeof SET_work.wlanNames[n]);
        // The enable is copied twice: toggles change wlanEnabled, while enabledAtEntry stays as
        // read so that a change can be detected.
        SET_work.wlanEnabled[n] = SET_work.wlanProfiles[n].enabled;
        phone.enabledAtEntry[n] = SET_work.wlanProfiles[n].enabled;
    }
}

// Overwrites the working copies with the stored settings, so toggles and Wavelink edits that were
// not saved are dropped whenever the main menu is opened. The global mode group is not read here.
void reloadGroupsForMenu()
{
    getStatusInfo(&SET_cache.status);
    SET_work.editedNetworkProfile = SET_cache.status.selectedProfile;
    readWlanProfiles();
    getUSBSettings(&SET_cache.usb);
    getUISettings(&SET_cache.ui);
    // The same stored settings go into two copies. storeChoice changes only editedWavelink, so
    // savedWavelink still shows what was stored at menu entry.
    getWavelinkSettings(&SET_work.editedWavelink);
    getWavelinkSettings(&SET_work.savedWavelink);
#if KYRU_MODEL_HAS_BLUETOOTH
    SET_reloadBtSettings();
#endif
    char locale[sizeof SET_cache.ui.networkLocale + 1];
    kyru_field_get(locale, sizeof locale, SET_cache.ui.networkLocale, sizeof SET_cache.ui.networkLocale);
    // A case-sensitive substring match, so the name may stand anywhere in the locale text.
    SET_app.regionalRingOut = strstr(locale, "Australia") != nullptr;
    SET_app.textDump = SET_app.initFlag.load();
}

// Compares on or off, not raw values, so 1 against 2 is no change. A profile switched on and back
// off again counts as unchanged too.
bool profilesChanged()
{
    for (int n = 0; n < SET_WLAN_PROFILES; n++)
        if ((SET_work.wlanEnabled[n] != 0) != (phone.enabledAtEntry[n] != 0))
            return true;
    return false;
}

int clampLine(int line) { return line < 1 ? 1 : line > SET_RING_LINES ? SET_RING_LINES : line; }

/* ---- the list-selection choices ---- */

void chooseAlertPattern(int value)
{
    // Value 1 turns vibrate on and silent off, value 3 does the reverse, and both leave
    // vibrateMode as it was. Another value becomes the pattern itself and clears both flags: 2
    // gives vibrateMode 2 with both flags 0.
    GlobalModeSettings &g = SET_cache.globalMode;
    // silentMode is the vibrate flag and ledIndicatorOff the silent (ringer off) flag.
    if (value == 1) {
        g.silentMode = 1;
        g.ledIndicatorOff = 0;
    } else if (value == 3) {
        g.ledIndicatorOff = 1;
        g.silentMode = 0;
    } else {
        g.vibrateMode = uint16_t(value);
        g.silentMode = 0;
        g.ledIndicatorOff = 0;
    }
}

void toggleNetworkProfile(int n)
{
    // A request without a selection arrives as -1 and is ignored here.
    if (n < 0 || n >= SET_WLAN_PROFILES)
        return;
    // Only switching on needs an SSID; a profile with an empty one can still be switched off. The
    // toggle changes the working array alone.
    if (!SET_work.wlanEnabled[n] && SET_work.wlanProfiles[n].ssid[0] == '\0') {
        GUI_putPhrasePrompt(5724); // "Can Not Enable: Empty SSID!"
        return;
    }
    SET_work.wlanEnabled[n] = !SET_work.wlanEnabled[n];
}

/* 1 when the screens may write: else the prompt says so. */
bool accessOrPrompt()
{
    // Exactly 1 grants writing; other results lead to the prompt. Because a refusal puts up a
    // prompt, call this only when a write is about to follow.
    if (SET_settingsAccess() == 1)
        return true;
    GUI_putPhrasePrompt(350); // "That key is not active here"
    return false;
}

// Changes only the copies in memory; writeChosenGroup passes the matching group on when the user
// saves. `value` is what SET_listRowValue gives for the row, not the row number.
void storeChoice(int list, int value)
{
    GlobalModeSettings &g = SET_cache.globalMode;
    switch (list) {
    case SET_LIST_DISPLAY_TIMEOUT: g.screenSaverTimeout = uint16_t(value); break;
    case SET_LIST_DISPLAY_INDICATOR: g.onOffOption = value; break; // ledIndicatorOff is the ringer-off flag
    case SET_LIST_ANY_KEY_ANSWER: g.anyKeyAnswer = value; break;
    case SET_LIST_KEYPAD_TONE: g.keyTone = uint16_t(value); break;
    case SET_LIST_RING_OUTPUT: g.ringOutput = uint16_t(value); break;
    case SET_LIST_HOME_KEY: SET_cache.misc.leftSoftKey = value; break;
    case SET_LIST_ALERT_PATTERN: chooseAlertPattern(value); break;
    // The list asks about DHCP but the group holds the opposite, so the value is inverted: 0 sets
    // staticAddress to 1, and 1 sets it to 0.
    case SET_LIST_USB_DHCP: SET_cache.usb.staticAddress = value == 0 ? 1 : 0; break; // row 0 "Disable"
    case SET_LIST_WAVELINK_ENABLE: SET_work.editedWavelink.enabled = value; break;
    case SET_LIST_WAVELINK_ALTERNATE: SET_work.editedWavelink.useAlternate = value; break;
#if KYRU_MODEL_HAS_BLUETOOTH
    case SET_LIST_BLUETOOTH: SET_cache.bluetooth.enabled = value; break;
#endif
    case SET_LIST_WLAN_MODE: SET_work.editedWlan.wlanMode = value; break;
    case SET_LIST_WLAN_SECURITY: SET_work.editedWlan.authMode = value; break;
    case SET_LIST_WLAN_CERTIFICATE: SET_work.editedWlan.certSource = value; break;
    case SET_LIST_WLAN_POWER_SAVE: SET_work.editedWlan.voicePsp = value; break;
    case SET_LIST_PROMPT_MODE: SET_cache.misc.promptMode = value; break;
    case SET_LIST_KEY_STYLE:
        // With a pass phrase the key style keeps its digits form in bit 1: row 0 "HEX", row 1 "ASCII".
        if (SET_work.editedWlan.passPhrase[0]) {
            // Only bit 1 changes, the other bits stay: a keyStyle of 1 becomes 3 for "HEX" and
            // goes back to 1 for "ASCII".
            if (value == 0)
                SET_work.editedWlan.keyStyle |= kKeyStyleHexBit;
            else
                SET_work.editedWlan.keyStyle &= ~kKeyStyleHexBit;
        } else {
            // Without a pass phrase the choice replaces bit 0 and leaves bit 1 alone: keyStyle 2
            // with value 1 gives 3, and with value 0 stays 2.
            SET_work.editedWlan.keyStyle = (SET_work.editedWlan.keyStyle & ~1) | (value & 1);
        }
        break;
    default: break;
    }
}

void saveEditedWlanProfile()
{
    int n = SET_work.editedNetworkProfile;
    if (n < 0 || n >= SET_WLAN_PROFILES)
        return;
    // The edited profile and its name go into the slot first, because SET_saveWlanProfile is given
    // only the slot number.
    SET_work.wlanProfiles[n] = SET_work.editedWlan;
    memcpy(SET_work.wlanNames[n], SET_work.editedWlanName, sizeof SET_work.wlanNames[n]);
    SET_saveWlanProfile(n, 0);
}

// Picks the group that storeChoice changed for this list. USB, Wavelink, Bluetooth and WLAN ask
// accessOrPrompt first; the global mode and home key groups are written without that test.
void writeChosenGroup(int list)
{
    switch (list) {
    case SET_LIST_USB_DHCP:
        if (accessOrPrompt())
            setUSBSettings(&SET_cache.usb);
        break;
    case SET_LIST_WAVELINK_ENABLE:
    case SET_LIST_WAVELINK_ALTERNATE:
        if (accessOrPrompt())
            setWavelinkSettings(&SET_work.editedWavelink);
        break;
#if KYRU_MODEL_HAS_BLUETOOTH
    case SET_LIST_BLUETOOTH:
        if (accessOrPrompt()) {
            setBluetoothSettings(&SET_cache.bluetooth);
            updateicon();
        }
        break;
#endif
    case SET_LIST_DISPLAY_TIMEOUT:
    case SET_LIST_DISPLAY_INDICATOR:
    case SET_LIST_ANY_KEY_ANSWER:
    case SET_LIST_KEYPAD_TONE:
    case SET_LIST_ALERT_PATTERN:
    case SET_LIST_RING_OUTPUT:
        writeGlobalMode();
        break;
    case SET_LIST_HOME_KEY:
        setMiscSettings(&SET_cache.misc);
        break;
    default:
        // Depends on the numbering of the lists: one at or above SET_LIST_WLAN_FIRST with no case
        // of its own saves the edited WLAN profile. The number is tested first, so that other
        // lists raise no access prompt.
        if (list >= SET_LIST_WLAN_FIRST && accessOrPrompt())
            saveEditedWlanProfile();
        break;
    }
}

/* The network profile list: enable toggles, and Save writes the four as they stood at menu entry
 * but for the enables now chosen. Returns true when the list is shown again by now. */
bool pickNetworkProfile(SettingsState *state, int sel, const char *reason, RequestList *params)
{
    // Recorded before the reason is looked at, since saveEditedWlanProfile later uses this number
    // to find its slot.
    SET_work.editedNetworkProfile = sel;
    if (is(reason, "edit")) {
        // The edit event takes over from here, and returning true keeps the caller from drawing
        // the list again. This comes before the lock test, so a locked phone can still send it.
        SET_request("event=NWKPROCONFIG");
        return true;
    }
    // A missing reason counts as a select. When locked, both it and save end in the prompt and a
    // redraw, with no enable changed.
    if (!SET_app.unlocked && (!reason || is(reason, "select") || is(reason, "save"))) {
        GUI_putPhrasePrompt(5830); // "Settings Locked!"
        SET_pushMenuPos();
        SET_onListSelect(state, params);
        return true;
    }
    if (is(reason, "save")) {
        if (SET_settingsAccess() == 1)
            for (int n = 0; n < SET_WLAN_PROFILES; n++)
                SET_saveWlanProfile(n, 0);
    } else {
        toggleNetworkProfile(sel);
    }
    return false;
}

/* ---- status messages ---- */

std::string clockText(time_t when, bool twelveHour)
{
    struct tm local {};
    localtime_r(&when, &local);
    int hour = local.tm_hour;
    std::string mark;
    if (twelveHour) {
        mark = SET_phrase(hour < 12 ? 673 : 672); // "a", "p"
        // Hours 0 and 12 both show as 12, and later ones wrap: 00:05:09 becomes 12:05:09 with the
        // "a" mark, 15:05:09 becomes 03:05:09 with "p".
        hour = hour % 12 == 0 ? 12 : hour % 12;
    }
    char text[32];
    snprintf(text, sizeof text, "%02d:%02d:%02d", hour, local.tm_min, local.tm_sec);
    return text + mark;
}

bool twelveHourClock()
{
    char pattern[32] = "";
    SIG3GUI_getTimeTemplate(pattern);
    pattern[sizeof pattern - 1] = '\0';
    // Only a lower-case h at the start of the time template means a 12-hour clock; an empty
    // template gives 24 hours.
    return pattern[0] == 'h';
}

void appendStatusMessages(SettingsRequest *r)
{
    KyruFd fd(open(kyru_path("/var/tmp/StatusMsg").c_str(), O_RDONLY | O_CLOEXEC));
    // Without the file the card is still sent, just with no messages.
    if (!fd.ok())
        return;
    struct timeval now {}, uptime {};
    lib_getCurrTimeAndDate(&now);
    lib_getSystemClock(&uptime);
    bool twelveHour = twelveHourClock();
    char record[kStatusRecordBytes + 1];
    for (int n = 1; n <= kStatusMessagesShown; n++) {
        // Stops at the end of the file or at a partial record, which is dropped. Reading starts at
        // the beginning, so a longer file shows its first 30 records.
        if (kyru_read_all(fd.fd, record, kStatusRecordBytes) != kStatusRecordBytes)
            break;
        // A record can fill all its bytes with text, so strtol and the string built below need
        // this terminator.
        record[kStatusRecordBytes] = '\0';
        char *text = nullptr;
        // Splits a record into its number and its text: "120 Link up" gives 120 and, after the one
        // space is skipped, "Link up". If no number leads, the stamp is 0 and the text starts at
        // the front of the record.
        long stamp = strtol(record, &text, 10);
        if (text && *text == ' ')
            text++;
        // Stamps count seconds of uptime, so the age is uptime minus stamp, taken off the current
        // time. With an uptime of 500 and a stamp of 200 the message is 300 seconds old. Setting
        // the clock therefore shifts the times shown for old messages too.
        time_t when = time_t(now.tv_sec + stamp - uptime.tv_sec);
        std::string line = clockText(when, twelveHour) + " " + (text ? text : "");
        char name[16];
        snprintf(name, sizeof name, "msg%d", n);
        SET_addValue(r, name, line);
    }
}

} // namespace

/* ---- the settings main menu ---- */

void SET_showSettingsMenu(SettingsState *state, RequestList *params)
{
    // Login and profile requests are dealt with before the reload, so they leave the working
    // copies and pending toggles untouched.
    if (SET_param(params, "login")) {
        SET_showLoginPrompt(state, params);
        return;
    }
    if (const char *profile = SET_param(params, "profile")) {
        SET_showAuthFailure(state, atoi(profile));
        return;
    }
    reloadGroupsForMenu();
    state->screen = SET_SCREEN_MAIN;
    // Tested after the reload, so the call statistics open with fresh groups and with the main
    // menu already set as the screen.
    if (SET_app.statsShortcut) {
        SET_onCallstat(state, params);
        return;
    }
    // Without full access the same card is requested with a grey colour added.
    SET_request(SET_settingsAccess() == 1 ? "card=SETTINGS_MENU" : "card=SETTINGS_MENU&amp;color=DARKGRAY");
    SET_markNetworkConfigForReload();
    SET_trackMenuPos(state);
}

/* ---- rings ---- */

void SET_onRings(SettingsState *state, RequestList *)
{
    phone.fromOverview = 0;
    state->screen = SET_SCREEN_RINGS;
    SET_request("card=SETTINGS_RINGS");
    SET_trackMenuPos(state);
}

void SET_onCurRingtone(SettingsState *state, RequestList *)
{
    phone.fromOverview = 1;
    state->screen = SET_SCREEN_RING_OVERVIEW;
    SettingsRequest r = SET_startRequest("card=SETTINGS_RINGTONE_STATUS");
    for (int line = 1; line <= SET_RING_LINES; line++) {
        if (!isDirectoryLine(line))
            continue;
        std::string n = std::to_string(line);
        SET_addValue(&r, ("i" + n).c_str(), kLineIcon);
        SET_addValue(&r, ("l" + n).c_str(), lineNumber(line));
        // The returned name lasts only until the next call on this thread, so it is handed over at
        // once.
        SET_addValue(&r, ("r" + n).c_str(), SET_ringDisplayName(MED_ringList(), ringFileText(line).c_str()));
    }
    SET_send(&r);
    SET_trackMenuPos(state);
}

void SET_onSelRingtone(SettingsState *state, RequestList *params)
{
    // A request without a line keeps the line being edited. SET_onRingSelect relies on this when
    // it redraws the list with no parameters.
    int line = SET_paramInt(params, "line", 0);
    if (line)
        phone.editLine = clampLine(line);
    SET_app.ringListShown = 1;
    state->screen = SET_SCREEN_RING_LIST;
    const RingList *list = MED_ringList();
    int count = list ? list->count : 0;
    // With no rings to offer, the line asked for goes back to the default ring, in the cache only.
    // The test on `line` keeps a plain redraw from clearing the name.
    if (count == 0 && line)
        memset(ringOfLine(phone.editLine), 0, sizeof SET_cache.globalMode.ringName[0]);
    std::string current = SET_ringDisplayName(list, ringFileText(phone.editLine).c_str());
    SettingsRequest r = SET_startRequest("card=SETTINGS_RINGTYPE");
    int hilite = 0;
    // Runs to count inclusive, because row 0 is the default ring and precedes the list entries.
    for (int index = 0; index <= count; index++) {
        std::string name = ringNameOf(index);
        std::string n = std::to_string(index);
        SET_addValue(&r, ("n" + n).c_str(), name);
        const char *icon = "";
        if (phone.fromOverview) {
            // Matching is by displayed name, so rings that share a name are all marked and the
            // first of them gets the highlight. Highlights count from 1 and rows from 0: a match
            // in row 2 gives 3.
            bool chosen = count == 0 || name == current;
            icon = chosen ? kSelected : kUnselected;
            if (chosen && !hilite)
                hilite = index + 1;
        }
        SET_addValue(&r, ("i" + n).c_str(), icon);
    }
    SET_addNumber(&r, "hilite", hilite ? hilite : 1);
    SET_send(&r);
    SET_trackMenuPos(state);
    // The save keys are requested only for a list entered from the overview, the same case in
    // which the rows carry selection icons.
    SET_request(phone.fromOverview ? "card=ringSaveKeys" : "card=ringNoSaveKeys");
}

void SET_onRingSelect(SettingsState *state, RequestList *params)
{
    // Done before the tests below, so the marks are cleared even when the event is then ignored.
    memset(phone.applyMarks, 0, sizeof phone.applyMarks);
    if (state->screen != SET_SCREEN_RING_LIST)
        return;
    const char *ring = SET_param(params, "ring");
    if (!ring || !ring[0])
        return;
    // One leading character is skipped before the number, so "n3" gives 3. A single character
    // alone gives 0, the default ring.
    int index = atoi(ring + 1);
    const RingList *list = MED_ringList();
    if (index < 0 || index > (list ? list->count : 0))
        return;
    phone.chosenRing = index;
    const char *reason = SET_param(params, "reason");
    // Playing changes no line's ring, but chosenRing above already holds the row.
    if (is(reason, "play")) {
        playRing(ringFileOf(index));
        return;
    }
    // A reason other than play or select opens the apply screen. No reason at all acts as a select
    // that also plays the ring.
    if (reason && !is(reason, "select")) {
        SET_showRingApply(state);
        return;
    }
    std::string file = ringFileOf(index);
    // Only the cached name changes here, and an empty file name stores the default ring.
    kyru_field_put(ringOfLine(phone.editLine), sizeof SET_cache.globalMode.ringName[0], file.c_str());
    if (!reason)
        playRing(file);
    NU_Sleep(kRingPreviewTicks);
    if (phone.fromOverview) {
        // Redraws the list so that the icon moves to the new ring. The redraw tracks the menu
        // position once more, and the pop pairs with that because the screen was already on
        // display.
        SET_onSelRingtone(state, nullptr);
        SET_popMenuPos();
    }
}

void SET_showRingApply(SettingsState *state)
{
    state->screen = SET_SCREEN_RING_APPLY;
    SettingsRequest r = SET_startRequest("card=SETTINGS_RINGTONE_APPLY");
    SET_addValue(&r, "rt", ringNameOf(phone.chosenRing));
    for (int line = 1; line <= SET_RING_LINES; line++) {
        if (!isDirectoryLine(line))
            continue;
        std::string n = std::to_string(line);
        SET_addValue(&r, ("i" + n).c_str(), phone.applyMarks[line - 1] ? "checked.png" : "unchecked.png");
        SET_addValue(&r, ("p" + n).c_str(), kLineIcon);
        SET_addValue(&r, ("r" + n).c_str(), lineNumber(line));
    }
    SET_send(&r);
    SET_trackMenuPos(state);
}

void SET_onSetRingLine(SettingsState *state, RequestList *params)
{
    if (state->screen != SET_SCREEN_RING_APPLY)
        return;
    int line = SET_paramInt(params, "line", 0);
    // A line out of range changes no mark, but the screen is still redrawn.
    if (line >= 1 && line <= SET_RING_LINES)
        phone.applyMarks[line - 1] = !phone.applyMarks[line - 1];
    SET_showRingApply(state);
    SET_popMenuPos();
}

// Fills in the cached names only, so the caller has to write the group afterwards. Row 0 stores an
// empty name, which puts the marked lines back on the default ring.
void SET_applyRingToMarkedLines()
{
    std::string file = ringFileOf(phone.chosenRing);
    for (int line = 1; line <= SET_RING_LINES; line++)
        if (phone.applyMarks[line - 1])
            kyru_field_put(ringOfLine(line), sizeof SET_cache.globalMode.ringName[0], file.c_str());
}

int SET_ringsEnteredFromOverview() { return phone.fromOverview; }

void SET_onDefaultRing(SettingsState *state, RequestList *)
{
    if (phone.editLine >= 1 && phone.editLine <= SET_RING_LINES) {
        // An empty name means the default ring. Unlike a pick from the list, this is written at
        // once, together with other pending edits in the group.
        memset(ringOfLine(phone.editLine), 0, sizeof SET_cache.globalMode.ringName[0]);
        writeGlobalMode();
    }
    SET_onRings(state, nullptr);
    SET_popMenuPos();
}

// Turns a stored file name into the name shown. The result points into a per-thread string that
// the next call overwrites, so copy it if it must last. An empty or unknown file, or a missing
// list, gives the default ring's name.
const char *SET_ringDisplayName(const RingList *list, const char *file)
{
    static thread_local std::string name;
    name = SET_phrase(374); // "Chirp 1"
    if (!list || !file || !file[0] || is(file, kDefaultRingFile))
        return name.c_str();
    // Stops at both the list's own count and the array size, so a count that is too large does not
    // run past the entries.
    for (int i = 0; i < list->count && i < MED_RING_ENTRIES; i++) {
        char entry[MED_RING_TEXT + 1];
        kyru_field_get(entry, sizeof entry, list->files[i], MED_RING_TEXT);
        if (is(entry, file)) {
            kyru_field_get(entry, sizeof entry, list->names[i], MED_RING_TEXT);
            name = entry;
            break;
        }
    }
    return name.c_str();
}

/* ---- volumes ---- */

void SET_onVolumes(SettingsState *state, RequestList *)
{
    SET_cacheGlobalModeSettings();
    state->screen = SET_SCREEN_VOLUMES;
    // The model with a dock shows its two dock volumes; the other hides them.
    SET_request(KYRU_MODEL_HAS_BLUETOOTH ? "card=VOLUME_MENU&amp;hds=1&amp;hdr=1" : "card=VOLUME_MENU");
    SET_trackMenuPos(state);
}

void SET_onRingVolume(SettingsState *state, RequestList *params)
{
    const VolumeRow *row = volumeRowOfSource(SET_param(params, "src"));
    if (row)
        SET_showRingVolumeOfType(state, row->type);
}

void SET_showRingVolumeOfType(SettingsState *state, int type)
{
    const VolumeRow *row = volumeRowOfType(type);
    if (!row)
        return;
    // Set before the clamp below, which depends on it: a stored 9 stays 9 for a dock volume but
    // opens as 6 for the handset. volumeAtEntry keeps the unclamped 9.
    SET_app.volumeMax = type == VOLUME_DOCK_RING || type == VOLUME_DOCK_SPEAKER ? kDockVolumeMax : kVolumeMax;
    int stored = volumeOfType(type);
    SET_app.volumeType = type;
    SET_app.volumeAtEntry = stored;
    SET_app.volume = stored > SET_app.volumeMax ? SET_app.volumeMax : stored < 0 ? 0 : stored;
    state->screen = SET_SCREEN_RING_VOLUME;
    SET_showRingVolumeCard();
    SET_app.volumeShown = 1;
    SET_trackMenuPos(state);
}

// Draws only from the values in SET_app, without touching the screen number or the menu position,
// so it can be called again after a volume change.
void SET_showRingVolumeCard()
{
    const VolumeRow *row = volumeRowOfType(SET_app.volumeType);
    if (!row)
        return;
    bool dockRing = row->type == VOLUME_DOCK_RING;
    // Only for the dock ring is 0 silence, so its level equals the value and 10 reads "Level 10".
    // The other types add one: 0 reads "Level 1", and a dock speaker at 10 reads "Level 11".
    std::string level = dockRing && SET_app.volume == 0
                            ? SET_phrase(5952) // "Silent"
                            : SET_phraseNumber(5730, dockRing ? SET_app.volume : SET_app.volume + 1); // "Level %d"
    SettingsRequest r = SET_startRequest("card=SETTINGS_RINGVOL");
    SET_addNumber(&r, "ringvol", SET_app.volume);
    SET_addNumber(&r, "max", SET_app.volumeMax);
    SET_addValue(&r, "name", SET_phrase(row->title));
    SET_addValue(&r, "level", level);
    SET_addValue(&r, "back", AP_volumeImageName(row->type));
    SET_send(&r);
}

/* ---- display ---- */

void SET_onBrightness(SettingsState *state, RequestList *)
{
    int stored = SET_cache.globalMode.brightness;
    int shown = stored > SET_BRIGHTNESS_MAX ? SET_BRIGHTNESS_MAX : stored;
    // Holds the clamped value, unlike volumeAtEntry, which keeps the stored one.
    SET_app.brightnessAtEntry = shown;
    SET_app.brightness = shown;
    // The display takes the level as soon as the screen opens, while the cached setting stays as
    // it was.
    PWR_setBrightness(shown);
    state->screen = SET_SCREEN_BRIGHTNESS;
    SettingsRequest r = SET_startRequest("card=SETTINGS_BRIGHTNESS");
    SET_addNumber(&r, "bright", shown);
    SET_addNumber(&r, "max", SET_BRIGHTNESS_MAX);
    // Whole-number division, so brightness values within one step share a level, and 0 shows as
    // "Level 1".
    SET_addValue(&r, "level", SET_phraseNumber(5730, shown / SET_BRIGHTNESS_STEP + 1)); // "Level %d"
    SET_send(&r);
    SET_trackMenuPos(state);
}

void SET_onHomePage(SettingsState *state, RequestList *)
{
    // Only a result of 0 keeps the user out, a looser test than the exact 1 that accessOrPrompt
    // asks for.
    if (SET_settingsAccess() == 0) {
        GUI_putPhrasePrompt(350); // "That key is not active here"
        return;
    }
    getMiscSettings(&SET_cache.misc);
    state->screen = SET_SCREEN_HOMEPAGE;
    SettingsRequest r = SET_startRequest("card=homepage");
    SET_addValue(&r, "key", SET_phrase(SET_cache.misc.leftSoftKey == 1 ? 6086 : 4931)); // "Phone Book", "Message"
    SET_addNumber(&r, "hb", SET_cache.sccp.customisation == 0 ? 1 : 0);
    SET_send(&r);
    SET_trackMenuPos(state);
}

void SET_onBackgroundImage(SettingsState *state, RequestList *params)
{
    const char *sel = SET_param(params, "sel");
    // With "sel" this is a redraw for the row just picked; without it the screen is being entered
    // and starts from the stored setting. Values other than 1 count as row 0.
    if (sel) {
        phone.chosenBackground = atoi(sel) == 1 ? 1 : 0;
    } else {
        SET_cacheGlobalModeSettings();
        phone.chosenBackground = SET_cache.globalMode.customBackground ? 1 : 0;
    }
    bool offered = customBackgroundOffered();
    // Overrides even a stored custom background, so committing from this screen then stores 0.
    if (!offered)
        phone.chosenBackground = 0;
    state->screen = SET_SCREEN_BACKIMAGE;
    SettingsRequest r = SET_startRequest("card=backimage");
    SET_addValue(&r, "ic0", phone.chosenBackground == 0 ? kSelected : kUnselected);
    SET_addValue(&r, "ic1", phone.chosenBackground == 1 ? kSelected : kUnselected);
    SET_addNumber(&r, "hc", offered ? 0 : 1);
    SET_addNumber(&r, "hd", offered ? 1 : 0);
    SET_send(&r);
    // Tracked on entry only, so picking rows does not track the same screen again.
    if (!sel)
        SET_trackMenuPos(state);
}

// Puts the pending choice into the cached group; writing the group is left to the caller.
void SET_commitBackgroundChoice() { SET_cache.globalMode.customBackground = uint8_t(phone.chosenBackground); }

/* ---- keypad auto lock ---- */

void SET_autoLockText(int row, std::string *text)
{
    if (!text)
        return;
    if (row < 0 || row >= kAutoLockRows) {
        text->clear();
        return;
    }
    *text = SET_phraseNumber(kAutoLockChoices[row].phrase, kAutoLockChoices[row].seconds);
}

// Rounds a stored timeout up to the next offered one: 20 becomes 30 and 45 becomes 60. Anything
// above 60 takes the last row, and 0 or less means "Disable". It also makes that value the pending
// choice, replacing an earlier one.
void SET_autoLockChoice(int stored, std::string *text)
{
    int row = kAutoLockRows - 1;
    for (int i = 0; i < kAutoLockRows; i++)
        if (kAutoLockChoices[i].seconds >= stored) {
            row = i;
            break;
        }
    SET_autoLockText(row, text);
    phone.chosenAutoLock = kAutoLockChoices[row].seconds;
}

// After this the next SET_onAutoLock starts again from the stored timeout.
void SET_forgetAutoLockChoice() { phone.chosenAutoLock = -1; }
int SET_chosenAutoLock() { return phone.chosenAutoLock; }

void SET_onAutoLock(SettingsState *state, RequestList *)
{
    // A pending choice is kept, so the redraw after a pick shows that pick. Otherwise the call is
    // made for the choice it records, and its text is thrown away.
    if (phone.chosenAutoLock < 0) {
        std::string ignored;
        SET_autoLockChoice(SET_cache.globalMode.autoLockTimeout, &ignored);
    }
    state->screen = SET_SCREEN_AUTO_LOCK;
    SettingsRequest r = SET_startRequest("card=SETTINGS_AUTO_LOCK");
    int hilite = 1;
    for (int row = 0; row < kAutoLockRows; row++) {
        std::string n = std::to_string(row), text;
        SET_autoLockText(row, &text);
        // Each row carries its seconds, which come back as "src" in SET_onAutoLockSelect. The
        // highlight counts rows from 1, so 30 seconds in row 2 gives 3.
        SET_addNumber(&r, ("src" + n).c_str(), kAutoLockChoices[row].seconds);
        SET_addValue(&r, ("txt" + n).c_str(), text);
        bool chosen = kAutoLockChoices[row].seconds == phone.chosenAutoLock;
        SET_addValue(&r, ("i" + n).c_str(), chosen ? kSelected : kUnselected);
        if (chosen)
            hilite = row + 1;
    }
    SET_addNumber(&r, "hilite", hilite);
    SET_send(&r);
    SET_trackMenuPos(state);
}

void SET_onAutoLockSelect(SettingsState *state, RequestList *params)
{
    if (state->screen != SET_SCREEN_AUTO_LOCK)
        return;
    // A missing value reads as -1, which matches no row and leaves the choice as it was.
    int value = SET_paramInt(params, "src", -1);
    for (const AutoLockChoice &choice : kAutoLockChoices)
        if (choice.seconds == value)
            phone.chosenAutoLock = value; // only a value the screen offers
    SET_pushMenuPos();
    state->back = 1;
    SET_onAutoLock(state, params);
}

/* ---- the list-selection screen ---- */

void SET_onSetCurSel(SettingsState *, RequestList *params)
{
    int sel = SET_paramInt(params, "sel", -1);
    if (sel >= 0)
        SET_app.listChosen = sel;
    if (SET_app.listState != SET_LIST_NETWORK_PROFILES)
        return;
    // The save key appears only when settings are unlocked and an enable differs from menu entry;
    // toggling it back brings the plain keys again.
    SET_request(SET_app.unlocked && profilesChanged() ? "card=listsaveeditkeys" : "card=listeditbackkeys");
}

void SET_onListSelectDone(SettingsState *state, RequestList *params)
{
    int sel = SET_paramInt(params, "sel", -1);
    // The text is copied so that it lasts through the calls below. The separate null keeps a
    // missing reason distinct from an empty one, which pickNetworkProfile treats differently.
    std::string reasonText = SET_param(params, "reason") ? SET_param(params, "reason") : "";
    const char *reason = SET_param(params, "reason") ? reasonText.c_str() : nullptr;
    bool save = is(reason, "save");
    int list = SET_app.listState;
    if (list == SET_LIST_NETWORK_PROFILES) {
        if (pickNetworkProfile(state, sel, reason, params))
            return;
    } else if (list == SET_LIST_WEP_KEY_LENGTH) {
        int length = SET_listRowValue(list, sel);
        if (save && length <= 0)
            length = 40; // the first row's
        SET_storeWepKeyLength(length);
        // Saving a key length leads straight on to the key itself: the profile goes out first,
        // then an edit request names the field, KEYSTR1 for key number 1. The return skips the
        // list redraw.
        if (save) {
            saveEditedWlanProfile();
            SettingsRequest r = SET_startRequest("event=WLANEDIT");
            SET_addText(&r, ("&amp;var=KEYSTR" + std::to_string(SET_editedWepKeyNumber())).c_str());
            SET_addText(&r, "&amp;reason=edit");
            SET_send(&r);
            return;
        }
    } else {
        int value = SET_listRowValue(list, sel);
        // The choice must reach the cache before the group is written. With no valid row the cache
        // stays as it is, and a save then writes the group unchanged.
        if (value >= 0)
            storeChoice(list, value);
        if (save)
            writeChosenGroup(list);
    }
    // Every path that has not returned ends here, drawing the list again with the new choice.
    SET_pushMenuPos();
    state->back = 1;
    SET_onListSelect(state, params);
}

/* ---- status messages and firmware versions ---- */

void SET_onStatusMessages(SettingsState *state, RequestList *)
{
    state->screen = SET_SCREEN_STATUS_MESSAGES;
    SettingsRequest r = SET_startRequest("card=STATUSMSG");
    appendStatusMessages(&r);
    SET_send(&r);
    SET_trackMenuPos(state);
}

void SET_onFirmwareVersions(SettingsState *state, RequestList *)
{
    state->screen = SET_SCREEN_FIRMWARE;
    char software[SET_DEVICE_INFO_MIN] = "", load[SET_DEVICE_INFO_MIN] = "";
    SET_deviceInfoByTag(1036, software);
    SET_deviceInfoByTag(1095, load);
    char bootLoader[kBootLoaderBytes + 1] = "";
    // A failed read and an empty name both show the fallback name.
    if (getBootLoaderInfo(bootLoader, kBootLoaderBytes) != 0 || !bootLoader[0])
        kyru_copy(bootLoader, sizeof bootLoader, kBootLoaderFallback);
    bootLoader[kBootLoaderBytes] = '\0';
    std::string bl = bootLoader;
    // Runs before the card is filled, so that the mark it may append is part of the name shown.
    SET_onFirmwareVersion(&bl);
    uint8_t driver[4] = {}, firmware[4] = {};
    wlanAPI_get_version(driver, firmware);
    SettingsRequest r = SET_startRequest("card=FIRMVER");
    SET_addValue(&r, "SwVer", software);
    SET_addValue(&r, "CurrLoad", load);
    SET_addValue(&r, "BL", bl);
    char versions[96];
    // Fits with room to spare: at three digits a number the text is 47 characters plus the
    // terminator.
    snprintf(versions, sizeof versions, "&amp;drv=%u.%u.%u.%u&amp;fw=%u.%u.%u.%u", driver[0], driver[1], driver[2],
             driver[3], firmware[0], firmware[1], firmware[2], firmware[3]);
    SET_addText(&r, versions);
    SET_send(&r);
    SET_trackMenuPos(state);
}

void SET_onFirmwareVersion(std::string *bootLoader)
{
    // With no reader registered the offset is 0, so a model without Bluetooth shows the star in
    // that case too.
    int offset = phone.calibrationOffset ? phone.calibrationOffset() : 0;
    if (!KYRU_MODEL_HAS_BLUETOOTH && bootLoader && offset == 0)
        *bootLoader += "*"; // an uncalibrated battery
}

void SET_setCalibrationOffsetReader(int (*reader)()) { phone.calibrationOffset = reader; }

/* ---- state asked by other parts ---- */

const char *SET_lockIconName()
{
    // With mwiEnabled at 0 the name is empty whatever the lock state.
    if (SET_cache.misc.mwiEnabled == 0)
        return "";
    return SET_app.unlocked ? "setting_unlocked.png" : "setting_locked.png";
}

void AP_setVibrate(int on)
{
    GlobalModeSettings &g = SET_cache.globalMode;
    // silentMode is the vibrate flag, ledIndicatorOff the silent flag, vibrateMode the alert pattern.
    g.silentMode = on ? 1 : 0;
    if (on)
        g.ledIndicatorOff = 0;
    else
        g.vibrateMode = 0;
    writeGlobalMode();
}

void SET_resetPhoneForTest()
{
    // The reader is registered from outside and not by the screens, so it is carried over the
    // reset, which returns everything else to its defaults.
    int (*reader)() = phone.calibrationOffset;
    phone = PhoneScreens{};
    phone.calibrationOffset = reader;
}
