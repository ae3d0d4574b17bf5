/*
 * Calls of the spine into layers, fonts, phrases and code pages, whose modules declare them once
 * they land (render_seam.cpp stands in until then).
 */
#pragma once

struct LayerSurface;
void DRAW_initLayers();
void DRAW_composeLayers();
LayerSurface *DRAW_getLayer(int n);
void T2K_Init();
int FONT_loadFont(const char *path);
void LANG_resetLanguage();
int LANG_loadDictionary(int english);
int LANG_loadKeypadCharts();
void GUI_sendPhrasePrompt(int phrase);
void GUI_putPhrasePrompt(int phrase);
/* Translates text into out (size bytes, terminated). */
