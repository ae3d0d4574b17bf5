// The phone-service browser's rules that need no server: page URLs from a URI and its request's
// parameters, dial strings, page expiry, the device-name mark, the internal URIs (what each one
// posts on the GUI queue), the vibration and display arguments, the key names, the kinds and
// encodings of objects and the reply to a pushed request.
#include "gui/device/display_power.h"
#include "gui/engine/engine.h"
#include "gui/runtime/gui_queue.h"
#include "gui/services/xml_exec.h"
#include "gui/services/xml_objects.h"
#include "gui/services/xml_objects_deps.h"
#include "gui/services/xml_services.h"
#include "tests/support/test_support.h"

#include <climits>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Each test starts with a new queue and an app record named "kvxml". The record is lent to the
// services, so a handler's effect can be read back through drain() as plain text and compared with
// the expected strings.
struct XmlServices : ::testing::Test {
    LogCapture log;
    AppRecord app{};

    void SetUp() override
    {
        GUI_forgetGuiQueueForTest();
        GUI_createGuiQueue();
        // A fatal failure here skips the test body, so no test goes on to post to or read from a
        // queue that has no descriptor.
        ASSERT_GE(GUI_queueDescriptor(), 0);
        GUI_initEngine();
        STR_set(&app.name, "kvxml");
        app.parameters = GUI_newStringList();
        GUI_listSet(app.parameters, "href", "kvxml");
        GUI_setServicesApp(&app);
    }
    void TearDown() override
    {
        drain();
        // The services were given a pointer to this fixture's own record, so it is withdrawn
        // before the record's list and name are released.
        GUI_setServicesApp(nullptr);
        GUI_freeRequestList(app.parameters);
        STR_clear(&app.name);
    }

    /* The requests posted since the last call, as "name=value ..." in the order of their pairs. */
    std::vector<std::string> drain()
    {
        std::vector<std::string> out;
        FifoMsg *frame = nullptr;
        while (fifoRead(GUI_queueDescriptor(), &frame, 0) == 0 && frame) {
            GuiQueueItem item;
            if (GUI_decodeFrame(frame, &item) == 0) {
                if (item.code == GUI_MSG_REQUEST && item.object) {
                    auto *list = static_cast<RequestList *>(item.object);
                    std::string text;
                    // The text follows the order of this array, not the order in which the pairs
                    // were set. A pair under another key does not show up, so a test that needs to
                    // see a new parameter must have its key added here. A dial request reads
                    // "href=basic event=DO_AUTODIAL dial=5005".
                    for (const char *key : {"href", "event", "dial", "url", "reason", "call"})
                        if (const char *v = static_cast<const char *>(GUI_listGet(list, key)))
                            text += std::string(text.empty() ? "" : " ") + key + "=" + v;
                    out.push_back(text);
                    GUI_freeRequestList(list);
                    // The list has just been freed, so the item must let go of it before
                    // GUI_releaseItem sees the item. Frames that are not requests keep their
                    // object and leave its release to that call.
                    item.object = nullptr;
                }
                GUI_releaseItem(&item);
            }
            // Cleared so that the loop condition judges what the next read delivers and not the
            // pointer left from this frame.
            frame = nullptr;
        }
        return out;
    }
};

// Builds a list for the caller, who owns it and must hand it to GUI_freeRequestList.
RequestList *params(std::initializer_list<std::pair<const char *, const char *>> pairs)
{
    RequestList *list = GUI_newStringList();
    for (const auto &p : pairs)
        GUI_listSet(list, p.first, p.second);
    return list;
}

} // namespace

TEST(PageUrl, QueryAndParametersFollowTheirRules)
{
    struct Case {
        const char *uri;
        std::initializer_list<std::pair<const char *, const char *>> pairs;
        const char *url;
    } cases[] = {
        {"http://s/p?a=1;b=2", {}, "http://s/p?a=1&b=2"},                        // ';' in the query
        {"http://s/a;b/p", {}, "http://s/a;b/p"},                                // not in the path
        {"http://s/p", {{"q", "42"}}, "http://s/p?q=42"},                        // first separator
        {"http://s/p?a=1", {{"q", "42"}}, "http://s/p?a=1&q=42"},                // then '&'
        {"http://s/p?q=42", {{"q", "42"}}, "http://s/p?q=42"},                   // already there
        {"http://s/p?xq=42", {{"q", "42"}}, "http://s/p?xq=42&q=42"},            // a longer name is another
        {"http://s/p", {{"href", "kvxml"}, {"url", "u"}, {"event", "URL"}}, "http://s/p"},
        {"http://s/p", {{"empty", ""}}, "http://s/p"},                           // no value, not added
    };
    for (const Case &c : cases) {
        RequestList *list = params(c.pairs);
        EXPECT_EQ(XSVC_pageUrl(c.uri, list, XSVC_PAGE_BUFFER_BYTES), c.url) << c.uri;
        GUI_freeRequestList(list);
    }
    // A room of 320 bytes counts the terminator, so 319 of the 500 characters remain. A null list
    // is accepted and adds no parameters.
    EXPECT_EQ(XSVC_pageUrl(std::string(500, 'x').c_str(), nullptr, 320).size(), 319u) << "bounded by its room";
}

TEST(DialDigits, OnlyTheDialableCharactersStay)
{
    EXPECT_EQ(XSVC_dialDigits("+1 (22) 33-44"), "+1223344");
    EXPECT_EQ(XSVC_dialDigits("*86#"), "*86#");
    EXPECT_EQ(XSVC_dialDigits("Ada"), "");
    EXPECT_EQ(XSVC_dialDigits(nullptr), "");
}

// The result is the first argument plus the third minus the second: 1000 + (800 - 500) = 1300. The
// other two cases leave the 32-bit range or fall below zero: INT32_MAX - 10 + INT32_MAX is held at
// INT32_MAX, and 100 - INT32_MAX is raised to at least 1.
TEST(PageExpiry, ComputedWideAndClamped)
{
    EXPECT_EQ(XSVC_pageExpiry(1000, 500, 800), 1300);
    // A server's far-away Expires must not wrap into the past.
    EXPECT_EQ(XSVC_pageExpiry(INT32_MAX - 10, 0, INT32_MAX), INT32_MAX);
    // Expires long before Date: expired at once, but never "no expiry" (0).
    EXPECT_GE(XSVC_pageExpiry(100, INT32_MAX, 0), 1);
}

TEST(DeviceNameMark, FirstMarkReplacedAndAmpersandsEscaped)
{
    std::string plain = XSVC_substituteDeviceName("http://s/p?d=#DEVICENAME#&x=#DEVICENAME#", 0);
    // find and rfind agree only if no more than one mark is left; the next check shows that the
    // one after "d=" is the one that went.
    EXPECT_EQ(plain.find("#DEVICENAME#"), plain.rfind("#DEVICENAME#")) << plain;
    EXPECT_EQ(plain.find("d=#DEVICENAME#"), std::string::npos) << plain;
    std::string escaped = XSVC_substituteDeviceName("http://s/p?a=1&b=2", 1);
    EXPECT_EQ(escaped, "http://s/p?a=1&amp;b=2");
}

// Ticks are the sum of the first two numbers, times the third, divided by 110 and rounded down:
// 600:700:2 gives 2600 / 110 = 23. There are two sets of fallbacks: missing arguments give 1000,
// 500 and 3, while values out of bounds are replaced one by one with 500, 500 and 3.
TEST(InternalUriArguments, VibrationBoundsAndDefaults)
{
    struct Case {
        const char *arguments;
        int ticks;
    } cases[] = {
        {"", (1000 + 500) * 3 / 110},          // "Vibrate:" alone: 40 ticks
        {"600:700:2", (600 + 700) * 2 / 110},
        {"100:70000:0", (500 + 500) * 3 / 110}, // out of bounds: 500, 500 and 3
        {"800:900", (1000 + 500) * 3 / 110},    // fewer than three: the defaults
        {"65535:65535:255", int((65535LL + 65535) * 255 / 110)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(XSVC_vibrationTicks(c.arguments), c.ticks) << c.arguments;
}

// Minutes become seconds, held between 0 and one day: 2000 minutes would be 120000 seconds and are
// cut to 86400. Empty text counts as 0.
TEST(InternalUriArguments, DisplayMinutesAreBounded)
{
    EXPECT_EQ(XSVC_displaySeconds("2000"), 86400);
    EXPECT_EQ(XSVC_displaySeconds("-5"), 0);
    EXPECT_EQ(XSVC_displaySeconds("10"), 600);
    EXPECT_EQ(XSVC_displaySeconds(""), 0);
}

// Case and the whole name must match; -1 means that no key has that name.
TEST(InternalUriArguments, KeyNamesAreComparedExactly)
{
    EXPECT_EQ(XSVC_keyOfName("KeyPad5"), 5);
    EXPECT_EQ(XSVC_keyOfName("NavDwn"), 19);
    EXPECT_EQ(XSVC_keyOfName("Speaker"), 31);
    EXPECT_EQ(XSVC_keyOfName("keypad5"), -1);
    EXPECT_EQ(XSVC_keyOfName("KeyPad"), -1);
}

TEST_F(XmlServices, InternalUrisPostWhatTheyStandFor)
{
    struct Case {
        const char *uri;
        int result;
        // An '&' in a dialled number is expected as the byte 0x1f. The literal is split after it
        // because a hex escape takes in every hex digit that follows, and the 'a' of "amp" is one.
        std::vector<std::string> posted;
    } cases[] = {
        {"Softkey:Exit", 1, {"href=kvxml event=BACK"}},
        {"Softkey:Submit", 1, {"href=kvxml event=KEY_ACCEPT"}},
        {"Softkey:EditDial", 1, {"href=kvxml event=KEY_ACCEPT reason=edit"}},
        {"Softkey:Dial", 1, {"href=kvxml event=KEY_ACCEPT reason=dial"}},
        {"Softkey:Next", 1, {"href=kvxml event=UPDATE"}},
        {"Softkey:Foo", 1, {}},
        {"Dial:(1)23", 2, {"href=basic event=DO_AUTODIAL dial=1)23"}},
        {"dial:5551234", 2, {"href=basic event=DO_AUTODIAL dial=5551234"}},
        {"Dial:none", 1, {}},
        // A number from a page cannot add a parameter of its own: its '&' stays inside the value.
        {"Dial:12&amp;event=APP_EXIT", 2, {"href=basic event=DO_AUTODIAL dial=12\x1f" "amp;event=APP_EXIT"}},
        {"DialLine:1", 1, {}},                  // too short to hold a number
        {"DialLine:2:5005", 2, {"href=basic event=DO_AUTODIAL dial=5005"}},
        {"EditDial:5005", 1, {"href=kvxml event=DO_DIAL reason=edit call=5005"}},
        {"ftp://s/file", 0, {}},
        {"http://s/page", 0, {}},
    };
    for (const Case &c : cases) {
        // In these cases 2 goes with a DO_AUTODIAL request to "basic", 0 with a URI that is not
        // internal and posts nothing, and 1 with the rest, even when nothing is posted, as for an
        // unknown softkey.
        EXPECT_EQ(XSVC_handleInternalUri(c.uri, 0), c.result) << c.uri;
        // Draining after each URI also empties the queue, so a request cannot be counted against
        // the next case.
        EXPECT_EQ(drain(), c.posted) << c.uri;
    }
}

namespace {
// recordHold is a free function with no fixture to write to, so its calls are gathered here; the
// test clears them before each URI.
std::vector<std::pair<int, int>> heldFor;
void recordHold(int dimSeconds, int wakeSeconds) { heldFor.emplace_back(dimSeconds, wakeSeconds); }
} // namespace

TEST_F(XmlServices, DisplayUrisHoldTheDisplayForTheirSeconds)
{
    XSVC_setDisplayHold(recordHold);
    struct Case {
        const char *uri;
        bool on;                                /* the display after it */
        std::vector<std::pair<int, int>> holds; /* dim and wake count-downs asked for */
    } cases[] = {
        {"Display:On:10", true, {{600, 0}}},     // kept on ten minutes, then dimmed
        {"Display:Off:2", false, {{0, 120}}},    // off, woken two minutes on
        {"Display:Off:2000", false, {{0, 86400}}},
        {"Display:On", true, {{0, 0}}},           // woken, no hold: the idle rule as ever
        {"Display:Sideways:5", true, {}},         // no mode: nothing
    };
    for (const Case &c : cases) {
        heldFor.clear();
        EXPECT_EQ(XSVC_handleInternalUri(c.uri, 0), 1) << c.uri;
        EXPECT_EQ(heldFor, c.holds) << c.uri;
        // The display state carries over from case to case, so their order matters:
        // "Display:Sideways:5" expects the display on only because "Display:On" before it left it
        // so.
        EXPECT_EQ(PWR_displayState() == DISPLAY_STATE_ON, c.on) << c.uri;
    }
    // The hook and the display state outlive the fixture, so both are put back for the tests that
    // follow.
    XSVC_setDisplayHold(nullptr);
    PWR_resetDisplayForTest();
}

// Leading blanks are skipped, and a preview name begins with the name of its plain object, so a
// match on the beginning alone would confuse kinds 1 and 2, or 3 and 4. Other elements give 0.
TEST(ObjectKinds, SetAndPreviewObjectsAreTold)
{
    EXPECT_EQ(XSVC_pushObjectKind("  <setRingTonePreview>"), 1);
    EXPECT_EQ(XSVC_pushObjectKind("<setRingTone>"), 2);
    EXPECT_EQ(XSVC_pushObjectKind("<setBackground>"), 3);
    EXPECT_EQ(XSVC_pushObjectKind("<setBackgroundPreview>"), 4);
    EXPECT_EQ(XSVC_pushObjectKind("<cancelBackgroundPreview/>"), 5);
    EXPECT_EQ(XSVC_pushObjectKind("<VarnuIPPhoneText>"), 0);
}

TEST(ObjectEncoding, TheDeclarationDecides)
{
    const char *text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<VarnuIPPhoneText/>";
    // The returned text begins after the declaration and its line break.
    EXPECT_STREQ(XSVC_detectEncoding(text, 1), "<VarnuIPPhoneText/>");
    EXPECT_EQ(XSVC_shared().textIsUtf8, 1);
    // The flag still stands at 1 from the call above, so the 0 checked next shows that this
    // declaration changed it.
    XSVC_detectEncoding("<?xml version='1.0' encoding='ISO-8859-1'?><a/>", 0);
    EXPECT_EQ(XSVC_shared().textIsUtf8, 0);
    EXPECT_STREQ(XSVC_detectEncoding("<a/>", 1), "<a/>");
}

TEST(ObjectEncoding, CodePageTextKeepsItsTerminatorAndWholeCharacters)
{
    char out[4];
    // Filled with a non-zero byte so that a missing terminator would show. Four bytes hold three
    // characters and the terminator.
    memset(out, 'x', sizeof out);
    XSVC_utf8ToCodePage(out, "abcdef", sizeof out);
    EXPECT_STREQ(out, "abc");
    char tiny[1] = {'x'};
    XSVC_utf8ToCodePage(tiny, "abc", 1);
    EXPECT_EQ(tiny[0], '\0');
    char cut[8];
    // 0xC3 opens a two-byte UTF-8 sequence whose second byte is absent here.
    XSVC_utf8ToCodePage(cut, "a\xc3", sizeof cut); // a character cut off at the end is dropped
    EXPECT_STREQ(cut, "a");
}

TEST(PushReply, LongUrlsAreEscapedAndTheReplyWellFormed)
{
    memset(XSVC_shared().executeResults, 0, sizeof XSVC_shared().executeResults);
    std::string url = "Play:" + std::string(300, 'a') + "&b\"<c>";
    // The text is 311 characters long before this. XSVC_URL_MAX must be at least that, or the
    // markup characters at its end are cut off and the last search of the reply fails.
    url.resize(XSVC_URL_MAX);
    for (int i = 0; i < XSVC_RESULT_ROWS; i++) {
        strncpy(XSVC_shared().executeResults[i].url, url.c_str(), XSVC_URL_MAX);
        // Only the middle row gets status 1, the one expected to come out as "Busy".
        XSVC_shared().executeResults[i].status = uint8_t(i == 1 ? 1 : 0);
    }
    XSVC_shared().executeResultCount = XSVC_RESULT_ROWS;
    std::string reply = XSVC_buildPushReply();
    EXPECT_EQ(reply.find("<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n<VarnuIPPhoneResponse>\r\n"), 0u) << reply;
    size_t items = 0;
    // Each search starts one past the last hit, otherwise it would find the same element for ever.
    for (size_t at = reply.find("<ResponseItem"); at != std::string::npos; at = reply.find("<ResponseItem", at + 1))
        items++;
    EXPECT_EQ(items, 3u) << reply;
    EXPECT_NE(reply.find("Status=\"1\" Data=\"Busy\""), std::string::npos) << reply;
    // Inside the attributes nothing opens an element or ends a value early.
    std::string body = reply.substr(reply.find("VarnuIPPhoneResponse>") + 21);
    // The body starts 21 characters after the root element's name begins, which is the length of
    // "VarnuIPPhoneResponse>", so the declaration and the root's opening tag stay out of these
    // searches.
    EXPECT_EQ(body.find("<c>"), std::string::npos) << reply;
    EXPECT_EQ(body.find("b\"<"), std::string::npos) << reply;
    EXPECT_NE(body.find("&amp;b&quot;&lt;c&gt;"), std::string::npos) << reply;
    // Building the reply resets the shared count, which is why the second call below returns an
    // empty string.
    EXPECT_EQ(XSVC_shared().executeResultCount, 0) << "the rows are used up by their reply";
    EXPECT_EQ(XSVC_buildPushReply(), "") << "without rows there is nothing to answer";
}
