// The network and WLAN configuration editors of the settings application: the configuration
// screens that list a profile's fields with the soft keys each allows, the input screens for one
// field, the validators that check a typed value and store it, and the save that writes the
// network profile (with the DHCP release or renewal a change of the release field asks for), the
// WLAN profile, the USB settings, the Wavelink settings and the display time-out.
//
// Network edits stay as text in the field table until Save; the WLAN, USB and Wavelink validators
// write at once. Every value typed here is outside input: it is checked before it reaches an
// address word, a profile field or a command line, and it goes into requests through the escaper.
#include "gui/apps/settings/settings.h"

#include "gui/apps/config_cache.h"
#include "gui/apps/menu_pos.h"
#include "gui/apps/settings/security.h"
#include "gui/engine/prompt_stack.h"
#include "gui/netclients/netclients.h"
#include "kyru/callctl.h"
#include "kyru/cfgfiles.h"
#include "kyru/initclient.h"
#include "kyru/profiles.h"
#include "kyru/settings.h"
#include "platform/field.h"
#include "platform/log.h"
#include "platform/wlan/wlan_api.h"

#include <arpa/inet.h>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

/* A value buffer holds the longest field text (a 64-character pass phrase) and its terminator. */
constexpr int kFieldValueBytes = SET_DEVICE_INFO_MIN;
// fillRow hands each row's value straight to SET_deviceInfoByTag as the output buffer, which is
// why the size comes from SET_DEVICE_INFO_MIN. 64 characters and the terminator need 65 bytes; a
// smaller constant stops the build here.
static_assert(kFieldValueBytes >= 65, "a 64-character pass phrase and its terminator");

// Bits combined in the flags of a row. They decide which soft keys the row gets, whether Edit
// toggles it or opens an input screen, and which code flagLetters sends: FIELD_LETTERS with
// FIELD_MASKED becomes "AN*".
enum FieldFlag : uint32_t {
    FIELD_YES_NO = 0x01,
    FIELD_READ_ONLY = 0x02,
    // Locked while DHCP is on, because the lease then supplies the value; netRowLocked applies
    // this.
    FIELD_SET_BY_DHCP = 0x04,
    FIELD_LETTERS = 0x08,
    FIELD_LETTERS_TOO = 0x10,
    FIELD_NEEDS_ALT_TFTP = 0x20,
    // Locked while DHCP is on and the alternate DNS row does not hold "1".
    FIELD_NEEDS_ALT_DNS = 0x40,
    FIELD_HEX = 0x80,
    FIELD_MASKED = 0x100,
};

/* One row of an editable-field table: the tag that fetches its value, the variable the cards and
 * requests name it by, the prefix of its soft-key entity (null: no soft keys of its own). */
struct SettingsField {
    uint16_t tag;
    const char *var;
    const char *keys;
    uint32_t flags;
    // SET_onWlanEdit takes its input limit from here, except for WEP keys and the pass phrase,
    // whose limit depends on the key style. The network, USB and Wavelink edit screens choose
    // their limits themselves.
    int maxLength;
    // For a network row this text is the pending edit itself until Save, so refilling the row
    // discards what the user typed.
    char value[kFieldValueBytes];
};

// The tags of the WEP keys (1054-1057), the provisioning names (1067-1070) and the provisioning
// values (1071-1074) must stay consecutive. The store routines subtract the first tag of the range
// to get an array index: tag 1056 is WEP key index 2.
enum {
    TAG_DHCP = 15,
    TAG_MAC = 1,
    TAG_IP = 1025,
    TAG_ROUTER = 1026,
    TAG_SUBNET = 1027,
    TAG_DNS1 = 1028,
    TAG_DNS2 = 1029,
    TAG_LOAD_SERVER = 1030,
    TAG_TFTP1 = 1033,
    TAG_TFTP2 = 1034,
    TAG_ALT_TFTP = 1048,
    TAG_ALT_DNS = 1049,
    TAG_ALT_DOMAIN = 1050,
    TAG_WLAN_NAME = 1052,
    TAG_SSID = 1053,
    TAG_WEP_KEY1 = 1054,
    TAG_WEP_KEY4 = 1057,
    TAG_USER = 1058,
    TAG_PASSWORD = 1059,
    TAG_PASS_PHRASE = 1060,
    TAG_USB_DHCP = 1061,
    TAG_USB_IP = 1062,
    TAG_USB_MASK = 1063,
    TAG_ALT_WAVELINK = 1066,
    TAG_PROV_NAME1 = 1067,
    TAG_PROV_NAME4 = 1070,
    TAG_PROV_VALUE1 = 1071,
    TAG_PROV_VALUE4 = 1074,
    TAG_DHCP_RELEASE = 1089,
    TAG_DHCP_SERVER = 1090,
    TAG_DOMAIN = 1091,
    TAG_VQN = 1098,
    TAG_ERASE = 1100,
};

// Each count must match the number of initialisers in its table. A larger count would leave zeroed
// rows at the end, whose null var rowOf would pass to strcmp.
constexpr int kNetRows = 20;
constexpr int kUsbRows = 3;
constexpr int kWlanRows = 9;
constexpr int kWavelinkRows = 9;
constexpr int kWepKeys = 4;
constexpr int kAddressTextMax = 15;          /* "255.255.255.255" */
constexpr int kSsidMax = 32;
constexpr int kCredentialMax = 63;
constexpr int kHexPassPhraseLength = 64;
constexpr int kPassPhraseMinimum = 8;
constexpr int kWavelinkTextMax = 99;
constexpr int kAltServerMax = 63;
// The two key style bits have opposite senses. This one set means WEP keys are text, while the
// next one set means the pass phrase is hexadecimal.
constexpr int kKeyStyleTextBit = 0x1;
constexpr int kKeyStyleHexPhraseBit = 0x2;
// Values of the lock held for each profile. Blocked refuses every edit on the network and WLAN
// screens; restricted refuses them too, except for the WLAN user name and password.
constexpr int kProfileBlocked = 1;
constexpr int kProfileRestricted = 2;
constexpr int kAuthWepOpen = 1;
constexpr int kAuthWepShared = 2;
constexpr int kAuthEapTls = 6;
constexpr int kAuthAutoAkm = 5;
constexpr const char *kInterface = "tiwlan0";
constexpr const char *kLockedIcon = "setting_locked.png";
constexpr const char *kSelected = "icon_radiosel.png";
constexpr const char *kUnselected = "icon_radiounsel.png";
constexpr const char *kNoAddress = "0.0.0.0";
constexpr const char *kSetText = "********";
constexpr char kTrailingBlankMark = 127;

// Shared by all handlers below. The four tables hold the text of the rows; an edit handler finds
// its row by the var parameter, the input card sends the same name back, and the validator stores
// under it. For the network rows, unsaved and reload decide whether the table or the stored
// profile is the truth: while reload is 0, the screen is drawn from the table and pending edits
// survive.
struct NetcfgState {
    SettingsField net[kNetRows];
    SettingsField usb[kUsbRows];
    SettingsField wlan[kWlanRows];
    SettingsField wavelink[kWavelinkRows];
    int unsaved = 0;          /* network edits wait for Save */
    int reload = 1;           /* the next network configuration screen refills its rows */
    int released = 0;         /* the DHCP address is released */
    int releasedAtEntry = 0;  /* ... as it stood when the settings menu was entered (or last saved) */
    int erase = 0;            /* Save erases the network configuration */
    int passPhrase = 0;       /* the edited WLAN profile uses a pass phrase (security mode 5) */
    int wepKey = 1;           /* 1-4: the WEP key being edited */
    // The enabled flag of each WLAN profile as last committed. SET_saveWlanProfile writes this
    // instead of a pending change, so that saving another field does not switch a profile on or
    // off.
    uint8_t enabledBaseline[SET_WLAN_PROFILES] = {};
};

NetcfgState netcfg;

// Initial rows, copied into netcfg.net by SET_allocFieldValueBuffers. A row with a null key prefix
// gets no key set of its own in SET_onNetCfg. TAG_TFTP2 carries no flag; netRowLocked decides its
// lock by tag.
const SettingsField kNetTable[kNetRows] = {
    {TAG_DHCP, "DHCP", "dhcp", FIELD_YES_NO, 0, {}},
    {TAG_ALT_TFTP, "ALTTFTP", "alttftp", FIELD_YES_NO, 0, {}},
    {TAG_ALT_DNS, "ALTDNS", "altdns", FIELD_YES_NO, 0, {}},
    {TAG_ALT_DOMAIN, "ALTDOMAIN", "altdomain", FIELD_YES_NO, 0, {}},
    {TAG_ERASE, "ECFG", "ecfg", FIELD_YES_NO, 0, {}},
    {TAG_DHCP_RELEASE, "DHCP_REL", "dhcpr", FIELD_YES_NO, 0, {}},
    {TAG_IP, "IPAddr", "ip", FIELD_SET_BY_DHCP, 0, {}},
    {TAG_ROUTER, "Router", "route", FIELD_SET_BY_DHCP, 0, {}},
    {TAG_SUBNET, "Subnet", "subn", FIELD_SET_BY_DHCP, 0, {}},
    {TAG_TFTP1, "TFTPSrvr1", "tftp1", FIELD_NEEDS_ALT_TFTP, 0, {}},
    {TAG_TFTP2, "TFTPSrvr2", "tftp2", 0, 0, {}},
    {TAG_DNS1, "DNS1", "dns1", FIELD_NEEDS_ALT_DNS, 0, {}},
    {TAG_DNS2, "DNS2", "dns2", FIELD_NEEDS_ALT_DNS, 0, {}},
    {TAG_LOAD_SERVER, "ldsvr", nullptr, FIELD_NEEDS_ALT_DNS, 0, {}},
    {TAG_VQN, "VQN", "vqn", FIELD_YES_NO, 0, {}},
    {TAG_MAC, "MAC", nullptr, FIELD_READ_ONLY, 0, {}},
    {1046, "OperSID", nullptr, FIELD_READ_ONLY, 0, {}},
    {TAG_DHCP_SERVER, "DhcpSvr", nullptr, FIELD_READ_ONLY, 0, {}},
    {TAG_DOMAIN, "Domain", "domain", FIELD_LETTERS, 0, {}},
    {1132, "handsetmode", nullptr, FIELD_READ_ONLY, 0, {}},
};

const SettingsField kUsbTable[kUsbRows] = {
    {TAG_USB_DHCP, "USBDHCP", "usbdhcp", FIELD_YES_NO, 0, {}},
    {TAG_USB_IP, "USBIP", "usbip", FIELD_SET_BY_DHCP, 0, {}},
    {TAG_USB_MASK, "USBMASK", "usbmask", FIELD_SET_BY_DHCP, 0, {}},
};

// The WEP key rows have no flags and a limit of 0 because SET_onWlanEdit works out both from the
// key style and the bit length at the time of the edit.
const SettingsField kWlanTable[kWlanRows] = {
    {TAG_WLAN_NAME, "WLANNAME", "wlanname", FIELD_LETTERS, 32, {}},
    {TAG_SSID, "WLANSSID", "wlanssid", FIELD_LETTERS, 32, {}},
    {1054, "KEYSTR1", "wepkey1", 0, 0, {}},
    {1055, "KEYSTR2", "wepkey2", 0, 0, {}},
    {1056, "KEYSTR3", "wepkey3", 0, 0, {}},
    {1057, "KEYSTR4", "wepkey4", 0, 0, {}},
    {TAG_USER, "WEPUSER", "wepuser", FIELD_LETTERS, 32, {}},
    {TAG_PASSWORD, "WEPPASS", "weppass", FIELD_LETTERS | FIELD_MASKED, 32, {}},
    {TAG_PASS_PHRASE, "WEPPHRASE", "wepphrase", FIELD_LETTERS | FIELD_MASKED, 63, {}},
};

const SettingsField kWavelinkTable[kWavelinkRows] = {
    {TAG_ALT_WAVELINK, "altwvsvr", nullptr, 0, 0, {}},
    {1067, "pron1", nullptr, 0, 32, {}},
    {1068, "pron2", nullptr, 0, 32, {}},
    {1069, "pron3", nullptr, 0, 32, {}},
    {1070, "pron4", nullptr, 0, 32, {}},
    {1071, "prov1", nullptr, 0, 32, {}},
    {1072, "prov2", nullptr, 0, 32, {}},
    {1073, "prov3", nullptr, 0, 32, {}},
    {1074, "prov4", nullptr, 0, 32, {}},
};

/* The choice lists the WLAN configuration shows and SET_readWlanChoices applies. */
struct Choice {
    int value;
    int phrase;       /* 0: the text is plain */
    const char *text; /* the English text */
};
constexpr Choice kWlanModes[] = {{0, 5988, "802.11b/g"}, {1, 5987, "802.11a"}, {2, 0, "Auto-b/g"},
                                 {3, 0, "Auto-a"},       {4, 0, "Auto-RSSI"}};
// A request names a choice by its position in the list, not by its stored value, and the two
// differ here: secmode=5 selects EAP-TLS, stored as 6, and secmode=7 selects Auto (AKM), stored as
// 5. Reordering the rows changes what a card's digit means.
constexpr Choice kSecurityModes[] = {{0, 0, "Open"},     {1, 0, "Open+WEP"}, {2, 0, "Shared+WEP"},
                                     {3, 0, "LEAP"},     {4, 5979, "EAP-FAST"}, {6, 5697, "EAP-TLS"},
                                     {7, 0, "PEAP"},     {5, 0, "Auto (AKM)"}};
constexpr Choice kCertSources[] = {{0, 0, "User Installed"}, {1, 0, "Manufacturing Issued"}};
constexpr Choice kPowerSave[] = {{0, 0, "U-APSD/PS-Poll"}, {3, 0, "None"}};
// Position and value are reversed here: promptmode=0 picks the first row and stores 1.
constexpr Choice kPromptModes[] = {{1, 0, "Enable"}, {0, 0, "Disable"}};
constexpr Choice kKeyStyles[] = {{0, 0, "HEX"}, {1, 0, "ASCII"}};
constexpr Choice kWepKeyLengths[] = {{40, 0, "40 Bits"}, {128, 0, "128 Bits"}};

struct ChoiceList {
    const Choice *rows;
    int count;
};
// Takes the array by reference so that the count comes from its type and follows the table when
// rows are added.
template <size_t N> constexpr ChoiceList listOf(const Choice (&rows)[N]) { return {rows, int(N)}; }

// A null on either side, or on both, compares as different, so callers can pass an absent
// parameter directly.
bool is(const char *a, const char *b) { return a && b && strcmp(a, b) == 0; }

/* The row shown for a stored value: its own, else the largest value below it, else the first. */
const Choice &choiceOf(ChoiceList list, int value)
{
    // Rows need not be sorted by value, so the whole list is searched. With kPowerSave a stored 2
    // shows the row of 0, and with kSecurityModes an 8 shows the row of 7. A negative value has
    // nothing below it and shows the first row.
    const Choice *best = nullptr;
    for (int i = 0; i < list.count; i++) {
        const Choice &c = list.rows[i];
        if (c.value == value)
            return c;
        if (c.value < value && (!best || c.value > best->value))
            best = &c;
    }
    return best ? *best : list.rows[0];
}

std::string choiceText(ChoiceList list, int value)
{
    const Choice &c = choiceOf(list, value);
    // An empty phrase falls back to the English text of the row, so the card does not show a blank
    // choice.
    if (c.phrase) {
        std::string text = SET_phrase(c.phrase);
        if (!text.empty())
            return text;
    }
    return c.text;
}

/* ---- the rows ---- */

template <int N> SettingsField *rowOf(SettingsField (&table)[N], const char *var)
{
    // A request without the parameter arrives as null. The null result makes each edit and
    // validate handler ignore the request.
    if (!var)
        return nullptr;
    for (SettingsField &row : table)
        if (strcmp(row.var, var) == 0)
            return &row;
    return nullptr;
}

template <int N> SettingsField *rowOfTag(SettingsField (&table)[N], int tag)
{
    for (SettingsField &row : table)
        if (row.tag == tag)
            return &row;
    return nullptr;
}

// A null text empties the row.
void setRow(SettingsField *row, const char *text) { kyru_copy(row->value, sizeof row->value, text ? text : ""); }

// Discards the row's text and fetches it again. Release and erase are read from netcfg because
// they are pending choices kept here and not fetched by tag.
void fillRow(SettingsField *row)
{
    switch (row->tag) {
    case TAG_DHCP_RELEASE: setRow(row, netcfg.released ? "1" : "0"); return;
    case TAG_ERASE: setRow(row, netcfg.erase ? "1" : "0"); return;
    default: SET_deviceInfoByTag(row->tag, row->value); return;
    }
}

// A tag that is not in the network table reads as empty text, the same as an empty row.
const char *netValue(int tag)
{
    SettingsField *row = rowOfTag(netcfg.net, tag);
    return row ? row->value : "";
}

// Only the exact text "1" is on. An empty DHCP row is therefore off here, while saveNetworkRows
// treats only "0" as off.
bool netOn(int tag) { return is(netValue(tag), "1"); }

// Release, renewal and the wider part of an erase act on the running phone, so they are done only
// when the edited profile is the selected one.
bool editedIsCurrent() { return SET_work.editedNetworkProfile == SET_cache.status.selectedProfile; }

int editedProfile() { return SET_work.editedNetworkProfile; }

bool validProfile(int n) { return n >= 0 && n < SET_WLAN_PROFILES; }

// The range check guards the index into the lock array; an invalid profile number counts as not
// locked, and saveNetwork checks the number separately before it writes.
int profileLock()
{
    int n = editedProfile();
    return validProfile(n) ? SET_cache.ui.wlanProfileLock[n] : 0;
}

const char *lockIcon() { return profileLock() == kProfileBlocked ? kLockedIcon : SET_lockIconName(); }

bool isAddressRow(int tag)
{
    return tag == TAG_IP || tag == TAG_ROUTER || tag == TAG_SUBNET || tag == TAG_DNS1 || tag == TAG_DNS2 ||
           tag == TAG_TFTP1 || tag == TAG_TFTP2;
}

/* Rows that follow the lease: empty while the address is released and DHCP gives them. */
bool leaseRow(int tag)
{
    return tag == TAG_IP || tag == TAG_ROUTER || tag == TAG_SUBNET || tag == TAG_DHCP_SERVER;
}

// Fills all rows first and then blanks some, because the decision reads the DHCP and alternate
// rows, which must already hold fresh values.
void refillNetRows()
{
    for (SettingsField &row : netcfg.net)
        fillRow(&row);
    // Without a released lease, or for a profile that is not in use, the fetched texts stand as
    // they are.
    if (!netcfg.released || !editedIsCurrent())
        return;
    bool dhcpOn = netOn(TAG_DHCP);
    for (SettingsField &row : netcfg.net) {
        // A value the user supplies through an alternate switch stays visible even though the
        // lease is gone; the others would show addresses the phone no longer holds.
        bool empty = (dhcpOn && leaseRow(row.tag)) || (row.tag == TAG_TFTP1 && !netOn(TAG_ALT_TFTP)) ||
                     ((row.tag == TAG_DNS1 || row.tag == TAG_DNS2) && !netOn(TAG_ALT_DNS)) ||
                     (row.tag == TAG_DOMAIN && !netOn(TAG_ALT_DOMAIN));
        if (empty)
            row.value[0] = '\0';
    }
}

std::string yesNoText(const char *value) { return SET_phrase(is(value, "1") ? 491 : 489); } // " YES", " NO"

/* Why a network row offers no Edit key. With DHCP off every alternate counts as on. */
bool netRowLocked(const SettingsField &row)
{
    if (row.flags & FIELD_READ_ONLY)
        return true;
    bool dhcpOn = netOn(TAG_DHCP);
    // Tested before the alternates: no alternate switch unlocks the IP address, the router or the
    // subnet mask while DHCP is on.
    if (dhcpOn && (row.flags & FIELD_SET_BY_DHCP))
        return true;
    if (!dhcpOn)
        return false;
    // Matched by tag and not by flag, so that both TFTP rows follow the one alternate switch.
    if ((row.tag == TAG_TFTP1 || row.tag == TAG_TFTP2) && !netOn(TAG_ALT_TFTP))
        return true;
    if ((row.flags & FIELD_NEEDS_ALT_DNS) && !netOn(TAG_ALT_DNS))
        return true;
    return row.tag == TAG_DOMAIN && !netOn(TAG_ALT_DOMAIN);
}

// A yes/no row gets the key for the opposite of its value: "0" offers "yeskeys", anything else
// "nokeys". While edits are pending, "Save" is added to the name, so a locked row then gives
// "noeditkeysSave" and Save can be reached from every row.
std::string netKeySet(const SettingsField &row)
{
    std::string keys;
    if (netRowLocked(row))
        keys = "noeditkeys";
    else if (row.flags & FIELD_YES_NO)
        keys = is(row.value, "0") ? "yeskeys" : "nokeys";
    else
        keys = "editkeys";
    return netcfg.unsaved ? keys + "Save" : keys;
}

void postInvalid(int phrase)
{
    SettingsRequest r = SET_startRequest("card=NC_INVALID");
    SET_addValue(&r, "msg", SET_phrase(phrase));
    SET_send(&r);
}

// For a change made on the list itself, such as a yes/no toggle. The menu position is pushed
// before the redraw so that the list can return to the row the user was on; showWithBack pushes
// nothing because an input screen comes in between.
void showAgainAtSamePosition(SettingsHandler screen, SettingsState *state)
{
    SET_pushMenuPos();
    state->back = 1;
    screen(state, nullptr);
}

void showWithBack(SettingsHandler screen, SettingsState *state)
{
    state->back = 1;
    screen(state, nullptr);
}

// Hexadecimal wins over letters. The star marks a masked field, so a text WEP key gives "AN*", a
// hexadecimal one "h*" and an address "N.".
const char *flagLetters(uint32_t flags)
{
    if (flags & FIELD_HEX)
        return (flags & FIELD_MASKED) ? "h*" : "h";
    bool letters = flags & (FIELD_LETTERS | FIELD_LETTERS_TOO);
    if (flags & FIELD_MASKED)
        return letters ? "AN*" : "N.*";
    return letters ? "AN" : "N.";
}

/* ---- WLAN helpers ---- */

/* The number of characters of WEP key `index` (0-3) of the edited profile: 5 or 13 as text, twice
 * that in hexadecimal, 0 for a key without a known bit length. */
int wepTextLength(int index)
{
    const WlanProfile &p = SET_work.editedWlan;
    if (index < 0 || index >= kWepKeys)
        return 0;
    // A 40-bit key is 5 characters as text or 10 hexadecimal digits; a 128-bit key is 13 or 26.
    // The 0 for other lengths makes storeWepKey refuse whatever is typed.
    int length = p.wepKeyLength[index] == 40 ? 5 : p.wepKeyLength[index] == 128 ? 13 : 0;
    return (p.keyStyle & kKeyStyleTextBit) ? length : length * 2;
}

bool keyStyleIsText() { return (SET_work.editedWlan.keyStyle & kKeyStyleTextBit) != 0; }

bool hexPassPhrase() { return (SET_work.editedWlan.keyStyle & kKeyStyleHexPhraseBit) != 0; }

// Gives 0-3 for "KEYSTR1" to "KEYSTR4" and -1 otherwise. The tests run left to right, so the
// eighth byte is read only after the seventh proved to be a digit; it must be the terminator,
// which rejects "KEYSTR12".
int wepKeyIndexOf(const char *var)
{
    if (!var || strncmp(var, "KEYSTR", 6) != 0 || var[6] < '1' || var[6] > '4' || var[7])
        return -1;
    return var[6] - '1';
}

// Empty text passes, so callers check the length first. The bytes are read as unsigned because
// isxdigit is undefined for negative values.
bool allHex(const char *text)
{
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; p++)
        if (!isxdigit(*p))
            return false;
    return true;
}

// In terms of kSecurityModes these are LEAP, EAP-FAST, Auto (AKM) and PEAP.
bool asksForCredentials(int auth) { return auth == 3 || auth == 4 || auth == 5 || auth == 7; }

// For profile fields whose width is known but whose terminator is not assumed. The width passed on
// is capped at 127, one less than the local buffer.
std::string fieldText(const char *field, size_t width)
{
    char text[128];
    kyru_field_get(text, sizeof text, field, width < sizeof text ? width : sizeof text - 1);
    return text;
}

// Row 0 of kKeyStyles is HEX and row 1 ASCII. With a pass phrase, a style word of 0 or 1 gives
// ASCII and 2 or more HEX, because that setting lives in the second bit; WEP uses the first bit.
int keyStyleRow()
{
    int word = SET_work.editedWlan.keyStyle;
    if (netcfg.passPhrase)
        return word < 2 ? 1 : 0;
    return (word & kKeyStyleTextBit) ? 1 : 0;
}

// The way back from the edited copy to the working profile; SET_onWlanCfg does the opposite. It
// must run before SET_saveWlanProfile, which writes from the working array and not from the edited
// copy.
void copyEditedIntoCache()
{
    int n = editedProfile();
    if (!validProfile(n))
        return;
    SET_work.wlanProfiles[n] = SET_work.editedWlan;
    memcpy(SET_work.wlanNames[n], SET_work.editedWlanName, sizeof SET_work.wlanNames[n]);
}

// Shows the refusal itself, so a caller only has to stop on false.
bool accessOrRefuse()
{
    if (SET_settingsAccess() == 1)
        return true;
    GUI_putPhrasePrompt(350); // "That key is not active here"
    return false;
}

/* ---- the TFTP server's CTL test, off the GUI thread ---- */

struct CtlCheck {
    // Copies of the row's name and the typed address, so that the check does not depend on the
    // request that brought them. The row is looked up again by name when the answer comes.
    std::string var;
    std::string value;
};

// Runs as queued work, so it touches nothing but its own CtlCheck and leaves the rows and the
// screen to ctlAnswered. The result is normalised to 1 or 0 because ctlAnswered compares it with
// 1.
int askCtl(void *ctx) { return isServerInCTL(static_cast<CtlCheck *>(ctx)->value.c_str()) ? 1 : 0; }

// Changes the table only. Setting unsaved makes the next drawing offer Save, and nothing reaches
// the stored profile before that.
void storeNetValue(SettingsState *state, SettingsField *row, const char *value)
{
    setRow(row, value);
    netcfg.unsaved = 1;
    showWithBack(SET_onNetCfg, state);
}

// Puts the previously known value back into the row and keeps the input screen, so the user can
// try again. The USB validator uses it as well.
void refuseNetValue(SettingsField *row, int phrase)
{
    postInvalid(phrase);
    fillRow(row);
}

// Owns the check once SEC_queueWork has accepted it and deletes it on every path, including the
// one where the screen has changed.
void ctlAnswered(void *ctx, int inCtl)
{
    CtlCheck *check = static_cast<CtlCheck *>(ctx);
    // The user may have left the input screen while the daemon was asked: then nothing happens.
    SettingsField *row = rowOf(netcfg.net, check->var.c_str());
    if (row && SET_state.screen == SET_SCREEN_NETCFG_INPUT) {
        if (inCtl == 1)
            storeNetValue(&SET_state, row, check->value.c_str());
        else
            refuseNetValue(row, 5828); // "TFTP Not in CTL"
    }
    delete check;
}

/* ---- the network save ---- */

bool staticAddressesRefused(NetworkProfile *p)
{
    // All three values are in host byte order, so the subnet test below is plain masking. Empty or
    // unreadable text gives 0 and counts as not set.
    uint32_t ip = SET_addressFromText(netValue(TAG_IP));
    uint32_t router = SET_addressFromText(netValue(TAG_ROUTER));
    uint32_t mask = SET_addressFromText(netValue(TAG_SUBNET));
    int phrase = 0;
    if (ip == 0)
        phrase = 662; // "IP Address Required"
    else if (router != 0 && mask == 0)
        phrase = 435; // "Invalid Subnet mask"
    else if (router != 0 && (ip & mask) != (router & mask))
        phrase = 416; // "Router Not On Subnet"
    if (phrase) {
        postInvalid(phrase);
        // The next network screen fetches the stored profile again, which drops the refused edits.
        netcfg.reload = 1;
        return true;
    }
    // The profile is written only after every test has passed, so a refusal leaves the cached one
    // unchanged.
    p->ipAddr = ip;
    p->gateway[0] = router;
    p->subnetMask = mask;
    return false;
}

/* An address row whose alternate is on is stored; otherwise the word is 0 and the row says so. */
uint32_t alternateAddress(int tag, bool alternateOn)
{
    if (alternateOn)
        return SET_addressFromText(netValue(tag));
    setRow(rowOfTag(netcfg.net, tag), kNoAddress);
    return 0;
}

void applyReleaseChange()
{
    // Compares with the state at entry or at the last save, so switching release on and off again
    // before Save does nothing.
    if (!editedIsCurrent() || netcfg.released == netcfg.releasedAtEntry)
        return;
    if (netcfg.released) {
        NETC_clearDhcpInfo();
        kyru_syslog(LOG_INFO, "release ip\n");
        SK_handleEvent("SK_DHCPRELEASE", nullptr);
    } else {
        kyru_syslog(LOG_INFO, "reboot phone due to dhcp release \n");
        acquierIp();
        SendRestartEventToInit();
    }
    // The new state becomes the baseline; without this, the next Save would release or renew
    // again.
    netcfg.releasedAtEntry = netcfg.released;
}

void eraseNetworkConfiguration()
{
    SET_cache.misc.vqnEnabled = 1; // the neighbour-discovery field
    setMiscSettings(&SET_cache.misc);
    // A zeroed profile means DHCP on, because saveNetworkRows stores dhcp as 1 for static
    // addressing and 0 for DHCP.
    memset(&SET_cache.networkProfile, 0, sizeof SET_cache.networkProfile);
    setNetworkProfile(&SET_cache.networkProfile, editedProfile());
    // The erase flag is cleared first so that the refilled ECFG row shows no. Refilling also drops
    // other pending edits, among them a changed release row, which takes its text from
    // netcfg.released again.
    netcfg.erase = 0;
    refillNetRows();
    // For a profile that is not in use the erase ends here. The settings cleared below are not
    // kept per profile, and clearing them would affect the running phone.
    if (!editedIsCurrent())
        return;
    memset(&SET_cache.sccp, 0, sizeof SET_cache.sccp);
    setSCCPSettings(&SET_cache.sccp);
    memset(&SET_cache.url, 0, sizeof SET_cache.url);
    setURLSettings(&SET_cache.url);
    SecuritySettings security;
    memset(&security, 0, sizeof security);
    setSecuritySettings(&security);
}

/* false when a static check refused the rows (the reload flag is set then). */
bool saveNetworkRows()
{
    NetworkProfile &p = SET_cache.networkProfile;
    // Only the text "0" selects static addressing; an empty row is saved as DHCP on.
    bool dhcpOff = is(netValue(TAG_DHCP), "0");
    if (dhcpOff) {
        if (staticAddressesRefused(&p))
            return false;
    } else {
        p.ipAddr = 0;
        p.gateway[0] = 0;
        p.subnetMask = 0;
        for (int tag : {TAG_IP, TAG_ROUTER, TAG_SUBNET})
            setRow(rowOfTag(netcfg.net, tag), kNoAddress);
    }
    // The stored field has the opposite sense of the row: DHCP "yes" is stored as 0.
    p.dhcp = dhcpOff ? 1 : 0;
    bool altDns = netOn(TAG_ALT_DNS), altTftp = netOn(TAG_ALT_TFTP);
    p.dns[0] = alternateAddress(TAG_DNS1, altDns);
    p.dns[1] = alternateAddress(TAG_DNS2, altDns);
    p.altTftp[0] = alternateAddress(TAG_TFTP1, altTftp);
    p.altTftp[1] = alternateAddress(TAG_TFTP2, altTftp);
    p.useAltTftp = altTftp ? 1 : 0;
    // Taken over from the row only now, after the static checks, so a refused save leaves the
    // release state alone. applyReleaseChange needs the new value.
    netcfg.released = netOn(TAG_DHCP_RELEASE) ? 1 : 0;
    kyru_field_put(p.domainName, sizeof p.domainName, netOn(TAG_ALT_DOMAIN) ? netValue(TAG_DOMAIN) : "");
    SET_cache.misc.vqnEnabled = netOn(TAG_VQN) ? 1 : 0;
    setMiscSettings(&SET_cache.misc);
    applyReleaseChange();
    setNetworkProfile(&p, editedProfile());
    netcfg.unsaved = 0;
    return true;
}

void saveNetwork(SettingsState *state)
{
    // Nothing is written, released or renewed without the right to and with the settings locked.
    if (!SET_isUnlocked()) {
        GUI_putPhrasePrompt(5830); // "Settings Locked!"
        return;
    }
    if (!accessOrRefuse())
        return;
    if (profileLock() == kProfileBlocked) {
        GUI_putPhrasePrompt(5785); // "Profile Blocked!"
        return;
    }
    if (!validProfile(editedProfile())) {
        kyru_syslog(LOG_WARNING, "settings: no network profile to save (%d)\n", editedProfile());
        return;
    }
    // Erase takes precedence: the typed rows are not examined, and their edits are lost when the
    // table is refilled.
    if (netOn(TAG_ERASE))
        eraseNetworkConfiguration();
    else if (!saveNetworkRows())
        return;
    netcfg.unsaved = 0;
    showWithBack(SET_onNwkProConfig, state);
}

// Serves two keys. With primary=0 to 3 it picks the WEP key used for sending and stays on the WLAN
// screen; without it, the save ends in the profile list. The choices go into the edited copy first
// and reach the working profile only if access is granted.
void saveWlan(SettingsState *state, RequestList *params)
{
    const char *primary = SET_param(params, "primary");
    // Exactly one digit counts, so the number stored in txKey stays a valid key index.
    bool hasPrimary = primary && primary[0] >= '0' && primary[0] <= '3' && !primary[1];
    if (primary && !SET_isUnlocked()) {
        GUI_putPhrasePrompt(5830);
        return;
    }
    if (hasPrimary)
        SET_work.editedWlan.txKey = primary[0] - '0';
    // Must come before the copy below, which would otherwise save the profile without the choices
    // sent along with this request.
    SET_readWlanChoices(params, 1);
    if (accessOrRefuse()) {
        copyEditedIntoCache();
        SET_saveWlanProfile(editedProfile(), 0);
    }
    if (hasPrimary)
        showAgainAtSamePosition(SET_onWlanCfg, state);
    else
        showWithBack(SET_onNwkProConfig, state);
}

const char *saveSource(SettingsState *state, RequestList *params)
{
    const char *src = SET_param(params, "src");
    if (src && *src)
        return src;
    // The soft-key sets are shared by the screens: Save names no source, the screen does.
    switch (state->screen) {
    case SET_SCREEN_WLANCFG: return "wlan";
    case SET_SCREEN_USB: return "usb";
    default: return "net";
    }
}

/* ---- the WLAN value ---- */

/* 0 stored in the edited profile; else the phrase of the refusal and how it is shown. */
struct WlanRefusal {
    int phrase;
    bool card; /* NC_INVALID; else a prompt */
};

WlanRefusal storeWepKey(int index, const char *text)
{
    size_t length = strlen(text);
    int wanted = wepTextLength(index);
    // The length must match exactly. A wanted length of 0 is refused on its own, since empty text
    // would otherwise match a key whose bit length is unknown.
    if (wanted == 0 || length != size_t(wanted))
        return {4949, true}; // "Invalid key string length"
    std::string key = text;
    if (!keyStyleIsText()) {
        if (!allHex(text))
            return {4948, true}; // "Invalid key string: must be HEX digits"
        // Hexadecimal keys are stored in upper case, so "ab12cd34ef" becomes "AB12CD34EF"; text
        // keys keep their case.
        for (char &c : key)
            c = char(toupper(static_cast<unsigned char>(c)));
    }
    WlanProfile &p = SET_work.editedWlan;
    kyru_field_put(p.wepKey[index], sizeof p.wepKey[index], key.c_str());
    return {0, false};
}

WlanRefusal storePassPhrase(const char *text)
{
    size_t length = strlen(text);
    WlanProfile &p = SET_work.editedWlan;
    if (hexPassPhrase()) {
        // A pass phrase in digits form is the 256-bit key itself: 64 hexadecimal digits.
        if (length != size_t(kHexPassPhraseLength) || !allHex(text))
            return {5872, false}; // "Minimum length required"
        kyru_field_put(p.passPhrase, sizeof p.passPhrase, text, false);
        return {0, false};
    }
    // Empty text passes and clears the phrase, while 1 to 7 characters are refused. In hexadecimal
    // form empty text is refused, because 64 digits are required.
    if (length > 0 && length < size_t(kPassPhraseMinimum))
        return {5872, false};
    kyru_field_put(p.passPhrase, sizeof p.passPhrase, text);
    return {0, false};
}

// Changes the edited copy only. SET_onWlanValidate decides afterwards whether the copy is saved,
// and drawing the WLAN screen reloads it from the working profile.
WlanRefusal storeWlanValue(int tag, const char *text)
{
    WlanProfile &p = SET_work.editedWlan;
    switch (tag) {
    case TAG_WLAN_NAME:
        kyru_field_put(SET_work.editedWlanName, sizeof SET_work.editedWlanName, text);
        return {0, false};
    case TAG_SSID: {
        char ssid[kSsidMax + 1];
        // Copied through a local buffer to cut the name at 32 characters, the longest SSID the
        // 802.11 standard allows.
        kyru_copy(ssid, sizeof ssid, text);
        kyru_field_put(p.ssid, sizeof p.ssid, ssid);
        return {0, false};
    }
    case TAG_USER: kyru_field_put(p.userName, sizeof p.userName, text); return {0, false};
    case TAG_PASSWORD: kyru_field_put(p.password, sizeof p.password, text); return {0, false};
    case TAG_PASS_PHRASE: return storePassPhrase(text);
    default:
        if (tag >= TAG_WEP_KEY1 && tag <= TAG_WEP_KEY4)
            return storeWepKey(tag - TAG_WEP_KEY1, text);
        return {0, false};
    }
}

// The screen number tells where the input began, so it is read before another screen handler
// replaces it.
void leaveWlanInput(SettingsState *state)
{
    int screen = state->screen;
    state->back = 1;
    if (screen == SET_SCREEN_PROFILE_NAME_INPUT) {
        SET_onNwkProConfig(state, nullptr);
        return;
    }
    if (screen == SET_SCREEN_WEP_KEY_INPUT)
        SET_popMenuPos(); // the key-length list's position goes too
    SET_onWlanCfg(state, nullptr);
}

/* ---- the USB and Wavelink values ---- */

void storeWavelinkText(int tag, const char *text)
{
    WavelinkSettings &w = SET_work.editedWavelink;
    if (tag == TAG_ALT_WAVELINK) {
        char server[kAltServerMax + 1];
        kyru_copy(server, sizeof server, text);
        kyru_field_put(w.altServer, sizeof w.altServer, server);
    } else if (tag >= TAG_PROV_NAME1 && tag <= TAG_PROV_NAME4) {
        kyru_field_put(w.provisioning[tag - TAG_PROV_NAME1].name, kWavelinkTextMax + 1, text);
    } else if (tag >= TAG_PROV_VALUE1 && tag <= TAG_PROV_VALUE4) {
        kyru_field_put(w.provisioning[tag - TAG_PROV_VALUE1].value, kWavelinkTextMax + 1, text);
    }
}

// Stops at a terminator or at the full width, whichever comes first. Bytes after the terminator do
// not count as a difference.
bool sameField(const char *a, const char *b, size_t width) { return strncmp(a, b, width) == 0; }

} // namespace

/* ---- shared routines ---- */

int SET_isValidIpText(const char *text)
{
    if (!text)
        return 0;
    const char *p = text;
    for (int field = 0; field < 4; field++) {
        int digits = 0, value = 0;
        // Reads at most four digits, so the value cannot overflow, and the fourth digit is what
        // makes a field like "1000" fail the test below.
        while (isdigit(static_cast<unsigned char>(*p)) && digits < 4) {
            value = value * 10 + (*p - '0');
            digits++;
            p++;
        }
        if (digits < 1 || digits > 3 || value > 255)
            return 0;
        if (field < 3) {
            if (*p != '.')
                return 0;
            p++;
        }
    }
    return *p == '\0' ? 1 : 0;
}

int SET_isValidNetmask(uint32_t mask)
{
    if (mask == 0 || mask == 0xFFFFFFFFu)
        return 0;
    uint32_t lowest = mask & (~mask + 1u);
    return (mask | (lowest - 1u)) == 0xFFFFFFFFu ? 1 : 0;
}

// Null and empty text pass, so a provisioning name can be cleared.
int SET_isLettersOrDigits(const char *text)
{
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text ? text : ""); *p; p++)
        if (!isalnum(*p))
            return 0;
    return 1;
}

uint32_t SET_addressFromText(const char *text)
{
    struct in_addr address;
    if (!text || inet_pton(AF_INET, text, &address) != 1)
        return 0;
    return ntohl(address.s_addr);
}

// Reads the choices a card sends along. With apply 0 nothing is stored and only the result
// matters: the position chosen in the key-length list, or -1 when the request has none.
int SET_readWlanChoices(RequestList *params, int apply)
{
    struct Param {
        const char *name;
        ChoiceList list;
    };
    const Param kParams[] = {{"mode", listOf(kWlanModes)},     {"secmode", listOf(kSecurityModes)},
                             {"eapcert", listOf(kCertSources)}, {"voicepsp", listOf(kPowerSave)},
                             {"promptmode", listOf(kPromptModes)}, {"keystyle", listOf(kKeyStyles)},
                             {"wepkeylen", listOf(kWepKeyLengths)}};
    int wepLengthDigit = -1;
    WlanProfile &p = SET_work.editedWlan;
    for (const Param &param : kParams) {
        const char *text = SET_param(params, param.name);
        if (!text || !isdigit(static_cast<unsigned char>(text[0])))
            continue;
        // The digit is a position in the list. One past the end is ignored, like an absent or
        // non-numeric parameter, and leaves the field as it was.
        int row = text[0] - '0';
        if (row >= param.list.count)
            continue;
        int value = param.list.rows[row].value;
        if (is(param.name, "wepkeylen"))
            wepLengthDigit = row;
        if (!apply)
            continue;
        // The key style parameter changes a different bit depending on the security mode. With a
        // pass phrase, HEX sets 0x2 and ASCII clears it; otherwise ASCII sets 0x1 and HEX clears
        // it. The other bit is kept, so switching modes does not lose the style of the other kind
        // of key. The key length goes to the WEP key last selected for editing.
        if (is(param.name, "mode"))
            p.wlanMode = value;
        else if (is(param.name, "secmode"))
            p.authMode = value;
        else if (is(param.name, "eapcert"))
            p.certSource = value;
        else if (is(param.name, "voicepsp"))
            p.voicePsp = value;
        else if (is(param.name, "promptmode"))
            SET_cache.misc.promptMode = value;
        else if (is(param.name, "keystyle") && netcfg.passPhrase)
            p.keyStyle = value == 0 ? (p.keyStyle | kKeyStyleHexPhraseBit) : (p.keyStyle & ~kKeyStyleHexPhraseBit);
        else if (is(param.name, "keystyle"))
            p.keyStyle = (p.keyStyle & ~kKeyStyleTextBit) | (value & kKeyStyleTextBit);
        else if (is(param.name, "wepkeylen"))
            SET_storeWepKeyLength(value);
    }
    return wepLengthDigit;
}

// Must run before any row is looked up: until then the var pointers are null and rowOf would
// compare against them. Calling it again empties every row, pending network edits included.
void SET_allocFieldValueBuffers()
{
    memcpy(netcfg.net, kNetTable, sizeof netcfg.net);
    memcpy(netcfg.usb, kUsbTable, sizeof netcfg.usb);
    memcpy(netcfg.wlan, kWlanTable, sizeof netcfg.wlan);
    memcpy(netcfg.wavelink, kWavelinkTable, sizeof netcfg.wavelink);
}

// Starts a fresh editing session: pending edits and a pending erase are forgotten, and the current
// release state and enabled flags become the baselines later saves compare with or write. The rows
// themselves are refilled when SET_onNetCfg next runs.
void SET_markNetworkConfigForReload()
{
    netcfg.reload = 1;
    netcfg.unsaved = 0;
    netcfg.erase = 0;
    netcfg.releasedAtEntry = netcfg.released;
    for (int n = 0; n < SET_WLAN_PROFILES; n++)
        netcfg.enabledBaseline[n] = SET_work.wlanProfiles[n].enabled;
}

// Writes one working profile. With current nonzero, the enabled flag chosen in the working list is
// committed and becomes the new baseline; with 0, the last committed flag is written in its place
// and a pending change stays pending.
void SET_saveWlanProfile(int profile, int current)
{
    if (!validProfile(profile))
        return;
    WlanProfile &p = SET_work.wlanProfiles[profile];
    if (asksForCredentials(SET_work.wlanProfiles[0].authMode))
        setMiscSettings(&SET_cache.misc); // the prompt mode goes first: the library reads it with profile 0
    // Remembered because the profile is handed to the library with a flag that may differ from the
    // one being edited.
    uint8_t edited = p.enabled;
    if (current) {
        p.enabled = SET_work.wlanEnabled[profile];
        netcfg.enabledBaseline[profile] = p.enabled;
        edited = p.enabled;
    } else {
        p.enabled = netcfg.enabledBaseline[profile];
    }
    char name[KYRU_PROFILE_NAME_FIELD];
    kyru_field_get(name, sizeof name, SET_work.wlanNames[profile], sizeof SET_work.wlanNames[profile]);
    setWlanProfileNew(&p, name, profile);
    // Puts the pending flag back into the working profile. If the baseline is 0 and the user has
    // set 1, the library was given 0 and the working copy still says 1.
    p.enabled = edited;
    SET_credentialsSaved(); // a WLAN left off for the login prompt's credentials comes back on
}

// Compares the edited settings with the saved ones and returns 1 when they match.
int SET_sameWavelinkSettings()
{
    const WavelinkSettings &a = SET_work.editedWavelink, &b = SET_work.savedWavelink;
    if (a.enabled != b.enabled || a.useAlternate != b.useAlternate)
        return 0;
    for (int i = 0; i < 4; i++)
        if (!sameField(a.provisioning[i].name, b.provisioning[i].name, sizeof a.provisioning[i].name) ||
            !sameField(a.provisioning[i].value, b.provisioning[i].value, sizeof a.provisioning[i].value))
            return 0;
    // The flag is already known to be equal on both sides. When no alternate server is used, a
    // differing address is ignored because it has no effect.
    if (a.useAlternate && !sameField(a.altServer, b.altServer, sizeof a.altServer))
        return 0;
    return 1;
}

int SET_editedWepKeyNumber() { return netcfg.wepKey; }

// Other numbers are ignored. This keeps wepKey within 1-4, which SET_storeWepKeyLength relies on
// when it subtracts 1 to index the array.
void SET_setEditedWepKeyNumber(int number)
{
    if (number >= 1 && number <= kWepKeys)
        netcfg.wepKey = number;
}

void SET_storeWepKeyLength(int bits)
{
    SET_work.editedWlan.wepKeyLength[netcfg.wepKey - 1] = bits;
}

int SET_wlanScreenBusy()
{
    // Read on the WLAN thread: the screen byte is atomic.
    int screen = SET_state.screen.load();
    return SET_app.active && (screen == SET_SCREEN_WLANCFG || screen == SET_SCREEN_WLANCFG_INPUT ||
                              screen == SET_SCREEN_WEP_KEY_INPUT || screen == SET_SCREEN_PROFILE_NAME_INPUT);
}

void SET_resetNetcfgForTest()
{
    // The new state has null row names, so the tables must be copied in again at once.
    netcfg = NetcfgState{};
    SET_allocFieldValueBuffers();
}

/* ---- the network configuration ---- */

void SET_onNetCfg(SettingsState *state, RequestList *)
{
    state->screen = SET_SCREEN_NETCFG;
    // Only a requested reload reads the stored profile. Coming back from an input screen or a
    // toggle leaves the flag at 0, so the rows still hold the unsaved edits.
    if (netcfg.reload) {
        netcfg.reload = 0;
        getMiscSettings(&SET_cache.misc);
        if (validProfile(editedProfile()))
            getNetworkProfile(&SET_cache.networkProfile, editedProfile());
        refillNetRows();
    }
    SettingsRequest r = SET_startRequest("card=SETTINGS_NETCFG&amp;src=net");
    SET_addValue(&r, "lock", lockIcon());
    // Release belongs to the lease in use, so its state is sent only for the selected profile.
    if (editedIsCurrent())
        SET_addValue(&r, "dhcprel", SET_phrase(500) + "  " + SET_phrase(netOn(TAG_DHCP_RELEASE) ? 602 : 603));
    for (const SettingsField &row : netcfg.net) {
        SET_addValue(&r, row.var, (row.flags & FIELD_YES_NO) ? yesNoText(row.value) : std::string(row.value));
        // Each row with a prefix gets its own key entity: "ip" gives "ipkeys", filled by netKeySet
        // with the set that fits the row's state.
        if (row.keys)
            SET_addValue(&r, (std::string(row.keys) + "keys").c_str(), netKeySet(row));
    }
    SET_addValue(&r, "nokeys", netcfg.unsaved ? "noeditkeysSave" : "noeditkeys");
    SET_send(&r);
    SET_trackMenuPos(state);
}

void SET_onNcEdit(SettingsState *state, RequestList *params)
{
    SettingsField *row = rowOf(netcfg.net, SET_param(params, "var"));
    if (!row)
        return;
    if (!SET_isUnlocked()) {
        GUI_putPhrasePrompt(5830); // "Settings Locked!"
        return;
    }
    // The lock is tested before the row, so the user learns that the whole profile is closed and
    // not just this field.
    if (profileLock() == kProfileRestricted) {
        GUI_putPhrasePrompt(6100); // "Field is Read-only!"
        return;
    }
    if (profileLock() == kProfileBlocked) {
        GUI_putPhrasePrompt(5785); // "Profile Blocked!"
        return;
    }
    if (row->flags & FIELD_READ_ONLY) {
        GUI_putPhrasePrompt(6100);
        return;
    }
    // Toggled in place without an input screen. The change stays in the table until Save.
    if (row->flags & FIELD_YES_NO) {
        bool on = is(row->value, "1");
        // There is no lease to release with DHCP off, so switching release on is refused;
        // switching it off is still allowed.
        if (row->tag == TAG_DHCP_RELEASE && !on && is(netValue(TAG_DHCP), "0")) {
            postInvalid(230); // "DHCP Disabled"
            return;
        }
        setRow(row, on ? "0" : "1");
        // Erase is mirrored in netcfg because fillRow takes this row's text from there and not
        // from the stored profile.
        if (row->tag == TAG_ERASE)
            netcfg.erase = on ? 0 : 1;
        netcfg.unsaved = 1;
        showAgainAtSamePosition(SET_onNetCfg, state);
        return;
    }
    bool dhcpOn = netOn(TAG_DHCP);
    bool leaseField = row->tag == TAG_IP || row->tag == TAG_SUBNET || row->tag == TAG_ROUTER ||
                      row->tag == TAG_DNS1 || row->tag == TAG_DNS2 || row->tag == TAG_DOMAIN;
    bool tftpField = row->tag == TAG_TFTP1 || row->tag == TAG_TFTP2;
    if (dhcpOn && (leaseField || (tftpField && !netOn(TAG_ALT_TFTP)))) {
        GUI_putPhrasePrompt(350);
        return;
    }
    bool letters = row->flags & (FIELD_LETTERS | FIELD_LETTERS_TOO);
    SET_app.lettersField = letters ? 1 : 0;
    SET_pushMenuPos();
    state->screen = SET_SCREEN_NETCFG_INPUT;
    SettingsRequest r = SET_startRequest("card=NETCFG_INPUT&amp;evt=NCVALIDATE");
    SET_addValue(&r, "suggest", row->value);
    SET_addValue(&r, "curval", row->value);
    SET_addValue(&r, "var", row->var);
    SET_addValue(&r, "flags", letters ? "AN" : "N.");
    // 15 characters hold the longest dotted address; other rows, such as the domain name, may take
    // 63.
    SET_addNumber(&r, "max", isAddressRow(row->tag) ? kAddressTextMax : kCredentialMax);
    SET_addText(&r, "&amp;inputkeys=netcfginputkeys");
    SET_send(&r);
}

void SET_onNcValidate(SettingsState *state, RequestList *params)
{
    SettingsField *row = rowOf(netcfg.net, SET_param(params, "var"));
    const char *value = SET_param(params, "val");
    // A value that arrives after the user has left the input screen is dropped, as is one for an
    // unknown row.
    if (!row || state->screen != SET_SCREEN_NETCFG_INPUT)
        return;
    std::string text = value ? value : "";
    // Text rows are stored as typed, empty text included; the address checks below do not apply to
    // them.
    if (!isAddressRow(row->tag)) {
        storeNetValue(state, row, text.c_str());
        return;
    }
    if (!SET_isValidIpText(text.c_str())) {
        refuseNetValue(row, 4950); // "Invalid Input Value"
        return;
    }
    uint32_t address = SET_addressFromText(text.c_str());
    bool refused = (row->tag == TAG_SUBNET && !SET_isValidNetmask(address)) ||
                   ((row->tag == TAG_ROUTER || row->tag == TAG_TFTP1 || row->tag == TAG_TFTP2) && address == 0);
    if (refused) {
        refuseNetValue(row, 4950);
        return;
    }
    // Asked last of the checks and only for the phone's own address, so a malformed one does not
    // reach the duplicate test.
    if (row->tag == TAG_IP && isThisAddressDuplicate(kInterface, text.c_str())) {
        refuseNetValue(row, 474); // "Duplicate IP Address"
        return;
    }
    if (row->tag == TAG_TFTP1 || row->tag == TAG_TFTP2) {
        // The security daemon may take long to answer: the input screen stays until it has.
        CtlCheck *check = new CtlCheck{row->var, text};
        if (SEC_queueWork(askCtl, ctlAnswered, check) != 0) {
            delete check;
            refuseNetValue(row, 5828); // "TFTP Not in CTL"
        }
        return;
    }
    storeNetValue(state, row, text.c_str());
}

// One Save handler for three screens. USB writes its cached settings here, while WLAN and network
// have their own routines with further checks; any source other than "usb" or "wlan" is taken as
// network.
void SET_onCfgSave(SettingsState *state, RequestList *params)
{
    const char *src = saveSource(state, params);
    if (is(src, "usb")) {
        if (accessOrRefuse())
            setUSBSettings(&SET_cache.usb);
        showWithBack(SET_showSettingsMenu, state);
        return;
    }
    if (is(src, "wlan")) {
        saveWlan(state, params);
        return;
    }
    saveNetwork(state);
}

/* ---- the WLAN configuration ---- */

void SET_onWlanCfg(SettingsState *state, RequestList *)
{
    int n = editedProfile();
    if (validProfile(n)) {
        // Each drawing starts from the working profile, so changes to the edited copy that were
        // refused or not copied back disappear here.
        SET_work.editedWlan = SET_work.wlanProfiles[n];
        memcpy(SET_work.editedWlanName, SET_work.wlanNames[n], sizeof SET_work.editedWlanName);
    }
    const WlanProfile &p = SET_work.editedWlan;
    // Must be set before keyStyleRow is called below. SET_readWlanChoices also relies on it later
    // to decide which key style bit a choice changes.
    netcfg.passPhrase = p.authMode == kAuthAutoAkm ? 1 : 0;
    bool editable = SET_isUnlocked() && profileLock() != kProfileBlocked;
    state->screen = SET_SCREEN_WLANCFG;
    SettingsRequest r = SET_startRequest("card=SETTINGS_WLANCFG&amp;src=wlan");
    SET_addValue(&r, "lock", lockIcon());
    SET_addValue(&r, "wlankeys", editable ? "wlaneditkeys" : "wlannoeditkeys");
    SET_addValue(&r, "wepkeys", editable ? "wepeditkeys" : "wepnoeditkeys");
    SET_addValue(&r, "pname", fieldText(SET_work.editedWlanName, sizeof SET_work.editedWlanName));
    SET_addValue(&r, "ssid", fieldText(p.ssid, kSsidMax));
    SET_addValue(&r, "wlanmode", choiceText(listOf(kWlanModes), p.wlanMode));
    SET_addValue(&r, "secmode", choiceText(listOf(kSecurityModes), p.authMode));
    SET_addValue(&r, "voicepsp", choiceText(listOf(kPowerSave), p.voicePsp));
    SET_addValue(&r, "keystyle", choiceText(listOf(kKeyStyles), keyStyleRow()));
    SET_addNumber(&r, "h1", p.authMode == kAuthWepOpen || p.authMode == kAuthWepShared ? 0 : 1);
    if (!asksForCredentials(p.authMode)) {
        SET_addText(&r, "&amp;h5=1&amp;h2=1");
    } else {
        std::string locale = fieldText(SET_cache.ui.userLocale, sizeof SET_cache.ui.userLocale);
        bool otherLocale = !locale.empty() && locale != "English_United_States";
        // The credentials prompt is offered for the United States English locale or when no locale
        // is set. For another locale, drawing this screen also switches a stored prompt mode off
        // and writes it, so the change lasts beyond the screen.
        if (otherLocale) {
            if (SET_cache.misc.promptMode) {
                SET_cache.misc.promptMode = 0;
                setMiscSettings(&SET_cache.misc);
            }
            SET_addText(&r, "&amp;h5=1");
        } else if (p.profileNumber != 0) {
            SET_addText(&r, "&amp;h5=1");
        } else {
            SET_addValue(&r, "promptmode", SET_phrase(SET_cache.misc.promptMode ? 5898 : 5897)); // "Enabled"
            SET_addText(&r, "&amp;h5=0");
        }
        SET_addText(&r, "&amp;h2=0");
    }
    SET_addNumber(&r, "h3", netcfg.passPhrase ? 0 : 1);
    SET_addNumber(&r, "h4", p.authMode == kAuthEapTls ? 0 : 1);
    for (int k = 0; k < kWepKeys; k++) {
        std::string n1 = std::to_string(k);
        SET_addValue(&r, ("wepic" + n1).c_str(), p.txKey == k ? kSelected : kUnselected);
        // The stars show the length the key should have, not the key: five for a 40-bit text key,
        // 26 for a 128-bit hexadecimal one, none when the length is unknown. They do not tell
        // whether a key is stored.
        SET_addValue(&r, ("wepkey" + n1).c_str(), std::string(size_t(wepTextLength(k)), '*'));
    }
    std::string user = fieldText(p.userName, sizeof p.userName);
    // A blank at the end of the name would not be visible on the card, so the last one is replaced
    // by a mark. Only the displayed copy changes.
    if (!user.empty() && user.back() == ' ')
        user.back() = kTrailingBlankMark;
    SET_addValue(&r, "user", user);
    // Shows whether something is stored, always with the same eight stars, so neither the text nor
    // its length is given away.
    SET_addValue(&r, "pass", p.password[0] ? kSetText : "");
    SET_addValue(&r, "phrase", p.passPhrase[0] ? kSetText : "");
    SET_addValue(&r, "eapcert", choiceText(listOf(kCertSources), p.certSource));
    SET_send(&r);
    SET_trackMenuPos(state);
}

void SET_onWlanEdit(SettingsState *state, RequestList *params)
{
    const char *var = SET_param(params, "var");
    SettingsField *row = rowOf(netcfg.wlan, var);
    if (!row)
        return;
    if (!SET_isUnlocked()) {
        GUI_putPhrasePrompt(5830);
        return;
    }
    if (profileLock() == kProfileBlocked) {
        GUI_putPhrasePrompt(5785);
        return;
    }
    // A restricted profile still lets users enter their own credentials.
    if (profileLock() == kProfileRestricted && row->tag != TAG_USER && row->tag != TAG_PASSWORD) {
        GUI_putPhrasePrompt(6100);
        return;
    }
    uint32_t flags = row->flags;
    int max = row->maxLength;
    int wepIndex = wepKeyIndexOf(row->var);
    if (wepIndex >= 0) {
        // Remembered from 1 to 4, because a later key-length choice names only the length and is
        // applied to this key.
        netcfg.wepKey = wepIndex + 1;
        max = wepTextLength(wepIndex);
        flags = keyStyleIsText() ? (FIELD_MASKED | FIELD_LETTERS) : (FIELD_MASKED | FIELD_HEX);
    } else if (row->tag == TAG_PASS_PHRASE) {
        // The limits mirror storePassPhrase: 64 digits in hexadecimal form, or up to 63 characters
        // as text.
        bool hex = hexPassPhrase();
        flags = hex ? (FIELD_MASKED | FIELD_HEX) : (FIELD_MASKED | FIELD_LETTERS);
        max = hex ? kHexPassPhraseLength : kCredentialMax;
    }
    fillRow(row);
    bool secret = wepIndex >= 0 || row->tag == TAG_PASSWORD || row->tag == TAG_PASS_PHRASE;
    SET_app.lettersField = (flags & (FIELD_LETTERS | FIELD_LETTERS_TOO)) ? 1 : 0;
    SET_pushMenuPos();
    // The screen number records which kind of input is open. SET_onWlanValidate accepts a value
    // only on one of these three, and leaveWlanInput uses the number to choose the way back.
    state->screen = row->tag == TAG_WLAN_NAME ? SET_SCREEN_PROFILE_NAME_INPUT
                    : wepIndex >= 0           ? SET_SCREEN_WEP_KEY_INPUT
                                              : SET_SCREEN_WLANCFG_INPUT;
    SettingsRequest r = SET_startRequest(secret ? "card=NETCFG_INPUT2" : "card=NETCFG_INPUT");
    SET_addText(&r, "&amp;evt=WLANVALIDATE");
    SET_addNumber(&r, "max", max);
    SET_addValue(&r, "suggest", secret ? "" : row->value);
    // A masked value never travels in a request: the card would carry the secret in its entities.
    SET_addValue(&r, "curval", (flags & FIELD_MASKED) ? "" : row->value);
    SET_addValue(&r, "var", row->var);
    SET_addValue(&r, "flags", flagLetters(flags));
    SET_addText(&r, "&amp;inputkeys=wlancfginputkeys");
    SET_send(&r);
}

void SET_onWlanValidate(SettingsState *state, RequestList *params)
{
    SettingsField *row = rowOf(netcfg.wlan, SET_param(params, "var"));
    const char *value = SET_param(params, "val");
    int screen = state->screen;
    bool onInput = screen == SET_SCREEN_WLANCFG_INPUT || screen == SET_SCREEN_WEP_KEY_INPUT ||
                   screen == SET_SCREEN_PROFILE_NAME_INPUT;
    if (!row || !onInput)
        return;
    std::string text = value ? value : "";
    // Stored in the edited copy first; a refusal keeps the input screen open and leaves the
    // working profile unchanged.
    WlanRefusal refusal = storeWlanValue(row->tag, text.c_str());
    if (refusal.phrase) {
        fillRow(row);
        if (refusal.card)
            postInvalid(refusal.phrase);
        else
            GUI_putPhrasePrompt(refusal.phrase);
        return;
    }
    setRow(row, (row->flags & FIELD_MASKED) ? "" : text.c_str());
    if (SET_settingsAccess() == 1) {
        int n = editedProfile();
        // A profile counts as enabled if either its own flag or the one in the working list is
        // set. Without an SSID such a profile is not saved; the value just typed is then lost when
        // the WLAN screen reloads the edited copy.
        bool enabled = SET_work.editedWlan.enabled || (validProfile(n) && SET_work.wlanEnabled[n]);
        if (enabled && SET_work.editedWlan.ssid[0] == '\0') {
            GUI_putPhrasePrompt(5723); // "Empty SSID Not Allowed Here!"
        } else {
            copyEditedIntoCache();
            SET_saveWlanProfile(n, 0);
        }
    } else {
        GUI_putPhrasePrompt(350);
    }
    leaveWlanInput(state);
}

/* ---- USB ---- */

void SET_onUsbEdit(SettingsState *state, RequestList *params)
{
    SettingsField *row = rowOf(netcfg.usb, SET_param(params, "var"));
    if (!row)
        return;
    if (!SET_isUnlocked()) {
        GUI_putPhrasePrompt(5830);
        return;
    }
    if (!accessOrRefuse())
        return;
    // The address and mask can be edited only with static addressing; with DHCP on, they are not
    // the user's to set.
    if (row->tag != TAG_USB_DHCP && SET_cache.usb.staticAddress == 0) {
        GUI_putPhrasePrompt(350);
        return;
    }
    fillRow(row);
    if (row->tag == TAG_USB_DHCP) {
        // staticAddress is the inverse of the row: turning DHCP from "1" to "0" sets it to 1. The
        // toggle changes the cached settings, and the USB Save writes them.
        bool on = is(row->value, "1");
        setRow(row, on ? "0" : "1");
        SET_cache.usb.staticAddress = on ? 1 : 0;
        showAgainAtSamePosition(SET_onUsbConfig, state);
        return;
    }
    SET_app.lettersField = 0;
    state->screen = SET_SCREEN_USB_INPUT;
    SettingsRequest r = SET_startRequest("card=NETCFG_INPUT&amp;evt=USBVALIDATE");
    SET_addValue(&r, "suggest", row->value);
    SET_addValue(&r, "curval", row->value);
    SET_addValue(&r, "var", row->var);
    SET_addText(&r, "&amp;flags=N.");
    SET_addNumber(&r, "max", kAddressTextMax);
    SET_addText(&r, "&amp;inputkeys=usbinputkeys");
    SET_send(&r);
}

void SET_onUsbValidate(SettingsState *state, RequestList *params)
{
    SettingsField *row = rowOf(netcfg.usb, SET_param(params, "var"));
    const char *value = SET_param(params, "val");
    if (!row || state->screen != SET_SCREEN_USB_INPUT)
        return;
    std::string text = value ? value : "";
    if (row->tag == TAG_USB_IP || row->tag == TAG_USB_MASK) {
        uint32_t address = SET_addressFromText(text.c_str());
        if (!SET_isValidIpText(text.c_str()) || (row->tag == TAG_USB_MASK && !SET_isValidNetmask(address))) {
            refuseNetValue(row, 4950);
            return;
        }
        if (row->tag == TAG_USB_IP)
            SET_cache.usb.ipAddr = address;
        else
            SET_cache.usb.subnetMask = address;
    } else if (row->tag == TAG_USB_DHCP) {
        SET_cache.usb.staticAddress = is(text.c_str(), "0") ? 1 : 0;
    }
    setRow(row, text.c_str());
    // Written at once with the whole cached structure, so a DHCP toggle still waiting for Save is
    // stored along with the address.
    setUSBSettings(&SET_cache.usb);
    showWithBack(SET_onUsbConfig, state);
}

/* ---- Wavelink ---- */

void SET_onWavelinkEdit(SettingsState *state, RequestList *params)
{
    SettingsField *row = rowOf(netcfg.wavelink, SET_param(params, "var"));
    if (!row)
        return;
    if (!SET_isUnlocked()) {
        GUI_putPhrasePrompt(5830);
        return;
    }
    fillRow(row);
    bool server = row->tag == TAG_ALT_WAVELINK;
    if (server)
        SET_app.lettersField = 1;
    state->screen = SET_SCREEN_WAVELINK_INPUT;
    SettingsRequest r = SET_startRequest("card=NETCFG_INPUT&amp;evt=WVLNKVALIDATE");
    // The limits match what storeWavelinkText keeps: 63 characters for the server, 99 for a
    // provisioning name or value.
    SET_addNumber(&r, "max", server ? kAltServerMax : kWavelinkTextMax);
    SET_addValue(&r, "suggest", row->value);
    SET_addValue(&r, "curval", row->value);
    SET_addValue(&r, "var", row->var);
    SET_addValue(&r, "flags", server ? "N." : "AN");
    SET_addText(&r, "&amp;inputkeys=wlancfginputkeys");
    SET_send(&r);
}

void SET_onWavelinkValidate(SettingsState *state, RequestList *params)
{
    SettingsField *row = rowOf(netcfg.wavelink, SET_param(params, "var"));
    const char *value = SET_param(params, "val");
    if (!row || state->screen != SET_SCREEN_WAVELINK_INPUT)
        return;
    std::string text = value ? value : "";
    bool name = row->tag >= TAG_PROV_NAME1 && row->tag <= TAG_PROV_NAME4;
    // Only the provisioning names are limited to letters and digits; values and the server address
    // are taken as typed. A refusal leaves the input screen and the row's text as they are.
    if (name && !SET_isLettersOrDigits(text.c_str())) {
        postInvalid(6192); // "Alphanumeric characters only!"
        return;
    }
    // The edited structure has to be updated before it is written below; the row's text is only
    // for display and later edits.
    storeWavelinkText(row->tag, text.c_str());
    setRow(row, text.c_str());
    setWavelinkSettings(&SET_work.editedWavelink);
    showWithBack(SET_onWavelinkConfig, state);
}

/* ---- the display time-out ---- */

void SET_onVarEdit(SettingsState *state, RequestList *params)
{
    const char *var = SET_param(params, "var");
    state->screen = SET_SCREEN_VAR_INPUT;
    SettingsRequest r = SET_startRequest("card=NETCFG_INPUT&amp;evt=VARSUBMIT");
    SET_addNumber(&r, "suggest", SET_cache.globalMode.screenSaverTimeout);
    SET_addValue(&r, "var", var ? var : "");
    SET_addText(&r, "&amp;flags=N&amp;inputkeys=varinputkeys");
    SET_addNumber(&r, "max", 3);
    SET_send(&r);
}

void SET_onVarSubmit(SettingsState *state, RequestList *params)
{
    const char *value = SET_param(params, "val");
    if (state->screen != SET_SCREEN_VAR_INPUT)
        return;
    char *end = nullptr;
    // A missing value becomes -1, which the range test rejects. The end pointer shows how far the
    // number was read.
    long seconds = value ? strtol(value, &end, 10) : -1;
    // The whole text must be a number that fits the 16-bit field: "120" is stored, while "",
    // "30s", "-5" and "70000" are not.
    if (value && *value && end && *end == '\0' && seconds >= 0 && seconds <= 0xFFFF) {
        SET_cache.globalMode.screenSaverTimeout = uint16_t(seconds);
        setGlobalModeSettings(&SET_cache.globalMode);
    }
    // Reached for a rejected value as well, so the screen is left with the old time-out in force
    // and no message.
    showWithBack(SET_onPhoneSet, state);
}
