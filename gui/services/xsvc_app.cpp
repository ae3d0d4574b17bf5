// The phone-service browser "kvxml". A page is fetched into a buffer of its own request, handed to
// the GUI thread by the completion (code 47) and parsed there into the card page; the history of
// pages, the card timer of Refresh and every list of the application are touched on the GUI thread
// only. A page given up (a new page, Cancel, leaving) is released by whoever sees it last, so the
// receive thread never writes into memory another page uses.
#include "gui/services/xml_services.h"

#include "gui/apps/audio_path.h"
#include "gui/apps/config_cache.h"
#include "gui/apps/media.h"
#include "gui/base/gui_post.h"
#include "gui/base/strutil.h"
#include "gui/device/device_name.h"
#include "gui/device/keypad_lock.h"
#include "gui/engine/card_page.h"
#include "gui/engine/engine.h"
#include "gui/engine/prompt_stack.h"
#include "gui/engine/regions.h"
#include "gui/engine/screen_region.h"
#include "gui/engine/softkeys.h"
#include "gui/markup/parser.h"
#include "gui/services/cookies.h"
#include "gui/services/xml_exec.h"
#include "gui/services/xml_objects.h"
#include "gui/services/xml_objects_deps.h"
#include "kyru/callctl.h"
#include "kyru/guimsg.h"
#include "kyru/guivar.h"
#include "kyru/model.h"
#include "kyru/settings.h"
#include "kyru/shstruct.h"
#include "kyru/task.h"
#include "platform/field.h"
#include "platform/log.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

// Runs service pages as an event-driven application: XSVC_requestListener takes the requests
// addressed to kvxml and hands each to its handler in kEvents. Handlers that open a page go
// through XSVC_handleHref, which starts an HTTP request and notes it in xs.fetches.
// XSVC_onPageLoaded posts the finished request, and XSVC_handleResponse matches it with its fetch,
// updates timer and history and lets showReply parse it or show an error. The shared state is the
// single object xs. Its history exists from APP_INIT to APP_EXIT, so code that can run outside
// that span tests it for null.
constexpr const char *kAppName = "kvxml";
constexpr const char *kDefaultTitle = "XML Services";
constexpr int kGuiFlagOffset = 1;     /* the GUI-block flag the services clear when they end */
constexpr int kCallStateConnected = 4;
constexpr int kSoftkeysForMore = 9;
constexpr int kRedirectPhrase = 451;
constexpr int kCancelledPhrase = 452;
constexpr int kTitleIconInfo = 3;
constexpr int kTitleIconHelp = 1;
constexpr uint8_t kPushedPageTag = 0xA5; /* marks a request that carries a pushed page, not a fetch */

/* A page fetch the application started: given up ones stay here until their answer is seen. */
struct PageFetch {
    // Becomes null only inside giveUpFetches, as a mark for the entries removed at its end.
    HttpRequest *request;
    // A fetch given up while its answer is queued keeps its entry, so XSVC_handleResponse can
    // recognise the answer and release it unshown.
    bool givenUp;
};

// Resuming and suspending set active and suspended to opposite values, but both are false before
// APP_INIT and after APP_EXIT, so neither can be derived from the other.
struct XsvcApp {
    AppRecord *app = nullptr;
    bool active = false;
    bool suspended = false;
    bool pushedWaiting = false;
    // Set once the Services menu is built, so that BACK leaves the application instead of building
    // the menu again.
    bool menuShown = false;
    bool voicemailMark = false;
    bool servicesRootMark = false;
    bool pendingOnHook = false;
    bool keypadPromptSaved = false;
    int stateWord = 0;
    int keypadCancelState = 0;
    // Counts redirects in a row; a reply that is not a redirect sets it back to 0.
    int redirects = 0;
    XsvcPageHistory *history = nullptr;
    std::vector<PageFetch> fetches;
    std::string pushedPage;      /* the last object pushed to the application */
    std::string messagesUrl;     /* without its scheme */
    std::string savedPrompt;
    std::string storedSoftKeys[2];
    char storedName[XSVC_STORED_ENTRY_MAX + 1] = "";
    char storedNumber[XSVC_STORED_ENTRY_MAX + 1] = "";
};
XsvcApp xs;

const char *param(RequestList *request, const char *name)
{
    return request ? static_cast<const char *>(GUI_listGet(request, name)) : nullptr;
}

bool is(const char *a, const char *b) { return a && strcmp(a, b) == 0; }

bool startsWithNoCase(const char *text, const char *prefix)
{
    return text && STR_caseCompareN(text, prefix, int(strlen(prefix))) == 0;
}

// Before APP_INIT and after APP_EXIT there is no application record, and the text is dropped.
void post(const char *text)
{
    if (xs.app)
        GUI_postText(xs.app, text);
}

// Goes out without an owning application, so the text must name its target with an href of its
// own.
void postUnowned(const std::string &text) { GUI_postText(nullptr, text.c_str()); }

/* ---- the history ---- */

XsvcPageHistory &history() { return *xs.history; }

// Titles are left alone, as pushUrl clears the title of a slot above the first when it is used
// again. The replace flag goes too, because it spoke of the page just removed.
void popTop()
{
    XsvcPageHistory &h = history();
    if (h.count == 0)
        return;
    h.count--;
    h.urls[h.count][0] = '\0';
    h.expiry[h.count] = 0;
    h.replaceTop = 0;
}

// A full history ignores the URL, which is why recordHistory drops the oldest page first. Slot 0
// keeps the title that ensureHistory gave it.
void pushUrl(const char *url)
{
    XsvcPageHistory &h = history();
    if (h.count >= XSVC_HISTORY_PAGES)
        return;
    kyru_copy(h.urls[h.count], sizeof h.urls[h.count], url);
    if (h.count > 0)
        h.titles[h.count][0] = '\0';
    h.expiry[h.count] = 0;
    h.count++;
}

// Meant for a full history only: the count ends one below the capacity whatever it was before.
// Entries 1 and up move down by one and the freed last slot is cleared.
void dropOldest()
{
    XsvcPageHistory &h = history();
    // The first title is the application's own and stays in place.
    memmove(h.urls[0], h.urls[1], sizeof h.urls[0] * (XSVC_HISTORY_PAGES - 1));
    memmove(&h.expiry[0], &h.expiry[1], sizeof h.expiry[0] * (XSVC_HISTORY_PAGES - 1));
    h.count = XSVC_HISTORY_PAGES - 1;
    h.urls[h.count][0] = '\0';
    h.expiry[h.count] = 0;
}

// A missing or empty history gives an empty string, never null. The pointer leads into a history
// slot, so copy the text before changing the history.
const char *topUrl()
{
    if (!xs.history || history().count == 0)
        return "";
    return history().urls[history().count - 1];
}

// Mode 0 records nothing and serves a page that is on top already. Mode 1 adds the URL
// unconditionally. Mode 2 skips the page already on top and replaces the top when replaceTop is
// set: with A and B recorded and the flag set, opening C leaves A and C.
void recordHistory(const char *uri, const char *url, int mode)
{
    if (!xs.history || mode == 0)
        return;
    if (history().count >= XSVC_HISTORY_PAGES)
        dropOldest();
    if (mode == 1) {
        pushUrl(url);
        return;
    }
    if (startsWithNoCase(uri, "Softkey:") || strcmp(url, topUrl()) == 0)
        return;
    if (history().replaceTop)
        popTop();
    pushUrl(url);
    history().replaceTop = 0;
}

/* ---- page fetches ---- */

PageFetch *findFetch(HttpRequest *request)
{
    for (PageFetch &f : xs.fetches)
        if (f.request == request)
            return &f;
    return nullptr;
}

void forgetFetch(HttpRequest *request)
{
    xs.fetches.erase(std::remove_if(xs.fetches.begin(), xs.fetches.end(),
                                    [request](const PageFetch &f) { return f.request == request; }),
                     xs.fetches.end());
}

/* Gives up every page in progress. One whose answer is already on its way to the GUI thread is
 * released when that answer arrives; the others are cancelled now. */
void giveUpFetches()
{
    for (PageFetch &f : xs.fetches) {
        // This one is already waiting for its answer and must not be cancelled a second time.
        if (f.givenUp)
            continue;
        f.givenUp = true;
        if (HTTP_cancelUndelivered(f.request))
            f.request = nullptr;
    }
    // The entries cleared above are erased only now, because erasing inside the loop would
    // invalidate its iterators.
    forgetFetch(nullptr);
}

/* At the end: no answer can come any more after the client closed everything, and one still on
 * the queue is released by whoever takes it (an unknown request is released at once). */
void releaseAllFetches()
{
    for (PageFetch &f : xs.fetches)
        if (!f.givenUp)
            HTTP_cancelUndelivered(f.request);
    xs.fetches.clear();
}

// Fetches given up do not count, although their entries may stay until the answer arrives. A new
// page can therefore start right after Cancel.
bool fetchInProgress()
{
    for (const PageFetch &f : xs.fetches)
        if (!f.givenUp)
            return true;
    return false;
}

// The entry goes first, so the list does not hold a pointer to a request that has been released.
void endFetch(HttpRequest *request)
{
    forgetFetch(request);
    HTTP_releaseRequest(request);
}

/* ---- the page ---- */

void clearServicePrompt() { GUI_clearServicePrompt(); }

void showCard(const char *card)
{
    std::string text = std::string("card=") + card;
    post(text.c_str());
}

void stopStreams() { MED_stopRtpStreams(0); }

/* Soft keys sit at their positions already; more than a menu page of them gets the "More" keys. */
void addMoreKeys()
{
    SoftkeyPage *keys = GUI_softkeyPage();
    // Nine keys still fit without the extra ones; the tenth brings them in.
    if (keys && keys->count > kSoftkeysForMore)
        GUI_addMoreSoftkeys(keys);
}

// messagesUrl is kept without its scheme, so the seven characters of the scheme are skipped before
// the comparison. The rest must match exactly: a query after the path makes it another URL.
bool urlIsMessagesService(const char *url)
{
    if (xs.messagesUrl.empty() || strncmp(url, "http://", 7) != 0)
        return false;
    return xs.messagesUrl == url + 7;
}

bool urlIsServicesRoot(const char *url)
{
    const char *services = SET_cache.url.servicesUrl;
    size_t n = strnlen(services, sizeof SET_cache.url.servicesUrl);
    // The setting need only be the start of the URL, since parameters may have been appended.
    // Without the test of n an empty setting would match every URL, because comparing zero
    // characters succeeds. The count of 1 limits the mark to the first page of the history.
    return n > 0 && strncmp(url, services, n) == 0 && xs.history && history().count == 1;
}

// Resets every region except the body, of which only the prompt is emptied, so that nothing of the
// failed page stays around the error card.
void clearScreenRegions()
{
    for (int n = 0; n < GUI_REGION_COUNT; n++)
        if (n != REGION_BODY)
            GUI_resetRegion(n);
    GUI_bodyPage()->prompt.text ? STR_set(&GUI_bodyPage()->prompt, "") : (void)0;
}

void showParseError()
{
    clearServicePrompt();
    MKP_parser().keepLineFeeds = false;
    showCard("parseError");
}

// Flags and marks are set before the parser runs, because values left by the previous page would
// otherwise apply to this one. keepLineFeeds is not among them: showPlainText sets it before
// calling. Returns false when the parser rejects the text, and the error card is then already on
// its way.
bool parseObject(const char *text, const char *url)
{
    XSVC_markPageChanged(1);
    clearServicePrompt();
    MKP_clearTokenBuffer();
    MKP_parser().keepWhitespace = false;
    xs.voicemailMark = urlIsMessagesService(url);
    xs.servicesRootMark = urlIsServicesRoot(url);
    MKP_parser().abortParse = false;
    const char *cursor = text;
    bool ok = MKP_parseElement(&cursor, 2, xs.app ? xs.app->parameters : nullptr) == 1;
    if (ok) {
        addMoreKeys();
        GUI_prepareRegionsForCard();
    } else {
        clearScreenRegions();
        MKP_parser().keepLineFeeds = false;
        showCard("parseError");
    }
    return ok;
}

/* A reply that is plain text is shown as a text object of that text. */
void showPlainText(const char *body)
{
    std::string object = "<VarnuIPPhoneText><Text>" + GUI_xmlText(body, false) + "</Text></VarnuIPPhoneText>";
    // parseObject clears this flag when it fails, so the old value is kept here and put back
    // whatever the outcome.
    bool keep = MKP_parser().keepLineFeeds;
    MKP_parser().keepLineFeeds = true;
    // The empty URL matches neither the messages service nor the services root, so both page marks
    // end up false.
    parseObject(object.c_str(), "");
    MKP_parser().keepLineFeeds = keep;
}

bool isRedirect(int status) { return status == 301 || status == 302 || status == 303 || status == 307; }

// The redirecting page leaves the history, so BACK does not run into the redirect again. The new
// address then travels as the url parameter of a URL event and passes through onUrl like a link
// the user chose, which records it in mode 2.
void followRedirect(HttpRequest *request)
{
    if (xs.history && history().count > 0)
        popTop();
    // The counter is raised before the comparison: with a limit of N, redirects 1 to N are
    // followed, and number N + 1 shows the error card and starts the count afresh.
    if (++xs.redirects > XSVC_REDIRECTS_MAX) {
        kyru_syslog(LOG_NOTICE, "services: too many redirects at %s\n", request->url);
        xs.redirects = 0;
        XSVC_dropParams();
        showCard("error");
        return;
    }
    if (xs.app)
        GUI_listSet(xs.app->parameters, "url", request->url);
    char phrase[KYRU_PHRASE_BUFFER_SIZE] = "";
    GUI_lookupPhraseByIndex(kRedirectPhrase, phrase);
    phrase[sizeof phrase - 1] = '\0';
    GUI_putServicePrompt(phrase); // the next page's screen clears it
    post("event=URL");
}

void showReplyWithoutObject(HttpRequest *request, const char *body)
{
    nprintf("#RC:%d URL:%s\n", request->status, request->url);
    XSVC_markPageChanged(1);
    clearServicePrompt();
    if (request->status == 0)
        return;
    if (request->status == 200) {
        // A successful reply arrives here only if showReply found no object it knows. If it was
        // announced as XML or contains a card tag, that is an error; otherwise the body is taken
        // for plain text.
        bool announcedXml = (request->contentFlags & HTTP_CONTENT_XML) != 0;
        if (strstr(body, "<card") || announcedXml)
            showCard("parseError");
        else
            showPlainText(body);
        return;
    }
    if (isRedirect(request->status)) {
        followRedirect(request);
        return;
    }
    XSVC_dropParams();
    showCard("error");
}

// Looks at each ampersand from the given position on; a single invalid escape is enough to reject
// the whole page.
bool hasBadEscape(const char *from)
{
    for (const char *p = strchr(from, '&'); p; p = strchr(p + 1, '&'))
        if (IsInvalidEscapeSeq(p))
            return true;
    return false;
}

void runFetchedExecute(const char *object, HttpRequest *request)
{
    GUI_restoreSoftkeys();
    GUI_putPromptKind4(0, "");
    int result = XSVC_runExecute(object, request, 0);
    // Result 1 keeps the application only while the body has something to show and the GUI is idle
    // for a service. Otherwise the code falls through to the release at the end.
    if (result == 1 && GUI_bodyPage()->count > 0 && GUI_isIdleForService())
        return;
    // A page it fetched is shown next: leaving now would drop it as it arrives.
    if (result == 0 && XSVC_lastExecuteFetched())
        return;
    xs.pendingOnHook = true;
    XSVC_releaseApp();
}

/* The body of a reply (or of a pushed object) on the GUI thread. */
void showReply(HttpRequest *request)
{
    // A missing buffer becomes an empty body, so the searches below need no null test.
    const char *body = request->buffer ? request->buffer : "";
    const char *object = strchr(body, '<');
    if (!isRedirect(request->status)) {
        xs.redirects = 0;
        // The messages service is dealt with before the other checks: if its page does not parse,
        // the phone turns to the CALLVM event and leaves the application instead of showing an
        // error card.
        if (urlIsMessagesService(request->url)) {
            const char *cursor = object ? object : body;
            if (MKP_parseElement(&cursor, 2, xs.app ? xs.app->parameters : nullptr) != 1) {
                SK_handleEvent("CALLVM", nullptr);
                XSVC_releaseApp();
            } else {
                addMoreKeys();
                GUI_prepareRegionsForCard();
            }
            return;
        }
        if (object && hasBadEscape(object)) {
            GUI_putPromptKind4(0, "");
            showParseError();
            return;
        }
    }
    xs.pendingOnHook = false;
    const char *text = XSVC_detectEncoding(object ? object : body, 1);
    if (request->contentFlags & HTTP_CONTENT_UTF8)
        XSVC_shared().textIsUtf8 = 1;
    if (object) {
        // A pushed object is parsed without the application's parameters and bypasses parseObject,
        // so the page marks and the service prompt of the current page stay as they are.
        if (XSVC_pushObjectKind(text) != 0) {
            XSVC_shared().executeResultCount = 0;
            const char *cursor = text;
            MKP_parseElement(&cursor, 2, nullptr);
            return;
        }
        if (startsWithNoCase(text, "<VarnuIPPhone")) {
            // The common start of the tag, "<VarnuIPPhone", is 13 characters long, so text + 13 is
            // the rest of the object's name. Execute objects carry actions and take their own
            // path; the other objects are parsed as pages.
            if (startsWithNoCase(text + 13, "Execute")) {
                runFetchedExecute(text, request);
                return;
            }
            parseObject(text, request->url);
            return;
        }
    }
    showReplyWithoutObject(request, body);
}

/* ---- the event handlers ---- */

void ensureHistory(const char *title)
{
    // The history is allocated once and kept until APP_EXIT; a later start only empties it and
    // keeps the title of the first one. If the allocation fails, the pointer stays null and
    // onAppInit releases the application.
    if (!xs.history) {
        xs.history = static_cast<XsvcPageHistory *>(calloc(1, sizeof(XsvcPageHistory)));
        if (!xs.history)
            return;
        kyru_copy(xs.history->titles[0], sizeof xs.history->titles[0], title);
    }
    xs.history->count = 0;
    xs.history->replaceTop = 0;
}

// Wraps the stored object in a request, so that it takes the same way through the GUI queue as a
// fetched page. The tag tells XSVC_handleResponse that no entry in xs.fetches belongs to it.
HttpRequest *pushedRequest()
{
    if (xs.pushedPage.empty())
        return nullptr;
    HttpRequest *r = HTTP_newDetachedRequest(xs.pushedPage.c_str(), xs.pushedPage.size());
    if (r)
        r->ownerTag = kPushedPageTag;
    return r;
}

void postPushedPage()
{
    // A result of 4 means the message was queued, and XSVC_handleResponse releases the request
    // later. With any other result nobody will receive it, so it is released here.
    if (HttpRequest *r = pushedRequest())
        if (GUI_post(GUI_MSG_SERVICE_RESPONSE, r) != 4)
            HTTP_releaseRequest(r);
}

void becomeCurrent()
{
    GUI_setCurrentApp(xs.app);
    GUI_setServicesApp(xs.app);
    GUI_setServicesRunning(true);
}

// Chooses what to show first: the menu or page named by the url parameter, else the stored pushed
// object. With none of these the application releases itself, unless a pushed page is marked as
// waiting; then it stays and waits for it.
int onAppInit(RequestList *request)
{
    getURLSettings(&SET_cache.url);
    xs.app = GUI_currentApp();
    GUI_holdAppPointer(&xs.app);
    xs.active = true;
    xs.suspended = false;
    becomeCurrent();
    // Texts for the GUI are in markup form, so the separator between two parameters is written as
    // an escaped ampersand.
    post("card=init&amp;hlogin=1");
    const char *title = param(request, "title");
    ensureHistory(title && *title ? title : kDefaultTitle);
    if (!xs.history) {
        XSVC_releaseApp();
        return 1;
    }
    const char *url = param(request, "url");
    if (url) {
        if (strcmp(url, "MENU") == 0)
            XSVC_buildServicesMenu();
        else
            XSVC_handleHref(request, url, 1);
    } else if (!xs.pushedWaiting && xs.pushedPage.empty()) {
        XSVC_releaseApp();
    } else if (!xs.pushedPage.empty()) {
        postPushedPage();
    }
    xs.pushedWaiting = false;
    return 1;
}

int onResumeXml(RequestList *);

// When a resume is already under way, this only posts RESUME_XML and leaves the state flags to
// that handler. Otherwise a url parameter starts a new history with that page, and without one the
// stored pushed object is shown.
int onAppResume(RequestList *request)
{
    xs.pushedWaiting = false;
    if (GUI_resumeUnderWay()) {
        GUI_setResumeUnderWay(false);
        post("event=RESUME_XML");
        return 1;
    }
    const char *url = param(request, "url");
    if (url && *url) {
        if (xs.history)
            xs.history->count = 0;
        XSVC_handleHref(request, url, 1);
    } else {
        postPushedPage();
    }
    xs.suspended = false;
    xs.active = true;
    becomeCurrent();
    return 1;
}

int onAppSuspend(RequestList *)
{
    XSVC_suspendPage();
    return 1;
}

/* The saved page comes back by fetching its page again (or showing the pushed object again):
 * what the user sees is the page as its server gives it now. */
int onResumeXml(RequestList *)
{
    becomeCurrent();
    xs.suspended = false;
    xs.active = true;
    xs.pushedWaiting = false;
    GUI_restoreSoftkeys();
    if (xs.history && history().count > 0) {
        std::string url = topUrl();
        // Mode 0, because this page is the top of the history already and must not be recorded
        // again.
        XSVC_handleHref(nullptr, url.c_str(), 0);
    } else {
        postPushedPage();
    }
    return 1;
}

int onAppExit(RequestList *)
{
    uint8_t zero = 0;
    setGGuiVarVal(KYRU_VAL_BYTE, kGuiFlagOffset, &zero);
    XSVC_freeObjectDownloads();
    XSVC_shared().titleIconKind = 0;
    stopStreams();
    clearServicePrompt();
    XSVC_clearPage();
    free(xs.history);
    // Null tells the other functions that there is no history, and lets the next APP_INIT allocate
    // a new one with its own title.
    xs.history = nullptr;
    releaseAllFetches();
    xs.active = false;
    xs.suspended = false;
    xs.app = nullptr;
    GUI_setServicesRunning(false);
    // Without this the next start would find the old object and show it.
    xs.pushedPage.clear();
    HTTP_clearCookies();
    xs.pushedWaiting = false;
    xs.stateWord = 0;
    xs.menuShown = false;
    return 1;
}

// Runs the action XSVC_handleResponse stored with the card timer, which opens the page's URL
// again. An empty action does nothing.
int onUpdate(RequestList *)
{
    CardTimer *timer = GUI_cardTimer();
    if (timer && !STR_isEmpty(&timer->action))
        post(STR_text(&timer->action));
    return 1;
}

bool servicesMenuOffered()
{
    ServicesSettings services{};
    if (!getServicesSettings(&services))
        return false;
    return services.provisioning == 0 && services.numServices > 0;
}

// Tries three ways in turn: an earlier page, the Services menu, and the end of the application.
int onBack(RequestList *)
{
    if (!xs.history) {
        XSVC_releaseApp();
        return 1;
    }
    XsvcPageHistory &h = history();
    if (h.count >= 2 || (h.count == 1 && XSVC_shared().titleIconKind == kTitleIconInfo)) {
        // With the information icon nothing is popped, because the page to return to is still the
        // top of the history.
        if (XSVC_shared().titleIconKind != kTitleIconInfo) {
            popTop();
            // Expired pages are passed over, but the first page stays even when it has expired. An
            // expiry of 0 means none was set. With A, B, C and D recorded and C expired, BACK on D
            // removes D and C and fetches B.
            while (h.count > 1 && h.expiry[h.count - 1] != 0 && GUI_now() >= h.expiry[h.count - 1])
                popTop();
        }
        XSVC_shared().titleIconKind = XSVC_shared().previousTitleIconKind;
        XSVC_dropParams();
        std::string url = topUrl();
        XSVC_handleHref(nullptr, url.c_str(), 0);
        return 1;
    }
    if (h.count > 0 && !xs.menuShown && XSVC_shared().titleIconKind != kTitleIconHelp && MED_isCallIdle() &&
        servicesMenuOffered()) {
        // The count is exactly 1 here, so this empties the history and the menu starts with no
        // page beneath it.
        popTop();
        XSVC_buildServicesMenu();
        return 1;
    }
    XSVC_releaseApp();
    return 1;
}

int onCancel(RequestList *)
{
    stopStreams();
    giveUpFetches();
    // With an earlier page left, only the entry of the cancelled page goes, and the soft keys
    // saved by XSVC_handleHref come back. With a single page there is nothing to return to, and
    // the application ends.
    if (xs.history && history().count > 1) {
        popTop();
        GUI_putPromptKind4(0, "");
        GUI_restoreSoftkeys();
        GUI_putPhrasePrompt(kCancelledPhrase);
        return 1;
    }
    XSVC_releaseApp();
    return 1;
}

int onUrl(RequestList *request)
{
    const char *url = param(request, "url");
    if (!url || !*url)
        return 1;
    if (strncmp(url, "MENU", 4) == 0) {
        XSVC_buildServicesMenu();
        return 1;
    }
    xs.menuShown = false;
    if (HTTP_isConnecting() || fetchInProgress())
        return 1; // a page is under way: this one is ignored
    XSVC_handleHref(request, url, 2);
    return 1;
}

int onConnectFail(RequestList *)
{
    // A suspended application must not put its error card over what the user is doing now.
    if (xs.active) {
        clearServicePrompt();
        showCard("httpfail");
    }
    return 1;
}

int onDisplayEmpty(RequestList *)
{
    if (xs.active)
        showCard("empty");
    return 1;
}

int onDoDial(RequestList *request)
{
    const char *call = param(request, "call");
    if (!call)
        return 1;
    // Only digits, star, hash and plus are left, so the number can go into the texts below without
    // escaping.
    std::string number = XSVC_dialDigits(call);
    const char *reason = param(request, "reason");
    // "save" keeps name and number for XSVC_storedEntryName and XSVC_storedEntryNumber and leaves
    // the application. No reason, "dial" or "offhook" dials at once, and any other reason opens
    // the edit card.
    if (is(reason, "save")) {
        const char *name = param(request, "name");
        kyru_copy(xs.storedName, sizeof xs.storedName, name ? name : "");
        kyru_copy(xs.storedNumber, sizeof xs.storedNumber, number.c_str());
        XSVC_releaseApp();
        return 1;
    }
    if (!reason || is(reason, "dial") || is(reason, "offhook")) {
        if (!number.empty())
            postUnowned("href=basic&amp;event=DO_DIAL&amp;dial=" + number);
        return 1;
    }
    post(("card=editdial&amp;phone=" + number).c_str());
    return 1;
}

int onDoCallVm(RequestList *)
{
    XSVC_releaseApp();
    SK_handleEvent("CALLVM", nullptr);
    return 1;
}

int onAppReleaseAll(RequestList *)
{
    XSVC_clearPage();
    HTTP_closeAll();
    giveUpFetches();
    // From here on a reply already queued is released by XSVC_handleResponse instead of being
    // shown.
    xs.active = false;
    post("event=APP_RELEASE");
    stopStreams();
    return 1;
}

int onKeyOffhook(RequestList *)
{
    uint8_t flag = 0;
    getGGuiVarVal(KYRU_VAL_BYTE, kGuiFlagOffset, &flag);
    if (flag && MED_isCallIdle())
        return 1;
    // During a connected call the page is only suspended, so that it can be resumed later;
    // otherwise the application ends. The key itself is passed on afterwards in both cases.
    if (getCurrentCallState() == kCallStateConnected) {
        XSVC_suspendPage();
        if (GUI_homeApp())
            GUI_postText(GUI_homeApp(), "event=APP_RESUME");
    } else {
        XSVC_releaseApp();
    }
    SK_handleEvent("KEY_OFFHOOK", nullptr);
    return 1;
}

AppRecord *currentApp() { return GUI_currentApp(); }

int onUnlockConfirm(RequestList *)
{
    if (AppRecord *app = currentApp())
        GUI_postText(app, "card=keyunlockconfirm");
    xs.keypadCancelState = 2;
    return 1;
}

void stopCardTimer()
{
    // Zero is also what XSVC_handleResponse stores for a page without a refresh.
    if (CardTimer *timer = GUI_cardTimer())
        timer->secondsLeft = 0;
}

// Restoring the prompt also drops the saved mark, so XSVC_keypadLockedDuringPage answers 0 from
// here on.
int onKeypadConfirm(RequestList *)
{
    GUI_lockKeypad(0);
    GUI_restoreSoftkeys();
    XSVC_restorePrompt();
    xs.keypadCancelState = 0;
    stopCardTimer();
    return 1;
}

int onKeypadCancel(RequestList *)
{
    xs.keypadCancelState = 0;
    stopCardTimer();
    if (AppRecord *app = currentApp())
        GUI_postText(app, "card=keyunlock");
    return 1;
}

#if KYRU_MODEL_HAS_BLUETOOTH
/* The audio-path card replaced the page: the page comes back shown as information. */
void resumeAsInformation()
{
    int kind = XSVC_shared().titleIconKind;
    XSVC_shared().titleIconKind = kTitleIconInfo;
    onResumeXml(nullptr);
    XSVC_shared().titleIconKind = kind;
}

int onSelectAp(RequestList *request)
{
    const char *ap = param(request, "ap");
    // A request without the parameter selects path 0.
    AP_applySelectedPath(ap ? atoi(ap) : 0);
    resumeAsInformation();
    return 1;
}

int onCancelAp(RequestList *)
{
    resumeAsInformation();
    return 1;
}

int onUpdateAp(RequestList *)
{
    AP_showSelectAudioPath();
    return 1;
}
#endif

struct XsvcEventEntry {
    const char *name;
    int (*handler)(RequestList *request);
};

// Searched from the top by exact name until the null name, so a new event must stand before that
// last entry. The handler's return value becomes the listener's answer.
const XsvcEventEntry kEvents[] = {
    {"APP_INIT", onAppInit},
    {"APP_RESUME", onAppResume},
    {"RESUME_XML", onResumeXml},
    {"APP_SUSPEND", onAppSuspend},
    {"APP_EXIT", onAppExit},
    {"UPDATE", onUpdate},
    {"BACK", onBack},
    {"CANCEL", onCancel},
    {"URL", onUrl},
    {"CONNECTFAIL", onConnectFail},
    {"DISPLAYEMPTY", onDisplayEmpty},
    {"DO_DIAL", onDoDial},
    {"DO_CALLVM", onDoCallVm},
    {"APP_RELEASE_ALL", onAppReleaseAll},
    {"KEY_OFFHOOK", onKeyOffhook},
    {"UNLOCK_CONFIRM", onUnlockConfirm},
    {"KEYPAD_CONFIRM", onKeypadConfirm},
    {"KEYPAD_CANCEL", onKeypadCancel},
#if KYRU_MODEL_HAS_BLUETOOTH
    {"SELECT_AP", onSelectAp},
    {"CANCEL_AP", onCancelAp},
    {"UPDATE_AP", onUpdateAp},
#endif
    {nullptr, nullptr},
};

/* The Services menu's entries: type 1 (a program) and type 0 (a URL). */
bool offeredEntry(const ServiceEntry &entry) { return entry.type == 1 || entry.type == 0; }

// A settings field may fill its whole room without a terminator, so the length is bounded by the
// size of the field.
std::string fieldText(const char *field, size_t size) { return std::string(field, strnlen(field, size)); }

} // namespace

/* ---- public ---- */

void XSVC_registerApp()
{
    GUI_registerAppName(kAppName);
    GUI_addRequestListener(XSVC_requestListener);
}

// Answers 0 for another href, a missing event or an event that is not in the table. KEY_HEADHOOK
// is only passed on, so it needs no handler and touches no page state.
int XSVC_requestListener(RequestList *request)
{
    if (!is(param(request, "href"), kAppName))
        return 0;
    const char *event = param(request, "event");
    if (!event)
        return 0;
    if (strcmp(event, "KEY_HEADHOOK") == 0) {
        SK_handleEvent("KEY_HEADHOOK", nullptr);
        return 1;
    }
    for (const XsvcEventEntry *e = kEvents; e->name; e++)
        if (strcmp(e->name, event) == 0)
            return e->handler(request);
    return 0;
}

// Builds the address to fetch: semicolons in the query become ampersands, then the parameters are
// appended. With "p?a=1;b=2" and the parameters b=2 and c=3 the result is "p?a=1&b=2&c=3". Empty
// values are skipped, as are href, url and event, which steer the application and are not meant
// for the server.
std::string XSVC_pageUrl(const char *uri, RequestList *parameters, size_t room)
{
    std::string url = uri ? uri : "";
    size_t query = url.find('?');
    if (query != std::string::npos)
        std::replace(url.begin() + long(query), url.end(), ';', '&');
    RequestListIter *it = parameters ? GUI_listIterBegin(parameters) : nullptr;
    for (; it && !GUI_listIterAtEnd(it); GUI_listIterNext(it)) {
        const char *name = static_cast<const char *>(GUI_listIterKey(it));
        const char *value = static_cast<const char *>(GUI_listIterValue(it));
        if (!name || !value || !*value || is(name, "href") || is(name, "url") || is(name, "event"))
            continue;
        std::string pair = std::string(name) + "=" + value;
        // A pair the URL has already (as a whole parameter) is not added again.
        size_t at = url.find(pair);
        bool present = false;
        // A hit counts only between separators. "a=1" inside "ba=1" or "a=12" is passed over, and
        // the search goes on one character further.
        while (at != std::string::npos && !present) {
            char before = at > 0 ? url[at - 1] : '\0';
            char after = at + pair.size() < url.size() ? url[at + pair.size()] : '\0';
            present = (before == '?' || before == '&') && (after == '\0' || after == '&');
            at = url.find(pair, at + 1);
        }
        if (present)
            continue;
        url += url.find('?') == std::string::npos ? '?' : '&';
        url += pair;
    }
    if (it)
        GUI_listIterEnd(it);
    // The room includes the terminator: 10 leaves 9 characters. A room of 0 means no limit.
    if (room > 0 && url.size() > room - 1)
        url.resize(room - 1);
    return url;
}

// Drops everything a user may write between digits: "(555) 01-23" becomes "5550123". Null gives an
// empty string.
std::string XSVC_dialDigits(const char *number)
{
    std::string out;
    for (const char *p = number ? number : ""; *p; p++)
        if ((*p >= '0' && *p <= '9') || *p == '*' || *p == '#' || *p == '+')
            out += *p;
    return out;
}

// Replaces the first mark only. Escaping runs after the replacement, so an ampersand in the device
// name is covered too. Ask for it when the result goes into markup, as the Services menu does, and
// not for a plain URL; a second escaping would alter the text again.
std::string XSVC_substituteDeviceName(const char *url, int escape)
{
    std::string text = url ? url : "";
    static const std::string kMark = "#DEVICENAME#";
    size_t at = text.find(kMark);
    if (at != std::string::npos)
        text.replace(at, kMark.size(), GUI_getDeviceName());
    if (!escape)
        return text;
    std::string out;
    for (char c : text)
        out += c == '&' ? std::string("&amp;") : std::string(1, c);
    return out;
}

// Only the distance between the server's two times counts, so its clock need not agree with the
// phone's: now 1000, date 5000 and expires 5060 give 1060. The sum is made in 64 bits, because the
// difference of two 32-bit times can overflow, and is then limited to 1 up to INT32_MAX.
int32_t XSVC_pageExpiry(int64_t now, int32_t date, int32_t expires)
{
    int64_t at = now + (int64_t(expires) - int64_t(date));
    if (at > INT32_MAX)
        return INT32_MAX;
    if (at < 1)
        return 1; // already expired, but not "no expiry"
    return int32_t(at);
}

const XsvcPageHistory *XSVC_history() { return xs.history; }

// Tries the stream prefixes first, then the internal URIs, and treats only the rest as pages. A
// stream URI therefore touches neither the history nor a fetch in progress. What is not plain http
// after that is logged and ignored.
void XSVC_handleHref(RequestList *parameters, const char *uri, int mode)
{
    if (!uri)
        return;
    static const struct {
        const char *prefix;
        const char *stop;
        const char *start;
    } kStreams[] = {
        {"RTPRx:", "href=basic&amp;event=STOP_RX", "href=basic&amp;event=DO_RTPRX&amp;url="},
        {"RTPMRx:", "href=basic&amp;event=STOP_RX", "href=basic&amp;event=DO_RTPRX&amp;url="},
        {"RTPTx:", "href=basic&amp;event=STOP_TX", "href=basic&amp;event=DO_RTPTX&amp;url="},
        {"RTPMTx:", "href=basic&amp;event=STOP_TX", "href=basic&amp;event=DO_RTPTX&amp;url="},
    };
    for (const auto &s : kStreams) {
        if (!startsWithNoCase(uri, s.prefix))
            continue;
        const char *rest = uri + strlen(s.prefix);
        while (*rest == '/')
            rest++;
        if (startsWithNoCase(rest, "Stop"))
            postUnowned(s.stop);
        else
            postUnowned(s.start + GUI_escapeValue(rest));
        return;
    }
    if (XSVC_handleInternalUri(uri, 0) != 0)
        return;
    if (strncmp(uri, "http://", 7) != 0) {
        nprintf("CAN'T HANDLE href=%s\n", uri);
        return;
    }
    // Earlier pages are given up only here, once it is certain that the URI leads to a new page.
    giveUpFetches();
    std::string url = XSVC_pageUrl(uri, parameters, XSVC_PAGE_BUFFER_BYTES);
    recordHistory(uri, url.c_str(), mode);
    // onCancel and onResumeXml bring these keys back, so they are saved before the cancel keys
    // replace them.
    GUI_saveSoftkeys();
    post("card=keyscancel");
    // Every page has a buffer of its own, one byte longer than the room so that the body can be
    // terminated; the client frees it with the request.
    char *buffer = static_cast<char *>(calloc(1, XSVC_PAGE_BUFFER_BYTES));
    if (!buffer)
        return;
    kyru_copy(buffer, XSVC_PAGE_BUFFER_BYTES, url.c_str());
    HttpRequest *request = OpenURL(buffer, buffer, XSVC_PAGE_BUFFER_BYTES - 1, XSVC_onPageLoaded, 0);
    if (!request) {
        // Until HTTP_giveBuffer the buffer belongs to this function, and without a request nobody
        // else would free it.
        free(buffer);
        return;
    }
    HTTP_giveBuffer(request, buffer);
    request->ownerTag = 0;
    // A request that did not enter the queue gets no completion, so it is released at once and not
    // added to xs.fetches.
    if (HTTP_neverQueued(request)) {
        HTTP_releaseRequest(request);
        post("card=error");
        return;
    }
    // The completion may have run already, but it only posts to the GUI thread, which is still
    // busy here. The entry is therefore in place before XSVC_handleResponse looks for it.
    xs.fetches.push_back({request, false});
}

void XSVC_onPageLoaded(HttpRequest *request)
{
    if (!request || !HTTP_takeDelivery(request))
        return; // given up meanwhile, and now freed
    // The count is checked against the buffer's size, so the terminator falls inside it. showReply
    // searches the body as a string and depends on it.
    if (request->buffer && request->received >= 0 && request->received < XSVC_PAGE_BUFFER_BYTES)
        request->buffer[request->received] = '\0';
    // Everything else happens on the GUI thread; when the post fails, the request stays with the
    // application, which releases it when it gives the page up.
    GUI_post(GUI_MSG_SERVICE_RESPONSE, request);
}

// Takes over the request and releases it on every path, whether it is shown or not. The entry in
// xs.fetches decides whether the page is still wanted.
void XSVC_handleResponse(HttpRequest *request)
{
    if (!request)
        return;
    if (request->ownerTag == kPushedPageTag) {
        if (xs.active)
            showReply(request);
        HTTP_releaseRequest(request);
        return;
    }
    PageFetch *fetch = findFetch(request);
    if (!fetch || fetch->givenUp || !xs.active || request->state == HTTP_STATE_CLOSED) {
        if (fetch)
            endFetch(request);
        else
            HTTP_releaseRequest(request);
        return;
    }
    // What the completion left for the GUI thread: the card timer, the history's flags.
    CardTimer *timer = GUI_cardTimer();
    if (timer) {
        timer->owner = GUI_appRef(xs.app);
        timer->secondsLeft = uint16_t(request->refreshSeconds > 0 ? request->refreshSeconds : 0);
        if (request->url[0])
            XSVC_setUrlEvent(&timer->action, request->url);
        else
            STR_set(&timer->action, "");
    }
    if (xs.history) {
        XsvcPageHistory &h = history();
        // A page that has expired or refreshes itself is to be replaced by the next one, so
        // repeated refreshes do not pile up in the history.
        if (request->expired && h.count > 0)
            h.replaceTop = 1;
        else
            h.replaceTop = request->refreshSeconds != 0 ? 1 : 0;
        // A time of 0 or INT32_MAX is not a usable date, and the page then gets no expiry.
        bool dated = request->date != INT32_MAX && request->expires != INT32_MAX && request->date && request->expires;
        // The URL must still be the top entry; otherwise the expiry would be given to another
        // page.
        if (h.count > 0 && !request->expired && dated && strcmp(request->url, h.urls[h.count - 1]) == 0)
            h.expiry[h.count - 1] = XSVC_pageExpiry(GUI_now(), request->date, request->expires);
    }
    showReply(request);
    // Only now, because showReply reads the text directly from the request's buffer.
    endFetch(request);
}

// Only posts the release and stops the streams; the state is taken down later by onAppExit, so a
// caller can still use it on return. Without an application there is nothing to do.
void XSVC_releaseApp()
{
    if (!xs.app && !GUI_servicesApp())
        return;
    GUI_postRequest(nullptr, "href=kvxml&amp;event=APP_RELEASE", nullptr, nullptr, nullptr);
    MED_stopRtpStreams(0);
}

void XSVC_resetState()
{
    xs.stateWord = 0;
    xs.savedPrompt.clear();
    xs.keypadPromptSaved = false;
    XSVC_clearStoredSoftKeys();
    xs.pushedWaiting = false;
}

void XSVC_resetPageState()
{
    if (xs.history)
        xs.history->replaceTop = 0;
    xs.menuShown = false;
}

void XSVC_suspendPage()
{
    // A second suspend must not save the soft keys again, as those on screen may by then belong to
    // something else.
    if (xs.suspended)
        return;
    xs.suspended = true;
    xs.active = false;
    GUI_saveSoftkeys();
    XSVC_clearStoredSoftKeys();
}

void XSVC_buildServicesMenu()
{
    ServicesSettings services{};
    getServicesSettings(&services);
    std::string menu = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><VarnuIPPhoneMenu><Title>__Services;</Title>"
                       "<Prompt>__Select Service...;</Prompt>";
    const std::string end = "</VarnuIPPhoneMenu>";
    // The count comes from the settings, so it is held between 0 and the size of the array before
    // it is used as a bound.
    int count = std::min<int>(std::max<int>(services.numServices, 0), KYRU_MAX_SERVICES);
    for (int i = 0; i < count; i++) {
        const ServiceEntry &e = services.service[i];
        if (!offeredEntry(e))
            continue;
        std::string name = GUI_xmlText(XSVC_serviceEntryName(&e), false);
        std::string target = e.type == 1 ? "JAVA:" + GUI_xmlText(fieldText(e.name, sizeof e.name).c_str(), false)
                                         : XSVC_substituteDeviceName(fieldText(e.url, sizeof e.url).c_str(), 1);
        std::string item = "<MenuItem><Name>" + name + "</Name><URL>" + target + "</URL></MenuItem>";
        // The closing tag is included in the sum, so the menu stays complete however early the
        // loop stops.
        if (menu.size() + item.size() + end.size() >= XSVC_MENU_TEXT_BYTES)
            break; // the menu's text has a fixed room; entries beyond it are left out
        menu += item;
    }
    menu += end;
    XSVC_handlePushedXml(menu.c_str(), 0);
    xs.menuShown = true;
}

const char *XSVC_serviceEntryName(const ServiceEntry *entry)
{
    if (!entry)
        return "";
    // The buffer is shared by all calls: copy the name before asking for the next one, and call
    // from one thread only. It has one byte more than the display name for the terminator.
    static char name[sizeof entry->displayName + 1];
    // An entry without a display name is shown under its plain name.
    if (entry->displayName[0])
        kyru_field_get(name, sizeof name, entry->displayName, sizeof entry->displayName);
    else
        kyru_field_get(name, sizeof name, entry->name, sizeof entry->name);
    return name;
}

void XSVC_savePrompt()
{
    xs.savedPrompt = STR_text(&GUI_bodyPage()->prompt);
    xs.keypadPromptSaved = true;
}

// Belongs after XSVC_savePrompt; with nothing saved it empties the prompt.
void XSVC_restorePrompt()
{
    STR_set(&GUI_bodyPage()->prompt, xs.savedPrompt.c_str());
    xs.savedPrompt.clear();
    xs.keypadPromptSaved = false;
    GUI_invalidateRegion(REGION_BODY);
}

void XSVC_markPageChanged(int value)
{
    CardPage *page = GUI_bodyPage();
    page->cardHash = uint32_t(value);
}

void XSVC_dropParams()
{
    if (!xs.app || !xs.app->parameters)
        return;
    // The names are collected first and removed after the loop, because removing entries while
    // walking the list could upset the iterator. href and event stay, as they address the request
    // and are not page parameters.
    std::vector<std::string> names;
    RequestListIter *it = GUI_listIterBegin(xs.app->parameters);
    for (; it && !GUI_listIterAtEnd(it); GUI_listIterNext(it)) {
        const char *name = static_cast<const char *>(GUI_listIterKey(it));
        if (name && !is(name, "href") && !is(name, "event"))
            names.emplace_back(name);
    }
    if (it)
        GUI_listIterEnd(it);
    for (const std::string &n : names)
        GUI_listRemove(xs.app->parameters, n.c_str());
}

int XSVC_pageWaitsResume() { return xs.suspended && xs.app ? 1 : 0; }
int XSVC_keypadLockedDuringPage() { return xs.keypadPromptSaved ? 1 : 0; }
int XSVC_stateFlag() { return xs.stateWord; }
int XSVC_isLoading() { return fetchInProgress() ? 1 : 0; }
const char *XSVC_queryParamSeparator() { return "?"; }
void XSVC_setMessagesUrl(const char *urlWithoutScheme) { xs.messagesUrl = urlWithoutScheme ? urlWithoutScheme : ""; }
const char *XSVC_storedEntryName() { return xs.storedName; }
const char *XSVC_storedEntryNumber() { return xs.storedNumber; }

/* ---- what the objects ask ---- */

void XSVC_clearStoredSoftKeys()
{
    xs.storedSoftKeys[0].clear();
    xs.storedSoftKeys[1].clear();
}

bool XSVC_storedSoftKeysEmpty() { return xs.storedSoftKeys[0].empty() && xs.storedSoftKeys[1].empty(); }

int XSVC_pageHistoryDepth() { return xs.history ? xs.history->count : 0; }
const char *XSVC_firstHistoryTitle() { return xs.history ? xs.history->titles[0] : ""; }
int XSVC_isVoicemailPage() { return xs.voicemailMark ? 1 : 0; }
int XSVC_isFirstServicesPage() { return xs.servicesRootMark ? 1 : 0; }

int XSVC_serviceMenuEntry(int index, char *label, int labelSize, char *target, int targetSize, int *program)
{
    if (label && labelSize > 0)
        label[0] = '\0';
    if (target && targetSize > 0)
        target[0] = '\0';
    if (program)
        *program = 0;
    ServicesSettings services{};
    if (index < 0 || !getServicesSettings(&services) || services.provisioning != 0)
        return 0;
    int count = std::min<int>(std::max<int>(services.numServices, 0), KYRU_MAX_SERVICES);
    int seen = 0;
    for (int i = 0; i < count; i++) {
        const ServiceEntry &e = services.service[i];
        if (!offeredEntry(e))
            continue;
        // The index counts offered entries only. With types 0, 5 and 1, index 1 is the third
        // entry: the first raises seen to 1, type 5 is not counted, and the third matches.
        if (seen++ != index)
            continue;
        kyru_copy(label, size_t(labelSize), XSVC_serviceEntryName(&e));
        if (e.type == 1) {
            kyru_copy(target, size_t(targetSize), fieldText(e.name, sizeof e.name).c_str());
            *program = 1;
        } else {
            kyru_copy(target, size_t(targetSize), XSVC_substituteDeviceName(fieldText(e.url, sizeof e.url).c_str(), 0).c_str());
        }
        return 1;
    }
    return 0;
}

/* The pushed page the application shows at its start or resume. */
void XSVC_storePushedPage(const char *text, bool waiting)
{
    xs.pushedPage = text ? text : "";
    // Cut to the room a fetched page has, with one byte left for the terminator.
    if (xs.pushedPage.size() > XSVC_PAGE_BUFFER_BYTES - 1)
        xs.pushedPage.resize(XSVC_PAGE_BUFFER_BYTES - 1);
    // A false argument leaves an earlier mark standing; it is cleared when the application starts,
    // resumes, exits or is reset.
    if (waiting)
        xs.pushedWaiting = true;
}

void XSVC_showPushedPage() { postPushedPage(); }

int XSVC_appActive() { return xs.active ? 1 : 0; }
bool XSVC_pushedPageWaiting() { return xs.pushedWaiting; }
// Makes the next page recorded in mode 2 take the place of the top entry instead of being added
// above it.
void XSVC_setReplaceTop()
{
    if (xs.history)
        xs.history->replaceTop = 1;
}
