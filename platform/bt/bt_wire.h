/*
 * What the PC's Bluetooth library and the manager stand-in (sim/btmgr) say to each other over the
 * socket BT_MANAGER_SOCKET of the sandbox: fixed 512-byte frames. A connection either makes calls
 * (a call frame, answered by one reply frame) or, after a subscribe frame and its reply, receives
 * event frames.
 */
#pragma once
#include "platform/bt/bt_api.h"

#define BT_MANAGER_SOCKET "/var/tmp/btmgr.sock"

enum BtWireKind : int32_t { BT_WIRE_CALL = 1, BT_WIRE_REPLY = 2, BT_WIRE_EVENT = 3, BT_WIRE_SUBSCRIBE = 4 };

enum BtWireOp : int32_t {
    BT_OP_INIT = 1,
    BT_OP_MANAGER_STATE,
    BT_OP_START,
    BT_OP_STOP,
    BT_OP_START_SERVICE,
    BT_OP_STOP_SERVICE,
    BT_OP_INQUIRY,
    BT_OP_CANCEL_INQUIRY,
    BT_OP_REQUEST_NAME,
    BT_OP_PAIR,
    BT_OP_UNPAIR,
    BT_OP_PIN_REPLY,
    BT_OP_PIN_NEG_REPLY,
    BT_OP_SAVE_DATABASE,
    BT_OP_NEXT_DEVICE,
    BT_OP_LAST_CONNECTED,
    BT_OP_SERVICE_LINK,
    BT_OP_CREATE_SERVICE_LINK,
    BT_OP_DISCONNECT_SERVICE_LINK,
    BT_OP_CREATE_AUDIO_LINK,
    BT_OP_DISCONNECT_AUDIO_LINK,
    BT_OP_AUTO_RECONNECT,
    BT_OP_SNIFF,
    BT_OP_FRIENDLY_NAME,
    BT_OP_NOTIFY_BATTERY,
    BT_OP_NOTIFY_SIGNAL,
    BT_OP_INBAND_RING,
    BT_OP_COUNT,
};

enum { BT_WIRE_ARGS = 5, BT_WIRE_FRAME_BYTES = 512 };

struct BtWireFrame {
    int32_t kind;                       /* 0: BtWireKind */
    int32_t op;                         /* 4: BtWireOp */
    int32_t result;                     /* 8: of a reply */
    int32_t args[BT_WIRE_ARGS];         /* 12: the call's numbers; a reply's numbers out */
    char text[2][BT_NAME_BYTES];        /* 32: the call's texts (not always terminated) */
    uint8_t record[BT_EVENT_RECORD_BYTES]; /* 288: a device record out, an event, a subscribe's mask */
};
static_assert(sizeof(BtWireFrame) == BT_WIRE_FRAME_BYTES);
static_assert(offsetof(BtWireFrame, text) == 32 && offsetof(BtWireFrame, record) == 288);
