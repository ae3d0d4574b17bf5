/*
 * Status fields and reset requests. A status setter changes its field of StatusInfo under the
 * record's semaphore (CfgDataType 11) and, once the semaphore is given back, announces a change to
 * every process as a configuration event carrying the field's ConfigEventId. The reset requests
 * ask the configuration manager and wait for its answer.
 *
 * The WLAN management library is loaded by the host process, not by this library: its calls are
 * weak references that stay null in a process without it, and are then skipped.
 */
#include "kyru/status.h"
#include "kyru/cfgblock.h"
#include "lib/config/cfg_private.h"
#include "platform/clock.h"
#include "platform/field.h"
#include "platform/log.h"

#include <atomic>
#include <cstddef>
#include <cstring>

extern "C" {
__attribute__((weak, visibility("default"))) int wlanAPI_update_call_status_callActive(int active);
__attribute__((weak, visibility("default"))) int wlanAPI_update_call_status_vad(int vad);
__attribute__((weak, visibility("default"))) int wlanAPI_set_user_interface(int active);
/* Keeps the WLAN active until the given absolute time of the real-time clock. */
__attribute__((weak, visibility("default"))) int wlanAPI_make_wlan_active_nsec(long seconds, long nanoseconds);
}

namespace {

/* Status ids that select one bit of the flags word; they are announced as the flags' id. */
struct StatusBit {
    int id;
    uint32_t bit;
};
const StatusBit kStatusBits[] = {{18, 0x01}, {16, 0x02}, {17, 0x04}, {35, 0x08}, {38, 0x10}};

/* Status ids that own one word of the record. */
struct StatusWord {
    int id;
    size_t offset;
};
const StatusWord kStatusWords[] = {
    {CFGEV_RTP_STREAMS, offsetof(StatusInfo, rtpStreams)},
    {CFGEV_DSP_CHANNELS, offsetof(StatusInfo, dspChannels)},
    {CFGEV_UI_ACTIVE, offsetof(StatusInfo, uiActive)},
    {CFGEV_TOS_VALUE, offsetof(StatusInfo, tosValue)},
    {CFGEV_DSP_ACTIVE, offsetof(StatusInfo, dspActive)},
    {CFGEV_DTIM_PERIOD, offsetof(StatusInfo, dtimPeriod)},
    {CFGEV_PRESERVE_SYSLOG, offsetof(StatusInfo, preserveSyslog)},
    {CFGEV_SIGNAL_STRENGTH, offsetof(StatusInfo, signalStrength)},
    {CFGEV_CFG_DECRYPT, offsetof(StatusInfo, cfgDecryptStatus)},
    {CFGEV_TRY_ROAMING, offsetof(StatusInfo, tryRoaming)},
};

constexpr int kStatusPairWords = 2;
constexpr size_t kApNameField = sizeof(StatusInfo::apName);

const StatusBit *findBit(int id)
{
    for (const StatusBit &b : kStatusBits)
        if (b.id == id)
            return &b;
    return nullptr;
}

const StatusWord *findWord(int id)
{
    for (const StatusWord &w : kStatusWords)
        if (w.id == id)
            return &w;
    return nullptr;
}

/* The event a change is announced with, sent after the semaphore is given back. */
struct Announcement {
    bool due = false;
    int id = 0;
    int value = 0;
    bool withPayload = true;
    const int32_t *extra = nullptr;
    int extraCount = 0;
};

void announce(const Announcement &a)
{
    if (a.due)
        send_config_changed_event_plus(a.id, a.value, a.withPayload ? 1 : 0, a.extra, a.extraCount);
}

/* Runs change on the status record under its semaphore. 1 done, 0 the block or its lock failed. */
template <class Change> int underStatusLock(Change change)
{
    if (!cfg_attach_or_log())
        return 0;
    CfgBlock *block = cfg_block();
    if (!block || !cfg_lock(CFG_STATUS))
        return 0;
    change(block->status);
    return cfg_unlock(CFG_STATUS) ? 1 : 0;
}

void storeFlag(StatusInfo &st, const StatusBit &b, int value, Announcement &a)
{
    uint32_t flags = value ? (st.flags | b.bit) : (st.flags & ~b.bit);
    if (flags == st.flags)
        return;
    st.flags = flags;
    a.due = true;
    a.id = CFGEV_STATUS_FLAGS;
    a.value = int(flags);
}

void storeSelectedProfile(StatusInfo &st, int profile, const int32_t *extra, int extraCount, Announcement &a)
{
    if (st.selectedProfile != profile) {
        st.selectedProfile = profile;
        a.due = true;
    }
    // The details are four words; fewer would be read past the caller's array.
    if (extra && extraCount >= KYRU_PROFILE_DETAIL_WORDS)
        memcpy(st.profileDetails, extra, sizeof st.profileDetails);
    else if (extra && extraCount > 0)
        kyru_syslog(LOG_ERR, "setStatus: %d detail words for the selected profile, %d needed\n", extraCount,
                    KYRU_PROFILE_DETAIL_WORDS);
}

void storePair(StatusInfo &st, const int32_t *extra, int extraCount, Announcement &a)
{
    if (!extra || extraCount < kStatusPairWords) {
        kyru_syslog(LOG_ERR, "setStatus: status %d needs %d words, %d given\n", CFGEV_STATUS_PAIR, kStatusPairWords,
                    extraCount);
        return;
    }
    if (st.statusPair[0] == extra[0] && st.statusPair[1] == extra[1])
        return;
    st.statusPair[0] = extra[0];
    st.statusPair[1] = extra[1];
    a.due = true;
    a.value = 0;
}

void storeWord(StatusInfo &st, const StatusWord &w, int value, Announcement &a)
{
    uint8_t *field = reinterpret_cast<uint8_t *>(&st) + w.offset;
    if (kyru_get_i32(field) == value)
        return;
    kyru_put_i32(field, value);
    a.due = true;
}

/* The first words of the WLAN library's calls, when the process has the library. */
void tellWlan(int (*call)(int), int value)
{
    if (call)
        call(value);
}

} // namespace

int getStatusInfo(StatusInfo *dest) { return getCfgData(dest, 0, CFG_STATUS, 0); }

int setStatus(int value, int statusId, const int32_t *extra, int extraCount)
{
    if (extraCount < 0 || !extra)
        extraCount = 0;
    Announcement a;
    a.id = statusId;
    a.value = value;
    a.extra = extraCount ? extra : nullptr;
    a.extraCount = extraCount;
    int rc = underStatusLock([&](StatusInfo &st) {
        if (statusId == CFGEV_SELECTED_WLAN_PROFILE)
            storeSelectedProfile(st, value, a.extra, extraCount, a);
        else if (const StatusBit *b = findBit(statusId))
            storeFlag(st, *b, value, a);
        else if (statusId == CFGEV_STATUS_PAIR)
            storePair(st, a.extra, extraCount, a);
        else if (const StatusWord *w = findWord(statusId))
            storeWord(st, *w, value, a);
        else
            kyru_syslog(LOG_ERR, "Unknown status event: %d\n", statusId);
    });
    if (rc)
        announce(a);
    return rc;
}

int setSelectedProfileStatus(int profile, const int32_t *details, int count)
{
    return setStatus(profile, CFGEV_SELECTED_WLAN_PROFILE, details, count);
}

int setCallStateStatus(int active)
{
    tellWlan(wlanAPI_update_call_status_callActive, active);
    return setStatus(active, 18, nullptr, 0);
}

int setRTPOutStatus(int on) { return setStatus(on, 16, nullptr, 0); }
int setRTPInStatus(int on) { return setStatus(on, 17, nullptr, 0); }

int setVADStatus(int on)
{
    tellWlan(wlanAPI_update_call_status_vad, on);
    return setStatus(on, 35, nullptr, 0);
}

int setMulticastStatus(int on) { return setStatus(on, 38, nullptr, 0); }
int setRTPStreamsStatus(int value) { return setStatus(value, CFGEV_RTP_STREAMS, nullptr, 0); }
int setDSPChannelsStatus(int value) { return setStatus(value, CFGEV_DSP_CHANNELS, nullptr, 0); }

int setUIActiveStatus(int value)
{
    tellWlan(wlanAPI_set_user_interface, value);
    return setStatus(value, CFGEV_UI_ACTIVE, nullptr, 0);
}

int setTOSValueStatus(int value) { return setStatus(value, CFGEV_TOS_VALUE, nullptr, 0); }
int setDSPActiveStatus(int value) { return setStatus(value, CFGEV_DSP_ACTIVE, nullptr, 0); }
int setDTIMPeriodStatus(int value) { return setStatus(value, CFGEV_DTIM_PERIOD, nullptr, 0); }
int setPreserveSyslogStatus(int value) { return setStatus(value, CFGEV_PRESERVE_SYSLOG, nullptr, 0); }
int setSignalStrengthStatus(int value) { return setStatus(value, CFGEV_SIGNAL_STRENGTH, nullptr, 0); }
int setCfgDecryptStatus(int value) { return setStatus(value, CFGEV_CFG_DECRYPT, nullptr, 0); }
int setTryRoamingStatus(int value) { return setStatus(value, CFGEV_TRY_ROAMING, nullptr, 0); }

int setTftpStatus(const int32_t *record)
{
    if (!record)
        return 0;
    Announcement a;
    a.id = CFGEV_TFTP_STATUS;
    a.withPayload = false;
    int rc = underStatusLock([&](StatusInfo &st) {
        for (int i = 0; i < KYRU_TFTP_STATUS_WORDS; i++)
            if (st.tftpStatus[i] != record[i]) {
                st.tftpStatus[i] = record[i];
                a.due = true;
            }
    });
    if (rc)
        announce(a);
    return rc;
}

int setLoadServerStatus(const StatusInfo *record)
{
    if (!record)
        return 0;
    uint32_t server = record->loadServer;
    return underStatusLock([&](StatusInfo &st) { st.loadServer = server; });
}

int setAPNameStatus(const char *name)
{
    if (!name)
        return 0;
    // The field keeps 63 characters: a longer name is compared as it will be stored, so that it is
    // not announced again on every call.
    char wanted[kApNameField];
    kyru_copy(wanted, sizeof wanted, name);
    Announcement a;
    a.id = CFGEV_AP_NAME;
    a.withPayload = false;
    int rc = underStatusLock([&](StatusInfo &st) {
        char stored[kApNameField];
        kyru_field_get(stored, sizeof stored, st.apName, sizeof st.apName);
        if (strcmp(stored, wanted) == 0)
            return;
        kyru_field_put(st.apName, sizeof st.apName, wanted);
        a.due = true;
    });
    if (rc)
        announce(a);
    return rc;
}

int setDpmDisable(unsigned int bit, int disabled)
{
    Announcement a;
    a.id = CFGEV_DPM_DISABLE;
    int rc = underStatusLock([&](StatusInfo &st) {
        uint32_t flags = disabled ? (st.dpmDisable | bit) : (st.dpmDisable & ~bit);
        if (flags == st.dpmDisable)
            return;
        st.dpmDisable = flags;
        a.due = true;
        a.value = int(flags);
    });
    if (rc)
        announce(a);
    return rc;
}

int setCertGenerationStatus(int disabled) { return setDpmDisable(KYRU_DPM_CERT_GENERATION, disabled); }
int setFirmwareUpdateStatus(int disabled) { return setDpmDisable(KYRU_DPM_FIRMWARE_UPDATE, disabled); }
int setDPMInitStatus(int disabled) { return setDpmDisable(KYRU_DPM_INIT, disabled); }
int setDPMPACProvisionStatus(int disabled) { return setDpmDisable(KYRU_DPM_PAC_PROVISION, disabled); }

int setLEDStatusInfo(int entry, int first, int second)
{
    // A negative entry would write before the arrays: entries are compared as unsigned.
    if (unsigned(entry) >= KYRU_LED_STATUS_ENTRIES)
        return 0;
    return underStatusLock([&](StatusInfo &st) {
        st.ledFirst[entry] = first;
        st.ledSecond[entry] = second;
    });
}

int incrWlanActiveTimeStatus(int milliseconds)
{
    if (!wlanAPI_make_wlan_active_nsec) {
        static std::atomic<bool> logged{false};
        if (!logged.exchange(true))
            kyru_syslog(LOG_ERR, "incrWlanActiveTimeStatus: no WLAN library in this process\n");
        return 0;
    }
    timeval now;
    kyru_clock_realtime(&now);
    int64_t until = (int64_t(now.tv_sec) * 1000000 + now.tv_usec) * 1000 + int64_t(milliseconds) * 1000000;
    return wlanAPI_make_wlan_active_nsec(long(until / 1000000000), long(until % 1000000000)) == 0 ? 1 : 0;
}

int sendResetFactoryMessage(int kind)
{
    kyru_syslog(LOG_DEBUG, "libcfg send message type: reset  reset_type: %d\n", kind);
    CfgMgrMsg msg{};
    msg.type = CFGMGR_MSG_RESET;
    msg.length = 4;
    kyru_put_i32(msg.body, kind);
    return send_message(&msg, 1) == 0 ? 1 : 0;
}

int setFactoryDefaults(void) { return sendResetFactoryMessage(KYRU_RESET_FACTORY); }
int setNetworkConfigDefaults(void) { return sendResetFactoryMessage(KYRU_RESET_NETWORK); }
int setUserConfigDefaults(void) { return sendResetFactoryMessage(KYRU_RESET_USER); }
