// The engine spine: request merging, listener chains, key slots, redraw marking and the
// application manager's life cycle, driven through the real GUI queue of the test's sandbox.
#include "gui/engine/engine.h"
#include "gui/runtime/gui_queue.h"
#include "gui/runtime/gui_thread.h"
#include "tests/gui/support/gui_queue_drain.h"
#include "tests/support/test_support.h"
#include "tests/gui/support/engine_hooks.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

std::vector<std::string> offered;       // "listener:event" in the order offered
std::string tftpPage;                   // what the TFTP stand-in below hands over
std::string tftpPath;
std::vector<std::string> pushedXml;

int listenerA(RequestList *r)
{
    const char *e = static_cast<const char *>(GUI_listGet(r, "event"));
    offered.push_back(std::string("A:") + (e ? e : ""));
    return 0;
}
int listenerB(RequestList *r)
{
    const char *e = static_cast<const char *>(GUI_listGet(r, "event"));
    offered.push_back(std::string("B:") + (e ? e : ""));
    return 0;
}

} // namespace

/* The TFTP client, as the test wants it to answer (a definition of the program wins over the
 * library's). */
extern "C" int tftpSetSource(uint32_t, int) { return 3; }
extern "C" void tftpCloseSource(int) {}
extern "C" int tftpGet(const char *path, char *buffer, int size, int)
{
    tftpPath = path;
    int n = int(tftpPage.size()) < size ? int(tftpPage.size()) : size;
    memcpy(buffer, tftpPage.data(), size_t(n));
    return n;
}

namespace {

struct Engine : ::testing::Test {
    void SetUp() override
    {
        offered.clear();
        pushedXml.clear();
        GUI_forgetGuiQueueForTest();
        GUI_createGuiQueue();
        ASSERT_GE(GUI_queueDescriptor(), 0);
        registerEngineHooks();
        GUI_initEngine();
        // Applications of the test's own, as built modules register theirs.
        for (const char *name : {"demo", "settings", "other", "kvxml"})
            GUI_registerAppName(name);
        drain(); // what the engine start posted
    }
    /* Reads every frame waiting in the queue; with handle, handles them as the GUI thread does. */
    std::vector<RequestList *> take()
    {
        std::vector<RequestList *> lists;
        FifoMsg *f = nullptr;
        while (fifoRead(GUI_queueDescriptor(), &f, 0) == 0 && f) {
            GuiQueueItem item;
            if (GUI_decodeFrame(f, &item) == 0) {
                if (item.code == GUI_MSG_REQUEST) {
                    lists.push_back(static_cast<RequestList *>(item.object));
                    item.object = nullptr;
                }
                GUI_releaseItem(&item);
            }
            f = nullptr;
        }
        return lists;
    }
    /* Runs the queue until it is empty (requests posted by handlers are handled too). */
    void run()
    {
        runGuiQueue();
    }
    void drain()
    {
        for (RequestList *l : take())
            GUI_freeRequestList(l);
    }
    static std::string pairs(RequestList *l)
    {
        std::string s;
        RequestListIter *it = GUI_listIterBegin(l);
        for (; !GUI_listIterAtEnd(it); GUI_listIterNext(it))
            s += std::string(static_cast<const char *>(GUI_listIterKey(it))) + "=" +
                 static_cast<const char *>(GUI_listIterValue(it)) + ";";
        GUI_listIterEnd(it);
        return s;
    }
    std::string postedPairs(AppRecord *app, const char *text)
    {
        EXPECT_EQ(GUI_postText(app, text), 4);
        auto lists = take();
        EXPECT_EQ(lists.size(), 1u);
        std::string s = lists.empty() ? "" : pairs(lists[0]);
        for (RequestList *l : lists)
            GUI_freeRequestList(l);
        return s;
    }
    std::vector<std::string> eventsFor(const std::vector<RequestList *> &lists)
    {
        std::vector<std::string> out;
        for (RequestList *l : lists) {
            const char *e = static_cast<const char *>(GUI_listGet(l, "event"));
            const char *h = static_cast<const char *>(GUI_listGet(l, "href"));
            out.push_back(std::string(h ? h : "") + ":" + (e ? e : ""));
            GUI_freeRequestList(l);
        }
        return out;
    }
};

} // namespace

TEST_F(Engine, RequestTextsMergeAsTheEngineReadsThem)
{
    EXPECT_EQ(postedPairs(nullptr, "a=1&amp;b=2&amp;a=3"), "a=3;b=2;");
    AppRecord app{};
    app.parameters = GUI_newStringList();
    GUI_listSet(app.parameters, "card", "menu");
    EXPECT_EQ(postedPairs(&app, "card=main"), "card=menu;");
    // URL events carry only href (encoded) unless the regions ask for all parameters.
    GUI_listSet(app.parameters, "href", "a b");
    GUI_listSet(app.parameters, "url", "http://x/y?z");
    EXPECT_EQ(postedPairs(&app, "event=URL"), "event=URL;href=a%20b;url=http://x/y?z;");
    GUI_setPassAllParams(true);
    EXPECT_EQ(postedPairs(&app, "event=URL"), "event=URL;card=menu;href=a%20b;url=http://x/y?z;");
    // A parameter given with the post is stored, an empty value removes it.
    EXPECT_EQ(postedPairs(&app, nullptr), "card=menu;href=a b;url=http://x/y?z;");
    GUI_postRequest(&app, "", "card", "", nullptr);
    drain();
    EXPECT_EQ(GUI_listGet(app.parameters, "card"), nullptr);
    GUI_freeRequestList(app.parameters);
}

TEST_F(Engine, TextWithACardIsPostedAsCardTextAndTheCallerTextStaysUntouched)
{
    static const char text[] = "x=1&amp;y=<b>";
    EXPECT_EQ(postedPairs(nullptr, text), std::string("x=1;y=") + char(30) + "b" + char(29) + ";");
    EXPECT_STREQ(text, "x=1&amp;y=<b>");
    ASSERT_EQ(GUI_postText(nullptr, "title=t&amp;<card id=\"a\"/>"), 4);
    FifoMsg *f = nullptr;
    ASSERT_EQ(fifoRead(GUI_queueDescriptor(), &f, 0), 0);
    GuiQueueItem item;
    ASSERT_EQ(GUI_decodeFrame(f, &item), 0);
    EXPECT_EQ(item.code, GUI_MSG_CARD_TEXT);
    EXPECT_STREQ(static_cast<char *>(item.object), "title=t&amp;<card id=\"a\"/>");
    GUI_releaseItem(&item);
}

TEST_F(Engine, RequestsReachTheNewestListenerFirstAndTheApplicationManagerLast)
{
    GUI_addRequestListener(listenerA);
    GUI_addRequestListener(listenerB);
    GUI_addRequestListener(listenerA); // already there: nothing changes
    GUI_postText(nullptr, "event=APP_REQUEST&amp;target=demo");
    run();
    // B (newest), A, then the manager, which created "demo" and posted its APP_INIT.
    ASSERT_GE(offered.size(), 4u);
    EXPECT_EQ(offered[0], "B:APP_REQUEST");
    EXPECT_EQ(offered[1], "A:APP_REQUEST");
    EXPECT_EQ(offered[2], "B:APP_INIT");
    EXPECT_EQ(offered[3], "A:APP_INIT");
    ASSERT_NE(GUI_findApp("demo"), nullptr);
    EXPECT_EQ(GUI_currentApp(), GUI_findApp("demo"));
    EXPECT_STREQ(static_cast<const char *>(GUI_listGet(GUI_findApp("demo")->parameters, "href")), "demo");
    // A request without an event goes straight to the manager.
    offered.clear();
    GUI_postText(nullptr, "href=demo&amp;card=main");
    run();
    EXPECT_TRUE(offered.empty());
}

TEST_F(Engine, KeySlotsByName)
{
    const struct { const char *text; int slot; } cases[] = {
        {"KEY_SERVICES", 27}, {"KEY_0", 0}, {"KEY_POUND", 10}, {"KEY_NOPE", -1}, {"SERVICES", -1}, {"KEY_", -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(GUI_keySlotByName(c.text), c.slot) << c.text;
    EXPECT_EQ(GUI_keySlotOfKey(19), GUI_keySlotByName("KEY_DOWN"));
    EXPECT_EQ(GUI_keySlotOfKey(24), -1);
}

TEST_F(Engine, KeysNoRegionTakesBecomeTheirBindingOrKeyEvents)
{
    GUI_postText(nullptr, "event=APP_REQUEST&amp;target=demo");
    run();
    GUI_dispatchMessage(GUI_MSG_KEY_DOWN, 24); // no slot
    EXPECT_TRUE(take().empty());
    GUI_dispatchMessage(GUI_MSG_KEY_DOWN, 19);
    EXPECT_EQ(eventsFor(take()), std::vector<std::string>{"demo:KEY_DOWN"});
    GUI_dispatchMessage(GUI_MSG_KEY_REPEAT, 19); // a held arrow repeats as presses
    EXPECT_EQ(eventsFor(take()), std::vector<std::string>{"demo:KEY_DOWN"});
    GUI_dispatchMessage(GUI_MSG_KEY_REPEAT, 5); // other repeats only post the repeat text
    EXPECT_TRUE(take().empty());
    KeyBinding binding{};
    STR_set(&binding.action, "event=BOUND");
    GUI_keyBindings()[GUI_keySlotByName("KEY_DOWN")] = &binding;
    GUI_dispatchMessage(GUI_MSG_KEY_DOWN, 19);
    EXPECT_EQ(eventsFor(take()), std::vector<std::string>{":BOUND"});
    GUI_keyBindings()[GUI_keySlotByName("KEY_DOWN")] = nullptr;
    STR_clear(&binding.action);
}

TEST_F(Engine, InvalidationMarksRegionsAndAlwaysPostsARedraw)
{
    const struct { int n; std::vector<int> dirty; } cases[] = {
        {0, {0, 2}}, {2, {0, 2}}, {1, {1}}, {3, {3}}, {4, {4}}, {7, {}},
    };
    for (const auto &c : cases) {
        for (int n = 0; n < GUI_REGION_COUNT; n++)
            GUI_region(n)->dirty = 0;
        GUI_invalidateRegion(c.n);
        std::vector<int> dirty;
        for (int i = 0; i < GUI_REGION_COUNT; i++)
            if (GUI_region(i)->dirty)
                dirty.push_back(i);
        EXPECT_EQ(dirty, c.dirty) << c.n;
        FifoMsg *f = nullptr;
        ASSERT_EQ(fifoRead(GUI_queueDescriptor(), &f, 0), 0);
        EXPECT_EQ(f->id, GUI_MSG_REDRAW);
        evqMsgFree(f);
    }
}

TEST_F(Engine, ApplicationLifeCycle)
{
    auto request = [&](const char *text) {
        GUI_postText(nullptr, text);
        auto lists = take();
        for (RequestList *l : lists)
            GUI_dispatchRequest(l); // one step: what the manager posts stays in the queue
        return eventsFor(take());
    };
    EXPECT_EQ(request("event=APP_REQUEST&amp;target=settings"), std::vector<std::string>{"settings:APP_INIT"});
    EXPECT_EQ(request("event=APP_REQUEST&amp;target=settings"), std::vector<std::string>{"settings:APP_RESUME"});
    EXPECT_EQ(request("event=APP_REQUEST&amp;target=skclog"),
              (std::vector<std::string>{"settings:APP_SUSPEND", "skclog:APP_INIT"}));
    EXPECT_EQ(request("event=APP_REQUEST&amp;target=volume&amp;x=1"),
              (std::vector<std::string>{"skclog:APP_SUSPEND", "volume:APP_INIT"}));
    // Exiting the current application makes the most recently created one current.
    EXPECT_EQ(request("event=APP_RELEASE&amp;href=volume"),
              (std::vector<std::string>{"volume:APP_EXIT", "skclog:APP_RESUME"}));
    EXPECT_EQ(GUI_findApp("volume"), nullptr);
    // A transfer with nothing current still creates the target.
    GUI_setCurrentApp(nullptr);
    EXPECT_EQ(request("event=APP_TRANSFER&amp;target=other&amp;action=go"), std::vector<std::string>{"other:APP_INIT"});
    // The service scheme counts in any case: APP_RELEASE of KVXML://x releases "kvxml".
    request("event=APP_REQUEST&amp;target=kvxml");
    ASSERT_NE(GUI_findApp("kvxml"), nullptr);
    request("event=APP_RELEASE&amp;href=KVXML://x");
    EXPECT_EQ(GUI_findApp("kvxml"), nullptr);
}

TEST_F(Engine, EthernetListenerTakesItsLifeCycleEvents)
{
    RequestList *r = GUI_newStringList();
    GUI_listSet(r, "href", "ethernet");
    const struct { const char *event; int taken; bool posts; } cases[] = {
        {"APP_INIT", 1, true}, {"APP_RESUME", 1, true}, {"APP_SUSPEND", 1, false}, {"APP_EXIT", 1, false}, {"X", 0, false},
    };
    for (const auto &c : cases) {
        GUI_listSet(r, "event", c.event);
        EXPECT_EQ(GUI_ethernetListener(r), c.taken) << c.event;
        auto lists = take();
        EXPECT_EQ(lists.size(), c.posts ? 1u : 0u) << c.event;
        for (RequestList *l : lists) {
            EXPECT_STREQ(static_cast<const char *>(GUI_listGet(l, "card")), "disconnect");
            GUI_freeRequestList(l);
        }
    }
    GUI_listSet(r, "href", "other");
    GUI_listSet(r, "event", "APP_INIT");
    EXPECT_EQ(GUI_ethernetListener(r), 0);
    GUI_freeRequestList(r);
}

TEST_F(Engine, TftpPagesTakeTheWayOfDeckPages)
{
    const struct {
        const char *page;
        const char *posted; /* the request posted, "" for none */
    } rows[] = {
        {"  <VarnuIPPhoneText><Text>hi</Text></VarnuIPPhoneText>",
         "event=APP_REQUEST;target=kvxml;action=accept;url=TFTP://127.0.0.1/pages/menu.xml;"},
        {"<?xml version=\"1.0\"?>", ""},
        {"no markup at all", ""},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.page);
        tftpPage = r.page;
        GUI_loadTftpDeck(nullptr, "TFTP://127.0.0.1/pages/menu.xml", nullptr);
        EXPECT_EQ(tftpPath, "pages/menu.xml");
        auto lists = take();
        std::string got = lists.empty() ? "" : pairs(lists[0]);
        for (RequestList *l : lists)
            GUI_freeRequestList(l);
        EXPECT_EQ(got, r.posted);
    }
}
