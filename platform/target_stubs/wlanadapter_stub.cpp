// Link-only stand-in of the platform's WLAN adapter library for the handset build: the calls of
// platform/wlan/wlan_adapter.h, each failing. Never run: the handset brings the real library.
#include "platform/wlan/wlan_adapter.h"

extern "C" {
WlanAdapter *wlanAdapter_open(const char *) { return nullptr; }
void wlanAdapter_close(WlanAdapter *) {}
const char *wlanAdapter_interface(const WlanAdapter *) { return ""; }
int wlanAdapter_connectionState(WlanAdapter *, int *) { return -1; }
int wlanAdapter_currentSsid(WlanAdapter *, char *, int) { return -1; }
int wlanAdapter_currentBssid(WlanAdapter *, uint8_t[6]) { return -1; }
int wlanAdapter_currentChannel(WlanAdapter *, int *) { return -1; }
int wlanAdapter_currentRssi(WlanAdapter *, int *) { return -1; }
int wlanAdapter_currentAp(WlanAdapter *, WlanApDescriptor *) { return -1; }
int wlanAdapter_neighbours(WlanAdapter *, void *, int, int *) { return -1; }
}
