/*
 * The card body: the items of the card on screen with their selection and scroll position. It moves
 * the selection with the navigation keys, picks the selected item, selects items by number (with a
 * short wait for a second digit), steps through the contact list windows of the directory and the
 * call logs, restores the selection when the same card comes back, and shows or hides the body
 * layer before every repaint.
 *
 * The body acts on requests ("event=KEY_UP" ...), which is what keys that no region takes become;
 * it listens first, so it sees every request before the applications. GUI thread only.
 */
#include "gui/device/platform_state.h"
#include "gui/engine/engine.h"
#include "gui/engine/engine_hooks.h"
#include "gui/engine/engine_private.h"
#include "gui/engine/regions.h"
#include "gui/markup/element_types.h"
#include "gui/markup/input_field.h"
#include "gui/render/layers.h"
#include "gui/base/gui_post.h"
#include "kyru/callctl.h"
#include "kyru/fifo.h"
#include "kyru/initclient.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

// DIGIT_WAIT_TENTHS counts 100 ms ticks, so a number waits about 0.7 seconds for its next digit.
// The pixel and character values serve only the height estimate in GUI_tallItemScroll.
enum { DIGIT_WAIT_TENTHS = 7, LINE_MENU_MARGIN = 20, ROW_PIXELS = 20, TALL_ROW_PIXELS = 30, TALL_CHARS = 12,
       TALL_CHARS_WIDE = 13 };
// Compared with the kind of the contact list. Any other kind is shown again as the speed dial
// list.
enum { CONTACT_LIST_DIRECTORY = 14 };
// Both masks are tested with a plain AND, so one matching bit is enough. The first lets number
// selection start from an item, the second lets the number typed pick it.
constexpr uint32_t FLAG_PLAIN_ANY = 0x400000 | ITEM_FLAG_FIXED | ITEM_FLAG_NO_BLINK;
constexpr uint32_t FLAG_PICK_ANY = 0x401400;

/* What a number selection remembers between its digits. */
struct DigitEntry {
    // Counted from 1 like CardPage::selected, with 0 for no selection. It is written only when no
    // digit wait is running, so later digits of the same number leave it alone.
    uint8_t previous; /* the selection before the first digit */
};
DigitEntry digits;

CardPage &body() { return *GUI_bodyPage(); }

bool isEvent(const char *event, const char *name) { return event && strcmp(event, name) == 0; }

// Returns null for an index outside the page, so callers can pass -1 or one past the end without a
// check of their own.
CardItem *itemAt(const CardPage &page, int index)
{
    return index >= 0 && index < page.count && index < CARD_MAX_ITEMS ? page.items[index] : nullptr;
}

// The selected field counts from 1 and 0 means nothing is selected, hence the minus 1.
CardItem *selectedItem(const CardPage &page) { return page.selected ? itemAt(page, page.selected - 1) : nullptr; }

bool hasLineItems(const CardPage &page) { return page.firstLineItemLine != CARD_NO_LINE_ITEM; }

bool lineMenuScrolls(const CardPage &page)
{
    return hasLineItems(page) && (page.lineMenuMode == LINEMENU_WIDE || page.lineMenuMode == LINEMENU_FULL);
}

/* Items the navigation keys move over: those before the line menu. */
int navigableCount(const CardPage &page)
{
    int n = page.count;
    if (hasLineItems(page) && page.firstLineItemIndex < n)
        n = page.firstLineItemIndex;
    return n;
}

// Takes an index from 0 and keeps the two selection fields in step: index 2 gives selected 3 and
// selectedIndex 2.
void select(CardPage &page, int index)
{
    page.selected = uint8_t(index + 1);
    page.selectedIndex = uint8_t(index);
}

// selectedIndex is 0 both here and for the first item, so only selected tells whether anything is
// selected.
void clearSelection(CardPage &page)
{
    page.selected = 0;
    page.selectedIndex = 0;
}

/* The last top line: the page never scrolls past its text (or the start of its line menu). */
int maxTopLine(const CardPage &page)
{
    int lines = hasLineItems(page) ? page.firstLineItemLine : page.lineCount;
    if (lines > page.lineCount)
        lines = page.lineCount;
    int top = lines - GUI_linesPerPage(&page);
    return top > 0 ? top : 0;
}

// contactRow counts from 1 within the visible window, so 0 marks an ordinary card.
bool contactListWindow(const CardPage &page) { return page.contactRow != 0; }

// An empty action posts nothing, so callers need not check whether the card defined one. The
// item's name and value go along with the action when there is an item.
void postFor(AppRef owner, const DynString &action, const CardItem *item, RequestList *extra = nullptr)
{
    if (STR_isEmpty(&action))
        return;
    GUI_postForOwner(owner, STR_text(&action), item ? STR_text(&item->name) : nullptr,
                    item ? STR_text(&item->value) : nullptr, extra);
}

void postOnhilite(const CardItem *item)
{
    if (item)
        postFor(item->owner, item->onhilite, item);
}

// Used when no item is selected, so the action goes to the owner of the body region and carries no
// name or value.
void postWindowOnhilite(const CardPage &page)
{
    postFor(GUI_appRef(GUI_region(REGION_BODY)->owner), page.windowOnhilite, nullptr);
}

bool lineShown(const CardPage &page, int line)
{
    return line >= page.topLine && line < page.topLine + GUI_linesPerPage(&page);
}

void markBodyDirty() { GUI_invalidateRegion(REGION_BODY); }

/* ---- moving the selection ---- */

bool fullyShown(const CardPage &page, const CardItem *item)
{
    return item->firstLine >= page.topLine && item->lastLine < page.topLine + GUI_linesPerPage(&page);
}

/* Selects the item the selection moves to and shows it whole. */
void moveTo(CardPage &page, int index)
{
    select(page, index);
    GUI_scrollItemIntoView(&page, index);
    postOnhilite(page.items[index]);
}

/* Up: to the item above once it is on the page, scrolling a line at a time towards it. */
void moveUp(CardPage &page)
{
    CardItem *current = selectedItem(page);
    if (current && !STR_isEmpty(&current->onnavup)) {
        postFor(current->owner, current->onnavup, current);
        return;
    }
    // The selected item starts above the page, so its own hidden lines are shown first and the
    // selection stays.
    if (current && current->firstLine < page.topLine) {
        page.topLine--;
        return;
    }
    int lines = GUI_linesPerPage(&page);
    int candidate = -1;
    if (current) {
        // One step converts selected to an index and one goes to the item above: selected 3 is
        // index 2, so the candidate is index 1. For the first item this gives -1, meaning none.
        candidate = page.selected - 2;
    } else {
        /* Nothing selected: the nearest item that starts above the page's bottom. */
        for (int i = navigableCount(page) - 1; i >= 0 && candidate < 0; i--)
            if (page.items[i]->firstLine < page.topLine + lines)
                candidate = i;
    }
    CardItem *next = candidate >= 0 && candidate < navigableCount(page) ? itemAt(page, candidate) : nullptr;
    if ((!next || !fullyShown(page, next)) && page.topLine > 0)
        page.topLine--;
    if (next && lineShown(page, next->firstLine)) {
        // While the next item is still out of reach the old selection is kept, until scrolling has
        // pushed it below the page. Then nothing is selected and the window's own action is
        // posted.
        moveTo(page, candidate);
    } else if (current && current->firstLine >= page.topLine + lines) {
        clearSelection(page);
        postWindowOnhilite(page);
    }
}

/* The item is an input field: its first line holds the field's escape for the item. */
bool isInputItem(const CardPage &page, int index)
{
    const CardItem *item = itemAt(page, index);
    if (!item || item->firstLine >= page.lineCount)
        return false;
    const char *line = page.lines[item->firstLine];
    // The length is limited to the size of one row, so a full row without a terminator is not read
    // past its end.
    int left = int(strnlen(line, sizeof page.lines[0]));
    for (int at = 0; at < left;) {
        // A unit length of 0 must end the walk, or the loop would never advance.
        int unit = DRAW_unitLength(line + at, left - at);
        if (unit == 0)
            break;
        if (unit == DRAW_ESC_BYTES && uint8_t(line[at + 1]) == ELEMENT_ESCAPE_BASE + ELEMENT_INPUT &&
            uint8_t(line[at + 2]) == uint8_t(index + ELEMENT_ESCAPE_BASE))
            return true;
        at += unit;
    }
    return false;
}

/* Down: to the item below once it is on the page, scrolling a line at a time towards it; an input
 * field below the page is brought into view at once, since it is there to be typed into, not read. */
void moveDown(CardPage &page)
{
    CardItem *current = selectedItem(page);
    if (current && !STR_isEmpty(&current->onnavdown)) {
        postFor(current->owner, current->onnavdown, current);
        return;
    }
    // The selected item runs on below the page, so the rest of it is scrolled in before the
    // selection may leave it.
    if (current && current->lastLine >= page.topLine + GUI_linesPerPage(&page)) {
        if (page.topLine < maxTopLine(page))
            page.topLine++;
    } else {
        int candidate = -1;
        if (current) {
            // Selected counts from 1, so its value is already the index of the item below:
            // selected 3 is index 2 and the next item is index 3.
            candidate = page.selected;
        } else {
            /* Nothing selected: the nearest item that starts at or below the page's top. */
            for (int i = 0; i < navigableCount(page) && candidate < 0; i++)
                if (page.items[i]->firstLine >= page.topLine)
                    candidate = i;
        }
        CardItem *next = candidate < navigableCount(page) ? itemAt(page, candidate) : nullptr;
        bool fieldBelow = next && !lineShown(page, next->firstLine) && isInputItem(page, candidate);
        // The single-line scroll is skipped for an input field off the page, because moveTo then
        // scrolls as far as the field needs.
        if ((!next || !fullyShown(page, next)) && page.topLine < maxTopLine(page) && !fieldBelow)
            page.topLine++;
        if (next && (fieldBelow || lineShown(page, next->firstLine))) {
            moveTo(page, candidate);
        } else if (current && current->lastLine < page.topLine) {
            clearSelection(page);
            postWindowOnhilite(page);
        }
    }
    // Computed last, because it depends on the selection and top line just set. The result is held
    // to the last text line, as the extra scroll may go beyond maxTopLine.
    int grown = page.topLine + GUI_tallItemScroll(&page);
    if (page.lineCount > 0 && grown > page.lineCount - 1)
        grown = page.lineCount - 1;
    page.topLine = uint16_t(grown);
}

// The upper limit is applied before the lower one, so a menu without items ends at 0 and not at
// -1. The first item of the card becomes the selected one, while acceptSelected takes the picked
// line from menuPosition.
void moveLineMenu(CardPage &page, int step)
{
    int lineItems = page.count - page.firstLineItemIndex;
    int position = page.menuPosition + step;
    if (position > lineItems - 1)
        position = lineItems - 1;
    if (position < 0)
        position = 0;
    page.menuPosition = uint8_t(position);
    select(page, 0);
}

/* ---- picking ---- */

int acceptSelected(CardPage &page, RequestList *request)
{
    WDG_inputCommitPending();
    const char *reason = static_cast<const char *>(GUI_listGet(request, "reason"));
    // Lifting the handset while a call rings must not pick the selected item, so the current
    // application gets KEY_OFFHOOK instead.
    if (reason && strcmp(reason, "offhook") == 0 && getCurrentCallState() == KYRU_CALL_RINGING) {
        GUI_postText(GUI_engine.current, "event=KEY_OFFHOOK");
        return 1;
    }
    int index = -1;
    if (lineMenuScrolls(page))
        index = page.menuPosition + page.firstLineItemIndex;
    else if (page.selected)
        index = page.selected - 1;
    CardItem *item = itemAt(page, index);
    if (!item || STR_isEmpty(&item->onpick))
        return 0;
    // The rest of the request travels with the onpick action. Its own event and href are taken out
    // first so that they do not go along with the action.
    GUI_listRemove(request, "event");
    GUI_listRemove(request, "href");
    postFor(item->owner, item->onpick, item, request);
    return 1;
}

// One number carries two positions: the quotient by 256 is the line menu position and the
// remainder the selection, counted from 1. For 515 the menu position is 2 and the selection (514 %
// 256) + 1 = 3. A value of 0 clears the selection.
void selectMenuPosition(CardPage &page, int n)
{
    if (hasLineItems(page)) {
        int position = n / 256;
        int lineItems = page.count - page.firstLineItemIndex;
        page.menuPosition = uint8_t(position < lineItems ? position : (lineItems > 0 ? lineItems - 1 : 0));
    }
    int selection = (n - 1) % 256 + 1;
    if (selection > page.count)
        selection = page.count;
    if (selection <= 0) {
        clearSelection(page);
        return;
    }
    select(page, selection - 1);
    // The saved top line is put back first, so the page moves from there only if the item would
    // not be visible. The outcome is then saved again for GUI_bodyPrepare.
    page.topLine = uint16_t(page.savedTopLine > 0 ? page.savedTopLine : 0);
    GUI_scrollItemIntoView(&page, selection - 1);
    page.savedSelection = page.selected;
    page.savedTopLine = int16_t(page.topLine);
    postOnhilite(selectedItem(page));
}

/* ---- contact list windows ---- */

void showContactListAgain(const LogContactList &list)
{
    if (list.kind == CONTACT_LIST_DIRECTORY)
        GUI_appHooks().showPersonalDirectory(1);
    else
        GUI_appHooks().showSpeedDialList(1);
}

// The row moves inside the window first, and the list scrolls under it only once the row is at the
// edge. With 5 rows, top 0 and 12 entries, a step down from row 5 keeps the row and makes the top
// 1. At either end of the list nothing moves, but the request still counts as taken.
int stepContact(CardPage &page, int step)
{
    LogContactList list{};
    if (!contactListWindow(page) || !GUI_appHooks().getContactList(&list))
        return 0;
    int rows = list.pageRows > 0 ? list.pageRows : GUI_linesPerPage(&page);
    int row = page.contactRow;
    if (step > 0) {
        if (row < rows && list.top + row < list.size)
            row++;
        else if (list.top + rows < list.size)
            list.top++;
    } else {
        if (row > 1)
            row--;
        else if (list.top > 0)
            list.top--;
    }
    page.contactRow = uint8_t(row);
    // The row is counted from 1 on the page but from 0 in the hook.
    GUI_appHooks().setContactListPosition(list.top, row - 1);
    showContactListAgain(list);
    return 1;
}

// Only the directory takes these steps; for other lists the request is left untaken.
int stepPhoneSlot(CardPage &page, int step)
{
    LogContactList list{};
    if (!contactListWindow(page) || !GUI_appHooks().getContactList(&list) || list.kind != CONTACT_LIST_DIRECTORY)
        return 0;
    GUI_appHooks().stepContactPhoneSlot(step);
    GUI_appHooks().showPersonalDirectory(1);
    return 1;
}

/* ---- number selection ---- */

bool plainMenuItem(const CardItem *item)
{
    return !item || item->flags == 0 || (item->flags & FLAG_PLAIN_ANY) || item->flags == ITEM_FLAG_MENU_DASH;
}

// In a contact list window the limit is the size of the whole list, so a number may name an entry
// that is not on screen.
int numberLimit(const CardPage &page)
{
    LogContactList list{};
    if (contactListWindow(page) && GUI_appHooks().getContactList(&list))
        return list.size;
    return page.count;
}

// A countdown of 0 is also how selectByNumber recognises the first digit of a new number.
void stopDigitWait(CardPage &page)
{
    page.digitCountdown = 0;
    WDG_stopTickIfIdle();
}

/* The number typed is final: pick it, or bring the old selection back when it is out of range. */
void finishNumber(CardPage &page)
{
    stopDigitWait(page);
    int n = page.selected;
    // With 12 items, typing 1 and then 9 gives 19, so the selection from before the 1 comes back
    // and nothing is picked.
    if (n < 1 || n > numberLimit(page)) {
        page.selected = digits.previous;
        page.selectedIndex = uint8_t(digits.previous ? digits.previous - 1 : 0);
        markBodyDirty();
        return;
    }
    // Here selected holds a position in the whole list rather than an item on the page, so it has
    // to be turned into a window top and a row.
    if (contactListWindow(page)) {
        GUI_contactRowSelect(&page);
        return;
    }
    CardItem *item = itemAt(page, n - 1);
    if (!item)
        return;
    select(page, n - 1);
    GUI_scrollItemIntoView(&page, n - 1);
    postOnhilite(item);
    // Items with the menu dash flag, or with flags outside the pick mask, are selected and shown
    // but not picked.
    if (!(item->flags & ITEM_FLAG_MENU_DASH) && (item->flags == 0 || (item->flags & FLAG_PICK_ANY)))
        postFor(item->owner, item->onpick, item);
    markBodyDirty();
}

// Builds the number in page.selected itself, so the digits typed so far show as the selection.
// Returns 0 when the digit is not for the menu, so that others may use it.
int selectByNumber(CardPage &page, int digit)
{
    int limit = numberLimit(page);
    /* A digit typed into the selected field belongs to the field. */
    bool typing = WDG_focusedInput() && selectedItem(page) && WDG_itemOfInstance(WDG_focusedInput()) == selectedItem(page);
    if (page.count == 0 || digit > limit || !plainMenuItem(selectedItem(page)) || typing)
        return 0;
    int selection;
    if (!page.digitCountdown) {
        if (digit == 0)
            return 0;
        digits.previous = page.selected;
        selection = digit;
    } else {
        selection = page.selected * 10 + digit;
    }
    page.selected = uint8_t(selection > 255 ? 255 : selection);
    page.selectedIndex = uint8_t(page.selected - 1);
    // Waits only if another digit could still give a valid number. With 25 items, a 2 waits
    // because 20 is within the limit, while a 3 is final at once because 30 is not. Each accepted
    // digit starts the wait afresh, and GUI_bodyOnMessage counts it down.
    if (limit >= selection * 10) {
        page.digitCountdown = DIGIT_WAIT_TENTHS;
        GUI_requestTick(GUI_MSG_TICK_100MS);
        markBodyDirty();
        return 1;
    }
    finishNumber(page);
    return 1;
}

/* ---- before a repaint ---- */

void keepBodyLayerFitted(CardPage &page)
{
    LayerSurface *layer = DRAW_getLayer(LAYER_BODY);
    if (!layer)
        return;
    if (page.lines || !STR_isEmpty(&page.title)) {
        int right = DRAW_getLayout().lineWidth - (page.lineMenuMode != LINEMENU_NONE ? LINE_MENU_MARGIN : 0);
        if (right > DRAW_SCREEN_WIDTH)
            right = DRAW_SCREEN_WIDTH;
        if (layer->right != right) {
            layer->right = uint8_t(right);
            layer->width = right - layer->left;
            GUI_closeSoftkeyMenu();
            markBodyDirty();
        }
        return;
    }
    if (!DRAW_layerShown(layer))
        return;
    if (GUI_softkeyPage()->menuState) {
        GUI_closeSoftkeyMenu();
        GUI_invalidateRegion(REGION_SOFTKEYS);
    }
    bool background = GUI_appHooks().settingsBackground() || GUI_serviceHooks().backgroundFlag();
    // An empty body stays up only while registered, and then only for a background or for a call
    // that is in progress with a basic view other than 0.
    bool keep = SIG3_getRegisterOk() && (background || (!GUI_appHooks().isCallIdle() && getBasicView() != 0));
    if (!keep)
        DRAW_hideLayer(layer);
    // Setting the left edge to the right one leaves the panel no width.
    if (LayerSurface *panel = DRAW_getLayer(LAYER_PANEL))
        panel->left = panel->right;
    if (!DRAW_layerShown(layer))
        markBodyDirty();
}

bool homeCallUp() { return GUI_isHomeInFront() && GUI_getCallStateBit(); }

int navigation(CardPage &page, const char *event)
{
    if (isEvent(event, "KEY_UP") || isEvent(event, "KEY_DOWN")) {
        // The fifth character is enough to tell the two names apart: U in KEY_UP, D in KEY_DOWN.
        bool up = event[4] == 'U';
        if (lineMenuScrolls(page))
            moveLineMenu(page, up ? -1 : 1);
        else if (up)
            moveUp(page);
        else
            moveDown(page);
        markBodyDirty();
        return 1;
    }
    if (!hasLineItems(page))
        return 0;
    // Left shrinks a wide or full line menu to icons and right widens icons again. Both are taken
    // even when the mode stays the same, but a card without line items leaves them alone.
    if (isEvent(event, "KEY_LEFT")) {
        if (page.lineMenuMode == LINEMENU_WIDE || page.lineMenuMode == LINEMENU_FULL)
            page.lineMenuMode = LINEMENU_ICON;
    } else if (page.lineMenuMode == LINEMENU_ICON) {
        page.lineMenuMode = LINEMENU_WIDE;
    }
    markBodyDirty();
    return 1;
}

} // namespace

// Accepts a null page. Contact list windows can have their own row count, so scrolling code must
// ask here and not assume CARD_LINES_PER_PAGE.
int GUI_linesPerPage(const CardPage *page)
{
    LogContactList list{};
    if (page && contactListWindow(*page) && GUI_appHooks().getContactList(&list) && list.pageRows > 0)
        return list.pageRows;
    return CARD_LINES_PER_PAGE;
}

void GUI_scrollItemIntoView(CardPage *page, int index)
{
    CardItem *item = page ? itemAt(*page, index) : nullptr;
    if (!item || (hasLineItems(*page) && index >= page->firstLineItemIndex))
        return;
    int lines = GUI_linesPerPage(page);
    int top = page->topLine;
    if (item->lastLine >= top + lines)
        top = item->lastLine - lines + 1;
    if (item->firstLine < top)
        top = item->firstLine;
    page->topLine = uint16_t(top > 0 ? top : 0);
}

// Returns how many more lines to scroll so that an item selected below a tall field is not pushed
// off the page by the field's height. It gives 0 if the field starts above the page or the
// selection is not within a page length after it.
int GUI_tallItemScroll(const CardPage *page)
{
    if (!page || !page->selected)
        return 0;
    int tall = -1;
    for (int i = 0; i < page->count && tall < 0; i++)
        if (page->items[i] && (page->items[i]->flags & ITEM_FLAG_TALL))
            tall = i;
    int selected = page->selected - 1;
    if (tall < 0 || selected <= tall || selected - tall > CARD_LINES_PER_PAGE)
        return 0;
    const CardItem *field = page->items[tall];
    const CardItem *below = page->items[selected];
    if (!below || field->firstLine < page->topLine)
        return 0;
    int perRow = page->lineMenuMode == LINEMENU_NONE ? TALL_CHARS_WIDE : TALL_CHARS;
    // Rounds up to whole rows: 30 characters at 13 per row give 42 / 13 = 3 rows. An empty value
    // still takes one row.
    int rows = (STR_length(&field->value) + perRow - 1) / perRow;
    if (rows < 1)
        rows = 1;
    /* The field's rows are taller than a line: everything after it moves down by the difference. */
    int extra = rows * TALL_ROW_PIXELS - ROW_PIXELS;
    // With 3 rows the extra height is 3 * 30 - 20 = 70 pixels. An item ending on the seventh
    // visible line then ends at 210; a page of 8 lines has 160, so the missing 50 pixels round up
    // to 3 lines.
    int bottom = (below->lastLine - page->topLine + 1) * ROW_PIXELS + extra;
    int room = GUI_linesPerPage(page) * ROW_PIXELS;
    if (bottom <= room)
        return 0;
    return (bottom - room + ROW_PIXELS - 1) / ROW_PIXELS;
}

// Reads page->selected as a position in the whole list, counted from 1, and moves the window as
// little as possible. An entry above the window becomes its first row, and one below becomes its
// last.
void GUI_contactRowSelect(CardPage *page)
{
    LogContactList list{};
    if (!page || !GUI_appHooks().getContactList(&list))
        return;
    int rows = list.pageRows > 0 ? list.pageRows : CARD_LINES_PER_PAGE;
    int n = page->selected;
    int row = page->contactRow ? page->contactRow : 1;
    if (n - 1 < list.top) {
        list.top = n - 1 > 0 ? n - 1 : 0;
        row = 1;
    } else if (n - 1 < list.top + rows) {
        row = n - list.top;
    } else if (n <= list.size) {
        // With 5 rows and top 0, entry 9 sets the top to 4 and the row to 5. A number beyond the
        // list matches no branch and leaves the position as it was.
        list.top = n - rows;
        row = rows;
    }
    page->contactRow = uint8_t(row);
    GUI_appHooks().setContactListPosition(list.top, row - 1);
    showContactListAgain(list);
}

// Returns nonzero when the request is taken and 0 to let it go on. A body without lines takes
// nothing.
int GUI_onCardRequest(RequestList *request)
{
    CardPage &page = body();
    const char *event = static_cast<const char *>(GUI_listGet(request, "event"));
    if (!event || !page.lines)
        return 0;
    if (isEvent(event, "KEY_UP") || isEvent(event, "KEY_DOWN") || isEvent(event, "KEY_LEFT") ||
        isEvent(event, "KEY_RIGHT")) {
        int taken = navigation(page, event);
        // With the home screen in front and the call state bit set, the key still moves the body
        // but is reported as not taken, so it goes on as well.
        return taken && !homeCallUp();
    }
    if (isEvent(event, "KEY_ACCEPT"))
        return acceptSelected(page, request);
    if (strncmp(event, "MENU_POS_", 9) == 0) {
        selectMenuPosition(page, atoi(event + 9));
        markBodyDirty();
        return 1;
    }
    // The key is turned into a KEY_ACCEPT posted to the owner of the selected item, rather than
    // picked here.
    if (isEvent(event, "KEY_EXECUTE")) {
        CardItem *item = selectedItem(page);
        if (!item)
            return 0;
        GUI_postForOwner(item->owner, "event=KEY_ACCEPT", nullptr, nullptr, nullptr);
        return 1;
    }
    if (isEvent(event, "NEXT_CON") || isEvent(event, "PREV_CON"))
        return stepContact(page, event[0] == 'N' ? 1 : -1);
    if (isEvent(event, "NEXT_TYPE") || isEvent(event, "PREV_TYPE"))
        return stepPhoneSlot(page, event[0] == 'N' ? 1 : -1);
    // The check for the end of the string limits this to single digit keys, so longer names that
    // begin with a digit are not taken.
    if (strncmp(event, "KEY_", 4) == 0 && event[4] >= '0' && event[4] <= '9' && event[5] == '\0')
        return selectByNumber(page, event[4] - '0');
    return 0;
}

int GUI_bodyOnMessage(ScreenRegion *, int value, uintptr_t)
{
    CardPage &page = body();
    if (value == GUI_MSG_TICK_100MS) {
        // The countdown is tested before it is lowered, so ticks that arrive without a number
        // being typed cannot take it below 0.
        if (page.digitCountdown && --page.digitCountdown == 0)
            finishNumber(page);
        return 0;
    }
    if (value == GUI_MSG_REDRAW) {
        keepBodyLayerFitted(page);
        WDG_publishSelection(&page);
    }
    return 0;
}

// Saves the position before clearing it, then marks the region fresh so that GUI_bodyPrepare runs
// once for the next card. A digit wait is stopped too, or its tick would finish a number on the
// new card.
void GUI_bodyReset(ScreenRegion *region)
{
    CardPage &page = body();
    // A card with fewer than two items has no position worth keeping, so the first item and the
    // top are saved instead.
    if (page.count < 2) {
        page.savedSelection = 1;
        page.savedTopLine = 0;
    } else {
        page.savedSelection = page.selected;
        page.savedTopLine = int16_t(page.topLine);
    }
    if (region)
        region->fresh = 1;
    page.count = 0;
    clearSelection(page);
    page.menuPosition = 0;
    stopDigitWait(page);
    page.lineCount = 0;
    page.topLine = 0;
    page.flags = 0;
    page.firstLineItemLine = CARD_NO_LINE_ITEM;
    page.firstLineItemIndex = CARD_NO_LINE_ITEM;
    page.lineMenuMode = LINEMENU_NONE;
    page.tallMark = 0;
    GUI_clearCardPage(region);
    if (LayerSurface *panel = DRAW_getLayer(LAYER_PANEL))
        panel->left = panel->right;
}

// The fresh mark is cleared on entry, so later calls for the same card do not move the selection
// or post onhilite again.
void GUI_bodyPrepare(ScreenRegion *region)
{
    if (!region || !region->fresh)
        return;
    region->fresh = 0;
    CardPage &page = body();
    if (page.lines && page.count > 1) {
        const char *first = page.lines[0];
        // When the line opens with these two bytes, the first item's label stands in for it in the
        // hash.
        if (uint8_t(first[0]) == 0x80 && uint8_t(first[1]) == 0x84 && page.items[0])
            first = STR_text(&page.items[0]->label);
        size_t firstLength = strnlen(first, 0xFFFF);
        const char *title = STR_text(&page.title);
        // A card counts as the same one when its first text and title give the stored hash. A page
        // with the frame flag is restored without that comparison.
        uint32_t hash = GUI_stringHash(first, uint16_t(firstLength)) ^
                        GUI_stringHash(title, uint16_t(strnlen(title, 0xFFFF)));
        if ((page.flags & PAGE_FLAG_FRAME) || hash == page.cardHash) {
            // The new card may be shorter than the saved one, so the selection is held to the item
            // count and the top to the last line.
            int selected = page.savedSelection < page.count ? page.savedSelection : page.count;
            page.selected = uint8_t(selected);
            page.selectedIndex = uint8_t(selected ? selected - 1 : 0);
            int top = page.savedTopLine > 0 ? page.savedTopLine : 0;
            if (page.lineCount > 0 && top > page.lineCount - 1)
                top = page.lineCount - 1;
            page.topLine = uint16_t(top);
        } else {
            page.cardHash = hash;
            page.savedSelection = 0;
            page.savedTopLine = 0;
        }
    }
    // Reached with no selection for a new card, a card of one item or a saved selection of 0. The
    // first item is selected only if it starts within the first page.
    if (!page.selected && page.count > 0 && page.items[0] && page.items[0]->firstLine <= CARD_LINES_PER_PAGE - 1)
        select(page, 0);
    /* Items publish themselves as they are made; a card without any would leave the last card's. */
    if (page.count == 0)
        WDG_publishItems(&page, PUBLISH_LINES);
    if (CardItem *item = selectedItem(page))
        postOnhilite(item);
    else
        postWindowOnhilite(page);
}

// A later GUI_bodyReset fills the saved selection and top line again from the page; the zeroed
// hash is not touched by it.
void GUI_bodyForgetPosition()
{
    CardPage &page = body();
    page.savedSelection = 0;
    page.savedTopLine = 0;
    page.cardHash = 0;
}

// A null region means the body page. Other pages keep their line buffer, since only the body's is
// released here.
void GUI_clearCardPage(ScreenRegion *region)
{
    CardPage *page = region ? WDG_pageOfRegion(region) : &body();
    if (!page)
        return;
    STR_clear(&page->title);
    STR_clear(&page->prompt);
    STR_clear(&page->backgroundName);
    STR_clear(&page->windowOnhilite);
    // A shared line buffer belongs to someone else and must not be freed. The pointer is dropped
    // in either case, so the next card starts without lines.
    bool ownLines = page == &body() && page->lines && !GUI_serviceHooks().isSharedLineBuffer(page->lines);
    if (ownLines)
        free(page->lines);
    if (page == &body()) {
        page->lines = nullptr;
        page->lineCapacity = 0;
    }
    if (region)
        WDG_freeInstances(region);
    // Goes over every slot and not just the first count ones, because GUI_bodyReset has already
    // set count to 0 when it calls this. The reference lets each slot be emptied after its item is
    // freed.
    for (CardItem *&item : page->items) {
        GUI_freeItem(item);
        item = nullptr;
    }
    page->count = 0;
}

// Marks the prompt region only; the body is marked separately through markBodyDirty.
void GUI_invalidateCardWindow() { GUI_invalidateRegion(REGION_PROMPT); }
