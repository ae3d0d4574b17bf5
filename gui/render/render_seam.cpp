// Stand-ins for layers, fonts and the built-in keypad charts until they land: nothing is drawn or loaded.
#include "gui/render/render_seam.h"
#include "platform/field.h"
#include "platform/seam.h"

KYRU_SEAM void DRAW_initLayers() { KYRU_SEAM_ONCE("DRAW_initLayers"); }
KYRU_SEAM void DRAW_composeLayers() { KYRU_SEAM_ONCE("DRAW_composeLayers"); }
KYRU_SEAM LayerSurface *DRAW_getLayer(int) { return nullptr; }
KYRU_SEAM void T2K_Init() { KYRU_SEAM_ONCE("T2K_Init"); }
KYRU_SEAM int FONT_loadFont(const char *path)
{
    KYRU_SEAM_ONCE("FONT_loadFont");
    kyru_syslog(LOG_INFO, "Load %s fail:%d\n", path ? path : "", -1);
    return -1;
}
KYRU_SEAM void LANG_loadDefaultCharts() { KYRU_SEAM_ONCE("LANG_loadDefaultCharts"); }
