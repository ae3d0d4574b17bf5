// The event-manager client against the stand-in manager running in the test's own process.
#include "kyru/evmgr.h"
#include "kyru/shstruct.h"
#include "lib/ipc/evmgr_internal.h"
#include "lib/ipc/frame.h"
#include "platform/path.h"
#include "sim/evmgr/evmgr_sim.h"
#include "tests/support/test_support.h"

#include <condition_variable>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

/* What the callbacks saw. */
struct Sink {
    // The callbacks run on the client's reader thread while the test waits on its own, so both
    // sides take this lock to use the event lists.
    std::mutex lock;
    std::condition_variable arrived;
    std::vector<EvmgrSimEvent> first, second;
    bool unsubscribeFromCallback = false;
    // 99 is none of the results expected from the library, so a 0 found here must come from the
    // call made inside the callback.
    int unsubscribeResult = 99;
};
Sink sink;

// Copies the words out of the message, so the record does not depend on what happens to its buffer
// after the callback returns.
EvmgrSimEvent copyOf(const FifoMsg *m) { return {m->id, std::vector<int32_t>(m->data, m->data + m->count)}; }

// Records the event and, if asked, unsubscribes from inside the callback. The flag is cleared
// first, so this happens once. The result is stored before the lock is released, so a test woken
// by waitFirst() finds it already set.
int firstCallback(FifoMsg *m)
{
    std::lock_guard<std::mutex> g(sink.lock);
    sink.first.push_back(copyOf(m));
    if (sink.unsubscribeFromCallback) {
        sink.unsubscribeFromCallback = false;
        sink.unsubscribeResult = unsubscribeFromEventManager(EVMGR_CLASS_ALL);
    }
    sink.arrived.notify_all();
    return 0;
}

int secondCallback(FifoMsg *m)
{
    std::lock_guard<std::mutex> g(sink.lock);
    sink.second.push_back(copyOf(m));
    sink.arrived.notify_all();
    return 0;
}

// Waits until at least n events are recorded in all, not n more. The condition is checked before
// sleeping, so events that came earlier count; false means that the time ran out.
bool waitFirst(size_t n, int ms = 5000)
{
    std::unique_lock<std::mutex> g(sink.lock);
    return sink.arrived.wait_for(g, std::chrono::milliseconds(ms), [&] { return sink.first.size() >= n; });
}

std::vector<EvmgrSimEvent> firstEvents()
{
    std::lock_guard<std::mutex> g(sink.lock);
    return sink.first;
}

// Polls every 5 ms for states that signal no change, such as the end of the reader: 5000 ms give
// 1000 tries. The last check covers a change during the final sleep.
bool waitUntil(const std::function<bool()> &done, int ms = 5000)
{
    for (int i = 0; i < ms / 5; i++) {
        if (done())
            return true;
        usleep(5000);
    }
    return done();
}

// The count includes the descriptor that opendir itself uses. As it is there at each call, two
// counts can be compared, but one alone is one too high.
size_t openDescriptors()
{
    size_t n = 0;
    DIR *d = opendir("/proc/self/fd");
    while (dirent *e = readdir(d))
        if (e->d_name[0] != '.')
            n++;
    closedir(d);
    return n;
}

// Stands in for the waiting between registration attempts: the seconds are noted and not slept, so
// long pauses cost the tests no time.
std::vector<int> pauses;
void recordPause(int seconds) { pauses.push_back(seconds); }

class Evmgr : public ::testing::Test {
protected:
    void SetUp() override
    {
        KyruEvmgrTuning fast{recordPause, 100, 1000};
        kyru_evmgr_set_tuning(&fast);
    }
    void TearDown() override
    {
        // The client lets go before its manager stops. The result is not checked, because a test
        // that ends without a subscription gets -3 here.
        unsubscribeFromEventManager(EVMGR_CLASS_ALL);
        evmgr_sim_stop();
    }
    // A failed ASSERT leaves only this helper, not the test that called it; the test is marked as
    // failed but runs on.
    void startManager() { ASSERT_EQ(evmgr_sim_start(), 0); }
};

bool sameEvent(const EvmgrSimEvent &e, int32_t id, const std::vector<int32_t> &words)
{
    return e.id == id && e.words == words;
}

} // namespace

TEST_F(Evmgr, MaskWithoutClassBitsIsRefusedAndConnectsNothing)
{
    startManager();
    // 0x400, 0 and 0xFC00 have no bit below 0x400, where the classes lie. The refusal, -3, differs
    // from the -1 of a failed connection and comes before any connection is tried.
    EXPECT_EQ(subscribeToEventManager(0x400, firstCallback), -3);
    EXPECT_EQ(subscribeToEventManager(0, firstCallback), -3);
    EXPECT_EQ(subscribeToEventManagerWithAck(0xFC00, firstCallback, 0), -3);
    EXPECT_EQ(kyru_evmgr_current_fd(), -1);
    EXPECT_EQ(evmgr_sim_clients(), 0u);
}

TEST_F(Evmgr, AbsentManagerFailsAtOnceAndStartsNoThread)
{
    LogCapture log;
    size_t before = openDescriptors();
    EXPECT_EQ(subscribeToEventManager(EVMGR_CLASS_AC, firstCallback), -1);
    EXPECT_EQ(subscribeToEventManagerWithAck(EVMGR_CLASS_AC, firstCallback, 0), -1);
    EXPECT_FALSE(kyru_evmgr_reader_active());
    EXPECT_EQ(kyru_evmgr_mask(), 0u);
    // A failed attempt must give back the socket it opened; both ways of subscribing are covered
    // by this one count.
    EXPECT_EQ(openDescriptors(), before);
    EXPECT_TRUE(log.contains("can't connect to /var/tmp/evmgrsoc"));
    EXPECT_TRUE(log.contains("can't connect to with Ack/var/tmp/evmgrsoc"));
}

TEST_F(Evmgr, OnlySubscribedClassesReachTheCallback)
{
    startManager();
    ASSERT_EQ(subscribeToEventManager(0x7d, firstCallback), 0);
    ASSERT_TRUE(evmgr_sim_wait_clients(1, 5000));
    // 0x7d is 0x40 | 0x20 | 0x10 | 0x8 | 0x4 | 0x1: battery (0x2) and network (0x100) are dropped,
    // dock (0x10) passes like headset and configuration
    EXPECT_EQ(evmgr_sim_broadcast(EVMGR_CLASS_BATTERY, {80}), 1);
    EXPECT_EQ(evmgr_sim_broadcast(EVMGR_CLASS_NETWORK, {4, 1}), 1);
    EXPECT_EQ(evmgr_sim_broadcast(EVMGR_CLASS_DOCK, {0, 0}), 1);
    EXPECT_EQ(evmgr_sim_broadcast(0x200, {1}), 1);
    EXPECT_EQ(evmgr_sim_broadcast(EVMGR_CLASS_HEADSET, {0, 1, 0}), 1);
    EXPECT_EQ(evmgr_sim_broadcast(EVMGR_CLASS_CONFIG, {7, 0}), 1);
    ASSERT_TRUE(waitFirst(3));
    // Leaves time for an event that should have been dropped to turn up, so that the count of
    // exactly three means something.
    usleep(50000);
    auto got = firstEvents();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_TRUE(sameEvent(got[0], EVMGR_CLASS_DOCK, {0, 0}));
    EXPECT_TRUE(sameEvent(got[1], EVMGR_CLASS_HEADSET, {0, 1, 0}));
    EXPECT_TRUE(sameEvent(got[2], EVMGR_CLASS_CONFIG, {7, 0}));
}

TEST_F(Evmgr, LaterSubscriptionsAddClassesForTheFirstCallback)
{
    startManager();
    ASSERT_EQ(subscribeToEventManager(EVMGR_CLASS_AC, firstCallback), 0);
    // The second call only adds its class to the mask. Its callback is not used: both events go to
    // the first one, and the second list stays empty.
    ASSERT_EQ(subscribeToEventManager(EVMGR_CLASS_CHARGING, secondCallback), 0);
    EXPECT_EQ(kyru_evmgr_mask(), uint32_t(EVMGR_CLASS_AC | EVMGR_CLASS_CHARGING));
    ASSERT_TRUE(evmgr_sim_wait_clients(1, 5000));
    // A second connection would need a moment to appear, so the count is taken after a short wait.
    usleep(50000);
    EXPECT_EQ(evmgr_sim_clients(), 1u) << "one connection per process";
    evmgr_sim_broadcast(EVMGR_CLASS_AC, {1, 0});
    evmgr_sim_broadcast(EVMGR_CLASS_CHARGING, {5});
    ASSERT_TRUE(waitFirst(2));
    auto got = firstEvents();
    EXPECT_TRUE(sameEvent(got[0], EVMGR_CLASS_AC, {1, 0}));
    EXPECT_TRUE(sameEvent(got[1], EVMGR_CLASS_CHARGING, {5}));
    // Taken only now because waitFirst() and firstEvents() lock the same mutex, which a thread may
    // not lock twice.
    std::lock_guard<std::mutex> g(sink.lock);
    EXPECT_TRUE(sink.second.empty());
}

TEST_F(Evmgr, UnsubscribingTheLastClassClosesOnceAndLeavesNoThread)
{
    startManager();
    size_t before = openDescriptors();
    ASSERT_EQ(subscribeToEventManager(EVMGR_CLASS_CHARGING, firstCallback), 0);
    ASSERT_TRUE(evmgr_sim_wait_clients(1, 5000));
    EXPECT_EQ(unsubscribeFromEventManager(EVMGR_CLASS_AC), -3) << "not subscribed";
    EXPECT_EQ(unsubscribeFromEventManager(0x400), -3);
    EXPECT_TRUE(kyru_evmgr_reader_active());

    // The number is kept because the client reports -1 once it has closed, and the check below
    // needs the old one.
    int fd = kyru_evmgr_current_fd();
    EXPECT_EQ(unsubscribeFromEventManager(EVMGR_CLASS_CHARGING), 0);
    EXPECT_FALSE(kyru_evmgr_reader_active());
    EXPECT_EQ(kyru_evmgr_current_fd(), -1);
    EXPECT_EQ(kyru_evmgr_mask(), 0u);
    EXPECT_TRUE(evmgr_sim_wait_clients(0, 5000)); // the stand-in's end is closed too
    EXPECT_EQ(openDescriptors(), before);

    // The number is free again: a file that takes it now must not be closed behind our back.
    int probe = open(test_path("/tmp/probe").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(probe, 0);
    // Puts the probe file on the number that the connection had. If open() already returned that
    // number, dup2 changes nothing and returns it. A late second close would hit the probe, and
    // F_GETFD would then give -1.
    ASSERT_EQ(dup2(probe, fd), fd);
    usleep(100000);
    EXPECT_NE(fcntl(fd, F_GETFD), -1) << "closed a second time";
    close(fd);
    close(probe);
}

// The unsubscribe call runs on the reader's own thread. If it waited there for the reader to end,
// it would wait for itself and never return.
TEST_F(Evmgr, CallbackMayUnsubscribeItself)
{
    startManager();
    size_t before = openDescriptors();
    sink.unsubscribeFromCallback = true;
    ASSERT_EQ(subscribeToEventManager(EVMGR_CLASS_AC, firstCallback), 0);
    ASSERT_TRUE(evmgr_sim_wait_clients(1, 5000));
    evmgr_sim_broadcast(EVMGR_CLASS_AC, {1, 0});
    ASSERT_TRUE(waitFirst(1));
    EXPECT_TRUE(evmgr_sim_wait_clients(0, 5000));
    // The reader may still be finishing after the manager has seen the connection close, so the
    // descriptor count is polled and not checked once.
    EXPECT_TRUE(waitUntil([&] { return openDescriptors() == before; }));
    std::lock_guard<std::mutex> g(sink.lock);
    EXPECT_EQ(sink.unsubscribeResult, 0);
}

TEST_F(Evmgr, ManagerGoingAwayEndsTheReaderAndTheNextSubscriptionReconnects)
{
    startManager();
    ASSERT_EQ(subscribeToEventManager(EVMGR_CLASS_USB, firstCallback), 0);
    ASSERT_TRUE(evmgr_sim_wait_clients(1, 5000));
    evmgr_sim_drop_clients();
    // The reader notices the lost connection in its own time. Mask and descriptor are checked
    // after it has ended, and both must be reset for the next subscription to connect anew.
    EXPECT_TRUE(waitUntil([] { return !kyru_evmgr_reader_active(); }));
    EXPECT_EQ(kyru_evmgr_mask(), 0u);
    EXPECT_EQ(kyru_evmgr_current_fd(), -1);
    EXPECT_EQ(unsubscribeFromEventManager(EVMGR_CLASS_USB), -3) << "subscribed to nothing now";

    ASSERT_EQ(subscribeToEventManager(EVMGR_CLASS_USB, firstCallback), 0);
    ASSERT_TRUE(evmgr_sim_wait_clients(1, 5000));
    evmgr_sim_broadcast(EVMGR_CLASS_USB, {2, 0});
    ASSERT_TRUE(waitFirst(1));
    EXPECT_TRUE(sameEvent(firstEvents()[0], EVMGR_CLASS_USB, {2, 0}));
}

TEST_F(Evmgr, FrameSplitIntoPiecesArrivesWhole)
{
    startManager();
    ASSERT_EQ(subscribeToEventManager(EVMGR_CLASS_CONFIG, firstCallback), 0);
    ASSERT_TRUE(evmgr_sim_wait_clients(1, 5000));
    int32_t text[2];
    memcpy(text, "abcdefgh", 8); // a text payload without a terminator of its own
    ASSERT_EQ(evmgr_sim_broadcast(EVMGR_CLASS_CONFIG, {text[0], text[1]}, EVSIM_SPLIT), 1);
    ASSERT_TRUE(waitFirst(1));
    EXPECT_TRUE(sameEvent(firstEvents()[0], EVMGR_CLASS_CONFIG, {text[0], text[1]}));
}

TEST_F(Evmgr, GarbageEndsTheConnectionQuietly)
{
    struct Case {
        const char *what;
        int32_t header[2];
    } cases[] = {
        {"negative count", {EVMGR_CLASS_AC, -1}},
        {"count above the largest frame", {EVMGR_CLASS_AC, KYRU_FRAME_MAX_WORDS + 1}},
        {"count beyond any frame", {EVMGR_CLASS_AC, 0x7fffffff}},
        {"header cut short", {EVMGR_CLASS_AC, 0}}, // only its first half is sent
    };
    startManager();
    // Each case needs a new subscription, since the one before ended its connection. For the three
    // bad counts the client has to close by itself. The cut header, marked by a count of 0, sends
    // 4 of its 8 bytes and then drops the client, so the reader meets the end in the middle of a
    // header.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(subscribeToEventManager(EVMGR_CLASS_AC, firstCallback), 0);
        ASSERT_TRUE(evmgr_sim_wait_clients(1, 5000));
        bool cut = c.header[1] == 0;
        evmgr_sim_broadcast_raw(c.header, cut ? 4 : sizeof c.header);
        if (cut)
            evmgr_sim_drop_clients();
        EXPECT_TRUE(waitUntil([] { return !kyru_evmgr_reader_active(); }));
        EXPECT_EQ(kyru_evmgr_mask(), 0u);
        EXPECT_TRUE(evmgr_sim_wait_clients(0, 5000));
    }
    EXPECT_TRUE(firstEvents().empty());
}

TEST_F(Evmgr, AcknowledgedRegistrationDropsOtherFramesUntilTheAck)
{
    LogCapture log;
    startManager();
    evmgr_sim_script_registration(EVSIM_REG_ACK, 2);
    ASSERT_EQ(subscribeToEventManagerWithAck(EVMGR_CLASS_AC, firstCallback, 0), 0);
    // Two other frames come before the ack, so the request goes out three times, with pauses of 1
    // and 2 seconds between, and the two dropped frames are logged.
    EXPECT_EQ(evmgr_sim_registrations(), 3u);
    EXPECT_EQ(pauses, (std::vector<int>{1, 2}));
    EXPECT_EQ(log.count("recv event[1:2]"), 2u);
    EXPECT_TRUE(log.contains("recv_reg_ack"));
    // the connection is the subscriber's from now on
    evmgr_sim_broadcast(EVMGR_CLASS_AC, {1, 0});
    ASSERT_TRUE(waitFirst(1));
    EXPECT_TRUE(sameEvent(firstEvents()[0], EVMGR_CLASS_AC, {1, 0}));
}

TEST_F(Evmgr, RegistrationWithoutAckGivesUpAndCloses)
{
    struct Case {
        EvmgrSimRegMode mode;
        size_t registrations;
        std::vector<int> pauses;
    } cases[] = {
        // a silent manager is asked 11 times, with pauses doubling from 1 s and starting over past 100 s
        {EVSIM_REG_SILENT, 11, {1, 2, 4, 8, 16, 32, 64, 1, 2, 4, 8}},
        // an answer that leaves the stream out of step, or no connection at all, ends it at once
        {EVSIM_REG_GARBAGE, 1, {}},
        {EVSIM_REG_CLOSE, 1, {}},
    };
    startManager();
    // Counted with the manager running, as it is again at each check below, so a difference can
    // only come from a descriptor the client left open.
    size_t before = openDescriptors();
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.mode));
        pauses.clear();
        evmgr_sim_stop();
        // A new manager for each case, since the expected number of registrations is that of one
        // case alone.
        startManager();
        evmgr_sim_script_registration(c.mode);
        EXPECT_EQ(subscribeToEventManagerWithAck(EVMGR_CLASS_AC, firstCallback, 0), -1);
        EXPECT_EQ(evmgr_sim_registrations(), c.registrations);
        EXPECT_EQ(pauses, c.pauses);
        EXPECT_FALSE(kyru_evmgr_reader_active());
        EXPECT_EQ(kyru_evmgr_mask(), 0u);
        EXPECT_TRUE(evmgr_sim_wait_clients(0, 5000));
        EXPECT_EQ(openDescriptors(), before);
    }
}

// The flag travels as one more word behind the data and is reduced to 0 or 1: 5 becomes 1 and -3
// becomes 0. So one data word arrives as a count of 2, and an event without data arrives as the
// flag alone. A negative count, or a missing pointer with a count above 0, gives -1, and an
// unknown class gives -3; none of these reaches the manager.
TEST_F(Evmgr, EventsSentReachTheManagerWithTheirFlag)
{
    startManager();
    int32_t level = 73;
    int32_t config[2] = {7, 3};
    EXPECT_EQ(sendEventToEvMgr(EVMGR_CLASS_BATTERY, 1, &level, 5), 0);
    EXPECT_EQ(sendEventToEvMgr(EVMGR_CLASS_CONFIG, 2, config, -3), 0);
    EXPECT_EQ(sendEventToEvMgr(EVMGR_CLASS_NETWORK, 0, nullptr, 1), 0);
    EXPECT_EQ(sendEventToEvMgr(0x400, 1, &level, 0), -3);
    EXPECT_EQ(sendEventToEvMgr(EVMGR_CLASS_AC, -1, &level, 0), -1);
    EXPECT_EQ(sendEventToEvMgr(EVMGR_CLASS_AC, 2, nullptr, 0), -1);
    ASSERT_TRUE(evmgr_sim_wait_received(3, 5000));
    auto got = evmgr_sim_received();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_TRUE(sameEvent(got[0], EVMGR_CLASS_BATTERY, {73, 1}));
    EXPECT_TRUE(sameEvent(got[1], EVMGR_CLASS_CONFIG, {7, 3, 0}));
    EXPECT_TRUE(sameEvent(got[2], EVMGR_CLASS_NETWORK, {1}));
    EXPECT_NE(read_file(test_root() + "/sim/log/evmgr.log").find("recv id=0x2 count=2 words=73 1"), std::string::npos);
    int32_t stored = 0;
    // The block keeps the level, 73, and not the flag sent behind it.
    ASSERT_TRUE(evmgr_sim_block_word(GEVMGRVAR_BATTERY_OFFSET, &stored));
    EXPECT_EQ(stored, 73);
}

TEST_F(Evmgr, EventsToAnAbsentManagerFail)
{
    LogCapture log;
    int32_t level = 50;
    EXPECT_EQ(sendEventToEvMgr(EVMGR_CLASS_BATTERY, 1, &level, 0), -1);
    EXPECT_TRUE(log.contains("open \"/var/tmp/evmgrque\" err:"));
}

TEST_F(Evmgr, OwnEventComesBackThroughTheManager)
{
    startManager();
    ASSERT_EQ(subscribeToEventManager(EVMGR_CLASS_CONFIG, firstCallback), 0);
    ASSERT_TRUE(evmgr_sim_wait_clients(1, 5000));
    int32_t id = 7;
    ASSERT_EQ(sendEventToEvMgr(EVMGR_CLASS_CONFIG, 1, &id, 0), 0);
    ASSERT_TRUE(waitFirst(1));
    // The second word is the flag, which the sender appended to the one data word.
    EXPECT_TRUE(sameEvent(firstEvents()[0], EVMGR_CLASS_CONFIG, {7, 0}));
}

TEST_F(Evmgr, ManagerBlockIsCreatedAndRemovedThroughTheLibrary)
{
    startManager();
    // The result tells the cases apart: 0 for a block that is already there, 1 for one just made
    // and -1 for a failure. Hence the 1 after the removal below.
    EXPECT_EQ(initGEvmgrVarStruct(), 0) << "the manager's block exists";
    evmgr_sim_broadcast(EVMGR_CLASS_AC, {1, 1});
    evmgr_sim_broadcast(EVMGR_CLASS_USB, {2, 0});
    int32_t v = -1;
    ASSERT_TRUE(evmgr_sim_block_word(GEVMGRVAR_CHARGER_OFFSET, &v));
    EXPECT_EQ(v, 1);
    ASSERT_TRUE(evmgr_sim_block_word(GEVMGRVAR_USB_OFFSET, &v));
    EXPECT_EQ(v, 2);
    EXPECT_EQ(rmGEvmgrVarStruct(), 1);
    EXPECT_FALSE(evmgr_sim_block_word(GEVMGRVAR_USB_OFFSET, &v));
    EXPECT_EQ(initGEvmgrVarStruct(), 1);
    ASSERT_TRUE(evmgr_sim_block_word(GEVMGRVAR_USB_OFFSET, &v));
    EXPECT_EQ(v, 0) << "a new block is zero";
}

TEST_F(Evmgr, BlockKeysNeedTheirFile)
{
    LogCapture log;
    // rmdir works only on an empty folder, so no manager is started before it. Without the folder
    // no key can be made for the block, and both calls fail and log their own name.
    ASSERT_EQ(rmdir(test_path("/var/tmp").c_str()), 0);
    EXPECT_EQ(initGEvmgrVarStruct(), -1);
    EXPECT_EQ(rmGEvmgrVarStruct(), -1);
    EXPECT_TRUE(log.contains("[initGEvmgrVarStruct:libevmgr]"));
    EXPECT_TRUE(log.contains("[rmGEvmgrVarStruct:libevmgr]"));
}
