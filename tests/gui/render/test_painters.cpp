// The region painters' rules: which picture goes where, what is published, how soft-key labels are
// chosen, centred and cut, the soft-key menu, and the navigation arrows.
#include "tests/gui/render/paint_fixture.h"

namespace {

using Pictures = std::vector<std::string>;

// Adds nothing to the shared fixture; the separate type only gives these tests a suite name of
// their own.
struct PaintStatus : PaintingTest {};

TEST_F(PaintStatus, ChromeThenTheStatusLines)
{
    // The second line is left empty on purpose, so that the skipping of empty lines can be checked
    // between lines that are painted.
    CardPage &page = GUI_statusPage()->page;
    const char *lines[] = {"Line A", "", "Line C", "Line D"};
    for (int i = 0; i < 4; i++)
        kyru_copy(page.lines[i], sizeof(CardLine), lines[i]);
    page.lineCount = 4;
    GUI_paintStatus(nullptr);
    EXPECT_EQ(pictures(LAYER_TOP), (Pictures{"statusline.png", "titlebar.png", "middle.png"}));
    const Painted *a = find(PAINT_TEXT, "Line A"), *c = find(PAINT_TEXT, "Line C"), *d = find(PAINT_TEXT, "Line D");
    ASSERT_TRUE(a && c && d);
    EXPECT_EQ(a->y, 0);
    // 43 is where the body layer begins in the starting layer table, and the next line follows one
    // 20-pixel row lower, at 63.
    EXPECT_EQ(c->y, 43);
    EXPECT_EQ(d->y, 63);
    EXPECT_EQ(find(PAINT_TEXT, ""), nullptr) << "empty lines are skipped";
    // The pictures are really there.
    EXPECT_NE(px(LAYER_TOP, 10, 5), 0);
    EXPECT_NE(px(LAYER_TOP, 10, 100), 0);
}

TEST_F(PaintStatus, AllTwentyFourLinesStayInTheTopLayer)
{
    // Every status line is filled with wide capitals and letters with descenders, so that a line
    // placed too low would leave ink at its bottom edge.
    CardPage &page = GUI_statusPage()->page;
    for (int i = 0; i < CARD_STATUS_LINES; i++)
        kyru_copy(page.lines[i], sizeof(CardLine), "Wgjy Wgjy Wgjy Wgjy Wgjy Wgjy");
    page.lineCount = CARD_STATUS_LINES;
    // The soft-key and base layers share one pixel buffer, so a colour filled through one can be
    // probed through the other. A status line spilling below y 200 would overwrite some of the
    // 0x1234 and be counted as ink.
    DRAW_fillRectRgb(0x1234, nullptr, layer(LAYER_SOFTKEYS));
    GUI_paintStatus(nullptr);
    EXPECT_EQ(inkIn(LAYER_BASE, 0x1234, 0, 200, 176, 220).count, 0);
}

// The body layer starts with zero width, and a layer in that state takes no drawing. The base
// SetUp therefore runs first and the body is shown after it; without that step the pixel probes in
// these tests would read an unpainted buffer.
struct PaintBody : PaintingTest {
    void SetUp() override
    {
        PaintingTest::SetUp();
        showBody();
    }
};

TEST_F(PaintBody, TitlePublishedPlainAndTheTitleBandShown)
{
    CardPage *page = bodyWith({"one"}, {{0, 0}});
    // The published form drops the four leading bytes and the spaces after them, squeezes the
    // three inner spaces to one and keeps the single trailing space, giving "My Card ". The text
    // painter is still handed the raw title, which is why the lookup on the title layer below uses
    // the unmodified string.
    STR_set(&page->title, "\x80\x82\x05\x08  My   Card ");
    GUI_paintBody(nullptr);
    EXPECT_EQ(published(KYRU_GGUI_TITLE_TEXT), "My Card ");
    LayerSurface *title = layer(LAYER_TITLE);
    EXPECT_EQ(title->left, 0);
    EXPECT_EQ(title->right, 176);
    EXPECT_EQ(pictures(LAYER_TITLE), Pictures{"titlebar.png"});
    const Painted *t = find(PAINT_TEXT, "\x80\x82\x05\x08  My   Card ", LAYER_TITLE);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->x, 0);
    // An unchanged title is not published again.
    publishField(KYRU_GGUI_TITLE_TEXT, "other");
    GUI_paintBody(nullptr);
    EXPECT_EQ(published(KYRU_GGUI_TITLE_TEXT), "other");
    // No title: "HOME PAGE", the screen text cleared, the band hidden.
    STR_clear(&page->title);
    // Seeded so that the clearing can be observed; a field that was already empty would pass
    // without it.
    publishField(KYRU_GGUI_BODY_TEXT, "stale");
    GUI_paintBody(nullptr);
    EXPECT_EQ(published(KYRU_GGUI_TITLE_TEXT), "HOME PAGE");
    EXPECT_EQ(published(KYRU_GGUI_BODY_TEXT), "");
    EXPECT_FALSE(DRAW_layerShown(title));
}

TEST_F(PaintBody, LongTitleIsCutToItsField)
{
    CardPage *page = bodyWith({"one"}, {{0, 0}});
    // Sixty characters do not fit the title field. The expected result is one character less than
    // the field size, which leaves room for the terminator.
    STR_set(&page->title, std::string(60, 'T').c_str());
    // A known value in another field, so that a title write spilling into it would show.
    publishField(KYRU_GGUI_PROMPT_LINE, "prompt stays");
    GUI_paintBody(nullptr);
    EXPECT_EQ(published(KYRU_GGUI_TITLE_TEXT), std::string(KYRU_GGUI_TITLE_TEXT_SIZE - 1, 'T'));
    EXPECT_EQ(published(KYRU_GGUI_PROMPT_LINE), "prompt stays");
}

// Row pictures by mode, selection, lines of the item, the soft-key menu and contact rows.
TEST_F(PaintBody, RowPicturesTable)
{
    // The page built for each row has a one-line item 0, a two-line item 1 and a three-line item
    // 2. Pictures follow the line's place in its item: a single picture for one line, upper and
    // lower for two, and upper, middle and lower for three.
    struct Case {
        const char *what;
        int mode;
        int selected;   // item index, -1 none
        bool menuOpen;
        // Counted from 1, so row 1 is the line of item 0 and row 2 is the first line of item 1.
        // With row 2 the expected highlight comes in two parts, although the selected item 0 has a
        // single line.
        int contactRow; // 0 none
        uint32_t pageFlags;
        Pictures expected; // on the body layer after the background
    } cases[] = {
        {"mode 0, selected two-line item", 0, 1, false, 0, 0, {"list_selection_upper.png", "list_selection_lower.png"}},
        {"mode 0, selected one-line item", 0, 0, false, 0, 0, {"list_selection.png"}},
        {"mode 0, selected three-line item", 0, 2, false, 0, 0,
         {"list_selection_upper.png", "list_selection_middle.png", "list_selection_lower.png"}},
        {"mode 0, menu open", 0, 1, true, 0, 0, {"list_selection2_upper.png", "list_selection2_lower.png"}},
        {"mode 0, nothing selected", 0, -1, false, 0, 0, {}},
        {"mode 0, highlighting off", 0, 1, false, 0, PAGE_FLAG_NO_HIGHLIGHT, {}},
        {"contact row on its item", 0, 0, false, 1, 0, {"list_selection.png"}},
        {"contact row elsewhere", 0, 0, false, 2, 0, {"search_input_back.png", "list_selection_upper.png",
                                                       "list_selection_lower.png"}},
        {"icon mode", 1, 1, false, 0, 0,
         {"call_normal_long_1line.png", "call_highlight_long_upper.png", "call_highlight_long_lower.png",
          "call_normal_long_upper.png", "call_normal_long_middle.png", "call_normal_long_lower.png"}},
        {"wide mode, menu open", 2, 0, true, 0, 0,
         {"call_highlight2_short_1line.png", "call_normal_short_upper.png", "call_normal_short_lower.png",
          "call_normal_short_upper.png", "call_normal_short_middle.png", "call_normal_short_lower.png"}},
    };
    for (const Case &c : cases) {
        CardPage *page = bodyWith({"one", "two a", "two b", "three a", "three b", "three c"}, {{0, 0}, {1, 2}, {3, 5}});
        page->lineMenuMode = uint8_t(c.mode);
        page->flags = c.pageFlags;
        page->contactRow = uint8_t(c.contactRow);
        // A stored selection of 0 means that nothing is selected, while select() takes an item
        // index. Index 0 and a stored 0 are therefore different cases and need separate branches.
        if (c.selected >= 0)
            select(page, c.selected);
        else
            page->selected = 0;
        // Both the number of keys and the menu state change with the case: three keys with state 1
        // give an open menu, one key with state 0 a closed one. An open menu switches the
        // highlight to the "2" pictures.
        setSoftkeys(c.menuOpen ? std::vector<std::string>{"a", "b", "c"} : std::vector<std::string>{"a"});
        GUI_softkeyPage()->menuState = c.menuOpen ? 1 : 0;
        // The record of painted things grows from paint to paint, so it is emptied before each
        // case; otherwise the pictures of earlier cases would be compared too.
        painted.clear();
        GUI_paintBody(nullptr);
        Pictures rows = pictures(LAYER_BODY);
        ASSERT_FALSE(rows.empty()) << c.what;
        // The background has to come first, since anything painted before it would be covered. It
        // is then removed so that the table lists row pictures alone.
        EXPECT_EQ(rows.front(), "middle.png") << c.what;
        rows.erase(rows.begin());
        EXPECT_EQ(rows, c.expected) << c.what;
    }
}

TEST_F(PaintBody, RowsSitOnePerRowWithTheirText)
{
    CardPage *page = bodyWith({"one", "two a", "two b"}, {{0, 0}, {1, 2}});
    select(page, 1);
    GUI_paintBody(nullptr);
    const Painted *upper = find(PAINT_PICTURE, "list_selection_upper.png");
    const Painted *lower = find(PAINT_PICTURE, "list_selection_lower.png");
    ASSERT_TRUE(upper && lower);
    EXPECT_EQ(upper->y, 20);
    EXPECT_EQ(lower->y, 40);
    const Painted *text = find(PAINT_TEXT, "two b");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->x, 2);
    EXPECT_EQ(text->y, 40);
    // The selected rows' text is white over the highlight.
    bool white = false;
    // Scans the two selected rows, screen y 63 to 102, and needs only one white pixel, so the
    // check does not depend on exact glyph shapes.
    for (int y = 43 + 20; y < 43 + 60; y++)
        for (int x = 2; x < 60; x++)
            white |= px(LAYER_BODY, x, y) == 0xFFFF;
    EXPECT_TRUE(white);
}

TEST_F(PaintBody, SeparatorUnderItemsWithoutPicturesWhenTextFollows)
{
    CardPage *page = bodyWith({"one", "two", "three"}, {{0, 0}, {1, 1}, {2, 2}});
    select(page, 1);
    GUI_paintBody(nullptr);
    const uint16_t separator = DRAW_colourRgb565(COLOUR_LINESEPARATOR);
    // The separator takes the last pixel line of a 20-pixel row, so the first item's is at 43 + 19
    // = 62. Column 150 is well to the right of these short texts, so glyph ink cannot be mistaken
    // for it.
    EXPECT_EQ(px(LAYER_BODY, 150, 43 + 19), separator) << "under the first item";
    EXPECT_NE(px(LAYER_BODY, 150, 43 + 39), separator) << "the selected item has its picture";
    EXPECT_NE(px(LAYER_BODY, 150, 43 + 59), separator) << "nothing follows the last item";
    page->flags = PAGE_FLAG_NO_DELIMIT;
    // Blanks the buffers, so that a separator left by the first paint is not read again. Starting
    // the layers over also hides the body, so it has to be shown once more.
    DRAW_initLayers();
    showBody();
    GUI_paintBody(nullptr);
    EXPECT_NE(px(LAYER_BODY, 150, 43 + 19), separator);
}

TEST_F(PaintBody, TallInputFrameAndTheRowsBelowIt)
{
    CardPage *page = bodyWith({"Name", "next"}, {{0, 0}, {1, 1}});
    page->items[0]->flags = ITEM_FLAG_TALL;
    STR_set(&page->items[0]->value, std::string(30, 'v').c_str()); // three rows of 13
    select(page, 0);
    GUI_paintBody(nullptr);
    Pictures rows = pictures(LAYER_BODY);
    auto top = std::find(rows.begin(), rows.end(), "input_tall_top_sel_full.png");
    // Fatal on purpose: the next check looks at the entry after this one, which makes sense only
    // if the top picture was found.
    ASSERT_NE(top, rows.end());
    EXPECT_EQ(*(top + 1), "input_tall_mid_sel_full.png");
    size_t mids = std::count(rows.begin(), rows.end(), "input_tall_mid_sel_full.png");
    // That is 60 middle pictures, painted between the top picture and the bottom picture that ends
    // the list.
    EXPECT_EQ(mids, size_t((20 + 10) * 2));
    EXPECT_EQ(rows.back(), "input_tall_bot_sel_full.png");
    const Painted *next = find(PAINT_TEXT, "next");
    ASSERT_NE(next, nullptr);
    // This comes to 90. As an ordinary second row the text would be at 20, so the tall field
    // pushes it down by 70.
    EXPECT_EQ(next->y, 20 + 60 + 10) << "the row below moves down by the frame";
    // In a wide line menu the field is neither _sel nor _full.
    painted.clear();
    // Only the mode changes; the item is still selected, yet its frame is expected under the plain
    // picture name.
    page->lineMenuMode = LINEMENU_WIDE;
    GUI_paintBody(nullptr);
    EXPECT_NE(find(PAINT_PICTURE, "input_tall_top.png"), nullptr);
}

TEST_F(PaintBody, LineMenuPanelsByMode)
{
    struct Case {
        int mode;
        // The panel's right edge stays at 176 and its left edge moves, so widths 20, 98 and 176
        // put the left edge at 156, 78 and 0. The body's right edge is 156 in all three modes.
        int width;
        const char *plain;
        const char *selected;
    } cases[] = {
        {LINEMENU_ICON, 20, "non_selected_line_short.png", "selected_line_short.png"},
        {LINEMENU_WIDE, 98, "non_selected_line_long.png", "selected_line_long.png"},
        {LINEMENU_FULL, 176, "non_selected_line_full.png", "selected_line_full.png"},
    };
    for (const Case &c : cases) {
        CardPage *page = bodyWith({"head", "l1", "l2", "l3"}, {{0, 0}, {1, 1}, {2, 2}, {3, 3}});
        page->lineMenuMode = uint8_t(c.mode);
        page->firstLineItemLine = 1;
        page->firstLineItemIndex = 1;
        page->menuPosition = 2;
        painted.clear();
        GUI_paintBody(nullptr);
        LayerSurface *panel = layer(LAYER_PANEL);
        EXPECT_EQ(DRAW_layerWidth(panel), c.width) << c.mode;
        EXPECT_EQ(panel->right, 176);
        EXPECT_EQ(layer(LAYER_BODY)->right, 156) << c.mode;
        Pictures rows = pictures(LAYER_PANEL);
        // The panel is 140 pixels high, 43 to 183, which makes seven rows of 20. All seven get a
        // picture although only three lines have text, and menu position 2, counted from 0, picks
        // the third.
        ASSERT_EQ(rows.size(), 7u) << c.mode;
        for (int r = 0; r < 7; r++)
            EXPECT_EQ(rows[size_t(r)], r == 2 ? c.selected : c.plain) << c.mode << " row " << r;
        const Painted *line = find(PAINT_TEXT, "l2", LAYER_PANEL);
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->x, 1);
        EXPECT_EQ(line->y, 20);
        // Only the lines before the line items are body rows.
        EXPECT_NE(find(PAINT_TEXT, "head", LAYER_BODY), nullptr);
        EXPECT_EQ(find(PAINT_TEXT, "l1", LAYER_BODY), nullptr);
    }
    // Without line items the panel stays hidden.
    CardPage *page = bodyWith({"a"}, {{0, 0}});
    page->lineMenuMode = LINEMENU_WIDE;
    // The mode still asks for a wide line menu, so it is the missing first line item alone that
    // keeps the panel hidden.
    page->firstLineItemLine = CARD_NO_LINE_ITEM;
    GUI_paintBody(nullptr);
    EXPECT_FALSE(DRAW_layerShown(layer(LAYER_PANEL)));
}

TEST_F(PaintBody, ServicePictureIsCentredAndReleased)
{
    // A picture larger than the body: centred at a negative offset, clipped, never outside.
    write_file(test_path("/var/tmp/imagefile.png"), read_file(test_path("/usr/share/graphics/startup.png")));
    CardPage *page = bodyWith({"x"}, {{0, 0}});
    STR_set(&page->backgroundName, "/var/tmp/imagefile.png");
    GUI_paintBody(nullptr);
    Pictures rows = pictures(LAYER_BODY);
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows[0], "middle.png");
    EXPECT_EQ(rows[1], "/var/tmp/imagefile.png");
    const Painted *p = find(PAINT_PICTURE, "/var/tmp/imagefile.png");
    EXPECT_EQ(p->x, 0);
    // The body is 140 high and the picture 220, so the offset is -40: 40 lines are cut at the top
    // and 40 at the bottom.
    EXPECT_EQ(p->y, (140 - 220) / 2);
    // Taken after the paint, so the comparison at the end shows that looking entries up by id
    // leaves the count alone. The release itself is shown by the scan, which recognises the
    // picture by its 220 rows and checks each entry and its map for null first.
    int before = IMG_cacheCount();
    ImageCacheEntry *again = nullptr;
    for (int id = 1; id < 256; id++)
        if (ImageCacheEntry *e = IMG_findById(id); e && e->map && e->map->rows == 220)
            again = e;
    EXPECT_EQ(again, nullptr) << "the service picture's entry is released";
    EXPECT_EQ(IMG_cacheCount(), before);
}

TEST_F(PaintBody, PromptLineGoesDirtyWithoutARedrawRequest)
{
    bodyWith({"x"}, {{0, 0}});
    // Cleared after the page is built and just before the paint, so that a 1 afterwards comes from
    // GUI_paintBody and not from the setup.
    GUI_region(REGION_PROMPT)->dirty = 0;
    GUI_paintBody(nullptr);
    EXPECT_EQ(GUI_region(REGION_PROMPT)->dirty, 1);
}

struct PaintSoftkeys : PaintingTest {
    // Fetches the expected label by its phrase index, so the tests do not repeat the wording. The
    // buffer starts as an empty string and can be returned even if the lookup writes nothing.
    std::string phrase(int index)
    {
        char buffer[KYRU_PHRASE_BUFFER_SIZE] = "";
        GUI_lookupPhraseByIndex(index, buffer);
        return buffer;
    }
    // Searches the soft-key line only, so an entry painted on the menu layer does not count as a
    // button label.
    const Painted *label(const std::string &text) { return find(PAINT_TEXT, text, LAYER_SOFTKEYS); }
};

TEST_F(PaintSoftkeys, TwoKeysShowTheirLabelsCentred)
{
    setSoftkeys({"Redial", "Exit"});
    GUI_paintSoftkeys(nullptr);
    EXPECT_EQ(pictures(LAYER_SOFTKEYS).front(), "softkeyline.png");
    EXPECT_NE(find(PAINT_PICTURE, "softkey_idle.png"), nullptr);
    EXPECT_NE(find(PAINT_PICTURE, "softkey_idle2.png"), nullptr);
    const Painted *left = label("Redial"), *right = label("Exit");
    ASSERT_TRUE(left && right);
    // Labels must be measured in font slot 4 for the centring sums to agree with what was painted.
    // A label 33 pixels wide would start at 2 + (73 - 33) / 2 = 22 on the left button and at 120
    // on the right. The slot stays selected between calls, so it is set back to 0 afterwards.
    FONT_selectSlot(4);
    int leftWidth = DRAW_textWidth("Redial", 0), rightWidth = DRAW_textWidth("Exit", 0);
    FONT_selectSlot(0);
    EXPECT_EQ(left->x, 2 + (73 - leftWidth) / 2);
    EXPECT_EQ(right->x, 100 + (73 - rightWidth) / 2);
    EXPECT_EQ(left->y, 0);
    EXPECT_FALSE(DRAW_layerShown(layer(LAYER_MENU)));
}

TEST_F(PaintSoftkeys, LongLabelsAreCutToSeventyFivePixels)
{
    setSoftkeys({"An extremely long soft key label", "B"});
    GUI_paintSoftkeys(nullptr);
    const Painted *left = nullptr;
    // The cut text is not known beforehand, so the label is found by its first three characters on
    // the soft-key layer.
    for (const Painted &p : painted)
        if (p.kind == PAINT_TEXT && p.layer == LAYER_SOFTKEYS && p.what.rfind("An ", 0) == 0)
            left = &p;
    ASSERT_NE(left, nullptr);
    FONT_selectSlot(4);
    EXPECT_LE(DRAW_textWidth(left->what.c_str(), 0), 75);
    EXPECT_LT(left->what.size(), strlen("An extremely long soft key label"));
    FONT_selectSlot(0);
}

TEST_F(PaintSoftkeys, ThreeKeysOpenANumberedMenu)
{
    // With three keys the right button no longer shows the second key but the phrase that names
    // the menu. The menu layer stays hidden until the menu state is set.
    setSoftkeys({"First", "Second", "Third"});
    GUI_paintSoftkeys(nullptr);
    EXPECT_NE(label(phrase(5813)), nullptr) << "the right button names the menu";
    EXPECT_EQ(label("Second"), nullptr);
    EXPECT_FALSE(DRAW_layerShown(layer(LAYER_MENU)));

    SoftkeyPage *keys = GUI_softkeyPage();
    keys->menuState = 1;
    // The second key carries the opener flag, and the button painted as "on" is the right one, at
    // x 92.
    keys->items[1]->flags |= SOFTKEY_MENU_OPENER;
    painted.clear();
    GUI_paintSoftkeys(nullptr);
    EXPECT_NE(label(phrase(5814)), nullptr);
    EXPECT_NE(find(PAINT_PICTURE, "softkey_on.png"), nullptr);
    EXPECT_EQ(find(PAINT_PICTURE, "softkey_on.png")->x, 92);
    LayerSurface *menu = layer(LAYER_MENU);
    // The first key keeps the left button, so two entries remain: 200 - 40 - 4 = 156. The 4 is the
    // strip above the first entry, which is why the entries start at 4 and 24.
    EXPECT_EQ(menu->top, 200 - 2 * 20 - 4);
    EXPECT_EQ(pictures(LAYER_MENU),
              (Pictures{"softkeymenu_top.png", "softkeymenu_selection.png", "softkeymenu_bottom.png"}));
    const Painted *one = find(PAINT_TEXT, "1  Second", LAYER_MENU), *two = find(PAINT_TEXT, "2  Third", LAYER_MENU);
    ASSERT_TRUE(one && two);
    EXPECT_EQ(one->x, 9);
    EXPECT_EQ(one->y, 4);
    EXPECT_EQ(two->y, 24);
    // Menu state 1 selects the first entry, so the selection picture has the same y as that entry.
    EXPECT_EQ(find(PAINT_PICTURE, "softkeymenu_selection.png")->y, 4);
    // Composed: the menu's entries show above the soft-key line.
    DRAW_composeLayers();
    // The first point, y 170, lies inside the menu's 156 to 200; the second, y 100, is above it in
    // the same column.
    EXPECT_NE(px(LAYER_SCREEN, 150, 170), px(LAYER_SCREEN, 150, 100));
}

/* The longest soft keys the decks put in a menu, in English and German (the display code page),
 * show whole in the handset font: not cut, and clear of the menu's right frame by as much as they
 * start from its left one. */
TEST_F(PaintSoftkeys, TheLongestMenuLabelsShowWhole)
{
    // The first label of each list stays on the left button and is not checked as an entry. One
    // German label is written as two literals because a hex escape takes in every hex digit that
    // follows, and the "be" after it would be swallowed.
    const std::vector<std::vector<std::string>> menus = {
        {"Redial", "NewCall", "CFwdALL", "EndCall", "Transfer", "Confrn", "Resume"},
        {"Halten", "Beenden", "Fortsetz.", "\xdc" "bergabe", "Konfer.", "Abbruch", "Speichern"}};
    constexpr int kMenuWidth = 83, kFrame = 1, kTextX = 9, kLeftFrame = 6;
    // The gap between the left frame and the text is 9 - 6 - 1 = 2 pixels. Keeping the same gap
    // inside the right frame leaves 83 - 1 - 2 - 9 = 71 pixels for an entry, its number included.
    const int room = kMenuWidth - kFrame - (kTextX - kLeftFrame - kFrame) - kTextX;
    for (const auto &labels : menus) {
        setSoftkeys(labels);
        GUI_softkeyPage()->menuState = 1;
        painted.clear();
        GUI_paintSoftkeys(nullptr);
        FONT_selectSlot(4);
        // Starts at 1 because key 0 is not in the menu, which also makes the index equal to the
        // number shown before the label.
        for (size_t i = 1; i < labels.size(); i++) {
            std::string entry = std::to_string(i) + "  " + labels[i];
            SCOPED_TRACE(entry);
            const Painted *p = find(PAINT_TEXT, entry, LAYER_MENU);
            ASSERT_NE(p, nullptr) << "the entry is painted whole";
            EXPECT_EQ(p->x, kTextX);
            EXPECT_LE(DRAW_textWidth(entry.c_str(), 0), room);
        }
        FONT_selectSlot(0);
    }
}

TEST_F(PaintSoftkeys, SecondMenuPageShowsTheRest)
{
    std::vector<std::string> labels;
    for (int i = 0; i < 13; i++)
        labels.push_back("Key" + std::to_string(i));
    setSoftkeys(labels);
    // Key0 stays on its button, and nine keys fill the first menu page. State 11 therefore falls
    // on the second page, where Key10 is numbered 1 again. It is the second entry there, which
    // puts the selection at 4 + 20 = 24.
    GUI_softkeyPage()->menuState = 11;
    GUI_paintSoftkeys(nullptr);
    EXPECT_NE(find(PAINT_TEXT, "1  Key10", LAYER_MENU), nullptr);
    EXPECT_NE(find(PAINT_TEXT, "3  Key12", LAYER_MENU), nullptr);
    EXPECT_EQ(find(PAINT_TEXT, "4  ", LAYER_MENU), nullptr);
    EXPECT_EQ(layer(LAYER_MENU)->top, 200 - 3 * 20 - 4);
    EXPECT_EQ(find(PAINT_PICTURE, "softkeymenu_selection.png")->y, 4 + 20);
}

TEST_F(PaintSoftkeys, PublishedListNamesTheEditKeys)
{
    // Covers each rewriting in the published list: "<<" and "<" become EditBack, ">>" becomes
    // EditFwd, an empty label becomes NULL, and leading control bytes are dropped. Each name is
    // followed by a comma and a space, the last one too. "Back" is a separate literal so that its
    // letters are not read as part of the hex escape.
    setSoftkeys({"Dial", "<<", ">>", "", "\x80\x80\x80\x02" "Back", "<"});
    GUI_paintSoftkeys(nullptr);
    EXPECT_EQ(published(KYRU_GGUI_SOFTKEY_TEXT), "Dial, EditBack, EditFwd, NULL, Back, EditBack, ");
    // Twenty long labels overflow the 399 characters: the list stops whole and says so.
    std::vector<std::string> many(20, std::string(30, 'k'));
    setSoftkeys(many);
    LogCapture log;
    GUI_paintSoftkeys(nullptr);
    std::string list = published(KYRU_GGUI_SOFTKEY_TEXT);
    EXPECT_LE(list.size(), 399u);
    // Each entry is 30 characters plus the comma and space, 32 in all. Twelve make 384 and a
    // thirteenth would pass 399, so a length that is a multiple of 32 shows that no entry was cut
    // in the middle.
    EXPECT_EQ(list.size() % 32, 0u);
    EXPECT_TRUE(log.contains("KeyBuffer overflow!"));
}

TEST_F(PaintSoftkeys, PressedAndRepeatingButtons)
{
    setSoftkeys({"Delete", "Exit"});
    SoftkeyPage *keys = GUI_softkeyPage();
    // Two ways to look pressed are checked: the delete key while a repeat action is set, and then
    // the other key through its own pressed flag. Once the repeat action is reset, the delete key
    // goes back to its idle picture.
    STR_set(&keys->items[0]->onpick, "event=KEY_DELETE");
    GUI_setRepeatAction("x");
    GUI_paintSoftkeys(nullptr);
    EXPECT_NE(find(PAINT_PICTURE, "softkey_pressed.png"), nullptr);
    GUI_setRepeatAction("");
    keys->items[1]->flags |= SOFTKEY_PRESSED;
    painted.clear();
    GUI_paintSoftkeys(nullptr);
    EXPECT_NE(find(PAINT_PICTURE, "softkey_idle.png"), nullptr);
    EXPECT_NE(find(PAINT_PICTURE, "softkey_pressed2.png"), nullptr);
}

TEST_F(PaintSoftkeys, TalkActionsAreFoundAmongTheKeys)
{
    setSoftkeys({"Talk", "Stop"});
    SoftkeyPage *keys = GUI_softkeyPage();
    // The two actions differ only after "RTPTx:". The one with a destination is kept as the press
    // action and the one with "Stop" as the release action, both copied as written, with the
    // "&amp;" escapes still in place.
    STR_set(&keys->items[0]->onpick, "event=URL&amp;url=RTPTx:10.0.0.1:20480");
    STR_set(&keys->items[1]->onpick, "event=URL&amp;url=RTPTx:Stop");
    GUI_paintSoftkeys(nullptr);
    SoftkeyTalk *talk = GUI_softkeyTalk();
    EXPECT_STREQ(STR_text(&talk->press), "event=URL&amp;url=RTPTx:10.0.0.1:20480");
    EXPECT_STREQ(STR_text(&talk->release), "event=URL&amp;url=RTPTx:Stop");
}

struct PaintArrows : PaintingTest {
    // Keeps the arrow pictures in painting order and drops everything else on the soft-key layer.
    // The order matters to the comparisons: left, up, right, down.
    Pictures arrows()
    {
        Pictures out;
        for (const std::string &p : pictures(LAYER_SOFTKEYS))
            if (p.rfind("arrow_", 0) == 0)
                out.push_back(p);
        return out;
    }
};

TEST_F(PaintArrows, RulesTable)
{
    struct Case {
        const char *what;
        bool bodyShown;
        int lines, top;
        int lineItemLine, mode;
        uint32_t selectedFlags;
        const char *onnavdown;
        Pictures expected;
    } cases[] = {
        {"body hidden, not registered", false, 0, 0, 255, 0, 0, "", {"arrow_up.png", "arrow_down.png"}},
        {"first page of a long body", true, 12, 0, 255, 0, 0, "", {"arrow_down.png"}},
        {"scrolled to the end", true, 12, 5, 255, 0, 0, "", {"arrow_up.png"}},
        {"in the middle", true, 12, 2, 255, 0, 0, "", {"arrow_up.png", "arrow_down.png"}},
        {"short body", true, 3, 0, 255, 0, 0, "", {}},
        {"selected field flagged e, long page", true, 12, 0, 255, 0, ITEM_FLAG_NO_BLINK, "",
         {"arrow_left.png", "arrow_up.png", "arrow_right.png", "arrow_down.png"}},
        {"selected field flagged e, short page", true, 3, 0, 255, 0, ITEM_FLAG_NO_BLINK, "",
         {"arrow_left.png", "arrow_right.png"}},
        {"line items", true, 12, 0, 3, LINEMENU_WIDE, 0, "", {"arrow_left.png"}},
        {"icon line items far down", true, 12, 0, 7, LINEMENU_ICON, 0, "",
         {"arrow_left.png", "arrow_up.png", "arrow_right.png", "arrow_down.png"}},
        {"onnavdown on the selection", true, 3, 0, 255, 0, 0, "event=MORE", {"arrow_down.png"}},
    };
    for (const Case &c : cases) {
        // Hides the body again after a case that showed it, so that bodyShown alone decides.
        DRAW_initLayers();
        if (c.bodyShown)
            showBody();
        std::vector<std::string> lines;
        for (int i = 0; i < c.lines; i++)
            lines.push_back("line " + std::to_string(i));
        // The page gets at least one line even when the case has none, because item 0 is selected
        // and changed below. The line count is then overwritten with the case's own number.
        CardPage *page = bodyWith(lines.empty() ? std::vector<std::string>{"x"} : lines, {{0, 0}});
        page->lineCount = uint16_t(c.lines);
        page->topLine = uint16_t(c.top);
        page->firstLineItemLine = uint8_t(c.lineItemLine);
        page->lineMenuMode = uint8_t(c.mode);
        select(page, 0);
        page->items[0]->flags = c.selectedFlags;
        STR_set(&page->items[0]->onnavdown, c.onnavdown);
        painted.clear();
        GUI_paintNavArrows();
        EXPECT_EQ(pictures(LAYER_SOFTKEYS).front(), "softkey_middle.png") << c.what;
        EXPECT_EQ(arrows(), c.expected) << c.what;
    }
}

TEST_F(PaintArrows, MenuAndKeypadLock)
{
    // Eleven of these twelve keys go into the menu, more than the nine of one page, so both arrows
    // appear. With three keys the menu has two entries and shows no arrows.
    std::vector<std::string> labels(12, "k");
    setSoftkeys(labels);
    GUI_softkeyPage()->menuState = 1;
    GUI_paintNavArrows();
    EXPECT_EQ(arrows(), (Pictures{"arrow_up.png", "arrow_down.png"}));
    setSoftkeys({"a", "b", "c"});
    GUI_softkeyPage()->menuState = 1;
    painted.clear();
    GUI_paintNavArrows();
    EXPECT_EQ(arrows(), Pictures{});
    // Locked: the middle picture alone.
    GUI_softkeyPage()->menuState = 0;
    uint8_t locked = 1;
    setGGuiVarVal(KYRU_VAL_BYTE, KYRU_GGUI_KEYPAD_LOCK, &locked);
    painted.clear();
    GUI_paintNavArrows();
    EXPECT_EQ(pictures(LAYER_SOFTKEYS), Pictures{"softkey_middle.png"});
}

// Every picture the painters ask for exists in the handset's graphics, whatever they paint.
TEST_F(PaintArrows, EveryPainterPictureIsInTheGraphicsSet)
{
    // Paints all 32 combinations of mode, selection and menu state without emptying the record, so
    // that the loop at the end checks the pictures of every pass.
    showBody();
    CardPage *page = bodyWith({"one", "two a", "two b", "three a", "three b", "three c", "x", "y"},
                              {{0, 0}, {1, 2}, {3, 5}, {6, 6}, {7, 7}});
    page->items[3]->flags = ITEM_FLAG_TALL;
    STR_set(&page->title, "Title");
    setSoftkeys({"a", "b", "c", "d"});
    for (int mode = 0; mode < 4; mode++)
        for (int sel = 0; sel < 4; sel++)
            for (int menu = 0; menu < 2; menu++) {
                page->lineMenuMode = uint8_t(mode);
                // Mode 0 has no line items. In the other modes the last two lines go to the panel,
                // which brings in the panel pictures as well.
                page->firstLineItemLine = mode ? 6 : CARD_NO_LINE_ITEM;
                select(page, sel);
                GUI_softkeyPage()->menuState = uint8_t(menu);
                // With the third item selected, the contact row is put on the first line, away
                // from the selection.
                page->contactRow = uint8_t(sel == 2 ? 1 : 0);
                GUI_paintStatus(nullptr);
                GUI_paintBody(nullptr);
                GUI_paintSoftkeys(nullptr);
                GUI_paintPromptLine();
            }
    for (const Painted &p : painted) {
        // For a text entry the recorded string is the text itself, not a file name, so only
        // pictures are looked up.
        if (p.kind != PAINT_PICTURE)
            continue;
        EXPECT_TRUE(file_exists(test_path(("/usr/share/graphics/" + p.what).c_str()))) << p.what;
    }
}

} // namespace
