// The phone book's screens: the list and what each typed key does to it, the soft keys by purpose,
// storing a caller or a page's name, the capacity, the speed dials and dialling a contact. The
// directory store is the real one in this test's sandbox; the posted cards are read back.
#include "gui/apps/calllog.h"
#include "gui/apps/directory.h"
#include "gui/engine/engine.h"
#include "gui/engine/prompt_stack.h"
#include "gui/render/lang.h"
#include "gui/runtime/gui_queue.h"
#include "kyru/callctl.h"
#include "kyru/directory.h"
#include "kyru/guivar.h"
#include "kyru/shstruct.h"
#include "platform/field.h"
#include "platform/path.h"
#include "tests/gui/support/gui_app_start.h"
#include "tests/gui/support/call_control_requests.h"
#include "tests/gui/support/gui_queue_drain.h"
#include "tests/lib/directory/directory_fixture.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Request = std::map<std::string, std::string>;

// These are the request codes expected on the call control queue. A digit event carries the
// digit's character as its argument.
constexpr int kCallVoicemail = 10, kDigitEvent = 23, kAutoDial = 103;
// The index is the key's digit, so index 5 holds j, k and l in both cases. Key 0 stands for a
// blank; key 1 and the last two entries carry no letters.
const char *const kKeyLetters[12] = {" ", "", "abcABC", "defDEF", "ghiGHI", "jklJKL", "mnoMNO", "pqrsPQRS", "tuvTUV", "wxyzWXYZ", "", ""};

// A test offers an event to LOG_handleEvent, which changes DIR_state and LOG_state and posts cards
// to the GUI queue; posted() takes those off again. Calls leave by a second queue, which collects
// in requests until forget(). Prompts are looked up on the prompt stack.
struct PhoneBook : ::testing::Test {
    LogCapture log;
    int callControl = -1;
    CallControlRequests requests;

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(openGuiQueueAndBlock());
        ASSERT_NO_FATAL_FAILURE(loadEnglishPhrases());
        ASSERT_EQ(initGSCCPVarStruct(), 1);
        setCurrentCallState(2);
        // The queue has to exist before a test dials, since the fixture reads the dial requests
        // from it.
        callControl = fifoCreate("/var/tmp/skcpque");
        ASSERT_GE(callControl, 0);
        // The store, loaded: the screens treat anything below the idle state as loading.
        ASSERT_EQ(gDir_initVarStruct(0), 1);
        ASSERT_EQ(gDir_initBuffers(), 1);
        // The search matches keys to letters through this chart, so it must be in place before a
        // key is typed.
        gDir_update_keypad_chart(kKeyLetters);
        block = rawDirectory();
        ASSERT_NE(block, nullptr);
        block->syncState = PERDIR_SYNC_IDLE;
        GUI_initEngine();
        LOG_resetForTest();
        DIR_resetForTest();
        GUI_resetPromptStack();
        LOG_registerApp();
        GUI_switchApp("skclog", nullptr);
        // Switching to the app may post cards of its own; dropping them leaves each test with only
        // what it caused.
        posted();
        forget();
    }
    void TearDown() override
    {
        LOG_resetForTest();
        DIR_resetForTest();
        fifoClose(callControl);
        fifoDelete("/var/tmp/skcpque");
        // TearDown runs even when an assertion ended SetUp early, and then the block may never
        // have been attached.
        if (block)
            shmdt(block);
    }
    PerdirBlock *block = nullptr;

    // Reading empties the queue, so a second call returns only what was posted since. A test that
    // looks for several cards keeps the returned vector.
    static std::vector<Request> posted() { return drainPostedRequests(); }
    static int offer(const char *event, const RequestParams &more = {})
    {
        return offerRequest(LOG_handleEvent, "skclog", event, more);
    }
    // The result points into the vector passed in. With a temporary it is valid only to the end of
    // that statement, so tests name the vector when they use a card for longer.
    static const Request *card(const std::vector<Request> &all, const std::string &name)
    {
        return requestNamingCard(all, name);
    }
    static std::string at(const Request *r, const std::string &name) { return paramOf(r, name); }
    /* The names shown on the list's rows, "first last" per row. */
    static std::vector<std::string> rows(const Request *r)
    {
        std::vector<std::string> out;
        for (int i = 0; r && i < DIR_PAGE_ROWS; i++) {
            std::string n = std::to_string(i);
            // A row counts only if it is not hidden and has a name field; "<absent>" marks a
            // parameter that was not sent, as opposed to one sent empty.
            if (at(r, "h" + n) != "0" || at(r, "nFA" + n) == "<absent>")
                continue;
            // Each name comes in two pieces, the part the keys matched and the rest, such as "Jac"
            // and "k"; joined they give the whole name.
            std::string name = at(r, "nFA" + n) + at(r, "nFB" + n);
            std::string last = at(r, "nLA" + n) + at(r, "nLB" + n);
            out.push_back(last.empty() ? name : name + " " + last);
        }
        return out;
    }
    /* The prompt stack holds a prompt with this text. */
    static bool prompted(const std::string &text)
    {
        for (int i = 0; i < GUI_promptCount(); i++) {
            const StatusPromptMsg *p = GUI_promptAt(i);
            // The text may fill its field without a terminator, so the length is bounded by the
            // field's size.
            if (p && std::string(p->text, strnlen(p->text, sizeof p->text)) == text)
                return true;
        }
        return false;
    }
    void readCallControl() { readCallControlRequests(callControl, requests); }
    // Requests pile up over a test, so a true result may come from an earlier step unless forget()
    // was called in between.
    bool sent(int code, int argument = -1)
    {
        readCallControl();
        return callControlWasAsked(requests, code, argument);
    }
    std::string digitsSent()
    {
        readCallControl();
        std::string digits;
        // Other requests are passed over, so the digits come out in the order they were sent.
        for (auto &[c, a] : requests)
            if (c == kDigitEvent)
                digits += char(a);
        return digits;
    }
    void forget()
    {
        // Requests still waiting in the queue are read first; clearing the list alone would let
        // them turn up in the next check.
        readCallControl();
        requests.clear();
    }
    std::vector<Request> openList()
    {
        EXPECT_EQ(offer("PDIR", {{"init", "1"}}), 1);
        return posted();
    }
    // The queue is emptied after every key, so only the cards of the last key are returned.
    std::vector<Request> type(const char *keys)
    {
        std::vector<Request> last;
        for (const char *k = keys; *k; k++) {
            std::string event = std::string("PD_DIGIT") + *k;
            EXPECT_EQ(offer(event.c_str()), 1);
            last = posted();
        }
        return last;
    }
};

/* ---- the list and the search ---- */

TEST_F(PhoneBook, EachKeyNarrowsTheListAndAKeyThatMatchesNothingIsShownApart)
{
    // The names share their first letters on the keypad: "ja", "ka" and "la" are all 52. Only
    // "jac" goes on with 2, as r is on 7 and m on 6.
    addContact({.first = "Jack", .last = "Cole", .work = "5551"});
    addContact({.first = "Karl", .last = "Bane", .work = "5552"});
    addContact({.first = "Anna", .last = "Lamb", .home = "5553"});
    auto shown = openList();
    EXPECT_EQ(rows(card(shown, "pdir")), (std::vector<std::string>{"Anna Lamb", "Jack Cole", "Karl Bane"}));
    EXPECT_NE(card(shown, "contactkeys"), nullptr);
    EXPECT_EQ(at(card(shown, "contactkeys"), "hdel"), "1") << "no delete key before a key is typed";
    EXPECT_TRUE(prompted("3 Contacts"));

    // 5 (j k l): Jack, Karl and Lamb; 52 (a on 2) all three still; 522 (c): Jack alone.
    EXPECT_EQ(rows(card(type("5"), "pdir")), (std::vector<std::string>{"Anna Lamb", "Jack Cole", "Karl Bane"}));
    auto two = type("2");
    EXPECT_EQ(rows(card(two, "pdir")), (std::vector<std::string>{"Anna Lamb", "Jack Cole", "Karl Bane"}));
    // The highlight sits in the name that matched, so the matched part of the first name is empty
    // and "Anna" is all in the second piece.
    EXPECT_EQ(at(card(two, "pdir"), "nLA0"), "La") << "Anna matches by her last name";
    EXPECT_EQ(at(card(two, "pdir"), "nFA0"), "");
    auto one = type("2");
    EXPECT_EQ(rows(card(one, "pdir")), (std::vector<std::string>{"Jack Cole"}));
    EXPECT_EQ(at(card(one, "pdir"), "nFA0"), "Jac") << "the matched part of the name";
    EXPECT_EQ(at(card(one, "pdir"), "nFB0"), "k");
    EXPECT_EQ(at(card(one, "pdir"), "title"), "5551") << "the selected contact's number";
    EXPECT_TRUE(prompted("1 Contact"));

    // 5229: nothing; the keys that still matched stand apart from the one that did not.
    auto none = type("9");
    const Request *nomatch = card(none, "pdirnomatch");
    ASSERT_NE(nomatch, nullptr);
    // The first piece is the longest run of keys that still had a match, the second is what was
    // typed after it.
    EXPECT_EQ(at(nomatch, "sA"), "522");
    EXPECT_EQ(at(nomatch, "sB"), "9");
    EXPECT_NE(card(none, "pbnomatchkeys"), nullptr);
    EXPECT_EQ(at(card(none, "pbnomatchkeys"), "hdel"), "<absent>");
    // 52299 still nothing, still split after the third key.
    EXPECT_EQ(at(card(type("9"), "pdirnomatch"), "sA"), "522");

    // Two deletions take 52299 back to 522, the last search with a match; one would leave 5229,
    // which has none.
    ASSERT_EQ(offer("KEY_DELETE"), 1);
    ASSERT_EQ(offer("KEY_DELETE"), 1);
    auto back = posted();
    EXPECT_EQ(rows(card(back, "pdir")), (std::vector<std::string>{"Jack Cole"})) << "deleting keys brings the match back";
}

TEST_F(PhoneBook, TheSearchStopsAtTwelveKeys)
{
    addContact({.first = "Ann"});
    openList();
    // Sixteen keys are offered and each is still handled, but the text stops growing at
    // DIR_SEARCH_MAX. Keys without a match count too, since Ann already drops out at the second 2.
    type("2222222222222222");
    EXPECT_EQ(strlen(DIR_state.search), size_t(DIR_SEARCH_MAX));
}

TEST_F(PhoneBook, AnEmptyDirectoryShowsItsOwnCard)
{
    auto shown = openList();
    // The empty card replaces the list card; the two are not posted together.
    EXPECT_NE(card(shown, "pdirempty"), nullptr);
    EXPECT_EQ(card(shown, "pdir"), nullptr);
}

TEST_F(PhoneBook, AContactThatMatchesByNicknameOnlyShowsItOnASecondLine)
{
    // Neither shown name starts with j, k or l, so the nickname is the only field that can match
    // 52.
    addContact({.first = "Bob", .last = "Stone", .nickname = "Jazz"});
    openList();
    auto shown = type("52"); // j a: neither Bob nor Stone
    const Request *list = card(shown, "pdir");
    EXPECT_EQ(at(list, "nFA0") + at(list, "nFB0"), "Bob");
    EXPECT_EQ(at(list, "nNA0"), "Ja");
    EXPECT_EQ(at(list, "nNB0"), "zz");
    // The line break in the row's label makes room for the nickname below the name.
    EXPECT_NE(at(list, "lb0").find('\n'), std::string::npos);
    EXPECT_EQ(at(list, "sp0"), " ");
}

TEST_F(PhoneBook, SecondLinesAtThePageBottomAreDroppedAfterTheSelectedRow)
{
    // Seven contacts matching by company alone: each would take two lines.
    for (int i = 0; i < 7; i++) {
        // The names run from Boba to Bobg. None matches 52, but Jazzco does, so each row would
        // like a second line for the company.
        std::string first = "Bob" + std::string(1, char('a' + i));
        addContact({.first = first.c_str(), .company = "Jazzco"});
    }
    openList();
    auto shown = type("52");
    const Request *list = card(shown, "pdir");
    ASSERT_NE(list, nullptr);
    // A row with a label text takes two lines, one without takes one. The sum must fit the page
    // even though the rows are fewer than the lines.
    int lines = 0, items = 0;
    for (int i = 0; i < DIR_PAGE_ROWS; i++) {
        std::string n = std::to_string(i);
        if (at(list, "h" + n) != "0" || at(list, "nFA" + n) == "<absent>")
            continue;
        items++;
        lines += at(list, "lb" + n).empty() ? 1 : 2;
    }
    EXPECT_LE(lines, DIR_PAGE_ROWS);
    EXPECT_FALSE(at(list, "lb0").empty()) << "the selected row keeps its second line";
    // With two lines for each contact no more than half of DIR_PAGE_ROWS would fit, so a higher
    // count means that second lines were given up.
    EXPECT_GT(items, DIR_PAGE_ROWS / 2) << "rows after the selected one gave up their second lines";
}

// One row gives the state to set and the soft key card expected from it. A searchMode of 1
// searches by key digits and 0 by letters; matches says whether the search text should find Ann.
struct SoftKeyCase {
    int purpose;
    int storeToExisting;
    int listOnly;
    int searchMode;
    bool matches;
    const char *card;
};

TEST_F(PhoneBook, TheSoftKeysFollowThePurposeAndTheFlags)
{
    addContact({.first = "Ann", .work = "1"});
    // Purposes 3 and 4 come before the other choices: the last row also has storeToExisting set
    // and no match, yet it gets the speed dial card.
    const SoftKeyCase cases[] = {
        {0, 0, 0, 1, true, "contactkeys"},      {0, 0, 0, 0, true, "contactmtapskeys"},
        {0, 0, 0, 1, false, "pbnomatchkeys"},   {0, 0, 0, 0, false, "pbnomatchkeysm"},
        {0, 0, 1, 1, true, "listonlykeys"},     {0, 0, 1, 0, true, "listonlymtapkeys"},
        {0, 1, 0, 1, true, "selconkeys"},       {0, 1, 0, 0, true, "selconmtapkeys"},
        {3, 0, 0, 1, true, "newspkeys"},        {4, 1, 0, 0, false, "newmtapspkeys"},
    };
    for (const SoftKeyCase &k : cases) {
        SCOPED_TRACE(k.card);
        // The state is global, so every case writes all of it before the screen is drawn.
        LOG_state.screenCode = LOG_SCREEN_DIRECTORY;
        DIR_state.purpose = k.purpose;
        DIR_state.storeToExisting = k.storeToExisting;
        DIR_state.listOnly = k.listOnly;
        DIR_state.searchMode = k.searchMode;
        // The search text has to suit the mode: a 9 covers w to z and "zz" is typed letters, and
        // Ann has neither. An empty text matches everyone.
        kyru_copy(DIR_state.search, sizeof DIR_state.search, k.matches ? "" : (k.searchMode ? "9" : "zz"));
        LOG_showPersonalDirectory(DIR_LIST_SHOWN);
        auto shown = posted();
        const Request *keys = card(shown, k.card);
        ASSERT_NE(keys, nullptr);
        if (k.purpose == 3 || k.purpose == 4) {
            // The speed dial card stays the same without a match; instead its first key is hidden
            // and its event becomes NULL, so there is no contact to open.
            EXPECT_EQ(at(keys, "h1"), k.matches ? "0" : "1");
            EXPECT_EQ(at(keys, "ev"), k.matches ? "DETAIL" : "NULL");
        }
        if (k.storeToExisting && k.purpose == 0) {
            // The card carries the selected contact's id, so that storing goes to the contact that
            // was shown as selected.
            EXPECT_EQ(at(keys, "pid"), std::to_string(DIR_state.currentItem));
        }
    }
}

/* ---- storing ---- */

TEST_F(PhoneBook, ACallerNameSplitsAtItsLastBlank)
{
    // Blanks at the ends and around the split are dropped, so "  Ada   Lovelace  " gives two clean
    // names. A single word becomes the first name, and blanks alone give two empty names.
    struct Case {
        const char *text, *first, *last;
    } cases[] = {
        {"Carl Mayer Jones", "Carl Mayer", "Jones"}, {"  Ada   Lovelace  ", "Ada", "Lovelace"},
        {"Madonna", "Madonna", ""},                  {"   ", "", ""},
        {"", "", ""},
    };
    for (const Case &k : cases) {
        LogContact c{};
        LOG_splitCallerName(k.text, &c);
        EXPECT_STREQ(c.record.firstName, k.first) << k.text;
        EXPECT_STREQ(c.record.lastName, k.last) << k.text;
    }
}

TEST_F(PhoneBook, APageNameIsStoredWithItsPartsAndOutsideTextAddsNoParameter)
{
    addContact({.first = "Someone"});
    // The comma puts the last name first, so "Jo" must end up in the first name. The & and = would
    // start a further parameter if they went into the card's request unchanged.
    kyru_copy(LOG_state.storedName, sizeof LOG_state.storedName, "Smith&amp;evil=1, <b>Jo&x");
    kyru_copy(LOG_state.storedNumber, sizeof LOG_state.storedNumber, "555&amp;hack=2");
    ASSERT_EQ(offer("STORE_DIR"), 1);
    EXPECT_NE(card(posted(), "select_store"), nullptr);
    // The handed-in texts are used once; left in place, a later store would pick them up again.
    EXPECT_EQ(LOG_state.storedName[0], '\0') << "the pending texts are taken";
    EXPECT_EQ(LOG_state.storeOrigin, DIR_EDIT_HANDED_IN);
    ASSERT_EQ(offer("STORE_CONTACT", {{"dst", "new"}}), 1);
    auto shown = posted();
    const Request *editor = card(shown, "editname");
    ASSERT_NE(editor, nullptr);
    // The text after the & must not have become a parameter of its own.
    EXPECT_EQ(editor->count("evil"), 0u);
    EXPECT_EQ(at(editor, "lnamev").find_first_of("&<>"), std::string::npos) << at(editor, "lnamev");
    EXPECT_EQ(at(editor, "fnamev").find_first_of("&<>"), std::string::npos) << at(editor, "fnamev");
    EXPECT_NE(at(editor, "fnamev").find("Jo"), std::string::npos);
    EXPECT_EQ(at(editor, "title"), "Store Contact");
}

TEST_F(PhoneBook, ACallerStoredAsANewContactGetsTheNumberInTheChosenSlot)
{
    LOG_clearContactRecord();
    // The split name goes into the shared contact record, where the editor later finds it. The
    // number waits in storeNumber until a phone type is chosen.
    LOG_splitCallerName("Carl Mayer Jones", LOG_contactRecord());
    kyru_copy(LOG_state.storeNumber, sizeof LOG_state.storeNumber, "5550001");
    LOG_state.storeOrigin = DIR_EDIT_FROM_CALL_LOG;
    LOG_selectStore(); // an empty directory goes straight to a new contact
    auto first = posted();
    // The screen posts this event to itself rather than drawing the choice between new and
    // existing. Nothing delivers it here, so the test offers it by hand.
    ASSERT_EQ(at(&first.at(0), "event"), "STORE_CONTACT");
    ASSERT_EQ(offer("STORE_CONTACT", {{"dst", "new"}}), 1);
    auto editorPosted = posted();
    const Request *editor = card(editorPosted, "editname");
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(at(editor, "fnamev"), "Carl Mayer");
    EXPECT_EQ(at(editor, "lnamev"), "Jones");

    // The contact is saved under its name before it has a number; the type chosen next decides
    // which slot the number goes into.
    ASSERT_EQ(offer("SUBMIT_NAME", {{"fname", "Carl Mayer"}, {"lname", "Jones"}}), 1);
    EXPECT_TRUE(prompted("Contact Saved"));
    EXPECT_NE(card(posted(), "edittype"), nullptr);
    ASSERT_EQ(offer("SEL_PHTYPE", {{"type", "2"}}), 1);
    PerdirContact c{};
    ASSERT_NE(perdir_get_info_by_name("Carl Mayer", "Jones", "", "", &c), 0);
    EXPECT_STREQ(c.phone[2], "5550001");
    // The chosen slot also becomes the default number, as the contact had none before.
    EXPECT_EQ(c.defaultPhone, 2);
    auto viewPosted = posted();
    const Request *view = card(viewPosted, "contact");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(at(view, "p2"), "5550001");
}

TEST_F(PhoneBook, TheHundredAndFirstContactIsRefusedWithoutAFalseSuccess)
{
    for (int i = 0; i < DIR_MAX_CONTACTS; i++) {
        std::string name = "C" + std::to_string(i);
        ASSERT_NE(addContact({.first = name.c_str()}), 0);
    }
    openList();
    // No name here has a letter on 9, so the search finds nothing. A capacity check that used the
    // count of matches would take the directory for empty.
    type("9"); // a search whose count is not the directory's
    ASSERT_EQ(offer("NEW_CONTACT"), 1);
    EXPECT_TRUE(prompted("Maximum capacity reached!"));
    EXPECT_EQ(card(posted(), "editcontact"), nullptr);

    // The first refusal left the same prompt on the stack, and the second check would pass on that
    // one.
    GUI_resetPromptStack();
    LOG_state.storeOrigin = DIR_EDIT_HANDED_IN;
    // This path saves a name without going through NEW_CONTACT, so it needs its own capacity
    // check.
    ASSERT_EQ(offer("SUBMIT_NAME", {{"fname", "One"}, {"lname", "Toomany"}}), 1);
    EXPECT_TRUE(prompted("Maximum capacity reached!"));
    auto shown = posted();
    EXPECT_EQ(card(shown, "edittype"), nullptr) << "no contact to give a number to";
    EXPECT_EQ(perdir_get_count_sorted_item(0), DIR_MAX_CONTACTS);
    // A zero here means no contact is being edited, so a later step cannot attach a number to some
    // other record.
    EXPECT_EQ(DIR_state.editedItem, 0);
}

TEST_F(PhoneBook, AContactWithoutAnyNameIsRefused)
{
    LOG_state.storeOrigin = DIR_EDIT_NEW;
    // A phone number does not make up for the missing name, and nothing may be stored.
    ASSERT_EQ(offer("SUBMIT_CONTACT", {{"fname", ""}, {"ph0", "123"}}), 1);
    EXPECT_TRUE(prompted("Contact name required!"));
    EXPECT_EQ(perdir_get_count_sorted_item(0), 0);
}

/* ---- speed dials ---- */

TEST_F(PhoneBook, SpeedDialsShowVoicemailFirstAndAreAssignedDialledAndDeleted)
{
    // The empty work number is slot 0 and the home number slot 1; the assignment below tries both.
    int id = addContact({.first = "Ann", .last = "Lee", .work = "", .home = "5557"});
    LOG_state.screenCode = LOG_SCREEN_SPEED_DIALS;
    ASSERT_EQ(offer("SPDLIST", {{"init", "1"}}), 1);
    auto listPosted = posted();
    const Request *list = card(listPosted, "spdiallist");
    ASSERT_NE(list, nullptr);
    // The first row is voicemail, with a fixed word in place of a number.
    EXPECT_EQ(at(list, "phone0"), "CALLVM");
    EXPECT_EQ(at(list, "name1"), "(Unassigned)");

    ASSERT_EQ(offer("SEL_SP", {{"spdno", "0"}}), 1);
    EXPECT_TRUE(sent(kCallVoicemail));

    // Assign 2: the list to choose from, a contact, its numbers; an empty slot is refused.
    ASSERT_EQ(offer("SEL_SP", {{"spdno", "1"}, {"reason", "set"}}), 1);
    // Rows count from 0 and speed dials from 1, so spdno 1 is speed dial 2 in the prompt and in
    // the store.
    EXPECT_EQ(DIR_state.purpose, DIR_PURPOSE_NEW_SPEED_DIAL);
    EXPECT_NE(card(posted(), "newspkeys"), nullptr);
    ASSERT_EQ(DIR_state.currentItem, id);
    ASSERT_EQ(offer("DETAIL", {{"sp", "1"}}), 1);
    EXPECT_EQ(at(card(posted(), "viewnumbers"), "spno"), "1");
    ASSERT_EQ(offer("ASSIGN_SPDIAL", {{"pt", "0"}}), 1);
    // This prompt is looked for among the queued items, so the queue is drained whole instead of
    // through posted().
    auto refused = drainGuiQueue();
    bool emptyPrompt = false;
    for (const PostedItem &p : refused)
        emptyPrompt = emptyPrompt || p.text.find("Empty number!") != std::string::npos;
    EXPECT_TRUE(emptyPrompt);
    EXPECT_EQ(spddial_get_entry(2, nullptr, nullptr), 0);
    ASSERT_EQ(offer("ASSIGN_SPDIAL", {{"pt", "1"}}), 1);
    EXPECT_TRUE(prompted("Speed Dial 2 assigned!"));
    EXPECT_EQ(LOG_state.screenCode, LOG_SCREEN_SPEED_DIALS);
    list = nullptr;
    auto after = posted();
    list = card(after, "spdiallist");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(at(list, "name1"), "Ann Lee");
    EXPECT_EQ(at(list, "phone1"), "5557");

    // Drops the voicemail request from above, so that the next check sees only this dial.
    forget();
    ASSERT_EQ(offer("SEL_SP", {{"spdno", "1"}, {"sel", "5557"}}), 1);
    EXPECT_TRUE(sent(kAutoDial));

    // Asking to delete only brings up the confirmation; the entry goes with DEL_YES.
    ASSERT_EQ(offer("SEL_SP", {{"spdno", "1"}, {"reason", "del"}}), 1);
    EXPECT_NE(card(posted(), "confirm"), nullptr);
    ASSERT_EQ(offer("DEL_YES"), 1);
    EXPECT_EQ(spddial_get_entry(2, nullptr, nullptr), 0);
    // Voicemail is never deleted.
    ASSERT_EQ(offer("SEL_SP", {{"spdno", "0"}, {"reason", "del"}}), 1);
    EXPECT_EQ(card(posted(), "confirm"), nullptr);
}

/* ---- dialling ---- */

TEST_F(PhoneBook, DiallingFollowsTheCallState)
{
    addContact({.first = "Ann", .work = "5551234"});
    openList();
    ASSERT_NE(DIR_state.currentItem, 0);

    // Off hook a call is already being dialled, so the number has to follow as single digits.
    setCurrentCallState(1); // off hook: the number goes digit by digit
    forget();
    ASSERT_EQ(offer("DIAL_CONTACT"), 1);
    EXPECT_EQ(digitsSent(), "5551234");

    setCurrentCallState(2); // idle: one request with the number
    forget();
    ASSERT_EQ(offer("DIAL_CONTACT"), 1);
    EXPECT_TRUE(sent(kAutoDial));

    // Choosing a contact for a speed dial: off-hook does not dial.
    DIR_state.purpose = DIR_PURPOSE_NEW_SPEED_DIAL;
    // The request from the idle dial would otherwise still be in the list and make the check below
    // fail.
    forget();
    // While a contact is being chosen for a speed dial, lifting the handset is handled but sends
    // neither a dial request nor digits.
    ASSERT_EQ(offer("DIAL_CONTACT", {{"reason", "offhook"}}), 1);
    EXPECT_FALSE(sent(kAutoDial));
    EXPECT_EQ(digitsSent(), "");
}

TEST_F(PhoneBook, DeletingAContactReportsItOnlyOnceItIsGone)
{
    int id = addContact({.first = "Ann"});
    openList();
    ASSERT_EQ(offer("DEL_CONTACT"), 1);
    auto confirmPosted = posted();
    const Request *confirm = card(confirmPosted, "confirm");
    ASSERT_NE(confirm, nullptr);
    // The card names the event to go on with afterwards, and all is 0 because one contact and not
    // the whole directory is to be deleted.
    EXPECT_EQ(at(confirm, "tev"), "PDIR");
    EXPECT_EQ(at(confirm, "all"), "0");
    ASSERT_EQ(offer("DEL_YES", {{"all", "0"}}), 1);
    PerdirContact c;
    // The store itself is asked by the old id; 0 means that no such contact is left.
    EXPECT_EQ(perdir_get_info_by_item_id(id, &c), 0);
}

} // namespace
