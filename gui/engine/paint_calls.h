/*
 * The region painters the screen regions hand their paint operation to (the render area's module
 * declares them once it lands; paint_calls_seam.cpp stands in until then).
 */
#pragma once

struct ScreenRegion;

void GUI_paintStatus(ScreenRegion *region);
void GUI_paintBody(ScreenRegion *region);
void GUI_paintSoftkeys(ScreenRegion *region);
/* The prompt line, inside the prompt region's paint pass. */
void GUI_paintPromptLine(ScreenRegion *region);
