// The settings menus and the device-configuration pages: the network profile menu, the
// list-selection screen through which every enumerated setting is chosen, the device information
// pages, the security configuration with its CTL and trust-list pages, the USB, system and Wavelink
// configuration screens and the phone, sound, display and keypad settings menus. Each reads the
// cached groups (or asks a library getter), posts its card with the card's entities, writes its
// screen id and keeps the menu position. The security pages ask the security daemon off the GUI
// thread and are posted when its answer is back.
#include "gui/apps/settings/settings.h"

#include "gui/apps/config_cache.h"
#include "gui/apps/menu_pos.h"
#include "gui/apps/settings/security.h"
#include "gui/device/platform_state.h"
#include "gui/engine/prompt_stack.h"
#include "gui/render/layers.h"
#include "kyru/callctl.h"
#include "kyru/guivar.h"
#include "kyru/netutil.h"
#include "kyru/profiles.h"
#include "kyru/settings.h"
#if KYRU_MODEL_HAS_BLUETOOTH
#include "kyru/settings_bluetooth.h"
#endif
#include "kyru/status.h"
#include "kyru/task.h"
#include "platform/field.h"
#include "platform/log.h"
#include "platform/wlan/wlan_api.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const char *kSelected = "icon_radiosel.png";
constexpr const char *kUnselected = "icon_radiounsel.png";
constexpr const char *kChecked = "checked.png";
constexpr const char *kUnchecked = "unchecked.png";
constexpr const char *kCertificateIcon = "icon_certificate.png";
constexpr const char *kLockedIcon = "setting_locked.png";
constexpr int kProfileNameWidth = 132; /* pixels of the display font */
constexpr int kServerEntries = 5;
constexpr int kServerNameBytes = 128;
// A stored timeout of 0 is read as this value, and the display menu shows anything above it as
// "Disabled".
constexpr int kDisplayTimeoutLongest = 120;
constexpr int kDigestBytesPerLine = 7;
// The first reading of the transmit power may need all the tries. With four waits between five
// tries it holds the caller for at most about 200 ms of sleep.
constexpr int kTxPowerTries = 5;
constexpr int kTxPowerRetryTicks = 5; /* 50 ms */
constexpr int kPromptIdCtlErased = 0x20003;
constexpr int kPromptCtlErasedSeconds = 2;
constexpr int kSecurityModePeap = 7;
constexpr int kKeyManagementNone = 5;
constexpr int kBlfForCallLists = 3;
constexpr int kProfileBlocked = 1;
constexpr int kProfileRestricted = 2;
constexpr int kCertAuthorityProxyOn = 1;

/* The four words the WLAN library hands with the selected profile into the status record: its
 * security mode, encryption, key management and whether fast roaming (FTRX) is active. */
enum { DETAIL_SECURITY_MODE = 0, DETAIL_ENCRYPTION = 1, DETAIL_KEY_MANAGEMENT = 2, DETAIL_FTRX = 3 };

/* The LSC states of the certificate actions. */
enum { LSC_IN_PROGRESS = 1, LSC_CANCELLED = 2, LSC_COMPLETED = 4 };

/* ---- the choice lists ---- */

/* A row of a choice list: its stored value and its text, a plain part (numerals, protocol names)
 * followed by a phrase of the dictionary (either may be absent). */
struct ChoiceRow {
    // The rows stand in display order, which need not be the order of the values, so a row number
    // must go through SET_listRowValue before it is stored.
    int value;
    // Shown as it stands, without the dictionary. A trailing space here separates it from the
    // phrase, so "10 " and "Seconds" give "10 Seconds".
    const char *plain;
    const char *phrase;
};

constexpr ChoiceRow kWlanModeRows[] = {{0, nullptr, "802.11b/g"}, {1, nullptr, "802.11a"}, {2, nullptr, "Auto-b/g"},
                                       {3, nullptr, "Auto-a"},    {4, nullptr, "Auto-RSSI"}};
// The values are those of authMode in the profile and of the security mode in the status record.
// Value 5 stands last, so row 7 stores 5 while row 5 stores 6.
constexpr ChoiceRow kSecurityModeRows[] = {{0, nullptr, "Open"},     {1, nullptr, "Open+WEP"},
                                           {2, nullptr, "Shared+WEP"}, {3, nullptr, "LEAP"},
                                           {4, nullptr, "EAP-FAST"}, {6, nullptr, "EAP-TLS"},
                                           {7, nullptr, "PEAP"},     {5, nullptr, "Auto (AKM)"}};
constexpr ChoiceRow kCertificateRows[] = {{0, nullptr, "User Installed"}, {1, nullptr, "Manufacturing Issued"}};
// The values 1 and 2 have no row of their own. choiceRowOf shows them as row 0, the nearest value
// below.
constexpr ChoiceRow kPowerSaveRows[] = {{0, nullptr, "U-APSD/PS-Poll"}, {3, nullptr, "None"}};
// Row 0 stores 1 here and row 0 of the next table stores 0. A list must keep to its own table, or
// a choice would be stored inverted.
constexpr ChoiceRow kEnableFirstRows[] = {{1, nullptr, "Enable"}, {0, nullptr, "Disable"}};
constexpr ChoiceRow kDisableFirstRows[] = {{0, nullptr, "Disable"}, {1, nullptr, "Enable"}};
constexpr ChoiceRow kKeyStyleRows[] = {{0, nullptr, "HEX"}, {1, nullptr, "ASCII"}};
constexpr ChoiceRow kWepKeyLengthRows[] = {{40, nullptr, "40 Bits"}, {128, nullptr, "128 Bits"}};
constexpr ChoiceRow kYesNoRows[] = {{1, nullptr, "Yes"}, {0, nullptr, "No"}};
constexpr ChoiceRow kDisplayTimeoutRows[] = {
    {10, "10 ", "Seconds"}, {30, "30 ", "Seconds"}, {60, "1 ", "Minute"}, {120, "2 ", "Minutes"}};
// The sense is inverted: a stored 0 means the indicator is enabled. SET_onDisplaySet tests for 0
// for the same reason.
constexpr ChoiceRow kIndicatorRows[] = {{0, nullptr, "Enable"}, {1, nullptr, "Disable"}};
constexpr ChoiceRow kLeftKeyRows[] = {{0, nullptr, "Message"}, {1, nullptr, "Phone Book"}};
constexpr ChoiceRow kKeypadToneRows[] = {{0, nullptr, "Disable"}, {1, nullptr, "Normal"}, {2, nullptr, "Loud"}};
constexpr ChoiceRow kAlertPatternRows[] = {{0, nullptr, "Ring Only"},
                                           {1, nullptr, "Vibrate Only"},
                                           {3, nullptr, "Silent"},
                                           {2, nullptr, "Vibrate, Then Ring"},
                                           {4, nullptr, "Vibrate and Ring"}};
constexpr ChoiceRow kRingOutputRows[] = {{0, nullptr, "Speaker"}, {1, nullptr, "Headset"}, {2, nullptr, "Speaker and Headset"}};
constexpr ChoiceRow kScanModeRows[] = {{0, nullptr, "Auto"}, {1, nullptr, "Single Access Point"}, {2, nullptr, "Continuous"}};
// Protocol names are plain text and stay the same in each language; "None" goes through the
// dictionary.
constexpr ChoiceRow kEncryptionRows[] = {{0, nullptr, "None"}, {1, "WEP", nullptr}, {2, "TKIP", nullptr}, {3, "AES", nullptr}};
constexpr ChoiceRow kKeyManagementRows[] = {{0, nullptr, "Open"}, {1, nullptr, "Shared"}, {2, nullptr, "Auto Switch"},
                                            {3, "WPA", nullptr},  {4, "WPA-PSK", nullptr}, {5, nullptr, "None"},
                                            {6, "WPA2", nullptr}, {7, "WPA2-PSK", nullptr}};

struct ChoiceTable {
    const ChoiceRow *rows;
    int count;
};

// The count comes from the array type, so adding a row needs no second edit. The result points
// into the array, which therefore has to outlive it; the tables here are static.
template <size_t N> constexpr ChoiceTable table(const ChoiceRow (&rows)[N]) { return {rows, int(N)}; }

/* How a list of the list-selection screen is titled and where its current value comes from. */
enum ListForm {
    FORM_PROFILES,  /* the four network profiles, checked or not */
    FORM_WLAN,      /* a field of the edited WLAN profile: lock and profile access apply */
    FORM_WEP_KEY,   /* the length of one WEP key */
    FORM_USB,       /* refused while locked */
    FORM_WAVELINK,  /* refused while locked */
    FORM_PHONE,     /* the title and "Select " with the title as prompt */
    FORM_VOLUME,    /* the title and the volume-level prompt */
};

// One entry ties together the request parameter, the list state, the titles, the refusal rules and
// the rows. A new list also needs a case in currentValueOf, or it shows the row for value 0.
struct ListKind {
    // The SET_LIST_ value kept in SET_app.listState while the list is on display.
    int list;
    // The "src" parameter that opens the list. The same word goes back to the card as its "src"
    // entity.
    const char *src;
    int title; /* phrase */
    ListForm form;
    // Empty for the network profiles, whose rows are built from SET_work instead.
    ChoiceTable rows;
};

// Lookups take the first match, so both the list id and the source word must stay unique. The
// order of the entries carries no meaning. Without Bluetooth the "bt" entry is absent, and a
// request for it ends in the bare card of SET_onListSelect.
const ListKind kLists[] = {
    {SET_LIST_NETWORK_PROFILES, "netpro", 5905, FORM_PROFILES, {nullptr, 0}},            // "Network Profiles"
    {SET_LIST_DISPLAY_TIMEOUT, "timeout", 5901, FORM_PHONE, table(kDisplayTimeoutRows)}, // "Display Timeout"
    {SET_LIST_DISPLAY_INDICATOR, "indicator", 5714, FORM_PHONE, table(kIndicatorRows)},  // "LED Coverage Indicator"
    {SET_LIST_HOME_KEY, "leftkey", 6175, FORM_PHONE, table(kLeftKeyRows)},               // "Left Softkey"
    {SET_LIST_ANY_KEY_ANSWER, "keyanswer", 5899, FORM_PHONE, table(kEnableFirstRows)},   // "Any Key Answer"
    {SET_LIST_KEYPAD_TONE, "keytone", 5949, FORM_VOLUME, table(kKeypadToneRows)},        // "Keypad Tone"
    {SET_LIST_ALERT_PATTERN, "alertpt", 5948, FORM_PHONE, table(kAlertPatternRows)},     // "Alert Pattern"
    {SET_LIST_RING_OUTPUT, "ringout", 5712, FORM_PHONE, table(kRingOutputRows)},         // "Ring Output"
    {SET_LIST_USB_DHCP, "usbdhcp", 5930, FORM_USB, table(kEnableFirstRows)},             // "DHCP Enable/Disable"
    {SET_LIST_WAVELINK_ENABLE, "wavelink", 5707, FORM_WAVELINK, table(kDisableFirstRows)}, // "Wavelink"
    {SET_LIST_WAVELINK_ALTERNATE, "altwvsvren", 5706, FORM_WAVELINK, table(kYesNoRows)}, // "Alternate Wavelink Server"
#if KYRU_MODEL_HAS_BLUETOOTH
    {SET_LIST_BLUETOOTH, "bt", 6400, FORM_PHONE, table(kEnableFirstRows)}, // "Bluetooth"
#endif
    {SET_LIST_WLAN_MODE, "wlanmode", 5989, FORM_WLAN, table(kWlanModeRows)},            // "802.11 Mode"
    {SET_LIST_WLAN_SECURITY, "secmode", 5967, FORM_WLAN, table(kSecurityModeRows)},     // "Security Mode"
    {SET_LIST_WLAN_CERTIFICATE, "eapcert", 7075, FORM_WLAN, table(kCertificateRows)},   // "EAP-TLS Certificate"
    {SET_LIST_WLAN_POWER_SAVE, "voicepsp", 5965, FORM_WLAN, table(kPowerSaveRows)},     // "Call Power Save Mode"
    {SET_LIST_PROMPT_MODE, "promptmode", 5672, FORM_WLAN, table(kEnableFirstRows)},     // "Prompt Mode"
    {SET_LIST_WEP_KEY_LENGTH, "wepkeylen", 5962, FORM_WEP_KEY, table(kWepKeyLengthRows)}, // "WEP Key"
    {SET_LIST_KEY_STYLE, "keystyle", 5964, FORM_WLAN, table(kKeyStyleRows)},            // "Key Style"
};

// A null on either side counts as different, so a missing parameter never matches a source word.
bool is(const char *a, const char *b) { return a && b && strcmp(a, b) == 0; }

const ListKind *listOfSource(const char *src)
{
    for (const ListKind &kind : kLists)
        if (is(kind.src, src))
            return &kind;
    return nullptr;
}

const ListKind *listOfState(int list)
{
    for (const ListKind &kind : kLists)
        if (kind.list == list)
            return &kind;
    return nullptr;
}

/* The rows a list shows: the regional variant offers the speaker alone for the ring output. */
ChoiceTable rowsOf(const ListKind &kind)
{
    // The shortened table still starts at the same row, so row numbers keep their meaning.
    // SET_listRowValue uses this count too and refuses row 1 and up in that variant.
    if (kind.list == SET_LIST_RING_OUTPUT && SET_app.regionalRingOut)
        return {kind.rows.rows, 1};
    return kind.rows;
}

/* The row that shows a stored value: the one equal to it, else the one with the largest value
 * below it, else row 0. */
int choiceRowOf(ChoiceTable t, int stored)
{
    // The whole table is scanned because the rows are not sorted by value. With the timeouts 10,
    // 30, 60 and 120, a stored 45 passes 10, settles on 30 and gives row 1. A stored 5 has nothing
    // below it and gives row 0.
    int best = -1;
    for (int i = 0; i < t.count; i++) {
        if (t.rows[i].value == stored)
            return i;
        if (t.rows[i].value < stored && (best < 0 || t.rows[i].value > t.rows[best].value))
            best = i;
    }
    return best < 0 ? 0 : best;
}

std::string translated(const char *english)
{
    // The buffer starts empty, so a lookup that writes nothing is seen as a missing phrase and the
    // English text is returned.
    char buffer[KYRU_PHRASE_BUFFER_SIZE] = "";
    GUI_lookupPhrase(english, buffer);
    buffer[sizeof buffer - 1] = '\0';
    return buffer[0] ? buffer : english; // the English base when the dictionary is not there
}

std::string rowText(const ChoiceRow &row)
{
    std::string text = row.plain ? row.plain : "";
    if (row.phrase)
        text += translated(row.phrase);
    return text;
}

// The count is tested first because choiceRowOf answers 0 for an empty table too, and there would
// be no row 0 to read.
std::string choiceText(ChoiceTable t, int stored) { return t.count ? rowText(t.rows[choiceRowOf(t, stored)]) : ""; }

std::string enabledText(bool on) { return SET_phrase(on ? 5898 : 5897); } // "Enabled", "Disabled"

/* ---- what the lists and pages read ---- */

bool keyStyleIsAscii(const WlanProfile &p)
{
    // With a pass phrase the style keeps its digits form in bit 1.
    if (p.passPhrase[0])
        return p.keyStyle < 2;
    // Without a pass phrase bit 0 decides: 1 is ASCII, 0 and 2 are HEX. With one, the test above
    // takes 0 and 1 as ASCII and 2 and 3 as HEX.
    return (p.keyStyle & 1) != 0;
}

// Folds three stored fields into one value of kAlertPatternRows. The order of the tests matters:
// with both flags set the answer is 1, "Vibrate Only", and vibrateMode counts only when both are
// clear, where 0, 2 and 4 match the remaining rows.
int alertPatternValue(const GlobalModeSettings &g)
{
    // silentMode is the vibrate flag and ledIndicatorOff the silent (ringer off) flag.
    if (g.silentMode)
        return 1;
    if (g.ledIndicatorOff)
        return 3;
    return g.vibrateMode;
}

// A stored 0 becomes 120, so menu and list both show it as "2 Minutes".
int displayTimeoutValue(const GlobalModeSettings &g) { return g.screenSaverTimeout ? g.screenSaverTimeout : kDisplayTimeoutLongest; }

struct MenusModule {
    int txPowerAsked = 0;        /* the transmit power was asked since start */
    int ctlShownInstalled = 0;   /* the CTL page on display showed an installed CTL */
    unsigned securityRound = 0;  /* the latest security page asked for; older answers are dropped */
};
MenusModule menus;

// Gives the stored value in the coding of the list's own table. WLAN and Wavelink values come from
// the copies being edited, so the list shows changes not yet saved; the prompt mode and the other
// settings come from the cache.
int currentValueOf(const ListKind &kind)
{
    const GlobalModeSettings &g = SET_cache.globalMode;
    const WlanProfile &w = SET_work.editedWlan;
    switch (kind.list) {
    case SET_LIST_DISPLAY_TIMEOUT: return displayTimeoutValue(g);
    case SET_LIST_DISPLAY_INDICATOR: return g.onOffOption;
    case SET_LIST_HOME_KEY: return SET_cache.misc.leftSoftKey;
    case SET_LIST_ANY_KEY_ANSWER: return g.anyKeyAnswer;
    case SET_LIST_KEYPAD_TONE: return g.keyTone;
    case SET_LIST_ALERT_PATTERN: return alertPatternValue(g);
    // The regional variant has the speaker row alone, so the stored output is not consulted.
    case SET_LIST_RING_OUTPUT: return SET_app.regionalRingOut ? 0 : g.ringOutput;
    // The record stores whether the address is static while the list asks about DHCP, so the value
    // is inverted: staticAddress 0 gives 1, which is the "Enable" row.
    case SET_LIST_USB_DHCP: return SET_cache.usb.staticAddress == 0 ? 1 : 0;
    case SET_LIST_WAVELINK_ENABLE: return SET_work.editedWavelink.enabled;
    case SET_LIST_WAVELINK_ALTERNATE: return SET_work.editedWavelink.useAlternate;
#if KYRU_MODEL_HAS_BLUETOOTH
    case SET_LIST_BLUETOOTH: return SET_cache.bluetooth.enabled;
#endif
    case SET_LIST_WLAN_MODE: return w.wlanMode;
    case SET_LIST_WLAN_SECURITY: return w.authMode;
    case SET_LIST_WLAN_CERTIFICATE: return w.certSource;
    case SET_LIST_WLAN_POWER_SAVE: return w.voicePsp;
    case SET_LIST_PROMPT_MODE: return SET_cache.misc.promptMode;
    case SET_LIST_KEY_STYLE: return keyStyleIsAscii(w) ? 1 : 0;
    // Key numbers run from 1 and the array from 0, so the edited key number must be at least 1
    // here. pickWepKey sets 1 to 4.
    case SET_LIST_WEP_KEY_LENGTH: return w.wepKeyLength[SET_editedWepKeyNumber() - 1];
    default: return 0;
    }
}

/* The profile access word of the network profile being edited: 0 open, 1 blocked, 2 restricted. */
int editedProfileAccess()
{
    // The record is read afresh from the library and not from SET_cache. If the read fails, or the
    // profile number is out of range, the answer is 0.
    UISettings ui;
    memset(&ui, 0, sizeof ui);
    if (getUISettings(&ui) != 1)
        return 0;
    int n = SET_work.editedNetworkProfile;
    return n >= 0 && n < SET_WLAN_PROFILES ? ui.wlanProfileLock[n] : 0;
}

/* The display name of a profile: its name in UTF-8, or the numbered default. */
std::string profileName(const char *stored, size_t size, int defaultPhrase, int number)
{
    // One byte longer than the longest stored name, so that a name filling its whole field still
    // gets its terminator.
    char name[KYRU_PROFILE_NAME_FIELD + 1];
    kyru_field_get(name, sizeof name, stored, size < KYRU_PROFILE_NAME_FIELD ? size : KYRU_PROFILE_NAME_FIELD);
    // An unnamed profile is numbered from 1. Phrase 5909 has a place for the number inside it,
    // giving "Profile 2"; other phrases get it appended, as in "Network Profile 2".
    if (!name[0])
        return defaultPhrase == 5909 ? SET_phraseNumber(5909, number) // "Profile %d"
                                     : SET_phrase(defaultPhrase) + " " + std::to_string(number);
    // Four bytes for each stored byte is room enough for any UTF-8 character.
    char utf8[KYRU_PROFILE_NAME_FIELD * 4 + 1] = "";
    ConvertString2UTF8(name, utf8, int(sizeof utf8));
    utf8[sizeof utf8 - 1] = '\0';
    return utf8;
}

// Returns true so that a caller can prompt and refuse in one expression, as listRefused does.
bool refuse(int phrase)
{
    GUI_putPhrasePrompt(phrase);
    return true;
}

/* 1 when the screen may be shown to this access word: else its refusal is prompted. */
bool accessIsOne()
{
    // Used by the device, security, USB, system and Wavelink pages and the network profile list.
    // Any access word other than 1 is refused, including non-zero ones that accessNonZero lets
    // through.
    if (SET_settingsAccess() == 1)
        return true;
    refuse(350); // "That key is not active here"
    return false;
}

// The wider test, used by the sound, display and keypad menus: any access word but 0 passes.
bool accessNonZero()
{
    if (SET_settingsAccess() != 0)
        return true;
    refuse(350);
    return false;
}

// The common ending of a page with entities: record the screen, send the card, then track the menu
// position. The id is narrowed to eight bits, so screen ids must stay below 256.
void show(SettingsState *state, int screen, SettingsRequest *r)
{
    state->screen = uint8_t(screen);
    SET_send(r);
    SET_trackMenuPos(state);
}

// The same three steps as show, for a card whose request is a fixed text.
void showFixed(SettingsState *state, int screen, const char *request)
{
    state->screen = uint8_t(screen);
    SET_request(request);
    SET_trackMenuPos(state);
}

/* ---- the list-selection screen ---- */

/* The refusals of a list by its form, checked before anything changes. */
bool listRefused(const ListKind &kind)
{
    // A true answer means the prompt has already been put up, so the caller just returns. The
    // phone and volume lists have no refusal at this point and fall to the default.
    switch (kind.form) {
    case FORM_PROFILES: return !accessIsOne();
    case FORM_USB:
    // The right side runs only while locked, so the prompt appears just in that case, and refuse
    // supplies the true.
    case FORM_WAVELINK: return !SET_isUnlocked() && refuse(5830); // "Settings Locked!"
    case FORM_WLAN:
    case FORM_WEP_KEY: {
        // The lock comes before the profile's access word: on a locked phone a blocked profile is
        // reported as locked settings, not as blocked.
        if (!SET_isUnlocked())
            return refuse(5830);
        int access = editedProfileAccess();
        if (access == kProfileBlocked)
            return refuse(5785); // "Profile Blocked!"
        if (access == kProfileRestricted)
            return refuse(6100); // "Field is Read-only!"
        return false;
    }
    default: return false;
    }
}

int appendProfileRows(SettingsRequest *r)
{
    // Counts from 1, with 0 meaning none found yet. With profiles 2 and 3 enabled the first of
    // them wins and 2 is returned; with none enabled the highlight goes to row 1.
    int hilite = 0;
    for (int n = 0; n < SET_WLAN_PROFILES; n++) {
        std::string i = std::to_string(n);
        bool enabled = SET_work.wlanEnabled[n] != 0;
        // The entities "i" and "n" with a row number from 0 carry the icon and the text of the
        // row. appendChoiceRows uses the same names, so both kinds of list fit one card.
        SET_addValue(r, ("i" + i).c_str(), enabled ? kChecked : kUnchecked);
        SET_addValue(r, ("n" + i).c_str(), profileName(SET_work.wlanNames[n], sizeof SET_work.wlanNames[n], 5909, n + 1));
        if (enabled && !hilite)
            hilite = n + 1;
    }
    return hilite ? hilite : 1;
}

void appendTitles(SettingsRequest *r, const ListKind &kind)
{
    std::string title = SET_phrase(kind.title);
    switch (kind.form) {
    case FORM_PROFILES:
        SET_addValue(r, "listname", title);
        SET_addValue(r, "listpro", SET_phrase(5904)); // "Select network profiles"
        // This literal brings its own separator and name, unlike SET_addValue, which takes name
        // and value apart.
        SET_addText(r, "&amp;src=netpro");
        SET_addValue(r, "lock", SET_lockIconName());
        return;
    case FORM_WEP_KEY:
        // The key number is part of the title, as in "WEP Key 3", so pickWepKey must have run
        // before.
        SET_addValue(r, "listname", title + " " + std::to_string(SET_editedWepKeyNumber()));
        SET_addValue(r, "src", kind.src);
        SET_addValue(r, "listpro", SET_phrase(5990)); // "Select WLAN setting"
        return;
    case FORM_WLAN:
        SET_addValue(r, "listname", title);
        SET_addValue(r, "src", kind.src);
        SET_addValue(r, "listpro", SET_phrase(5990));
        return;
    case FORM_USB:
        // The fixed word serves as the list name here and the translated title moves to the
        // prompt, the other way round from the phone lists.
        SET_addText(r, "&amp;listname=DHCP");
        SET_addValue(r, "listpro", title);
        SET_addValue(r, "src", kind.src);
        return;
    case FORM_VOLUME:
        SET_addValue(r, "listname", title);
        SET_addValue(r, "listpro", SET_phrase(5755)); // "Select volume level"
        SET_addValue(r, "src", kind.src);
        return;
    case FORM_WAVELINK:
    case FORM_PHONE:
        SET_addValue(r, "listname", title);
        // The phrase ends in a space, so joining it to the title gives for example "Select Ring
        // Output".
        SET_addValue(r, "listpro", SET_phrase(5941) + title); // "Select "
        SET_addValue(r, "src", kind.src);
        return;
    }
}

int appendChoiceRows(SettingsRequest *r, const ListKind &kind)
{
    ChoiceTable rows = rowsOf(kind);
    // Chosen among the rows actually shown, so the regional ring output always marks row 0.
    int chosen = choiceRowOf(rows, currentValueOf(kind));
    for (int n = 0; n < rows.count; n++) {
        std::string i = std::to_string(n);
        SET_addValue(r, ("i" + i).c_str(), n == chosen ? kSelected : kUnselected);
        SET_addValue(r, ("n" + i).c_str(), rowText(rows.rows[n]));
    }
    // Kept counting from 0, while the returned highlight counts from 1: with the third row chosen,
    // listChosen is 2 and "hilite" is 3.
    SET_app.listChosen = chosen;
    return chosen + 1;
}

// Takes exactly one digit from 0 to 3: "2" selects key 3. A missing, longer or other value leaves
// the key number as it was, so the list opens for the key last edited.
void pickWepKey(RequestList *params)
{
    const char *no = SET_param(params, "no");
    if (no && no[0] >= '0' && no[0] <= '3' && no[1] == '\0')
        SET_setEditedWepKeyNumber(no[0] - '0' + 1); // the list counts the keys 0-3
}

/* ---- the device information pages ---- */

/* The records keep addresses as numbers, the first byte of the dotted form the highest. */
std::string dotted(uint32_t address)
{
    // Shifting makes the order independent of the processor's byte order: 0x01020304 gives the
    // bytes 1, 2, 3, 4.
    const unsigned char bytes[4] = {uint8_t(address >> 24), uint8_t(address >> 16), uint8_t(address >> 8),
                                    uint8_t(address)};
    char text[24] = "";
    IpAddrToString(bytes, text);
    text[sizeof text - 1] = '\0';
    return text;
}

// A call-control server as the library reports it. An empty name and a zero address mean unknown,
// and sameServer never matches on either.
struct Server {
    char name[kServerNameBytes + 1];
    uint32_t address;
};

Server askServer(int (*get)(char *, uint32_t *, uint16_t *))
{
    // Name and address start empty, so a getter that fills in nothing yields a server that matches
    // no row. The port is there because the getter needs somewhere to write it; it is not used.
    Server s{};
    char name[kServerNameBytes] = "";
    uint16_t port = 0;
    get(name, &s.address, &port);
    kyru_field_get(s.name, sizeof s.name, name, sizeof name);
    return s;
}

bool sameServer(const char *name, uint32_t address, const Server &s)
{
    // Both names must be non-empty, or two unnamed servers would count as the same one. When the
    // names don't settle it, a shared non-zero address is enough.
    if (name[0] && s.name[0] && strcmp(name, s.name) == 0)
        return true;
    return address != 0 && address == s.address;
}

std::string serverState(const char *name, uint32_t address, const Server &primary, const Server &standby)
{
    // The primary is tested first, so a server reported as both shows as active.
    if (sameServer(name, address, primary))
        return SET_phrase(432); // " Active"
    if (sameServer(name, address, standby))
        return SET_phrase(433); // " Standby"
    return "";
}

/* The rows of the network information page: a device-information tag, its entity and whether it
 * is a yes/no row. */
struct NetInfoRow {
    int tag;
    const char *var;
    bool yesNo;
    bool leaseDependent; /* empty while the DHCP address is released, when DHCP is on */
};
enum { TAG_DHCP = 15, TAG_ALT_TFTP = 1048, TAG_ALT_DNS = 1049, TAG_ALT_DOMAIN = 1050, TAG_DHCP_RELEASE = 1089 };
// A yes/no row is left out of the card when its value is empty, while other rows are sent empty.
// The rows for tags 1033, 1028, 1029 and 1091 carry no lease mark because releasedRow ties them to
// the alternate settings instead.
constexpr NetInfoRow kNetInfoRows[] = {
    {TAG_DHCP, "DHCP", true, false},        {TAG_ALT_TFTP, "ALTTFTP", true, false},
    {TAG_ALT_DNS, "ALTDNS", true, false},   {TAG_ALT_DOMAIN, "ALTDOMAIN", true, false},
    {TAG_DHCP_RELEASE, "DHCP_REL", true, false},
    {1025, "IPAddr", false, true},          {1026, "Router", false, true},
    {1027, "Subnet", false, true},          {1033, "TFTPSrvr1", false, false},
    {1034, "TFTPSrvr2", false, false},      {1028, "DNS1", false, false},
    {1029, "DNS2", false, false},           {1030, "ldsvr", false, false},
    {1098, "VQN", true, false},             {1, "MAC", false, false},
    {1046, "OperSID", false, false},        {1090, "DhcpSvr", false, true},
    {1091, "Domain", false, false},         {1132, "handsetmode", false, false},
};

std::string deviceInfo(int tag)
{
    // Starts empty, so a tag for which nothing is written reads as an empty value.
    char text[SET_DEVICE_INFO_MIN] = "";
    SET_deviceInfoByTag(tag, text);
    text[sizeof text - 1] = '\0';
    return text;
}

/* A row that stays empty while the DHCP address is released. */
bool releasedRow(const NetInfoRow &row, bool dhcpOn, bool altTftp, bool altDns, bool altDomain)
{
    // Asked only once the address is released. The lease rows then empty if DHCP is on. The first
    // TFTP server, the two DNS servers and the domain empty unless their alternate setting is on,
    // so with ALTDNS at "1" both DNS rows keep their values.
    if (row.leaseDependent)
        return dhcpOn;
    if (row.tag == 1033)
        return !altTftp;
    if (row.tag == 1028 || row.tag == 1029)
        return !altDns;
    if (row.tag == 1091)
        return !altDomain;
    return false;
}

int txPowerDbm()
{
    // Later calls try once, so reopening the page does not wait again. The flag is set before the
    // loop, so the long attempt is spent even if all five tries fail.
    int tries = menus.txPowerAsked ? 1 : kTxPowerTries;
    menus.txPowerAsked = 1;
    int power = 0;
    for (int n = 0; n < tries; n++) {
        // The low byte alone is taken as the power. When no try succeeds the page shows 0 dBm.
        if (wlanAPI_get_tx_power(&power) == 0)
            return power & 0xff;
        // No wait follows the last try, since nothing comes after it.
        if (n + 1 < tries)
            NU_Sleep(kTxPowerRetryTicks);
    }
    return 0;
}

std::string securityModePhrase(int mode)
{
    switch (mode) {
    case 0: return SET_phrase(709); // "Non Secure"
    case 1: return SET_phrase(710); // "Authenticated"
    case 2: return SET_phrase(711); // "Encrypted"
    // Also reached by the -1 that zeroSummary stores when there is no answer.
    default: return SET_phrase(5869); // "Unknown"
    }
}

std::string webAccessPhrase()
{
    switch (GUI_getWebAccess()) {
    case 0: return SET_phrase(448);  // "Full"
    case 1: return SET_phrase(5897); // "Disabled"
    case 2: return SET_phrase(5739); // "Read Only"
    default: return "";
    }
}

std::string tosName(int tos)
{
    char name[32] = "";
    GUI_tosToName(tos, name, int(sizeof name));
    name[sizeof name - 1] = '\0';
    return name;
}

// The length is bounded by the field size because a full field may have no terminator. The pointer
// must therefore lead to at least KYRU_URL_FIELD bytes.
std::string urlText(const char *field) { return std::string(field, strnlen(field, KYRU_URL_FIELD)); }

// The array reference keeps the field's size, so the bound cannot go wrong; a plain pointer does
// not compile here.
template <size_t N> std::string fieldText(const char (&field)[N]) { return std::string(field, strnlen(field, N)); }

/* ---- the security pages ---- */

enum SecurityPage { PAGE_DEVICE_SECURITY, PAGE_SECURITY_CONFIG, PAGE_TRUST_LIST, PAGE_CTL_FILE };

// One request for a security page, carried from askSecurityPage through the daemon's work to
// summaryDone. It lives on the heap and is deleted exactly once: by summaryDone when it was
// queued, by askSecurityPage when it was not.
struct SecurityAsk {
    SecurityPage page;
    // Set for a refresh of the security configuration already on display, which must leave the
    // tracked menu position alone.
    bool repeat;
    // The value of menus.securityRound when this was asked; a difference later means a newer page
    // was asked for.
    unsigned round;
    int askedOn; /* the screen on display when the page was asked for: it stays until the answer */
    SecuritySummary summary;
};

// Runs off the GUI thread, so it touches nothing but the summary inside its own request. GUI state
// is read and changed in summaryDone.
int askSummary(void *ctx)
{
    SecurityAsk *ask = static_cast<SecurityAsk *>(ctx);
    return SEC_getSecuritySummary(&ask->summary);
}

/* What a page shows when the daemon did not answer: unknown mode, no certificates, no CTL. */
void zeroSummary(SecuritySummary *s)
{
    memset(s, 0, sizeof *s);
    // A mode of 0 would be shown as "Non Secure", so the zeroed record needs a value outside the
    // known modes.
    s->securityMode = -1;
}

std::string ctlText(const SecuritySummary &s)
{
    if (!s.ctlPresent)
        return SET_phrase(5854); // "Not Found"
    std::string text;
    // The length comes with the answer, so it is held between 0 and the size of the digest array
    // before the loop indexes with it.
    int length = s.ctlDigestLength < 0 ? 0 : s.ctlDigestLength > SEC_CTL_DIGEST_BYTES ? SEC_CTL_DIGEST_BYTES : s.ctlDigestLength;
    for (int i = 0; i < length; i++) {
        // Two hex digits, a space and the terminator.
        char byte[4];
        snprintf(byte, sizeof byte, "%02x ", s.ctlDigest[i]);
        text += byte;
        // A line break follows each seventh byte except where the digest ends: 14 bytes give two
        // lines with one break, not a third empty line.
        if ((i + 1) % kDigestBytesPerLine == 0 && i + 1 < length)
            text += "\v";
    }
    return text;
}

std::string summaryText(const char (&field)[SEC_SUMMARY_TEXT]) { return fieldText(field); }

void appendCtlEntries(SettingsRequest *r, const SecuritySummary &s)
{
    // Clamped like the digest length, so a count out of range cannot index past the entries. A
    // count of 0 adds no rows.
    int count = s.entryCount < 0 ? 0 : s.entryCount > SEC_SUMMARY_MAX_ENTRIES ? SEC_SUMMARY_MAX_ENTRIES : s.entryCount;
    for (int n = 0; n < count; n++) {
        std::string i = std::to_string(n);
        SET_addValue(r, ("ic" + i).c_str(), kCertificateIcon);
        // Role and name share one entity, split by the same vertical tab that breaks the digest
        // lines.
        SET_addValue(r, ("list" + i).c_str(),
                     summaryText(s.entries[n].role) + "\v" + summaryText(s.entries[n].name));
    }
}

const char *micKeys(const SecuritySummary &s)
{
    // The update keys are offered only when no certificate is installed, no update has been
    // started and the settings are unlocked.
    if (s.certInstalled || SET_micUpdateStarted() || !SET_isUnlocked())
        return "secexitkeys";
    return "micupdkeys";
}

int certificateAuthorityProxyMode()
{
    SecuritySettings security;
    memset(&security, 0, sizeof security);
    // An unreadable record gives 0, which is not the proxy-on mode, so lscKeys then offers the
    // exit keys after a completed action.
    if (getSecuritySettings(&security) != 1)
        return 0;
    return security.zorvAuthMode;
}

const char *lscKeys()
{
    // The lock outranks the state: while locked even a running action gets the exit keys and
    // cannot be cancelled from here.
    if (!SET_isUnlocked())
        return "secexitkeys";
    switch (SET_lscState()) {
    case LSC_IN_PROGRESS: return "lsccancelkeys";
    case LSC_CANCELLED: return "lscexitkeys";
    // After completion a further update is offered only with the proxy mode at 1. States not named
    // here, such as no action yet, always offer the update.
    case LSC_COMPLETED: return certificateAuthorityProxyMode() == kCertAuthorityProxyOn ? "lscupdkeys" : "lscexitkeys";
    default: return "lscupdkeys";
    }
}

void showDeviceSecurity(const SecuritySummary &s)
{
    SettingsRequest r = SET_startRequest("card=DEV_SECURITY_MENU");
    SET_addValue(&r, "garp", SET_phrase(SET_cache.sccp.garpEnabled == 0 ? 491 : 489)); // " YES", " NO"
    SET_addValue(&r, "sec", securityModePhrase(s.securityMode));
    SET_addValue(&r, "web", webAccessPhrase());
    // The eight device information pages take consecutive ids from SET_SCREEN_DEVICE_FIRST:
    // servers 0, network 1, WLAN 2, HTTP 3, locale 4, security 5, QoS 6 and user interface 7.
    show(&SET_state, SET_SCREEN_DEVICE_FIRST + 5, &r);
}

void showSecurityConfig(const SecuritySummary &s, bool repeat)
{
    SettingsRequest r = SET_startRequest("card=SECCONFIG_MENU");
    SET_addValue(&r, "lock", SET_lockIconName());
    SET_addValue(&r, "sec", securityModePhrase(s.securityMode));
    SET_addValue(&r, "web", webAccessPhrase());
    SET_addValue(&r, "mic", SET_phrase(s.certInstalled ? 5866 : 5867)); // "Installed", "Not Installed"
    SET_addValue(&r, "lsc", SET_phrase(s.hasLsc ? 5866 : 5867));
    SET_addValue(&r, "ctlicon", s.ctlPresent ? kLockedIcon : "");
    SET_addValue(&r, "ctl", ctlText(s));
    SET_addValue(&r, "zorv", summaryText(s.zorvServer));
    SET_addValue(&r, "mickeys", micKeys(s));
    SET_addValue(&r, "lsckeys", lscKeys());
    // The first status line belongs to the "mic" entry and the second to the "lsc" entry, as the
    // entity names pair them.
    SET_addValue(&r, "micpro", SET_app.statusLines[0]);
    SET_addValue(&r, "lscpro", SET_app.statusLines[1]);
    SET_addValue(&r, "defpro", SET_phrase(5994)); // "Select security setting"
    SET_state.screen = SET_SCREEN_SECURITY;
    SET_send(&r);
    // Show is not used for this page because a refresh sends the card again without tracking the
    // menu position.
    if (!repeat)
        SET_trackMenuPos(&SET_state);
}

void showTrustList(const SecuritySummary &s)
{
    SettingsRequest r = SET_startRequest("card=TRUSTLIST_MENU");
    appendCtlEntries(&r, s);
    show(&SET_state, SET_SCREEN_TRUST_LIST, &r);
}

void showCtlFile(const SecuritySummary &s)
{
    SettingsRequest r = SET_startRequest("card=CTLFILE_MENU");
    const char *lock = SET_lockIconName();
    SET_addValue(&r, "lock", lock);
    SET_addValue(&r, "ctlicon", s.ctlPresent ? lock : "");
    SET_addValue(&r, "ctl", ctlText(s));
    appendCtlEntries(&r, s);
    // Remembers what the user was shown. SET_onCtlErase goes by this and does not ask the daemon
    // again.
    menus.ctlShownInstalled = s.ctlPresent != 0;
    show(&SET_state, SET_SCREEN_CTL_FILE, &r);
    // The keys are a second request sent after the page. The erase keys need both an unlocked
    // phone and a CTL.
    SET_request(SET_isUnlocked() && s.ctlPresent ? "card=CTLEraseKeys" : "card=CTLKeys");
}

// Reached from summaryDone with an answer, or straight from askSecurityPage with a zeroed summary
// when the work could not be queued. A refresh of the security configuration is dropped if that
// screen is no longer on display.
void showSecurityPage(SecurityAsk *ask)
{
    switch (ask->page) {
    case PAGE_DEVICE_SECURITY: showDeviceSecurity(ask->summary); break;
    case PAGE_SECURITY_CONFIG:
        if (!ask->repeat || SET_state.screen == SET_SCREEN_SECURITY)
            showSecurityConfig(ask->summary, ask->repeat);
        break;
    case PAGE_TRUST_LIST: showTrustList(ask->summary); break;
    case PAGE_CTL_FILE: showCtlFile(ask->summary); break;
    }
}

void summaryDone(void *ctx, int result)
{
    // Whether or not the answer is shown, the request is deleted at the end. If two pages are
    // asked for as rounds 4 and 5, the answer to round 4 finds the counter at 5 and goes no
    // further.
    SecurityAsk *ask = static_cast<SecurityAsk *>(ctx);
    // An answer shows only on the screen it was asked from: not once the user has moved on to
    // another screen or asked for another page, nor for an application that has ended.
    if (SET_app.active && ask->round == menus.securityRound && int(SET_state.screen) == ask->askedOn) {
        // A failed answer still brings up the page, with an unknown mode and no CTL, so the user
        // is not left waiting.
        if (result != SEC_SUMMARY_OK)
            zeroSummary(&ask->summary);
        showSecurityPage(ask);
    }
    delete ask;
}

void askSecurityPage(SecurityPage page, bool repeat)
{
    // Raising the counter makes any answer still on its way stale. The current screen is recorded
    // and not changed, since the new id is set only when the page is shown.
    SecurityAsk *ask = new SecurityAsk{page, repeat, ++menus.securityRound, int(SET_state.screen), {}};
    // Once queued, the request belongs to the work and to summaryDone and may already be gone, so
    // it must not be touched after this.
    if (SEC_queueWork(askSummary, summaryDone, ask) == 0)
        return;
    // The work was not queued, so summaryDone will not run: the page is shown at once without data
    // and the request is deleted here.
    zeroSummary(&ask->summary);
    showSecurityPage(ask);
    delete ask;
}

// Works off the GUI thread like askSummary. It needs no context, so there is nothing for ctlErased
// to free.
int eraseCtl(void *)
{
    SEC_eraseCtl();
    return 0;
}

void ctlErased(void *, int)
{
    SET_post("event=APP_RELEASE");
    std::string text = SET_phrase(5855); // "CTL File erased!"
    GUI_putPromptKind5(kPromptIdCtlErased, kPromptCtlErasedSeconds, text.c_str());
}

/* ---- the USB and Wavelink configuration ---- */

struct UsbField {
    int tag;
    const char *var;
    // With "keys" appended this names the entity for the field's soft keys, for example
    // "usbipkeys".
    const char *keyPrefix;
    bool yesNo;
};
constexpr UsbField kUsbFields[] = {
    {1061, "USBDHCP", "usbdhcp", true}, {1062, "USBIP", "usbip", false}, {1063, "USBMASK", "usbmask", false}};

// The value must be the raw "0" or "1" of the device information, not the translated text. A
// yes/no field gets the set named after the other state: "0" gives the yes keys.
const char *usbFieldKeys(const UsbField &f, const std::string &value)
{
    if (!SET_isUnlocked())
        return "noeditkeys";
    if (f.yesNo)
        return value == "0" ? "yeskeysSave" : "nokeysSave";
    return "editkeys";
}

} // namespace

/* ---- the network profile menu ---- */

void SET_onNwkProConfig(SettingsState *state, RequestList *)
{
    int n = SET_work.editedNetworkProfile;
    // Only the local number falls back to the first profile; the number in SET_work is left as it
    // is.
    if (n < 0 || n >= SET_WLAN_PROFILES)
        n = 0;
    // The WLAN lists read this working copy. Opening the menu fills it again from wlanProfiles, so
    // edits not carried back there are replaced.
    SET_work.editedWlan = SET_work.wlanProfiles[n];
    memcpy(SET_work.editedWlanName, SET_work.wlanNames[n], sizeof SET_work.editedWlanName);
    std::string name = profileName(SET_work.wlanNames[n], sizeof SET_work.wlanNames[n], 5959, n + 1); // "Network Profile"
    // The name is cut in place, which needs a writable, terminated buffer of its own.
    std::vector<char> cut(name.begin(), name.end());
    cut.push_back('\0');
    DRAW_cutToWidth(cut.data(), kProfileNameWidth);
    SettingsRequest r = SET_startRequest("card=NWKPROFILE_MENU");
    SET_addNumber(&r, "no", n + 1);
    SET_addValue(&r, "name", cut.data());
    SET_addValue(&r, "lock", SET_lockIconName());
    // A later list request without a "src" then opens the network profile list, because
    // SET_onListSelect falls back on this state.
    SET_app.listState = SET_LIST_NETWORK_PROFILES;
    show(state, SET_SCREEN_PROFILE_MENU, &r);
}

/* ---- the list selection ---- */

void SET_onListSelect(SettingsState *state, RequestList *params)
{
    // A source word in the request wins. Without one, the list recorded in SET_app.listState is
    // opened again, which is how a list is redrawn after a choice.
    const char *src = SET_param(params, "src");
    const ListKind *kind = src && src[0] ? listOfSource(src) : listOfState(SET_app.listState);
    // No list matches: the bare card is shown with the back keys alone. The recorded list is
    // cleared only when an unknown source word was given.
    if (!kind) {
        if (src && src[0])
            SET_app.listState = SET_LIST_NONE;
        state->screen = SET_SCREEN_LIST_SELECT;
        SET_request("card=LISTSELECT");
        SET_request("card=listbackkeys");
        SET_trackMenuPos(state);
        return;
    }
    // Must come before the titles and the rows, which both read the edited key number.
    if (kind->form == FORM_WEP_KEY)
        pickWepKey(params);
    if (listRefused(*kind))
        return; // the screen, the list and the settings stay as they were
    // Set only after the refusals, so a refused list never becomes the recorded one.
    SET_app.listState = kind->list;
    SettingsRequest r = SET_startRequest("card=LISTSELECT");
    appendTitles(&r, *kind);
    int hilite = kind->form == FORM_PROFILES ? appendProfileRows(&r) : appendChoiceRows(&r, *kind);
    SET_addNumber(&r, "hilite", hilite);
    state->screen = SET_SCREEN_LIST_SELECT;
    SET_send(&r);
    SET_request(kind->form == FORM_WEP_KEY ? "card=listselkeys2" : "card=listselkeys");
    SET_trackMenuPos(state);
}

// Turns a row number counted from 0 into the value to store: row 2 of the alert patterns gives 3,
// "Silent". An unknown list, a row outside those shown or the network profile list gives -1, which
// no table uses as a value.
int SET_listRowValue(int list, int row)
{
    const ListKind *kind = listOfState(list);
    if (!kind)
        return -1;
    ChoiceTable rows = rowsOf(*kind);
    return row >= 0 && row < rows.count ? rows.rows[row].value : -1;
}

/* ---- the device information pages ---- */

void SET_onDevConfig(SettingsState *state, RequestList *)
{
    if (accessIsOne())
        showFixed(state, SET_SCREEN_DEVICE_MENU, "card=DEVCONFIG_MENU");
}

void SET_onDevQvxInfo(SettingsState *state, RequestList *)
{
    // Both are asked once before the loop, so the rows are compared with the same pair.
    Server primary = askServer(SIG3GUI_getPrimaryQVX), standby = askServer(SIG3GUI_getStandbyQVX);
    SettingsRequest r = SET_startRequest("card=DEV_QVX_MENU");
    int shown = 0;
    for (int e = 0; e < kServerEntries; e++) {
        char name[kServerNameBytes + 1];
        kyru_field_get(name, sizeof name, SET_cache.sccp.callManagerName[e], kServerNameBytes);
        uint32_t address = SET_cache.sccp.callManagerAddr[e];
        // The name is preferred and the address stands in for a missing one; an entry with neither
        // is skipped.
        std::string text = name[0] ? std::string(name) : address ? dotted(address) : std::string();
        if (text.empty())
            continue;
        // The rows are numbered by what is shown and not by the entry: with entries 0 and 2
        // filled, the card gets "cm0" and "cm1" without a gap.
        std::string i = std::to_string(shown++);
        SET_addValue(&r, ("cm" + i).c_str(), text);
        SET_addValue(&r, ("st" + i).c_str(), serverState(name, address, primary, standby));
    }
    Server gateway{};
    uint16_t port = 0;
    char gatewayName[kServerNameBytes] = "";
    // The gateway takes the next free row and is left out when five servers already fill the card.
    // In that case the library is not asked, because the row count is tested first.
    if (shown < kServerEntries && SIG3GUI_getFLBK(gatewayName, &gateway.address, &port) == 1) {
        kyru_field_get(gateway.name, sizeof gateway.name, gatewayName, sizeof gatewayName);
        std::string i = std::to_string(shown);
        SET_addValue(&r, ("cm" + i).c_str(), gateway.name[0] ? std::string(gateway.name) : dotted(gateway.address));
        SET_addValue(&r, ("st" + i).c_str(), serverState(gateway.name, gateway.address, primary, standby));
        SET_addValue(&r, ("gw" + i).c_str(), SET_phrase(5822)); // "FLBK"
    }
    show(state, SET_SCREEN_DEVICE_FIRST, &r);
}

void SET_onDevNetInfo(SettingsState *state, RequestList *)
{
    getMiscSettings(&SET_cache.misc);
    int n = SET_work.editedNetworkProfile;
    // A negative profile number reads profile 0. After a failed read the cached record is cleared,
    // so values of an earlier profile do not linger.
    if (getNetworkProfile(&SET_cache.networkProfile, n >= 0 ? n : 0) != 1)
        memset(&SET_cache.networkProfile, 0, sizeof SET_cache.networkProfile);
    // These flags are read before the loop because rows early in the table depend on flags that
    // have rows of their own.
    bool released = deviceInfo(TAG_DHCP_RELEASE) == "1";
    bool dhcpOn = deviceInfo(TAG_DHCP) == "1", altTftp = deviceInfo(TAG_ALT_TFTP) == "1";
    bool altDns = deviceInfo(TAG_ALT_DNS) == "1", altDomain = deviceInfo(TAG_ALT_DOMAIN) == "1";
    SettingsRequest r = SET_startRequest("card=DEV_NETWORK_MENU");
    for (const NetInfoRow &row : kNetInfoRows) {
        std::string value = released && releasedRow(row, dhcpOn, altTftp, altDns, altDomain) ? "" : deviceInfo(row.tag);
        if (row.yesNo) {
            // An empty flag is left out altogether, because the next line would turn it into "
            // NO".
            if (value.empty())
                continue;
            value = SET_phrase(value == "1" ? 491 : 489); // " YES", " NO"
        }
        SET_addValue(&r, row.var, value);
    }
    show(state, SET_SCREEN_DEVICE_FIRST + 1, &r);
}

void SET_onDevWlanInfo(SettingsState *state, RequestList *)
{
    getStatusInfo(&SET_cache.status);
    int n = SET_cache.status.selectedProfile;
    WlanProfile profile;
    char name[KYRU_PROFILE_NAME_FIELD] = "";
    // With no valid selected profile, or one that cannot be read, the card goes out without
    // entities under the same screen id.
    if (n < 0 || n >= SET_WLAN_PROFILES || getWlanProfileNew(&profile, name, n) != 1) {
        showFixed(state, SET_SCREEN_DEVICE_FIRST + 2, "card=DEV_WLAN_MENU");
        return;
    }
    const int32_t *details = SET_cache.status.profileDetails;
    // The security mode, encryption and key management come from the status record and describe
    // the connection; the remaining settings come from the stored profile.
    int securityMode = details[DETAIL_SECURITY_MODE];
    std::string keyManagement = choiceText(table(kKeyManagementRows), details[DETAIL_KEY_MANAGEMENT]);
    // Key management 5 with fast roaming shows "FTRX" alone, since "None + FTRX" would contradict
    // itself; 6 shows "WPA2 + FTRX".
    if (details[DETAIL_FTRX])
        keyManagement = details[DETAIL_KEY_MANAGEMENT] == kKeyManagementNone ? "FTRX" : keyManagement + " + FTRX";
    SettingsRequest r = SET_startRequest("card=DEV_WLAN_MENU");
    SET_addValue(&r, "name", profileName(name, sizeof name, 5909, n + 1));
    // The last byte of the field is kept out of the text, even when the field is full.
    SET_addValue(&r, "ssid", fieldText(profile.ssid).substr(0, sizeof profile.ssid - 1));
    SET_addValue(&r, "wlanmode", choiceText(table(kWlanModeRows), profile.wlanMode));
    SET_addValue(&r, "scanmode", choiceText(table(kScanModeRows), profile.scanMode));
    SET_addValue(&r, "datarate", enabledText(profile.restrictDataRate == 1));
    SET_addValue(&r, "voicepsp", choiceText(table(kPowerSaveRows), profile.voicePsp));
    SET_addValue(&r, "secmode", choiceText(table(kSecurityModeRows), securityMode));
    SET_addNumber(&r, "hv", securityMode == kSecurityModePeap ? 0 : 1);
    SET_addValue(&r, "validate", SET_phrase(profile.validateServerCert ? 602 : 603)); // "Yes", "No"
    SET_addValue(&r, "encrypt", choiceText(table(kEncryptionRows), details[DETAIL_ENCRYPTION]));
    SET_addValue(&r, "keym", keyManagement);
    // The first visit may pause here while txPowerDbm retries.
    SET_addValue(&r, "txpwer", std::to_string(txPowerDbm()) + " dBm");
    show(state, SET_SCREEN_DEVICE_FIRST + 2, &r);
}

void SET_onDevHttpInfo(SettingsState *state, RequestList *)
{
    // Shown as cached: the page does not fetch the group again. The locale page does the same,
    // while the network, WLAN and user interface pages refresh first.
    const URLSettings &u = SET_cache.url;
    SettingsRequest r = SET_startRequest("card=DEV_HTTP_MENU");
    SET_addValue(&r, "info", urlText(u.informationUrl));
    SET_addValue(&r, "dir", urlText(u.directoriesUrl));
    SET_addValue(&r, "msg", urlText(u.messagesUrl));
    SET_addValue(&r, "ser", urlText(u.servicesUrl));
    SET_addValue(&r, "idle", urlText(u.idleUrl));
    SET_addValue(&r, "pro", urlText(u.proxyServerUrl));
    SET_addValue(&r, "auth", urlText(u.authenticationUrl));
    SET_addNumber(&r, "itime", u.idleTimeout);
    show(state, SET_SCREEN_DEVICE_FIRST + 3, &r);
}

void SET_onDevLocaleInfo(SettingsState *state, RequestList *)
{
    const UISettings &ui = SET_cache.ui;
    SettingsRequest r = SET_startRequest("card=DEV_LOCALE_MENU");
    SET_addValue(&r, "user", fieldText(ui.userLocale));
    SET_addValue(&r, "nwk", fieldText(ui.networkLocale));
    SET_addValue(&r, "uver", fieldText(ui.userLocaleVersion));
    SET_addValue(&r, "nver", fieldText(ui.networkLocaleVersion));
    show(state, SET_SCREEN_DEVICE_FIRST + 4, &r);
}

void SET_onDevSecInfo(SettingsState *, RequestList *) { askSecurityPage(PAGE_DEVICE_SECURITY, false); }

void SET_onDevQosInfo(SettingsState *state, RequestList *)
{
    const SCCPSettings &s = SET_cache.sccp;
    SettingsRequest r = SET_startRequest("card=DEV_QOS_MENU");
    SET_addValue(&r, "dscpctrl", tosName(s.dscpCallControl));
    SET_addValue(&r, "dscpcfg", tosName(s.dscpConfig));
    SET_addValue(&r, "dscpser", tosName(s.dscpServices));
    show(state, SET_SCREEN_DEVICE_FIRST + 6, &r);
}

void SET_onDevUiInfo(SettingsState *state, RequestList *)
{
    SET_cacheCallControlSettings();
    const SCCPSettings &s = SET_cache.sccp;
    SettingsRequest r = SET_startRequest("card=DEV_UI_MENU");
    // Only the value 3 counts as enabled; other non-zero values show as disabled.
    SET_addValue(&r, "blf", enabledText(s.blfLogging == kBlfForCallLists));
    // Any value other than 1 and 2, 0 included, reads as "Lower".
    int priority = s.revertPriority == 1 ? 6117 : s.revertPriority == 2 ? 6116 : 6115; // "Higher", "Even", "Lower"
    SET_addValue(&r, "rev", SET_phrase(priority));
    SET_addValue(&r, "per", enabledText(s.customisation != 0));
    show(state, SET_SCREEN_DEVICE_FIRST + 7, &r);
}

/* ---- the security pages ---- */

void SET_onSecConfig(SettingsState *, RequestList *params)
{
    // The presence of the parameter counts, not its value.
    bool repeat = SET_param(params, "repeat") != nullptr;
    // Tested before the access word, so a late refresh is dropped silently and does not prompt a
    // refusal over another screen.
    if (repeat && SET_state.screen != SET_SCREEN_SECURITY)
        return;
    if (!accessIsOne())
        return;
    askSecurityPage(PAGE_SECURITY_CONFIG, repeat);
}

void SET_onTrustList(SettingsState *, RequestList *) { askSecurityPage(PAGE_TRUST_LIST, false); }

void SET_onCtlFile(SettingsState *, RequestList *) { askSecurityPage(PAGE_CTL_FILE, false); }

void SET_onCtlErase(SettingsState *state, RequestList *)
{
    // The trust list goes and the device resets: only from the CTL page, unlocked, with a CTL on it.
    if (state->screen != SET_SCREEN_CTL_FILE || !SET_isUnlocked() || !menus.ctlShownInstalled) {
        kyru_syslog(LOG_WARNING, "settings: CTL erase refused (screen %d, unlocked %d, CTL %d)\n", int(state->screen),
                    SET_isUnlocked(), menus.ctlShownInstalled);
        return;
    }
    // A non-zero result means the work was not queued. ctlErased will then not run, so the failure
    // is prompted here.
    if (SEC_queueWork(eraseCtl, ctlErased, nullptr) != 0)
        GUI_putPhrasePrompt(6372); // "Operation Failed"
}

/* ---- USB, system and Wavelink ---- */

void SET_onUsbConfig(SettingsState *state, RequestList *)
{
    if (!accessIsOne())
        return;
    bool unlocked = SET_isUnlocked(), dhcp = SET_cache.usb.staticAddress == 0;
    SettingsRequest r = SET_startRequest("card=USBCONFIG_MENU");
    SET_addValue(&r, "usbkeys", unlocked ? "usbeditkeys" : "usbbackkeys");
    // The second key set goes with the address fields, which can be edited only when the address
    // is static: with DHCP on they get the back keys even when unlocked.
    SET_addValue(&r, "usbkeys1", unlocked && !dhcp ? "usbeditkeys" : "usbbackkeys");
    SET_addValue(&r, "lock", SET_lockIconName());
    SET_addValue(&r, "en", enabledText(dhcp));
    for (const UsbField &f : kUsbFields) {
        // Kept raw until usbFieldKeys has compared it; the translation is applied only to the text
        // sent.
        std::string value = deviceInfo(f.tag);
        SET_addText(&r, "&amp;src=usb");
        SET_addValue(&r, (std::string(f.keyPrefix) + "keys").c_str(), usbFieldKeys(f, value));
        SET_addValue(&r, f.var, f.yesNo ? SET_phrase(value == "1" ? 491 : 489) : value);
    }
    show(state, SET_SCREEN_USB, &r);
}

void SET_onSystemConfig(SettingsState *state, RequestList *)
{
    if (accessIsOne())
        showFixed(state, SET_SCREEN_SYSTEM, "card=SYSTEM_MENU");
}

void SET_onWavelinkConfig(SettingsState *state, RequestList *params)
{
    if (!accessIsOne())
        return;
    // The "ini" parameter marks the entry into the page. The copy is taken then and not on later
    // redraws, which would overwrite it with the edits in progress.
    if (SET_param(params, "ini"))
        SET_work.savedWavelink = SET_work.editedWavelink;
    const WavelinkSettings &w = SET_work.editedWavelink;
    bool alternate = w.useAlternate != 0;
    SettingsRequest r = SET_startRequest("card=WAVELINK_MENU");
    // The server fields can be edited only while the alternate server is in use, which is also
    // when the alternate's name is shown.
    SET_addValue(&r, "wvkeys", alternate ? "wveditkeys" : "noeditkeys");
    SET_addValue(&r, "lock", SET_lockIconName());
    SET_addValue(&r, "en", enabledText(w.enabled != 0));
    SET_addValue(&r, "alt", SET_phrase(alternate ? 602 : 603)); // "Yes", "No"
    SET_addValue(&r, "server", alternate ? fieldText(w.altServer) : fieldText(w.server));
    SET_addValue(&r, "ver", fieldText(w.enablerVersion));
    for (int k = 0; k < 4; k++) {
        // The entities count from 1 and the array from 0, so "pron1" and "prov1" come from element
        // 0.
        std::string n = std::to_string(k + 1);
        SET_addValue(&r, ("pron" + n).c_str(), fieldText(w.provisioning[k].name));
        SET_addValue(&r, ("prov" + n).c_str(), fieldText(w.provisioning[k].value));
    }
    SET_addText(&r, alternate ? "&amp;wvev=WVLNKEDIT" : "&amp;wvev=NULL");
    show(state, SET_SCREEN_WAVELINK, &r);
}

/* ---- the phone, sound, display and keypad settings menus ---- */

void SET_onPhoneSet(SettingsState *state, RequestList *)
{
    // The model without Bluetooth hides the menu's Bluetooth line.
    bool grey = SET_settingsAccess() == 0;
    // Access word 0 does not refuse this menu, unlike the sound, display and keypad menus; it is
    // drawn in grey.
    const char *request = KYRU_MODEL_HAS_BLUETOOTH
                              ? (grey ? "card=PHONESET_MENU&amp;color=DARKGRAY" : "card=PHONESET_MENU")
                              : (grey ? "card=PHONESET_MENU&amp;hb=1&amp;color=DARKGRAY" : "card=PHONESET_MENU&amp;hb=1");
    showFixed(state, SET_SCREEN_PHONE, request);
}

void SET_onSoundSet(SettingsState *state, RequestList *)
{
    if (!accessNonZero())
        return;
    // The group is fetched before it is read, so a change made in a list shows when the menu comes
    // back.
    SET_cacheGlobalModeSettings();
    SettingsRequest r = SET_startRequest("card=SOUNDSET_MENU");
    SET_addValue(&r, "alert", choiceText(table(kAlertPatternRows), alertPatternValue(SET_cache.globalMode)));
    const ListKind *ringOut = listOfState(SET_LIST_RING_OUTPUT);
    // Goes through the list's own functions, so the regional variant shows the speaker here as in
    // the list, whatever is stored. The lookup cannot fail, as the entry is in kLists on each
    // model.
    SET_addValue(&r, "ringout", choiceText(rowsOf(*ringOut), currentValueOf(*ringOut)));
    show(state, SET_SCREEN_SOUND, &r);
}

void SET_onDisplaySet(SettingsState *state, RequestList *)
{
    if (!accessNonZero())
        return;
    SET_cacheGlobalModeSettings();
    const GlobalModeSettings &g = SET_cache.globalMode;
    int timeout = displayTimeoutValue(g);
    SettingsRequest r = SET_startRequest("card=DISPLAYSET_MENU");
    // A stored 0 has become 120 by now and shows "2 Minutes". Anything larger is "Disabled" and
    // must be caught first, since choiceText would show it as the 120 row.
    SET_addValue(&r, "timeout", timeout > kDisplayTimeoutLongest ? SET_phrase(5897) // "Disabled"
                                                                 : choiceText(table(kDisplayTimeoutRows), timeout));
    SET_addValue(&r, "indicator", enabledText(g.onOffOption == 0)); // the list's 0 is "Enable"
    show(state, SET_SCREEN_DISPLAY, &r);
}

void SET_onKeypadSet(SettingsState *state, RequestList *)
{
    if (!accessNonZero())
        return;
    SET_cacheGlobalModeSettings();
    const GlobalModeSettings &g = SET_cache.globalMode;
    std::string autoLock;
    SET_autoLockChoice(g.autoLockTimeout, &autoLock);
    SettingsRequest r = SET_startRequest("card=KEYPADSET_MENU");
    SET_addValue(&r, "keyanswer", enabledText(g.anyKeyAnswer == 1));
    SET_addValue(&r, "autolockopt", g.autoLockTimeout == 0 ? SET_phrase(5897) : autoLock);
    // The zero case is taken out because the table's row says "Disable", the wording of a choice
    // and not of a state.
    SET_addValue(&r, "keytone", g.keyTone == 0 ? SET_phrase(5897) : choiceText(table(kKeypadToneRows), g.keyTone));
    show(state, SET_SCREEN_KEYPAD, &r);
}

// Shows a summary the caller already has, at once, without the daemon and without the round and
// screen checks of summaryDone. A null summary does nothing.
void SET_showSecurityConfigPage(const SecuritySummary *summary, int repeat)
{
    if (summary)
        showSecurityConfig(*summary, repeat != 0);
}

// Also sets menus.ctlShownInstalled through showCtlFile, so an erase that follows is judged by
// this summary.
void SET_showCtlFilePage(const SecuritySummary *summary)
{
    if (summary)
        showCtlFile(*summary);
}

// The rounds start again from 1 and the next power reading gets its five tries again. No security
// page may be pending at this point, or its old round number could equal a new one.
void SET_resetMenusForTest() { menus = MenusModule{}; }
