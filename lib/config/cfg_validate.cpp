// The configuration validators: every group's field checks in their fixed order, the first
// failure deciding the number. Setters store a record that fails all the same (only the number's
// text is logged), so the checks must be safe on any bytes: texts are measured within their own
// field, and a count is checked before it drives a loop.
#include "lib/config/cfg_validate.h"
#include "platform/log.h"

#include <cstring>
#include <initializer_list>

namespace {

// One check of a group: whether its field passed, and the number it records when not.
struct Check {
    // An int, so it takes both the 0 or 1 of the public validators and the bool of the local
    // helpers.
    int passed;
    int number;
};

// The first failing check of the list decides; 0 when all pass.
int firstFailure(std::initializer_list<Check> checks)
{
    // The caller's braced list is evaluated in full before this loop starts, so every check of a
    // group runs even when the first one fails. Order decides only which number is reported; no
    // entry may rely on an earlier entry to make its own read valid.
    for (const Check &c : checks)
        if (!c.passed)
            return cfg_record_failure(c.number);
    // Success leaves cfg_errno as it was, so the word means something only after a failure.
    return CFGERR_SUCCESS;
}

// A text must end inside its own field: the longest text a field of `width` bytes holds.
template <size_t width> constexpr size_t fits(const char (&)[width]) { return width - 1; }

// The width is deduced from the array type, so a field that has decayed to a pointer does not
// compile here. For a 32-byte field, 31 characters and a terminator pass, while 32 characters
// without one fail, and the 33rd byte is never read.
template <size_t width> bool textFits(const char (&field)[width]) { return validate_string(field, width - 1); }

// For a field holding several texts: the first bad one ends the search, and since the whole array
// shares one failure number, the caller cannot tell which element it was.
template <size_t count, size_t width> bool allTextsFit(const char (&fields)[count][width])
{
    for (const char(&field)[width] : fields)
        if (!textFits(field))
            return false;
    return true;
}

// Slots left at 0 pass, because validate_ip takes 0 as "not set"; a partly filled array is
// therefore valid.
template <size_t count> bool allAddresses(const uint32_t (&addresses)[count])
{
    for (uint32_t a : addresses)
        if (!validate_ip(a))
            return false;
    return true;
}

// Both limits are inclusive. The elements are widened or converted to int32_t first, so an
// unsigned 32-bit value of 0x80000000 or more turns negative and fails whenever the low limit is 0
// or above.
template <typename T, size_t count> bool allInRange(const T (&values)[count], int32_t low, int32_t high)
{
    for (T v : values)
        if (!validate_int(int32_t(v), low, high))
            return false;
    return true;
}

// Takes an unsigned char so that bytes from 0x80 up stay above 0x7E instead of turning negative.
// Tabs, line breaks and the bytes of multi-byte UTF-8 characters are all refused, whatever the
// locale.
bool isPrintable(unsigned char c) { return c >= 0x20 && c <= 0x7E; }

// The log file must be one of the two message files or a sibling of one ("messages.1"): a rest
// with another '/' could name any file, which the settings reader deletes when it is invalid.
bool syslogPathIsSafe(const SyslogSettings *s)
{
    static const char *const kPrefixes[] = {"/var/log/messages", "/etc/preserve/messages"};
    // Must come first: it proves that the path is terminated inside its field, which strncmp and
    // strchr below depend on.
    if (!textFits(s->filePath))
        return false;
    for (const char *prefix : kPrefixes) {
        size_t n = strlen(prefix);
        // Neither prefix begins the other, so the first match can decide alone.
        // "/var/log/messages.1" leaves ".1" and passes; "/var/log/messages/../x" leaves a rest
        // that starts with '/' and fails. An empty rest, the message file itself, passes.
        if (strncmp(s->filePath, prefix, n) == 0)
            return strchr(s->filePath + n, '/') == nullptr;
    }
    // An empty path matches no prefix and ends here, so unlike the other text fields this one may
    // not be left blank.
    return false;
}

// The allowance is a 32-bit float compared in double precision, so 3.2f (3.2000000477) fails;
// a value that is not a number is not an allowance either.
bool surplusBandwidthInRange(float allowance)
{
    // Every comparison with a NaN is false, so the check has to be phrased as what is accepted.
    // Turned round into "below 0 or above 3.2 is refused", it would let a NaN through.
    return allowance >= 0.0f && double(allowance) <= 3.2;
}

} // namespace

// Every group check reports through here. The word is shared by all threads and holds whichever
// failure was stored last, so code that needs its own failure uses the returned number. The
// relaxed store orders no other memory.
int cfg_record_failure(int number)
{
    // cfg_errno is the library's plain exported word; threads store into it without tearing.
    __atomic_store_n(&cfg_errno, number, __ATOMIC_RELAXED);
    return number;
}

// `max` counts characters without the terminator, so the caller must own max + 1 readable bytes
// unless the text ends sooner. Null fails and an empty text passes; a field that must be filled
// needs a further check.
int validate_string(const char *text, size_t max)
{
    if (!text)
        return 0;
    // Looking one byte beyond `max` separates a text that just fits from one that is too long or
    // unterminated. With max 3, "abc" measures 3 and passes; "abcd" measures 4 and fails without
    // anything after the 'd' being read.
    size_t length = strnlen(text, max + 1);
    if (length > max)
        return 0;
    for (size_t i = 0; i < length; i++)
        if (!isPrintable(static_cast<unsigned char>(text[i])))
            return 0;
    return 1;
}

// The unsigned parameter covers negative values too: -1 arrives as 4294967295 and fails.
int validate_boolean(uint32_t value) { return value <= 1; }

// Both ends belong to the range.
int validate_int(int32_t value, int32_t low, int32_t high) { return low <= value && value <= high; }

int validate_ip(uint32_t address)
{
    uint32_t firstOctet = address >> 24;
    return address == 0 || (firstOctet >= 1 && firstOctet <= 223);
}

int validate_url(const char *text, size_t max)
{
    static const char kScheme[] = "http://";
    return validate_string(text, max) && (text[0] == '\0' || strncmp(text, kScheme, sizeof kScheme - 1) == 0);
}

int cfg_check_misc(const MiscSettings *s)
{
    return firstFailure({
        {textFits(s->greeting), CFGERR_MISC_GREETING},
        {textFits(s->welcome), CFGERR_MISC_WELCOME},
        {textFits(s->adminPassword), CFGERR_MISC_ADMIN_PASSWORD},
        {validate_int(s->mwiEnabled, 0, 1), CFGERR_MISC_MWI},
        {validate_boolean(s->vqnEnabled), CFGERR_MISC_VQN},
        {validate_boolean(s->networkLedEnabled), CFGERR_MISC_NETWORK_LED},
        {validate_boolean(s->promptMode), CFGERR_MISC_PROMPT_MODE},
        {validate_int(s->languageChoice, 0, 3), CFGERR_MISC_LANGUAGE},
    });
}

// The addresses are checked whatever the flags say: a bad altTftp entry fails the profile even
// with useAltTftp at 0, and a bad ipAddr fails it even with dhcp at 1.
int cfg_check_network_profile(const NetworkProfile *p)
{
    // The subnet mask is not an address of a host: it is not checked.
    return firstFailure({
        {validate_boolean(p->dhcp), CFGERR_NET_DHCP},
        {validate_boolean(p->useAltTftp), CFGERR_NET_ALT_TFTP},
        {validate_boolean(p->modifiable), CFGERR_NET_MODIFIABLE},
        {validate_ip(p->ipAddr), CFGERR_NET_IP},
        {allAddresses(p->gateway), CFGERR_NET_GATEWAY},
        {allAddresses(p->altTftp), CFGERR_NET_TFTP},
        {allAddresses(p->dns), CFGERR_NET_DNS},
        {textFits(p->domainName), CFGERR_NET_DOMAIN},
    });
}

// As in the network profile, the addresses are checked whether or not staticAddress is set.
int cfg_check_usb(const USBSettings *s)
{
    return firstFailure({
        {validate_boolean(s->staticAddress), CFGERR_USB_STATIC},
        {validate_ip(s->ipAddr), CFGERR_USB_IP},
        {allAddresses(s->gateway), CFGERR_USB_GATEWAY},
        {allAddresses(s->dns), CFGERR_USB_DNS},
    });
}

int cfg_check_gmode(const GlobalModeSettings *s)
{
    // The two dock volumes run to 10 while the other volumes stop at 6, so a value cannot be
    // carried from one kind to the other unchecked.
    return firstFailure({
        {validate_int(s->speakerVolume, 0, 6), CFGERR_GMODE_SPEAKER},
        {validate_int(s->handsetVolume, 0, 6), CFGERR_GMODE_HANDSET},
        {validate_int(s->headsetVolume, 0, 6), CFGERR_GMODE_HEADSET},
        {validate_int(s->dockSpeakerVolume, 0, 10), CFGERR_GMODE_DOCK_SPEAKER},
        {validate_int(s->dockRingVolume, 0, 10), CFGERR_GMODE_DOCK_RING},
        {validate_int(s->brightness, 0, 15), CFGERR_GMODE_BRIGHTNESS},
        {validate_int(s->screenSaverTimeout, 0, 120), CFGERR_GMODE_SCREEN_SAVER},
        {validate_int(s->autoLockTimeout, 0, 120), CFGERR_GMODE_KEYPAD_LOCK},
        {validate_boolean(s->anyKeyAnswer), CFGERR_GMODE_ANY_KEY_ANSWER},
        {allTextsFit(s->ringName), CFGERR_GMODE_RING_NAME},
        {validate_int(s->ringerVolume, 0, 6), CFGERR_GMODE_RINGER_VOLUME},
        {validate_int(s->headsetRingerVolume, 0, 6), CFGERR_GMODE_HEADSET_RINGER},
        {validate_int(s->vibrateMode, 0, 4), CFGERR_GMODE_VIBRATE},
        {validate_boolean(s->silentMode), CFGERR_GMODE_SILENT},
        {validate_boolean(s->ledIndicatorOff), CFGERR_GMODE_LED_OFF},
        {validate_boolean(s->onOffOption), CFGERR_GMODE_ON_OFF_OPTION},
        {validate_int(s->backgroundMode, 0, 2), CFGERR_GMODE_BACKGROUND_MODE},
    });
}

int cfg_check_syslog(const SyslogSettings *s)
{
    // A zero-filled record does not pass: fileSize starts at 10, numFiles at 1, and the path may
    // not be empty. It reports CFGERR_SYSLOG_FILE_SIZE, the first of the three in the list.
    return firstFailure({
        {validate_int(s->fileSize, 10, 200), CFGERR_SYSLOG_FILE_SIZE},
        {validate_int(s->numFiles, 1, 9), CFGERR_SYSLOG_NUM_FILES},
        {validate_int(s->destination, 0, 4), CFGERR_SYSLOG_DESTINATION},
        {validate_ip(s->remoteAddr), CFGERR_SYSLOG_REMOTE},
        {validate_int(s->kernelLevel, 0, 7), CFGERR_SYSLOG_KERNEL},
        {validate_int(s->kernelConsoleLevel, 0, 7), CFGERR_SYSLOG_KERNEL_CONSOLE},
        {allInRange(s->traceLevel, 0, 7), CFGERR_SYSLOG_MODULE_LEVEL},
        {syslogPathIsSafe(s), CFGERR_SYSLOG_FILE_PATH},
    });
}

int cfg_check_sccp(const SCCPSettings *s)
{
    // blfLogging is the one field here whose range leaves out 0, so a zero-filled record fails
    // with CFGERR_SCCP_BLF_LOGGING and passes everything else.
    return firstFailure({
        {allTextsFit(s->callManagerName), CFGERR_SCCP_CM_NAME},
        {allAddresses(s->callManagerAddr), CFGERR_SCCP_CM_ADDR},
        {textFits(s->flbkName), CFGERR_SCCP_FLBK_NAME},
        {validate_ip(s->flbkAddr), CFGERR_SCCP_FLBK_ADDR},
        {validate_int(s->flbkOption, 0, 2), CFGERR_SCCP_FLBK_OPTION},
        {textFits(s->mlppIndication), CFGERR_SCCP_MLPP_INDICATION},
        {textFits(s->preemption), CFGERR_SCCP_PREEMPTION},
        {validate_int(s->dscpCallControl, 0, 255), CFGERR_SCCP_DSCP_CALL_CONTROL},
        {validate_int(s->dscpConfig, 0, 255), CFGERR_SCCP_DSCP_CONFIG},
        {validate_int(s->dscpServices, 0, 255), CFGERR_SCCP_DSCP_SERVICES},
        {textFits(s->loadInfo), CFGERR_SCCP_LOAD_INFO},
        {validate_boolean(s->garpEnabled), CFGERR_SCCP_GARP},
        {validate_boolean(s->advertiseG722), CFGERR_SCCP_ADVERTISE_G722},
        {validate_boolean(s->autoLineSelect), CFGERR_SCCP_AUTO_LINE_SELECT},
        {validate_int(s->blfLogging, 2, 3), CFGERR_SCCP_BLF_LOGGING},
        {validate_int(s->webAccess, 0, 2), CFGERR_SCCP_WEB_ACCESS},
        {validate_int(s->phonebookWebAccess, 0, 3), CFGERR_SCCP_PHONEBOOK_WEB_ACCESS},
        {validate_int(s->sendKeyAction, 0, 1), CFGERR_SCCP_SEND_KEY_ACTION},
        {validate_boolean(s->adminPasswordTagExists), CFGERR_SCCP_ADMIN_TAG_EXISTS},
        {validate_int(s->revertPriority, 0, 2), CFGERR_SCCP_REVERT_PRIORITY},
        {textFits(s->thumbButton1), CFGERR_SCCP_THUMB_BUTTON},
        {validate_int(s->appButtonTimer, 0, 5), CFGERR_SCCP_APP_BUTTON_TIMER},
        {validate_int(s->appButtonPriority, 0, 2), CFGERR_SCCP_APP_BUTTON_PRIORITY},
        {validate_int(s->outOfRangeAlert, 0, 4), CFGERR_SCCP_OUT_OF_RANGE_ALERT},
        {validate_int(s->powerOffWhenCharging, 0, 1), CFGERR_SCCP_POWER_OFF_CHARGING},
        {validate_int(s->g722Support, 0, 2), CFGERR_SCCP_G722_SUPPORT},
    });
}

int cfg_check_ui(const UISettings *s)
{
    // The locale and version texts are tested for length and printable characters only; whether
    // such a locale exists is not looked at.
    return firstFailure({
        {validate_boolean(s->backlightOn), CFGERR_UI_BACKLIGHT},
        {validate_boolean(s->settingsAccess), CFGERR_UI_SETTINGS_ACCESS},
        {validate_boolean(s->speakerDisabled), CFGERR_UI_SPEAKER_DISABLED},
        {validate_boolean(s->speakerHeadsetDisabled), CFGERR_UI_SPEAKER_HEADSET_DISABLED},
        {textFits(s->userLocale), CFGERR_UI_USER_LOCALE},
        {textFits(s->langCode), CFGERR_UI_LANG_CODE},
        {textFits(s->userLocaleVersion), CFGERR_UI_USER_LOCALE_VERSION},
        {textFits(s->userLocaleCharset), CFGERR_UI_USER_LOCALE_CHARSET},
        {textFits(s->networkLocale), CFGERR_UI_NETWORK_LOCALE},
        {textFits(s->networkLocaleVersion), CFGERR_UI_NETWORK_LOCALE_VERSION},
        {validate_boolean(s->dictEncoding), CFGERR_UI_DICT_ENCODING},
        {validate_boolean(s->newDictEncoding), CFGERR_UI_NEW_DICT_ENCODING},
        {allInRange(s->wlanProfileLock, 0, 2), CFGERR_UI_PROFILE_LOCK},
        {textFits(s->specialNumbers), CFGERR_UI_SPECIAL_NUMBERS},
    });
}

int cfg_check_url(const URLSettings *s)
{
    // validate_url receives a bare pointer and cannot deduce a width, so the width of servicesUrl
    // serves all eight URL fields. They must stay equally wide: with a narrower one, the check
    // could read on into the next field.
    const size_t max = fits(s->servicesUrl);
    // The numbers from CFGERR_URL_SERVICES to CFGERR_URL_SERVICES + 6 follow the order of these
    // entries, so a URL inserted in between shifts the meaning of those after it. idleTimeout has
    // no upper limit.
    return firstFailure({
        {validate_url(s->servicesUrl, max), CFGERR_URL_SERVICES},
        {validate_url(s->directoriesUrl, max), CFGERR_URL_SERVICES + 1},
        {validate_url(s->authenticationUrl, max), CFGERR_URL_SERVICES + 2},
        {validate_url(s->messagesUrl, max), CFGERR_URL_SERVICES + 3},
        {validate_url(s->proxyServerUrl, max), CFGERR_URL_SERVICES + 4},
        {validate_url(s->informationUrl, max), CFGERR_URL_SERVICES + 5},
        {validate_url(s->idleUrl, max), CFGERR_URL_SERVICES + 6},
        {validate_url(s->pttUrl, max), CFGERR_URL_PTT},
        {s->idleTimeout >= 0, CFGERR_URL_IDLE_TIMEOUT},
    });
}

int cfg_check_security(const SecuritySettings *s)
{
    // deviceSecurityMode starts at 1, so a zero-filled record fails on this first entry.
    return firstFailure({
        {validate_int(s->deviceSecurityMode, 1, 3), CFGERR_SEC_DEVICE_MODE},
        {validate_boolean(s->flbkIsSecure), CFGERR_SEC_FLBK_SECURE},
        {validate_int(s->zorvAuthMode, 0, 3), CFGERR_SEC_ZORV_AUTH_MODE},
        {textFits(s->zorvNodeName), CFGERR_SEC_ZORV_NODE_NAME},
        {validate_boolean(s->cfgEncrypted), CFGERR_SEC_CFG_ENCRYPTED},
        {validate_int(s->fipsMode, 0, 2), CFGERR_SEC_FIPS_MODE},
    });
}

int cfg_check_wavelink(const WavelinkSettings *s)
{
    // Pair i reports CFGERR_WAVELINK_PAIR_NAME + i or CFGERR_WAVELINK_PAIR_VALUE + i; a bad value
    // in pair[2] gives CFGERR_WAVELINK_PAIR_VALUE + 2. Each base therefore needs four consecutive
    // numbers of its own, and another pair would need two more entries here.
    const WavelinkPair *pair = s->provisioning;
    return firstFailure({
        {textFits(s->enablerVersion), CFGERR_WAVELINK_ENABLER_VERSION},
        {textFits(s->server), CFGERR_WAVELINK_SERVER},
        {validate_boolean(s->useAlternate), CFGERR_WAVELINK_USE_ALTERNATE},
        {textFits(s->altServer), CFGERR_WAVELINK_ALT_SERVER},
        {validate_boolean(s->enabled), CFGERR_WAVELINK_ENABLED},
        {textFits(pair[0].name), CFGERR_WAVELINK_PAIR_NAME},
        {textFits(pair[0].value), CFGERR_WAVELINK_PAIR_VALUE},
        {textFits(pair[1].name), CFGERR_WAVELINK_PAIR_NAME + 1},
        {textFits(pair[1].value), CFGERR_WAVELINK_PAIR_VALUE + 1},
        {textFits(pair[2].name), CFGERR_WAVELINK_PAIR_NAME + 2},
        {textFits(pair[2].value), CFGERR_WAVELINK_PAIR_VALUE + 2},
        {textFits(pair[3].name), CFGERR_WAVELINK_PAIR_NAME + 3},
        {textFits(pair[3].value), CFGERR_WAVELINK_PAIR_VALUE + 3},
    });
}

int cfg_check_wlan_profile(const WlanProfile *p)
{
    // Each field is judged alone: no check ties authMode to the credentials it would use.
    // minPhyRate is only held between its limits, so 7000000 passes, while 0 fails.
    return firstFailure({
        {validate_boolean(p->enabled), CFGERR_WLAN_ENABLED},
        {validate_int(p->wlanMode, 0, 5), CFGERR_WLAN_MODE},
        {textFits(p->ssid), CFGERR_WLAN_SSID},
        {validate_int(p->voicePsp, 0, 4), CFGERR_WLAN_VOICE_PSP},
        {validate_int(p->minPhyRate, 1000000, 54000000), CFGERR_WLAN_MIN_PHY_RATE},
        {surplusBandwidthInRange(p->surplusBandwidth), CFGERR_WLAN_SURPLUS_BANDWIDTH},
        {validate_int(p->authMode, 0, 8), CFGERR_WLAN_AUTH_MODE},
        {textFits(p->userName), CFGERR_WLAN_USER_NAME},
        {textFits(p->password), CFGERR_WLAN_PASSWORD},
        {textFits(p->passPhrase), CFGERR_WLAN_PASS_PHRASE},
        {validate_int(p->keyStyle, 0, 1), CFGERR_WLAN_KEY_STYLE},
        {validate_int(p->txKey, 0, 3), CFGERR_WLAN_TX_KEY},
        {textFits(p->certPath), CFGERR_WLAN_CERT_PATH},
        {validate_int(p->certSource, 0, 3), CFGERR_WLAN_CERT_SOURCE},
        {validate_int(p->scanMode, 0, 2), CFGERR_WLAN_SCAN_MODE},
        {validate_boolean(uint32_t(p->restrictDataRate)), CFGERR_WLAN_RESTRICT_DATA_RATE},
        {validate_boolean(p->validateServerCert), CFGERR_WLAN_VALIDATE_SERVER_CERT},
    });
}

int cfg_check_service(const ServiceEntry *e)
{
    // The url is checked as plain text, not with validate_url, so an entry may use any scheme or
    // none. The numbers are the same for every entry, which is why cfg_check_services logs the
    // index.
    return firstFailure({
        {validate_int(e->category, 0, 32), CFGERR_SVC_CATEGORY},
        {validate_int(e->type, 0, 32), CFGERR_SVC_TYPE},
        {textFits(e->displayName), CFGERR_SVC_DISPLAY_NAME},
        {textFits(e->name), CFGERR_SVC_NAME},
        {textFits(e->url), CFGERR_SVC_URL},
        {textFits(e->vendor), CFGERR_SVC_VENDOR},
        {textFits(e->version), CFGERR_SVC_VERSION},
        {textFits(e->serviceId), CFGERR_SVC_ID},
    });
}

int cfg_check_services(const ServicesSettings *s)
{
    // Kept apart from the entries because a list is evaluated whole: the count has to be known
    // good before any entry is touched.
    int failed = firstFailure({
        {validate_int(s->provisioning, 0, 10), CFGERR_SVC_PROVISIONING},
        {validate_int(s->pkiAuthForHttps, 0, 10), CFGERR_SVC_PKI_AUTH},
        {validate_int(s->numServices, 0, KYRU_MAX_SERVICES), CFGERR_SVC_COUNT},
    });
    if (failed)
        return failed;
    // The count passed its range, so the loop stays inside the 32 entries.
    for (int i = 0; i < s->numServices; i++) {
        // Only the first numServices entries are examined; leftovers behind them cannot fail the
        // record. The entry's check has already stored its number in cfg_errno, so it is just
        // passed on.
        failed = cfg_check_service(&s->service[i]);
        if (failed) {
            kyru_syslog(LOG_ERR, "Error validating service[%d]", i);
            return failed;
        }
    }
    return CFGERR_SUCCESS;
}

extern "C" {
// The public forms turn the result round: a check's 0 becomes 1 for valid, and any failure number
// becomes 0, with the number itself left in cfg_errno. None of them tests the record pointer, so
// it must not be null.
KYRU_API int validate_misc_settings(const MiscSettings *s) { return cfg_check_misc(s) == CFGERR_SUCCESS; }
KYRU_API int validate_network_profile(const NetworkProfile *p) { return cfg_check_network_profile(p) == CFGERR_SUCCESS; }
KYRU_API int validate_usb_settings(const USBSettings *s) { return cfg_check_usb(s) == CFGERR_SUCCESS; }
KYRU_API int validate_gmode_settings(const GlobalModeSettings *s) { return cfg_check_gmode(s) == CFGERR_SUCCESS; }
KYRU_API int validate_syslog_settings(const SyslogSettings *s) { return cfg_check_syslog(s) == CFGERR_SUCCESS; }
KYRU_API int validate_sccp_settings(const SCCPSettings *s) { return cfg_check_sccp(s) == CFGERR_SUCCESS; }
KYRU_API int validate_ui_settings(const UISettings *s) { return cfg_check_ui(s) == CFGERR_SUCCESS; }
KYRU_API int validate_url_settings(const URLSettings *s) { return cfg_check_url(s) == CFGERR_SUCCESS; }
KYRU_API int validate_security_settings(const SecuritySettings *s) { return cfg_check_security(s) == CFGERR_SUCCESS; }
KYRU_API int validate_wavelink_settings(const WavelinkSettings *s) { return cfg_check_wavelink(s) == CFGERR_SUCCESS; }
KYRU_API int validate_wlan_profile(const WlanProfile *p) { return cfg_check_wlan_profile(p) == CFGERR_SUCCESS; }
KYRU_API int validate_services_settings(const ServicesSettings *s) { return cfg_check_services(s) == CFGERR_SUCCESS; }
KYRU_API int validate_service(const ServiceEntry *e) { return cfg_check_service(e) == CFGERR_SUCCESS; }
}
