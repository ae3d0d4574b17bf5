/*
 * Calls of the spine into layers, fonts, phrases and code pages, whose modules declare them once
 * they land (render_seam.cpp stands in until then).
 */
#pragma once
#include <cstdint>

struct LayerSurface;
void DRAW_initLayers();
void DRAW_composeLayers();
LayerSurface *DRAW_getLayer(int n);
void T2K_Init();
int FONT_loadFont(const char *path);
void LANG_resetLanguage();
int LANG_loadDictionary(int english);
void LANG_loadDefaultCharts();
int LANG_loadKeypadCharts();
void GUI_sendPhrasePrompt(int phrase);
void GUI_putPhrasePrompt(int phrase);
/* Translates text into out (size bytes, terminated). */
void GUI_lookupPhrase(const char *text, char *out, int size);
/* The screen layer's pixels as a frame (null when there is none). */
const uint16_t *DRAW_layerFrame(const LayerSurface *layer);
/* Cuts text in place to what fits in width pixels; returns its new length. */
int DRAW_cutToWidth(char *text, int width);

/* A decoded picture: rows, columns, bytes per row, alignment, alpha flag, then the pixels (RGB565
 * little-endian, with an alpha byte behind each pixel when the flag is set). */
struct PixelMap {
    uint16_t rows;
    uint16_t columns;
    uint16_t bytesPerRow;
    uint16_t alignment;
    int32_t alphaFlag;
    uint8_t pixels[];
};
static_assert(sizeof(PixelMap) == 12, "pixels start at byte 12");
/* The picture from the graphics folder (a path holding "/var/tmp" as it stands); an empty map
 * when it cannot be decoded. Freed with free(). */
PixelMap *IMG_loadImage(const char *name);
