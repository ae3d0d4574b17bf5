// The home application: which events it takes before and after its first APP_INIT, what it posts
// for them, and the status-bar request it builds.
#include "gui/apps/calllog.h"
#include "gui/apps/home.h"
#include "gui/engine/regions.h"
#include "gui/apps/media.h"
#include "gui/engine/engine.h"
#include "gui/runtime/gui_queue.h"
#include "gui/runtime/gui_thread.h"
#include "kyru/callctl.h"
#include "kyru/guivar.h"
#include "kyru/model.h"
#include "kyru/shstruct.h"
#include "platform/clock.h"
#include "platform/device.h"
#include "tests/gui/support/gui_app_start.h"
#include "tests/gui/support/gui_queue_drain.h"
#include "tests/support/test_support.h"
#include "tests/gui/support/engine_hooks.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct Home : ::testing::Test {
    LogCapture log;
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(openGuiQueueAndBlock());
        registerEngineHooks();
        GUI_initEngine();
        posted();
    }
    /* The texts of the requests waiting in the queue, as "name=value&..." in list order. */
    std::vector<std::string> posted()
    {
        std::vector<std::string> texts;
        for (const PostedItem &p : drainGuiQueue())
            if (p.request)
                texts.push_back(queryText(p));
        return texts;
    }
    static int offer(const char *href, const char *event, const RequestParams &more = {})
    {
        return offerRequest(HOME_handleEvent, href, event, more);
    }
    void initialise()
    {
        AppRecord *app = GUI_findApp("basic");
        if (!app) {
            GUI_switchApp("basic", nullptr);
            app = GUI_findApp("basic");
        }
        GUI_setCurrentApp(app);
        ASSERT_EQ(offer("basic", "APP_INIT"), 1);
        posted();
    }
    static bool has(const std::vector<std::string> &texts, const std::string &part)
    {
        for (const std::string &t : texts)
            if (t.find(part) != std::string::npos)
                return true;
        return false;
    }
};

TEST_F(Home, OnlyItsOwnRequestsWithAnEventAreTaken)
{
    EXPECT_EQ(offer(nullptr, "APP_INIT"), 0);
    EXPECT_EQ(offer("skclog", "APP_INIT"), 0);
    EXPECT_EQ(offer("basic", nullptr), 0);
}

TEST_F(Home, BeforeItsFirstInitOnlyTheFirstTableActs)
{
    struct Row {
        const char *event;
        int result;
    } rows[] = {
        {"APP_SUSPEND", 0}, {"APP_RESUME", 0}, {"KEY_EXECUTE", 0}, {"BASIC_CANCEL", 0},
        {"DO_DIAL", 1},     {"LOGIN", 1},      {"DIAL_PREDDIAL", 1}, {"STOP_RX", 1}, {"DO_RTPRX", 1},
    };
    for (const Row &row : rows)
        EXPECT_EQ(offer("basic", row.event), row.result) << row.event;
    EXPECT_EQ(HOME_state.initState, 1);
}

TEST_F(Home, FirstInitPutsHomeInFrontAndAsksForTheIdleCard)
{
    GUI_switchApp("basic", nullptr);
    posted();
    ASSERT_EQ(offer("basic", "APP_INIT"), 1);
    EXPECT_EQ(HOME_state.initState, 3);
    EXPECT_EQ(GUI_homeApp(), GUI_findApp("basic"));
    uint8_t flag = 0;
    ASSERT_EQ(getGGuiVarVal(KYRU_VAL_BYTE, KYRU_GGUI_HOME_FLAG, &flag), 0);
    EXPECT_EQ(flag, 1);
    auto texts = posted();
    EXPECT_TRUE(has(texts, "card=init&serviceurl=&hlogin=1&")) << (texts.empty() ? "" : texts[0]);

    // From now on a second APP_INIT is one more event for call control, and the application
    // request is the manager's.
    EXPECT_EQ(offer("basic", "APP_INIT"), 0);
    EXPECT_EQ(offer("basic", "APP_REQUEST"), 0);
    EXPECT_EQ(offer("basic", "APP_SUSPEND"), 1);
    ASSERT_EQ(getGGuiVarVal(KYRU_VAL_BYTE, KYRU_GGUI_HOME_FLAG, &flag), 0);
    EXPECT_EQ(flag, 0);
}

TEST_F(Home, KeypadCardsAndTheirConfirmationState)
{
    initialise();
    EXPECT_EQ(offer("basic", "UNLOCK_CONFIRM"), 1);
    EXPECT_EQ(GUI_unlockState(), GUI_UNLOCK_WAIT_CONFIRM);
    EXPECT_TRUE(has(posted(), "card=keyunlockconfirm"));
    EXPECT_EQ(offer("basic", "KEYPAD_CANCEL", {{"timeout", "1"}}), 1);
    EXPECT_EQ(GUI_unlockState(), GUI_UNLOCK_NONE);
    EXPECT_TRUE(has(posted(), "card=keyunlock&"));
    EXPECT_EQ(offer("basic", "KEYPAD_CANCEL"), 1);
    auto texts = posted();
    EXPECT_TRUE(has(texts, "card=init&"));
    EXPECT_FALSE(has(texts, "card=keyunlock"));
}

/* Ok unlocks; the confirmation card's timer, which nothing after it replaces, runs out later and
 * must not bring the locked soft keys back. */
TEST_F(Home, AConfirmationTimeOutAfterOkLeavesTheUnlockedScreen)
{
    initialise();
    EXPECT_EQ(offer("basic", "UNLOCK_CONFIRM"), 1);
    posted();
    GUI_setUnlockState(GUI_UNLOCK_NONE); // the key rules end the sequence with Ok
    EXPECT_EQ(offer("basic", "KEYPAD_CONFIRM"), 1);
    EXPECT_TRUE(has(posted(), "card=init&"));
    EXPECT_EQ(offer("basic", "KEYPAD_CANCEL", {{"timeout", "1"}}), 1);
    auto texts = posted();
    EXPECT_FALSE(has(texts, "card=keyunlock")) << (texts.empty() ? "" : texts[0]);
    EXPECT_FALSE(has(texts, "card=init"));
    EXPECT_EQ(GUI_unlockState(), GUI_UNLOCK_NONE);
}

TEST_F(Home, RebootConfirmationRestartsOrGoesBackToTheIdleCard)
{
    initialise();
    EXPECT_EQ(offer("basic", "REBOOT"), 1);
    // The init process gets an urgent restart request.
    std::string init;
    for (int i = 0; i < 200 && (init = read_file(test_path("/sim/log/init.log"))).find("type=254 event=0x20 ") ==
                                   std::string::npos;
         i++)
        usleep(10000);
    EXPECT_NE(init.find("type=254 event=0x20 "), std::string::npos) << init;
    EXPECT_EQ(offer("basic", "BASIC_CANCEL"), 1);
    EXPECT_TRUE(has(posted(), "card=init&"));
}

TEST_F(Home, DirectoryKeysOpenTheCallLogApplication)
{
    initialise();
    EXPECT_EQ(offer("basic", "CONTACT"), 1);
    EXPECT_TRUE(has(posted(), "target=skclog&init=1&contact=1&"));
    EXPECT_EQ(offer("basic", "PHBOOK"), 1);
    EXPECT_TRUE(has(posted(), "contact=2&"));
}

TEST_F(Home, StatusBarOfAnUnregisteredHandset)
{
    std::string request;
    HOME_buildStatusRequest(request);
    EXPECT_EQ(request.rfind("href=basic&amp;card=back&amp;font=2&amp;icsig=", 0), 0u) << request;
    EXPECT_NE(request.find("&amp;phone=&amp;"), std::string::npos) << request;
    EXPECT_NE(request.find("&amp;icstat=&amp;nframe=1&amp;ndelay=0&amp;backimg=home_pre_reg.png"), std::string::npos)
        << request;
    EXPECT_EQ(request.find("icbt="), std::string::npos);
    EXPECT_EQ(HOME_keypadLockShown(), 0);
}

TEST_F(Home, TheStatusBarPushesItsLineTextDownToThePromptLine)
{
    // Unregistered, the line text is blanked: what an earlier status bar left there goes.
    GUI_setHomeLineText("4001");
    std::string request;
    HOME_buildStatusRequest(request);
    EXPECT_STREQ(GUI_homeLineRecord()->text, "");
    EXPECT_EQ(GUI_homeLineRecord()->altInUse, 0);
}

TEST_F(Home, PreDialFillsTheDirectoryStoreBuffersAndTheEventGoesOn)
{
    initialise();
    LOG_resetForTest();
    offer("basic", "SET_PREDIAL", {{"phone", "5551234"}, {"name", "Ada Lovelace"}});
    EXPECT_STREQ(LOG_state.storeNumber, "5551234");
    EXPECT_STREQ(LOG_state.storeName, "Ada Lovelace");
    // Not the pending texts of a phone-service page: the next resume opens no store dialogue.
    EXPECT_STREQ(LOG_state.storedNumber, "");
    EXPECT_STREQ(LOG_state.storedName, "");
    posted();
    ASSERT_EQ(offer("basic", "APP_RESUME"), 1);
    EXPECT_FALSE(has(posted(), "target=skclog"));
    // Without a name the name buffer is emptied; without a phone nothing changes.
    offer("basic", "SET_PREDIAL", {{"phone", "42"}});
    EXPECT_STREQ(LOG_state.storeNumber, "42");
    EXPECT_STREQ(LOG_state.storeName, "");
    offer("basic", "SET_PREDIAL", {{"name", "Bob"}});
    EXPECT_STREQ(LOG_state.storeNumber, "42");
    EXPECT_STREQ(LOG_state.storeName, "");
    LOG_resetForTest();
}

/* A service stream that only receives shows the mute icon while no call is up or the call is on
 * hold: the rule sees the call state that call control keeps. */
TEST_F(Home, StatusBarSeesACallThatIsUp)
{
    ASSERT_EQ(initGSCCPVarStruct(), 1);
    struct {
        int callState;
        uint8_t streams;
        bool mute;
    } cases[] = {
        {2, MED_STREAM_UNICAST_RX, true},
        {3, MED_STREAM_UNICAST_RX, false},
        {8, MED_STREAM_UNICAST_RX, true},
        {2, MED_STREAM_UNICAST_RX | MED_STREAM_UNICAST_TX, false},
        {2, 0, false},
    };
    for (const auto &c : cases) {
        setCurrentCallState(c.callState);
        MED_setStreamFlagsForTest(c.streams);
        std::string request;
        HOME_buildStatusRequest(request);
        EXPECT_EQ(request.find("&amp;icmute=icon_mute.png&amp;") != std::string::npos, c.mute)
            << "call state " << c.callState << " streams " << int(c.streams) << ": " << request;
    }
    MED_setStreamFlagsForTest(0);
}

/* Two KEY_EXECUTE presses within a quarter second during a call in the basic view 1 open the
 * settings; an idle phone, another view or a slower second press do not. */
TEST_F(Home, TwoQuickExecutePressesDuringACallOpenTheSettings)
{
    initialise();
    ASSERT_EQ(initGSCCPVarStruct(), 1);
    auto pressTwice = [&](unsigned pauseMicros) {
        HOME_state.executeSeen = false;
        offer("basic", "KEY_EXECUTE");
        if (pauseMicros)
            usleep(pauseMicros);
        offer("basic", "KEY_EXECUTE");
        return has(posted(), "event=APP_REQUEST&target=settings&");
    };
    const int kConnected = 3;
    struct Case {
        int callState, view;
    } quiet[] = {{2, 1}, {kConnected, 0}, {kConnected, 2}};
    for (const Case &c : quiet) {
        setCurrentCallState(c.callState);
        setBasicView(c.view);
        EXPECT_FALSE(pressTwice(0)) << "call state " << c.callState << " view " << c.view;
    }
    setCurrentCallState(kConnected);
    setBasicView(1);
    EXPECT_FALSE(pressTwice(300000)) << "a quarter second or more apart";
    // The two presses themselves must land within the quarter second; a loaded machine gets a few
    // tries at that, and every try that did must open the settings.
    bool quickTried = false;
    for (int attempt = 0; attempt < 5 && !quickTried; attempt++) {
        timeval before{}, after{};
        kyru_clock_monotonic(&before);
        bool opened = pressTwice(0);
        kyru_clock_monotonic(&after);
        long elapsed = (after.tv_sec - before.tv_sec) * 1000000L + (after.tv_usec - before.tv_usec);
        if (elapsed < 200000) {
            quickTried = true;
            EXPECT_TRUE(opened) << "presses " << elapsed << " us apart";
        }
    }
    EXPECT_TRUE(quickTried);
    setCurrentCallState(2);
    setBasicView(0);
}

/* Unregistered, the model without a clock of its own has no date to show: no date form at all. */
TEST_F(Home, UnregisteredStatusBarHasADateFormOnlyWithAClock)
{
    std::string request;
    HOME_buildStatusRequest(request);
    EXPECT_EQ(request.find("&amp;tform=") != std::string::npos, bool(KYRU_MODEL_HAS_RTC)) << request;
}

/* The audio-path choice card's events are the home application's own only in the model that has the
 * card; in the other they go to call control as any soft key does. */
TEST_F(Home, PathChoiceEventsAreSoftKeysWithoutTheChoiceCard)
{
    initialise();
    for (const char *event : {"SELECT_AP", "UPDATE_AP", "CANCEL_AP"}) {
        // Taken, the event is answered here (1) and home asks for its services card again; as a
        // soft key it gets call control's answer to a name it does not know (0).
        int taken = offer("basic", event, {{"ap", "0"}});
        EXPECT_EQ(taken, KYRU_MODEL_HAS_BLUETOOTH ? 1 : 0) << event;
        bool servicesAgain = has(posted(), "card=init");
        EXPECT_EQ(servicesAgain, KYRU_MODEL_HAS_BLUETOOTH && strcmp(event, "UPDATE_AP") != 0) << event;
    }
}

TEST_F(Home, UsbPowerAloneTakesOnlyTheModelWithBluetoothToChargingMode)
{
    kyru_standin_set(KYRU_POWER_CHIP_NAME, "status", 0x9); // USB power, no charger
    kyru_standin_set(KYRU_POWER_CHIP_NAME, "charging", 0);
    std::string request;
    HOME_buildStatusRequest(request);
    EXPECT_NE(request.find("&amp;icbat=icon_acplug_nobat.png&amp;batfrm=1&amp;"), std::string::npos) << request;
    EXPECT_EQ(log.contains("USB power only, go to charging"), bool(KYRU_MODEL_USB_ONLY_CHARGING_MODE));
}

TEST_F(Home, TemplatesOfTheClockFileAreReadWithinTheirWidth)
{
    if (!KYRU_MODEL_HAS_RTC)
        GTEST_SKIP() << "no real-time clock in this model";
    write_file(test_path("/voice/validity_time"), "1\n");
    write_file(test_path("/voice/timedateformat"), std::string(40, 'H') + " " + std::string(40, 'D') + "\n");
    std::string request;
    HOME_buildStatusRequest(request);
    size_t at = request.find("&amp;tform=");
    if (at == std::string::npos)
        GTEST_SKIP() << "the clock stand-in gives no time here";
    EXPECT_EQ(request.substr(at + 11), std::string(19, 'H') + " " + std::string(19, 'D'));
}

} // namespace

namespace {

TEST_F(Home, AClockFileWithoutTwoTemplatesIsNamedAndTheDefaultsServe)
{
    if (!KYRU_MODEL_HAS_RTC)
        GTEST_SKIP() << "no real-time clock in this model";
    write_file(test_path("/voice/validity_time"), "1\n");
    write_file(test_path("/voice/timedateformat"), "onlyone\n");
    std::string request;
    HOME_buildStatusRequest(request);
    size_t at = request.find("&amp;tform=");
    if (at == std::string::npos)
        GTEST_SKIP() << "the clock stand-in gives no time here";
    EXPECT_EQ(request.substr(at + 11), "h:ia m/d/y");
    EXPECT_TRUE(log.contains("/voice/timedateformat does not hold two templates"));
}

} // namespace
