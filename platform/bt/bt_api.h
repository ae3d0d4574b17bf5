/*
 * The calls the gui makes of the platform's Bluetooth library (model with Bluetooth only), its
 * device and event records, and the event numbers. On the handset the library talks to the
 * Bluetooth manager process; on a PC bt_standin.cpp talks to the manager stand-in (sim/btmgr)
 * over a socket of the sandbox, and a thread of the library hands the manager's events to the
 * registered callback.
 *
 * Records are little-endian with fixed offsets; names in them are not always terminated, so a
 * reader copies them bounded (BT_copyName).
 */
#pragma once
#include <cstddef>
#include <cstdint>

/* Results of the calls: 0 success; others as named. */
enum {
    BT_OK = 0,
    BT_ERR_FAILED = 1,
    BT_ERR_NOT_FOUND = 2,     /* no such device; the end of the device iteration */
    BT_ERR_NO_MANAGER = 3,    /* the manager is not reachable or did not answer in time */
    BT_ERR_AGAIN = 11,        /* the device database is busy: ask again */
    BT_ERR_ALREADY_PAIRED = 17,
    BT_ERR_SERVICE_RUNNING = 114,
};

/* The events of the callback (BtEventRecord.event). */
enum {
    BT_EV_STARTED = 1,
    BT_EV_STOPPED = 2,
    BT_EV_INQUIRY_RESULT = 3,
    BT_EV_INQUIRY_DONE = 4,
    BT_EV_DEVICE_FOUND = 5,
    BT_EV_PIN_REQUEST = 8,
    BT_EV_PAIR_RESULT = 9,
    BT_EV_UNPAIR_RESULT = 10,
    BT_EV_SERVICE_CONNECTED = 11,
    BT_EV_SERVICE_DISCONNECTED = 13,
    BT_EV_AUTO_RECONNECT = 14,
    BT_EV_SPEAKER_VOLUME = 15,
    BT_EV_MIC_VOLUME = 16,
    BT_EV_BUTTON = 17,
    BT_EV_AUDIO_CONNECTED = 18,
    BT_EV_AUDIO_DISCONNECTED = 19,
    BT_EV_LAST = 31,
};

enum {
    BT_NAME_BYTES = 128,
    BT_FRIENDLY_NAME_BYTES = 68,
    BT_ADDRESS_BYTES = 6,
    BT_DEVICE_RECORD_BYTES = 212,
    BT_EVENT_RECORD_BYTES = 224,
    BT_EVENT_MASK_BYTES = 4,
    BT_SERVICE_AUDIO_GATEWAY = 0x111F,
    BT_SERVICE_HANDSFREE = 0x111E,
};

/* A device of the manager's database or of an inquiry. */
struct BtDeviceRecord {
    uint32_t id;                          /* 0 */
    uint8_t address[BT_ADDRESS_BYTES];    /* 4 */
    uint8_t reserved10[2];
    char name[BT_NAME_BYTES];             /* 12: the name the device gives */
    uint32_t classOfDevice;               /* 140 */
    char friendlyName[BT_FRIENDLY_NAME_BYTES]; /* 144: the name the user gave it; empty for none */
};
static_assert(sizeof(BtDeviceRecord) == BT_DEVICE_RECORD_BYTES);
static_assert(offsetof(BtDeviceRecord, name) == 12 && offsetof(BtDeviceRecord, classOfDevice) == 140 &&
              offsetof(BtDeviceRecord, friendlyName) == 144);

/* An event. The device-found event carries a whole device record from byte 8; the others use the
 * fields by their number: the device or link id (8), the volume (12) or the address (12-17), the
 * service link id (16), the name (20) and the class of device (148). */
struct BtEventRecord {
    int32_t event;                        /* 0 */
    int32_t status;                       /* 4: 0 success */
    uint8_t body[BT_EVENT_RECORD_BYTES - 8];
};
static_assert(sizeof(BtEventRecord) == BT_EVENT_RECORD_BYTES);
enum {
    BT_EVF_ID = 8,
    BT_EVF_VALUE = 12,
    BT_EVF_ADDRESS = 12,
    BT_EVF_LINK = 16,
    BT_EVF_NAME = 20,
    BT_EVF_CLASS = 148,
    BT_EVF_DEVICE = 8,
};

/* The field at byte offset `at` of an event record (little-endian). */
uint32_t BT_eventWord(const BtEventRecord *ev, int at);
void BT_setEventWord(BtEventRecord *ev, int at, uint32_t value);
/* A name field of `width` bytes copied into dest (destSize bytes, always terminated). */
void BT_copyName(char *dest, size_t destSize, const char *field, size_t width);

typedef void (*BtEventCallback)(const BtEventRecord *event);
/* The manager's states (bt_get_btman_state). */
enum { BT_MANAGER_IDLE = 0, BT_MANAGER_RUNNING = 1 };

extern "C" {
int bt_client_init(const char *model);
/* The mask has one bit per event number (byte n bit b: event 8n+b); events whose bit is clear are
 * not delivered. The callback runs on the library's own thread. */
int bt_register_event_callback(BtEventCallback callback, const uint8_t mask[BT_EVENT_MASK_BYTES]);
int bt_get_btman_state(int *state);
int bt_start(const char *name, uint32_t classOfDevice, int mode, int *result);
int bt_stop(int timeoutUs);
int bt_start_service(int service, const char *name, const char *description, int option);
int bt_stop_service(int service);
int bt_perform_inquiry(int seconds, int maxDevices, int mode);
int bt_cancel_inquiry(void);
int bt_request_device_name(uint32_t device);
int bt_pair(uint32_t device);
int bt_unpair(uint32_t device);
int bt_pin_code_req_reply(uint32_t device, const char *pin);
/* Refuses a PIN request: the pairing it belongs to fails. */
int bt_pin_code_req_neg_reply(uint32_t device);
int bt_save_device_database(void);
/* The paired device after `previous` (0: the first) in *out. */
int bt_get_next_device_info(uint32_t previous, BtDeviceRecord *out);
int bt_get_last_connected_device_info(BtDeviceRecord *out);
/* The current service link: its id and its device; BT_ERR_NOT_FOUND without one. */
int bt_get_service_link(uint32_t *link, uint32_t *device);
int bt_create_service_link(uint32_t device, int service);
int bt_disconnect_service_link(uint32_t link);
int bt_create_audio_link(uint32_t link);
int bt_disconnect_audio_link(uint32_t link);
int bt_set_auto_reconnect_params(uint32_t link, int tries, int interval);
int bt_sniff_enable(uint32_t device, int attempts, int maxInterval, int minInterval, int timeout);
int bt_set_friendly_name(uint32_t device, const char *name);
int bt_hfg_notify_battery(int level);
int bt_hfg_notify_signal(int bars);
int bt_hfg_set_inband_ringtone(int on);
}
