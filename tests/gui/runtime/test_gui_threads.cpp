// Threads around the GUI queue: many writers lose nothing, and the screen hand-over between the
// GUI and charging-mode threads never loses a turn.
#include "gui/runtime/gui_queue.h"
#include "gui/runtime/gui_thread.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>
#include <atomic>
#include <thread>
#include <vector>

// Puts real threads on the FIFO and on the screen turn. In the first test four writers post while
// the test thread reads batches; in the second two threads pass the turn back and forth. A writer
// retries until its post returns 4, so the reader has to drain the queue before it can join them.
TEST(GuiQueueThreads, ManyWritersAllReadInBatches)
{
    GUI_forgetGuiQueueForTest();
    GUI_createGuiQueue();
    ASSERT_GE(GUI_queueDescriptor(), 0);
    constexpr int kWriters = 4, kEach = 250;
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; w++)
        writers.emplace_back([w] {
            for (int i = 0; i < kEach; i++)
                while (GUI_post(GUI_MSG_KEY_UP, reinterpret_cast<void *>(uintptr_t(w * 1000 + i))) != 4)
                    std::this_thread::yield(); // the FIFO is full for a moment
        });
    std::vector<int> seen(kWriters, 0);
    int total = 0, batches = 0;
    FifoMsg *frames[GUI_BATCH_MAX];
    while (total < kWriters * kEach) {
        int n = GUI_readBatch(GUI_queueDescriptor(), frames, GUI_BATCH_MAX);
        batches++;
        for (int i = 0; i < n; i++) {
            // The value is the writer times 1000 plus its counter, so 3007 is frame 7 of writer 3;
            // kEach must stay below 1000.
            int v = frames[i]->data[1];
            EXPECT_EQ(v % 1000, seen[v / 1000]++); // each writer's frames arrive whole and in order
            evqMsgFree(frames[i]);
        }
        total += n;
    }
    for (auto &t : writers)
        t.join();
    EXPECT_EQ(total, kWriters * kEach);
    EXPECT_LE(batches, total);
}

TEST(GuiQueueThreads, HandOverNeverLosesATurn)
{
    constexpr int kRounds = 1000;
    std::atomic<int> owner{GUI_TURN_GUI};
    std::atomic<int> overlaps{0};
    GUI_setFirstTurn(GUI_TURN_GUI);
    auto side = [&](GuiTurn mine, GuiTurn other) {
        for (int i = 0; i < kRounds; i++) {
            GUI_waitTurn(mine);
            // The exchange returns the side that ran last. It must be the other one, except in the
            // first GUI round, where owner still has its starting value.
            if (owner.exchange(mine) != (mine == GUI_TURN_GUI && i == 0 ? GUI_TURN_GUI : other))
                overlaps++;
            GUI_giveTurn(other);
        }
    };
    std::thread charging(side, GUI_TURN_CHARGING, GUI_TURN_GUI);
    side(GUI_TURN_GUI, GUI_TURN_CHARGING);
    charging.join();
    EXPECT_EQ(overlaps.load(), 0);
}
