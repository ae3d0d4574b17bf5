/*
 * The font slots of the font driver as the layout uses them: one slot is current, and text is
 * measured in it.
 */
#pragma once

enum { FONT_SLOTS = 6 };

/* Makes a slot (0-5) current. */
void FONT_selectSlot(int index);
/* The current slot (0 when none). */
int FONT_currentSlotIndex();
