// Tasks, sleeps that outlast signals, the debug print and the small shims.
#include "kyru/task.h"
#include "platform/clock.h"
#include "platform/io.h"
#include "tests/support/test_support.h"

#include <atomic>
#include <csignal>
#include <cstdint>
#include <gtest/gtest.h>
#include <pthread.h>
#include <string>
#include <syslog.h>
#include <thread>

namespace {

// Raised inside a signal handler and read by the test, hence atomic.
std::atomic<int> signalsSeen{0};
void noteSignal(int) { signalsSeen++; }

/* Sends a handled signal to one thread every few milliseconds while it lives. */
struct SignalStorm {
    // The handler is installed before the sender thread starts, because the default action of
    // SIGUSR1 would end the process. The target thread must outlive this object: signalling a
    // thread that is gone is undefined.
    explicit SignalStorm(pthread_t target) : target(target)
    {
        struct sigaction sa {};
        sa.sa_handler = noteSignal; // no SA_RESTART: every signal interrupts the sleep
        sigemptyset(&sa.sa_mask);
        sigaction(SIGUSR1, &sa, &old);
        sender = std::thread([this] {
            while (!stop) {
                pthread_kill(this->target, SIGUSR1);
                kyru_real_sleep_usec(5000);
            }
        });
    }
    // The order matters: the sender is stopped and joined first, so no signal can still be sent
    // when the old action comes back.
    ~SignalStorm()
    {
        stop = true;
        sender.join();
        sigaction(SIGUSR1, &old, nullptr);
    }
    pthread_t target;
    std::atomic<bool> stop{false};
    std::thread sender;
    struct sigaction old {};
};

// A null argument is turned into -1, so the join result proves that the entry ran and got null.
void *recordArgument(void *argument)
{
    return argument ? argument : reinterpret_cast<void *>(intptr_t(-1));
}

} // namespace

TEST(Sleep, TicksAreTenMillisecondsEvenUnderSignals)
{
    signalsSeen = 0;
    int64_t start = kyru_real_ms();
    int rc;
    {
        // The inner scope ends the storm, and joins its thread, before the elapsed time is taken.
        SignalStorm storm(pthread_self());
        rc = NU_Sleep(50);
    }
    int64_t elapsed = kyru_real_ms() - start;
    EXPECT_EQ(rc, 0);
    // 50 ticks of 10 ms are 500000 microseconds, converted to real time because the test clock may
    // run at another pace. A sleep cut short by the first signal would fall below this.
    EXPECT_GE(elapsed, kyru_clock_real_usec(500000) / 1000);
    EXPECT_LT(elapsed, 10000);
    EXPECT_GT(signalsSeen.load(), 5) << "the storm must actually have interrupted the sleep";
}

TEST(Sleep, MicrosecondsAndZero)
{
    int64_t start = kyru_real_ms();
    EXPECT_EQ(NU_Sleep_Usec(120000), 0);
    EXPECT_GE(kyru_real_ms() - start, kyru_clock_real_usec(120000) / 1000);
    EXPECT_EQ(NU_Sleep(0), 0);
    EXPECT_EQ(NU_Sleep_Usec(0), 0);
}

TEST(Tasks, EntryRunsWithItsArgumentAndIdIsJoinable)
{
    unsigned long plain = SpawnTask("plain", recordArgument, 4096, 10, 0);
    ASSERT_NE(plain, 0ul);
    void *result = nullptr;
    ASSERT_EQ(pthread_join(pthread_t(plain), &result), 0);
    EXPECT_EQ(result, reinterpret_cast<void *>(intptr_t(-1))) << "SpawnTask passes no argument";

    // A local variable may be passed because the task is joined before the test returns.
    int token = 42;
    unsigned long extended = SpawnTaskEx("ext", recordArgument, 0, 0, 0, 7, &token);
    ASSERT_NE(extended, 0ul);
    ASSERT_EQ(pthread_join(pthread_t(extended), &result), 0);
    EXPECT_EQ(result, &token);

    // Without an entry function no task starts, and the id is 0.
    EXPECT_EQ(SpawnTask("none", nullptr, 0, 0, 0), 0ul);
}

TEST(Nprintf, LogsTheFormattedTextAsText)
{
    LogCapture log;
    // The percent sign arrives through an argument, so formatting the finished text a second time
    // would damage it.
    nprintf("%s", "100%d");
    nprintf("n=%d %s", 5, "%s%n");
    std::string longText(600, 'x');
    nprintf("%s", longText.c_str());
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].text, "100%d");
    EXPECT_EQ(lines[0].priority, LOG_INFO);
    EXPECT_EQ(lines[1].text, "n=5 %s%n");
    // 511 characters and the closing zero fill the buffer.
    EXPECT_EQ(lines[2].text, std::string(511, 'x')) << "cut to the 512-byte buffer";
}

TEST(Shims, ChecksumMemoryAndConstants)
{
    const unsigned char high[] = {0xFF, 0xFF, 0xFF, 0x80};
    // The sum is 893. Read as signed bytes, the same data would give -131.
    EXPECT_EQ(cksum_n(high, 4), 0xFFu * 3 + 0x80) << "bytes are summed unsigned";
    EXPECT_EQ(cksum_n(high, 0), 0u);
    EXPECT_EQ(cksum_n(nullptr, 4), 0u);

    const int *zero = userValueGetPtr();
    ASSERT_NE(zero, nullptr);
    EXPECT_EQ(*zero, 0);
    // Repeated calls give the same address.
    EXPECT_EQ(userValueGetPtr(), zero);

    void *p = NuMalloc(16);
    void *q = NuCalloc(16);
    EXPECT_NE(p, nullptr);
    EXPECT_NE(q, nullptr);
    NuFree(p);
    DMC_Deallocate_Memory(q);
}

TEST(Shims, WatchdogStopEndsTheProcess)
{
    // The child would exit with 0 if WatchdogStop came back, so 255 shows that it does not return.
    EXPECT_EQ(run_in_child([] {
                  WatchdogStop();
                  return 0;
              }),
              255);
}
