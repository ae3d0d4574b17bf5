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
#include <sys/mman.h>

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

/* Rows [first, end) of a buffer drawn into since the last composition. */
struct RowSpan {
    int first = 0;
    int end = 0;
    bool empty() const { return first >= end; }
    void add(int top, int bottom)
    {
        if (top >= bottom)
            return;
        first = empty() ? top : std::min(first, top);
        end = std::max(end, bottom);
    }
};

/* What a composition does: which layer shows where, and the shadows. */
enum ComposeKind : uint8_t {
    COMPOSE_COPY,  /* a layer's pixels */
    COMPOSE_SHADE, /* darkens what lies below: by one weight / 256, or along a ramp of weights */
};

constexpr int kMaxRamp = 6;

struct ComposeOp {
    ComposeKind kind;
    const LayerSurface *source; /* of a copy */
    DrawRect area;              /* on the screen */
    /* A shadow keeps keep[min(x - rampOrigin, rampLast)] / 256 of column x: a ramp of weights
     * that ends in its last one (a band of one weight has rampLast 0). */
    int rampOrigin, rampLast;
    uint16_t keep[kMaxRamp];
};

constexpr int kMaxComposeOps = 32;

struct ComposePlan {
    ComposeOp ops[kMaxComposeOps];
    int count = 0;
    const LayerSurface *screen = nullptr;
};

struct LayerState {
    uint8_t *buffers[kBufferCount];
    LayerSurface layers[LAYER_COUNT];
    bool ready;
    DrawLayout layout;
    RowSpan drawn[kBufferCount];
    ComposePlan lastPlan; /* what the screen layer was last composed with */
    bool composed;        /* lastPlan is valid */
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

/* Notes that rows [top, bottom) of the layer's buffer are drawn into, so that the next composition
 * takes them anew; what no primitive touched is left as the screen layer has it. */
void markDrawn(const LayerSurface *layer, int top, int bottom)
{
    for (int i = 0; i < kBufferCount; i++)
        if (layerState.buffers[i] == layer->pixels) {
            layerState.drawn[i].add(std::max(top, 0), std::min<int>(bottom, DRAW_SCREEN_HEIGHT));
            return;
        }
}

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
    markDrawn(layer, r.top, r.bottom);
    uint16_t *first = rowOf(layer, r.top) + r.left;
    std::fill(first, first + (r.right - r.left), colour);
    size_t bytes = size_t(r.right - r.left) * 2;
    for (int y = r.top + 1; y < r.bottom; y++)
        memcpy(rowOf(layer, y) + r.left, first, bytes);
}

/* ---- composition ----
 * The compositor's steps are a list of operations in painting order: copies of layer areas and
 * the shadow bands that fall on what lies below them. They are not painted one over another: each
 * band of rows is cut into runs of columns, each taken from the one copy that shows there, with the
 * shadows that fall on it shaded a row at a time, so that every screen pixel is written once. Only
 * the rows that a primitive drew into since the last composition are composed again (all of them
 * when the steps changed), and only those rows go to the frame buffer. */

void planStep(ComposePlan &plan, ComposeKind kind, const LayerSurface *source, DrawRect area, int weight = 0)
{
    area = intersect(area, layerBounds(plan.screen));
    if (isEmpty(area) || plan.count == kMaxComposeOps)
        return;
    if (kind == COMPOSE_COPY && source->pixels == plan.screen->pixels)
        return;
    ComposeOp op{};
    op.kind = kind;
    op.source = source;
    op.area = area;
    op.rampOrigin = area.left;
    op.keep[0] = uint16_t(256 - weight);
    plan.ops[plan.count++] = op;
}

/* A shadow whose weight changes from column to column: ramp[0] at x = area.left (before any cut to
 * the screen), the last weight, ramp[last], from there on. */
void planRamp(ComposePlan &plan, DrawRect area, const uint8_t *ramp, int last)
{
    ComposeOp op{};
    op.kind = COMPOSE_SHADE;
    op.rampOrigin = area.left;
    op.rampLast = std::min(last, kMaxRamp - 1);
    for (int i = 0; i <= op.rampLast; i++)
        op.keep[i] = uint16_t(256 - ramp[i]);
    op.area = intersect(area, layerBounds(plan.screen));
    if (isEmpty(op.area) || plan.count == kMaxComposeOps)
        return;
    plan.ops[plan.count++] = op;
}

void planLayer(ComposePlan &plan, const LayerSurface *source)
{
    if (DRAW_layerShown(source))
        planStep(plan, COMPOSE_COPY, source, layerBounds(source));
}

void planPanel(ComposePlan &plan)
{
    const LayerSurface *panel = &layerState.layers[LAYER_PANEL];
    if (!DRAW_layerShown(panel))
        return;
    // Six columns to its left, the outermost lightest: one ramp across each row.
    if (DRAW_layerWidth(panel) == kPanelShadowWidth)
        planRamp(plan, DrawRect{panel->left - 6, panel->top, panel->left, panel->bottom}, DRAW_shadowWeights, 5);
    planLayer(plan, panel);
}

void planMenu(ComposePlan &plan)
{
    const LayerSurface *menu = &layerState.layers[LAYER_MENU];
    if (!DRAW_layerShown(menu))
        return;
    DrawRect r = layerBounds(menu);
    // Shadow band k (k < 4) is row top + k from column left + k on and column left + k below that
    // row; bands 4 and 5 are columns below the fourth row. So row top + k reads, from the left, the
    // weights of bands 0 .. k - 1 and then band k's to the right edge; the rows below read bands
    // 0 .. 5 across the first six columns.
    for (int k = 0; k < kMenuShadowRows; k++) {
        if (r.top + k < r.bottom)
            planRamp(plan, DrawRect{r.left, r.top + k, r.right, r.top + k + 1}, DRAW_shadowWeights, k);
        else // below a menu this short the columns stop: only the band's own row
            planStep(plan, COMPOSE_SHADE, nullptr, DrawRect{r.left + k, r.top + k, r.right, r.top + k + 1},
                     DRAW_shadowWeights[k]);
    }
    planRamp(plan, DrawRect{r.left, r.top + kMenuShadowRows, r.left + kMenuShadowColumns, r.bottom}, DRAW_shadowWeights,
             kMenuShadowColumns - 1);
    planStep(plan, COMPOSE_COPY, menu, DrawRect{r.left + kMenuShadowColumns, r.top + kMenuShadowRows, r.right, r.bottom});
}

/* The steps of a composition, in the order they paint. */
ComposePlan planComposition()
{
    ComposePlan plan;
    plan.screen = &layerState.layers[LAYER_SCREEN];
    const LayerSurface *base = &layerState.layers[LAYER_BASE];
    const LayerSurface *body = &layerState.layers[LAYER_BODY];
    // With line items on the body, the base is composed only above the body, and below it last.
    bool split = DRAW_layerShown(body) && GUI_firstLineItemLine() != 0;
    DrawRect baseArea = layerBounds(base);
    if (split)
        planStep(plan, COMPOSE_COPY, base,
                 DrawRect{baseArea.left, baseArea.top, baseArea.right, std::min<int>(baseArea.bottom, body->top)});
    else
        planLayer(plan, base);
    planLayer(plan, &layerState.layers[LAYER_TITLE]);
    if (split)
        planLayer(plan, body);
    planPanel(plan);
    if (split)
        planStep(plan, COMPOSE_COPY, base,
                 DrawRect{baseArea.left, std::max<int>(baseArea.top, body->bottom), baseArea.right, baseArea.bottom});
    planMenu(plan);
    return plan;
}

bool coversBand(const ComposeOp &op, int top, int bottom) { return op.area.top <= top && op.area.bottom >= bottom; }

/* One run of columns of a band of rows and the step that paints it there. */
struct ComposeSegment {
    int op;
    int left, right;
};

constexpr int kMaxPieces = 16;

/* Takes [cutLeft, cutRight) out of the runs in pieces. */
void cutPieces(ComposeSegment *pieces, int &count, int cutLeft, int cutRight)
{
    ComposeSegment kept[kMaxPieces];
    int n = 0;
    for (int i = 0; i < count; i++) {
        const ComposeSegment &p = pieces[i];
        if (cutRight <= p.left || cutLeft >= p.right) {
            kept[n++] = p;
            continue;
        }
        if (p.left < cutLeft && n < kMaxPieces)
            kept[n++] = ComposeSegment{p.op, p.left, cutLeft};
        if (cutRight < p.right && n < kMaxPieces)
            kept[n++] = ComposeSegment{p.op, cutRight, p.right};
    }
    std::copy(kept, kept + n, pieces);
    count = n;
}

/* The runs that paint a band of rows which every step covers whole or not at all, in painting
 * order: each step's columns less those a later copy paints. Columns no copy reaches keep what
 * the screen layer holds, as painting over it would. */
int bandSegments(const ComposePlan &plan, int top, int bottom, ComposeSegment *out, int capacity)
{
    int active[kMaxComposeOps];
    int m = 0;
    for (int i = 0; i < plan.count; i++)
        if (coversBand(plan.ops[i], top, bottom))
            active[m++] = i;
    int n = 0;
    for (int a = 0; a < m; a++) {
        const ComposeOp &op = plan.ops[active[a]];
        ComposeSegment pieces[kMaxPieces];
        pieces[0] = ComposeSegment{active[a], op.area.left, op.area.right};
        int count = 1;
        for (int b = a + 1; b < m && count > 0; b++) {
            const ComposeOp &later = plan.ops[active[b]];
            if (later.kind == COMPOSE_COPY)
                cutPieces(pieces, count, later.area.left, later.area.right);
        }
        for (int k = 0; k < count && n < capacity; k++)
            out[n++] = pieces[k];
    }
    return n;
}

/* A pixel darkened to keep / 256 of each channel (a shadow falls on black). Red and blue travel
 * in the two 16-bit halves of one word, so that one multiplication weighs both (each product stays
 * below 2^16); green goes alone. */
inline uint16_t darken(uint16_t c, uint32_t keep)
{
    uint32_t redBlue = ((uint32_t(c >> 11) << 16) | (c & 0x1Fu)) * keep;
    uint32_t green = ((c >> 5) & 0x3Fu) * keep;
    return uint16_t(((redBlue >> 24) << 11) | ((green >> 8) << 5) | ((redBlue & 0xFFFFu) >> 8));
}

/* A shadow step over columns [left, right) of one row: its ramp, then its last weight. */
void shadeRun(const ComposeOp &op, uint16_t *__restrict row, int left, int right)
{
    const int origin = op.rampOrigin, last = op.rampLast;
    uint16_t keep[kMaxRamp];
    std::copy(op.keep, op.keep + kMaxRamp, keep);
    int x = left;
    for (; x < right && x - origin < last; x++)
        row[x] = darken(row[x], keep[x - origin]);
    const uint32_t tail = keep[last];
    for (; x < right; x++)
        row[x] = darken(row[x], tail);
}

bool sameStep(const ComposeOp &a, const ComposeOp &b)
{
    if (a.kind != b.kind || a.source != b.source || a.rampOrigin != b.rampOrigin || a.rampLast != b.rampLast ||
        a.area.left != b.area.left || a.area.top != b.area.top || a.area.right != b.area.right ||
        a.area.bottom != b.area.bottom)
        return false;
    return a.kind != COMPOSE_SHADE || std::equal(a.keep, a.keep + a.rampLast + 1, b.keep);
}

bool samePlan(const ComposePlan &a, const ComposePlan &b)
{
    if (a.count != b.count || a.screen != b.screen)
        return false;
    for (int i = 0; i < a.count; i++)
        if (!sameStep(a.ops[i], b.ops[i]))
            return false;
    return true;
}

/* Composes rows [todo.first, todo.end) of the screen layer where they lie, band by band. */
void composeScreen(const ComposePlan &plan, RowSpan todo)
{
    int edges[2 * kMaxComposeOps + 2];
    int n = 0;
    edges[n++] = todo.first;
    edges[n++] = todo.end;
    for (int i = 0; i < plan.count; i++)
        for (int edge : {plan.ops[i].area.top, plan.ops[i].area.bottom})
            if (edge > todo.first && edge < todo.end)
                edges[n++] = edge;
    std::sort(edges, edges + n);
    n = int(std::unique(edges, edges + n) - edges);
    ComposeSegment segments[kMaxComposeOps * 2];
    for (int b = 0; b + 1 < n; b++) {
        int top = edges[b], bottom = edges[b + 1];
        int count = bandSegments(plan, top, bottom, segments, int(sizeof segments / sizeof segments[0]));
        // The copies first, then the shadows on them: a copy never paints where a later shadow
        // falls, and a shadow reads its pixels after their copy has left the store queue.
        for (int y = top; y < bottom; y++) {
            uint16_t *row = rowOf(plan.screen, y);
            for (int i = 0; i < count; i++) {
                const ComposeSegment &s = segments[i];
                const ComposeOp &op = plan.ops[s.op];
                if (op.kind == COMPOSE_COPY)
                    memcpy(row + s.left, rowOf(op.source, y) + s.left, size_t(s.right - s.left) * 2);
            }
        }
        for (int y = top; y < bottom; y++) {
            uint16_t *row = rowOf(plan.screen, y);
            for (int i = 0; i < count; i++)
                if (plan.ops[segments[i].op].kind == COMPOSE_SHADE)
                    shadeRun(plan.ops[segments[i].op], row, segments[i].left, segments[i].right);
        }
    }
}

/* A glyph's bitmap and where it lands: its top left on the screen and the part inside the layer. */
struct GlyphPlacement {
    const uint8_t *bitmap;
    int pitch;
    int sx, sy;
    DrawRect clip;
};

const uint8_t *glyphRow(const GlyphPlacement &at, int gy) { return at.bitmap + size_t(gy - at.sy) * size_t(at.pitch); }

/* One byte of coverage a pixel, 0-126: weight u = 2c + c / 32; 126 and above are the full colour.
 * The results are blendOver's exactly: new = (old x (255 - u) + colour x u) / 256 per channel. Red
 * and blue travel in the two 16-bit halves of one word, so that one multiplication weighs both
 * (each product stays below 2^16), green alone in its place; what the colour adds for each
 * coverage is taken from tables made once per colour. A full pixel keeps nothing of the old one
 * and the table's part is the colour itself, so it needs no case of its own. */
struct CoverageTables {
    uint16_t colour;
    bool made;
    uint16_t keep[256];     /* 255 - u; 0 for a full pixel */
    uint32_t redBlue[256];  /* colour's red << 16 | blue, times u; the colour placed for a full pixel */
    uint32_t green[256];    /* colour's green in place (<< 5), times u */
};

/* Text is drawn in a handful of colours: their tables are kept, the oldest made over. */
constexpr int kCoverageColours = 4;
struct CoverageCache {
    CoverageTables tables[kCoverageColours];
    int next;
};
CoverageCache coverageCache;

const CoverageTables &coverageTables(uint16_t colour)
{
    for (const CoverageTables &t : coverageCache.tables)
        if (t.made && t.colour == colour)
            return t;
    CoverageTables &t = coverageCache.tables[coverageCache.next];
    coverageCache.next = (coverageCache.next + 1) % kCoverageColours;
    const uint32_t redBlue = (uint32_t(red5(colour)) << 16) | uint32_t(blue5(colour));
    const uint32_t green = uint32_t(green6(colour)) << 5;
    for (uint32_t c = 0; c < 256; c++) {
        if (c >= 126) {
            t.keep[c] = 0;
            t.redBlue[c] = redBlue << 8;
            t.green[c] = green << 8;
            continue;
        }
        uint32_t u = 2 * c + c / 32;
        t.keep[c] = uint16_t(255 - u);
        t.redBlue[c] = redBlue * u;
        t.green[c] = green * u;
    }
    t.colour = colour;
    t.made = true;
    return t;
}

void blitCoverage(const GlyphPlacement &at, uint16_t colour, LayerSurface *layer)
{
    const CoverageTables &t = coverageTables(colour);
    const int first = at.clip.left - at.sx, count = at.clip.right - at.clip.left;
    for (int gy = at.clip.top; gy < at.clip.bottom; gy++) {
        const uint8_t *src = glyphRow(at, gy) + first;
        uint16_t *dst = rowOf(layer, gy) + at.clip.left;
        for (int i = 0; i < count; i++) {
            uint32_t c = src[i];
            if (c == 0)
                continue;
            if (c >= 126) {
                dst[i] = colour;
                continue;
            }
            uint32_t old = dst[i], keep = t.keep[c];
            uint32_t redBlue = (((old & 0xF800u) << 5) | (old & 0x1Fu)) * keep + t.redBlue[c];
            uint32_t green = (old & 0x7E0u) * keep + t.green[c];
            dst[i] = uint16_t(((redBlue >> 13) & 0xF800u) | ((green >> 8) & 0x7E0u) | ((redBlue >> 8) & 0x1Fu));
        }
    }
}

/* Four bytes a pixel {red, green, blue, alpha}, blended by alpha. */
void blitColoured(const GlyphPlacement &at, LayerSurface *layer)
{
    for (int gy = at.clip.top; gy < at.clip.bottom; gy++) {
        const uint8_t *src = glyphRow(at, gy);
        uint16_t *dst = rowOf(layer, gy);
        for (int gx = at.clip.left; gx < at.clip.right; gx++) {
            const uint8_t *p = src + 4 * (gx - at.sx);
            uint16_t own = pack565(p[0] >> 3, p[1] >> 2, p[2] >> 3);
            if (p[3] == 255)
                dst[gx] = own;
            else if (p[3])
                dst[gx] = blendOver(dst[gx], own, p[3]);
        }
    }
}

/* One bit a pixel, the first column in the top bit of a row's first byte: set bits take the colour. */
void blitBits(const GlyphPlacement &at, uint16_t colour, LayerSurface *layer)
{
    for (int gy = at.clip.top; gy < at.clip.bottom; gy++) {
        const uint8_t *src = glyphRow(at, gy);
        uint16_t *dst = rowOf(layer, gy);
        for (int gx = at.clip.left; gx < at.clip.right; gx++) {
            int column = gx - at.sx;
            if (column / 8 < at.pitch && (src[column / 8] & (0x80 >> (column % 8))))
                dst[gx] = colour;
        }
    }
}

/* Each buffer is a mapping of its own, zero-filled by the kernel page by page as it is first
 * written: a layer the screens never show (the soft-key menu, the side panel, the title band on
 * most screens) costs no memory until something is drawn into it. */
uint8_t *mapBuffer()
{
    void *p = mmap(nullptr, DRAW_LAYER_BYTES, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : static_cast<uint8_t *>(p);
}

void allocateBuffers()
{
    for (int i = 0; i < kBufferCount; i++) {
        layerState.buffers[i] = mapBuffer();
        if (!layerState.buffers[i]) {
            kyru_syslog(LOG_ERR, "layer buffers: out of memory\n");
            abort();
        }
        memcpy(layerState.buffers[i], "LAYR", 4);
        layerState.buffers[i][4] = uint8_t(i);
    }
    layerState.ready = true;
}

bool allZero(const uint8_t *p, size_t n)
{
    for (size_t i = 0; i < n; i++)
        if (p[i])
            return false;
    return true;
}

/* Clears a buffer's pixels, writing only the pages that hold something: reading a page never
 * written gives zeros without making it resident, so an unused layer stays free. */
void clearPixels(uint8_t *buffer)
{
    constexpr size_t kPage = 4096, kFirst = DRAW_LAYER_HEADER_BYTES, kEnd = DRAW_LAYER_BYTES;
    for (size_t page = 0; page < kEnd; page += kPage) {
        size_t from = std::max(page, kFirst), to = std::min(page + kPage, kEnd);
        if (!allZero(buffer + from, to - from))
            memset(buffer + from, 0, to - from);
    }
}

} // namespace

/* ---- layers ---- */

void DRAW_initLayers()
{
    if (!layerState.ready)
        allocateBuffers();
    for (int i = 0; i < kBufferCount; i++) {
        clearPixels(layerState.buffers[i]);
        layerState.drawn[i] = RowSpan{0, DRAW_SCREEN_HEIGHT};
    }
    layerState.composed = false;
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

uint16_t *DRAW_pixelAt(const LayerSurface *layer, int x, int y)
{
    markDrawn(layer, y, y + 1); // the caller may write the pixel
    return rowOf(layer, y) + x;
}

void DRAW_markRowsDrawn(const LayerSurface *layer, int top, int bottom)
{
    if (layer)
        markDrawn(layer, top, bottom);
}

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
    markDrawn(layer, r.top, r.bottom);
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
    markDrawn(layer, clip.top, clip.bottom);
    GlyphPlacement at{bitmap, pitch, sx, sy, clip};
    if (pitch == width)
        blitCoverage(at, colour, layer);
    else if (pitch == 4 * width)
        blitColoured(at, layer);
    else
        blitBits(at, colour, layer);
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
    markDrawn(layer, clip.top, clip.bottom);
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
        markDrawn(layer, clip.top, clip.bottom);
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
    markDrawn(destination, area.top, area.bottom);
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
    ComposePlan plan = planComposition();
    // Rows no layer was drawn into since the last composition, under the same steps, come out as
    // the screen layer already has them.
    RowSpan todo;
    if (!layerState.composed || !samePlan(plan, layerState.lastPlan)) {
        todo.add(0, DRAW_SCREEN_HEIGHT);
    } else {
        for (const RowSpan &drawn : layerState.drawn)
            todo.add(drawn.first, drawn.end);
    }
    composeScreen(plan, todo);
    // What was drawn into the screen layer itself goes out even where the composition kept it.
    RowSpan changed = todo;
    changed.add(layerState.drawn[0].first, layerState.drawn[0].end);
    for (RowSpan &drawn : layerState.drawn)
        drawn = RowSpan();
    layerState.lastPlan = plan;
    layerState.composed = true;
    if (changed.empty())
        changed = RowSpan{0, 0};
    DRAW_flushFrameRows(changed.first, changed.end);
}
