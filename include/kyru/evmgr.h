/*
 * Event-manager client: every process subscribes here to the platform events the event manager
 * broadcasts (AC adapter, battery, charging, USB, dock, headset, configuration, network), sends
 * events of its own to the manager's queue, and the manager creates and removes its shared block
 * through these calls.
 */
#ifndef KYRU_EVMGR_H
#define KYRU_EVMGR_H

#include <stdint.h>

#include "kyru/export.h"
#include "kyru/fifo.h"

KYRU_BEGIN_DECLS

/* Event classes: the id of an event frame is one of these bits. */
enum {
    EVMGR_CLASS_AC = 0x1,
    EVMGR_CLASS_BATTERY = 0x2,
    EVMGR_CLASS_CHARGING = 0x4,
    EVMGR_CLASS_USB = 0x8,
    EVMGR_CLASS_DOCK = 0x10,
    EVMGR_CLASS_HEADSET = 0x20,
    EVMGR_CLASS_CONFIG = 0x40,
    EVMGR_CLASS_NETWORK = 0x100,
    EVMGR_CLASS_ALL = 0x3FF
};

/* The manager's endpoints: events reach subscribers on the stream socket and come from processes
 * on the FIFO. */
#define EVMGR_SOCKET_PATH "/var/tmp/evmgrsoc"
#define EVMGR_QUEUE_PATH "/var/tmp/evmgrque"
/* Acknowledged registration: the client sends the 9 bytes of EVMGR_REG_TEXT (no NUL, not framed);
 * the manager answers with a frame of id 64, four words, beginning with EVMGR_REG_ACK_TEXT. */
#define EVMGR_REG_TEXT "EVMGR_REG"
#define EVMGR_REG_ACK_TEXT "EVMGR_REG_ACK"
#define EVMGR_REG_ACK_ID 64
#define EVMGR_REG_ACK_WORDS 4

/* The event manager's block GEvmgrVar: five int32 words (ftok("/var/tmp", 'H'), 20 bytes, one
 * semaphore under ftok("/var/tmp", 'E')). */
typedef struct GEvmgrVar {
    int32_t chargerState;
    int32_t usbState;
    int32_t dockState;
    int32_t gpioState;
    int32_t batteryLevel;
} GEvmgrVar;
#define GEVMGRVAR_CHARGER_OFFSET 0
#define GEVMGRVAR_USB_OFFSET 4
#define GEVMGRVAR_DOCK_OFFSET 8
#define GEVMGRVAR_GPIO_OFFSET 12
#define GEVMGRVAR_BATTERY_OFFSET 16
#define GEVMGRVAR_SHM_PATH "/var/tmp"
#define GEVMGRVAR_SHM_PROJECT 'H'
#define GEVMGRVAR_SEM_PROJECT 'E'

/* Called on the process's event thread with each event of a subscribed class; the frame is freed
 * when the callback returns. */
typedef int (*EvmgrCallback)(FifoMsg *event);

KYRU_API int subscribeToEventManager(int mask, EvmgrCallback callback);
KYRU_API int subscribeToEventManagerWithAck(int mask, EvmgrCallback callback, int ignored);
KYRU_API int unsubscribeFromEventManager(int mask);
KYRU_API int connectsock(void);
KYRU_API int connectsockwack(void);
KYRU_API int msgRecv(FifoMsg **message);
/* The receive thread's body; its argument is the EvmgrCallback. */
KYRU_API void *msgHandler(void *callback);
KYRU_API int sendEventToEvMgr(int eventClass, int count, const int32_t *values, int flag);
KYRU_API int initGEvmgrVarStruct(void);
KYRU_API int rmGEvmgrVarStruct(void);

KYRU_END_DECLS

#ifdef __cplusplus
static_assert(sizeof(GEvmgrVar) == 20, "GEvmgrVar is 20 bytes");
static_assert(__builtin_offsetof(GEvmgrVar, usbState) == GEVMGRVAR_USB_OFFSET);
static_assert(__builtin_offsetof(GEvmgrVar, dockState) == GEVMGRVAR_DOCK_OFFSET);
static_assert(__builtin_offsetof(GEvmgrVar, gpioState) == GEVMGRVAR_GPIO_OFFSET);
static_assert(__builtin_offsetof(GEvmgrVar, batteryLevel) == GEVMGRVAR_BATTERY_OFFSET);
#endif

#endif
