// WLAN and network profiles, the credentials typed at the WLAN login prompt, the WLAN interface's
// DHCP client record and the list of recent login user names. The profile setters differ from the
// plain settings setters: they take a profile index, complete certificate-based profiles with their
// key-file password and paths, keep typed credentials out of the stored profile, and hand changed
// WLAN profiles to the WLAN management library once every lock is given back.
//
// The WLAN library is loaded by the host process, not by this library: its call is a weak
// reference that stays null in a process without it, and is then skipped.
#include "kyru/profiles.h"
#include "kyru/cfgblock.h"
#include "kyru/cfgfiles.h"
#include "kyru/security.h"
#include "kyru/status.h"
#include "kyru/initclient.h"
#include "kyru/settings.h"
#include "lib/config/cfg_private.h"
#include "lib/config/cfg_validate.h"
#include "platform/field.h"
#include "platform/io.h"
#include "platform/log.h"
#include "platform/path.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

extern "C" {
__attribute__((weak, visibility("default"))) int wlanAPI_update_profile(int index, const void *profile, int length);
}

namespace {

const char kWlanInterface[] = "tiwlan0";
const char kUserListFile[] = "/etc/userlist";
const int kUserListMode = 0644;
const int kCertificateAuth = 6;

struct CertificateFiles {
    const char *cert;
    const char *key;
};
// By certificate source: user-installed, manufacturing-installed, locally significant; source 3
// keeps the paths the profile holds.
const CertificateFiles kCertificateFiles[] = {
    {"/flash0/sec/usr/certs/phone.cer", "/flash0/sec/usr/keys/phoneKey.pfx"},
    {"/flash0/sec/mic/certs/phone.cer", "/flash0/sec/mic/keys/phoneKey.pfx"},
    {"/flash0/sec/lsc0/phone.crt", "/flash0/sec/lsc0/keys/phoneKey.pfx"},
};

bool isProfileIndex(int index) { return index >= 0 && index < KYRU_WLAN_PROFILES; }

bool promptsForCredentials(int32_t authMode) { return authMode == 3 || authMode == 4 || authMode == 5 || authMode == 7; }

// The word of MiscSettings that makes profile 0 take the credentials typed at the login prompt.
int credentialPromptWord()
{
    MiscSettings misc;
    return getMiscSettings(&misc) ? misc.wlanCredentialPrompt : 0;
}

// The selected profile, or -1 when none (or the status cannot be read).
int selectedProfile()
{
    StatusInfo status;
    if (!getStatusInfo(&status))
        return -1;
    return isProfileIndex(status.selectedProfile) ? status.selectedProfile : -1;
}

// The key-file password and the certificate paths of a certificate-based profile.
void completeCertificateProfile(WlanProfile *p)
{
    char *password = nullptr;
    if (GetCertProtectPassword(&password) == 0 && password) {
        kyru_field_put(p->password, sizeof p->password, password);
        explicit_bzero(password, strlen(password));
        free(password);
    }
    if (p->certSource >= 0 && p->certSource < int(std::size(kCertificateFiles))) {
        const CertificateFiles &files = kCertificateFiles[p->certSource];
        kyru_field_put(p->certPath, sizeof p->certPath, files.cert);
        kyru_field_put(p->keyPath, sizeof p->keyPath, files.key);
    }
}

// A prompted credential: stored when it changed and is printable text that fits its field; a
// value that fails is refused (unlike the other settings) and the stored one stays.
bool storePromptValue(char *stored, const char *value, int failureNumber)
{
    if (!value || strncmp(stored, value, KYRU_PROMPT_FIELD) == 0)
        return false;
    if (!validate_string(value, KYRU_PROMPT_FIELD - 1)) {
        cfg_record_failure(failureNumber);
        kyru_syslog(LOG_ERR, "WLAN prompt credential validation failed: %s\n", cfg_error_text(failureNumber));
        return false;
    }
    kyru_field_put(stored, KYRU_PROMPT_FIELD, value);
    return true;
}

struct WlanStoreResult {
    int result = 0;              // the setter's result
    bool changed = false;        // the profile was stored or completed
    bool credentialsOut = false; // typed credentials were taken out of the caller's record
    bool credentialsChanged = false;
};

// Steps under the WLAN profile lock: credentials out, certificate completion, compare, validate, store.
WlanStoreResult storeWlanProfileLocked(CfgBlock *block, WlanProfile *profile, int index, int promptWord)
{
    WlanStoreResult r;
    if (!cfg_lock(CFG_WLAN_PROFILE))
        return r;
    if (index == 0 && promptWord && promptsForCredentials(profile->authMode)) {
        r.credentialsChanged = setPromptCredential(profile->userName, profile->password) != 0;
        memset(profile->userName, 0, sizeof profile->userName);
        memset(profile->password, 0, sizeof profile->password);
        r.credentialsOut = true;
    }
    if (profile->authMode == kCertificateAuth) {
        completeCertificateProfile(profile);
        r.changed = true;
    }
    WlanProfile &stored = block->wlanProfile[index];
    if (memcmp(&stored, profile, sizeof stored) != 0) {
        int failed = cfg_check_wlan_profile(profile);
        if (failed != CFGERR_SUCCESS)
            kyru_syslog(LOG_ERR, "WLAN profile settings validation failed: %s\n", cfg_error_text(failed));
        memcpy(&stored, profile, sizeof stored);
        r.changed = true;
    }
    r.result = cfg_unlock(CFG_WLAN_PROFILE);
    return r;
}

// A user name as it may stand in one line of the user list: cut at the first character that is
// not printable, so that a name can never start another line.
std::string listableUserName(const WlanProfile &p)
{
    char name[sizeof p.userName];
    kyru_field_get(name, sizeof name, p.userName, sizeof p.userName);
    size_t n = 0;
    while (name[n] >= 0x20 && name[n] <= 0x7E)
        n++;
    return std::string(name, n);
}

// The lines of the user list, each without its newline and cut to the line width; at most
// KYRU_USER_LIST_LINES. False when the file cannot be read.
bool readUserList(std::vector<std::string> &lines)
{
    FILE *f = fopen(kyru_path(kUserListFile).c_str(), "r");
    if (!f)
        return false;
    char *line = nullptr;
    size_t capacity = 0;
    ssize_t n;
    while (lines.size() < KYRU_USER_LIST_LINES && (n = getline(&line, &capacity, f)) >= 0) {
        size_t length = size_t(n);
        if (length > 0 && line[length - 1] == '\n')
            length--;
        if (length > KYRU_USER_LIST_LINE)
            length = KYRU_USER_LIST_LINE;
        lines.emplace_back(line, length);
    }
    free(line);
    fclose(f);
    return true;
}

bool writeUserList(const std::vector<std::string> &lines)
{
    std::string text;
    for (const std::string &l : lines)
        text += l + "\n";
    if (kyru_write_file_atomic(kyru_path(kUserListFile).c_str(), text.data(), text.size(), kUserListMode) < 0) {
        kyru_syslog(LOG_ERR, "setUserList: cannot write %s: %m", kUserListFile);
        return false;
    }
    return true;
}

void appendBounded(char *dest, size_t capacity, const std::string &text)
{
    size_t used = strnlen(dest, capacity);
    if (used + 1 >= capacity)
        return;
    size_t n = std::min(text.size(), capacity - 1 - used);
    memcpy(dest + used, text.data(), n);
    dest[used + n] = '\0';
}

std::string userListLine(const char *prefix, const std::string &userName)
{
    std::string line = std::string(prefix ? prefix : "") + userName;
    if (line.size() > KYRU_USER_LIST_LINE)
        line.resize(KYRU_USER_LIST_LINE);
    return line;
}

void clearPromptedCredentials()
{
    CfgBlock *block = cfg_block();
    if (!block || !cfg_lock(CFG_WLAN_PROFILE))
        return;
    memset(block->promptUserName, 0, sizeof block->promptUserName);
    memset(block->promptPassword, 0, sizeof block->promptPassword);
    cfg_unlock(CFG_WLAN_PROFILE);
}

// Reads a profile (the selected one for an index outside 0-3; *profile is then -1 when none is
// selected and nothing is copied). Profile 0 in login-prompt mode carries the prompted credentials.
int readWlanProfile(WlanProfile *dest, char *name, int index, int *profile)
{
    *profile = -1;
    if (!dest)
        return 0;
    int resolved = isProfileIndex(index) ? index : selectedProfile();
    if (resolved < 0)
        return cfg_attach_or_log();
    *profile = resolved;
    if (name)
        getProfileName(name, resolved);
    int withCredentials = resolved == 0 ? credentialPromptWord() : 0;
    int result = getCfgData(dest, resolved, CFG_WLAN_PROFILE, withCredentials);
    if (result && dest->authMode == kCertificateAuth)
        completeCertificateProfile(dest);
    return result;
}

} // namespace

extern "C" {

KYRU_API int getProfileName(char *dest, int index) { return getCfgData(dest, index, CFG_WLAN_PROFILE_NAME, 0); }

KYRU_API int setProfileName(const char *name, int index)
{
    if (!isProfileIndex(index) || !name)
        return 0;
    if (!cfg_attach_or_log())
        return 0;
    CfgBlock *block = cfg_block();
    if (!block || !cfg_lock(CFG_WLAN_PROFILE_NAME))
        return 0;
    // Bounded: a caller's short text is not read past its end, and the stored name is terminated.
    kyru_field_put(block->wlanProfileName[index], KYRU_WLAN_NAME_FIELD, name);
    return cfg_unlock(CFG_WLAN_PROFILE_NAME);
}

KYRU_API int getWlanProfileNew(WlanProfile *dest, char *name, int index)
{
    int profile;
    return readWlanProfile(dest, name, index, &profile);
}

KYRU_API int getSelectedWlanProfileNew(WlanProfile *dest, char *name)
{
    int profile;
    int result = readWlanProfile(dest, nullptr, -1, &profile);
    // The name is the one of the profile the copy says it is.
    if (result && profile >= 0 && name)
        getProfileName(name, dest->profileNumber);
    return result;
}

KYRU_API int setPromptCredential(const char *userName, const char *password)
{
    CfgBlock *block = cfg_block();
    if (!block)
        return 0;
    bool userStored = storePromptValue(block->promptUserName, userName, CFGERR_WLAN_PROMPT_USER_NAME);
    bool passwordStored = storePromptValue(block->promptPassword, password, CFGERR_WLAN_PROMPT_PASSWORD);
    return passwordStored || userStored;
}

KYRU_API int setWlanProfileNew(WlanProfile *profile, const char *name, int index)
{
    int promptWord = credentialPromptWord();
    if (!cfg_attach_or_log())
        return 0;
    if (!profile || !isProfileIndex(index))
        return 0;
    CfgBlock *block = cfg_block();
    bool nameChanged = false;
    if (name) {
        char stored[KYRU_WLAN_NAME_FIELD] = {};
        char wanted[KYRU_WLAN_NAME_FIELD];
        kyru_field_put(wanted, sizeof wanted, name);
        if (getProfileName(stored, index) && memcmp(stored, wanted, sizeof stored) != 0)
            nameChanged = setProfileName(wanted, index) != 0;
    }
    WlanStoreResult r = storeWlanProfileLocked(block, profile, index, promptWord);
    if (!r.result)
        return 0;
    if (r.changed || nameChanged)
        send_event_cfgmgr2(CFGMGR_MSG_CONFIG_CHANGED, CFGEV_WLAN_PROFILE, profile->profileNumber);
    if (r.credentialsOut)
        getCfgData(profile, 0, CFG_WLAN_PROFILE, 1);
    if ((r.changed || r.credentialsChanged) && wlanAPI_update_profile)
        wlanAPI_update_profile(index, profile, int(sizeof *profile));
    return 1;
}

KYRU_API int getNetworkProfile(NetworkProfile *dest, int index) { return getCfgData(dest, index, CFG_NETWORK_PROFILE, 0); }

KYRU_API int getSelectedNetworkProfile(NetworkProfile *dest) { return getCfgData(dest, -1, CFG_NETWORK_PROFILE, 0); }

KYRU_API int setNetworkProfile(const NetworkProfile *profile, int index)
{
    if (!cfg_attach_or_log())
        return 0;
    if (!profile || !isProfileIndex(index))
        return 0;
    CfgBlock *block = cfg_block();
    if (!block || !cfg_lock(CFG_NETWORK_PROFILE))
        return 0;
    NetworkProfile &stored = block->networkProfile[index];
    bool changed = memcmp(&stored, profile, sizeof stored) != 0;
    if (changed) {
        int failed = cfg_check_network_profile(profile);
        if (failed != CFGERR_SUCCESS)
            kyru_syslog(LOG_ERR, "Network profile settings validation failed: %s\n", cfg_error_text(failed));
        memcpy(&stored, profile, sizeof stored);
    }
    if (!cfg_unlock(CFG_NETWORK_PROFILE))
        return 0;
    if (changed) {
        int event = index == selectedProfile() ? CFGEV_SELECTED_NETWORK_PROFILE : CFGEV_OTHER_NETWORK_PROFILE;
        send_event_cfgmgr(CFGMGR_MSG_CONFIG_CHANGED, event);
    }
    return 1;
}

KYRU_API int setSelectedNetworkProfile(const NetworkProfile *profile)
{
    int selected = selectedProfile();
    if (selected < 0)
        return 0;
    return setNetworkProfile(profile, selected);
}

KYRU_API int getNetworkSettings(NetworkSettings *dest) { return readNetworkConfig(dest, kWlanInterface); }

KYRU_API int setNetworkSettings(const NetworkSettings *settings)
{
    if (!settings)
        return 1;
    NetworkSettings current;
    readNetworkConfig(&current, kWlanInterface); // a missing file reads as zeros
    NetworkSettings wanted = *settings;
    NetworkProfile selected{};
    getSelectedNetworkProfile(&selected);
    if (selected.useAltTftp == 1) {
        wanted.tftpServer[0] = selected.altTftp[0];
        wanted.tftpServer[1] = selected.altTftp[1];
        wanted.flags |= KYRU_NETSET_ALT_TFTP;
    }
    if (memcmp(&current, &wanted, sizeof wanted) != 0 && writeNetworkConfig(&wanted, kWlanInterface) == 0)
        send_event_cfgmgr(CFGMGR_MSG_NETWORK_CHANGED, CFGEV_NETWORK_SETTINGS);
    return 1;
}

KYRU_API int getUserList(char *dest, const char *prefix)
{
    clearPromptedCredentials();
    if (!dest)
        return 0;
    dest[0] = '\0';
    std::vector<std::string> lines;
    if (readUserList(lines)) {
        for (const std::string &l : lines)
            appendBounded(dest, KYRU_USER_LIST_BYTES, l);
        return int(lines.size());
    }
    WlanProfile p;
    if (!getCfgData(&p, 0, CFG_WLAN_PROFILE, 0))
        return 0;
    std::string userName = listableUserName(p);
    if (userName.empty())
        return 0;
    appendBounded(dest, KYRU_USER_LIST_BYTES, userListLine(prefix, userName));
    return 1;
}

KYRU_API int setUserList(const char *prefix)
{
    WlanProfile p;
    if (!getCfgData(&p, 0, CFG_WLAN_PROFILE, 1))
        return 0;
    std::string userName = listableUserName(p);
    if (userName.empty())
        return 0;
    std::string line = userListLine(prefix, userName);
    std::vector<std::string> old;
    if (!readUserList(old)) {
        writeUserList({line});
        return 1;
    }
    if (!old.empty() && old[0] == line)
        return 1;
    std::vector<std::string> lines{line};
    for (const std::string &l : old)
        if (l != line && lines.size() < KYRU_USER_LIST_LINES)
            lines.push_back(l);
    writeUserList(lines);
    return 1;
}

} // extern "C"
