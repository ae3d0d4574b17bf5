/*
 * The Bluetooth client of the model with Bluetooth: the client of the Bluetooth manager started at
 * start-up, Bluetooth started and stopped with its hands-free audio gateway service, and the event
 * callback that follows inquiries, pairing, PIN requests and the service and audio links. Only that
 * model's files include this header; the model without Bluetooth links none of it.
 *
 * The callback runs on the library's thread. It reaches the screens only through the GUI queue
 * (requests for "settings", prompts, the status-bar message); the words it shares with the GUI
 * thread are atomic, and the scan list is shared under BtClient::scanLock.
 */
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/bt/bt_api.h"

enum BtClientStatus { BTUI_NOT_STARTED = 0, BTUI_RUNNING = 1, BTUI_FAILED = 2, BTUI_SKIPPED = 3 };
enum BtPinState { BTUI_PIN_NONE = 0, BTUI_PIN_FIRST_DEFAULT = 1, BTUI_PIN_SECOND_DEFAULT = 2,
                  BTUI_PIN_ASKED = 3, BTUI_PIN_USER_SENT = 4 };
enum {
    BTUI_MAX_SCANNED = 20,
    BTUI_MAX_PAIRED = 10,
    BTUI_PAIR_RETRIES = 4,
    BTUI_SHOWN_NAME_BYTES = 40, /* a name on the screens: the display is narrower than this */
    BTUI_PIN_BYTES = 16,
};

struct BtClient {
    std::atomic<int> status{BTUI_NOT_STARTED};
    std::atomic<int> busy{0};             /* bt_start or bt_stop accepted, its event not yet seen */
    std::atomic<int> connected{0};
    std::atomic<uint32_t> connectedDevice{0};
    std::atomic<uint32_t> userDisconnected{0}; /* the device the user disconnected last */
    std::atomic<int32_t> connectSecond{0};     /* seconds since start at the last connect */
    /* the scan: under scanLock */
    std::mutex scanLock;
    std::atomic<int> scanning{0};
    std::vector<BtDeviceRecord> scanned;
    std::vector<uint32_t> toResolve;
    size_t resolving = 0;
    /* the pairing */
    std::atomic<uint32_t> pinDevice{0};       /* the device whose PIN request waits */
    std::atomic<uint32_t> pendingDevice{0};   /* the device a pairing is under way with */
    std::atomic<uint32_t> retryDevice{0};    /* a pairing to try again when the inquiry is done */
    std::atomic<int> retryCount{0};
    std::atomic<int> pinState{BTUI_PIN_NONE};
    std::atomic<int> pairedShown{0};
    std::mutex nameLock;
    std::string pairName;                     /* under nameLock: the name of the device paired or chosen */
};
extern BtClient BTUI_client;

/* ---- what the rest of the program asks ---- */
/* 0 when started or skipped, nonzero when the start failed (the one-second tick tries again). */
int BTUI_startClient();
/* The hand-over to another program: Bluetooth stopped when the client runs and it is enabled. */
void BTUI_stopClientIfRunning();
/* 1 on success, 0 on failure. */
int BTUI_start();
int BTUI_stop();
int BTUI_clientStatus();
/* 1 while the Bluetooth manager runs Bluetooth. */
int BTUI_managerRunning();
int BTUI_enabledInSettings();
int BTUI_deviceConnected();

/* ---- the client's parts the Bluetooth screens use ---- */
void BTUI_onBluetoothEvent(const BtEventRecord *event);
void BTUI_startHandsfreeService();
/* 0 when a service link with a device exists (its link and device out). */
int BTUI_findServiceLink(uint32_t *link, uint32_t *device);
/* The paired device after `previous` (0: the first), a busy database asked again after a short
 * wait: the library's result. */
int BTUI_nextPairedDevice(uint32_t previous, BtDeviceRecord *out);
/* 0 when the device is paired (its record out). */
int BTUI_findPairedDevice(BtDeviceRecord *out, uint32_t device);
void BTUI_notifyConnection(int connected);
void BTUI_leaveBluetoothPath();
/* The name a device is shown by: its friendly name when it has one, else its own, made safe to
 * show (no control bytes) and cut to BTUI_SHOWN_NAME_BYTES. */
std::string BTUI_deviceDisplayName(const BtDeviceRecord *device);
std::string BTUI_safeName(const char *field, size_t width);
/* Phrase `phrase` with its one "%s" replaced by text (not taken as a printf format). */
std::string BTUI_phraseWithText(int phrase, const std::string &text);
/* The default PINs tried on a pairing the user started, from the settings (with their defaults). */
void BTUI_defaultPins(std::string *first, std::string *second);
/* The name of the device being paired, or chosen in the list (any thread). */
void BTUI_setPairName(const std::string &name);
std::string BTUI_pairName();
/* Puts the module back to its state at start (tests). */
void BTUI_resetForTest();
