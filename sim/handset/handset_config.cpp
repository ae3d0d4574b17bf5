/*
 * `handset config`: reads and changes the handset's settings from outside, through the library's
 * own getters and setters, so a change is compared, validated, stored and announced exactly as
 * when a handset process makes it.
 *
 *   handset config get                      the groups
 *   handset config get GROUP [FIELD]        every field of the group, or one field's value
 *   handset config set GROUP FIELD VALUE    changes one field and stores the group's record
 *
 * The configuration block lives in the running handset's private IPC namespace: the tool joins it
 * (and, when the sandbox has one, its user namespace) before it reaches the block. Exit status 0
 * done, 1 the block or the setter failed, 2 a wrong group, field or value.
 */
#include "sim/handset/handset_config.h"
#include "sim/handset/handset_tool.h"
#include "kyru/cfgblock.h"
#include "kyru/profiles.h"
#include "kyru/status.h"

#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <string>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>
#include <vector>

namespace {

/* ---- Fields of the settings records ---- */

#define MISC(m, k) CF_FIELD(MiscSettings, m, k)
// CF_TEXTF leaves secret false, so adminPassword is written out in full to set it. Its size of 64
// is typed by hand and must match the member: storeValue clears that many bytes from the offset,
// and a larger number would run into the next setting.
const ConfigField kMiscFields[] = {
    CF_TEXTF(MiscSettings, greeting),
    CF_TEXTF(MiscSettings, welcome),
    MISC(languageChoice, CF_I32),
    MISC(vqnEnabled, CF_I32),
    {"adminPassword", offsetof(MiscSettings, adminPassword), CF_TEXT, 64, 1, 0, 0, true, nullptr},
    MISC(networkLedEnabled, CF_I32),
    MISC(promptMode, CF_I32),
    MISC(mwiEnabled, CF_I32),
    MISC(leftSoftKey, CF_I32),
    MISC(wlanCredentialPrompt, CF_I32),
};

#define SCCP(m, k) CF_FIELD(SCCPSettings, m, k)
// For repeated fields the last numbers are size, count and stride. callManagerAddr.2 lies 2 * 4 =
// 8 bytes past callManagerAddr.0, while the names are 128 bytes apart and hold at most 127
// characters each.
const ConfigField kSccpFields[] = {
    {"callManagerName.#", offsetof(SCCPSettings, callManagerName), CF_TEXT, 128, 5, 128, 0, false, nullptr},
    {"callManagerAddr.#", offsetof(SCCPSettings, callManagerAddr), CF_IP, 4, 5, 4, 0, false, nullptr},
    CF_TEXTF(SCCPSettings, flbkName),
    SCCP(flbkAddr, CF_IP),
    SCCP(flbkOption, CF_I32),
    CF_TEXTF(SCCPSettings, mlppIndication),
    CF_TEXTF(SCCPSettings, preemption),
    SCCP(dscpCallControl, CF_I32),
    SCCP(dscpConfig, CF_I32),
    SCCP(dscpServices, CF_I32),
    CF_TEXTF(SCCPSettings, loadInfo),
    SCCP(garpEnabled, CF_I32),
    SCCP(webAccess, CF_I32),
    SCCP(adminPasswordTagExists, CF_I32),
    SCCP(revertPriority, CF_I32),
    CF_TEXTF(SCCPSettings, thumbButton1),
    SCCP(sendKeyAction, CF_I32),
    SCCP(customisation, CF_I32),
    SCCP(phonebookWebAccess, CF_I32),
    SCCP(advertiseG722, CF_I32),
    SCCP(blfLogging, CF_U16),
    SCCP(appButtonTimer, CF_I32),
    SCCP(appButtonPriority, CF_I32),
    SCCP(outOfRangeAlert, CF_I32),
    SCCP(powerOffWhenCharging, CF_I32),
    SCCP(g722Support, CF_I32),
    SCCP(autoLineSelect, CF_I32),
};

#define SYSLOG(m, k) CF_FIELD(SyslogSettings, m, k)
// The kind, not the size column, decides how many bytes a number takes, so each CF_U16 here must
// sit on a 16-bit member; CF_I32 would read and overwrite its neighbour too. The stride of 2 puts
// traceLevel.3 six bytes past traceLevel.0.
const ConfigField kSyslogFields[] = {
    {"traceLevel.#", offsetof(SyslogSettings, traceLevel), CF_U16, 2, KYRU_SYSLOG_MODULES, 2, 0, false, nullptr},
    SYSLOG(fileSize, CF_U16),
    SYSLOG(numFiles, CF_U16),
    SYSLOG(destination, CF_U16),
    SYSLOG(remoteAddr, CF_IP),
    SYSLOG(kernelLevel, CF_U16),
    SYSLOG(kernelConsoleLevel, CF_U16),
    CF_TEXTF(SyslogSettings, filePath),
};

#define UI(m, k) CF_FIELD(UISettings, m, k)
const ConfigField kUiFields[] = {
    UI(backlightOn, CF_I32),
    UI(handsetMode, CF_I32),
    UI(settingsAccess, CF_I32),
    UI(speakerDisabled, CF_I32),
    UI(speakerHeadsetDisabled, CF_I32),
    CF_TEXTF(UISettings, userLocale),
    CF_TEXTF(UISettings, langCode),
    CF_TEXTF(UISettings, userLocaleVersion),
    CF_TEXTF(UISettings, userLocaleCharset),
    CF_TEXTF(UISettings, networkLocale),
    CF_TEXTF(UISettings, networkLocaleVersion),
    UI(dictEncoding, CF_I32),
    UI(newDictEncoding, CF_I32),
    {"wlanProfileLock.#", offsetof(UISettings, wlanProfileLock), CF_I32, 4, 4, 4, 0, false, nullptr},
    CF_TEXTF(UISettings, specialNumbers),
    CF_TEXTF(UISettings, powerDays),
    CF_TEXTF(UISettings, powerOnTime),
    CF_TEXTF(UISettings, powerOnDuration),
    CF_TEXTF(UISettings, powerIdleTime),
};

const ConfigField kUrlFields[] = {
    CF_TEXTF(URLSettings, servicesUrl),    CF_TEXTF(URLSettings, directoriesUrl),
    CF_TEXTF(URLSettings, authenticationUrl), CF_TEXTF(URLSettings, messagesUrl),
    CF_TEXTF(URLSettings, proxyServerUrl), CF_TEXTF(URLSettings, informationUrl),
    CF_TEXTF(URLSettings, idleUrl),        CF_FIELD(URLSettings, idleTimeout, CF_I32),
    CF_TEXTF(URLSettings, pttUrl),
};

#define SEC(m, k) CF_FIELD(SecuritySettings, m, k)
const ConfigField kSecurityFields[] = {
    SEC(deviceSecurityMode, CF_I32), SEC(flbkIsSecure, CF_I32), SEC(zorvAuthMode, CF_I32),
    SEC(zorvPort, CF_I32),           CF_TEXTF(SecuritySettings, zorvNodeName),
    SEC(cfgEncrypted, CF_I32),       SEC(fipsMode, CF_I32),
};

const ConfigField kUsbFields[] = {
    CF_FIELD(USBSettings, staticAddress, CF_I32),
    CF_FIELD(USBSettings, ipAddr, CF_IP),
    CF_FIELD(USBSettings, subnetMask, CF_IP),
    {"gateway.#", offsetof(USBSettings, gateway), CF_IP, 4, 5, 4, 0, false, nullptr},
    {"dns.#", offsetof(USBSettings, dns), CF_IP, 4, 8, 4, 0, false, nullptr},
};

#define GM(m, k) CF_FIELD(GlobalModeSettings, m, k)
// This record mixes 8, 16 and 32-bit members, and the kind also sets the accepted range:
// customBackground takes 0 to 255, brightness 0 to 65535, and anyKeyAnswer any signed 32-bit
// number.
const ConfigField kGlobalModeFields[] = {
    GM(speakerVolume, CF_U16),
    GM(handsetVolume, CF_U16),
    GM(headsetVolume, CF_U16),
    GM(btHeadsetVolume, CF_U16),
    GM(dockSpeakerVolume, CF_U16),
    GM(dockRingVolume, CF_U16),
    GM(keyTone, CF_U16),
    GM(brightness, CF_U16),
    GM(screenSaverTimeout, CF_U16),
    GM(autoLockTimeout, CF_U16),
    GM(anyKeyAnswer, CF_I32),
    {"ringName.#", offsetof(GlobalModeSettings, ringName), CF_TEXT, 32, KYRU_RING_NAMES, 32, 0, false, nullptr},
    GM(ringerVolume, CF_U16),
    GM(vibrateMode, CF_U16),
    GM(silentMode, CF_U16),
    GM(ledIndicatorOff, CF_U16),
    GM(ringOutput, CF_U16),
    GM(onOffOption, CF_I32),
    GM(headsetRing, CF_U8),
    GM(customBackground, CF_U8),
    GM(backgroundMode, CF_U8),
    GM(defaultAudioPath, CF_U8),
    GM(headsetRingerVolume, CF_U16),
};

// The two provisioning rows walk the same array of WavelinkPair. Each starts at its own member
// within the first pair and steps by the size of a whole pair, so provisioning.2.value lies at the
// array's offset plus two pairs plus the offset of value.
const ConfigField kWavelinkFields[] = {
    CF_FIELD(WavelinkSettings, enabled, CF_I32),
    CF_TEXTF(WavelinkSettings, server),
    CF_FIELD(WavelinkSettings, useAlternate, CF_I32),
    CF_TEXTF(WavelinkSettings, altServer),
    CF_TEXTF(WavelinkSettings, enablerVersion),
    {"provisioning.#.name", offsetof(WavelinkSettings, provisioning) + offsetof(WavelinkPair, name), CF_TEXT, 100, 4,
     sizeof(WavelinkPair), 0, false, nullptr},
    {"provisioning.#.value", offsetof(WavelinkSettings, provisioning) + offsetof(WavelinkPair, value), CF_TEXT, 100, 4,
     sizeof(WavelinkPair), 0, false, nullptr},
};

// The member name is joined into the field name, so SERVICE(url, CF_TEXT, 255) yields
// "service.#.url". The text size n is given by hand and must agree with the member of
// ServiceEntry; the stride is the whole entry.
#define SERVICE(m, k, n)                                                                                      \
    {"service.#." #m, offsetof(ServicesSettings, service) + offsetof(ServiceEntry, m), k, n, KYRU_MAX_SERVICES, \
     sizeof(ServiceEntry), 0, false, nullptr}
// All KYRU_MAX_SERVICES entries are listed and can be changed whatever numServices holds.
// storeValue writes only the named field, so filling in an entry does not itself alter numServices
// in the record.
const ConfigField kServicesFields[] = {
    CF_FIELD(ServicesSettings, provisioning, CF_I32),
    CF_FIELD(ServicesSettings, pkiAuthForHttps, CF_I32),
    CF_FIELD(ServicesSettings, numServices, CF_I32),
    SERVICE(type, CF_I32, 4),
    SERVICE(category, CF_I32, 4),
    SERVICE(displayName, CF_TEXT, 255),
    SERVICE(name, CF_TEXT, 255),
    SERVICE(url, CF_TEXT, 255),
    SERVICE(vendor, CF_TEXT, 255),
    SERVICE(version, CF_TEXT, 25),
    SERVICE(serviceId, CF_TEXT, 255),
};

/* ---- Status fields: each is stored through its own status setter ---- */

int32_t wordAt(const uint8_t *record, size_t offset)
{
    // The record is a plain byte buffer, so the word is copied out; that needs no alignment at the
    // offset.
    int32_t v;
    memcpy(&v, record + offset, sizeof v);
    return v;
}

// The status setter is a template argument because a table row holds a plain ConfigApply pointer
// with nowhere to keep one. Only the chosen word goes to the setter, whose result is returned as
// is, with 1 meaning stored.
template <int (*Set)(int)> int applyWord(const uint8_t *record, const ConfigField &f, int index)
{
    return Set(wordAt(record, f.offset + size_t(index) * f.stride));
}

// storeValue has already changed the bit in the record's word, and this takes it back out as 0 or
// 1. With mask 0x08 and a word of 0x0A the setter receives 1, not 8. The index is ignored because
// the bit fields do not repeat.
template <int (*Set)(int)> int applyBit(const uint8_t *record, const ConfigField &f, int)
{
    return Set((uint32_t(wordAt(record, f.offset)) & f.mask) ? 1 : 0);
}

// Hands over the profile number with null details and a count of 0, unlike applyProfileDetails,
// which sends both.
int applySelectedProfile(const uint8_t *record, const ConfigField &, int)
{
    return setSelectedProfileStatus(wordAt(record, offsetof(StatusInfo, selectedProfile)), nullptr, 0);
}

// The setter takes the details together with a profile number, so changing one profileDetails.#
// sends the entire array, the other words as they were read, along with the selected profile from
// the same record.
int applyProfileDetails(const uint8_t *record, const ConfigField &, int)
{
    int32_t details[KYRU_PROFILE_DETAIL_WORDS];
    memcpy(details, record + offsetof(StatusInfo, profileDetails), sizeof details);
    return setSelectedProfileStatus(wordAt(record, offsetof(StatusInfo, selectedProfile)), details,
                                    KYRU_PROFILE_DETAIL_WORDS);
}

// setTftpStatus takes the full set of words, so the index is not used: the changed word is already
// in place and the rest go back as read.
int applyTftp(const uint8_t *record, const ConfigField &, int)
{
    int32_t words[KYRU_TFTP_STATUS_WORDS];
    memcpy(words, record + offsetof(StatusInfo, tftpStatus), sizeof words);
    return setTftpStatus(words);
}

// The setter wants a StatusInfo rather than one value, so the bytes are copied into a real object
// first. It therefore sees the complete status as read, with loadServer changed.
int applyLoadServer(const uint8_t *record, const ConfigField &, int)
{
    StatusInfo status;
    memcpy(&status, record, sizeof status);
    return setLoadServerStatus(&status);
}

// Both words are sent as one pair whichever of the two was changed, so the other keeps the value
// just read.
int applyStatusPair(const uint8_t *record, const ConfigField &, int)
{
    int32_t pair[2];
    memcpy(pair, record + offsetof(StatusInfo, statusPair), sizeof pair);
    return setStatus(0, CFGEV_STATUS_PAIR, pair, 2);
}

// The buffer is one byte longer than the field and starts zeroed, so the name ends in a NUL even
// if the stored field is full to its last byte.
int applyApName(const uint8_t *record, const ConfigField &, int)
{
    char name[sizeof(StatusInfo::apName) + 1] = {};
    memcpy(name, record + offsetof(StatusInfo, apName), sizeof(StatusInfo::apName));
    return setAPNameStatus(name);
}

// One LED's two words are stored by one call. Setting ledFirst.2 also sends ledSecond.2 as read,
// and the other way round, which is why both rows share this function and it does not look at the
// field.
int applyLed(const uint8_t *record, const ConfigField &, int index)
{
    return setLEDStatusInfo(index, wordAt(record, offsetof(StatusInfo, ledFirst) + 4 * size_t(index)),
                            wordAt(record, offsetof(StatusInfo, ledSecond) + 4 * size_t(index)));
}

#define STATUS_WORD(m, setter) \
    {#m, offsetof(StatusInfo, m), CF_I32, 4, 1, 0, 0, false, applyWord<setter>}
// Several of these rows share one word's offset and differ only in mask and setter, so the field
// name is given apart from the member name.
#define STATUS_BIT(name, word, bit, setter) \
    {name, offsetof(StatusInfo, word), CF_BIT, 4, 1, 0, bit, false, applyBit<setter>}
// The status group has no setter for the whole record, so a row without an apply function is read
// only. That holds for flags and dpmDisable, whose bits are changed through the rows beneath them.
// A flags value of 0x0a, for instance, lists rtpOut and vad as 1 and the other three bits as 0.
const ConfigField kStatusFields[] = {
    {"tftpStatus.#", offsetof(StatusInfo, tftpStatus), CF_I32, 4, KYRU_TFTP_STATUS_WORDS, 4, 0, false, applyTftp},
    {"selectedProfile", offsetof(StatusInfo, selectedProfile), CF_I32, 4, 1, 0, 0, false, applySelectedProfile},
    {"flags", offsetof(StatusInfo, flags), CF_HEX32, 4, 1, 0, 0, false, nullptr},
    STATUS_BIT("callActive", flags, 0x01, setCallStateStatus),
    STATUS_BIT("rtpOut", flags, 0x02, setRTPOutStatus),
    STATUS_BIT("rtpIn", flags, 0x04, setRTPInStatus),
    STATUS_BIT("vad", flags, 0x08, setVADStatus),
    STATUS_BIT("multicast", flags, 0x10, setMulticastStatus),
    STATUS_WORD(rtpStreams, setRTPStreamsStatus),
    STATUS_WORD(dspChannels, setDSPChannelsStatus),
    STATUS_WORD(uiActive, setUIActiveStatus),
    STATUS_WORD(tosValue, setTOSValueStatus),
    STATUS_WORD(dspActive, setDSPActiveStatus),
    {"dpmDisable", offsetof(StatusInfo, dpmDisable), CF_HEX32, 4, 1, 0, 0, false, nullptr},
    STATUS_BIT("certGeneration", dpmDisable, KYRU_DPM_CERT_GENERATION, setCertGenerationStatus),
    STATUS_BIT("firmwareUpdate", dpmDisable, KYRU_DPM_FIRMWARE_UPDATE, setFirmwareUpdateStatus),
    STATUS_BIT("dpmInit", dpmDisable, KYRU_DPM_INIT, setDPMInitStatus),
    STATUS_BIT("dpmPacProvision", dpmDisable, KYRU_DPM_PAC_PROVISION, setDPMPACProvisionStatus),
    {"loadServer", offsetof(StatusInfo, loadServer), CF_U32, 4, 1, 0, 0, false, applyLoadServer},
    {"statusPair.#", offsetof(StatusInfo, statusPair), CF_I32, 4, 2, 4, 0, false, applyStatusPair},
    {"profileDetails.#", offsetof(StatusInfo, profileDetails), CF_I32, 4, KYRU_PROFILE_DETAIL_WORDS, 4, 0, false,
     applyProfileDetails},
    STATUS_WORD(dtimPeriod, setDTIMPeriodStatus),
    {"apName", offsetof(StatusInfo, apName), CF_TEXT, sizeof(StatusInfo::apName), 1, 0, 0, false, applyApName},
    STATUS_WORD(preserveSyslog, setPreserveSyslogStatus),
    STATUS_WORD(signalStrength, setSignalStrengthStatus),
    STATUS_WORD(cfgDecryptStatus, setCfgDecryptStatus),
    {"ledFirst.#", offsetof(StatusInfo, ledFirst), CF_I32, 4, KYRU_LED_STATUS_ENTRIES, 4, 0, false, applyLed},
    {"ledSecond.#", offsetof(StatusInfo, ledSecond), CF_I32, 4, KYRU_LED_STATUS_ENTRIES, 4, 0, false, applyLed},
    STATUS_WORD(tryRoaming, setTryRoamingStatus),
};

/* ---- Manufacturing data (read only) and the profiles ---- */

const ConfigField kMfgInfoFields[] = {
    CF_TEXTF(MfgInfo, productId),
    CF_FIELD(MfgInfo, cfgFlags, CF_HEX32),
    CF_TEXTF(MfgInfo, serialNumber),
    CF_TEXTF(MfgInfo, rndisAddr),
};

// Neither these fields nor their group have anything to store through, so settable refuses each of
// them and the group is listed as read only.
const ConfigField kMfgVarFields[] = {
    CF_FIELD(MfgVar, presence, CF_HEX32),
    CF_FIELD(MfgVar, mac, CF_MAC),
    {"value.#", offsetof(MfgVar, values), CF_I32, 4, 6, 4, 0, false, nullptr},
    CF_TEXTF(MfgVar, text),
};

#define WLAN(m, k) CF_FIELD(WlanProfile, m, k)
// The rows with true in the secret column are the user name, password, pass phrase and WEP keys;
// showGroup prints a notice in place of their values. They are written out because the WLAN macro
// leaves secret false, so a new credential needs the long form as well.
const ConfigField kWlanProfileFields[] = {
    WLAN(profileNumber, CF_I32),
    WLAN(enabled, CF_U8),
    CF_TEXTF(WlanProfile, ssid),
    WLAN(wlanMode, CF_I32),
    WLAN(scanMode, CF_I32),
    WLAN(voicePsp, CF_I32),
    WLAN(restrictDataRate, CF_I32),
    WLAN(minPhyRate, CF_I32),
    WLAN(surplusBandwidth, CF_FLOAT),
    WLAN(validateServerCert, CF_U8),
    WLAN(authMode, CF_I32),
    {"userName", offsetof(WlanProfile, userName), CF_TEXT, 64, 1, 0, 0, true, nullptr},
    {"password", offsetof(WlanProfile, password), CF_TEXT, 64, 1, 0, 0, true, nullptr},
    {"passPhrase", offsetof(WlanProfile, passPhrase), CF_TEXT, 64, 1, 0, 0, true, nullptr},
    WLAN(keyStyle, CF_I32),
    WLAN(txKey, CF_I32),
    {"wepKeyLength.#", offsetof(WlanProfile, wepKeyLength), CF_I32, 4, 4, 4, 0, false, nullptr},
    {"wepKey.#", offsetof(WlanProfile, wepKey), CF_TEXT, 32, 4, 32, 0, true, nullptr},
    WLAN(regDomain24, CF_I32),
    WLAN(regDomain5, CF_I32),
    CF_TEXTF(WlanProfile, certPath),
    CF_TEXTF(WlanProfile, keyPath),
    WLAN(certSource, CF_I32),
};

#define NETPROF(m, k) CF_FIELD(NetworkProfile, m, k)
const ConfigField kNetworkProfileFields[] = {
    NETPROF(dhcp, CF_I32),
    NETPROF(useAltTftp, CF_I32),
    NETPROF(modifiable, CF_I32),
    NETPROF(ipAddr, CF_IP),
    NETPROF(subnetMask, CF_IP),
    {"gateway.#", offsetof(NetworkProfile, gateway), CF_IP, 4, 5, 4, 0, false, nullptr},
    {"altTftp.#", offsetof(NetworkProfile, altTftp), CF_IP, 4, 2, 4, 0, false, nullptr},
    {"dns.#", offsetof(NetworkProfile, dns), CF_IP, 4, 8, 4, 0, false, nullptr},
    CF_TEXTF(NetworkProfile, domainName),
};

// ConfigGroup's get and set take only a record, so the profile index is built into the function.
// Group wlanprofile2 points at getWlanProfileAt<2> and setWlanProfileAt<2>, and the four groups
// share one field table.
template <int Index> int getWlanProfileAt(void *record)
{
    return getWlanProfileNew(static_cast<WlanProfile *>(record), nullptr, Index);
}
template <int Index> int setWlanProfileAt(const void *record)
{
    WlanProfile profile; // the setter completes its record as the WLAN library receives it
    memcpy(&profile, record, sizeof profile);
    return setWlanProfileNew(&profile, nullptr, Index);
}
template <int Index> int getNetworkProfileAt(void *record)
{
    return getNetworkProfile(static_cast<NetworkProfile *>(record), Index);
}
template <int Index> int setNetworkProfileAt(const void *record)
{
    return setNetworkProfile(static_cast<const NetworkProfile *>(record), Index);
}

/* The four profile names, each stored by itself. */
const size_t kNameField = KYRU_PROFILE_NAME_FIELD;
// Builds a record that exists only in this tool: the names laid end to end, kNameField bytes
// apart, so name.2 starts at 2 * kNameField. One name that cannot be read fails the whole group.
int getProfileNames(void *record)
{
    char *names = static_cast<char *>(record);
    for (int i = 0; i < KYRU_WLAN_PROFILES; i++)
        if (getProfileName(names + size_t(i) * kNameField, i) != 1)
            return 0;
    return 1;
}
// Stores only the name at index and leaves the other profiles alone. The extra zeroed byte ends
// the copy even when the name fills its field.
int applyProfileName(const uint8_t *record, const ConfigField &f, int index)
{
    char name[KYRU_PROFILE_NAME_FIELD + 1] = {};
    memcpy(name, record + f.offset + size_t(index) * f.stride, kNameField);
    return setProfileName(name, index);
}
// The offset is 0 because the record has no struct behind it. Size, stride and the group's size
// all have to follow the layout getProfileNames writes.
const ConfigField kProfileNameFields[] = {
    {"name.#", 0, CF_TEXT, kNameField, KYRU_WLAN_PROFILES, kNameField, 0, false, applyProfileName},
};

// The USB record as stored: its getter puts the DHCP lease over the addresses (and fails without
// a lease file), which a change written back would store in place of the configured ones.
int getStoredUsb(void *record) { return getCfgData(record, 0, CFG_USB, 0); }

int getMfgInfoRecord(void *record) { return getMfgInfo(static_cast<MfgInfo *>(record)); }
int getMfgVarRecord(void *record) { return getMfgVar(static_cast<MfgVar *>(record)); }

// Expands to two initialisers, the table and its length, which fill the last two members of a
// ConfigGroup. It needs the array itself; given a pointer, the division would yield a wrong count.
#define FIELDS(table) table, sizeof table / sizeof table[0]
// The size and both casts come from the same T, so the buffer readRecord allocates is as large as
// the struct the getter fills. The field table is not tied to T by the compiler and has to be
// matched by hand.
#define SETTINGS_GROUP(name, T, table, getter, setter) \
    {name, sizeof(T), configGetAs<T, getter>, configSetAs<T, setter>, FIELDS(table)}
#define WLAN_PROFILE_GROUP(n)                                                                   \
    {"wlanprofile" #n, sizeof(WlanProfile), getWlanProfileAt<n>, setWlanProfileAt<n>, \
     FIELDS(kWlanProfileFields)}
#define NETWORK_PROFILE_GROUP(n)                                                                   \
    {"netprofile" #n, sizeof(NetworkProfile), getNetworkProfileAt<n>, setNetworkProfileAt<n>, \
     FIELDS(kNetworkProfileFields)}
// The order here is the order of the listing. A null setter does not by itself make a group read
// only: status and wlanname are changed through their fields' apply functions, while mfginfo and
// mfgvar have neither.
const ConfigGroup kGroups[] = {
    SETTINGS_GROUP("misc", MiscSettings, kMiscFields, getMiscSettings, setMiscSettings),
    SETTINGS_GROUP("sccp", SCCPSettings, kSccpFields, getSCCPSettings, setSCCPSettings),
    SETTINGS_GROUP("syslog", SyslogSettings, kSyslogFields, getSyslogSettings, setSyslogSettings),
    SETTINGS_GROUP("ui", UISettings, kUiFields, getUISettings, setUISettings),
    SETTINGS_GROUP("url", URLSettings, kUrlFields, getURLSettings, setURLSettings),
    SETTINGS_GROUP("security", SecuritySettings, kSecurityFields, getSecuritySettings, setSecuritySettings),
    {"usb", sizeof(USBSettings), getStoredUsb, configSetAs<USBSettings, setUSBSettings>, FIELDS(kUsbFields)},
    SETTINGS_GROUP("globalmode", GlobalModeSettings, kGlobalModeFields, getGlobalModeSettings,
                   setGlobalModeSettings),
    SETTINGS_GROUP("wavelink", WavelinkSettings, kWavelinkFields, getWavelinkSettings, setWavelinkSettings),
    SETTINGS_GROUP("services", ServicesSettings, kServicesFields, getServicesSettings, setServicesSettings),
    {"status", sizeof(StatusInfo), configGetAs<StatusInfo, getStatusInfo>, nullptr, FIELDS(kStatusFields)},
    {"mfginfo", sizeof(MfgInfo), getMfgInfoRecord, nullptr, FIELDS(kMfgInfoFields)},
    {"mfgvar", sizeof(MfgVar), getMfgVarRecord, nullptr, FIELDS(kMfgVarFields)},
    {"wlanname", KYRU_WLAN_PROFILES * KYRU_PROFILE_NAME_FIELD, getProfileNames, nullptr, FIELDS(kProfileNameFields)},
    WLAN_PROFILE_GROUP(0),
    WLAN_PROFILE_GROUP(1),
    WLAN_PROFILE_GROUP(2),
    WLAN_PROFILE_GROUP(3),
    NETWORK_PROFILE_GROUP(0),
    NETWORK_PROFILE_GROUP(1),
    NETWORK_PROFILE_GROUP(2),
    NETWORK_PROFILE_GROUP(3),
};

// The vector holds pointers into the tables, not copies. findGroup hands such a pointer on after
// the vector is gone, so the array behind handset_model_groups has to outlive the command. Model
// groups come last.
std::vector<const ConfigGroup *> allGroups()
{
    std::vector<const ConfigGroup *> groups;
    for (const ConfigGroup &g : kGroups)
        groups.push_back(&g);
    size_t n = 0;
    const ConfigGroup *model = handset_model_groups(&n);
    for (size_t i = 0; i < n; i++)
        groups.push_back(&model[i]);
    return groups;
}

// The match is exact and case-sensitive, and the first one wins, so a model group named like a
// common one could not be reached.
const ConfigGroup *findGroup(const std::string &name)
{
    for (const ConfigGroup *g : allGroups())
        if (name == g->name)
            return g;
    return nullptr;
}

// Counts of 0 and 1 both mean a single field, so a row that leaves the count at 0 is still listed
// and found once.
int repeats(const ConfigField &f) { return f.count > 1 ? f.count : 1; }

// Only the first "#" is replaced: "provisioning.#.name" with index 2 becomes
// "provisioning.2.name". A name without one comes back unchanged.
std::string fieldName(const ConfigField &f, int index)
{
    std::string name = f.name;
    size_t hash = name.find('#');
    if (hash != std::string::npos)
        name.replace(hash, 1, std::to_string(index));
    return name;
}

// Builds each possible name and compares it whole instead of parsing an index out of the input. An
// index can thus only come from within the row's count: dns.7 is found, while dns.8 and dns.07 are
// not. On false, field and index are left untouched.
bool findField(const ConfigGroup &g, const std::string &name, const ConfigField **field, int *index)
{
    for (size_t i = 0; i < g.fieldCount; i++)
        for (int k = 0; k < repeats(g.fields[i]); k++)
            if (fieldName(g.fields[i], k) == name) {
                *field = &g.fields[i];
                *index = k;
                return true;
            }
    return false;
}

// Depends on the index staying below the row's count, which findField and showGroup see to; there
// is no bounds check here. Single fields have index 0, so their stride of 0 does not matter.
size_t fieldOffset(const ConfigField &f, int index) { return f.offset + size_t(index) * f.stride; }

/* ---- Values as text ---- */

std::string ipText(uint32_t address)
{
    char text[16];
    snprintf(text, sizeof text, "%u.%u.%u.%u", address >> 24, (address >> 16) & 0xFF, (address >> 8) & 0xFF,
             address & 0xFF);
    return text;
}

// A stored text may lack its NUL or hold control bytes: bounded by the field, and escaped.
std::string shownText(const uint8_t *p, size_t size)
{
    std::string out;
    char hex[5];
    // The size limit is tested before the byte is read, so a field filled to the end is not
    // overrun. The backslash is escaped too, as \x5C, which keeps a stored backslash distinct from
    // an escape. The escapes are for display only; storeValue takes its text literally.
    for (size_t i = 0; i < size && p[i]; i++) {
        if (p[i] >= 0x20 && p[i] < 0x7F && p[i] != '\\') {
            out += char(p[i]);
        } else {
            snprintf(hex, sizeof hex, "\\x%02X", p[i]);
            out += hex;
        }
    }
    return out;
}

std::string formatValue(const uint8_t *record, const ConfigField &f, int index)
{
    const uint8_t *p = record + fieldOffset(f, index);
    char text[64];
    uint32_t u32 = 0;
    // Four bytes are copied only for the 32-bit kinds. Doing it for each kind could read past the
    // record when a narrower field is its last member.
    if (f.kind == CF_I32 || f.kind == CF_U32 || f.kind == CF_HEX32 || f.kind == CF_BIT || f.kind == CF_IP)
        memcpy(&u32, p, sizeof u32);
    switch (f.kind) {
    case CF_I32:
        // The word was loaded unsigned; the cast restores the sign, so 0xFFFFFFFF prints as -1
        // here and as 4294967295 for CF_U32.
        return std::to_string(int32_t(u32));
    case CF_U32:
        return std::to_string(u32);
    case CF_HEX32:
        snprintf(text, sizeof text, "0x%x", u32);
        return text;
    case CF_BIT:
        return (u32 & f.mask) ? "1" : "0";
    case CF_U16: {
        uint16_t v;
        memcpy(&v, p, sizeof v);
        return std::to_string(v);
    }
    case CF_U8:
        return std::to_string(p[0]);
    case CF_TEXT:
        return shownText(p, f.size);
    case CF_IP:
        return ipText(u32);
    case CF_MAC:
        snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", p[0], p[1], p[2], p[3], p[4], p[5]);
        return text;
    case CF_FLOAT: {
        float v;
        memcpy(&v, p, sizeof v);
        // %g keeps six significant digits, so a stored 1.2345678 is shown as 1.23457; the text can
        // be rounder than the value in the record.
        snprintf(text, sizeof text, "%g", double(v));
        return text;
    }
    }
    return "";
}

bool parseInteger(const char *text, long long low, long long high, long long *value)
{
    // strtoll sets errno on overflow but does not clear it on success, so an older error would
    // otherwise reject a good number.
    errno = 0;
    char *end = nullptr;
    // Base 0 lets the prefix choose: 0x10 is 16 and 010 is 8. The test below rejects empty text
    // (end has not moved), trailing characters as in 12a, and numbers outside the caller's range.
    long long v = strtoll(text, &end, 0);
    if (errno || end == text || *end || v < low || v > high)
        return false;
    *value = v;
    return true;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Separators are skipped wherever they stand, so 001122334455 and 00:11:22:33:44:55 give the same
// six bytes. Bytes are written as they are read, so mac may be partly changed on failure; set then
// gives up before anything is stored.
bool parseMac(const char *text, uint8_t mac[6])
{
    int digits = 0;
    for (const char *p = text; *p; p++) {
        if (*p == ':' || *p == '-')
            continue;
        int d = hexDigit(*p);
        // The digit count is checked before the write, so a thirteenth digit is refused instead of
        // landing past mac[5].
        if (d < 0 || digits >= 12)
            return false;
        // The first digit of a pair replaces the byte and the second shifts it up: A then 5 gives
        // 0x0A, then 0xA5.
        mac[digits / 2] = uint8_t((digits % 2 ? mac[digits / 2] << 4 : 0) | d);
        digits++;
    }
    return digits == 12;
}

// Lets a rejecting case give its reason and return false in one statement.
bool refuse(std::string &why, const std::string &reason)
{
    why = reason;
    return false;
}

/* Writes the value into the record's field; false (with the reason) when it does not fit. */
bool storeValue(uint8_t *record, const ConfigField &f, int index, const char *text, std::string &why)
{
    // Only the caller's copy of the record changes here; nothing reaches the configuration block
    // until set calls the apply function or the setter.
    uint8_t *p = record + fieldOffset(f, index);
    long long v = 0;
    switch (f.kind) {
    case CF_I32:
        if (!parseInteger(text, INT32_MIN, INT32_MAX, &v))
            return refuse(why, "not a 32-bit number");
        {
            int32_t w = int32_t(v);
            memcpy(p, &w, sizeof w);
        }
        return true;
    case CF_U32:
    case CF_HEX32:
        if (!parseInteger(text, 0, UINT32_MAX, &v))
            return refuse(why, "not an unsigned 32-bit number");
        {
            uint32_t w = uint32_t(v);
            memcpy(p, &w, sizeof w);
        }
        return true;
    case CF_BIT: {
        if (!parseInteger(text, 0, 1, &v))
            return refuse(why, "not 0 or 1");
        // The word is read first because the other bits share it. With 0x03 and mask 0x08, a value
        // of 1 gives 0x0B and a value of 0 leaves 0x03.
        uint32_t w;
        memcpy(&w, p, sizeof w);
        w = v ? (w | f.mask) : (w & ~f.mask);
        memcpy(p, &w, sizeof w);
        return true;
    }
    case CF_U16:
        if (!parseInteger(text, 0, UINT16_MAX, &v))
            return refuse(why, "not a number from 0 to 65535");
        {
            uint16_t w = uint16_t(v);
            memcpy(p, &w, sizeof w);
        }
        return true;
    case CF_U8:
        if (!parseInteger(text, 0, UINT8_MAX, &v))
            return refuse(why, "not a number from 0 to 255");
        p[0] = uint8_t(v);
        return true;
    case CF_TEXT: {
        size_t n = strlen(text);
        // Equal length is refused too, to leave room for the NUL: a 32-byte field takes 31
        // characters.
        if (n >= f.size)
            return refuse(why, "longer than " + std::to_string(f.size - 1) + " characters");
        // The copy below leaves out the NUL, so this clearing is what ends the text. Without it,
        // writing "xy" over "abcdef" would leave "xycdef".
        memset(p, 0, f.size);
        memcpy(p, text, n);
        return true;
    }
    case CF_IP: {
        in_addr a;
        if (inet_pton(AF_INET, text, &a) != 1)
            return refuse(why, "not an address a.b.c.d");
        uint32_t w = ntohl(a.s_addr);
        memcpy(p, &w, sizeof w);
        return true;
    }
    case CF_MAC:
        if (!parseMac(text, p))
            return refuse(why, "not 12 hex digits");
        return true;
    case CF_FLOAT: {
        char *end = nullptr;
        errno = 0;
        float w = strtof(text, &end);
        // strtof accepts "inf" and "nan", so those are turned away separately; errno catches
        // values out of a float's range.
        if (errno || end == text || *end || !std::isfinite(w))
            return refuse(why, "not a number");
        memcpy(p, &w, sizeof w);
        return true;
    }
    }
    return refuse(why, "unknown kind");
}

// A field can be changed if it has its own apply function or its group has a setter. set relies on
// this check before it calls one of the two.
bool settable(const ConfigGroup &g, const ConfigField &f) { return f.apply || g.set; }

/* ---- Commands ---- */

int usage()
{
    fprintf(stderr, "usage: handset config get [GROUP [FIELD]] | set GROUP FIELD VALUE\n");
    return 2;
}

// Works from the tables alone and reads no record. A group counts as read only when not one of its
// fields can be set, so status is not marked although its flags field cannot be changed.
int listGroups()
{
    for (const ConfigGroup *g : allGroups()) {
        bool anySettable = false;
        for (size_t i = 0; i < g->fieldCount; i++)
            anySettable |= settable(*g, g->fields[i]);
        printf("%s%s\n", g->name, anySettable ? "" : " (read only)");
    }
    return 0;
}

bool readRecord(const ConfigGroup &g, std::vector<uint8_t> &record)
{
    // The getter casts this buffer to its struct, so g.size has to be the size of that struct. The
    // zeroes give a defined value to bytes the getter does not fill.
    record.assign(g.size, 0);
    if (g.get(record.data()) == 1)
        return true;
    fprintf(stderr, "handset: cannot read %s (is the configuration manager running?)\n", g.name);
    return false;
}

// Reads the record once and prints each line from that copy, repeated fields under their numbered
// names. A secret field's value is not even formatted.
int showGroup(const ConfigGroup &g)
{
    std::vector<uint8_t> record;
    if (!readRecord(g, record))
        return 1;
    for (size_t i = 0; i < g.fieldCount; i++)
        for (int k = 0; k < repeats(g.fields[i]); k++)
            printf("%s %s\n", fieldName(g.fields[i], k).c_str(),
                   g.fields[i].secret ? "(hidden: ask for it by name)" : formatValue(record.data(), g.fields[i], k).c_str());
    return 0;
}

int get(const std::vector<std::string> &args)
{
    if (args.empty())
        return listGroups();
    const ConfigGroup *g = findGroup(args[0]);
    if (!g) {
        fprintf(stderr, "handset: no group %s (handset config get lists them)\n", args[0].c_str());
        return 2;
    }
    if (args.size() == 1)
        return showGroup(*g);
    const ConfigField *f;
    int index;
    // findField is not reached when there are extra arguments, so f and index are used below only
    // after it has filled them in.
    if (args.size() != 2 || !findField(*g, args[1], &f, &index)) {
        fprintf(stderr, "handset: no field %s in %s (handset config get %s lists them)\n", args[1].c_str(), g->name,
                g->name);
        return 2;
    }
    std::vector<uint8_t> record;
    if (!readRecord(*g, record))
        return 1;
    // Prints the bare value without the field's name, and does not look at secret: asking by name
    // is how a hidden value is shown.
    printf("%s\n", formatValue(record.data(), *f, index).c_str());
    return 0;
}

// Reads the record, changes one field in the copy and stores it. The name, the right to set it and
// the value are all checked before the store, and each of those failures gives 2; a failed read or
// store gives 1.
int set(const std::vector<std::string> &args)
{
    if (args.size() != 3)
        return usage();
    const ConfigGroup *g = findGroup(args[0]);
    const ConfigField *f = nullptr;
    int index = 0;
    if (!g || !findField(*g, args[1], &f, &index)) {
        fprintf(stderr, "handset: no field %s %s\n", args[0].c_str(), args[1].c_str());
        return 2;
    }
    if (!settable(*g, *f)) {
        fprintf(stderr, "handset: %s %s cannot be set from here\n", g->name, args[1].c_str());
        return 2;
    }
    std::vector<uint8_t> record;
    if (!readRecord(*g, record))
        return 1;
    std::string why;
    if (!storeValue(record.data(), *f, index, args[2].c_str(), why)) {
        fprintf(stderr, "handset: %s %s: %s\n", g->name, args[1].c_str(), why.c_str());
        return 2;
    }
    // The field's own apply function takes precedence over the group's setter. settable has made
    // sure that at least one exists, so g->set is not null when it is called. Only a result of 1
    // counts as stored.
    int stored = f->apply ? f->apply(record.data(), *f, index) : g->set(record.data());
    if (stored != 1) {
        fprintf(stderr, "handset: %s not stored\n", g->name);
        return 1;
    }
    return 0;
}

/* ---- The handset's namespaces ---- */

bool sameNamespace(const std::string &theirs, const char *kind)
{
    // stat follows the link to the namespace itself, and two links name the same one when inode
    // and device both match. A failed stat yields false, so the caller goes on to open the path
    // and reports the error there.
    struct stat a, b;
    std::string mine = std::string("/proc/self/ns/") + kind;
    return stat(mine.c_str(), &a) == 0 && stat(theirs.c_str(), &b) == 0 && a.st_ino == b.st_ino && a.st_dev == b.st_dev;
}

} // namespace

// The user namespace first: the IPC namespace belongs to it and can only be joined from inside.
bool handset_joinSandbox(pid_t sandbox)
{
    const struct {
        const char *kind;
        int type;
    } namespaces[] = {{"user", CLONE_NEWUSER}, {"ipc", CLONE_NEWIPC}};
    // A namespace already shared is skipped, which the user namespace needs: setns refuses to
    // re-enter the caller's current one with EINVAL. This also covers a sandbox that has no user
    // namespace of its own. setns further requires a single-threaded process to change user
    // namespace.
    for (const auto &ns : namespaces) {
        std::string path = "/proc/" + std::to_string(sandbox) + "/ns/" + ns.kind;
        if (sameNamespace(path, ns.kind))
            continue;
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || setns(fd, ns.type) != 0) {
            // The message is printed before the descriptor is closed, since close could overwrite
            // errno. The descriptor is negative when open itself failed, hence the test.
            fprintf(stderr, "handset: cannot join the handset's %s namespace: %s\n", ns.kind, strerror(errno));
            if (fd >= 0)
                close(fd);
            return false;
        }
        // Membership does not depend on the descriptor, so it can be closed at once.
        close(fd);
    }
    return true;
}

// argv[0] is the verb here, not the program name. A sandbox above 0 is the process whose
// namespaces are joined; otherwise KYRU_ROOT must already be in the environment.
int handset_config(int argc, char **argv, const std::string &root, pid_t sandbox)
{
    if (argc < 1)
        return usage();
    std::string verb = argv[0];
    std::vector<std::string> args(argv + 1, argv + argc);
    if (verb != "get" && verb != "set")
        return usage();
    // The list of groups needs neither the block nor the namespaces, so it is answered before the
    // checks below and works with no handset running.
    if (verb == "get" && args.empty())
        return listGroups();
    if (sandbox > 0) {
        if (!handset_joinSandbox(sandbox))
            return 1;
        // Replaces a KYRU_ROOT inherited from the caller's shell, so that it agrees with the
        // handset just joined. It has to be set before get or set calls into the library.
        setenv("KYRU_ROOT", root.c_str(), 1);
    } else if (!getenv("KYRU_ROOT")) {
        fprintf(stderr, "handset: not running (handset start first)\n");
        return 1;
    }
    // The library's complaints (a record that fails validation, a manager that cannot be told)
    // belong on the terminal; its chatter does not.
    openlog("handset", LOG_PERROR, LOG_USER);
    // LOG_UPTO(LOG_WARNING) passes warnings and anything more severe; notices, information and
    // debug messages are dropped.
    setlogmask(LOG_UPTO(LOG_WARNING));
    // The result is kept so that cleanup runs after failures as well as successes and the exit
    // status stays that of the command.
    int rc = verb == "get" ? get(args) : set(args);
    cleanup();
    return rc;
}
