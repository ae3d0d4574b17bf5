/*
 * What the drawing code calls in the modules around it: the named colour table of the markup, the
 * inline element types, the card page and the engine's redraw marking. Their modules declare them;
 * this header gathers them and names the two colour rows the markup has no constant for.
 */
#pragma once
#include <cstdint>

#include "gui/engine/regions.h"
#include "gui/markup/colours.h"
#include "gui/markup/element_types.h"

enum { COLOUR_BLUE = 2, COLOUR_LINESEPARATOR = 17 };

/* Marks a screen region for redraw (the engine's; regions 0 and 2 go together). */
void GUI_invalidateRegion(int n);
