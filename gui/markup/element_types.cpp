/*
 * Element types and their instances. The text painter registers an instance for every element
 * escape it paints; an instance of the same type, id and sub from the previous pass is moved over
 * instead of made anew, so clocks and animations keep their state across repaints. After the pass
 * every instance draws itself; between paints the instances see every GUI message, and those that
 * changed (a second of a call timer, a frame of an animation, a blink of a cursor) draw only
 * themselves and have the layers composed.
 *
 * Also the call-timer table, the blinking-text registry, the built-in spacer icons, the date
 * registry with its formatting, and what the regions publish of their items in the GUI block.
 * GUI thread only.
 */
#include "gui/markup/element_types.h"

#include "gui/markup/markup_hooks.h"
#include "gui/render/colours.h"
#include "gui/markup/input_field.h"
#include "gui/render/font.h"
#include "gui/render/image_cache.h"
#include "gui/render/layers.h"
#include "gui/base/gui_post.h"
#include "kyru/guivar.h"
#include "kyru/shstruct.h"
#include "platform/log.h"

#include <cctype>
#include <strings.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// NUMBER_GAP and NUMBER_GAP_WIDE are how far an item's label stands right of its number; the wide
// one serves numbers from 100 on. SLICE_ROWS equals the text row height because a picture cut into
// slices takes one text row for each slice.
enum {
    ROW_PIXELS = DRAW_ROW_HEIGHT,
    BODY_TOP = DRAW_BODY_TOP,
    SLICE_ROWS = DRAW_ROW_HEIGHT,
    SLICE_LIMIT_Y = DRAW_SOFTKEYS_TOP,
    SCREEN_WIDTH = DRAW_SCREEN_WIDTH,
    NUMBER_GAP = 19,
    NUMBER_GAP_WIDE = 23,
    FRAME_EXTRA = 2,
    TIMER_FONT_SLOT = 0,
    DATE_FONT_SLOT = 2,
    PUBLISH_SELECTION_OFFSET = KYRU_GGUI_INPUT_MODE,
    PUBLISH_TEXT_OFFSET = KYRU_GGUI_BODY_TEXT
};

/* Animation state of an image instance. */
struct ImageState {
    // For blinking registry text this is a flag: 1 shows the text, 0 hides it. For animated
    // pictures it is the index of the frame on show, counted from 0.
    int frame;
    // Ticks of 100 ms counted since the last change of frame; set back to 0 at each change.
    int tenths;
    uint8_t *saved; /* the background under an animated picture with alpha */
    // The size `saved` was made for, at two bytes a pixel; putting the background back relies on
    // these and not on the map's present size.
    int savedRows, savedColumns;
};

/* Module state. */
struct Widgets {
    // Set from WDG_beginPaint to WDG_endPaint. While both this and itemLine are null,
    // WDG_registerInstance ignores the escapes it is given.
    ScreenRegion *painting;
    ScreenRegion *itemLine; /* the region whose item line draws its label (drawLabelLine) */
    RequestList *dates; /* the date registry: key and value are the record */
    int publishedSelection; /* -1: nothing written yet */
    // The last text written with success. textPublished tells "nothing written yet" from an empty
    // text that was written, so a first empty text still goes out.
    std::string publishedText;
    bool textPublished;
    // A row is free when its name is empty. Instances refer to a row by its index, so rows must
    // not be moved.
    CallTimerRow callTimers[CALL_TIMER_ROWS];
    ImageRegistryEntry imageRegistry[IMAGE_REGISTRY_ENTRIES];
};
Widgets widgets = {nullptr, nullptr, nullptr, -1, {}, false, {}, {}};

// Returns a reference to the region's own field, so that callers can change the head of the list
// in place, or take its address to walk the links.
ElementInstance *&currentList(ScreenRegion *region) { return reinterpret_cast<ElementInstance *&>(region->instances); }
ElementInstance *&previousList(ScreenRegion *region)
{
    return reinterpret_cast<ElementInstance *&>(region->previousInstances);
}

// The type needs no check here: WDG_registerInstance admits an escape code only inside the table's
// range before it stores the type.
const ElementTypeOps &opsOf(const ElementInstance *instance) { return ElementTypeTable[instance->type]; }

/* Selects a font slot for a while and puts the previous one back. */
struct FontSlotScope {
    int previous;
    explicit FontSlotScope(int slot) : previous(FONT_currentSlotIndex()) { FONT_selectSlot(slot); }
    ~FontSlotScope() { FONT_selectSlot(previous); }
};

int pictureWidth(const char *name)
{
    // A picture that is not found counts as 0 wide, so the layout keeps no room for it.
    const PixelMap *map = BMP_GetImageMapByURL(name);
    return map ? map->columns : 0;
}

/* A picture of the cache drawn whole at (x, y) of a layer. */
void drawPicture(const char *name, int x, int y, LayerSurface *layer)
{
    const PixelMap *map = BMP_GetImageMapByURL(name);
    if (map && map->rows && map->columns)
        DRAW_blitImage(x, y, IMG_pixels(map), map->rows, map->columns, map->bytesPerRow, layer, map->alpha);
}

/* A fetched picture is one bit a pixel in rows of columns x 3 bytes, a set bit dark. */
bool isOneBitMap(const PixelMap *map) { return !map->alpha && map->bytesPerRow == map->columns * 3u; }

/* Rows [first, first + rows) and columns [column, column + columns) of a map at (x, y). */
void drawMapPart(const PixelMap *map, int first, int rows, int column, int columns, int x, int y, LayerSurface *layer)
{
    // A part that reaches outside the map is dropped whole, not clipped. Callers therefore work
    // out beforehand how many rows or columns are left, as sliceDraw does for the last slice.
    if (!map || rows <= 0 || columns <= 0 || first < 0 || first + rows > map->rows || column < 0 ||
        column + columns > map->columns)
        return;
    const uint8_t *pixels = IMG_pixels(map) + size_t(first) * map->bytesPerRow;
    if (!isOneBitMap(map)) {
        // Pixels with alpha take three bytes and plain ones two; this is needed to find the first
        // byte of the wanted column.
        int bytes = map->alpha ? 3 : 2;
        DRAW_blitImage(x, y, pixels + size_t(column) * bytes, rows, columns, map->bytesPerRow, layer, map->alpha);
        return;
    }
    // One-bit pictures are expanded a row at a time into this buffer of 16-bit pixels and each row
    // is drawn as a picture one row high, so no full-size copy is needed.
    std::string row(size_t(columns) * 2, '\0');
    uint16_t dark = DRAW_colourRgb565(COLOUR_BLACK), light = DRAW_colourRgb565(COLOUR_WHITE);
    for (int r = 0; r < rows; r++) {
        const uint8_t *bits = pixels + size_t(r) * map->bytesPerRow;
        for (int c = 0; c < columns; c++) {
            // The leftmost pixel is the highest bit of a byte: column 10 is in byte 1 under the
            // mask 0x80 >> 2, that is 0x20.
            int bit = column + c;
            uint16_t colour = (bits[bit / 8] & (0x80 >> (bit % 8))) ? dark : light;
            // The low byte goes first, the order the blit gets its two-byte pixels in here.
            row[size_t(c) * 2] = char(colour & 0xFF);
            row[size_t(c) * 2 + 1] = char(colour >> 8);
        }
        DRAW_blitImage(x, y + r, reinterpret_cast<const uint8_t *>(row.data()), 1, columns, columns * 2, layer, 0);
    }
}

/* ---- argument checks (escape arguments come from display text) ---- */

CardItem *pageItem(const ScreenRegion *region, int index)
{
    // The index may come straight from display text, so it is checked against both the page's
    // count and the size of the item array. Callers get null for an index without an item.
    CardPage *page = region ? WDG_pageOfRegion(region) : nullptr;
    if (!page || index < 0 || index >= page->count || index >= CARD_MAX_ITEMS)
        return nullptr;
    return page->items[index];
}

// Checks the arguments that are used as an index without a further look, and expects them masked
// already. Types that pass unchecked cope by themselves: a call timer falls back to row 0, a
// slider limits its value, and pictures and dates are looked up by id and may be missing.
bool argumentsValid(int type, int id, int sub, const ScreenRegion *region)
{
    switch (type) {
    case ELEMENT_IMAGE:
        if (sub == IMAGE_SUB_REGISTRY)
            return id < IMAGE_REGISTRY_ENTRIES;
        if (sub == IMAGE_SUB_BUILTIN)
            return id < BUILTIN_ICON_COUNT;
        return true;
    case ELEMENT_MENU_ITEM:
    case ELEMENT_INPUT:
        return pageItem(region, id) != nullptr;
    default:
        return true;
    }
}

/* The id and sub of an escape as the types use them. */
void maskArguments(int code, int &id, int &sub)
{
    // A zero byte would end the display text, so small numbers are sent with the top bit set and
    // it is dropped here: 0x83 means 3 and 0x80 means 0. Ids of cached pictures and of slices use
    // all eight bits and must keep the top one. The test reads sub before it is masked.
    bool imageById = code == ELEMENT_ESCAPE_BASE + ELEMENT_IMAGE && sub >= IMAGE_SUB_CACHED;
    if (code != ELEMENT_ESCAPE_BASE + ELEMENT_IMAGE_SLICE && !imageById)
        id &= 0x7F;
    else
        id &= 0xFF;
    if (code == ELEMENT_ESCAPE_BASE || code == ELEMENT_ESCAPE_BASE + ELEMENT_IMAGE)
        sub &= 0xFF;
    else
        sub &= 0x7F;
}

/* ---- call timer (type 1) ---- */

int timerSlot(const ElementInstance *instance) { return int(reinterpret_cast<intptr_t>(instance->state)); }

// The state pointer holds the row number itself, not an address, so there is nothing to free. An
// id beyond the table uses row 0.
void timerCreate(ElementInstance *instance)
{
    int slot = instance->id >= CALL_TIMER_ROWS ? 0 : instance->id;
    instance->state = reinterpret_cast<void *>(intptr_t(slot));
}

void timerDraw(ElementInstance *instance)
{
    CallTimerRow &row = widgets.callTimers[timerSlot(instance)];
    drawPicture("timerbkgnd.png", instance->x, instance->y, instance->layer);
    long now = GUI_now();
    // A start time in the future, as after the clock was set back, is moved to now in the table
    // itself, so the timer counts on from zero instead of standing still until the clock catches
    // up.
    if (now < row.start)
        row.start = int32_t(now);
    char text[16];
    WDG_callTimerText(now - row.start, text, sizeof text);
    FontSlotScope font(TIMER_FONT_SLOT);
    DRAW_drawTextAt(text, int(strlen(text)), instance->textRow, instance->backRow, instance->x, instance->y - 2,
                    instance->layer);
}

int timerEvent(ElementInstance *instance, int code, uintptr_t)
{
    // Returning 1 has WDG_onMessage compose the layers after its walk; the handler must not do it
    // itself, or several timers would compose several times.
    if (code != GUI_MSG_TICK_1S)
        return 0;
    timerDraw(instance);
    return 1;
}

// Clears the row, which frees its name for another timer. A repaint does not come here, because
// the instance is moved over to the new pass; only freeing a region's instances ends the timer.
void timerDestroy(ElementInstance *instance)
{
    CallTimerRow &row = widgets.callTimers[timerSlot(instance)];
    memset(&row, 0, sizeof row);
}

int timerWidth(int, int) { return pictureWidth("timerbkgnd.png"); }

/* ---- image (type 2) ---- */

ImageState *imageState(const ElementInstance *instance) { return static_cast<ImageState *>(instance->state); }

// Without memory the state stays null and the other image functions allow for it: registry text is
// drawn but does not blink, and a cached picture is not drawn.
void imageCreate(ElementInstance *instance)
{
    auto *state = static_cast<ImageState *>(calloc(1, sizeof(ImageState)));
    if (state)
        state->frame = instance->sub == IMAGE_SUB_REGISTRY ? 1 : 0;
    instance->state = state;
    // This use comes on top of the one WDG_registryEntry counted when it took the entry;
    // imageDestroy relies on that extra one.
    if (instance->sub == IMAGE_SUB_REGISTRY)
        widgets.imageRegistry[instance->id].uses++;
}

// For cached pictures, sub packs the number of frames and the delay as frames x 8 + tenths of a
// second. A sub of 35 means 4 frames (35 / 8) with 3 tenths each (35 % 8). Anything below 16 is a
// single frame.
int frameCount(int sub) { return sub / 8 > 0 ? sub / 8 : 1; }

/* The row offset of a picture in the body whose height is not a whole number of rows. */
int bodyRowOffset(const ElementInstance *instance, int rows)
{
    // Pictures outside the body keep their place. In the body, half of what is missing to a whole
    // row goes above the picture: were rows 20 pixels high, a picture of 30 rows would move down
    // by (20 - 10) / 2 = 5.
    if (instance->layer != DRAW_getLayer(LAYER_BODY) || rows % ROW_PIXELS == 0)
        return 0;
    return (ROW_PIXELS - rows % ROW_PIXELS) / 2;
}

void drawRegistryText(ElementInstance *instance, const ImageState *state)
{
    const ImageRegistryEntry &entry = widgets.imageRegistry[instance->id];
    // The hidden half of a blink draws the text in the background colour. Without a state the text
    // is simply shown.
    int colour = state && state->frame == 0 ? instance->backRow : instance->textRow;
    int width = DRAW_textWidth(entry.text, 0);
    DrawRect cell = {instance->x, instance->y, instance->x + width, instance->y + ROW_PIXELS};
    // The cell is cleared first, since text painted again over itself gets darker edges.
    DRAW_fillRect(instance->backRow, &cell, instance->layer);
    DRAW_drawTextAt(entry.text, int(strlen(entry.text)), colour, instance->backRow, instance->x, instance->y,
                    instance->layer);
}

/* The current frame of a cached picture; with restore, the saved background goes back first. */
void drawImageFrame(ElementInstance *instance, bool restore)
{
    ImageState *state = imageState(instance);
    const PixelMap *map = IMG_pixelMapById(instance->id);
    if (!state || !map || !map->rows || !map->columns)
        return;
    int frames = frameCount(instance->sub);
    // Frames lie side by side in one picture: 120 columns with 4 frames give 30 a frame, and frame
    // 2 starts at column 60.
    int width = map->columns / frames;
    int y = instance->y + bodyRowOffset(instance, map->rows);
    // Only an animated picture with alpha needs its background kept: the former frame would
    // otherwise show through the transparent parts of the next.
    bool animatedAlpha = instance->sub >= 16 && map->alpha;
    if (animatedAlpha) {
        if (restore && state->saved) {
            DRAW_blitImage(instance->x, y, state->saved, state->savedRows, state->savedColumns, state->savedColumns * 2,
                           instance->layer, 0);
        } else if (!state->saved) {
            // Taken once, before the first frame covers the layer. If the allocation fails the
            // frames are still drawn, just without the background being put back.
            state->saved = static_cast<uint8_t *>(calloc(size_t(map->rows) * width, 2));
            if (state->saved) {
                state->savedRows = map->rows;
                state->savedColumns = width;
                DRAW_saveRect(instance->x, y, state->saved, map->rows, width, instance->layer);
            }
        }
    }
    drawMapPart(map, 0, map->rows, (state->frame % frames) * width, width, instance->x, y, instance->layer);
}

void imageDraw(ElementInstance *instance)
{
    ImageState *state = imageState(instance);
    if (state) {
        free(state->saved); /* the layer was painted again: what lay under the picture is gone */
        state->saved = nullptr;
    }
    switch (instance->sub) {
    case IMAGE_SUB_REGISTRY:
        drawRegistryText(instance, state);
        return;
    case IMAGE_SUB_BUILTIN: {
        const BuiltinIcon &icon = BuiltinIcons[instance->id];
        DRAW_blitBitmap(instance->x, instance->y, instance->textRow, instance->backRow, icon.rows, icon.bitmap,
                        icon.width, 2, instance->layer);
        return;
    }
    }
    // Any other sub below IMAGE_SUB_CACHED draws nothing.
    if (instance->sub >= IMAGE_SUB_CACHED)
        drawImageFrame(instance, false);
}

int imageEvent(ElementInstance *instance, int code, uintptr_t)
{
    ImageState *state = imageState(instance);
    if (code != GUI_MSG_TICK_100MS || !state)
        return 0;
    if (instance->sub == IMAGE_SUB_REGISTRY) {
        int period = widgets.imageRegistry[instance->id].period;
        // The period is in tenths of a second, so a period of 5 switches between shown and hidden
        // every half second. A period of 0 or less never blinks, and the count is then left alone.
        if (period <= 0 || ++state->tenths < period)
            return 0;
        state->tenths = 0;
        state->frame = !state->frame;
        drawRegistryText(instance, state);
        return 1;
    }
    int frames = 0, delay = 0;
    if (instance->sub >= 16) {
        frames = frameCount(instance->sub);
        delay = instance->sub % 8;
    } else if (instance->sub == IMAGE_SUB_BUILTIN) {
        frames = BuiltinIcons[instance->id].frames;
        delay = BuiltinIcons[instance->id].delay;
    }
    if (frames < 2)
        return 0;
    // A delay of 0 is taken as 1, which changes the frame at every tick.
    if (++state->tenths < (delay > 0 ? delay : 1))
        return 0;
    state->tenths = 0;
    state->frame = (state->frame + 1) % frames;
    if (instance->sub >= IMAGE_SUB_CACHED)
        drawImageFrame(instance, true);
    return 1;
}

void imageDestroy(ElementInstance *instance)
{
    ImageState *state = imageState(instance);
    if (state)
        free(state->saved);
    free(state);
    instance->state = nullptr;
    if (instance->sub == IMAGE_SUB_REGISTRY) {
        ImageRegistryEntry &entry = widgets.imageRegistry[instance->id];
        if (entry.uses > 0)
            entry.uses--;
        // The count starts at 1 in WDG_registryEntry and each instance adds one. With two
        // instances it goes 3, 2, 1: at 2 one still shows the text, at 1 only the first claim is
        // left and the entry is cleared for new text.
        if (entry.uses < 2)
            entry = ImageRegistryEntry{};
    }
}

int imageWidth(int id, int sub)
{
    if (sub == IMAGE_SUB_REGISTRY)
        return id < IMAGE_REGISTRY_ENTRIES ? DRAW_textWidth(widgets.imageRegistry[id].text, 0) : 0;
    if (sub == IMAGE_SUB_BUILTIN)
        return id < BUILTIN_ICON_COUNT ? BuiltinIcons[id].width : 0;
    if (sub < IMAGE_SUB_CACHED)
        return 0;
    // The width is that of one frame, not of the whole strip, so the layout keeps just the room
    // that is drawn.
    const PixelMap *map = IMG_pixelMapById(id);
    return map ? map->columns / frameCount(sub) : 0;
}

/* ---- slider (type 3) ---- */

void sliderCreate(ElementInstance *instance)
{
    // The value itself is kept in the state pointer, limited to 100; nothing is allocated, so the
    // type has no destroy function.
    int value = instance->id > 100 ? 100 : instance->id;
    instance->state = reinterpret_cast<void *>(intptr_t(value));
}

void sliderDraw(ElementInstance *instance)
{
    int x = instance->x, y = instance->y + 10;
    drawPicture("v_scale.png", x, y, instance->layer);
    int maximum = instance->sub;
    const PixelMap *scale = BMP_GetImageMapByURL("v_scale.png");
    const PixelMap *button = BMP_GetImageMapByURL("v_button.png");
    // A maximum of 0 would divide by zero below, and without both pictures the travel is unknown;
    // only the scale is then drawn, if it is there.
    if (!maximum || !scale || !button)
        return;
    int value = int(reinterpret_cast<intptr_t>(instance->state));
    // A value above the maximum puts the button near the middle: 30 with a maximum of 10 is shown
    // as 5.
    if (value > maximum)
        value = maximum / 2;
    int travel = scale->rows - button->rows;
    // The button moves upwards as the value grows. With a scale of 100 rows and a button of 20 the
    // travel is 80: value 5 of 10 gives g = 40 and the button stands 40 below the top, value 0
    // stands 80 below it and value 10 at the top.
    int g = value * travel / maximum;
    // A button wider than the scale sticks out to the left by two thirds of the difference: 30
    // columns over 12 start 12 pixels left of the scale.
    int bx = x - (2 * (button->columns - scale->columns)) / 3;
    drawPicture("v_button.png", bx, y + travel - g, instance->layer);
}

int sliderWidth(int, int) { return pictureWidth("v_button.png"); }

/* ---- card item line (type 4) ---- */

void menuItemCreate(ElementInstance *instance)
{
    // Remembers the item as well as its index, so that menuItemDraw can tell when the page has
    // since put another item there.
    instance->state = pageItem(instance->region, instance->id);
    if (CardPage *page = WDG_pageOfRegion(instance->region))
        WDG_publishItems(page, PUBLISH_LABELS);
}

/* The text of line n of a label (its lines are separated by LF), without the LF. */
std::string labelLine(const char *label, int n)
{
    const char *start = label;
    for (int i = 0; i < n && start; i++) {
        start = strchr(start, '\n');
        if (start)
            start++;
    }
    if (!start)
        return "";
    const char *end = strchr(start, '\n');
    return end ? std::string(start, end) : std::string(start);
}

bool itemHighlighted(const CardPage &page, int index, const CardItem *item)
{
    // The line menu decides first: its position counts from its own first item, so position 2 with
    // a first index of 4 highlights item 6.
    if (page.firstLineItemLine != CARD_NO_LINE_ITEM && item->firstLine >= page.firstLineItemLine &&
        (page.lineMenuMode == LINEMENU_WIDE || page.lineMenuMode == LINEMENU_FULL))
        return index == page.menuPosition + page.firstLineItemIndex;
    if (page.contactRow) {
        int line = page.topLine + page.contactRow - 1;
        return item->firstLine <= line && item->lastLine >= line;
    }
    // The selection counts from 1, with 0 for none.
    return page.selected && index == page.selected - 1;
}

/* A label line is painted after its pass, when its item's instance draws: the pictures in it (the
 * radio and check marks of a choice list, a lock) are met only then. They join the pass that is
 * drawing, after the instances it holds, so that they are drawn over the line they stand in. */
void drawLabelLine(const ElementInstance *instance, const char *text, int textRow, int backRow, int x)
{
    // WDG_endPaint has cleared `painting` by the time items draw, so itemLine is what tells
    // WDG_registerInstance the region. The former value is put back afterwards, so that escapes
    // met outside a label are ignored again.
    ScreenRegion *previous = widgets.itemLine;
    widgets.itemLine = instance->region;
    DRAW_drawTextAt(text, int(strlen(text)), textRow, backRow, x, instance->y, instance->layer);
    widgets.itemLine = previous;
}

int linePanelWidth(int mode) { return mode == LINEMENU_ICON ? 20 : mode == LINEMENU_WIDE ? 98 : SCREEN_WIDTH; }

void menuItemDraw(ElementInstance *instance)
{
    CardPage *page = WDG_pageOfRegion(instance->region);
    auto *item = static_cast<CardItem *>(instance->state);
    // The card may have been rebuilt since the instance was made. The kept pointer is only
    // compared with the page's present item here; nothing may be read through it before this test
    // has passed.
    if (!page || !item || pageItem(instance->region, instance->id) != item)
        return;
    bool highlighted = itemHighlighted(*page, instance->id, item);
    bool highlighting = !(page->flags & PAGE_FLAG_NO_HIGHLIGHT);
    int textRow = highlighted ? COLOUR_WHITE : COLOUR_MENUTEXT;
    int backRow = highlighted && highlighting ? COLOUR_WHITE : COLOUR_LIGHTGRAY;
    std::string line = labelLine(STR_text(&item->label), instance->sub);
    // Items from the first line-item line on belong to the line menu's panel and are set flush
    // right in it, without a number; the others are drawn at the painter's position.
    bool linePart = page->firstLineItemLine != CARD_NO_LINE_ITEM && item->firstLine >= page->firstLineItemLine;
    if (linePart) {
        int panel = linePanelWidth(page->lineMenuMode);
        char text[CARD_LABEL_LIMIT + 64];
        STR_copyBounded(text, line.c_str(), int(sizeof text));
        // The text may be shortened here to fit, and the width then places it one pixel before the
        // panel's right edge: a text 60 wide in a panel of 98 starts at 98 - 60 - 1 = 37.
        int width = DRAW_ellipsizeLeft(text, sizeof text, panel - 2, 0);
        drawLabelLine(instance, text, textRow, backRow, panel - width - 1);
        return;
    }
    bool fixed = item->flags & ITEM_FLAG_FIXED;
    int x = instance->x;
    // Only the first line of a label carries the number; fixed items have none.
    if (instance->sub == 0 && !fixed) {
        char number[8];
        snprintf(number, sizeof number, "%d", instance->id + 1);
        DRAW_drawTextAt(number, int(strlen(number)), textRow, backRow, x, instance->y, instance->layer);
    }
    if (!fixed && page->lineMenuMode == LINEMENU_NONE) {
        // Every line of the label moves right, not just the numbered one, so that the lines stand
        // under each other. Index 99 is shown as 100, whose third digit needs the wider gap.
        x += instance->id >= 99 ? NUMBER_GAP_WIDE : NUMBER_GAP;
        if (page->flags & PAGE_FLAG_FRAME)
            x += FRAME_EXTRA;
    }
    drawLabelLine(instance, line.c_str(), textRow, backRow, x);
}

int menuItemWidth(int, int) { return DRAW_lineWidth(); }

/* ---- image slice (type 7) ---- */

void sliceCreate(ElementInstance *instance) { instance->state = reinterpret_cast<void *>(intptr_t(instance->id)); }

void sliceDraw(ElementInstance *instance)
{
    const PixelMap *map = IMG_pixelMapById(instance->id);
    int first = instance->sub * SLICE_ROWS;
    // Slices that would start in the soft-key area, or beyond the last row of the picture, are
    // left out.
    if (!map || !map->columns || instance->y >= SLICE_LIMIT_Y || first >= map->rows)
        return;
    // The last slice is as high as the rows that are left, because drawMapPart draws nothing for a
    // part that goes past the end.
    int rows = map->rows - first < SLICE_ROWS ? map->rows - first : SLICE_ROWS;
    int x = instance->x;
    // Alignments 1 (centred) and 2 (right) go by the screen width and override the painter's
    // column; other values keep it.
    if (map->alignment == 1)
        x = (SCREEN_WIDTH - map->columns) / 2;
    else if (map->alignment == 2)
        x = SCREEN_WIDTH - map->columns;
    drawMapPart(map, first, rows, 0, map->columns, x, instance->y, instance->layer);
}

int sliceWidth(int id, int)
{
    const PixelMap *map = IMG_pixelMapById(id);
    return map ? map->columns : 0;
}

/* ---- date (type 8) ---- */

void dateCreate(ElementInstance *instance) { instance->state = WDG_findDate(instance); }

void datePrepare(ElementInstance *instance)
{
    // Emptying the shown text makes the coming draw count as a first one, so noteShownText does
    // not ask for a repaint from within a repaint. Emptying the span text has the next tick make
    // the text again.
    if (auto *record = static_cast<DateRecord *>(instance->state)) {
        record->shown[0] = '\0';
        record->spanText[0] = '\0';
    }
}

/* Whether a form shows seconds: its text then changes every second, else only with the minute. */
bool formShowsSeconds(const char *form)
{
    // "h:i:s" shows seconds, while "h:i" and "h:i\s" do not.
    for (const char *p = form; *p; p++) {
        if (*p == '\\' && p[1])
            p++; // an escaped letter is shown as it is
        else if (*p == 's')
            return true;
    }
    return false;
}

/* Which span of time a current-time text is of. The zones' offsets are whole minutes, so a minute
 * of the epoch is a minute of the local clock; a record's form is fixed once its card made it, and
 * a new form (a changed format setting) comes with a new card and so a new record. */
int32_t dateSpan(const char *form, long now)
{
    long width = formShowsSeconds(form) ? 1 : 60;
    long span = now / width;
    // Division rounds towards zero, so -5 / 60 is 0, the same as for second 5; taking one off
    // gives -1 and keeps the two minutes apart. Second 125 is in minute 2.
    if (now % width < 0)
        span--; // before 1970: the minute below
    return int32_t(span);
}

/* The time a record shows: its own value, or the clock's now (one reading, for the text and its span). */
long dateTimeOf(const DateRecord *record) { return record->now ? GUI_now() : long(record->value); }

/* Takes the text as the record's shown text; a text that changed repaints the regions it shows in. */
void noteShownText(DateRecord *record, const char *text, long time)
{
    if (strcmp(text, record->shown) != 0) {
        bool wasShown = record->shown[0] != '\0';
        STR_copyBounded(record->shown, text, int(sizeof record->shown));
        if (wasShown) {
            // The same record may be shown by more than one instance, so a changed text has the
            // status region painted again, and the body when its layer is shown.
            MKP_engine().invalidateRegion(REGION_STATUS);
            LayerSurface *body = DRAW_getLayer(LAYER_BODY);
            if (body && DRAW_layerShown(body))
                MKP_engine().invalidateRegion(REGION_BODY);
        }
    }
    // A fixed date never moves to another span, so only clocks keep one.
    if (record->now) {
        record->shownSpan = dateSpan(record->form, time);
        STR_copyBounded(record->spanText, text, int(sizeof record->spanText));
    }
}

int drawDateText(ElementInstance *instance, DateRecord *record, const char *text, long time)
{
    noteShownText(record, text, time);
    FontSlotScope font(DATE_FONT_SLOT);
    DRAW_drawTextAt(text, int(strlen(text)), instance->textRow, instance->backRow, instance->x, instance->y,
                    instance->layer);
    return 1;
}

int dateDraw(ElementInstance *instance)
{
    auto *record = static_cast<DateRecord *>(instance->state);
    // The record is null when none was found for the id, or when WDG_dropDates removed it while
    // the instance was still listed.
    if (!record)
        return 0;
    long time = dateTimeOf(record);
    char text[DATE_TEXT_BYTES];
    WDG_formatDate(int32_t(time), record->form, text, sizeof text);
    return drawDateText(instance, record, text, time);
}

void dateDrawOp(ElementInstance *instance) { dateDraw(instance); }

int dateEvent(ElementInstance *instance, int code, uintptr_t)
{
    auto *record = static_cast<DateRecord *>(instance->state);
    if (code != GUI_MSG_TICK_1S || !record || !record->now)
        return 0;
    // The clock is read every second; its text is made again only when the span it shows (the
    // minute, or the second) has moved on, or when what is shown is not the text made for it. A
    // clock whose text is what it shows stays as it is: painting the same text over itself only
    // darkens its edges, and costs a composition.
    long time = GUI_now();
    if (record->spanText[0] != '\0' && record->shownSpan == dateSpan(record->form, time) &&
        strcmp(record->shown, record->spanText) == 0)
        return 0;
    char text[DATE_TEXT_BYTES];
    WDG_formatDate(int32_t(time), record->form, text, sizeof text);
    // The span has moved on but the text has not, as with a form that shows only the hour. The new
    // span is noted, to spare the formatting until the next one, and nothing is drawn.
    if (strcmp(text, record->shown) == 0) {
        noteShownText(record, text, time);
        return 0;
    }
    return drawDateText(instance, record, text, time);
}

void dateDestroy(ElementInstance *instance)
{
    auto *record = static_cast<DateRecord *>(instance->state);
    instance->state = nullptr;
    // Another instance of the same date, or WDG_dropDates, may have removed the record already. It
    // is therefore looked up by its pointer first and freed only while the registry still holds
    // it.
    if (record && widgets.dates && GUI_listFind(widgets.dates, record)) {
        GUI_listRemove(widgets.dates, record); /* the list frees the record */
    }
}

int dateWidth(int id, int)
{
    DateRecord *record = nullptr;
    if (widgets.dates) {
        RequestListIter *it = GUI_listIterBegin(widgets.dates);
        for (; it && !GUI_listIterAtEnd(it); GUI_listIterNext(it)) {
            auto *r = static_cast<DateRecord *>(GUI_listIterValue(it));
            if (r && r->id == id)
                record = r; /* the newest of that id */
        }
        GUI_listIterEnd(it);
    }
    if (!record)
        return 0;
    char text[DATE_TEXT_BYTES];
    // For a clock the 0 makes WDG_formatDate take the current time.
    WDG_formatDate(record->now ? 0 : record->value, record->form, text, sizeof text);
    FontSlotScope font(DATE_FONT_SLOT);
    return DRAW_textWidth(text, 0);
}

/* ---- the table ---- */

int noWidth(int, int) { return 0; }

void freeDateRecord(void *p) { free(p); }

RequestList *dateRegistry()
{
    // Made on first use. Key and value are the same pointer, so only the value has a freeing
    // function; with both, a record would be freed twice.
    if (!widgets.dates)
        widgets.dates = GUI_newRequestList(GUI_listSamePointer, GUI_listNoFree, freeDateRecord);
    return widgets.dates;
}

bool instanceNeedsTick(const ElementInstance *instance)
{
    // An input field is judged by its own item: WDG_needsTick would look the id up in the page
    // being painted, which need not be this instance's page.
    if (instance->type == ELEMENT_INPUT) {
        const auto *state = static_cast<const InputState *>(instance->state);
        return state && state->item && !(state->item->flags & ITEM_FLAG_NO_BLINK);
    }
    return WDG_needsTick(instance->type, instance->id, instance->sub);
}

/* Only the instances on screen: one left in a previous pass is neither drawn nor given the tick,
 * and keeping the tick for it would wake the handset ten times a second for nothing. */
bool anyInstanceNeedsTick()
{
    for (int n = 0; n < REGION_COUNT; n++) {
        ScreenRegion *region = MKP_engine().region(n);
        for (ElementInstance *i = region ? currentList(region) : nullptr; i; i = i->next)
            if (instanceNeedsTick(i))
                return true;
    }
    return false;
}

void destroyList(ElementInstance *&list)
{
    while (ElementInstance *instance = list) {
        // The head moves on before the instance is destroyed and freed, so the list never starts
        // with a freed record.
        list = instance->next;
        if (opsOf(instance).destroy)
            opsOf(instance).destroy(instance);
        GUI_poolFree(instance);
    }
}

void appendInstance(ScreenRegion *region, ElementInstance *instance)
{
    // An instance moved over from the previous pass still carries its old link, which would drag
    // the rest of that list along. Appending at the end keeps the drawing order the same as the
    // painting order.
    instance->next = nullptr;
    ElementInstance **tail = &currentList(region);
    while (*tail)
        tail = &(*tail)->next;
    *tail = instance;
}

/* Printable text of display text: escapes dropped, other controls as blanks, blank runs as one. */
void appendPrintable(std::string &out, const char *text)
{
    char stripped[PUBLISH_TEXT_BYTES * 2];
    DRAW_stripEscapes(stripped, sizeof stripped, text);
    for (const char *p = stripped; *p; p++) {
        // Read as unsigned, since a plain char may be negative for bytes from 0x80 on and would
        // then pass as a control character.
        unsigned char c = static_cast<unsigned char>(*p);
        // The marks that stand for '>', '<' and '&' in values are published as the screen paints them.
        char shown = c == DRAW_CHAR_GT ? '>' : c == DRAW_CHAR_LT ? '<' : c == DRAW_CHAR_AMP ? '&'
                   : (c < 0x20 || c == 0x7F) ? ' ' : char(c);
        // A blank is also dropped at the very start and after a tab, so no published part begins
        // with one.
        if (shown == ' ' && (out.empty() || out.back() == ' ' || out.back() == '\t'))
            continue;
        out += shown;
    }
}

/* A field whose text must not leave the process in the clear. */
bool secretField(const CardItem *item)
{
    // WDG_publishItems puts one '*' for each character of such a value.
    return (item->flags & ITEM_FLAG_STAR) || strcmp(STR_text(&item->name), "authstr") == 0;
}

bool lineIsOneItemEscape(const char *line)
{
    unsigned char code = static_cast<unsigned char>(line[1]);
    // Matches a line of exactly one escape: 0x80, a code for types 4 to 6, id and sub. The tests
    // run from left to right and stop at a zero byte, so the fifth byte is read only when the four
    // before it are there.
    return static_cast<unsigned char>(line[0]) == 0x80 && code >= 0x84 && code <= 0x86 && line[2] && line[3] &&
           line[4] == '\0';
}

} // namespace

// The row number is the element type, so the order must not change. Types 0 and 6 have no create
// function, and WDG_registerInstance ignores their escapes. Other functions may be null and are
// tested before the call, but every row needs a width function, because WDG_inlineWidth calls it
// untested.
const ElementTypeOps ElementTypeTable[ELEMENT_TYPE_COUNT] = {
    {nullptr, nullptr, nullptr, nullptr, nullptr, noWidth},
    {timerCreate, nullptr, timerDraw, timerEvent, timerDestroy, timerWidth},
    {imageCreate, nullptr, imageDraw, imageEvent, imageDestroy, imageWidth},
    {sliderCreate, nullptr, sliderDraw, nullptr, nullptr, sliderWidth},
    {menuItemCreate, nullptr, menuItemDraw, nullptr, nullptr, menuItemWidth},
    {WDG_inputCreate, WDG_inputPrepare, WDG_inputDraw, WDG_inputOnMessage, WDG_inputDestroy, WDG_inputWidth},
    {nullptr, nullptr, nullptr, nullptr, nullptr, noWidth},
    {sliceCreate, nullptr, sliceDraw, nullptr, nullptr, sliceWidth},
    {dateCreate, datePrepare, dateDrawOp, dateEvent, dateDestroy, dateWidth},
};

const CallTimerRow *WDG_callTimers() { return widgets.callTimers; }
const ImageRegistryEntry *WDG_imageRegistry() { return widgets.imageRegistry; }

namespace {
const uint32_t kBlankBitmap[9] = {};
}

// Frame counts of 0 make these icons still pictures that need no tick. The extra last row, with no
// name and no width, is the one WDG_builtinIconIndex points to for an unknown code.
const BuiltinIcon BuiltinIcons[BUILTIN_ICON_COUNT + 1] = {
    {0, "LTSPACE3", 0, 0, 3, 9, kBlankBitmap},   {0, "LTSPACE6", 0, 0, 6, 9, kBlankBitmap},
    {33, "LTSPACE8", 0, 0, 8, 9, kBlankBitmap},  {34, "LTSPACE16", 0, 0, 16, 9, kBlankBitmap},
    {35, "LTSPACE32", 0, 0, 32, 9, kBlankBitmap}, {36, "LTSPACE20", 0, 0, 20, 9, kBlankBitmap},
    {0, "", 0, 0, 0, 0, nullptr},
};

/* ---- paint passes ---- */

void WDG_registerInstance(LayerSurface *layer, int textRow, int backRow, int x, int y, int code, int id, int sub)
{
    ScreenRegion *region = widgets.itemLine ? widgets.itemLine : widgets.painting;
    // Zero id or sub is refused before masking; an argument of 0 arrives as 0x80 and passes.
    if (!region || !id || !code || !sub || code > ELEMENT_ESCAPE_BASE + ELEMENT_DATE || code <= ELEMENT_ESCAPE_BASE)
        return;
    // Must come before the search below, because instances keep the masked values.
    maskArguments(code, id, sub);
    int type = code - ELEMENT_ESCAPE_BASE;
    if (!ElementTypeTable[type].create)
        return;
    /* A label is display text from outside: an item line inside it would draw itself again. */
    if (widgets.itemLine && (type == ELEMENT_MENU_ITEM || type == ELEMENT_INPUT))
        return;
    auto clampByte = [](int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); };
    // Colour rows are table indices; anything past 16 bits is outside the table either way.
    auto colourRow = [](int v) { return int16_t(v < INT16_MIN ? INT16_MIN : v > INT16_MAX ? INT16_MAX : v); };
    // An instance found here is unlinked from the previous pass and keeps its state; only its
    // place, layer and colours are new. Its arguments were checked when it was made, and what may
    // have changed since, such as the item behind an index, is checked again when it draws.
    for (ElementInstance **link = &previousList(region); *link; link = &(*link)->next) {
        ElementInstance *old = *link;
        if (old->type != type || old->id != id || old->sub != sub)
            continue;
        *link = old->next;
        old->layer = layer;
        old->x = clampByte(x);
        old->y = clampByte(y);
        old->textRow = colourRow(textRow);
        old->backRow = colourRow(backRow);
        appendInstance(region, old);
        if (instanceNeedsTick(old)) // back on screen: the end of an earlier pass may have stopped it
            MKP_engine().requestTick(GUI_MSG_TICK_100MS);
        return;
    }
    if (!argumentsValid(type, id, sub, region))
        return;
    static_assert(sizeof(ElementInstance) <= GUI_POOL_RECORD_SIZE);
    auto *instance = static_cast<ElementInstance *>(GUI_poolAlloc());
    // With the pool used up the element is not shown; the rest of the pass goes on.
    if (!instance)
        return;
    memset(instance, 0, sizeof *instance);
    instance->layer = layer;
    instance->x = clampByte(x);
    instance->y = clampByte(y);
    instance->id = uint8_t(id);
    instance->sub = uint8_t(sub);
    instance->type = uint8_t(type);
    instance->textRow = colourRow(textRow);
    instance->backRow = colourRow(backRow);
    instance->region = region;
    appendInstance(region, instance);
    // Runs last because the create functions read the id, sub and region set above, and the tick
    // test after it looks at the state they leave.
    ElementTypeTable[type].create(instance);
    if (instanceNeedsTick(instance))
        MKP_engine().requestTick(GUI_MSG_TICK_100MS);
}

void WDG_beginPaint(ScreenRegion *region)
{
    if (!region)
        return;
    widgets.painting = region;
    ElementInstance *current = currentList(region);
    // With no current instances the previous list stays as it is, so an element left out of one
    // pass can still be taken over by a later one.
    if (!current)
        return;
    for (ElementInstance *i = current; i; i = i->next)
        if (opsOf(i).prepare)
            opsOf(i).prepare(i);
    ElementInstance *last = current;
    while (last->next)
        last = last->next;
    // The instances of the latest pass go in front of older ones, so that the search in
    // WDG_registerInstance meets the most recent match first.
    last->next = previousList(region);
    previousList(region) = current;
    currentList(region) = nullptr;
}

void WDG_endPaint(ScreenRegion *region)
{
    if (!region)
        return;
    // From here on, text drawn by the instances themselves registers nothing, except through
    // drawLabelLine.
    widgets.painting = nullptr;
    const CardPage *page = WDG_pageOfRegion(region);
    int selected = page && page->selected ? page->selected - 1 : -1;
    ElementInstance *focused = nullptr;
    for (ElementInstance *i = currentList(region); i; i = i->next) {
        // The selected input field is held back and drawn after all others, so that nothing covers
        // it. Only its first instance is held back; further ones of the same item are drawn in
        // their turn.
        if (i->type == ELEMENT_INPUT && i->id == selected && !focused) {
            focused = i;
            continue;
        }
        // Drawing a label may append instances to this list. The loop reads the link only
        // afterwards, so those are drawn in the same pass.
        if (opsOf(i).draw)
            opsOf(i).draw(i);
    }
    if (focused) {
        WDG_inputFocus(focused);
        WDG_inputDraw(focused);
    }
    WDG_stopTickIfIdle(); // an animation this pass no longer shows gives its tick back
}

void WDG_freeInstances(ScreenRegion *region)
{
    if (!region)
        return;
    destroyList(currentList(region));
    destroyList(previousList(region));
    WDG_stopTickIfIdle();
}

int WDG_onMessage(void *, int code, uintptr_t word)
{
    bool compose = false;
    for (int n = REGION_COUNT - 1; n >= 0; n--) {
        ScreenRegion *region = MKP_engine().region(n);
        for (ElementInstance *i = region ? currentList(region) : nullptr; i;) {
            // Read before the handler runs, so that the walk does not depend on the instance once
            // its handler has been called.
            ElementInstance *next = i->next;
            if (opsOf(i).handleEvent && opsOf(i).handleEvent(i, code, word))
                compose = true;
            i = next;
        }
    }
    // One composition serves all instances that drew themselves for this message.
    if (compose)
        DRAW_composeLayers();
    return 0;
}

int WDG_needsTick(int type, int id, int sub)
{
    if (type == ELEMENT_IMAGE) {
        // A sub of 16 or more holds at least two frames, so the picture is animated.
        if (sub == IMAGE_SUB_REGISTRY || sub >= 16)
            return 1;
        return sub == IMAGE_SUB_BUILTIN && id < BUILTIN_ICON_COUNT && BuiltinIcons[id].frames > 1;
    }
    if (type == ELEMENT_INPUT) {
        // Outside a paint pass the index is taken to be one of the body's page.
        const CardItem *item = pageItem(widgets.painting ? widgets.painting : MKP_engine().region(REGION_BODY), id);
        return item && !(item->flags & ITEM_FLAG_NO_BLINK);
    }
    return 0;
}

void WDG_stopTickIfIdle()
{
    // The 100 ms tick is shared: the digit countdown and a running vibration need it too, so it is
    // cancelled only when they are idle as well.
    if (anyInstanceNeedsTick() || GUI_bodyPage()->digitCountdown || MKP_services().vibrationCount() > 0)
        return;
    MKP_engine().cancelTick(GUI_MSG_TICK_100MS);
}

int WDG_inlineWidth(int code, int id, int sub)
{
    if (code <= ELEMENT_ESCAPE_BASE || code > ELEMENT_ESCAPE_BASE + ELEMENT_DATE)
        return 0;
    // Masks and checks the arguments as WDG_registerInstance does, so that the layout measures the
    // same element that is painted later.
    maskArguments(code, id, sub);
    int type = code - ELEMENT_ESCAPE_BASE;
    ScreenRegion *region = widgets.painting ? widgets.painting : MKP_engine().region(REGION_BODY);
    if (!argumentsValid(type, id, sub, region))
        return 0;
    return ElementTypeTable[type].width(id, sub);
}

CardPage *WDG_pageOfRegion(const ScreenRegion *region)
{
    if (!region)
        return nullptr;
    // Only the status region has a page of its own; every other region is answered with the body's
    // page.
    if (region == MKP_engine().region(REGION_STATUS))
        return &GUI_statusPage()->page;
    return GUI_bodyPage();
}

CardItem *WDG_itemOfInstance(const ElementInstance *instance)
{
    // For other types the id is not an item index, so looking it up would give an unrelated item.
    if (!instance || (instance->type != ELEMENT_MENU_ITEM && instance->type != ELEMENT_INPUT))
        return nullptr;
    return pageItem(instance->region, instance->id);
}

ElementInstance *WDG_currentInstances(const ScreenRegion *region)
{
    return region ? static_cast<ElementInstance *>(region->instances) : nullptr;
}

/* ---- dates ---- */

void WDG_addDate(DateRecord *record)
{
    if (!record)
        return;
    // The form is later read up to its terminator, so one is forced here whatever the caller
    // filled in. From the next line on the registry owns the record and frees it on removal.
    record->form[WDG_DATE_FORM_BYTES - 1] = '\0';
    GUI_listPut(dateRegistry(), record, record);
}

void WDG_dropDates(ScreenRegion *region)
{
    if (!widgets.dates)
        return;
    // Each round finds one record, closes the iterator and only then removes the record, because
    // the list must not change under an open iterator. It ends when no record of the region is
    // left.
    for (;;) {
        DateRecord *found = nullptr;
        RequestListIter *it = GUI_listIterBegin(widgets.dates);
        for (; it && !GUI_listIterAtEnd(it) && !found; GUI_listIterNext(it)) {
            auto *r = static_cast<DateRecord *>(GUI_listIterValue(it));
            if (r && r->region == region)
                found = r;
        }
        GUI_listIterEnd(it);
        if (!found)
            return;
        /* An instance that still shows the record forgets it before it goes. */
        if (region)
            for (ElementInstance *list : {currentList(region), previousList(region)})
                for (ElementInstance *i = list; i; i = i->next)
                    if (i->type == ELEMENT_DATE && i->state == found)
                        i->state = nullptr;
        GUI_listRemove(widgets.dates, found);
    }
}

DateRecord *WDG_findDate(const ElementInstance *instance)
{
    if (!instance || !widgets.dates)
        return nullptr;
    DateRecord *found = nullptr;
    RequestListIter *it = GUI_listIterBegin(widgets.dates);
    for (; it && !GUI_listIterAtEnd(it); GUI_listIterNext(it)) {
        auto *r = static_cast<DateRecord *>(GUI_listIterValue(it));
        // An instance without a region accepts a record of any region.
        if (r && r->id == instance->id && (!instance->region || r->region == instance->region))
            found = r; /* the newest of that id */
    }
    GUI_listIterEnd(it);
    return found;
}

/* ---- call timers, registry, built-in icons ---- */

int WDG_callTimerSlot(const char *name, int *slot)
{
    if (!name || !*name || !slot)
        return 0;
    int empty = -1;
    for (int i = 0; i < CALL_TIMER_ROWS; i++) {
        // Stored names are cut to this length, so a longer name still finds its own row. Names
        // that differ only after it share one timer.
        if (strncmp(widgets.callTimers[i].name, name, CALL_TIMER_NAME_BYTES - 1) == 0) {
            *slot = i;
            return 1;
        }
        // Later empty rows replace earlier ones, so row 0, which timerCreate also uses for ids out
        // of range, is given out only when no other row is empty.
        if (!widgets.callTimers[i].name[0])
            empty = i;
    }
    if (empty < 0)
        return 0;
    STR_copyBounded(widgets.callTimers[empty].name, name, CALL_TIMER_NAME_BYTES);
    widgets.callTimers[empty].start = 0;
    *slot = empty;
    return 1;
}

void WDG_setCallTimerStart(int slot, int32_t time)
{
    if (slot >= 0 && slot < CALL_TIMER_ROWS)
        widgets.callTimers[slot].start = time;
}

int WDG_registryEntry(const char *text)
{
    if (!text)
        return 0;
    // "5,Hold" gives period 5 and the text "Hold"; without a comma the text is empty.
    int period = atoi(text);
    const char *comma = strchr(text, ',');
    char name[IMAGE_REGISTRY_TEXT_BYTES];
    STR_copyBounded(name, comma ? comma + 1 : "", int(sizeof name));
    for (int i = 0; i < IMAGE_REGISTRY_ENTRIES; i++)
        if (widgets.imageRegistry[i].uses && widgets.imageRegistry[i].period == period && strcmp(widgets.imageRegistry[i].text, name) == 0)
            return i;
    for (int i = 0; i < IMAGE_REGISTRY_ENTRIES; i++) {
        if (widgets.imageRegistry[i].uses)
            continue;
        widgets.imageRegistry[i].period = period;
        // Claims the entry while the card is still being parsed, before any instance exists;
        // otherwise the next text would be given the same one.
        widgets.imageRegistry[i].uses = 1;
        memcpy(widgets.imageRegistry[i].text, name, sizeof name);
        return i;
    }
    return 0;
}

int WDG_builtinIconIndex(int code)
{
    // Where two icons have the same code the first one is found, so LTSPACE6 can be reached only
    // by its name.
    for (int i = 0; i < BUILTIN_ICON_COUNT; i++)
        if (BuiltinIcons[i].code == code)
            return i;
    return BUILTIN_ICON_COUNT;
}

int WDG_builtinIconByName(const char *name)
{
    for (int i = 0; name && i < BUILTIN_ICON_COUNT; i++)
        if (strcmp(BuiltinIcons[i].name, name) == 0)
            return i;
    return -1;
}

/* ---- publishing ---- */

void WDG_publishSelection(const CardPage *page)
{
    if (!page || page->selected == widgets.publishedSelection)
        return;
    uint8_t selection = page->selected;
    // The value is remembered only when the write succeeded, so a failed one is tried again at the
    // next call.
    if (setGGuiVarVal(KYRU_VAL_BYTE, PUBLISH_SELECTION_OFFSET, &selection) == 0)
        widgets.publishedSelection = selection;
}

void WDG_publishItems(const CardPage *page, int mode)
{
    if (!page)
        return;
    WDG_publishSelection(page);
    std::string text;
    auto add = [&text](const char *part) {
        // Parts are separated by tabs, but empty parts at the start leave none, since the text is
        // then still empty.
        if (!text.empty())
            text += '\t';
        appendPrintable(text, part);
    };
    if (mode == PUBLISH_LINES) {
        for (int l = 0; page->lines && l < page->lineCount && l < page->lineCapacity; l++) {
            const char *line = page->lines[l];
            // A line that is just an item's escape has nothing printable in it, so the label of
            // its item is published instead.
            int index = lineIsOneItemEscape(line) ? (line[2] & 0x7F) : -1;
            const CardItem *item = index >= 0 && index < page->count ? page->items[index] : nullptr;
            add(item ? STR_text(&item->label) : line);
        }
    } else {
        for (int i = 0; i < page->count && i < CARD_MAX_ITEMS; i++) {
            const CardItem *item = page->items[i];
            if (!item)
                continue;
            if (mode == PUBLISH_LABELS) {
                add(STR_text(&item->label));
                continue;
            }
            // In the remaining mode each item becomes "id:value".
            std::string pair = STR_text(&item->id);
            pair += ':';
            pair += secretField(item) ? std::string(STR_length(&item->value), '*') : STR_text(&item->value);
            add(pair.c_str());
        }
    }
    // Leaves room for the terminator. Cutting before the comparison matters: a longer text would
    // never equal the one remembered and would be written each time.
    if (text.size() > PUBLISH_TEXT_BYTES - 1)
        text.resize(PUBLISH_TEXT_BYTES - 1);
    if (widgets.textPublished && text == widgets.publishedText)
        return;
    if (setGGuiVarVal(KYRU_VAL_STRING, PUBLISH_TEXT_OFFSET, text.c_str()) == 0) {
        widgets.publishedText = text;
        widgets.textPublished = true;
    }
}

void WDG_resetPublished()
{
    // Forgets what was written, so that the next call writes again even if nothing has changed.
    widgets.publishedSelection = -1;
    widgets.publishedText.clear();
    widgets.textPublished = false;
}

/* ---- date and time texts ---- */

namespace {
// Index 0 stands for a month out of range, which lets months counted from 1 be used as the index
// directly.
const char *const kMonthNames[13] = {"Err", "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
}

// Expects the month counted from 1, unlike the usual struct tm; WDG_formatDate adds the one. The
// form "h:ia" at 13:05 gives "01:05p".
void STR_formatDateTime(const char *form, char *buffer, size_t size, const struct tm *tm)
{
    if (!buffer || size == 0)
        return;
    std::string out;
    for (const char *p = form ? form : ""; *p; p++) {
        char piece[16];
        piece[0] = '\0';
        switch (*p) {
        case 'H': snprintf(piece, sizeof piece, "%02d", tm->tm_hour); break;
        // Hours 0 and 12 both show as 12, and 13 shows as 01.
        case 'h': snprintf(piece, sizeof piece, "%02d", tm->tm_hour % 12 ? tm->tm_hour % 12 : 12); break;
        case 'i':
        case 'I': snprintf(piece, sizeof piece, "%02d", tm->tm_min); break;
        case 's': snprintf(piece, sizeof piece, "%02d", tm->tm_sec); break;
        case 'm': snprintf(piece, sizeof piece, "%02d", tm->tm_mon); break;
        case 'd':
        case 'D': snprintf(piece, sizeof piece, "%02d", tm->tm_mday); break;
        case 'M': snprintf(piece, sizeof piece, "%s", kMonthNames[tm->tm_mon >= 1 && tm->tm_mon <= 12 ? tm->tm_mon : 0]); break;
        case 'Y': snprintf(piece, sizeof piece, "%04d", tm->tm_year + 1900); break;
        case 'y': snprintf(piece, sizeof piece, "%02d", (tm->tm_year + 1900) % 100); break;
        case 'A': snprintf(piece, sizeof piece, "%s", tm->tm_hour < 12 ? "A" : "P"); break;
        case 'a': snprintf(piece, sizeof piece, "%s", tm->tm_hour < 12 ? "a" : "p"); break;
        case '\\':
            // The letter after a backslash is copied as it is; a backslash at the very end gives
            // nothing.
            if (p[1]) {
                p++;
                piece[0] = *p;
                piece[1] = '\0';
            }
            break;
        default: piece[0] = *p; piece[1] = '\0'; break;
        }
        out += piece;
    }
    STR_copyBounded(buffer, out.c_str(), int(size > 0x7FFFFFFF ? 0x7FFFFFFF : size));
}

void WDG_formatDate(int32_t value, const char *form, char *buffer, size_t size)
{
    // A value of 0 means now, so the first second of 1970 itself cannot be shown.
    time_t seconds = value ? time_t(value) : time_t(GUI_now());
    struct tm local = {};
    localtime_r(&seconds, &local);
    /* The form's letters read the month from 1. */
    local.tm_mon += 1;
    STR_formatDateTime(form, buffer, size, &local);
}

int STR_monthIndex(const char *text)
{
    if (!text)
        return 0;
    for (int i = 0; i < 13; i++)
        if (strncasecmp(text, kMonthNames[i], 3) == 0)
            return i - 1;
    return 0;
}

long STR_tmToEpoch(const struct tm *tm)
{
    static const int kDaysBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    // Takes the month from 0, so a struct raised by one for STR_formatDateTime must not be passed.
    // The result is without any time zone.
    if (!tm || tm->tm_year < 70 || tm->tm_mon < 0 || tm->tm_mon > 11)
        return -1;
    int year = tm->tm_year + 1900;
    // (year - 1969) / 4 counts the leap days of earlier years. For 1 March 2024: 54 x 365 + 13 +
    // 59 + 0 = 19782 days, and the line below adds the leap day of the year itself, as March is
    // past it: 19783.
    long days = long(year - 1970) * 365 + (year - 1969) / 4 + kDaysBefore[tm->tm_mon] + tm->tm_mday - 1;
    if (tm->tm_mon >= 2 && year % 4 == 0)
        days++;
    return long(tm->tm_hour) * 3600 + long(tm->tm_min) * 60 + tm->tm_sec + 86400L * days;
}

void WDG_callTimerText(long elapsed, char *buffer, size_t size)
{
    if (elapsed < 0)
        elapsed = 0;
    // Minutes and seconds in the first hour, then hours and minutes: 125 seconds give " 02:05" and
    // 3725 give " 01:02". The first number starts again at 00 after 99, so the text keeps its
    // width.
    long first = elapsed < 3600 ? elapsed / 60 : elapsed / 3600;
    long second = elapsed < 3600 ? elapsed % 60 : (elapsed / 60) % 60;
    snprintf(buffer, size, " %02ld:%02ld", first % 100, second);
}

void WDG_resetForTest()
{
    // Instances go first, because their destroy functions still use the date registry, the timer
    // rows and the image registry that are cleared below.
    for (int n = 0; n < REGION_COUNT; n++) {
        if (ScreenRegion *region = MKP_engine().region(n)) {
            destroyList(currentList(region));
            destroyList(previousList(region));
        }
    }
    if (widgets.dates)
        GUI_freeRequestList(widgets.dates);
    widgets.dates = nullptr;
    widgets.painting = nullptr;
    widgets.itemLine = nullptr;
    WDG_resetPublished();
    memset(widgets.callTimers, 0, sizeof widgets.callTimers);
    memset(widgets.imageRegistry, 0, sizeof widgets.imageRegistry);
}
