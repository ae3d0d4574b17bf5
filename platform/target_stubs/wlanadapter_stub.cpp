// Link-only stand-in of the platform's WLAN adapter library for the handset build: the calls of
// platform/wlan/wlan_adapter.h, each failing. Never run: the handset brings the real library.
#include "platform/wlan/wlan_adapter.h"

extern "C" {
WlanAdapter *wlanAdapter_open(const char *) { return nullptr; }
void wlanAdapter_close(WlanAdapter *) {}
const char *wlanAdapter_interface(const WlanAdapter *) { return ""; }
}
