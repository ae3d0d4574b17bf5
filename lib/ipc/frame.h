/*
 * The one reader and the one writer of FifoMsg frames, shared by the FIFO queues and the
 * event-manager socket so that both apply the same rules: the word count from the wire is checked
 * before anything is allocated, every wait is bounded as the caller asks and survives signals, and a
 * frame goes out whole or not at all. Private to the library.
 */
#pragma once
#include "kyru/fifo.h"

#include <cstddef>
#include <cstdint>
#include <sys/time.h>
#include <sys/types.h>

/* The largest word count a reader accepts: 65536 words, 256 KiB of payload. The largest real frame is
 * a dynamic card of 16 KiB (4096 words), and a FIFO holds 64 KiB by default, so no honest frame comes
 * near it, while a forged or out-of-step count costs at most this much memory. */
constexpr int32_t KYRU_FRAME_MAX_WORDS = 65536;
constexpr size_t KYRU_FRAME_HEADER = 8;

/* Results of kyru_frame_read; they are fifoTimedRead's own. */
enum {
    KYRU_FRAME_OK = 0,
    KYRU_FRAME_WAIT_FAILED = -1, /* the wait for bytes failed (bad descriptor ...) */
    KYRU_FRAME_BAD_COUNT = -5,   /* negative count, or above KYRU_FRAME_MAX_WORDS */
    KYRU_FRAME_NO_DATA = -6,     /* nothing in time (mode not 0), a read gave 0 or failed, no memory */
    KYRU_FRAME_EMPTY = -8,       /* nothing in time in mode 0 */
};

/* Results of kyru_frame_write besides 0. */
enum {
    KYRU_FRAME_REFUSED = -1,     /* bad count or no payload: nothing written */
    KYRU_FRAME_NOT_TAKEN = -2,   /* no room or a write error, and nothing written: may be tried again */
    KYRU_FRAME_CUT = -3,         /* part went out and the rest could not follow in time: never retry */
};

/* What each user of the reader says when a step fails (every hook may be null). errno is the failed
 * call's when a hook runs. */
struct KyruFrameNotices {
    void (*waitFailed)(int waitResult);
    void (*readFailed)(ssize_t readResult);
    void (*badCount)(int32_t count);
};

/* Reads one frame from fd (a FIFO, pipe or stream socket, blocking or not). *message is null unless
 * the result is 0; then it is a new buffer of 8 + 4 x count + 1 zero-filled bytes that the caller
 * frees with evqMsgFree. Mode 1 waits without limit; other modes wait at most *timeout (null: no
 * time) for each piece. A frame cut short by a time-out or a failure is freed, never half-returned.
 * An oversize frame's declared payload is skipped as far as it arrives within one timeout (mode 1:
 * as far as it is already there), so that its words are not taken for the next frames. */
int kyru_frame_read(int fd, FifoMsg **message, int mode, const struct timeval *timeout,
                    const KyruFrameNotices *notices);

/* Writes the frame id, count, count payload words, all or nothing as far as the descriptor allows:
 * on a pipe a frame that does not fit its free space is not started; once started, the rest is
 * finished within a bounded wait. *written (may be null) gets what the first write returned. The
 * caller serialises writers (see fifoSend). */
int kyru_frame_write(int fd, int id, int count, const void *payload, ssize_t *written);
