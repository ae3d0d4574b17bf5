// Applications that are released while something still names them: the card timer, key bindings,
// label items, soft keys and the applications' own pointers let go or find them gone; messages that
// arrive for an application that was left, texts from other processes that try to add parameters,
// and requests for applications that no module answers. Driven through the real GUI queue, the
// GUI thread's handling, the dispatcher, the application manager and the applications.
#include "gui/apps/calllog.h"
#include "gui/apps/home.h"
#include "gui/engine/engine.h"
#include "gui/engine/regions.h"
#include "gui/render/lang.h"
#include "gui/runtime/gui_queue.h"
#include "gui/runtime/gui_thread.h"
#include "kyru/guivar.h"
#include "kyru/shstruct.h"
#include "kyru/callctl.h"
#include "kyru/fifo.h"
#include "kyru/initclient.h"
#include "tests/gui/support/gui_app_start.h"
#include "tests/gui/support/gui_queue_drain.h"
#include "tests/support/test_support.h"
#include "tests/gui/support/engine_hooks.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

/* The call list's card refreshes itself after this many one-second ticks. */
constexpr int kCallListTimerSeconds = 4;
constexpr int kKeyOffhook = 41;

void noSleep(int) {}

struct Lifetime : ::testing::Test {
    LogCapture log;
    int callControl = -1;
    std::vector<std::string> requests; // "href:event" of every request handled, in order

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(openGuiQueueAndBlock());
        ASSERT_EQ(initGSCCPVarStruct(), 1);
        callControl = fifoCreate("/var/tmp/skcpque"); // the applications' events to it are sent
        LOG_resetForTest();
        HOME_resetForTest();
        GUI_resetEngineForTest();
        registerEngineHooks();
        GUI_initEngine();
        GUI_setFlashSleep(noSleep);
        GUI_cancelTick(GUI_MSG_TICK_1S); // the test brings its own ticks
        GUI_cancelTick(GUI_MSG_TICK_100MS);
        post("event=APP_REQUEST&amp;target=basic");
    }
    void TearDown() override
    {
        if (callControl >= 0)
            fifoClose(callControl);
        fifoDelete("/var/tmp/skcpque");
    }
    /* Handles what waits in the queue as the GUI thread does, until nothing more is posted. */
    void run()
    {
        if (runGuiQueue(64))
            return;
        ADD_FAILURE() << "the queue never ran empty";
    }
    void post(const char *text)
    {
        GUI_postText(nullptr, text);
        run();
    }
    void key(int number)
    {
        GUI_post(GUI_MSG_KEY_DOWN, reinterpret_cast<void *>(uintptr_t(number)));
        GUI_post(GUI_MSG_KEY_UP, reinterpret_cast<void *>(uintptr_t(number)));
        run();
    }
    void tick()
    {
        GUI_post(GUI_MSG_TICK_1S, nullptr);
        run();
    }
    /* A text another process posts under one of the GUI thread's own codes. */
    void fromOutside(int code, const char *text)
    {
        std::string t = text;
        GuiQueueItem item{};
        item.code = code;
        item.text = t.c_str();
        item.textBytes = int(t.size()) + 1;
        GUI_handleMessage(&item, false);
    }
    /* The requests a handling posted, taken out of the queue unhandled. */
    static std::vector<PostedItem> postedRequests()
    {
        std::vector<PostedItem> out;
        for (PostedItem &p : drainGuiQueue())
            if (p.request)
                out.push_back(std::move(p));
        return out;
    }
    static std::string value(const PostedItem &p, const std::string &name)
    {
        std::string found = "<absent>";
        for (const auto &[n, v] : p.params)
            if (n == name)
                found = v;
        return found;
    }
    void openMissedList()
    {
        post("event=APP_REQUEST&amp;target=skclog");
        ASSERT_NE(GUI_callLogApp(), nullptr);
        post("event=MISSED&amp;href=skclog");
        ASSERT_GT(GUI_cardTimer()->secondsLeft, 0) << "the call list's card brings its refresh timer";
        ASSERT_EQ(GUI_appOf(GUI_cardTimer()->owner), GUI_callLogApp());
    }
};

} // namespace

TEST_F(Lifetime, OffHookWhileTheMissedListsTimerRunsStopsTheTimerWithItsApplication)
{
    openMissedList();
    AppRef callLog = GUI_cardTimer()->owner;
    key(kKeyOffhook); // the call-log application releases itself
    EXPECT_EQ(GUI_findApp("skclog"), nullptr);
    EXPECT_EQ(GUI_appOf(callLog), nullptr) << "the release invalidates every copy of its handle";
    EXPECT_EQ(LOG_state.app, nullptr) << "the application's own pointer is cleared with it";
    EXPECT_EQ(GUI_cardTimer()->secondsLeft, 0);
    EXPECT_EQ(GUI_cardTimer()->owner, APP_REF_NONE);
    for (int i = 0; i < kCallListTimerSeconds + 1; i++)
        tick(); // under the address sanitizer a post for the freed record stops the test here
    EXPECT_EQ(GUI_findApp("skclog"), nullptr) << "nothing brought the released application back";
    EXPECT_EQ(GUI_currentApp(), GUI_homeApp());
}

TEST_F(Lifetime, AHeldHandleOfAReleasedApplicationPostsNothing)
{
    openMissedList();
    AppRef stale = GUI_appRef(GUI_callLogApp());
    post("event=APP_RELEASE&amp;href=skclog");
    ASSERT_EQ(GUI_findApp("skclog"), nullptr);
    log.clear();
    EXPECT_EQ(GUI_postForOwner(stale, "event=PLACED", nullptr, nullptr, nullptr), 0);
    EXPECT_TRUE(postedRequests().empty());
    EXPECT_TRUE(log.contains("request for a released application dropped: event=PLACED"));
    // No owner at all is not a released one: that still posts, with no application.
    EXPECT_EQ(GUI_postForOwner(APP_REF_NONE, "event=X", nullptr, nullptr, nullptr), 4);
    EXPECT_EQ(postedRequests().size(), 1u);
}

TEST_F(Lifetime, AReleasedApplicationLeavesNoLabelsBindingsOrTalkKeysBehind)
{
    post("event=APP_REQUEST&amp;target=skclog");
    AppRecord *callLog = GUI_callLogApp();
    ASSERT_NE(callLog, nullptr);
    AppRef ref = GUI_appRef(callLog);
    // What a card of the call log would leave: a label, a binding of the off-hook key, talk keys.
    auto *label = static_cast<CardItem *>(GUI_zalloc(sizeof(CardItem)));
    STR_set(&label->label, "L1");
    label->owner = ref;
    GUI_labelPage()->items[0] = label;
    auto *binding = static_cast<KeyBinding *>(GUI_zalloc(sizeof(KeyBinding)));
    STR_set(&binding->action, "event=KEY_OFFHOOK");
    binding->owner = ref;
    int slot = GUI_keySlotByName("KEY_OFFHOOK");
    GUI_keyBindings()[slot] = binding;
    STR_set(&GUI_softkeyTalk()->press, "event=URL&amp;url=RTPTx:x");
    GUI_softkeyTalk()->owner = ref;

    GUI_exitApp(callLog);
    EXPECT_EQ(GUI_labelPage()->items[0], nullptr);
    EXPECT_EQ(GUI_keyBindings()[slot], nullptr);
    EXPECT_TRUE(STR_isEmpty(&GUI_softkeyTalk()->press));
    EXPECT_EQ(GUI_softkeyTalk()->owner, APP_REF_NONE);
    // The label region was invalidated: a redraw is waiting.
    bool redraw = false;
    for (const PostedItem &p : drainGuiQueue())
        redraw = redraw || p.code == GUI_MSG_REDRAW;
    EXPECT_TRUE(redraw);
}

TEST_F(Lifetime, MessagesForTheCallLogAfterItWasLeftFindItGone)
{
    post("event=APP_REQUEST&amp;target=skclog");
    key(kKeyOffhook);
    ASSERT_EQ(GUI_findApp("skclog"), nullptr);
    ASSERT_EQ(LOG_state.app, nullptr);
    // Each of these reached the call log's handler with its freed record before.
    for (const char *text : {"event=PLACED&amp;href=skclog", "event=MISSED0&amp;href=skclog&amp;rep=1",
                             "event=ALL_LOGS&amp;href=skclog", "event=APP_RESUME&amp;href=skclog"})
        post(text);
    fromOutside(GUI_MSG_STORE_NUMBER, "x&amp;event=PLACED&amp;href=skclog");
    run();
    // The store request opened the call log again, as a fresh application.
    ASSERT_NE(GUI_callLogApp(), nullptr);
    EXPECT_EQ(GUI_currentApp(), GUI_callLogApp());
}

TEST_F(Lifetime, OutsideTextsOfTheDirectoryAndSettingsCodesStayOneValue)
{
    const char *hostile = "x&amp;event=PLACED&amp;href=skclog<b>";
    const struct {
        int code;
        const char *parameter;
        const char *target;
    } cases[] = {
        {GUI_MSG_STORE_NUMBER, "store", "skclog"},
        {GUI_MSG_SETTINGS_PROFILE, "profile", "settings"},
    };
    for (const auto &c : cases) {
        fromOutside(c.code, hostile);
        auto posted = postedRequests();
        ASSERT_EQ(posted.size(), 1u) << c.code;
        EXPECT_EQ(value(posted[0], "event"), "APP_REQUEST") << c.code;
        EXPECT_EQ(value(posted[0], "target"), c.target) << c.code;
        EXPECT_EQ(value(posted[0], "href"), "<absent>") << c.code;
        std::string carried = value(posted[0], c.parameter);
        EXPECT_NE(carried.find("event"), std::string::npos) << "the whole text is the one value: " << c.code;
        EXPECT_EQ(carried.find('<'), std::string::npos) << c.code;
    }
}

TEST_F(Lifetime, SpeedDialCodeStoresTheDirectoryCountAndNeedsContacts)
{
    LOG_state.directoryCount = -1;
    fromOutside(GUI_MSG_SPEED_DIAL, "5&amp;event=PLACED");
    // The sandbox's directory is empty: the count is stored, "No Contacts" is told, nothing posted.
    EXPECT_EQ(LOG_state.directoryCount, 0);
    auto posted = drainGuiQueue();
    bool request = false;
    for (const PostedItem &p : posted)
        request = request || p.request;
    EXPECT_FALSE(request);
}

TEST_F(Lifetime, RequestsForApplicationsNoModuleAnswersAreRefused)
{
    post("event=APP_REQUEST&amp;target=skclog");
    AppRecord *inFront = GUI_currentApp();
    ASSERT_EQ(inFront, GUI_callLogApp());
    const char *refused[] = {
        "event=APP_REQUEST&amp;target=calllog",
        "event=APP_REQUEST&amp;target=kvxmlx&amp;url=MENU", // a name close to a built one
        "event=APP_TRANSFER&amp;target=nosuch&amp;action=go",
    };
    for (const char *text : refused) {
        log.clear();
        GUI_postText(nullptr, text);
        FifoMsg *f = nullptr;
        ASSERT_EQ(fifoRead(GUI_queueDescriptor(), &f, 0), 0);
        FifoMsg *frames[1] = {f};
        GUI_handleBatch(frames, 1);
        EXPECT_TRUE(postedRequests().empty()) << text << ": nothing suspended, exited or started";
        EXPECT_TRUE(log.contains("refused: it is not built")) << text;
        EXPECT_EQ(GUI_currentApp(), inFront) << text;
    }
    EXPECT_EQ(GUI_findApp("calllog"), nullptr);
    EXPECT_EQ(GUI_findApp("kvxmlx"), nullptr);
    EXPECT_EQ(GUI_findApp("nosuch"), nullptr);
    // The screen still works: the call log answers its own events.
    post("event=PLACED&amp;href=skclog");
    EXPECT_EQ(LOG_state.screenCode, LOG_SCREEN_PLACED_LOGS);
}
