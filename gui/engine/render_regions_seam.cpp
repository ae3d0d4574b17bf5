// Stand-ins for the card body's facts the drawing code asks, until the screen regions land.
#include "gui/engine/regions.h"
#include "platform/seam.h"

KYRU_SEAM int GUI_firstLineItemLine() { return GUI_bodyPage()->firstLineItemLine; }
