/*
 * The soft-key region: the two buttons at the bottom of the screen and, with more than two soft
 * keys, the numbered menu the right button opens above them. A long set is paged through two
 * "More" entries. Keys are acted on at their release, so that a button shows pressed while it is
 * held; a held delete key repeats its action through the dispatcher's repeat action. Push-to-talk
 * presses and releases run the talk actions of the card or the configured push-to-talk service.
 * One soft-key set can be saved and put back (the XML services do so around a locked keypad).
 *
 * GUI thread only.
 */
#include "gui/base/key_codes.h"
#include "gui/device/device_name.h"
#include "gui/device/platform_state.h"
#include "gui/engine/engine.h"
#include "gui/engine/engine_hooks.h"
#include "gui/engine/engine_private.h"
#include "gui/engine/prompt_stack.h"
#include "gui/engine/regions.h"
#include "gui/markup/element_types.h"
#include "gui/render/lang.h"
#include "gui/render/layers.h"
#include "gui/base/gui_post.h"
#include "kyru/guivar.h"
#include "kyru/settings.h"
#include "kyru/callctl.h"
#include "kyru/fifo.h"
#include "kyru/initclient.h"
#include "platform/log.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

namespace {

// Handles the keys of the two soft buttons and their menu around one number, menuState: 0 is
// closed, otherwise it is the index of the highlighted item, with 10 and above on the second page.
// GUI_softkeyOnKey receives presses, which mark items, post their onhilite and set the repeat
// action, and passes releases on, which normally run onpick. A release counts only for the key
// pressed last, which is kept in the file's state. Select is different: it acts at its press,
// unless the item has an onhilite, and then onpick waits for the release. Saving copies the page's
// items, and restoring moves those copies back.
enum {
    KEY_SOFT_LEFT = KEY_SOFT1,
    KEY_SOFT_RIGHT = KEY_SOFT2,
    SECOND_PAGE = 10,
    QUERY_PARAM_MAX = 31
};

// Marks an entry that flips the menu page; the key handlers compare against it before they would
// post an action.
constexpr char kMore[] = "MORESK";
// These two prefixes are the halves GUI_mergeQueryParam joins: one action carries the parameter,
// the other the URL.
constexpr char kQueryPrefix[] = "event=URL&amp;url=QueryStringParam:";
constexpr char kHttpPrefix[] = "event=URL&amp;url=http:";

// Holds its own item copies, not the page's pointers; slots from count upward are null.
struct SavedSet {
    bool present;
    uint8_t count;
    CardItem *items[SOFTKEY_MAX_ITEMS];
};

struct SoftkeyState {
    int lastPressed;     /* the key pressed last, -1 none */
    int pendingSelect;   /* item whose onpick waits for the release of select, -1 none */
    SavedSet saved;
    void (*restoreCallback)();
};
SoftkeyState state = {-1, -1, {}, nullptr};

SoftkeyPage &page() { return *GUI_softkeyPage(); }

bool menuOpen() { return page().menuState != 0; }

bool onSecondPage() { return page().menuState >= SECOND_PAGE; }

// Returns null for any index outside the set, so callers may pass -1 or a digit without an entry
// and test the result.
CardItem *softkey(int index) { return index >= 0 && index < page().count ? page().items[index] : nullptr; }

/* A key the soft keys look at: below the GUI queue's codes, or the hook and talk keys above them. */
bool isKeyNumber(int value) { return value >= 0 && value < GUI_MSG_KEY_UP ? true : value >= KEY_ONHOOK && value <= KEY_PTT; }

void markDirty() { GUI_invalidateRegion(REGION_SOFTKEYS); }

// A null item or an empty action posts nothing. Otherwise the item's name and value travel with
// the action to the item's owner, which need not be the current app.
void postItem(const CardItem *item, const DynString &action)
{
    if (item && !STR_isEmpty(&action))
        GUI_postForOwner(item->owner, STR_text(&action), STR_text(&item->name), STR_text(&item->value), nullptr);
}

void hideMenuLayer()
{
    // A top equal to the bottom leaves the layer without height.
    if (LayerSurface *menu = DRAW_getLayer(LAYER_MENU))
        menu->top = menu->bottom;
}

/* A delete key keeps its action while held; any other key clears it. */
void repeatIfDelete(const CardItem *item)
{
    const char *action = item ? STR_text(&item->onpick) : "";
    GUI_setRepeatAction(GUI_isDeleteSoftkey(action) ? action : "");
}

// Lands next to the page boundary: from any entry of the second page to 9, from the first page to
// 10.
void flipMenuPage() { page().menuState = uint8_t(onSecondPage() ? int(SOFTKEY_MENU_PAGE) : int(SECOND_PAGE)); }

/* The item of a digit on the menu's current page. */
int menuEntryOfDigit(int digit) { return digit + (onSecondPage() ? int(SOFTKEY_MENU_PAGE) : 0); }

// The caller owns the result, which is null when memory runs out.
CardItem *newMoreItem(const char *label)
{
    auto *item = static_cast<CardItem *>(GUI_zalloc(sizeof(CardItem)));
    if (!item)
        return nullptr;
    STR_set(&item->id, "More");
    STR_set(&item->onpick, kMore);
    STR_set(&item->label, label);
    item->owner = GUI_appRef(GUI_engine.current);
    return item;
}

/* ---- keys ---- */

int digitPressed(int digit)
{
    // Digit 3 is item 3 on the first page and item 12 on the second.
    CardItem *item = softkey(menuEntryOfDigit(digit));
    if (!item)
        return 1;
    // A delete action takes precedence over onhilite. The item's onpick is not posted here but at
    // the release.
    if (GUI_isDeleteSoftkey(STR_text(&item->onpick)))
        GUI_setRepeatAction(STR_text(&item->onpick));
    else if (!STR_isEmpty(&item->onhilite))
        postItem(item, item->onhilite);
    else
        GUI_setRepeatAction("");
    return 1;
}

// Item 0 is the left button and no menu entry, so the highlight wraps between 1 and count - 1.
// With 5 items, down from 4 gives 1 and up from 1 gives 4. Stepping from 9 to 10 changes the page
// by itself.
int moveHighlight(int step)
{
    int last = page().count - 1;
    if (last < 1)
        return 1;
    int entry = page().menuState + step;
    if (entry < 1)
        entry = last;
    if (entry > last)
        entry = 1;
    page().menuState = uint8_t(entry);
    markDirty();
    return 1;
}

int buttonPressed(int key)
{
    int index = key - KEY_SOFT_LEFT;
    // The right button can repeat only in a set of exactly two; with more items it opens the menu
    // instead.
    if (index == 0 || (index == 1 && page().count == 2))
        repeatIfDelete(softkey(index));
    if (CardItem *item = softkey(index)) {
        // With the menu closed, an item flagged ITEM_FLAG_SELECT is neither marked as pressed nor
        // has its onhilite posted.
        if (menuOpen() || !(item->flags & ITEM_FLAG_SELECT)) {
            if (menuOpen() && (item->flags & SOFTKEY_MENU_OPENER))
                item->flags |= SOFTKEY_OPENER_PRESSED;
            else
                item->flags |= SOFTKEY_PRESSED;
            if (index == 0 || page().count < 3)
                postItem(item, item->onhilite);
        }
    }
    markDirty();
    return 1;
}

void openMenu()
{
    page().menuState = 1;
    // Item 1 has two roles, the right button and the first menu entry, so the flag records that it
    // currently stands for the opener.
    if (CardItem *right = softkey(1))
        right->flags |= SOFTKEY_MENU_OPENER;
}

/* Runs the item chosen by a release: "More" flips the page, any other action is posted. */
void runChosen(int index, bool wasOpen)
{
    CardItem *item = softkey(index);
    if (!item)
        return;
    item->flags &= ~(SOFTKEY_PRESSED | SOFTKEY_OPENER_PRESSED);
    const char *action = STR_text(&item->onpick);
    bool more = strcmp(action, kMore) == 0;
    if (!STR_isEmpty(&item->onpick) && !(item->flags & ITEM_FLAG_SELECT)) {
        if (more) {
            flipMenuPage();
        } else {
            // Merging must come before posting, because it rewrites the onpick that is posted on
            // the next line.
            GUI_mergeQueryParam(&page(), index);
            postItem(item, item->onpick);
        }
    }
    // The left button closes an open menu whatever its action is, whereas a "More" entry must keep
    // it open to show the other page.
    bool closeForKey0 = index == 0 && wasOpen;
    bool closeForAction = wasOpen && !more && !GUI_isDeleteSoftkey(action);
    if (closeForKey0 || closeForAction)
        GUI_closeSoftkeyMenu();
}

// The order of the tests matters: a bound talk release comes first, then a select waiting for its
// release, and only then the rule that the released key must be the one pressed last.
int released(int key)
{
    if (key == KEY_PTT && !STR_isEmpty(&GUI_softkeyTalk()->release)) {
        GUI_postForOwner(GUI_softkeyTalk()->owner, STR_text(&GUI_softkeyTalk()->release), nullptr, nullptr, nullptr);
        return 1;
    }
    if (key == KEY_SELECT && state.pendingSelect >= 0) {
        // The index is looked up again, so an item that has gone since the press gives null and
        // nothing is posted.
        CardItem *item = softkey(state.pendingSelect);
        state.pendingSelect = -1;
        // Takes back the mark selectPressed put on the right button.
        if (CardItem *right = softkey(1))
            right->flags &= ~SOFTKEY_PRESSED;
        if (item) {
            postItem(item, item->onpick);
            if (!GUI_isDeleteSoftkey(STR_text(&item->onpick)))
                GUI_closeSoftkeyMenu();
        }
        markDirty();
        return 1;
    }
    bool wasOpen = menuOpen();
    // A release without its own press is ignored, as is any key but the two soft keys while the
    // menu is closed. The return value is then 1 only if the menu is open.
    if (key != state.lastPressed || (!wasOpen && key != KEY_SOFT_LEFT && key != KEY_SOFT_RIGHT))
        return wasOpen;
    state.lastPressed = -1;
    // With more than two items the right button just toggles the menu; item 1 is then reached by
    // digit 1 or select.
    if (key == KEY_SOFT_RIGHT && page().count > 2) {
        if (!wasOpen)
            openMenu();
        else
            GUI_closeSoftkeyMenu();
        markDirty();
        return 1;
    }
    // Stays -1 for keys that choose nothing, which makes runChosen return at once.
    int index = -1;
    if (key == KEY_SOFT_LEFT || key == KEY_SOFT_RIGHT)
        index = key - KEY_SOFT_LEFT;
    else if (key >= 1 && key <= 9 && wasOpen)
        index = menuEntryOfDigit(key);
    runChosen(index, wasOpen);
    markDirty();
    return 1;
}

void openInformationService()
{
    if (!SIG3_getRegisterOk()) {
        GUI_putPhrasePrompt(PHRASE_KEY_NOT_ACTIVE);
        return;
    }
    GUI_flashHighlight(KEY_SELECT);
    URLSettings urls{};
    if (getURLSettings(&urls) != 1 || strncmp(urls.informationUrl, "http://", 7) != 0) {
        GUI_sendPhrasePrompt(PHRASE_URL_NOT_CONFIGURED);
        return;
    }
    // Guarantees an end to the text before it is used as a string; the comparison above reads 7
    // characters at most.
    urls.informationUrl[sizeof urls.informationUrl - 1] = '\0';
    char device[64] = "";
    GUI_copyDeviceName(device, sizeof device);
    const char *locale = LANG_getUserLocale();
    std::string url = std::string(urls.informationUrl + 7) + "?locale=" + (locale ? locale : "") + ";name=" + device +
                      ";id=4021";
    std::string request = "event=APP_REQUEST&amp;simple=true&amp;target=kvxml://" + GUI_escapeValue(url);
    GUI_postText(GUI_engine.current, request.c_str());
}

int selectPressed()
{
    if (!menuOpen()) {
        const CardPage *body = GUI_bodyPage();
        // Select with the menu closed is not handled here and returns 0, except on a home screen
        // whose body has neither items nor lines.
        bool emptyBody = body->count == 0 && !body->lines;
        if (GUI_isHomeInFront() && emptyBody) {
            openInformationService();
            return 1;
        }
        return 0;
    }
    int index = page().menuState;
    CardItem *item = softkey(index);
    // An entry without an action takes the key but leaves the menu open.
    if (!item || STR_isEmpty(&item->onpick)) {
        markDirty();
        return 1;
    }
    if (strcmp(STR_text(&item->onpick), kMore) == 0) {
        flipMenuPage();
        markDirty();
        return 1;
    }
    bool deleteKey = GUI_isDeleteSoftkey(STR_text(&item->onpick));
    GUI_setRepeatAction(deleteKey ? STR_text(&item->onpick) : "");
    // Closing clears flags but frees no items, so item stays valid. It must come before the
    // pressed mark is set below, which it would otherwise wipe out.
    if (!deleteKey)
        GUI_closeSoftkeyMenu();
    GUI_mergeQueryParam(&page(), index);
    if (!STR_isEmpty(&item->onhilite)) {
        if (CardItem *right = softkey(1))
            right->flags |= SOFTKEY_PRESSED;
        postItem(item, item->onhilite);
        // The onpick now waits for the release of select, where released() posts it.
        state.pendingSelect = index;
    } else {
        postItem(item, item->onpick);
    }
    markDirty();
    return 1;
}

/* The talk key without a bound talk action: the configured push-to-talk service. */
int talkPressed()
{
    // A talk action bound to the soft keys wins over the configured service.
    if (!STR_isEmpty(&GUI_softkeyTalk()->press)) {
        GUI_postForOwner(GUI_softkeyTalk()->owner, STR_text(&GUI_softkeyTalk()->press), nullptr, nullptr, nullptr);
        return 1;
    }
    int mode = 0;
    GUI_runtimeHooks().pttMode(&mode);
    bool home = GUI_isHomeInFront();
    int view = getBasicView();
    bool callIdle = GUI_appHooks().isCallIdle();
    // The home screen admits the service except in view 1, or in view 2 while no call is up: view
    // 2 during a call passes. A nonzero mode admits it anywhere.
    bool homeAllows = home && !(view == 1 || (view == 2 && callIdle));
    if (!mode && !homeAllows)
        return menuOpen();
    // A running service or its audio is asked to end before the new request is posted.
    if (GUI_apps.xsvcRunning || GUI_appHooks().serviceAudioActive())
        GUI_postText(GUI_engine.current, "event=APP_RELEASE");
    URLSettings urls{};
    bool haveUrl = getURLSettings(&urls) == 1;
    urls.pttUrl[sizeof urls.pttUrl - 1] = '\0';
    // A mode above 1 lifts the need for registration, but a URL with a scheme is still required.
    if (!haveUrl || !strchr(urls.pttUrl, ':') || !(SIG3_getRegisterOk() || mode > 1)) {
        GUI_putPhrasePrompt(PHRASE_KEY_NOT_ACTIVE);
        return 1;
    }
    if (strncasecmp(urls.pttUrl, "http:", 5) == 0) {
        GUI_flashHighlight(KEY_LEFT);
        // A URL lacking "//" is accepted too: the target then starts after the 5 characters of
        // "http:".
        const char *rest = strstr(urls.pttUrl, "://");
        std::string target = rest ? rest + 3 : urls.pttUrl + 5;
        char device[64] = "";
        GUI_copyDeviceName(device, sizeof device);
        for (size_t at; (at = target.find("#DEVICENAME#")) != std::string::npos;)
            target.replace(at, 12, device);
        std::string request = "event=APP_REQUEST&amp;simple=true&amp;target=kvxml://" + GUI_escapeValue(target);
        GUI_postText(GUI_engine.current, request.c_str());
    } else {
        GUI_serviceHooks().runInternalUri(urls.pttUrl);
    }
    return 1;
}

// Also leaves the set marked as absent, so a second restore does nothing.
void freeSaved()
{
    for (CardItem *&item : state.saved.items) {
        GUI_freeItem(item);
        item = nullptr;
    }
    state.saved.count = 0;
    state.saved.present = false;
}

} // namespace

// A press arrives as the value itself, a release as GUI_MSG_KEY_UP with the key in word. While the
// menu is open, keys without a case of their own return 1.
int GUI_softkeyOnKey(ScreenRegion *, int value, uintptr_t word)
{
    if (value == GUI_MSG_KEY_UP)
        return released(int(word));
    // Tested before the open-menu rule, so the tick returns 0 even while the menu is open.
    if (value == GUI_MSG_TICK_1S)
        return 0;
    if (!isKeyNumber(value))
        return menuOpen();
    // Recorded before any handling, since released() accepts only this key.
    state.lastPressed = value;
    if (value >= 1 && value <= 9 && menuOpen())
        return digitPressed(value);
    switch (value) {
    case KEY_UP:
    case KEY_DOWN:
        return menuOpen() ? moveHighlight(value == KEY_UP ? -1 : 1) : 0;
    case KEY_LEFT:
    case KEY_RIGHT:
        return menuOpen();
    case KEY_SOFT_LEFT:
    case KEY_SOFT_RIGHT:
        return buttonPressed(value);
    case KEY_SELECT:
        return selectPressed();
    case KEY_ONHOOK:
        if (menuOpen()) {
            GUI_closeSoftkeyMenu();
            markDirty();
        }
        // Returns 0 even after closing the menu, unlike the other keys handled here.
        return 0;
    case KEY_PTT:
        return talkPressed();
    }
    return menuOpen();
}

// Accepts a null region, in which case no element instances are freed. The saved set and the
// restore callback survive a reset.
void GUI_softkeyReset(ScreenRegion *region)
{
    hideMenuLayer();
    if (region)
        WDG_freeInstances(region);
    for (CardItem *&item : page().items) {
        GUI_freeItem(item);
        item = nullptr;
    }
    page().count = 0;
    page().menuState = 0;
    // Otherwise a later release of select would run whatever item has that index in the next set.
    state.pendingSelect = -1;
    GUI_clearTalkActions();
}

// Does not ask for a repaint; the callers in this file mark the region dirty afterwards.
void GUI_closeSoftkeyMenu()
{
    page().menuState = 0;
    if (CardItem *right = softkey(1))
        right->flags &= ~(SOFTKEY_PRESSED | SOFTKEY_MENU_OPENER | SOFTKEY_OPENER_PRESSED);
    hideMenuLayer();
}

void GUI_setRepeatAction(const char *action)
{
    if (!action)
        action = "";
    size_t length = strlen(action);
    // The longest text kept is one byte shorter than the buffer, which leaves room for the
    // terminator copied below.
    if (length >= sizeof GUI_engine.repeatText) {
        /* Half a request would repeat something else: such a key simply does not repeat. */
        kyru_syslog(LOG_WARNING, "soft key: repeat action of %zu bytes not kept\n", length);
        action = "";
        length = 0;
    }
    memcpy(GUI_engine.repeatText, action, length + 1);
}


void GUI_clearTalkActions()
{
    STR_clear(&GUI_softkeyTalk()->press);
    STR_clear(&GUI_softkeyTalk()->release);
    GUI_softkeyTalk()->owner = APP_REF_NONE;
}

int GUI_isDeleteSoftkey(const char *action)
{
    if (!action)
        return 0;
    static const char kDelete[] = "event=KEY_DELETE";
    static const char kBack[] = "event=URL&amp;url=SoftKey:<<";
    static const char kBackMarked[] = "event=URL&amp;url=SoftKey:\x1E\x1E";
    // The delete event matches as a prefix, so parameters may follow it; the two URL forms must
    // match completely.
    return strncmp(action, kDelete, sizeof kDelete - 1) == 0 || strcmp(action, kBack) == 0 ||
           strcmp(action, kBackMarked) == 0;
}

void GUI_mergeQueryParam(SoftkeyPage *softkeys, int index)
{
    const CardPage *body = GUI_bodyPage();
    CardItem *key = softkeys && index >= 0 && index < softkeys->count ? softkeys->items[index] : nullptr;
    // The body's selection counts from 1, and 0 means none: selected 3 is items[2].
    const CardItem *selected = body->selected && body->selected <= body->count ? body->items[body->selected - 1] : nullptr;
    if (!key || !selected)
        return;
    const char *pick = STR_text(&selected->onpick);
    const char *action = STR_text(&key->onpick);
    auto startsWith = [](const char *text, const char *prefix) { return strncmp(text, prefix, strlen(prefix)) == 0; };
    const char *url = nullptr, *query = nullptr;
    // The halves may come either way round. The result always goes into the soft key's onpick, and
    // the selected item is not changed.
    if (startsWith(pick, kQueryPrefix) && startsWith(action, kHttpPrefix)) {
        url = action;
        query = pick;
    } else if (startsWith(pick, kHttpPrefix) && startsWith(action, kQueryPrefix)) {
        url = pick;
        query = action;
    } else {
        return;
    }
    std::string parameter(query + strlen(kQueryPrefix));
    // Only the first 31 characters of the parameter are kept. With "id=5" and the separator "&", a
    // URL ending in "/list" becomes one ending in "/list&id=5".
    if (parameter.size() > QUERY_PARAM_MAX)
        parameter.resize(QUERY_PARAM_MAX);
    const char *separator = GUI_serviceHooks().queryParamSeparator();
    std::string tail = std::string(separator ? separator : "") + parameter;
    std::string merged(url);
    /* Pressing the key again must not add the parameter a second time. */
    if (merged.size() >= tail.size() && merged.compare(merged.size() - tail.size(), tail.size(), tail) == 0)
        return;
    merged += tail;
    STR_set(&key->onpick, merged.c_str());
}

void GUI_addMoreSoftkeys(SoftkeyPage *softkeys)
{
    // Leaves the set alone when it is short enough or when two more entries would not fit.
    if (!softkeys || softkeys->count < SOFTKEY_MORE_AT || softkeys->count + 2 > SOFTKEY_MAX_ITEMS)
        return;
    char label[96] = "";
    GUI_lookupPhraseByIndex(SOFTKEY_MORE_PHRASE, label);
    if (!label[0])
        STR_copyBounded(label, "More", int(sizeof label));
    CardItem *first = newMoreItem(label);
    CardItem *second = first ? newMoreItem(label) : nullptr;
    // Both entries or neither: a single "More" would offer a way to one page but not back.
    if (!second) {
        GUI_freeItem(first);
        return;
    }
    // Opens a gap of two by shifting the pointers behind it; the ranges can overlap, hence
    // memmove.
    memmove(&softkeys->items[SOFTKEY_MORE_AT + 2], &softkeys->items[SOFTKEY_MORE_AT],
            size_t(softkeys->count - SOFTKEY_MORE_AT) * sizeof(CardItem *));
    softkeys->items[SOFTKEY_MORE_AT] = first;
    softkeys->items[SOFTKEY_MORE_AT + 1] = second;
    softkeys->count = uint8_t(softkeys->count + 2);
}

void GUI_saveSoftkeys()
{
    for (int i = 0; i < SOFTKEY_MAX_ITEMS; i++) {
        GUI_freeItem(state.saved.items[i]);
        // Replaces an earlier saved set. The page keeps its own items, so it can change or be
        // reset without touching the copies.
        state.saved.items[i] = i < page().count ? GUI_copyItem(page().items[i]) : nullptr;
    }
    state.saved.count = page().count;
    state.saved.present = true;
}

void GUI_restoreSoftkeys()
{
    if (!state.saved.present)
        return;
    for (int i = 0; i < SOFTKEY_MAX_ITEMS; i++) {
        GUI_freeItem(page().items[i]);
        page().items[i] = state.saved.items[i];
        // Ownership moves to the page, so the saved slot must be emptied or freeSaved would free
        // items now on screen.
        state.saved.items[i] = nullptr;
    }
    // Set before closing the menu, because softkey(1) checks its index against this count.
    page().count = state.saved.count;
    GUI_closeSoftkeyMenu();
    freeSaved();
    if (void (*callback)() = state.restoreCallback) {
        // Cleared before the call, so the callback runs once and may itself register a new one.
        state.restoreCallback = nullptr;
        callback();
    }
    markDirty();
}

int GUI_hasSavedSoftkeys() { return state.saved.present; }

void GUI_setSoftkeyRestoreCallback(void (*callback)()) { state.restoreCallback = callback; }
