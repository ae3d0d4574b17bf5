// Kernel timers over the DSP timer driver's stand-in: start, callbacks on the timer thread,
// arming words, periodic timers, deletion, failures of the driver and its hang-up.
#include "kyru/timers.h"
#include "platform/device.h"
#include "platform/io.h"
#include "tests/support/test_support.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <pthread.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int64_t kBoundMs = 10000;

// Collects the callbacks made by the timer thread. Both lists grow under one lock in noteCall, so
// entry i of each describes the same call.
struct Calls {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<unsigned> arguments;
    std::vector<pthread_t> threads;

    bool waitFor(size_t n)
    {
        std::unique_lock<std::mutex> g(lock);
        return changed.wait_for(g, std::chrono::milliseconds(kBoundMs), [&] { return arguments.size() >= n; });
    }
    size_t size()
    {
        std::lock_guard<std::mutex> g(lock);
        return arguments.size();
    }
};
Calls calls;

int noteCall(unsigned argument)
{
    std::lock_guard<std::mutex> g(calls.lock);
    calls.arguments.push_back(argument);
    calls.threads.push_back(pthread_self());
    calls.changed.notify_all();
    return 7;
}

void sleepMs(int64_t ms) { kyru_real_sleep_usec(ms * 1000); }

std::string deviceLog() { return read_file(test_root() + "/sim/log/devices.log"); }

void injectFailure(const std::string &lines) { write_file(test_root() + "/sim/fail/dsp", lines); }

struct KernelTimers : ::testing::Test {
    void SetUp() override { ASSERT_EQ(KTM_Init(), 0); }
    void TearDown() override { KTM_exit(); }
    // As a member it exists before SetUp runs, so it also catches what KTM_Init and the new thread
    // print.
    LogCapture log;
};

} // namespace

TEST(KernelTimersStart, FailsWithoutTheDevice)
{
    unlink(test_path("/dev/misc/dsp").c_str());
    EXPECT_EQ(KTM_Init(), -1);
    KtmTimer t{};
    EXPECT_EQ(KTM_SetTimer(&t, 10, 0, 1), -1) << "the device is not open";
}

TEST(KernelTimersStart, FailsWhenTheDeviceWillNotOpen)
{
    injectFailure("open\n");
    EXPECT_EQ(KTM_Init(), -1);
}

TEST_F(KernelTimers, ExpiryRunsTheCallbackOnTheTimerThread)
{
    KtmTimer t{};
    ASSERT_EQ(KTM_AddTimer(&t, "beat", 1, 2, noteCall, 0x55, 1), 0);
    EXPECT_STREQ(t.name, "beat");
    EXPECT_GT(t.timerId, 0);
    EXPECT_TRUE(log.contains("addTimer -beat- to dsp driver"));
    ASSERT_EQ(KTM_SetTimer(&t, 30, 0, 1), 0);
    ASSERT_TRUE(calls.waitFor(1));
    sleepMs(100);
    EXPECT_EQ(calls.size(), 1u) << "a one-shot timer expires once";
    EXPECT_EQ(calls.arguments[0], 0x55u);
    // The callback must have run on a thread other than the one that set the timer.
    EXPECT_FALSE(pthread_equal(calls.threads[0], pthread_self()));
    EXPECT_TRUE(log.contains("KTM timedout: -beat- id"));
    EXPECT_TRUE(log.contains("KTM thread running"));
    EXPECT_EQ(KTM_DelTimer(&t), 0);
}

TEST_F(KernelTimers, RefusesARecordWithoutCallback)
{
    KtmTimer t{};
    EXPECT_EQ(KTM_AddTimer(&t, "nocb", 0, 0, nullptr, 0, 0), -1);
    EXPECT_TRUE(log.contains("addTimer: nocb exit - no callback function defined"));
    EXPECT_EQ(KTM_AddTimer(nullptr, "norec", 0, 0, noteCall, 0, 0), -1);
    EXPECT_EQ(KTM_SetTimer(nullptr, 10, 0, 1), -1);
    EXPECT_TRUE(log.contains("No ktm"));
}

TEST_F(KernelTimers, ArmingSendsBitZeroOfTheFlags)
{
    // Flags 3 have bit 0 set and send enable 1, while flags 2 send 0. The debug line shows the
    // flags unmasked and is printed only for a verbose timer.
    struct Case {
        unsigned char verbose;
        int flags;
        int enable;
        bool debugLine;
    } cases[] = {{1, 3, 1, true}, {0, 3, 1, false}, {1, 2, 0, true}};
    for (const Case &c : cases) {
        // Needed between the rounds: the first two share the flags 3, so the first round's debug
        // line would otherwise be found in the second, which expects none.
        log.clear();
        KtmTimer t{};
        ASSERT_EQ(KTM_AddTimer(&t, "arm", 0, 0, noteCall, 0, c.verbose), 0);
        // The 5000 ms keep the timer from expiring before it is deleted at the end of the round.
        ASSERT_EQ(KTM_SetTimer(&t, 5000, 0, c.flags), 0);
        std::string sent = "ioctl 12 timer " + std::to_string(t.timerId) + " time 5000 0 en " + std::to_string(c.enable);
        EXPECT_NE(deviceLog().find(sent), std::string::npos) << sent;
        std::string debug = "oneshot_time:5000 0 en " + std::to_string(c.flags);
        EXPECT_EQ(log.contains(debug), c.debugLine) << "flags " << c.flags << " verbose " << int(c.verbose);
        EXPECT_EQ(KTM_DelTimer(&t), 0);
    }
}

TEST_F(KernelTimers, PeriodicTimerRunsUntilDeleted)
{
    KtmTimer t{};
    ASSERT_EQ(KTM_AddTimer(&t, "tick", 0, 0, noteCall, 3, 0), 0);
    ASSERT_EQ(KTM_SetTimer(&t, 10, 20, 1), 0);
    ASSERT_TRUE(calls.waitFor(3));
    EXPECT_EQ(KTM_DelTimer(&t), 0);
    sleepMs(50); // an expiry already handed out may still land
    // The count is taken only after the pause, and the 150 ms that follow would fit about seven
    // more periods of 20 ms if the timer were still running.
    size_t after = calls.size();
    sleepMs(150);
    EXPECT_EQ(calls.size(), after) << "nothing after deletion";
    EXPECT_EQ(KTM_DelTimer(&t), -1) << "the driver no longer knows it";
}

TEST_F(KernelTimers, RefusedAddLeavesNoTimer)
{
    // The driver refuses the add, so the record must end up with the id -1 and not with a number
    // that looks valid.
    injectFailure("ioctl 10\n");
    KtmTimer t{};
    EXPECT_EQ(KTM_AddTimer(&t, "refused", 0, 0, noteCall, 0, 0), -1);
    EXPECT_EQ(t.timerId, -1);
}

/* A driver that refuses every wait gets its warning at a steady pace, not in a tight loop. */
TEST(KernelTimersFailure, RefusedWaitsDoNotSpin)
{
    LogCapture log;
    // In place before KTM_Init, so that the timer thread's waits are refused from the start.
    injectFailure("ioctl 13\n");
    ASSERT_EQ(KTM_Init(), 0);
    sleepMs(300);
    size_t warnings = log.count("KTM timedout: unsolistic timer id");
    EXPECT_GE(warnings, 1u);
    // Fewer than 200 warnings in 300 ms means a pause of at least about 1.5 ms between tries,
    // while a loop without a pause would print far more.
    EXPECT_LT(warnings, 200u);
    // The refusal is lifted first, so the shutdown runs against a driver that answers again.
    unlink((test_root() + "/sim/fail/dsp").c_str());
    KTM_exit();
}

TEST_F(KernelTimers, ExitEndsTheThreadAndStartsAgain)
{
    KtmTimer t{};
    ASSERT_EQ(KTM_AddTimer(&t, "old", 0, 0, noteCall, 1, 0), 0);
    // Still armed when the service ends, with argument 1. The first call after the restart must
    // carry 2, which shows that nothing of the old timer was taken over.
    ASSERT_EQ(KTM_SetTimer(&t, 5000, 0, 1), 0);
    EXPECT_EQ(KTM_exit(), 0);
    EXPECT_TRUE(log.contains("KTM_DelTimerQue"));
    EXPECT_EQ(KTM_SetTimer(&t, 10, 0, 1), -1) << "the device is closed";
    ASSERT_EQ(KTM_Init(), 0);
    KtmTimer u{};
    ASSERT_EQ(KTM_AddTimer(&u, "new", 0, 0, noteCall, 2, 0), 0);
    ASSERT_EQ(KTM_SetTimer(&u, 10, 0, 1), 0);
    ASSERT_TRUE(calls.waitFor(1));
    EXPECT_EQ(calls.arguments[0], 2u);
}

TEST(KernelTimersHangUp, EndsTheProcessWithStatusOne)
{
    // Run in a child because the hang-up ends the whole process. The statuses keep the outcomes
    // apart: 2 if the start failed, 3 if the process outlived the hang-up by ten seconds, and 1
    // for the expected end.
    int status = run_in_child([] {
        if (KTM_Init() != 0)
            return 2;
        kyru_standin_set("dsp", "hangup", 1);
        sleepMs(kBoundMs);
        return 3;
    });
    EXPECT_EQ(status, 1);
}
