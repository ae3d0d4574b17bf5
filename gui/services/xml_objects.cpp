/*
 * The element handlers of the phone-service XML objects. Each displayable object replaces the card
 * page: it takes the module's line buffer, lays its items and text out as it reads them and, at
 * its end, leaves the title, soft keys and key bindings. Execute and set objects only fill result
 * rows and start downloads.
 *
 * Everything here comes from a server: texts are cut to their fields, inline escapes that a page
 * smuggles into display text are defused, '&' cannot leak from a field into a request string, and
 * a page that passes a count stops its own parse with what was built so far left standing.
 */
#include "gui/services/xml_objects.h"
#include "gui/services/xml_objects_deps.h"
#include "gui/services/services_seam.h"

#include "gui/engine/card_page.h"
#include "gui/engine/engine.h"
#include "gui/engine/prompt_stack.h"
#include "gui/engine/screen_region.h"
#include "gui/markup/handlers.h"
#include "gui/markup/parser.h"
#include "gui/markup/text_units.h"
#include "gui/render/image_cache.h"
#include "gui/render/lang.h"
#include "gui/render/layers.h"
#include "kyru/guivar.h"
#include "platform/log.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
// Turns the parser's start, text and end events into card pages, key bindings, result rows and
// downloads. The start of an object resets the state record behind st(); text events fill its
// fields; the end of an item turns those fields into a CardItem, a binding or a counted row.
// objectFlags tells an inner element where it sits, so one URL element can feed a key, a form or a
// download. The state record, the build record and the line buffer are shared by all objects
// without a lock, so objects must be handled one after another.
XsvcSharedState shared;
} // namespace

XsvcSharedState &XSVC_shared() { return shared; }

namespace {

// One byte of a line's storage is reserved for the terminator; byte checks compare text lengths
// with this value.
constexpr int LINE_TEXT_MAX = CARD_LINE_BYTES - 1;
constexpr int MENU_TEXT_WIDTH = DRAW_SCREEN_WIDTH - 21;
constexpr int TEXT_WIDTH = DRAW_SCREEN_WIDTH - 2;
constexpr int INPUT_LABEL_WIDTH = 132;
constexpr int BODY_ROWS = 7;
constexpr int ROW_PIXELS = 20;

// The values index shapes[], so a new kind needs its row at the same position in that table.
enum ObjectKind { OBJ_NONE, OBJ_MENU, OBJ_ICON_MENU, OBJ_ICON_FILE_MENU, OBJ_DIRECTORY, OBJ_TEXT, OBJ_INPUT,
                  OBJ_IMAGE, OBJ_IMAGE_FILE, OBJ_GRAPHIC_MENU, OBJ_GRAPHIC_FILE_MENU };

// What a kind changes in the common frame: the lines it may use, the bits added to the page's
// flags and to objectFlags, and the function that finishDisplayObject hands to
// XSVC_finishSoftKeys.
struct ObjectShape {
    uint16_t lines;
    uint32_t pageFlags;
    uint16_t stateFlags;
    void (*defaultKeys)();
};

// The buffer has XSVC_MENU_LINES lines, so no row may ask for more. The file variants of the menus
// also carry the bit of their base kind, so has(XSVC_OBJ_ICON_MENU) holds for both icon menus and
// has(XSVC_OBJ_GRAPHIC_MENU) for both graphic menus.
const ObjectShape shapes[] = {
    /* OBJ_NONE */ {0, 0, 0, nullptr},
    /* OBJ_MENU */ {XSVC_MENU_LINES, 0, 0, XSVC_keysSelect},
    /* OBJ_ICON_MENU */ {XSVC_MENU_LINES, 0, XSVC_OBJ_ICON_MENU, XSVC_keysSelect},
    /* OBJ_ICON_FILE_MENU */ {XSVC_MENU_LINES, 0, XSVC_OBJ_ICON_MENU | XSVC_OBJ_ICON_FILE_MENU, XSVC_keysSelect},
    /* OBJ_DIRECTORY */ {XSVC_MENU_LINES, 0, 0, XSVC_keysDirectory},
    /* OBJ_TEXT */ {XSVC_TEXT_LINES, XSVC_PAGE_TEXT, 0, XSVC_keysUpdate},
    /* OBJ_INPUT */ {XSVC_TEXT_LINES, PAGE_FLAG_NO_HIGHLIGHT, XSVC_OBJ_INPUT, XSVC_keysInput},
    /* OBJ_IMAGE */ {XSVC_TEXT_LINES, XSVC_PAGE_PICTURE, 0, XSVC_keysUpdate},
    /* OBJ_IMAGE_FILE */ {XSVC_TEXT_LINES, XSVC_PAGE_PICTURE, XSVC_OBJ_IMAGE_FILE, XSVC_keysUpdate},
    /* OBJ_GRAPHIC_MENU */ {XSVC_GRAPHIC_LINES, XSVC_PAGE_PICTURE, XSVC_OBJ_GRAPHIC_MENU, XSVC_keysUpdate},
    /* OBJ_GRAPHIC_FILE_MENU */
    {XSVC_GRAPHIC_LINES, XSVC_PAGE_PICTURE, XSVC_OBJ_GRAPHIC_MENU | XSVC_OBJ_GRAPHIC_FILE_MENU, XSVC_keysUpdate},
};

/* The keys graphic-menu items bind, in order. */
const char *const graphicKeys[XSVC_MAX_GRAPHIC_KEYS] = {"KEY_1", "KEY_2", "KEY_3", "KEY_4", "KEY_5", "KEY_6",
                                                        "KEY_7", "KEY_8", "KEY_9", "KEY_POUND", "KEY_STAR",
                                                        "KEY_OFFHOOK"};

/* The page being built: one line buffer for the program's life (the card body never frees it). */
struct ObjectBuild {
    // Allocated by the first displayed object, then cleared and reused by later ones; null if the
    // allocation failed.
    CardLine *lines;
    // Lines the current kind may use. It is 0 without a buffer, which makes haveLines() false and
    // keeps items and text out.
    uint16_t lineLimit;
    uint16_t currentLine;
    ObjectKind kind;
    // The URL of the form itself, as opposed to the URL of one of its keys; finishDisplayObject
    // gives it to the input fields.
    char inputUrl[XSVC_URL_BYTES];
    bool haveInputUrl;
    // Counts soft keys as they end, including those that get no place on the page;
    // XSVC_beginObject sets it back to 0.
    int softKeysSeen;
    bool textWhitespace;
};

ObjectBuild build = {};

// Allocates the state record on first use. If that fails, a static record stands in, so callers
// use the reference without a check, and the next call tries the allocation again.
XsvcObjectState &st()
{
    if (!XSVC_shared().objectState)
        XSVC_shared().objectState = static_cast<XsvcObjectState *>(GUI_zalloc(sizeof(XsvcObjectState)));
    static XsvcObjectState fallback;
    return XSVC_shared().objectState ? *XSVC_shared().objectState : fallback;
}

// Clears flags, fields, icon slots and title together, so the flags of a new object have to be set
// after this call.
void zeroState() { memset(&st(), 0, sizeof(XsvcObjectState)); }

bool has(uint16_t flag) { return (st().objectFlags & flag) != 0; }

// Gives the element's text, or null for other events and for missing data, so that handlers need
// to test just one pointer.
const char *textOf(int16_t event, void *data)
{
    if (event != MKP_EV_TEXT || !data)
        return nullptr;
    return static_cast<const char *>(data);
}

AppRecord *xsvcApp() { return GUI_servicesApp(); }

// Only raises the parser's abort flag. The caller still has to free its item and return.
void stopParse(const char *why)
{
    kyru_syslog(LOG_WARNING, "xml object: %s, parse stopped\n", why);
    MKP_parser().abortParse = true;
}

/* An inline escape a page writes into its own text would let it draw any picture or element: the
 * introducer byte becomes a question mark. UTF-8 sequences stay whole. */
void defuseEscapes(char *text)
{
    unsigned char *p = reinterpret_cast<unsigned char *>(text);
    while (*p) {
        if (*p == MKP_ESCAPE_INTRODUCER) {
            *p++ = '?';
            continue;
        }
        p += MKP_utf8Length(p);
    }
}

/* Copies whole units of text into field, at most max bytes and the terminator. */
void copyUnits(char *field, const char *text, int max)
{
    // The result is a byte count that ends on a unit boundary, so a multi-byte character is not
    // cut in half. The field must have max + 1 bytes.
    int take = MKP_unitsThatFit(text, max);
    memcpy(field, text, size_t(take));
    field[take] = '\0';
}

// Cuts at a byte count, unlike copyUnits, so it suits URLs, key names and flag letters better than
// UTF-8 display text. strncpy leaves a text that is too long unterminated, hence the explicit
// zero.
void copyPlain(char *field, size_t size, const char *text)
{
    strncpy(field, text, size - 1);
    field[size - 1] = '\0';
}

/* Display text from the page: in UTF-8 (converted unless the page is), defused, cut to max. */
std::string displayText(const char *text, int max)
{
    std::string converted;
    if (XSVC_shared().textIsUtf8) {
        converted = text;
    } else {
        // Room for three UTF-8 bytes for each of max characters and a little more. The last byte
        // is then forced to zero so that c_str() stops inside the buffer.
        std::string out(size_t(max) * 3 + 4, '\0');
        ConvertString2UTF8(text, out.data(), int(out.size()));
        out[out.size() - 1] = '\0';
        converted = out.c_str();
    }
    // Done after the conversion, so the bytes that are checked are the ones that will be drawn.
    defuseEscapes(converted.data());
    char field[CARD_LABEL_LIMIT * 3];
    copyUnits(field, converted.c_str(), std::min(max, int(sizeof field) - 1));
    return field;
}

// Text that does not start with a number gives 0, which callers cannot tell from a written 0.
int number(const char *text) { return int(strtol(text, nullptr, 10)); }

/* Text that goes into a request string of our own: an '&' would start a parameter of its own. */
std::string withoutAmpersands(const char *text)
{
    std::string out;
    for (const char *p = text; *p; p++)
        if (*p != '&')
            out += *p;
    return out;
}

// Returns a zeroed item tied to the services' application, or null when memory is short. The
// caller owns it until it is put on a page, kept in the shared state or passed to GUI_freeItem.
CardItem *newItem()
{
    auto *item = static_cast<CardItem *>(GUI_zalloc(sizeof(CardItem)));
    if (item)
        item->owner = GUI_appRef(xsvcApp());
    return item;
}

/* ---- lines ---- */

CardPage *page() { return GUI_bodyPage(); }

bool haveLines() { return build.lines && build.lineLimit > 0; }

// Call haveLines() first: this indexes the buffer without a check.
char *currentLineText() { return build.lines[build.currentLine]; }

/* Moves to the next line; false at the limit. */
bool nextLine()
{
    if (build.currentLine + 1 >= build.lineLimit)
        return false;
    build.currentLine++;
    return true;
}

// Adds a four-byte escape: introducer, code and two arguments. It is dropped whole when the line
// lacks room, since half an escape would be misread. A zero argument would end the line, which is
// a C string; adding 0x80 to item and row numbers avoids that, so item 3, row 0 is written as
// 0x83, 0x80.
void appendEscape(char *line, int code, int a, int b)
{
    size_t at = strlen(line);
    if (at + DRAW_ESC_BYTES > size_t(LINE_TEXT_MAX))
        return;
    line[at] = char(DRAW_ESC);
    line[at + 1] = char(code);
    line[at + 2] = char(a);
    line[at + 3] = char(b);
    line[at + 4] = '\0';
}

/* Lines in use: up to the current one, and the current one when it holds text. */
uint16_t usedLines()
{
    if (!haveLines())
        return 0;
    // With currentLine at 4, this gives 4 while that line is empty and 5 once it holds text.
    return uint16_t(build.currentLine + (build.lines[build.currentLine][0] ? 1 : 0));
}

void publishLineCount() { page()->lineCount = usedLines(); }

/* ---- the object frame ---- */

void dropPersistentParameters()
{
    AppRecord *app = xsvcApp();
    if (!app || !app->parameters)
        return;
    // The new list carries over just these two parameters, and a missing one is not added. The old
    // list is freed last because the values were looked up in it.
    RequestList *kept = GUI_newStringList();
    for (const char *name : {"href", "event"}) {
        const char *value = static_cast<const char *>(GUI_listGet(app->parameters, name));
        if (value)
            GUI_listSet(kept, name, value);
    }
    GUI_freeRequestList(app->parameters);
    app->parameters = kept;
}

void startDisplayObject(ObjectKind kind)
{
    // Must come first: it zeroes the state record and resets the page, so flags set before it
    // would be lost.
    XSVC_beginObject();
    const ObjectShape &shape = shapes[kind];
    build.kind = kind;
    // Allocated at XSVC_MENU_LINES whatever kind comes first, so that a later menu finds enough
    // lines.
    if (!build.lines)
        build.lines = static_cast<CardLine *>(GUI_zalloc(size_t(XSVC_MENU_LINES) * CARD_LINE_BYTES));
    // The whole buffer is cleared, not just the lines of this kind, because usedLines() and the
    // layout functions take an empty first byte as a free line.
    if (build.lines)
        memset(build.lines, 0, size_t(XSVC_MENU_LINES) * CARD_LINE_BYTES);
    build.lineLimit = build.lines ? shape.lines : 0;
    build.currentLine = 0;
    CardPage *p = page();
    p->lines = build.lines;
    p->lineCapacity = build.lineLimit;
    p->lineCount = 0;
    p->flags |= shape.pageFlags;
    st().objectFlags |= shape.stateFlags;
    // Makes layoutMenuItem apply the directory's item limit instead of the menu's.
    if (kind == OBJ_DIRECTORY)
        st().directory = 1;
    if (kind == OBJ_GRAPHIC_MENU || kind == OBJ_GRAPHIC_FILE_MENU)
        st().nextKey = 0;
    build.haveInputUrl = kind == OBJ_INPUT;
    build.inputUrl[0] = '\0';
    GUI_setRegionOwner(REGION_BODY, xsvcApp());
    GUI_setRegionOwner(REGION_SOFTKEYS, xsvcApp());
}

/* Every label that starts with an icon escape gets the image of its slot. */
void resolveIconEscapes()
{
    // Runs at the object's end, so icons may come before or after the items that use them. Until
    // now the label carries a slot number: with slot 3 and iconImages[3] holding 41, the label's
    // third byte becomes 41.
    bool fileMenu = build.kind == OBJ_ICON_FILE_MENU;
    CardPage *p = page();
    for (int i = 0; i < p->count; i++) {
        CardItem *item = p->items[i];
        const unsigned char *label = item ? reinterpret_cast<const unsigned char *>(STR_text(&item->label)) : nullptr;
        // The bytes are tested from left to right, so a label that ends early is not read past its
        // terminator.
        if (!label || label[0] != DRAW_ESC || label[1] != DRAW_ESC_ELEMENT_FIRST + 1 || !label[2] || !label[3])
            continue;
        int slot = label[2];
        int image = slot < XSVC_ICON_SLOTS ? st().iconImages[slot] : 0;
        // A plain icon menu also refuses slots above the last Index it read; in a file menu the
        // stored image number alone decides.
        if ((!fileMenu && slot > st().iconCount) || image == 0) {
            /* No picture: an escape with image 0 would end the label, so the escape goes. */
            std::string rest(reinterpret_cast<const char *>(label) + DRAW_ESC_BYTES);
            STR_set(&item->label, rest.c_str());
        } else {
            STR_setChar(&item->label, 2, char(image));
        }
    }
}

void finishDisplayObject()
{
    // Kept in a local because build.kind is set back to OBJ_NONE before the last test below.
    ObjectKind kind = build.kind;
    if (kind == OBJ_ICON_MENU || kind == OBJ_ICON_FILE_MENU)
        resolveIconEscapes();
    // The form's URL may be read after its fields, so the fields get it here and not when they are
    // laid out.
    if (kind == OBJ_INPUT) {
        CardPage *p = page();
        for (int i = 0; i < p->count; i++)
            if (p->items[i])
                XSVC_setUrlEvent(&p->items[i]->onpick, build.inputUrl);
        build.haveInputUrl = false;
        build.inputUrl[0] = '\0';
    }
    publishLineCount();
    XSVC_finishSoftKeys(shapes[kind].defaultKeys);
    if (kind == OBJ_DIRECTORY)
        st().directory = 0;
    CardPage *p = page();
    // The icon goes in before the text is appended, so that it stands in front of the title.
    XSVC_setTitleIcon(&p->title);
    char title[XSVC_TITLE_BYTES];
    copyUnits(title, st().title, XSVC_TITLE_MAX);
    STR_append(&p->title, title);
    if (kind != OBJ_IMAGE && kind != OBJ_IMAGE_FILE)
        GUI_markRegionChanged(REGION_BODY);
    GUI_markRegionChanged(REGION_SOFTKEYS);
    // From here on, inner elements no longer count as being inside this object.
    st().objectFlags = 0;
    build.kind = OBJ_NONE;
    if (kind == OBJ_TEXT)
        MKP_parser().keepWhitespace = false;
}

void displayObject(ObjectKind kind, int16_t event)
{
    if (event == MKP_EV_START)
        startDisplayObject(kind);
    else if (event == MKP_EV_END)
        finishDisplayObject();
}

/* ---- menu items ---- */

/* The label broken into the item's lines: at line feeds and where the next unit would pass the
 * width; blanks at the start of a line are skipped and a line is only opened for non-blank text. */
std::string breakLabel(const char *label, int width, int *lineCount)
{
    // Works unit by unit and holds a break back until more text follows. For "ab", two line feeds,
    // a blank and "cd", the second line feed and the blank add nothing, and the result is "ab",
    // one line feed, "cd" with a line count of 2. Trailing line feeds therefore open no empty row,
    // and an empty label still counts as one line.
    std::string out;
    int used = 0;
    bool lineOpen = false; /* non-blank text on the current line */
    bool breakPending = false;
    *lineCount = 1;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(label);
    for (int n; (n = MKP_unitLength(p)) > 0; p += n) {
        bool escape = p[0] == DRAW_ESC;
        if (!escape && p[0] == '\n') {
            // A line feed before the first visible text is ignored, because nothing has been
            // written yet.
            breakPending = lineOpen || breakPending || !out.empty();
            used = 0;
            lineOpen = false;
            continue;
        }
        int w = MKP_textWidth(reinterpret_cast<const char *>(p), n);
        // Breaks between units, not between words. A unit wider than the whole line is still
        // placed when the line is empty, so the loop moves on.
        if (lineOpen && used + w > width) {
            breakPending = true;
            used = 0;
            lineOpen = false;
        }
        bool blank = !escape && (p[0] == ' ' || p[0] == '\t');
        if (!lineOpen && blank)
            continue;
        // The extra byte covers the line feed that may be written in front of this unit.
        if (out.size() + size_t(n) + 1 > size_t(CARD_LABEL_LIMIT - 1))
            break;
        if (breakPending && !out.empty()) {
            out += '\n';
            (*lineCount)++;
        }
        breakPending = false;
        out.append(reinterpret_cast<const char *>(p), size_t(n));
        used += w;
        lineOpen = true;
    }
    return out;
}

// Takes the item over: its attributes are copied into a key binding and the item itself is freed
// on each path. The third item gets graphicKeys[2], "KEY_3"; an item after the last key stops the
// parse.
void bindGraphicKey(CardItem *item)
{
    XsvcObjectState &s = st();
    if (s.nextKey >= XSVC_MAX_GRAPHIC_KEYS) {
        GUI_freeItem(item);
        stopParse("more graphic-menu items than keys");
        return;
    }
    int slot = GUI_keySlotByName(graphicKeys[s.nextKey]);
    // Advanced before the slot is checked, so a key this handset does not know uses up its item
    // and the following items keep their own keys.
    s.nextKey++;
    if (slot < 0 || slot >= KEY_BINDING_SLOTS) {
        GUI_freeItem(item);
        return;
    }
    KeyBinding **bindings = GUI_keyBindings();
    if (!bindings[slot])
        bindings[slot] = static_cast<KeyBinding *>(GUI_zalloc(sizeof(KeyBinding)));
    if (bindings[slot]) {
        item->flags = 1;
        MKP_copyItemAttributes(bindings[slot], item);
    }
    GUI_freeItem(item);
}

void layoutMenuItem(CardItem *item)
{
    CardPage *p = page();
    int limit = st().directory ? XSVC_MAX_DIRECTORY_ITEMS : XSVC_MAX_MENU_ITEMS;
    if (p->count >= limit || !haveLines() || usedLines() >= build.lineLimit) {
        GUI_freeItem(item);
        stopParse("too many menu items");
        return;
    }
    int index = p->count;
    // The current line may already be filled, for example when the last nextLine() found no
    // further line.
    if (currentLineText()[0] && !nextLine()) {
        GUI_freeItem(item);
        stopParse("menu lines full");
        return;
    }
    int lines = 1;
    std::string broken = breakLabel(STR_text(&item->label), MENU_TEXT_WIDTH, &lines);
    STR_set(&item->label, broken.c_str());
    item->firstLine = build.currentLine;
    for (int i = 0; i < lines; i++) {
        // When the lines run out in the middle of a label, the item stays on the page with the
        // rows it already got.
        if (i > 0 && !nextLine())
            break;
        appendEscape(currentLineText(), DRAW_ESC_ELEMENT_FIRST + 3, 0x80 + index, 0x80 + std::min(i, 0x7F));
        item->lastLine = build.currentLine;
    }
    // Leaves an empty line ready for the next item. At the limit the current line stays filled,
    // which makes the next item stop the parse.
    nextLine();
    p->items[p->count++] = item;
    publishLineCount();
}

void addServiceMenuItems()
{
    // Works like layoutMenuItem but gives each entry one unbroken line, and an entry that does not
    // fit is dropped without stopping the parse, so the page's own items are still read.
    auto addItem = [](const char *label, const char *action) {
        CardPage *p = page();
        CardItem *item = newItem();
        if (!item || p->count >= XSVC_MAX_MENU_ITEMS || !haveLines()) {
            GUI_freeItem(item);
            return;
        }
        STR_set(&item->label, label);
        STR_set(&item->onpick, action);
        if (currentLineText()[0] && !nextLine()) {
            GUI_freeItem(item);
            return;
        }
        item->firstLine = item->lastLine = build.currentLine;
        // p->count is still this item's index here, as it is raised two steps later.
        appendEscape(currentLineText(), DRAW_ESC_ELEMENT_FIRST + 3, 0x80 + p->count, 0x80);
        nextLine();
        p->items[p->count++] = item;
    };
    if (XSVC_isVoicemailPage()) {
        char phrase[256] = {};
        GUI_lookupPhraseByIndex(569, phrase);
        phrase[sizeof phrase - 1] = '\0';
        addItem(phrase, "event=DO_CALLVM");
    }
    if (!XSVC_isFirstServicesPage())
        return;
    for (int i = 0; i < XSVC_MAX_MENU_ITEMS; i++) {
        char label[XSVC_NAME_MAX + 1];
        char target[XSVC_URL_BYTES];
        int program = 0;
        // The first index without an entry ends the list, so entries behind a gap are not shown.
        if (!XSVC_serviceMenuEntry(i, label, sizeof label, target, sizeof target, &program))
            break;
        DynString action = {};
        if (program) {
            // The separator is written as an entity, as in XSVC_setUrlEvent, and ampersands are
            // removed from the target so that it remains a single parameter.
            std::string text = "event=URL&amp;url=JAVA:" + withoutAmpersands(target) + "\n";
            STR_set(&action, text.c_str());
        } else {
            XSVC_setUrlEvent(&action, target);
        }
        addItem(label, STR_text(&action));
        STR_clear(&action);
    }
    publishLineCount();
}

/* ---- soft keys and key items ---- */

CardItem *itemFromState()
{
    // Builds an item from the url, urlDown and label fields, so it has to run before the next item
    // clears them. The caller owns the result, which is null when memory is short.
    CardItem *item = newItem();
    if (!item)
        return nullptr;
    XSVC_setUrlEvent(&item->onpick, st().url);
    XSVC_setUrlEvent(&item->onhilite, st().urlDown);
    STR_set(&item->label, st().label);
    return item;
}

// The shared state owns one such item; the previous one is freed, so the last one read wins.
void keepPushToTalk(CardItem *item)
{
    GUI_freeItem(XSVC_shared().pushToTalkItem);
    XSVC_shared().pushToTalkItem = item;
}

// Takes the item over. Positions count from 1 and a later key replaces an earlier one at the same
// place. The page's count is the highest position used, not the number of keys: keys at 1 and 4
// give a count of 4 with gaps between them.
void placeSoftKey(CardItem *item, int position)
{
    SoftkeyPage *keys = GUI_softkeyPage();
    if (position < 1 || position > XSVC_MAX_SOFTKEYS) {
        GUI_freeItem(item);
        return;
    }
    int at = position - 1;
    GUI_freeItem(keys->items[at]);
    keys->items[at] = item;
    keys->count = uint8_t(std::max<int>(keys->count, position));
}

void finishSoftKey()
{
    st().objectFlags &= uint16_t(~XSVC_OBJ_IN_KEY_ITEM);
    if (build.softKeysSeen >= XSVC_MAX_SOFTKEYS) {
        stopParse("more than 16 soft keys");
        return;
    }
    build.softKeysSeen++;
    CardItem *item = itemFromState();
    if (!item)
        return;
    int position = st().softKeyPosition;
    GUI_markRegionChanged(REGION_SOFTKEYS);
    // Tested before placement, so a key with this position is kept aside and does not take a place
    // among the soft keys.
    if (position == XSVC_PUSH_TO_TALK_POSITION) {
        keepPushToTalk(item);
        return;
    }
    // Without a usable Position the key takes its order of appearance: the third soft key goes to
    // position 3, even if an earlier one was placed elsewhere.
    if (position == 0)
        position = build.softKeysSeen;
    // A key without a label is accepted only as the first soft key of the object; later ones are
    // dropped but remain counted.
    if (STR_isEmpty(&item->label) && build.softKeysSeen != 1) {
        GUI_freeItem(item);
        return;
    }
    placeSoftKey(item, position);
}

// Two key names have an effect, compared with exact case: "PushToTalk" keeps the whole item, and
// "KeyEnd" keeps its pick action as the on-hook action until the next object begins. Items with
// another name are freed.
void finishKeyItem()
{
    st().objectFlags &= uint16_t(~XSVC_OBJ_IN_KEY_ITEM);
    CardItem *item = itemFromState();
    if (!item)
        return;
    if (strcmp(st().label, "PushToTalk") == 0) {
        keepPushToTalk(item);
        return;
    }
    if (strcmp(st().label, "KeyEnd") == 0)
        STR_set(&XSVC_shared().onHookAction, STR_text(&item->onpick));
    GUI_freeItem(item);
}

// Clears what the previous key left, so a key without its own Position, Name or URL does not
// inherit one. The flag makes XSVC_elemUrl store the address for this key instead of using it for
// the object.
void startKeyItem()
{
    XsvcObjectState &s = st();
    s.softKeyPosition = 0;
    s.label[0] = s.url[0] = s.urlDown[0] = '\0';
    s.objectFlags |= XSVC_OBJ_IN_KEY_ITEM;
}

/* ---- input items ---- */

void layoutInputItem(CardItem *item)
{
    CardPage *p = page();
    if (!haveLines()) {
        GUI_freeItem(item);
        return;
    }
    int index = p->count;
    char *line = currentLineText();
    std::string text = std::string(STR_text(&item->label)) + ":";
    // Keeps room for the blank and the escape behind the label, so a long label is cut rather than
    // pushing out the field it belongs to.
    int room = LINE_TEXT_MAX - int(strlen(line)) - 1 - DRAW_ESC_BYTES;
    int take = MKP_unitsThatFit(text.c_str(), std::max(room, 0));
    strncat(line, text.c_str(), size_t(take));
    // Measures the whole line, label included. If that is wider than INPUT_LABEL_WIDTH, the field
    // moves to the next line and the label stays where it is.
    int width = MKP_textWidth(line, int(strlen(line)));
    if (width > INPUT_LABEL_WIDTH && nextLine())
        line = currentLineText();
    size_t at = strlen(line);
    if (at + 1 + DRAW_ESC_BYTES <= size_t(LINE_TEXT_MAX)) {
        line[at] = ' ';
        line[at + 1] = '\0';
    }
    // Unlike a menu item, the label is written into the line itself, and the escape marks where
    // the field goes.
    appendEscape(line, DRAW_ESC_ELEMENT_FIRST + 4, 0x80 + index, 0x80);
    item->firstLine = item->lastLine = build.currentLine;
    nextLine();
    p->items[p->count++] = item;
    publishLineCount();
}

void finishInputItem()
{
    XsvcObjectState &s = st();
    s.objectFlags &= uint16_t(~XSVC_OBJ_IN_INPUT_ITEM);
    // The check runs before the item is created, so the limit is reached when the page already
    // holds XSVC_MAX_INPUT_ITEMS items.
    if (page()->count > XSVC_MAX_INPUT_ITEMS - 1) {
        stopParse("more than 5 input fields");
        return;
    }
    CardItem *item = newItem();
    if (!item)
        return;
    STR_set(&item->name, s.queryParam);
    STR_set(&item->value, s.defaultValue);
    STR_set(&item->label, s.label);
    item->flags = XSVC_inputFlags(s.inputFlags);
    layoutInputItem(item);
}

/* ---- text ---- */

int unitWidth(const unsigned char *p, int n) { return MKP_textWidth(reinterpret_cast<const char *>(p), n); }

/* Width of the word that starts at p (up to a blank or a line end). */
int wordWidth(const unsigned char *p)
{
    // Gives 0 when p already stands at a blank, a line end or the end of the text.
    int width = 0;
    for (int n; (n = MKP_unitLength(p)) > 0 && !(n == 1 && (*p == ' ' || *p == '\n' || *p == '\r')); p += n)
        width += unitWidth(p, n);
    return width;
}

void layoutBodyText(const char *text)
{
    if (!haveLines())
        return;
    int lastTextLine = std::min<int>(XSVC_TEXT_LINES_WITH_TEXT, build.lineLimit) - 1;
    if (build.currentLine > lastTextLine)
        return; /* the text was already cut: "[ ... ]" stays the last line */
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    // Line ends are skipped only in front of the page's very first text; later empty lines are
    // kept.
    if (build.currentLine == 0 && !build.lines[0][0])
        while (*p == '\r' || *p == '\n')
            p++;
    // Text can arrive in several pieces, so layout continues behind what the current line already
    // holds.
    char *line = currentLineText();
    int used = MKP_textWidth(line, int(strlen(line)));
    bool overflow = false;
    auto breakLine = [&]() -> bool {
        // On the last text line a break is refused and recorded as overflow, which ends the loop
        // below.
        if (build.currentLine >= lastTextLine) {
            overflow = true;
            return false;
        }
        nextLine();
        line = currentLineText();
        used = 0;
        return true;
    };
    for (int n; !overflow && (n = MKP_unitLength(p)) > 0; p += n) {
        if (n == 1 && *p == '\r')
            continue;
        if (n == 1 && *p == '\n') {
            breakLine();
            continue;
        }
        int w = unitWidth(p, n);
        size_t length = strlen(line);
        if (n == 1 && *p == ' ') {
            // A blank looks ahead to the next word. With 50 pixels left, a blank of 5 and a word
            // of 48 need 53, so the line ends here and the blank itself is not written.
            if (used + w + wordWidth(p + 1) > TEXT_WIDTH && used > 0) {
                breakLine();
                continue; /* the line ends at the blank */
            }
        } else if ((used + w > TEXT_WIDTH && used > 0) || length + size_t(n) > size_t(LINE_TEXT_MAX)) {
            if (!breakLine())
                break;
            length = 0;
        }
        // The blank's branch tests pixels and not bytes, so a blank can arrive here with the line
        // full; it is left out.
        if (length + size_t(n) > size_t(LINE_TEXT_MAX))
            continue;
        memcpy(line + length, p, size_t(n));
        line[length + size_t(n)] = '\0';
        used += w;
    }
    // Moving past lastTextLine is also what makes the test at the top ignore later pieces of text.
    // If the buffer has no line to spare, the text ends without the mark.
    if (overflow && lastTextLine + 1 < build.lineLimit) {
        build.currentLine = uint16_t(lastTextLine + 1);
        copyPlain(currentLineText(), CARD_LINE_BYTES, "[ ... ]");
    }
    publishLineCount();
}

/* ---- pictures from pixel data ---- */

const uint8_t nibbleOf[16] = {0x0, 0x4, 0x8, 0xC, 0x1, 0x5, 0x9, 0xD, 0x2, 0x6, 0xA, 0xE, 0x3, 0x7, 0xB, 0xF};

// Accepts both cases of the letters A to F; XSVC_pixelByte combines two results into a byte.
int hexDigit(char c)
{
    c = STR_toUpperChar(c);
    if (c >= '0' && c <= '9')
        return nibbleOf[c - '0'];
    if (c >= 'A' && c <= 'F')
        return nibbleOf[c - 'A' + 10];
    return 0; /* not a digit: no value of its own */
}

// Returns a new map of two bytes per pixel that the caller owns, or null when the size or depth
// cannot be used or memory is short. Width, Height and Depth must have been read before the data,
// since they are taken from the state record here. A picture of 10 by 4 needs 80 bytes of pixels.
PixelMap *pictureFromData(const char *text)
{
    XsvcObjectState &s = st();
    int width = s.width, height = s.height, depth = s.depth;
    if (width < 1 || width > DRAW_SCREEN_WIDTH - 1 || depth == 0 || height == 0)
        return nullptr;
    size_t bytes = size_t(width) * size_t(height) * 2;
    auto *map = static_cast<PixelMap *>(GUI_zalloc(sizeof(PixelMap) + bytes));
    if (!map)
        return nullptr;
    map->rows = uint16_t(height);
    map->columns = uint16_t(width);
    map->bytesPerRow = uint16_t(width * 2);
    map->alignment = has(XSVC_OBJ_ICON_MENU) ? 0 : 1;
    map->alpha = 0;
    // Other depths keep their size but leave the pixels zeroed.
    if (depth != 1 && depth != 2)
        return map;
    static const uint16_t grey[4] = {0xFFFF, 0xB576, 0x5ACB, 0x0000};
    uint8_t *pixels = IMG_pixels(map);
    size_t total = size_t(width) * size_t(height);
    size_t at = 0;
    size_t length = strlen(text);
    // Takes two digits at a time; an odd last digit is converted alone. Both loops stop at total,
    // so surplus data is ignored and missing data leaves the remaining pixels zeroed.
    for (size_t i = 0; i < length && at < total; i += 2) {
        int byte = XSVC_pixelByte(text + i, int(std::min<size_t>(2, length - i)));
        int perByte = depth == 1 ? 8 : 4;
        // Pixels run on across row ends without padding. At depth 1 and width 10, the second row
        // starts with the third bit of the second byte.
        for (int k = 0; k < perByte && at < total; k++, at++) {
            uint16_t colour;
            // The highest bits come first. At depth 2, the byte 0x1B has the pairs 00, 01, 10 and
            // 11 and so picks grey[0] to grey[3] in that order.
            if (depth == 1)
                colour = (byte >> (7 - k)) & 1 ? 0x0000 : 0xFFFF;
            else
                colour = grey[(byte >> (6 - 2 * k)) & 3];
            // The low byte of the colour is stored first, whatever the processor's own byte order.
            pixels[2 * at] = uint8_t(colour);
            pixels[2 * at + 1] = uint8_t(colour >> 8);
        }
    }
    return map;
}

void showPicture(int id, int height)
{
    if (!haveLines())
        return;
    int first = std::max(0, (BODY_ROWS * ROW_PIXELS + 10 - height) / 2 / ROW_PIXELS);
    int count = height / ROW_PIXELS + 1;
    for (int n = 0; n < count && first + n < build.lineLimit; n++) {
        build.currentLine = uint16_t(first + n);
        // Each line names the same image together with the slice of it that belongs there.
        appendEscape(currentLineText(), DRAW_ESC_ELEMENT_FIRST + 6, id, 0x80 + std::min(n, 0x7F));
    }
    publishLineCount();
}

void handleData(const char *text)
{
    PixelMap *map = pictureFromData(text);
    if (!map)
        return;
    int height = map->rows;
    ImageCacheEntry *entry = IMG_addEntry(nullptr, map);
    // Without a cache entry the map still belongs to this function, so it is freed directly; after
    // that, it is given up through the image cache.
    if (!entry) {
        free(map);
        return;
    }
    int id = entry->id;
    if (!XSVC_recordPicture(id)) {
        IMG_releasePixelMap(map);
        return;
    }
    XsvcObjectState &s = st();
    // An icon goes into the slot chosen by the Index element before it, so Index must precede
    // Data. Without an Index the icon lands in slot 0, which no label refers to.
    if (has(XSVC_OBJ_ICON_MENU)) {
        if (s.iconCount < XSVC_ICON_SLOTS)
            s.iconImages[s.iconCount] = uint8_t(id);
    } else {
        showPicture(id, height);
    }
}

/* Index (icon count) or IconIndex (item icon): the number plus one, at most 10. */
uint8_t iconSlot(const char *text)
{
    // Slot 0 means none, hence the shift by one: "3" gives slot 4, "-1" gives 0, and "10" stops
    // the parse and gives 10.
    int n = number(text) + 1;
    if (n < 1)
        return 0;
    if (n > 10) {
        stopParse("icon index above 9");
        return 10;
    }
    return uint8_t(n);
}

// Prepares the next result row without counting it; endResultObject raises the count. The flag is
// set after zeroState(), which would erase it. When the table is full, the object runs on without
// a row.
void beginResultObject(uint16_t flag, bool row)
{
    zeroState();
    st().objectFlags = flag;
    if (row && XSVC_shared().executeResultCount < XSVC_RESULT_ROWS) {
        XsvcExecuteResult &r = XSVC_shared().executeResults[XSVC_shared().executeResultCount];
        memset(&r, 0, sizeof r);
        copyPlain(r.url, sizeof r.url, " ");
    }
}

void endResultObject()
{
    st().objectFlags = 0;
    // The count stops at XSVC_RESULT_ROWS, so it never points beyond the table by more than one
    // place.
    if (XSVC_shared().executeResultCount < XSVC_RESULT_ROWS)
        XSVC_shared().executeResultCount++;
}

void setObject(uint16_t flag, int16_t event)
{
    if (event == MKP_EV_START)
        beginResultObject(flag, true);
    else if (event == MKP_EV_END)
        endResultObject();
}

// Requests a card for the services' application; the soft keys are not built here.
void postKeysCard(const char *card) { GUI_postRequest(xsvcApp(), card, nullptr, nullptr, nullptr); }

} // namespace

/* ---- page functions ---- */

void XSVC_setUrlEvent(DynString *string, const char *url)
{
    if (!string)
        return;
    // Writes ampersands as entities so that the address stays one value: "a?x=1&y=2" becomes
    // "event=URL&amp;url=a?x=1&amp;y=2". An address that is too long is cut in front of the
    // character that no longer fits, so an entity is not left half written. A null url counts as
    // empty.
    std::string text = "event=URL&amp;url=";
    for (const char *p = url ? url : ""; *p; p++) {
        const char *piece = *p == '&' ? "&amp;" : nullptr;
        size_t add = piece ? 5 : 1;
        if (text.size() + add > size_t(XSVC_EVENT_MAX))
            break;
        if (piece)
            text += piece;
        else
            text += *p;
    }
    STR_set(string, text.c_str());
}

void XSVC_clearPage()
{
    DRAW_setLineWidth(DRAW_SCREEN_WIDTH);
    for (int region : {REGION_SOFTKEYS, REGION_BODY, REGION_PROMPT})
        GUI_resetRegion(region);
    KeyBinding **bindings = GUI_keyBindings();
    for (int i = 0; i < KEY_BINDING_SLOTS; i++) {
        KeyBinding *b = bindings[i];
        // Bindings of other applications and those without an owner stay in place.
        if (b && b->owner != APP_REF_NONE && GUI_appOf(b->owner) == xsvcApp()) {
            STR_clear(&b->name);
            STR_clear(&b->action);
            free(b);
            // The emptied slot tells bindGraphicKey to allocate a new record instead of using the
            // freed one.
            bindings[i] = nullptr;
        }
    }
    XSVC_clearStoredSoftKeys();
}

void XSVC_beginObject()
{
    GUI_putPromptKind4(0, "");
    zeroState();
    // The title is filled in after zeroState(), as a default for a page near the start of the
    // history; a Title element replaces it later.
    if (XSVC_pageHistoryDepth() <= 1)
        copyUnits(st().title, XSVC_firstHistoryTitle(), XSVC_TITLE_MAX);
    XSVC_clearPage();
    dropPersistentParameters();
    XSVC_freeObjectDownloads();
    CardPage *p = page();
    STR_clear(&p->backgroundName);
    p->firstLineItemLine = p->firstLineItemIndex = CARD_NO_LINE_ITEM;
    p->lineMenuMode = LINEMENU_NONE;
    STR_clear(&XSVC_shared().onHookAction);
    build.softKeysSeen = 0;
    GUI_markRegionChanged(REGION_BODY);
}

// Null does not match, even before the buffer has been allocated.
int XSVC_isSharedLineBuffer(const void *lines) { return lines && lines == build.lines; }

void XSVC_keysSelect() { postKeysCard("card=keyssel"); }
void XSVC_keysUpdate() { postKeysCard("card=keysupd"); }
void XSVC_keysInput() { postKeysCard("card=keysinput"); }
void XSVC_keysDirectory() { postKeysCard("card=keysdir"); }

uint32_t XSVC_inputFlags(const char *letters)
{
    // Letters are combined, and unknown ones are ignored. If none sets an input mode, or P stands
    // alone, the result is completed with the value of A: an empty text gives 3, "P" gives 0x13,
    // and "N" stays 0x4000.
    uint32_t flags = 0;
    for (const char *p = letters ? letters : ""; *p; p++) {
        switch (*p) {
        case 'A': flags |= 3; break;
        case 'T': flags |= 2; break;
        case 'N': flags |= 0x4000; break;
        case 'E': flags |= 0x100; break;
        case 'U': flags |= 1; break;
        case 'L': flags |= 0x80; break;
        case 'P': flags |= 0x10; break;
        default: break;
        }
    }
    if (flags == 0 || flags == 0x10)
        flags += 3;
    return flags;
}

int XSVC_pixelByte(const char *digits, int count)
{
    if (!digits || count <= 0)
        return 0;
    // The first digit supplies the low four bits and the second the high four, so the order is the
    // reverse of ordinary hex. A single digit sets just the low half.
    int first = hexDigit(digits[0]);
    if (count == 1 || !digits[1])
        return first;
    return first + 16 * hexDigit(digits[1]);
}

/* ---- handlers: objects ---- */

void XSVC_elemIgnored(int16_t, void *) {}

void XSVC_elemMenu(int16_t event, void *)
{
    displayObject(OBJ_MENU, event);
    // Runs after the frame has been set up, since it needs the line buffer; the services' own
    // entries therefore stand before the page's items.
    if (event == MKP_EV_START)
        addServiceMenuItems();
}
void XSVC_elemIconMenu(int16_t event, void *) { displayObject(OBJ_ICON_MENU, event); }
void XSVC_elemIconFileMenu(int16_t event, void *) { displayObject(OBJ_ICON_FILE_MENU, event); }
void XSVC_elemDirectory(int16_t event, void *) { displayObject(OBJ_DIRECTORY, event); }
void XSVC_elemGraphicMenu(int16_t event, void *) { displayObject(OBJ_GRAPHIC_MENU, event); }
void XSVC_elemGraphicFileMenu(int16_t event, void *) { displayObject(OBJ_GRAPHIC_FILE_MENU, event); }
void XSVC_elemImage(int16_t event, void *) { displayObject(OBJ_IMAGE, event); }
void XSVC_elemImageFile(int16_t event, void *) { displayObject(OBJ_IMAGE_FILE, event); }
void XSVC_elemInput(int16_t event, void *) { displayObject(OBJ_INPUT, event); }

void XSVC_elemTextObject(int16_t event, void *)
{
    displayObject(OBJ_TEXT, event);
    // Blanks and line feeds have to reach layoutBodyText, which does the line breaking;
    // finishDisplayObject switches this off again.
    if (event == MKP_EV_START)
        MKP_parser().keepWhitespace = true;
}

// Nothing to do for the element itself: its Index, Data and URL children fill the icon slots.
void XSVC_elemIconItem(int16_t, void *) {}
void XSVC_elemBackground(int16_t, void *) {}

void XSVC_elemExecute(int16_t event, void *)
{
    if (event == MKP_EV_START)
        zeroState();
}

void XSVC_elemExecuteItem(int16_t event, void *data)
{
    XsvcObjectState &s = st();
    // The count rises only at the item's end, so the events of one item reach the same row. With
    // the table full, row is null and the values are dropped.
    bool haveRow = XSVC_shared().executeResultCount < XSVC_RESULT_ROWS;
    XsvcExecuteResult *row = haveRow ? &XSVC_shared().executeResults[XSVC_shared().executeResultCount] : nullptr;
    const char *value = data ? static_cast<const char *>(data) : "";
    switch (event) {
    case MKP_EV_START:
        s.objectFlags |= XSVC_OBJ_IN_EXECUTE_ITEM;
        if (row)
            memset(row, 0, sizeof *row);
        return;
    case 255: /* Priority */
        if (row && *value)
            row->priority = uint8_t(number(value));
        return;
    case 254: /* URL */
        if (row && *value)
            copyPlain(row->url, sizeof row->url, value);
        return;
    case MKP_EV_END:
        s.objectFlags &= uint16_t(~XSVC_OBJ_IN_EXECUTE_ITEM);
        if (XSVC_shared().executeResultCount < XSVC_RESULT_ROWS)
            XSVC_shared().executeResultCount++;
        return;
    default:
        return;
    }
}

void XSVC_elemSetRingTone(int16_t event, void *) { setObject(XSVC_OBJ_SET_RING, event); }
void XSVC_elemSetRingTonePreview(int16_t event, void *) { setObject(XSVC_OBJ_PREVIEW_RING, event); }
void XSVC_elemSetBackground(int16_t event, void *) { setObject(XSVC_OBJ_SET_BACKGROUND, event); }
void XSVC_elemSetBackgroundPreview(int16_t event, void *) { setObject(XSVC_OBJ_PREVIEW_BACKGROUND, event); }

void XSVC_elemCancelBackgroundPreview(int16_t event, void *)
{
    if (event == MKP_EV_START) {
        beginResultObject(0, true);
        return;
    }
    if (event != MKP_EV_END)
        return;
    endResultObject();
    AppRecord *app = xsvcApp();
    // Leaves the page only when the services are in front and the page shows the preview picture.
    if (app && GUI_currentApp() == app && strcmp(STR_text(&page()->backgroundName), "/var/tmp/backpreview.png") == 0)
        GUI_postText(app, "event=BACK");
}

void XSVC_elemRingTone(int16_t event, void *data)
{
    const char *url = textOf(event, data);
    if (!url || !*url)
        return;
    // The flag set by the enclosing object decides between installing and previewing, so this
    // element relies on setObject having seen the start event.
    XSVC_startDownload(url, has(XSVC_OBJ_SET_RING) ? XSVC_TAG_RING_INSTALL : XSVC_TAG_RING_PREVIEW, nullptr);
}

void XSVC_elemBackgroundImage(int16_t event, void *data)
{
    const char *url = textOf(event, data);
    if (!url || !*url)
        return;
    XSVC_startDownload(url, has(XSVC_OBJ_SET_BACKGROUND) ? XSVC_TAG_BACKGROUND : XSVC_TAG_BACKGROUND_PREVIEW,
                       nullptr);
}

void XSVC_elemBackgroundIcon(int16_t event, void *data)
{
    const char *url = textOf(event, data);
    if (url && *url)
        XSVC_startDownload(url, XSVC_TAG_BACKGROUND_ICON, nullptr);
}

/* ---- handlers: inner elements ---- */

void XSVC_elemTitle(int16_t event, void *data)
{
    if (const char *text = textOf(event, data))
        copyUnits(st().title, displayText(text, XSVC_TITLE_MAX).c_str(), XSVC_TITLE_MAX);
}

void XSVC_elemPrompt(int16_t event, void *data)
{
    if (const char *text = textOf(event, data))
        STR_set(&page()->prompt, displayText(text, XSVC_PROMPT_MAX).c_str());
}

void XSVC_elemName(int16_t event, void *data)
{
    if (const char *text = textOf(event, data))
        copyUnits(st().label, displayText(text, XSVC_NAME_MAX).c_str(), XSVC_NAME_MAX);
}

void XSVC_elemDisplayName(int16_t event, void *data)
{
    // Uses the same label field as Name and Key but with the longer title limit;
    // XSVC_elemInputItem clears it at each start.
    if (const char *text = textOf(event, data))
        copyUnits(st().label, displayText(text, XSVC_TITLE_MAX).c_str(), XSVC_TITLE_MAX);
}

void XSVC_elemKey(int16_t event, void *data)
{
    if (const char *text = textOf(event, data))
        copyPlain(st().label, XSVC_NAME_MAX + 1, text);
}

void XSVC_elemUrlDown(int16_t event, void *data)
{
    if (const char *text = textOf(event, data))
        copyPlain(st().urlDown, sizeof st().urlDown, text);
}

void XSVC_elemUrl(int16_t event, void *data)
{
    const char *text = textOf(event, data);
    if (!text)
        return;
    XsvcObjectState &s = st();
    // Inside a key or menu item the address belongs to that item; outside, the flags of the object
    // decide what it is for.
    bool inside = has(XSVC_OBJ_IN_KEY_ITEM) || s.inMenuItem;
    if (!inside && has(XSVC_OBJ_ICON_FILE_MENU)) {
        int id = 0;
        // The image number is stored under the slot set by the last Index, so Index has to come
        // before the URL here too.
        if (*text && XSVC_startDownload(text, XSVC_TAG_ICON, &id) && s.iconCount < XSVC_ICON_SLOTS)
            s.iconImages[s.iconCount] = uint8_t(id);
        return;
    }
    if (!inside && (has(XSVC_OBJ_IMAGE_FILE) || has(XSVC_OBJ_GRAPHIC_FILE_MENU))) {
        if (*text)
            XSVC_startDownload(text, XSVC_TAG_PICTURE, nullptr);
        return;
    }
    copyPlain(s.url, sizeof s.url, text);
    // Just an address outside keys and fields is the form's own; without these tests, the URL of a
    // soft key would replace it.
    if (build.haveInputUrl && !inside && !has(XSVC_OBJ_IN_INPUT_ITEM))
        copyPlain(build.inputUrl, sizeof build.inputUrl, text);
}

void XSVC_elemTelephone(int16_t event, void *data)
{
    const char *text = textOf(event, data);
    if (!text)
        return;
    XsvcObjectState &s = st();
    std::string number = withoutAmpersands(text);
    // Uses the name read so far, so Name has to come before Telephone. The ampersands written here
    // separate parameters; those in the name and number are removed first.
    std::string url = "null&href=kvxml&event=DO_DIAL&call=" + number + "&name=" + withoutAmpersands(s.label);
    copyPlain(s.url, sizeof s.url, url.c_str());
    std::string shown = displayText(number.c_str(), 32);
    size_t have = strlen(s.label);
    // Adds the number as a second row: "Front Desk" and "1234" give a label that breakLabel lays
    // out on two lines. With room for one byte only, the line feed is added and the number is cut
    // to nothing.
    if (have + 1 < sizeof s.label) {
        s.label[have] = '\n';
        copyUnits(s.label + have + 1, shown.c_str(), int(sizeof s.label - have - 2));
    }
}

void XSVC_elemIconIndex(int16_t event, void *data)
{
    if (const char *text = textOf(event, data)) {
        uint8_t slot = iconSlot(text);
        st().itemIcon = slot ? slot : uint8_t(XSVC_NO_ICON);
    }
}

void XSVC_elemIndex(int16_t event, void *data)
{
    if (const char *text = textOf(event, data))
        st().iconCount = iconSlot(text);
}

void XSVC_elemPosition(int16_t event, void *data)
{
    if (const char *text = textOf(event, data)) {
        int n = number(text);
        // A number outside 0 to 255 becomes 0, which finishSoftKey treats as no position given.
        st().softKeyPosition = uint8_t(n >= 0 && n <= 255 ? n : 0);
    }
}

void XSVC_elemLocationX(int16_t event, void *data)
{
    if (const char *text = textOf(event, data))
        st().locationX = uint8_t(strcmp(text, "-") == 0 ? 0 : number(text));
}

void XSVC_elemLocationY(int16_t event, void *data)
{
    if (const char *text = textOf(event, data))
        st().locationY = uint8_t(strcmp(text, "-") == 0 ? 0 : number(text));
}

void XSVC_elemWidth(int16_t event, void *data)
{
    if (const char *text = textOf(event, data))
        st().width = uint8_t(number(text));
}

void XSVC_elemHeight(int16_t event, void *data)
{
    if (const char *text = textOf(event, data))
        st().height = uint8_t(number(text));
}

void XSVC_elemDepth(int16_t event, void *data)
{
    if (const char *text = textOf(event, data))
        st().depth = uint8_t(number(text));
}

void XSVC_elemData(int16_t event, void *data)
{
    if (const char *text = textOf(event, data))
        handleData(text);
}

void XSVC_elemText(int16_t event, void *data)
{
    const char *text = textOf(event, data);
    if (!text)
        return;
    std::string converted;
    if (XSVC_shared().textIsUtf8) {
        converted = text;
    } else {
        // Sized by the text itself and not by a limit, as body text may fill many lines; three
        // output bytes are allowed for each input byte.
        std::string out(strlen(text) * 3 + 4, '\0');
        ConvertString2UTF8(text, out.data(), int(out.size()));
        out[out.size() - 1] = '\0';
        converted = out.c_str();
    }
    defuseEscapes(converted.data());
    layoutBodyText(converted.c_str());
}

void XSVC_elemIcon(int16_t event, void *data)
{
    const char *text = textOf(event, data);
    if (!text || strcmp(text, "Info") != 0)
        return;
    // The old kind is saved before it is overwritten.
    XSVC_shared().previousTitleIconKind = XSVC_shared().titleIconKind;
    XSVC_shared().titleIconKind = 3;
    page()->flags |= XSVC_PAGE_PICTURE;
}

void XSVC_elemMenuItem(int16_t event, void *)
{
    XsvcObjectState &s = st();
    if (event == MKP_EV_START) {
        s.itemIcon = XSVC_NO_ICON;
        s.itemFlags = 0;
        s.inMenuItem = 1;
        s.label[0] = s.url[0] = '\0';
        // Line feeds in the name must survive the parser so that breakLabel can turn them into
        // rows.
        MKP_parser().keepLineFeeds = true;
        return;
    }
    if (event != MKP_EV_END)
        return;
    // Undone before the allocation below, so a failed newItem() does not leave the parser in this
    // mode.
    MKP_parser().keepLineFeeds = false;
    s.inMenuItem = 0;
    CardItem *item = newItem();
    if (!item)
        return;
    XSVC_setUrlEvent(&item->onpick, s.url);
    std::string label;
    // The third byte is a slot number for now; resolveIconEscapes replaces it with an image number
    // at the end of the object.
    if (has(XSVC_OBJ_ICON_MENU) && s.itemIcon != XSVC_NO_ICON && s.itemIcon > 0)
        label = std::string{char(DRAW_ESC), char(DRAW_ESC_ELEMENT_FIRST + 1), char(s.itemIcon), char(8)};
    label += s.label;
    char bounded[CARD_LABEL_LIMIT];
    // A label that is too long loses whole units from its end, so the icon escape in front stays
    // intact.
    copyUnits(bounded, label.c_str(), CARD_LABEL_LIMIT - 1);
    STR_set(&item->label, bounded);
    item->flags = s.itemFlags;
    if (has(XSVC_OBJ_GRAPHIC_MENU))
        bindGraphicKey(item);
    else
        layoutMenuItem(item);
}

void XSVC_elemSoftKeyItem(int16_t event, void *)
{
    if (event == MKP_EV_START)
        startKeyItem();
    else if (event == MKP_EV_END)
        finishSoftKey();
}

void XSVC_elemKeyItem(int16_t event, void *)
{
    if (event == MKP_EV_START)
        startKeyItem();
    else if (event == MKP_EV_END)
        finishKeyItem();
}

void XSVC_elemInputItem(int16_t event, void *)
{
    XsvcObjectState &s = st();
    if (event == MKP_EV_START) {
        s.inputFlags[0] = s.defaultValue[0] = s.queryParam[0] = s.label[0] = '\0';
        // Keeps a URL inside the field from being taken as the form's address.
        s.objectFlags |= XSVC_OBJ_IN_INPUT_ITEM;
    } else if (event == MKP_EV_END) {
        finishInputItem();
    }
}

void XSVC_elemQueryStringParam(int16_t event, void *data)
{
    const char *text = textOf(event, data);
    if (!text)
        return;
    /* The name goes into the form's request as "name=value": '&' and '=' would forge parameters. */
    std::string name;
    for (const char *p = text; *p; p++)
        if (*p != '&' && *p != '=')
            name += *p;
    copyPlain(st().queryParam, sizeof st().queryParam, name.c_str());
}

void XSVC_elemInputFlags(int16_t event, void *data)
{
    if (const char *text = textOf(event, data))
        copyPlain(st().inputFlags, sizeof st().inputFlags, text);
}

void XSVC_elemDefaultValue(int16_t event, void *data)
{
    const char *text = textOf(event, data);
    if (!text)
        return;
    XsvcObjectState &s = st();
    // Field values are kept in the code page, unlike labels, which are kept in UTF-8; so here it
    // is the UTF-8 page that needs converting.
    if (XSVC_shared().textIsUtf8)
        XSVC_utf8ToCodePage(s.defaultValue, text, sizeof s.defaultValue);
    else
        copyPlain(s.defaultValue, sizeof s.defaultValue, text);
    s.defaultValue[sizeof s.defaultValue - 1] = '\0';
    defuseEscapes(s.defaultValue);
}
