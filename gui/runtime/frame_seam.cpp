// Stand-in for the charging-mode module's frame flush until it lands: the screen layer goes to the
// frame buffer through the display's DRAW_copyFrame.
#include "gui/render/layers.h"
#include "gui/runtime/runtime.h"
#include "platform/seam.h"

KYRU_SEAM void DRAW_flushFrame() { DRAW_copyFrame(DRAW_layerFrame(DRAW_getLayer(LAYER_SCREEN))); }
