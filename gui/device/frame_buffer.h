/*
 * The frame buffer and the back buffer: the device opened and mapped at start-up, the back buffer
 * that whole pictures are drawn into, the frozen flag that stops every copy to the screen (the
 * shutdown picture stays), and the writers of the screen.
 */
#pragma once
#include <cstdint>

/* Opens and maps the frame buffer: 0, or the exit status (1 not opened, 4 not mapped). */
int GUI_openDisplay();
/* Closes the device at the stop; the mapping stays usable. */
void DRAW_closeFrameBufferDevice();
/* Allocates the back buffer of a whole screen (start-up; the process ends when it cannot). */
void DRAW_allocBackBuffer();

/* Copies a whole frame to the screen unless the display is frozen or not mapped. */
void DRAW_copyFrame(const uint16_t *frame);
/* Copies rows [firstRow, endRow) of frame, or all of it when the frame buffer does not hold frame's
 * last copy (another picture was shown, the display was frozen, or another buffer is in use). */
void DRAW_copyFrameRows(const uint16_t *frame, int firstRow, int endRow);
/* The back buffer: one pixel (clipped to the screen), all of it in one colour, and its copy. */
void DRAW_setPixel(int x, int y, uint16_t colour);
void DRAW_fillFrame(uint16_t colour);
void DRAW_flushBackBuffer();
/* One pixel of a picture with alpha e (0 transparent, 255 opaque) over the background, per RGB565
 * channel. */
uint16_t DRAW_blendPixel(uint16_t picture, uint8_t alpha, uint16_t background);

/* The frozen flag: set when the shutdown picture is shown, cleared when charging mode draws. */
void DRAW_freezeDisplay(bool frozen);
bool DRAW_displayFrozen();

/* Buffers of the caller's own in place of the device's (tests and benchmarks; nullptr: none). */
void DRAW_useFrameBuffer(uint16_t *frame);
void DRAW_useBackBuffer(uint16_t *back);
uint16_t *DRAW_frameBuffer();
