/*
 * The input field (element type 5). The text lives in the item's value and, after every change, in
 * the owning application's parameter named after the item, where the application reads it when the
 * user accepts. The digit keys enter text by multi-tap: the first press of a key puts a blank in the
 * value as the place of the new character and shows the key's first character there; pressing the
 * same key again steps through the key's chart text; another key, a second of no key, an arrow or
 * accepting writes the character. Keys with one character write it at once.
 *
 * The value is text of the current code page, where a character may take two bytes; the cursor is a
 * byte position that always sits at a character's start. Only the field of the selected item takes
 * keys, and only while the soft-key menu is closed. GUI thread only.
 */
#include "gui/markup/input_field.h"

#include "gui/markup/markup_hooks.h"
#include "gui/markup/element_types.h"
#include "gui/render/colours.h"
#include "gui/render/keypad_charts.h"
#include "gui/render/lang.h"
#include "gui/render/font.h"
#include "gui/render/image_cache.h"
#include "gui/render/layers.h"
#include "gui/base/gui_post.h"
#include "gui/base/key_codes.h"
#include "kyru/guivar.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

namespace {

enum {
    BLINK_SHOWN_LAST = 5,
    BLINK_HIDDEN_LAST = -5,
    PHRASE_NO_SYMBOLS = 414,
    PHRASE_FULL = 5840,
    PROMPT_SECONDS = 3,
    PROMPT_ID = 0x60001,
    ROW_PIXELS = 20,
    TALL_ROW_PIXELS = 30,
    TALL_CHARS = 12,
    TALL_CHARS_WIDE = 13,
    TALL_FONT_SLOT = 1,
    MIN_ROOM = 25,
    FIT_MARGIN = 15,
    FIT_SPARE = 6,
    RIGHT_MARGIN = 6,
    BAR_WIDTH = 2,
    BAR_INSET = 3,
    STRIP_GAP = 2
};

/* A field paints its text on a background of its own (the value pictures), so its characters take
 * the field's colours rather than those of the row it stands in, which are light on a selected row:
 * with those, the text typed into the selected field did not show until the selection moved on. */
constexpr int FIELD_TEXT = COLOUR_MENUTEXT;
constexpr int FIELD_BACK = COLOUR_WHITE;

// focused is a borrowed pointer: WDG_inputFocus sets it, and WDG_inputPrepare and WDG_inputDestroy
// clear it. At most one field in the whole GUI can therefore take keys.
struct InputModule {
    ElementInstance *focused;
    int fields; /* input instances alive: the request listener is in the chain while there are any */
};
InputModule module;

// Gives null for a null instance, for another element type and for a field whose state could not
// be allocated, so callers need a single test before they use the state.
InputState *stateOf(const ElementInstance *instance)
{
    return instance && instance->type == ELEMENT_INPUT ? static_cast<InputState *>(instance->state) : nullptr;
}

bool nameIs(const CardItem *item, const char *name) { return strcmp(STR_text(&item->name), name) == 0; }

int language() { return GUI_getLanguage(); }

/* Bytes of the code-page character at position at (1, or 2 for a two-byte character). */
int charBytes(const char *text, int at)
{
    // A lead byte with nothing after it counts as one byte, so a scan that advances by this result
    // never steps over the terminating zero.
    unsigned char c = static_cast<unsigned char>(text[at]);
    return c && STR_isLeadByte(language(), c) && text[at + 1] ? 2 : 1;
}

/* Start of the character before position at. */
int previousCharStart(const char *text, int at)
{
    // The scan has to run from the start of the text, because a byte looked at alone does not tell
    // whether it is the second half of a character. With a two-byte character at 0 and "A" at 2,
    // position 3 gives 2 and position 2 gives 0; position 0 gives 0.
    int start = 0;
    for (int i = 0; i < at && text[i];) {
        start = i;
        i += charBytes(text, i);
    }
    return start;
}

// A chart that is not found or a key outside the keypad gives an empty string rather than null, so
// callers can count or index the characters without a test.
const char *chartText(const InputState *state, int key)
{
    const KeypadChart *chart = LANG_keypadChart(state->chart);
    return chart && key >= 0 && key < KEYPAD_KEYS ? chart->keys[key] : "";
}

// An item without a name, or an owner without a parameter list, is skipped; the text then lives
// only in the item's value.
void writeParameter(const InputState *state)
{
    const CardItem *item = state->item;
    RequestList *parameters = MKP_engine().appParameters(item->owner);
    if (parameters && !STR_isEmpty(&item->name))
        GUI_listSet(parameters, STR_text(&item->name), STR_text(&item->value));
}

/* What the screen's fields hold is published again on each change, so that other processes read
 * what the user typed so far (a hidden field as one star a character). */
void changed(const InputState *state)
{
    writeParameter(state);
    WDG_publishItems(GUI_bodyPage(), PUBLISH_INPUTS);
    MKP_engine().invalidateRegion(REGION_BODY);
}

void showPrompt(int phrase)
{
    char text[96] = "";
    GUI_lookupPhraseByIndex(phrase, text);
    MKP_engine().putPromptMessage(1, PROMPT_ID, 0xFFFFFFFFu, PROMPT_SECONDS, 0, text);
}

// Called after a character is written or text is deleted, but not while a pending key steps
// through its characters, since the value then holds only the blank in that place.
void searchChanged(const InputState *state)
{
    if (nameIs(state->item, "SearchStr"))
        MKP_services().searchTextChanged(STR_text(&state->item->value));
}

/* Writes the pending character in its place and moves the cursor past it. */
bool commit(InputState *state)
{
    if (state->pendingKey == INPUT_NO_KEY)
        return false;
    // The character is looked up in the chart in force now, so the chart must not be switched
    // before a character chosen from the old one is written. The result is one or more code-page
    // bytes.
    char bytes[4] = {};
    int n = STR_chartCharCode(chartText(state, state->pendingKey), state->chartPosition, bytes);
    // From here the key is no longer pending, while the cursor still stands on the blank that
    // enterKey inserted; that blank goes first, then the real bytes take its position.
    state->pendingKey = INPUT_NO_KEY;
    DynString *value = &state->item->value;
    if (state->cursor < STR_length(value))
        STR_deleteChar(value, state->cursor); /* the place held for it */
    // Inserting from the last byte to the first at one fixed position leaves them in order: for
    // bytes A B, B goes in first and A is then put in front of it.
    for (int i = n - 1; i >= 0; i--)
        STR_insertChar(value, state->cursor, bytes[i]);
    int cursor = state->cursor + n;
    state->cursor = uint16_t(cursor > INPUT_MAX_CURSOR ? INPUT_MAX_CURSOR : cursor);
    searchChanged(state);
    return true;
}

// The item's id doubles as the grey placeholder that WDG_inputDraw shows for an empty value. The
// first edit erases it for good, so it does not come back when the user deletes everything again.
void clearPlaceholderWhenEmpty(CardItem *item)
{
    if (STR_isEmpty(&item->value))
        STR_clear(&item->id);
}

/* A digit key (0-9, star 10, pound 11) in the focused field. */
void enterKey(InputState *state, int key)
{
    CardItem *item = state->item;
    int maximum = item->maxLength ? int(item->maxLength) : int(INPUT_DEFAULT_MAXLEN);
    clearPlaceholderWhenEmpty(item);
    // The same key again does not lengthen the value, as its blank is already counted, so stepping
    // through the characters stays possible in a field that has just become full.
    bool sameKey = state->pendingKey == key;
    if (STR_length(&item->value) >= maximum && !sameKey) {
        showPrompt(PHRASE_FULL);
        return;
    }
    // This comes before anything is committed or inserted, so a refused star or pound leaves a
    // pending character as it was.
    if (nameIs(item, "authstr") && (key == KEY_STAR || key == KEY_POUND)) {
        showPrompt(PHRASE_NO_SYMBOLS);
        return;
    }
    const char *text = chartText(state, key);
    if (sameKey) {
        int count = STR_utf8Count(text);
        // Steps to the next character and wraps round: with three characters the positions run 0,
        // 1, 2, 0. The value does not change here; only the position and the restarted countdown
        // do.
        state->chartPosition = uint8_t(count > 0 ? (state->chartPosition + 1) % count : 0);
        state->countdown = INPUT_TAP_TENTHS;
        changed(state);
        return;
    }
    // The length can grow in the commit, because a one-byte blank may give way to a two-byte
    // character. With a maximum of 4 and a value of two letters and the blank, the first test sees
    // 3 and passes, but a two-byte character makes it 4 and leaves no room for the new key.
    if (commit(state) && STR_length(&item->value) >= maximum) {
        changed(state);
        showPrompt(PHRASE_FULL);
        return;
    }
    // A key without characters in this chart still ends the previous multi-tap, so the change made
    // by the commit has to be passed on.
    if (!text[0]) {
        changed(state);
        return;
    }
    // The cursor stays on the blank instead of moving past it; commit and dropPending both rely on
    // finding the held place exactly at the cursor.
    STR_insertChar(&item->value, state->cursor, ' ');
    state->pendingKey = uint8_t(key);
    state->chartPosition = 0;
    state->countdown = INPUT_TAP_TENTHS;
    // With a single character there is nothing to step through, so it is written without waiting
    // for the countdown. Fields with the hex flag keep even such a key pending.
    if (STR_utf8Count(text) <= 1 && !(item->flags & ITEM_FLAG_HEX))
        commit(state);
    changed(state);
}

/* The held key 0 of a phone-number field turns the "0" before the cursor into "+". */
void repeatKey(InputState *state, int key)
{
    // Only the second repeat message acts. The counter goes back to zero on key down and key up,
    // so holding the key longer does not run the replacement again.
    if (key != 0 || ++state->repeats != 2)
        return;
    CardItem *item = state->item;
    // The name must be "ph" and exactly one more character, such as "ph1". The "0" must already be
    // written in front of the cursor for the replacement to find it.
    const char *name = STR_text(&item->name);
    if (strncmp(name, "ph", 2) != 0 || strlen(name) != 3 || state->cursor == 0)
        return;
    if (STR_text(&item->value)[state->cursor - 1] != '0')
        return;
    STR_setChar(&item->value, state->cursor - 1, '+');
    changed(state);
}

DrawRect cursorBar(const InputState *state)
{
    return DrawRect{state->barX, state->barY, state->barX + state->barWidth, state->barY + state->barHeight};
}

/* The blink counter runs 0 to 5 (shown) then -1 to -5 (hidden); the bar flips at each change. */
int blink(ElementInstance *instance, InputState *state)
{
    // Called once per 100 ms tick, this keeps the bar on for six ticks and off for five. The sign
    // changes only in the steps 5 to -1 and -5 to 0, and only those invert the bar.
    int next = state->blink >= 0 ? (state->blink >= BLINK_SHOWN_LAST ? -1 : state->blink + 1)
                                 : (state->blink <= BLINK_HIDDEN_LAST ? 0 : state->blink - 1);
    bool flips = (state->blink >= 0) != (next >= 0);
    state->blink = int16_t(next);
    if (!flips || !state->barWidth || !state->cursorEnabled)
        return 0;
    // Inverting the same rectangle twice restores the pixels, so this relies on the bar position
    // that the last paint stored.
    DrawRect bar = cursorBar(state);
    DRAW_invertRect(&bar, instance->layer);
    return 1;
}

/* The field is still the selected item's (the selection may have moved since the last paint). */
bool isSelected(const ElementInstance *instance)
{
    const CardPage *page = WDG_pageOfRegion(instance->region);
    // The page counts its selection from 1 and instances count from 0: the instance with id 0 is
    // selected when selected is 1.
    return instance == module.focused && page && page->selected == instance->id + 1;
}

// Keys and ticks need the soft-key menu closed, whereas WDG_inputOnRequest tests isSelected alone,
// so its editing requests also work while the menu is open.
bool isFocusedSelected(const ElementInstance *instance)
{
    return isSelected(instance) && GUI_softkeyPage()->menuState == 0;
}

void deleteAt(InputState *state, int at)
{
    DynString *value = &state->item->value;
    if (at < 0 || at >= STR_length(value))
        return;
    // The size is taken before the first deletion, because each deletion moves the following bytes
    // down to the same position.
    int n = charBytes(STR_text(value), at);
    for (int i = 0; i < n; i++)
        STR_deleteChar(value, at);
}

/* A pending character is dropped with the place held for it. */
bool dropPending(InputState *state)
{
    if (state->pendingKey == INPUT_NO_KEY)
        return false;
    state->pendingKey = INPUT_NO_KEY;
    deleteAt(state, state->cursor);
    return true;
}

// Restarts the blink in its shown phase, so the cursor is visible right after a deletion. A field
// with the dash flag answers 0, as for an event that is not handled here, although its text has
// changed.
int finishDelete(InputState *state)
{
    state->blink = 0;
    changed(state);
    return (state->item->flags & ITEM_FLAG_DASH) ? 0 : 1;
}

/* ---- drawing ---- */

/* The text the field shows: the value, or a "*" for each character of a hidden field. */
std::string shownText(const InputState *state)
{
    const char *value = STR_text(&state->item->value);
    if (!(state->item->flags & ITEM_FLAG_STAR))
        return value;
    std::string stars;
    // Advances by characters, not bytes, so a two-byte character gives one star and the star count
    // matches shownPosition.
    for (int i = 0; value[i]; i += charBytes(value, i))
        stars += '*';
    return stars;
}

/* Byte position in the shown text of a byte position of the value. */
int shownPosition(const InputState *state, int at)
{
    if (!(state->item->flags & ITEM_FLAG_STAR))
        return at;
    const char *value = STR_text(&state->item->value);
    int n = 0;
    // For a hidden value of one single-byte and one two-byte character, the cursor at byte 3
    // becomes position 2, just after the second star.
    for (int i = 0; value[i] && i < at; i += charBytes(value, i))
        n++;
    return n;
}

// The byte count is at least 1, so drawing loops that advance by it come to an end.
int charWidth(const std::string &text, int at, int *bytes)
{
    *bytes = charBytes(text.c_str(), at);
    std::string one = text.substr(size_t(at), size_t(*bytes));
    return DRAW_textWidth(one.c_str(), 0);
}

bool digitChart(int chart) { return chart == CHART_DIGITS || chart == CHART_DIGITS_PLAIN || chart == CHART_HEX; }

/* The strip of a pending key's characters, below the field (or above it near the layer's bottom). */
void drawChartStrip(const ElementInstance *instance, const InputState *state)
{
    const char *text = chartText(state, state->pendingKey);
    int count = STR_utf8Count(text);
    if (count <= 0)
        return;
    // The whole strip is measured before anything is drawn, because its position depends on the
    // total width: it shifts left when it would pass the right edge of the screen.
    int width = 0;
    char one[8];
    for (int i = 0; i < count; i++) {
        STR_utf8CharAt(one, text, i);
        width += DRAW_textWidth(one, 0) + STRIP_GAP;
    }
    LayerSurface *layer = instance->layer;
    int layerHeight = layer ? layer->bottom - layer->top : 0;
    // The strip goes above once the field's top plus three rows reaches the layer's height. In a
    // layer 160 high, a field at 99 gets its strip at 119 and a field at 100 gets it at 80.
    int y = instance->y + 3 * ROW_PIXELS >= layerHeight ? instance->y - ROW_PIXELS : instance->y + ROW_PIXELS;
    int x = instance->x + width > DRAW_SCREEN_WIDTH ? DRAW_SCREEN_WIDTH - width : instance->x;
    DrawRect strip = {x, y, x + width, y + ROW_PIXELS};
    DRAW_fillRect(COLOUR_WHITE, &strip, layer);
    for (int i = 0; i < count; i++) {
        STR_utf8CharAt(one, text, i);
        int w = DRAW_textWidth(one, 0) + STRIP_GAP;
        bool current = i == state->chartPosition;
        if (current) {
            DrawRect box = {x, y, x + w, y + ROW_PIXELS};
            DRAW_fillRect(COLOUR_FORESTGREEN, &box, layer);
        }
        int n = int(strlen(one));
        DRAW_drawTextAt(one, n, current ? COLOUR_WHITE : COLOUR_MENUTEXT, current ? COLOUR_FORESTGREEN : COLOUR_WHITE,
                        x + STRIP_GAP / 2, y, layer);
        x += w;
    }
}

/* The character at the cursor: the pending one with its strip, or the one there. */
void drawInputChar(const ElementInstance *instance, const InputState *state, int x, const char *character,
                   int bytes, bool selected)
{
    bool pending = state->pendingKey != INPUT_NO_KEY;
    if ((!pending && digitChart(state->chart)) || !selected) {
        DRAW_drawTextAt(character, bytes, FIELD_TEXT, FIELD_BACK, x, instance->y, instance->layer);
        return;
    }
    // While a key is pending, the character passed in is only the blank held in the value, so the
    // one to show is taken from the key's chart text at the current position.
    if (pending) {
        char one[8];
        STR_utf8CharAt(one, chartText(state, state->pendingKey), state->chartPosition);
        DRAW_drawTextAt(one, int(strlen(one)), FIELD_TEXT, FIELD_BACK, x, instance->y, instance->layer);
        drawChartStrip(instance, state);
        return;
    }
    DRAW_drawTextAt(character, bytes, FIELD_TEXT, FIELD_BACK, x, instance->y, instance->layer);
}

void drawPicture(const char *name, int x, int y, LayerSurface *layer, int *width)
{
    const PixelMap *map = BMP_GetImageMapByURL(name);
    // A picture that cannot be found reports width 0, which drawBackground uses to leave its
    // tiling loop.
    if (width)
        *width = map ? map->columns : 0;
    if (map && map->rows && map->columns)
        DRAW_blitImage(x, y, IMG_pixels(map), map->rows, map->columns, map->bytesPerRow, layer, map->alpha);
}

void drawBackground(const ElementInstance *instance, int right)
{
    LayerSurface *layer = instance->layer;
    int x = instance->x, y = instance->y;
    if (GUI_bodyPage()->flags & PAGE_FLAG_FRAME) {
        DrawRect edge = {x - 2, y, right, y + ROW_PIXELS};
        DRAW_frameRect(COLOUR_MENUTEXT, &edge, layer);
    }
    int leftWidth = 0, rightWidth = 0, middleWidth = 0;
    drawPicture("set_value_selected_left.png", x - 2, y, layer, &leftWidth);
    const PixelMap *rightMap = BMP_GetImageMapByURL("set_value_selected_right.png");
    rightWidth = rightMap ? rightMap->columns : 0;
    int rightX = right - rightWidth - 2;
    drawPicture("set_value_selected_middle.png", x - 2 + leftWidth, y, layer, &middleWidth);
    // Repeats the middle picture up to the right piece. The test on middleWidth matters: with a
    // missing picture the step would be 0 and the loop would never end. The last tile may run past
    // rightX, so the right piece is drawn after it and lies on top.
    for (int mx = x - 2 + leftWidth + middleWidth; middleWidth > 0 && mx < rightX; mx += middleWidth)
        drawPicture("set_value_selected_middle.png", mx, y, layer, nullptr);
    drawPicture("set_value_selected_right.png", rightX, y, layer, nullptr);
}

// Records where the bar belongs without drawing it; WDG_inputDraw and blink invert it later. With
// the inset of 3 at top and bottom, a 20-pixel row gives a bar 14 high and a 30-pixel row one of
// 24.
void setBar(InputState *state, int x, int y, int rowHeight)
{
    // The field is one byte wide, so x is limited first: 260 is stored as 255 instead of wrapping
    // round to 4.
    state->barX = uint8_t(x < 0 ? 0 : x > 255 ? 255 : x);
    state->barY = uint8_t(y + BAR_INSET);
    state->barWidth = BAR_WIDTH;
    state->barHeight = uint8_t(rowHeight - 2 * BAR_INSET);
}

void drawTall(ElementInstance *instance, InputState *state, const std::string &text, int cursorShown)
{
    int previous = FONT_currentSlotIndex();
    // The slot is selected before any width is measured and put back at the end, so that later
    // drawing finds the font it had before.
    FONT_selectSlot(TALL_FONT_SLOT);
    int perRow = GUI_bodyPage()->lineMenuMode == LINEMENU_NONE ? TALL_CHARS_WIDE : TALL_CHARS;
    int row = 0, column = 0, x = instance->x;
    int barDone = 0;
    // Runs one step past the last character so that a cursor at the end of the text also gets its
    // bar. With 13 characters a row and exactly 13 typed, that last step is already at the start
    // of the second row.
    for (int i = 0; i <= int(text.size());) {
        int y = instance->y + row * TALL_ROW_PIXELS;
        if (i == cursorShown && !barDone) {
            setBar(state, x, y, TALL_ROW_PIXELS);
            barDone = 1;
        }
        if (i == int(text.size()))
            break;
        int bytes = 0;
        int w = charWidth(text, i, &bytes);
        DRAW_drawTextAt(text.c_str() + i, bytes, instance->textRow, instance->backRow, x, y, instance->layer);
        x += w;
        i += bytes;
        if (++column == perRow) {
            column = 0;
            row++;
            x = instance->x;
        }
    }
    FONT_selectSlot(previous);
}

} // namespace

/* ---- operations ---- */

void WDG_inputCreate(ElementInstance *instance)
{
    CardItem *item = WDG_itemOfInstance(instance);
    auto *state = static_cast<InputState *>(calloc(1, sizeof(InputState)));
    instance->state = state;
    if (!state || !item)
        return;
    // A field with the complete flag arrives with its list of choices as the value. The list moves
    // to the label, where drawing and KEY_RIGHT look it up, and the first choice that is not empty
    // becomes the value. The list is copied first, because the value is overwritten.
    if (item->flags & ITEM_FLAG_COMPLETE) {
        std::string list = STR_text(&item->value);
        STR_set(&item->label, list.c_str());
        std::string first(list.size() + 1, '\0');
        STR_completeChoice(list.c_str(), nullptr, first.data(), first.size());
        STR_set(&item->value, first.c_str());
    }
    state->item = item;
    state->pendingKey = INPUT_NO_KEY;
    state->cursorEnabled = 1;
    int length = STR_length(&item->value);
    state->cursor = uint16_t((item->flags & ITEM_FLAG_CURSOR_START) ? 0 : length > INPUT_MAX_CURSOR ? INPUT_MAX_CURSOR : length);
    state->chart = WDG_inputChartForFlags(item->flags);
    module.fields++;
    MKP_engine().addRequestListener(WDG_inputOnRequest);
    // The starting value is written and published at once, so the application has it even if the
    // user never edits the field.
    writeParameter(state);
    if (CardPage *page = WDG_pageOfRegion(instance->region))
        WDG_publishItems(page, PUBLISH_INPUTS);
}

// After this no input instance takes keys or requests until WDG_inputFocus names one.
void WDG_inputPrepare(ElementInstance *) { module.focused = nullptr; }

void WDG_inputFocus(ElementInstance *instance)
{
    if (stateOf(instance))
        module.focused = instance;
}

ElementInstance *WDG_focusedInput() { return module.focused; }

void WDG_inputDraw(ElementInstance *instance)
{
    InputState *state = stateOf(instance);
    LayerSurface *layer = instance->layer;
    if (!state || !state->item || !layer)
        return;
    CardItem *item = state->item;
    bool selected = instance == module.focused;
    if (item->flags & ITEM_FLAG_DOT) {
        /* The value itself keeps the dots. */
        bool any = false;
        for (int i = 0; i < STR_length(&item->value); i++)
            if (STR_text(&item->value)[i] == '*') {
                STR_setChar(&item->value, i, '.');
                any = true;
            }
        // Only the parameter is updated; calling changed here would also invalidate the body
        // region from inside a paint.
        if (any)
            writeParameter(state);
    }
    std::string text = shownText(state);
    int cursorShown = shownPosition(state, state->cursor);
    // Zero means that no bar is on screen. It is set again only when the layout below reaches the
    // cursor, so blink does not invert a stale rectangle after an early return or when the cursor
    // lies outside the visible part.
    state->barWidth = 0;
    bool placeholder = text.empty() && !STR_isEmpty(&item->id);
    if (item->flags & ITEM_FLAG_TALL) {
        drawTall(instance, state, text, cursorShown);
    } else {
        int right = DRAW_layerWidth(layer);
        if (right - instance->x < MIN_ROOM) {
            DRAW_resetRowHeight(0);
            return;
        }
        drawBackground(instance, right);
        int room = right - instance->x;
        int start = 0;
        // Too long a text loses characters at its start. With 200 pixels of room, scrolling begins
        // above 185 but then cuts down to 179 or less, which leaves some space for further typing
        // before the limit is reached again.
        if (DRAW_textWidth(text.c_str(), 0) > room - FIT_MARGIN) {
            while (start < int(text.size()) && DRAW_textWidth(text.c_str() + start, 0) > room - FIT_MARGIN - FIT_SPARE)
                start += charBytes(text.c_str(), start);
            if (start > cursorShown)
                start = cursorShown; /* the cursor stays in sight */
        }
        if (start > 0)
            drawPicture("tri_left.png", instance->x - 2, instance->y, layer, nullptr);
        int x = instance->x;
        int limit = right - RIGHT_MARGIN;
        if (placeholder) {
            const char *id = STR_text(&item->id);
            DRAW_drawTextAt(id, int(strlen(id)), COLOUR_DARKGRAY, FIELD_BACK, x, instance->y, layer);
        } else {
            int i = start;
            // Like the tall layout, the loop visits the position after the last character, so that
            // a cursor at the end gets its bar. It stops early at the first character that would
            // cross the right margin, and x then marks the end of the drawn text.
            for (; i <= int(text.size()); ) {
                if (i == cursorShown)
                    setBar(state, x, instance->y, ROW_PIXELS);
                if (i == int(text.size()))
                    break;
                int bytes = 0;
                int w = charWidth(text, i, &bytes);
                if (x + w > limit)
                    break;
                if (i == cursorShown)
                    drawInputChar(instance, state, x, text.c_str() + i, bytes, selected);
                else
                    DRAW_drawTextAt(text.c_str() + i, bytes, FIELD_TEXT, FIELD_BACK, x, instance->y, layer);
                x += w;
                i += bytes;
            }
            if (i < int(text.size()))
                drawPicture("tri_right.png", right - 4, instance->y, layer, nullptr);
            // Shows in grey, straight after the typed text, what KEY_RIGHT would add: with the
            // choices "home" and "office" and the value "ho", this is "me". Without a single match
            // the completion is empty.
            if (selected && (item->flags & ITEM_FLAG_COMPLETE)) {
                std::string completion(STR_length(&item->label) + 1, '\0');
                STR_completeChoice(STR_text(&item->label), STR_text(&item->value), completion.data(),
                                   completion.size());
                DRAW_drawTextAt(completion.c_str(), int(strlen(completion.c_str())), COLOUR_DARKGRAY, FIELD_BACK,
                                x, instance->y, layer);
            }
        }
    }
    // Setting the width to 0 also keeps the later blink ticks from drawing a bar in a fixed field
    // or over a placeholder.
    bool noBar = (item->flags & ITEM_FLAG_FIXED) || placeholder;
    if (noBar)
        state->barWidth = 0;
    // The bar is inverted last, over the finished text, and only in the shown phase of the blink
    // counter, so that the next flip in blink turns it the right way. A pending character has its
    // strip instead of a bar.
    if (selected && state->barWidth && state->blink >= 0 && state->cursorEnabled &&
        state->pendingKey == INPUT_NO_KEY) {
        DrawRect bar = cursorBar(state);
        DRAW_invertRect(&bar, layer);
    }
    DRAW_resetRowHeight(0);
}

int WDG_inputOnMessage(ElementInstance *instance, int code, uintptr_t word)
{
    InputState *state = stateOf(instance);
    // Messages for a field that is not the focused, selected one end here, so its blink counter
    // and tap countdown stand still.
    if (!state || !state->item || !isFocusedSelected(instance))
        return 0;
    CardItem *item = state->item;
    int key = int(word);
    switch (code) {
    case GUI_MSG_KEY_UP:
        state->repeats = 0;
        return 0;
    case GUI_MSG_KEY_REPEAT:
        repeatKey(state, key);
        return 0;
    case GUI_MSG_TICK_100MS:
        if (item->flags & ITEM_FLAG_NO_BLINK)
            return 0;
        if (state->pendingKey == INPUT_NO_KEY)
            return blink(instance, state);
        // The countdown restarts with each press of the pending key and drops by one per tick; the
        // tick that brings it to 0 writes the character.
        if (state->countdown && --state->countdown == 0) {
            commit(state);
            changed(state);
        }
        return 0;
    case GUI_MSG_KEY_DOWN:
        break;
    default:
        return 0;
    }
    state->repeats = 0;
    // With a character pending, an up or down press finishes it before any other handling.
    if ((key == KEY_UP || key == KEY_DOWN) && state->pendingKey != INPUT_NO_KEY) {
        commit(state);
        changed(state);
        return 0;
    }
    if (key < 0 || key >= KEYPAD_KEYS || (item->flags & ITEM_FLAG_FIXED))
        return 0;
    enterKey(state, key);
    return 0;
}

void WDG_inputDestroy(ElementInstance *instance)
{
    // The focus is dropped before the state is freed, because WDG_inputOnRequest and
    // WDG_inputCommitPending reach the field through this pointer.
    if (module.focused == instance)
        module.focused = nullptr;
    free(instance->state);
    instance->state = nullptr;
    if (module.fields > 0 && --module.fields == 0)
        MKP_engine().removeRequestListener(WDG_inputOnRequest);
}

int WDG_inputWidth(int, int) { return INPUT_WIDTH; }

// Lets a caller finish the multi-tap early, so that the value and the parameter hold the chosen
// character instead of the blank. Returns 1 only when there was a pending character to write.
int WDG_inputCommitPending()
{
    InputState *state = stateOf(module.focused);
    if (!state || !state->item || !commit(state))
        return 0;
    changed(state);
    return 1;
}

int WDG_inputChartForFlags(uint32_t flags)
{
    // The order decides when several flags are set: the first match wins. Both low bits together
    // have to be tested before the lowest alone, since 0x3 would also pass the 0x1 test.
    if ((flags & 0x3) == 0x3)
        return CHART_ALPHA;
    if (flags & 0x1)
        return CHART_UPPER;
    if (flags & 0x80)
        return CHART_LOWER;
    if (flags & ITEM_FLAG_HEX)
        return CHART_HEX;
    if (flags & 0x100)
        return CHART_EQUATION;
    if (flags & ITEM_FLAG_P)
        return CHART_FIFTH;
    if (flags & 0x4000)
        return CHART_DIGITS_PLAIN;
    return CHART_DIGITS;
}

int WDG_inputOnRequest(RequestList *request)
{
    InputState *state = stateOf(module.focused);
    const char *event = static_cast<const char *>(GUI_listGet(request, "event"));
    // The state test comes first because focused may be null, and isSelected reads the instance.
    if (!state || !state->item || !event || !isSelected(module.focused))
        return 0;
    CardItem *item = state->item;
    DynString *value = &item->value;
    if (strcmp(event, "KEY_DELETE") == 0 || strcmp(event, "KEY_DEL_CUR") == 0) {
        clearPlaceholderWhenEmpty(item);
        // With a character pending, a delete takes away only that one and leaves the written text
        // alone.
        if (!dropPending(state)) {
            // Position 7 is "E" in KEY_DELETE and "_" in KEY_DEL_CUR. The first deletes the
            // character before the cursor and moves back, the second deletes the one at the
            // cursor. With the cursor at 0, KEY_DELETE also deletes the character at the cursor.
            if (event[7] == 'E' && state->cursor > 0) {
                int start = previousCharStart(STR_text(value), state->cursor);
                deleteAt(state, start);
                state->cursor = uint16_t(start);
            } else {
                deleteAt(state, state->cursor);
            }
        }
        searchChanged(state);
        return finishDelete(state);
    }
    if (strcmp(event, "KEY_CLEAR") == 0) {
        state->pendingKey = INPUT_NO_KEY;
        // Only the text before the cursor is kept: "12345" with the cursor at 2 becomes "12". A
        // pending character goes too, because its blank stands at the cursor.
        std::string kept(STR_text(value), state->cursor < STR_length(value) ? state->cursor : STR_length(value));
        STR_set(value, kept.c_str());
        searchChanged(state);
        return finishDelete(state);
    }
    if (strcmp(event, "KEY_LEFT") == 0) {
        // Writing a pending character moves the cursor past it, so the step back that follows
        // leaves the cursor on the new character.
        commit(state);
        if (state->cursor > 0)
            state->cursor = uint16_t(previousCharStart(STR_text(value), state->cursor));
        changed(state);
        return 1;
    }
    if (strcmp(event, "KEY_RIGHT") == 0) {
        int length = STR_length(value);
        // At the end of the text, the right arrow accepts the grey completion: "ho" becomes "home"
        // and the cursor goes to the new end. Without a single match nothing is appended.
        if ((item->flags & ITEM_FLAG_COMPLETE) && state->cursor >= length && state->pendingKey == INPUT_NO_KEY) {
            std::string rest(STR_length(&item->label) + 1, '\0');
            STR_completeChoice(STR_text(&item->label), STR_text(value), rest.data(), rest.size());
            STR_append(value, rest.c_str());
            length = STR_length(value);
            state->cursor = uint16_t(length > INPUT_MAX_CURSOR ? INPUT_MAX_CURSOR : length);
        } else {
            commit(state);
            // The length is read again because the commit may have replaced the one-byte blank
            // with a longer character.
            length = STR_length(value);
            if (state->cursor < length && state->cursor < INPUT_MAX_CURSOR)
                state->cursor = uint16_t(state->cursor + charBytes(STR_text(value), state->cursor));
        }
        changed(state);
        return 1;
    }
    if (strcasecmp(event, "KEY_ALPHA") == 0) {
        state->chart = CHART_UPPER;
        return 1;
    }
    if (strcmp(event, "KEY_NUM") == 0) {
        // The pending character is written before the chart changes, since commit looks it up in
        // the current chart.
        if (commit(state))
            changed(state);
        state->chart = CHART_DIGITS;
        return 1;
    }
    if (strcmp(event, "KEY_ALPHANUM") == 0) {
        state->chart = CHART_ALPHA;
        return 1;
    }
    return 0;
}

/* ---- text helpers ---- */

int STR_completeChoice(const char *list, const char *typed, char *out, size_t size)
{
    if (!out || size == 0)
        return 0;
    out[0] = '\0';
    if (!list)
        return 0;
    std::string all(list);
    std::vector<std::string> choices;
    for (size_t start = 0;;) {
        size_t end = all.find(char(INPUT_CHOICE_SEPARATOR), start);
        choices.push_back(all.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    if (!typed || !*typed) {
        std::string first;
        for (const std::string &c : choices)
            if (!c.empty()) {
                first = c;
                break;
            }
        STR_copyBounded(out, first.c_str(), int(size > 0x7FFFFFFF ? 0x7FFFFFFF : size));
        return 1;
    }
    size_t typedLength = strlen(typed);
    const std::string *match = nullptr;
    int matches = 0;
    // Case matters, and a choice equal to the typed text counts as a match with an empty rest. A
    // choice listed twice counts twice, so it is not completed.
    for (const std::string &c : choices)
        if (c.compare(0, typedLength, typed) == 0 && c.size() >= typedLength) {
            match = &c;
            matches++;
        }
    if (matches != 1)
        return 0;
    STR_copyBounded(out, match->c_str() + typedLength, int(size > 0x7FFFFFFF ? 0x7FFFFFFF : size));
    return 1;
}

namespace {
// Works from the first byte alone. A stray continuation byte counts as a character of length 1, so
// the callers still move forward over malformed text.
int utf8Length(unsigned char c) { return c < 0xC0 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4; }
} // namespace

int STR_utf8Count(const char *text)
{
    int count = 0;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text ? text : ""); *p;) {
        int n = utf8Length(*p);
        // Stops at the terminating zero, so a sequence cut off at the end of the text counts as
        // one character and is not read past.
        for (int i = 0; i < n && *p; i++)
            p++;
        count++;
    }
    return count;
}

// Copies the n-th character, counted from 0, and returns its bytes. The out buffer needs room for
// 5 bytes: up to 4 and the zero. Past the end it returns 0 and leaves out empty.
int STR_utf8CharAt(char *out, const char *text, int n)
{
    if (!out)
        return 0;
    out[0] = '\0';
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text ? text : "");
    for (int index = 0; *p; index++) {
        int length = utf8Length(*p);
        int have = 0;
        while (have < length && p[have])
            have++;
        if (index == n) {
            memcpy(out, p, size_t(have));
            out[have] = '\0';
            return have;
        }
        p += have;
    }
    return 0;
}

int STR_chartCharCode(const char *text, int n, char *out)
{
    char one[8];
    int length = STR_utf8CharAt(one, text, n);
    // A position without a character, as for an empty chart text, is encoded as a blank.
    if (length == 0)
        return LANG_encodeChar(' ', out);
    const unsigned char *p = reinterpret_cast<const unsigned char *>(one);
    unsigned c = p[0];
    // Joins the payload bits of the UTF-8 bytes: C3 A9 gives 3 shifted left by 6, plus 0x29, which
    // is 0xE9.
    if (length == 2)
        c = unsigned(p[0] & 0x1F) << 6 | (p[1] & 0x3F);
    else if (length == 3)
        c = unsigned(p[0] & 0x0F) << 12 | unsigned(p[1] & 0x3F) << 6 | (p[2] & 0x3F);
    else if (length == 4)
        c = unsigned(p[0] & 0x07) << 18 | unsigned(p[1] & 0x3F) << 12 | unsigned(p[2] & 0x3F) << 6 | (p[3] & 0x3F);
    return LANG_encodeChar(c, out);
}

// Bytes below 0x80 are their own code. Higher ones go through the UTF-8 conversion and are decoded
// from its two- or three-byte result; if the conversion yields nothing, the byte itself is
// returned.
unsigned STR_codePageToUnicode(unsigned char byte)
{
    if (byte < 0x80)
        return byte;
    char in[2] = {char(byte), '\0'};
    char utf8[8] = "";
    ConvertString2UTF8(in, utf8, int(sizeof utf8));
    const unsigned char *p = reinterpret_cast<const unsigned char *>(utf8);
    if (p[0] >= 0xC0 && p[0] < 0xE0 && p[1])
        return unsigned(p[0] & 0x1F) << 6 | (p[1] & 0x3F);
    if (p[0] >= 0xE0 && p[1] && p[2])
        return unsigned(p[0] & 0x0F) << 12 | unsigned(p[1] & 0x3F) << 6 | (p[2] & 0x3F);
    return p[0] ? p[0] : byte;
}

int STR_isLeadByte(int language, unsigned char byte)
{
    if (byte < 0x80)
        return 0;
    switch (language) {
    // In this language the bytes 0xA1 to 0xDF are complete characters, so 0xB1 takes one byte,
    // while 0x82 and 0xE0 start a two-byte character. For languages 5 to 7, each byte from 0x80 up
    // is a lead byte; for others none is.
    case 1: return !(byte >= 0xA1 && byte <= 0xDF);
    case 5:
    case 6:
    case 7: return 1;
    }
    return 0;
}
