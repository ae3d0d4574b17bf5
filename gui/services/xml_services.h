/*
 * The phone-service browser "kvxml": the card engine's application that fetches service pages,
 * shows each reply as its object's screen, keeps the history of pages for Back, follows redirects
 * and Refresh, builds the Services menu and keeps its page across a call or the audio-path card.
 *
 * Everything here runs on the GUI thread but XSVC_onPageLoaded, the HTTP client's completion,
 * which only hands the finished request to the GUI thread.
 */
#pragma once
#include <cstdint>
#include <string>

#include "gui/base/reqlist.h"
#include "gui/services/http.h"

struct ServiceEntry;

enum {
    XSVC_HISTORY_PAGES = 16,
    XSVC_HISTORY_TITLE_BYTES = 96,
    XSVC_HISTORY_URL_BYTES = 320,
    XSVC_PAGE_BUFFER_BYTES = 40960,
    XSVC_MENU_TEXT_BYTES = 11560,
    XSVC_STORED_ENTRY_MAX = 63,
    XSVC_REDIRECTS_MAX = 5, /* a chain of redirects longer than this ends on the error card */
};

/* The history of pages for Back (the first title is the application's; later ones stay empty). */
struct XsvcPageHistory {
    char titles[XSVC_HISTORY_PAGES][XSVC_HISTORY_TITLE_BYTES];
    char urls[XSVC_HISTORY_PAGES][XSVC_HISTORY_URL_BYTES];
    uint8_t count;
    uint8_t replaceTop; /* the next page replaces the top entry */
    int32_t expiry[XSVC_HISTORY_PAGES]; /* seconds since 1970; 0 for none */
};

/* Registers the listener and the application's name with the card engine (engine start). */
void XSVC_registerApp();
int XSVC_requestListener(RequestList *request);
/* Opens a URI: history mode 0 leaves the history, 1 pushes, 2 pushes unless it is the top page. */
void XSVC_handleHref(RequestList *parameters, const char *uri, int mode);
/* The HTTP client's completion of page requests, and the GUI thread's code-47 handler. */
void XSVC_onPageLoaded(HttpRequest *request);
void XSVC_handleResponse(HttpRequest *request);
void XSVC_releaseApp();
void XSVC_resetState();
void XSVC_resetPageState();
/* The page is saved while a call or the audio-path card takes the screen (XSVC_onAppSuspend is
 * the audio-path module's call of it). */
void XSVC_suspendPage();
void XSVC_onAppSuspend();
void XSVC_buildServicesMenu();
const char *XSVC_serviceEntryName(const ServiceEntry *entry);
void XSVC_savePrompt();
void XSVC_restorePrompt();
void XSVC_markPageChanged(int value);
void XSVC_dropParams();

int XSVC_pageWaitsResume();
int XSVC_pageActive();
int XSVC_keypadLockedDuringPage();
int XSVC_stateFlag();
int XSVC_isLoading();
const char *XSVC_queryParamSeparator();
/* The messages-service URL without its scheme, recorded when the messages service is opened. */
void XSVC_setMessagesUrl(const char *urlWithoutScheme);
/* The directory entry stored by a directory's Store key (name and number). */
const char *XSVC_storedEntryName();
const char *XSVC_storedEntryNumber();

/* The pushed page: stored for the application's start (waiting: the application is being started
 * for it), shown now, and whether the application's page is on screen. */
void XSVC_storePushedPage(const char *text, bool waiting);
void XSVC_showPushedPage();
int XSVC_appActive();
/* A pushed page waits for the application's start. */
bool XSVC_pushedPageWaiting();
/* The next page replaces the top history entry. */
void XSVC_setReplaceTop();
/* Both soft-key texts the application stores are empty. */
bool XSVC_storedSoftKeysEmpty();

/* ---- pure steps, shared with the tests ---- */
/* The page URL of a URI and the request's parameters (';' in the query becomes '&'; the other
 * parameters are appended once; href, url and event are not). Cut at room - 1 bytes. */
std::string XSVC_pageUrl(const char *uri, RequestList *parameters, size_t room);
/* A dial string reduced to digits, '*', '#' and '+'. */
std::string XSVC_dialDigits(const char *number);
/* The first "#DEVICENAME#" replaced by the device name; with escape every '&' becomes "&amp;". */
std::string XSVC_substituteDeviceName(const char *url, int escape);
/* The expiry of a page fetched at now with the server's Date and Expires (64-bit, clamped). */
int32_t XSVC_pageExpiry(int64_t now, int32_t date, int32_t expires);
/* The history (null before the first start; tests). */
const XsvcPageHistory *XSVC_history();
