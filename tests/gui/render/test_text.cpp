// Display text with the handset font: escapes, right-justified parts and the ".." before them, the
// pen escape, reverse video, measuring and cutting, and text that reaches past its layer.
#include "tests/gui/render/render_fixture.h"

#include <cstring>
#include <string>

namespace {

std::string esc(int code, int a = 0x80, int b = 0x80)
{
    return std::string{char(0x80), char(code), char(a), char(b)};
}
const std::string kRight = esc(DRAW_ESC_RIGHT);

struct Text : DrawingTest {
    void SetUp() override
    {
        DrawingTest::SetUp();
        top()->penX = top()->penY = 0;
    }
    static LayerSurface *top() { return layer(LAYER_TOP); }
    int draw(const std::string &text, int x, int y, int row = COLOUR_WHITE, int layerN = LAYER_TOP)
    {
        return DRAW_drawTextAt(text.c_str(), int(text.size()), row, COLOUR_BLACK, x, y, layer(layerN));
    }
    /* The bodies of the pinned-pixel tests, run in every blend width. */
    void drawPinnedLines();
    void drawPinnedEdges();
    void paintEachGlyphBothWays();
    /* The pixels of a screen box, to compare two drawings. */
    static std::vector<uint16_t> box(int n, int x0, int y0, int x1, int y1)
    {
        std::vector<uint16_t> out;
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++)
                out.push_back(px(n, x, y));
        return out;
    }
};

struct Placed {
    int x, y, code, id, sub;
};
std::vector<Placed> placed;
int tenWide(int code, int, int) { return code == DRAW_ESC_ELEMENT_FIRST ? 10 : 0; }
void place(LayerSurface *, int, int, int x, int y, int code, int id, int sub) { placed.push_back({x, y, code, id, sub}); }

TEST_F(Text, ElementEscapesArePlacedAndMeasuredThroughTheElementTypes)
{
    placed.clear();
    DRAW_setInlineElementHooks(InlineElementHooks{tenWide, place});
    const std::string text = std::string("ab") + "\x80\x81\x85\x80" + "c";
    int withElement = DRAW_textWidth(text.c_str(), 0);
    draw(text, 5, 20);
    DRAW_setInlineElementHooks(InlineElementHooks{});
    int without = DRAW_textWidth(text.c_str(), 0);
    EXPECT_EQ(withElement - without, 10) << "the element's width counts";
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_EQ(placed[0].code, DRAW_ESC_ELEMENT_FIRST);
    EXPECT_EQ(placed[0].id, 0x85);
    EXPECT_EQ(placed[0].sub, 0x80);
    EXPECT_EQ(placed[0].x, 5 + DRAW_textWidth("ab", 0)) << "placed where the pen stood";
    placed.clear();
    draw(text, 5, 20);
    EXPECT_TRUE(placed.empty()) << "without element types nothing is placed";
    GUI_connectLowerLayers();
}

TEST_F(Text, RightPartEndsAtTheLayersLastColumn)
{
    const std::string time = "12:34";
    int w = DRAW_textWidth(time.c_str(), 0);
    ASSERT_GT(w, 10);
    draw("Line 1" + kRight + time, 0, 0);
    Ink timeInk = inkIn(LAYER_TOP, 0, 100, 0, 176, 20);
    ASSERT_TRUE(timeInk.any());
    EXPECT_LE(timeInk.right, 175);
    EXPECT_GE(timeInk.right, 175 - 3);
    EXPECT_GE(timeInk.left, 175 - w - 1);
    EXPECT_EQ(top()->penX, 175);
    // The same with the 12-pixel form ends 12 pixels earlier.
    DRAW_initLayers();
    draw("Line 1" + esc(DRAW_ESC_RIGHT12) + time, 0, 0);
    EXPECT_EQ(top()->penX, 175 - 12);
}

TEST_F(Text, LongLeftPartEndsInDotsAndTheRightPartStaysWhole)
{
    const std::string right = "12:34";
    const std::string left(40, 'W');
    draw(left + kRight + right, 0, 0);
    int w = DRAW_textWidth(right.c_str(), 0);
    int rightFrom = 175 - w;
    std::vector<uint16_t> combinedRight = box(LAYER_TOP, rightFrom, 0, 176, 20);
    std::vector<uint16_t> combinedLeft = box(LAYER_TOP, 0, 0, rightFrom, 20);

    // The right part is the whole time, starting where the left part left the pen (the limit is
    // one pixel past the justified start, so it may sit one pixel further right).
    bool whole = false;
    for (int start : {rightFrom, rightFrom + 1}) {
        DRAW_initLayers();
        draw(right, start, 0);
        whole |= box(LAYER_TOP, rightFrom, 0, 176, 20) == combinedRight;
    }
    EXPECT_TRUE(whole) << "the right part is drawn whole";

    // The left part is some prefix of the text followed by "..".
    bool found = false;
    for (size_t k = 0; k < left.size() && !found; k++) {
        DRAW_initLayers();
        draw(left.substr(0, k) + "..", 0, 0);
        found = box(LAYER_TOP, 0, 0, rightFrom, 20) == combinedLeft;
    }
    EXPECT_TRUE(found) << "no prefix followed by \"..\" matches the left part";
}

TEST_F(Text, ShortLeftPartHasNoDots)
{
    draw("Hi" + kRight + "12:34", 0, 0);
    std::vector<uint16_t> combined = box(LAYER_TOP, 0, 0, 60, 20);
    DRAW_initLayers();
    draw("Hi", 0, 0);
    EXPECT_EQ(box(LAYER_TOP, 0, 0, 60, 20), combined);
}

TEST_F(Text, PenEscapeMovesTheText)
{
    draw(esc(DRAW_ESC_PEN, 22) + "I", 0, 0);
    Ink ink = inkIn(LAYER_TOP, 0);
    ASSERT_TRUE(ink.any());
    EXPECT_GE(ink.left, 22);
    EXPECT_LT(ink.left, 22 + FONT_charAdvance('I', 0));
}

TEST_F(Text, ReverseWhiteTextIsWhiteOnReverseBlue)
{
    draw(esc(DRAW_ESC_ATTR, DRAW_ATTR_REVERSE_ON) + "HH", 0, 20, COLOUR_WHITE);
    int blue = 0, white = 0;
    const uint16_t reverseBlue = DRAW_colourRgb565(COLOUR_REVERSEBLUE);
    for (int y = 21; y < 40; y++)
        for (int x = 0; x < 20; x++) {
            uint16_t p = px(LAYER_TOP, x, y);
            blue += p == reverseBlue;
            white += p == 0xFFFF;
        }
    EXPECT_GT(white, 5);
    EXPECT_GT(blue, white);
    // Any blend lies between the two: no pixel darker than the cell.
    for (int y = 21; y < 40; y++)
        for (int x = 0; x < 20; x++) {
            uint16_t p = px(LAYER_TOP, x, y);
            if (p) {
                EXPECT_GE(green6(p), green6(reverseBlue));
            }
        }
}

TEST_F(Text, ColourEscapesChangeAndRestoreTheColour)
{
    draw(esc(DRAW_ESC_ATTR, DRAW_ATTR_FORE, COLOUR_BLUE) + "H" + esc(DRAW_ESC_ATTR, DRAW_ATTR_RESET) + "H", 0, 0);
    int advance = FONT_charAdvance('H', 0);
    ASSERT_TRUE(inkIn(LAYER_TOP, 0, 0, 0, advance, 20).any());
    ASSERT_TRUE(inkIn(LAYER_TOP, 0, advance, 0, 2 * advance, 20).any());
    for (int y = 0; y < 20; y++)
        for (int x = 0; x < 2 * advance; x++) {
            uint16_t p = px(LAYER_TOP, x, y);
            if (!p)
                continue;
            if (x < advance) {
                EXPECT_TRUE(red5(p) == 0 && green6(p) == 0 && blue5(p) > 0) << "blue ink at " << x;
            } else {
                EXPECT_TRUE(red5(p) > 0 && green6(p) > 0) << "white ink at " << x;
            }
        }
}

TEST_F(Text, SpecialBytesPaintAsTheirCharacters)
{
    draw("\x1d\x1e\x1f\t.", 0, 0);
    std::vector<uint16_t> bytes = box(LAYER_TOP, 0, 0, 80, 20);
    DRAW_initLayers();
    draw("><& .", 0, 0);
    EXPECT_EQ(box(LAYER_TOP, 0, 0, 80, 20), bytes);
    EXPECT_EQ(DRAW_textWidth("\x1d\x1e\x1f\t", 0), DRAW_textWidth("><& ", 0));
}

TEST_F(Text, DrawingStopsAtALineFeedAndReportsTheBytes)
{
    EXPECT_EQ(draw("ab\ncd", 0, 0), 2);
    EXPECT_EQ(draw("", 0, 0), 0);
    EXPECT_EQ(DRAW_drawTextAt(nullptr, 5, COLOUR_WHITE, COLOUR_BLACK, 0, 0, top()), 0);
    EXPECT_EQ(draw("abcdef", 0, 0), 6);
}

// Escapes forged by outside text: a cut-short escape ends the text; one with an argument out of
// range does nothing; none reads past the end.
TEST_F(Text, ForgedEscapesAreHarmless)
{
    struct Case {
        std::string text;
        int consumed;
    } cases[] = {
        {std::string("ab\x80", 3), 2},
        {std::string("ab\x80\x80", 4), 2},
        {std::string("ab\x80\x80\x80", 5), 2},
        {"ab" + esc(DRAW_ESC_ATTR, DRAW_ATTR_FORE, 0x7F) + "c", 7},
        {"ab" + esc(DRAW_ESC_FONT, 0x80 + 9) + "c", 7},
        {"ab" + esc(0x99, 0x81, 0x81) + "c", 7},
        {"ab" + esc(DRAW_ESC_ELEMENT_FIRST + 3, 0x7F, 0x7F) + "c", 7},
    };
    for (const Case &c : cases) {
        DRAW_initLayers();
        // The buffer ends exactly at the text, so ASan sees any read beyond.
        std::vector<char> exact(c.text.begin(), c.text.end());
        EXPECT_EQ(DRAW_drawTextAt(exact.data(), int(exact.size()), COLOUR_WHITE, COLOUR_BLACK, 0, 0, top()),
                  c.consumed);
        EXPECT_LE(DRAW_textWidth((c.text).c_str(), 0), 176);
        EXPECT_EQ(FONT_currentSlotIndex(), 0);
    }
    // A UTF-8 lead byte at the very end is a character of its own.
    std::vector<char> lead = {'a', char(0xC3)};
    EXPECT_EQ(DRAW_drawTextAt(lead.data(), 2, COLOUR_WHITE, COLOUR_BLACK, 0, 0, top()), 2);
}

TEST_F(Text, UnitsAndStripping)
{
    EXPECT_EQ(DRAW_unitLength("a", 1), 1);
    EXPECT_EQ(DRAW_unitLength("\xc3\xa9x", 3), 2);
    EXPECT_EQ(DRAW_unitLength("\xe2\x82\xac", 3), 3);
    EXPECT_EQ(DRAW_unitLength("\xe2\x82", 2), 1);
    EXPECT_EQ(DRAW_unitLength(esc(0x82, 5, 9).c_str(), 4), 4);
    EXPECT_EQ(DRAW_unitLength(esc(0x82, 5, 9).c_str(), 3), 0);
    EXPECT_EQ(DRAW_unitLength("", 5), 0);
    char out[16];
    std::string text = esc(0x82, 5, 9) + "Title" + esc(DRAW_ESC_RIGHT) + "!";
    EXPECT_EQ(DRAW_stripEscapes(out, sizeof out, text.c_str()), 6);
    EXPECT_STREQ(out, "Title!");
    EXPECT_EQ(DRAW_stripEscapes(out, 4, "abcdef"), 3);
    EXPECT_STREQ(out, "abc");
}

TEST_F(Text, WidthCountsAdvancesAndSelectsFontSlots)
{
    int a = FONT_charAdvance('A', 0);
    EXPECT_EQ(DRAW_textWidth("AAA", 0), 3 * a);
    EXPECT_EQ(DRAW_textWidth(("A" + esc(DRAW_ESC_ATTR, DRAW_ATTR_FORE, 2) + "A").c_str(), 0), 2 * a);
    // A font-slot escape selects the slot and leaves it selected.
    std::string big = esc(DRAW_ESC_FONT, 0x81) + "A";
    FONT_selectSlot(1);
    int bigA = FONT_charAdvance('A', 0);
    FONT_selectSlot(0);
    EXPECT_EQ(DRAW_textWidth(big.c_str(), 0), bigA);
    EXPECT_EQ(FONT_currentSlotIndex(), 1);
    FONT_selectSlot(0);
    // A bordered style is wider.
    EXPECT_EQ(DRAW_textWidth("AA", FONT_BORDER_LIGHT), 2 * (a + 2));
    // "*" in slot 0 measures as the pre-rendered star.
    EXPECT_EQ(FONT_charAdvance('*', 0), FONT_star(0)->glyph.advance);
}

TEST_F(Text, CutToWidthRemovesWholeUnitsFromTheEnd)
{
    char text[64];
    strcpy(text, "Hello world");
    int a = DRAW_textWidth("Hello", 0);
    int w = DRAW_cutToWidth(text, a);
    EXPECT_STREQ(text, "Hello");
    EXPECT_EQ(w, a);
    std::string withEscape = "ab" + esc(DRAW_ESC_ATTR, DRAW_ATTR_FORE, 2) + "\xc3\xa9\xc3\xa9";
    strcpy(text, withEscape.c_str());
    DRAW_cutToWidth(text, DRAW_textWidth("ab\xc3\xa9", 0));
    EXPECT_EQ(std::string(text), "ab" + esc(DRAW_ESC_ATTR, DRAW_ATTR_FORE, 2) + "\xc3\xa9");
    strcpy(text, "fits");
    EXPECT_EQ(DRAW_cutToWidth(text, 1000), DRAW_textWidth("fits", 0));
    EXPECT_STREQ(text, "fits");
    EXPECT_EQ(DRAW_cutToWidth(text, 0), 0);
    EXPECT_STREQ(text, "");
}

TEST_F(Text, EllipsizeLeftKeepsTheEndAndTheColours)
{
    char text[108];
    std::string colour = esc(DRAW_ESC_ATTR, DRAW_ATTR_FORE, COLOUR_BLUE);
    std::string original = colour + "0123456789012345678901234567890123456789";
    strcpy(text, original.c_str());
    int w = DRAW_ellipsizeLeft(text, sizeof text, 80, 0);
    EXPECT_LE(w, 80);
    std::string result = text;
    ASSERT_EQ(result.compare(0, 4, colour), 0) << "the dropped part's colour escape stays";
    EXPECT_EQ(result.compare(4, 3, " .."), 0);
    std::string rest = result.substr(7);
    EXPECT_FALSE(rest.empty());
    EXPECT_EQ(original.compare(original.size() - rest.size(), rest.size(), rest), 0) << "the end is kept";
    // A text that fits is left alone.
    strcpy(text, "short");
    EXPECT_EQ(DRAW_ellipsizeLeft(text, sizeof text, 80, 0), DRAW_textWidth("short", 0));
    EXPECT_STREQ(text, "short");
    // The rewrite never passes the buffer, even when the marker makes the text longer.
    char tiny[6] = "WWWWW";
    DRAW_ellipsizeLeft(tiny, sizeof tiny, DRAW_textWidth("WW", 0), 0);
    EXPECT_LT(strlen(tiny), sizeof tiny);
}

TEST_F(Text, FindRightPartNeedsTheEscapeFollowedByAnother)
{
    std::string text = "ab" + kRight + "cd";
    int limit = 0;
    EXPECT_EQ(DRAW_findRightPart(text.c_str(), int(text.size()), 0, 176, &limit), 2);
    EXPECT_EQ(limit, 176 - DRAW_textWidth("cd", 0));
    std::string loose = "ab" + esc(DRAW_ESC_RIGHT, 0x81, 0x81) + "cd";
    EXPECT_EQ(DRAW_findRightPart(loose.c_str(), int(loose.size()), 0, 176, &limit), int(loose.size()));
    EXPECT_EQ(limit, 176);
    // Only the first 255 bytes are searched.
    std::string far = std::string(300, 'a') + kRight + "cd";
    EXPECT_EQ(DRAW_findRightPart(far.c_str(), int(far.size()), 0, 176, &limit), int(far.size()));
}

TEST_F(Text, LinesBelowTheLayerAreClipped)
{
    // 24 status lines 20 pixels apart reach far below the top layer (0..200): nothing lands
    // below it, not even in the shared buffer's soft-key rows.
    for (int line = 0; line < 24; line++)
        draw("Wg|" + std::string(30, 'M'), 0, 23 + 20 * line);
    Ink below = inkIn(LAYER_BASE, 0, 0, 200, 176, 220);
    EXPECT_FALSE(below.any());
    EXPECT_TRUE(inkIn(LAYER_TOP, 0, 0, 0, 176, 200).any());
    // Text on a narrow layer stays inside it.
    LayerSurface *panel = layer(LAYER_PANEL);
    panel->left = 156;
    draw(std::string(40, 'W'), -10, 0, COLOUR_WHITE, LAYER_PANEL);
    EXPECT_FALSE(inkIn(LAYER_PANEL, 0, 0, 0, 156, 220).any());
    EXPECT_TRUE(inkIn(LAYER_PANEL, 0, 156, 43, 176, 183).any());
}

TEST_F(Text, PromptLineGlyphsSitTwoPixelsHigher)
{
    draw("H", 0, 100);
    Ink normal = inkIn(LAYER_TOP, 0);
    DRAW_initLayers();
    draw("H", 0, 183);
    Ink prompt = inkIn(LAYER_TOP, 0);
    EXPECT_EQ(prompt.top - 183, normal.top - 100 - 2);
}

} // namespace

namespace {

/* FNV-1a over a layer's whole screen, to tell one drawing from another pixel for pixel. */
uint32_t screenHash(int n)
{
    uint32_t h = 2166136261u;
    for (int y = 0; y < DRAW_SCREEN_HEIGHT; y++)
        for (int x = 0; x < DRAW_SCREEN_WIDTH; x++) {
            uint16_t p = *DRAW_pixelAt(DRAW_getLayer(n), x, y);
            h = (h ^ (p & 0xFF)) * 16777619u;
            h = (h ^ (p >> 8)) * 16777619u;
        }
    return h;
}

/* Runs a drawing once with each way of blending the processor offers: the widest lanes and the
 * narrower ones (the same on a processor that has only one). */
template <typename Drawing> void inEveryBlendWidth(Drawing &&drawing)
{
    for (int wide : {1, 0}) {
        SCOPED_TRACE(wide ? "widest lanes" : "narrower lanes");
        int before = DRAW_allowWideTextLanes(wide);
        drawing();
        DRAW_allowWideTextLanes(before);
    }
}

} // namespace

/* The same texts drawn the same way give the same pixels as they always have: every font slot, the
 * border modes, reverse video and colour changes, over a background of changing pixels (so that
 * every blend of coverage with an old pixel counts) and drawn twice over themselves. The figure was
 * taken from the drawing code as it was before its blending and glyph cache were made faster. */
TEST_F(Text, TextPixelsStayAsTheyWere)
{
    inEveryBlendWidth([&] { drawPinnedLines(); });
}

void Text::drawPinnedLines()
{
    LayerSurface *l = top();
    for (int y = 0; y < DRAW_SCREEN_HEIGHT; y++)
        for (int x = 0; x < DRAW_SCREEN_WIDTH; x++)
            *DRAW_pixelAt(l, x, y) = uint16_t((x * 977 + y * 3517) ^ (x * y * 31));
    const std::string slot = std::string{char(0x80), char(DRAW_ESC_FONT)};
    const std::string lines[] = {
        "Call from 4085551234",
        slot + char(0x81) + char(0x80) + "Wg 12:45",
        slot + char(0x82) + char(0x80) + "AVAWAy kerning fi",
        slot + char(0x83) + char(0x80) + "Menu * hidden ****",
        slot + char(0x84) + char(0x80) + esc(DRAW_ESC_ATTR, DRAW_ATTR_BORDER1) + "Border one" +
            esc(DRAW_ESC_ATTR, DRAW_ATTR_BORDER2) + " two",
        slot + char(0x85) + char(0x80) + esc(DRAW_ESC_ATTR, DRAW_ATTR_REVERSE_ON) + "Reverse" +
            esc(DRAW_ESC_ATTR, DRAW_ATTR_REVERSE_OFF) + esc(DRAW_ESC_ATTR, DRAW_ATTR_FORE, COLOUR_FORESTGREEN) + " red",
        "\xc3\xa9t\xc3\xa9 \xe2\x82\xac 5" + kRight + "right",
    };
    const int rows[] = {COLOUR_WHITE, COLOUR_MENUTEXT, COLOUR_BLACK, COLOUR_LINESEPARATOR, COLOUR_WHITE,
                        COLOUR_DARKGRAY, COLOUR_BLUE};
    for (int pass = 0; pass < 2; pass++)
        for (size_t i = 0; i < sizeof lines / sizeof lines[0]; i++) {
            FONT_selectSlot(0);
            draw(lines[i], int(i) * 3 - 2, int(i) * 28, rows[i]);
        }
    EXPECT_EQ(screenHash(LAYER_TOP), 3557702473u);
}

/* The same for what the figure above leaves out: a plain background (the painter's own background
 * colour and another), each colour of the colour table, characters of the code page above 127,
 * dots before a right part, large glyphs, and glyphs cut by each edge of a layer or left out at the
 * screen's right edge. Every line is drawn twice over itself. */
TEST_F(Text, TextPixelsStayAsTheyWereOverPlainBackgroundsAndAtTheEdges)
{
    inEveryBlendWidth([&] { drawPinnedEdges(); });
}

void Text::drawPinnedEdges()
{
    LayerSurface *base = layer(LAYER_BASE), *body = layer(LAYER_BODY);
    body->right = 156;
    for (LayerSurface *l : {base, body})
        for (int y = 0; y < DRAW_SCREEN_HEIGHT; y++)
            for (int x = 0; x < DRAW_SCREEN_WIDTH; x++)
                *DRAW_pixelAt(l, x, y) = uint16_t((x * 613 + y * 2011) ^ (x * y * 57));
    DrawRect painterBackground{0, 100, 176, 150}, otherBackground{0, 150, 176, 200};
    DRAW_fillRect(COLOUR_BLACK, &painterBackground, base);
    DRAW_fillRect(COLOUR_LIGHTGRAY, &otherBackground, base);
    const std::string slot1 = std::string{char(0x80), char(DRAW_ESC_FONT), char(0x81), char(0x80)};
    struct Line {
        int layer;
        std::string text;
        int x, y, row;
    };
    const Line lines[] = {
        {LAYER_TOP, "Call from 4085551234", 0, 100, COLOUR_WHITE},
        {LAYER_TOP, "Wg 12:45 \xe9t\xe9 \xfc\xdf\xc4\xd6", 3, 118, COLOUR_MENUTEXT},
        {LAYER_TOP, "Call from 4085551234", 1, 150, COLOUR_BLUE},
        {LAYER_TOP, slot1 + "Big Wm", 2, 162, COLOUR_FORESTGREEN},
        {LAYER_TOP, "Edge WMW", 132, 4, COLOUR_WHITE},
        {LAYER_TOP, "Ends", 150, 30, COLOUR_DARKGRAY},
        {LAYER_TOP, "A rather long line that does not fit" + kRight + "9:41", 0, 60, COLOUR_LINESEPARATOR},
        {LAYER_BODY, "Left cut Wg", -4, 0, COLOUR_WHITE},
        {LAYER_BODY, "Top cut Wg", 10, -9, COLOUR_MENUTEXT},
        {LAYER_BODY, "Right cut WMWM", 110, 40, COLOUR_BLACK},
        {LAYER_BODY, "Bottom cut Wgjy", 20, 126, COLOUR_REVERSEWHITE},
        {LAYER_BODY, slot1 + "Wg", 140, 80, COLOUR_BLUE},
    };
    for (int pass = 0; pass < 2; pass++)
        for (const Line &line : lines) {
            FONT_selectSlot(0);
            draw(line.text, line.x, line.y, line.row, line.layer);
        }
    for (int row = 0; row < COLOUR_ROWS; row++) {
        FONT_selectSlot(0);
        draw("ag", 8 * (row % 21), 80 + 10 * (row / 21), row);
    }
    EXPECT_EQ(screenHash(LAYER_BASE), 157870226u);
    EXPECT_EQ(screenHash(LAYER_BODY), 1776007775u);
}

/* Each character the painter draws, by itself, gives the pixels the drawing code's glyph primitive
 * gives for the same glyph at the same place: every font slot that draws, characters of the code page above
 * 127, several colours, over changing pixels, at columns up to the screen's right edge and at rows
 * cut by the layer's top and bottom. */
TEST_F(Text, EachGlyphIsPaintedAsTheGlyphPrimitivePaintsIt)
{
    inEveryBlendWidth([&] { paintEachGlyphBothWays(); });
}

void Text::paintEachGlyphBothWays()
{
    LayerSurface *painted = layer(LAYER_BODY), *expected = layer(LAYER_PANEL);
    for (LayerSurface *l : {painted, expected}) {
        l->left = 0;
        l->right = DRAW_SCREEN_WIDTH;
    }
    auto background = [&](int seed) {
        for (LayerSurface *l : {painted, expected})
            for (int y = 0; y < DRAW_SCREEN_HEIGHT; y++)
                for (int x = 0; x < DRAW_SCREEN_WIDTH; x++)
                    *DRAW_pixelAt(l, x, y) = uint16_t((x * 2654435761u + y * 40503u + seed * 97u) >> 7);
    };
    const int colours[] = {COLOUR_WHITE, COLOUR_BLACK, COLOUR_BLUE, COLOUR_FORESTGREEN, COLOUR_REVERSEWHITE};
    const int height = painted->bottom - painted->top;
    int compared = 0;
    for (int slot = 0; slot < FONT_SLOT_COUNT - 1; slot++) { // slot 5 has no scaler after a load
        background(slot);
        for (unsigned c = 33; c < 256; c++) {
            if (c == DRAW_ESC || (c > 126 && c < 0xA0) || c == '*')
                continue;
            FONT_selectSlot(slot);
            FontGlyph g;
            const uint8_t *bitmap = FONT_renderGlyph(c, &g, FONT_BORDER_NONE);
            if (!bitmap)
                continue;
            int x = int(c * 7 % unsigned(DRAW_SCREEN_WIDTH - g.advance + 1));
            int y = int(c * 13 % unsigned(height + 20)) - 20;
            int row = colours[c % 5];
            std::string text(1, char(c));
            draw(text, x, y, row, LAYER_BODY);
            int top = y + DRAW_getLayout().rowHeight - 4 - g.top;
            DRAW_blitGlyph(x + g.left, top, row, COLOUR_BLACK, bitmap, g.rows, g.width, g.pitch, expected, 0);
            compared++;
        }
        ASSERT_EQ(box(LAYER_BODY, 0, 0, DRAW_SCREEN_WIDTH, DRAW_SCREEN_HEIGHT),
                  box(LAYER_PANEL, 0, 0, DRAW_SCREEN_WIDTH, DRAW_SCREEN_HEIGHT))
            << "font slot " << slot;
    }
    EXPECT_GT(compared, 5 * 150);
}
