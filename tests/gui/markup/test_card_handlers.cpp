// Cards shown with request parameters, and the card page they leave: items with their labels,
// actions and lines, soft keys, label rows, key bindings, the title and prompt, the card timer and
// the application's parameters. Text is measured with a fixed-width font: 6 pixels a character.
#include "gui/engine/card_page.h"
#include "gui/markup/deck_store.h"
#include "gui/engine/engine.h"
#include "gui/engine/prompt_stack.h"
#include "gui/render/colours.h"
#include "gui/markup/text_units.h"
#include "gui/base/gui_post.h"
#include "tests/gui/markup/markup_fixture.h"
#include "tests/support/test_support.h"
#include "tests/gui/support/engine_hooks.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using markup_test::esc;

namespace {

// Fixture that runs a card through the real engine and then reads the result back from the
// engine's own pages. Nothing is returned by show(), so a test calls show() first and then looks
// at body(), item(), line(), label() or binding(). The engine keeps its pages between calls, which
// is why several tests show two or three cards in a row to see what stays and what is replaced.
struct Cards : ::testing::Test {
    LogCapture log;
    AppRecord app{};

    // The dictionary and the fixed metrics are set after GUI_initEngine, so the fixture has the
    // last word on both. The application becomes current only once its name and parameter list
    // exist, because cards shown later belong to it and can write to that list.
    void SetUp() override
    {
        GUI_forgetGuiQueueForTest();
        registerEngineHooks();
        GUI_initEngine();
        MKP_setTextHooks(markup_test::dictionary, nullptr);
        MKP_setTextMetrics(&markup_test::fixedMetrics);
        STR_set(&app.name, "demo");
        app.parameters = GUI_newStringList();
        GUI_setCurrentApp(&app);
    }
    // The engine lets go of the application before its list and name are released; in the other
    // order the current application would for a moment hold freed memory.
    void TearDown() override
    {
        GUI_setCurrentApp(nullptr);
        GUI_freeRequestList(app.parameters);
        STR_clear(&app.name);
        MKP_setTextHooks(nullptr, nullptr);
        MKP_setTextMetrics(nullptr);
    }

    // The parameter list is freed as soon as the card has been shown. Whatever a test reads
    // afterwards therefore has to be the page's own text and cannot point into the list.
    void show(const std::string &card, std::initializer_list<std::pair<const char *, const char *>> pairs = {})
    {
        RequestList *list = markup_test::entities(pairs);
        GUI_showCardText(card.c_str(), list);
        GUI_freeRequestList(list);
    }
    static std::string window(const std::string &content) { return "<card id=\"t\"><window>" + content + "</window></card>"; }

    CardPage *body() { return GUI_bodyPage(); }
    // An index at or past the count gives null, so label() can report "<no item>" and a failing
    // test does not read a stale slot. Indexes must not be negative.
    CardItem *item(int i) { return i < body()->count ? body()->items[i] : nullptr; }
    std::string line(int n) { return n < body()->lineCount ? body()->lines[n] : "<no line>"; }
    std::string label(int i) { return item(i) ? STR_text(&item(i)->label) : "<no item>"; }
    // A page line that belongs to an item holds a 4-byte escape, not the label: lead byte 0x80,
    // then 0x83 + type, 0x80 + item index, 0x80 + line within the label. The second line of item 1
    // in a menu is 80 84 81 81; an input uses type 2 and so 85. The 0x80 offset keeps index 0 from
    // becoming a zero byte that would end the string.
    static std::string itemLine(int index, int sub, int type = 1) { return esc(0x83 + type, 0x80 + index, 0x80 + sub); }
    // The slot number is used as an index at once, so key has to be a name that GUI_keySlotByName
    // knows. A null result means that the key has no binding.
    KeyBinding *binding(const char *key) { return GUI_keyBindings()[GUI_keySlotByName(key)]; }
};

TEST_F(Cards, MenuWindowWithRequestParameters)
{
    show(window("<title>&title;</title><prompt>__Select;</prompt>\n"
                "  <item type=\"menu\" name=\"a\" value=\"1\" onpick=\"event=PICK&amp;amp;n=1\">&n0;</item>\n"
                "  <item type=\"menu\" onpick=\"event=PICK&amp;amp;n=2\" onhilite=\"event=H\">Second</item>\n"),
         {{"title", "Calls"}, {"n0", "Alice"}});
    EXPECT_STREQ(STR_text(&body()->title), "Calls");
    EXPECT_STREQ(STR_text(&body()->prompt), "Wahl");
    ASSERT_EQ(body()->count, 2);
    EXPECT_EQ(label(0), "Alice");
    EXPECT_STREQ(STR_text(&item(0)->name), "a");
    EXPECT_STREQ(STR_text(&item(0)->value), "1");
    // One level of escaping is removed when the attribute is read: "&amp;amp;" in the card is
    // stored as "&amp;", and the action keeps that form.
    EXPECT_STREQ(STR_text(&item(0)->onpick), "event=PICK&amp;n=1");
    EXPECT_STREQ(STR_text(&item(1)->onhilite), "event=H");
    EXPECT_EQ(GUI_appOf(item(0)->owner), &app);
    EXPECT_EQ(item(0)->firstLine, 0);
    EXPECT_EQ(item(1)->firstLine, 1);
    EXPECT_EQ(body()->lineCount, 2);
    EXPECT_EQ(line(0), itemLine(0, 0));
    EXPECT_EQ(line(1), itemLine(1, 0));
}

TEST_F(Cards, LabelsWrapBeforeTheWordThatDoesNotFit)
{
    // Two bytes in UTF-8 but one character of 6 pixels, so a wrap that counted bytes would break
    // too early or in the middle of a character.
    const std::string e = "\xc3\xa9";
    std::string accents, accentsWrapped;
    for (int i = 0; i < 26; i++)
        accents += e;
    // 25 characters take 150 pixels and 50 bytes; the 26th would make 156 pixels and moves down
    // alone. Continuation lines of a label start with two blanks.
    accentsWrapped = accents.substr(0, 50) + "\n  " + e;
    // The widths follow from 6 pixels a character. "alpha bravo charlie " is 20 characters, and
    // "deltas" would make it 26, or 156 pixels, so the word moves. A single word of 30 letters has
    // no earlier break and is cut after 25, or after 29 (174 pixels) when the item is unnumbered.
    // A final break stays in the label but adds no line.
    const struct {
        const char *name;
        std::string attributes;
        std::string text;
        std::string label;
        int lines;
    } cases[] = {
        {"fits", "", "alpha bravo", "alpha bravo", 1},
        {"word moves", "", "alpha bravo charlie deltas echo", "alpha bravo charlie \n  deltas echo", 2},
        {"word from the line's start breaks at the character", "", std::string(30, 'a'),
         std::string(25, 'a') + "\n  aaaaa", 2},
        {"multi-byte character wraps alone", "", accents, accentsWrapped, 2},
        {"unnumbered items have 19 pixels more", " flags=\"u\"", std::string(30, 'a'), std::string(29, 'a') + "\n  a", 2},
        {"line break of the card", "", "one<br/>two", "one\ntwo", 2},
        {"break with nothing after it", "", "one<br/>", "one\n", 1},
    };
    for (const auto &c : cases) {
        show(window("<item type=\"menu\"" + c.attributes + ">" + c.text + "</item>"));
        ASSERT_EQ(body()->count, 1) << c.name;
        EXPECT_EQ(label(0), c.label) << c.name;
        ASSERT_EQ(body()->lineCount, c.lines) << c.name;
        // Both lines of a wrapped label name the same item and differ in the last byte only: 80 84
        // 80 80, then 80 84 80 81.
        for (int i = 0; i < c.lines; i++)
            EXPECT_EQ(line(i), itemLine(0, i)) << c.name << " line " << i;
        EXPECT_EQ(item(0)->lastLine, c.lines - 1) << c.name;
    }
}

TEST_F(Cards, LineMenuModesDoNotWrapAndTheIconModeEndsInDots)
{
    std::string alphabet = "abcdefghijklmnopqrstuvwxyz";
    show("<card><window linemenu=\"icon\"><item type=\"menu\">" + alphabet + "</item></window></card>");
    EXPECT_EQ(label(0), "abcdefghijklmnopqrstu..") << "135 pixels: 21 characters and the dots";
    EXPECT_EQ(body()->lineMenuMode, LINEMENU_ICON);
    // 52 characters are 312 pixels, about twice what a wrapping label gets, yet the label stays
    // whole on one line with neither a break nor dots.
    show("<card><window linemenu=\"wide\"><item type=\"menu\">" + alphabet + alphabet + "</item></window></card>");
    EXPECT_EQ(label(0), alphabet + alphabet);
    EXPECT_EQ(body()->lineCount, 1);
}

TEST_F(Cards, ItemsThatShowNothingAreDroppedButInputsStay)
{
    // Six of the seven items leave no trace: blank text, a lone "&nbsp;", a font without text, a
    // hidden item, a key item inside a window and an item without a type. The input has no text
    // either but is kept, since it has a value to edit. It also takes index 0, so dropped items
    // use up no number.
    show(window("<item type=\"menu\">   </item>"
                "<item type=\"menu\">&nbsp;</item>"
                "<item type=\"menu\"><font fore=\"RED\"></font></item>"
                "<item type=\"menu\" hide=\"1\">hidden</item>"
                "<item type=\"key\">a key</item>"
                "<item>no type</item>"
                "<item type=\"input\" name=\"n\" value=\"v\" maxlen=\"8\" flags=\"AN\"></item>"));
    ASSERT_EQ(body()->count, 1);
    EXPECT_STREQ(STR_text(&item(0)->name), "n");
    EXPECT_EQ(item(0)->maxLength, 8);
    EXPECT_EQ(item(0)->flags, ITEM_FLAG_SELECT | ITEM_FLAG_N);
    EXPECT_EQ(line(0), itemLine(0, 0, 2));
}

TEST_F(Cards, FlagLettersAndTheDashByItemType)
{
    // Letters are case-sensitive: "D" sets a flag and "d" sets none. The dash depends on the type
    // and gives ITEM_FLAG_MENU_DASH for a menu item but ITEM_FLAG_DASH for a hyper item. An empty
    // attribute on a menu item gives the defaults. In the last row six letters yield five flags,
    // so a letter that adds nothing does not spoil the others.
    const struct {
        const char *type;
        const char *flags;
        uint32_t expected;
    } cases[] = {
        {"menu", "", ITEM_FLAGS_DEFAULT},
        {"menu", "u-", ITEM_FLAG_FIXED | ITEM_FLAG_MENU_DASH},
        {"hyper", "-", ITEM_FLAG_DASH},
        {"input", "D", ITEM_FLAG_D},
        {"input", "d", 0},
        {"input", "S*.ceh", ITEM_FLAG_SELECT | ITEM_FLAG_STAR | ITEM_FLAG_DOT | ITEM_FLAG_CURSOR_START | ITEM_FLAG_NO_BLINK | ITEM_FLAG_HEX},
        {"input", "NpTx#q", ITEM_FLAG_N | ITEM_FLAG_P | ITEM_FLAG_TALL | ITEM_FLAG_FIXED | ITEM_FLAG_COMPLETE},
    };
    for (const auto &c : cases) {
        show(window(std::string("<item type=\"") + c.type + "\" flags=\"" + c.flags + "\">x</item>"));
        ASSERT_EQ(body()->count, 1) << c.flags;
        EXPECT_EQ(item(0)->flags, c.expected) << c.type << " " << c.flags;
    }
}

TEST_F(Cards, KeyBindingsFlaggedSOutliveTheNextCardsBindings)
{
    show("<card><keybindings><item id=\"KEY_OFFHOOK\" flags=\"S\" onpick=\"event=ANSWER\"/>"
         "<item id=\"KEY_ONHOOK\" onpick=\"event=HANG\"/></keybindings></card>");
    ASSERT_NE(binding("KEY_OFFHOOK"), nullptr);
    EXPECT_STREQ(STR_text(&binding("KEY_OFFHOOK")->name), "KEY_OFFHOOK");
    EXPECT_STREQ(STR_text(&binding("KEY_OFFHOOK")->action), "event=ANSWER");
    EXPECT_EQ(binding("KEY_OFFHOOK")->flags, ITEM_FLAG_SELECT);
    EXPECT_EQ(GUI_appOf(binding("KEY_OFFHOOK")->owner), &app);
    ASSERT_NE(binding("KEY_ONHOOK"), nullptr);
    EXPECT_EQ(GUI_softkeyPage()->count, 0) << "bindings are no soft keys";

    // A new keybindings element clears the bindings of the card before it, except those flagged
    // "S": KEY_ONHOOK goes, KEY_OFFHOOK keeps its action, and KEY_UP is added.
    show("<card><keybindings><item id=\"KEY_UP\" onpick=\"event=U\"/></keybindings></card>");
    ASSERT_NE(binding("KEY_OFFHOOK"), nullptr);
    EXPECT_STREQ(STR_text(&binding("KEY_OFFHOOK")->action), "event=ANSWER");
    EXPECT_EQ(binding("KEY_ONHOOK"), nullptr);
    ASSERT_NE(binding("KEY_UP"), nullptr);

    show("<card><window>no bindings here</window></card>");
    EXPECT_NE(binding("KEY_UP"), nullptr) << "a card without keybindings keeps them";
}

TEST_F(Cards, ElevenSoftKeysPageThroughMoreAndTwentyIsTheLimit)
{
    auto softkeys = [](int n) {
        std::string text = "<card><keybindings>";
        for (int i = 0; i < n; i++)
            text += "<item id=\"k" + std::to_string(i) + "\" onpick=\"event=K" + std::to_string(i) + "\">key " +
                    std::to_string(i) + "</item>";
        return text + "</keybindings></card>";
    };
    show(softkeys(11));
    SoftkeyPage *page = GUI_softkeyPage();
    // Eleven keys do not fit beside each other, so two "More" entries are put in and the count is
    // 13: k0 to k8 in slots 0 to 8, "More" in 9 and 10, k9 in 11 and k10 in 12. The pointer to the
    // page is used again after the later cards, as the page object stays the same.
    ASSERT_EQ(page->count, 13);
    EXPECT_STREQ(STR_text(&page->items[9]->id), "More");
    EXPECT_STREQ(STR_text(&page->items[9]->onpick), "MORESK");
    EXPECT_STREQ(STR_text(&page->items[10]->id), "More");
    EXPECT_STREQ(STR_text(&page->items[11]->id), "k9");
    EXPECT_STREQ(STR_text(&page->items[12]->label), "key 10");
    EXPECT_EQ(GUI_appOf(page->items[0]->owner), &app);

    show(softkeys(25));
    EXPECT_EQ(page->count, SOFTKEY_MAX_ITEMS);
    // The two "More" entries count towards the limit: 25 + 2 - 20 = 7 keys find no room, and each
    // is logged once.
    EXPECT_EQ(log.count("more than 20 soft keys"), 7u);

    show(softkeys(2));
    EXPECT_EQ(page->count, 2) << "each keybindings element starts the soft keys afresh";
}

TEST_F(Cards, LabelRowsFillFromTheBottomAndAreReplacedById)
{
    show("<card><keybindings><item id=\"L1\" flags=\"s\">one</item><item id=\"L2\" flags=\"a\">two</item>"
         "</keybindings></card>");
    LabelPage *labels = GUI_labelPage();
    ASSERT_NE(labels->items[4], nullptr);
    EXPECT_STREQ(STR_text(&labels->items[4]->label), "one");
    ASSERT_NE(labels->items[3], nullptr);
    EXPECT_STREQ(STR_text(&labels->items[3]->label), "two");
    // L1 is already in row 4, so its text changes there and no new row is taken. L2 is not in this
    // card and still stays, unlike soft keys, which start afresh.
    show("<card><keybindings><item id=\"L1\" flags=\"s\">uno</item></keybindings></card>");
    EXPECT_STREQ(STR_text(&labels->items[4]->label), "uno");
    EXPECT_STREQ(STR_text(&labels->items[3]->label), "two");
    EXPECT_EQ(labels->items[2], nullptr);
    // Rows 4 and 3 are taken, so M0, M1 and M2 fill rows 2, 1 and 0. M3 then finds no free row and
    // replaces row 0, and M4 replaces M3 there.
    for (int i = 0; i < 5; i++)
        show("<card><keybindings><item id=\"M" + std::to_string(i) + "\" flags=\"s\">m</item></keybindings></card>");
    EXPECT_STREQ(STR_text(&labels->items[0]->id), "M4") << "with every row taken the top row is replaced";
}

TEST_F(Cards, UpdateChangesMatchingItemsOnly)
{
    show(window("<item type=\"menu\" id=\"x\" onpick=\"event=OLD\">Old</item><item type=\"menu\" id=\"y\">Y</item>"));
    // An update works on the page already shown: items are found by id and changed in place. The
    // id "zz" matches nothing and is passed over, not added, so the count stays 2.
    show("<card><update><item id=\"x\" onpick=\"event=NEW\">New</item><item id=\"zz\">nobody</item></update></card>");
    ASSERT_EQ(body()->count, 2);
    EXPECT_EQ(label(0), "New");
    EXPECT_STREQ(STR_text(&item(0)->onpick), "event=NEW");
    EXPECT_EQ(label(1), "Y");
}

TEST_F(Cards, FontAttributesBecomeEscapesAndBadCodesAreLogged)
{
    show(window("<item type=\"menu\"><font fore=\"RED\" back=\"#3074A8\" rvse=\"1\" border=\"2\" code=\"3\">t</font>"
                "<font fore=\"#000000\">k</font></item>"));
    // Each attribute opens with its own escape before the text, and a font code is stored as 0x80
    // + code, here 0x83. However many attributes a font has, its end writes a single closing
    // escape, 80 80 82 80.
    EXPECT_EQ(label(0), esc(0x80, 0x80, 12) + esc(0x80, 0x81, 20) + esc(0x80, 0x83, 0x80) + esc(0x80, 0x86, 0x80) +
                            esc(0x89, 0x83, 0x80) + "t" + esc(0x80, 0x82, 0x80) + esc(0x80, 0x80, COLOUR_BLACK) + "k" +
                            esc(0x80, 0x82, 0x80));
    // The colour is kept in 16 bits as 5-6-5: 0x30 >> 3 = 6, 0x74 >> 2 = 29 and 0xA8 >> 3 = 21,
    // which join to 0x33B5. The end of the font does not reset this value.
    EXPECT_EQ(MKP_currentBackColour(), 0x33B5);

    // A code that cannot be used writes no opening escape, but the text and the closing escape
    // still come out, so the rest of the label is unharmed.
    show(window("<item type=\"menu\"><font code=\"7\">x</font><font code=\"\">y</font></item>"));
    EXPECT_EQ(label(0), "x" + esc(0x80, 0x82, 0x80) + "y" + esc(0x80, 0x82, 0x80));
    EXPECT_TRUE(log.contains("**** Bad Font code ****"));
    EXPECT_TRUE(log.contains("**** Bad pData ****"));
}

TEST_F(Cards, SetChangesTheApplicationsParameters)
{
    show("<card><set name=\"mode\" value=\"&m;\"/></card>", {{"m", "2"}});
    EXPECT_STREQ(static_cast<const char *>(GUI_listGet(app.parameters, "mode")), "2");
    // An empty value removes the parameter: the lookup gives null afterwards, not an empty string.
    show("<card><set name=\"mode\" value=\"\"/></card>");
    EXPECT_EQ(GUI_listGet(app.parameters, "mode"), nullptr);
}

TEST_F(Cards, HighlightSelectsAndScrollsTheItemIntoView)
{
    std::string items;
    for (int i = 0; i < 10; i++)
        items += "<item type=\"menu\">item " + std::to_string(i) + "</item>";
    // The attribute counts from 1, so 9 is index 8. With one line per item and seven lines in
    // view, the top line is 8 - 7 + 1 = 2.
    show("<card><window highlight=\"9\">" + items + "</window></card>");
    EXPECT_EQ(body()->selected, 9);
    EXPECT_EQ(body()->selectedIndex, 8);
    EXPECT_EQ(body()->topLine, 2) << "its line is the last of the seven shown";
    // The number is far beyond the two line items, yet selected comes out as 2 and menuPosition as
    // 1, both within the list.
    show("<card><window linemenu=\"full\" highlight=\"258\"><item type=\"line\">a</item><item type=\"line\">b</item>"
         "</window></card>");
    EXPECT_EQ(body()->selected, 2);
    EXPECT_EQ(body()->menuPosition, 1);
}

TEST_F(Cards, WindowFlagsLineItemsAndTallMark)
{
    // "&bg" has no semicolon and is still replaced by the request parameter.
    show("<card><window linemenu=\"full\" highlight=\"no\" delimit=\"no\" hilite=\"2\" onhilite=\"event=W\" "
         "backgnd=\"&bg\"><frame/>text<item type=\"line\">a</item><item type=\"line\">b</item><tall/></window></card>",
         {{"bg", "back.png"}});
    CardPage *p = body();
    EXPECT_EQ(p->flags, PAGE_FLAG_FRAME | PAGE_FLAG_NO_HIGHLIGHT | PAGE_FLAG_NO_DELIMIT);
    EXPECT_EQ(p->lineMenuMode, LINEMENU_FULL);
    EXPECT_EQ(p->firstLineItemLine, 0) << "taken when the first line item starts";
    EXPECT_EQ(p->firstLineItemIndex, 0);
    EXPECT_EQ(p->contactRow, 3);
    EXPECT_STREQ(STR_text(&p->windowOnhilite), "event=W");
    EXPECT_STREQ(STR_text(&p->backgroundName), "back.png");
    EXPECT_EQ(line(0), "text");
    EXPECT_EQ(line(1), itemLine(0, 0));
    EXPECT_EQ(p->tallMark, 4);
}

TEST_F(Cards, WindowTextWrapsByWordsAndKeepsTheLastLine)
{
    show(window("Lorem ipsum dolor sit amet, consectetur adipiscing elit<br/>second &title; line"),
         {{"title", "Calls"}});
    ASSERT_EQ(body()->lineCount, 3);
    // The blank before the break stays at the end of the line. Unlike a label, window text gets no
    // two-blank indent on the next line.
    EXPECT_EQ(line(0), "Lorem ipsum dolor sit amet, ");
    EXPECT_EQ(line(1), "consectetur adipiscing elit");
    EXPECT_EQ(line(2), "second Calls line") << "a last line without a break is counted";
    EXPECT_EQ(line(3), "<no line>");
}

TEST_F(Cards, BackgroundLaysOutTheStatusLinesAndPromptsTheStack)
{
    // The prompt goes to the body page and to the prompt stack but takes no status line, so the
    // only line counted is the font text.
    show("<card><background><prompt>Hello</prompt><font code=\"2\">Status</font></background></card>");
    StatusPage *status = GUI_statusPage();
    EXPECT_EQ(std::string(status->page.lines[0]), esc(0x89, 0x82, 0x80) + "Status" + esc(0x80, 0x82, 0x80));
    EXPECT_EQ(status->page.lineCount, 1);
    EXPECT_STREQ(STR_text(&body()->prompt), "Hello");
    const StatusPromptMsg *top = GUI_topPrompt();
    ASSERT_NE(top, nullptr) << "the background's prompt goes on the stack";
    EXPECT_EQ(top->kind, 0);
    EXPECT_STREQ(GUI_topPromptText(), "Hello");
}

TEST_F(Cards, CardTimerAndInstruction)
{
    // The instruction attribute fills the same prompt field as a prompt element and passes through
    // the dictionary in the same way, so "Exit" becomes "Ende".
    show("<card instruction=\"__Exit;\"><timer value=\"3\" href=\"event=T&amp;amp;x=1\"/></card>");
    EXPECT_EQ(GUI_cardTimer()->secondsLeft, 3);
    EXPECT_STREQ(STR_text(&GUI_cardTimer()->action), "event=T&amp;x=1");
    EXPECT_EQ(GUI_appOf(GUI_cardTimer()->owner), &app);
    EXPECT_STREQ(STR_text(&body()->prompt), "Ende");
}

TEST_F(Cards, ForgedEscapesNeverLeaveACutEscapeInLinesOrLabels)
{
    // An escape is 4 bytes long, and these values stop after one or two of them or carry an item
    // number that does not exist. "&#128;" produces the lead byte from the card itself. If "x 80
    // 84" were stored as it is, a reader stepping 4 bytes from the 0x80 would jump over the
    // terminator.
    show(window("&v1;<item type=\"menu\">&v2;</item><item type=\"menu\">z&v3;</item>tail&#128;<br/>&v4;"),
         {{"v1", "x\x80\x84"}, {"v2", "y\x80"}, {"v3", "\x80\x84\xff\x80"}, {"v4", "\x80\x8a"}});
    // Walks the text unit by unit until the length is no longer positive. The text is whole only
    // if the walk ends exactly on the terminator; a cut escape stops it earlier.
    auto wellFormed = [](const char *text) {
        const char *p = text;
        for (int n; (n = MKP_unitLength(p)) > 0;)
            p += n;
        return *p == '\0';
    };
    for (int n = 0; n < body()->lineCount; n++)
        EXPECT_TRUE(wellFormed(body()->lines[n])) << "line " << n;
    for (int i = 0; i < body()->count; i++)
        EXPECT_TRUE(wellFormed(STR_text(&item(i)->label))) << "item " << i;
    EXPECT_EQ(body()->count, 2);
}

TEST_F(Cards, OverlongLabelsIdsAndTextsStayWithinTheirFields)
{
    // The three lengths test different rules: a label is cut at its limit, an id is kept in full,
    // and window text without blanks has to be broken at characters and ends at the last line the
    // page can hold.
    show(window("<item type=\"menu\" id=\"" + std::string(5000, 'i') + "\">" + std::string(400, 'a') + "</item>" +
                std::string(20000, 'w') + " end"));
    ASSERT_GE(body()->count, 1);
    EXPECT_LE(STR_length(&item(0)->label), CARD_LABEL_LIMIT - 1);
    EXPECT_EQ(STR_length(&item(0)->id), 5000);
    EXPECT_LE(body()->lineCount, CARD_WINDOW_LINES);
    // Strictly less, because the terminator needs a byte of the line too.
    for (int n = 0; n < body()->lineCount; n++)
        EXPECT_LT(strlen(body()->lines[n]), size_t(CARD_LINE_BYTES));
}

TEST_F(Cards, MoreThanAHundredItemsAreDroppedWithALogLine)
{
    std::string items;
    for (int i = 0; i < 120; i++)
        items += "<item type=\"hyper\">h</item>";
    show(window(items));
    EXPECT_EQ(body()->count, CARD_MAX_ITEMS);
    // 120 - 100 = 20: each surplus item is logged, and the card goes on being read.
    EXPECT_EQ(log.count("more than 100 items"), 20u);
}

TEST_F(Cards, UnknownTagFailsTheCard)
{
    show("<card><window><item type=\"menu\">a</item><blink/></window></card>");
    EXPECT_TRUE(log.contains("unknown XML tag"));
    // The error stays in the parser after the card has been shown, so a caller can still ask why
    // it failed.
    EXPECT_EQ(MKP_parser().parseError, MKP_PARSE_ERROR_UNKNOWN_TAG);
}

TEST_F(Cards, EditDialCardOfTheDeck)
{
    const char *text = MKP_findCard("kvxml", "editdial");
    // Has to stop here on null, since show() would build a std::string from it. The values below
    // repeat the deck's own card and must change together with it.
    ASSERT_NE(text, nullptr);
    show(text, {{"phone", "5551234"}});
    EXPECT_STREQ(STR_text(&body()->title), "EditDial");
    EXPECT_STREQ(STR_text(&body()->prompt), "Edit number to dial");
    ASSERT_EQ(body()->count, 1);
    EXPECT_STREQ(STR_text(&item(0)->name), "call");
    EXPECT_STREQ(STR_text(&item(0)->value), "5551234");
    EXPECT_EQ(item(0)->maxLength, 32);
    EXPECT_EQ(item(0)->flags, ITEM_FLAG_N | ITEM_FLAG_CURSOR_START | ITEM_FLAG_TALL);
    EXPECT_STREQ(STR_text(&item(0)->onpick), "href=basic&amp;event=DO_DIAL");
    SoftkeyPage *softkeys = GUI_softkeyPage();
    ASSERT_EQ(softkeys->count, 2);
    EXPECT_STREQ(STR_text(&softkeys->items[0]->label), "<<");
    EXPECT_STREQ(STR_text(&softkeys->items[0]->onpick), "event=KEY_DELETE");
    EXPECT_STREQ(STR_text(&softkeys->items[1]->label), "Cancel");
    ASSERT_NE(binding("KEY_OFFHOOK"), nullptr);
    EXPECT_STREQ(STR_text(&binding("KEY_OFFHOOK")->action), "event=KEY_ACCEPT&amp;reason=offhook");
}

} // namespace

TEST_F(Cards, SecondWindowTakesThePageLinesWithoutLosingTheFirst)
{
    // Under the sanitizer build a lost line buffer of the first window is reported as a leak.
    show("<card><window>first</window><window>second</window></card>");
    // The lines of the second window start again at 0 and do not follow those of the first.
    EXPECT_EQ(line(0), "second");
}
