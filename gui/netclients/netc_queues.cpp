// The table of the handset's network-process queues and their lookup, creation and removal.
#include "gui/netclients/netclients.h"
#include "platform/log.h"
#include "platform/path.h"

#include <cerrno>
#include <sys/ipc.h>
#include <sys/msg.h>

namespace {

struct QueueEntry {
    char letter;
    const char *name;
};

// Position is the queue index, so the rows must stay in the order of NetcQueueIndex:
// NETC_INETD_MESSAGE_QUE is 4 and picks row 4, letter 'e'. The letter goes into the ftok key,
// while the name only appears in log lines.
const QueueEntry kQueues[NETC_QUEUE_COUNT] = {
    {'a', "DHCP_PROC_MESSAGE_QUE"}, {'b', "DHCP_GET_MESSAGE_QUE"},   {'c', "DHCP_RET_MESSAGE_QUE"},
    {'d', "CLRTFTP_RET_MESSAGE_QUE"}, {'e', "INETD_MESSAGE_QUE"},    {'f', "TFTP_MESSAGE_QUE"},
    {'g', "TFTP_RSP_QUE"},          {'h', "VQN_RSP_QUE"},            {'i', "VQN_MESSAGE_QUE"},
    {'j', "DNS_PROC_MESSAGE_QUE"},  {'k', "DNS_QUERY_MESSAGE_QUE"},  {'l', "PING_RSP_QUE"},
};

const char *labelOf(const char *label) { return label ? label : ""; }

// Writes *id only on success, so a caller's initial value such as -1 survives every failure.
int lookUp(const char *label, int index, int *id, bool create)
{
    if (index < 0 || index >= NETC_QUEUE_COUNT || !id) {
        kyru_syslog(LOG_WARNING, "%s():no message queue with index %d", labelOf(label), index);
        return EINVAL;
    }
    const QueueEntry &q = kQueues[index];
    key_t key = kyru_ftok("/tmp", q.letter);
    if (key == -1) {
        // Saved before logging, since the log call may itself change errno and the caller needs
        // the ftok reason.
        int error = errno;
        kyru_syslog(LOG_WARNING, "%s():ftok(%s) failed : %m \n", labelOf(label), q.name);
        return error;
    }
    // Without IPC_EXCL, creating a queue that already exists returns its id instead of failing; a
    // plain lookup of a missing queue fails with ENOENT.
    int got = create ? msgget(key, IPC_CREAT | 0777) : msgget(key, 0);
    if (got < 0) {
        int error = errno;
        if (create)
            kyru_syslog(LOG_WARNING, "%s():msgget(%s_key=%0x, IPC_CREAT):failed due to the following reason %m.",
                        labelOf(label), q.name, unsigned(key));
        else
            kyru_syslog(LOG_WARNING, "%s():msgget(%s_key=%0x):failed due to the following reason %m.",
                        labelOf(label), q.name, unsigned(key));
        return error;
    }
    *id = got;
    return 0;
}

} // namespace

int NETC_getMsgQueue(const char *label, int index, int *id) { return lookUp(label, index, id, false); }

int NETC_createMsgQueue(const char *label, int index, int *id) { return lookUp(label, index, id, true); }

void destroyIPCID(const char *label, int index)
{
    int id = -1;
    // Looks up without creating, so removing an absent queue never makes one; a bad index also
    // ends here, hence the range check before its name is logged.
    if (NETC_getMsgQueue(label, index, &id) != 0) {
        kyru_syslog(LOG_INFO, "%s():destroyIPCID(%s): Couldn't retrieve the associated msgid", labelOf(label),
                    index >= 0 && index < NETC_QUEUE_COUNT ? kQueues[index].name : "?");
        return;
    }
    // Removal is immediate for every process: senders and receivers blocked on the queue wake with
    // EIDRM.
    if (msgctl(id, IPC_RMID, nullptr) < 0)
        kyru_syslog(LOG_INFO, "%s():Removing msgid=%d failed\n", labelOf(label), id);
}
