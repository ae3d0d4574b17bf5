/*
 * What the drawing code calls in the modules around it: the named colour table of the markup, the
 * inline element types, and the few facts of the card page the compositor needs. Their modules
 * define them; weak stand-ins (the *_seam.cpp files of those areas) serve until they land.
 */
#pragma once
#include <cstdint>

struct LayerSurface;

/* The named colour table (23 rows). */
enum {
    COLOUR_BLACK = 1,
    COLOUR_BLUE = 2,
    COLOUR_LIGHTGRAY = 5,
    COLOUR_DARKGRAY = 6,
    COLOUR_WHITE = 13,
    COLOUR_LINESEPARATOR = 17,
    COLOUR_MENUTEXT = 18,
    COLOUR_REVERSEBLUE = 20,
    COLOUR_REVERSEWHITE = 21,
    COLOUR_ROWS = 23
};
/* The row's colour folded to RGB565; rows outside the table give "WHITE"'s. */
uint16_t DRAW_colourRgb565(int row);

/* Inline elements: the width of an element escape, and the instance the text painter registers
 * for it during a paint pass. */
int WDG_inlineWidth(int code, int id, int sub);
void WDG_registerInstance(LayerSurface *layer, int textRow, int backRow, int x, int y, int code, int id, int sub);

/* The card page's first line-item line (255 when none): the compositor splits the base layer
 * around the body unless the whole body is a line menu. */
int GUI_firstLineItemLine();

/* Marks a screen region for redraw (the engine's; regions 0 and 2 go together). */
void GUI_invalidateRegion(int n);
