/*
 * The task-style socket calls: thin wrappers over the BSD socket calls with the older socket
 * layer's numbering of socket types, its 1024-descriptor sets and its time-outs in 10-ms ticks.
 * The HTTP client of the gui program runs on them.
 */
#include "kyru/netutil.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/clock.h"
#include "platform/io.h"

static_assert(sizeof(NuSocketAddr) == 8, "the socket address record is 8 bytes");
static_assert(sizeof(NuSocketSet) == 128, "a socket set is 32 words");
static_assert(NU_SET_SIZE <= FD_SETSIZE, "a socket set fits the host's descriptor set");

namespace {

constexpr int kTypes[] = {SOCK_STREAM, SOCK_DGRAM, SOCK_RAW, SOCK_SEQPACKET, SOCK_RDM};
constexpr int kMsPerTick = 10;
constexpr int64_t kUsecPerMs = 1000;

int hostSocketType(int type)
{
    if (type >= 0 && type < int(sizeof kTypes / sizeof kTypes[0]))
        return kTypes[type];
    return type;
}

bool inSet(int n)
{
    return n >= 0 && n < NU_SET_SIZE;
}

/* Copies the first count descriptors of a set into the host's set. */
fd_set *toHostSet(const NuSocketSet *set, int count, fd_set *host)
{
    if (!set)
        return nullptr;
    FD_ZERO(host);
    for (int n = 0; n < count; n++)
        if (NU_FD_Check(n, set))
            FD_SET(n, host);
    return host;
}

/* Leaves in the set exactly the descriptors the host found ready. */
void fromHostSet(NuSocketSet *set, int count, const fd_set *host)
{
    if (!set)
        return;
    NU_FD_Init(set);
    for (int n = 0; n < count; n++)
        if (FD_ISSET(n, host))
            NU_FD_Set(n, set);
}

struct timeval ticksToTimeval(int64_t ms)
{
    struct timeval tv;
    tv.tv_sec = time_t(ms / 1000);
    tv.tv_usec = suseconds_t((ms % 1000) * 1000);
    return tv;
}

int setNonblocking(int descriptor, bool on)
{
    if (descriptor < 0)
        return 0;
    int flags = fcntl(descriptor, F_GETFL, 0);
    if (flags < 0)
        return 0;
    int wanted = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    if (wanted != flags && fcntl(descriptor, F_SETFL, wanted) < 0)
        return 0;
    return 1;
}

} // namespace

int NU_Socket(int16_t family, int16_t type, int16_t protocol)
{
    return socket(family, hostSocketType(type), protocol);
}

int NU_Connect(int16_t socketId, const NuSocketAddr *address)
{
    if (!address) {
        errno = EFAULT;
        return -1;
    }
    struct sockaddr_in peer;
    memset(&peer, 0, sizeof peer);
    peer.sin_family = sa_family_t(address->family);
    peer.sin_port = htons(address->port);
    peer.sin_addr.s_addr = htonl(address->address);
    static_assert(sizeof peer == 16, "the connect length is 16");
    // A connect cut by a signal goes on in the background: repeating it would only say so.
    return connect(socketId, reinterpret_cast<struct sockaddr *>(&peer), sizeof peer);
}

int NU_Send(int16_t socketId, const char *data, int16_t length, int16_t flags)
{
    // A length that does not fit 16 bits arrives negative: never let it become a huge size.
    if (!data || length < 0) {
        errno = EINVAL;
        return -1;
    }
    ssize_t sent;
    do {
        sent = send(socketId, data, size_t(length), flags);
    } while (sent < 0 && errno == EINTR);
    return int(sent);
}

int NU_Recv(int16_t socketId, char *buffer, int16_t size, int16_t flags)
{
    if (!buffer || size < 0) {
        errno = EINVAL;
        return -1;
    }
    ssize_t got;
    do {
        got = recv(socketId, buffer, size_t(size), flags);
    } while (got < 0 && errno == EINTR);
    return int(got);
}

int NU_Select(int16_t count, NuSocketSet *read, NuSocketSet *write, NuSocketSet *except, int ticks)
{
    // The sets hold 1024 descriptors: a larger count would read and write past them.
    int n = count < 0 ? 0 : (count > NU_SET_SIZE ? NU_SET_SIZE : count);
    if (ticks < 0) {
        errno = EINVAL;
        return -1;
    }
    // The ticks are handset time: on a PC whose sandbox runs the clock faster the wait shrinks as
    // every sleep does, so that the HTTP client's idle rule keeps step with its timers.
    const int64_t waitMs = kyru_clock_real_usec(int64_t(ticks) * kMsPerTick * kUsecPerMs) / kUsecPerMs;
    const int64_t deadline = kyru_real_ms() + waitMs;
    fd_set hostRead, hostWrite, hostExcept;
    for (;;) {
        fd_set *r = toHostSet(read, n, &hostRead);
        fd_set *w = toHostSet(write, n, &hostWrite);
        fd_set *e = toHostSet(except, n, &hostExcept);
        int64_t left = deadline - kyru_real_ms();
        struct timeval limit = ticksToTimeval(left > 0 ? left : 0);
        int ready = select(n, r, w, e, &limit);
        if (ready > 0) {
            fromHostSet(read, n, &hostRead);
            fromHostSet(write, n, &hostWrite);
            fromHostSet(except, n, &hostExcept);
            return 0;
        }
        if (ready == 0)
            return NU_NO_DATA_TIMEOUT;
        if (errno != EINTR)
            return -1;
        // A signal cut the wait short: wait out the rest, and report a time-out when none is left.
        if (deadline - kyru_real_ms() <= 0)
            return NU_NO_DATA_TIMEOUT;
    }
}

int NU_Close_Socket(int16_t socketId)
{
    return close(socketId);
}

int NU_Is_Connected(int16_t socketId)
{
    return socketId >= 0 ? 1 : 0;
}

int NU_Fcntl(int16_t descriptor, int16_t command)
{
    return fcntl(descriptor, command == NU_SETFLAG ? F_SETFL : command, 0);
}

int NU_SetFlag_Nonblocking(int descriptor)
{
    return setNonblocking(descriptor, true);
}

int NU_SetFlag_Blocking(int descriptor)
{
    return setNonblocking(descriptor, false);
}

void NU_FD_Init(NuSocketSet *set)
{
    if (set)
        memset(set->words, 0, sizeof set->words);
}

void NU_FD_Set(int n, NuSocketSet *set)
{
    if (set && inSet(n))
        set->words[n / 32] |= uint32_t(1) << (n % 32);
}

int NU_FD_Check(int n, const NuSocketSet *set)
{
    if (!set || !inSet(n))
        return 0;
    return int((set->words[n / 32] >> (n % 32)) & 1u);
}

int NU_Push(int16_t)
{
    return 0;
}
