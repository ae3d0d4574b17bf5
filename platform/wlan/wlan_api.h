/*
 * The calls the handset's programs make into the platform's WLAN management library, and the
 * record of event callbacks its event thread calls. On a PC a stand-in answers them: it records
 * every call in <root>/sim/log/wlan.log and its event thread takes commands from the FIFO
 * <root>/sim/wlan (one line each):
 *   signal BARS STATE | state N | ap NAME [DTIM] | authfail REASON PROFILE EXCESSIVE | profile N
 * The interface's MAC address is the 12 hex digits in <root>/sim/dev/wlan/mac (00:1B:2C:3D:4E:5F
 * when absent); the driver and firmware versions are the two dotted quads of the first line of
 * <root>/sim/dev/wlan/version (5.4.0.12 and 3.1.7.2 when absent). A line of <root>/sim/fail/wlan naming a call (macaddr, callactive, vad,
 * userinterface, active, version, txpower, statistics, sitesurvey) makes that call fail.
 * The statistics record is the 360 bytes of <root>/sim/dev/wlan/statistics (zeros when absent).
 * The site survey reports the SSID of <root>/sim/dev/wlan/survey-ssid ("kyrunet" when absent) and
 * one entry per line of <root>/sim/dev/wlan/survey, "BSSID CHANNEL RSSI CU NAME" (two entries of
 * its own when the file is absent; an empty file reports none); the other fields of an entry are
 * the stand-in's own (see wlan_standin.cpp).
 */
#ifndef KYRU_WLAN_API_H
#define KYRU_WLAN_API_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The platform's library exports these calls, and libkyru binds some of them in the process that
 * loads it: the stand-in keeps them visible even in a program built with hidden symbols. */
#pragma GCC visibility push(default)

/* The seven callback slots, in the library's order; slots 3 and 6 are not used. */
typedef struct WlanEventCallbacks {
    void (*profileSelected)(const void *profile);   /* 16-byte record: profile number first */
    void (*signal)(int bars, int state);
    void (*state)(int state);                       /* 0 to 5 */
    void (*slot3)(void);
    void (*authFailure)(int unused, int reason, int profile, int excessive);
    void (*apInfo)(const void *record);             /* WLAN_AP_RECORD_BYTES */
    void (*slot6)(void);
} WlanEventCallbacks;

enum {
    WLAN_PROFILE_RECORD_BYTES = 16,
    WLAN_AP_RECORD_BYTES = 288,
    WLAN_AP_DTIM_OFFSET = 37,
    WLAN_AP_NAME_OFFSET = 252,
    WLAN_AP_NAME_BYTES = 33,
};

/* The radio's statistics record: 90 32-bit words. */
enum { WLAN_STATISTICS_BYTES = 360, WLAN_STATISTICS_WORDS = 90 };

/* A site-survey entry record (one access point heard by the survey); byte offsets of its fields.
 * Multi-byte fields are little-endian and may be unaligned; texts need not be terminated. */
enum {
    WLAN_SS_ENTRY_BYTES = 396,
    WLAN_SS_MAX_ENTRIES = 16,
    WLAN_SSID_BYTES = 33,
    WLAN_SS_FLAGS = 8,                 /* 32-bit, WLAN_SS_FLAG_* */
    WLAN_SS_BSSID = 20,                /* 6 bytes */
    WLAN_SS_BEACON_INTERVAL = 26,      /* 16-bit */
    WLAN_SS_BASIC_RATES = 32,          /* 16-bit mask, bits 0-11 */
    WLAN_SS_OPTIONAL_RATES = 34,       /* 16-bit mask */
    WLAN_SS_CHANNEL = 36,
    WLAN_SS_DTIM_PERIOD = 37,
    WLAN_SS_COUNTRY = 38,              /* text */
    WLAN_SS_COUNTRY_BYTES = 6,
    WLAN_SS_POWER_TABLE = 44,          /* one byte per channel, the power in the low 5 bits */
    WLAN_SS_POWER_CHANNELS = 180,
    WLAN_SS_POWER_CONSTRAINT = 224,
    WLAN_SS_CELL_POWER_LIMIT = 225,
    WLAN_SS_CHANNEL_UTILISATION = 226,
    WLAN_SS_STATION_COUNT = 228,       /* 16-bit */
    WLAN_SS_ADMISSION_CAPACITY = 230,  /* 16-bit */
    WLAN_SS_WMM = 232,
    WLAN_SS_UAPSD = 233,
    WLAN_SS_AC_RECORDS = 236,          /* four records of WLAN_SS_AC_BYTES */
    WLAN_SS_AC_BYTES = 4,              /* AIFSN, ECW, 16-bit TXOP limit */
    WLAN_SS_AP_NAME = 252,             /* text */
    WLAN_SS_AP_NAME_BYTES = 18,
    WLAN_SS_PROXY_ARP = 270,           /* bit 6 */
    WLAN_SS_CIPHERS = 272,             /* 32-bit: multicast bits 0-3, unicast 4-18, AKM 24-30 */
    WLAN_SS_REFERENCE = 280,           /* 0 for the reference access point */
    WLAN_SS_RSSI = 372,                /* three signed bytes */
    WLAN_SS_BSS_LOST = 392,            /* 32-bit */
};
enum {
    WLAN_SS_FLAG_POWER_CONSTRAINT = 0x01,
    WLAN_SS_FLAG_CELL_POWER_LIMIT = 0x02,
    WLAN_SS_FLAG_CF = 0x04,
    WLAN_SS_FLAG_IBSS = 0x08,
    WLAN_SS_FLAG_FREQUENCY_HOPPING = 0x10,
};

int wlanAPI_init(const char *client);
int wlanAPI_SubscribeEvents(const WlanEventCallbacks *callbacks, int flags);
int wlanAPI_StartEventThread(void);
/* The trace levels of the library: its own and that of its driver module. */
int wlanAPI_set_syslog_level(int level, int driverLevel);
int wlanAPI_set_regulatory_domain(int high, int low);
int wlanAPI_global_wlan_disable(int disable);
int wlanAPI_update_profile(int index, const void *profile, int length);
int wlanAPI_get_wlan_statistics(void *statistics, int length);
/* The radio's transmit power (in the driver's unit) into *power; 0 on success. */
int wlanAPI_get_tx_power(int *power);
/* The four driver and the four firmware version bytes, most significant first; 0 on success. */
int wlanAPI_get_version(uint8_t driver[4], uint8_t firmware[4]);
/* The site survey: started and stopped (0 on success); the SSID it surveys (terminated, at most
 * size - 1 characters; 0 on success); the entries read between BeginUpdate and EndUpdate, which
 * keep the library from changing them meanwhile. GetBSSID fills entry `index` (length bytes of
 * a WLAN_SS_ENTRY_BYTES record) and gives 0, or -1 when there is no such entry. */
int wlanAPI_SS_Start(void);
int wlanAPI_SS_Stop(void);
int wlanAPI_SS_GetSSID(char *ssid, int size);
int wlanAPI_SS_BeginUpdate(void);
int wlanAPI_SS_EndUpdate(void);
int wlanAPI_SS_GetBSSID(int index, void *entry, int length);
/* The WLAN interface's MAC address, first byte first. */
int wlanAPI_get_macAddr(uint8_t mac[6]);
/* What the power saving of the radio follows: a call is up, voice activity, the user is at the
 * handset, and keep the WLAN active until an absolute time of the real-time clock. 0 on success. */
int wlanAPI_update_call_status_callActive(int active);
int wlanAPI_update_call_status_vad(int vad);
int wlanAPI_set_user_interface(int active);
int wlanAPI_make_wlan_active_nsec(long seconds, long nanoseconds);

/* Traffic classifiers: the frames of one connection get a priority of their own. Receive side: the
 * local address as a socket name holds it (network order), the server's address, both ports in host
 * order, the IP protocol and the priority. Transmit side: the server's address and port. */
int wlanAPI_add_rx_classifier(uint32_t localAddress, uint32_t serverAddress, int localPort, int serverPort,
                              int protocol, int priority, int id);
int wlanAPI_add_tx_classifier(uint32_t serverAddress, int serverPort, int priority, int id);
int wlanAPI_remove_rx_classifier(int id);
int wlanAPI_remove_tx_classifier(int id);

#pragma GCC visibility pop

#ifdef __cplusplus
}
#endif

#endif
