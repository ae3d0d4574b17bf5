// Link-only stand-in of the platform's Bluetooth library for the handset build of the model with
// Bluetooth: the calls the gui makes, so that the handset build links as it will on the handset.
// Never installed nor run; every call fails.
#include "platform/bt/bt_api.h"

namespace {
constexpr int kNotHere = -1;
}

extern "C" {
int bt_client_init(const char *) { return kNotHere; }
int bt_register_event_callback(BtEventCallback, const uint8_t *) { return kNotHere; }
int bt_get_btman_state(int *) { return kNotHere; }
int bt_start(const char *, uint32_t, int, int *) { return kNotHere; }
int bt_stop(int) { return kNotHere; }
int bt_start_service(int, const char *, const char *, int) { return kNotHere; }
int bt_stop_service(int) { return kNotHere; }
int bt_perform_inquiry(int, int, int) { return kNotHere; }
int bt_cancel_inquiry(void) { return kNotHere; }
int bt_request_device_name(uint32_t) { return kNotHere; }
int bt_pair(uint32_t) { return kNotHere; }
int bt_unpair(uint32_t) { return kNotHere; }
int bt_pin_code_req_reply(uint32_t, const char *) { return kNotHere; }
int bt_pin_code_req_neg_reply(uint32_t) { return kNotHere; }
int bt_save_device_database(void) { return kNotHere; }
int bt_get_next_device_info(uint32_t, BtDeviceRecord *) { return kNotHere; }
int bt_get_last_connected_device_info(BtDeviceRecord *) { return kNotHere; }
int bt_get_service_link(uint32_t *, uint32_t *) { return kNotHere; }
int bt_create_service_link(uint32_t, int) { return kNotHere; }
int bt_disconnect_service_link(uint32_t) { return kNotHere; }
int bt_create_audio_link(uint32_t) { return kNotHere; }
int bt_disconnect_audio_link(uint32_t) { return kNotHere; }
int bt_set_auto_reconnect_params(uint32_t, int, int) { return kNotHere; }
int bt_sniff_enable(uint32_t, int, int, int, int) { return kNotHere; }
int bt_set_friendly_name(uint32_t, const char *) { return kNotHere; }
int bt_hfg_notify_battery(int) { return kNotHere; }
int bt_hfg_notify_signal(int) { return kNotHere; }
int bt_hfg_set_inband_ringtone(int) { return kNotHere; }
}
