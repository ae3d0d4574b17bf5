// Application timers: argument checks, the delta list, expiry order and counts, periodic timers,
// the expiry thread against held locks and stray signals, and many threads at once.
#include "kyru/timers.h"
#include "platform/clock.h"
#include "platform/io.h"
#include "tests/support/test_support.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr int64_t kBoundMs = 10000; // real-time bound for anything that should happen soon

// Reads the clock the timers run on, so a replaced or scaled source applies here too. Microseconds
// are cut off: 12 s and 345678 us give 12345.
int64_t handsetMs()
{
    struct timeval tv;
    kyru_clock_monotonic(&tv);
    return int64_t(tv.tv_sec) * 1000 + tv.tv_usec / 1000;
}

/* What the routines saw: ids in order and the handset time of each expiry. */
struct Expiries {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<unsigned> ids;
    std::vector<int64_t> atMs;

    // Runs on the service's expiry thread. Id and time are added under one lock, so entry i of
    // both lists belongs to the same expiry.
    void note(unsigned id)
    {
        std::lock_guard<std::mutex> g(lock);
        ids.push_back(id);
        atMs.push_back(handsetMs());
        changed.notify_all();
    }
    // Succeeds at once if n expiries have already been noted, since the condition is tested before
    // the first wait. It returns false after the bound, and more than n also counts as success, so
    // exact counts need a check of their own.
    bool waitFor(size_t n)
    {
        std::unique_lock<std::mutex> g(lock);
        return changed.wait_for(g, std::chrono::milliseconds(kBoundMs), [&] { return ids.size() >= n; });
    }
    size_t size()
    {
        std::lock_guard<std::mutex> g(lock);
        return ids.size();
    }
    std::vector<unsigned> seen()
    {
        std::lock_guard<std::mutex> g(lock);
        return ids;
    }
    std::vector<int64_t> times()
    {
        std::lock_guard<std::mutex> g(lock);
        return atMs;
    }
};
// Global because a routine is handed nothing but its id. No code here empties the lists, so the
// tests that check exact counts or the first entries need to start with them empty.
Expiries expiries;

void record(unsigned id) { expiries.note(id); }

void sleepMs(int64_t ms) { kyru_real_sleep_usec(ms * 1000); }

struct AppTimers : ::testing::Test {
    void SetUp() override { TM_Initialize(); }
    void TearDown() override { TM_Remove(); }
};

} // namespace

// Each row breaks a single rule, so the code returned can only come from that rule. The second
// half takes a valid timer through the refusals that depend on its state.
TEST(AppTimerArguments, RefusedWithTheirCodes)
{
    TM_Initialize();
    AppTimer t{};
    struct Case {
        const char *what;
        AppTimer *timer;
        TmExpirationRoutine routine;
        unsigned initial;
        int enable;
        int expected;
    } cases[] = {
        {"no block", nullptr, record, 10, 0, TM_NOT_A_TIMER},
        {"no routine", &t, nullptr, 10, 0, TM_NO_ROUTINE},
        {"enable 2", &t, record, 10, 2, TM_BAD_ENABLE},
        {"enable -1", &t, record, 10, -1, TM_BAD_ENABLE},
        {"initial time 0", &t, record, 0, 1, TM_ZERO_TIME},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TM_Create_Timer(c.timer, "t", c.routine, 1, c.initial, 0, c.enable), c.expected) << c.what;
    EXPECT_NE(t.marker, TM_TIMER_MARKER) << "a refused block is not a timer";
    EXPECT_EQ(TM_Control_Timer(&t, 1), TM_NOT_A_TIMER);
    EXPECT_EQ(TM_Control_Timer(nullptr, 1), TM_NOT_A_TIMER);
    EXPECT_EQ(TM_Delete_Timer(&t), TM_NOT_A_TIMER);
    EXPECT_EQ(TM_Reset_Timer(&t, record, 10, 0, 0), TM_NOT_A_TIMER);

    ASSERT_EQ(TM_Create_Timer(&t, "longname", record, 1, 1000, 0, 0), 0);
    // The name keeps six characters, so "longname" loses its last two.
    EXPECT_STREQ(t.name, "longna");
    EXPECT_EQ(TM_Control_Timer(&t, 3), TM_BAD_ENABLE);
    EXPECT_EQ(TM_Reset_Timer(&t, nullptr, 10, 0, 0), TM_NO_ROUTINE);
    EXPECT_EQ(TM_Reset_Timer(&t, record, 0, 0, 0), TM_ZERO_TIME);
    EXPECT_EQ(TM_Reset_Timer(&t, record, 10, 0, 5), TM_BAD_ENABLE);
    ASSERT_EQ(TM_Control_Timer(&t, 1), 0);
    // An enabled timer can't be reset, so it is stopped first. The second delete then shows that a
    // deleted block no longer counts as a timer.
    EXPECT_EQ(TM_Reset_Timer(&t, record, 10, 0, 0), TM_STILL_ENABLED);
    ASSERT_EQ(TM_Control_Timer(&t, 0), 0);
    EXPECT_EQ(TM_Delete_Timer(&t), 0);
    EXPECT_EQ(TM_Delete_Timer(&t), TM_NOT_A_TIMER);
    TM_Remove();
}

/* With the clock standing still the deltas are exactly what the insertions made of them. */
TEST(AppTimerDeltas, EachCountsFromTheOneBefore)
{
    // Set before the service starts and held at 1000 s, so no time passes between the insertions
    // and the deltas come out as exact numbers.
    kyru_clock_set_source([](int, struct timeval *tv) { *tv = {1000, 0}; });
    TM_Initialize();
    AppTimer a{}, b{}, c{};
    ASSERT_EQ(TM_Create_Timer(&a, "a", record, 1, 100, 0, 1), 0);
    ASSERT_EQ(TM_Create_Timer(&b, "b", record, 2, 50, 0, 1), 0);
    ASSERT_EQ(TM_Create_Timer(&c, "c", record, 3, 300, 0, 1), 0);
    // Times of 100, 50 and 300 sort to b, a, c. Putting b in front cuts a from 100 to 50, and c
    // keeps 300 - (50 + 50) = 200. The list lock is held while reading, because the expiry thread
    // may change the nodes.
    TM_System_Protect();
    EXPECT_EQ(b.node.delta, 50u);
    EXPECT_EQ(a.node.delta, 50u);
    EXPECT_EQ(c.node.delta, 200u);
    EXPECT_EQ(b.node.next, &a.node);
    EXPECT_EQ(a.node.next, &c.node);
    EXPECT_EQ(c.node.next, &b.node) << "the list is circular";
    TM_System_Unprotect();

    // Stopping the head hands its delta to the next; stopping the last changes nobody.
    ASSERT_EQ(TM_Control_Timer(&b, 0), 0);
    TM_System_Protect();
    // 50 of its own plus the 50 that b had left, so a is still due at 100.
    EXPECT_EQ(a.node.delta, 100u);
    EXPECT_EQ(c.node.delta, 200u);
    TM_System_Unprotect();
    ASSERT_EQ(TM_Control_Timer(&c, 0), 0);
    TM_System_Protect();
    EXPECT_EQ(a.node.delta, 100u);
    EXPECT_EQ(a.node.next, &a.node);
    TM_System_Unprotect();
    EXPECT_EQ(expiries.size(), 0u);
    // The service ends before the real clock returns, so it never sees the jump away from 1000 s.
    TM_Remove();
    kyru_clock_set_source(nullptr);
}

TEST_F(AppTimers, ExpireInTheOrderOfTheirTimesEachOnce)
{
    AppTimer a{}, b{}, c{};
    // Taken before the timers are created, so each lower bound holds however slowly the creation
    // runs. The ids equal the initial times, which makes the expected order easy to read.
    int64_t start = handsetMs();
    ASSERT_EQ(TM_Create_Timer(&a, "a", record, 100, 100, 0, 1), 0);
    ASSERT_EQ(TM_Create_Timer(&b, "b", record, 50, 50, 0, 1), 0);
    ASSERT_EQ(TM_Create_Timer(&c, "c", record, 300, 300, 0, 1), 0);
    ASSERT_TRUE(expiries.waitFor(3));
    sleepMs(300); // a doubled expiry would show by now
    EXPECT_EQ(expiries.seen(), (std::vector<unsigned>{50, 100, 300}));
    std::vector<int64_t> at = expiries.times();
    ASSERT_EQ(at.size(), 3u);
    EXPECT_GE(at[0] - start, 50);
    EXPECT_GE(at[1] - start, 100);
    EXPECT_GE(at[2] - start, 300);
    for (AppTimer *t : {&a, &b, &c}) {
        EXPECT_EQ(t->count, 1u);
        // A one-shot timer disables itself when it expires, which is why it can be deleted without
        // being stopped first.
        EXPECT_EQ(t->enabled, 0);
        EXPECT_EQ(TM_Delete_Timer(t), 0);
    }
}

TEST_F(AppTimers, PeriodicTimerRunsOnItsRescheduleTime)
{
    AppTimer t{};
    ASSERT_EQ(TM_Create_Timer(&t, "per", record, 7, 100, 200, 1), 0);
    ASSERT_TRUE(expiries.waitFor(3));
    std::vector<int64_t> at = expiries.times();
    // Starts at 1 because the first expiry uses the initial time. Only lower bounds are tested: a
    // busy machine may stretch a gap, but a timer wrongly restarted with its initial 100 would
    // come too soon.
    for (size_t i = 1; i < at.size(); i++)
        EXPECT_GE(at[i] - at[i - 1], 199) << "expiry " << i;
    ASSERT_EQ(TM_Control_Timer(&t, 0), 0);
    EXPECT_EQ(TM_Delete_Timer(&t), 0) << "stopped, so it can go";

    // Enabled again after it has expired: the reschedule time, not the initial one.
    AppTimer u{};
    ASSERT_EQ(TM_Create_Timer(&u, "per2", record, 8, 100, 200, 1), 0);
    size_t before = expiries.size();
    ASSERT_TRUE(expiries.waitFor(before + 1));
    ASSERT_EQ(TM_Control_Timer(&u, 0), 0);
    ASSERT_EQ(TM_Control_Timer(&u, 1), 0);
    TM_System_Protect();
    // As u is the only timer on the list, its delta is its whole remaining time.
    EXPECT_EQ(u.node.delta, 200u);
    TM_System_Unprotect();
    ASSERT_TRUE(expiries.waitFor(before + 2));
    // A periodic timer stays enabled after it expires, so unlike a one-shot it has to be stopped
    // before it can be deleted.
    EXPECT_EQ(TM_Delete_Timer(&u), TM_STILL_ENABLED);
    ASSERT_EQ(TM_Control_Timer(&u, 0), 0);
    EXPECT_GE(u.count, 2u);
}

// Behind a, b is stored as a delta of about 50. Stopping a must add its remaining time to b, or b
// would expire after about 50 ms instead of 150.
TEST_F(AppTimers, StoppingTheHeadKeepsTheNextOnTime)
{
    AppTimer a{}, b{};
    int64_t start = handsetMs();
    ASSERT_EQ(TM_Create_Timer(&a, "a", record, 1, 100, 0, 1), 0);
    ASSERT_EQ(TM_Create_Timer(&b, "b", record, 2, 150, 0, 1), 0);
    ASSERT_EQ(TM_Control_Timer(&a, 0), 0);
    ASSERT_TRUE(expiries.waitFor(1));
    sleepMs(200);
    EXPECT_EQ(expiries.seen(), (std::vector<unsigned>{2}));
    EXPECT_GE(expiries.times()[0] - start, 150);
    EXPECT_EQ(a.count, 0u);
}

TEST_F(AppTimers, DeletingAnEnabledTimerIsRefusedAndItRunsOn)
{
    AppTimer t{};
    ASSERT_EQ(TM_Create_Timer(&t, "del", record, 5, 50, 0, 1), 0);
    EXPECT_EQ(TM_Delete_Timer(&t), TM_STILL_ENABLED);
    ASSERT_TRUE(expiries.waitFor(1));
    // Accepted now, since the expiry has disabled the one-shot timer.
    EXPECT_EQ(TM_Delete_Timer(&t), 0);
    EXPECT_EQ(TM_Control_Timer(&t, 1), TM_NOT_A_TIMER);
}

TEST_F(AppTimers, ResetTakesNewTimesAndClearsTheCount)
{
    AppTimer t{};
    ASSERT_EQ(TM_Create_Timer(&t, "rst", record, 9, 30, 0, 1), 0);
    ASSERT_TRUE(expiries.waitFor(1));
    EXPECT_EQ(t.count, 1u);
    ASSERT_EQ(TM_Reset_Timer(&t, record, 120, 0, 0), 0);
    EXPECT_EQ(t.count, 0u);
    // Reset was called with enable 0, so the timer stands still until the control call below. The
    // 120 ms therefore count from here.
    int64_t start = handsetMs();
    ASSERT_EQ(TM_Control_Timer(&t, 1), 0);
    ASSERT_TRUE(expiries.waitFor(2));
    EXPECT_GE(expiries.times()[1] - start, 120);
    EXPECT_EQ(t.count, 1u);
}

namespace {
AppTimer *rearmed = nullptr;
std::atomic<int> rearmsLeft{0};
// The old value is tested, so with 2 rearms left the calls see 2, 1 and 0: the first two start the
// timer again and the third does not, which makes three expiries.
void rearmSelf(unsigned id)
{
    record(id);
    if (rearmsLeft-- > 0)
        TM_Control_Timer(rearmed, 1); // from inside a routine, on the expiry thread
}
} // namespace

/* A one-shot timer started again after it expired runs its initial time once more. */
TEST_F(AppTimers, OneShotStartedAgainFromItsRoutineExpiresAgain)
{
    AppTimer t{};
    // Both globals are set before the timer is created, because the routine can run on the expiry
    // thread 40 ms later.
    rearmed = &t;
    rearmsLeft = 2;
    ASSERT_EQ(TM_Create_Timer(&t, "again", rearmSelf, 3, 40, 0, 1), 0);
    ASSERT_TRUE(expiries.waitFor(3));
    sleepMs(200);
    EXPECT_EQ(expiries.size(), 3u);
    EXPECT_EQ(t.count, 3u);
    EXPECT_EQ(t.enabled, 0);
}

/* The expiry work waits for a thread that holds the list lock instead of deadlocking under it. */
TEST_F(AppTimers, ExpiryWaitsForAHeldLock)
{
    AppTimer t{};
    ASSERT_EQ(TM_Create_Timer(&t, "held", record, 4, 20, 0, 1), 0);
    TM_System_Protect();
    sleepMs(200); // the signal comes meanwhile, to this thread or another
    // Ten times the timer's 20 ms have passed, so only the held lock can have kept the routine
    // from running.
    EXPECT_EQ(expiries.size(), 0u);
    TM_System_Unprotect();
    ASSERT_TRUE(expiries.waitFor(1));
    EXPECT_EQ(t.count, 1u);
}

/* A signal that is not the interval timer's own, or one left over from an earlier arming, moves
 * nothing forward. */
TEST_F(AppTimers, StraySignalsDoNotExpireTimersEarly)
{
    AppTimer t{};
    int64_t start = handsetMs();
    ASSERT_EQ(TM_Create_Timer(&t, "stray", record, 6, 300, 0, 1), 0);
    // The three signals all fall in the first 120 ms or so, while the timer has most of its 300 ms
    // to go. If one of them were taken for an expiry, the time check below would fail.
    for (int i = 0; i < 3; i++) {
        raise(SIGALRM);
        sleepMs(40);
    }
    ASSERT_TRUE(expiries.waitFor(1));
    sleepMs(100);
    EXPECT_EQ(expiries.size(), 1u);
    EXPECT_GE(expiries.times()[0] - start, 300);
}

TEST_F(AppTimers, ManyThreadsStartingAndStoppingLoseAndDoubleNothing)
{
    constexpr int kThreads = 4;
    constexpr int kPerThread = 25;
    static AppTimer timers[kThreads][kPerThread];
    // Static so that the lambda below can use it without a capture. Only a lambda without captures
    // converts to the plain function pointer that a routine is.
    static std::atomic<int> hits[kThreads * kPerThread];
    for (auto &h : hits)
        h = 0;
    auto count = [](unsigned id) { hits[id]++; };
    std::vector<std::thread> threads;
    for (int th = 0; th < kThreads; th++)
        threads.emplace_back([&, th] {
            for (int i = 0; i < kPerThread; i++) {
                unsigned id = unsigned(th * kPerThread + i);
                // The time spreads over 1 to 40 and is never the refused 0: thread 2 with i = 3
                // has id 53, and 1 + 371 % 40 = 12.
                ASSERT_EQ(TM_Create_Timer(&timers[th][i], "many", count, id, 1 + (id * 7) % 40, 0, 1), 0);
                // Odd timers are stopped at once, but a short one may already have expired by
                // then, so later they may show 0 or 1 hits. Even ones must show exactly 1.
                if (i % 2) {
                    ASSERT_EQ(TM_Control_Timer(&timers[th][i], 0), 0);
                }
            }
        });
    for (auto &t : threads)
        t.join();
    int64_t deadline = kyru_real_ms() + kBoundMs;
    auto allRunningDone = [&] {
        for (int th = 0; th < kThreads; th++)
            for (int i = 0; i < kPerThread; i += 2)
                if (hits[th * kPerThread + i] == 0)
                    return false;
        return true;
    };
    while (!allRunningDone() && kyru_real_ms() < deadline)
        sleepMs(10);
    // Longer than the longest initial time of 40 ms, so a second expiry of the same timer would be
    // counted before the check.
    sleepMs(100);
    for (int th = 0; th < kThreads; th++)
        for (int i = 0; i < kPerThread; i++) {
            int n = hits[th * kPerThread + i];
            if (i % 2) {
                EXPECT_LE(n, 1) << "stopped timer " << th << "/" << i;
            } else {
                EXPECT_EQ(n, 1) << "timer " << th << "/" << i;
            }
            EXPECT_EQ(timers[th][i].enabled, 0);
            EXPECT_EQ(TM_Delete_Timer(&timers[th][i]), 0);
        }
}

TEST_F(AppTimers, RemovedServiceStartsAgain)
{
    // The fixture has already started the service, so this ends a running one. TearDown then
    // removes the one started below.
    TM_Remove();
    TM_Remove(); // twice is harmless
    TM_Initialize();
    AppTimer t{};
    ASSERT_EQ(TM_Create_Timer(&t, "again", record, 11, 30, 0, 1), 0);
    ASSERT_TRUE(expiries.waitFor(1));
}

// The list word points at a until a is removed, and each new entry goes right behind it, so b and
// then c give a, c, b. A single entry links to itself, and removing it leaves the word null.
TEST(CreatedList, PlacesAfterTheListWordAndRemovesToThePredecessor)
{
    TmListLinks a{}, b{}, c{};
    TmListLinks *list = nullptr;
    CSC_Place_On_List(&list, &a);
    EXPECT_EQ(list, &a);
    EXPECT_EQ(a.next, &a);
    CSC_Place_On_List(&list, &b);
    CSC_Place_On_List(&list, &c); // a c b
    EXPECT_EQ(list, &a);
    EXPECT_EQ(a.next, &c);
    EXPECT_EQ(c.next, &b);
    EXPECT_EQ(b.next, &a);
    EXPECT_EQ(a.previous, &b);
    CSC_Remove_From_List(&list, &a);
    EXPECT_EQ(list, &b) << "the word moves to the predecessor";
    EXPECT_EQ(b.next, &c);
    EXPECT_EQ(c.previous, &b);
    CSC_Remove_From_List(&list, &c);
    EXPECT_EQ(list, &b);
    EXPECT_EQ(b.next, &b);
    CSC_Remove_From_List(&list, &b);
    EXPECT_EQ(list, nullptr);
}

/* On a clock that runs twenty times faster, a two-second timer takes a tenth of a second. */
TEST(AppTimerScaledClock, HandsetTimeDrivesTheInterval)
{
    setenv("KYRU_CLOCK_SCALE", "20", 1);
    ASSERT_EQ(kyru_clock_scale(), 20.0);
    TM_Initialize();
    AppTimer t{};
    int64_t start = handsetMs();
    int64_t realStart = kyru_real_ms();
    ASSERT_EQ(TM_Create_Timer(&t, "fast", record, 12, 2000, 0, 1), 0);
    ASSERT_TRUE(expiries.waitFor(1));
    EXPECT_GE(expiries.times()[0] - start, 2000);
    // At scale 20 the 2000 handset ms take about 100 real ms. A wait that ignored the scale would
    // need 2000 and miss this limit.
    EXPECT_LT(kyru_real_ms() - realStart, 1900) << "the wait was shortened by the scale";
    TM_Remove();
}
