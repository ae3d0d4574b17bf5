// What the engine asks above it goes through what was registered: a program that registers nothing
// (or only part) still starts the engine, handles keys, ticks, requests and deck loads, and the
// log says once for each function that it was not registered. Registered functions are the ones
// called, in the order given, and a later record's empty field keeps what an earlier one gave.
#include "gui/engine/engine.h"
#include "gui/engine/engine_hooks.h"
#include "gui/engine/regions.h"
#include "gui/base/key_codes.h"
#include "gui/runtime/gui_queue.h"
#include "tests/gui/support/engine_hooks.h"
#include "tests/gui/support/gui_queue_drain.h"
#include "tests/support/test_support.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

std::vector<std::string> calls;

struct Hooks : ::testing::Test {
    void SetUp() override
    {
        calls.clear();
        GUI_forgetGuiQueueForTest();
        GUI_createGuiQueue();
        ASSERT_GE(GUI_queueDescriptor(), 0);
        GUI_resetEngineForTest();
        GUI_resetEngineHooksForTest();
    }
    void TearDown() override
    {
        GUI_resetEngineForTest();
        GUI_resetEngineHooksForTest();
    }
};

} // namespace

TEST_F(Hooks, AnEngineWithNothingRegisteredRunsAndSaysOnceWhatIsMissing)
{
    LogCapture log;
    GUI_initEngine();
    EXPECT_TRUE(log.contains("engine: no application is registered to start"));
    EXPECT_TRUE(log.contains("engine: startTickTasks is not registered"));
    EXPECT_TRUE(log.contains("engine: initClient is not registered"));

    // Keys, ticks and redraws go through the regions, the body and the soft keys.
    for (int round = 0; round < 2; round++) {
        for (int key : {int(KEY_UP), int(KEY_SELECT), int(KEY_PTT), int(KEY_SOFT2), 5})
            GUI_dispatchMessage(GUI_MSG_KEY_DOWN, uintptr_t(key));
        GUI_dispatchMessage(GUI_MSG_TICK_1S, 0);
        GUI_dispatchMessage(GUI_MSG_REDRAW, 0);
    }
    EXPECT_EQ(log.count("engine: onSecondTick is not registered"), 1u);
    EXPECT_EQ(log.count("engine: noteDispatching is not registered"), 1u);

    // A request is still posted and handled; a service URL finds no settings; a deck is not fetched.
    GUI_registerAppName("demo");
    EXPECT_EQ(GUI_postText(nullptr, "event=APP_REQUEST&amp;target=demo"), 4);
    EXPECT_EQ(GUI_postText(nullptr, "event=APP_REQUEST&amp;target=kvxml://host/menu"), 4);
    EXPECT_TRUE(runGuiQueue());
    ASSERT_NE(GUI_findApp("demo"), nullptr);
    EXPECT_TRUE(log.contains("engine: enterPostRequest is not registered"));
    RequestList *deck = GUI_newStringList();
    GUI_listSet(deck, "href", "http://host/deck.xml");
    GUI_appManager(deck);
    GUI_freeRequestList(deck);
    EXPECT_TRUE(log.contains("engine: open is not registered"));
    drainGuiQueue();
}

TEST_F(Hooks, RegisteredFunctionsAreTheOnesCalledAndAnEmptyFieldKeepsTheEarlierOne)
{
    EngineAppHooks apps{};
    apps.start[0] = [] { calls.push_back("start first"); };
    apps.start[1] = [] { calls.push_back("start second"); };
    GUI_registerEngineAppHooks(apps);
    EngineRuntimeHooks runtime{};
    runtime.tickOn = [](int code) { calls.push_back("tick on " + std::to_string(code)); };
    runtime.tickOff = [](int code) { calls.push_back("tick off " + std::to_string(code)); };
    GUI_registerEngineRuntimeHooks(runtime);
    EngineRuntimeHooks later{};
    later.tickOff = [](int code) { calls.push_back("later tick off " + std::to_string(code)); };
    GUI_registerEngineRuntimeHooks(later);

    LogCapture log;
    GUI_initEngine();
    GUI_requestTick(GUI_MSG_TICK_100MS);
    GUI_cancelTick(GUI_MSG_TICK_100MS);
    const std::vector<std::string> expected = {
        "start first", "start second", "tick on " + std::to_string(GUI_MSG_TICK_1S),
        "tick on " + std::to_string(GUI_MSG_TICK_100MS), "later tick off " + std::to_string(GUI_MSG_TICK_100MS)};
    EXPECT_EQ(calls, expected);
    EXPECT_FALSE(log.contains("no application is registered to start"));
    EXPECT_FALSE(log.contains("tickOn is not registered"));
}

namespace {

/* A record of function pointers as its words, to compare field by field. */
template <typename Record> std::vector<uintptr_t> wordsOf(const Record &record)
{
    static_assert(sizeof(Record) % sizeof(uintptr_t) == 0, "a record of pointers only");
    std::vector<uintptr_t> words(sizeof(Record) / sizeof(uintptr_t));
    memcpy(words.data(), &record, sizeof(Record));
    return words;
}

/* The fields that are the same in both (what the program's registration did not give). */
template <typename Record> int unchangedFields(const Record &before, const Record &after)
{
    std::vector<uintptr_t> a = wordsOf(before), b = wordsOf(after);
    int same = 0;
    for (size_t i = 0; i < a.size(); i++)
        same += a[i] == b[i];
    return same;
}

} // namespace

TEST_F(Hooks, TheProgramsRegistrationGivesEveryField)
{
    EngineAppHooks apps = GUI_appHooks();
    EngineServiceHooks services = GUI_serviceHooks();
    EngineHttpHooks http = GUI_httpHooks();
    EngineRuntimeHooks runtime = GUI_runtimeHooks();
    registerEngineHooks();
    // The applications' start list has room for more than the program starts.
    constexpr int kStartedApps = 5;
    EXPECT_EQ(unchangedFields(apps, GUI_appHooks()), EngineAppHooks::STARTS_MAX - kStartedApps);
    EXPECT_EQ(unchangedFields(services, GUI_serviceHooks()), 0);
    EXPECT_EQ(unchangedFields(http, GUI_httpHooks()), 0);
    EXPECT_EQ(unchangedFields(runtime, GUI_runtimeHooks()), 0);

    LogCapture log;
    GUI_initEngine();
    for (int key : {int(KEY_UP), int(KEY_DOWN), int(KEY_SELECT), int(KEY_SOFT2)})
        GUI_dispatchMessage(GUI_MSG_KEY_DOWN, uintptr_t(key));
    GUI_dispatchMessage(GUI_MSG_TICK_1S, 0);
    GUI_dispatchMessage(GUI_MSG_REDRAW, 0);
    EXPECT_TRUE(runGuiQueue());
    EXPECT_FALSE(log.contains("is not registered"));
    EXPECT_FALSE(log.contains("no application is registered"));
}
