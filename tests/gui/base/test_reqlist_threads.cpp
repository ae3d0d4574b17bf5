// Requests are built on the thread that posts them (a library's callback thread among them) while the
// GUI thread parses and frees its own: the lists' shared pools must stay whole.
#include "gui/base/reqlist.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kThreads = 4;
constexpr int kRounds = 2000;

/* Builds, reads back and frees request lists; false at the first value that did not come back. */
bool buildAndCheck(int thread)
{
    for (int round = 0; round < kRounds; round++) {
        std::string n = std::to_string(thread * kRounds + round);
        std::string text = "event=SCAN&sel=" + n + "&name=dev" + n + "&screen=" + std::to_string(thread);
        RequestList *list = GUI_newStringList();
        if (!list)
            return false;
        GUI_parseQueryString(text.c_str(), list);
        const char *sel = static_cast<const char *>(GUI_listGet(list, "sel"));
        const char *name = static_cast<const char *>(GUI_listGet(list, "name"));
        bool whole = sel && name && n == sel && ("dev" + n) == name;
        GUI_freeRequestList(list);
        if (!whole)
            return false;
    }
    return true;
}

TEST(RequestListThreads, ListsBuiltOnSeveralThreadsAtOnceKeepTheirOwnValues)
{
    std::vector<std::thread> threads;
    std::vector<int> whole(kThreads, 0);
    for (int t = 0; t < kThreads; t++)
        threads.emplace_back([t, &whole] { whole[size_t(t)] = buildAndCheck(t) ? 1 : 0; });
    for (std::thread &t : threads)
        t.join();
    for (int t = 0; t < kThreads; t++)
        EXPECT_EQ(whole[size_t(t)], 1) << "thread " << t;
    GuiPoolStats stats{};
    GUI_poolStats(&stats);
    EXPECT_EQ(stats.nodesFree, stats.nodeBlocks * 30) << "every node is back in the pool";
}

} // namespace
