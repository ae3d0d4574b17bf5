// Phone-service objects parsed as a page of the XML services: the card page, items, lines, soft keys
// and key bindings they leave, the downloads they ask for and what completes them, and the result
// rows of Execute and set objects. Text is measured with a fixed-width font: 6 pixels a character,
// 10 an inline element. OpenURL is a fake that records the request and lets the test complete it.
#include "gui/engine/card_page.h"
#include "gui/engine/engine.h"
#include "gui/engine/screen_region.h"
#include "gui/markup/grammar.h"
#include "gui/markup/handlers.h"
#include "gui/markup/parser.h"
#include "gui/render/image_cache.h"
#include "gui/runtime/gui_queue.h"
#include "gui/runtime/runtime.h"
#include "gui/services/services_seam.h"
#include "gui/services/xml_objects.h"
#include "platform/path.h"
#include "tests/support/test_support.h"

#include "kyru/guivar.h"
#include "tests/gui/support/engine_hooks.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

// Holds what the caller passed to OpenURL together with the request it got back. The request sits
// behind a pointer, so its address stays the same when the list of requests grows.
struct FakeRequest {
    std::string url;
    int room;
    HttpCompletionCallback completion;
    std::unique_ptr<HttpRequest> request;
};
// Requests stay here in the order they were opened, also after release, so a test can address them
// by index and complete one late.
std::vector<FakeRequest> opened;
int released = 0;

} // namespace

HttpRequest *OpenURL(const char *url, char *buffer, int room, HttpCompletionCallback completion, int)
{
    auto request = std::make_unique<HttpRequest>();
    request->state = 1;
    request->buffer = request->cursor = buffer;
    request->room = uint32_t(room);
    // The address is taken before the request moves into the list, which stays its owner. The code
    // under test only borrows it.
    HttpRequest *raw = request.get();
    opened.push_back({url ? url : "", room, completion, std::move(request)});
    return raw;
}

// Releasing is only counted. The request's memory stays valid until the next SetUp clears the
// list.
void HTTP_releaseRequest(HttpRequest *) { released++; }

// What the XML-services application and the execute objects would answer, set by each test.
namespace {
struct AppAnswers {
    void (*defaultKeys)() = nullptr;
    int finished = 0;
    bool voicemail = false;
    bool firstServicesPage = false;
    int historyDepth = 0;
    const char *historyTitle = "";
};
AppAnswers answers;
} // namespace

// The function for the default soft keys is recorded and not run, so a test can check which one an
// object chose and then call it separately.
void XSVC_finishSoftKeys(void (*defaultKeys)())
{
    answers.defaultKeys = defaultKeys;
    answers.finished++;
}
void XSVC_setTitleIcon(DynString *string) { STR_set(string, "\x80\x82\x05\x08"); }
int XSVC_isVoicemailPage() { return answers.voicemail; }
int XSVC_isFirstServicesPage() { return answers.firstServicesPage; }
int XSVC_pageHistoryDepth() { return answers.historyDepth; }
const char *XSVC_firstHistoryTitle() { return answers.historyTitle; }
// Two entries are offered, one a URL and one a program. An index outside 0 and 1 returns 0 and
// leaves the outputs untouched.
int XSVC_serviceMenuEntry(int index, char *label, int labelSize, char *target, int targetSize, int *program)
{
    const struct {
        const char *label, *target;
        int program;
    } entries[] = {{"Weather", "http://s/w?a=1&b=2", 0}, {"Game", "chess", 1}};
    if (index < 0 || index >= 2)
        return 0;
    snprintf(label, size_t(labelSize), "%s", entries[index].label);
    snprintf(target, size_t(targetSize), "%s", entries[index].target);
    *program = entries[index].program;
    return 1;
}

namespace {

// With 6 pixels a character, widths become character counts: 155 pixels hold 25 characters (150)
// and 174 hold exactly 29.
int advance(unsigned) { return 6; }
int inlineWidth(int, int, int) { return 10; }
const MkpTextMetrics metrics = {advance, inlineWidth};

// A display escape is four bytes: 0x80, a code and two arguments. Building the string from a list
// of bytes keeps its length even if one of them is zero.
std::string esc(int code, int a, int b) { return std::string{char(0x80), char(code), char(a), char(b)}; }

/* What the HTTP client gives a pending list: taking a request off releases it. */
void releaseRequest(void *request) { HTTP_releaseRequest(static_cast<HttpRequest *>(request)); }

// The object is only good for use with GUI_MSG_IMAGE_DONE. For other messages drain has already
// freed or released it.
struct Posted {
    int code;
    std::string card;  /* "card" or "event" of a request */
    void *object;
};

struct XmlObjects : ::testing::Test {
    LogCapture log;
    AppRecord app{};

    void SetUp() override
    {
        opened.clear();
        released = 0;
        answers = AppAnswers{};
        // The queue is forgotten and created anew so that no message of an earlier test is counted
        // in this one.
        GUI_forgetGuiQueueForTest();
        GUI_createGuiQueue();
        ASSERT_GE(GUI_queueDescriptor(), 0);
        registerEngineHooks();
        GUI_initEngine();
    GUI_giveMarkupSources();
        MKP_setTextMetrics(&metrics);
        STR_set(&app.name, "kvxml");
        app.parameters = GUI_newStringList();
        // This list releases a request whenever one is removed, so the released counter shows that
        // a finished download really left the pending list.
        app.pending = GUI_newRequestList(GUI_listSamePointer, GUI_listNoFree, releaseRequest);
        GUI_setCurrentApp(&app);
        GUI_setServicesApp(&app);
        XSVC_shared().textIsUtf8 = 1;
        // Result rows add up over several objects, so the count has to start at zero for each
        // test.
        XSVC_shared().executeResultCount = 0;
    }
    void TearDown() override
    {
        parse("<VarnuIPPhoneText><Text>x</Text></VarnuIPPhoneText>"); // frees the last object's pictures
        // The regions are reset and the queue is drained while the app record is still registered.
        // Only then are the pointers to it dropped and its lists freed.
        for (int n = 0; n < GUI_REGION_COUNT; n++)
            GUI_resetRegion(n);
        drain();
        GUI_setServicesApp(nullptr);
        GUI_setCurrentApp(nullptr);
        GUI_freeRequestList(app.parameters);
        GUI_freeRequestList(app.pending);
        STR_clear(&app.name);
        MKP_setTextMetrics(nullptr);
    }

    /* Parses one object the way the application does: record 2 as the root. */
    bool parse(const std::string &text)
    {
        // Token text and the whitespace setting live in the shared parser. Both are reset so that
        // a parse that stopped midway cannot influence the next one.
        memset(MKP_parser().tokenBuffer, 0, size_t(MKP_parser().tokenBufferSize));
        MKP_parser().keepWhitespace = false;
        const char *cursor = text.c_str();
        return MKP_parseElement(&cursor, MKP_REC_CARD_ROOT, nullptr) == 1;
    }

    std::vector<Posted> drain()
    {
        std::vector<Posted> out;
        FifoMsg *frame = nullptr;
        while (fifoRead(GUI_queueDescriptor(), &frame, 0) == 0 && frame) {
            GuiQueueItem item;
            if (GUI_decodeFrame(frame, &item) == 0) {
                Posted p{item.code, "", item.object};
                if (item.code == GUI_MSG_REQUEST && item.object) {
                    // A decoded request message hands its parameter list to the reader. The card
                    // and event are copied out, then the list is freed and both pointers are
                    // cleared so that GUI_releaseItem does not free it again.
                    auto *list = static_cast<RequestList *>(item.object);
                    for (const char *key : {"card", "event"})
                        if (const char *v = static_cast<const char *>(GUI_listGet(list, key)))
                            p.card = p.card.empty() ? v : p.card + "," + v;
                    GUI_freeRequestList(list);
                    item.object = nullptr;
                    p.object = nullptr;
                }
                if (item.code == GUI_MSG_IMAGE_DONE)
                    item.object = nullptr; /* the test hands it on */
                GUI_releaseItem(&item);
                out.push_back(p);
            }
            frame = nullptr;
        }
        return out;
    }

    /* Completes the newest request with these bytes and, for pictures, does the GUI thread's part. */
    void complete(size_t n, const std::string &bytes, int state = 4)
    {
        // The index counts from the first request the test opened. State 4 stands for a finished
        // transfer and the failure test passes 5. The bytes are not checked against the request's
        // room.
        ASSERT_LT(n, opened.size());
        HttpRequest *r = opened[n].request.get();
        memcpy(r->buffer, bytes.data(), bytes.size());
        r->received = int32_t(bytes.size());
        r->state = state;
        // The callback runs on the calling thread, so its files and queued messages are in place
        // when complete returns.
        opened[n].completion(r);
    }
    void runGuiSide()
    {
        // Picture downloads finish in two steps: the completion only queues a message, and this
        // hands the object on as the GUI thread would. Other messages in the queue are discarded.
        for (const Posted &p : drain())
            if (p.code == GUI_MSG_IMAGE_DONE)
                XSVC_imageDownloadDone(p.object);
    }

    CardPage *body() { return GUI_bodyPage(); }
    // An index past the end gives null, and the helpers below turn that into a visible text, so a
    // wrong count fails a comparison instead of crashing the test.
    CardItem *item(int i) { return i < body()->count ? body()->items[i] : nullptr; }
    std::string label(int i) { return item(i) ? STR_text(&item(i)->label) : "<no item>"; }
    std::string onpick(int i) { return item(i) ? STR_text(&item(i)->onpick) : "<no item>"; }
    std::string line(int n) { return n < body()->lineCount ? body()->lines[n] : "<no line>"; }
    SoftkeyPage *keys() { return GUI_softkeyPage(); }
    KeyBinding *binding(const char *key) { return GUI_keyBindings()[GUI_keySlotByName(key)]; }

    static std::string menuItems(int n, const char *element = "MenuItem")
    {
        std::string items;
        for (int i = 1; i <= n; i++)
            items += std::string("<") + element + "><Name>Item " + std::to_string(i) + "</Name><URL>http://s/" +
                     std::to_string(i) + "</URL></" + element + ">";
        return items;
    }
};

TEST_F(XmlObjects, MenuItemsCarryTheirActionsAndLines)
{
    ASSERT_TRUE(parse("<VarnuIPPhoneMenu><Title>Services</Title><Prompt>Pick one</Prompt>"
                      "<MenuItem><Name>Weather</Name><URL>http://s/w?a=1&amp;b=2</URL></MenuItem>"
                      "<MenuItem><Name>" + std::string(30, 'x') + "\nand more</Name><URL>http://s/2</URL></MenuItem>"
                      "</VarnuIPPhoneMenu>"));
    EXPECT_STREQ(STR_text(&body()->title), "\x80\x82\x05\x08" "Services");
    EXPECT_STREQ(STR_text(&body()->prompt), "Pick one");
    ASSERT_EQ(body()->count, 2);
    EXPECT_EQ(label(0), "Weather");
    // The parser turns the page's &amp; into a plain ampersand, and the action escapes it again,
    // because an action uses &amp; to separate its own parameters.
    EXPECT_EQ(onpick(0), "event=URL&amp;url=http://s/w?a=1&amp;b=2");
    EXPECT_EQ(GUI_appOf(item(0)->owner), &app);
    // 155 pixels hold 25 characters: the long name breaks there, and at its line feed.
    EXPECT_EQ(label(1), std::string(25, 'x') + "\n" + std::string(5, 'x') + "\nand more");
    EXPECT_EQ(item(1)->firstLine, 1);
    EXPECT_EQ(item(1)->lastLine, 3);
    EXPECT_EQ(line(0), esc(0x84, 0x80, 0x80));
    EXPECT_EQ(line(1), esc(0x84, 0x81, 0x80));
    EXPECT_EQ(line(3), esc(0x84, 0x81, 0x82));
    EXPECT_EQ(body()->lineCount, 4);
}

TEST_F(XmlObjects, EveryDisplayableObjectEndsWithItsDefaultSoftKeysAndTitleLine)
{
    struct Case {
        const char *object;
        void (*keys)();
        const char *card;
    } cases[] = {
        {"VarnuIPPhoneMenu", XSVC_keysSelect, "keyssel"},         {"VarnuIPPhoneIconFileMenu", XSVC_keysSelect, "keyssel"},
        {"VarnuIPPhoneDirectory", XSVC_keysDirectory, "keysdir"}, {"VarnuIPPhoneInput", XSVC_keysInput, "keysinput"},
        {"VarnuIPPhoneText", XSVC_keysUpdate, "keysupd"},         {"VarnuIPPhoneImage", XSVC_keysUpdate, "keysupd"},
        {"VarnuIPPhoneGraphicFileMenu", XSVC_keysUpdate, "keysupd"},
    };
    for (const Case &c : cases) {
        answers.finished = 0;
        std::string o = c.object;
        // An object with nothing but a title must still finish its page. The title keeps 95 of its
        // 120 characters behind the four bytes of the icon.
        ASSERT_TRUE(parse("<" + o + "><Title>" + std::string(120, 't') + "</Title></" + o + ">")) << o;
        EXPECT_EQ(answers.finished, 1) << o;
        EXPECT_EQ(answers.defaultKeys, c.keys) << o;
        EXPECT_EQ(std::string(STR_text(&body()->title)), "\x80\x82\x05\x08" + std::string(95, 't')) << o;
        // Messages left by the parse are thrown away first, so the single message counted
        // afterwards comes from the default key function alone.
        drain();
        answers.defaultKeys();
        std::vector<Posted> posted = drain();
        ASSERT_EQ(posted.size(), 1u) << o;
        EXPECT_EQ(posted[0].card, c.card) << o;
    }
    // A page opened from the first page of the history takes its title unless it has its own.
    answers.historyDepth = 1;
    answers.historyTitle = "Directory";
    ASSERT_TRUE(parse("<VarnuIPPhoneMenu></VarnuIPPhoneMenu>"));
    EXPECT_STREQ(STR_text(&body()->title), "\x80\x82\x05\x08" "Directory");
    // The history title is used only at depth 1. At depth 2 a page without a title shows just the
    // icon.
    answers.historyDepth = 2;
    ASSERT_TRUE(parse("<VarnuIPPhoneMenu></VarnuIPPhoneMenu>"));
    EXPECT_STREQ(STR_text(&body()->title), "\x80\x82\x05\x08");
}

TEST_F(XmlObjects, VoiceMailAndServiceEntriesComeBeforeTheServersItems)
{
    answers.voicemail = true;
    answers.firstServicesPage = true;
    ASSERT_TRUE(parse("<VarnuIPPhoneMenu>" + menuItems(1) + "</VarnuIPPhoneMenu>"));
    ASSERT_EQ(body()->count, 4);
    char phrase[256] = {};
    // The label is looked up in the phrase table by the same index rather than written out, so the
    // test does not depend on the wording or language.
    GUI_lookupPhraseByIndex(569, phrase);
    EXPECT_EQ(label(0), phrase);
    EXPECT_EQ(onpick(0), "event=DO_CALLVM");
    EXPECT_EQ(label(1), "Weather");
    EXPECT_EQ(onpick(1), "event=URL&amp;url=http://s/w?a=1&amp;b=2");
    // A service entry marked as a program gets a JAVA: target with a line feed at its end, while
    // the other entry keeps its URL.
    EXPECT_EQ(onpick(2), "event=URL&amp;url=JAVA:chess\n");
    EXPECT_EQ(label(3), "Item 1");
    // The added entries number their lines together with the server's items: four items of one
    // line each, with indexes 0 to 3 in the escapes.
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(line(i), esc(0x84, 0x80 + i, 0x80)) << i;
}

TEST_F(XmlObjects, CountsOfItemsStopTheParseWithWhatWasBuiltLeftStanding)
{
    struct Case {
        std::string page;
        int items;
    } cases[] = {
        {"<VarnuIPPhoneMenu>" + menuItems(101) + "</VarnuIPPhoneMenu>", 100},
        {"<VarnuIPPhoneDirectory>" + menuItems(33, "DirectoryEntry") + "</VarnuIPPhoneDirectory>", 32},
    };
    for (const Case &c : cases) {
        // The item beyond the limit makes the parse fail, but the 100 or 32 before it stay on the
        // page. A failed parse therefore does not mean an empty page.
        EXPECT_FALSE(parse(c.page));
        EXPECT_EQ(body()->count, c.items);
        EXPECT_EQ(label(c.items - 1), "Item " + std::to_string(c.items));
    }
    // Exactly 100 items are still accepted, which places the limit between 100 and 101.
    EXPECT_TRUE(parse("<VarnuIPPhoneMenu>" + menuItems(100) + "</VarnuIPPhoneMenu>"));
    EXPECT_EQ(body()->count, 100);
}

TEST_F(XmlObjects, DirectoryEntryDialsItsNumberWithTheName)
{
    ASSERT_TRUE(parse("<VarnuIPPhoneDirectory><DirectoryEntry><Name>Bob</Name><Telephone>5506</Telephone>"
                      "</DirectoryEntry><DirectoryEntry><Name>Eve</Name><Telephone>1&amp;event=X</Telephone>"
                      "</DirectoryEntry></VarnuIPPhoneDirectory>"));
    ASSERT_EQ(body()->count, 2);
    // The label shows name and number on separate lines, while the action carries both as
    // parameters of the dial event.
    EXPECT_EQ(label(0), "Bob\n5506");
    EXPECT_NE(onpick(0).find("call=5506&amp;name=Bob"), std::string::npos) << onpick(0);
    EXPECT_NE(onpick(0).find("event=DO_DIAL"), std::string::npos);
    // A number cannot add a parameter of its own to the dial request.
    EXPECT_EQ(onpick(1).find("&amp;event=X"), std::string::npos) << onpick(1);
    // The ampersand is removed from the number and the rest kept, so 1&event=X becomes 1event=X
    // and remains one value.
    EXPECT_NE(onpick(1).find("call=1event=X&amp;name=Eve"), std::string::npos) << onpick(1);
}

TEST_F(XmlObjects, GraphicMenuItemsBindTheDialKeysInOrder)
{
    ASSERT_TRUE(parse("<VarnuIPPhoneGraphicMenu>" + menuItems(3) + "</VarnuIPPhoneGraphicMenu>"));
    // This menu creates no items on the page. Its entries exist only as key bindings, whose
    // actions have the same URL form as a menu item's.
    EXPECT_EQ(body()->count, 0);
    const char *keysInOrder[] = {"KEY_1", "KEY_2", "KEY_3"};
    for (int i = 0; i < 3; i++) {
        ASSERT_NE(binding(keysInOrder[i]), nullptr) << keysInOrder[i];
        EXPECT_EQ(std::string(STR_text(&binding(keysInOrder[i])->action)),
                  "event=URL&amp;url=http://s/" + std::to_string(i + 1));
        EXPECT_EQ(binding(keysInOrder[i])->flags, 1);
        EXPECT_EQ(GUI_appOf(binding(keysInOrder[i])->owner), &app);
    }
    EXPECT_EQ(binding("KEY_4"), nullptr);

    // Twelve entries can be bound. The twelfth lands on KEY_OFFHOOK, and the thirteenth fails the
    // parse without undoing the others.
    EXPECT_FALSE(parse("<VarnuIPPhoneGraphicMenu>" + menuItems(13) + "</VarnuIPPhoneGraphicMenu>"));
    ASSERT_NE(binding("KEY_OFFHOOK"), nullptr);
    EXPECT_STREQ(STR_text(&binding("KEY_OFFHOOK")->action), "event=URL&amp;url=http://s/12");

    // The next object takes the service's bindings away.
    ASSERT_TRUE(parse("<VarnuIPPhoneText><Text>t</Text></VarnuIPPhoneText>"));
    EXPECT_EQ(binding("KEY_1"), nullptr);
}

TEST_F(XmlObjects, SoftKeysTakeTheirPositionOrTheirPlaceInTheList)
{
    ASSERT_TRUE(parse("<VarnuIPPhoneText><Text>t</Text>"
                      "<SoftKeyItem><Name>Exit</Name><URL>SoftKey:Exit</URL><Position>3</Position></SoftKeyItem>"
                      "<SoftKeyItem><Name>Next</Name><URL>http://s/n</URL><URLDown>http://s/d</URLDown></SoftKeyItem>"
                      "<SoftKeyItem><Name></Name><URL>http://s/dropped</URL></SoftKeyItem>"
                      "<SoftKeyItem><Name>Talk</Name><URL>http://s/ptt</URL><Position>255</Position></SoftKeyItem>"
                      "</VarnuIPPhoneText>"));
    ASSERT_GE(keys()->count, 3);
    // Positions count from 1, so position 3 is index 2. The key "Next" has no position and takes
    // its place in the list, the second, which is index 1.
    ASSERT_NE(keys()->items[2], nullptr);
    EXPECT_STREQ(STR_text(&keys()->items[2]->label), "Exit");
    EXPECT_STREQ(STR_text(&keys()->items[2]->onpick), "event=URL&amp;url=SoftKey:Exit");
    ASSERT_NE(keys()->items[1], nullptr);
    EXPECT_STREQ(STR_text(&keys()->items[1]->label), "Next");
    // URLDown becomes the action for highlighting a key, separate from the one for picking it.
    EXPECT_STREQ(STR_text(&keys()->items[1]->onhilite), "event=URL&amp;url=http://s/d");
    EXPECT_EQ(keys()->count, 3); // the empty one is dropped, the push-to-talk one is kept aside
    // Position 255 is no place on the page. It marks the push-to-talk key, which is stored in the
    // shared state.
    ASSERT_NE(XSVC_shared().pushToTalkItem, nullptr);
    EXPECT_STREQ(STR_text(&XSVC_shared().pushToTalkItem->onpick), "event=URL&amp;url=http://s/ptt");

    std::string many;
    // Sixteen soft keys fit. The seventeenth fails the parse, and the sixteen before it remain.
    for (int i = 0; i < 17; i++)
        many += "<SoftKeyItem><Name>K" + std::to_string(i) + "</Name></SoftKeyItem>";
    EXPECT_FALSE(parse("<VarnuIPPhoneText>" + many + "</VarnuIPPhoneText>"));
    EXPECT_EQ(keys()->count, 16);

    // An empty first soft key keeps its slot.
    ASSERT_TRUE(parse("<VarnuIPPhoneText><SoftKeyItem><Name></Name></SoftKeyItem>"
                      "<SoftKeyItem><Name>B</Name></SoftKeyItem></VarnuIPPhoneText>"));
    // Elsewhere in the list a key without a name is dropped, but as the first it still counts, so
    // B stays at index 1.
    EXPECT_EQ(keys()->count, 2);
    EXPECT_STREQ(STR_text(&keys()->items[1]->label), "B");
}

TEST_F(XmlObjects, KeyItemsSetTheOnHookActionAndPushToTalk)
{
    ASSERT_TRUE(parse("<VarnuIPPhoneText><KeyItem><Key>KeyEnd</Key><URL>http://s/end</URL></KeyItem>"
                      "<KeyItem><Key>PushToTalk</Key><URL>http://s/talk</URL></KeyItem>"
                      "<KeyItem><Key>KEY_5</Key><URL>http://s/5</URL></KeyItem></VarnuIPPhoneText>"));
    // The two named keys do not become ordinary bindings: KeyEnd sets the on-hook action and
    // PushToTalk the separate item. Another key, such as KEY_5, is ignored without failing the
    // parse.
    EXPECT_STREQ(STR_text(&XSVC_shared().onHookAction), "event=URL&amp;url=http://s/end");
    ASSERT_NE(XSVC_shared().pushToTalkItem, nullptr);
    EXPECT_STREQ(STR_text(&XSVC_shared().pushToTalkItem->onpick), "event=URL&amp;url=http://s/talk");
    EXPECT_EQ(binding("KEY_5"), nullptr);
    ASSERT_TRUE(parse("<VarnuIPPhoneText><Text>t</Text></VarnuIPPhoneText>"));
    // The on-hook action belongs to one object and is emptied by the next, so an old page's URL
    // cannot fire later.
    EXPECT_STREQ(STR_text(&XSVC_shared().onHookAction), "");
}

TEST_F(XmlObjects, InputFlagLetters)
{
    // Without a letter that picks a kind the result is 3, which also covers empty and unknown
    // letters. P adds 0x10 to it, giving 0x13; N replaces the 3 with 0x4000, so PN is 0x4010.
    struct Case {
        const char *letters;
        uint32_t flags;
    } cases[] = {{"P", 0x13}, {"N", 0x4000}, {"", 3}, {"A", 3}, {"T", 2}, {"U", 1}, {"PN", 0x4010},
                 {"L", 0x80}, {"E", 0x100}, {"xyz", 3}};
    for (const Case &c : cases)
        EXPECT_EQ(XSVC_inputFlags(c.letters), c.flags) << c.letters;
}

TEST_F(XmlObjects, InputFormPostsEveryFieldToItsUrl)
{
    ASSERT_TRUE(parse("<VarnuIPPhoneInput><Title>Find</Title><URL>http://s/find?x=1&amp;y=2</URL>"
                      "<InputItem><DisplayName>Name</DisplayName><QueryStringParam>n&amp;a=m</QueryStringParam>"
                      "<DefaultValue>Al</DefaultValue><InputFlags>A</InputFlags></InputItem>"
                      "<InputItem><DisplayName>" + std::string(30, 'w') + "</DisplayName>"
                      "<QueryStringParam>pin</QueryStringParam><InputFlags>NP</InputFlags></InputItem>"
                      "</VarnuIPPhoneInput>"));
    // The form has one URL, and each field carries it as its own action, so picking either field
    // submits to the same place.
    ASSERT_EQ(body()->count, 2);
    EXPECT_TRUE(body()->flags & PAGE_FLAG_NO_HIGHLIGHT);
    for (int i = 0; i < 2; i++)
        EXPECT_EQ(onpick(i), "event=URL&amp;url=http://s/find?x=1&amp;y=2");
    EXPECT_STREQ(STR_text(&item(0)->name), "nam"); // '&' and '=' cannot forge a parameter
    EXPECT_STREQ(STR_text(&item(0)->value), "Al");
    EXPECT_EQ(item(0)->flags, 3u);
    // The letters are written NP here and still give the value that PN gives, so their order does
    // not matter.
    EXPECT_EQ(item(1)->flags, 0x4010u);
    // The line holds the label with a colon and then the field's escape, whose first argument is
    // 0x80 plus the item's index. A label of 30 characters is 180 pixels wide, so the second field
    // moves down.
    EXPECT_EQ(line(0), "Name: " + esc(0x85, 0x80, 0x80));
    // A label wider than 132 pixels puts its field on the next line.
    EXPECT_EQ(line(1), std::string(30, 'w') + ":");
    EXPECT_EQ(line(2), " " + esc(0x85, 0x81, 0x80));

    // Five fields are the limit. The sixth fails the parse and the first five stay.
    std::string six;
    for (int i = 0; i < 6; i++)
        six += "<InputItem><DisplayName>F</DisplayName></InputItem>";
    EXPECT_FALSE(parse("<VarnuIPPhoneInput>" + six + "</VarnuIPPhoneInput>"));
    EXPECT_EQ(body()->count, 5);
}

TEST_F(XmlObjects, UrlEventStaysWithinItsLengthAndEscapesAmpersandsWhole)
{
    DynString s{};
    // The fixed part takes 18 characters and leaves 295 of the 313 for the URL. That is room for
    // 59 whole escapes; cutting inside one would leave broken markup in the action.
    XSVC_setUrlEvent(&s, std::string(400, '&').c_str());
    std::string text = STR_text(&s);
    EXPECT_LE(text.size(), 313u);
    EXPECT_EQ(text.substr(0, 18), "event=URL&amp;url=");
    EXPECT_EQ((text.size() - 18) % 5, 0u); // only whole "&amp;"
    XSVC_setUrlEvent(&s, std::string(400, 'u').c_str());
    EXPECT_EQ(STR_length(&s), 313);
    STR_clear(&s);
}

TEST_F(XmlObjects, TextIsWrappedAndCutAtNinetyEightLines)
{
    // Line ends reach the text as references; the scanner keeps blanks but not raw line feeds.
    ASSERT_TRUE(parse("<VarnuIPPhoneText><Title>T</Title><Text>&#10;&#13;one  two&#13;&#10;three " +
                      std::string(20, 'a') + " " + std::string(40, 'b') + "</Text></VarnuIPPhoneText>"));
    EXPECT_TRUE(body()->flags & XSVC_PAGE_TEXT);
    // Line ends before the text are skipped, and the two blanks inside it survive. The carriage
    // return and line feed after "two" count as one break.
    EXPECT_EQ(line(0), "one  two");
    // 174 pixels hold 29 characters: the b's move to their own line at the blank, then break.
    EXPECT_EQ(line(1), "three " + std::string(20, 'a'));
    EXPECT_EQ(line(2), std::string(29, 'b'));
    EXPECT_EQ(line(3), std::string(11, 'b'));
    EXPECT_EQ(body()->lineCount, 4);
    // Keeping whitespace is a parser setting needed only inside the text, and it must be off again
    // for the elements that follow.
    EXPECT_FALSE(MKP_parser().keepWhitespace);

    std::string lines;
    for (int i = 0; i < 120; i++)
        lines += "l" + std::to_string(i) + "&#10;";
    ASSERT_TRUE(parse("<VarnuIPPhoneText><Text>" + lines + "</Text><Text>more</Text></VarnuIPPhoneText>"));
    // Lines l0 to l97 make 98, and the marker is the 99th. The second text element adds nothing
    // once the page is cut.
    EXPECT_EQ(body()->lineCount, 99);
    EXPECT_EQ(line(97), "l97");
    EXPECT_EQ(line(98), "[ ... ]");
}

TEST_F(XmlObjects, EscapesAPageWritesIntoItsTextsAreDefused)
{
    ASSERT_TRUE(parse("<VarnuIPPhoneMenu><Title>&#128;&#135;&#5;&#128;T</Title>"
                      "<MenuItem><Name>&#128;&#130;&#1;&#8;N</Name></MenuItem></VarnuIPPhoneMenu>"));
    EXPECT_EQ(std::string(STR_text(&body()->title)).find('\x80', 4), std::string::npos); // past the title icon
    EXPECT_EQ(label(0).find('\x80'), std::string::npos);
    // Only the escape bytes are taken out of action; the ordinary text after them is still shown.
    EXPECT_EQ(label(0).back(), 'N');
}

TEST_F(XmlObjects, PixelDataInTheHandsetsNibbleOrder)
{
    // The first hex digit goes into the low four bits, and the two bit pairs inside each digit
    // change places: in 1f the 1 becomes 4 and the f stays, giving 0xF4.
    EXPECT_EQ(XSVC_pixelByte("0F", 2), 0xF0);
    EXPECT_EQ(XSVC_pixelByte("1f", 2), 0xF4);
    EXPECT_EQ(XSVC_pixelByte("8", 1), 0x2);
    ASSERT_TRUE(parse("<VarnuIPPhoneImage><Width>4</Width><Height>30</Height><Depth>2</Depth>"
                      "<Data>0F</Data></VarnuIPPhoneImage>"));
    EXPECT_EQ(body()->flags & XSVC_PAGE_PICTURE, XSVC_PAGE_PICTURE);
    // 30 rows in the 150 pixels of the body: first line (150 - 30) / 2 / 20 = 3, two lines.
    ASSERT_EQ(body()->lineCount, 5);
    std::string first = line(3);
    ASSERT_EQ(first.size(), 4u);
    EXPECT_EQ(first[1], char(0x87));
    // Both lines name the same picture. Their last byte counts the lines of the picture, here 0x81
    // for the second one.
    EXPECT_EQ(line(4), first.substr(0, 3) + char(0x81));
    // The id byte is read as unsigned, because a plain char of 0x80 or more may be negative and
    // would not find the picture.
    int id = static_cast<unsigned char>(first[2]);
    const PixelMap *map = IMG_pixelMapById(id);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->columns, 4);
    EXPECT_EQ(map->rows, 30);
    EXPECT_EQ(map->alignment, 1);
    const uint8_t *px = IMG_pixels(map);
    // The byte 0xF0 holds four pixels of two bits, lowest pair first: 0, 0, 3, 3. They become
    // 16-bit colours from 0x0000 to 0xFFFF, stored low byte first.
    uint16_t expected[4] = {0x0000, 0x0000, 0xFFFF, 0xFFFF};
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(uint16_t(px[2 * i] | px[2 * i + 1] << 8), expected[i]) << i;
    // A picture whose data is in the page counts as a download entry too, although nothing was
    // fetched. The next object frees it by the same path.
    EXPECT_EQ(XSVC_downloadCount(), 1);

    // The next object frees the picture.
    ASSERT_TRUE(parse("<VarnuIPPhoneText><Text>t</Text></VarnuIPPhoneText>"));
    EXPECT_EQ(XSVC_downloadCount(), 0);
    EXPECT_EQ(IMG_pixelMapById(id), nullptr);

    // Sizes out of range make no picture.
    ASSERT_TRUE(parse("<VarnuIPPhoneImage><Width>176</Width><Height>3</Height><Depth>1</Depth>"
                      "<Data>FF</Data></VarnuIPPhoneImage>"));
    // A width of 176 is refused without failing the parse, so the rest of such a page can still be
    // shown.
    EXPECT_EQ(XSVC_downloadCount(), 0);
}

TEST_F(XmlObjects, IconMenuItemsShowTheIconsTheirPageDefines)
{
    ASSERT_TRUE(parse("<VarnuIPPhoneIconMenu>"
                      "<MenuItem><IconIndex>1</IconIndex><Name>A</Name></MenuItem>"
                      "<MenuItem><IconIndex>4</IconIndex><Name>B</Name></MenuItem>"
                      "<IconItem><Index>0</Index><Width>2</Width><Height>2</Height><Depth>1</Depth><Data>00</Data></IconItem>"
                      "<IconItem><Index>1</Index><Width>2</Width><Height>2</Height><Depth>1</Depth><Data>FF</Data></IconItem>"
                      "<IconItem><Index>2</Index><Width>2</Width><Height>2</Height><Depth>1</Depth><Data>0F</Data></IconItem>"
                      "</VarnuIPPhoneIconMenu>"));
    // The icons are defined after the items that use them, so an item's index can only be resolved
    // once the whole object has been read.
    ASSERT_EQ(body()->count, 2);
    std::string a = label(0);
    // The label is the icon's four-byte escape, with the picture's id as third byte, followed by
    // the name.
    ASSERT_EQ(a.size(), 5u);
    EXPECT_EQ(a.substr(0, 2), "\x80\x82");
    EXPECT_EQ(a.substr(3), "\x08" "A");
    const PixelMap *icon = IMG_pixelMapById(static_cast<unsigned char>(a[2]));
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->alignment, 0);
    EXPECT_EQ(IMG_pixels(icon)[0], 0x00); // "FF": every pixel black
    EXPECT_EQ(label(1), "B"); // icon 4 is not defined

    // An index of 10 lies outside the icon slots and fails the parse, unlike a menu item that
    // merely names an icon nobody defined.
    EXPECT_FALSE(parse("<VarnuIPPhoneIconMenu><IconItem><Index>10</Index></IconItem></VarnuIPPhoneIconMenu>"));
}

TEST_F(XmlObjects, ExecuteAndSetObjectsFillResultRows)
{
    ASSERT_TRUE(parse("<VarnuIPPhoneExecute><ExecuteItem Priority=\"1\" URL=\"Key:Line1\"/>"
                      "<ExecuteItem URL=\"Dial:5506\"/><ExecuteItem Priority=\"2\" URL=\"\"/>"
                      "<ExecuteItem URL=\"RTPRx:Stop\"/></VarnuIPPhoneExecute>"));
    EXPECT_EQ(XSVC_shared().executeResultCount, 3);
    // A missing priority reads as 0, and an item with an empty URL still gets its row, so the rows
    // match the items one for one.
    EXPECT_EQ(XSVC_shared().executeResults[0].priority, 1);
    EXPECT_STREQ(XSVC_shared().executeResults[0].url, "Key:Line1");
    EXPECT_EQ(XSVC_shared().executeResults[1].priority, 0);
    EXPECT_STREQ(XSVC_shared().executeResults[1].url, "Dial:5506");
    EXPECT_STREQ(XSVC_shared().executeResults[2].url, "");

    // Rows are appended across objects, so the count is set back by hand before the next part.
    XSVC_shared().executeResultCount = 0;
    ASSERT_TRUE(parse("<setRingTonePreview><ringTone>ftp://s/r.raw</ringTone></setRingTonePreview>"));
    ASSERT_TRUE(parse("<cancelBackgroundPreview/>"));
    EXPECT_EQ(XSVC_shared().executeResultCount, 2);
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(XSVC_shared().executeResults[i].priority, 0);
        // The set and cancel objects have no URL to report and leave a single blank in the row,
        // which keeps them distinct from an execute item with an empty URL.
        EXPECT_STREQ(XSVC_shared().executeResults[i].url, " ");
    }
    EXPECT_TRUE(opened.empty()); // only HTTP URLs are fetched
}

TEST_F(XmlObjects, ImageFileFetchesItsPictureAsThePageBackground)
{
    ASSERT_TRUE(parse("<VarnuIPPhoneImageFile><LocationX>-</LocationX><URL>http://s/p.png</URL>"
                      "<SoftKeyItem><Name>Up</Name><URL>http://s/not-fetched</URL></SoftKeyItem>"
                      "</VarnuIPPhoneImageFile>"));
    // Only the object's own URL is fetched. A soft key's URL is stored as an action and opens
    // nothing by itself.
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].url, "http://s/p.png");
    EXPECT_EQ(opened[0].room, XSVC_PICTURE_BUFFER_BYTES);
    // The running request is in the app's pending list, and completing it must take it out again,
    // which also releases it.
    EXPECT_EQ(GUI_listFind(app.pending, opened[0].request.get()) != nullptr, true);
    EXPECT_EQ(body()->flags & XSVC_PAGE_PICTURE, XSVC_PAGE_PICTURE);

    // One shared buffer: a second picture while the first is fetched is refused.
    EXPECT_EQ(XSVC_startDownload("http://s/ring.raw", XSVC_TAG_RING_PREVIEW, nullptr), 0);

    complete(0, "\x89PNG-bytes");
    EXPECT_EQ(read_file(test_path("/var/tmp/imagefile.png")), ""); // not before the GUI thread
    runGuiSide();
    EXPECT_EQ(read_file(test_path("/var/tmp/imagefile.png")), "\x89PNG-bytes");
    EXPECT_STREQ(STR_text(&body()->backgroundName), "/var/tmp/imagefile.png");
    EXPECT_EQ(GUI_listFind(app.pending, opened[0].request.get()), nullptr);
    EXPECT_EQ(XSVC_downloadCount(), 0);
}

TEST_F(XmlObjects, FailedOrAbandonedPictureDownloadsLeaveThePageAlone)
{
    ASSERT_TRUE(parse("<VarnuIPPhoneImageFile><URL>http://s/p.png</URL></VarnuIPPhoneImageFile>"));
    // A failed transfer still goes through the GUI side, where its entry is freed and the request
    // released once, but no file is written.
    complete(0, "", 5);
    runGuiSide();
    EXPECT_EQ(read_file(test_path("/var/tmp/imagefile.png")), "");
    EXPECT_EQ(XSVC_downloadCount(), 0);
    EXPECT_EQ(released, 1);

    ASSERT_TRUE(parse("<VarnuIPPhoneImageFile><URL>http://s/q.png</URL></VarnuIPPhoneImageFile>"));
    // Parsing the next object abandons the picture while its request is still open. The bytes that
    // arrive afterwards must not reach the new page, yet the entry still has to be freed.
    ASSERT_TRUE(parse("<VarnuIPPhoneText><Text>next page</Text></VarnuIPPhoneText>"));
    complete(1, "\x89PNG-late");
    runGuiSide();
    EXPECT_EQ(read_file(test_path("/var/tmp/imagefile.png")), "");
    EXPECT_STREQ(STR_text(&body()->backgroundName), "");
    EXPECT_EQ(XSVC_downloadCount(), 0);
}

TEST_F(XmlObjects, IconFileMenuFetchesEachIconIntoItsSlot)
{
    ASSERT_TRUE(parse("<VarnuIPPhoneIconFileMenu>"
                      "<MenuItem><IconIndex>0</IconIndex><Name>A</Name><URL>http://s/a</URL></MenuItem>"
                      "<IconItem><Index>0</Index><URL>http://s/i0.png</URL></IconItem>"
                      "<IconItem><Index>1</Index><URL>http://s/i1.png</URL></IconItem>"
                      "</VarnuIPPhoneIconFileMenu>"));
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0].url, "http://s/i0.png");
    EXPECT_EQ(opened[0].room, XSVC_ICON_BUFFER_BYTES);
    std::string a = label(0);
    ASSERT_EQ(a.size(), 5u);
    // The icon's id is reserved during the parse, so the label can refer to it before any bytes
    // have arrived.
    EXPECT_NE(IMG_findById(static_cast<unsigned char>(a[2])), nullptr);
    complete(0, "icon-bytes");
    runGuiSide();
    EXPECT_EQ(read_file(test_path("/var/tmp/iconfile0.png")), "icon-bytes");
    EXPECT_EQ(XSVC_downloadCount(), 2); // the icons live until the next object
}

TEST_F(XmlObjects, BackgroundThatIsNoPngGivesTheErrorCard)
{
    ASSERT_TRUE(parse("<setBackgroundPreview><image>http://s/b.png</image></setBackgroundPreview>"));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].room, XSVC_BACKGROUND_BUFFER_BYTES);
    drain();
    complete(0, "GIF89a");
    // The completion itself posts the error card: the bytes do not start like a PNG, so nothing is
    // written and there is no step left for the GUI thread.
    std::vector<Posted> posted = drain();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].card, "error");
    EXPECT_EQ(read_file(test_path("/var/tmp/backpreview.png")), "");
    EXPECT_EQ(XSVC_downloadCount(), 0);
    EXPECT_EQ(released, 1);
}

// Decoding needs a real PNG, so a reference picture from the source tree is used. KYRU_SOURCE_DIR
// makes the path independent of the working directory.
std::string goldenPng()
{
    return read_file(std::string(KYRU_SOURCE_DIR) + "/tests/gui/render/golden/directory_menu.png");
}

TEST_F(XmlObjects, BackgroundPreviewOfAPngIsShownAndABrokenOneIsAnError)
{
    // The size is checked first, because an unreadable file would give an empty string and the
    // later failures would be misleading.
    std::string png = goldenPng();
    ASSERT_GT(png.size(), 8u);
    ASSERT_TRUE(parse("<setBackgroundPreview><image>http://s/b.png</image></setBackgroundPreview>"));
    drain();
    complete(0, png);
    std::vector<Posted> posted = drain();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].card, "backpreview");
    EXPECT_EQ(read_file(test_path("/var/tmp/backpreview.png")), png);

    // A PNG signature over bytes that do not decode: the installed file does not stay.
    ASSERT_TRUE(parse("<setBackground><background><image>http://s/b.png</image></background></setBackground>"));
    ASSERT_EQ(opened.size(), 2u);
    drain();
    // Forty bytes hold the signature and the header chunk (8 + 25 = 33) but no complete picture,
    // so the signature test passes and only decoding fails.
    complete(1, png.substr(0, 40));
    EXPECT_EQ(read_file(test_path("/usr/share/graphics/customback.png")), "");
    // The cache is told to forget the old background, then the status bar is rebuilt.
    posted = drain();
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[0].code, GUI_MSG_SERVICES_WORK);
    EXPECT_EQ(posted[1].code, 65);
}

TEST_F(XmlObjects, AnInstalledBackgroundAndIconReplaceWhatTheCacheHeld)
{
    int ids[2] = {};
    const char *names[2] = {"customback.png", "custombackicon.png"};
    for (int i = 0; i < 2; i++) {
        // A zeroed map is enough, as the test only asks whether the cache still knows the ids.
        auto *map = static_cast<PixelMap *>(calloc(1, sizeof(PixelMap)));
        ImageCacheEntry *e = IMG_addEntry(names[i], map);
        ASSERT_NE(e, nullptr) << names[i];
        ids[i] = e->id;
    }
    // Each kind of work drops one name only, so the icon has to survive the first call and go with
    // the second.
    XSVC_runPostedWork(XSVC_WORK_DROP_BACKGROUND);
    EXPECT_EQ(IMG_findById(ids[0]), nullptr) << "the old background is gone from the cache";
    EXPECT_NE(IMG_findById(ids[1]), nullptr) << "the icon is a download of its own";
    XSVC_runPostedWork(XSVC_WORK_DROP_BACKGROUND_ICON);
    EXPECT_EQ(IMG_findById(ids[1]), nullptr);
}

TEST_F(XmlObjects, BackgroundAndItsIconFetchSideBySide)
{
    std::string png = goldenPng();
    ASSERT_TRUE(parse("<setBackground><background><image>http://s/b.png</image><icon>http://s/i.png</icon>"
                      "</background></setBackground>"));
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[1].room, XSVC_BACKGROUND_BUFFER_BYTES);
    // The icon is completed before the background although it was requested second. Each has its
    // own buffer and file, so the order of arrival must not matter.
    complete(1, png);
    complete(0, png);
    EXPECT_EQ(read_file(test_path("/usr/share/graphics/custombackicon.png")), png);
    EXPECT_EQ(read_file(test_path("/usr/share/graphics/customback.png")), png);
    // Two downloads still leave one result row, because rows are counted by object and not by
    // file.
    EXPECT_EQ(XSVC_shared().executeResultCount, 1);
    EXPECT_EQ(XSVC_downloadCount(), 0);
    EXPECT_EQ(released, 2);
}

TEST_F(XmlObjects, RingTonePreviewIsWrittenAndPlayed)
{
    ASSERT_TRUE(parse("<setRingTonePreview><ringTone>http://s/r.raw</ringTone></setRingTonePreview>"));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].room, XSVC_RING_BUFFER_BYTES);
    // The file is checked straight after the completion, without the GUI side: a ring tone is
    // written by the callback itself, unlike a page picture.
    complete(0, "pcm");
    EXPECT_EQ(read_file(test_path("/var/tmp/ringpreview.raw")), "pcm");
}

TEST_F(XmlObjects, RingDisplayNames)
{
    // The name is what follows the last slash. A prefix ending in HXD, twelve digits and _tone_ is
    // removed as well, but with only two digits it does not match and the whole file name stays.
    struct Case {
        const char *url;
        const char *name;
    } cases[] = {
        {"http://s/tones/Bells.raw", "Bells.raw"},
        {"http://s/x_HXD123456789012_tone_Chime.raw", "Chime.raw"},
        {"http://s/x_HXD12_tone_Short.raw", "x_HXD12_tone_Short.raw"},
        {"plain", "plain"},
    };
    for (const Case &c : cases) {
        char name[64];
        XSVC_ringDisplayName(c.url, name, sizeof name);
        EXPECT_STREQ(name, c.name) << c.url;
    }
}

} // namespace
