/*
 * The settings application "settings": its screens, the state record that names the screen on
 * display, the event table every request of the application goes through, the framework events the
 * screens share (start, suspend, resume, exit, Back with its save-or-cancel reason, the brightness
 * and ring-volume arrows, paging, input-mode switching, the hidden unlock), the settings lock and
 * the request texts the screens post. A handler never draws: it posts a request naming a card of
 * the "settings" deck and the values of its entities.
 *
 * Every screen module of the application (the main menu and the phone settings, the menus and the
 * device-configuration pages, the status pages, the network editors, the actions, the Bluetooth
 * screens) includes this header. Everything here runs on the GUI thread but the screen tests the
 * key handler asks from the keypad thread, which read one atomic byte.
 */
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

#include "gui/base/reqlist.h"
#include "kyru/model.h"

struct AppRecord;

/* The screens. The ids after the Bluetooth screens are four lower in the model without them. */
enum { SET_SCREEN_SHIFT = KYRU_MODEL_HAS_BLUETOOTH ? 0 : 4 };
enum SettingsScreenId : uint8_t {
    SET_SCREEN_NONE = 0,
    SET_SCREEN_MAIN = 2,
    SET_SCREEN_RINGS = 3,
    SET_SCREEN_VOLUMES = 4,
    SET_SCREEN_BRIGHTNESS = 5,
    SET_SCREEN_HOMEPAGE = 6,
    SET_SCREEN_BACKIMAGE = 7,
    SET_SCREEN_RING_OVERVIEW = 8,
    SET_SCREEN_RING_LIST = 9,
    SET_SCREEN_RING_APPLY = 10,
    SET_SCREEN_RING_VOLUME = 11,
    SET_SCREEN_AUTO_LOCK = 12,
    SET_SCREEN_NETCFG = 13,
    SET_SCREEN_WLANCFG = 14,
    SET_SCREEN_STATUS = 15,
    SET_SCREEN_STATUS_MESSAGES = 16,
    SET_SCREEN_NETSTAT = 17,
    SET_SCREEN_CALLSTAT = 18,
    SET_SCREEN_MODELINFO = 19,
    SET_SCREEN_FIRMWARE = 20,
    SET_SCREEN_DEBUG = 21,
    SET_SCREEN_PROFILE_MENU = 23,
    SET_SCREEN_DEVICE_MENU = 25,
    SET_SCREEN_DEVICE_FIRST = 26, /* call control, network, WLAN, HTTP, locale, security, QoS, UI */
    SET_SCREEN_DEVICE_LAST = 33,
    SET_SCREEN_SECURITY = 34,
    SET_SCREEN_LSC_UPDATE = 36,
    SET_SCREEN_TRUST_LIST = 37,
    SET_SCREEN_CTL_FILE = 38,
    SET_SCREEN_USB = 39,
    SET_SCREEN_SYSTEM = 40,
    SET_SCREEN_WAVELINK = 41,
    SET_SCREEN_PHONE = 42,
    SET_SCREEN_SOUND = 43,
    SET_SCREEN_DISPLAY = 44,
    SET_SCREEN_KEYPAD = 45,
#if KYRU_MODEL_HAS_BLUETOOTH
    SET_SCREEN_BT_MENU = 46,
    SET_SCREEN_BT_DEVICES = 47,
    SET_SCREEN_BT_SCAN = 48,
    SET_SCREEN_BT_PASSKEY = 49,
#endif
    SET_SCREEN_NETCFG_INPUT = 50 - SET_SCREEN_SHIFT,
    SET_SCREEN_WLANCFG_INPUT = 51 - SET_SCREEN_SHIFT,
    SET_SCREEN_WEP_KEY_INPUT = 53 - SET_SCREEN_SHIFT,
    SET_SCREEN_PROFILE_NAME_INPUT = 54 - SET_SCREEN_SHIFT,
    SET_SCREEN_USB_INPUT = 55 - SET_SCREEN_SHIFT,
    SET_SCREEN_WAVELINK_INPUT = 56 - SET_SCREEN_SHIFT,
    SET_SCREEN_VAR_INPUT = 57 - SET_SCREEN_SHIFT,
    SET_SCREEN_SURVEY = 58 - SET_SCREEN_SHIFT,
    SET_SCREEN_SURVEY_DETAIL = 59 - SET_SCREEN_SHIFT,
    SET_SCREEN_ROAMSTAT = 60 - SET_SCREEN_SHIFT,
    SET_SCREEN_LIST_SELECT = 61 - SET_SCREEN_SHIFT,
};

/* Which list the list-selection screen edits (set by LISTSELECT). */
enum {
    SET_LIST_NONE = 0,
    SET_LIST_NETWORK_PROFILES = 1,
    SET_LIST_DISPLAY_TIMEOUT = 2,
    SET_LIST_DISPLAY_INDICATOR = 3,
    SET_LIST_HOME_KEY = 4,
    SET_LIST_ANY_KEY_ANSWER = 5,
    SET_LIST_KEYPAD_TONE = 6,
    SET_LIST_ALERT_PATTERN = 7,
    SET_LIST_RING_OUTPUT = 8,
    SET_LIST_USB_DHCP = 9,
    SET_LIST_WAVELINK_ENABLE = 11,
    SET_LIST_WAVELINK_ALTERNATE = 12,
    SET_LIST_BLUETOOTH = 13,
    SET_LIST_WLAN_FIRST = 14, /* this and above: the lists of one WLAN profile's fields */
    SET_LIST_WLAN_MODE = 15,
    SET_LIST_WLAN_SECURITY = 18,
    SET_LIST_WLAN_CERTIFICATE = 19,
    SET_LIST_WLAN_POWER_SAVE = 22,
    SET_LIST_PROMPT_MODE = 23,
    SET_LIST_WEP_KEY_LENGTH = 24,
    SET_LIST_KEY_STYLE = 25,
};

enum {
    SET_REQUEST_BUFFER_SIZE = 4000,
    SET_SCRATCH_BUFFER_SIZE = 512,
    SET_STATUS_LINE_SIZE = 64,
    SET_NO_VOLUME_TYPE = 0xff,
    SET_BRIGHTNESS_MAX = 15,
    SET_BRIGHTNESS_STEP = 3,
    SET_RING_LINES = 6,
    SET_PROMPT_ID_LOCK = 0x20001,
    SET_PROMPT_LOCK_SECONDS = 3,
};

/* The screen on display and the back flag: set, the next screen change comes from Back, Resume,
 * Input or an unlock, so the menu position is restored instead of pushed. The screen byte is read
 * by the key handler on the keypad thread. */
struct SettingsState {
    std::atomic<uint8_t> screen;
    uint8_t back;
};

/* The application's flags and working buffers (one record; GUI thread unless marked). */
struct SettingsApp {
    AppRecord *app;                    /* while started; the manager's release clears it */
    std::atomic<int> active;           /* in the foreground (other modules keep out of its way) */
    std::atomic<int> suspended;
    int releaseOnResume;               /* a call took the foreground from the suspended application */
    std::atomic<int> statsShortcut;    /* opened straight onto the call statistics */
    int listState;                     /* SET_LIST_* of the list-selection screen */
    int listChosen;                    /* the highlighted row of that list */
    int surveyRunning;
    int volumeType;                    /* edited VolumeType, SET_NO_VOLUME_TYPE for none */
    int volumeAtEntry;
    int volume;
    int volumeMax;
    int brightnessAtEntry;             /* -1 none */
    int brightness;
    int page;                          /* of the paged lists */
    int lettersField;                  /* the field being edited takes letters */
    std::atomic<int> ringListShown;    /* the key handler chooses the keys that sound a tone */
    std::atomic<int> volumeShown;
    int unlocked;                      /* settings may be edited on the lockable screens */
    int loginStart;                    /* the application was started for the WLAN login prompt */
    std::atomic<int> initFlag;         /* GUI queue codes 100 and 101 */
    int textDump;                      /* the card engine's debug text dump, asked through initFlag */
    int regionalRingOut;               /* the network locale limits the ring output to the speaker */
    char *requestBuffer;               /* SET_REQUEST_BUFFER_SIZE, between APP_INIT and APP_EXIT */
    char *scratch;                     /* SET_SCRATCH_BUFFER_SIZE */
    char statusLines[2][SET_STATUS_LINE_SIZE]; /* the certificate status lines of the security screens */
};

extern SettingsState SET_state;
extern SettingsApp SET_app;

typedef void (*SettingsHandler)(SettingsState *state, RequestList *params);
struct SettingsEventEntry {
    const char *name; /* null ends the table */
    SettingsHandler handler;
};

/* ---- the framework ---- */
int SET_handleEvent(RequestList *params);
const SettingsEventEntry *SET_findEventHandler(const SettingsEventEntry *table, const char *event);
/* The model's event table and its rows. */
const SettingsEventEntry *SET_eventTable();
int SET_eventTableRows();
void SET_trackMenuPos(SettingsState *state);
/* The lock of the lockable screens and the access right every write needs. */
int SET_isUnlocked();
int SET_settingsAccess();
/* Rebuilds the screen the id names, as APP_RESUME does (the back flag is the caller's). */
void SET_rebuildScreen(SettingsState *state, RequestList *params);
/* A call took the foreground from the suspended application: its next resume releases it. */
void SET_setReleaseOnResume(int on);
/* In front; the opened-by-shortcut marker (the home application sets it, the application reads and
 * clears it); the WLAN login prompt was shown. */
int SET_inFront();
int SET_shortcutMarker();
void SET_setShortcutMarker(int on);
int SET_loginPromptShown();
/* The WLAN adapter handle APP_INIT opens once for the status pages. */
struct WlanAdapter;
WlanAdapter *SET_wlanAdapter();
/* Puts the module back to its state before registration (tests). */
void SET_resetForTest();

/* ---- request texts ----
 * A request is built from the code's own fixed text and values; every value that does not come
 * from the code (a phrase of the dictionary, a name from a file, a profile name) goes through the
 * one escaper. The text is bounded by the request buffer: a piece that does not fit is left out
 * with every piece after it, and the cut is logged when the request is posted. */
struct SettingsRequest {
    std::string text;
    bool cut;
};
SettingsRequest SET_startRequest(const char *fixed);
void SET_addText(SettingsRequest *r, const char *fixed);
void SET_addValue(SettingsRequest *r, const char *name, const char *value);
void SET_addValue(SettingsRequest *r, const char *name, const std::string &value);
void SET_addNumber(SettingsRequest *r, const char *name, long value);
void SET_send(SettingsRequest *r);
/* Posts one fixed request text for the settings application. */
void SET_post(const char *fixed);
/* A phrase's text (English when the dictionary has none), and one with its number filled in
 * without taking the phrase as a printf format. */
std::string SET_phrase(int phrase);
std::string SET_phraseNumber(int phrase, int number);
/* A request parameter, null when absent. */
const char *SET_param(RequestList *params, const char *name);
int SET_paramInt(RequestList *params, const char *name, int fallback);

/* ---- the main menu and the phone settings ---- */
void SET_showSettingsMenu(SettingsState *state, RequestList *params);
void SET_onRings(SettingsState *state, RequestList *params);
void SET_onVolumes(SettingsState *state, RequestList *params);
void SET_onDefaultRing(SettingsState *state, RequestList *params);
void SET_onSetRingLine(SettingsState *state, RequestList *params);
void SET_onSetCurSel(SettingsState *state, RequestList *params);
void SET_onBrightness(SettingsState *state, RequestList *params);
void SET_onHomePage(SettingsState *state, RequestList *params);
void SET_onCurRingtone(SettingsState *state, RequestList *params);
void SET_onSelRingtone(SettingsState *state, RequestList *params);
void SET_onRingVolume(SettingsState *state, RequestList *params);
void SET_onStatusMessages(SettingsState *state, RequestList *params);
void SET_onFirmwareVersions(SettingsState *state, RequestList *params);
void SET_onAutoLock(SettingsState *state, RequestList *params);
void SET_onRingSelect(SettingsState *state, RequestList *params);
void SET_onAutoLockSelect(SettingsState *state, RequestList *params);
void SET_onListSelectDone(SettingsState *state, RequestList *params);
void SET_onBackgroundImage(SettingsState *state, RequestList *params);
void SET_showRingApply(SettingsState *state);
/* The ring-volume screen of one volume type, and its card again after an arrow key. */
void SET_showRingVolumeOfType(SettingsState *state, int type);
void SET_showRingVolumeCard();
/* Back with Save on the background choice: the chosen background goes into the cached settings. */
void SET_commitBackgroundChoice();
/* What Back of the ring screens keeps: the six apply marks copy the chosen ring to their lines. */
void SET_applyRingToMarkedLines();
int SET_ringsEnteredFromOverview();
void SET_forgetAutoLockChoice();
int SET_chosenAutoLock();
/* The lock icon of the lockable screens: "" without a lock, else the locked or unlocked picture. */
const char *SET_lockIconName();
struct RingList;
const char *SET_ringDisplayName(const RingList *list, const char *file);
void SET_autoLockText(int row, std::string *text);
void SET_autoLockChoice(int stored, std::string *text);
/* The firmware-version card's boot-loader text, marked in the model that calibrates its battery. */
void SET_onFirmwareVersion(std::string *bootLoader);
/* The model without Bluetooth marks an uncalibrated battery: the start-up hands the offset's reader. */
void SET_setCalibrationOffsetReader(int (*reader)());
void SET_resetPhoneForTest();

/* ---- the menus and device-configuration pages ---- */
void SET_onNwkProConfig(SettingsState *state, RequestList *params);
void SET_onListSelect(SettingsState *state, RequestList *params);
void SET_onDevConfig(SettingsState *state, RequestList *params);
void SET_onDevQvxInfo(SettingsState *state, RequestList *params);
void SET_onDevNetInfo(SettingsState *state, RequestList *params);
void SET_onDevWlanInfo(SettingsState *state, RequestList *params);
void SET_onDevHttpInfo(SettingsState *state, RequestList *params);
void SET_onDevLocaleInfo(SettingsState *state, RequestList *params);
void SET_onDevSecInfo(SettingsState *state, RequestList *params);
void SET_onDevQosInfo(SettingsState *state, RequestList *params);
void SET_onDevUiInfo(SettingsState *state, RequestList *params);
void SET_onSecConfig(SettingsState *state, RequestList *params);
void SET_onCtlFile(SettingsState *state, RequestList *params);
void SET_onCtlErase(SettingsState *state, RequestList *params);
void SET_onTrustList(SettingsState *state, RequestList *params);
void SET_onUsbConfig(SettingsState *state, RequestList *params);
void SET_onSystemConfig(SettingsState *state, RequestList *params);
void SET_onWavelinkConfig(SettingsState *state, RequestList *params);
void SET_onPhoneSet(SettingsState *state, RequestList *params);
void SET_onSoundSet(SettingsState *state, RequestList *params);
void SET_onDisplaySet(SettingsState *state, RequestList *params);
void SET_onKeypadSet(SettingsState *state, RequestList *params);
/* The value of row `row` of the list the list-selection screen shows (SET_LIST_*); -1 when the
 * list has no such row. */
int SET_listRowValue(int list, int row);
/* The security configuration and CTL pages as they show a summary of the security daemon (what
 * its answer becomes on the GUI thread); with repeat the menu position is left as it is. */
struct SecuritySummary;
void SET_showSecurityConfigPage(const SecuritySummary *summary, int repeat);
void SET_showCtlFilePage(const SecuritySummary *summary);
void SET_resetMenusForTest();

/* ---- the status and diagnostic pages ---- */
void SET_onStatus(SettingsState *state, RequestList *params);
void SET_onNetstat(SettingsState *state, RequestList *params);
void SET_onCallstat(SettingsState *state, RequestList *params);
void SET_onDebugs(SettingsState *state, RequestList *params);
void SET_onSurvey(SettingsState *state, RequestList *params);
void SET_onSurveyDetail(SettingsState *state, RequestList *params);
void SET_onRoam(SettingsState *state, RequestList *params);
void SET_onModelInfo(SettingsState *state, RequestList *params);
/* CLEAR_NETSTAT: the current network counters become the baseline the statistics subtract. */
void SET_clearNetworkStatistics();
/* The 44 network counters (counter 1 first) from the WLAN statistics record's 90 words. */
enum { SET_NETSTAT_COUNTERS = 44, SET_WLAN_STATISTICS_WORDS = 90 };
void SET_countersFromStatistics(const uint32_t words[SET_WLAN_STATISTICS_WORDS], uint32_t counters[SET_NETSTAT_COUNTERS]);
/* The trace levels the trace-settings page shows, read from the syslog settings. */
struct SettingsDebugLevels {
    int levels[9];
    int remoteKind;         /* 1: no remote log */
    int remotePort;
    uint32_t remoteAddress; /* network order */
    int facility;
    int preserveLevels;
};
/* -1 when the settings cannot be read; else 1 when a remote log is kept or a level is above 3,
 * and 0 otherwise. */
int SET_readDebugLevels(SettingsDebugLevels *levels);
/* "aa:bb:cc:dd:ee:ff", or with full 0 the last two bytes only. */
std::string SET_formatMac(const uint8_t mac[6], int full);
/* The rates (Mbit/s) of the mask's set bits, each followed by a blank. */
std::string SET_formatRates(unsigned mask);
/* A cipher or key-management name by its number (0 the phrase None). */
std::string SET_cipherName(int number);
/* APP_EXIT: the roaming line of the status menu is hidden again. */
void SET_leaveStatusScreens();
void SET_resetStatusForTest();

/* ---- the network configuration editors ---- */
void SET_onNetCfg(SettingsState *state, RequestList *params);
void SET_onWlanCfg(SettingsState *state, RequestList *params);
void SET_onNcEdit(SettingsState *state, RequestList *params);
void SET_onWlanEdit(SettingsState *state, RequestList *params);
void SET_onUsbEdit(SettingsState *state, RequestList *params);
void SET_onWavelinkEdit(SettingsState *state, RequestList *params);
void SET_onVarEdit(SettingsState *state, RequestList *params);
void SET_onCfgSave(SettingsState *state, RequestList *params);
void SET_onNcValidate(SettingsState *state, RequestList *params);
void SET_onWlanValidate(SettingsState *state, RequestList *params);
void SET_onUsbValidate(SettingsState *state, RequestList *params);
void SET_onWavelinkValidate(SettingsState *state, RequestList *params);
void SET_onVarSubmit(SettingsState *state, RequestList *params);
/* Gives each row of the four editable-field tables its value buffer (registration). */
void SET_allocFieldValueBuffers();
/* The settings main menu marks the network configuration for reloading (and remembers the DHCP
 * release state at menu entry). */
void SET_markNetworkConfigForReload();
/* Saves WLAN profile n of the cached set; with `current` 1 with its present enable byte, with 0
 * with its enable byte of menu entry. */
void SET_saveWlanProfile(int profile, int current);
/* The number (1-4) of the WEP key being edited, and the key length chosen for it. */
int SET_editedWepKeyNumber();
void SET_storeWepKeyLength(int bits);
/* 1 when the edited and the saved Wavelink settings are the same. */
int SET_sameWavelinkSettings();
/* The list of WEP key lengths names the key (1-4) whose length it chooses. */
void SET_setEditedWepKeyNumber(int number);
/* An address text: four fields of 1-3 decimal digits, each at most 255, separated by dots. */
int SET_isValidIpText(const char *text);
/* A mask (host order) of leading ones: not 0, not all ones. */
int SET_isValidNetmask(uint32_t mask);
/* Only letters and digits (an empty text passes). */
int SET_isLettersOrDigits(const char *text);
/* The address word (first octet most significant) of a dotted text; 0 for a bad text. */
uint32_t SET_addressFromText(const char *text);
/* Applies (apply 1) the WLAN list choices a request names by row digit; returns the WEP key length
 * row digit, -1 without one. */
int SET_readWlanChoices(RequestList *params, int apply);
void SET_resetNetcfgForTest();

/* ---- the actions and the WLAN login prompt ---- */
void SET_onMicUpdate(SettingsState *state, RequestList *params);
void SET_onLscUpdate(SettingsState *state, RequestList *params);
void SET_onLscCancel(SettingsState *state, RequestList *params);
void SET_onLscSubmit(SettingsState *state, RequestList *params);
void SET_onReboot(SettingsState *state, RequestList *params);
/* The Yes (REBOOT) and the No or time-out (BASIC_CANCEL) of the reboot confirmation while settings
 * put it up; true when the event was one of them. */
bool SET_onRebootConfirmation(const char *event);
void SET_onNvSave(SettingsState *state, RequestList *params);
void SET_onFactoryResetKey(SettingsState *state, RequestList *params);
void SET_onFactoryReset(SettingsState *state, RequestList *params);
void SET_onEnterPin(SettingsState *state, RequestList *params);
void SET_onNoPin(SettingsState *state, RequestList *params);
void SET_onCancelPin(SettingsState *state, RequestList *params);
void SET_onSubmitPin(SettingsState *state, RequestList *params);
void SET_onSubmitPromptPin(SettingsState *state, RequestList *params);
void SET_onDismissPromptPin(SettingsState *state, RequestList *params);
/* The factory reset itself: the factory configuration, the marker for the init process, the restart. */
void SET_factoryReset();
/* The LSC state (0 none, 1 in progress, 2 cancelled, 4 completed), which picks the LSC soft keys of
 * the security configuration; a security result message sets it. The MIC update was started. */
int SET_lscState();
void SET_setLscState(int state);
int SET_micUpdateStarted();
/* The WLAN waits for the credentials of the dismissed login prompt; a saved WLAN profile ends the
 * wait (WLAN enabled again). */
int SET_waitsForCredentials();
void SET_credentialsSaved();
void SET_resetActionsForTest();
/* The settings main menu's two other forms: the login card and the authentication-failure card. */
void SET_showLoginPrompt(SettingsState *state, RequestList *params);
void SET_showAuthFailure(SettingsState *state, int profile);

#if KYRU_MODEL_HAS_BLUETOOTH
/* ---- the Bluetooth screens ---- */
void SET_onBtSet(SettingsState *state, RequestList *params);
void SET_onBtDevList(SettingsState *state, RequestList *params);
void SET_onBtScan(SettingsState *state, RequestList *params);
void SET_onStopScan(SettingsState *state, RequestList *params);
void SET_onPair(SettingsState *state, RequestList *params);
void SET_onUnpair(SettingsState *state, RequestList *params);
void SET_onSelDev(SettingsState *state, RequestList *params);
void SET_onSubmitKey(SettingsState *state, RequestList *params);
void SET_onSubmitName(SettingsState *state, RequestList *params);
void SET_onPairFail(SettingsState *state, RequestList *params);
void SET_onPairDone(SettingsState *state, RequestList *params);
void SET_onConfUnpair(SettingsState *state, RequestList *params);
/* APP_EXIT: the screens' flags cleared, a running inquiry stopped, a pending PIN request answered. */
void SET_leaveBtScreens();
/* Back with `stopscan`: the running inquiry stops. */
void SET_cancelBtScan();
/* Back from the on/off list with a commit: Bluetooth started or stopped as chosen. */
void SET_commitBtEnable();
void SET_reloadBtSettings();
#endif
