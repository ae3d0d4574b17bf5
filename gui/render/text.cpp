/*
 * Display text: walking its units (characters, UTF-8 sequences, 4-byte inline escapes), measuring
 * it, cutting it to a width from either end, and painting it into a layer with the font driver.
 *
 * Display text reaches the painter from card decks, phone-service pages and other processes, so
 * an escape is honoured only when all four bytes are there and its arguments are in range; one
 * cut short ends the text, one with a bad argument is skipped.
 */
#include "gui/render/font.h"
#include "gui/render/layers.h"
#include "gui/render/colours.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace {

InlineElementHooks inlineElements; /* given by the element types above the drawing code */

int inlineWidth(int code, int id, int sub) { return inlineElements.width ? inlineElements.width(code, id, sub) : 0; }

constexpr int kRightPartScan = 255;
constexpr int kRightPart12 = 12;
constexpr int kMaxDots = 2;
constexpr int kPromptLineBottom = DRAW_BODY_BOTTOM + DRAW_ROW_HEIGHT;

/* ---- blending coverage ---- */

/* Eight pixels at a time in 16-bit lanes, where the processor has vector instructions for them.
 * Elsewhere (the handset's ARMv5 among them) the lanes would become eight times the scalar work
 * with no zero pixel skipped, so there every glyph goes through the drawing code's own blend.
 * Comparisons are taken on signed lanes (what the vector instructions have); every value compared
 * is below 2^15. */
#if defined(__SSE2__) || defined(__ARM_NEON)
constexpr bool kBlendInLanes = true;
#else
constexpr bool kBlendInLanes = false;
#endif
typedef uint16_t PixelLanes __attribute__((vector_size(16)));
typedef int16_t SignedLanes __attribute__((vector_size(16)));
typedef uint8_t ByteLanes __attribute__((vector_size(16)));
typedef uint64_t WordLanes __attribute__((vector_size(16)));
constexpr int kLanes = 8;
static_assert(FONT_COVERAGE_SLACK >= kLanes - 1 && kLanes == sizeof(uint64_t),
              "a glyph's last row is read a vector at a time");

constexpr unsigned kFullCoverage = 126;

/* A text colour as the blend takes it: RGB565 and each channel in every lane. */
struct GlyphColour {
    int row; /* the colour row it was made of; -1 before the first */
    uint16_t rgb;
    PixelLanes red, green, blue;
};

void setGlyphColour(GlyphColour &colour, int row)
{
    colour.row = row;
    colour.rgb = DRAW_colourRgb565(row);
    PixelLanes none = {};
    colour.red = none + uint16_t(colour.rgb >> 11);
    colour.green = none + uint16_t((colour.rgb >> 5) & 0x3F);
    colour.blue = none + uint16_t(colour.rgb & 0x1F);
}

/* Coverage c of 0-126 weighs the colour by u = 2c + c / 32 out of 256 and the old pixel by 255 - u,
 * per channel: new = (old x (255 - u) + colour x u) / 256. Coverage 0 leaves the pixel and 126 or
 * more gives the colour itself. */
uint16_t blendPixel(uint16_t old, uint16_t colour, unsigned c)
{
    if (c == 0)
        return old;
    if (c >= kFullCoverage)
        return colour;
    unsigned u = 2 * c + c / 32, keep = 255 - u;
    unsigned r = ((old >> 11) * keep + (colour >> 11) * u) >> 8;
    unsigned g = (((old >> 5) & 0x3Fu) * keep + ((colour >> 5) & 0x3Fu) * u) >> 8;
    unsigned b = ((old & 0x1Fu) * keep + (colour & 0x1Fu) * u) >> 8;
    return uint16_t((r << 11) | (g << 5) | b);
}

/* The lanes of a vector that lie inside a glyph's row of `count` (0-8) pixels, all bits set. */
PixelLanes insideLanes(int count)
{
    const SignedLanes lane = {0, 1, 2, 3, 4, 5, 6, 7};
    SignedLanes none = {};
    return (PixelLanes)(lane < (none + int16_t(count)));
}

/* Eight coverage bytes, one a lane. */
PixelLanes coverageLanes(const uint8_t *coverage)
{
    uint64_t eight;
    memcpy(&eight, coverage, sizeof eight);
    const WordLanes word = {eight, 0};
    const ByteLanes bytes = (ByteLanes)word, zero = {};
    return (PixelLanes)__builtin_shufflevector(bytes, zero, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
}

/* blendPixel in every lane, for the font driver's coverage, which is never above 126. The two ends
 * need no case of their own: an empty pixel keeps 256 of the old and a full one takes 256 of the
 * colour, which gives back exactly the old pixel and the colour. Every product and sum stays below
 * 2^15 (63 x 256 at most). Written once for every width of lanes (the vectors go by reference,
 * as one of sixteen lanes may not be passed by value to code built without them). */
template <typename Lanes, typename Signed>
[[gnu::always_inline]] inline void blendInLanes(Lanes &out, const Lanes &old, const Lanes &c, const Lanes &red,
                                                const Lanes &green, const Lanes &blue)
{
    const Signed fullWeight = Signed{} + int16_t(255);
    Lanes weight = c + c + (c >> 5); /* 0 for none, 255 for full (and for nothing else below it) */
    Lanes full = (Lanes)((Signed)weight == fullWeight);
    Lanes empty = (Lanes)((Signed)c == 0);
    Lanes take = weight - full;         /* full lanes: 256 */
    Lanes keep = 255 - weight - empty;  /* empty lanes: 256 */
    Lanes r = ((old >> 11) * keep + red * take) >> 8;
    Lanes g = (((old >> 5) & 0x3F) * keep + green * take) >> 8;
    Lanes b = ((old & 0x1F) * keep + blue * take) >> 8;
    out = (r << 11) | (g << 5) | b;
}

inline PixelLanes blendLanes(PixelLanes old, PixelLanes c, PixelLanes red, PixelLanes green, PixelLanes blue)
{
    PixelLanes out;
    blendInLanes<PixelLanes, SignedLanes>(out, old, c, red, green, blue);
    return out;
}

/* A vector's width of a glyph's columns down its rows; the lanes outside `inside` are written back
 * as they were read. The colour is taken into locals: the pixels written are 16-bit words too, and
 * the compiler would otherwise read it again after every row. */
void blendColumns(uint16_t *__restrict dst, const uint8_t *__restrict src, int pitch, int rows, PixelLanes inside,
                  const GlyphColour &colour)
{
    const PixelLanes red = colour.red, green = colour.green, blue = colour.blue;
    for (int y = 0; y < rows; y++, dst += DRAW_SCREEN_WIDTH, src += pitch) {
        PixelLanes old;
        memcpy(&old, dst, sizeof old);
        PixelLanes out = blendLanes(old, coverageLanes(src) & inside, red, green, blue);
        memcpy(dst, &out, sizeof out);
    }
}

/* The same pixel by pixel, near the screen's right edge, where a vector would reach past the row. */
[[gnu::noinline]] void blendColumnsByPixel(uint16_t *dst, const uint8_t *src, int pitch, int rows, int count,
                                           uint16_t colour)
{
    for (int y = 0; y < rows; y++, dst += DRAW_SCREEN_WIDTH, src += pitch)
        for (int i = 0; i < count; i++)
            dst[i] = blendPixel(dst[i], colour, src[i]);
}

/* `width` columns of a glyph of coverage bytes `pitch` to a row that lie wholly inside its layer,
 * the top left one at `topLeft` in screen column `column`: a vector's width of columns at a time. */
[[gnu::noinline]] void blendGlyph(uint16_t *topLeft, int column, const uint8_t *coverage, int pitch, int width,
                                   int rows, const GlyphColour &colour)
{
    for (int k = 0; k < width; k += kLanes) {
        int count = std::min(kLanes, width - k);
        if (column + k + kLanes <= DRAW_SCREEN_WIDTH)
            blendColumns(topLeft + k, coverage + k, pitch, rows, insideLanes(count), colour);
        else
            blendColumnsByPixel(topLeft + k, coverage + k, pitch, rows, count, colour.rgb);
    }
}

/* Sixteen lanes where the processor has them (x86 with AVX2, looked for when the program starts):
 * two rows of a glyph of up to 8 columns at a time, which is nearly every glyph of the smaller font
 * slots, or a row of one of 9 to 16. The arithmetic is blendInLanes, as in eight lanes. */
#if defined(__x86_64__) && defined(__GNUC__)
#define TEXT_WIDE_LANES 1
typedef uint16_t WidePixelLanes __attribute__((vector_size(32)));
typedef int16_t WideSignedLanes __attribute__((vector_size(32)));
constexpr int kWideLanes = 16;

bool detectWideLanes()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}
const bool wideLanesAvailable = detectWideLanes();
bool wideLanesAllowed = wideLanesAvailable;

/* A glyph's colour in sixteen lanes. */
struct WideColour {
    WidePixelLanes red, green, blue;
};

/* Lanes whose column (counted from 0 again in the upper half when `halves`) is below `count`. */
[[gnu::target("avx2"), gnu::always_inline]] inline void wideInside(WidePixelLanes &inside, int count, bool halves)
{
    const WideSignedLanes lane = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    const WideSignedLanes column = halves ? (lane & 7) : lane;
    inside = (WidePixelLanes)(column < (WideSignedLanes{} + int16_t(count)));
}

/* The 8-column rows that start at `first` and `second`, blended and written back (second first, so
 * that a row given as both is written once with its coverage in the first half). */
[[gnu::target("avx2"), gnu::always_inline]] inline void blendRowPair(uint16_t *first, uint16_t *second,
                                                                     __m128i coverage, const WidePixelLanes &inside,
                                                                     const WideColour &colour)
{
    __m256i pixels = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(first))),
        _mm_loadu_si128(reinterpret_cast<const __m128i *>(second)), 1);
    WidePixelLanes old = (WidePixelLanes)pixels, c = (WidePixelLanes)_mm256_cvtepu8_epi16(coverage) & inside, out;
    blendInLanes<WidePixelLanes, WideSignedLanes>(out, old, c, colour.red, colour.green, colour.blue);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(second), _mm256_extracti128_si256((__m256i)out, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(first), _mm256_castsi256_si128((__m256i)out));
}

[[gnu::target("avx2"), gnu::always_inline]] inline __m128i eightBytes(const uint8_t *p)
{
    return _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p));
}

/* Up to 8 columns: two rows at a time; an odd last row is a pair with itself, the second half with
 * no coverage, so that no row outside the glyph is read or written. */
[[gnu::target("avx2"), gnu::always_inline]] inline void blendNarrowGlyph(uint16_t *dst, const uint8_t *src, int pitch,
                                                                         int rows, int count, const WideColour &colour)
{
    WidePixelLanes inside;
    wideInside(inside, count, true);
    for (int pairs = rows / 2; pairs > 0; pairs--, dst += 2 * DRAW_SCREEN_WIDTH, src += 2 * pitch)
        blendRowPair(dst, dst + DRAW_SCREEN_WIDTH, _mm_unpacklo_epi64(eightBytes(src), eightBytes(src + pitch)), inside,
                     colour);
    if (rows & 1)
        blendRowPair(dst, dst, eightBytes(src), inside, colour);
}

/* 9 to 16 columns, a row at a time: 16 coverage bytes are there to read, as at least 9 of them are
 * the glyph's and FONT_COVERAGE_SLACK zero bytes follow its last row. */
[[gnu::target("avx2"), gnu::always_inline]] inline void blendWideColumns(uint16_t *dst, const uint8_t *src, int pitch,
                                                                         int rows, int count, const WideColour &colour)
{
    WidePixelLanes inside;
    wideInside(inside, count, false);
    for (int y = 0; y < rows; y++, dst += DRAW_SCREEN_WIDTH, src += pitch) {
        WidePixelLanes old, out,
            c = (WidePixelLanes)_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(src))) & inside;
        memcpy(&old, dst, sizeof old);
        blendInLanes<WidePixelLanes, WideSignedLanes>(out, old, c, colour.red, colour.green, colour.blue);
        memcpy(dst, &out, sizeof out);
    }
}

/* Whether every piece of a glyph's columns fits its lanes inside the screen's row. */
bool fitsWideLanes(int column, int width)
{
    int last = (width - 1) & ~(kWideLanes - 1), lanes = width - last > kLanes ? kWideLanes : kLanes;
    return column + last + lanes <= DRAW_SCREEN_WIDTH;
}

/* blendGlyph in sixteen lanes, for a glyph that fitsWideLanes. */
[[gnu::target("avx2")]] void blendGlyphWide(uint16_t *topLeft, const uint8_t *coverage, int width, int rows,
                                            uint16_t rgb)
{
    const WideColour colour = {WidePixelLanes{} + uint16_t(rgb >> 11), WidePixelLanes{} + uint16_t((rgb >> 5) & 0x3F),
                               WidePixelLanes{} + uint16_t(rgb & 0x1F)};
    if (width <= kLanes) { // nearly every glyph of the smaller font slots
        blendNarrowGlyph(topLeft, coverage, width, rows, width, colour);
        return;
    }
    for (int k = 0; k < width; k += kWideLanes) {
        int count = std::min(kWideLanes, width - k);
        if (count <= kLanes)
            blendNarrowGlyph(topLeft + k, coverage + k, width, rows, count, colour);
        else
            blendWideColumns(topLeft + k, coverage + k, width, rows, count, colour);
    }
}
#endif

/* A glyph of coverage bytes (pitch equal to width) wholly inside its layer, in the widest lanes the
 * processor has. */
void blendWholeGlyph(uint16_t *topLeft, int column, const uint8_t *coverage, int width, int rows,
                     const GlyphColour &colour)
{
#ifdef TEXT_WIDE_LANES
    if (wideLanesAllowed && fitsWideLanes(column, width)) {
        blendGlyphWide(topLeft, coverage, width, rows, colour.rgb);
        return;
    }
#endif
    blendGlyph(topLeft, column, coverage, width, width, rows, colour);
}

/* The painter's state while it paints one text. */
struct TextPen {
    LayerSurface *layer;
    int x, y;
    int textRow, backRow;       /* the painter's colours */
    int currentText, currentBack;
    bool reverse;
    int border;
    GlyphColour colour;         /* of the glyphs it blends itself */
    int drawnTop, drawnBottom;  /* the screen rows those glyphs touched, noted at the end */
    int dotAdvance[3];          /* of "." in each border style; -1 until needed */
    /* Taken once for the line (and again after an inline element, which may change them): */
    int glyphBase;              /* the row a glyph's top bearing is measured up from */
    DrawRect bounds;            /* the layer's rectangle on the screen, cut to the screen */
};

int byteAt(const char *text, int i) { return static_cast<uint8_t>(text[i]); }

/* One UTF-8 sequence as the handset decodes it: a lead byte 0xC0-0xDF takes two bytes, 0xE0-0xEF
 * three; anything else, and a sequence cut short, is taken alone. */
int decodeCharacter(const char *text, int left, unsigned *codePoint)
{
    int b = byteAt(text, 0);
    if (b < 0x80) { // nearly every character of a text
        *codePoint = unsigned(b);
        return 1;
    }
    int n = b >= 0xC0 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : 1;
    if (n > left)
        n = 1;
    for (int i = 1; i < n; i++)
        if ((byteAt(text, i) & 0xC0) != 0x80) {
            n = 1;
            break;
        }
    if (n == 1)
        *codePoint = unsigned(b);
    else if (n == 2)
        *codePoint = ((b & 0x1F) << 6) | (byteAt(text, 1) & 0x3F);
    else
        *codePoint = ((b & 0x0F) << 12) | ((byteAt(text, 1) & 0x3F) << 6) | (byteAt(text, 2) & 0x3F);
    return n;
}

/* The character a byte of display text is painted as. */
unsigned paintedCharacter(unsigned c)
{
    switch (c) {
    case DRAW_CHAR_GT: return '>';
    case DRAW_CHAR_LT: return '<';
    case DRAW_CHAR_AMP: return '&';
    case '\t': return ' ';
    }
    return c;
}

/* A character of one byte that is painted as itself and has no glyph of its own elsewhere: nearly
 * every character of a text takes the painter's short way (the font driver's glyph, no reverse
 * video, the ".." decision only when the glyph comes close to the limit). */
bool isPlainCharacter(int lead) { return lead >= ' ' && lead < DRAW_ESC && lead != '*'; }

bool isElementCode(int code) { return code >= DRAW_ESC_ELEMENT_FIRST && code <= DRAW_ESC_ELEMENT_LAST; }

/* An escape's effect on measuring: element width, or a font-slot change. */
int escapeWidth(const char *e)
{
    int code = byteAt(e, 1);
    if (isElementCode(code))
        return std::max(0, inlineWidth(code, byteAt(e, 2), byteAt(e, 3)));
    if (code == DRAW_ESC_FONT && byteAt(e, 2) >= 0x80 && byteAt(e, 2) - 0x80 < FONT_SLOT_COUNT)
        FONT_selectSlot(byteAt(e, 2) - 0x80);
    return 0;
}

int characterAdvance(const char *text, int left, int style, int *length)
{
    unsigned c;
    *length = decodeCharacter(text, left, &c);
    if (c == '\n')
        return 0;
    return FONT_charAdvance(paintedCharacter(c), style);
}

/* Width of the text's units up to `length` bytes (or an LF when stopAtLineFeed). */
int measure(const char *text, int length, int style, bool stopAtLineFeed)
{
    int width = 0;
    for (int i = 0; i < length;) {
        int lead = byteAt(text, i);
        if (lead != 0 && lead < DRAW_ESC) { // a character of one byte: nearly every unit
            if (lead == '\n' && stopAtLineFeed)
                break;
            if (lead != '\n')
                width += FONT_charAdvance(paintedCharacter(unsigned(lead)), style);
            i++;
            continue;
        }
        int n = DRAW_unitLength(text + i, length - i);
        if (n == 0 || (stopAtLineFeed && text[i] == '\n'))
            break;
        if (n == DRAW_ESC_BYTES && DRAW_isEscape(text + i, length - i)) {
            width += escapeWidth(text + i);
        } else {
            int ignored;
            width += characterAdvance(text + i, length - i, style, &ignored);
        }
        i += n;
    }
    return width;
}

/* Measures without leaving a font slot selected, for the painter's own look-aheads. */
int measureKeepingSlot(const char *text, int length, int style, bool stopAtLineFeed)
{
    int slot = FONT_currentSlotIndex();
    int width = measure(text, length, style, stopAtLineFeed);
    FONT_selectSlot(slot);
    return width;
}

int textLength(const char *text, int limit)
{
    return int(strnlen(text, size_t(limit < 0 ? 0x7FFFFFFF : limit)));
}

/* Offsets of the units of a text, ending with its length. */
std::vector<int> unitStarts(const char *text, int length)
{
    std::vector<int> starts;
    int i = 0;
    while (i < length) {
        int n = DRAW_unitLength(text + i, length - i);
        if (n == 0)
            break;
        starts.push_back(i);
        i += n;
    }
    starts.push_back(i);
    return starts;
}

/* ---- painting ---- */

void applyAttribute(TextPen &pen, int argument, int value)
{
    switch (argument) {
    case DRAW_ATTR_FORE:
        if (value < COLOUR_ROWS)
            pen.currentText = value;
        break;
    case DRAW_ATTR_BACK:
        if (value < COLOUR_ROWS)
            pen.currentBack = value;
        break;
    case DRAW_ATTR_RESET:
        pen.currentText = pen.textRow;
        pen.currentBack = pen.backRow;
        break;
    case DRAW_ATTR_REVERSE_ON: pen.reverse = true; break;
    case DRAW_ATTR_REVERSE_OFF: pen.reverse = false; break;
    case DRAW_ATTR_BORDER1: pen.border = FONT_BORDER_LIGHT; break;
    case DRAW_ATTR_BORDER2: pen.border = FONT_BORDER_DARK; break;
    case DRAW_ATTR_BORDER0: pen.border = FONT_BORDER_NONE; break;
    }
}

/* A glyph and its bitmap (null when it has none), as the font driver holds them. */
struct GlyphRef {
    const FontGlyph *glyph;
    const uint8_t *bitmap;
};
const FontGlyph kNoGlyph = {};

/* The glyph of a character in the pen's style: the pre-rendered star for "*" in slot 0. */
GlyphRef glyphFor(unsigned c, int border)
{
    if (c == '*' && FONT_currentSlotIndex() == 0) {
        const FontStar *star = FONT_star(border);
        if (star)
            return GlyphRef{&star->glyph, star->bitmap};
    }
    const FontCachedGlyph *cached = FONT_cachedGlyph(c, border);
    return cached ? GlyphRef{&cached->glyph, cached->bitmap} : GlyphRef{&kNoGlyph, nullptr};
}

void noteDrawnRows(TextPen &pen)
{
    if (pen.drawnTop < pen.drawnBottom)
        DRAW_markRowsDrawn(pen.layer, pen.drawnTop, pen.drawnBottom);
    pen.drawnTop = INT_MAX;
    pen.drawnBottom = INT_MIN;
}

void takeLayout(TextPen &pen)
{
    int rowHeight = DRAW_getLayout().rowHeight;
    pen.glyphBase = pen.y + rowHeight - 4;
    /* Text on the prompt line sits two rows higher in its band. */
    if (pen.y == kPromptLineBottom - rowHeight)
        pen.glyphBase -= 2;
    const LayerSurface *layer = pen.layer;
    pen.bounds = DrawRect{layer->left, layer->top, std::min<int>(layer->right, DRAW_SCREEN_WIDTH),
                          std::min<int>(layer->bottom, DRAW_SCREEN_HEIGHT)};
}

/* The glyphs the painter does not blend itself, in the drawing code's glyph primitive. */
[[gnu::noinline]] void blitGlyphByPrimitive(TextPen &pen, int x, int y, const FontGlyph &g, const uint8_t *bitmap)
{
    DRAW_blitGlyph(x, y, pen.currentText, pen.currentBack, bitmap, g.rows, g.width, g.pitch, pen.layer, pen.reverse);
}

/* A glyph of coverage bytes that lies wholly inside the layer is blended here; any other (cut by an
 * edge, bordered, or out of the screen) goes to the drawing code's glyph primitive, which clips, and
 * so does every glyph where the lanes are not vector instructions. */
inline void blitGlyph(TextPen &pen, int x, int y, const FontGlyph &g, const uint8_t *bitmap)
{
    const DrawRect &bounds = pen.bounds;
    int sx = x + bounds.left, sy = y + bounds.top;
    bool inside = x >= 0 && y >= 0 && sx + g.width <= bounds.right && sy + g.rows <= bounds.bottom;
    if (!kBlendInLanes || !bitmap || g.width <= 0 || g.rows <= 0 || g.pitch != g.width || !inside) {
        blitGlyphByPrimitive(pen, x, y, g, bitmap);
        return;
    }
    int row = pen.currentText;
    if (pen.reverse)
        row = pen.currentText == COLOUR_WHITE ? COLOUR_WHITE : COLOUR_REVERSEBLUE;
    if (row != pen.colour.row)
        setGlyphColour(pen.colour, row);
    uint16_t *topLeft = reinterpret_cast<uint16_t *>(pen.layer->pixels + DRAW_LAYER_HEADER_BYTES +
                                                     size_t(DRAW_LAYER_ROW_BYTES) * size_t(sy)) + sx;
    blendWholeGlyph(topLeft, sx, bitmap, g.width, g.rows, pen.colour);
    pen.drawnTop = std::min(pen.drawnTop, sy);
    pen.drawnBottom = std::max(pen.drawnBottom, sy + g.rows);
}

void paintGlyph(TextPen &pen, const FontGlyph &g, const uint8_t *bitmap)
{
    if (pen.reverse) {
        int cell = pen.currentText == COLOUR_WHITE ? COLOUR_REVERSEBLUE : COLOUR_REVERSEWHITE;
        DrawRect r{pen.x + g.left, pen.y + 1, pen.x + g.advance, pen.y + 20};
        DRAW_fillRect(cell, &r, pen.layer);
    }
    blitGlyph(pen, pen.x + g.left, pen.glyphBase - g.top, g, bitmap);
}

/* Paints "." for what is left of the text before the right part, at most two of them. */
int paintDots(TextPen &pen, int limit)
{
    int painted = 0;
    for (; painted < kMaxDots; painted++) {
        GlyphRef dot = glyphFor('.', pen.border);
        if (pen.x + dot.glyph->advance > limit)
            break;
        paintGlyph(pen, *dot.glyph, dot.bitmap);
        pen.x += dot.glyph->advance;
    }
    return painted;
}

int dotAdvance(TextPen &pen)
{
    int &advance = pen.dotAdvance[pen.border];
    if (advance < 0)
        advance = FONT_glyphAdvance('.', pen.border);
    return advance;
}

/* Escapes may change the font slot (and so every advance): what was measured goes. */
void forgetAdvances(TextPen &pen)
{
    for (int &advance : pen.dotAdvance)
        advance = -1;
}

int rightJustifiedX(TextPen &pen, const char *rest, int left, int code)
{
    int width = measureKeepingSlot(rest, left, pen.border, true);
    int x = DRAW_layerWidth(pen.layer) - width - 1;
    if (code == DRAW_ESC_RIGHT12)
        x -= kRightPart12;
    return std::max(pen.x, x);
}

} // namespace

/* ---- units ---- */

int DRAW_isEscape(const char *text, int left)
{
    if (!text || left < DRAW_ESC_BYTES || byteAt(text, 0) != DRAW_ESC)
        return 0;
    return text[1] && text[2] && text[3] ? 1 : 0;
}

int DRAW_unitLength(const char *text, int left)
{
    if (!text || left <= 0 || text[0] == '\0')
        return 0;
    if (byteAt(text, 0) == DRAW_ESC)
        return DRAW_isEscape(text, left) ? DRAW_ESC_BYTES : 0;
    unsigned ignored;
    return decodeCharacter(text, left, &ignored);
}

int DRAW_stripEscapes(char *out, size_t size, const char *text)
{
    if (!out || size == 0)
        return 0;
    size_t n = 0;
    int length = text ? textLength(text, -1) : 0;
    for (int i = 0; i < length;) {
        int unit = DRAW_unitLength(text + i, length - i);
        if (unit == 0)
            break;
        if (!DRAW_isEscape(text + i, length - i)) {
            if (n + size_t(unit) >= size)
                break;
            memcpy(out + n, text + i, size_t(unit));
            n += size_t(unit);
        }
        i += unit;
    }
    out[n] = '\0';
    return int(n);
}

/* ---- measuring ---- */

int FONT_charAdvance(unsigned character, int style)
{
    if (character == '*' && FONT_currentSlotIndex() == 0) {
        const FontStar *star = FONT_star(style);
        if (star)
            return star->glyph.advance;
    }
    return FONT_glyphAdvance(character, style);
}

int DRAW_textWidth(const char *text, int style)
{
    if (!text)
        return 0;
    return measure(text, textLength(text, -1), style, false);
}

int DRAW_cutToWidth(char *text, int width)
{
    if (!text)
        return 0;
    int length = textLength(text, -1);
    int slot = FONT_currentSlotIndex();
    int full = measure(text, length, 0, false);
    FONT_selectSlot(slot);
    if (full <= width)
        return full;
    std::vector<int> starts = unitStarts(text, length);
    for (size_t keep = starts.size() - 1; keep > 0; keep--) {
        text[starts[keep - 1]] = '\0';
        int w = measureKeepingSlot(text, starts[keep - 1], 0, false);
        if (w <= width)
            return w;
    }
    text[0] = '\0';
    return 0;
}

int DRAW_ellipsizeLeft(char *text, size_t size, int width, int style)
{
    if (!text || size == 0)
        return 0;
    int length = textLength(text, int(std::min<size_t>(size, 0x7FFFFFFF)) );
    int full = measureKeepingSlot(text, length, style, false);
    if (full <= width)
        return full;
    static const char kMarker[] = " ..";
    int room = width - measureKeepingSlot(kMarker, 3, style, false);
    std::vector<int> starts = unitStarts(text, length);
    size_t drop = 0;
    while (drop + 1 < starts.size() &&
           measureKeepingSlot(text + starts[drop], starts.back() - starts[drop], style, false) > room)
        drop++;
    std::string rewritten;
    for (size_t u = 0; u < drop; u++) {
        const char *unit = text + starts[u];
        if (DRAW_isEscape(unit, starts.back() - starts[u]) && byteAt(unit, 1) == DRAW_ESC_ATTR)
            rewritten.append(unit, DRAW_ESC_BYTES);
    }
    rewritten += kMarker;
    std::string rest(text + starts[drop], size_t(starts.back() - starts[drop]));
    /* The marker must stay whole: the kept part gives way at its start when the buffer is short. */
    while (rewritten.size() + rest.size() + 1 > size && !rest.empty()) {
        int n = DRAW_unitLength(rest.c_str(), int(rest.size()));
        rest.erase(0, size_t(n > 0 ? n : 1));
    }
    rewritten += rest;
    if (rewritten.size() + 1 > size)
        rewritten.resize(size - 1);
    memcpy(text, rewritten.c_str(), rewritten.size() + 1);
    return measureKeepingSlot(text, int(rewritten.size()), style, false);
}

int DRAW_findRightPart(const char *text, int length, int x, int right, int *limit)
{
    int end = text ? textLength(text, length) : 0;
    int scan = std::min(end, kRightPartScan);
    for (int i = 0; i < scan;) {
        int n = DRAW_unitLength(text + i, end - i);
        if (n == 0)
            break;
        if (n == DRAW_ESC_BYTES && DRAW_isEscape(text + i, end - i)) {
            int code = byteAt(text, i + 1);
            if ((code == DRAW_ESC_RIGHT || code == DRAW_ESC_RIGHT12) && byteAt(text, i + 2) == DRAW_ESC) {
                if (limit)
                    *limit = right - measureKeepingSlot(text + i, end - i, 0, true);
                return i;
            }
        }
        i += n;
    }
    if (limit)
        *limit = right;
    return end;
}

/* ---- painting ---- */

int DRAW_drawTextAt(const char *text, int length, int textRow, int backRow, int x, int y, LayerSurface *layer)
{
    if (!layer)
        return 0;
    layer->penX = x;
    layer->penY = y;
    return DRAW_drawText(text, length, textRow, backRow, layer);
}

/* Whether the text before its right part fits before the limit: measured only once a character
 * comes close enough to the limit for the answer to matter. A text with escapes has it measured at
 * the start, as the escapes' own widths and font slots are taken as they stand then. */
struct LeftPart {
    const char *text;
    int length;
    int x;       /* where the pen started */
    int limit;
    int fits;    /* -1 until measured */
};

bool leftPartFits(LeftPart &left)
{
    if (left.fits < 0)
        left.fits = left.x + measureKeepingSlot(left.text, left.length, 0, false) <= left.limit;
    return left.fits != 0;
}

/* Paints the plain characters (isPlainCharacter) from `i` before `stop` while each glyph with the
 * room for ".." after it stays within `limit`, as the painter's loop paints them; returns where it
 * stopped, for the loop to go on with what it does not take. The layer, colour and bounds are held
 * for the run, which is nearly every text. */
int paintPlainRun(TextPen &pen, const char *text, int i, int stop, int limit, int right)
{
    int dots = kMaxDots * dotAdvance(pen); /* before any glyph is taken: it may render "." */
    if (pen.currentText != pen.colour.row)
        setGlyphColour(pen.colour, pen.currentText);
    const DrawRect bounds = pen.bounds;
    uint16_t *const pixels = reinterpret_cast<uint16_t *>(pen.layer->pixels + DRAW_LAYER_HEADER_BYTES);
    const int border = pen.border, glyphBase = pen.glyphBase;
    int x = pen.x, drawnTop = pen.drawnTop, drawnBottom = pen.drawnBottom;
    for (; i < stop && x < right; i++) {
        int lead = byteAt(text, i);
        if (!isPlainCharacter(lead))
            break;
        const FontCachedGlyph *cached = FONT_cachedGlyph(unsigned(lead), border);
        if (!cached || x + cached->glyph.advance + dots > limit)
            break;
        const FontGlyph &g = cached->glyph;
        int gx = x + g.left, gy = glyphBase - g.top, sx = gx + bounds.left, sy = gy + bounds.top;
        if (kBlendInLanes && cached->bitmap && g.width > 0 && g.rows > 0 && g.pitch == g.width && gx >= 0 && gy >= 0 &&
            sx + g.width <= bounds.right && sy + g.rows <= bounds.bottom) {
            blendWholeGlyph(pixels + size_t(DRAW_SCREEN_WIDTH) * size_t(sy) + sx, sx, cached->bitmap, g.width, g.rows,
                            pen.colour);
            drawnTop = std::min(drawnTop, sy);
            drawnBottom = std::max(drawnBottom, sy + g.rows);
        } else if (cached->bitmap) { /* a blank has none: nothing to draw */
            blitGlyphByPrimitive(pen, gx, gy, g, cached->bitmap);
        }
        x += g.advance;
    }
    pen.x = x;
    pen.drawnTop = drawnTop;
    pen.drawnBottom = drawnBottom;
    return i;
}

int DRAW_drawText(const char *text, int length, int textRow, int backRow, LayerSurface *layer)
{
    if (!text || !layer)
        return 0;
    TextPen pen{layer, layer->penX, layer->penY, textRow, backRow, textRow, backRow, false, FONT_BORDER_NONE,
                GlyphColour{-1, 0, {}, {}, {}}, INT_MAX, INT_MIN, {-1, -1, -1}, 0, {}};
    takeLayout(pen);
    int end = textLength(text, length);
    int right = DRAW_layerWidth(layer);
    LeftPart left{text, end, pen.x, right, -1};
    if (memchr(text, DRAW_ESC, size_t(end))) {
        left.length = DRAW_findRightPart(text, end, pen.x, right, &left.limit);
        leftPartFits(left);
    } else {
        FONT_selectSlot(FONT_currentSlotIndex()); /* what measuring would leave selected */
    }
    int rightStart = left.length, limit = left.limit;
    int i = 0;
    while (i < end && pen.x < right) {
        int lead = byteAt(text, i);
        if (isPlainCharacter(lead) && !pen.reverse && i < rightStart) {
            int after = paintPlainRun(pen, text, i, rightStart, limit, right);
            if (after > i) {
                i = after;
                continue;
            }
        }
        int n = lead < DRAW_ESC ? 1 : DRAW_unitLength(text + i, end - i);
        if (n == 0 || lead == '\n')
            break;
        bool beforeRight = i < rightStart;
        int edge = beforeRight ? limit : right;
        if (n == DRAW_ESC_BYTES && DRAW_isEscape(text + i, end - i)) {
            const char *e = text + i;
            int code = byteAt(e, 1), a = byteAt(e, 2), b = byteAt(e, 3);
            forgetAdvances(pen);
            if (code == DRAW_ESC_ATTR) {
                applyAttribute(pen, a, b);
            } else if (isElementCode(code)) {
                noteDrawnRows(pen);
                if (inlineElements.place)
                    inlineElements.place(layer, pen.currentText, pen.currentBack, pen.x, pen.y, code, a, b);
                pen.x += std::max(0, inlineWidth(code, a, b));
                takeLayout(pen);
            } else if (code == DRAW_ESC_FONT) {
                if (a >= 0x80 && a - 0x80 < FONT_SLOT_COUNT)
                    FONT_selectSlot(a - 0x80);
            } else if (code == DRAW_ESC_PEN) {
                pen.x = a;
            } else if (code == DRAW_ESC_RIGHT || code == DRAW_ESC_RIGHT12) {
                pen.x = rightJustifiedX(pen, e + n, end - i - n, code);
            }
            i += n;
            continue;
        }
        unsigned c = unsigned(lead);
        if (lead >= DRAW_ESC)
            decodeCharacter(text + i, end - i, &c);
        c = paintedCharacter(c);
        int dots = beforeRight ? kMaxDots * dotAdvance(pen) : 0;
        GlyphRef glyph = glyphFor(c, pen.border);
        if (beforeRight && pen.x + glyph.glyph->advance + dots > limit) {
            if (!leftPartFits(left)) {
                paintDots(pen, limit);
                i = rightStart;
                continue;
            }
            glyph = glyphFor(c, pen.border); /* measuring may have let it go from the cache */
        }
        int advance = glyph.glyph->advance;
        if (pen.x + advance <= edge)
            paintGlyph(pen, *glyph.glyph, glyph.bitmap);
        pen.x += advance;
        if (beforeRight)
            pen.x = std::min(pen.x, limit);
        i += n;
    }
    noteDrawnRows(pen);
    layer->penX = pen.x;
    layer->width = DRAW_layerWidth(layer);
    return i;
}

void DRAW_setInlineElementHooks(const InlineElementHooks &hooks) { inlineElements = hooks; }

int DRAW_allowWideTextLanes(int allowed)
{
#ifdef TEXT_WIDE_LANES
    int before = wideLanesAllowed ? 1 : 0;
    wideLanesAllowed = allowed && wideLanesAvailable;
    return before;
#else
    return 0;
#endif
}
