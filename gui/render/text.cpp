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
#include <cstring>
#include <string>
#include <vector>

namespace {

InlineElementHooks inlineElements; /* given by the element types above the drawing code */

int inlineWidth(int code, int id, int sub) { return inlineElements.width ? inlineElements.width(code, id, sub) : 0; }

constexpr int kRightPartScan = 255;
constexpr int kRightPart12 = 12;
constexpr int kMaxDots = 2;
constexpr int kPromptLineBottom = DRAW_BODY_BOTTOM + DRAW_ROW_HEIGHT;

/* The painter's state while it paints one text. */
struct TextPen {
    LayerSurface *layer;
    int x, y;
    int textRow, backRow;       /* the painter's colours */
    int currentText, currentBack;
    bool reverse;
    int border;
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

/* The glyph of a character in the pen's style: the pre-rendered star for "*" in slot 0. */
const uint8_t *glyphFor(unsigned c, int border, FontGlyph *g)
{
    if (c == '*' && FONT_currentSlotIndex() == 0) {
        const FontStar *star = FONT_star(border);
        if (star) {
            *g = star->glyph;
            return star->bitmap;
        }
    }
    return FONT_renderGlyph(c, g, border);
}

void paintGlyph(TextPen &pen, unsigned c, const FontGlyph &g, const uint8_t *bitmap)
{
    if (pen.reverse) {
        int cell = pen.currentText == COLOUR_WHITE ? COLOUR_REVERSEBLUE : COLOUR_REVERSEWHITE;
        DrawRect r{pen.x + g.left, pen.y + 1, pen.x + g.advance, pen.y + 20};
        DRAW_fillRect(cell, &r, pen.layer);
    }
    int top = pen.y + DRAW_getLayout().rowHeight - 4 - g.top;
    /* Text on the prompt line sits two rows higher in its band. */
    if (pen.y == kPromptLineBottom - DRAW_getLayout().rowHeight)
        top -= 2;
    DRAW_blitGlyph(pen.x + g.left, top, pen.currentText, pen.currentBack, bitmap, g.rows, g.width, g.pitch, pen.layer,
                   pen.reverse);
}

/* Paints "." for what is left of the text before the right part, at most two of them. */
int paintDots(TextPen &pen, int limit)
{
    FontGlyph g;
    int painted = 0;
    for (; painted < kMaxDots; painted++) {
        const uint8_t *bitmap = glyphFor('.', pen.border, &g);
        if (pen.x + g.advance > limit)
            break;
        paintGlyph(pen, '.', g, bitmap);
        pen.x += g.advance;
    }
    return painted;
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

int DRAW_drawText(const char *text, int length, int textRow, int backRow, LayerSurface *layer)
{
    if (!text || !layer)
        return 0;
    TextPen pen{layer, layer->penX, layer->penY, textRow, backRow, textRow, backRow, false, FONT_BORDER_NONE};
    int end = textLength(text, length);
    int right = DRAW_layerWidth(layer);
    int limit = right;
    int rightStart = DRAW_findRightPart(text, end, pen.x, right, &limit);
    bool leftFits = pen.x + measureKeepingSlot(text, rightStart, 0, false) <= limit;
    int i = 0;
    while (i < end && pen.x < right) {
        int n = DRAW_unitLength(text + i, end - i);
        if (n == 0 || text[i] == '\n')
            break;
        bool beforeRight = i < rightStart;
        int edge = beforeRight ? limit : right;
        if (n == DRAW_ESC_BYTES && DRAW_isEscape(text + i, end - i)) {
            const char *e = text + i;
            int code = byteAt(e, 1), a = byteAt(e, 2), b = byteAt(e, 3);
            if (code == DRAW_ESC_ATTR) {
                applyAttribute(pen, a, b);
            } else if (isElementCode(code)) {
                if (inlineElements.place)
                    inlineElements.place(layer, pen.currentText, pen.currentBack, pen.x, pen.y, code, a, b);
                pen.x += std::max(0, inlineWidth(code, a, b));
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
        unsigned c;
        decodeCharacter(text + i, end - i, &c);
        c = paintedCharacter(c);
        FontGlyph g;
        const uint8_t *bitmap = glyphFor(c, pen.border, &g);
        if (beforeRight && !leftFits) {
            FontGlyph dot;
            glyphFor('.', pen.border, &dot);
            if (pen.x + g.advance + 2 * dot.advance > limit) {
                paintDots(pen, limit);
                i = rightStart;
                continue;
            }
        }
        if (pen.x + g.advance <= edge)
            paintGlyph(pen, c, g, bitmap);
        pen.x += g.advance;
        if (beforeRight)
            pen.x = std::min(pen.x, limit);
        i += n;
    }
    layer->penX = pen.x;
    layer->width = DRAW_layerWidth(layer);
    return i;
}

void DRAW_setInlineElementHooks(const InlineElementHooks &hooks) { inlineElements = hooks; }
