// Layers, rectangle and line primitives, picture and bitmap blits, blends, and the compositor:
// pixel probes, the shadow weights, and that nothing drawn ever lands outside its layer.
#include "tests/gui/render/render_fixture.h"

#include <cstring>
#include <vector>

namespace {

constexpr uint16_t kWhite = 0xFFFF;
constexpr uint16_t kBlack = 0x0000;

struct Layers : ::testing::Test {
    void SetUp() override { DRAW_initLayers(); }
    static uint16_t px(int n, int x, int y) { return *DRAW_pixelAt(DRAW_getLayer(n), x, y); }
    static int countColour(int n, uint16_t colour)
    {
        int c = 0;
        for (int y = 0; y < DRAW_SCREEN_HEIGHT; y++)
            for (int x = 0; x < DRAW_SCREEN_WIDTH; x++)
                c += px(n, x, y) == colour;
        return c;
    }
};

TEST_F(Layers, StartAsTheTableSays)
{
    struct Row {
        int n, left, top, right, bottom;
    } rows[] = {{0, 0, 0, 176, 220}, {1, 0, 0, 176, 200},   {2, 0, 43, 0, 183},   {3, 0, 200, 176, 220},
                {4, 0, 0, 176, 220}, {5, 93, 200, 176, 200}, {6, 176, 43, 176, 183}, {7, 176, 23, 176, 43}};
    for (const Row &r : rows) {
        LayerSurface *l = DRAW_getLayer(r.n);
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(l->left, r.left) << r.n;
        EXPECT_EQ(l->top, r.top) << r.n;
        EXPECT_EQ(l->right, r.right) << r.n;
        EXPECT_EQ(l->bottom, r.bottom) << r.n;
        EXPECT_EQ(l->width, 176) << r.n;
    }
    // Top, soft keys and base share one buffer; the others have their own.
    EXPECT_EQ(DRAW_getLayer(1)->pixels, DRAW_getLayer(4)->pixels);
    EXPECT_EQ(DRAW_getLayer(3)->pixels, DRAW_getLayer(4)->pixels);
    EXPECT_NE(DRAW_getLayer(2)->pixels, DRAW_getLayer(4)->pixels);
    EXPECT_EQ(DRAW_getLayer(8), nullptr);
    EXPECT_EQ(DRAW_getLayer(-1), nullptr);
    EXPECT_EQ(DRAW_layerWidth(DRAW_getLayer(2)), 0);
    EXPECT_FALSE(DRAW_layerShown(DRAW_getLayer(5)));
    DRAW_setRowHeight(30);
    EXPECT_EQ(DRAW_resetRowHeight(7), 7);
    EXPECT_EQ(DRAW_getLayout().rowHeight, 20);
}

TEST_F(Layers, FillClipsToTheLayerRectangle)
{
    LayerSurface *body = DRAW_getLayer(LAYER_BODY);
    body->right = 156; // body 0..156 x 43..183
    struct Case {
        DrawRect rect;
        DrawRect expected; // screen, right/bottom exclusive; empty when nothing is filled
    } cases[] = {
        {{10, 10, 20, 20}, {10, 53, 20, 63}},
        {{-30, -30, 5, 5}, {0, 43, 5, 48}},
        {{150, 130, 400, 400}, {150, 173, 156, 183}},
        {{-100000, -100000, 100000, 100000}, {0, 43, 156, 183}},
        {{20, 20, 20, 40}, {0, 0, 0, 0}},
        {{30, 30, 10, 10}, {0, 0, 0, 0}},
        {{200, 0, 300, 10}, {0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        DRAW_initLayers();
        body = DRAW_getLayer(LAYER_BODY);
        body->right = 156;
        DRAW_fillRect(COLOUR_WHITE, &c.rect, body);
        int expectedCount = (c.expected.right - c.expected.left) * (c.expected.bottom - c.expected.top);
        EXPECT_EQ(countColour(LAYER_BODY, kWhite), expectedCount) << c.rect.left << "," << c.rect.top;
        if (expectedCount) {
            EXPECT_EQ(px(LAYER_BODY, c.expected.left, c.expected.top), kWhite);
            EXPECT_EQ(px(LAYER_BODY, c.expected.right - 1, c.expected.bottom - 1), kWhite);
        }
    }
    // A null rectangle is the whole layer; a hidden layer takes nothing.
    DRAW_initLayers();
    DRAW_fillRect(COLOUR_WHITE, nullptr, DRAW_getLayer(LAYER_BODY));
    EXPECT_EQ(countColour(LAYER_BODY, kWhite), 0);
    DRAW_fillRect(COLOUR_WHITE, nullptr, DRAW_getLayer(LAYER_TITLE));
    EXPECT_EQ(countColour(LAYER_TITLE, kWhite), 0);
}

// Starting the layers again leaves every buffer blank, whatever was drawn where: the first and
// last pixels, and the two pixels on either side of a 4 KB boundary of the buffer.
TEST_F(Layers, StartingAgainBlanksEveryBuffer)
{
    struct Spot {
        int x, y;
    } spots[] = {{0, 0}, {107, 11}, {108, 11}, {175, 219}, {60, 100}};
    const int layers[] = {LAYER_SCREEN, LAYER_BASE, LAYER_BODY, LAYER_MENU, LAYER_PANEL, LAYER_TITLE};
    for (int round = 0; round < 2; round++) {
        for (int n : layers)
            for (const Spot &s : spots)
                *DRAW_pixelAt(DRAW_getLayer(n), s.x, s.y) = uint16_t(0x1234 + n);
        DRAW_initLayers();
        for (int n : layers) {
            const uint16_t *frame = DRAW_layerFrame(DRAW_getLayer(n));
            int lit = 0;
            for (int i = 0; i < DRAW_SCREEN_WIDTH * DRAW_SCREEN_HEIGHT; i++)
                lit += frame[i] != 0;
            EXPECT_EQ(lit, 0) << "layer " << n << " round " << round;
        }
    }
}

TEST_F(Layers, LinesIncludeBothEndsAndFramesTheirEdges)
{
    LayerSurface *top = DRAW_getLayer(LAYER_TOP);
    DRAW_hLine(COLOUR_WHITE, 10, 5, 20, top);
    EXPECT_EQ(px(1, 10, 5), kWhite);
    EXPECT_EQ(px(1, 20, 5), kWhite);
    EXPECT_EQ(px(1, 21, 5), kBlack);
    EXPECT_EQ(px(1, 9, 5), kBlack);
    DRAW_vLine(COLOUR_WHITE, 30, 40, 50, top);
    EXPECT_EQ(px(1, 30, 40), kWhite);
    EXPECT_EQ(px(1, 30, 50), kWhite);
    EXPECT_EQ(px(1, 30, 51), kBlack);
    DRAW_initLayers();
    DrawRect r{2, 3, 12, 9};
    DRAW_frameRect(COLOUR_WHITE, &r, top);
    EXPECT_EQ(countColour(1, kWhite), 2 * 10 + 2 * 4);
    EXPECT_EQ(px(1, 2, 3), kWhite);
    EXPECT_EQ(px(1, 11, 8), kWhite);
    EXPECT_EQ(px(1, 5, 5), kBlack);
}

TEST_F(Layers, InvertFlipsEverySixteenBits)
{
    LayerSurface *top = DRAW_getLayer(LAYER_TOP);
    *DRAW_pixelAt(top, 1, 1) = 0x1234;
    DrawRect r{0, 0, 2, 2};
    DRAW_invertRect(&r, top);
    EXPECT_EQ(px(1, 1, 1), uint16_t(~0x1234));
    EXPECT_EQ(px(1, 0, 0), 0xFFFF);
    EXPECT_EQ(px(1, 2, 2), 0);
}

TEST_F(Layers, BlitImageWritesBlendsOrLeavesByAlpha)
{
    LayerSurface *top = DRAW_getLayer(LAYER_TOP);
    DrawRect all{0, 0, 4, 1};
    DRAW_fillRectRgb(0x0000, &all, top);
    // {RGB565 low, high, alpha}: white at alpha 0, 255 and 128.
    const uint8_t pixels[] = {0xFF, 0xFF, 0, 0xFF, 0xFF, 255, 0xFF, 0xFF, 128};
    DRAW_blitImage(0, 0, pixels, 1, 3, 9, top, 1);
    EXPECT_EQ(px(1, 0, 0), 0x0000);
    EXPECT_EQ(px(1, 1, 0), 0xFFFF);
    uint16_t mid = px(1, 2, 0); // (0 * 127 + 31 * 128) / 256 = 15; green 63 * 128 / 256 = 31
    EXPECT_EQ(red5(mid), 15);
    EXPECT_EQ(green6(mid), 31);
    EXPECT_EQ(blue5(mid), 15);
    // Without alpha, two bytes a pixel, little-endian.
    const uint8_t plain[] = {0x34, 0x12, 0x78, 0x56};
    DRAW_blitImage(0, 5, plain, 1, 2, 4, top, 0);
    EXPECT_EQ(px(1, 0, 5), 0x1234);
    EXPECT_EQ(px(1, 1, 5), 0x5678);
}

TEST_F(Layers, BitmapModeTwoSetsTheBitsOfBigEndianWords)
{
    LayerSurface *top = DRAW_getLayer(LAYER_TOP);
    // 3 columns: the first column is bit 2 of the word. Row 0: 0b101, row 1: 0b010.
    const uint8_t rows[] = {0, 0, 0, 5, 0, 0, 0, 2};
    DRAW_blitBitmap(10, 10, COLOUR_WHITE, COLOUR_BLACK, 2, rows, 3, 2, top);
    EXPECT_EQ(px(1, 10, 10), kWhite);
    EXPECT_EQ(px(1, 11, 10), kBlack);
    EXPECT_EQ(px(1, 12, 10), kWhite);
    EXPECT_EQ(px(1, 11, 11), kWhite);
    EXPECT_EQ(countColour(1, kWhite), 3);
}

TEST_F(Layers, GlyphCoverageIsSevenBits)
{
    LayerSurface *top = DRAW_getLayer(LAYER_TOP);
    const uint8_t coverage[] = {126, 63, 0};
    DRAW_blitGlyph(0, 0, COLOUR_WHITE, COLOUR_BLACK, coverage, 1, 3, 3, top, 0);
    EXPECT_EQ(px(1, 0, 0), kWhite);
    uint16_t half = px(1, 1, 0);
    EXPECT_NEAR(red5(half), 15, 1);
    EXPECT_NEAR(green6(half), 31, 1);
    EXPECT_EQ(px(1, 2, 0), kBlack);
    // Reverse: a text colour other than WHITE is drawn REVERSEBLUE.
    DRAW_blitGlyph(0, 1, COLOUR_MENUTEXT, COLOUR_BLACK, coverage, 1, 1, 1, top, 1);
    EXPECT_EQ(px(1, 0, 1), DRAW_colourRgb565(COLOUR_REVERSEBLUE));
    // Four bytes a pixel {r, g, b, a}.
    const uint8_t rgba[] = {255, 0, 0, 255, 0, 0, 255, 0};
    DRAW_blitGlyph(0, 2, COLOUR_WHITE, COLOUR_BLACK, rgba, 1, 2, 8, top, 0);
    EXPECT_EQ(px(1, 0, 2), 0xF800);
    EXPECT_EQ(px(1, 1, 2), kBlack);
    // A glyph reaching past x 176 is skipped whole.
    DRAW_blitGlyph(174, 3, COLOUR_WHITE, COLOUR_BLACK, coverage, 1, 3, 3, top, 0);
    EXPECT_EQ(px(1, 174, 3), kBlack);
}

/* Every coverage value over backgrounds and text colours: each 5-6-5 channel is
 * (old x (255 - u) + colour x u) / 256 with u = 2c + c / 32, and 126 the colour itself. */
TEST_F(Layers, EveryCoverageBlendsByItsWeight)
{
    LayerSurface *top = DRAW_getLayer(LAYER_TOP);
    uint8_t coverage[127];
    for (int c = 0; c < 127; c++)
        coverage[c] = uint8_t(c);
    const uint16_t backgrounds[] = {kBlack, kWhite, 0x1234, 0xF81F, 0x07E0};
    const int textRows[] = {COLOUR_WHITE, COLOUR_MENUTEXT, COLOUR_BLUE};
    for (uint16_t back : backgrounds)
        for (int row : textRows) {
            SCOPED_TRACE(testing::Message() << "background " << back << " text row " << row);
            DrawRect line{0, 5, 176, 6};
            DRAW_fillRectRgb(back, &line, top);
            DRAW_blitGlyph(0, 5, row, COLOUR_BLACK, coverage, 1, 127, 127, top, 0);
            uint16_t colour = DRAW_colourRgb565(row);
            for (int c = 0; c < 127; c++) {
                int u = 2 * c + c / 32;
                auto mix = [&](int o, int n) { return (o * (255 - u) + n * u) >> 8; };
                uint16_t want = c == 126 ? colour
                                : c == 0 ? back
                                         : uint16_t((mix(red5(back), red5(colour)) << 11) |
                                                    (mix(green6(back), green6(colour)) << 5) |
                                                    mix(back & 0x1F, colour & 0x1F));
                ASSERT_EQ(px(1, c, 5), want) << "coverage " << c;
            }
        }
}

TEST_F(Layers, BlendLayerMixesByWeight)
{
    LayerSurface *panel = DRAW_getLayer(LAYER_PANEL);
    LayerSurface *screen = DRAW_getLayer(LAYER_SCREEN);
    panel->left = 100;
    DRAW_fillRectRgb(0xFFFF, nullptr, panel);
    DRAW_fillRectRgb(0x0000, nullptr, screen);
    DRAW_blendLayer(panel, screen, 64); // white x 192 / 256 + black x 64 / 256
    uint16_t p = px(0, 120, 100);
    EXPECT_EQ(red5(p), 31 * 192 / 256);
    EXPECT_EQ(green6(p), 63 * 192 / 256);
    EXPECT_EQ(px(0, 99, 100), kBlack);
    EXPECT_EQ(px(0, 120, 42), kBlack);
    DRAW_blendLayer(panel, screen, 0);
    EXPECT_EQ(px(0, 120, 100), kWhite);
}

TEST_F(Layers, ComposeCopiesShownLayersWithShadowsBesideThePanel)
{
    DRAW_fillRectRgb(0xFFFF, nullptr, DRAW_getLayer(LAYER_BASE));
    LayerSurface *body = DRAW_getLayer(LAYER_BODY);
    DRAW_fillRectRgb(0x1111, nullptr, body); // hidden: fills nothing
    memset(body->pixels + 8 + 352 * 100, 0x22, 352); // body buffer holds something while hidden
    LayerSurface *panel = DRAW_getLayer(LAYER_PANEL);
    panel->left = 176 - 98;
    DRAW_fillRectRgb(0x001F, nullptr, panel);
    DRAW_composeLayers();
    EXPECT_EQ(px(0, 10, 100), kWhite) << "a hidden body is not composed";
    EXPECT_EQ(px(0, 100, 100), 0x001F);
    for (int i = 0; i < 6; i++) {
        uint16_t p = px(0, panel->left - 6 + i, 100);
        int w = DRAW_shadowWeights[i];
        EXPECT_EQ(red5(p), 31 * (256 - w) / 256) << i;
        EXPECT_EQ(green6(p), 63 * (256 - w) / 256) << i;
    }
    EXPECT_EQ(px(0, panel->left - 7, 100), kWhite);
    EXPECT_EQ(px(0, panel->left - 1, 42), kWhite) << "shadow rows only beside the panel";
}

TEST_F(Layers, ComposeShowsTheBodyAndTheMenuWithItsBands)
{
    DRAW_fillRectRgb(0xFFFF, nullptr, DRAW_getLayer(LAYER_BASE));
    LayerSurface *body = DRAW_getLayer(LAYER_BODY);
    body->right = 176;
    DRAW_fillRectRgb(0x07E0, nullptr, body);
    GUI_bodyPage()->firstLineItemLine = CARD_NO_LINE_ITEM;
    LayerSurface *menu = DRAW_getLayer(LAYER_MENU);
    menu->top = 150;
    DRAW_fillRectRgb(0xF800, nullptr, menu);
    DRAW_composeLayers();
    EXPECT_EQ(px(0, 10, 60), 0x07E0);
    EXPECT_EQ(px(0, 10, 30), kWhite);
    EXPECT_EQ(px(0, 10, 190), kWhite);
    EXPECT_EQ(px(0, 93 + 6, 150 + 4), 0xF800);
    EXPECT_EQ(px(0, 175, 199), 0xF800);
    // The band rows and columns darken what lies below instead of showing the menu's buffer.
    uint16_t band = px(0, 93 + 5, 170);
    EXPECT_NE(band, 0xF800);
    EXPECT_EQ(green6(band), 63 * (256 - DRAW_shadowWeights[5]) / 256);
    uint16_t topBand = px(0, 120, 150); // over the green body
    EXPECT_EQ(red5(topBand), 0);
    EXPECT_EQ(green6(topBand), 63 * (256 - DRAW_shadowWeights[0]) / 256);
    EXPECT_EQ(px(0, 92, 170), 0x07E0);
    // A body that is a line menu from its first line leaves the base picture whole instead.
    GUI_bodyPage()->firstLineItemLine = 0;
    DRAW_composeLayers();
    EXPECT_EQ(px(0, 10, 60), kWhite);
}

// Pictures and bitmaps far larger than any layer, anywhere: nothing lands outside the layer's
// rectangle (and, run under ASan, nothing outside the buffer).
TEST_F(Layers, BlitsOfAnySizeStayInsideTheLayer)
{
    std::vector<uint8_t> big(400 * 400 * 3, 0xFF);
    LayerSurface *panel = DRAW_getLayer(LAYER_PANEL);
    panel->left = 78;
    struct Place {
        int x, y;
    } places[] = {{-300, -300}, {-50, -50}, {0, 0}, {90, 130}, {170, 200}, {5000, 5000}, {-5000, 10}};
    for (const Place &p : places) {
        for (int alpha = 0; alpha < 2; alpha++) {
            DRAW_initLayers();
            panel->left = 78;
            DRAW_blitImage(p.x, p.y, big.data(), 400, 400, 400 * 3, panel, alpha);
            DRAW_blitBitmap(p.x, p.y, COLOUR_WHITE, COLOUR_BLACK, 200, big.data(), 64, 2, panel);
            DRAW_blitBitmap(p.x, p.y, COLOUR_WHITE, COLOUR_BLACK, 200, big.data(), 200, 0, panel);
            DRAW_blitGlyph(p.x, p.y, COLOUR_WHITE, COLOUR_BLACK, big.data(), 300, 100, 100, panel, 0);
            std::vector<uint8_t> saved(300 * 300 * 2, 0);
            DRAW_saveRect(p.x, p.y, saved.data(), 300, 300, panel);
            for (int y = 0; y < DRAW_SCREEN_HEIGHT; y++)
                for (int x = 0; x < DRAW_SCREEN_WIDTH; x++) {
                    bool inside = x >= 78 && x < 176 && y >= 43 && y < 183;
                    if (!inside) {
                        ASSERT_EQ(px(LAYER_PANEL, x, y), 0) << x << "," << y << " from " << p.x << "," << p.y;
                    }
                }
        }
    }
    // A row step shorter than the row is refused rather than read past.
    DRAW_initLayers();
    DRAW_blitImage(0, 0, big.data(), 2, 10, 4, DRAW_getLayer(LAYER_TOP), 0);
    EXPECT_EQ(px(LAYER_TOP, 0, 0), 0);
}

TEST_F(Layers, SaveRectCopiesTheLayersPixels)
{
    LayerSurface *top = DRAW_getLayer(LAYER_TOP);
    *DRAW_pixelAt(top, 5, 6) = 0xABCD;
    uint8_t buffer[2 * 2 * 2];
    memset(buffer, 0x55, sizeof buffer);
    DRAW_saveRect(5, 6, buffer, 2, 2, top);
    EXPECT_EQ(buffer[0], 0xCD);
    EXPECT_EQ(buffer[1], 0xAB);
    EXPECT_EQ(buffer[2], 0);
}

} // namespace
