/*
 * The calls the handset's programs make into the platform's WLAN management library, and the
 * record of event callbacks its event thread calls. On a PC a stand-in answers them: it records
 * every call in <root>/sim/log/wlan.log and its event thread takes commands from the FIFO
 * <root>/sim/wlan (one line each):
 *   signal BARS STATE | state N | ap NAME [DTIM] | authfail REASON PROFILE EXCESSIVE | profile N
 */
#ifndef KYRU_WLAN_API_H
#define KYRU_WLAN_API_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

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

int wlanAPI_init(const char *client);
int wlanAPI_SubscribeEvents(const WlanEventCallbacks *callbacks, int flags);
int wlanAPI_StartEventThread(void);
/* The trace levels of the library: its own and that of its driver module. */
int wlanAPI_set_syslog_level(int level, int driverLevel);
int wlanAPI_set_regulatory_domain(int high, int low);
int wlanAPI_global_wlan_disable(int disable);
int wlanAPI_update_profile(int index, const void *profile, int length);
int wlanAPI_get_wlan_statistics(void *statistics, int length);

#ifdef __cplusplus
}
#endif

#endif
