// The init-process client against the sandbox's PID 1, which owns the init queue and records
// every request and every SIGUSR1 in <root>/sim/log/init.log.
#include "kyru/evmgr.h"
#include "kyru/initclient.h"
#include "lib/config/initclient_internal.h"
#include "platform/field.h"
#include "platform/path.h"
#include "kyru/cfgblock.h"
#include "kyru/settings.h"
#include "sim/cfgmgr/cfgmgr_sim.h"
#include "sim/evmgr/evmgr_sim.h"
#include "tests/support/test_support.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <mutex>
#include <future>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/msg.h>
#include <syslog.h>
#include <unistd.h>

namespace {

// Reads the whole log again on each call, so a polling caller sees the lines added since the last
// one. Another process writes the log, so tests go through waitLines before they rely on its
// contents.
std::vector<std::string> initLog()
{
    std::vector<std::string> lines;
    std::istringstream in(read_file(test_root() + "/sim/log/init.log"));
    std::string l;
    while (std::getline(in, l))
        lines.push_back(l);
    return lines;
}

// With position 0, rfind can match only at the start of the line, which makes it a prefix test:
// "msg " counts requests and "sigusr1 " counts signals.
size_t countLines(const std::string &prefix)
{
    size_t n = 0;
    for (const std::string &l : initLog())
        if (l.rfind(prefix, 0) == 0)
            n++;
    return n;
}

// Polls every 10 ms, so the default 5000 allows at most 500 sleeps. The count is taken once more
// at the end, so a line that arrives during the last sleep still counts. More than n lines also
// satisfy it; a test that needs an exact number compares countLines itself.
bool waitLines(const std::string &prefix, size_t n, int ms = 5000)
{
    for (int i = 0; i < ms / 10 && countLines(prefix) < n; i++)
        usleep(10000);
    return countLines(prefix) >= n;
}

std::string hex(const uint8_t *b, size_t n)
{
    std::string s;
    // Room for two hex digits and the terminator that snprintf adds.
    char x[3];
    for (size_t i = 0; i < n; i++) {
        snprintf(x, sizeof x, "%02x", b[i]);
        s += x;
    }
    return s;
}

/* The line PID 1 writes for a request: the 32 data bytes are the given ones followed by zeros. */
std::string expectedLine(long type, int event, const std::vector<uint8_t> &data)
{
    // Callers pass at most 32 bytes. An empty vector skips the copy because its data() may be
    // null.
    uint8_t all[32] = {};
    if (!data.empty())
        memcpy(all, data.data(), data.size());
    char head[96];
    // len is the number of bytes given, while size stays 40 and the hex part is always 64
    // characters long.
    snprintf(head, sizeof head, "msg type=%ld event=0x%x len=%zu size=40 data=", type, unsigned(event), data.size());
    return head + hex(all, sizeof all);
}

// The senders run in this process, so the pid they put in a request is the test's own.
std::vector<uint8_t> pidBytes()
{
    std::vector<uint8_t> b(4);
    kyru_put_i32(b.data(), int32_t(getpid()));
    return b;
}

// The name takes bytes 0 to 9 and is cut there, bytes 10 and 11 stay zero, and the pid starts at
// byte 12. "eth0123456789" has 13 characters, so "eth0123456" remains.
std::vector<uint8_t> networkBytes(const char *name)
{
    std::vector<uint8_t> b(16, 0);
    memcpy(b.data(), name, std::min<size_t>(strlen(name), 10));
    kyru_put_i32(b.data() + 12, int32_t(getpid()));
    return b;
}

} // namespace

TEST(InitClient, EveryRequestReachesInitWithItsLayoutAndOnlyUrgentOnesWakeIt)
{
    struct Case {
        const char *what;
        std::function<int()> send;
        long type;
        int event;
        std::vector<uint8_t> data;
    } cases[] = {
        {"power-on key", SendPowerOnKeyEventToInit, 255, 0x008, {}},
        {"network up", [] { return SendNetworkEventToInit("tiwlan0", 1); }, 255, 0x010, networkBytes("tiwlan0")},
        {"network other", [] { return SendNetworkEventToInit("tiwlan0", 3); }, 254, 0x080, networkBytes("tiwlan0")},
        {"long interface name is cut, not terminated", [] { return SendNetworkEventToInit("eth0123456789", 1); }, 255,
         0x010, networkBytes("eth0123456789")},
        {"shutdown", SendShutdownEventToInit, 254, 0x020, pidBytes()},
        {"restart", SendRestartEventToInit, 254, 0x020, pidBytes()},
        {"power-down key", SendPowerDownKeyEventToInit, 254, 0x100, {}},
        {"reset", SendResetEventToInit, 254, 0x200, pidBytes()},
        {"upgrade", SendUpgradeEventToInit, 254, 0x400, pidBytes()},
        {"charger disconnected", [] { return SendBatteryChargingUpdateEventToInit(0); }, 255, 0x800, {0, 0, 0, 0}},
        {"charging state", [] { return SendBatteryChargingUpdateEventToInit(3); }, 255, 0x800, {3, 0, 0, 0}},
    };
    // Both counters run on across the rows because the log is not emptied between them; each row
    // waits for a new total, not for a single line.
    size_t messages = 0, wakes = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(c.send(), 0);
        // The request must be in the log before the next row sends its own; otherwise the last
        // lines would not belong to this row.
        ASSERT_TRUE(waitLines("msg ", ++messages));
        if (c.type == 254) {
            ASSERT_TRUE(waitLines("sigusr1 ", ++wakes));
        } else {
            usleep(100000); // a wake that should not come
        }
        auto lines = initLog();
        ASSERT_GE(lines.size(), 1u);
        // For type 254 the signal line is last and the request stands just before it. With five
        // lines the request is at index 3; for type 255 it would be at index 4.
        size_t at = lines.size() - (c.type == 254 ? 2 : 1);
        EXPECT_EQ(lines[at], expectedLine(c.type, c.event, c.data));
        if (c.type == 254) {
            EXPECT_EQ(lines.back(), "sigusr1 from=" + std::to_string(getpid()) + " after254=1");
        }
        // waitLines checks only a minimum. This equality is what catches a signal sent after a
        // type 255 request.
        EXPECT_EQ(countLines("sigusr1 "), wakes);
    }
    // A signal logged with after254=0 anywhere in the run would mean the wake came without its
    // request ahead of it.
    EXPECT_EQ(countLines("sigusr1 from=" + std::to_string(getpid()) + " after254=0"), 0u);
}

TEST(InitClient, DataLengthIsCheckedAndTheRestIsZero)
{
    LogCapture log;
    // Longer than the largest length tried below, and filled with a non-zero byte, so that
    // anything copied beyond len shows up where the log line should have zeros.
    uint8_t data[40];
    memset(data, 0xAB, sizeof data);
    EXPECT_EQ(sendInitCmd(255, 0x800, 33, data), -1);
    EXPECT_TRUE(log.contains("(sendInitCmd Event) data too big len=33"));
    // The two kinds of refusal have their own results: -1 for a length above 32, -2 for a missing
    // buffer with a non-zero length or for a negative length.
    EXPECT_EQ(sendInitCmd(255, 0x800, 2, nullptr), -2);
    EXPECT_EQ(sendInitCmd(255, 0x800, -1, data), -2);
    EXPECT_TRUE(log.contains("(sendInitCmd Event) invalid arg"));
    EXPECT_EQ(sendInitCmd(255, 0x800, 4, data), 0);
    EXPECT_EQ(sendInitCmd(255, 0x800, 32, data), 0);
    ASSERT_TRUE(waitLines("msg ", 2));
    auto lines = initLog();
    // The three refused calls ran before the two good ones, so a message from one of them would
    // stand ahead of these lines or raise the count.
    ASSERT_EQ(lines.size(), 2u) << "refused requests send nothing";
    EXPECT_EQ(lines[0], expectedLine(255, 0x800, {0xAB, 0xAB, 0xAB, 0xAB}));
    EXPECT_EQ(lines[1], expectedLine(255, 0x800, std::vector<uint8_t>(32, 0xAB)));
}

// Takes the lookup through its states in order: key file without a queue, no key file, then both.
// The failures have to come first, because a lookup that succeeds is kept.
TEST(InitClient, MissingQueueIsReportedOnEveryRequestUntilItExists)
{
    LogCapture log;
    std::string keyFile = test_path(INIT_QUEUE_PATH);
    key_t key = ftok(keyFile.c_str(), 0);
    int id = msgget(key, 0);
    ASSERT_GE(id, 0);
    // Only the queue goes. The key file stays, so ftok still works and msgget is the step that
    // fails.
    ASSERT_EQ(msgctl(id, IPC_RMID, nullptr), 0);
    // The same failed lookup is reported differently by request: reset returns the errno value,
    // upgrade returns -4.
    EXPECT_EQ(SendResetEventToInit(), ENOENT);
    EXPECT_EQ(SendUpgradeEventToInit(), -4);
    EXPECT_TRUE(log.contains("init_clnt: msgget failed, msqkey</tmp/initmsgq>, errno 2"));
    EXPECT_TRUE(log.contains("Initialization Init event sub system  failed( ret=2)"));
    EXPECT_TRUE(log.contains("sending cmd to init failed( ret=2)"));

    // Without the key file ftok itself fails, so the message below names ftok instead of msgget.
    ASSERT_EQ(unlink(keyFile.c_str()), 0);
    log.clear();
    EXPECT_EQ(SendPowerOnKeyEventToInit(), ENOENT);
    EXPECT_TRUE(log.contains("init_clnt: ftok(/tmp/initmsgq) failed, errno 2"));

    // once the init process has its queue, the lookup succeeds and is kept
    write_file(keyFile, "");
    // The test creates this queue and reads it itself, so the request is checked with msgrcv below
    // and not through the log.
    int again = msgget(ftok(keyFile.c_str(), 0), IPC_CREAT | 0666);
    ASSERT_GE(again, 0);
    EXPECT_EQ(SendPowerOnKeyEventToInit(), 0);
    EXPECT_EQ(init_clnt(), 0);
    // A System V message starts with a long type, and the sizes given to msgrcv count only what
    // follows it. That is why the call passes sizeof got.body.
    struct {
        long type;
        InitMsgBody body;
    } got;
    // Type 0 takes the first message of any type, and IPC_NOWAIT turns an empty queue into a
    // failure instead of a hang. The result is the size of the body alone, 40 bytes.
    ASSERT_EQ(msgrcv(again, &got, sizeof got.body, 0, IPC_NOWAIT), 40);
    EXPECT_EQ(got.type, 255);
    EXPECT_EQ(got.body.event, INIT_EV_POWER_ON_KEY);
    // A System V queue outlives the process that made it, so it has to be removed explicitly.
    msgctl(again, IPC_RMID, nullptr);
}

TEST(InitClient, FullQueueBlocksTheSenderUntilThereIsRoom)
{
    // While this file exists the queue is left unread, which lets the loop below fill it. The
    // unlink further down lets the reading go on.
    write_file(test_root() + "/sim/fail/init", "read\n");
    std::string keyFile = test_path(INIT_QUEUE_PATH);
    int id = msgget(ftok(keyFile.c_str(), 0), 0);
    ASSERT_GE(id, 0);
    // Type 1 is used by no request, so the fillers can be counted apart. The body has the 40 bytes
    // of a request, so a queue without room for one more filler has no room for a request either.
    struct {
        long type;
        uint8_t body[40];
    } filler{1, {}};
    int fillers = 0;
    while (msgsnd(id, &filler, sizeof filler.body, IPC_NOWAIT) == 0)
        fillers++;
    // Shows that the loop ended because the queue was full and not through some other error.
    ASSERT_EQ(errno, EAGAIN);
    ASSERT_GT(fillers, 0);

    // The call is expected to block, so it needs its own thread. With a deferred launch wait_for
    // would report deferred, not timeout.
    auto reset = std::async(std::launch::async, SendResetEventToInit);
    EXPECT_EQ(reset.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout) << "dropped, not waited";
    unlink((test_root() + "/sim/fail/init").c_str());
    ASSERT_EQ(reset.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(reset.get(), 0);
    // The signal is expected to be the last line, so waiting for it also covers the fillers and
    // the request that came before.
    ASSERT_TRUE(waitLines("sigusr1 ", 1));
    EXPECT_EQ(countLines("msg type=1 "), size_t(fillers));
    EXPECT_EQ(countLines(expectedLine(254, 0x200, pidBytes())), 1u);
    EXPECT_EQ(initLog().back(), "sigusr1 from=" + std::to_string(getpid()) + " after254=1");
}

namespace {
std::atomic<int> sendCalls{0};
std::vector<int> scriptedErrors; // errno of each call; 0 goes to the real queue
// Takes the place of msgsnd once it is given to kyru_initclient_set_msgsnd. Call k fails with the
// k-th scripted errno; a 0, or a call past the end of the script, goes to the real queue. With
// {EAGAIN, EAGAIN, 0} the third call delivers the message.
int scriptedMsgsnd(int id, const void *msg, size_t n, int flags)
{
    int call = sendCalls++;
    if (size_t(call) < scriptedErrors.size() && scriptedErrors[size_t(call)]) {
        errno = scriptedErrors[size_t(call)];
        return -1;
    }
    return msgsnd(id, msg, n, flags);
}
} // namespace

TEST(InitClient, SendRetriesAsTheQueueAsks)
{
    struct Case {
        const char *what;
        // The 0 behind the errors is a trap as well as a success: in the first row a fourth
        // attempt would deliver the message, and both the call count and the delivery check would
        // fail.
        std::vector<int> errors;
        // Counts every call, including those ended by a signal. The EINTR row makes six calls but
        // has only two EAGAIN among them, one short of the limit of three.
        int calls;
        bool delivered;
        bool logged;
    } cases[] = {
        {"EAGAIN is tried three times in all, then dropped", {EAGAIN, EAGAIN, EAGAIN, 0}, 3, false, true},
        {"EAGAIN twice, then room", {EAGAIN, EAGAIN, 0}, 3, true, false},
        {"signals do not use up the attempts", {EINTR, EAGAIN, EINTR, EAGAIN, EINTR, 0}, 6, true, false},
        {"any other error stops at once", {EINVAL, 0}, 1, false, true},
    };
    kyru_initclient_set_msgsnd(scriptedMsgsnd);
    size_t delivered = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Created anew for each row, so the checks below see only what this row logged.
        LogCapture log;
        sendCalls = 0;
        scriptedErrors = c.errors;
        // Restart is a type 254 request, so a delivered row must also produce a signal and a
        // dropped one must not.
        EXPECT_EQ(SendRestartEventToInit(), 0) << "a dropped request still reports 0";
        EXPECT_EQ(sendCalls.load(), c.calls);
        EXPECT_EQ(log.contains("sendInitCmd:msgsnd failed"), c.logged);
        EXPECT_EQ(log.contains("sending SIGUSR1 to init"), c.delivered);
        if (c.delivered) {
            ASSERT_TRUE(waitLines("sigusr1 ", ++delivered));
        }
    }
    // Gives a message or signal that should not exist time to reach the log before the totals are
    // compared.
    usleep(100000);
    EXPECT_EQ(countLines("msg "), delivered);
    EXPECT_EQ(countLines("sigusr1 "), delivered) << "no wake for a request that was not sent";
    // Takes the hook out again, so later requests in this process do not run against the last
    // row's script.
    kyru_initclient_set_msgsnd(nullptr);
}

// Works in a child process so that the test itself keeps KYRU_ROOT. The child's result tells the
// failures apart: 1 means the request failed, 2 means a signal was announced. The request must
// still reach the queue; only the signal is left out.
TEST(InitClient, ProcessOneOutsideTheSandboxIsNeverSignalled)
{
    test_root(); // the root is fixed before the environment loses it
    int rc = run_in_child([] {
        unsetenv("KYRU_ROOT");
        LogCapture log;
        if (SendResetEventToInit() != 0)
            return 1;
        return log.contains("sending SIGUSR1 to init") ? 2 : 0;
    });
    EXPECT_EQ(rc, 0);
    ASSERT_TRUE(waitLines("msg ", 1));
    usleep(100000);
    EXPECT_EQ(countLines("sigusr1 "), 0u);
    EXPECT_EQ(read_file(test_root() + "/sim/init-signals.log"), "");
}

TEST(InitClient, ShutdownLeavesThePowerOffCookieFirst)
{
    std::string cookie = test_path("/proc/qlos_cookie");
    EXPECT_EQ(SetPowerOffCookie(), 0);
    EXPECT_EQ(read_file(cookie), "bl_action 2");
    // Emptied so that the text found after the shutdown request can come only from that request,
    // not from the direct call above.
    write_file(cookie, "");
    EXPECT_EQ(SendShutdownEventToInit(), 0);
    EXPECT_EQ(read_file(cookie), "bl_action 2");
    ASSERT_TRUE(waitLines("msg ", 1));
    EXPECT_EQ(initLog()[0], expectedLine(254, 0x020, pidBytes()));

    // a cookie that cannot be written still leaves the request
    ASSERT_EQ(unlink(cookie.c_str()), 0);
    // The write does not create the cookie file, so removing it is enough to make this fail. The
    // shutdown request still returns 0 and adds the second message.
    EXPECT_EQ(SetPowerOffCookie(), -1);
    EXPECT_EQ(SendShutdownEventToInit(), 0);
    EXPECT_TRUE(waitLines("msg ", 2));
}

TEST(InitClient, MissingInterfaceNameIsRefused)
{
    LogCapture log;
    // A null and an empty name are refused alike, with 22, which is EINVAL on Linux.
    EXPECT_EQ(SendNetworkEventToInit(nullptr, 1), 22);
    EXPECT_EQ(SendNetworkEventToInit("", 1), 22);
    EXPECT_TRUE(log.contains("Invalid interface name"));
    usleep(50000);
    EXPECT_EQ(countLines("msg "), 0u);
}

TEST(Trace, TextIsLoggedAsDataAndBounded)
{
    LogCapture log;
    // The text holds conversion specifiers itself. It is passed as an argument to "%s", so it has
    // to come out unchanged.
    EXPECT_EQ(Trace(LOG_WARNING, "%s", "100%d %s"), 0);
    std::string longText(3000, 'x');
    EXPECT_EQ(Trace(LOG_INFO, "%s", longText.c_str()), 0);
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].priority, LOG_WARNING);
    EXPECT_EQ(lines[0].text, "100%d %s");
    // The 3000 characters are cut to 1023, and the call still returns 0.
    EXPECT_EQ(lines[1].text.size(), 1023u);
}

namespace {
// The syslog settings as the configuration block would hold them; the event thread reads them.
std::mutex syslogLock;
uint8_t syslogRecord[216];
bool syslogReadable = true;
int syslogReads = 0;
// Returns 1 with dest filled, or 0 with dest left as it was. The counter goes up before the check,
// so refused reads count too. dest must have room for all 216 bytes.
int fakeGetSyslogSettings(SyslogSettings *dest)
{
    std::lock_guard<std::mutex> g(syslogLock);
    syslogReads++;
    if (!syslogReadable)
        return 0;
    memcpy(dest, syslogRecord, sizeof syslogRecord);
    return 1;
}
// The level of a module is the 16-bit word at byte 2 + 2 * module, so module 3 is at byte 8 and
// module 18 at byte 38. The lock keeps the event thread from copying a record that is half
// changed.
void setModuleLevel(int module, uint16_t level)
{
    std::lock_guard<std::mutex> g(syslogLock);
    kyru_put_u16(syslogRecord + 2 + 2 * module, level);
}
int readsSoFar()
{
    std::lock_guard<std::mutex> g(syslogLock);
    return syslogReads;
}
} // namespace

TEST(Trace, LevelOfAModuleSetsTheLogMask)
{
    struct Case {
        int module;
        uint16_t level;
        // The mask has bits 0 to level set: level 4 gives 0x1F and level 30 gives 31 bits. From 31
        // on all 32 bits are expected, because shifting a 32-bit value by 32 is undefined.
        int mask;
    } cases[] = {
        {3, 4, LOG_UPTO(4)}, {0, 0, LOG_UPTO(0)},   {18, 7, LOG_UPTO(7)},
        {5, 30, 0x7FFFFFFF}, {5, 31, int(0xFFFFFFFFu)}, {5, 0xFFFF, int(0xFFFFFFFFu)},
    };
    kyru_initclient_set_syslog_getter(fakeGetSyslogSettings);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.module * 1000 + c.level);
        memset(syslogRecord, 0, sizeof syslogRecord);
        setModuleLevel(c.module, c.level);
        EXPECT_EQ(kyru_trace_level_of(syslogRecord, c.module), c.level);
        // Without this reset the 0xFFFF row would find the full mask already left by the row
        // before it and prove nothing.
        setlogmask(LOG_UPTO(LOG_DEBUG));
        syslog_init(c.module);
        // setlogmask(0) returns the current mask without changing it.
        EXPECT_EQ(setlogmask(0), c.mask);
    }
    // Modules run from 0 to 18, so 19 is the first one past the end.
    EXPECT_EQ(kyru_trace_level_of(syslogRecord, 19), -1);
    EXPECT_EQ(kyru_trace_level_of(syslogRecord, -1), -1);
    kyru_initclient_set_syslog_getter(nullptr);
}

TEST(Trace, ModuleOutsideTheRecordOrUnreadableSettingsLeaveTheMask)
{
    kyru_initclient_set_syslog_getter(fakeGetSyslogSettings);
    memset(syslogRecord, 0, sizeof syslogRecord);
    setlogmask(LOG_UPTO(LOG_NOTICE));
    EXPECT_EQ(syslog_init(19), -1);
    EXPECT_EQ(syslog_init(-1), -1);
    EXPECT_EQ(setlogmask(0), LOG_UPTO(LOG_NOTICE));
    // The record is all zeros at this point, so using it in spite of the failed read would set the
    // mask to LOG_UPTO(0) and be noticed.
    syslogReadable = false;
    EXPECT_EQ(syslog_init(2), -1) << "no event manager to subscribe to";
    EXPECT_EQ(setlogmask(0), LOG_UPTO(LOG_NOTICE));
    syslogReadable = true;
    kyru_initclient_set_syslog_getter(nullptr);
    // the configuration getter itself reports that the settings cannot be read
    setTraceLevel();
    EXPECT_EQ(setlogmask(0), LOG_UPTO(LOG_NOTICE));
}

TEST(Trace, LevelFollowsSyslogSettingsChangeEvents)
{
    ASSERT_EQ(evmgr_sim_start(), 0);
    kyru_initclient_set_syslog_getter(fakeGetSyslogSettings);
    memset(syslogRecord, 0, sizeof syslogRecord);
    setModuleLevel(3, 4);
    ASSERT_EQ(syslog_init(3), 0);
    EXPECT_EQ(setlogmask(0), LOG_UPTO(4));
    // The broadcasts below reach only clients that are already connected, so the subscription must
    // be in place first.
    ASSERT_TRUE(evmgr_sim_wait_clients(1, 5000));

    // The mask changes on another thread, so this polls for up to five seconds instead of looking
    // once.
    auto maskBecomes = [](int mask) {
        for (int i = 0; i < 500 && setlogmask(0) != mask; i++)
            usleep(10000);
        return setlogmask(0) == mask;
    };
    // another configuration change is not looked at; the syslog settings' change is
    int reads = readsSoFar();
    setModuleLevel(3, 2);
    // Id 8 goes out before id 7. Once the mask follows id 7, id 8 has had its turn too, and a
    // single extra read shows that it was passed over.
    evmgr_sim_broadcast(EVMGR_CLASS_CONFIG, {8, 0});
    evmgr_sim_broadcast(EVMGR_CLASS_CONFIG, {7, 0});
    EXPECT_TRUE(maskBecomes(LOG_UPTO(2)));
    EXPECT_EQ(readsSoFar(), reads + 1) << "only the syslog change reads the settings";
    // a setter's announcement that goes round through the manager's FIFO
    setModuleLevel(3, 5);
    int32_t id = 7;
    ASSERT_EQ(sendEventToEvMgr(EVMGR_CLASS_CONFIG, 1, &id, 0), 0);
    EXPECT_TRUE(maskBecomes(LOG_UPTO(5)));

    // The subscription ends before the simulator stops, and the getter is taken out last, because
    // an event still being handled may call it.
    unsubscribeFromEventManager(EVMGR_CLASS_ALL);
    evmgr_sim_stop();
    kyru_initclient_set_syslog_getter(nullptr);
}

TEST(Trace, ChangeHandlerIgnoresOtherEvents)
{
    LogCapture log;
    kyru_initclient_set_syslog_getter(fakeGetSyslogSettings);
    memset(syslogRecord, 0, sizeof syslogRecord);
    setModuleLevel(0, 1);
    setlogmask(LOG_UPTO(LOG_DEBUG));
    // Two header words, two data words and one closing byte, enough for the count of 2 set below.
    // The alignment makes the cast to FifoMsg valid.
    alignas(FifoMsg) unsigned char frame[8 + 8 + 1] = {};
    auto *ev = reinterpret_cast<FifoMsg *>(frame);
    ev->id = EVMGR_CLASS_AC;
    ev->count = 2;
    EXPECT_EQ(handleSyslogChangeEvent(ev), 0);
    EXPECT_TRUE(log.contains("Unknown event received"));
    ev->id = EVMGR_CLASS_CONFIG;
    // The 7 written at byte 8 would match if it were read, so the handler has to go by the count
    // and not by what lies behind the header.
    ev->count = 0; // no id word at all
    kyru_put_i32(frame + 8, 7);
    EXPECT_EQ(handleSyslogChangeEvent(ev), 0);
    EXPECT_EQ(setlogmask(0), LOG_UPTO(LOG_DEBUG));
    // The same frame now counts its id word and is acted on. Level 1 gives the mask 0x3.
    ev->count = 1;
    EXPECT_EQ(handleSyslogChangeEvent(ev), 0);
    EXPECT_EQ(setlogmask(0), LOG_UPTO(1));
    kyru_initclient_set_syslog_getter(nullptr);
}

TEST(Trace, SyslogSettingsChangedByAnyProcessReachTheLevel)
{
    ASSERT_EQ(cfgmgr_sim_start(), 0);
    ASSERT_EQ(evmgr_sim_start(), 0);
    SyslogSettings settings;
    ASSERT_EQ(getSyslogSettings(&settings), 1);
    settings.traceLevel[3] = 4;
    ASSERT_EQ(setSyslogSettings(&settings), 1);
    ASSERT_EQ(syslog_init(3), 0);
    EXPECT_EQ(setlogmask(0), LOG_UPTO(4));
    ASSERT_TRUE(evmgr_sim_wait_clients(1, 5000));

    // the setter tells the configuration manager, which passes the change on through the event
    // manager to every subscriber
    cfgmgr_sim_clear_frames();
    settings.traceLevel[3] = 6;
    ASSERT_EQ(setSyslogSettings(&settings), 1);
    ASSERT_TRUE(cfgmgr_sim_wait_frames(1, 5000));
    auto frame = cfgmgr_sim_frames()[0];
    ASSERT_GE(frame.body.size(), 4u);
    int32_t changed = kyru_get_i32(frame.body.data());
    EXPECT_EQ(changed, 7);
    // The test passes the announced id on to the event manager itself, using the value taken from
    // the frame.
    ASSERT_EQ(sendEventToEvMgr(EVMGR_CLASS_CONFIG, 1, &changed, 0), 0);
    for (int i = 0; i < 500 && setlogmask(0) != LOG_UPTO(6); i++)
        usleep(10000);
    EXPECT_EQ(setlogmask(0), LOG_UPTO(6));

    unsubscribeFromEventManager(EVMGR_CLASS_ALL);
    evmgr_sim_stop();
    cleanup();
    cfgmgr_sim_stop();
}
