// The application manager: creates applications on their first request, switches the current one,
// turns card requests into cards of the deck store, fetches off-board decks and routes service URLs.
#include "gui/engine/engine.h"
#include "gui/engine/engine_hooks.h"
#include "gui/engine/engine_private.h"
#include "gui/engine/prompt_stack.h"
#include "gui/engine/regions.h"
#include "gui/markup/element_types.h"
#include "gui/markup/deck_store.h"
#include "gui/markup/grammar.h"
#include "gui/markup/parser.h"
#include "gui/render/lang.h"
#include "gui/base/gui_post.h"
#include "kyru/build_config.h"
#include "kyru/netutil.h"
#include "kyru/task.h"
#include "kyru/callctl.h"
#include "kyru/guimsg.h"
#include "kyru/initclient.h"
#include "platform/device.h"
#include "platform/field.h"
#include "platform/handle.h"
#include "platform/io.h"
#include "platform/log.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

GuiAppState GUI_apps;

namespace {

constexpr int kDeckBufferBytes = 16384;
/* The handle-table kind of application records (no GUI queue code has it). */
constexpr uint8_t kAppHandleKind = 0xA0;

/* The application modules' own pointers to their records (GUI_holdAppPointer). */
std::vector<AppRecord **> heldAppPointers;
/* The applications whose modules are built (GUI_registerAppName). */
std::vector<std::string> builtApps;
/* The name GUI_publishCurrentApp wrote last. */
std::string publishedApp;

/* A target that no built module answers is refused; the application in front stays as it was. */
bool hasScheme(const char *text, const char *scheme);

/* A deck fetched by its URL is an application of its own, named by the URL: no module registers it. */
bool isOffBoardDeck(const char *name)
{
    return hasScheme(name, "http://") || hasScheme(name, "btxml://") || hasScheme(name, "TFTP://");
}

bool refusedTarget(const char *name)
{
    if (GUI_isAppBuilt(name) || isOffBoardDeck(name))
        return false;
    kyru_syslog(LOG_NOTICE, "request for application \"%.60s\" refused: it is not built\n", name ? name : "");
    return true;
}

const char *get(RequestList *list, const char *name) { return static_cast<const char *>(GUI_listGet(list, name)); }

bool hasScheme(const char *text, const char *scheme)
{
    return text && STR_caseCompareN(text, scheme, int(strlen(scheme))) == 0;
}

AppRecord *newApp(const char *name, bool withPending)
{
    auto *app = static_cast<AppRecord *>(GUI_zalloc(sizeof(AppRecord)));
    if (!app)
        return nullptr;
    STR_set(&app->name, name);
    app->parameters = GUI_newStringList();
    app->pending = withPending ? GUI_newRequestList(GUI_listSamePointer, GUI_listNoFree, GUI_listNoFree) : nullptr;
    return app;
}

/* Everything from the first ':' on, or null. */
const char *fromColon(const char *text) { return text ? strchr(text, ':') : nullptr; }

void serviceUrlRequest(RequestList *request, const char *target)
{
    const char *url = target + 8; // behind "kvxml://"
    if (GUI_apps.xsvcRunning) {
        if (get(request, "xml")) {
            GUI_postText(GUI_apps.xsvc, "event=APP_RESUME");
            GUI_apps.resumeUnderWay = true;
            return;
        }
        // The URL is escaped: a target must not be able to add items to the Execute object.
        std::string object = "<VarnuIPPhoneExecute><ExecuteItem Priority=\"0\"URL=\"http://" + GUI_xmlText(url, true) +
                             "\"/></VarnuIPPhoneExecute>";
        GUI_serviceHooks().handlePushedXml(object.c_str(), 0);
        return;
    }
    char ptt[256] = "";
    GUI_runtimeHooks().pttUrl(ptt, sizeof ptt);
    const char *a = fromColon(target), *b = fromColon(ptt);
    bool pttPage = a && b && strcmp(a, b) == 0;
    int pttMode = 0;
    GUI_runtimeHooks().pttMode(&pttMode);
    if (!SIG3_getRegisterOk() && !(pttMode == 2 && pttPage)) {
        GUI_putPhrasePrompt(PHRASE_KEY_NOT_ACTIVE);
        return;
    }
    if (!*url || strncmp(url, "?name=", 6) == 0) {
        GUI_putPhrasePrompt(PHRASE_URL_NOT_CONFIGURED);
        return;
    }
    uint32_t first = 1, third = 0;
    bool read = GUI_runtimeHooks().servicesWords(&first, &third) != 0;
    if (!read || third == 0)
        first = 1;
    if (!read || !get(request, "xml") || first != 0) {
        GUI_apps.pttPage = pttPage;
        std::string text = std::string("event=APP_REQUEST&amp;target=kvxml&amp;url=http://") + GUI_escapeValue(url);
        if (text.size() > 383)
            text.resize(383);
        if (const char *title = get(request, "title"))
            text += "&amp;title=" + GUI_escapeValue(title);
        GUI_postText(nullptr, text.c_str());
    } else {
        GUI_postText(nullptr, "event=APP_REQUEST&amp;target=kvxml&amp;url=MENU");
    }
}

/* The request's pairs but href, target, event and simple, as name=value&amp;... */
std::string remainingPairs(RequestList *request)
{
    std::string text;
    if (!request)
        return text;
    for (const char *name : {"href", "target", "event", "simple"})
        GUI_listRemove(request, name);
    RequestListIter *it = GUI_listIterBegin(request);
    for (; it && !GUI_listIterAtEnd(it); GUI_listIterNext(it)) {
        text += static_cast<const char *>(GUI_listIterKey(it));
        text += '=';
        text += static_cast<const char *>(GUI_listIterValue(it));
        text += "&amp;";
    }
    GUI_listIterEnd(it);
    return text;
}

/* The application whose pending list holds an HTTP request, or null. */
AppRecord *pendingOwnerOf(HttpRequest *request)
{
    AppRecord *owner = nullptr;
    RequestListIter *it = GUI_listIterBegin(GUI_engine.apps);
    for (; it && !GUI_listIterAtEnd(it) && !owner; GUI_listIterNext(it)) {
        auto *app = static_cast<AppRecord *>(GUI_listIterValue(it));
        if (app && app->pending && GUI_listFind(app->pending, request))
            owner = app;
    }
    GUI_listIterEnd(it);
    return owner;
}

/* A page may arrive after the application that asked for it was left or another came to front:
 * it leaves the list that holds it, whichever that is, so that no list keeps a released request. */
void removePending(HttpRequest *request)
{
    if (AppRecord *owner = pendingOwnerOf(request))
        GUI_listRemove(owner->pending, request);
    GUI_httpHooks().release(request);
}

/* The card timer, the label items, the soft keys' push-to-talk actions: what an application
 * leaves behind on screen besides the regions it owns. */
void dropScreenHoldersOf(AppRecord *app)
{
    AppRef ref = app->ref;
    if (ref == APP_REF_NONE)
        return; // nothing ever held it
    CardTimer *timer = GUI_cardTimer();
    if (timer->owner == ref) {
        timer->secondsLeft = 0;
        STR_clear(&timer->action);
        timer->owner = APP_REF_NONE;
    }
    LabelPage *labels = GUI_labelPage();
    bool labelsGone = false;
    for (CardItem *&item : labels->items)
        if (item && item->owner == ref) {
            GUI_freeItem(item);
            item = nullptr;
            labelsGone = true;
        }
    if (labelsGone)
        GUI_invalidateRegion(REGION_STATUS);
    SoftkeyTalk *talk = GUI_softkeyTalk();
    if (talk->owner == ref)
        GUI_clearTalkActions();
}

/* The markup of a page: from its first '<', unless that opens a declaration; null for none. */
const char *pageMarkup(const char *text)
{
    const char *body = text ? strchr(text, '<') : nullptr;
    return body && body[1] != '?' ? body : nullptr;
}

/* A phone-service object: the XML services take it by its URL. */
bool isServicesPage(const char *body) { return strncmp(body, "<VarnuIPPhone", 13) == 0; }

/* A page fetched over TFTP takes the way of a page fetched over HTTP, through a request object of
 * its own (one that was never queued, so releasing it frees it). */
void showTftpPage(const char *url, char *text)
{
    const EngineHttpHooks &http = GUI_httpHooks();
    HttpRequest *page = http.open(url, nullptr, 0, nullptr, 0);
    if (!page)
        return;
    http.holdText(page, url, text);
    // The services keep no hold on the object, only its URL: it is released here when the page
    // goes to them, and by the page's own step otherwise.
    bool toServices = pageMarkup(text) && isServicesPage(pageMarkup(text));
    GUI_onDeckPage(page);
    if (toServices)
        GUI_httpHooks().release(page);
}

} // namespace

AppRef GUI_appRef(AppRecord *app)
{
    if (!app)
        return APP_REF_NONE;
    if (app->ref == APP_REF_NONE)
        app->ref = kyru_handle_put(app, kAppHandleKind);
    return app->ref;
}

AppRecord *GUI_appOf(AppRef ref)
{
    return ref == APP_REF_NONE ? nullptr : static_cast<AppRecord *>(kyru_handle_peek(ref, kAppHandleKind));
}

int GUI_postForOwner(AppRef owner, const char *text, const char *name, const char *value, RequestList *extra)
{
    AppRecord *app = GUI_appOf(owner);
    if (owner != APP_REF_NONE && !app) {
        kyru_syslog(LOG_NOTICE, "request for a released application dropped: %.60s\n", text ? text : "");
        return 0;
    }
    return GUI_postRequest(app, text, name, value, extra);
}

AppRecord *GUI_homeApp() { return GUI_apps.home; }
void GUI_setHomeApp(AppRecord *app) { GUI_apps.home = app; }
bool GUI_isHomeInFront() { return GUI_apps.home && GUI_engine.current == GUI_apps.home; }
AppRecord *GUI_servicesApp() { return GUI_apps.xsvc; }
void GUI_setServicesApp(AppRecord *app) { GUI_apps.xsvc = app; }
bool GUI_servicesRunning() { return GUI_apps.xsvcRunning; }
void GUI_setServicesRunning(bool running) { GUI_apps.xsvcRunning = running; }
AppRecord *GUI_settingsApp() { return GUI_apps.settings; }
void GUI_setSettingsApp(AppRecord *app) { GUI_apps.settings = app; }
AppRecord *GUI_callLogApp() { return GUI_apps.callLog; }
void GUI_setCallLogApp(AppRecord *app) { GUI_apps.callLog = app; }
bool GUI_resumeUnderWay() { return GUI_apps.resumeUnderWay; }
void GUI_setResumeUnderWay(bool underWay) { GUI_apps.resumeUnderWay = underWay; }
bool GUI_servicePttPage() { return GUI_apps.pttPage; }
const char *GUI_lastServiceUrl() { return GUI_apps.lastServiceUrl; }
void GUI_setLastServiceUrl(const char *url)
{
    kyru_copy(GUI_apps.lastServiceUrl, sizeof GUI_apps.lastServiceUrl, url ? url : "");
}
void GUI_resetAppRolesForTest() { GUI_apps = GuiAppState{}; }

void GUI_registerAppName(const char *name)
{
    if (name && *name && !GUI_isAppBuilt(name))
        builtApps.emplace_back(name);
}

bool GUI_isAppBuilt(const char *name)
{
    if (!name)
        return false;
    for (const std::string &built : builtApps)
        if (built == name)
            return true;
    return false;
}

void GUI_holdAppPointer(AppRecord **slot)
{
    if (!slot)
        return;
    for (AppRecord **held : heldAppPointers)
        if (held == slot)
            return;
    heldAppPointers.push_back(slot);
}

void GUI_freeApp(void *record)
{
    auto *app = static_cast<AppRecord *>(record);
    if (!app)
        return;
    if (app->ref != APP_REF_NONE)
        kyru_handle_take(app->ref, kAppHandleKind); // every copy of its handle now finds nothing
    if (app->pending) {
        RequestListIter *it = GUI_listIterBegin(app->pending);
        for (; it && !GUI_listIterAtEnd(it); GUI_listIterNext(it))
            GUI_httpHooks().release(static_cast<HttpRequest *>(GUI_listIterValue(it)));
        GUI_listIterEnd(it);
        GUI_freeRequestList(app->pending);
    }
    GUI_freeRequestList(app->parameters);
    STR_clear(&app->name);
    free(app);
}

AppRecord *GUI_findApp(const char *name)
{
    if (!name || !GUI_engine.apps)
        return nullptr;
    AppRecord *found = nullptr;
    RequestListIter *it = GUI_listIterBegin(GUI_engine.apps);
    for (; it && !GUI_listIterAtEnd(it) && !found; GUI_listIterNext(it)) {
        auto *app = static_cast<AppRecord *>(GUI_listIterValue(it));
        if (app && strcmp(STR_text(&app->name), name) == 0)
            found = app;
    }
    GUI_listIterEnd(it);
    return found;
}

void GUI_switchApp(const char *name, RequestList *request)
{
    std::string text = remainingPairs(request);
    if (AppRecord *app = GUI_findApp(name)) {
        if (app != GUI_engine.current) {
            if (GUI_engine.current)
                GUI_postText(GUI_engine.current, "event=APP_SUSPEND");
            GUI_engine.current = app;
        }
        GUI_postText(app, (text + "event=APP_RESUME").c_str());
        return;
    }
    if (GUI_engine.current)
        GUI_postText(GUI_engine.current, "event=APP_SUSPEND");
    AppRecord *app = newApp(name, true);
    if (!app)
        return;
    GUI_listPushValue(GUI_engine.apps, app);
    GUI_engine.current = app;
    GUI_postRequest(app, (text + "event=APP_INIT").c_str(), "href", name, nullptr);
}

void GUI_transferApp(const char *name, const char *action)
{
    if (AppRecord *old = GUI_engine.current) {
        GUI_postText(old, "event=APP_EXIT");
        GUI_detachApp(old);
        GUI_engine.current = nullptr;
    }
    char text[128];
    if (AppRecord *app = GUI_findApp(name)) {
        GUI_engine.current = app;
        snprintf(text, sizeof text, "action=%s&amp;event=APP_RESUME", action ? action : "");
        GUI_postText(app, text);
        return;
    }
    AppRecord *app = newApp(name, false);
    if (!app)
        return;
    GUI_listPushValue(GUI_engine.apps, app);
    GUI_engine.current = app;
    snprintf(text, sizeof text, "action=%s&amp;event=APP_INIT", action ? action : "");
    GUI_postRequest(app, text, "href", name, nullptr);
}

void GUI_exitApp(AppRecord *app)
{
    if (!app)
        return;
    bool wasCurrent = app == GUI_engine.current;
    bool wasSettingsOrLog = app == GUI_apps.settings || app == GUI_apps.callLog;
    GUI_postText(app, "event=APP_EXIT");
    GUI_detachApp(app);
    if (!wasCurrent)
        return;
    GUI_engine.current = static_cast<AppRecord *>(GUI_listFirstValue(GUI_engine.apps));
    if (GUI_engine.current && GUI_engine.current == GUI_apps.xsvc && GUI_apps.xsvcRunning) {
        GUI_apps.resumeUnderWay = true;
        if (wasSettingsOrLog)
            GUI_engine.current = static_cast<AppRecord *>(GUI_listSecondValue(GUI_engine.apps));
    }
    if (GUI_engine.current)
        GUI_postText(GUI_engine.current, "event=APP_RESUME");
}

void GUI_detachApp(AppRecord *app)
{
    if (!app)
        return;
    for (ScreenRegion &r : GUI_engine.regions)
        if (r.owner == app) {
            if (r.ops && r.ops->reset)
                r.ops->reset(&r);
            r.owner = nullptr;
        }
    for (KeyBinding *&b : GUI_engine.keyBindings)
        if (b && b->owner != APP_REF_NONE && b->owner == app->ref) {
            STR_clear(&b->name);
            STR_clear(&b->action);
            free(b);
            b = nullptr;
        }
    if (app == GUI_apps.home)
        GUI_apps.home = nullptr;
    if (app == GUI_apps.xsvc)
        GUI_apps.xsvc = nullptr;
    if (app == GUI_apps.settings)
        GUI_apps.settings = nullptr;
    if (app == GUI_apps.callLog)
        GUI_apps.callLog = nullptr;
    for (AppRecord **held : heldAppPointers)
        if (*held == app)
            *held = nullptr;
    dropScreenHoldersOf(app);
    if (GUI_engine.current == app)
        GUI_engine.current = nullptr;
    GUI_listRemove(GUI_engine.apps, app); // frees its pending requests, lists and name
}

int GUI_appManager(RequestList *request)
{
    const char *event = get(request, "event");
    if (event) {
        if (strcmp(event, "APP_REQUEST") == 0) {
            const char *target = get(request, "target");
            if (!target)
                return 1;
            if (!hasScheme(target, "kvxml://")) {
                char name[320];
                kyru_copy(name, sizeof name, target);
                if (!refusedTarget(name))
                    GUI_switchApp(name, request);
            } else {
                serviceUrlRequest(request, target);
            }
            return 1;
        }
        if (strcmp(event, "APP_TRANSFER") == 0) {
            if (const char *target = get(request, "target")) {
                std::string name = target;
                if (!refusedTarget(name.c_str()))
                    GUI_transferApp(name.c_str(), get(request, "action"));
            }
            return 1;
        }
        if (strcmp(event, "APP_RELEASE") == 0) {
            const char *href = get(request, "href");
            GUI_exitApp(GUI_findApp(hasScheme(href, "kvxml://") ? "kvxml" : href));
            return 1;
        }
    }
    const char *href = get(request, "href");
    const char *card = get(request, "card");
    if (href && card) {
        if (const char *text = MKP_findCard(href, card)) {
            GUI_showCardText(text, request);
            return 1;
        }
    }
    if (!href)
        return 1;
    if (hasScheme(href, "http://")) {
        nprintf("HTTP off board app %s\n", href);
        GUI_loadRemoteDeck(request, href, card);
    } else if (hasScheme(href, "btxml://")) {
        nprintf("HTTP off board app %s, c=%s\n", href, card ? card : "");
        std::string url = std::string("http://") + (href + 8);
        if (url.size() > 383)
            url.resize(383);
        GUI_loadRemoteDeck(request, url.c_str(), card);
    } else if (hasScheme(href, "TFTP://")) {
        GUI_loadTftpDeck(request, href, card);
    }
    return 1;
}

void GUI_loadRemoteDeck(RequestList *request, const char *url, const char *)
{
    AppRecord *app = GUI_engine.current;
    if (app && app->pending)
        GUI_httpHooks().resetPending(app->pending);
    // One byte more than the room handed to the client, for the terminator of a full body.
    char *buffer = static_cast<char *>(GUI_zalloc(kDeckBufferBytes + 1));
    if (!buffer)
        return;
    std::string full = url;
    char sep = '?';
    RequestListIter *it = GUI_listIterBegin(request);
    for (; it && !GUI_listIterAtEnd(it); GUI_listIterNext(it)) {
        const char *key = static_cast<const char *>(GUI_listIterKey(it));
        if (strcmp(key, "href") == 0)
            continue;
        full += sep;
        full += key;
        full += '=';
        full += static_cast<const char *>(GUI_listIterValue(it));
        sep = '&';
    }
    GUI_listIterEnd(it);
    kyru_copy(buffer, kDeckBufferBytes, full.c_str());
    HttpRequest *http = GUI_httpHooks().open(buffer, buffer, kDeckBufferBytes, GUI_onRemoteDeckLoaded, 0);
    if (!http) {
        free(buffer);
        return;
    }
    if (app && app->pending)
        GUI_listAddValue(app->pending, http);
}

void GUI_onRemoteDeckLoaded(HttpRequest *request)
{
    if (!request)
        return;
    const EngineHttpHooks &http = GUI_httpHooks();
    if (!http.takeDelivery(request))
        return; // given up meanwhile, and now freed
    EnginePage page = http.page(request);
    // The application's pending list still holds it and releases it: releasing here as well
    // would leave the list a freed request.
    if (page.closed)
        return;
    // The buffer has one byte behind the room handed to the client.
    if (page.text && page.received >= 0 && page.received <= kDeckBufferBytes)
        page.text[page.received] = '\0';
    GUI_post(GUI_MSG_PAGE_LOADED, request); // when not sent, the pending list releases it
}

void GUI_onDeckPage(HttpRequest *request)
{
    if (!request)
        return;
    AppRecord *app = GUI_engine.current;
    EnginePage page = GUI_httpHooks().page(request);
    const char *body = pageMarkup(page.text);
    if (body) {
        if (strncmp(body, "<card", 5) == 0) {
            GUI_showCardText(body, app ? app->parameters : nullptr);
        } else if (isServicesPage(body)) {
            AppRecord *deck = pendingOwnerOf(request);
            GUI_postText(nullptr, (std::string("event=APP_REQUEST&amp;target=kvxml&amp;action=accept&amp;url=") +
                                   page.url).c_str());
            // The deck asked for has no card: an object came in its place, and the services show
            // it. Its application leaves at once and without a word (any request for it fetches
            // the object again), so that leaving the services returns to the screen before it
            // instead of to a deck that hands the object over once more. Its pending list goes
            // with it, this request included.
            if (deck && deck != GUI_apps.xsvc && isOffBoardDeck(STR_text(&deck->name)))
                GUI_detachApp(deck);
            return;
        } else {
            MKP_parser().keepLineFeeds = false;
        }
    }
    removePending(request);
}

void GUI_loadTftpDeck(RequestList *, const char *url, const char *)
{
    char host[128] = "";
    int port = 69;
    GUI_httpHooks().parseHostPort(url + 7, host, sizeof host, &port);
    unsigned char bytes[4];
    if (!URL2Ip(host, bytes))
        return;
    uint32_t address = uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
    const char *path = strchr(url + 7, '/');
    char *buffer = static_cast<char *>(GUI_zalloc(kDeckBufferBytes + 1));
    if (!buffer)
        return;
    int source = tftpSetSource(address, port);
    if (source >= 0) {
        int got = tftpGet(path ? path + 1 : "", buffer, kDeckBufferBytes, source);
        tftpCloseSource(source);
        if (got >= 0) {
            buffer[got < kDeckBufferBytes ? got : kDeckBufferBytes] = '\0';
            showTftpPage(url, buffer);
        }
    }
    free(buffer);
}

int GUI_ethernetListener(RequestList *request)
{
    const char *href = get(request, "href");
    const char *event = get(request, "event");
    if (!href || strcmp(href, "ethernet") != 0 || !event)
        return 0;
    if (strcmp(event, "APP_INIT") == 0 || strcmp(event, "APP_RESUME") == 0) {
        GUI_postText(GUI_engine.current, "card=disconnect");
        return 1;
    }
    return strcmp(event, "APP_SUSPEND") == 0 || strcmp(event, "APP_EXIT") == 0;
}

void GUI_publishCurrentApp()
{
#if !KYRU_TARGET
    const char *name = GUI_engine.current ? STR_text(&GUI_engine.current->name) : "";
    if (publishedApp == name)
        return;
    publishedApp = name;
    // Read by the tool, never by the handset: a file in RAM is enough, no sync on the GUI thread.
    std::string path = kyru_standin_file("gui", "application");
    std::string fresh = path + ".new";
    std::string text = publishedApp + "\n";
    int fd = open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    bool written = kyru_write_all(fd, text.data(), text.size()) >= 0;
    kyru_close(fd);
    if (!written || rename(fresh.c_str(), path.c_str()) != 0)
        unlink(fresh.c_str());
#endif
}
