/*
 * Init-process client and trace levels. Requests are InitMsg records on the init process's System
 * V queue; an urgent (type 254) request also wakes the init process with SIGUSR1 once the message
 * is in the queue, so it finds the message when it wakes. The send blocks while the queue is full,
 * as the init process expects its clients to wait for room.
 *
 * The trace level of the process's module is read from the syslog settings at start and again
 * whenever the event manager reports that those settings changed.
 */
#include "kyru/initclient.h"
#include "kyru/build_config.h"
#include "kyru/evmgr.h"
#include "lib/config/initclient_internal.h"
#include "kyru/settings.h"
#include "platform/device.h"
#include "platform/field.h"
#include "platform/io.h"
#include "platform/log.h"
#include "platform/path.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <string>
#include <sys/msg.h>
#include <syslog.h>
#include <unistd.h>

namespace {

constexpr int kSendAttempts = 3;
constexpr int kEagainPauseUsec = 15;
constexpr int kTraceModules = 19;
constexpr int kTraceLevelsOffset = 2;
constexpr int kSyslogSettingsChanged = 7; // ConfigEventId of the syslog settings
constexpr char kPowerOffCookie[] = "bl_action 2";
constexpr int kTraceTextBytes = 1024;

int defaultMsgsnd(int queueId, const void *message, size_t bodySize, int flags)
{
    return msgsnd(queueId, message, bodySize, flags);
}

struct InitClient {
    std::mutex lock;
    int initmsqid = -1;
    std::atomic<int> thisSyslogModule{0};
    KyruMsgsndFn send = defaultMsgsnd;
    KyruSyslogGetterFn getSyslog = getSyslogSettings;
};
InitClient initc;

/*
 * Process 1 is the handset's init. On a PC it is the sandbox's stand-in only while the process
 * runs inside the sandbox; outside it, process 1 is the PC's own init and must never be signalled.
 */
bool processOneIsOurInit()
{
#if KYRU_TARGET
    return true;
#else
    const char *root = getenv("KYRU_ROOT");
    if (!root || !*root)
        return false;
    std::ifstream comm("/proc/1/comm");
    std::string name;
    std::getline(comm, name);
    return name.rfind("kyru-sandbox", 0) == 0;
#endif
}

void wakeInit()
{
    if (!processOneIsOurInit()) {
        static std::atomic<bool> logged{false};
        if (!logged.exchange(true))
            kyru_syslog(LOG_WARNING, "sendInitCmd: process 1 is not the handset's init; not signalled\n");
        return;
    }
    kill(1, SIGUSR1);
    kyru_syslog(LOG_DEBUG, "sendInitCmd :sending SIGUSR1 to init\n\r");
}

/* Hands the message over: waits while the queue is full, retries signals, and tries a send that
 * reports EAGAIN three times in all. True when the message is in the queue. */
bool sendToQueue(int queueId, const InitMsg &msg, KyruMsgsndFn send)
{
    int attempts = 0;
    for (;;) {
        if (send(queueId, &msg, INIT_MSG_BODY_BYTES, 0) == 0)
            return true;
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN && ++attempts < kSendAttempts) {
            kyru_real_sleep_usec(kEagainPauseUsec);
            errno = 0;
            continue;
        }
        kyru_syslog(LOG_ERR, "sendInitCmd:msgsnd failed,errno %d\n\r", errno);
        return false;
    }
}

int sendWithProcessId(long type, int event)
{
    int32_t pid = int32_t(getpid());
    uint8_t data[4];
    kyru_put_i32(data, pid);
    return sendInitCmd(type, event, sizeof data, data);
}

int logIfFailed(int rc, const char *format)
{
    if (rc != 0)
        kyru_syslog(LOG_ERR, format, rc);
    return rc;
}

} // namespace

void kyru_initclient_set_msgsnd(KyruMsgsndFn fn)
{
    std::lock_guard<std::mutex> g(initc.lock);
    initc.send = fn ? fn : defaultMsgsnd;
}

void kyru_initclient_set_syslog_getter(KyruSyslogGetterFn fn)
{
    std::lock_guard<std::mutex> g(initc.lock);
    initc.getSyslog = fn ? fn : getSyslogSettings;
}

int kyru_trace_level_of(const uint8_t *record, int module)
{
    if (!record || module < 0 || module >= kTraceModules)
        return -1;
    return kyru_get_u16(record + kTraceLevelsOffset + 2 * module);
}

int kyru_trace_mask_of(int level)
{
    if (level < 0)
        return 0;
    if (level + 1 >= 32)
        return int(0xFFFFFFFFu);
    return int((1u << (level + 1)) - 1); // LOG_UPTO, without overflowing at level 30
}

int init_clnt(void)
{
    std::lock_guard<std::mutex> g(initc.lock);
    if (initc.initmsqid >= 0)
        return 0;
    key_t key = kyru_ftok(INIT_QUEUE_PATH, 0);
    if (key == key_t(-1)) {
        int e = errno;
        kyru_syslog(LOG_ERR, "init_clnt: ftok(%s) failed, errno %d\n\r", INIT_QUEUE_PATH, e);
        return e;
    }
    int id = msgget(key, 0);
    if (id < 0) {
        int e = errno;
        kyru_syslog(LOG_ERR, "init_clnt: msgget failed, msqkey<%s>, errno %d\n\r", INIT_QUEUE_PATH, e);
        return e;
    }
    initc.initmsqid = id;
    kyru_syslog(LOG_DEBUG, "init_clnt: msqkey <%s> initmsqid<%d>\n\r", INIT_QUEUE_PATH, id);
    return 0;
}

void dump_init_message(const InitMsg *) {}

int sendInitCmd(long type, int event, int length, const void *data)
{
    int rc = init_clnt();
    if (rc != 0) {
        kyru_syslog(LOG_ERR, "Initialization Init event sub system  failed( ret=%d)\n", rc);
        return rc;
    }
    if (length > INIT_MSG_DATA_BYTES) {
        kyru_syslog(LOG_ERR, "(sendInitCmd Event) data too big len=%d\n", length);
        return -1;
    }
    if (length < 0 || (length > 0 && !data)) {
        kyru_syslog(LOG_ERR, "(sendInitCmd Event) invalid arg\n");
        return -2;
    }
    InitMsg msg;
    memset(&msg, 0, sizeof msg);
    msg.type = type;
    msg.body.event = event;
    msg.body.length = length;
    if (length > 0)
        memcpy(msg.body.data, data, size_t(length));
    dump_init_message(&msg);

    int queueId;
    KyruMsgsndFn send;
    {
        std::lock_guard<std::mutex> g(initc.lock);
        queueId = initc.initmsqid;
        send = initc.send;
    }
    if (sendToQueue(queueId, msg, send) && type == INIT_MSG_URGENT)
        wakeInit();
    return 0;
}

int SendResetEventToInit(void)
{
    kyru_syslog(LOG_ERR, "******Sending Reset  event to Init*****\n");
    return logIfFailed(sendWithProcessId(INIT_MSG_URGENT, INIT_EV_RESET), "sending cmd to init failed( ret=%d)\n");
}

int SendRestartEventToInit(void)
{
    kyru_syslog(LOG_ERR, "******Sending Restart event to Init*****\n");
    return logIfFailed(sendWithProcessId(INIT_MSG_URGENT, INIT_EV_RESTART),
                       "sending Restart  cmd to init failed( ret=%d)\n");
}

int SendShutdownEventToInit(void)
{
    kyru_syslog(LOG_ERR, "*****Process [pid=%d] Sending shutdown event to Init*****\n", int(getpid()));
    SetPowerOffCookie(); // a cookie that cannot be written still leaves the restart request
    return logIfFailed(sendWithProcessId(INIT_MSG_URGENT, INIT_EV_RESTART),
                       "sending Shutdown cmd to init failed( ret=%d)\n");
}

int SendUpgradeEventToInit(void)
{
    kyru_syslog(LOG_DEBUG, "SendUpgradeEventToInit.....\n");
    kyru_syslog(LOG_DEBUG, "SendUpgradeEventToInit.(pid=%d)....\n", int(getpid()));
    if (logIfFailed(sendWithProcessId(INIT_MSG_URGENT, INIT_EV_UPGRADE), "sending cmd to init failed( ret=%d)\n"))
        return -4;
    return 0;
}

int SendNetworkEventToInit(const char *interfaceName, int state)
{
    if (!interfaceName || !*interfaceName) {
        kyru_syslog(LOG_ERR, "Invalid interface name\n");
        return 22;
    }
    kyru_syslog(LOG_DEBUG, "SendNetworkEventToInit ifname=%s, network st=%d\n", interfaceName, state);
    // interface name in 10 bytes (cut, not terminated, when longer), 2 zero bytes, process id
    uint8_t data[16] = {};
    kyru_field_put(data, 10, interfaceName, false);
    kyru_put_i32(data + 12, int32_t(getpid()));
    int rc = state == 1 ? sendInitCmd(INIT_MSG_PLAIN, INIT_EV_NETWORK_UP, sizeof data, data)
                        : sendInitCmd(INIT_MSG_URGENT, INIT_EV_NETWORK_OTHER, sizeof data, data);
    return logIfFailed(rc, "sending cmd to init failed( ret=%d)\n");
}

int SendPowerOnKeyEventToInit(void)
{
    kyru_syslog(LOG_ERR, "SendPowerOnKeyEventToInit.....\n");
    return logIfFailed(sendInitCmd(INIT_MSG_PLAIN, INIT_EV_POWER_ON_KEY, 0, nullptr),
                       "sending cmd to init failed( ret=%d)\n");
}

int SendPowerDownKeyEventToInit(void)
{
    kyru_syslog(LOG_ERR, "SendPowerDownKeyEventToInit.....\n");
    return logIfFailed(sendInitCmd(INIT_MSG_URGENT, INIT_EV_POWER_DOWN_KEY, 0, nullptr),
                       "sending cmd to init failed( ret=%d)\n");
}

int SendBatteryChargingUpdateEventToInit(int state)
{
    if (state == 0)
        kyru_syslog(LOG_ALERT, "******Sending  Charging disconnect event to Init*****\n");
    kyru_syslog(LOG_DEBUG, "SendBatteryChargingUpdateEventToInit(%d)\n", state);
    uint8_t data[4];
    kyru_put_i32(data, state);
    return logIfFailed(sendInitCmd(INIT_MSG_PLAIN, INIT_EV_CHARGING, sizeof data, data),
                       "sending cmd to init failed( ret=%d)\n");
}

int SetPowerOffCookie(void)
{
    int fd = kyru_dev_open("/proc/qlos_cookie", O_RDWR);
    if (fd < 0)
        return -1;
    size_t n = sizeof kPowerOffCookie - 1;
    ssize_t w = kyru_dev_write(fd, kPowerOffCookie, n);
    kyru_dev_close(fd);
    return w == ssize_t(n) ? 0 : -1;
}

int Trace(int priority, const char *format, ...)
{
    char text[kTraceTextBytes];
    text[0] = '\0';
    if (format) {
        va_list ap;
        va_start(ap, format);
        vsnprintf(text, sizeof text, format, ap);
        va_end(ap);
    }
    kyru_syslog_text(priority, text);
    return 0;
}

void setTraceLevel(void)
{
    KyruSyslogGetterFn get;
    {
        std::lock_guard<std::mutex> g(initc.lock);
        get = initc.getSyslog;
    }
    SyslogSettings settings;
    if (!get(&settings))
        return;
    int level = kyru_trace_level_of(reinterpret_cast<const uint8_t *>(&settings), initc.thisSyslogModule.load());
    if (level < 0)
        return;
    kyru_syslog(LOG_DEBUG, "Setting my trace level to %d\n", level);
    setlogmask(kyru_trace_mask_of(level));
}

int syslog_init(int module)
{
    // The levels are 19 words of a 216-byte record: any other module would read past them.
    if (module < 0 || module >= kTraceModules) {
        kyru_syslog(LOG_ERR, "syslog_init: module %d out of range\n", module);
        return -1;
    }
    initc.thisSyslogModule = module;
    setTraceLevel();
    return subscribeToEventManager(EVMGR_CLASS_CONFIG, handleSyslogChangeEvent);
}

int handleSyslogChangeEvent(FifoMsg *event)
{
    if (!event)
        return 0;
    if (event->id != EVMGR_CLASS_CONFIG) {
        kyru_syslog(LOG_ERR, "Unknown event received");
        return 0;
    }
    if (event->count >= 1 && event->data[0] == kSyslogSettingsChanged)
        setTraceLevel();
    return 0;
}
