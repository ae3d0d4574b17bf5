// Stand-ins for the frame-buffer writers until the runtime's display and charging modules land:
// the screen layer goes to DRAW_copyFrame, which does nothing until the frame buffer is mapped.
#include "gui/render/layers.h"
#include "platform/seam.h"

void DRAW_copyFrame(const uint16_t *frame);

KYRU_SEAM void DRAW_copyFrame(const uint16_t *) { KYRU_SEAM_ONCE("DRAW_copyFrame"); }

KYRU_SEAM void DRAW_flushFrame() { DRAW_copyFrame(DRAW_layerFrame(DRAW_getLayer(LAYER_SCREEN))); }
