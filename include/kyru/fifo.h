/*
 * FIFO message queues: the FifoMsg frame on every named FIFO of the handset and on the
 * event-manager socket, and the calls that create FIFOs, send frames and read them.
 */
#ifndef KYRU_FIFO_H
#define KYRU_FIFO_H

#include <stdint.h>
#include <sys/time.h>

#include "kyru/export.h"

KYRU_BEGIN_DECLS

/* id, count of 32-bit words, the words (little-endian). A received frame is one allocated buffer
 * of 8 + 4 x count + 1 bytes; the receiver frees it with evqMsgFree. */
typedef struct FifoMsg {
    int32_t id;
    int32_t count;
    int32_t data[];
} FifoMsg;

KYRU_API int fifoCreate(const char *path);
KYRU_API int fifoClose(int fd);
KYRU_API int fifoDelete(const char *path);
KYRU_API int fifoSend(int fd, int id, int count, const void *payload, int unused);
KYRU_API int fifoNameSend(const char *path, int id, int count, const void *payload, int extra);
KYRU_API int fifoTimedRead(int fd, FifoMsg **message, int mode, struct timeval *timeout);
KYRU_API int fifoRead(int fd, FifoMsg **message, int mode);
KYRU_API void evqMsgFree(FifoMsg *message);

KYRU_END_DECLS

#endif
