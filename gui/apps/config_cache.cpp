// The configuration cache: the gui program's copies of the configuration groups, the start-up load
// that fills them and hands the stored WLAN profiles over, and the device-information texts.
#include "gui/apps/config_cache.h"
#include "gui/apps/media.h"

#include "gui/apps/apps_seam.h"
#include "gui/apps/phrase_number.h"
#include "gui/device/device_name.h"
#include "gui/device/display_power.h"
#include "kyru/cfgfiles.h"
#include "kyru/guivar.h"
#include "kyru/netutil.h"
#include "kyru/status.h"
#include "kyru/task.h"
#include "platform/field.h"
#include "platform/log.h"
#include "platform/wlan/wlan_api.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <syslog.h>

// Holds two shared globals: SET_cache, the settings as last read from storage, and SET_work, the
// copies being edited. SET_loadConfiguration fills the cache first, then sets ring lists and
// brightness and hands over the WLAN profiles. SET_deviceInfoByTag turns a numeric tag into
// display text through putTag and the small put helpers, which choose between stored profile
// values and current lease values. The load has to run before the tags, URLs or background state
// mean anything, because those functions read the globals and fetch no settings themselves.
ConfigCache SET_cache;
SettingsWorkCopies SET_work;

namespace {

constexpr long kSecondsPerDay = 86400;

/* Authentication types whose user name and password the user types at the login prompt. */
bool asksForCredentials(int authMode) { return authMode == 3 || authMode == 4 || authMode == 5 || authMode == 7; }

// A lease belongs to the selected profile only, so this test decides whether lease values may be
// shown for the profile being edited.
bool editedProfileIsCurrent() { return SET_work.editedNetworkProfile == SET_cache.status.selectedProfile; }

/* Addresses are words with the first octet in the most significant byte; 0 gives an empty text. */
void putAddress(char *dest, uint32_t address)
{
    // For example 0xC0A80105 splits into 192, 168, 1 and 5, whatever the byte order of the
    // processor.
    const unsigned char bytes[4] = {uint8_t(address >> 24), uint8_t(address >> 16), uint8_t(address >> 8),
                                    uint8_t(address)};
    IpAddrToString(bytes, dest);
}

/* The profile's own value unless the edited profile is the current one, which shows the lease. */
void putProfileOrLease(char *dest, uint32_t fromProfile, uint32_t fromLease)
{
    putAddress(dest, editedProfileIsCurrent() ? fromLease : fromProfile);
}

void putFlag(char *dest, bool on) { kyru_copy(dest, SET_DEVICE_INFO_MIN, on ? "1" : "0"); }

// Stored fields have a fixed width and may lack a terminator, so the width goes along to bound the
// read.
void putField(char *dest, const char *field, size_t width) { kyru_field_get(dest, SET_DEVICE_INFO_MIN, field, width); }

// Takes the width from the array type, so it cannot disagree with the field. A plain pointer does
// not compile here.
template <size_t N> void putText(char *dest, const char (&field)[N]) { putField(dest, field, N); }

// True when the TFTP addresses come from the profile: either it is not the current one, so the
// lease says nothing about it, or it has its alternate servers switched on.
bool ownTftpServers()
{
    return !editedProfileIsCurrent() || SET_cache.networkProfile.useAltTftp != 0;
}

void putFirstTftpServer(char *dest)
{
    const NetworkSettings &lease = SET_cache.network;
    if (ownTftpServers()) {
        putAddress(dest, SET_cache.networkProfile.altTftp[0]);
    } else if (lease.tftpServer[0] != 0) {
        // The lease is searched in order: first address, server name, second address, boot server
        // name. A name of "0" counts as no name and lets the search go on.
        putAddress(dest, lease.tftpServer[0]);
    } else {
        char name[sizeof lease.tftpServerName + 1];
        kyru_field_get(name, sizeof name, lease.tftpServerName, sizeof lease.tftpServerName);
        if (strcmp(name, "0") != 0)
            kyru_copy(dest, SET_DEVICE_INFO_MIN, name);
        else if (lease.tftpServer[1] != 0)
            putAddress(dest, lease.tftpServer[1]);
        else
            putText(dest, lease.bootServerName);
    }
}

/* A WEP key as the screens show it: text keys are 5 or 13 characters, hexadecimal ones twice as
 * many digits; a key without a length shows nothing. */
void putWepKey(char *dest, int index)
{
    const WlanProfile &p = SET_work.editedWlan;
    size_t length = 0;
    if (p.wepKeyLength[index] == 40)
        length = 5;
    else if (p.wepKeyLength[index] == 128)
        length = 13;
    // Bit 0 of keyStyle marks a text key. With it clear, a 40-bit key shows 10 digits instead of 5
    // characters, and a 128-bit key 26 instead of 13.
    if ((p.keyStyle & 1) == 0)
        length *= 2;
    char key[sizeof p.wepKey[index] + 1];
    kyru_field_get(key, sizeof key, p.wepKey[index], sizeof p.wepKey[index]);
    // Only ever shortens: the test keeps the write inside the text, and a length of 0 empties the
    // key.
    if (length < strlen(key))
        key[length] = '\0';
    kyru_copy(dest, SET_DEVICE_INFO_MIN, key);
}

} // namespace

void SET_formatUptime(long seconds, char *dest)
{
    if (seconds < 0)
        seconds = 0;
    // Whole days are split off first, so the clock part stays below 24 hours. For example 200000
    // seconds give 2 days (phrase 342) and a remainder of 27200, shown as 07:33:20; under one day
    // only the clock appears.
    long days = seconds / kSecondsPerDay;
    seconds %= kSecondsPerDay;
    std::string text;
    if (days > 0) {
        text = APPS_phraseWithNumber(days == 1 ? 341 : 342, int(days));
        if (text.empty())
            text = std::to_string(days) + (days > 1 ? " days" : " day");
    }
    char clock[16];
    snprintf(clock, sizeof clock, "%02d:%02d:%02d", int(seconds / 3600), int(seconds / 60 % 60), int(seconds % 60));
    text += clock;
    kyru_copy(dest, SET_DEVICE_INFO_MIN, text.c_str());
}

namespace {

void putPhrase(char *dest, int phrase)
{
    // Starts empty, so a lookup that writes nothing leaves an empty text.
    char text[KYRU_PHRASE_BUFFER_SIZE] = "";
    GUI_lookupPhraseByIndex(phrase, text);
    text[sizeof text - 1] = '\0';
    kyru_copy(dest, SET_DEVICE_INFO_MIN, text);
}

/* 1 when the tag names a value. */
bool putTag(int tag, char *dest)
{
    // WLAN and Wavelink values come from the working copies in SET_work, while the network, status
    // and device values come from the cache.
    const ConfigCache &c = SET_cache;
    const NetworkProfile &profile = c.networkProfile;
    const WlanProfile &wlan = SET_work.editedWlan;
    const WavelinkSettings &wavelink = SET_work.editedWavelink;
    switch (tag) {
    case 1: {
        char mac[13] = "";
        getWLANMacAddress(mac);
        mac[sizeof mac - 1] = '\0';
        kyru_copy(dest, SET_DEVICE_INFO_MIN, mac);
        return true;
    }
    // The stored field is inverted: 0 shows "1". The USB flag of tag 1061 works the same way.
    case 15: putFlag(dest, profile.dhcp == 0); return true;
    case 1025: putProfileOrLease(dest, profile.ipAddr, c.network.ipAddr); return true;
    case 1026: putProfileOrLease(dest, profile.gateway[0], c.network.router[0]); return true;
    case 1027: putProfileOrLease(dest, profile.subnetMask, c.network.subnetMask); return true;
    case 1028: putProfileOrLease(dest, profile.dns[0], c.network.dns[0]); return true;
    case 1029: putProfileOrLease(dest, profile.dns[1], c.network.dns[1]); return true;
    case 1030: putAddress(dest, c.status.loadServer); return true;
    case 1033: putFirstTftpServer(dest); return true;
    case 1034: putAddress(dest, ownTftpServers() ? profile.altTftp[1] : c.network.tftpServer[1]); return true;
    case 1036: kyru_copy(dest, SET_DEVICE_INFO_MIN, "TBD"); return true;
    case 1039: putText(dest, c.mfg.serialNumber); return true;
    case 1040: putText(dest, c.mfg.productId); return true;
    case 1046: GUI_copyDeviceName(dest, SET_DEVICE_INFO_MIN); dest[SET_DEVICE_INFO_MIN - 1] = '\0'; return true;
    case 1048: putFlag(dest, profile.useAltTftp != 0); return true;
    case 1049: putFlag(dest, profile.dns[0] != 0 || profile.dns[1] != 0); return true;
    case 1050: putFlag(dest, profile.domainName[0] != '\0'); return true;
    case 1052: putText(dest, SET_work.editedWlanName); return true;
    case 1053: putField(dest, wlan.ssid, sizeof wlan.ssid - 1); return true;
    // The four tags map to key indexes 0 to 3, so 1056 shows key 2. The Wavelink names and values
    // below use the same subtraction from their first tag.
    case 1054: case 1055: case 1056: case 1057: putWepKey(dest, tag - 1054); return true;
    case 1058: putText(dest, wlan.userName); return true;
    case 1059: putText(dest, wlan.password); return true;
    case 1060: putText(dest, wlan.passPhrase); return true;
    case 1061: putFlag(dest, c.usb.staticAddress == 0); return true;
    case 1062: putAddress(dest, c.usb.ipAddr); return true;
    case 1063: putAddress(dest, c.usb.subnetMask); return true;
    case 1066: putText(dest, wavelink.altServer); return true;
    case 1067: case 1068: case 1069: case 1070: putText(dest, wavelink.provisioning[tag - 1067].name); return true;
    case 1071: case 1072: case 1073: case 1074: putText(dest, wavelink.provisioning[tag - 1071].value); return true;
    case 1079: SET_formatUptime(lib_getSystemClock(nullptr), dest); return true;
    case 1089: kyru_copy(dest, SET_DEVICE_INFO_MIN, "0"); return true;
    case 1090:
        // For another profile nothing is written, and the text stays empty because
        // SET_deviceInfoByTag cleared it beforehand. The tag still counts as known.
        if (editedProfileIsCurrent())
            putAddress(dest, c.network.dhcpServer);
        return true;
    case 1091:
        if (!editedProfileIsCurrent() || profile.dhcp != 0)
            putText(dest, profile.domainName);
        else
            putText(dest, c.network.domainName);
        return true;
    case 1095: {
        char load[32] = "";
        getCurrentLoadInfo(load, sizeof load, 0);
        load[sizeof load - 1] = '\0';
        kyru_copy(dest, SET_DEVICE_INFO_MIN, load);
        return true;
    }
    case 1098: putFlag(dest, c.misc.vqnEnabled != 0); return true;
    case 1132: putPhrase(dest, c.ui.handsetMode ? 602 : 603); return true;
    default: return false;
    }
}

/* The URL fields may fill their 257 bytes; readers get a terminated copy of their own, since the
 * pushed-request thread reads while the GUI thread may reload the settings. */
const char *urlCopy(const char (&field)[KYRU_URL_FIELD])
{
    // One buffer per thread serves both URL getters, so a returned pointer holds its text only
    // until the same thread calls either getter again. Copy the first URL before asking for the
    // second.
    thread_local char copy[KYRU_URL_FIELD + 1];
    kyru_field_get(copy, sizeof copy, field, KYRU_URL_FIELD);
    return copy;
}

} // namespace

void SET_loadConfigCache()
{
    ConfigCache &c = SET_cache;
    getNetworkSettings(&c.network);
    getSCCPSettings(&c.sccp);
    getUISettings(&c.ui);
    getURLSettings(&c.url);
    getGlobalModeSettings(&c.globalMode);
    getMfgInfo(&c.mfg);
    getStatusInfo(&c.status);
    // Needs the status group read just above, since selectedProfile picks which profile is loaded.
    getNetworkProfile(&c.networkProfile, c.status.selectedProfile);
    getUSBSettings(&c.usb);
    getMiscSettings(&c.misc);
    AP_dropCustomRingSelections();
#if KYRU_MODEL_HAS_BLUETOOTH
    getBluetoothSettings(&c.bluetooth);
#endif
}

// Rereads this one group and leaves the rest of the cache as it was.
void SET_cacheCallControlSettings() { getSCCPSettings(&SET_cache.sccp); }

void SET_cacheGlobalModeSettings() { getGlobalModeSettings(&SET_cache.globalMode); }

int SET_customBackgroundOn()
{
    // All three conditions must hold, and they span two groups, so the result can change after
    // either single-group refresh above.
    return SET_cache.sccp.customisation != 0 && SET_cache.globalMode.customBackground != 0 &&
           SET_cache.globalMode.backgroundMode == 0;
}

void SET_loadConfiguration()
{
    // Must come first: the brightness and the prompt mode used below are read from the cache.
    SET_loadConfigCache();
    MED_loadRingLists();
    PWR_setBrightness(SET_cache.globalMode.brightness);
    for (int index = 0; index < SET_WLAN_PROFILES; ++index) {
        // A fresh zeroed profile on each pass keeps values of the previous index from carrying
        // over.
        WlanProfile profile{};
        getWlanProfileNew(&profile, nullptr, index);
        // While profile 0 waits for the credentials the login card asks for, nothing is handed over:
        // the card saves profile 0 and the library receives the profiles then.
        if (index == 0 && profile.enabled && SET_cache.misc.promptMode != 0 && asksForCredentials(profile.authMode))
            return;
        // Reached for every index unless profile 0 stopped the loop. With promptMode set and
        // profile 0 enabled with authMode 4, not even profiles 1 and up are handed over; the same
        // authMode on profile 2 holds nothing back.
        wlanAPI_update_profile(index, &profile, int(sizeof profile));
    }
}

// Returns 0 for a known tag, even when its text is empty, and 1 for an unknown one, which is also
// logged. A null destination also returns 0. The destination needs room for SET_DEVICE_INFO_MIN
// bytes, the limit the helpers copy with.
int SET_deviceInfoByTag(int tag, char *dest)
{
    if (!dest)
        return 0;
    dest[0] = '\0';
    if (putTag(tag, dest))
        return 0;
    dest[0] = '\0';
    kyru_syslog(LOG_WARNING, "Unknown tag %d\n", tag);
    return 1;
}

const char *SET_getDirectoriesUrl() { return urlCopy(SET_cache.url.directoriesUrl); }

const char *SET_getAuthenticationUrl() { return urlCopy(SET_cache.url.authenticationUrl); }

void SET_resetConfigCacheForTest()
{
    // Assigning fresh values resets both globals together, so no edited profile number outlives
    // the cache it is compared with.
    SET_cache = ConfigCache{};
    SET_work = SettingsWorkCopies{};
}
