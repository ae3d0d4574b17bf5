/*
 * The engine's registrations with the drawing code below it.
 */
#include "gui/engine/render_hooks.h"

#include "gui/engine/engine.h"
#include "gui/engine/prompt_stack.h"
#include "gui/engine/regions.h"
#include "gui/markup/element_types.h"
#include "gui/render/image_cache.h"
#include "gui/render/layers.h"
#include "gui/render/painters.h"

namespace {

/* Painting must not post a redraw, or every repaint would ask for the next: the mark only. */
void markPromptDirty() { GUI_engine.regions[REGION_PROMPT].dirty = 1; }

AppRef currentApp() { return GUI_appRef(GUI_engine.current); }

int deleteRepeating() { return GUI_engine.repeatText[0] != '\0'; }

/* A picture of the card body arrived in part or whole. */
void redrawBody() { GUI_invalidateRegion(REGION_BODY); }

} // namespace

void GUI_connectRender()
{
    RegionPaintHooks paint{};
    paint.beginPaint = WDG_beginPaint;
    paint.endPaint = WDG_endPaint;
    paint.markPromptDirty = markPromptDirty;
    paint.topPrompt = GUI_topPrompt;
    paint.topPromptText = GUI_topPromptText;
    paint.currentApp = currentApp;
    paint.deleteRepeating = deleteRepeating;
    paint.isDeleteSoftkey = GUI_isDeleteSoftkey;
    paint.tallItemScroll = GUI_tallItemScroll;
    DRAW_setRegionPaintHooks(paint);
    DRAW_setInlineElementHooks(InlineElementHooks{WDG_inlineWidth, WDG_registerInstance});
    IMG_setFetchDataListener(redrawBody);
}
