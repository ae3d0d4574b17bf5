/*
 * The named colour table: every colour a card or a painter names is a row of it, and
 * display text carries colours as row numbers.
 */
#pragma once
#include <cstdint>

enum {
    COLOUR_ROWS = 23,
    COLOUR_NAME_BYTES = 24,
    COLOUR_DUMMY = 0,
    COLOUR_BLACK = 1,
    COLOUR_BLUE = 2,
    COLOUR_DARKGRAY = 6,
    COLOUR_LIGHTGRAY = 5,
    COLOUR_WHITE = 13,
    COLOUR_LINESEPARATOR = 17,
    COLOUR_MENUTEXT = 18,
    COLOUR_FORESTGREEN = 19,
    COLOUR_REVERSEBLUE = 20,
    COLOUR_REVERSEWHITE = 21
};

struct ColourEntry {
    uint32_t colour; /* 0xRRGGBB */
    char name[COLOUR_NAME_BYTES];
};

extern const ColourEntry ColourTable[COLOUR_ROWS];

/* With a name, the row of exactly that name (case-sensitive); without one, the first row of that
 * 0xRRGGBB value. Not found: COLOUR_WHITE. */
int DRAW_colourByName(uint32_t colour, const char *name);
/* The row's colour folded to RGB565 by truncation; a row outside the table folds as WHITE. */
uint16_t DRAW_colourRgb565(int row);
