/*
 * The five screen regions: their records, their operation tables and the small regions' own work.
 * The status and title region counts the card timer down and flashes the home screen's navigation
 * highlights; the label region paints the five small labels at the top right; the prompt line runs
 * a paint pass around its painter. The body and the soft keys have modules of their own.
 *
 * The regions are created once by the engine start (GUI_initRegion) and live for the process; their
 * content lives until the next card resets it. GUI thread only.
 */
#include "gui/base/key_codes.h"
#include "gui/engine/engine.h"
#include "gui/engine/engine_hooks.h"
#include "gui/engine/engine_private.h"
#include "gui/engine/regions.h"
#include "gui/render/colours.h"
#include "gui/markup/element_types.h"
#include "gui/render/image_cache.h"
#include "gui/render/layers.h"
#include "gui/render/painters.h"
#include "gui/base/gui_post.h"
#include "kyru/callctl.h"
#include "platform/clock.h"
#include "platform/field.h"

#include <cstring>
#include <unistd.h>

namespace {

enum { FLASH_MILLISECONDS = 300, FLASH_Y = 43, LABEL_ROW_PIXELS = 11, LABEL_RIGHT = DRAW_SCREEN_WIDTH,
       LABEL_TEXT_GAP = 3 };
constexpr int LABEL_BACK = COLOUR_MENUTEXT;
constexpr int LABEL_TEXT = COLOUR_WHITE;
constexpr int LABEL_EDGE = COLOUR_WHITE;

/* What the regions keep beside the records they show. */
struct RegionRecords {
    PromptLinePage prompt;
    // Null means the real sleep of sleepMilliseconds; GUI_setFlashSleep puts another function in
    // its place.
    void (*flashSleep)(int milliseconds);
};
RegionRecords records;

// These fill the slots of regions that have no work of that sort, so no entry of the table below
// is null.
void noReset(ScreenRegion *) {}
void noPrepare(ScreenRegion *) {}
int noKey(ScreenRegion *, int, uintptr_t) { return 0; }

// GUI_initRegion picks a row by region number, so the rows must stay in the order status, soft
// keys, labels, body, prompt line. The columns are reset, prepare, paint and key.
const ScreenRegionOps kRegionOps[GUI_REGION_COUNT] = {
    {GUI_statusReset, GUI_statusPrepare, GUI_paintStatus, GUI_statusOnKey},
    {GUI_softkeyReset, noPrepare, GUI_paintSoftkeys, GUI_softkeyOnKey},
    {noReset, noPrepare, GUI_labelsPaint, noKey},
    {GUI_bodyReset, GUI_bodyPrepare, GUI_paintBody, GUI_bodyOnMessage},
    {GUI_promptReset, noPrepare, GUI_promptPaint, noKey},
};

// Widening to 64 bits before the multiplication keeps a long wait from overflowing int. 300
// milliseconds go to the clock module as 300000 microseconds, and its answer is the time slept.
void sleepMilliseconds(int milliseconds) { usleep(useconds_t(kyru_clock_real_usec(int64_t(milliseconds) * 1000))); }

// A body layer that does not exist counts as hidden.
bool bodyHidden()
{
    LayerSurface *layer = DRAW_getLayer(LAYER_BODY);
    return !layer || !DRAW_layerShown(layer);
}

bool homeLineFlagsBothSet()
{
    const int both = HOME_LINE_FLAG_FIRST | HOME_LINE_FLAG_SECOND;
    // Comparing with the full mask demands both bits; a plain non-zero test would accept either
    // one alone.
    return (GUI_homeLineRecord()->lineFlags & both) == both;
}

/* The highlight of a navigation key over the home screen, or null. */
const char *highlightPicture(int key)
{
    // Up and down have a picture whatever the registration; left, right and select give null while
    // unregistered, and then GUI_flashHighlight shows nothing and does not wait.
    bool registered = SIG3_getRegisterOk() != 0;
    switch (key) {
    case KEY_UP: return "highlight_directory.png";
    case KEY_DOWN: return "highlight_settings.png";
    case KEY_LEFT: return registered ? "highlight_globe.png" : nullptr;
    case KEY_RIGHT: return registered ? (homeLineFlagsBothSet() ? "highlight_phone.png" : "highlight_lines.png") : nullptr;
    case KEY_SELECT: return registered ? "highlight_help.png" : nullptr;
    }
    return nullptr;
}

void countCardTimerDown()
{
    CardTimer &timer = *GUI_cardTimer();
    // Zero means stopped. A timer set to 3 goes to 2, then 1, and the third tick reaches 0 and
    // runs the action; later ticks end at the first test, so it fires once.
    if (timer.secondsLeft == 0 || --timer.secondsLeft != 0)
        return;
    // The action goes to the application that owns the timer, which need not be the current one.
    // Without an action the timer just runs out.
    if (!STR_isEmpty(&timer.action))
        GUI_postForOwner(timer.owner, STR_text(&timer.action), nullptr, nullptr, nullptr);
}

void paintLabel(LayerSurface *layer, int row, const CardItem *item)
{
    const char *text = STR_text(&item->label);
    int width = DRAW_textWidth(text, 0);
    // The text is drawn from left + 2, so with a gap of 3 one free pixel column remains to its
    // right. A label too wide for the screen starts at column 0.
    int left = LABEL_RIGHT - LABEL_TEXT_GAP - width;
    if (left < 0)
        left = 0;
    int top = LABEL_ROW_PIXELS * row + 1;
    int bottom = LABEL_ROW_PIXELS * row + LABEL_ROW_PIXELS;
    DrawRect box = {left, top, LABEL_RIGHT, bottom + 1};
    // The fill comes first because text and edges are drawn over it; later it would wipe them out.
    DRAW_fillRect(LABEL_BACK, &box, layer);
    /* The text painter puts the baseline 4 pixels above a 20-pixel row's bottom. */
    int textTop = bottom - (DRAW_getLayout().rowHeight - 4) + 1;
    DRAW_drawTextAt(text, int(strlen(text)), LABEL_TEXT, LABEL_BACK, left + 2, textTop, layer);
    DRAW_hLine(LABEL_EDGE, left, top, LABEL_RIGHT - 1, layer);
    DRAW_hLine(LABEL_EDGE, left, bottom, LABEL_RIGHT - 1, layer);
    DRAW_vLine(LABEL_EDGE, left, top, bottom, layer);
}

} // namespace

/* ---- records ---- */

KeyBinding **GUI_keyBindings() { return GUI_engine.keyBindings; }

ScreenRegion *GUI_region(int n) { return n >= 0 && n < GUI_REGION_COUNT ? &GUI_engine.regions[n] : nullptr; }

// A region whose operations are not set yet is skipped, as is a number out of range.
void GUI_resetRegion(int n)
{
    ScreenRegion *region = GUI_region(n);
    if (region && region->ops && region->ops->reset)
        region->ops->reset(region);
}

void GUI_markRegionChanged(int n)
{
    if (ScreenRegion *region = GUI_region(n))
        region->changed = 1;
}

void GUI_setRegionOwner(int n, AppRecord *owner)
{
    if (ScreenRegion *region = GUI_region(n))
        region->owner = owner;
}

// Links the record to its operations and to a page that already exists; it allocates nothing
// itself. Numbers out of range and a null record are ignored.
void GUI_initRegion(int n, ScreenRegion *region)
{
    if (!region || n < 0 || n >= GUI_REGION_COUNT)
        return;
    region->ops = &kRegionOps[n];
    switch (n) {
    case REGION_STATUS:
        region->data = GUI_statusPage();
        GUI_statusPage()->page.lines = GUI_statusPage()->lineStore;
        GUI_statusPage()->page.lineCapacity = CARD_STATUS_LINES;
        GUI_statusPage()->page.firstLineItemLine = CARD_NO_LINE_ITEM;
        GUI_statusPage()->page.firstLineItemIndex = CARD_NO_LINE_ITEM;
        /* The card timer, call timers and dates count seconds. */
        GUI_requestTick(GUI_MSG_TICK_1S);
        // GUI_statusOnKey counts the card timer down on this tick, so without the request the
        // timer would stand still.
        break;
    case REGION_SOFTKEYS:
        region->data = GUI_softkeyPage();
        break;
    case REGION_LABELS:
        region->data = GUI_labelPage();
        break;
    case REGION_BODY:
        region->data = GUI_bodyPage();
        GUI_bodyPage()->firstLineItemLine = CARD_NO_LINE_ITEM;
        GUI_bodyPage()->firstLineItemIndex = CARD_NO_LINE_ITEM;
        GUI_addRequestListener(GUI_onCardRequest);
        break;
    case REGION_PROMPT:
        region->data = &records.prompt;
        break;
    }
}

/* ---- status and title ---- */

void GUI_statusReset(ScreenRegion *region)
{
    if (region)
        region->fresh = 1;
    CardPage &page = GUI_statusPage()->page;
    page.flags = 0;
    // The clear runs while the line count and line store still describe the old card. Zeroing them
    // first would leave it nothing to find the old lines by.
    GUI_clearCardPage(region);
    page.lineCount = 0;
    page.topLine = 0;
    page.firstLineItemLine = CARD_NO_LINE_ITEM;
    page.firstLineItemIndex = CARD_NO_LINE_ITEM;
    memset(GUI_statusPage()->lineStore, 0, sizeof GUI_statusPage()->lineStore);
}

void GUI_statusPrepare(ScreenRegion *region)
{
    if (region)
        region->fresh = 0;
}

// Answers 0 in every case, even after a flash, just as noKey does for the regions without key
// work.
int GUI_statusOnKey(ScreenRegion *, int value, uintptr_t)
{
    if (value == GUI_MSG_TICK_1S)
        countCardTimerDown();
    else if (value == KEY_UP || value == KEY_DOWN || value == KEY_LEFT || value == KEY_RIGHT || value == KEY_SELECT)
        GUI_flashHighlight(value);
    return 0;
}

void GUI_setFlashSleep(void (*sleeper)(int milliseconds)) { records.flashSleep = sleeper; }

void GUI_flashHighlight(int key)
{
    // The highlight belongs to the bare home screen, so nothing flashes while another application
    // is in front or the body layer is shown.
    if (!GUI_isHomeInFront() || !bodyHidden())
        return;
    const char *picture = highlightPicture(key);
    LayerSurface *layer = DRAW_getLayer(LAYER_TOP);
    if (!picture || !layer)
        return;
    const PixelMap *map = BMP_GetImageMapByURL(picture);
    if (map && map->rows && map->columns)
        DRAW_blitImage(0, FLASH_Y, IMG_pixels(map), map->rows, map->columns, map->bytesPerRow, layer, map->alpha);
    // Composing before the wait brings the highlight to the screen; otherwise the pause would pass
    // with nothing to see.
    DRAW_composeLayers();
    const EngineRuntimeHooks &runtime = GUI_runtimeHooks();
    // The wait holds up the GUI thread itself, so the block must be lifted right after it on the
    // same path. An early return between the two calls would leave keys blocked.
    runtime.setKeyBlocked(true);
    (records.flashSleep ? records.flashSleep : sleepMilliseconds)(FLASH_MILLISECONDS);
    runtime.setKeyBlocked(false);
    // The status region's repaint ends the flash; nothing here takes the picture off the layer.
    GUI_invalidateRegion(REGION_STATUS);
}

/* ---- labels ---- */

void GUI_labelsPaint(ScreenRegion *)
{
    LayerSurface *layer = DRAW_getLayer(LAYER_TOP);
    if (!layer)
        return;
    const LabelPage &labels = *GUI_labelPage();
    for (int row = 0; row < LABEL_ROWS; row++) {
        // firstRow shifts the window over the items. With firstRow 1, row 0 shows item 1 and the
        // last row finds no item and stays unpainted. Empty labels leave their row blank; later
        // ones do not move up.
        int index = labels.firstRow + row;
        const CardItem *item = index < LABEL_ROWS ? labels.items[index] : nullptr;
        if (item && !STR_isEmpty(&item->label))
            paintLabel(layer, row, item);
    }
}

/* ---- prompt line ---- */

void GUI_promptReset(ScreenRegion *region)
{
    if (region)
        WDG_freeInstances(region);
    // Wiping the record also sets shown back to 0, until the next GUI_promptPaint.
    records.prompt = PromptLinePage{};
}

void GUI_promptPaint(ScreenRegion *region)
{
    // Begin and end must enclose the painter as a pair on the same region, so an early exit
    // between them would leave the pass open.
    WDG_beginPaint(region);
    GUI_paintPromptLine();
    WDG_endPaint(region);
    records.prompt.shown = 1;
}
