/*
 * DHCP commands to the network daemon: one 512-byte record on its queue (INETD_MESSAGE_QUE) asks
 * it to clear its DHCP information or to acquire an address. On the GUI thread a queue that stays
 * full is given up before the stuck watchdog fires; elsewhere the send blocks until there is room.
 */
#include "gui/netclients/netclients.h"
#include "gui/netclients/netclients_internal.h"
#include "platform/field.h"
#include "platform/io.h"
#include "platform/log.h"

#include <cerrno>
#include <cstddef>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <unistd.h>

namespace {

constexpr int kClearDhcpInfo = 11;
constexpr int kInetdCmdDhcpSet = 14;
constexpr size_t kCommandSize = 512;              /* on the handset: a 4-byte type and the body */
constexpr size_t kCommandBody = kCommandSize - 4; /* the size given to msgsnd */
constexpr int64_t kFullQueuePollMs = 20;

/* The type is a long on this machine; the body keeps the handset's layout. */
struct InetdCommand {
    long type;                    /* the sender's process id */
    uint8_t body[kCommandBody];   /* 0: command, 4: the sender's process id (clear only) */
};
static_assert(offsetof(InetdCommand, body) == sizeof(long), "the body follows the type");
static_assert(sizeof(InetdCommand::body) == 508, "the daemon reads 508 bytes after the type");

InetdCommand makeCommand(int command, bool withPid)
{
    InetdCommand c{};
    c.type = long(getpid());
    kyru_put_i32(c.body + 0, command);
    kyru_put_i32(c.body + 4, withPid ? int32_t(getpid()) : 0);
    return c;
}

/* msgsnd that survives signals; bounded by the caller's wait limit when it has one. */
int sendCommand(int queue, const InetdCommand &c)
{
    int limitMs = NETC_waitLimitMs();
    if (limitMs < 0) {
        int rc;
        while ((rc = msgsnd(queue, &c, kCommandBody, 0)) < 0 && errno == EINTR) {
        }
        return rc;
    }
    int64_t deadline = kyru_real_ms() + limitMs;
    for (;;) {
        if (msgsnd(queue, &c, kCommandBody, IPC_NOWAIT) == 0)
            return 0;
        if (errno != EINTR && errno != EAGAIN)
            return -1;
        if (errno == EAGAIN && kyru_real_ms() >= deadline) {
            kyru_syslog(LOG_ERR, "msgsnd(%d):queue full for %d ms, command dropped", int(kyru_get_i32(c.body)),
                        limitMs);
            errno = EAGAIN;
            return -1;
        }
        if (errno == EAGAIN)
            kyru_real_sleep_usec(kFullQueuePollMs * 1000);
    }
}

} // namespace

int cleardhcpinfo()
{
    InetdCommand c = makeCommand(kClearDhcpInfo, true);
    int queue = -1;
    int error = NETC_getMsgQueue("cleardhcpinfo:", NETC_INETD_MESSAGE_QUE, &queue);
    if (error != 0)
        return error;
    sendCommand(queue, c); // the daemon answers nothing; a lost command shows as the old address
    return 0;
}

int NETC_clearDhcpInfo() { return cleardhcpinfo(); }

int acquierIp()
{
    InetdCommand c = makeCommand(kInetdCmdDhcpSet, false);
    int queue = -1;
    int error = NETC_getMsgQueue("acquierIp", NETC_INETD_MESSAGE_QUE, &queue);
    if (error != 0)
        return error;
    int rc = sendCommand(queue, c);
    if (rc < 0)
        kyru_syslog(LOG_ERR, "msgsnd(INETD_CMD_DHCP_SET):failed Reason:%m");
    else
        kyru_syslog(LOG_DEBUG, "msgsnd(INETD_CMD_DHCP_SET)=>%d: success", rc);
    return 0;
}
