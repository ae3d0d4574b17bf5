// The Bluetooth client and screens over the manager stand-in (model with Bluetooth): the client's
// start, the scan with its filter, cap and name resolution, pairing with and without a PIN, the
// refused and abandoned pairings, connect and disconnect, unpair and rename, the switch in the
// settings, and device names from outside. The requests the client posts for the settings
// application are handed to it here as the GUI thread would.
#include "gui/apps/bluetooth_client.h"
#include "gui/apps/settings/settings.h"

#include "gui/apps/apps_seam.h"
#include "gui/apps/audio_path.h"
#include "gui/apps/config_cache.h"
#include "gui/base/strutil.h"
#include "gui/engine/engine.h"
#include "gui/engine/prompt_stack.h"
#include "gui/render/lang.h"
#include "kyru/audio.h"
#include "kyru/callctl.h"
#include "kyru/guivar.h"
#include "kyru/shstruct.h"
#include "kyru/settings_bluetooth.h"
#include "platform/io.h"
#include "platform/path.h"
#include "sim/audiosrv/audiosrv_sim.h"
#include "sim/btmgr/btmgr_sim.h"
#include "sim/cfgmgr/cfgmgr_sim.h"
#include "tests/gui/support/gui_app_start.h"
#include "tests/gui/support/gui_queue_drain.h"
#include "tests/support/test_support.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Request = std::map<std::string, std::string>;

/* Generous: the answers come at once, but tests run side by side under sanitizers. */
constexpr int kPatienceMs = 30000;
// It is kept as text because it is pasted into the simulated manager's script lines, between the
// address and the behaviour, as in "device 0x101 0x200404 accept Headset A". The scan test shows
// the client listing this value and 0x200408 while leaving out 0x002580 and 0x20020c.
constexpr const char *kHeadset = "0x200404";
/* The client's event thread may still work through the last events when the manager ends; on a
 * loaded machine under sanitizers that takes seconds. Waited for whole: what it posts after the
 * queue was emptied would stay in it. */
constexpr int kThreadEndMs = 60000;

// The client runs against simulated servers. offer() plays a key or menu pick, the client calls
// the manager, and what its event thread posts waits in the GUI queue until drain() takes it. The
// test's own thread stands in for the GUI thread, so a wait that does not drain would leave the
// posted requests unhandled and could wait for a result that depends on them.
struct Bluetooth : ::testing::Test {
    LogCapture log;
    std::vector<Request> seen;      /* every request posted, in order */
    std::vector<std::string> prompts;
    // A test that stops the manager itself and has already seen the closing line sets this to
    // false. TearDown then does not wait for a second line that would not come.
    bool subscribed = true; /* the client's event thread reads the manager that runs */
    // The queue, the shared structures and the servers stand before the engine starts, and the
    // settings application has taken its APP_INIT before the client is started. Requests the
    // client posts during its start can then be handed to an application that is ready for them.
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(openGuiQueueAndBlock());
        ASSERT_EQ(init_shstruct(KYRU_GAUDIOVAR_KEY, KYRU_GAUDIOVAR_SIZE, KYRU_GAUDIOVAR_KEY, 1, 0), 1);
        ASSERT_EQ(cfgmgr_sim_start(), 0);
        ASSERT_EQ(audiosrv_sim_start(), 0);
        ASSERT_EQ(initGSCCPVarStruct(), 1);
        ASSERT_NO_FATAL_FAILURE(loadEnglishPhrases());
        ASSERT_EQ(btmgr_sim_start(), 0);
        GUI_initEngine();
        GUI_resetPromptStack();
        SET_resetConfigCacheForTest();
        SET_resetForTest();
        AP_resetForTest();
        BTUI_resetForTest();
        SET_registerApp();
        GUI_switchApp("settings", nullptr);
        ASSERT_EQ(offer("APP_INIT"), 1);
        ASSERT_EQ(BTUI_startClient(), 0);
        // Tests rely on the gateway service running, so the wait looks at the manager's own state
        // and not just at the result of the start. It drains meanwhile, which hands on whatever
        // the start posts for the settings application.
        ASSERT_TRUE(pumpUntil([] { return btmgr_sim_state().find("service 1") != std::string::npos; }));
        // This empties the queue, but what it takes stays in seen and prompts. A test that must
        // not find the start's cards calls forget() first.
        drain();
    }
    void TearDown() override
    {
        if (HasFailure()) {
            for (const std::string &c : btmgr_sim_calls())
                fprintf(stderr, "manager: %s\n", c.c_str());
            for (const auto &l : log.lines())
                fprintf(stderr, "log: %s\n", l.text.c_str());
        }
        // The client's event thread sees the manager end and says so; it must be done before
        // what it logs to and posts to goes away.
        size_t closed = log.count("BT connection closed");
        // The closing lines were counted before this stop, so one logged earlier is not taken for
        // the one awaited: with 0 before, the loop below ends once the count is 1.
        btmgr_sim_stop();
        int64_t deadline = kyru_real_ms() + kThreadEndMs;
        while (subscribed && log.count("BT connection closed") == closed && kyru_real_ms() < deadline)
            kyru_real_sleep_usec(5000);
        // The loop also ends at its deadline, so the count is compared once more to tell a thread
        // that ended from one that is still running.
        if (subscribed && log.count("BT connection closed") == closed)
            ADD_FAILURE() << "the client's event thread did not end";
        drainGuiQueue(); // what came last is not left to the queue: its requests are freed
        SET_resetForTest();
        GUI_resetEngineForTest();
        audiosrv_sim_stop();
        cfgmgr_sim_stop();
    }

    // The result is the handler's own: 1 when it took the request. The handler runs on the calling
    // thread, so what it does directly is finished on return, while what the event thread adds has
    // to be waited for.
    static int offer(const char *event, std::vector<std::pair<std::string, std::string>> more = {})
    {
        RequestList *r = GUI_newStringList();
        GUI_listSet(r, "href", "settings");
        GUI_listSet(r, "event", event);
        // When drain() hands on a posted request it passes the whole map, so href and event are
        // set a second time here, to the values they already have.
        for (auto &[name, value] : more)
            GUI_listSet(r, name.c_str(), value.c_str());
        int rc = SET_handleEvent(r);
        // The list belongs to this function whatever the handler answered, so it is freed on both
        // results.
        GUI_freeRequestList(r);
        return rc;
    }
    /* What waits in the queue: requests are kept and those for the settings application handled
     * as the GUI thread would; prompts are kept as their texts. */
    void drain()
    {
        // The queue is emptied once, before the first item is handled. What a handler posts during
        // this loop waits for the next drain(), which is why tests wait with pumpUntil() and not
        // with a single drain.
        for (const PostedItem &p : drainGuiQueue()) {
            // The text starts at a fixed offset inside the message, so a message that ends at or
            // before that offset has none and is skipped.
            if (p.code == GUI_MSG_STATUS_PROMPT && p.text.size() > offsetof(StatusPromptMsg, text)) {
                std::string text = p.text.substr(offsetof(StatusPromptMsg, text));
                // The text ends at its first NUL. Without one, find() gives npos and the rest of
                // the message is taken.
                prompts.push_back(text.substr(0, text.find('\0')));
            }
            if (!p.request)
                continue;
            Request r;
            for (const auto &[name, value] : p.params)
                r[name] = value;
            // The copy is kept before the request is looked at further, because r["href"] below
            // adds an empty href to a request that had none, and seen must show what was posted.
            seen.push_back(r);
            // A request naming a card asks for a screen to be shown and is kept for the test to
            // look at. One with an event and no card is work for the settings application, so it
            // goes through its handler again.
            if (r.count("event") && r["href"] == "settings" && !r.count("card"))
                offer(r["event"].c_str(), {r.begin(), r.end()});
        }
    }
    // The condition is checked after each drain, so it may depend on requests that were handled
    // just before. A false result means the time ran out, and the caller has to assert on it.
    bool pumpUntil(const std::function<bool()> &done)
    {
        int64_t deadline = kyru_real_ms() + kPatienceMs;
        while (kyru_real_ms() < deadline) {
            drain();
            if (done())
                return true;
            kyru_real_sleep_usec(5000);
        }
        // The condition may have come true during the last sleep, so one more round is made before
        // giving up.
        drain();
        return done();
    }
    /* The last card of that name posted so far (what waits in the queue is taken first). */
    const Request *lastCard(const std::string &name)
    {
        drain();
        // Searching from the end finds the newest card when one was posted several times. The
        // pointer leads into seen, so it holds until another request is added or forget() is
        // called; a test that posts more has to look the card up again.
        for (auto it = seen.rbegin(); it != seen.rend(); ++it)
            if (it->count("card") && it->at("card") == name)
                return &*it;
        return nullptr;
    }
    // A card posted since the last forget() satisfies this at once. To wait for a new one of the
    // same name, call forget() before the request that raises it.
    bool waitCard(const std::string &name)
    {
        return pumpUntil([this, &name] { return lastCard(name) != nullptr; });
    }
    // The manager's list of calls is not cleared by forget(), so a call from an earlier step
    // counts as well. A prefix that goes on to " -> 0" also requires the manager's answer to have
    // been 0.
    bool waitCall(const std::string &prefix)
    {
        return pumpUntil([&prefix] {
            auto calls = btmgr_sim_calls();
            return std::any_of(calls.begin(), calls.end(), [&](const std::string &c) { return c.rfind(prefix, 0) == 0; });
        });
    }
    // The prefix has to stand at the start of the line, so "pair 0x101" does not count an "unpair
    // 0x101", and "start 0x400200" does not count a "start_service". A shorter prefix covers more:
    // "pin_code_req" counts replies and refusals alike.
    static int callCount(const std::string &prefix)
    {
        auto calls = btmgr_sim_calls();
        return int(std::count_if(calls.begin(), calls.end(), [&](const std::string &c) { return c.rfind(prefix, 0) == 0; }));
    }
    // A prompt can be in either of two places: taken from the queue by drain() and kept in
    // prompts, or already on the engine's prompt stack. Both are searched, so a test need not know
    // which way it came.
    bool prompted(const std::string &text)
    {
        drain();
        if (std::find(prompts.begin(), prompts.end(), text) != prompts.end())
            return true;
        for (int i = 0; i < GUI_promptCount(); i++) {
            const StatusPromptMsg *p = GUI_promptAt(i);
            // The length is bounded by the field, so a text that fills it without a terminator is
            // still read within its limits.
            if (p && std::string(p->text, strnlen(p->text, sizeof p->text)) == text)
                return true;
        }
        return false;
    }
    // The marker keeps a missing parameter apart from an empty one: "ic" of the scan list is
    // expected to be empty, "ic0" of the device list to be absent. A null request gives the marker
    // too, so a missing card fails a comparison instead of crashing the test.
    static std::string at(const Request *r, const std::string &name)
    {
        return r && r->count(name) ? r->at(name) : std::string("<absent>");
    }
    // This clears just what the fixture has collected. Requests still in the queue turn up at the
    // next drain(), and the log, the manager's calls and the engine's prompt stack keep their
    // contents.
    void forget() { seen.clear(), prompts.clear(); }
    /* A scan run to its end, with the scan list shown. */
    void scan()
    {
        // Without this, the key card of an earlier scan would satisfy the last wait below before
        // the new scan had shown anything.
        forget();
        ASSERT_EQ(offer("BT_SCAN", {{"start", "1"}}), 1);
        ASSERT_TRUE(pumpUntil([] { return !BTUI_client.scanning; }));
        ASSERT_TRUE(waitCard("pairkeys") || waitCard("rescankeys"));
    }
    /* Pairs a device found by the scan and waits for the device list. */
    void pairFound(const char *id, const char *name)
    {
        scan();
        // The scan's cards are dropped, so that the device list awaited below is one posted after
        // the pairing was asked for.
        forget();
        ASSERT_EQ(offer("PAIR", {{"dev", id}, {"name", name}}), 1);
        ASSERT_TRUE(waitCard("DEVLIST_MENU"));
    }
};

TEST_F(Bluetooth, TheClientStartsBluetoothAndItsGatewayServiceAndLeavesNoMarker)
{
    EXPECT_EQ(BTUI_clientStatus(), BTUI_RUNNING);
    EXPECT_EQ(callCount("client_init \"HX-WexaR\""), 1);
    EXPECT_EQ(callCount("start 0x400200 0x2 \"HX-WexaR\""), 1);
    // The expected line ends in the manager's answer, so a service start that was refused would
    // not be counted.
    EXPECT_EQ(callCount("start_service 0x111f 0x1 \"Handsfree AG\" \"Varnu HX-WexaR Handsfree Audio Gateway\" -> 0"), 1);
    // An access() result of -1 means that the marker file is not there. The next test shows why
    // that matters: a marker still present makes the following start skip the client.
    EXPECT_EQ(access(kyru_path("/var/tmp/gui-no-bt").c_str(), F_OK), -1);
    EXPECT_TRUE(log.contains("BT ev: start 0"));
}

TEST_F(Bluetooth, AMarkerLeftByACrashedStartSkipsTheClient)
{
    // SetUp has already started the client, so its state is put back first; otherwise this would
    // not be a fresh start.
    BTUI_resetForTest();
    write_file(kyru_path("/var/tmp/gui-no-bt"), "");
    // The start in SetUp already made one such call, so the test compares with this count and not
    // with 0.
    int inits = callCount("client_init");
    // A skipped start answers 0 just as a successful one does. The status and the unchanged number
    // of client_init calls tell them apart.
    EXPECT_EQ(BTUI_startClient(), 0);
    EXPECT_EQ(BTUI_clientStatus(), BTUI_SKIPPED);
    EXPECT_EQ(callCount("client_init"), inits);
    EXPECT_TRUE(log.contains("BT client_init: prev. failure"));
}

TEST_F(Bluetooth, TheScanListsHeadsetsWithTheirNamesAndLeavesOtherDevicesOut)
{
    // Each script line gives address, class, behaviour and then the name up to the end of the
    // line. The device marked "+noname" is the one whose name the client has to ask for, which the
    // call to request_device_name below confirms.
    ASSERT_EQ(btmgr_sim_run(std::string("device 0x101 ") + kHeadset + " accept Headset A\n"
                            "device 0x102 0x200408 accept+noname Hands-free B\n"
                            "device 0x103 0x002580 accept Mouse\n"
                            "device 0x104 0x20020c accept Phone\n"),
              0);
    scan();
    const Request *list = lastCard("SCAN_MENU");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(at(list, "n0"), "Headset A");
    EXPECT_EQ(at(list, "id0"), "0x00000101");
    EXPECT_EQ(at(list, "n1"), "Hands-free B") << "its name was asked for";
    // Two devices fill rows 0 and 1, so h2 marks the first row without a device. The list of
    // paired devices marks its empty rows in the same way.
    EXPECT_EQ(at(list, "h2"), "1");
    EXPECT_EQ(at(list, "pro"), "Devices found: 2");
    EXPECT_EQ(at(list, "ic"), "");
    EXPECT_EQ(callCount("request_device_name 0x102"), 1);
    EXPECT_TRUE(log.contains("BT: not supported"));
    EXPECT_TRUE(log.contains("BT: all names resolved"));
    EXPECT_NE(lastCard("pairkeys"), nullptr);
}

TEST_F(Bluetooth, TheTwentyFirstDeviceIsNotListed)
{
    std::string lines;
    // Twenty-two devices go past the limit of twenty by more than one. The addresses are written
    // in decimal here, from 513 to 534, so the script has to take both notations. Rows count from
    // 0, so the twentieth headset is n19 and n20 has to be absent.
    for (int i = 1; i <= 22; i++)
        lines += "device " + std::to_string(0x200 + i) + " " + kHeadset + " accept Headset " + std::to_string(i) + "\n";
    ASSERT_EQ(btmgr_sim_run(lines), 0);
    scan();
    const Request *list = lastCard("SCAN_MENU");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(at(list, "n19"), "Headset 20");
    EXPECT_EQ(at(list, "n20"), "<absent>");
    EXPECT_EQ(at(list, "pro"), "Devices found: 20");
    EXPECT_TRUE(log.contains("BT: too many devices"));
}

TEST_F(Bluetooth, NamesFromOutsideAreCutMadeSafeAndCannotAddParameters)
{
    std::string longName(120, 'L');
    // The name mixes bytes above 0x7f, a control byte, markup and an escaped ampersand followed by
    // "x=1". If the ampersand were decoded and left in the request, "x" would become a parameter
    // of its own.
    std::string bad = "Bad\xff\xfe\x01<b>&amp;x=1";
    ASSERT_EQ(btmgr_sim_run(std::string("device 0x101 ") + kHeadset + " accept " + longName + "\n" +
                            "device 0x102 " + kHeadset + " accept " + bad + "\n"),
              0);
    scan();
    const Request *list = lastCard("SCAN_MENU");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(at(list, "n0"), longName.substr(0, BTUI_SHOWN_NAME_BYTES));
    std::string shown = at(list, "n1");
    EXPECT_EQ(shown.find('&'), std::string::npos) << shown;
    EXPECT_EQ(shown.find('<'), std::string::npos) << shown;
    EXPECT_EQ(shown.find('\x01'), std::string::npos) << shown;
    // The two high bytes are expected to pass unchanged, so the cleaning must not drop everything
    // outside ASCII.
    EXPECT_EQ(shown.substr(0, 5), "Bad\xff\xfe");
    EXPECT_EQ(list->count("x"), 0u);
}

TEST_F(Bluetooth, PairingWithoutAPinConnectsAndTakesTheAudioPath)
{
    ASSERT_EQ(btmgr_sim_run(std::string("device 0x101 ") + kHeadset + " accept Headset A\n"), 0);
    pairFound("0x101", "Headset A");
    EXPECT_EQ(at(lastCard("DEVLIST_MENU"), "n0"), "Headset A");
    EXPECT_TRUE(prompted("Headset A Paired"));
    // The link is made after the pairing is reported, so each stage gets its own wait: the call to
    // the manager, the client's connected device, the audio path and at last the prompt.
    ASSERT_TRUE(waitCall("create_service_link 0x101 0x111e -> 0"));
    ASSERT_TRUE(pumpUntil([] { return BTUI_deviceConnected() != 0; }));
    EXPECT_EQ(BTUI_client.connectedDevice.load(), 0x101u);
    EXPECT_TRUE(pumpUntil([] { return audiosrv_sim_path() == AUDIO_PATH_BLUETOOTH; }));
    ASSERT_TRUE(pumpUntil([this] { return prompted("Headset A connected!"); }));
    // The short prefix counts PIN replies and refusals together, so 0 shows that no PIN exchange
    // took place.
    EXPECT_EQ(callCount("pin_code_req"), 0);
}

TEST_F(Bluetooth, APinRequestTriesBothDefaultPinsThenAsksTheUser)
{
    ASSERT_EQ(btmgr_sim_run(std::string("device 0x102 ") + kHeadset + " pin:2468 Pin Set\n"), 0);
    scan();
    forget();
    ASSERT_EQ(offer("PAIR", {{"dev", "0x102"}, {"name", "Pin Set"}}), 1);
    ASSERT_TRUE(waitCard("PASSKEY"));
    EXPECT_EQ(at(lastCard("PASSKEY"), "name"), "Pin Set");
    // Each default PIN is expected exactly once. The device wants 2468, so both fail and the
    // PASSKEY card comes up for the user.
    EXPECT_EQ(callCount("pin_code_req_reply 0x102 \"8316\""), 1);
    EXPECT_EQ(callCount("pin_code_req_reply 0x102 \"9427\""), 1);
    forget();
    ASSERT_EQ(offer("SUBMIT_KEY", {{"key", "2468"}}), 1);
    ASSERT_TRUE(waitCard("DEVLIST_MENU"));
    EXPECT_EQ(at(lastCard("DEVLIST_MENU"), "n0"), "Pin Set");
    EXPECT_EQ(callCount("pin_code_req_reply 0x102 \"2468\""), 1);
}

TEST_F(Bluetooth, ARefusedPairingShowsItsCardAfterTheRetries)
{
    ASSERT_EQ(btmgr_sim_run(std::string("device 0x103 ") + kHeadset + " refuse Stubborn\n"), 0);
    scan();
    forget();
    ASSERT_EQ(offer("PAIR", {{"dev", "0x103"}, {"name", "Stubborn"}}), 1);
    ASSERT_TRUE(waitCard("PAIRFAIL"));
    EXPECT_EQ(at(lastCard("PAIRFAIL"), "name"), "Stubborn");
    // The constant is the number of pair calls altogether, the first one included.
    EXPECT_EQ(callCount("pair 0x103"), BTUI_PAIR_RETRIES);
    // With the pending device back at 0, the client no longer counts a pairing as under way.
    EXPECT_EQ(BTUI_client.pendingDevice.load(), 0u);
}

TEST_F(Bluetooth, LeavingThePinEntryRefusesTheRequestWithoutAPinOfOurOwn)
{
    ASSERT_EQ(btmgr_sim_run(std::string("device 0x102 ") + kHeadset + " pin:2468 Pin Set\n"), 0);
    scan();
    ASSERT_EQ(offer("PAIR", {{"dev", "0x102"}, {"name", "Pin Set"}}), 1);
    ASSERT_TRUE(waitCard("PASSKEY"));
    forget();
    ASSERT_EQ(offer("CANCEL_KEY"), 1);
    ASSERT_TRUE(waitCall("pin_code_req_neg_reply 0x102"));
    // forget() came after the PIN card, so this scan list was posted by the cancelling and is not
    // the one from the scan.
    EXPECT_NE(lastCard("SCAN_MENU"), nullptr);
    EXPECT_EQ(callCount("pin_code_req_reply 0x102 \"71550148\""), 0);
    EXPECT_EQ(BTUI_client.pendingDevice.load(), 0u);
    // An empty PIN is refused the same way.
    forget();
    // The same device can be paired again at once because the cancelling cleared the pending
    // device.
    ASSERT_EQ(offer("PAIR", {{"dev", "0x102"}, {"name", "Pin Set"}}), 1);
    ASSERT_TRUE(waitCard("PASSKEY"));
    ASSERT_EQ(offer("SUBMIT_KEY", {{"key", ""}}), 1);
    ASSERT_TRUE(waitCard("PAIRFAIL"));
    // One refusal comes from the cancel key and one from the empty PIN, which makes two.
    EXPECT_EQ(callCount("pin_code_req_neg_reply 0x102"), 2);
}

TEST_F(Bluetooth, ADeviceThatVanishesMidPairingShowsTheFailure)
{
    ASSERT_EQ(btmgr_sim_run(std::string("device 0x104 ") + kHeadset + " silent Ghost\n"), 0);
    scan();
    ASSERT_EQ(offer("PAIR", {{"dev", "0x104"}, {"name", "Ghost"}}), 1);
    // The device must vanish while the pairing is under way, so the test waits for the card shown
    // during pairing before it sends "vanish".
    ASSERT_TRUE(waitCard("pairingkeys"));
    forget();
    ASSERT_EQ(btmgr_sim_run("vanish 0x104"), 0);
    ASSERT_TRUE(waitCard("PAIRFAIL"));
    EXPECT_EQ(at(lastCard("PAIRFAIL"), "name"), "Ghost");
}

TEST_F(Bluetooth, AManagerThatNeverCallsBackLeavesThePairingToTheCancelKey)
{
    ASSERT_EQ(btmgr_sim_run(std::string("device 0x104 ") + kHeadset + " accept Quiet\n"), 0);
    scan();
    // The events are muted after the scan, since the scan needs them to come to its end.
    ASSERT_EQ(btmgr_sim_run("mute on"), 0);
    int64_t before = kyru_real_ms();
    ASSERT_EQ(offer("PAIR", {{"dev", "0x104"}, {"name", "Quiet"}}), 1);
    // This request comes while the first pairing is still pending. It is answered with 1, but the
    // prompt expected next names the first device, "Quiet", and not "Other".
    ASSERT_EQ(offer("PAIR", {{"dev", "0x101"}, {"name", "Other"}}), 1);
    EXPECT_TRUE(prompted("Pairing Quiet"));
    ASSERT_EQ(offer("CANCEL_PAIR"), 1);
    // The limit covers all three requests together. It is far above what they need, yet a wait for
    // the muted event would go past it.
    EXPECT_LT(kyru_real_ms() - before, 8000) << "the GUI thread never waits for an event";
    EXPECT_EQ(SET_state.screen.load(), SET_SCREEN_BT_SCAN);
    EXPECT_EQ(BTUI_client.pendingDevice.load(), 0u);
}

TEST_F(Bluetooth, AManagerThatIsGoneFailsItsCallsAtOnce)
{
    btmgr_sim_stop();
    // The closing line has to be seen before subscribed is set to false, because TearDown then no
    // longer checks that the event thread has ended.
    ASSERT_TRUE(pumpUntil([this] { return log.contains("BT connection closed"); }));
    subscribed = false;
    int64_t before = kyru_real_ms();
    EXPECT_EQ(offer("BT_SCAN", {{"start", "1"}}), 1);
    EXPECT_TRUE(prompted("Bluetooth Not Ready"));
    EXPECT_EQ(BTUI_stop(), 1) << "a manager not running needs no stop";
    EXPECT_LT(kyru_real_ms() - before, 8000);
    ASSERT_EQ(btmgr_sim_start(), 0); // for the tear-down
}

TEST_F(Bluetooth, TenPairedDevicesRefuseAnEleventh)
{
    std::string lines;
    for (int i = 1; i <= 11; i++)
        lines += "device " + std::to_string(0x300 + i) + " " + kHeadset + " accept H" + std::to_string(i) + "\n";
    ASSERT_EQ(btmgr_sim_run(lines), 0);
    // The devices are paired through the library and not through the settings screen, which fills
    // the list of ten without any cards or prompts.
    for (int i = 1; i <= 10; i++)
        ASSERT_EQ(bt_pair(uint32_t(0x300 + i)), BT_OK);
    int pairs = callCount("pair 0x30b");
    EXPECT_EQ(offer("PAIR", {{"dev", "0x30b"}, {"name", "H11"}}), 1);
    EXPECT_TRUE(prompted("Exceed Maximum Devices"));
    // The eleventh address is 0x300 + 11 = 0x30b. The unchanged count shows that the limit is
    // applied before the manager is called.
    EXPECT_EQ(callCount("pair 0x30b"), pairs);
}

TEST_F(Bluetooth, TheDeviceListWaitsOutABusyDatabaseAndMarksTheLinkedDevice)
{
    ASSERT_EQ(btmgr_sim_run(std::string("device 0x101 ") + kHeadset + " accept Headset A\n"
                            "device 0x105 " + kHeadset + " accept Headset B\n"),
              0);
    ASSERT_EQ(bt_pair(0x101), BT_OK);
    ASSERT_EQ(bt_pair(0x105), BT_OK);
    // The script's second line makes the database answer "again" to the next two queries, so the
    // list can be built just by asking once more; the log line below shows that this happened.
    ASSERT_EQ(btmgr_sim_run("connect 0x105\nagain 2"), 0);
    ASSERT_TRUE(pumpUntil([] { return BTUI_deviceConnected() != 0; }));
    forget();
    ASSERT_EQ(offer("BT_DEVLIST"), 1);
    const Request *list = lastCard("DEVLIST_MENU");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(at(list, "n0"), "Headset A");
    EXPECT_EQ(at(list, "dev1"), "Headset B");
    EXPECT_EQ(at(list, "ic1"), "icon_primary.png");
    EXPECT_EQ(at(list, "ic0"), "<absent>");
    EXPECT_EQ(at(list, "h2"), "1");
    // Two devices leave rows 2 to 9 empty, so both the first and the last of them are checked.
    EXPECT_EQ(at(list, "h9"), "1");
    EXPECT_TRUE(log.contains("BT find paired: again"));
    EXPECT_NE(lastCard("devscankeys"), nullptr);
    // The highlight chooses the keys: the linked device offers Disconnect, another Connect.
    forget();
    ASSERT_EQ(offer("SEL_DEV", {{"dev", "0x00000105"}, {"name", "Headset B"}}), 1);
    // A key's h parameter hides it: hc set means no Connect for the linked device, and the absent
    // hd leaves Disconnect in place. For the other device hd is set instead.
    EXPECT_EQ(at(lastCard("devscankeys"), "hc"), "1");
    EXPECT_EQ(at(lastCard("devscankeys"), "hd"), "<absent>");
    forget();
    ASSERT_EQ(offer("SEL_DEV", {{"dev", "0x00000101"}, {"name", "Headset A"}}), 1);
    EXPECT_EQ(at(lastCard("devscankeys"), "hd"), "1");
}

TEST_F(Bluetooth, DisconnectByTheUserIsRememberedAndNotReconnected)
{
    ASSERT_EQ(btmgr_sim_run(std::string("device 0x101 ") + kHeadset + " accept Headset A\n"), 0);
    ASSERT_EQ(bt_pair(0x101), BT_OK);
    ASSERT_EQ(btmgr_sim_run("connect 0x101"), 0);
    ASSERT_TRUE(pumpUntil([] { return BTUI_deviceConnected() != 0; }));
    ASSERT_EQ(offer("BT_DEVLIST"), 1);
    // The event is UNPAIR for all three operations of this list. With conn 0 and no action it ends
    // the link, while action chooses between unpairing and renaming.
    ASSERT_EQ(offer("UNPAIR", {{"dev", "0x00000101"}, {"name", "Headset A"}, {"conn", "0"}}), 1);
    ASSERT_TRUE(pumpUntil([] { return BTUI_deviceConnected() == 0; }));
    // The setting is polled because the link's end and the storing of the user's choice are
    // separate steps, and the first may be visible before the second.
    ASSERT_TRUE(pumpUntil([] {
        BluetoothSettings bt{};
        return getBluetoothSettings(&bt) == 1 && bt.userDisconnected == 1;
    }));
    EXPECT_TRUE(log.contains("disconnected, user 1"));
    EXPECT_TRUE(pumpUntil([] { return audiosrv_sim_path() != AUDIO_PATH_BLUETOOTH; }));
    // The next start of the gateway service does not link the device again.
    int links = callCount("create_service_link");
    // Starting the service is the moment when a known device would be linked again. The count of
    // link calls was taken just before, so any new attempt would show.
    BTUI_startHandsfreeService();
    EXPECT_TRUE(log.contains("BT: no auto connect"));
    EXPECT_EQ(callCount("create_service_link"), links);
}

TEST_F(Bluetooth, UnpairAsksThenUnpairsTheLinkedDevice)
{
    ASSERT_EQ(btmgr_sim_run(std::string("device 0x101 ") + kHeadset + " accept Headset A\n"), 0);
    ASSERT_EQ(bt_pair(0x101), BT_OK);
    ASSERT_EQ(btmgr_sim_run("connect 0x101"), 0);
    ASSERT_TRUE(pumpUntil([] { return BTUI_deviceConnected() != 0; }));
    ASSERT_EQ(offer("BT_DEVLIST"), 1);
    forget();
    // This step just brings up the question. The device is remembered from here, since the
    // confirmation below carries no address.
    ASSERT_EQ(offer("UNPAIR", {{"dev", "0x00000101"}, {"name", "Headset A"}, {"action", "unpair"}}), 1);
    EXPECT_EQ(at(lastCard("unpairConf"), "pro"), "Unpair Headset A?");
    forget();
    ASSERT_EQ(offer("CONF_UNPAIR", {{"ans", "YES"}}), 1);
    ASSERT_TRUE(waitCard("devemptykeys"));
    // A mark on row 0 means that not even the first row holds a device, so the list is empty.
    EXPECT_EQ(at(lastCard("DEVLIST_MENU"), "h0"), "1");
    EXPECT_EQ(BTUI_deviceConnected(), 0);
    EXPECT_EQ(callCount("unpair 0x101 -> 0"), 1);
    ASSERT_TRUE(pumpUntil([this] { return prompted("Headset A Unpaired"); }));
}

TEST_F(Bluetooth, RenameGivesTheDeviceTheNameTheListShows)
{
    ASSERT_EQ(btmgr_sim_run(std::string("device 0x101 ") + kHeadset + " accept Headset A\n"), 0);
    ASSERT_EQ(bt_pair(0x101), BT_OK);
    ASSERT_EQ(offer("BT_DEVLIST"), 1);
    forget();
    ASSERT_EQ(offer("UNPAIR", {{"dev", "0x00000101"}, {"name", "Headset A"}, {"action", "rename"}}), 1);
    EXPECT_EQ(at(lastCard("rename"), "name"), "Headset A");
    forget();
    ASSERT_EQ(offer("SUBMIT_NAME", {{"newname", "Car & Kit"}}), 1);
    EXPECT_EQ(callCount("set_friendly_name 0x101 \"Car & Kit\" -> 0"), 1);
    std::string shown = at(lastCard("DEVLIST_MENU"), "n0");
    // "Car & Kit" has nine bytes, and so has the shown form: the ampersand is replaced by a single
    // byte, while the manager was given the name as typed.
    EXPECT_EQ(shown.size(), 9u);
    EXPECT_EQ(shown.find('&'), std::string::npos);
    forget();
    // No device is named this time, so the rename applies to the one chosen before. The cancelled
    // entry must leave the count of name calls at 1.
    ASSERT_EQ(offer("UNPAIR", {{"action", "rename"}}), 1);
    ASSERT_EQ(offer("SUBMIT_NAME", {{"newname", "Other"}, {"cancel", "1"}}), 1);
    EXPECT_EQ(callCount("set_friendly_name"), 1);
}

TEST_F(Bluetooth, ANameComesBackFromItsCardAsTheDeviceGaveIt)
{
    // The cards carry names escaped; the requests their items raise bring them back so.
    const std::string name = "A&B <i>";
    // Two devices share the awkward name, one refusing and one accepting, so a single scan serves
    // both the failure card and the unpair and rename cards.
    ASSERT_EQ(btmgr_sim_run(std::string("device 0x103 ") + kHeadset + " refuse " + name + "\n" + "device 0x104 " +
                            kHeadset + " accept " + name + "\n"),
              0);
    scan();
    std::string listed = at(lastCard("SCAN_MENU"), "n0");
    EXPECT_EQ(listed, GUI_escapeValue(name));
    forget();
    ASSERT_EQ(offer("PAIR", {{"dev", "0x103"}, {"name", listed}}), 1);
    ASSERT_TRUE(waitCard("PAIRFAIL"));
    EXPECT_EQ(at(lastCard("PAIRFAIL"), "name"), listed) << "escaped once, not mangled";
    ASSERT_EQ(bt_pair(0x104), BT_OK);
    ASSERT_TRUE(pumpUntil([] { return btmgr_sim_state().find("device 0x104 paired=1") != std::string::npos; }));
    ASSERT_EQ(offer("BT_DEVLIST"), 1);
    forget();
    ASSERT_EQ(offer("UNPAIR", {{"dev", "0x00000104"}, {"name", listed}, {"action", "unpair"}}), 1);
    // The whole question is expected to be escaped once. A name escaped on its own and again with
    // the question would not match.
    EXPECT_EQ(at(lastCard("unpairConf"), "pro"), GUI_escapeValue("Unpair " + name + "?"));
    ASSERT_EQ(offer("UNPAIR", {{"dev", "0x00000104"}, {"name", listed}, {"action", "rename"}}), 1);
    EXPECT_EQ(at(lastCard("rename"), "name"), listed);
    // The field starts from the escaped name: kept as it is, the device is given the name it had.
    ASSERT_EQ(offer("SUBMIT_NAME", {{"newname", listed}}), 1);
    EXPECT_EQ(callCount("set_friendly_name 0x104 \"A&B <i>\" -> 0"), 1);
}

TEST_F(Bluetooth, TheSwitchOffStopsBluetoothAndOnStartsItAgain)
{
    // The stop's event is held back, so that the switch meets the operation under way.
    ASSERT_EQ(btmgr_sim_run("mute on"), 0);
    SET_cache.bluetooth.enabled = 0;
    SET_commitBtEnable();
    EXPECT_EQ(callCount("stop_service 0x111f -> 0"), 1);
    EXPECT_EQ(callCount("stop 0x7a120 -> 0"), 1);
    EXPECT_NE(btmgr_sim_state().find("running 0"), std::string::npos);
    BluetoothSettings bt{};
    ASSERT_EQ(getBluetoothSettings(&bt), 1);
    EXPECT_EQ(bt.enabled & 0xFF, 0);
    // The manager has stopped but its event has not arrived, so the client still counts the
    // operation as under way and has to refuse the next change.
    EXPECT_EQ(BTUI_client.busy.load(), 1);
    SET_cache.bluetooth.enabled = 1;
    SET_commitBtEnable();
    EXPECT_TRUE(prompted("Bluetooth Not Ready"));
    EXPECT_EQ(callCount("start 0x400200"), 1) << "only the start-up's";
    // The stop's event as the library hands it on, then the switch moves again.
    ASSERT_EQ(btmgr_sim_run("mute off"), 0);
    // The record is zeroed apart from its event code and handed straight to the client, which ends
    // the operation without relying on the muted event.
    BtEventRecord stopped{};
    stopped.event = BT_EV_STOPPED;
    BTUI_onBluetoothEvent(&stopped);
    EXPECT_EQ(BTUI_client.busy.load(), 0);
    SET_cache.bluetooth.enabled = 1;
    SET_commitBtEnable();
    // The state text has "running" and "service" on neighbouring lines, so this one search
    // requires both to be 1.
    ASSERT_TRUE(pumpUntil([] { return btmgr_sim_state().find("running 1\nservice 1") != std::string::npos; }));
    ASSERT_EQ(getBluetoothSettings(&bt), 1);
    EXPECT_EQ(bt.enabled & 0xFF, 1);
}

TEST_F(Bluetooth, EachStartAndStopEndsBusyWhetherItsEventOrItsAnswerComesFirst)
{
    // The manager sends the event before it answers: either may reach the client first.
    ASSERT_TRUE(pumpUntil([this] { return log.contains("BT ev: start 0"); }));
    EXPECT_EQ(BTUI_client.busy.load(), 0);
    for (int round = 0; round < 5; round++) {
        SCOPED_TRACE(round);
        // SetUp leaves Bluetooth on, so each round goes off first and then on. Five rounds give
        // ten operations and ten chances for the two orders to occur.
        for (int on : {0, 1}) {
            const char *event = on ? "BT ev: start 0" : "BT ev: stop 0";
            // The log keeps the lines of earlier rounds, so the wait has to be for a count above
            // this one.
            size_t before = log.count(event);
            SET_cache.bluetooth.enabled = on;
            SET_commitBtEnable();
            ASSERT_TRUE(pumpUntil([&] { return log.count(event) > before; }));
            EXPECT_EQ(BTUI_client.busy.load(), 0) << "the switch would refuse every change from now on";
        }
    }
}

TEST_F(Bluetooth, TheHeadsetButtonAnswersOnlyAfterTheFirstSecondsOfTheLink)
{
    ASSERT_EQ(btmgr_sim_run(std::string("device 0x101 ") + kHeadset + " accept Headset A\n"), 0);
    ASSERT_EQ(bt_pair(0x101), BT_OK);
    ASSERT_EQ(btmgr_sim_run("connect 0x101"), 0);
    ASSERT_TRUE(pumpUntil([] { return BTUI_deviceConnected() != 0; }));
    ASSERT_EQ(btmgr_sim_run("button 0x101"), 0);
    ASSERT_TRUE(pumpUntil([this] { return log.contains("BT: ignore button"); }));
    // Moving the link's start back ten seconds makes it older without a real wait, so the test
    // does not have to sleep through the period in which buttons are ignored.
    BTUI_client.connectSecond = BTUI_client.connectSecond.load() - 10; // the link is older now
    ASSERT_EQ(btmgr_sim_run("button 0x101"), 0);
    // The line is logged for both presses, the ignored one included, so a count of 2 shows that
    // the second press has been handled. The count of ignored presses can then be checked without
    // another wait.
    ASSERT_TRUE(pumpUntil([this] { return log.count("BT: enable Sniff mode on button press") == 2; }));
    EXPECT_EQ(log.count("BT: ignore button"), 1u);
}

TEST_F(Bluetooth, TheHeadsetsVolumeKeysReachTheClient)
{
    ASSERT_EQ(btmgr_sim_run(std::string("device 0x101 ") + kHeadset + " accept Headset A\n"), 0);
    ASSERT_EQ(bt_pair(0x101), BT_OK);
    // The script runs its lines in order over one link, so the key presses follow the connecting.
    ASSERT_EQ(btmgr_sim_run("connect 0x101\nvol 0x101 up\nvol 0x101 up\nmic 0x101 down"), 0);
    ASSERT_TRUE(pumpUntil([this] { return log.contains("BT ev: Speaker Vol dev=0x00000101 10"); }));
    ASSERT_TRUE(pumpUntil([this] { return log.contains("BT ev: MIC Vol dev=0x00000101 7"); }));
}

TEST_F(Bluetooth, LeavingTheApplicationStopsTheInquiryAndForgetsThePairing)
{
    ASSERT_EQ(btmgr_sim_run(std::string("device 0x102 ") + kHeadset + " pin:2468 Pin Set\n"), 0);
    scan();
    ASSERT_EQ(offer("PAIR", {{"dev", "0x102"}, {"name", "Pin Set"}}), 1);
    ASSERT_TRUE(waitCard("PASSKEY"));
    // Leaving during the PIN entry has to answer the open request. The refusal is expected as soon
    // as the handler returns, so there is no wait.
    ASSERT_EQ(offer("APP_EXIT"), 1);
    EXPECT_EQ(callCount("pin_code_req_neg_reply 0x102"), 1);
    EXPECT_EQ(BTUI_client.pendingDevice.load(), 0u);
    EXPECT_EQ(callCount("pin_code_req_reply 0x102 \"71550148\""), 0);
}

} // namespace
