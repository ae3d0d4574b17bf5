// Link-only stand-in of the platform's WLAN management library for the handset build: the calls of
// platform/wlan/wlan_api.h, each failing. Never run: the handset brings the real library.
#include "platform/wlan/wlan_api.h"

namespace {
// Every call below gives this one value and writes nothing through its pointers, so a caller must
// check the result before it reads a buffer it passed.
constexpr int kNotHere = -1;
}

extern "C" {
// The header is included above, so with C linkage a definition whose parameters differ from the
// declaration there does not compile. A signature changed in the header has to be changed here
// too.
int wlanAPI_init(const char *) { return kNotHere; }
int wlanAPI_SubscribeEvents(const WlanEventCallbacks *, int) { return kNotHere; }
int wlanAPI_StartEventThread(void) { return kNotHere; }
int wlanAPI_set_syslog_level(int, int) { return kNotHere; }
int wlanAPI_set_regulatory_domain(int, int) { return kNotHere; }
int wlanAPI_global_wlan_disable(int) { return kNotHere; }
int wlanAPI_update_profile(int, const void *, int) { return kNotHere; }
int wlanAPI_get_wlan_statistics(void *, int) { return kNotHere; }
int wlanAPI_get_macAddr(uint8_t[6]) { return kNotHere; }
int wlanAPI_get_tx_power(int *) { return kNotHere; }
int wlanAPI_get_version(uint8_t[4], uint8_t[4]) { return kNotHere; }
int wlanAPI_SS_Start(void) { return kNotHere; }
int wlanAPI_SS_Stop(void) { return kNotHere; }
int wlanAPI_SS_GetSSID(char *, int) { return kNotHere; }
int wlanAPI_SS_BeginUpdate(void) { return kNotHere; }
int wlanAPI_SS_EndUpdate(void) { return kNotHere; }
// Here -1 is also the header's answer for an index with no entry, so a loop that reads entries
// until the call fails ends at index 0 with none.
int wlanAPI_SS_GetBSSID(int, void *, int) { return kNotHere; }
int wlanAPI_update_call_status_callActive(int) { return kNotHere; }
int wlanAPI_update_call_status_vad(int) { return kNotHere; }
int wlanAPI_set_user_interface(int) { return kNotHere; }
int wlanAPI_make_wlan_active_nsec(long, long) { return kNotHere; }
int wlanAPI_add_rx_classifier(uint32_t, uint32_t, int, int, int, int, int) { return kNotHere; }
int wlanAPI_add_tx_classifier(uint32_t, int, int, int) { return kNotHere; }
int wlanAPI_remove_rx_classifier(int) { return kNotHere; }
int wlanAPI_remove_tx_classifier(int) { return kNotHere; }
}
