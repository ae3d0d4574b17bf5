/*
 * The element handlers of the user-interface language and the handler table.
 *
 * A card builds into one context record that lives from the card's start to its end: the line
 * buffer being laid out, the item being built, what an inline element left for the next text run
 * (the pending text) and the attributes of the element at hand. Containers ("window",
 * "background", "keybindings", "update") say where finished items go.
 *
 * Every display text written here is well formed: escapes go in whole or not at all, never hold a
 * 0 byte (it would end the text) and never pass a line, a label or the pending text; items past
 * the 100 of the body or the 20 of the soft keys are dropped with a log line.
 */
#include "gui/markup/handlers.h"

#include "gui/markup/deck_store.h"
#include "gui/markup/element_types.h"
#include "gui/markup/markup_hooks.h"
#include "gui/render/colours.h"
#include "gui/render/region_records.h"
#include "gui/markup/element_registries.h"
#include "gui/markup/grammar.h"
#include "gui/markup/parser.h"
#include "gui/markup/text_units.h"
#include "gui/render/font.h"
#include "gui/render/image_cache.h"
#include "gui/render/layers.h"
#include "platform/log.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>


namespace {

// One byte of a buffer stays free for the closing 0, so these limits count the characters that can
// be used, while the matching BYTES and LIMIT constants are sizes.
constexpr int LINE_TEXT_MAX = CARD_LINE_BYTES - 1;
constexpr int LABEL_MAX = CARD_LABEL_LIMIT - 1;
constexpr int PENDING_MAX = MKP_PENDING_BYTES - 1;
// Slot 0 is a real call timer, so "no slot" has to be negative. A zeroed context would name slot
// 0, which is why the card start sets this value itself.
constexpr int NO_SLOT = -1;
constexpr int ESCAPE_ROOM = MKP_PENDING_BYTES - 1 - DRAW_ESC_BYTES; /* 315: an escape still fits */
constexpr uint16_t kWhiteRgb565 = 0xFFFF;

// Scratch state shared by the handlers between the start and the end of one card. The pointers
// have different owners: the item, the date and, when ownsLines is set, the lines are freed with
// the context, while page points at a page that belongs to its region.
struct CardBuildContext {
    CardLine *lines;          /* the buffer being laid out (a window's until its end) */
    // False while the lines are the status page's own store, which must not be freed, and after a
    // window has handed its lines to the page.
    bool ownsLines;
    uint16_t currentLine;
    // Can run ahead of currentLine: an image fills several lines but leaves currentLine at its
    // first one, so later text can stand beside the picture.
    uint16_t highestLine;
    uint16_t lineCapacity;
    // Line and index of the first item of type "line". CARD_NO_LINE_ITEM in both means that none
    // has been seen, since 0 is a valid line and a valid index.
    int16_t firstLineItemLine;
    int16_t firstLineItemIndex;
    int16_t lineMenuMode;
    // Line number plus one, so that 0 can mean that no "tall" element was met.
    int16_t tallMark;
    // Decides what the end of an item does with it: lay it out, bind it to a key, or copy it over
    // an existing item. With no container, item events are ignored.
    uint8_t container;
    bool hide;
    uint8_t itemType;
    bool dashFlag;            /* "-" seen in the item's flags; its bit depends on the type */
    bool background;
    CardItem *item;
    int callTimerSlot;
    int32_t callTimerStart;
    int insIconId;
    int insIconFrames;
    int insIconDelay;
    // The slider borrows imageWidth and imageHeight for its value and maximum. Both elements reset
    // the two fields at their start, so neither sees the other's numbers.
    int imageWidth;
    int imageHeight;
    int imageAlign;
    int iconFrames;
    int iconDelay;
    char href[MKP_HREF_BYTES]; /* image path, icon name */
    char setName[MKP_SET_NAME_MAX + 1];
    char setValue[MKP_SET_VALUE_MAX + 1];
    char pending[MKP_PENDING_BYTES];
    char backgroundName[MKP_BACKGROUND_NAME_MAX + 1];
    // Owned by the context until the element ends. After that the record is passed on to
    // WDG_addDate and this is null again.
    DateRecord *date;
    bool dropDate;
    int region;               /* the region being built */
    CardPage *page;           /* its page */
    // Line width in force before "background" switched to the full screen width; its end puts it
    // back.
    int savedLineWidth;
    uint8_t nextDateId;
};

// What must outlive a card: the date counter runs on from card to card, and the metrics and the
// back colour stay as last set. Only the context is made anew.
struct HandlerState {
    CardBuildContext *context;
    uint8_t dateCounter;
    MkpTextMetrics metrics;
    uint16_t backColour; /* RGB565 of the last "font" "back" */
    bool tallWindow;     /* the window asked height="tall" */
};

int fontAdvance(unsigned character) { return FONT_charAdvance(character, 0); }

HandlerState handlers = {nullptr, 0, {fontAdvance, WDG_inlineWidth}, kWhiteRgb565, false};

CardBuildContext *context() { return handlers.context; }

/* ---- small helpers ---- */

const char *eventText(void *data) { return data ? static_cast<const char *>(data) : ""; }

// Reads the leading number and ignores the rest: "12px" gives 12, and text without a number gives
// 0. Callers clamp the result where it has to fit a narrower field.
int decimal(const char *text) { return int(strtol(text, nullptr, 10)); }

// Cuts text that is too long. strncpy alone writes no closing 0 when the source fills the field,
// so the last byte is set by hand. The size must be at least 1.
void copyField(char *field, size_t size, const char *text)
{
    strncpy(field, text, size - 1);
    field[size - 1] = '\0';
}

AppRef currentApp() { return MKP_engine().currentApp(); }

/* A colour row as an escape argument: row 0 ("DUMMY", black) would end the text, row 1 is black. */
char rowArgument(int row) { return char(row == COLOUR_DUMMY ? COLOUR_BLACK : row); }

// Writes the escape bytes without a closing 0 and without checking them. A caller that puts them
// into a text must add the terminator and make sure that neither argument is 0.
void makeEscape(char out[DRAW_ESC_BYTES], int code, int argument, int second)
{
    out[0] = char(DRAW_ESC);
    out[1] = char(code);
    out[2] = char(argument);
    out[3] = char(second);
}

/* Appends to the pending text when it holds at most `before` characters and the text fits whole. */
void addPending(const char *text, int length, int before)
{
    CardBuildContext *c = context();
    if (!c)
        return;
    int have = int(strlen(c->pending));
    if (have > before || have + length > PENDING_MAX)
        return;
    memcpy(c->pending + have, text, size_t(length));
    c->pending[have + length] = '\0';
}

// The way to add an escape whose arguments may turn out to be 0: it is then left out whole. The
// test sees the int and not the byte it is cut down to, so callers keep both arguments below 256.
// Numbers that can be 0, such as slots and indexes, are passed with 0x80 added.
void addPendingEscape(int code, int argument, int second)
{
    if (argument == 0 || second == 0)
        return; /* a 0 byte would end the text */
    char escape[DRAW_ESC_BYTES];
    makeEscape(escape, code, argument, second);
    addPending(escape, DRAW_ESC_BYTES, ESCAPE_ROOM);
}

void clearPending()
{
    if (CardBuildContext *c = context())
        c->pending[0] = '\0';
}

/* Appends whole units of text to a DynString while it stays within `limit` characters. */
void appendUnits(DynString *s, const char *text, int limit)
{
    int have = STR_length(s);
    // Asks for whole units only, so an escape or a character of several bytes at the limit is left
    // out instead of being split. The piece may end in the middle of the text, hence the temporary
    // string that gives STR_append a closing 0.
    int take = MKP_unitsThatFit(text, limit - have);
    STR_append(s, std::string(text, size_t(take)).c_str());
}

/* ---- measuring ---- */

int charAdvance(unsigned character) { return handlers.metrics.charAdvance ? handlers.metrics.charAdvance(character) : 0; }

// Gives the pixels an escape takes up. A font escape takes none but selects its slot here, so that
// the characters measured after it get the right widths. This outlasts the call, and layout code
// that measures therefore saves the slot first and restores it afterwards.
int escapeWidth(const unsigned char *e)
{
    if (e[1] >= DRAW_ESC_ELEMENT_FIRST && e[1] <= DRAW_ESC_ELEMENT_LAST && handlers.metrics.inlineWidth)
        return handlers.metrics.inlineWidth(e[1], e[2], e[3]);
    // Undoes the 0x80 that the font handler adds to the slot: code "2" is stored as 0x82 and
    // becomes slot 2 again.
    if (e[1] == DRAW_ESC_FONT)
        FONT_selectSlot(e[2] - 0x80);
    return 0;
}

int unitWidth(const unsigned char *p, int length)
{
    if (length == DRAW_ESC_BYTES && p[0] == DRAW_ESC)
        return escapeWidth(p);
    return charAdvance(MKP_unitCharacter(p, length));
}

// Adds up the unit widths until `bytes` are used or the text ends. The order matters, because a
// font escape changes the widths of what follows it. The font slot may be different when this
// returns.
int measure(const char *text, int bytes)
{
    int width = 0;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    for (int at = 0; at < bytes;) {
        int n = MKP_unitLength(p + at);
        if (n == 0)
            break;
        width += unitWidth(p + at, n);
        at += n;
    }
    return width;
}

// Tells wrapping which units stick together. Letters, digits, bytes from 0x80 and characters of
// several bytes form words; blanks, punctuation and escapes end them, so "call-back" may be parted
// after the hyphen.
bool isWordUnit(const unsigned char *p, int length)
{
    // Must come first: an escape is also longer than one byte and would otherwise count as a word
    // character.
    if (length == DRAW_ESC_BYTES && p[0] == DRAW_ESC)
        return false;
    return length > 1 || isalnum(p[0]) || p[0] >= 0x80;
}

/* ---- lines of the card being built ---- */

char *lineText(int n)
{
    // Does not check anything. Callers make sure of haveLines() first and keep n below the
    // capacity.
    CardBuildContext *c = context();
    return c->lines[n];
}

/* Starts a new line; at the capacity the last line is cleared and used again. */
void advanceLine()
{
    CardBuildContext *c = context();
    // Keeps currentLine below lineCapacity, so a card that is too long writes over its last line
    // again and again instead of leaving the buffer.
    if (c->currentLine + 1 < c->lineCapacity)
        c->currentLine++;
    else
        memset(c->lines[c->lineCapacity - 1], 0, CARD_LINE_BYTES);
    c->highestLine = std::max(c->highestLine, c->currentLine);
}

// Must hold before lines are touched. It is false outside a window or background, and also when
// the window's buffer could not be allocated; text and items are then dropped without harm to the
// rest of the card.
bool haveLines()
{
    CardBuildContext *c = context();
    return c && c->lines && c->lineCapacity > 0;
}

/* Appends an escape to the current line, on a new line when this one has no room for it. */
void appendEscapeToLine(const char escape[DRAW_ESC_BYTES])
{
    char *line = lineText(context()->currentLine);
    // The escape has to stay in one piece, so a line with too few bytes left is given up for the
    // next one.
    if (strlen(line) + DRAW_ESC_BYTES > size_t(LINE_TEXT_MAX)) {
        advanceLine();
        line = lineText(context()->currentLine);
    }
    size_t at = strlen(line);
    memcpy(line + at, escape, DRAW_ESC_BYTES);
    line[at + DRAW_ESC_BYTES] = '\0';
}

/* The number of lines a window or background leaves: the highest line reached, and the current
 * one when it holds text. */
uint16_t usedLineCount()
{
    CardBuildContext *c = context();
    uint16_t count = std::max(c->currentLine, c->highestLine);
    // highestLine can equal the capacity after a picture that reaches the last line, so the bound
    // is tested before the line is read.
    if (count < c->lineCapacity && c->lines[count][0] != '\0')
        count++;
    return count;
}

/* ---- items ---- */

void freeCurrentItem()
{
    CardBuildContext *c = context();
    if (c && c->item) {
        GUI_freeItem(c->item);
        c->item = nullptr;
    }
}

// Only attribute escapes count as blank. Icons and other escapes count as content, so a label that
// consists of a single icon is kept.
bool isBlankUnit(const unsigned char *p, int length)
{
    if (length == DRAW_ESC_BYTES && p[0] == DRAW_ESC)
        return p[1] == DRAW_ESC_ATTR; /* colour and other attribute escapes show nothing */
    return length == 1 && (p[0] == ' ' || p[0] == '\t' || p[0] == '\n');
}

// True for an empty label too. The item handler uses this to drop window items that would give the
// user an empty row; input items are excepted there.
bool labelShowsNothing(const char *label)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(label);
    for (int n; (n = MKP_unitLength(p)) > 0; p += n)
        if (!isBlankUnit(p, n))
            return false;
    return true;
}

/* Tallest picture of the cache among the image escapes of one label line, in pixels. */
int tallestIcon(const char *from, const char *to)
{
    int rows = 0;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(from);
    for (int n; p < reinterpret_cast<const unsigned char *>(to) && (n = MKP_unitLength(p)) > 0; p += n)
        if (n == DRAW_ESC_BYTES && p[0] == DRAW_ESC && p[1] == DRAW_ESC_ELEMENT_FIRST + 1 && p[3] >= 8)
            if (const PixelMap *map = IMG_pixelMapById(p[2]))
                rows = std::max(rows, int(map->rows));
    return rows;
}

/* Wraps a label for the body: an LF and two blanks go before the word that does not fit (mode 0),
 * or the label ends in ".." where it stops fitting (line-menu mode 1). Labels of the line-menu
 * modes are otherwise not wrapped. The result stays within LABEL_MAX characters. */
void wrapLabel(const char *label, char *out, int usable, int mode)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(label);
    int length = 0;
    int used = 0;
    int lineStart = 0;
    int wordStart = -1;
    bool seenNonBlank = false;
    int firstNonBlank = 0;
    // Room for the two dots is measured once, in the font slot selected at the start of the label.
    int dotsWidth = charAdvance('.') * 2;
    out[0] = '\0';
    for (int n; (n = MKP_unitLength(p)) > 0; p += n) {
        bool escape = n == DRAW_ESC_BYTES && p[0] == DRAW_ESC;
        if (!escape && p[0] == '\n') {
            if (length + 1 > LABEL_MAX)
                break;
            // An LF of the label starts a fresh line: the used width goes back to 0 and the word
            // in progress is forgotten, so a later break cannot reach back over it.
            out[length++] = '\n';
            used = 0;
            lineStart = length;
            wordStart = -1;
            seenNonBlank = false;
            continue;
        }
        int width = unitWidth(p, n);
        // Tested before the unit is added, while the dots still have room. The loop then ends, so
        // the rest of the label is lost, including any further lines. Four dots in the label
        // itself at this place are copied like other text.
        if (!escape && mode == LINEMENU_ICON && usable - used < dotsWidth &&
            strncmp(reinterpret_cast<const char *>(p), "....", 4) != 0) {
            int dots = std::min(2, LABEL_MAX - length);
            memcpy(out + length, "..", size_t(dots));
            length += dots;
            break;
        }
        // The last condition lets a unit that is wider than the whole line go onto an empty one.
        // Without it a break would be put in front of it for nothing.
        if (!escape && mode == LINEMENU_NONE && used + width > usable && length > lineStart) {
            bool word = isWordUnit(p, n);
            // The whole word moves down unless only blanks stand before it on its line; then it is
            // split here, since moving it would leave an empty line behind. With 10 pixels for
            // each character and 50 usable, "AB CDE" overflows at E with the word start at 3 and
            // becomes "AB ", LF, two blanks, "CDE".
            int at = (word && n == 1 && wordStart > firstNonBlank) ? wordStart : length;
            out[length] = '\0';
            // Fails when the three extra characters would pass LABEL_MAX. The label then ends with
            // what has been copied so far.
            if (!STR_insertLineBreak(out, LABEL_MAX + 1, at))
                break;
            length += 3;
            lineStart = at + 1;
            firstNonBlank = lineStart + 2;
            seenNonBlank = true;
            // The new line already holds the two blanks and perhaps the start of the moved word,
            // so its width is measured afresh.
            used = measure(out + lineStart, length - lineStart);
            // If the break went in at the end, no word was moved and the next unit starts one.
            // Otherwise the moved word now begins after the two blanks. That is also
            // firstNonBlank, so a word longer than a full line is split the next time and not
            // moved again.
            wordStart = at == length - 3 ? -1 : lineStart + 2;
        }
        if (length + n > LABEL_MAX)
            break;
        if (!seenNonBlank && !(n == 1 && p[0] == ' ')) {
            seenNonBlank = true;
            firstNonBlank = length;
        }
        if (isWordUnit(p, n)) {
            if (wordStart < 0)
                wordStart = length;
        } else {
            wordStart = -1;
        }
        memcpy(out + length, p, size_t(n));
        length += n;
        used += width;
    }
    out[length] = '\0';
}

/* The label lines: one for each LF-separated part, but what follows the last LF that holds only
 * blanks and LFs makes none. */
int labelLineCount(const char *label)
{
    int lines = 1;
    // "A", LF, LF, "B" gives 3, because the empty part in the middle is followed by text. "A", LF,
    // "B", LF, blank gives 2, because only a blank is left after the last LF.
    for (const char *lf = strchr(label, '\n'); lf; lf = strchr(lf + 1, '\n')) {
        if (strspn(lf + 1, " \n") == strlen(lf + 1))
            break;
        lines++;
    }
    return lines;
}

// Returns the start of part n, counted from 0. The result runs on to the end of the label, not
// just to the next LF. If there are fewer parts, it points at the closing 0 and so reads as empty.
const char *labelLine(const char *label, int n)
{
    const char *p = label;
    for (int i = 0; i < n && p; i++) {
        p = strchr(p, '\n');
        if (p)
            p++;
    }
    return p ? p : label + strlen(label);
}

// Takes the item over in both cases: it is stored in the page or freed. Callers must not use it
// afterwards.
void appendToPage(CardPage *page, CardItem *item)
{
    if (page->count >= CARD_MAX_ITEMS) {
        kyru_syslog(LOG_WARNING, "card: more than %d items, item dropped\n", CARD_MAX_ITEMS);
        GUI_freeItem(item);
        return;
    }
    page->items[page->count++] = item;
}

/* Lays a menu, input or hyper item out into the lines and appends it to the page being built. */
void layoutItem(CardItem *item, int type)
{
    CardBuildContext *c = context();
    CardPage *page = c->page;
    if (!haveLines() || !page) {
        GUI_freeItem(item);
        return;
    }
    // A full page is dealt with before anything is written to the lines, so that no escape is left
    // there for an item that does not exist. appendToPage logs and frees the item.
    if (page->count >= CARD_MAX_ITEMS) {
        appendToPage(page, item);
        return;
    }
    // The index the item will get in appendToPage at the end. The escapes written below refer to
    // it, so nothing may be added to the page in between.
    int index = page->count;
    // A menu item starts on a line of its own. Input and hyper items may follow text on the
    // current line.
    if (type == MKP_ITEM_MENU && lineText(c->currentLine)[0] != '\0')
        advanceLine();
    item->firstLine = c->currentLine;
    int previousSlot = FONT_currentSlotIndex();
    // Wrapping is measured in slot 0. Font escapes in the label can select other slots on the way,
    // so the old slot is put back after the layout.
    FONT_selectSlot(0);
    int usable = DRAW_lineWidth() - ((item->flags & ITEM_FLAG_FIXED) ? 2 : 21);
    if (c->lineMenuMode == LINEMENU_ICON && c->firstLineItemIndex == CARD_NO_LINE_ITEM)
        usable -= 20;
    char wrapped[CARD_LABEL_LIMIT];
    wrapLabel(STR_text(&item->label), wrapped, usable, c->lineMenuMode);
    STR_set(&item->label, wrapped);
    int lines = labelLineCount(wrapped);
    for (int i = 0; i < lines; i++) {
        char escape[DRAW_ESC_BYTES];
        // Each label line leaves an escape naming the item and the part of its label, not the text
        // itself. With at most 100 items the index byte ends at 99 + 0x80 = 0xE3. The part number
        // stops at 0x7F so that the sum still fits in one byte and does not become 0.
        makeEscape(escape, DRAW_ESC_ELEMENT_FIRST + 2 + type, index + 0x80, std::min(i, 0x7F) + 0x80);
        appendEscapeToLine(escape);
        if (type == MKP_ITEM_MENU) {
            const char *from = labelLine(wrapped, i);
            const char *to = strchr(from, '\n');
            int rows = tallestIcon(from, to ? to : from + strlen(from));
            // Leaves empty lines below for an icon taller than one text row. A picture of exactly
            // two rows' height needs one extra line, and one pixel more makes it two. This happens
            // before lastLine is set, so these lines belong to the item.
            for (int extra = rows > MKP_ROW_PIXELS ? (rows - 1) / MKP_ROW_PIXELS : 0; extra > 0; extra--)
                advanceLine();
        }
        item->lastLine = c->currentLine;
        // A hyper item stays on its line, so the text after it can run on beside it.
        if (type == MKP_ITEM_MENU || type == MKP_ITEM_INPUT)
            advanceLine();
    }
    FONT_selectSlot(previousSlot);
    appendToPage(page, item);
}

// Copies the new texts over the first item with the same id, looking in the body and then among
// the label rows. The match keeps its flags and its lines. The update item still belongs to the
// caller, which frees it.
void updateMatchingItem(CardItem *item)
{
    const char *id = STR_text(&item->id);
    // Without this an update without an id would match the first item that has none either.
    if (!*id)
        return;
    auto take = [item](CardItem *match) {
        STR_set(&match->label, STR_text(&item->label));
        STR_set(&match->onpick, STR_text(&item->onpick));
        STR_set(&match->onhilite, STR_text(&item->onhilite));
        STR_set(&match->name, STR_text(&item->name));
        STR_set(&match->value, STR_text(&item->value));
    };
    CardPage *page = GUI_bodyPage();
    for (int i = 0; i < page->count; i++)
        if (page->items[i] && strcmp(STR_text(&page->items[i]->id), id) == 0) {
            take(page->items[i]);
            MKP_engine().markRegionChanged(REGION_BODY);
            return;
        }
    LabelPage *labels = GUI_labelPage();
    for (CardItem *label : labels->items)
        if (label && strcmp(STR_text(&label->id), id) == 0) {
            take(label);
            MKP_engine().markRegionChanged(REGION_LABELS);
            return;
        }
}

// Reuses the record of a slot that is already bound and makes one on first use. The item still
// belongs to the caller.
void bindKey(int slot, CardItem *item)
{
    KeyBinding **bindings = MKP_engine().keyBindings();
    if (!bindings)
        return;
    if (!bindings[slot]) {
        bindings[slot] = static_cast<KeyBinding *>(GUI_zalloc(sizeof(KeyBinding)));
        if (!bindings[slot])
            return;
    }
    MKP_copyItemAttributes(bindings[slot], item);
}

// Chooses the row in three steps: the one already showing this id, else the free row with the
// highest index, else row 0, whose item is replaced. The page takes the item over.
void placeLabelRow(CardItem *item)
{
    LabelPage *labels = GUI_labelPage();
    int row = -1;
    for (int i = 0; i < LABEL_ROWS && row < 0; i++)
        if (labels->items[i] && strcmp(STR_text(&labels->items[i]->id), STR_text(&item->id)) == 0)
            row = i;
    for (int i = LABEL_ROWS - 1; i >= 0 && row < 0; i--)
        if (!labels->items[i])
            row = i;
    if (row < 0)
        row = 0;
    GUI_freeItem(labels->items[row]);
    labels->items[row] = item;
    labels->firstRow = 0;
    MKP_engine().markRegionChanged(REGION_LABELS);
}

void addSoftkey(CardItem *item)
{
    SoftkeyPage *softkeys = GUI_softkeyPage();
    MKP_engine().markRegionChanged(REGION_SOFTKEYS);
    // Runs when the eleventh soft key arrives, before it is stored. The limit is tested after this
    // call and so applies to whatever count the call leaves behind.
    if (softkeys->count == 10)
        MKP_engine().addMoreSoftkeys(softkeys);
    if (softkeys->count >= SOFTKEY_MAX_ITEMS) {
        kyru_syslog(LOG_WARNING, "card: more than %d soft keys, soft key dropped\n", SOFTKEY_MAX_ITEMS);
        GUI_freeItem(item);
        return;
    }
    softkeys->items[softkeys->count++] = item;
}

// Sorts an item by its id first: the name of a key binds that key. Otherwise the select flag makes
// it a label row, and the rest become soft keys. Only the key branch frees the item, since a
// binding takes over just some of its fields; the other two keep it.
void finishKeybindingItem(CardItem *item)
{
    int slot = MKP_engine().keySlotByName(STR_text(&item->id));
    if (slot >= 0 && slot < KEY_BINDING_SLOTS) {
        bindKey(slot, item);
        GUI_freeItem(item);
    } else if (item->flags & ITEM_FLAG_SELECT) {
        placeLabelRow(item);
    } else {
        addSoftkey(item);
    }
}

// Turns the flag letters into bits. An empty attribute means the defaults, but any letter replaces
// them: "xs" gives just FIXED and SELECT. Unknown letters are skipped. The "-" is only reported,
// since its bit depends on the item type, which may come later.
uint32_t flagsOf(const char *letters, bool *dash)
{
    if (!*letters)
        return ITEM_FLAGS_DEFAULT;
    uint32_t flags = 0;
    for (const char *p = letters; *p; p++) {
        // The one letter whose case matters, so it is tested before tolower. A small "d" sets
        // nothing.
        if (*p == 'D') {
            flags |= ITEM_FLAG_D;
            continue;
        }
        switch (tolower(static_cast<unsigned char>(*p))) {
        case 'a': case 's': flags |= ITEM_FLAG_SELECT; break;
        case '#': flags |= ITEM_FLAG_COMPLETE; break;
        case '*': flags |= ITEM_FLAG_STAR; break;
        case '.': flags |= ITEM_FLAG_DOT; break;
        case 'c': flags |= ITEM_FLAG_CURSOR_START; break;
        case 'e': flags |= ITEM_FLAG_NO_BLINK; break;
        case 'h': flags |= ITEM_FLAG_HEX; break;
        case 'n': flags |= ITEM_FLAG_N; break;
        case 'p': flags |= ITEM_FLAG_P; break;
        case 't': flags |= ITEM_FLAG_TALL; break;
        case 'u': case 'x': flags |= ITEM_FLAG_FIXED; break;
        case '-': *dash = true; break;
        default: break;
        }
    }
    return flags;
}

/* ---- context ---- */

void freeContext()
{
    CardBuildContext *c = context();
    if (!c)
        return;
    // Finds the item through the context, so it must run before the context itself is freed.
    freeCurrentItem();
    if (c->ownsLines)
        free(c->lines);
    free(c->date);
    free(c);
    handlers.context = nullptr;
}

// Empties a region before a window or background is built into it. Its old date records are
// dropped here, before the elements inside can add new ones. Callers have checked that there is a
// context.
void resetRegionForBuild(int n)
{
    CardBuildContext *c = context();
    MKP_engine().resetRegion(n);
    WDG_dropDates(MKP_engine().region(n));
    c->region = n;
    MKP_engine().claimRegion(n);
}

} // namespace

/* ---- layout ---- */

int STR_insertLineBreak(char *label, int size, int position)
{
    int length = int(strlen(label));
    if (position < 0 || position > length || length + 3 > size - 1)
        return 0;
    // The extra byte takes the closing 0 along. memmove is needed because the two ranges overlap.
    memmove(label + position + 3, label + position, size_t(length - position + 1));
    memcpy(label + position, "\n  ", 3);
    return 1;
}

// Adds text to the current line and moves on to new lines as needed. With `wrap` set it breaks at
// the line width, at a word start if there is one; without it only an LF starts a line, and text
// that passes the line's bytes is dropped. Escapes are measured, so the font slot may change here,
// and the callers restore it.
void MKP_layoutText(const char *text, int wrap)
{
    CardBuildContext *c = context();
    if (!haveLines() || !text)
        return;
    char *line = lineText(c->currentLine);
    int length = int(strlen(line));
    int free = DRAW_lineWidth() - measure(line, length) - 1;
    int wordStart = -1;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    for (int n; (n = MKP_unitLength(p)) > 0; p += n) {
        bool escape = n == DRAW_ESC_BYTES && p[0] == DRAW_ESC;
        auto startLine = [&]() {
            advanceLine();
            // The next line need not be empty, since an image may already have put slices on it.
            // Length and free width are therefore taken from what the line holds.
            line = lineText(c->currentLine);
            length = int(strlen(line));
            free = DRAW_lineWidth() - measure(line, length) - 1;
            wordStart = -1;
        };
        if (!escape && p[0] == '\n') {
            startLine();
            continue;
        }
        int width = unitWidth(p, n);
        bool word = isWordUnit(p, n);
        bool noRoom = length + n > LINE_TEXT_MAX;
        // A unit too wide for an empty line is placed all the same, as another line would give it
        // no more room.
        if ((wrap && width > free && length > 0) || noRoom) {
            if (!wrap && noRoom)
                break; /* an unwrapped line keeps what fits */
            // Moves the started word down with its next character. A word that begins at 0 fills
            // its line from the start and is split instead, since moving it would only leave an
            // empty line.
            if (word && !escape && wordStart > 0) {
                char moved[CARD_LINE_BYTES];
                copyField(moved, sizeof moved, line + wordStart);
                line[wordStart] = '\0';
                startLine();
                memcpy(line, moved, strlen(moved) + 1);
                length = int(strlen(line));
                free = DRAW_lineWidth() - measure(line, length) - 1;
                // The moved word now starts the line, so if it overflows again it is split here
                // and not moved once more.
                wordStart = 0;
            } else {
                startLine();
            }
            if (length + n > LINE_TEXT_MAX)
                break;
        }
        if (escape || !word)
            wordStart = -1;
        else if (wordStart < 0)
            wordStart = length;
        memcpy(line + length, p, size_t(n));
        length += n;
        line[length] = '\0';
        free -= width;
    }
}

// Turns "1:02:03" into seconds: at the first colon 1 * 60 = 60, at the second (60 + 2) * 60 =
// 3720, and 3 at the end makes 3723. Characters other than digits and colons are skipped, and null
// or empty text gives 0.
int32_t MKP_elapsedSeconds(const char *text)
{
    /* Kept to 32 bits the way the handset's arithmetic keeps it, without overflowing here. */
    uint32_t total = 0;
    uint32_t field = 0;
    for (const char *p = text ? text : ""; *p; p++) {
        if (*p >= '0' && *p <= '9')
            field = field * 10 + uint32_t(*p - '0');
        else if (*p == ':') {
            total = (total + field) * 60;
            field = 0;
        }
    }
    return int32_t(total + field);
}

// The item's id becomes the binding's name and its onpick the action. Only the low 16 flag bits
// fit, so a flag that key bindings need has to lie in that range.
void MKP_copyItemAttributes(KeyBinding *binding, const CardItem *item)
{
    binding->owner = item->owner;
    binding->flags = uint16_t(item->flags & 0xFFFF);
    STR_set(&binding->name, STR_text(&item->id));
    STR_set(&binding->action, STR_text(&item->onpick));
}

// Null has no width. Font escapes in the text select their slot while it is measured, so a caller
// that cares about the current slot must restore it.
int MKP_textWidth(const char *text, int bytes) { return text ? measure(text, bytes) : 0; }

// Null brings back the built-in metrics. Either function may be missing from the record: its
// widths then count as 0, and text is no longer wrapped on their account.
void MKP_setTextMetrics(const MkpTextMetrics *metrics)
{
    handlers.metrics = metrics ? *metrics : MkpTextMetrics{fontAdvance, WDG_inlineWidth};
}

/* ---- handlers ---- */

void MKP_ignoreElement(int16_t, void *) {}

void MKP_onUnknownElement(int16_t, void *) {}

// Opens and closes the context that the other handlers need, and builds the card's own prompt from
// its attributes.
void MKP_onCard(int16_t event, void *data)
{
    CardBuildContext *c = context();
    switch (event) {
    case MKP_EV_START:
        freeContext();
        handlers.context = static_cast<CardBuildContext *>(GUI_zalloc(sizeof(CardBuildContext)));
        if ((c = context())) {
            c->callTimerSlot = NO_SLOT;
            // Index 0 would be a valid item, so the zeroes of a new context are not good enough
            // here.
            c->firstLineItemLine = c->firstLineItemIndex = CARD_NO_LINE_ITEM;
            c->region = REGION_BODY;
            c->page = GUI_bodyPage();
        }
        MKP_engine().putPromptKind4(0, nullptr);
        return;
    case MKP_EV_END:
        freeContext();
        return;
    default:
        break;
    }
    if (!c)
        return;
    const char *value = eventText(data);
    if (event == MKP_ATTR_CARD_INSICON) { /* insicon: frames, delay, image name */
        int frames = 0, delay = 0;
        char name[MKP_HREF_BYTES] = {};
        // All three parts are needed, otherwise the card has no icon. The 319 in the format leaves
        // one byte for the closing 0 in a field of 320, so it must follow if MKP_HREF_BYTES gets
        // smaller.
        if (sscanf(value, "%d,%d,%319s", &frames, &delay, name) == 3) {
            c->insIconFrames = frames;
            c->insIconDelay = delay;
            c->insIconId = IMG_fetchUrlImage(name, 0, 0);
        }
    } else if (event == MKP_ATTR_CARD_INSTRUCTION) { /* instruction: the card's prompt */
        CardPage *page = GUI_bodyPage();
        STR_clear(&page->prompt);
        // Uses what insicon stored, so that attribute has to come before this one. Two frames and
        // delay 3 give 3 + 2 * 8 = 19. A result of 0 would end the text, so the icon is then left
        // out, as it is when its id does not fit in one byte.
        int sub = (c->insIconDelay + c->insIconFrames * 8) & 0xFF;
        if (c->insIconId > 0 && c->insIconId < 256 && sub != 0) {
            char escape[DRAW_ESC_BYTES + 1] = {};
            makeEscape(escape, DRAW_ESC_ELEMENT_FIRST + 1, c->insIconId, sub);
            STR_set(&page->prompt, escape);
        }
        char phrase[96] = {};
        MKP_lookupPhrase(value, phrase);
        phrase[sizeof phrase - 1] = '\0';
        appendUnits(&page->prompt, phrase, MKP_PENDING_BYTES - 1);
    }
}

// Fills the one timer record of the card and needs no context. The start clears the old values, so
// a timer without attributes has no time and no action.
void MKP_onTimer(int16_t event, void *data)
{
    CardTimer *timer = GUI_cardTimer();
    if (event == MKP_EV_START) {
        timer->secondsLeft = 0;
        STR_clear(&timer->action);
        timer->owner = currentApp();
    } else if (event == MKP_ATTR_TIMER_VALUE) {
        // The field has 16 bits: "70000" becomes 65535 and "-5" becomes 0 instead of wrapping
        // round.
        timer->secondsLeft = uint16_t(std::clamp(decimal(eventText(data)), 0, 0xFFFF));
    } else if (event == MKP_ATTR_TIMER_HREF) {
        STR_set(&timer->action, eventText(data));
    }
}

// Collects slot and start time from the attributes, in either order, and uses them at the end.
// Without a valid call id nothing is set and nothing is shown.
void MKP_onCallTimer(int16_t event, void *data)
{
    CardBuildContext *c = context();
    if (!c)
        return;
    switch (event) {
    case MKP_EV_START:
        c->callTimerSlot = NO_SLOT;
        c->callTimerStart = 0;
        break;
    case MKP_ATTR_CALLTIMER_CALLID: {
        int slot = NO_SLOT;
        if (WDG_callTimerSlot(eventText(data), &slot) && slot >= 0 && slot < WDG_CALL_TIMER_SLOTS)
            c->callTimerSlot = slot;
        break;
    }
    case MKP_ATTR_CALLTIMER_VALUE:
        // Stores the moment the call began, so the display can count on by itself: at time 10000 a
        // value of "1:30" gives 9910. The subtraction is unsigned because signed overflow is
        // undefined.
        c->callTimerStart = int32_t(uint32_t(GUI_now()) - uint32_t(MKP_elapsedSeconds(eventText(data))));
        break;
    case MKP_EV_END:
        if (c->callTimerSlot != NO_SLOT) {
            WDG_setCallTimerStart(c->callTimerSlot, c->callTimerStart);
            addPendingEscape(DRAW_ESC_ELEMENT_FIRST, c->callTimerSlot + 0x80, 0x80);
        }
        break;
    default:
        break;
    }
}

// Collects the attributes, then at the end fetches the picture and puts one escape on each line
// that it covers. Size and alignment thus apply whatever order the attributes come in.
void MKP_onImage(int16_t event, void *data)
{
    CardBuildContext *c = context();
    if (!c)
        return;
    const char *value = eventText(data);
    switch (event) {
    case MKP_EV_START:
        c->imageWidth = c->imageHeight = c->imageAlign = 0;
        c->href[0] = '\0';
        return;
    case MKP_ATTR_IMAGE_WIDTH:
        c->imageWidth = std::clamp(decimal(value), 0, DRAW_lineWidth() - 2);
        return;
    case MKP_ATTR_IMAGE_HEIGHT:
        c->imageHeight = std::clamp(decimal(value), 0, int(MKP_IMAGE_MAX_HEIGHT));
        return;
    case MKP_ATTR_IMAGE_ALIGN:
        if (strcasecmp(value, "Left") == 0)
            c->imageAlign = 0;
        else if (strcasecmp(value, "Center") == 0)
            c->imageAlign = 1;
        else if (strcasecmp(value, "Right") == 0)
            c->imageAlign = 2;
        return;
    case MKP_ATTR_IMAGE_HREF:
        if (*value)
            copyField(c->href, sizeof c->href, value);
        return;
    case MKP_EV_END:
        break;
    default:
        return;
    }
    int id = IMG_fetchUrlImage(c->href, c->imageWidth, c->imageHeight);
    // The requested height stands in until the cache has the picture; then its real number of rows
    // is used.
    int rows = c->imageHeight;
    if (PixelMap *map = id > 0 ? IMG_pixelMapById(id) : nullptr) {
        map->alignment = uint16_t(c->imageAlign);
        rows = IMG_layoutRows(id);
    }
    // The id goes into one byte of the escape and must not be 0, so only 1 to 255 can be shown.
    if (id <= 0 || id > 255 || !haveLines())
        return;
    // Goes below the slices of an earlier image, which are ahead of currentLine. highestLine may
    // be one past the buffer, hence the step back to the last line.
    c->currentLine = std::max(c->currentLine, c->highestLine);
    if (c->currentLine >= c->lineCapacity)
        c->currentLine = uint16_t(c->lineCapacity - 1);
    if (lineText(c->currentLine)[0] != '\0')
        advanceLine();
    uint16_t first = c->currentLine;
    // Rounds up, so a picture one pixel higher than a row takes two lines. Slices past the end of
    // the buffer are left out.
    int slices = (rows + MKP_ROW_PIXELS - 1) / MKP_ROW_PIXELS;
    for (int s = 0; s < slices && first + s < c->lineCapacity; s++) {
        char *line = lineText(first + s);
        size_t at = strlen(line);
        if (at + DRAW_ESC_BYTES > size_t(LINE_TEXT_MAX))
            continue;
        makeEscape(line + at, DRAW_ESC_ELEMENT_FIRST + 6, id, s + 0x80);
        line[at + DRAW_ESC_BYTES] = '\0';
        // One past the last slice, so the line count includes the picture although currentLine
        // stays at its top.
        c->highestLine = uint16_t(std::max<int>(c->highestLine, first + s + 1));
    }
}

// Turns an icon into one pending escape at the end of the element. The form of the name decides
// where it comes from: "BT=" means the image registry, ".png" a fetched picture, and the rest are
// names of built-in icons. A name that is not found adds nothing.
void MKP_onIcon(int16_t event, void *data)
{
    CardBuildContext *c = context();
    if (!c)
        return;
    const char *value = eventText(data);
    switch (event) {
    case MKP_EV_START:
        c->iconFrames = 1;
        c->iconDelay = 1;
        c->href[0] = '\0';
        return;
    case MKP_ATTR_ICON_ID:
        copyField(c->href, sizeof c->href, value);
        return;
    case MKP_ATTR_ICON_NFRAME:
        c->iconFrames = decimal(value);
        return;
    case MKP_ATTR_ICON_DELAY:
        c->iconDelay = decimal(value);
        return;
    case MKP_EV_END:
        break;
    default:
        return;
    }
    if (!c->href[0])
        return;
    const int imageCode = DRAW_ESC_ELEMENT_FIRST + 1;
    if (strncmp(c->href, "BT=", 3) == 0) {
        int entry = WDG_registryEntry(c->href + 3);
        if (entry >= 0 && entry < WDG_IMAGE_REGISTRY_ENTRIES)
            addPendingEscape(imageCode, entry + 0x80, 1);
    } else if (strstr(c->href, ".png")) {
        int id = IMG_fetchUrlImage(c->href, 0, 0);
        // Frames and delay share one byte: 2 frames with delay 3 give 19. If the low byte comes to
        // 0, as with 32 frames and delay 0, addPendingEscape leaves the icon out.
        if (id > 0 && id < 256)
            addPendingEscape(imageCode, id, (c->iconFrames * 8 + c->iconDelay) & 0xFF);
    } else {
        int spacer = WDG_builtinIconByName(c->href);
        if (spacer >= 0 && spacer < WDG_BUILTIN_ICONS)
            addPendingEscape(imageCode, spacer + 0x80, 2);
    }
}

void MKP_onFrame(int16_t event, void *)
{
    if (event == MKP_EV_END)
        GUI_bodyPage()->flags |= PAGE_FLAG_FRAME;
}

void MKP_onWrj(int16_t event, void *)
{
    if (event == MKP_EV_END)
        addPendingEscape(DRAW_ESC_RIGHT12, 0x80, 0x80);
}

void MKP_onRj(int16_t event, void *)
{
    if (event == MKP_EV_END)
        addPendingEscape(DRAW_ESC_RIGHT, 0x80, 0x80);
}

// The LF waits in the pending text and takes effect when the next text run is laid out, in the
// right order with the escapes around it.
void MKP_onBr(int16_t event, void *)
{
    if (event == MKP_EV_END)
        addPending("\n", 1, PENDING_MAX - 1);
}

void MKP_onTall(int16_t event, void *)
{
    CardBuildContext *c = context();
    if (event == MKP_EV_END && c)
        c->tallMark = int16_t(c->currentLine + 1);
}

namespace {

/* Title and prompt: each text run adds the pending text and the text while both stay within 63. */
void addHeadingText(DynString *heading, const char *text)
{
    CardBuildContext *c = context();
    const char *pending = c ? c->pending : "";
    size_t total = STR_length(heading) + strlen(pending) + strlen(text);
    // A run that does not fit is left out whole. The pending text is cleared either way, so it
    // cannot turn up in a later element.
    if (total <= size_t(MKP_TITLE_MAX))
        appendUnits(heading, (std::string(pending) + text).c_str(), MKP_TITLE_MAX);
    clearPending();
}

} // namespace

void MKP_onTitle(int16_t event, void *data)
{
    CardPage *page = GUI_bodyPage();
    if (event == MKP_EV_START)
        STR_clear(&page->title);
    else if (event == MKP_EV_TEXT)
        addHeadingText(&page->title, eventText(data));
}

void MKP_onPrompt(int16_t event, void *data)
{
    CardPage *page = GUI_bodyPage();
    if (event == MKP_EV_START) {
        STR_clear(&page->prompt);
        return;
    }
    if (event != MKP_EV_TEXT)
        return;
    CardBuildContext *c = context();
    // Taken before addHeadingText, which clears the pending text. Only a prompt inside
    // "background" is also passed on to the engine.
    std::string run = std::string(c ? c->pending : "") + eventText(data);
    addHeadingText(&page->prompt, eventText(data));
    if (c && c->background && !run.empty())
        MKP_engine().putPromptKind0(run.c_str());
}

// Writes nothing to a line itself: attributes, text and the closing reset gather in the pending
// text, and the surrounding element takes them up with its next text run.
void MKP_onFont(int16_t event, void *data)
{
    CardBuildContext *c = context();
    if (!c)
        return;
    const char *value = eventText(data);
    // Goes to addPending directly, past the check for 0 bytes. Arguments must therefore be
    // non-zero already, which is why colours pass through rowArgument and the unused argument is
    // 0x80.
    auto attributeEscape = [](int argument, int second) {
        char escape[DRAW_ESC_BYTES];
        makeEscape(escape, DRAW_ESC_ATTR, argument, second);
        addPending(escape, DRAW_ESC_BYTES, PENDING_MAX - DRAW_ESC_BYTES);
    };
    // Takes "#FF0000" as a hexadecimal number and anything else as a colour name.
    auto colourRow = [](const char *text) {
        return text[0] == '#' ? DRAW_colourByName(uint32_t(strtoul(text + 1, nullptr, 16)), nullptr)
                              : DRAW_colourByName(0, text);
    };
    switch (event) {
    case MKP_ATTR_FONT_FORE:
    case MKP_ATTR_FONT_BACK: {
        if (!*value)
            return;
        int row = colourRow(value);
        attributeEscape(event == MKP_ATTR_FONT_FORE ? DRAW_ATTR_FORE : DRAW_ATTR_BACK, rowArgument(row));
        if (event == MKP_ATTR_FONT_BACK)
            handlers.backColour = DRAW_colourRgb565(row);
        return;
    }
    case MKP_ATTR_FONT_RVSE:
        attributeEscape(strcmp(value, "0") == 0 ? DRAW_ATTR_REVERSE_OFF : DRAW_ATTR_REVERSE_ON, 0x80);
        return;
    case MKP_ATTR_FONT_BORDER:
        attributeEscape(strcmp(value, "1") == 0   ? DRAW_ATTR_BORDER1
                        : strcmp(value, "2") == 0 ? DRAW_ATTR_BORDER2
                                                  : DRAW_ATTR_BORDER0,
                        0x80);
        return;
    case MKP_ATTR_FONT_CODE: {
        if (!*value) {
            kyru_syslog(LOG_ERR, "**** Bad pData ****\n");
            return;
        }
        // Only the first character counts, so "12" selects slot 1.
        int slot = value[0] - '0';
        if (slot < 0 || slot >= FONT_SLOTS) {
            kyru_syslog(LOG_ERR, "**** Bad Font code ****\n");
            return;
        }
        char escape[DRAW_ESC_BYTES];
        makeEscape(escape, DRAW_ESC_FONT, 0x80 + slot, 0x80);
        addPending(escape, DRAW_ESC_BYTES, PENDING_MAX - DRAW_ESC_BYTES);
        return;
    }
    case MKP_EV_TEXT:
        // The text is cut to whole units that fit in the room left, so the pending text stays well
        // formed when it is full.
        addPending(value, MKP_unitsThatFit(value, PENDING_MAX - int(strlen(c->pending))), PENDING_MAX);
        return;
    case MKP_EV_END:
        attributeEscape(DRAW_ATTR_RESET, 0x80);
        return;
    default:
        return;
    }
}

// Reads value and maximum and leaves one pending escape at the end. A value of "200" is held at
// 127 and stored as 0xFF.
void MKP_onSlider(int16_t event, void *data)
{
    CardBuildContext *c = context();
    if (!c)
        return;
    /* Both arguments are stored plus 0x80 in one byte: 0-127 keeps them above 0. */
    if (event == MKP_EV_START)
        c->imageWidth = c->imageHeight = 0;
    else if (event == MKP_ATTR_SLIDER_VALUE)
        c->imageWidth = std::clamp(decimal(eventText(data)), 0, 0x7F);
    else if (event == MKP_ATTR_SLIDER_MAX)
        c->imageHeight = std::clamp(decimal(eventText(data)), 0, 0x7F);
    else if (event == MKP_EV_END)
        addPendingEscape(DRAW_ESC_ELEMENT_FIRST + 2, c->imageWidth + 0x80, c->imageHeight + 0x80);
}

// Makes a date record that starts out as the current time. A value fixes it to that time, and an
// empty value means that no date is shown at all.
void MKP_onDateTime(int16_t event, void *data)
{
    CardBuildContext *c = context();
    if (!c)
        return;
    const char *value = eventText(data);
    switch (event) {
    case MKP_EV_START:
        // Releases the record of a date element that never reached its end.
        free(c->date);
        c->date = static_cast<DateRecord *>(GUI_zalloc(sizeof(DateRecord)));
        c->dropDate = false;
        if (c->date) {
            c->date->now = 1;
            c->date->value = int32_t(GUI_now());
        }
        return;
    case MKP_ATTR_DATE_VALUE:
        if (!c->date)
            return;
        if (!*value) {
            c->dropDate = true;
        } else {
            c->date->now = 0;
            c->date->value = int32_t(strtol(value, nullptr, 10));
        }
        return;
    case MKP_ATTR_DATE_FORM:
        if (c->date)
            copyField(c->date->form, sizeof c->date->form, value);
        return;
    case MKP_EV_END:
        break;
    default:
        return;
    }
    DateRecord *date = c->date;
    // Taken out of the context before it is passed on, so that the end of the card does not free a
    // record that is in use elsewhere.
    c->date = nullptr;
    if (!date)
        return;
    if (c->dropDate) {
        free(date);
        return;
    }
    // The counter is not reset between cards, and the mask makes the ids repeat after a while. The
    // same id goes into the escape, which is how the text finds its record.
    date->id = uint8_t(handlers.dateCounter++ & WDG_DATE_ID_MASK);
    date->region = MKP_engine().region(c->region);
    WDG_addDate(date);
    addPendingEscape(DRAW_ESC_ELEMENT_LAST, date->id + 0x80, 0x80);
}

// Changes a parameter of the current app when the element ends: a value sets it, and a missing or
// empty value removes it. Without a name nothing happens.
void MKP_onSet(int16_t event, void *data)
{
    CardBuildContext *c = context();
    if (!c)
        return;
    switch (event) {
    case MKP_EV_START:
        c->setName[0] = c->setValue[0] = '\0';
        break;
    case MKP_ATTR_SET_NAME:
        copyField(c->setName, sizeof c->setName, eventText(data));
        break;
    case MKP_ATTR_SET_VALUE:
        copyField(c->setValue, sizeof c->setValue, eventText(data));
        break;
    case MKP_EV_END: {
        RequestList *parameters = MKP_engine().appParameters(currentApp());
        if (!c->setName[0] || !parameters)
            break;
        if (c->setValue[0])
            GUI_listSet(parameters, c->setName, c->setValue);
        else
            GUI_listRemove(parameters, c->setName);
        break;
    }
    default:
        break;
    }
}

// Clears the soft keys for a new set and sends the items inside to finishKeybindingItem. The
// clearing works without a context too; the items then have no container to go to.
void MKP_onKeybindings(int16_t event, void *)
{
    CardBuildContext *c = context();
    if (event == MKP_EV_START) {
        if (c)
            c->container = MKP_CONTAINER_KEYBINDINGS;
        MKP_engine().resetRegion(REGION_SOFTKEYS);
        MKP_engine().claimRegion(REGION_SOFTKEYS);
        KeyBinding **bindings = MKP_engine().keyBindings();
        for (int i = 0; bindings && i < KEY_BINDING_SLOTS; i++)
            if (bindings[i] && !(bindings[i]->flags & ITEM_FLAG_SELECT)) {
                STR_clear(&bindings[i]->name);
                STR_clear(&bindings[i]->action);
                free(bindings[i]);
                bindings[i] = nullptr;
            }
    } else if (event == MKP_EV_END) {
        if (c)
            c->container = MKP_CONTAINER_NONE;
        MKP_engine().markRegionChanged(REGION_SOFTKEYS);
    }
}

// Only marks the container. While it is open, the end of an item changes an existing item and lays
// nothing out.
void MKP_onUpdate(int16_t event, void *)
{
    CardBuildContext *c = context();
    if (!c)
        return;
    if (event == MKP_EV_START)
        c->container = MKP_CONTAINER_UPDATE;
    else if (event == MKP_EV_END)
        c->container = MKP_CONTAINER_NONE;
}

// Starts an empty body page with its own line buffer, collects text and items in it, and gives the
// buffer to the page at the end.
void MKP_onWindow(int16_t event, void *data)
{
    CardBuildContext *c = context();
    if (!c)
        return;
    CardPage *page = GUI_bodyPage();
    const char *value = eventText(data);
    switch (event) {
    case MKP_EV_START: {
        STR_clear(&page->prompt);
        page->contactRow = 0;
        MKP_engine().markRegionChanged(REGION_BODY);
        resetRegionForBuild(REGION_BODY);
        // Fetched again after the reset, so that the build does not go on with a page pointer from
        // before it.
        page = GUI_bodyPage();
        c->page = page;
        if (c->ownsLines)
            free(c->lines);
        c->lines = static_cast<CardLine *>(GUI_zalloc(size_t(CARD_WINDOW_LINES) * CARD_LINE_BYTES));
        c->ownsLines = c->lines != nullptr;
        // A capacity of 0 after a failed allocation makes haveLines() false, and the handlers then
        // skip the layout.
        c->lineCapacity = c->lines ? CARD_WINDOW_LINES : 0;
        c->currentLine = c->highestLine = 0;
        c->firstLineItemLine = c->firstLineItemIndex = CARD_NO_LINE_ITEM;
        c->lineMenuMode = LINEMENU_NONE;
        c->tallMark = 0;
        c->backgroundName[0] = '\0';
        c->container = MKP_CONTAINER_WINDOW;
        DRAW_setLineWidth(DRAW_SCREEN_WIDTH);
        handlers.tallWindow = false;
        return;
    }
    case MKP_ATTR_WINDOW_WIDTH:
        if (strcmp(value, "wide") == 0)
            DRAW_setLineWidth(DRAW_SCREEN_WIDTH);
        return;
    case MKP_ATTR_WINDOW_HEIGHT:
        if (strcmp(value, "tall") == 0)
            handlers.tallWindow = true;
        return;
    case MKP_ATTR_WINDOW_ONHILITE:
        STR_set(&page->windowOnhilite, value);
        return;
    case MKP_ATTR_WINDOW_LINEMENU:
        if (strcmp(value, "full") == 0)
            c->lineMenuMode = LINEMENU_FULL;
        else if (strcmp(value, "wide") == 0)
            c->lineMenuMode = LINEMENU_WIDE;
        else if (strcmp(value, "icon") == 0)
            c->lineMenuMode = LINEMENU_ICON;
        return;
    case MKP_ATTR_WINDOW_BACKGND:
        copyField(c->backgroundName, sizeof c->backgroundName, value);
        return;
    case MKP_ATTR_WINDOW_HIGHLIGHT:
        if (strcmp(value, "no") == 0) {
            page->flags |= PAGE_FLAG_NO_HIGHLIGHT;
        } else {
            // One number holds two: "517" is 2 * 256 + 5, so item 5 is selected, with index 4 and
            // menu position 2. A selection of 0 means none.
            int n = decimal(value);
            page->selected = uint8_t(n % 256);
            page->selectedIndex = uint8_t(page->selected - 1);
            page->menuPosition = uint8_t(n / 256);
            page->savedSelection = page->selected;
        }
        return;
    case MKP_ATTR_WINDOW_DELIMIT:
        if (strcmp(value, "no") == 0)
            page->flags |= PAGE_FLAG_NO_DELIMIT;
        return;
    case MKP_ATTR_WINDOW_HILITE:
        // Stored plus one, because 0, set at the start, means no row: "0" gives row 1.
        page->contactRow = uint8_t(decimal(value) + 1);
        return;
    case MKP_EV_TEXT: {
        int previousSlot = FONT_currentSlotIndex();
        FONT_selectSlot(0);
        // Pending text goes in front, so that a colour, font or icon set just before applies to
        // this run.
        std::string run = std::string(c->pending) + value;
        clearPending();
        MKP_layoutText(run.c_str(), 1);
        FONT_selectSlot(previousSlot);
        return;
    }
    case MKP_EV_END:
        break;
    default:
        return;
    }
    page->firstLineItemLine = uint8_t(c->firstLineItemLine);
    page->firstLineItemIndex = uint8_t(c->firstLineItemIndex);
    page->lineMenuMode = uint8_t(c->lineMenuMode);
    page->tallMark = uint16_t(c->tallMark);
    STR_set(&page->backgroundName, c->backgroundName);
    uint16_t count = haveLines() ? usedLineCount() : 0;
    // The page takes the buffer over only if something was laid out; an empty one is freed and the
    // page keeps the lines it had.
    if (count > 0 && c->ownsLines) {
        // A second window of the same card replaces the first one's lines, which the page owns.
        if (page->lines && page->lines != c->lines && page == GUI_bodyPage() &&
            !MKP_services().isSharedLineBuffer(page->lines))
            free(page->lines);
        page->lines = c->lines;
        page->lineCapacity = CARD_WINDOW_LINES;
        page->lineCount = count;
    } else if (c->ownsLines) {
        free(c->lines);
    }
    // Lets go of the buffer, which now belongs to the page or is freed. If the context kept the
    // pointer, the end of the card would free it again.
    c->lines = nullptr;
    c->ownsLines = false;
    c->lineCapacity = 0;
    c->container = MKP_CONTAINER_NONE;
    if (page->selected > 0 && page->selected <= page->count && page->items[page->selected - 1]) {
        const CardItem *item = page->items[page->selected - 1];
        if (item->lastLine >= page->topLine + CARD_LINES_PER_PAGE)
            page->topLine = uint16_t(item->lastLine - (CARD_LINES_PER_PAGE - 1));
        if (item->firstLine < page->topLine)
            page->topLine = item->firstLine;
    }
}

// Builds the status page in the line store that the page itself owns. Until the end, page, region
// and line width are those of the status area; the end points the context back at the body.
void MKP_onBackground(int16_t event, void *data)
{
    CardBuildContext *c = context();
    if (!c)
        return;
    switch (event) {
    case MKP_EV_START: {
        resetRegionForBuild(REGION_STATUS);
        MKP_engine().markRegionChanged(REGION_STATUS);
        StatusPage *status = GUI_statusPage();
        c->page = &status->page;
        c->background = true;
        c->container = MKP_CONTAINER_WINDOW;
        // Releases the buffer of a window that was not closed, before its pointer is replaced.
        if (c->ownsLines)
            free(c->lines);
        memset(status->lineStore, 0, sizeof status->lineStore);
        c->lines = status->lineStore;
        c->ownsLines = false;
        c->lineCapacity = CARD_STATUS_LINES;
        c->currentLine = c->highestLine = 0;
        c->savedLineWidth = DRAW_lineWidth();
        DRAW_setLineWidth(DRAW_SCREEN_WIDTH);
        status->page.firstLineItemLine = CARD_NO_LINE_ITEM;
        status->page.firstLineItemIndex = CARD_NO_LINE_ITEM;
        return;
    }
    case MKP_EV_TEXT: {
        int previousSlot = FONT_currentSlotIndex();
        FONT_selectSlot(2);
        std::string run = std::string(c->pending) + eventText(data);
        clearPending();
        // Not wrapped: only an LF starts a new status line, and what passes the line buffer is cut
        // off.
        MKP_layoutText(run.c_str(), 0);
        FONT_selectSlot(previousSlot);
        return;
    }
    case MKP_EV_END: {
        StatusPage *status = GUI_statusPage();
        if (haveLines())
            status->page.lineCount = usedLineCount();
        DRAW_setLineWidth(c->savedLineWidth);
        c->container = MKP_CONTAINER_NONE;
        c->lineCapacity = 0;
        c->lines = nullptr;
        c->background = false;
        c->page = GUI_bodyPage();
        c->region = REGION_BODY;
        return;
    }
    default:
        return;
    }
}

// Collects one item from its attributes and text. At the end the container decides where it goes,
// and from then on the context has no claim to it.
void MKP_onItem(int16_t event, void *data)
{
    CardBuildContext *c = context();
    if (!c || c->container == MKP_CONTAINER_NONE)
        return;
    const char *value = eventText(data);
    if (event == MKP_EV_START) {
        freeCurrentItem();
        c->item = static_cast<CardItem *>(GUI_zalloc(sizeof(CardItem)));
        if (c->item)
            c->item->owner = currentApp();
        c->itemType = MKP_ITEM_NONE;
        c->hide = false;
        c->dashFlag = false;
        return;
    }
    CardItem *item = c->item;
    if (!item)
        return;
    switch (event) {
    case MKP_ATTR_ITEM_TYPE:
        if (strcmp(value, "line") == 0) {
            c->itemType = MKP_ITEM_MENU;
            if (c->firstLineItemIndex == CARD_NO_LINE_ITEM) {
                // Kept below CARD_NO_LINE_ITEM, so that a high line number cannot be mistaken for
                // "none".
                c->firstLineItemLine = int16_t(std::min<int>(c->currentLine, CARD_NO_LINE_ITEM - 1));
                c->firstLineItemIndex = c->page ? c->page->count : 0;
            }
        } else if (strcmp(value, "menu") == 0) {
            c->itemType = MKP_ITEM_MENU;
        } else if (strcmp(value, "input") == 0) {
            c->itemType = MKP_ITEM_INPUT;
        } else if (strcmp(value, "hyper") == 0) {
            c->itemType = MKP_ITEM_HYPER;
        } else if (strcmp(value, "key") == 0) {
            c->itemType = MKP_ITEM_KEY;
        }
        return;
    case MKP_ATTR_ITEM_NAME: STR_set(&item->name, value); return;
    case MKP_ATTR_ITEM_VALUE: STR_set(&item->value, value); return;
    case MKP_ATTR_ITEM_FLAGS: item->flags = flagsOf(value, &c->dashFlag); return;
    case MKP_ATTR_ITEM_ONPICK: STR_set(&item->onpick, value); return;
    case MKP_ATTR_ITEM_ONHILITE: STR_set(&item->onhilite, value); return;
    case MKP_ATTR_ITEM_ID: STR_set(&item->id, value); return;
    case MKP_ATTR_ITEM_MAXLEN: item->maxLength = uint8_t(std::clamp(decimal(value), 0, 255)); return;
    case MKP_ATTR_ITEM_HIDE: c->hide = decimal(value) != 0; return;
    case MKP_ATTR_ITEM_ONNAVUP: STR_set(&item->onnavup, value); return;
    case MKP_ATTR_ITEM_ONNAVDOWN: STR_set(&item->onnavdown, value); return;
    case MKP_EV_TEXT: {
        std::string run = std::string(c->pending) + value;
        clearPending();
        // An item can get several text runs. They add up, and LABEL_MAX holds for the sum.
        appendUnits(&item->label, run.c_str(), LABEL_MAX);
        return;
    }
    case MKP_EV_END:
        break;
    default:
        return;
    }
    // The item leaves the context here. Each way out below must free it or pass it on, and the
    // next item start cannot free it a second time.
    c->item = nullptr;
    // Decided at the end because "flags" may have been read before "type".
    if (c->dashFlag)
        item->flags |= c->itemType == MKP_ITEM_MENU ? ITEM_FLAG_MENU_DASH : ITEM_FLAG_DASH;
    if (c->hide) {
        GUI_freeItem(item);
        return;
    }
    switch (c->container) {
    case MKP_CONTAINER_UPDATE:
        updateMatchingItem(item);
        GUI_freeItem(item);
        return;
    case MKP_CONTAINER_WINDOW:
        // A window shows only menu, input and hyper items; other types are dropped. An input item
        // may have an empty label, since it is more than its text.
        if (c->itemType < MKP_ITEM_MENU || c->itemType > MKP_ITEM_HYPER ||
            (c->itemType != MKP_ITEM_INPUT && labelShowsNothing(STR_text(&item->label)))) {
            GUI_freeItem(item);
            return;
        }
        layoutItem(item, c->itemType);
        if (c->page == GUI_bodyPage())
            MKP_engine().markRegionChanged(REGION_BODY);
        return;
    case MKP_CONTAINER_KEYBINDINGS:
        finishKeybindingItem(item);
        return;
    default:
        GUI_freeItem(item);
        return;
    }
}

namespace {

/* Filled in by the phone services for their records (MKP_registerServiceHandlers). */
MarkupHandler ElementHandlerTable[MKP_GRAMMAR_RECORDS] = {
    /* 0 */ MKP_onDeckElement,
    /* 1 btxml */ MKP_ignoreElement,
    /* 2 deck */ MKP_ignoreElement,
    /* 3 */ MKP_onCard,
    /* 4 status */ MKP_ignoreElement,
    /* 5 */ MKP_onTimer,
    /* 6 */ MKP_onCallTimer,
    /* 7 */ MKP_onSlider,
    /* 8 topbar */ MKP_ignoreElement,
    /* 9 */ MKP_onImage,
    /* 10 */ MKP_onIcon,
    /* 11 */ MKP_onFrame,
    /* 12 */ MKP_onWrj,
    /* 13 */ MKP_onTitle,
    /* 14 */ MKP_onPrompt,
    /* 15 */ MKP_onBr,
    /* 16 */ MKP_onRj,
    /* 17 */ MKP_onTall,
    /* 18 */ MKP_onItem,
    /* 19 */ MKP_onWindow,
    /* 20 */ MKP_onBackground,
    /* 21 */ MKP_onKeybindings,
    /* 22 */ MKP_onUpdate,
    /* 23 */ MKP_onFont,
    /* 24 */ MKP_onDateTime,
    /* 25 */ MKP_onSet,
    /* 26-74: the phone-service objects, until their module registers them */
    MKP_ignoreElement, MKP_ignoreElement, MKP_ignoreElement, MKP_ignoreElement, MKP_ignoreElement, MKP_ignoreElement,
    MKP_ignoreElement, MKP_ignoreElement, MKP_ignoreElement, MKP_ignoreElement, MKP_ignoreElement, MKP_ignoreElement,
    MKP_ignoreElement, MKP_ignoreElement, MKP_ignoreElement, MKP_ignoreElement, MKP_ignoreElement, MKP_ignoreElement,
    MKP_ignoreElement, MKP_ignoreElement, MKP_ignoreElement, MKP_ignoreElement, MKP_ignoreElement, MKP_ignoreElement,
    MKP_ignoreElement, MKP_ignoreElement, MKP_ignoreElement, MKP_ignoreElement, MKP_ignoreElement, MKP_ignoreElement,
    MKP_ignoreElement, MKP_ignoreElement, MKP_ignoreElement, MKP_ignoreElement, MKP_ignoreElement, MKP_ignoreElement,
    MKP_ignoreElement, MKP_ignoreElement, MKP_ignoreElement, MKP_ignoreElement, MKP_ignoreElement, MKP_ignoreElement,
    MKP_ignoreElement, MKP_ignoreElement, MKP_ignoreElement, MKP_ignoreElement, MKP_ignoreElement, MKP_ignoreElement,
    MKP_ignoreElement,
    /* 75 */ MKP_onUnknownElement,
};

} // namespace

// The table is indexed by grammar record number, so its order must match the grammar's records.
// The pointer stays valid, and handlers registered later show up through it.
const MarkupHandler *MKP_elementHandlers() { return ElementHandlerTable; }

// Replaces the whole block of service entries. A null entry becomes MKP_ignoreElement, so the
// table has no null to call, and it also removes a handler registered earlier. The parameter hides
// the file's own `handlers` state inside this function.
void MKP_registerServiceHandlers(const MarkupHandler handlers[MKP_SERVICE_RECORDS])
{
    for (int i = 0; i < MKP_SERVICE_RECORDS; i++)
        ElementHandlerTable[MKP_FIRST_SERVICE_RECORD + i] = handlers[i] ? handlers[i] : MKP_ignoreElement;
}

// White until a "font" element sets a back colour. The value then stays after the card has ended,
// since it is not part of the context.
uint16_t MKP_currentBackColour() { return handlers.backColour; }
