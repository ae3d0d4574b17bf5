/*
 * Whole pictures straight to the screen (start-up, shutdown, charging mode), past the layers: the
 * picture is drawn into the frame buffer's back buffer, blended over a background colour, and the
 * back buffer is copied to the screen.
 */
#pragma once
#include <cstdint>

/* Draws the picture file at (x, y): 0, or -1 when it cannot be loaded (nothing drawn). */
int DRAW_blendToFrame(const char *picture, int x, int y, uint16_t background);
