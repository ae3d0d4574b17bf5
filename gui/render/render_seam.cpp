// Stand-ins for layers, fonts and phrases until they land: nothing is drawn or loaded.
#include "gui/render/render_seam.h"
#include "platform/field.h"
#include "platform/seam.h"

#include <cstring>

// Lets callers of layers, fonts, phrases and pictures link and run with nothing behind them:
// surfaces, frames and pictures come back null, and loads that report a result give -1. Phrase
// text passes through untranslated, and phrase prompts reach only the log, by number.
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
KYRU_SEAM void LANG_resetLanguage() { KYRU_SEAM_ONCE("LANG_resetLanguage"); }
KYRU_SEAM int LANG_loadDictionary(int) { return -1; }
KYRU_SEAM void LANG_loadDefaultCharts() {}
KYRU_SEAM int LANG_loadKeypadCharts() { return -1; }
KYRU_SEAM void GUI_sendPhrasePrompt(int phrase) { kyru_syslog(LOG_DEBUG, "phrase prompt %d", phrase); }
KYRU_SEAM void GUI_putPhrasePrompt(int phrase) { kyru_syslog(LOG_DEBUG, "phrase prompt %d", phrase); }
KYRU_SEAM void GUI_lookupPhrase(const char *text, char *out, int size) { kyru_copy(out, size_t(size), text); }
KYRU_SEAM const uint16_t *DRAW_layerFrame(const LayerSurface *) { return nullptr; }
// The width is ignored and the text left whole; the result is its byte count, not pixels, so "abc"
// gives 3 for any width.
KYRU_SEAM int DRAW_cutToWidth(char *text, int) { return text ? int(strlen(text)) : 0; }
KYRU_SEAM PixelMap *IMG_loadImage(const char *)
{
    KYRU_SEAM_ONCE("IMG_loadImage");
    return nullptr;
}
