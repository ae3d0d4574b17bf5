/*
 * The type-of-service byte of a received datagram, read without taking the datagram: the caller
 * answers in the same class of service and then reads the datagram as usual. The kernel hands the
 * byte over only as a control message, and only while IP_RECVTOS is on, so the option is switched
 * on for one peek and off again.
 */
#include "kyru/netutil.h"
#include "kyru/task.h"

#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>

#include "platform/io.h"
#include "platform/log.h"

namespace {

constexpr int kPeekTries = 6;
constexpr int kPeekWaitUsec = 20;
constexpr size_t kDataBytes = 1024;
constexpr size_t kControlBytes = 64;

int setReceiveTos(int socketId, int on)
{
    return setsockopt(socketId, IPPROTO_IP, IP_RECVTOS, &on, sizeof on);
}

/* The byte of the IP_TOS control message, -1 when the datagram came without one. */
int tosOf(struct msghdr *message)
{
    for (struct cmsghdr *c = CMSG_FIRSTHDR(message); c; c = CMSG_NXTHDR(message, c))
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_TOS && c->cmsg_len >= CMSG_LEN(1))
            return *CMSG_DATA(c);
    return -1;
}

} // namespace

int getDSCPValue(int socketId)
{
    if (setReceiveTos(socketId, 1) < 0) {
        nprintf("getDSCPValue : setting IP_RECVTOS failed err=%m\n");
        return -1;
    }
    char data[kDataBytes];
    alignas(struct cmsghdr) char control[kControlBytes];
    int lastError = EAGAIN;
    for (int attempt = 0; attempt < kPeekTries; attempt++) {
        struct iovec part = {data, sizeof data};
        struct msghdr message;
        memset(&message, 0, sizeof message);
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        if (recvmsg(socketId, &message, MSG_PEEK | MSG_DONTWAIT) >= 0) {
            int value = tosOf(&message);
            if (setReceiveTos(socketId, 0) < 0)
                kyru_syslog(LOG_DEBUG, "getDSCPValue : setting IP_RECVTOS failed err=%m\n");
            return value;
        }
        lastError = errno;
        if (lastError != EAGAIN && lastError != EWOULDBLOCK && lastError != EINTR)
            break;
        kyru_real_sleep_usec(kPeekWaitUsec);
    }
    errno = lastError;
    kyru_syslog(LOG_ERR, "getDSCPValue : recvmsg failed err=%m(%d)\n", errno);
    return -2;
}
