/*
 * The font driver: one outline font file in the handset's wrapper (28-byte header with the
 * payload's length and checksum), scaled into six font slots of fixed pixel sizes, rendered glyph
 * by glyph through a glyph cache, with an optional one-pixel border. FreeType does the scaling and
 * rasterising; the driver gives the drawing code what it expects of a glyph: 7-bit coverage (0-126,
 * one byte a pixel, pitch equal to width) for plain glyphs, {red, green, blue, alpha} pixels (pitch
 * four times the width) for bordered ones, bearings and advances in whole pixels.
 *
 * Used by the thread that draws (the GUI thread), and by the main thread before the others start.
 */
#pragma once
#include <cstddef>
#include <cstdint>

enum { FONT_SLOT_COUNT = 6, FONT_SLOTS = FONT_SLOT_COUNT, FONT_HEADER_BYTES = 28, FONT_CACHE_BYTES = 20000 };

/* Results of FONT_checkFontFile. */
enum { FONT_OK = 0, FONT_CANNOT_OPEN = -1, FONT_BAD_CHECKSUM = -2, FONT_BAD_SIZE = -3 };

/* Border modes: 0 none, 1 dark inside with a light border, 2 light inside with a dark border. */
enum { FONT_BORDER_NONE = 0, FONT_BORDER_LIGHT = 1, FONT_BORDER_DARK = 2 };

/* The zero bytes after a plain glyph's coverage (FONT_renderGlyph). */
enum { FONT_COVERAGE_SLACK = 8 };

/* The geometry of a rendered glyph, in whole pixels. */
struct FontGlyph {
    int width, rows, pitch;
    int left, top; /* bearings: from the pen to the bitmap's left column, and up to its top row */
    int advance;
};

/* A pre-rendered "*" (hidden input) of one border mode; its top is lowered by 3 pixels. */
struct FontStar {
    FontGlyph glyph;
    uint8_t *bitmap;
};

/* Creates the glyph cache (20,000 bytes) and the engine. Called once at start. */
void T2K_Init();
/* Checks and loads a font file (a handset path) into the six slots; 0, or -1 with the fonts in use
 * kept ("Load %s fail:%d\n"). */
int FONT_loadFont(const char *path);
/* Reads and checks a font file for a slot: FONT_OK, FONT_CANNOT_OPEN, FONT_BAD_SIZE, FONT_BAD_CHECKSUM. */
int FONT_checkFontFile(const char *path, int slot);
void T2K_InstallFont(int slot);
void T2K_UninstallFont(int slot);
void FONT_selectSlot(int index);
/* The index of the slot whose id is the current id (0 when none). */
int FONT_currentSlotIndex();
/* Renders one character of the current slot; the bitmap (or null) stays valid until the next
 * render. With a border, the bitmap is {red, green, blue, alpha} and the glyph 2 pixels larger.
 * A plain glyph's coverage is followed by FONT_COVERAGE_SLACK zero bytes, so that a painter may
 * read its rows a machine word at a time without looking where the bitmap ends. */
const uint8_t *FONT_renderGlyph(unsigned character, FontGlyph *glyph, int border);
/* A glyph as the glyph cache holds it: its geometry and its bitmap (null when it has none). */
struct FontCachedGlyph {
    FontGlyph glyph;
    const uint8_t *bitmap;
};
/* FONT_renderGlyph without the copy, for painters: null when the glyph cannot be rendered. The
 * record stays valid until the next render. */
const FontCachedGlyph *FONT_cachedGlyph(unsigned character, int border);
/* The advance of the glyph only (0 when it cannot be rendered). */
int FONT_glyphAdvance(unsigned character, int border);
/* Empties the glyph cache. */
void T2K_FreeMem();
/* The pre-rendered star of a border mode (0-2); null before a font is loaded. */
const FontStar *FONT_star(int border);

/* For tests and tools: a slot's size word (high byte horizontal, low byte vertical pixels per em),
 * its id, and whether it has a scaler. */
uint16_t FONT_slotSize(int slot);
int FONT_slotId(int slot);
int FONT_slotInstalled(int slot);
/* Glyph-cache figures: bytes held and entries. */
size_t FONT_cacheBytes();
int FONT_cacheEntries();
