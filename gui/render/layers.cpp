/*
 * The eight drawing layers, the rectangle, line, picture and bitmap primitives over them, and the
 * compositor that puts them together on the screen layer.
 *
 * Every primitive clips to the layer's rectangle and to the screen, whatever the caller passes:
 * pictures come from phone-service servers and texts from other processes, so nothing here may
 * trust a size or a position.
 */
#include "gui/render/layers.h"

#include "gui/render/colours.h"
#include "gui/render/region_records.h"
#include "platform/log.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

const uint8_t DRAW_shadowWeights[6] = {4, 11, 23, 39, 57, 82};

namespace {

/* Which of the six buffers each layer draws into, and its initial rectangle. */
struct LayerPlan {
    int buffer;
    uint8_t left, top, right, bottom;
};
constexpr uint8_t kWidth = DRAW_SCREEN_WIDTH, kHeight = DRAW_SCREEN_HEIGHT;
constexpr uint8_t kTitleTop = DRAW_TITLE_TOP, kBodyTop = DRAW_BODY_TOP, kBodyBottom = DRAW_BODY_BOTTOM;
constexpr uint8_t kSoftkeysTop = DRAW_SOFTKEYS_TOP, kMenuLeft = 93;
constexpr LayerPlan kPlan[LAYER_COUNT] = {
    {0, 0, 0, kWidth, kHeight},                  /* screen */
    {1, 0, 0, kWidth, kSoftkeysTop},             /* top: base buffer */
    {2, 0, kBodyTop, 0, kBodyBottom},            /* body, hidden */
    {1, 0, kSoftkeysTop, kWidth, kHeight},       /* soft keys: base buffer */
    {1, 0, 0, kWidth, kHeight},                  /* base */
    {3, kMenuLeft, kSoftkeysTop, kWidth, kSoftkeysTop}, /* soft-key menu, hidden */
    {4, kWidth, kBodyTop, kWidth, kBodyBottom},  /* side panel, hidden */
    {5, kWidth, kTitleTop, kWidth, kBodyTop},    /* title band, hidden */
};
constexpr DrawLayout kInitialLayout = {DRAW_LINES_PER_PAGE, DRAW_ROW_HEIGHT, DRAW_BODY_TOP, DRAW_SCREEN_WIDTH};
constexpr int kBufferCount = 6;
constexpr int kPanelShadowWidth = 98;
constexpr int kMenuShadowRows = 4;
constexpr int kMenuShadowColumns = 6;

struct LayerState {
    uint8_t *buffers[kBufferCount];
    LayerSurface layers[LAYER_COUNT];
    bool ready;
    DrawLayout layout;
};
LayerState layerState = {{}, {}, false, kInitialLayout};

uint16_t *rowOf(const LayerSurface *layer, int y)
{
    return reinterpret_cast<uint16_t *>(layer->pixels + DRAW_LAYER_HEADER_BYTES + DRAW_LAYER_ROW_BYTES * y);
}

/* The layer's rectangle on the screen, cut to the screen (the edges are bytes and may be set past
 * it by a careless caller). */
DrawRect layerBounds(const LayerSurface *layer)
{
    DrawRect r{layer->left, layer->top, std::min<int>(layer->right, DRAW_SCREEN_WIDTH),
               std::min<int>(layer->bottom, DRAW_SCREEN_HEIGHT)};
    return r;
}

bool isEmpty(const DrawRect &r) { return r.left >= r.right || r.top >= r.bottom; }

DrawRect intersect(const DrawRect &a, const DrawRect &b)
{
    return DrawRect{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                    std::min(a.bottom, b.bottom)};
}

/* Channel arithmetic on RGB565. */
inline int red5(uint16_t c) { return c >> 11; }
inline int green6(uint16_t c) { return (c >> 5) & 0x3F; }
inline int blue5(uint16_t c) { return c & 0x1F; }
inline uint16_t pack565(int r, int g, int b) { return uint16_t((r << 11) | (g << 5) | b); }

/* (old x (255 - a) + new x a) / 256 per channel: pictures with alpha and glyph coverage. */
inline uint16_t blendOver(uint16_t old, uint16_t colour, int a)
{
    return pack565((red5(old) * (255 - a) + red5(colour) * a) >> 8, (green6(old) * (255 - a) + green6(colour) * a) >> 8,
                   (blue5(old) * (255 - a) + blue5(colour) * a) >> 8);
}

/* (source x (256 - w) + destination x w) / 256 per channel: layer blends. */
inline uint16_t blendLayerPixel(uint16_t source, uint16_t destination, int w)
{
    return pack565((red5(source) * (256 - w) + red5(destination) * w) >> 8,
                   (green6(source) * (256 - w) + green6(destination) * w) >> 8,
                   (blue5(source) * (256 - w) + blue5(destination) * w) >> 8);
}

void fillScreenRect(const DrawRect &r, uint16_t colour, LayerSurface *layer)
{
    if (isEmpty(r))
        return;
    uint16_t *first = rowOf(layer, r.top) + r.left;
    std::fill(first, first + (r.right - r.left), colour);
    size_t bytes = size_t(r.right - r.left) * 2;
    for (int y = r.top + 1; y < r.bottom; y++)
        memcpy(rowOf(layer, y) + r.left, first, bytes);
}

/* Copies the part of `area` inside the source layer from its buffer onto the screen layer. */
void copyArea(const LayerSurface *source, DrawRect area, LayerSurface *screen)
{
    area = intersect(area, layerBounds(screen));
    if (isEmpty(area) || source->pixels == screen->pixels)
        return;
    size_t bytes = size_t(area.right - area.left) * 2;
    for (int y = area.top; y < area.bottom; y++)
        memcpy(rowOf(screen, y) + area.left, rowOf(source, y) + area.left, bytes);
}

void copyLayer(const LayerSurface *source, LayerSurface *screen)
{
    if (DRAW_layerShown(source))
        copyArea(source, layerBounds(source), screen);
}

/* Darkens a screen area by w/256: the shadow bands under the pop-ups fall on black. */
void shadeArea(DrawRect area, int w, LayerSurface *screen)
{
    area = intersect(area, layerBounds(screen));
    for (int y = area.top; y < area.bottom; y++) {
        uint16_t *p = rowOf(screen, y);
        for (int x = area.left; x < area.right; x++)
            p[x] = blendLayerPixel(0, p[x], 256 - w);
    }
}

void composePanel(LayerSurface *screen)
{
    const LayerSurface *panel = &layerState.layers[LAYER_PANEL];
    if (!DRAW_layerShown(panel))
        return;
    if (DRAW_layerWidth(panel) == kPanelShadowWidth) {
        for (int i = 0; i < 6; i++) {
            int x = panel->left - 6 + i;
            shadeArea(DrawRect{x, panel->top, x + 1, panel->bottom}, DRAW_shadowWeights[i], screen);
        }
    }
    copyLayer(panel, screen);
}

void composeMenu(LayerSurface *screen)
{
    const LayerSurface *menu = &layerState.layers[LAYER_MENU];
    if (!DRAW_layerShown(menu))
        return;
    DrawRect r = layerBounds(menu);
    for (int i = 0; i < kMenuShadowRows; i++) {
        shadeArea(DrawRect{r.left + i, r.top + i, r.right, r.top + i + 1}, DRAW_shadowWeights[i], screen);
        shadeArea(DrawRect{r.left + i, r.top + i + 1, r.left + i + 1, r.bottom}, DRAW_shadowWeights[i], screen);
    }
    for (int i = kMenuShadowRows; i < kMenuShadowColumns; i++)
        shadeArea(DrawRect{r.left + i, r.top + kMenuShadowRows, r.left + i + 1, r.bottom}, DRAW_shadowWeights[i],
                  screen);
    copyArea(menu, DrawRect{r.left + kMenuShadowColumns, r.top + kMenuShadowRows, r.right, r.bottom}, screen);
}

void allocateBuffers()
{
    for (int i = 0; i < kBufferCount; i++) {
        layerState.buffers[i] = static_cast<uint8_t *>(calloc(1, DRAW_LAYER_BYTES));
        if (!layerState.buffers[i]) {
            kyru_syslog(LOG_ERR, "layer buffers: out of memory\n");
            abort();
        }
        memcpy(layerState.buffers[i], "LAYR", 4);
        layerState.buffers[i][4] = uint8_t(i);
    }
    layerState.ready = true;
}

} // namespace

/* ---- layers ---- */

void DRAW_initLayers()
{
    if (!layerState.ready)
        allocateBuffers();
    for (int i = 0; i < kBufferCount; i++)
        memset(layerState.buffers[i] + DRAW_LAYER_HEADER_BYTES, 0, DRAW_FRAME_BYTES);
    for (int n = 0; n < LAYER_COUNT; n++) {
        LayerSurface &l = layerState.layers[n];
        l.pixels = layerState.buffers[kPlan[n].buffer];
        l.left = kPlan[n].left;
        l.top = kPlan[n].top;
        l.right = kPlan[n].right;
        l.bottom = kPlan[n].bottom;
        l.penX = 0;
        l.penY = 0;
        l.width = DRAW_SCREEN_WIDTH;
    }
    layerState.layout = kInitialLayout;
}

LayerSurface *DRAW_getLayer(int n)
{
    if (!layerState.ready || n < 0 || n >= LAYER_COUNT)
        return nullptr;
    return &layerState.layers[n];
}

int DRAW_layerWidth(const LayerSurface *layer) { return layer ? int(layer->right) - int(layer->left) : 0; }

uint16_t *DRAW_pixelAt(const LayerSurface *layer, int x, int y) { return rowOf(layer, y) + x; }

const uint16_t *DRAW_layerFrame(const LayerSurface *layer)
{
    return layer ? reinterpret_cast<const uint16_t *>(layer->pixels + DRAW_LAYER_HEADER_BYTES) : nullptr;
}

void DRAW_hideLayer(LayerSurface *layer)
{
    if (layer)
        layer->right = layer->left;
}

int DRAW_layerShown(const LayerSurface *layer)
{
    return layer && layer->left < layer->right && layer->top < layer->bottom;
}

const DrawLayout &DRAW_getLayout() { return layerState.layout; }

void DRAW_setLineWidth(int width) { layerState.layout.lineWidth = width; }

int DRAW_lineWidth() { return layerState.layout.lineWidth; }

void DRAW_setRowHeight(int rows) { layerState.layout.rowHeight = rows; }

int DRAW_resetRowHeight(int value)
{
    layerState.layout.rowHeight = DRAW_ROW_HEIGHT;
    return value;
}

/* ---- primitives ---- */

int DRAW_clipRect(DrawRect *out, const DrawRect *rect, const LayerSurface *layer)
{
    DrawRect bounds = layerBounds(layer);
    DrawRect r = bounds;
    if (rect)
        r = intersect(bounds, DrawRect{layer->left + rect->left, layer->top + rect->top, layer->left + rect->right,
                                       layer->top + rect->bottom});
    if (isEmpty(r))
        r = DrawRect{bounds.left, bounds.top, bounds.left, bounds.top};
    if (out)
        *out = r;
    return isEmpty(r) ? 0 : 1;
}

void DRAW_fillRectRgb(uint16_t colour, const DrawRect *rect, LayerSurface *layer)
{
    DrawRect r;
    if (layer && DRAW_clipRect(&r, rect, layer))
        fillScreenRect(r, colour, layer);
}

void DRAW_fillRect(int colourRow, const DrawRect *rect, LayerSurface *layer)
{
    DRAW_fillRectRgb(DRAW_colourRgb565(colourRow), rect, layer);
}

void DRAW_hLine(int colourRow, int x1, int y, int x2, LayerSurface *layer)
{
    DrawRect r{std::min(x1, x2), y, std::max(x1, x2) + 1, y + 1};
    DRAW_fillRect(colourRow, &r, layer);
}

void DRAW_vLine(int colourRow, int x, int y1, int y2, LayerSurface *layer)
{
    DrawRect r{x, std::min(y1, y2), x + 1, std::max(y1, y2) + 1};
    DRAW_fillRect(colourRow, &r, layer);
}

void DRAW_frameRect(int colourRow, const DrawRect *rect, LayerSurface *layer)
{
    if (!layer)
        return;
    DrawRect r = rect ? *rect : DrawRect{0, 0, DRAW_layerWidth(layer), int(layer->bottom) - int(layer->top)};
    if (isEmpty(r))
        return;
    DRAW_hLine(colourRow, r.left, r.top, r.right - 1, layer);
    DRAW_vLine(colourRow, r.left, r.top, r.bottom - 1, layer);
    DRAW_hLine(colourRow, r.left, r.bottom - 1, r.right - 1, layer);
    DRAW_vLine(colourRow, r.right - 1, r.top, r.bottom - 1, layer);
}

void DRAW_invertRect(const DrawRect *rect, LayerSurface *layer)
{
    DrawRect r;
    if (!layer || !DRAW_clipRect(&r, rect, layer))
        return;
    for (int y = r.top; y < r.bottom; y++) {
        uint16_t *p = rowOf(layer, y);
        for (int x = r.left; x < r.right; x++)
            p[x] = uint16_t(~p[x]);
    }
}

void DRAW_blitGlyph(int x, int y, int colourRow, int backRow, const uint8_t *bitmap, int rows, int width, int pitch,
                    LayerSurface *layer, int reverse)
{
    if (!bitmap || !layer || rows <= 0 || width <= 0 || pitch <= 0)
        return;
    int sx = x + layer->left, sy = y + layer->top;
    if (sx + width > DRAW_SCREEN_WIDTH || sx >= layer->right)
        return;
    int row = colourRow;
    if (reverse)
        row = colourRow == COLOUR_WHITE ? COLOUR_WHITE : COLOUR_REVERSEBLUE;
    uint16_t colour = DRAW_colourRgb565(row);
    DrawRect clip = intersect(layerBounds(layer), DrawRect{sx, sy, sx + width, sy + rows});
    for (int gy = clip.top; gy < clip.bottom; gy++) {
        const uint8_t *src = bitmap + size_t(gy - sy) * size_t(pitch);
        uint16_t *dst = rowOf(layer, gy);
        for (int gx = clip.left; gx < clip.right; gx++) {
            int column = gx - sx;
            if (pitch == width) {
                int c = std::min<int>(src[column], 126);
                int u = 2 * c + c / 32;
                if (u == 255)
                    dst[gx] = colour; /* full coverage is the full colour */
                else if (u)
                    dst[gx] = blendOver(dst[gx], colour, u);
            } else if (pitch == 4 * width) {
                const uint8_t *p = src + 4 * column;
                uint16_t own = pack565(p[0] >> 3, p[1] >> 2, p[2] >> 3);
                if (p[3] == 255)
                    dst[gx] = own;
                else if (p[3])
                    dst[gx] = blendOver(dst[gx], own, p[3]);
            } else if (column / 8 < pitch && (src[column / 8] & (0x80 >> (column % 8)))) {
                dst[gx] = colour;
            }
        }
    }
}

void DRAW_blitImage(int x, int y, const uint8_t *pixels, int rows, int columns, int rowStep, LayerSurface *layer,
                    int alpha)
{
    if (!pixels || !layer || rows <= 0 || columns <= 0)
        return;
    int bytesPerPixel = alpha ? 3 : 2;
    if (rowStep < columns * bytesPerPixel)
        return;
    int sx = x + layer->left, sy = y + layer->top;
    DrawRect clip = intersect(layerBounds(layer), DrawRect{sx, sy, sx + columns, sy + rows});
    for (int py = clip.top; py < clip.bottom; py++) {
        const uint8_t *src = pixels + size_t(py - sy) * size_t(rowStep) + size_t(clip.left - sx) * bytesPerPixel;
        uint16_t *dst = rowOf(layer, py);
        for (int px = clip.left; px < clip.right; px++, src += bytesPerPixel) {
            uint16_t value = uint16_t(src[0] | (src[1] << 8));
            if (!alpha || src[2] == 255)
                dst[px] = value;
            else if (src[2])
                dst[px] = blendOver(dst[px], value, src[2]);
        }
    }
}

void DRAW_blitBitmap(int x, int y, int colourRow, int backRow, int rows, const void *data, int columns, int mode,
                     LayerSurface *layer)
{
    if (!data || !layer || rows <= 0 || columns <= 0)
        return;
    const uint8_t *bytes = static_cast<const uint8_t *>(data);
    int sx = x + layer->left, sy = y + layer->top;
    if (mode == 2) {
        columns = std::min(columns, 32);
        uint16_t colour = DRAW_colourRgb565(colourRow);
        DrawRect clip = intersect(layerBounds(layer), DrawRect{sx, sy, sx + columns, sy + rows});
        for (int py = clip.top; py < clip.bottom; py++) {
            const uint8_t *w = bytes + 4 * size_t(py - sy);
            uint32_t word = (uint32_t(w[0]) << 24) | (uint32_t(w[1]) << 16) | (uint32_t(w[2]) << 8) | w[3];
            uint16_t *dst = rowOf(layer, py);
            for (int px = clip.left; px < clip.right; px++)
                if (word & (1u << (columns - 1 - (px - sx))))
                    dst[px] = colour;
        }
        return;
    }
    DRAW_blitImage(x, y, bytes, rows, columns, columns * 2, layer, 0);
}

void DRAW_saveRect(int x, int y, uint8_t *buffer, int rows, int columns, const LayerSurface *layer)
{
    if (!buffer || !layer || rows <= 0 || columns <= 0)
        return;
    int sx = x + layer->left, sy = y + layer->top;
    DrawRect clip = intersect(layerBounds(layer), DrawRect{sx, sy, sx + columns, sy + rows});
    for (int py = clip.top; py < clip.bottom; py++) {
        uint8_t *dst = buffer + (size_t(py - sy) * size_t(columns) + size_t(clip.left - sx)) * 2;
        const uint16_t *src = rowOf(layer, py);
        for (int px = clip.left; px < clip.right; px++, dst += 2) {
            dst[0] = uint8_t(src[px]);
            dst[1] = uint8_t(src[px] >> 8);
        }
    }
}

void DRAW_blendLayer(const LayerSurface *source, LayerSurface *destination, int weight)
{
    if (!source || !destination)
        return;
    DrawRect s = layerBounds(source);
    DrawRect area{s.left, s.top, std::min<int>(s.right, destination->right),
                  std::min<int>(s.bottom, destination->bottom)};
    area = intersect(area, DrawRect{0, 0, DRAW_SCREEN_WIDTH, DRAW_SCREEN_HEIGHT});
    if (isEmpty(area) || source->pixels == destination->pixels)
        return;
    for (int y = area.top; y < area.bottom; y++) {
        const uint16_t *src = rowOf(source, y);
        uint16_t *dst = rowOf(destination, y);
        if (weight == 0) {
            memcpy(dst + area.left, src + area.left, size_t(area.right - area.left) * 2);
            continue;
        }
        for (int x = area.left; x < area.right; x++)
            dst[x] = blendLayerPixel(src[x], dst[x], weight);
    }
}

/* ---- composition ---- */

void DRAW_composeLayers()
{
    if (!layerState.ready)
        return;
    LayerSurface *screen = &layerState.layers[LAYER_SCREEN];
    const LayerSurface *base = &layerState.layers[LAYER_BASE];
    const LayerSurface *body = &layerState.layers[LAYER_BODY];
    bool split = DRAW_layerShown(body) && GUI_firstLineItemLine() != 0;
    DrawRect baseArea = layerBounds(base);
    if (split)
        copyArea(base, DrawRect{baseArea.left, baseArea.top, baseArea.right, std::min<int>(baseArea.bottom, body->top)},
                 screen);
    else
        copyLayer(base, screen);
    copyLayer(&layerState.layers[LAYER_TITLE], screen);
    if (split)
        copyLayer(body, screen);
    composePanel(screen);
    if (split)
        copyArea(base, DrawRect{baseArea.left, std::max<int>(baseArea.top, body->bottom), baseArea.right, baseArea.bottom},
                 screen);
    composeMenu(screen);
    DRAW_flushFrame();
}
