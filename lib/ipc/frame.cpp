/*
 * Reading and writing FifoMsg frames: id, count and count 32-bit words, little-endian. The FIFO
 * queues and the event-manager client both use these two functions, so a count from the wire is
 * judged the same way everywhere, and a frame is never half delivered to a caller nor half written
 * behind which a retry would write it again.
 */
#include "lib/ipc/frame.h"

#include "platform/field.h"
#include "platform/io.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

static_assert(sizeof(FifoMsg) == 8, "FifoMsg header is two 32-bit words");
static_assert(offsetof(FifoMsg, count) == 4 && offsetof(FifoMsg, data) == 8, "FifoMsg layout");
static_assert(size_t(KYRU_FRAME_MAX_WORDS) * 4 + KYRU_FRAME_HEADER + 1 < size_t(INT_MAX),
              "a frame's size fits an int on the 32-bit handset too");

namespace {

/* Once part of a frame is in the pipe, its reader must get the rest; a reader that takes longer than
 * this to make room is stuck, and the frame is given up (never written again behind the fragment). */
constexpr int64_t kFinishFrameMs = 2000;
constexpr size_t kSmallFrame = 512;
constexpr size_t kSkipChunk = 4096;

size_t frame_bytes(int32_t count) { return KYRU_FRAME_HEADER + size_t(count) * 4; }

/* ---- reading ---- */

struct FrameReader {
    int fd;
    int mode;
    int64_t waitMs; /* per wait; -1 without limit */
    const KyruFrameNotices *notices;
};

/* What a piece read gives besides bytes. */
enum PieceStatus : ssize_t { PIECE_TIMEOUT = -100, PIECE_WAIT_FAILED = -101, PIECE_READ_FAILED = -102 };

struct Piece {
    ssize_t bytes;     /* > 0, or a PieceStatus */
    ssize_t callResult; /* the failed call's result, for the notices */
};

int64_t wait_ms_of(int mode, const timeval *timeout)
{
    if (mode == 1)
        return -1;
    if (!timeout || timeout->tv_sec < 0 || (timeout->tv_sec == 0 && timeout->tv_usec <= 0))
        return 0;
    int64_t usec = timeout->tv_usec > 0 ? timeout->tv_usec : 0;
    int64_t ms = int64_t(timeout->tv_sec) * 1000 + (usec + 999) / 1000;
    return ms < INT_MAX ? ms : INT_MAX; // poll takes an int
}

/* Waits (at most waitMs; -1 without limit) until fd is readable: 1, 0 when the time ran out, or -1
 * with errno set. A descriptor that is not open fails the wait as select would (poll itself reports
 * it as an event). */
int wait_readable(int fd, int64_t waitMs)
{
    if (fd < 0) {
        errno = EBADF;
        return -1;
    }
    pollfd p{fd, POLLIN, 0};
    int64_t deadline = waitMs > 0 ? kyru_real_ms() + waitMs : 0;
    for (;;) {
        int wait = -1;
        if (waitMs == 0) {
            wait = 0;
        } else if (waitMs > 0) {
            int64_t left = deadline - kyru_real_ms();
            wait = left > 0 ? int(left) : 0;
        }
        int rc = poll(&p, 1, wait);
        if (rc < 0 && errno == EINTR)
            continue;
        if (rc > 0 && (p.revents & POLLNVAL)) {
            errno = EBADF;
            return -1;
        }
        return rc;
    }
}

/* Waits (at most waitMs) for bytes and reads some of the n wanted. The wait comes first whatever
 * the descriptor's flags, so that a blocking descriptor is never read while empty and no flag has to
 * be asked for on every frame. */
Piece read_piece(const FrameReader &r, void *buf, size_t n, int64_t waitMs)
{
    for (;;) {
        int ready = wait_readable(r.fd, waitMs);
        if (ready < 0)
            return {PIECE_WAIT_FAILED, ready};
        if (ready == 0)
            return {PIECE_TIMEOUT, 0};
        ssize_t got = kyru_read_retry(r.fd, buf, n);
        if (got > 0)
            return {got, got};
        if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
            return {PIECE_READ_FAILED, got};
        // Readable but taken by another reader in between (a non-blocking descriptor): wait afresh.
    }
}

/* The caller's result for a failed piece, after the caller's notice. errno is the failed call's. */
int piece_failure(const FrameReader &r, const Piece &p)
{
    const KyruFrameNotices *n = r.notices;
    switch (p.bytes) {
    case PIECE_WAIT_FAILED:
        if (n && n->waitFailed)
            n->waitFailed(int(p.callResult));
        return KYRU_FRAME_WAIT_FAILED;
    case PIECE_READ_FAILED:
        if (n && n->readFailed)
            n->readFailed(p.callResult);
        return KYRU_FRAME_NO_DATA;
    default:
        return r.mode == 0 ? KYRU_FRAME_EMPTY : KYRU_FRAME_NO_DATA;
    }
}

/* Reads exactly n bytes; 0, or the caller's result for the failure. */
int read_exactly(const FrameReader &r, void *buf, size_t n)
{
    unsigned char *p = static_cast<unsigned char *>(buf);
    while (n > 0) {
        Piece piece = read_piece(r, p, n, r.waitMs);
        if (piece.bytes < 0)
            return piece_failure(r, piece);
        p += piece.bytes;
        n -= size_t(piece.bytes);
    }
    return 0;
}

/* Drops the declared payload of a frame that is refused, as far as it arrives within one timeout
 * (mode 1: as far as it is already there), so that its words are not read as the next frames. A
 * count that is garbage costs no more than what is in the FIFO at that moment. */
void skip_payload(const FrameReader &r, size_t n)
{
    int64_t deadline = kyru_real_ms() + (r.waitMs > 0 ? r.waitMs : 0);
    unsigned char sink[kSkipChunk];
    while (n > 0) {
        int64_t left = deadline - kyru_real_ms();
        Piece piece = read_piece(r, sink, n < sizeof sink ? n : sizeof sink, left > 0 ? left : 0);
        if (piece.bytes < 0)
            return;
        n -= size_t(piece.bytes);
    }
}

/* ---- writing ---- */

/* Whether a frame of n bytes fits the pipe's free space. Descriptors that are not pipes (and kernels
 * that cannot say) leave it to the write. */
bool pipe_has_room(int fd, size_t n)
{
    int capacity = fcntl(fd, F_GETPIPE_SZ);
    if (capacity <= 0)
        return true;
    int queued = 0;
    if (ioctl(fd, FIONREAD, &queued) < 0 || queued < 0)
        return true;
    return queued <= capacity && n <= size_t(capacity - queued);
}

/* Writes the rest of a frame that went out in part, waiting for room until the deadline. */
int finish_frame(int fd, const unsigned char *p, size_t n, ssize_t *written)
{
    int64_t deadline = kyru_real_ms() + kFinishFrameMs;
    while (n > 0) {
        ssize_t w = kyru_write_retry(fd, p, n);
        if (w > 0) {
            p += w;
            n -= size_t(w);
            *written += w;
            continue;
        }
        if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return -1;
        int64_t left = deadline - kyru_real_ms();
        if (left <= 0) {
            errno = ETIMEDOUT;
            return -1;
        }
        if (kyru_poll_one(fd, POLLOUT, left) < 0)
            return -1;
    }
    return 0;
}

} // namespace

int kyru_frame_read(int fd, FifoMsg **message, int mode, const timeval *timeout,
                    const KyruFrameNotices *notices)
{
    if (!message) {
        errno = EINVAL;
        return KYRU_FRAME_WAIT_FAILED;
    }
    *message = nullptr;
    FrameReader r{fd, mode, wait_ms_of(mode, timeout), notices};

    unsigned char header[KYRU_FRAME_HEADER];
    int rc = read_exactly(r, header, sizeof header);
    if (rc != 0)
        return rc;
    int32_t id = kyru_get_i32(header);
    int32_t count = kyru_get_i32(header + 4);
    // The count is judged before anything is allocated: it comes from another process.
    if (count < 0 || count > KYRU_FRAME_MAX_WORDS) {
        if (notices && notices->badCount)
            notices->badCount(count);
        if (count > 0)
            skip_payload(r, size_t(count) * 4);
        return KYRU_FRAME_BAD_COUNT;
    }
    size_t payload = size_t(count) * 4;
    // One zero byte behind the payload terminates a text the sender did not pad.
    auto *msg = static_cast<FifoMsg *>(calloc(1, KYRU_FRAME_HEADER + payload + 1));
    if (!msg) {
        skip_payload(r, payload);
        return KYRU_FRAME_NO_DATA;
    }
    msg->id = id;
    msg->count = count;
    rc = read_exactly(r, msg->data, payload);
    if (rc != 0) {
        free(msg);
        return rc;
    }
    *message = msg;
    return KYRU_FRAME_OK;
}

int kyru_frame_write(int fd, int id, int count, const void *payload, ssize_t *written)
{
    ssize_t ignored;
    if (!written)
        written = &ignored;
    *written = 0;
    if (count < 0 || count > KYRU_FRAME_MAX_WORDS || (count > 0 && !payload)) {
        errno = EINVAL;
        return KYRU_FRAME_REFUSED;
    }
    size_t n = frame_bytes(count);
    // Up to PIPE_BUF a pipe takes a write whole or not at all; above it, a frame is started only
    // when the pipe has room for all of it.
    if (n > PIPE_BUF && !pipe_has_room(fd, n)) {
        *written = -1;
        errno = EAGAIN;
        return KYRU_FRAME_NOT_TAKEN;
    }
    unsigned char small[kSmallFrame];
    std::unique_ptr<unsigned char[]> large;
    unsigned char *frame = small;
    if (n > sizeof small) {
        large.reset(new (std::nothrow) unsigned char[n]);
        if (!large) {
            *written = -1;
            errno = ENOMEM;
            return KYRU_FRAME_NOT_TAKEN;
        }
        frame = large.get();
    }
    kyru_put_i32(frame, id);
    kyru_put_i32(frame + 4, count);
    if (count > 0)
        memcpy(frame + KYRU_FRAME_HEADER, payload, n - KYRU_FRAME_HEADER);

    ssize_t w = kyru_write_retry(fd, frame, n);
    *written = w;
    if (w == ssize_t(n))
        return 0;
    if (w <= 0) {
        if (w == 0)
            errno = EAGAIN;
        return KYRU_FRAME_NOT_TAKEN;
    }
    if (finish_frame(fd, frame + w, n - size_t(w), written) == 0)
        return 0;
    return KYRU_FRAME_CUT;
}
