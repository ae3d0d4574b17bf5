// The security screens' support against the security daemon's and the configuration manager's
// stand-ins: the summary and its zeroed record on each failure, the certificate file tests, the CTL
// lookup, the two tools (their argument vectors as the recording stub saw them, no zombie left), and
// the worker that asks the daemon off the GUI thread and hands each result back through the GUI queue.
#include "gui/apps/settings/security.h"

#include "gui/base/gui_post.h"
#include "gui/runtime/gui_queue.h"
#include "gui/secd_reqApi/sec_req.h"
#include "kyru/cfgblock.h"
#include "platform/field.h"
#include "platform/path.h"
#include "sim/cfgmgr/cfgmgr_sim.h"
#include "sim/init/root_layout.h"
#include "sim/secd/secd_sim.h"
#include "tests/gui/support/gui_queue_drain.h"
#include "tests/support/test_support.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const bool clockScaled = [] { return setenv("KYRU_CLOCK_SCALE", "20", 1) == 0; }();

void makeDirs(const std::string &realPath)
{
    // The search starts at 1 to pass over the leading slash. For "/a/b/c" the loop makes "/a" and
    // "/a/b", and the call after it makes "/a/b/c". Results are ignored because a folder that
    // already exists is fine.
    for (size_t at = 1; (at = realPath.find('/', at)) != std::string::npos; at++)
        mkdir(realPath.substr(0, at).c_str(), 0755);
    mkdir(realPath.c_str(), 0755);
}

void touch(const char *handsetPath)
{
    std::string path = test_path(handsetPath);
    makeDirs(path.substr(0, path.rfind('/')));
    write_file(path, "");
}

/* Items 0..n-1 with roles 1-4 in turn, the first `present` of them present. */
std::vector<SecdSimCtlItem> ctlItems(int n, int present)
{
    std::vector<SecdSimCtlItem> items;
    for (int i = 0; i < n; i++) {
        SecdSimCtlItem item;
        item.hasItem = i < present;
        // The role follows the index, so items 0, 1, 2, 3 get 1, 2, 3, 4 and item 4 starts again
        // at 1.
        item.itemType = 1 + i % 4;
        item.dnsName = "server" + std::to_string(i) + ".example";
        items.push_back(item);
    }
    return items;
}

/* Pumps the GUI queue as the GUI thread does until `until` holds (a generous bound). */
template <typename F> bool pumpUntil(F until)
{
    // At most 2000 rounds with a nominal 5 ms pause, about ten seconds. The condition is evaluated
    // again after it first holds, so it must be repeatable and without side effects that matter.
    for (int i = 0; i < 2000 && !until(); i++) {
        runGuiQueue();
        usleep(5000);
    }
    // Delivers what was posted between the last run and the moment the condition held, before the
    // final answer is taken.
    runGuiQueue();
    return until();
}

struct Security : ::testing::Test {
    LogCapture log;
    void SetUp() override
    {
        ASSERT_TRUE(clockScaled);
        GUI_forgetGuiQueueForTest();
        GUI_createGuiQueue();
        ASSERT_GE(GUI_queueDescriptor(), 0);
        ASSERT_EQ(cfgmgr_sim_start(), 0);
        ASSERT_EQ(secd_sim_start(), 0);
        secd_sim_reset();
    }
    void TearDown() override
    {
        // The worker goes first because work in flight may still be using the client; the client
        // is closed before the daemon it talks to is stopped.
        SEC_stopWorker();
        secReq_closeClient();
        secd_sim_stop();
        cfgmgr_sim_stop();
    }
    static CfgBlock &cfg() { return *cfgmgr_sim_block(); }
    static size_t requestsOfType(int type)
    {
        size_t n = 0;
        // A request's type is its first four bytes, so shorter ones are passed over before
        // anything is read from them.
        for (const SecdSimRequest &r : secd_sim_requests())
            n += r.bytes.size() >= 4 && kyru_get_i32(r.bytes.data()) == type;
        return n;
    }
};

/* ---- the summary ---- */

TEST_F(Security, TheSummaryKeepsThirtyTwoOfThePresentItemsWithTheirRoleNames)
{
    cfg().security.deviceSecurityMode = 2;
    cfg().security.flbkIsSecure = 1;
    kyru_field_put(cfg().security.zorvNodeName, sizeof cfg().security.zorvNodeName, "ca.example");
    cfg().security.zorvPort = 8443;
    // Items 0 to 34 are present and 35 to 39 are not. The first 32 fill the record, 32 to 34 are
    // dropped for want of room, and the secure FLBK set above comes too late for a row.
    secd_sim_set_ctl(true, ctlItems(40, 35));
    SecuritySummary s;
    // A non-zero pattern shows up any field the call leaves unwritten; a cleared record would hide
    // it.
    memset(&s, 0x5a, sizeof s);
    ASSERT_EQ(SEC_getSecuritySummary(&s), SEC_SUMMARY_OK);
    EXPECT_EQ(s.securityMode, 2);
    EXPECT_EQ(s.ctlPresent, 1);
    EXPECT_EQ(s.ctlDigestLength, 20);
    EXPECT_EQ(s.ctlDigest[0], 1);
    EXPECT_EQ(s.ctlDigest[19], 20);
    EXPECT_EQ(s.entryCount, 32) << "the record holds 32; the FLBK entry finds no room";
    EXPECT_STREQ(s.entries[0].name, "server0.example");
    const char *roles[] = {"KTOKDorvane", "Dorvane / TFTP Server", "TFTP Server", "ZORV Server"};
    for (int i = 0; i < 4; i++)
        EXPECT_STREQ(s.entries[i].role, roles[i]) << i;
    EXPECT_STREQ(s.entries[31].name, "server31.example");
    EXPECT_STREQ(s.zorvServer, "ca.example:8443");
    EXPECT_EQ(requestsOfType(SEC_REQ_CTL_ITEM), 40u) << "every item is asked; those past the room are dropped";
}

TEST_F(Security, AbsentAndRolelessItemsAreLeftOutAndTheFlbkRouterTakesARowWhenThereIsRoom)
{
    cfg().security.flbkIsSecure = 1;
    in_addr addr{};
    inet_pton(AF_INET, "10.1.2.3", &addr);
    // The address is stored in network byte order, just as inet_pton produced it.
    cfg().sccp.flbkAddr = addr.s_addr;
    std::vector<SecdSimCtlItem> items = ctlItems(3, 3);
    items[1].itemType = 0; // a role of 0 is not shown
    SecdSimCtlItem unknown;
    unknown.itemType = 9;
    unknown.ipAddr = "192.0.2.7"; // no DNS name: shown by its address
    items.push_back(unknown);
    secd_sim_set_ctl(true, items);
    SecuritySummary s;
    ASSERT_EQ(SEC_getSecuritySummary(&s), SEC_SUMMARY_OK);
    // Of the four items server1 falls out for its role of 0, leaving server0, server2 and the bare
    // address; the FLBK row makes the fourth.
    ASSERT_EQ(s.entryCount, 4);
    EXPECT_STREQ(s.entries[0].name, "server0.example");
    EXPECT_STREQ(s.entries[1].name, "server2.example");
    EXPECT_STREQ(s.entries[2].name, "192.0.2.7");
    EXPECT_STREQ(s.entries[2].role, "Unknown");
    EXPECT_STREQ(s.entries[3].name, "10.1.2.3");
    EXPECT_STREQ(s.entries[3].role, "FLBK Router");
    EXPECT_STREQ(s.zorvServer, "") << "no server name, no server text";

    // The address stays set, so the row disappears because of the flag alone.
    cfg().security.flbkIsSecure = 0;
    ASSERT_EQ(SEC_getSecuritySummary(&s), SEC_SUMMARY_OK);
    EXPECT_EQ(s.entryCount, 3);
}

TEST_F(Security, EachFailingStepLeavesAZeroedOrPartlyFilledRecord)
{
    SecuritySummary s;
    EXPECT_EQ(SEC_getSecuritySummary(nullptr), SEC_SUMMARY_NO_RECORD);
    cfg().security.deviceSecurityMode = 1;
    secd_sim_set_ctl(true, ctlItems(3, 3));

    // The daemon refuses the CTL information: the settings part stays, nothing of the CTL.
    SecdSimScript refuse;
    refuse.status = SEC_ST_FAILED;
    secd_sim_script(SEC_REQ_CTL_INFO, refuse);
    // The pattern is laid down again before each failing call, so that a zero found afterwards was
    // written by that call and is not left from an earlier one.
    memset(&s, 0x5a, sizeof s);
    EXPECT_EQ(SEC_getSecuritySummary(&s), SEC_SUMMARY_FAILED);
    EXPECT_EQ(s.securityMode, 1);
    EXPECT_EQ(s.ctlPresent, 0);
    EXPECT_EQ(s.entryCount, 0);
    EXPECT_TRUE(log.contains("secReq_getCTLInfo failed"));

    // The daemon is absent.
    secd_sim_script(SEC_REQ_CTL_INFO, SecdSimScript{});
    secd_sim_stop();
    memset(&s, 0x5a, sizeof s);
    EXPECT_EQ(SEC_getSecuritySummary(&s), SEC_SUMMARY_FAILED);
    EXPECT_EQ(s.entryCount, 0);
    EXPECT_EQ(s.ctlDigestLength, 0);

    // The client cannot be set up: its socket path is taken by a folder that cannot be removed.
    std::string clientPath = test_path(("/tmp/secClnt_pid_" + std::to_string(getpid())).c_str());
    // A folder with something in it can be removed by neither unlink nor rmdir, which keeps the
    // client's path occupied. The inner folder has to go first when this is undone below.
    makeDirs(clientPath + "/busy");
    memset(&s, 0x5a, sizeof s);
    EXPECT_EQ(SEC_getSecuritySummary(&s), SEC_SUMMARY_FAILED);
    EXPECT_TRUE(log.contains("Security API initialization failed"));
    EXPECT_EQ(s.ctlPresent, 0);
    EXPECT_EQ(s.entryCount, 0);
    rmdir((clientPath + "/busy").c_str());
    rmdir(clientPath.c_str());

    // The settings cannot be read: all zero.
    cfgmgr_sim_stop();
    memset(&s, 0x5a, sizeof s);
    EXPECT_EQ(SEC_getSecuritySummary(&s), SEC_SUMMARY_FAILED);
    SecuritySummary zero;
    memset(&zero, 0, sizeof zero);
    // Compares the whole record, padding included, so the failing call must have cleared it in one
    // piece and not field by field.
    EXPECT_EQ(memcmp(&s, &zero, sizeof s), 0);
    ASSERT_EQ(cfgmgr_sim_start(), 0);
}

/* ---- files, lookup ---- */

TEST_F(Security, TheLscNeedsBothItsCertificateAndItsKey)
{
    EXPECT_FALSE(SEC_hasLsc());
    EXPECT_FALSE(SEC_hasCertOkMarker());
    touch("/flash0/sec/lsc0/phone.crt");
    EXPECT_FALSE(SEC_hasLsc()) << "the key is missing";
    touch("/flash0/sec/lsc0/phoneKey.pvt");
    EXPECT_TRUE(SEC_hasLsc());
    // Takes away the certificate while the key stays, the reverse of the first half-installed
    // case.
    unlink(test_path("/flash0/sec/lsc0/phone.crt").c_str());
    EXPECT_FALSE(SEC_hasLsc());
    touch("/flash1/vexoCert/certOK");
    EXPECT_TRUE(SEC_hasCertOkMarker());
}

TEST_F(Security, AServerIsInTheCtlOnlyWhenTheDaemonSaysSecureOrNonSecure)
{
    struct Case {
        int32_t result;
        // Only 9 and 10 count as listed. Their neighbours 8 and 11 pin both ends of that range,
        // and 0, 1 and 12 cover values further out.
        bool listed;
    } cases[] = {{9, true}, {10, true}, {11, false}, {0, false}, {1, false}, {8, false}, {12, false}};
    for (const Case &c : cases) {
        secd_sim_set_lookup_result(c.result);
        EXPECT_EQ(isServerInCTL("tftp.example"), c.listed) << c.result;
    }
    EXPECT_TRUE(log.contains("isServerInCTL(tftp.example)=> API_RETURN=9, return=1"));
    std::vector<SecdSimRequest> r = secd_sim_requests();
    ASSERT_FALSE(r.empty());
    // The last request recorded is the lookup from the final case; the server type sits 16 bytes
    // into it.
    EXPECT_EQ(kyru_get_i32(r.back().bytes.data() + 16), SEC_SRVR_TFTP);
    EXPECT_FALSE(isServerInCTL(nullptr));
    // With 9 scripted, an answering daemon would yield true, so the false below can only come from
    // its absence.
    secd_sim_set_lookup_result(9);
    secd_sim_stop();
    EXPECT_FALSE(isServerInCTL("tftp.example")) << "no daemon";
}

TEST_F(Security, ACancelReportsWhatTheDaemonAnswered)
{
    EXPECT_EQ(SEC_cancelLscUpdate(), 0);
    EXPECT_TRUE(log.contains("User Canceled LSC update"));
    EXPECT_EQ(requestsOfType(SEC_REQ_ZORV_CANCEL), 1u);
    SecdSimScript refuse;
    refuse.status = SEC_ST_FAILED;
    secd_sim_script(SEC_REQ_ZORV_CANCEL, refuse);
    EXPECT_NE(SEC_cancelLscUpdate(), 0);
}

/* ---- the tools ---- */

struct SecurityTools : Security {
    // Extends the base setup with the recording stub in place of the tools and with the folder
    // their logs are written to.
    void SetUp() override
    {
        Security::SetUp();
        ASSERT_EQ(kyru_layout_tools(test_root(), KYRU_TOOL_STUB_PROGRAM), 0);
        makeDirs(test_path("/var/log"));
    }
    // Reads the stub's log afresh on each call, so a polling condition sees runs as they are
    // added.
    static std::string toolRuns() { return read_file(test_path("/sim/log/tools.log")); }
    static bool anyChildLeft()
    {
        siginfo_t info;
        memset(&info, 0, sizeof info);
        // WNOWAIT leaves an ended child waitable, so looking does not reap it in the worker's
        // place. With WNOHANG, waitid also returns 0 when children exist but none has ended;
        // si_pid then stays 0, which is how the two cases are told apart.
        return waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0;
    }
    /* No child at all, running or ended: a tool that is still starting counts, so the worker has
     * been woken by it and has reaped it. */
    static bool noChildAtAll()
    {
        siginfo_t info;
        memset(&info, 0, sizeof info);
        // A running child makes waitid return 0, so failure with ECHILD is the one result that
        // means there are no children.
        return waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) < 0 && errno == ECHILD;
    }
};

TEST_F(SecurityTools, TheToolsGetTheirExactArgumentsAndNoneIsLeftAZombie)
{
    SEC_startWorker();
    // Old content is planted so that the empty log found at the end proves the file was truncated
    // and not merely created.
    write_file(test_path("/var/log/zorvclnt.log"), "an old run\n");
    ASSERT_EQ(SEC_startCertFetch(), 0);
    SEC_startLscClient("0123456789");
    // The two tools run as separate processes and may log in either order, so the wait is for both
    // names.
    ASSERT_TRUE(pumpUntil([] { return toolRuns().find("zorvclnt") != std::string::npos &&
                                      toolRuns().find("getcert") != std::string::npos; }));
    std::string runs = toolRuns();
    std::string root = test_root();
    EXPECT_NE(runs.find("getcert -f " + root + "/etc/getcert.conf -d -l " + root + "/var/log/getcert.log\n"),
              std::string::npos)
        << runs;
    EXPECT_NE(runs.find("zorvclnt 0123456789\n"), std::string::npos) << runs;
    EXPECT_TRUE(pumpUntil([] { return !anyChildLeft(); })) << "the worker reaps the tools";
    EXPECT_EQ(read_file(test_path("/var/log/zorvclnt.log")), "") << "its output goes to a fresh log";
    EXPECT_TRUE(log.contains("Forked a process to start zorvclnt process"));
}

TEST_F(SecurityTools, TheLscClientIsNeverGivenAnythingButItsDigits)
{
    // The values cover empty input, leading dashes, an embedded space, a trailing shell command,
    // and eleven digits, one more than the ten accepted in the previous test.
    for (const char *bad : {"", "-h", "12345678901", "12 34", "12;reboot", "--help"})
        SEC_startLscClient(bad);
    SEC_startLscClient(nullptr);
    // Nothing signals that a tool was not started, so a wrongly started one is given a moment to
    // reach the log before it is checked.
    usleep(100000);
    EXPECT_EQ(toolRuns().find("zorvclnt"), std::string::npos) << toolRuns();
}

/* ---- the worker ---- */

struct WorkRecord {
    // `worked` is atomic because the worker increments it. `done` needs no lock: it is appended to
    // only by recordDone, which runs on the thread that pumps the queue.
    std::atomic<int> worked{0};
    std::thread::id workThread;
    std::vector<int> done; /* results, in the order done ran */
    std::thread::id doneThread;
};

int recordWork(void *ctx)
{
    auto *r = static_cast<WorkRecord *>(ctx);
    r->workThread = std::this_thread::get_id();
    // fetch_add returns the count before the increment, so successive runs give 100, 101, 102, and
    // the order of results shows the order of work.
    return 100 + r->worked.fetch_add(1);
}

void recordDone(void *ctx, int result)
{
    auto *r = static_cast<WorkRecord *>(ctx);
    r->done.push_back(result);
    r->doneThread = std::this_thread::get_id();
}

TEST_F(Security, WorkRunsOnTheWorkerInTurnAndItsDoneOnTheGuiThread)
{
    WorkRecord r;
    EXPECT_EQ(SEC_queueWork(recordWork, recordDone, &r), -1) << "no worker yet";
    SEC_startWorker();
    // Work without a function is refused even with the worker running, and it adds no result to
    // the three expected below.
    EXPECT_EQ(SEC_queueWork(nullptr, recordDone, &r), -1);
    for (int i = 0; i < 3; i++)
        ASSERT_EQ(SEC_queueWork(recordWork, recordDone, &r), 0);
    ASSERT_TRUE(pumpUntil([&] { return r.done.size() == 3; }));
    EXPECT_EQ(r.done, (std::vector<int>{100, 101, 102}));
    // Reading workThread is sound here because the last result has already come back through the
    // queue.
    EXPECT_NE(r.workThread, std::this_thread::get_id());
    EXPECT_EQ(r.doneThread, std::this_thread::get_id());
}

TEST_F(SecurityTools, AnIdleWorkerSleepsWithoutADeadlineYetReapsEveryToolStartedLater)
{
    SEC_startWorker();
    ASSERT_TRUE(pumpUntil([] { return SEC_workerIdleWithoutDeadline(); })) << "no tool: no periodic wake-up";
    // The second round shows that the worker, having gone back to sleep without a deadline, is
    // woken again by a new tool.
    for (int round = 0; round < 2; round++) {
        ASSERT_EQ(SEC_startCertFetch(), 0);
        // Waiting for no ended child would not do: a tool still starting has not ended, and the
        // wait would finish before it was reaped.
        ASSERT_TRUE(pumpUntil([] { return noChildAtAll(); })) << "reaped, round " << round;
        EXPECT_TRUE(pumpUntil([] { return SEC_workerIdleWithoutDeadline(); })) << "idle again, round " << round;
    }
    // One line for each of the two rounds; a third would mean the end of one tool was reported
    // twice.
    EXPECT_TRUE(pumpUntil([this] { return log.count("security tool") == 2; })) << "each end logged once";
    WorkRecord r;
    ASSERT_EQ(SEC_queueWork(recordWork, recordDone, &r), 0);
    EXPECT_TRUE(pumpUntil([&] { return r.done.size() == 1; })) << "work still wakes it";
    SEC_stopWorker();
    EXPECT_FALSE(SEC_workerIdleWithoutDeadline());
}

// The worker fills `summary`, and the done callback sets the other two on the GUI thread. `done`
// can be a plain bool because only that thread touches it, and the test reads the summary only
// once it is set.
struct SummaryWork {
    SecuritySummary summary;
    int result = -1;
    bool done = false;
};

TEST_F(Security, ASlowDaemonNeverHoldsTheGuiThread)
{
    secd_sim_set_ctl(true, ctlItems(2, 2));
    SecdSimScript late;
    // Keeps the CTL request unanswered for a while, so the work is still under way while the test
    // carries on.
    late.delayMs = 400;
    secd_sim_script(SEC_REQ_CTL_INFO, late);
    SEC_startWorker();
    SummaryWork w;
    ASSERT_EQ(SEC_queueWork([](void *ctx) { return SEC_getSecuritySummary(&static_cast<SummaryWork *>(ctx)->summary); },
                            [](void *ctx, int result) {
                                auto *sw = static_cast<SummaryWork *>(ctx);
                                sw->result = result;
                                sw->done = true;
                            },
                            &w),
              0);
    // The callback runs only from runGuiQueue, which has not been called since the work was
    // queued, so the flag cannot be set yet.
    EXPECT_FALSE(w.done) << "queued, not run here";
    ASSERT_TRUE(pumpUntil([&] { return w.done; }));
    EXPECT_EQ(w.result, SEC_SUMMARY_OK);
    EXPECT_EQ(w.summary.entryCount, 2);
}

TEST_F(Security, AStopDropsWorkNotTakenAndAfterItNothingIsQueued)
{
    SecdSimScript late;
    late.delayMs = 300;
    secd_sim_script(SEC_REQ_ZORV_CANCEL, late);
    SEC_startWorker();
    WorkRecord r;
    // This request occupies the worker for as long as the daemon delays its answer, so the five
    // items queued behind it are still waiting when the stop comes.
    ASSERT_EQ(SEC_queueWork([](void *) { return SEC_cancelLscUpdate(); }, recordDone, &r), 0);
    for (int i = 0; i < 5; i++)
        ASSERT_EQ(SEC_queueWork(recordWork, recordDone, &r), 0);
    SEC_stopWorker();
    EXPECT_EQ(SEC_queueWork(recordWork, recordDone, &r), -1);
    // The queue is run after the stop to deliver a result the worker may have posted just before
    // it ended; either none or one is accepted.
    runGuiQueue();
    EXPECT_LE(r.done.size(), 1u) << "only the request in flight may have finished";
    // Checks the dropped items directly: a zero count means none of the five ran, which the number
    // of results alone would not show.
    EXPECT_EQ(r.worked.load(), 0);
}

} // namespace
