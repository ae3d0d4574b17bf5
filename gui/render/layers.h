/*
 * Layers, drawing primitives and the compositor of the card engine.
 *
 * Everything the engine draws goes into eight off-screen layers of the screen's size (176 x 220,
 * RGB565 in the processor's byte order). Painters and element types draw text, glyphs, pictures,
 * rectangles and lines into them; DRAW_composeLayers copies them in a fixed order, with soft
 * shadows under the pop-ups, onto the screen layer and hands that to the frame buffer.
 *
 * Coordinates given to the drawing calls are relative to the layer's rectangle (left, top). Every
 * primitive clips to the rectangle and to the buffer, so a picture or a text of any size, placed
 * anywhere, never writes outside the layer.
 *
 * Display text is bytes of the current code page or UTF-8, LF for a line break, and 4-byte inline
 * escapes {0x80, code, argument, second argument} (see DRAW_ESC_*). An escape cut short by the end
 * of the text or its length is not an escape: the painter stops there.
 *
 * GUI thread only.
 */
#pragma once
#include <cstddef>
#include <cstdint>

/* ---- layers ---- */

enum {
    LAYER_SCREEN = 0,   /* composite; copied to the frame buffer */
    LAYER_TOP = 1,      /* status bar, title, background, labels (base buffer) */
    LAYER_BODY = 2,     /* card body */
    LAYER_SOFTKEYS = 3, /* soft-key line (base buffer) */
    LAYER_BASE = 4,     /* the whole base picture (base buffer) */
    LAYER_MENU = 5,     /* soft-key menu; its top moves up as the menu opens */
    LAYER_PANEL = 6,    /* side panel */
    LAYER_TITLE = 7,    /* title band */
    LAYER_COUNT = 8
};

enum {
    DRAW_SCREEN_WIDTH = 176,
    DRAW_SCREEN_HEIGHT = 220,
    DRAW_LAYER_HEADER_BYTES = 8,
    DRAW_LAYER_ROW_BYTES = DRAW_SCREEN_WIDTH * 2,
    DRAW_LAYER_BYTES = DRAW_LAYER_HEADER_BYTES + DRAW_LAYER_ROW_BYTES * DRAW_SCREEN_HEIGHT, /* 77,448 */
    DRAW_FRAME_BYTES = DRAW_LAYER_ROW_BYTES * DRAW_SCREEN_HEIGHT                            /* 77,440 */
};
/* The screen's bands, top to bottom: the status line, the title band, the body of seven 20-pixel
 * rows, the prompt line and the soft-key line. */
enum {
    DRAW_TITLE_TOP = 23,
    DRAW_BODY_TOP = 43,
    DRAW_ROW_HEIGHT = 20,
    DRAW_LINES_PER_PAGE = 7,
    DRAW_BODY_BOTTOM = 183,
    DRAW_SOFTKEYS_TOP = 200
};
static_assert(DRAW_LAYER_BYTES == 77448 && DRAW_FRAME_BYTES == 77440);

/* A layer: pixel (x, y) of the screen lies at byte 8 + 352 y + 2 x of pixels. The rectangle is on
 * the screen, right and bottom exclusive; a layer whose left equals its right (or top its bottom)
 * is hidden and is not composed. */
struct LayerSurface {
    uint8_t *pixels;
    uint8_t left, top, right, bottom;
    int32_t penX, penY; /* where the text painter starts, relative to (left, top) */
    int32_t width;      /* right - left, recomputed after text is drawn */
};

/* A rectangle {left, top, right, bottom}, right and bottom exclusive. */
struct DrawRect {
    int left, top, right, bottom;
};

/* Layout metrics shared by the layout, the body and the painters. */
struct DrawLayout {
    int linesPerPage; /* 7 */
    int rowHeight;    /* 20 */
    int bodyTop;      /* 43: status bar 23 pixels, then the 20-pixel title band */
    int lineWidth;    /* 176 */
};
const DrawLayout &DRAW_getLayout();
/* The width the body's lines are laid out in (a wide window or the status page takes the whole
 * screen; the status page puts back the width it found). The markup sets it through here rather
 * than writing the layout record. */
void DRAW_setLineWidth(int width);
int DRAW_lineWidth();

/* Allocates the buffers (once) and sets the eight layers to their initial rectangles, pens and
 * widths. Calling it again resets the rectangles and clears the buffers. */
void DRAW_initLayers();
/* Layer n (0-7); null for any other n or before DRAW_initLayers. */
LayerSurface *DRAW_getLayer(int n);
int DRAW_layerWidth(const LayerSurface *layer);
/* The screen pixel (x, y) of a layer's buffer (screen coordinates; no clipping: tests, capture). */
uint16_t *DRAW_pixelAt(const LayerSurface *layer, int x, int y);
/* The 77,440 bytes of the screen rows of a layer's buffer. */
const uint16_t *DRAW_layerFrame(const LayerSurface *layer);
/* Notes that screen rows [top, bottom) of a layer's buffer were written by a painter of its own,
 * so that the next composition takes them anew. */
void DRAW_markRowsDrawn(const LayerSurface *layer, int top, int bottom);
/* Hides a layer by making its right edge equal its left edge. */
void DRAW_hideLayer(LayerSurface *layer);
int DRAW_layerShown(const LayerSurface *layer);
/* The row height of the layout (DRAW_resetRowHeight puts 20 back). */
void DRAW_setRowHeight(int rows);
/* Sets the row height to 20 and returns value. */
int DRAW_resetRowHeight(int value);

/* ---- primitives (colours are rows of the named colour table) ---- */

/* Turns a layer-relative rectangle (or the whole layer when rect is null) into screen coordinates
 * clipped to the layer. Returns 1 when something is left, 0 when it is empty. */
int DRAW_clipRect(DrawRect *out, const DrawRect *rect, const LayerSurface *layer);
void DRAW_fillRect(int colourRow, const DrawRect *rect, LayerSurface *layer);
/* Top, left, bottom and right edges of the rectangle. */
void DRAW_frameRect(int colourRow, const DrawRect *rect, LayerSurface *layer);
/* From x1 to x2 inclusive. */
void DRAW_hLine(int colourRow, int x1, int y, int x2, LayerSurface *layer);
/* From y1 to y2 inclusive. */
void DRAW_vLine(int colourRow, int x, int y1, int y2, LayerSurface *layer);
/* Inverts every pixel's 16 bits. */
void DRAW_invertRect(const DrawRect *rect, LayerSurface *layer);
/* Fills a rectangle with an RGB565 value (not a colour row). */
void DRAW_fillRectRgb(uint16_t colour, const DrawRect *rect, LayerSurface *layer);

/* A glyph at (x, y): width == pitch: one byte of 7-bit coverage a pixel (0-126); pitch == 4 x
 * width: {red, green, blue, alpha} a pixel; otherwise 1 bit a pixel, pitch bytes a row. With
 * reverse the colour is "WHITE" for the text colour "WHITE" and "REVERSEBLUE" otherwise. A glyph
 * that does not fit the layer is skipped whole. */
void DRAW_blitGlyph(int x, int y, int colourRow, int backRow, const uint8_t *bitmap, int rows, int width,
                    int pitch, LayerSurface *layer, int reverse);
/* A picture at (x, y): with alpha 3 bytes a pixel {RGB565 low, high, alpha}, without 2 bytes
 * RGB565 little-endian; rowStep bytes from one row to the next. Clipped to the layer. */
void DRAW_blitImage(int x, int y, const uint8_t *pixels, int rows, int columns, int rowStep, LayerSurface *layer,
                    int alpha);
/* Mode 2: a 1-bit image of one big-endian 32-bit word a row, the first column in bit columns - 1,
 * set bits in the colour. Other modes: 2 bytes a pixel copied. Clipped to the layer. */
void DRAW_blitBitmap(int x, int y, int colourRow, int backRow, int rows, const void *data, int columns, int mode,
                     LayerSurface *layer);
/* Copies a rectangle of the layer into buffer (2 bytes a pixel, row by row); the part outside the
 * layer is left as it is in buffer. */
void DRAW_saveRect(int x, int y, uint8_t *buffer, int rows, int columns, const LayerSurface *layer);
/* Over the source's rectangle (cut to the destination's right and bottom): weight 0 copies the
 * source; otherwise each 5-6-5 channel becomes (source x (256 - weight) + destination x weight) / 256. */
void DRAW_blendLayer(const LayerSurface *source, LayerSurface *destination, int weight);

/* ---- composition ---- */

/* Base, title band and body, the side panel and the soft-key menu with their shadows, onto the
 * screen layer; then DRAW_flushFrame. */
void DRAW_composeLayers();
/* Copies layer 0 to the frame buffer (the device's, gui/device/frame_buffer.h). */
void DRAW_flushFrame();
/* Copies rows [firstRow, endRow) of layer 0 to the frame buffer: the rows a composition changed. The
 * whole layer goes when the frame buffer does not hold its last copy (another picture was shown
 * there, or the display was frozen). */
void DRAW_flushFrameRows(int firstRow, int endRow);
/* Blend weights of the shadow bands, outermost first. */
extern const uint8_t DRAW_shadowWeights[6];

/* ---- display text ---- */

enum {
    DRAW_ESC = 0x80,          /* first byte of every inline escape */
    DRAW_ESC_ATTR = 0x80,     /* attribute change: argument below */
    DRAW_ESC_ELEMENT_FIRST = 0x81, /* inline element of type code - 0x80 */
    DRAW_ESC_ELEMENT_LAST = 0x88,
    DRAW_ESC_FONT = 0x89,     /* argument 0x80 + slot 0-5 */
    DRAW_ESC_PEN = 0x8A,      /* the pen moves to column argument */
    DRAW_ESC_RIGHT = 0x9C,    /* the rest of the line is right-justified */
    DRAW_ESC_RIGHT12 = 0x9D,  /* ... 12 pixels from the right */
    DRAW_ESC_BYTES = 4
};
/* Arguments of DRAW_ESC_ATTR. */
enum {
    DRAW_ATTR_FORE = 0x80,        /* second argument: colour row */
    DRAW_ATTR_BACK = 0x81,        /* second argument: colour row */
    DRAW_ATTR_RESET = 0x82,       /* colours back to the painter's */
    DRAW_ATTR_REVERSE_ON = 0x83,
    DRAW_ATTR_REVERSE_OFF = 0x84,
    DRAW_ATTR_BORDER1 = 0x85,
    DRAW_ATTR_BORDER2 = 0x86,
    DRAW_ATTR_BORDER0 = 0x87
};
/* Bytes that display text paints as other characters. */
enum { DRAW_CHAR_GT = 29, DRAW_CHAR_LT = 30, DRAW_CHAR_AMP = 31 };

/* Length of the unit at text (at most `left` bytes, stopping at NUL): 4 for a complete escape,
 * 1-3 for a character (UTF-8 sequences whole), 0 at the end or for an escape cut short. */
int DRAW_unitLength(const char *text, int left);
/* 1 when text starts a complete 4-byte escape within `left` bytes. */
int DRAW_isEscape(const char *text, int left);
/* Copies text without its escapes into out (size bytes, always terminated); returns the length. */
int DRAW_stripEscapes(char *out, size_t size, const char *text);

/* Advance of a character in the current font slot and border style; for "*" while slot 0 is
 * current, the advance of the pre-rendered star of that style (hidden input). */
int FONT_charAdvance(unsigned character, int style);
/* The inline elements of display text (call timers, images, sliders, item lines, input fields,
 * dates) are the element types of the markup, above the drawing code: they give their widths, and
 * the text painter places one for every element escape it paints, through these. Unset, an element
 * measures 0 and nothing is placed. */
struct InlineElementHooks {
    int (*width)(int code, int id, int sub);
    void (*place)(LayerSurface *layer, int textRow, int backRow, int x, int y, int code, int id, int sub);
};
void DRAW_setInlineElementHooks(const InlineElementHooks &hooks);
/* Pixel width of display text: characters by their advance, escapes by their width (inline
 * elements by their hook). A font-slot escape selects that slot and leaves it selected. */
int DRAW_textWidth(const char *text, int style);
/* When the text is wider, removes whole units from its end until it fits; returns the width. */
int DRAW_cutToWidth(char *text, int width);
/* When the text is wider than width, drops units from its start until the rest fits in width less
 * the width of " ..", and rewrites text (buffer of size bytes) as the colour escapes of the dropped
 * part, " .." and the rest; returns the new width. */
int DRAW_ellipsizeLeft(char *text, size_t size, int width, int style);
/* Looks in the first 255 bytes (and length) for a right-justify escape directly followed by another
 * escape; returns its offset and sets *limit to right minus the width of the text after it.
 * Without one returns the end (offset) and sets *limit to right. */
int DRAW_findRightPart(const char *text, int length, int x, int right, int *limit);
/* Sets the pen to (x, y) and paints; returns the bytes consumed. */
int DRAW_drawTextAt(const char *text, int length, int textRow, int backRow, int x, int y, LayerSurface *layer);
/* Paints from the layer's pen with the given colours, reverse off and border style 0. */
int DRAW_drawText(const char *text, int length, int textRow, int backRow, LayerSurface *layer);
/* For tests and benchmarks: whether the text painter may blend glyphs in the widest lanes the
 * processor has (1, the default) or only in those every processor with lanes has (0); returns the
 * setting before. */
int DRAW_allowWideTextLanes(int allowed);
