// The compositor against the steps it stands for, painted one over another on a copy of the screen
// (the base, title band and body, the panel with its six shadow columns, the lower base, the menu
// with its bands), over a table of arrangements; and what goes to the frame buffer: every row at
// first and after another picture was shown there, then only the rows drawn into.
#include "gui/engine/card_page.h"
#include "gui/device/frame_buffer.h"
#include "tests/gui/render/render_fixture.h"

#include <cstring>
#include <vector>

namespace {

constexpr int kWidth = DRAW_SCREEN_WIDTH, kHeight = DRAW_SCREEN_HEIGHT;
using Frame = std::vector<uint16_t>;

/* ---- the steps painted one over another, as the compositor must come out ---- */

struct Box {
    int left, top, right, bottom;
};

Box boundsOf(const LayerSurface *l)
{
    return {l->left, l->top, std::min<int>(l->right, kWidth), std::min<int>(l->bottom, kHeight)};
}

Box cut(Box a, Box b)
{
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}

bool shown(const LayerSurface *l) { return l->left < l->right && l->top < l->bottom; }

void paintCopy(Frame &screen, const LayerSurface *source, Box area)
{
    area = cut(area, {0, 0, kWidth, kHeight});
    for (int y = area.top; y < area.bottom; y++)
        for (int x = area.left; x < area.right; x++)
            screen[size_t(y * kWidth + x)] = *DRAW_pixelAt(source, x, y);
}

void paintShade(Frame &screen, Box area, int w)
{
    area = cut(area, {0, 0, kWidth, kHeight});
    for (int y = area.top; y < area.bottom; y++)
        for (int x = area.left; x < area.right; x++) {
            uint16_t c = screen[size_t(y * kWidth + x)];
            int keep = 256 - w;
            screen[size_t(y * kWidth + x)] =
                uint16_t((((c >> 11) * keep >> 8) << 11) | ((((c >> 5) & 63) * keep >> 8) << 5) | ((c & 31) * keep >> 8));
        }
}

Frame paintedOneOverAnother(const Frame &before)
{
    Frame screen = before;
    const LayerSurface *base = DRAW_getLayer(LAYER_BASE), *body = DRAW_getLayer(LAYER_BODY);
    const LayerSurface *title = DRAW_getLayer(LAYER_TITLE), *panel = DRAW_getLayer(LAYER_PANEL);
    const LayerSurface *menu = DRAW_getLayer(LAYER_MENU);
    bool split = shown(body) && GUI_bodyPage()->firstLineItemLine != 0;
    Box b = boundsOf(base);
    if (split)
        paintCopy(screen, base, {b.left, b.top, b.right, std::min(b.bottom, int(body->top))});
    else if (shown(base))
        paintCopy(screen, base, b);
    if (shown(title))
        paintCopy(screen, title, boundsOf(title));
    if (split)
        paintCopy(screen, body, boundsOf(body));
    if (shown(panel)) {
        if (panel->right - panel->left == 98)
            for (int i = 0; i < 6; i++)
                paintShade(screen, {panel->left - 6 + i, panel->top, panel->left - 5 + i, panel->bottom}, DRAW_shadowWeights[i]);
        paintCopy(screen, panel, boundsOf(panel));
    }
    if (split)
        paintCopy(screen, base, {b.left, std::max(b.top, int(body->bottom)), b.right, b.bottom});
    if (shown(menu)) {
        Box r = boundsOf(menu);
        for (int i = 0; i < 4; i++) {
            paintShade(screen, {r.left + i, r.top + i, r.right, r.top + i + 1}, DRAW_shadowWeights[i]);
            paintShade(screen, {r.left + i, r.top + i + 1, r.left + i + 1, r.bottom}, DRAW_shadowWeights[i]);
        }
        for (int i = 4; i < 6; i++)
            paintShade(screen, {r.left + i, r.top + 4, r.left + i + 1, r.bottom}, DRAW_shadowWeights[i]);
        paintCopy(screen, menu, {r.left + 6, r.top + 4, r.right, r.bottom});
    }
    return screen;
}

/* ---- fixtures ---- */

Frame screenNow()
{
    const uint16_t *p = DRAW_layerFrame(DRAW_getLayer(LAYER_SCREEN));
    return Frame(p, p + kWidth * kHeight);
}

/* Every layer buffer (and the screen) full of different pixels. */
void scribbleEverything(uint32_t seed)
{
    for (int n = 0; n < LAYER_COUNT; n++) {
        LayerSurface *l = DRAW_getLayer(n);
        for (int y = 0; y < kHeight; y++)
            for (int x = 0; x < kWidth; x++) {
                seed = seed * 1103515245u + 12345u;
                // Drawn through the layer's buffer whatever its rectangle: the pixel probe reaches all.
                *DRAW_pixelAt(l, x, y) = uint16_t(seed >> 8);
            }
    }
}

struct Arrangement {
    const char *name;
    int bodyRight;          /* 0: hidden */
    int firstLineItemLine;  /* of the body's card page */
    int panelLeft;          /* 176: hidden */
    int panelRight;
    int menuLeft, menuTop;  /* top 200: hidden */
    int titleLeft;          /* 176: hidden */
};

const Arrangement kArrangements[] = {
    {"the busy frame", 156, CARD_NO_LINE_ITEM, 78, 176, 93, 120, 0},
    {"a body of line items from its first line", 176, 0, 176, 176, 93, 200, 176},
    {"a body beside the scroll bar, menu above it", 156, 2, 176, 176, 93, 100, 0},
    {"a panel that is not 98 wide has no shadow", 0, 0, 100, 176, 93, 200, 176},
    {"a panel near the left edge", 0, 0, 2, 100, 93, 200, 176},
    {"a menu two rows high", 176, CARD_NO_LINE_ITEM, 78, 176, 93, 198, 0},
    {"a menu from the left edge", 0, 0, 176, 176, 0, 150, 176},
    {"everything hidden", 0, 0, 176, 176, 93, 200, 176},
};

void arrange(const Arrangement &a)
{
    DRAW_getLayer(LAYER_BODY)->right = uint8_t(a.bodyRight);
    GUI_bodyPage()->firstLineItemLine = uint8_t(a.firstLineItemLine);
    DRAW_getLayer(LAYER_PANEL)->left = uint8_t(a.panelLeft);
    DRAW_getLayer(LAYER_PANEL)->right = uint8_t(a.panelRight);
    DRAW_getLayer(LAYER_MENU)->left = uint8_t(a.menuLeft);
    DRAW_getLayer(LAYER_MENU)->top = uint8_t(a.menuTop);
    DRAW_getLayer(LAYER_TITLE)->left = uint8_t(a.titleLeft);
}

int firstDifferentRow(const Frame &a, const uint16_t *b)
{
    for (int y = 0; y < kHeight; y++)
        if (memcmp(&a[size_t(y * kWidth)], b + y * kWidth, kWidth * 2) != 0)
            return y;
    return -1;
}

struct Compose : ::testing::Test {
    Frame frameBuffer = Frame(size_t(kWidth * kHeight), 0);
    void SetUp() override
    {
        DRAW_initLayers();
        DRAW_useFrameBuffer(frameBuffer.data());
    }
    void TearDown() override
    {
        DRAW_useFrameBuffer(nullptr);
        GUI_bodyPage()->firstLineItemLine = CARD_NO_LINE_ITEM;
    }
};

TEST_F(Compose, EveryArrangementComesOutAsItsStepsPaintedOneOverAnother)
{
    uint32_t seed = 7;
    for (const Arrangement &a : kArrangements) {
        SCOPED_TRACE(a.name);
        DRAW_initLayers();
        scribbleEverything(seed++);
        arrange(a);
        Frame expected = paintedOneOverAnother(screenNow());
        DRAW_composeLayers();
        EXPECT_EQ(firstDifferentRow(expected, DRAW_layerFrame(DRAW_getLayer(LAYER_SCREEN))), -1);
        EXPECT_EQ(firstDifferentRow(expected, frameBuffer.data()), -1) << "the frame buffer";

        // Drawn into again: the rows drawn come out as the steps paint them, the others as they were.
        Frame before = screenNow();
        DrawRect strip{0, 100, 176, 130};
        DRAW_fillRectRgb(0x7BEF, &strip, DRAW_getLayer(LAYER_BASE));
        DRAW_fillRectRgb(0x001F, nullptr, DRAW_getLayer(LAYER_MENU));
        int menuTop = DRAW_getLayer(LAYER_MENU)->top;
        Frame painted = paintedOneOverAnother(before);
        Frame again = before;
        for (int y = 0; y < kHeight; y++)
            if ((y >= 100 && y < 130) || (y >= menuTop && y < 200))
                std::copy(painted.begin() + y * kWidth, painted.begin() + (y + 1) * kWidth, again.begin() + y * kWidth);
        DRAW_composeLayers();
        EXPECT_EQ(firstDifferentRow(again, DRAW_layerFrame(DRAW_getLayer(LAYER_SCREEN))), -1) << "drawn again";
        EXPECT_EQ(firstDifferentRow(again, frameBuffer.data()), -1) << "the frame buffer, drawn again";
    }
}

TEST_F(Compose, OnlyTheRowsDrawnIntoGoToTheFrameBuffer)
{
    DRAW_fillRectRgb(0xFFFF, nullptr, DRAW_getLayer(LAYER_BASE));
    DRAW_composeLayers();
    ASSERT_EQ(frameBuffer[size_t(10 * kWidth + 5)], 0xFFFF) << "the first composition sends every row";
    // Marks on the frame buffer show which rows are sent again.
    frameBuffer[size_t(10 * kWidth + 5)] = 0x1234;
    frameBuffer[size_t(60 * kWidth + 5)] = 0x1234;
    DrawRect row60{0, 60, 176, 61};
    DRAW_fillRectRgb(0xFFFF, &row60, DRAW_getLayer(LAYER_BASE));
    DRAW_composeLayers();
    EXPECT_EQ(frameBuffer[size_t(60 * kWidth + 5)], 0xFFFF) << "a row drawn into is sent";
    EXPECT_EQ(frameBuffer[size_t(10 * kWidth + 5)], 0x1234) << "a row nobody drew into is not";

    // A layer shown or hidden changes the steps: every row goes again.
    DRAW_getLayer(LAYER_PANEL)->left = 78;
    DRAW_composeLayers();
    EXPECT_EQ(frameBuffer[size_t(10 * kWidth + 5)], 0xFFFF);
}

TEST_F(Compose, AnotherPictureOnTheFrameBufferIsReplacedWhole)
{
    DRAW_fillRectRgb(0x07E0, nullptr, DRAW_getLayer(LAYER_BASE));
    DRAW_composeLayers();
    Frame picture(size_t(kWidth * kHeight), 0xF800);
    DRAW_copyFrame(picture.data()); // as the charging pictures do
    DRAW_composeLayers();           // nothing drawn since, yet the screen must come back whole
    EXPECT_EQ(frameBuffer[0], 0x07E0);
    EXPECT_EQ(frameBuffer[size_t(kWidth * kHeight - 1)], 0x07E0);

    // While the display is frozen nothing is sent; the first composition after sends it all.
    DRAW_freezeDisplay(true);
    DrawRect row5{0, 5, 176, 6};
    DRAW_fillRectRgb(0x001F, &row5, DRAW_getLayer(LAYER_BASE));
    DRAW_composeLayers();
    EXPECT_EQ(frameBuffer[size_t(5 * kWidth)], 0x07E0);
    DRAW_freezeDisplay(false);
    DRAW_composeLayers();
    EXPECT_EQ(frameBuffer[size_t(5 * kWidth)], 0x001F);
}

} // namespace
