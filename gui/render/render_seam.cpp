// Stand-in for the built-in keypad charts until the input field lands: nothing is loaded.
#include "gui/render/render_seam.h"
#include "platform/field.h"
#include "platform/seam.h"

KYRU_SEAM void LANG_loadDefaultCharts() { KYRU_SEAM_ONCE("LANG_loadDefaultCharts"); }
