/*
 * The engine's registrations with the markup and the drawing code below it.
 */
#include "gui/engine/lower_layers.h"

#include "gui/engine/card_page.h"
#include "gui/engine/compiled_deck.h"
#include "gui/engine/engine.h"
#include "gui/engine/prompt_stack.h"
#include "gui/engine/regions.h"
#include "gui/engine/softkeys.h"
#include "gui/markup/deck_store.h"
#include "gui/markup/element_types.h"
#include "gui/markup/markup_hooks.h"
#include "gui/render/image_cache.h"
#include "gui/render/layers.h"
#include "gui/render/painters.h"

namespace {

/* Painting must not post a redraw, or every repaint would ask for the next: the mark only. */
void markPromptDirty() { GUI_region(REGION_PROMPT)->dirty = 1; }

// The layers below get an AppRef instead of the record's address; appParameters turns such a
// reference back into the record.
AppRef currentApp() { return GUI_appRef(GUI_currentApp()); }

// Looks at the first character only, so GUI_repeatAction must return a string, never null.
int deleteRepeating() { return GUI_repeatAction()[0] != '\0'; }

// The owner is whichever application is current at the moment of the call; the caller cannot name
// another.
void claimRegion(int n) { GUI_setRegionOwner(n, GUI_currentApp()); }

// A reference that no longer leads to a record gives null. Otherwise the caller gets the
// application's own list, not a copy, so changes to it are seen by the application.
RequestList *appParameters(AppRef ref)
{
    AppRecord *app = GUI_appOf(ref);
    return app ? app->parameters : nullptr;
}

/* A picture of the card body arrived in part or whole. */
void redrawBody() { GUI_invalidateRegion(REGION_BODY); }

// Region numbers pass through the hooks untranslated, so both sides must count the same regions.
// Adding one on a single side stops the build, but a different order would go unnoticed here.
static_assert(int(REGION_COUNT) == int(GUI_REGION_COUNT));

void connectMarkup()
{
    // Empty braces make each hook null until it is assigned, so a field added to the record later
    // starts as null, not as garbage.
    MarkupEngineHooks markup{};
    markup.region = GUI_region;
    markup.resetRegion = GUI_resetRegion;
    markup.markRegionChanged = GUI_markRegionChanged;
    markup.invalidateRegion = GUI_invalidateRegion;
    markup.claimRegion = claimRegion;
    markup.currentApp = currentApp;
    markup.appParameters = appParameters;
    markup.keyBindings = GUI_keyBindings;
    markup.keySlotByName = GUI_keySlotByName;
    markup.addMoreSoftkeys = GUI_addMoreSoftkeys;
    markup.putPromptKind0 = GUI_putPromptKind0;
    markup.putPromptKind4 = GUI_putPromptKind4;
    markup.putPromptMessage = GUI_putPromptMessage;
    markup.requestTick = GUI_requestTick;
    markup.cancelTick = GUI_cancelTick;
    markup.addRequestListener = GUI_addRequestListener;
    markup.removeRequestListener = GUI_removeRequestListener;
    MKP_registerEngineHooks(markup);
}

} // namespace

// Each record is filled completely before its registration call; a new hook has to be assigned
// above that call to be part of what is handed over.
void GUI_connectLowerLayers()
{
    MKP_setCompiledDeck(CompiledDeck);
    connectMarkup();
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
    // The listener takes no argument and cannot tell which picture the bytes belong to, so the
    // whole body region is marked for redraw.
    IMG_setFetchDataListener(redrawBody);
}
