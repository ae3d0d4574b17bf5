/*
 * The platform's WLAN adapter library: a handle on one wireless interface ("tiwlan0") through which
 * the status pages read the connection (state, SSID, BSSID, channel, signal, the access point and
 * its neighbours). On a PC a stand-in answers; it records the open and close in
 * <root>/sim/log/wlan.log. A line "adapter" in <root>/sim/fail/wlan makes the open fail.
 */
#ifndef KYRU_WLAN_ADAPTER_H
#define KYRU_WLAN_ADAPTER_H

#ifdef __cplusplus
extern "C" {
#endif

#pragma GCC visibility push(default)

typedef struct WlanAdapter WlanAdapter;

/* Null when the interface cannot be opened. */
WlanAdapter *wlanAdapter_open(const char *interfaceName);
void wlanAdapter_close(WlanAdapter *adapter);
/* The interface the handle was opened for. */
const char *wlanAdapter_interface(const WlanAdapter *adapter);

#pragma GCC visibility pop

#ifdef __cplusplus
}
#endif

#endif
