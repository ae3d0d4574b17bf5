// The network clients against the network daemon's and the TFTP client's stand-ins: the queue
// table, the DHCP command records, and TFTP requests with every kind of answer.
#include "gui/netclients/netclients.h"
#include "gui/netclients/netclients_internal.h"
#include "platform/path.h"
#include "sim/netd/netd_sim.h"
#include "sim/tftpc/tftpc_sim.h"
#include "tests/support/test_support.h"

#include <atomic>
#include <cerrno>
#include <gtest/gtest.h>
#include <string>
#include <sys/msg.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <syslog.h>
#include <thread>
#include <unistd.h>

namespace {

// Either function goes into the second member of NetcTuning, where true makes the caller count as
// the GUI thread, so no test needs a real one.
bool never() { return false; }
bool always() { return true; }

/* The caller counts as a worker (no limit) or as the GUI thread (the given limit). */
void runAsWorker() { NetcTuning t{8000, never}; NETC_setTuning(&t); }
// The setting outlasts the test body, so the fixtures that use it call NETC_setTuning(nullptr) in
// TearDown.
void runOnGuiThread(int limitMs) { NetcTuning t{limitMs, always}; NETC_setTuning(&t); }

// The client's own socket path is named after the process id alone. All requests of one process
// therefore share it, and a leftover file here means a channel was not cleaned up.
std::string clientPath() { return test_path(("/usr/tmp/" + std::to_string(getpid())).c_str()); }

// Priority and text must match on the same line; the right text at another priority does not
// count.
bool logged(const LogCapture &log, int priority, const std::string &part)
{
    for (const auto &line : log.lines())
        if (line.priority == priority && line.text.find(part) != std::string::npos)
            return true;
    return false;
}

// No daemon is started here, so a queue exists only if the test itself creates it. The fixture is
// built anew for each test, which gives each one its own log capture.
struct Queues : ::testing::Test {
    LogCapture log;
};

TEST_F(Queues, EveryIndexHasItsOwnKeyAndCreatedQueuesAreFound)
{
    // The expected key comes from "/tmp" and the letter 'a' plus the index, so index 0 uses 'a'
    // and index 2 uses 'c'.
    for (int index = 0; index < NETC_QUEUE_COUNT; ++index) {
        int created = -1, found = -1;
        ASSERT_EQ(NETC_createMsgQueue("t", index, &created), 0) << index;
        ASSERT_EQ(NETC_getMsgQueue("t", index, &found), 0) << index;
        EXPECT_EQ(created, found);
        // With flags 0 msgget only looks up and creates nothing, so this confirms the key without
        // going through the NETC functions.
        EXPECT_EQ(msgget(kyru_ftok("/tmp", 'a' + index), 0), created) << index;
    }
}

TEST_F(Queues, MissingQueueGivesErrnoAndNamesCallerAndQueue)
{
    // 77 is a marker: a failed lookup must leave the caller's id untouched. The error comes back
    // as the errno value itself, not as -1.
    int id = 77;
    EXPECT_EQ(NETC_getMsgQueue("caller", NETC_TFTP_RSP_QUE, &id), ENOENT);
    EXPECT_EQ(id, 77);
    // The key's value sits between the two expected texts, so they are checked as separate pieces.
    EXPECT_TRUE(logged(log, LOG_WARNING, "caller():msgget(TFTP_RSP_QUE_key="));
    EXPECT_TRUE(log.contains("):failed due to the following reason"));
}

TEST_F(Queues, IndexOutsideTheTableIsRefused)
{
    int id = -1;
    // NETC_QUEUE_COUNT is the first index past the end and -1 the last one before the start, so
    // both edges of the table are covered.
    EXPECT_EQ(NETC_getMsgQueue("t", NETC_QUEUE_COUNT, &id), EINVAL);
    EXPECT_EQ(NETC_createMsgQueue("t", -1, &id), EINVAL);
    // There is no result to check here; an index without a table entry shows up in the log with
    // "?" as the queue name.
    destroyIPCID("t", 99);
    EXPECT_TRUE(log.contains("destroyIPCID(?): Couldn't retrieve"));
}

TEST_F(Queues, DestroyRemovesTheQueueAndSaysWhenThereIsNone)
{
    int id = -1;
    ASSERT_EQ(NETC_createMsgQueue("t", NETC_PING_RSP_QUE, &id), 0);
    destroyIPCID("t", NETC_PING_RSP_QUE);
    EXPECT_EQ(NETC_getMsgQueue("t", NETC_PING_RSP_QUE, &id), ENOENT);
    // Clearing the log ensures that the message checked below comes from the second call, when the
    // queue is already gone.
    log.clear();
    destroyIPCID("gone", NETC_PING_RSP_QUE);
    EXPECT_TRUE(logged(log, LOG_INFO, "gone():destroyIPCID(PING_RSP_QUE): Couldn't retrieve the associated msgid"));
}

TEST_F(Queues, WithoutTheDaemonDhcpCommandsReturnTheLookupError)
{
    EXPECT_EQ(cleardhcpinfo(), ENOENT);
    // The caller name in this message carries a colon of its own, hence "cleardhcpinfo:()" with
    // the colon before the brackets.
    EXPECT_TRUE(logged(log, LOG_WARNING, "cleardhcpinfo:():msgget(INETD_MESSAGE_QUE_key="));
    EXPECT_EQ(NETC_clearDhcpInfo(), ENOENT);
    EXPECT_EQ(acquierIp(), ENOENT);
    EXPECT_TRUE(logged(log, LOG_WARNING, "acquierIp():msgget(INETD_MESSAGE_QUE_key="));
}

struct Dhcp : ::testing::Test {
    LogCapture log;
    // A failed ASSERT here makes the framework skip the test body, but TearDown still runs.
    void SetUp() override { ASSERT_EQ(netd_sim_start(), 0); }
    void TearDown() override
    {
        netd_sim_stop();
        NETC_setTuning(nullptr);
    }
};

TEST_F(Dhcp, CommandsCarryTheirRecords)
{
    EXPECT_EQ(NETC_clearDhcpInfo(), 0);
    EXPECT_EQ(acquierIp(), 0);
    // The daemon takes commands from its queue on its own time, so the test waits for both before
    // reading them. The ASSERT also protects the indexing of c[0] and c[1] below.
    ASSERT_TRUE(netd_sim_wait_commands(2, 5000));
    auto c = netd_sim_commands();
    EXPECT_EQ(c[0].type, long(getpid()));
    EXPECT_EQ(c[0].size, 508u);
    EXPECT_EQ(c[0].command, 11);
    // Both messages use the process id as their type, but only the clear command, 11, repeats it
    // inside the record; the acquire command, 14, leaves that field 0.
    EXPECT_EQ(c[0].pid, getpid());
    EXPECT_EQ(c[1].type, long(getpid()));
    EXPECT_EQ(c[1].size, 508u);
    EXPECT_EQ(c[1].command, 14);
    EXPECT_EQ(c[1].pid, 0);
    EXPECT_TRUE(logged(log, LOG_DEBUG, "msgsnd(INETD_CMD_DHCP_SET)=>0: success"));
}

TEST_F(Dhcp, FullQueueIsGivenUpOnTheGuiThread)
{
    // The daemon must be paused before the queue is filled, otherwise it would make room again and
    // the send would succeed.
    netd_sim_pause(true);
    ASSERT_GT(netd_sim_fill(), 0);
    runOnGuiThread(200);
    // Giving up after 200 ms still returns 0. The failure is visible only in the log, so callers
    // cannot learn from the result that the command was dropped.
    EXPECT_EQ(acquierIp(), 0);
    EXPECT_TRUE(logged(log, LOG_ERR, "msgsnd(INETD_CMD_DHCP_SET):failed Reason:"));
    EXPECT_EQ(cleardhcpinfo(), 0);
    EXPECT_TRUE(log.contains("queue full"));
}

TEST_F(Dhcp, FullQueueHoldsAWorkerUntilThereIsRoom)
{
    netd_sim_pause(true);
    ASSERT_GT(netd_sim_fill(), 0);
    runAsWorker();
    // The flag is written by the sender thread and read by this one while the sender may still be
    // running, so it has to be atomic.
    std::atomic<bool> done{false};
    std::thread sender([&] {
        EXPECT_EQ(acquierIp(), 0);
        done = true;
    });
    usleep(300 * 1000);
    // This must stay an EXPECT: an ASSERT would leave the function with the thread still joinable,
    // and destroying such a thread terminates the process.
    EXPECT_FALSE(done);
    netd_sim_pause(false);
    sender.join();
    ASSERT_TRUE(netd_sim_wait_commands(1, 5000));
    EXPECT_EQ(netd_sim_commands()[0].command, 14);
    EXPECT_FALSE(log.contains("failed"));
}

struct Tftp : ::testing::Test {
    LogCapture log;
    // 1234 is a value no case expects, so a status that was never written is noticed.
    int status = 1234;
    void SetUp() override
    {
        ASSERT_EQ(tftpc_sim_start(), 0);
        // This is the one file the simulated client can serve; the tests compare its content after
        // a download.
        write_file(test_path(TFTPC_SIM_FOLDER "/CTLHXD.tlv"), "trust list");
    }
    void TearDown() override
    {
        tftpc_sim_stop();
        NETC_setTuning(nullptr);
    }
};

TEST_F(Tftp, FetchesTheFileAndCarriesEveryField)
{
    errno = 0;
    // NETC_getFileUsingTftp has no priority parameter. The request is expected to carry the
    // process's own priority, so it is read here and not assumed.
    int priority = getpriority(PRIO_PROCESS, 0);
    EXPECT_EQ(NETC_getFileUsingTftp("CTLHXD.tlv", "/usr/tmp/CTLFile.tlv", 1, 7, 9, &status), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(read_file(test_path("/usr/tmp/CTLFile.tlv")), "trust list");
    auto r = tftpc_sim_requests();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].size, 552u);
    EXPECT_EQ(r[0].kind, 1);
    EXPECT_EQ(r[0].wait, 1);
    EXPECT_EQ(r[0].value1, 7);
    EXPECT_EQ(r[0].value2, 9);
    EXPECT_EQ(r[0].priority, priority);
    EXPECT_EQ(r[0].remote, "CTLHXD.tlv");
    EXPECT_EQ(r[0].local, "/usr/tmp/CTLFile.tlv");
    EXPECT_EQ(r[0].sender, clientPath());
    EXPECT_FALSE(file_exists(clientPath()));
    EXPECT_TRUE(logged(log, LOG_DEBUG, "GetFileUsingTFTPWithPriority(file=CTLHXD.tlv)"));
}

TEST_F(Tftp, OnlyWaitOneAsksForAndAwaitsTheStatus)
{
    // Any wait value other than 1 goes out as 0. The call returns 0 once the request is sent, and
    // the status is -1 because no answer was awaited.
    for (int wait : {0, 2, -1}) {
        status = 1234;
        EXPECT_EQ(GetFileUsingTFTPWithPriority("CTLHXD.tlv", "/usr/tmp/x", wait, 0, 0, 5, &status), 0) << wait;
        EXPECT_EQ(status, -1) << wait;
        EXPECT_FALSE(file_exists(clientPath())) << wait;
    }
    // Nothing was awaited above, so the three requests may still be on their way when the loop
    // ends.
    ASSERT_TRUE(tftpc_sim_wait_requests(3, 5000));
    for (const auto &r : tftpc_sim_requests()) {
        EXPECT_EQ(r.wait, 0);
        EXPECT_EQ(r.priority, 5);
    }
}

struct StatusCase {
    TftpcAnswer answer;
    // The status the simulated client is told to answer with; the TFTPC_SERVE rows leave it 0 and
    // get their status from the file lookup.
    int given;
    const char *remote;
    int expected;
    const char *line; /* the download failure line, or null for none */
};

TEST_F(Tftp, DownloadFailuresReturnZeroWithTheStatus)
{
    // A return of 0 means only that an answer arrived; the download's outcome is in the status.
    // For example "missing.tlv" returns 0 with status 2 and logs an error, while status 57 has no
    // text and logs no download line.
    const StatusCase cases[] = {
        {TFTPC_SERVE, 0, "CTLHXD.tlv", 0, nullptr},
        {TFTPC_SERVE, 0, "missing.tlv", 2, "downloading missing.tlv failed: File not found[2]"},
        {TFTPC_SERVE, 0, "../etc/passwd", 3, "downloading ../etc/passwd failed: Access violation[3]"},
        {TFTPC_STATUS, 1, "a", 1, "downloading a failed: See Enclosed text[1]"},
        {TFTPC_STATUS, 2, "CTLHXD.tlv", 2, "downloading CTLHXD.tlv failed: File not found[2]"},
        {TFTPC_STATUS, 23, "b", 23,
         "downloading b failed: DNS Server Name is provided: Either failed to resolve the name or the Server is down[23]"},
        {TFTPC_STATUS, 57, "c", 57, nullptr},
    };
    for (const auto &c : cases) {
        log.clear();
        tftpc_sim_set_answer(c.answer, c.given);
        status = 1234;
        EXPECT_EQ(NETC_getFileUsingTftp(c.remote, "/usr/tmp/out", 1, 0, 0, &status), 0) << c.remote;
        EXPECT_EQ(status, c.expected) << c.remote;
        if (c.line)
            EXPECT_TRUE(logged(log, LOG_ERR, c.line)) << c.line;
        else
            EXPECT_FALSE(log.contains("downloading")) << c.remote;
        EXPECT_FALSE(file_exists(clientPath()));
    }
    // The request for "../etc/passwd" must not have left a file there either.
    EXPECT_FALSE(file_exists(test_path("/etc/passwd")));
}

struct TransportCase {
    const char *name;
    TftpcAnswer answer;
    int status;
    // Length of the cut-off reply, used with TFTPC_SHORT: 8 bytes is a partial answer, 0 an empty
    // one.
    int bytes;
    int priority;
    const char *line;
};

TEST_F(Tftp, TransportFailuresReturnMinusOneAndRemoveTheClientPath)
{
    const TransportCase cases[] = {
        {"exiting", TFTPC_STATUS, 100, 0, LOG_CRIT, "GetFileUsingTFTPWithPriority(): tftpd exited, closing the channel"},
        {"short", TFTPC_SHORT, 0, 8, LOG_ERR, "GetFileUsingTFTPWithPriority():recv():failed:"},
        {"empty", TFTPC_SHORT, 0, 0, LOG_ERR, "GetFileUsingTFTPWithPriority():recv():failed:"},
        {"silent", TFTPC_NEVER, 0, 0, LOG_ERR, "GetFileUsingTFTPWithPriority():recv():failed:"},
    };
    // The "silent" case gets no reply at all, so only this limit of 300 ms ends its wait.
    runOnGuiThread(300);
    for (const auto &c : cases) {
        log.clear();
        tftpc_sim_set_answer(c.answer, c.status, 0, c.bytes);
        status = 1234;
        EXPECT_EQ(NETC_getFileUsingTftp("CTLHXD.tlv", "/usr/tmp/out", 1, 0, 0, &status), -1) << c.name;
        // The status is -1 even in the "exiting" row, where the client sent 100: that value
        // announces its exit and is not passed on as a download result.
        EXPECT_EQ(status, -1) << c.name;
        EXPECT_TRUE(logged(log, c.priority, c.line)) << c.name;
        EXPECT_FALSE(file_exists(clientPath())) << c.name;
    }
}

TEST_F(Tftp, NoTftpClientMeansMinusOne)
{
    // TearDown stops the client again, so tftpc_sim_stop has to accept a second call.
    tftpc_sim_stop();
    EXPECT_EQ(NETC_getFileUsingTftp("CTLHXD.tlv", "/usr/tmp/out", 1, 0, 0, &status), -1);
    EXPECT_EQ(status, -1);
    EXPECT_FALSE(file_exists(clientPath()));
}

TEST_F(Tftp, NamesThatDoNotFitTheirFieldsAreNotSent)
{
    // A remote name of 255 characters is refused and one of 254 still fits. The local path is 9 +
    // 248 = 257 characters long.
    std::string longRemote(255, 'r'), longLocal = "/usr/tmp/" + std::string(248, 'l');
    std::string fitsRemote(254, 'r');
    EXPECT_EQ(NETC_getFileUsingTftp(longRemote.c_str(), "/usr/tmp/out", 0, 0, 0, &status), -1);
    EXPECT_EQ(NETC_getFileUsingTftp("CTLHXD.tlv", longLocal.c_str(), 0, 0, 0, &status), -1);
    EXPECT_EQ(NETC_getFileUsingTftp("", "/usr/tmp/out", 0, 0, 0, &status), -1);
    EXPECT_EQ(NETC_getFileUsingTftp(nullptr, "/usr/tmp/out", 0, 0, 0, &status), -1);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(NETC_getFileUsingTftp(fitsRemote.c_str(), "/usr/tmp/out", 0, 0, 0, &status), 0);
    ASSERT_TRUE(tftpc_sim_wait_requests(1, 5000));
    // The pause gives any request that should have been refused time to arrive, so that the count
    // of 1 below means something.
    usleep(100 * 1000);
    auto r = tftpc_sim_requests();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].remote, fitsRemote);
}

TEST_F(Tftp, AWorkerWaitsForALateReply)
{
    runAsWorker();
    // The reply comes after 1000 ms, and a worker has no limit that would cut the wait short.
    tftpc_sim_set_answer(TFTPC_LATE, 0, 1000);
    EXPECT_EQ(NETC_getFileUsingTftp("CTLHXD.tlv", "/usr/tmp/late", 1, 0, 0, &status), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(read_file(test_path("/usr/tmp/late")), "trust list");
}

TEST_F(Tftp, RequestsOfOneProcessTakeTurns)
{
    runAsWorker();
    // The delay of 200 ms makes the two requests overlap. Both need the same client path, so
    // without taking turns one could remove it or receive the other's answer.
    tftpc_sim_set_answer(TFTPC_LATE, 0, 200);
    int statuses[2] = {1234, 1234};
    int results[2] = {1234, 1234};
    std::thread first([&] { results[0] = NETC_getFileUsingTftp("CTLHXD.tlv", "/usr/tmp/a", 1, 0, 0, &statuses[0]); });
    std::thread second([&] { results[1] = NETC_getFileUsingTftp("missing", "/usr/tmp/b", 1, 0, 0, &statuses[1]); });
    first.join();
    second.join();
    EXPECT_EQ(results[0], 0);
    EXPECT_EQ(results[1], 0);
    EXPECT_EQ(statuses[0], 0);
    // Each thread must get the answer to its own request: 0 for the existing file, 2 for the
    // missing one, whichever ran first.
    EXPECT_EQ(statuses[1], 2);
    EXPECT_FALSE(file_exists(clientPath()));
}

TEST(TftpChannel, CloseTakesTheSocketAndThePath)
{
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_DGRAM, 0, fds), 0);
    write_file(test_path("/usr/tmp/chan"), "");
    NETC_closeTftpChannel(fds[0], "/usr/tmp/chan");
    EXPECT_FALSE(file_exists(test_path("/usr/tmp/chan")));
    // The write fails because the call has already closed fds[0]; that is also why only fds[1] is
    // closed at the end.
    EXPECT_LT(write(fds[0], "x", 1), 0);
    NETC_closeTftpChannel(0, nullptr); // neither a socket nor a path: nothing to do
    close(fds[1]);
}

TEST(TftpStatusText, CoversTheTable)
{
    EXPECT_STREQ(NETC_tftpStatusText(0), "No Error");
    EXPECT_STREQ(NETC_tftpStatusText(15), "Problem writing the file - see errno for more detail");
    // 23 is the highest status with a text in these tests; beyond the table on either side the
    // result is null, which callers must check before printing it.
    EXPECT_EQ(NETC_tftpStatusText(24), nullptr);
    EXPECT_EQ(NETC_tftpStatusText(-1), nullptr);
}

} // namespace
