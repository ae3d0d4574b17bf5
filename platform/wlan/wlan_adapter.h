/*
 * The platform's WLAN adapter library: a handle on one wireless interface ("tiwlan0") through which
 * the status pages read the connection (state, SSID, BSSID, channel, signal, the access point and
 * its neighbours). On a PC a stand-in answers; it records the open and close in
 * <root>/sim/log/wlan.log. A line "adapter" in <root>/sim/fail/wlan makes the open fail.
 * The stand-in reports what the files of <root>/sim/dev/wlan/ hold: adapter-state (4 when absent),
 * ssid ("kyrunet"), bssid ("00:1b:2c:00:00:01"), channel (6), rssi (-55), ap-name ("ap-lobby")
 * and ap-cu (20), and one neighbour per line of neighbours, "BSSID CHANNEL RSSI CU NAME" (two of its own
 * when the file is absent; an empty file reports none).
 */
#ifndef KYRU_WLAN_ADAPTER_H
#define KYRU_WLAN_ADAPTER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#pragma GCC visibility push(default)

typedef struct WlanAdapter WlanAdapter;

enum {
    WLAN_ADAPTER_ASSOCIATED = 4, /* the connection state while associated with an access point */
    WLAN_ADAPTER_SSID_BYTES = 33,
    WLAN_ADAPTER_AP_NAME_BYTES = 18,
    /* A neighbour entry and its fields' byte offsets (the name need not be terminated). */
    WLAN_NEIGHBOUR_BYTES = 92,
    WLAN_NEIGHBOUR_CHANNEL = 0,  /* byte */
    WLAN_NEIGHBOUR_BSSID = 2,    /* 6 bytes */
    WLAN_NEIGHBOUR_RSSI = 8,     /* signed 32-bit, little-endian */
    WLAN_NEIGHBOUR_CU = 13,      /* byte: channel utilisation */
    WLAN_NEIGHBOUR_AP_NAME = 32, /* text */
    WLAN_NEIGHBOUR_AP_NAME_BYTES = 32,
};

/* The access point the interface is associated with: its name (not always terminated) and the
 * channel utilisation it announces. */
typedef struct WlanApDescriptor {
    char apName[WLAN_ADAPTER_AP_NAME_BYTES];
    uint8_t channelUtilisation;
    uint8_t reserved;
} WlanApDescriptor;

/* Null when the interface cannot be opened. */
WlanAdapter *wlanAdapter_open(const char *interfaceName);
void wlanAdapter_close(WlanAdapter *adapter);
/* The interface the handle was opened for. */
const char *wlanAdapter_interface(const WlanAdapter *adapter);
/* What the interface reports; each gives 0 on success and -1 on failure (a null handle fails). */
int wlanAdapter_connectionState(WlanAdapter *adapter, int *state);
/* The SSID, terminated, at most size - 1 characters. */
int wlanAdapter_currentSsid(WlanAdapter *adapter, char *ssid, int size);
int wlanAdapter_currentBssid(WlanAdapter *adapter, uint8_t bssid[6]);
int wlanAdapter_currentChannel(WlanAdapter *adapter, int *channel);
int wlanAdapter_currentRssi(WlanAdapter *adapter, int *rssi);
int wlanAdapter_currentAp(WlanAdapter *adapter, WlanApDescriptor *ap);
/* Up to maxEntries neighbour entries of WLAN_NEIGHBOUR_BYTES each into entries; their number in
 * *count. */
int wlanAdapter_neighbours(WlanAdapter *adapter, void *entries, int maxEntries, int *count);

#pragma GCC visibility pop

#ifdef __cplusplus
}
#endif

#endif
