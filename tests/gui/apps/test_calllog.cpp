// The call-log application: its life cycle, the line choice and call-list requests it posts from
// the call lists, what it does with a picked entry and the directories menu it builds.
#include "gui/apps/calllog.h"
#include "gui/apps/menu_pos.h"
#include "gui/base/reqlist.h"
#include "kyru/settings.h"
#include "tests/gui/support/gui_app_start.h"
#include "tests/gui/support/call_control_requests.h"
#include "tests/gui/support/gui_queue_drain.h"
#include "gui/apps/home.h"
#include "gui/engine/engine.h"
#include "gui/render/lang.h"
#include "gui/runtime/gui_queue.h"
#include "kyru/callctl.h"
#include "kyru/calllog.h"
#include "kyru/guivar.h"
#include "kyru/shstruct.h"
#include "platform/field.h"
#include "platform/path.h"
#include "tests/support/test_support.h"
#include "tests/gui/support/engine_hooks.h"

#include <gtest/gtest.h>
#include <map>
#include <unistd.h>
#include <memory>
#include <string>
#include <vector>

namespace {

using Request = std::map<std::string, std::string>;

/* Request codes of call control's GUI events. */
constexpr int kCidReceived = 21, kEditDial = 41, kRedial = 53, kClearNewMissed = 96, kHeadHook = 105,
              kRequestBlf = 119, kBlfCancel = 120;

// Two outputs are watched here: requests posted to the GUI queue, read by posted(), and events
// sent to call control, read from its FIFO. The lists themselves live in the shared call-log
// store, so SetUp clears them and each test adds the calls it needs.
struct CallLog : ::testing::Test {
    LogCapture log;
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(openGuiQueueAndBlock());
        // The English phrases, as the gui has them once its language is loaded.
        ASSERT_NO_FATAL_FAILURE(loadEnglishPhrases());
        ASSERT_EQ(initGSCCPVarStruct(), 1);
        // The test holds call control's end of the FIFO. It is created before the application
        // starts, so that what the application sends has somewhere to go and can be read back.
        callControl = fifoCreate("/var/tmp/skcpque");
        ASSERT_GE(callControl, 0);
        for (int list = 0; list < KYRU_CID_LISTS; list++)
            SIG3GUI_clearCidList(list);
        registerEngineHooks();
        GUI_initEngine();
        LOG_resetForTest();
        LOG_registerApp();
        GUI_switchApp("skclog", nullptr);
        // Switching to the application may post requests of its own, and these are dropped so that
        // tests start with an empty queue.
        posted();
    }
    void TearDown() override
    {
        LOG_resetForTest();
        fifoClose(callControl);
        fifoDelete("/var/tmp/skcpque");
    }

    /* The requests waiting in the queue, each as its parameters. */
    static std::vector<Request> posted() { return drainPostedRequests(); }
    static int offer(const char *event, const RequestParams &more = {}, const char *href = "skclog")
    {
        return offerRequest(LOG_handleEvent, href, event, more);
    }
    // It opens the application and discards both the cards and the call control events of the
    // opening. A test that checks the opening itself calls offer("APP_INIT") instead.
    void start()
    {
        ASSERT_EQ(offer("APP_INIT"), 1);
        posted();
        forget();
    }
    // The pointer leads into the vector passed in. With card(posted(), ...) it holds to the end of
    // that expression, so a test that needs it longer keeps the vector in a variable first.
    static const Request *card(const std::vector<Request> &requests, const std::string &name)
    {
        return requestNamingCard(requests, name);
    }
    static std::string at(const Request *r, const std::string &name) { return paramOf(r, name); }
    /* Call control's requests (GUI events): code and argument byte, as its FIFO carries them. */
    int callControl = -1;
    // What is read from the FIFO collects here and asking does not use it up, so sent() can check
    // several events in whatever order they came.
    CallControlRequests requests;
    void readCallControl() { readCallControlRequests(callControl, requests); }
    /* Call control was sent the event with that code (and argument, unless -1) since the last
     * forget(). */
    bool sent(int code, int argument = -1)
    {
        readCallControl();
        return callControlWasAsked(requests, code, argument);
    }
    void forget()
    {
        // The FIFO is read before the list is cleared; otherwise events still waiting in it would
        // be counted after the next step.
        readCallControl();
        requests.clear();
    }
    /* Adds a call to a list, newest last; the slot it took. */
    int addCall(int list, int line, const char *number, const char *name, int presence = 0)
    {
        CidEntry e{};
        e.line = line;
        kyru_copy(e.number, sizeof e.number, number);
        kyru_copy(e.name, sizeof e.name, name);
        // The fixed date and time, 14 March 15:09, are what the date test expects to see
        // formatted.
        e.month = 3;
        e.day = 14;
        e.hour = 15;
        e.minute = 9;
        e.presence = presence;
        return SIG3GUI_addToCidList(list, &e);
    }
    static void configureLines(std::vector<const char *> numbers)
    {
        for (int line = 0; line < 6; line++) {
            const char *number = line < int(numbers.size()) ? numbers[line] : "";
            setMultiLineButtonDef(line, number[0] ? KYRU_LINE_BUTTON_DIRECTORY_NUMBER : 0);
            setMultiLineNumber(line, number);
        }
    }
};

TEST_F(CallLog, OnlyItsOwnRequestsWithAnEventAreTaken)
{
    EXPECT_EQ(offer("APP_INIT", {}, "basic"), 0);
    EXPECT_EQ(offer("APP_INIT", {}, nullptr), 0);
    EXPECT_EQ(offer(nullptr), 0);
    // Refusing a request must leave no trace, so nothing may have been posted by the three refused
    // ones.
    EXPECT_TRUE(posted().empty());
}

TEST_F(CallLog, InitMakesItTheForegroundApplicationAndShowsTheDirectories)
{
    // "basic" is the application it is opened from, and clearing the new missed calls below
    // depends on that.
    ASSERT_EQ(offer("APP_INIT", {{"src", "basic"}}), 1);
    EXPECT_EQ(LOG_state.app, GUI_findApp("skclog"));
    EXPECT_EQ(GUI_callLogApp(), LOG_state.app);
    EXPECT_EQ(LOG_state.inFront, 1);
    EXPECT_EQ(LOG_state.suspended, 0);
    EXPECT_EQ(LOG_state.foregroundKind, 2);
    EXPECT_EQ(LOG_state.screenCode, LOG_SCREEN_DIRECTORIES);
    EXPECT_NE(card(posted(), "calllogs"), nullptr);
    EXPECT_TRUE(sent(kBlfCancel));
    EXPECT_TRUE(sent(kClearNewMissed)) << "opened from the home screen with no call up";

    EXPECT_EQ(offer("APP_SUSPEND"), 1);
    EXPECT_EQ(LOG_state.inFront, 0);
    EXPECT_EQ(LOG_state.suspended, 1);
    EXPECT_EQ(offer("APP_EXIT"), 1);
    EXPECT_EQ(LOG_state.foregroundKind, 0);
    // Leaving clears the suspended mark as well, so the next start does not find the state of an
    // application in the background.
    EXPECT_EQ(LOG_state.suspended, 0);
}

TEST_F(CallLog, InitGoesOnWithTheFirstThingItsRequestAsksFor)
{
    // The request asks for two things, and the intercom list shows that the action is taken before
    // the contact.
    ASSERT_EQ(offer("APP_INIT", {{"action", "INTCOM"}, {"contact", "1"}}), 1);
    EXPECT_EQ(LOG_state.screenCode, LOG_SCREEN_INTERCOM);
    EXPECT_NE(card(posted(), "calllist"), nullptr);

    ASSERT_EQ(offer("APP_INIT", {{"store", "5551234"}}), 1);
    EXPECT_STREQ(LOG_state.storeNumber, "5551234");

    // An action naming the start itself is not started over and over.
    ASSERT_EQ(offer("APP_INIT", {{"action", "APP_INIT"}}), 1);
    // Seeing the directories shows that the start went on as if no action had been given.
    EXPECT_NE(card(posted(), "calllogs"), nullptr);
}

TEST_F(CallLog, WithOneLineTheLogShowsTheListOfAllLinesAndGoesBackToTheDirectories)
{
    configureLines({"1001"});
    start();
    addCall(KYRU_CID_MISSED, 1, "5551234", "Ada Lovelace");
    ASSERT_EQ(offer("MISSED"), 1);
    EXPECT_TRUE(sent(kRequestBlf, 0));
    // "MISSED" without a digit gives the code for the logs of the kind, while "MISSED0" in a later
    // test gives the code for one line's list. The list shown is the same, with 0 standing for all
    // lines.
    EXPECT_EQ(LOG_state.screenCode, LOG_SCREEN_MISSED_LOGS);
    auto requests = posted();
    const Request *list = card(requests, "calllist");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(at(list, "ev"), "MISSED0");
    EXPECT_EQ(at(list, "title"), "Missed Calls");
    EXPECT_EQ(at(list, "p0"), "5551234");
    EXPECT_EQ(at(list, "n0"), "Ada Lovelace");
    EXPECT_EQ(at(list, "i0"), "icon_speeddial.png");
    EXPECT_EQ(at(list, "pro"), "1 Record");
    // The event ends in the entry's slot, which is not fixed here, so the start of the text is
    // compared.
    EXPECT_EQ(at(list, "s0").rfind("CID_MISSED0", 0), 0u) << at(list, "s0");
    const Request *keys = card(requests, "calllistkeys");
    ASSERT_NE(keys, nullptr);
    EXPECT_EQ(at(keys, "clr"), "CLR_MISSED0");
    // With a single line there was no choice of line to return to, so the back key leads to the
    // directories. The next test has several lines, and there it leads to the choice.
    EXPECT_EQ(at(keys, "back"), "ALL_LOGS");
}

TEST_F(CallLog, WithSeveralLinesTheLogFirstAsksForTheLine)
{
    // The second line has no number and so has to be missing from the choice, while the third
    // keeps its own number 3 and does not move up.
    configureLines({"1001", "", "1003"});
    start();
    ASSERT_EQ(offer("RECVED"), 1);
    EXPECT_TRUE(sent(kRequestBlf, 2));
    auto requests = posted();
    const Request *choice = card(requests, "recvdlogs");
    ASSERT_NE(choice, nullptr);
    EXPECT_EQ(at(choice, "title"), "Received Calls");
    EXPECT_EQ(at(choice, "l1"), "1,");
    EXPECT_EQ(at(choice, "name1"), "1001");
    EXPECT_EQ(at(choice, "l3"), "3,");
    EXPECT_EQ(at(choice, "name3"), "1003");
    EXPECT_EQ(at(choice, "i3"), "icon_onhook.png");
    EXPECT_EQ(at(choice, "l2"), "<absent>");
    EXPECT_EQ(at(card(requests, "dirkeys3"), "clear"), "CLR_RECVED0");

    // The item of line 3 picks "RECVED3,": the list of that line, whose back key is the choice.
    addCall(KYRU_CID_RECEIVED, 3, "300", "Three");
    addCall(KYRU_CID_RECEIVED, 1, "100", "One");
    ASSERT_EQ(offer("RECVED3,"), 1);
    // The screen code carries the line: the code of the received list plus 3. That is how the
    // screen can be rebuilt later.
    EXPECT_EQ(LOG_state.screenCode, LOG_SCREEN_RECEIVED_LIST + 3);
    requests = posted();
    const Request *list = card(requests, "calllist");
    EXPECT_EQ(at(list, "ev"), "RECVED3");
    EXPECT_EQ(at(list, "p0"), "300");
    EXPECT_EQ(at(list, "p1"), "<absent>") << "line 1's call is not on line 3's list";
    EXPECT_EQ(at(card(requests, "calllistkeys"), "back"), "RECVED");
    EXPECT_EQ(at(card(requests, "calllistkeys"), "clr"), "CLR_RECVED3");
}

TEST_F(CallLog, AFullListShowsItsNinetyNineNewestEntries)
{
    start();
    // The calls have no names, so their numbers appear in the name column. They run from 1000 to
    // 1109 with the newest first: row 0 is 1109 and row 98 is 1109 - 98 = 1011. The eleven oldest
    // are left out.
    for (int i = 0; i < 110; i++)
        addCall(KYRU_CID_PLACED, 1, std::to_string(1000 + i).c_str(), "");
    ASSERT_EQ(offer("PLACED"), 1);
    auto requests = posted();
    const Request *list = card(requests, "calllist");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(at(list, "pro"), "99 Records");
    EXPECT_EQ(at(list, "n0"), "1109");
    EXPECT_EQ(at(list, "n98"), "1011");
    EXPECT_EQ(at(list, "s99"), "<absent>");
}

TEST_F(CallLog, IntercomEntriesShowWhoseTurnItIs)
{
    start();
    struct Row {
        int presence;
        const char *icon;
        const char *primary;
    } rows[] = {
        {0, "icon_intercom.png", "400"},
        {1, "icon_ic_whisper.png", "From Ivy"},
        {2, "icon_ic_whisper.png", "To Ivy"},
        {3, "icon_ic_connect.png", "From Ivy"},
        {4, "icon_ic_connect.png", "To Ivy"},
    };
    // Presence picks both icon and text. 1 and 2 give the whisper icon, 3 and 4 the connected one;
    // odd values read "From" and even ones "To". With 0 the entry shows its number.
    for (const Row &row : rows) {
        // Clearing the list before each row makes the new call row 0, the one the checks look at.
        SIG3GUI_clearCidList(KYRU_CID_INTERCOM);
        addCall(KYRU_CID_INTERCOM, 1, "400", "Ivy", row.presence);
        ASSERT_EQ(offer("INTCOM"), 1);
        auto requests = posted();
        const Request *list = card(requests, "calllist");
        EXPECT_EQ(at(list, "i0"), row.icon) << row.presence;
        EXPECT_EQ(at(list, "p0"), row.primary) << row.presence;
        EXPECT_EQ(at(card(requests, "intercomkeys"), "clr"), "CLR_INTCOM0");
    }
}

TEST_F(CallLog, CallerTextsCannotAddParametersToTheRequest)
{
    start();
    addCall(KYRU_CID_MISSED, 1, "5551234", "Eve&amp;event=KEY_OFFHOOK<b>");
    ASSERT_EQ(offer("MISSED"), 1);
    auto requests = posted();
    const Request *list = card(requests, "calllist");
    ASSERT_NE(list, nullptr);
    // If the name's escaped ampersand were decoded without being replaced, "event" would become a
    // parameter of the request and could act as a key press.
    EXPECT_EQ(list->count("event"), 0u) << at(list, "event");
    std::string name = at(list, "n0");
    EXPECT_EQ(name.find('&'), std::string::npos) << name;
    EXPECT_EQ(name.find('<'), std::string::npos) << name;
    EXPECT_EQ(name.rfind("Eve", 0), 0u) << name;
}

TEST_F(CallLog, TheDateOfAnEntryLosesItsYear)
{
    // The year goes together with the character beside it: the one before it at the end of a
    // template, the one after it at the start. So "m/d/y" and "y/m/d" both give "m/d", and "dY"
    // loses the "d" too and ends up empty. A template without a year stays as it is.
    struct Row {
        const char *in, *out;
    } rows[] = {{"m/d/y", "m/d"}, {"y/m/d", "m/d"}, {"Y-m-d", "m-d"}, {"d.m.Y", "d.m"}, {"M d", "M d"}, {"dY", ""}, {"", ""}};
    for (const Row &row : rows) {
        // The buffer starts with an "x", so an empty result has to be written and cannot come from
        // a buffer left untouched.
        char out[32] = "x";
        LOG_dateWithoutYear(row.in, out, sizeof out);
        EXPECT_STREQ(out, row.out) << row.in;
    }
    SIG3GUI_setTimeTemplate("H:i");
    SIG3GUI_setDateTemplate("d/m/Y");
    start();
    addCall(KYRU_CID_MISSED, 1, "5551234", "Ada");
    ASSERT_EQ(offer("MISSED"), 1);
    // Under these templates the fixture's fixed time gives 15:09, and its date 14/03/2-digit-free,
    // that is, without the year, gives 14/03.
    EXPECT_EQ(at(card(posted(), "calllist"), "t0"), "  15:09 14/03");
}

TEST_F(CallLog, DeletingTheLastEntryShowsTheEmptyList)
{
    start();
    int slot = addCall(KYRU_CID_MISSED, 1, "5551234", "Ada");
    ASSERT_GE(slot, 0);
    ASSERT_EQ(offer("MISSED0"), 1);
    EXPECT_EQ(LOG_state.screenCode, LOG_SCREEN_MISSED_LIST);
    posted();
    // The event is built from the list, one digit for the line and then the slot, so slot 5 would
    // give "CID_MISSED05".
    std::string event = "CID_MISSED0" + std::to_string(slot);
    ASSERT_EQ(offer(event.c_str(), {{"reason", "del"}}), 1);
    EXPECT_EQ(SIG3GUI_getCountFromCidList(KYRU_CID_MISSED), 0);
    auto requests = posted();
    // An empty list gets a key card of its own, norecordkeys, in place of the calllistkeys used
    // when there are entries.
    EXPECT_EQ(at(card(requests, "calllist"), "pro"), "No Records");
    EXPECT_EQ(at(card(requests, "norecordkeys"), "back"), "ALL_LOGS");
}

TEST_F(CallLog, DiallingAnEntrySendsItsEventWithItsNumber)
{
    start();
    int digits = addCall(KYRU_CID_RECEIVED, 1, "5551234", "Ada");
    int named = addCall(KYRU_CID_RECEIVED, 1, "sip-only", "Bob");
    int empty = addCall(KYRU_CID_RECEIVED, 1, "", "Nobody");
    // An old number is put in place first, so the checks below show that dialling replaces it.
    kyru_copy(HOME_state.preDial, sizeof HOME_state.preDial, "999");

    // With no reason given, picking an entry dials it; the tests below use "edit" and "store", and
    // the one above "del".
    EXPECT_EQ(offer(("CID_RECVED0" + std::to_string(digits)).c_str()), 1);
    EXPECT_TRUE(sent(kCidReceived, digits));
    EXPECT_STREQ(HOME_state.preDial, "5551234");
    EXPECT_EQ(HOME_state.dialPending, 1);
    EXPECT_TRUE(sent(kBlfCancel));
    auto texts = posted();
    ASSERT_FALSE(texts.empty());
    // The release is expected as the first request posted.
    EXPECT_EQ(at(&texts[0], "event"), "APP_RELEASE_ALL");

    // A number that is not digits is not replaced by the one dialled before.
    forget();
    offer(("CID_RECVED0" + std::to_string(named)).c_str());
    EXPECT_TRUE(sent(kCidReceived, named));
    // The text from the first call, "5551234", is still there when this entry is dialled, so the
    // field has to be emptied and not just left alone.
    EXPECT_STREQ(HOME_state.preDial, "");

    // Events collect until they are forgotten, and the two calls above sent the same code that
    // must be absent now.
    forget();
    EXPECT_EQ(offer(("CID_RECVED0" + std::to_string(empty)).c_str()), 1);
    EXPECT_FALSE(sent(kCidReceived)) << "an entry without a number dials nothing";
}

TEST_F(CallLog, EditingAnEntryOffersItsNumberForDialling)
{
    start();
    int digits = addCall(KYRU_CID_PLACED, 1, "5551234", "Ada");
    int named = addCall(KYRU_CID_PLACED, 1, "bob@host", "Bob");
    ASSERT_EQ(offer(("CID_PLACED0" + std::to_string(digits)).c_str(), {{"reason", "edit"}}), 1);
    EXPECT_EQ(at(card(posted(), "editdial"), "phone"), "5551234");
    ASSERT_EQ(offer(("CID_PLACED0" + std::to_string(named)).c_str(), {{"reason", "edit"}}), 1);
    // The entry has a number, but not one made of digits, so the editor opens with an empty field.
    EXPECT_EQ(at(card(posted(), "editdial"), "phone"), "");

    ASSERT_EQ(offer("DIAL_EDITDIAL", {{"dial", "5550000"}}), 1);
    EXPECT_TRUE(sent(kEditDial));
    EXPECT_STREQ(HOME_state.preDial, "5550000");
    forget();
    // Without a number the request still counts as taken, but nothing is sent.
    EXPECT_EQ(offer("DIAL_EDITDIAL"), 1);
    EXPECT_FALSE(sent(kEditDial));
}

TEST_F(CallLog, StoringAnEntryHandsItsNumberToTheStoreDialogue)
{
    start();
    // The number has 34 digits, of which the first 31 are expected to be kept. The exact
    // comparison also shows that the cut text is properly ended.
    int slot = addCall(KYRU_CID_MISSED, 1, "5551234567890123456789012345678901", "Ada Lovelace");
    ASSERT_EQ(offer(("CID_MISSED0" + std::to_string(slot)).c_str(), {{"reason", "store"}}), 1);
    EXPECT_EQ(std::string(LOG_state.storeNumber), std::string("5551234567890123456789012345678901").substr(0, 31));
    EXPECT_EQ(LOG_state.storeOrigin, 3);
}

TEST_F(CallLog, ClearingALineOfAListKeepsTheOtherLines)
{
    start();
    addCall(KYRU_CID_PLACED, 1, "100", "");
    addCall(KYRU_CID_PLACED, 2, "200", "");
    ASSERT_EQ(offer("CLR_PLACED2"), 1);
    EXPECT_EQ(SIG3GUI_getCountFromCidList(KYRU_CID_PLACED), 1);
    // After clearing, the list of the cleared line is shown again, not the list of all lines.
    EXPECT_EQ(at(card(posted(), "calllist"), "ev"), "PLACED2");

    addCall(KYRU_CID_MISSED, 1, "1", "");
    addCall(KYRU_CID_INTERCOM, 1, "2", "");
    // This clears every list, so one call is left on three of them beforehand, the intercom list
    // included.
    ASSERT_EQ(offer("CLEARCLOG"), 1);
    for (int list = 0; list < KYRU_CID_LISTS; list++)
        EXPECT_EQ(SIG3GUI_getCountFromCidList(list), 0) << list;
}

TEST_F(CallLog, ResumingRebuildsTheScreenItLeft)
{
    start();
    addCall(KYRU_CID_RECEIVED, 2, "200", "");
    ASSERT_EQ(offer("RECVED2"), 1);
    ASSERT_EQ(offer("APP_SUSPEND"), 1);
    // The list shown before suspending is dropped, so the one found after resuming must have been
    // built anew.
    posted();
    ASSERT_EQ(offer("APP_RESUME"), 1);
    EXPECT_EQ(LOG_state.inFront, 1);
    EXPECT_EQ(at(card(posted(), "calllist"), "ev"), "RECVED2");

    // Released by the home application meanwhile: it leaves instead.
    LOG_state.releasing = 1;
    ASSERT_EQ(offer("APP_RESUME"), 1);
    EXPECT_EQ(LOG_state.releasing, 0);
    auto requests = posted();
    // Exactly one request means that the application asks to be released and does not rebuild its
    // screen as well. The mark is cleared too, or each later resume would end the same way.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(at(&requests[0], "event"), "APP_RELEASE");

    // A number a phone-service page left to be stored.
    kyru_copy(LOG_state.storedNumber, sizeof LOG_state.storedNumber, "5551234");
    // A stored number also takes precedence over rebuilding the screen: the single request starts
    // the storing instead.
    ASSERT_EQ(offer("APP_RESUME"), 1);
    requests = posted();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(at(&requests[0], "event"), "STORE_DIR");
}

TEST_F(CallLog, LeavingTheDialEditorGoesBackToTheScreenItCameFrom)
{
    start();
    struct Row {
        int code;
        const char *ev; /* of the call list shown again */
    } rows[] = {
        {LOG_SCREEN_MISSED_LIST + 2, "MISSED2"},
        {LOG_SCREEN_RECEIVED_LIST, "RECVED0"},
        {LOG_SCREEN_INTERCOM, "INTCOM0"},
        {LOG_SCREEN_DIRECTORIES, "PLACED0"}, // any other screen: the placed calls
        {LOG_SCREEN_NEW_CONTACT, "PLACED0"},
    };
    for (const Row &row : rows) {
        // The code is set directly, which stands for having come from that screen. The missed
        // list's code plus 2, for example, has to lead back to "MISSED2".
        LOG_state.screenCode = row.code;
        ASSERT_EQ(offer("EXIT_EDITDIAL"), 1) << row.code;
        EXPECT_EQ(at(card(posted(), "calllist"), "ev"), row.ev) << row.code;
    }
}

TEST_F(CallLog, KeysAreLeftToTheEngineAndOtherEventsGoToCallControl)
{
    start();
    EXPECT_EQ(offer("KEY_UP"), 0);
    EXPECT_EQ(offer("APP_RELEASE"), 0);
    EXPECT_EQ(offer("KEY_HEADHOOK"), 0);
    // The result 0 does not mean that nothing was done. The hook key is passed to call control and
    // still left to the engine.
    EXPECT_TRUE(sent(kHeadHook));
    EXPECT_EQ(offer("KEY_OFFHOOK"), 0);
    // at(0) throws when nothing was posted, so a missing request fails this test and does not read
    // past the end.
    EXPECT_EQ(at(&posted().at(0), "event"), "APP_RELEASE");
    EXPECT_EQ(offer("KVSK_Redial00"), 1);
    EXPECT_TRUE(sent(kRedial));
    // The phone book's events are its own, not call control's.
    forget();
    EXPECT_EQ(offer("PDIR"), 1);
    // The FIFO has to be read first, since the check looks directly at the collected events and
    // not through sent().
    readCallControl();
    EXPECT_TRUE(requests.empty()) << requests[0].first;
}

// Fields not given are zero. The menu test shows what the first two mean to the builder: an entry
// is listed with type 1 and category 0, and skipped with type 0 or category 1.
ServiceEntry service(int type, int category, const char *url, const char *name = "")
{
    ServiceEntry e{};
    e.type = type;
    e.category = category;
    kyru_copy(e.url, sizeof e.url, url);
    kyru_copy(e.displayName, sizeof e.displayName, name);
    return e;
}

TEST_F(CallLog, TheBuiltDirectoriesMenuListsTheEnabledServiceEntries)
{
    // The address becomes part of the directory link: 0x0A000001 is read byte by byte as 10.0.0.1.
    // The link uses port 8080 and not the 2000 given here.
    SIG3GUI_setPrimaryQVX("server", 0x0A000001, 2000);
    auto services = std::make_unique<ServicesSettings>();
    ServiceEntry entries[] = {
        service(1, 0, "Application:Varnu/MissedCalls"),
        service(1, 0, "Application:Varnu/Unheard"),
        service(1, 0, "http://dir.example/list?a=1", "Corp <dir>"),
        service(0, 0, "Application:Varnu/PlacedCalls"),
        service(1, 1, "Application:Varnu/ReceivedCalls"),
        service(1, 0, "Application:Varnu/CorporateDirectory"),
        service(1, 0, "ftp://elsewhere"),
        service(1, 0, "http://bad\"quote", "Quote"),
    };
    services->numServices = int(std::size(entries));
    for (size_t i = 0; i < std::size(entries); i++)
        services->service[i] = entries[i];
    std::string card = LOG_buildDirectoriesCard(*services);
    EXPECT_EQ(card.rfind("<card id=\"calllogs\"><timer value=\"0\"/>", 0), 0u) << card;
    EXPECT_NE(card.find("onpick=\"event=MISSED\" onhilite=\"card=dirkeys\">Missed Calls</item>"), std::string::npos)
        << card;
    EXPECT_EQ(card.find("Unheard"), std::string::npos);
    EXPECT_EQ(card.find("PLACED"), std::string::npos) << "not of type 1";
    EXPECT_EQ(card.find("RECVED"), std::string::npos) << "not enabled";
    EXPECT_EQ(card.find("elsewhere"), std::string::npos);
    EXPECT_EQ(card.find("Quote"), std::string::npos) << "its URL would end the attribute";
    // The link keeps its host and query, but its scheme is changed from http to kvxml.
    EXPECT_NE(card.find("target=kvxml://dir.example/list?a=1\""), std::string::npos) << card;
    // The angle brackets of "Corp <dir>" become the single bytes 0x1e and 0x1d. The literal is
    // split after \x1e because the "d" of "dir" is a hex digit and would otherwise be read as part
    // of the escape.
    EXPECT_NE(card.find(">Corp \x1e" "dir\x1d</item>"), std::string::npos) << card;
    EXPECT_NE(card.find("target=kvxml://10.0.0.1:8080/qvxvex/xmldirectoryinput.jsp?name="), std::string::npos);
    EXPECT_NE(card.find("event=PDIR&amp;amp;init=1\" onhilite=\"card=dirkeys2\">__Phone Book;</item>"),
              std::string::npos);
    // The closing tags are 9 and 7 characters long, so the last 16 have to be exactly these. A
    // card cut short would end differently.
    EXPECT_EQ(card.substr(card.size() - 16), "</window></card>");

    // As many entries as the configuration holds still make a card that fits its buffer.
    services->numServices = KYRU_MAX_SERVICES;
    // Each entry is given a URL of 207 characters, 7 for the scheme and 200 for the host, to make
    // the card as long as a full configuration could.
    for (int i = 0; i < KYRU_MAX_SERVICES; i++)
        services->service[i] = service(1, 0, ("http://" + std::string(200, 'h')).c_str(), "Long");
    card = LOG_buildDirectoriesCard(*services);
    EXPECT_LT(card.size(), size_t(LOG_MENU_CARD_SIZE));
    EXPECT_EQ(card.substr(card.size() - 16), "</window></card>");
}

} // namespace
