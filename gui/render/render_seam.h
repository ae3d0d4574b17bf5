/*
 * Calls of the spine into layers and fonts, whose modules declare them once they land
 * (render_seam.cpp stands in until then). The language and its code page have their own header.
 */
#pragma once
#include "gui/render/lang.h"

struct LayerSurface;
void DRAW_initLayers();
void DRAW_composeLayers();
LayerSurface *DRAW_getLayer(int n);
void T2K_Init();
int FONT_loadFont(const char *path);
/* Translates text into out (size bytes, terminated). */
