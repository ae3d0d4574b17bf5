// The input field through the dispatcher: multi-tap entry with the keypad charts, full fields, the
// held zero of a phone number, the editing requests, completion from a list, the application's
// parameter after every change, the published texts of hidden fields and the blinking cursor.
#include "gui/render/keypad_charts.h"
#include "tests/gui/cardpage/cardpage_fixture.h"

#include <algorithm>

using namespace cardpage_test;

namespace {

enum { KEY_STAR = 10, KEY_DOWN = 19 };

struct Input : CardEngine {
    /* A card of one input field (the selected item) with the given attributes. */
    void field(const std::string &attributes, std::initializer_list<std::pair<const char *, const char *>> pairs = {})
    {
        show("<card id=\"t\"><window><item type=\"input\" " + attributes + ">Label</item></window></card>", pairs);
        ASSERT_EQ(body()->count, 1);
        ASSERT_NE(WDG_focusedInput(), nullptr) << "the selected field takes the keys";
        world().prompts.clear(); /* what the card's start put on the prompt line */
    }
    void type(std::initializer_list<int> keys)
    {
        for (int k : keys)
            press(k);
    }
    std::string text() { return value(0); }
};

} // namespace

TEST_F(Input, MultiTapEntry)
{
    struct Case {
        const char *name;
        const char *attributes;
        std::vector<int> keys;
        int waitTenths;
        const char *value;
    } cases[] = {
        {"2 three times then the wait gives c", "name=\"t\" flags=\"AN\"", {2, 2, 2}, 10, "c"},
        {"2 then 3 gives ad", "name=\"t\" flags=\"AN\"", {2, 3}, 10, "ad"},
        {"a fourth press wraps round", "name=\"t\" flags=\"A\"", {2, 2, 2, 2}, 10, "A"},
        {"a digit field writes 2 at once", "name=\"t\" flags=\"N\"", {2}, 0, "2"},
        {"a pending character waits 9 tenths", "name=\"t\" flags=\"AN\"", {5}, 9, " "},
        {"and is written at the tenth", "name=\"t\" flags=\"AN\"", {5}, 10, "j"},
        {"an arrow writes it at once", "name=\"t\" flags=\"AN\"", {5, 5, KEY_DOWN}, 0, "k"},
        {"h fields tap even one-character keys", "name=\"t\" flags=\"h\"", {4}, 0, " "},
        {"a digit field writes its star", "name=\"t\" flags=\"N\"", {KEY_STAR}, 0, "*"},
        {"a field without flags is a digit field", "name=\"t\"", {1}, 0, "1"},
        {"an empty flags attribute is letters and digits", "name=\"t\" flags=\"\"", {1, 1}, 10, "!"},
        {"a fixed field takes no keys", "name=\"t\" flags=\"ux\" value=\"v\"", {2}, 10, "v"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        field(c.attributes);
        for (int k : c.keys)
            press(k);
        tenths(c.waitTenths);
        EXPECT_EQ(text(), c.value);
        EXPECT_EQ(parameter("t"), c.value) << "every change is the application's parameter";
        tenths(10);
    }
}

TEST_F(Input, AFullFieldSaysSoAndKeepsItsText)
{
    field("name=\"t\" flags=\"N\" maxlen=\"3\" value=\"123\"");
    press(4);
    EXPECT_EQ(text(), "123");
    ASSERT_EQ(world().prompts.size(), 1u);
    EXPECT_EQ(world().prompts[0].kind, 1);
    EXPECT_EQ(world().prompts[0].timeout, 3);
    // Cycling the pending key of a field that became full goes on.
    field("name=\"t\" flags=\"AN\" maxlen=\"2\" value=\"x\"");
    world().prompts.clear();
    type({2, 2});
    tenths(10);
    EXPECT_EQ(text(), "xb");
    EXPECT_TRUE(world().prompts.empty());
}

TEST_F(Input, HoldingZeroInAPhoneNumberFieldGivesPlus)
{
    field("name=\"ph0\" flags=\"N\"");
    down(0);
    post(GUI_MSG_KEY_REPEAT, 0);
    run();
    EXPECT_EQ(text(), "0");
    post(GUI_MSG_KEY_REPEAT, 0);
    run();
    up(0);
    EXPECT_EQ(text(), "+");
    EXPECT_EQ(parameter("ph0"), "+");
    // Other fields keep the zero.
    field("name=\"number\" flags=\"N\"");
    down(0);
    post(GUI_MSG_KEY_REPEAT, 0);
    post(GUI_MSG_KEY_REPEAT, 0);
    run();
    up(0);
    EXPECT_EQ(text(), "0");
}

TEST_F(Input, AnAuthorisationStringTakesNoSymbols)
{
    field("name=\"authstr\" flags=\"AN\"");
    press(KEY_STAR);
    EXPECT_EQ(text(), "");
    ASSERT_EQ(world().prompts.size(), 1u);
    EXPECT_EQ(world().prompts[0].kind, 1);
}

TEST_F(Input, EditingRequests)
{
    field("name=\"t\" flags=\"ANc\" value=\"hello\"");
    request("event=KEY_DELETE"); // at the start it removes the character at the cursor
    EXPECT_EQ(text(), "ello");
    request("event=KEY_RIGHT");
    request("event=KEY_RIGHT");
    request("event=KEY_CLEAR");
    EXPECT_EQ(text(), "el");
    request("event=KEY_DELETE");
    EXPECT_EQ(text(), "e");
    request("event=KEY_LEFT");
    request("event=KEY_DEL_CUR");
    EXPECT_EQ(text(), "");
    EXPECT_EQ(parameter("t"), "");
    // Left and right write a pending character first.
    type({2});
    request("event=KEY_LEFT");
    EXPECT_EQ(text(), "a");
    type({3});
    request("event=KEY_RIGHT");
    EXPECT_EQ(text(), "da");
    // The chart changes on request.
    request("event=KEY_NUM");
    type({3});
    EXPECT_EQ(text(), "da3");
    request("event=key_alpha");
    type({3});
    tenths(10);
    EXPECT_EQ(text(), "da3D");
    // Nothing was left for the applications.
    for (const std::string &r : taken())
        EXPECT_EQ(r.find("event=KEY_DEL"), std::string::npos) << r;
}

TEST_F(Input, ADashFieldLeavesItsDeletesToTheApplication)
{
    field("name=\"t\" flags=\"AN-\" value=\"ab\"");
    taken();
    request("event=KEY_DELETE");
    EXPECT_EQ(text(), "a");
    std::vector<std::string> all = taken();
    EXPECT_TRUE(std::any_of(all.begin(), all.end(), [](const std::string &r) { return r.rfind("event=KEY_DELETE", 0) == 0; }));
}

TEST_F(Input, CompletionFromAList)
{
    std::string list = "alpha\x1e" "beta\x1e" "bravo";
    field("name=\"t\" flags=\"AN#c\" value=\"&list;\"", {{"list", list.c_str()}});
    EXPECT_EQ(text(), "alpha") << "the first choice";
    EXPECT_STREQ(STR_text(&item(0)->label), list.c_str());
    request("event=KEY_CLEAR");
    type({2, 2});
    tenths(10);
    request("event=KEY_RIGHT");
    EXPECT_EQ(text(), "b") << "two choices begin with b";
    type({7, 7, 7});
    tenths(10);
    request("event=KEY_RIGHT");
    EXPECT_EQ(text(), "bravo");
    EXPECT_EQ(parameter("t"), "bravo");
}

TEST_F(Input, HiddenFieldsArePublishedAsStars)
{
    field("id=\"Pin\" name=\"pin\" flags=\"AN*\" value=\"secret\"");
    EXPECT_EQ(published(), "Pin:******");
    field("id=\"Code\" name=\"authstr\" flags=\"AN\" value=\"abc\"");
    EXPECT_EQ(published(), "Code:***");
    field("id=\"User\" name=\"user\" flags=\"AN\" value=\"ann\"");
    EXPECT_EQ(published(), "User:ann");
}

TEST_F(Input, TheCursorBlinksInHalfSeconds)
{
    field("name=\"t\" flags=\"AN\" value=\"abc\"");
    ElementInstance *focused = WDG_focusedInput();
    std::vector<int> composed;
    for (int i = 0; i < 11; i++)
        composed.push_back(WDG_inputOnMessage(focused, GUI_MSG_TICK_100MS, 0));
    EXPECT_EQ(composed, (std::vector<int>{0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
    // A field flagged e does not blink, and does not hold the tenth tick.
    field("name=\"t\" flags=\"ANe\" value=\"abc\"");
    EXPECT_EQ(WDG_inputOnMessage(WDG_focusedInput(), GUI_MSG_TICK_100MS, 0), 0);
    WDG_stopTickIfIdle();
    EXPECT_FALSE(world().tick[1]);
}

TEST_F(Input, TheDirectorySearchFollowsEveryWrittenCharacter)
{
    field("name=\"SearchStr\" flags=\"N\"");
    type({4, 2});
    request("event=KEY_DELETE");
    EXPECT_EQ(world().searches, (std::vector<std::string>{"4", "42", "4"}));
}

TEST(InputCharts, TheChartOfAFieldByItsFlags)
{
    struct Case {
        uint32_t flags;
        int chart;
    } cases[] = {
        {0x3, CHART_ALPHA},    {0x1, CHART_UPPER},   {0x80, CHART_LOWER},       {0x800, CHART_HEX},
        {0x100, CHART_EQUATION}, {0x2000, CHART_FIFTH}, {0x4000, CHART_DIGITS_PLAIN}, {0x2, CHART_DIGITS},
        {0, CHART_DIGITS},     {0x803, CHART_ALPHA},
    };
    for (const Case &c : cases)
        EXPECT_EQ(WDG_inputChartForFlags(c.flags), c.chart) << std::hex << c.flags;
    EXPECT_STREQ(LANG_keypadChart(CHART_ALPHA)->keys[0], "0+ ,.'\"|_~`");
    EXPECT_STREQ(LANG_keypadChart(CHART_UPPER)->keys[7], "PQRS");
    EXPECT_STREQ(LANG_keypadChart(CHART_HEX)->keys[3], "def3");
    EXPECT_STREQ(LANG_keypadChart(CHART_DIGITS_PLAIN)->keys[11], "");
    EXPECT_STREQ(LANG_keypadChart(CHART_FIFTH)->keys[2], "") << "only the chart file gives the fifth chart";
    EXPECT_EQ(LANG_keypadChart(CHART_COUNT), nullptr);
}

TEST(InputText, CompleteChoice)
{
    struct Case {
        const char *list;
        const char *typed;
        int result;
        const char *out;
    } cases[] = {
        {"alpha\x1e" "beta", nullptr, 1, "alpha"},
        {"alpha\x1e" "beta", "", 1, "alpha"},
        {"single", nullptr, 1, "single"},
        {"alpha\x1e" "beta", "be", 1, "ta"},
        {"beta\x1e" "bravo", "b", 0, ""},
        {"beta\x1e" "bravo", "x", 0, ""},
        {"beta", "beta", 1, ""},
    };
    for (const Case &c : cases) {
        char out[32] = "junk";
        EXPECT_EQ(STR_completeChoice(c.list, c.typed, out, sizeof out), c.result) << c.list;
        EXPECT_STREQ(out, c.out) << c.list;
    }
    char small[3];
    STR_completeChoice("abcdef", nullptr, small, sizeof small);
    EXPECT_STREQ(small, "ab");
}

TEST(InputText, Utf8AndChartCharacters)
{
    EXPECT_EQ(STR_utf8Count("a\xc3\xa9z"), 3);
    char out[8];
    EXPECT_EQ(STR_utf8CharAt(out, "a\xc3\xa9z", 1), 2);
    EXPECT_STREQ(out, "\xc3\xa9");
    EXPECT_EQ(STR_utf8CharAt(out, "ab", 5), 0);
    char code[4] = {};
    EXPECT_EQ(STR_chartCharCode("a\xc3\xa9", 1, code), 1);
    EXPECT_EQ(uint8_t(code[0]), 0xE9) << "written in the code page";
    EXPECT_EQ(STR_chartCharCode("a", 4, code), 1);
    EXPECT_EQ(code[0], ' ');
    EXPECT_TRUE(STR_isLeadByte(5, 0xB0));
    EXPECT_FALSE(STR_isLeadByte(1, 0xB1)) << "half-width katakana stand alone";
    EXPECT_TRUE(STR_isLeadByte(1, 0x81));
    EXPECT_FALSE(STR_isLeadByte(0, 0xE9));
    EXPECT_FALSE(STR_isLeadByte(7, 'a'));
}

TEST_F(Input, KeyDownOntoAFieldBelowThePageBringsItIntoView)
{
    // Fields under labels, as the contact editor lays them out: a label line, then the field.
    std::string fields;
    for (int i = 0; i < 8; i++)
        fields += "Label " + std::to_string(i) + "<br/><item type=\"input\" name=\"f" + std::to_string(i) +
                  "\" flags=\"\"></item>";
    show(window(fields));
    for (int next = 2; next <= 8; next++) {
        press(KEY_DOWN);
        ASSERT_EQ(body()->selected, next) << "one press reaches the next field";
        const CardItem *field = item(next - 1);
        EXPECT_GE(field->firstLine, body()->topLine);
        EXPECT_LT(field->lastLine, body()->topLine + GUI_linesPerPage(body())) << "field " << next << " is in view";
    }
    // Text between items still scrolls a line at a time, so that it can be read.
    show(window(menu(1) + "<br/>one<br/>two<br/>three<br/>four<br/>five<br/>six<br/>seven<br/>" + menu(1)));
    press(KEY_DOWN);
    EXPECT_NE(body()->selected, 2);
    EXPECT_EQ(body()->topLine, 1);
}

TEST_F(Input, WhatIsTypedShowsInTheSelectedFieldAtOnce)
{
    /* Dark pixels under the focused field's first character, within the rows the text takes inside
     * the field's box (the cursor stands past the text). */
    auto inked = [](const char *first) {
        const ElementInstance *f = WDG_focusedInput();
        LayerSurface *layer = f ? f->layer : nullptr;
        if (!layer)
            return -1;
        int n = 0, left = layer->left + f->x;
        for (int y = layer->top + f->y + 2; y < layer->top + f->y + 17; y++)
            for (int x = left; x < left + DRAW_textWidth(first, 0); x++) {
                uint16_t p = *DRAW_pixelAt(layer, x, y);
                n += ((p >> 11) & 0x1F) + ((p >> 6) & 0x1F) + (p & 0x1F) < 48; /* under half as bright as white */
            }
        return n;
    };
    struct Case {
        const char *name;
        bool later; /* the second field, reached with the down key */
        const char *flags;
        std::vector<int> keys;
        int waitTenths;
        const char *first;
    } cases[] = {
        {"digits in the first field", false, "N", {4, 5}, 0, "4"},
        {"digits in a later field", true, "N", {4, 5}, 0, "4"},
        {"letters written in a later field", true, "", {2, 3}, 10, "a"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string flags = std::string("flags=\"") + c.flags + "\"";
        show(window("First<br/><item type=\"input\" name=\"a\" " + flags + "></item>Second<br/>"
                    "<item type=\"input\" name=\"b\" " + flags + "></item>"));
        if (c.later)
            press(KEY_DOWN);
        ASSERT_EQ(body()->selected, c.later ? 2 : 1);
        for (int k : c.keys) {
            press(k);
            tenths(c.waitTenths);
        }
        ASSERT_EQ(value(c.later ? 1 : 0).size(), 2u);
        EXPECT_GT(inked(c.first), 5) << "the characters are drawn dark on the field's light background";
    }
}

/* A hidden field shows one star for each character typed (the one still cycling on its key shows
 * itself until it is taken, and is counted among the stars), never the text. The fields are
 * published again (id, colon, value) on every change, the hidden one with its stars. */
TEST_F(Input, AHiddenFieldShowsAStarForEachCharacterAsItIsTyped)
{
    /* The pixels of the focused field's row from its start over `width` pixels. */
    auto fieldPixels = [](int width) {
        std::vector<uint16_t> pixels;
        const ElementInstance *f = WDG_focusedInput();
        LayerSurface *layer = f ? f->layer : nullptr;
        if (!layer)
            return pixels;
        for (int y = layer->top + f->y; y < layer->top + f->y + DRAW_ROW_HEIGHT; y++)
            for (int x = layer->left + f->x; x < layer->left + f->x + width; x++)
                pixels.push_back(*DRAW_pixelAt(layer, x, y));
        return pixels;
    };
    int width = DRAW_textWidth("***", 0);
    ASSERT_GT(width, 0);
    field("name=\"shown\" flags=\"AN\" value=\"***\"");
    std::vector<uint16_t> stars = fieldPixels(width);
    field("name=\"shown\" flags=\"AN\" value=\"adg\"");
    std::vector<uint16_t> letters = fieldPixels(width);
    ASSERT_NE(stars, letters);

    field("name=\"pass\" flags=\"AN*\"");
    EXPECT_EQ(published(), ":");
    press(2);
    EXPECT_EQ(published(), ":*") << "the character being chosen counts";
    press(3);
    press(4);
    EXPECT_EQ(published(), ":***");
    tenths(10); /* the last letter is taken */
    ASSERT_EQ(text(), "adg");
    EXPECT_EQ(parameter("pass"), "adg");
    EXPECT_EQ(published(), ":***");
    EXPECT_EQ(fieldPixels(width), stars) << "three stars, as a field holding them shows";
    // A field in the clear is published as it is typed too.
    field("name=\"user\" flags=\"N\"");
    press(4);
    press(5);
    EXPECT_EQ(published(), ":45");
}
