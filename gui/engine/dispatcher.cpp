// The dispatcher of the GUI queue's engine codes, the two listener chains, the redraw marking and
// repaint, the card-text loader and the engine start.
#include "gui/base/key_codes.h"
#include "gui/engine/engine.h"
#include "gui/engine/engine_hooks.h"
#include "gui/engine/engine_private.h"
#include "gui/engine/lower_layers.h"
#include "gui/engine/prompt_stack.h"
#include "gui/engine/regions.h"
#include "gui/markup/element_types.h"
#include "gui/markup/deck_store.h"
#include "gui/markup/grammar.h"
#include "gui/markup/parser.h"
#include "gui/render/lang.h"
#include "gui/base/gui_post.h"
#include "gui/render/layers.h"
#include "platform/log.h"

#include <cstdlib>
#include <cstring>
#include <string>

// Takes each message of the GUI queue to whoever handles it and keeps the screen in step with the
// result. Card text, requests and HTTP results are handled at once; other codes go to the message
// listeners, then to the redraw and key-repeat steps, then to the regions, and finally to
// GUI_keyToRequest. A request with an event goes along the request listeners until one takes it,
// and one without goes straight to the application manager. Painting is deferred: regions are
// marked dirty, a redraw message is posted, and its dispatch paints them. GUI_initEngine has to
// run first, since it creates the lists, buffer and regions used here.
GuiEngine GUI_engine;

namespace {

/* The records the pool starts with (listener nodes and the like), and how often the ten-second
 * mark comes. */
enum { POOL_SEED_RECORDS = 28 };
uint8_t poolSeedRecords[POOL_SEED_RECORDS][GUI_POOL_RECORD_SIZE];

/* The arrows and the volume keys repeat as presses; a held soft key repeats its action instead. */
bool repeatsAsPress(uintptr_t key) { return key == KEY_UP || key == KEY_DOWN || key == KEY_VOL_UP || key == KEY_VOL_DOWN; }

void *MKP_endPreformatted(void *argument)
{
    MKP_parser().keepLineFeeds = false;
    return argument;
}

// The first handler to return nonzero ends the walk, so an open prompt gets a key before the body,
// and the body before the soft keys. Regions without a handler are passed over.
int offerToRegions(int value, uintptr_t word)
{
    static const int order[GUI_REGION_COUNT] = {REGION_PROMPT, REGION_BODY, REGION_LABELS, REGION_SOFTKEYS, REGION_STATUS};
    for (int n : order) {
        ScreenRegion &r = GUI_engine.regions[n];
        if (r.ops && r.ops->handleKey && r.ops->handleKey(&r, value, word))
            return 1;
    }
    return 0;
}

// The link to the next node is read after the callback returns, so a listener's node must stay
// valid while it runs.
int offerToMessageListeners(int code, uintptr_t word)
{
    for (GuiMessageListener *l = GUI_engine.messageListeners; l; l = l->next)
        if (l->callback && l->callback(l->userData, code, word))
            return 1;
    return 0;
}

} // namespace

// Does nothing before GUI_initEngine has created the list, and adding the same function twice
// keeps one entry.
void GUI_addRequestListener(GuiRequestListener listener)
{
    if (!listener || !GUI_engine.requestListeners)
        return;
    void *p = reinterpret_cast<void *>(listener);
    if (GUI_listFind(GUI_engine.requestListeners, p))
        return;
    GUI_listPushValue(GUI_engine.requestListeners, p);
}

void GUI_removeRequestListener(GuiRequestListener listener)
{
    if (GUI_engine.requestListeners)
        GUI_listRemove(GUI_engine.requestListeners, reinterpret_cast<void *>(listener));
}

// Returns the nonzero answer of the listener that took the request, or 0 when none did or no list
// exists.
int GUI_offerToListeners(RequestList *request)
{
    if (!GUI_engine.requestListeners)
        return 0;
    int taken = 0;
    RequestListIter *it = GUI_listIterBegin(GUI_engine.requestListeners);
    for (; it && !GUI_listIterAtEnd(it) && !taken; GUI_listIterNext(it)) {
        auto listener = reinterpret_cast<GuiRequestListener>(GUI_listIterValue(it));
        if (listener)
            taken = listener(request);
    }
    GUI_listIterEnd(it);
    return taken;
}

// The callback alone identifies a listener: registering it again with other user data returns the
// existing node, which keeps its first user data. New nodes go to the head, so the latest one
// registered is asked first.
GuiMessageListener *GUI_addMessageListener(GuiMessageCallback callback, void *userData)
{
    for (GuiMessageListener *l = GUI_engine.messageListeners; l; l = l->next)
        if (l->callback == callback)
            return l;
    auto *node = static_cast<GuiMessageListener *>(GUI_poolAlloc());
    if (!node)
        return nullptr;
    node->callback = callback;
    node->userData = userData;
    node->next = GUI_engine.messageListeners;
    GUI_engine.messageListeners = node;
    return node;
}

namespace {

/* The request's pairs as "name=value" separated by blanks, for the log. */
std::string requestPairs(RequestList *request)
{
    std::string text;
    RequestListIter *it = GUI_listIterBegin(request);
    for (; it && !GUI_listIterAtEnd(it); GUI_listIterNext(it)) {
        // The blank goes before every pair but the first, giving for example "event=x href=y".
        if (!text.empty())
            text += ' ';
        text += static_cast<const char *>(GUI_listIterKey(it));
        text += '=';
        text += static_cast<const char *>(GUI_listIterValue(it));
    }
    GUI_listIterEnd(it);
    return text;
}

} // namespace

// Takes ownership of the request and frees it at the end whether or not anyone took it, so neither
// a listener nor the manager may keep the pointer.
void GUI_dispatchRequest(RequestList *request)
{
    if (!request)
        return;
    const char *event = static_cast<const char *>(GUI_listGet(request, "event"));
    kyru_syslog(LOG_DEBUG, "request event=%s href=%s card=%s", event ? event : "",
                static_cast<const char *>(GUI_listGet(request, "href")) ?: "",
                static_cast<const char *>(GUI_listGet(request, "card")) ?: "");
    // Where a request hands over to another application, say where and with what.
    if (GUI_listGet(request, "target"))
        kyru_syslog(LOG_DEBUG, "request to %s", requestPairs(request).c_str());
    // GUI_initEngine also registers GUI_appManager as a listener, so it can receive event requests
    // too, unless another listener takes them first.
    if (event)
        GUI_offerToListeners(request);
    else
        GUI_appManager(request);
    GUI_freeRequestList(request);
}

// The code decides what word holds: a heap text, a request list or an HTTP request for the codes
// in the switch, and a key for the key codes. The result is 0 on every path, so it does not tell
// whether anyone acted.
int GUI_dispatchMessage(int code, uintptr_t word)
{
    GUI_runtimeHooks().noteDispatching(code);
    switch (code) {
    case GUI_MSG_CARD_TEXT: {
        char *text = reinterpret_cast<char *>(word);
        // The text is parsed with the home application's parameters; without a home application it
        // is freed unshown.
        if (GUI_apps.home)
            GUI_showCardText(text, GUI_apps.home->parameters);
        free(text);
        return 0;
    }
    case GUI_MSG_REQUEST:
        GUI_dispatchRequest(reinterpret_cast<RequestList *>(word));
        return 0;
    case GUI_MSG_PAGE_LOADED:
        GUI_onDeckPage(reinterpret_cast<HttpRequest *>(word));
        return 0;
    case GUI_MSG_SERVICE_RESPONSE:
        GUI_serviceHooks().handleResponse(reinterpret_cast<HttpRequest *>(word));
        return 0;
    }
    // Listeners come before the steps below, so one that takes a redraw or a key repeat keeps it
    // from having its usual effect.
    if (offerToMessageListeners(code, word))
        return 0;
    // There is no return here: the tick goes on to the regions and, if none takes it, to
    // GUI_keyToRequest.
    if (code == GUI_MSG_TICK_1S)
        GUI_runtimeHooks().onSecondTick();
    if (code == GUI_MSG_REDRAW) {
        // The body hears of the redraw before painting starts, so what it marks dirty now is
        // painted in this same pass.
        ScreenRegion &body = GUI_engine.regions[REGION_BODY];
        if (body.ops && body.ops->handleKey)
            body.ops->handleKey(&body, GUI_MSG_REDRAW, 0);
        GUI_repaintRegions();
        GUI_publishCurrentApp();
        return 0;
    }
    if (code == GUI_MSG_KEY_REPEAT) {
        // An arrow or volume key runs through the whole dispatch again as a press, listeners
        // included. The nesting stops at one level because the code is then GUI_MSG_KEY_DOWN.
        if (repeatsAsPress(word))
            return GUI_dispatchMessage(GUI_MSG_KEY_DOWN, word);
        if (GUI_engine.repeatText[0])
            GUI_postText(GUI_engine.current, GUI_engine.repeatText);
        return 0;
    }
    // Key presses are passed on as the key itself and everything else as its message code: a press
    // of KEY_UP gives KEY_UP, a tick gives GUI_MSG_TICK_1S. Region handlers therefore see keys and
    // codes in one number range.
    int value = code == GUI_MSG_KEY_DOWN ? int(word) : code;
    if (offerToRegions(value, word))
        return 0;
    GUI_keyToRequest(value);
    return 0;
}

// Status and labels are marked as a pair, whichever of them was named. A number outside the
// regions marks none but still sets the pending flag, so the next repaint only composes the
// layers.
void GUI_invalidateRegion(int n)
{
    GUI_engine.repaintPending = true;
    if (n == REGION_STATUS || n == REGION_LABELS) {
        GUI_engine.regions[REGION_STATUS].dirty = 1;
        GUI_engine.regions[REGION_LABELS].dirty = 1;
    } else if (n >= 0 && n < GUI_REGION_COUNT) {
        GUI_engine.regions[n].dirty = 1;
    }
    // Posted on every call. When several redraws are queued, the first paints all dirty regions
    // and the later ones find nothing pending.
    GUI_post(GUI_MSG_REDRAW, nullptr);
}

void GUI_repaintRegions()
{
    if (!GUI_engine.repaintPending)
        return;
    for (ScreenRegion &r : GUI_engine.regions) {
        if (!r.dirty)
            continue;
        r.dirty = 0;
        if (r.ops && r.ops->paint)
            r.ops->paint(&r);
    }
    // Composed once after all dirty regions have painted, not once per region.
    DRAW_composeLayers();
    GUI_engine.repaintPending = false;
}

void GUI_prepareRegionsForCard()
{
    for (int n = 0; n < GUI_REGION_COUNT; n++) {
        ScreenRegion &r = GUI_engine.regions[n];
        // Prepare runs before the changed flag is tested, so a change it marks is still picked up
        // for this card.
        if (r.ops && r.ops->prepare)
            r.ops->prepare(&r);
        if (r.changed) {
            GUI_invalidateRegion(n);
            r.changed = 0;
        }
    }
}

void GUI_showCardText(const char *text, RequestList *entities)
{
    // Parser state left by the previous card is cleared first, so that it cannot affect how this
    // one is read.
    MKP_clearTokenBuffer();
    MKP_parser().keepWhitespace = false;
    // The parser advances this copy, so the caller's pointer still names the start of the text and
    // can be freed.
    const char *cursor = text;
    if (!text || !MKP_parseElement(&cursor, MKP_REC_CARD_ROOT, entities)) {
        // A missing or unparsable card resets the regions, so parts filled before the failure do
        // not stay up. Line-feed keeping is switched off too, in case parsing stopped inside
        // preformatted text.
        for (ScreenRegion &r : GUI_engine.regions)
            if (r.ops && r.ops->reset)
                r.ops->reset(&r);
        MKP_endPreformatted(nullptr);
    }
    GUI_prepareRegionsForCard();
}

void GUI_startApps()
{
    GUI_resetPromptStack();
    int started = 0;
    // Unregistered slots are null and skipped; the notice appears only if all of them are.
    for (void (*start)() : GUI_appHooks().start)
        if (start) {
            start();
            started++;
        }
    if (!started)
        kyru_syslog(LOG_NOTICE, "engine: no application is registered to start");
}

void GUI_startTickTasks() { GUI_runtimeHooks().startTickTasks(); }
void GUI_requestTick(int code) { GUI_runtimeHooks().tickOn(code); }
void GUI_cancelTick(int code) { GUI_runtimeHooks().tickOff(code); }

void GUI_initEngine()
{
    // A repeated call has no effect until GUI_resetEngineForTest clears the flag.
    if (GUI_engine.started)
        return;
    GUI_engine.parseBuffer = static_cast<char *>(GUI_zalloc(GUI_PARSE_BUFFER_SIZE));
    MKP_parser().tokenBuffer = GUI_engine.parseBuffer;
    // Of the 8705 bytes allocated the parser is told of 8704, so the last byte stays outside its
    // reach.
    MKP_parser().tokenBufferSize = GUI_PARSE_BUFFER_SIZE - 1;
    GUI_engine.started = true;
    memset(GUI_engine.keyBindings, 0, sizeof GUI_engine.keyBindings);
    GUI_bodyForgetPosition();
    DRAW_initLayers();
    GUI_connectLowerLayers();
    // Must precede the first GUI_addMessageListener, which takes its node from the pool.
    GUI_poolSeed(poolSeedRecords, POOL_SEED_RECORDS);
    // Freeing this list frees the application records through GUI_freeApp, while the listener list
    // holds plain functions and frees nothing.
    GUI_engine.apps = GUI_newRequestList(GUI_listSamePointer, GUI_listNoFree, GUI_freeApp);
    GUI_engine.requestListeners = GUI_newRequestList(GUI_listSamePointer, GUI_listNoFree, GUI_listNoFree);
    MKP_initDeckStore();
    GUI_httpHooks().initClient();
    GUI_engine.current = nullptr;
    // Needs the listener list created above; these listeners are in place before any application
    // starts.
    GUI_addRequestListener(GUI_appManager);
    GUI_addRequestListener(GUI_ethernetListener);
    GUI_registerAppName("ethernet");
    GUI_startApps();
    static const int initOrder[GUI_REGION_COUNT] = {REGION_STATUS, REGION_PROMPT, REGION_SOFTKEYS, REGION_LABELS,
                                                    REGION_BODY};
    // Runs after the applications have started, so nothing a start function put into a region
    // record survives.
    for (ScreenRegion &r : GUI_engine.regions)
        memset(&r, 0, sizeof r);
    for (int n : initOrder)
        GUI_initRegion(n, &GUI_engine.regions[n]);
    for (int i = 0; i < GUI_REGION_COUNT; i++) {
        // With every region marked as changed, the first GUI_prepareRegionsForCard invalidates all
        // five.
        GUI_engine.regions[i].changed = 1;
        GUI_engine.regions[i].number = uint8_t(REGION_NUMBER_BASE + i);
    }
    GUI_addMessageListener(WDG_onMessage, nullptr);
    // Comes last, so ticks are requested only once regions and listeners are set up.
    GUI_startTickTasks();
}

AppRecord *GUI_currentApp() { return GUI_engine.current; }

void GUI_setCurrentApp(AppRecord *app) { GUI_engine.current = app; }

const char *GUI_repeatAction() { return GUI_engine.repeatText; }

void GUI_setPassAllParams(bool all) { GUI_engine.passAllParams = all; }

void GUI_resetEngineForTest()
{
    if (GUI_engine.apps)
        GUI_freeRequestList(GUI_engine.apps);
    if (GUI_engine.requestListeners)
        GUI_freeRequestList(GUI_engine.requestListeners);
    free(GUI_engine.parseBuffer);
    GUI_engine.apps = nullptr;
    GUI_engine.requestListeners = nullptr;
    GUI_engine.parseBuffer = nullptr;
    GUI_engine.messageListeners = nullptr; // pool records stay with the pool
    GUI_engine.started = false;
    GUI_engine.current = nullptr;
    GUI_engine.repaintPending = false;
    GUI_engine.repeatText[0] = '\0';
    GUI_engine.passAllParams = false;
    for (ScreenRegion &r : GUI_engine.regions)
        memset(&r, 0, sizeof r);
    // The bindings of the last card shown are the engine's own allocations.
    for (KeyBinding *&b : GUI_engine.keyBindings) {
        if (!b)
            continue;
        // The strings go before the record that holds them, and the slot is nulled so that the
        // next start finds no stale binding.
        STR_clear(&b->name);
        STR_clear(&b->action);
        free(b);
        b = nullptr;
    }
    GUI_apps = GuiAppState{};
}
