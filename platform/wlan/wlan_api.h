/*
 * The calls the handset's programs make into the platform's WLAN management library, and the
 * record of event callbacks its event thread calls. On a PC a stand-in answers them: it records
 * every call in <root>/sim/log/wlan.log and its event thread takes commands from the FIFO
 * <root>/sim/wlan (one line each):
 *   signal BARS STATE | state N | ap NAME [DTIM] | authfail REASON PROFILE EXCESSIVE | profile N
 * The interface's MAC address is the 12 hex digits in <root>/sim/dev/wlan/mac (00:1B:2C:3D:4E:5F
 * when absent); the driver and firmware versions are the two dotted quads of the first line of
 * <root>/sim/dev/wlan/version (5.4.0.12 and 3.1.7.2 when absent). A line of <root>/sim/fail/wlan naming a call (macaddr, callactive, vad,
 * userinterface, active, version, txpower) makes that call fail.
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
/* Stops a running site survey; 0 on success. */
int wlanAPI_SS_Stop(void);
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
