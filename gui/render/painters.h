/*
 * The region painters: the paint operations of the screen regions, which draw the current card
 * into the layers from the pages the element handlers filled, over the handset's pictures, and
 * publish what the screen shows (title, prompt line, soft keys) in the GUI block.
 *
 * GUI thread only.
 */
#pragma once

struct ScreenRegion;

/* Region 0: status line, title band and body background, and the status page's lines (layer 1). */
void GUI_paintStatus(ScreenRegion *region);
/* Region 3: the card body (layer 2), its title band (layer 7) and side panel (layer 6). */
void GUI_paintBody(ScreenRegion *region);
/* Region 1: the soft-key line (layer 3) and the soft-key menu (layer 5). */
void GUI_paintSoftkeys(ScreenRegion *region);
/* The prompt line (layer 1, y 183), inside region 4's paint pass. */
void GUI_paintPromptLine();
/* The navigation arrows between the soft-key buttons (layer 3). */
void GUI_paintNavArrows();

/* A log of every picture (by name) and text the painters draw, with the layer and the position, for
 * tests and tools; null stops it. */
enum { PAINT_PICTURE = 0, PAINT_TEXT = 1 };
typedef void (*PaintLog)(int kind, const char *what, int layer, int x, int y);
void DRAW_setPaintLog(PaintLog log);
/* Forgets what the painters remember between paints: the last title, the push-to-talk state (tests). */
void DRAW_resetPainters();
