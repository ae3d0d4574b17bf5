/*
 * The region painters. The look of the handset comes from its pictures (status line, title bar,
 * row highlights, soft-key buttons and menu, arrows); the text of the card is drawn over them from
 * the lines the layout prepared, so painting measures only what it centres or cuts.
 *
 * A picture that cannot be loaded is not drawn and the rest goes on. Published texts are cut to
 * their fields in the GUI block.
 */
#include "gui/render/painters.h"

#include "gui/render/colours.h"
#include "gui/render/font.h"
#include "gui/render/image_cache.h"
#include "gui/render/layers.h"
#include "kyru/guivar.h"
#include "kyru/callctl.h"
#include "platform/field.h"
#include "platform/log.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr char kHomeTitle[] = "HOME PAGE";
// A background of exactly this name takes its own path in GUI_paintBody: it is centred over
// middle.png and its pixel map is released after drawing. The other pictures drawn here are not
// released.
constexpr char kServicePicture[] = "/var/tmp/imagefile.png";
constexpr int kBodyWidth = DRAW_SCREEN_WIDTH, kBodyHeight = DRAW_BODY_BOTTOM - DRAW_BODY_TOP;
constexpr int kStatusLines = CARD_STATUS_LINES;
constexpr int kPromptY = DRAW_BODY_BOTTOM; /* the prompt line lies under the body */
constexpr int kPromptIconX = 2, kPromptTextX = 18, kStreamIconX = 158;
// The box is narrower than the cut, so a label measuring the full 75 pixels gets an offset of (73
// - 75) / 2 = -1 and starts one pixel left of its x.
constexpr int kLabelCut = 75, kLabelBox = 73, kLeftLabelX = 2, kRightLabelX = 100;
constexpr int kMenuTextX = 9, kMenuSelectionX = 6, kMenuTopExtra = 4, kMenuEntries = 9;
// With more than two soft keys the right button shows one of these phrases in place of its key's
// own label; the second is for an open menu.
constexpr int kSoftkeyPhrase = 5813, kSoftkeyPhraseOpen = 5814;
constexpr int kSoftkeyListBytes = KYRU_GGUI_SOFTKEY_TEXT_SIZE; /* 399 characters and a NUL */
// Each mask joins unicast and multicast of one direction: 0x1 | 0x4 for receiving, 0x2 | 0x8 for
// sending.
constexpr int kStreamReceive = 0x5, kStreamSend = 0xA;
// These are codes counted from 1, as GUI_promptIconIndex expects: 6 becomes row 5 of
// GUI_promptIcons, StreamingRx.png.
constexpr int kStreamIconRx = 6, kStreamIconTx = 7, kStreamIconBoth = 8;
constexpr int kStatusFontSlot = 2, kPromptFontSlot = 3, kSoftkeyFontSlot = 4;
constexpr int kSpeedDialScreen = 18;              /* the contact list screen of the speed dials */
constexpr int kPage = CARD_LINES_PER_PAGE;        /* body lines a page shows */
// The first key keeps its own button, so 10 keys leave 9 entries and fill one menu page; the
// eleventh key starts a second page.
constexpr int kMenuPagedAbove = kMenuEntries + 1; /* more soft keys than this page the menu */

/* What a painter last wrote to a field of the GUI block: a repaint that would write the same again
 * leaves the block alone (the gui is the only writer of these fields). */
struct PublishedField {
    std::string text;
    // Tells a field that was never written from one last written as empty. Without it a first
    // empty text would count as already published.
    bool valid = false;
};

struct PainterState {
    // Held in the form that is published, without escapes and with blanks collapsed, so a title
    // that differs in those alone is not written again.
    std::string lastTitle;
    // An empty lastTitle equals the title of an untitled page, so without this flag the first such
    // page would not publish the home title.
    bool titlePublished;
    PublishedField prompt, softkeys, softkeyMenu;
    // The binding state last reported through talkBindingChanged, so the layers above are told of
    // changes and not of each repaint.
    bool talkBound;
    PaintLog log;
    PaintSources sources; /* given by start-up; kept by DRAW_resetPainters */
    RegionPaintHooks hooks; /* given by the engine; kept by DRAW_resetPainters */
};
// Static storage is zeroed before construction, so the two flags without an initialiser start as
// false.
PainterState painters;

/* ---- what the engine gave ---- */

void beginPaint(ScreenRegion *region)
{
    if (painters.hooks.beginPaint)
        painters.hooks.beginPaint(region);
}
void endPaint(ScreenRegion *region)
{
    if (painters.hooks.endPaint)
        painters.hooks.endPaint(region);
}
// Null means there is no message, and GUI_paintPromptLine then stays with the page's prompt or the
// home line.
const StatusPromptMsg *topPrompt() { return painters.hooks.topPrompt ? painters.hooks.topPrompt() : nullptr; }
const char *topPromptText() { return painters.hooks.topPromptText ? painters.hooks.topPromptText() : ""; }
AppRef currentApp() { return painters.hooks.currentApp ? painters.hooks.currentApp() : 0; }
bool deleteRepeating() { return painters.hooks.deleteRepeating && painters.hooks.deleteRepeating(); }
int tallItemScroll(const CardPage *page) { return painters.hooks.tallItemScroll ? painters.hooks.tallItemScroll(page) : 0; }

/* ---- what the layers above gave ---- */

uint8_t serviceStreams() { return painters.sources.serviceStreams ? painters.sources.serviceStreams() : 0; }
int listPagePosition() { return painters.sources.listPagePosition ? painters.sources.listPagePosition() : -1; }
int contactListScreen() { return painters.sources.contactListScreen ? painters.sources.contactListScreen() : 0; }
void contactListMore(int *above, int *below)
{
    *above = *below = 0;
    if (painters.sources.contactListMore)
        painters.sources.contactListMore(above, below);
}
int hasCustomBackground()
{
    return painters.sources.hasCustomBackground ? painters.sources.hasCustomBackground() : 0;
}

/* ---- pictures and published texts ---- */

void note(int kind, const char *what, int layerN, int x, int y)
{
    if (painters.log)
        painters.log(kind, what, layerN, x, y);
}

int paintText(const char *t, int textRow, int backRow, int x, int y, int layerN)
{
    note(PAINT_TEXT, t, layerN, x, y);
    return DRAW_drawTextAt(t, -1, textRow, backRow, x, y, DRAW_getLayer(layerN));
}

// The log entry comes before the load, so a picture that turns out to be missing is logged too.
// Null comes back for a missing layer, a failed load or a map without rows or columns, and callers
// that stack pictures count it as height 0.
const PixelMap *drawPicture(const char *name, int layerN, int x, int y)
{
    note(PAINT_PICTURE, name, layerN, x, y);
    LayerSurface *layer = DRAW_getLayer(layerN);
    PixelMap *map = layer ? BMP_GetImageMapByURL(name) : nullptr;
    if (!map || map->rows == 0 || map->columns == 0)
        return nullptr;
    IMG_drawPixelMap(map, x, y, layer);
    return map;
}

/* A row picture; one a pixel high is repeated down the whole row. Returns the rows it covers. */
int drawRowPicture(const std::string &name, int layerN, int x, int y)
{
    const PixelMap *map = drawPicture(name.c_str(), layerN, x, y);
    if (!map)
        return 0;
    if (map->rows != 1)
        return map->rows;
    // The row at y is already drawn, so the copies start at 1. They bypass drawPicture, so the log
    // holds one entry for the whole row.
    for (int k = 1; k < DRAW_getLayout().rowHeight; k++)
        IMG_drawPixelMap(map, x, y + k, DRAW_getLayer(layerN));
    return DRAW_getLayout().rowHeight;
}

// Writes without comparing; publishTitle does its own check and the other texts come through
// publishOnChange. The text is cut to the smaller of size and the local buffer, and null is
// written as an empty text.
void publish(int offset, int size, const char *text)
{
    char field[KYRU_GGUI_BODY_TEXT_SIZE];
    kyru_copy(field, size_t(std::min<int>(size, sizeof field)), text ? text : "");
    setGGuiVarVal(KYRU_VAL_STRING, offset, field);
}

/* Publishes text unless the field holds it already from this painter. */
void publishOnChange(PublishedField &field, int offset, int size, const char *text)
{
    // The cut comes before the comparison. A field of 400 bytes compares and keeps 399 characters,
    // so two texts that differ only past the end of the field cause no second write.
    std::string wanted(text ? text : "", strnlen(text ? text : "", size_t(size) - 1));
    if (field.valid && field.text == wanted)
        return;
    publish(offset, size, wanted.c_str());
    field.text = wanted;
    field.valid = true;
}

// The state byte is kept as a string of one character so that it fits PublishedField. State 0
// becomes a string of length 1 holding a NUL, which is not equal to an empty string.
void publishMenuState(uint8_t menuState)
{
    std::string wanted(1, char(menuState));
    if (painters.softkeyMenu.valid && painters.softkeyMenu.text == wanted)
        return;
    setGGuiVarVal(KYRU_VAL_BYTE, KYRU_GGUI_SOFTKEY_MENU, &menuState);
    painters.softkeyMenu.text = wanted;
    painters.softkeyMenu.valid = true;
}

const char *text(const DynString &s) { return STR_text(&s); }
bool isEmpty(const DynString &s) { return STR_isEmpty(&s); }

/* Draws text with a font slot selected for it, and the previous slot back afterwards. */
int drawTextInSlot(int slot, const char *t, int textRow, int backRow, int x, int y, int layerN)
{
    int previous = FONT_currentSlotIndex();
    FONT_selectSlot(slot);
    int consumed = paintText(t, textRow, backRow, x, y, layerN);
    FONT_selectSlot(previous);
    return consumed;
}

/* Marks the prompt line for this or the next repaint without asking for one: painting must not post
 * a redraw, or every repaint would ask for the next. */
void markPromptDirty()
{
    if (painters.hooks.markPromptDirty)
        painters.hooks.markPromptDirty();
}

// One or two keys each have a button of their own and need no menu, so a menuState left non-zero
// while the count is 2 or less is ignored here.
bool softkeyMenuOpen()
{
    const SoftkeyPage *keys = GUI_softkeyPage();
    return keys->count > 2 && keys->menuState != 0;
}

/* ---- title ---- */

std::string titleToPublish(const char *title)
{
    // Escapes go first because blanks on either side of one become neighbours only once it is
    // removed.
    char plain[CARD_LABEL_LIMIT];
    DRAW_stripEscapes(plain, sizeof plain, title);
    std::string out;
    for (const char *p = plain; *p; p++) {
        // Leading blanks are dropped and runs shrink to one, but a single trailing blank stays: "
        // My   Card  " becomes "My Card ".
        if (*p == ' ' && (out.empty() || out.back() == ' '))
            continue;
        out += *p;
    }
    return out;
}

void publishTitle(const CardPage *page)
{
    std::string title = titleToPublish(text(page->title));
    if (painters.titlePublished && title == painters.lastTitle)
        return;
    painters.lastTitle = title;
    painters.titlePublished = true;
    // A title made up of blanks or escapes alone also ends here. The body text is emptied together
    // with the title, while a titled page leaves the body text as it stands.
    if (title.empty()) {
        publish(KYRU_GGUI_TITLE_TEXT, KYRU_GGUI_TITLE_TEXT_SIZE, kHomeTitle);
        publish(KYRU_GGUI_BODY_TEXT, KYRU_GGUI_BODY_TEXT_SIZE, "");
    } else {
        publish(KYRU_GGUI_TITLE_TEXT, KYRU_GGUI_TITLE_TEXT_SIZE, title.c_str());
    }
}

/* ---- body rows ---- */

/* The item holding line v, or -1. */
int itemHoldingLine(const CardPage *page, int v)
{
    // Line ranges include both ends and the first match wins. Empty slots are skipped, and a line
    // that belongs to no item gives -1, which callers must test before using it as an index.
    for (int i = 0; i < page->count && i < CARD_MAX_ITEMS; i++) {
        const CardItem *item = page->items[i];
        if (item && item->firstLine <= v && item->lastLine >= v)
            return i;
    }
    return -1;
}

const char *partSuffix(const CardItem *item, int v, bool lineMenu)
{
    int lines = item->lastLine - item->firstLine + 1;
    if (lines <= 1)
        return lineMenu ? "1line.png" : ".png";
    if (v == item->firstLine)
        return lineMenu ? "upper.png" : "_upper.png";
    if (v == item->lastLine)
        return lineMenu ? "lower.png" : "_lower.png";
    return lineMenu ? "middle.png" : "_middle.png";
}

/* The row picture of line v of item index, or "" when the row gets none. */
std::string rowPictureName(const CardPage *page, int index, int v)
{
    // The index must name an existing item, since it is used unchecked; paintBodyRows calls this
    // only after finding one.
    const CardItem *item = page->items[index];
    bool selected = page->selected && index == page->selectedIndex;
    bool menuOpen = softkeyMenuOpen();
    // With a line menu every row of an item gets a picture, selected or not, for example
    // call_normal_short_1line.png. Without one, unselected rows mostly stay bare.
    if (page->lineMenuMode != LINEMENU_NONE) {
        std::string name = "call_";
        name += selected ? (menuOpen ? "highlight2_" : "highlight_") : "normal_";
        name += page->lineMenuMode == LINEMENU_ICON ? "long_" : "short_";
        return name + partSuffix(item, v, true);
    }
    /* In a contact list the item of the marked row is highlighted; a selection elsewhere gets the
     * search look. */
    int marked = page->contactRow ? itemHoldingLine(page, page->topLine + page->contactRow - 1) : -1;
    if (page->contactRow && index != marked) {
        if (!selected)
            return "";
        return std::string("search_input_back") + partSuffix(item, v, false);
    }
    // Outside a contact list marked is -1, which no item index equals, so the selection alone
    // decides.
    if (!selected && index != marked)
        return "";
    return std::string(menuOpen ? "list_selection2" : "list_selection") + partSuffix(item, v, false);
}

// A line counts as text as soon as its first character is not NUL. The range is cut at lineCount,
// so starting past the last line gives false.
bool anyTextWithin(const CardPage *page, int from, int lines)
{
    for (int v = from; v < from + lines && v < page->lineCount; v++)
        if (page->lines[v][0])
            return true;
    return false;
}

/* Rows of text an input value needs: one per 12 characters (13 in mode 0). */
int tallValueRows(const CardItem *item, int mode)
{
    // The division rounds up: 25 characters need (25 + 12) / 13 = 2 rows in mode 0 and (25 + 11) /
    // 12 = 3 in the others. An empty value still takes one row.
    int perRow = mode == LINEMENU_NONE ? 13 : 12;
    int length = STR_length(&item->value);
    return std::max(1, (length + perRow - 1) / perRow);
}

/* The frame of a tall input field; returns the rows of pixels it takes. */
int drawTallFrame(const CardPage *page, const CardItem *item, bool selected, int y)
{
    std::string suffix;
    if (selected && page->lineMenuMode != LINEMENU_WIDE && page->lineMenuMode != LINEMENU_FULL)
        suffix += "_sel";
    if (page->lineMenuMode == LINEMENU_NONE)
        suffix += "_full";
    // The height adds up what was really drawn, so the next piece joins the last one even when a
    // picture is missing.
    int height = 0;
    const PixelMap *top = drawPicture(("input_tall_top" + suffix + ".png").c_str(), LAYER_BODY, 0, y);
    height += top ? top->rows : 0;
    // This counts pictures, not pixels: with a row height of 14, a value of three rows asks for
    // (14 + 10) * 2 = 48 middle pieces. A value of one row has none, and top and bottom meet
    // directly.
    int mids = (DRAW_getLayout().rowHeight + 10) * (tallValueRows(item, page->lineMenuMode) - 1);
    std::string midName = "input_tall_mid" + suffix + ".png";
    for (int k = 0; k < mids; k++) {
        const PixelMap *mid = drawPicture(midName.c_str(), LAYER_BODY, 0, y + height);
        // The name is the same on each pass, so after one failed load there is nothing to gain
        // from trying the rest.
        if (!mid)
            break;
        height += mid->rows;
    }
    const PixelMap *bottom = drawPicture(("input_tall_bot" + suffix + ".png").c_str(), LAYER_BODY, 0, y + height);
    height += bottom ? bottom->rows : 0;
    return height;
}

int panelWidth(int mode)
{
    switch (mode) {
    case LINEMENU_ICON: return 20;
    case LINEMENU_WIDE: return 98;
    case LINEMENU_FULL: return DRAW_SCREEN_WIDTH;
    }
    return 0;
}

/* The side panel of the line items; returns the panel's width. */
int paintLineMenu(const CardPage *page)
{
    int width = panelWidth(page->lineMenuMode);
    LayerSurface *panel = DRAW_getLayer(LAYER_PANEL);
    // Without line items or without a panel mode there is nothing to show beside the body, and the
    // layer is hidden so that an earlier page's panel does not stay up.
    if (page->firstLineItemLine == CARD_NO_LINE_ITEM || width == 0) {
        DRAW_hideLayer(panel);
        return width;
    }
    // The panel hangs on the right edge; in the full mode its width is the screen's and left
    // becomes 0.
    panel->left = uint8_t(DRAW_SCREEN_WIDTH - width);
    panel->right = DRAW_SCREEN_WIDTH;
    bool menuOpen = softkeyMenuOpen();
    const char *plain = nullptr, *selected = nullptr;
    bool custom = false;
    if (page->lineMenuMode == LINEMENU_ICON) {
        DRAW_fillRect(COLOUR_DARKGRAY, nullptr, panel);
        plain = "non_selected_line_short.png";
        selected = "selected_line_short.png";
    } else {
        bool full = page->lineMenuMode == LINEMENU_FULL;
        custom = full && hasCustomBackground();
        if (custom)
            drawPicture("customback.png", LAYER_PANEL, 0, 0);
        else
            DRAW_fillRect(COLOUR_LIGHTGRAY, nullptr, panel);
        // Over a custom background the plain rows get no bar, so the picture shows between the
        // texts; the selected row keeps its bar.
        plain = custom ? nullptr : full ? "non_selected_line_full.png" : "non_selected_line_long.png";
        selected = full ? (menuOpen ? "selected_line_full2.png" : "selected_line_full.png")
                        : (menuOpen ? "selected_line_long2.png" : "selected_line_long.png");
    }
    // Bars are drawn for every row of the page, also below the last line item, while text needs an
    // existing line. Rows count from firstLineItemLine and ignore topLine, so scrolling the body
    // does not move the panel.
    for (int row = 0; row < DRAW_getLayout().linesPerPage; row++) {
        int y = row * DRAW_getLayout().rowHeight;
        const char *picture = row == page->menuPosition ? selected : plain;
        if (picture)
            drawPicture(picture, LAYER_PANEL, 0, y);
        int line = page->firstLineItemLine + row;
        if (line < page->lineCount)
            paintText(page->lines[line], COLOUR_MENUTEXT, COLOUR_LIGHTGRAY, 1, y, LAYER_PANEL);
    }
    return width;
}

/* Moves the top line so that the selected item shows, in the line-menu modes. */
void showSelection(CardPage *page)
{
    if (page->lineMenuMode == LINEMENU_NONE || !page->selected || page->selectedIndex >= page->count)
        return;
    const CardItem *item = page->items[page->selectedIndex];
    if (!item)
        return;
    if (item->firstLine < page->topLine)
        page->topLine = item->firstLine;
    if (item->lastLine >= page->topLine + DRAW_getLayout().linesPerPage)
        page->topLine = uint16_t(item->lastLine - DRAW_getLayout().linesPerPage + 1);
}

void paintBodyRows(CardPage *page, int lineBackground)
{
    bool highlight = !(page->flags & PAGE_FLAG_NO_HIGHLIGHT);
    bool delimit = !(page->flags & PAGE_FLAG_NO_DELIMIT);
    LayerSurface *body = DRAW_getLayer(LAYER_BODY);
    int y = 0;
    for (int row = 0; row < DRAW_getLayout().linesPerPage; row++) {
        int v = page->topLine + row;
        // Lines from firstLineItemLine on belong to the side panel, which paintLineMenu fills, so
        // the body stops before them.
        if (v >= page->lineCount || v >= page->firstLineItemLine)
            break;
        int index = itemHoldingLine(page, v);
        const CardItem *item = index >= 0 ? page->items[index] : nullptr;
        bool selected = item && page->selected && index == page->selectedIndex;
        bool pictured = false;
        if (item && highlight) {
            std::string name = rowPictureName(page, index, v);
            pictured = !name.empty() && drawRowPicture(name, LAYER_BODY, 0, y) > 0;
        }
        int advance = DRAW_getLayout().rowHeight;
        // The frame is drawn once, at the item's first line, and pushes the following rows down by
        // its height; that is why y adds up instead of following from the row number. The maximum
        // keeps a full row's step when the frame pictures are missing.
        if (item && (item->flags & ITEM_FLAG_TALL) && v == item->firstLine)
            advance = std::max(advance, drawTallFrame(page, item, selected, y));
        int textRow = selected && highlight ? COLOUR_WHITE : COLOUR_MENUTEXT;
        // The text comes after the row picture and the frame because all three share the layer and
        // a later picture would cover it.
        paintText(page->lines[v], textRow, lineBackground, 2, y, LAYER_BODY);
        // A separator goes under an item's last line, in the bottom pixel row of that line. It is
        // left out under a pictured row, and after the last text, where it would separate nothing.
        if (delimit && item && v == item->lastLine && !pictured && anyTextWithin(page, v + 1, kPage))
            DRAW_hLine(COLOUR_LINESEPARATOR, 0, y + DRAW_getLayout().rowHeight - 1, DRAW_layerWidth(body) - 1, body);
        y += advance;
    }
}

/* ---- soft keys ---- */

bool holds(const char *haystack, const char *needle) { return strstr(haystack, needle) != nullptr; }

/* The push-to-talk actions among the soft keys, when none is bound yet. */
void findTalkActions(const SoftkeyPage *keys)
{
    SoftkeyTalk *talk = GUI_softkeyTalk();
    // While either action is set the keys are not scanned, so a binding in use survives a repaint
    // with other soft keys until its texts are emptied elsewhere.
    if (!isEmpty(talk->press) || !isEmpty(talk->release))
        return;
    for (int i = 0; i < keys->count && i < SOFTKEY_MAX_ITEMS; i++) {
        const CardItem *key = keys->items[i];
        if (!key)
            continue;
        // The scan does not stop at a match, so a later key overrides an earlier one, and a start
        // action in onpick overrides the press action taken from the same key's onhilite.
        const char *hilite = text(key->onhilite), *pick = text(key->onpick);
        if (holds(hilite, "RTPTx:") || holds(hilite, "RTPMTx:")) {
            STR_set(&talk->press, hilite);
            talk->owner = currentApp();
        }
        // The stop forms are tested first because "url=RTPTx:Stop" also contains "url=RTPTx:" and
        // would otherwise be bound as the press action.
        if (holds(pick, "stopTalk=Y") || holds(pick, "url=RTPTx:Stop") || holds(pick, "url=RTPMTx:Stop")) {
            STR_set(&talk->release, pick);
            talk->owner = currentApp();
        } else if (holds(pick, "startTalk=Y") || holds(pick, "url=RTPTx:") || holds(pick, "url=RTPMTx:")) {
            STR_set(&talk->press, pick);
            talk->owner = currentApp();
        }
    }
    // Either action alone counts as bound. If both texts were emptied since the last scan and this
    // one finds none, the change back to unbound is reported; if it finds a new one at once, the
    // state is still bound and nothing is reported.
    bool bound = !isEmpty(talk->press) || !isEmpty(talk->release);
    if (bound != painters.talkBound) {
        painters.talkBound = bound;
        if (painters.sources.talkBindingChanged)
            painters.sources.talkBindingChanged();
    }
}

// An empty label gets a word of its own so that each key keeps its place in the comma-separated
// list. The arrow labels are replaced only when they are the whole label.
const char *publishedLabel(const char *label)
{
    if (strcmp(label, "<<") == 0 || strcmp(label, "<") == 0)
        return "EditBack";
    if (strcmp(label, ">>") == 0)
        return "EditFwd";
    if (!*label)
        return "NULL";
    return label;
}

void publishSoftkeys(const SoftkeyPage *keys)
{
    // Every entry ends with a comma and a blank, the last one too: the labels "Dial", "<<" and ""
    // give "Dial, EditBack, NULL, ".
    std::string list;
    for (int i = 0; i < keys->count && i < SOFTKEY_MAX_ITEMS; i++) {
        char plain[CARD_LABEL_LIMIT];
        DRAW_stripEscapes(plain, sizeof plain, keys->items[i] ? text(keys->items[i]->label) : "");
        std::string entry = std::string(publishedLabel(plain)) + ", ";
        // An entry goes in whole or not at all. With 390 characters used, "Directory, " would make
        // 401, more than 399, so the list ends before it and the later keys are left out as well.
        if (list.size() + entry.size() > size_t(kSoftkeyListBytes - 1)) {
            kyru_syslog(LOG_ERR, "KeyBuffer overflow! %s#%s\n", list.c_str(), plain);
            break;
        }
        list += entry;
    }
    publishOnChange(painters.softkeys, KYRU_GGUI_SOFTKEY_TEXT, kSoftkeyListBytes, list.c_str());
}

/* A button label: cut to 75 pixels and centred in 73 from x. */
void paintButtonLabel(const CardItem *key, const char *label, int x, bool menuOpen)
{
    char cut[CARD_LABEL_LIMIT];
    // Cutting shortens the text in place, so it works on a copy and the key keeps its full label
    // for publishing and for the next paint.
    kyru_copy(cut, sizeof cut, label);
    int width = DRAW_cutToWidth(cut, kLabelCut);
    int textRow = key && (key->flags & ITEM_FLAG_SELECT) ? COLOUR_MENUTEXT : COLOUR_WHITE;
    int backRow = COLOUR_WHITE;
    if (menuOpen && key && (key->flags & (SOFTKEY_MENU_OPENER | SOFTKEY_OPENER_PRESSED))) {
        textRow = COLOUR_BLUE;
        backRow = COLOUR_LIGHTGRAY;
    }
    // A label 40 pixels wide at x 2 starts at 2 + (73 - 40) / 2 = 18.
    paintText(cut, textRow, backRow, x + (kLabelBox - width) / 2, 0, LAYER_SOFTKEYS);
}

bool isDeleteKey(const CardItem *key)
{
    return key && painters.hooks.isDeleteSoftkey && painters.hooks.isDeleteSoftkey(text(key->onpick));
}

void paintButtons(const SoftkeyPage *keys, bool menuOpen)
{
    const CardItem *left = keys->count > 0 ? keys->items[0] : nullptr;
    const CardItem *right = keys->count > 1 ? keys->items[1] : nullptr;
    bool repeating = deleteRepeating();
    drawPicture("softkeyline.png", LAYER_SOFTKEYS, 0, 0);
    // While a held delete key repeats, its button keeps the pressed look even without the pressed
    // flag.
    bool leftPressed = left && ((left->flags & SOFTKEY_PRESSED) || (repeating && isDeleteKey(left)));
    drawPicture(leftPressed ? "softkey_pressed.png" : "softkey_idle.png", LAYER_SOFTKEYS, 0, 0);
    // The arrows share the soft-key layer, so they have to follow softkeyline.png, which is drawn
    // from the layer's corner.
    GUI_paintNavArrows();
    if (menuOpen && right && (right->flags & SOFTKEY_MENU_OPENER)) {
        drawPicture("softkey_on.png", LAYER_SOFTKEYS, 92, 0);
    } else {
        // The delete repeat counts for the right button only with exactly two keys; with more,
        // that button opens the menu and does not stand for the second key's action.
        bool rightPressed = right && ((right->flags & SOFTKEY_PRESSED) ||
                                      (repeating && keys->count == 2 && isDeleteKey(right)));
        drawPicture(rightPressed ? "softkey_pressed2.png" : "softkey_idle2.png", LAYER_SOFTKEYS, 98, 0);
    }
    if (left)
        paintButtonLabel(left, text(left->label), kLeftLabelX, menuOpen);
    if (keys->count > 2) {
        char phrase[KYRU_PHRASE_BUFFER_SIZE] = "";
        bool open = menuOpen && right && (right->flags & SOFTKEY_MENU_OPENER);
        // The buffer starts empty and is terminated again after the lookup, so the label is a
        // proper string whatever the lookup wrote into it.
        GUI_lookupPhraseByIndex(open ? kSoftkeyPhraseOpen : kSoftkeyPhrase, phrase);
        phrase[sizeof phrase - 1] = '\0';
        paintButtonLabel(right, phrase, kRightLabelX, menuOpen);
    } else if (right) {
        paintButtonLabel(right, text(right->label), kRightLabelX, menuOpen);
    }
}

void paintSoftkeyMenu(const SoftkeyPage *keys)
{
    LayerSurface *menu = DRAW_getLayer(LAYER_MENU);
    // menuState is the number of the highlighted entry across both pages, counted from 1, and
    // items[0] stays on its button. With 14 keys, state 3 shows items 1 to 9 with the third lit;
    // state 11 shows items 10 to 13 with the second lit, because 11 - 9 = 2.
    bool firstPage = keys->menuState <= kMenuEntries;
    int h = std::min(keys->count - 1, kMenuEntries);
    int first = firstPage ? 1 : h + 1;
    int entries = std::max(0, std::min(h, keys->count - first));
    // The bottom stays put and the menu grows upwards: four entries with a row height of 14 put
    // the top 4 * 14 + 4 = 60 pixels above it.
    menu->top = uint8_t(menu->bottom - entries * DRAW_getLayout().rowHeight - kMenuTopExtra);
    int highlighted = firstPage ? keys->menuState : keys->menuState - kMenuEntries;
    for (int k = 0; k < entries; k++) {
        const CardItem *item = keys->items[first + k];
        // The first picture starts at 0 and so takes in the 4 extra pixels at the top; the others
        // start level with their text. A menu page of a single entry uses the top picture.
        int y = k == 0 ? 0 : kMenuTopExtra + k * DRAW_getLayout().rowHeight;
        const char *picture = k == 0 ? "softkeymenu_top.png" : k == entries - 1 ? "softkeymenu_bottom.png"
                                                                               : "softkeymenu_middle.png";
        drawPicture(picture, LAYER_MENU, 0, y);
        int textY = kMenuTopExtra + k * DRAW_getLayout().rowHeight;
        bool lit = k + 1 == highlighted;
        if (lit)
            drawPicture("softkeymenu_selection.png", LAYER_MENU, kMenuSelectionX, textY);
        char entry[CARD_LABEL_LIMIT + 8];
        // Numbers restart at 1 on the second page, so they give the place on the shown page and
        // not the key's index. The cut to width that follows includes the number.
        snprintf(entry, sizeof entry, "%d  %s", k + 1, item ? text(item->label) : "");
        DRAW_cutToWidth(entry, kLabelCut);
        paintText(entry, lit ? COLOUR_WHITE : COLOUR_MENUTEXT, COLOUR_WHITE, kMenuTextX, textY, LAYER_MENU);
    }
}

/* ---- navigation arrows ---- */

struct Arrows {
    bool left, up, right, down;
};

// The cases are tried in order and the first that applies decides alone, so moving one changes
// which arrows a page gets; plain scrolling comes last.
Arrows bodyArrows(const CardPage *page)
{
    Arrows a{};
    if (page->firstLineItemLine != CARD_NO_LINE_ITEM) {
        a.left = true;
        // In the icon mode, body lines filling at least a page before the line items bring in the
        // other three arrows.
        if (page->lineMenuMode == LINEMENU_ICON && page->firstLineItemLine >= kPage)
            a.up = a.down = a.right = true;
        return a;
    }
    int listPage = listPagePosition();
    // A first page (0) points down, a last page (1) up, and one in between (2) both ways. A
    // negative answer means this is no paged list and the later cases decide.
    if (listPage >= 0) {
        a.down = listPage == 0 || listPage == 2;
        a.up = listPage == 1 || listPage == 2;
        return a;
    }
    const CardItem *selected =
        page->selected && page->selectedIndex < page->count ? page->items[page->selectedIndex] : nullptr;
    if (selected && (selected->flags & ITEM_FLAG_NO_BLINK)) {
        a.left = a.right = true;
        a.up = a.down = page->lineCount > kPage;
        return a;
    }
    if (page->contactRow) {
        int above = 0, below = 0;
        contactListMore(&above, &below);
        a.up = above != 0;
        a.down = below != 0;
        // The speed-dial list is the one contact list that gets no left and right arrows.
        a.left = a.right = contactListScreen() != kSpeedDialScreen;
        return a;
    }
    a.down = page->topLine + DRAW_getLayout().linesPerPage < page->lineCount;
    a.up = page->topLine > 0;
    return a;
}

} // namespace

/* ---- painters ---- */

void DRAW_setPaintLog(PaintLog log) { painters.log = log; }

// The struct is copied, so the caller's may be temporary, but the functions it names must stay
// callable. A second call replaces the whole set: a field left null drops the source given before.
void DRAW_setPaintSources(const PaintSources &sources) { painters.sources = sources; }

void DRAW_setRegionPaintHooks(const RegionPaintHooks &hooks) { painters.hooks = hooks; }

// The order is the code: code n is row n - 1, and the stream codes 6 to 8 depend on it. An icon
// put in anywhere but at the end shifts the codes after it.
const PromptIcon GUI_promptIcons[GUI_PROMPT_ICONS] = {
    {1, 1, "icon_onhook.png"},   {1, 1, "icon_offhook.png"},  {1, 1, "icon_headset.png"},
    {1, 1, "icon_speaker.png"},  {12, 2, "icon_progress.png"}, {6, 2, "StreamingRx.png"},
    {6, 2, "StreamingTx.png"},   {6, 2, "StreamingRxTx.png"}, {1, 1, "icon_sml_warn.png"},
};

int GUI_promptIconIndex(int code) { return code >= 1 && code <= GUI_PROMPT_ICONS ? code - 1 : -1; }


// Forgetting what was written makes the next paint publish every field again, even with equal
// text. Clearing talkBound also lets the next scan that finds an action report it anew.
void DRAW_resetPainters()
{
    painters.lastTitle.clear();
    painters.titlePublished = false;
    painters.prompt = painters.softkeys = painters.softkeyMenu = PublishedField{};
    painters.talkBound = false;
}

void GUI_paintStatus(ScreenRegion *region)
{
    beginPaint(region);
    drawPicture("statusline.png", LAYER_TOP, 0, 0);
    drawPicture("titlebar.png", LAYER_TOP, 0, DRAW_TITLE_TOP);
    drawPicture("middle.png", LAYER_TOP, 0, DRAW_BODY_TOP);
    const CardPage *page = &GUI_statusPage()->page;
    if (page->lines) {
        int shown = 0;
        // An empty line is not drawn but still moves both counters on, so the lines after it keep
        // their places. The first shown line sits at 0, the second at DRAW_TITLE_TOP and the third
        // one row height below that.
        for (int v = page->topLine; v < page->lineCount && v < kStatusLines && shown < kStatusLines; v++, shown++) {
            if (!page->lines[v][0])
                continue;
            int y = shown == 0 ? 0 : DRAW_TITLE_TOP + DRAW_ROW_HEIGHT * (shown - 1);
            drawTextInSlot(kStatusFontSlot, page->lines[v], COLOUR_MENUTEXT, COLOUR_WHITE, 0, y, LAYER_TOP);
        }
    }
    endPaint(region);
}

void GUI_paintPromptLine()
{
    const CardPage *page = GUI_bodyPage();
    const HomeLineRecord *home = GUI_homeLineRecord();
    std::string chosen = home->altInUse ? home->altText : home->text;
    // The home line ranks 0 and the page's prompt 3, and a status message needs at least the same
    // rank. A message of kind 2 thus replaces the home line but not a page's prompt, while one of
    // kind 3 replaces both.
    int priority = 0;
    if (!isEmpty(page->prompt)) {
        chosen = text(page->prompt);
        priority = 3;
    }
    const StatusPromptMsg *top = topPrompt();
    int icon = -1;
    if (top && top->kind >= priority) {
        chosen = topPromptText();
        icon = GUI_promptIconIndex(top->flag);
    }
    drawPicture("promptline.png", LAYER_TOP, 0, kPromptY);
    int x = kPromptIconX;
    if (icon >= 1 && icon < GUI_PROMPT_ICONS) {
        const PromptIcon &p = GUI_promptIcons[icon];
        PixelMap *map = BMP_GetImageMapByURL(p.picture);
        note(PAINT_PICTURE, p.picture, LAYER_TOP, kPromptIconX, kPromptY);
        if (map && map->columns) {
            /* The first frame of the strip. */
            PixelMap frame = *map;
            // The frames lie side by side, so a strip of 12 shows its first twelfth. Only the
            // columns of a local copy change: bytesPerRow must stay that of the strip, so that
            // each row steps over the other frames, and the loaded map stays whole.
            frame.columns = uint16_t(map->columns / std::max<int>(1, p.frames));
            if (frame.columns)
                DRAW_blitImage(kPromptIconX, kPromptY, IMG_pixels(map), frame.rows, frame.columns, map->bytesPerRow,
                               DRAW_getLayer(LAYER_TOP), map->alpha);
        }
        // The text moves right even when the icon could not be loaded, so its place does not
        // depend on the picture.
        x = kPromptTextX;
    }
    // A text that begins with an escape starts at the left edge even when an icon was chosen.
    if (DRAW_isEscape(chosen.c_str(), int(chosen.size())))
        x = kPromptIconX;
    // Leading escapes are skipped for the published text only; the drawn text keeps them.
    // Publishing uses the uncut text, before the copy is shortened to make room for the stream
    // icon.
    size_t plain = 0;
    while (DRAW_isEscape(chosen.c_str() + plain, int(chosen.size() - plain)))
        plain += DRAW_ESC_BYTES;
    publishOnChange(painters.prompt, KYRU_GGUI_PROMPT_LINE, KYRU_GGUI_PROMPT_LINE_SIZE, chosen.c_str() + plain);
    char line[KYRU_PROMPT_TEXT_SIZE * 2];
    kyru_copy(line, sizeof line, chosen.c_str());
    int previous = FONT_currentSlotIndex();
    FONT_selectSlot(kPromptFontSlot);
    uint8_t streams = serviceStreams();
    if (streams) {
        // The text must end before the stream icon: 158 - 18 = 140 pixels beside a prompt icon,
        // 158 - 2 = 156 without one.
        DRAW_cutToWidth(line, kStreamIconX - x);
        bool receive = streams & kStreamReceive, send = streams & kStreamSend;
        // Streams 0x4 alone give the receive icon, 0x2 alone the send icon, and 0x9, unicast
        // receive with multicast transmit, the combined one.
        int code = receive && !send ? kStreamIconRx : send && !receive ? kStreamIconTx : kStreamIconBoth;
        int row = GUI_promptIconIndex(code);
        if (row >= 0) {
            const PromptIcon &p = GUI_promptIcons[row];
            PixelMap *map = BMP_GetImageMapByURL(p.picture);
            note(PAINT_PICTURE, p.picture, LAYER_TOP, kStreamIconX, kPromptY);
            int columns = map ? map->columns / std::max<int>(1, p.frames) : 0;
            if (columns)
                DRAW_blitImage(kStreamIconX, kPromptY, IMG_pixels(map), map->rows, columns, map->bytesPerRow,
                               DRAW_getLayer(LAYER_TOP), map->alpha);
        }
    }
    paintText(line, COLOUR_WHITE, COLOUR_REVERSEBLUE, x, kPromptY, LAYER_TOP);
    FONT_selectSlot(previous);
    markPromptDirty();
}

void GUI_paintBody(ScreenRegion *region)
{
    CardPage *page = GUI_bodyPage();
    LayerSurface *body = DRAW_getLayer(LAYER_BODY);
    LayerSurface *title = DRAW_getLayer(LAYER_TITLE);
    beginPaint(region);
    const char *background = isEmpty(page->backgroundName) ? "middle.png" : text(page->backgroundName);
    if (strcmp(background, kServicePicture) == 0) {
        drawPicture("middle.png", LAYER_BODY, 0, 0);
        PixelMap *map = BMP_GetImageMapByURL(kServicePicture);
        if (map) {
            // Half of the space left over on each axis goes before the picture, which centres it;
            // middle.png, drawn first, fills the rest.
            int x = (kBodyWidth - map->columns) / 2, y = (kBodyHeight - map->rows) / 2;
            note(PAINT_PICTURE, kServicePicture, LAYER_BODY, x, y);
            IMG_drawPixelMap(map, x, y, body);
            // The release has to follow the drawing, and the map must not be used after it.
            IMG_releasePixelMap(map);
        }
    } else {
        drawPicture(background, LAYER_BODY, 0, 0);
    }

    publishTitle(page);
    int lineBackground = page->lineMenuMode == LINEMENU_WIDE || page->lineMenuMode == LINEMENU_FULL
                             ? COLOUR_DARKGRAY
                             : COLOUR_LIGHTGRAY;
    if (!isEmpty(page->title)) {
        title->left = 0;
        title->right = DRAW_SCREEN_WIDTH;
        drawPicture("titlebar.png", LAYER_TITLE, 0, 0);
        paintText(text(page->title), COLOUR_WHITE, COLOUR_MENUTEXT, 0, 0, LAYER_TITLE);
        lineBackground = COLOUR_WHITE;
    } else {
        // Equal edges give the title layer no width, so an earlier page's title bar does not stay
        // over an untitled one.
        title->left = title->right = DRAW_SCREEN_WIDTH;
    }

    if (page->lines) {
        int width = paintLineMenu(page);
        // In every line-menu mode the body gives up 20 pixels, the width of the icon panel; the
        // wider panels reach over the body instead of narrowing it further.
        int right = page->lineMenuMode == LINEMENU_NONE ? DRAW_getLayout().lineWidth - width : DRAW_getLayout().lineWidth - 20;
        // The clamp keeps the edge between the layer's left side and the screen's width, so a line
        // width of less than 20 cannot wrap round in the narrow type.
        body->right = uint8_t(std::clamp(right, int(body->left), int(DRAW_SCREEN_WIDTH)));
        showSelection(page);
        // The scroll is a step added to the stored top line on each paint, not a position. It
        // follows showSelection so that it starts from a top at which the selection shows, and
        // both must come before the rows are drawn.
        page->topLine = uint16_t(page->topLine + tallItemScroll(page));
        paintBodyRows(page, lineBackground);
    }
    endPaint(region);
    // The arrows depend on topLine, which may have just changed, so they are redrawn after the
    // body even though they lie on the soft-key layer.
    GUI_paintNavArrows();
    markPromptDirty();
}

void GUI_paintSoftkeys(ScreenRegion *region)
{
    const SoftkeyPage *keys = GUI_softkeyPage();
    LayerSurface *menu = DRAW_getLayer(LAYER_MENU);
    bool menuOpen = softkeyMenuOpen();
    // A closed menu gets no height. An open one has its top set in paintSoftkeyMenu, where the
    // number of entries is known.
    if (!menuOpen)
        menu->top = menu->bottom;
    beginPaint(region);
    int previous = FONT_currentSlotIndex();
    // The slot stays selected for the buttons and the menu alike, because cutting and centring
    // labels must measure with the font that draws them.
    FONT_selectSlot(kSoftkeyFontSlot);
    paintButtons(keys, menuOpen);
    findTalkActions(keys);
    publishSoftkeys(keys);
    // The otherwise unused byte beside the display state tells other processes the menu is open.
    publishMenuState(menuOpen ? keys->menuState : 0);
    if (menuOpen)
        paintSoftkeyMenu(keys);
    FONT_selectSlot(previous);
    endPaint(region);
}

void GUI_paintNavArrows()
{
    // This picture covers the arrows of the last paint, so it comes before the lock test: a locked
    // keypad shows the bare middle piece.
    drawPicture("softkey_middle.png", LAYER_SOFTKEYS, 78, 0);
    if (GUI_getKeypadLockStatus() >= 1)
        return;
    const CardPage *page = GUI_bodyPage();
    Arrows a{};
    if (softkeyMenuOpen()) {
        a.up = a.down = GUI_softkeyPage()->count > kMenuPagedAbove;
    } else if (DRAW_layerShown(DRAW_getLayer(LAYER_BODY))) {
        a = bodyArrows(page);
    } else {
        // With neither menu nor body showing, up and down are offered regardless, left and right
        // only while SIG3_getRegisterOk answers non-zero.
        a.up = a.down = true;
        a.left = a.right = SIG3_getRegisterOk() != 0;
    }
    const CardItem *selected =
        page->selected && page->selectedIndex < page->count ? page->items[page->selectedIndex] : nullptr;
    // The selected item's own up and down actions can add an arrow but not remove one, so an item
    // with onnavup shows the up arrow even on a page that cannot scroll up.
    if (!(a.up && a.down) && selected) {
        a.up |= !isEmpty(selected->onnavup);
        a.down |= !isEmpty(selected->onnavdown);
    }
    if (a.left)
        drawPicture("arrow_left.png", LAYER_SOFTKEYS, 81, 7);
    if (a.up)
        drawPicture("arrow_up.png", LAYER_SOFTKEYS, 85, 3);
    if (a.right)
        drawPicture("arrow_right.png", LAYER_SOFTKEYS, 91, 7);
    if (a.down)
        drawPicture("arrow_down.png", LAYER_SOFTKEYS, 85, 13);
}
