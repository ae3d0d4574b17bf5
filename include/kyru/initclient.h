/*
 * Init-process client and trace levels: requests to the handset's init process (reset, restart,
 * shutdown, upgrade, network state, power keys, charging state) on its System V queue, the boot
 * cookie that turns a shutdown into a power-off, and the process's syslog trace level, which
 * follows the syslog settings at run time.
 */
#ifndef KYRU_INITCLIENT_H
#define KYRU_INITCLIENT_H

#include <stdint.h>

#include "kyru/export.h"
#include "kyru/fifo.h"

KYRU_BEGIN_DECLS

/* The queue's key is ftok(INIT_QUEUE_PATH, 0); the init process creates the queue. */
#define INIT_QUEUE_PATH "/tmp/initmsgq"
#define INIT_MSG_DATA_BYTES 32
#define INIT_MSG_BODY_BYTES 40
/* Message types: a type-254 message is followed by SIGUSR1 to process 1. */
#define INIT_MSG_URGENT 254
#define INIT_MSG_PLAIN 255

/* Event bits. */
enum {
    INIT_EV_POWER_ON_KEY = 0x008,
    INIT_EV_NETWORK_UP = 0x010,
    INIT_EV_RESTART = 0x020,
    INIT_EV_NETWORK_OTHER = 0x080,
    INIT_EV_POWER_DOWN_KEY = 0x100,
    INIT_EV_RESET = 0x200,
    INIT_EV_UPGRADE = 0x400,
    INIT_EV_CHARGING = 0x800
};

/* InitMsg: the message type (a long on this machine) and the handset's 40-byte body. */
typedef struct InitMsgBody {
    int32_t event;
    int32_t length; /* data bytes used, 0-32; the rest are 0 */
    uint8_t data[INIT_MSG_DATA_BYTES];
} InitMsgBody;

typedef struct InitMsg {
    long type;
    InitMsgBody body;
} InitMsg;

KYRU_API int init_clnt(void);
KYRU_API int sendInitCmd(long type, int event, int length, const void *data);
KYRU_API void dump_init_message(const InitMsg *message);

KYRU_API int SendPowerOnKeyEventToInit(void);
KYRU_API int SendNetworkEventToInit(const char *interfaceName, int state);
KYRU_API int SendShutdownEventToInit(void);
KYRU_API int SendRestartEventToInit(void);
KYRU_API int SendPowerDownKeyEventToInit(void);
KYRU_API int SendResetEventToInit(void);
KYRU_API int SendUpgradeEventToInit(void);
KYRU_API int SendBatteryChargingUpdateEventToInit(int state);
KYRU_API int SetPowerOffCookie(void);

KYRU_API int Trace(int priority, const char *format, ...) __attribute__((format(printf, 2, 3)));
KYRU_API int syslog_init(int module);
KYRU_API void setTraceLevel(void);
KYRU_API int handleSyslogChangeEvent(FifoMsg *event);

KYRU_END_DECLS

#ifdef __cplusplus
static_assert(sizeof(InitMsgBody) == INIT_MSG_BODY_BYTES, "InitMsg body is 40 bytes");
static_assert(__builtin_offsetof(InitMsgBody, length) == 4);
static_assert(__builtin_offsetof(InitMsgBody, data) == 8);
#endif

#endif
