// The tick tasks: deadlines, switching on and off, and the watchdog that stops a program whose
// GUI side no longer handles its seconds.
#include "tests/gui/runtime/runtime_fixture.h"

#include "gui/runtime/gui_thread.h"
#include "gui/runtime/second_work.h"
#include "gui/runtime/ticks.h"
#include "platform/log.h"
#include "platform/path.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

namespace {

struct Ticks : RuntimeTest {};

/* Counts the codes that arrive on the GUI queue within `ms`. */
int countTicks(int code, int ms)
{
    int n = 0;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        for (const Posted &p : drainGuiQueue())
            n += p.code == code;
        usleep(5000);
    }
    return n;
}

std::atomic<int> stuckCalls{0};
void noteStuck() { stuckCalls++; }

/* Writes every log line to a file at once, so that a process that aborts leaves them behind. */
void lineToFile(int, const char *text, void *)
{
    int fd = open(kyru_path("/sim/log/child.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    if (write(fd, text, strlen(text)) < 0) {
        // the parent then finds nothing and says so
    }
    close(fd);
}

} // namespace

TEST(TickDeadline, CarriesNanosecondsIntoSeconds)
{
    struct {
        timespec now;
        int64_t period;
        timespec deadline;
    } cases[] = {
        {{10, 950000000}, 100000000, {11, 50000000}},
        {{10, 0}, 100000000, {10, 100000000}},
        {{10, 999999999}, 1000000000, {11, 999999999}},
        {{10, 900000000}, 100000000, {11, 0}},
        {{10, 500000000}, 2500000000, {13, 0}},
        {{10, 0}, 2147483648, {12, 147483648}},   // past a 32-bit long
        {{10, 999999999}, 4294967297, {15, 294967296}}, // past 32 bits altogether
        {{1700000000, 0}, 3600000000000, {1700003600, 0}},
    };
    for (const auto &c : cases) {
        timespec d = GUI_tickDeadline(c.now, c.period);
        EXPECT_EQ(d.tv_sec, c.deadline.tv_sec) << c.now.tv_nsec << " + " << c.period;
        EXPECT_EQ(d.tv_nsec, c.deadline.tv_nsec) << c.now.tv_nsec << " + " << c.period;
        EXPECT_LT(d.tv_nsec, 1000000000L);
    }
}

TEST_F(Ticks, TasksTickOnlyWhileSwitchedOn)
{
    GUI_setStuckHandler(noteStuck);
    GUI_tickTasksStart();
    GUI_tickTasksStart(); // once per process, whoever asks first
    EXPECT_EQ(countTicks(GUI_MSG_TICK_1S, 300), 0) << "they start switched off";
    EXPECT_FALSE(GUI_tickIsOn(GUI_MSG_TICK_1S));
    GUI_tickOn(GUI_MSG_TICK_1S);
    GUI_tickOn(GUI_MSG_TICK_100MS);
    EXPECT_TRUE(GUI_tickIsOn(GUI_MSG_TICK_1S));
    // The clock runs 20 times faster: a tick every 50 ms, a tenth every 5 ms (generous bounds).
    int seconds = 0, tenths = 0;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(2000);
    while (std::chrono::steady_clock::now() < end) {
        for (const Posted &p : drainGuiQueue()) {
            seconds += p.code == GUI_MSG_TICK_1S;
            tenths += p.code == GUI_MSG_TICK_100MS;
        }
        GUI_clearStuckCount(); // the housekeeping's part
        usleep(5000);
    }
    EXPECT_GE(seconds, 5);
    EXPECT_LE(seconds, 60);
    EXPECT_GT(tenths, seconds);
    GUI_tickOff(GUI_MSG_TICK_1S);
    GUI_tickOff(GUI_MSG_TICK_100MS);
    countTicks(GUI_MSG_TICK_1S, 100); // a wait that had begun still ends in a tick
    EXPECT_EQ(countTicks(GUI_MSG_TICK_1S, 400), 0);
    EXPECT_EQ(countTicks(GUI_MSG_TICK_100MS, 100), 0);
    EXPECT_EQ(stuckCalls.load(), 0);
    GUI_tickOn(42); // no such task: nothing
}

TEST_F(Ticks, HousekeepingKeepsTheWatchdogQuiet)
{
    GUI_setStuckHandler(noteStuck);
    GUI_tickTasksStart();
    GUI_tickOn(GUI_MSG_TICK_1S);
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    while (std::chrono::steady_clock::now() < end) {
        for (const Posted &p : drainGuiQueue())
            if (p.code == GUI_MSG_TICK_1S)
                GUI_secondHousekeeping();
        usleep(5000);
    }
    EXPECT_EQ(stuckCalls.load(), 0);
    EXPECT_LE(GUI_stuckCount(), 10);
    // Without it, more than ten ticks later the handler runs once per stretch of ten (ten real
    // seconds even on a faster clock: the watchdog keeps its real span).
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (stuckCalls.load() == 0 && std::chrono::steady_clock::now() < deadline)
        usleep(10000);
    EXPECT_GE(stuckCalls.load(), 1);
    GUI_tickOff(GUI_MSG_TICK_1S);
}

TEST_F(Ticks, StuckGuiEndsTheProgramWithTheLineNamingWhatItWasDoing)
{
    int status = run_in_child([] {
        kyru_log_set_capture(lineToFile, nullptr);
        GUI_threadState.lastCode = 44;
        GUI_threadState.progress = GUI_PROGRESS_DISPATCH;
        GUI_threadState.dispatchingCode = 44;
        GUI_tickTasksStart();
        GUI_tickOn(GUI_MSG_TICK_1S);
        sleep(30); // nobody handles a second: the watchdog ends the process long before
        return 0;
    });
    EXPECT_EQ(status, 128 + SIGABRT);
    std::string log = read_file(test_root() + "/sim/log/child.log");
    EXPECT_NE(log.find("Stuck(44 4 44)"), std::string::npos) << log;
}
