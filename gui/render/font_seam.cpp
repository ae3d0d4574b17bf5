/*
 * Stand-ins for the font driver and the text measuring of the layers until they land: the slot is
 * remembered, characters and texts measure 0 pixels.
 */
#include "gui/render/font.h"
#include "gui/render/layers.h"
#include "platform/seam.h"

namespace {
int currentSlot;
}

KYRU_SEAM void FONT_selectSlot(int index)
{
    if (index >= 0 && index < FONT_SLOTS)
        currentSlot = index;
}

KYRU_SEAM int FONT_currentSlotIndex() { return currentSlot; }

KYRU_SEAM int FONT_charAdvance(unsigned, int)
{
    KYRU_SEAM_ONCE("FONT_charAdvance");
    return 0;
}

KYRU_SEAM DrawLayout DRAW_layout = {7, 20, 43, 176};
