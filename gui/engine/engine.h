/*
 * The card engine's spine: request strings and the lists they become, the dispatcher of the GUI
 * queue's engine codes, the request and message listener chains, the redraw marking, the card-text
 * loader, the engine start, and the application manager that owns the applications. Everything
 * here but GUI_postRequest, GUI_invalidateRegion and GUI_requestHome runs on the GUI thread.
 */
#pragma once
#include <cstdint>

#include "gui/engine/card_page.h"
#include "gui/base/reqlist.h"
#include "gui/engine/screen_region.h"
#include "gui/base/strutil.h"

/* An application of the card engine. */
struct AppRecord {
    DynString name;
    RequestList *parameters; /* persistent; merged into every request posted for it */
    RequestList *pending;    /* HTTP requests it owns */
    uint32_t ref;            /* its handle, once something holds it (GUI_appRef) */
};

/*
 * What a card, a key binding, a soft key or the card timer keeps of the application it posts for:
 * a handle of the process's handle table that the application's release invalidates. Those
 * holders outlive their application (a key releases it while its card is still up and its timer
 * runs), and a handle then finds it gone where a pointer would reach freed memory.
 */
typedef uint32_t AppRef;
enum : AppRef { APP_REF_NONE = 0 };
/* The handle of an application (registered on first use); APP_REF_NONE for none. */
AppRef GUI_appRef(AppRecord *app);
/* The application behind a handle; null for none and for one that was released. */
AppRecord *GUI_appOf(AppRef ref);
/* GUI_postRequest for the holder's application. When that application was released meanwhile,
 * nothing is posted (logged) and 0 is returned; APP_REF_NONE posts with no application. */
int GUI_postForOwner(AppRef owner, const char *text, const char *name, const char *value, RequestList *extra);
/* An application module's own pointer to its record: the release of that application sets it to
 * null, so that the module never posts for a freed record. Registered once per address. */
void GUI_holdAppPointer(AppRecord **slot);

/* A request listener: nonzero when it took the request. */
typedef int (*GuiRequestListener)(RequestList *request);
/* A message listener: called with (user data, code, word); nonzero when it took the message. */
typedef int (*GuiMessageCallback)(void *userData, int code, uintptr_t word);

struct GuiMessageListener {
    GuiMessageListener *next;
    GuiMessageCallback callback;
    void *userData;
};
static_assert(sizeof(GuiMessageListener) <= GUI_POOL_RECORD_SIZE);

enum { GUI_KEY_SLOTS = 28, GUI_REGION_COUNT = 5, GUI_PARSE_BUFFER_SIZE = 8705, GUI_REPEAT_TEXT_SIZE = 328 };

/* ---- the engine's state as the layers above see it ---- */

/* The application in front: requests posted without one go to it. Null for none. */
AppRecord *GUI_currentApp();
void GUI_setCurrentApp(AppRecord *app);
/* What a held key repeats (GUI_setRepeatAction); "" for nothing. */
const char *GUI_repeatAction();
/* URL requests carry every parameter of their application, not only href and an http url. */
void GUI_setPassAllParams(bool all);

/* The applications by their part: each module names its own record when it starts, and the
 * release of an application forgets it. */
AppRecord *GUI_homeApp();
void GUI_setHomeApp(AppRecord *app);
/* The home application exists and is the current one. */
bool GUI_isHomeInFront();
AppRecord *GUI_servicesApp();
void GUI_setServicesApp(AppRecord *app);
/* The XML services run a page (they own the screen and the keys). */
bool GUI_servicesRunning();
void GUI_setServicesRunning(bool running);
AppRecord *GUI_settingsApp();
void GUI_setSettingsApp(AppRecord *app);
AppRecord *GUI_callLogApp();
void GUI_setCallLogApp(AppRecord *app);
/* The XML services are being resumed: nothing else takes the screen meanwhile. */
bool GUI_resumeUnderWay();
void GUI_setResumeUnderWay(bool underWay);
/* The services' page was asked for by the push-to-talk URL. */
bool GUI_servicePttPage();
/* The service URL asked for last. */
const char *GUI_lastServiceUrl();
void GUI_setLastServiceUrl(const char *url);
/* Forgets the applications by their part (tests). */
void GUI_resetAppRolesForTest();

/* ---- requests ---- */
int GUI_postRequest(AppRecord *app, const char *text, const char *name, const char *value, RequestList *extra);
/* Posts text for app with nothing else (the common case). */
int GUI_postText(AppRecord *app, const char *text);
void GUI_dispatchRequest(RequestList *request);
int GUI_dispatchMessage(int code, uintptr_t word);
void GUI_addRequestListener(GuiRequestListener listener);
void GUI_removeRequestListener(GuiRequestListener listener);
int GUI_offerToListeners(RequestList *request);
GuiMessageListener *GUI_addMessageListener(GuiMessageCallback callback, void *userData);
int GUI_keySlotByName(const char *text);
int GUI_keySlotOfKey(int key);
void GUI_keyToRequest(int key);
void GUI_requestHome();
void GUI_invalidateRegion(int n);
void GUI_repaintRegions();
void GUI_prepareRegionsForCard();
void GUI_showCardText(const char *text, RequestList *entities);
void GUI_initEngine();
void GUI_startApps();
void GUI_startTickTasks();
void GUI_requestTick(int code);
void GUI_cancelTick(int code);
/* Puts the engine back to its state before GUI_initEngine (tests). */
void GUI_resetEngineForTest();

/* ---- application manager ---- */
struct HttpRequest;
int GUI_appManager(RequestList *request);
AppRecord *GUI_findApp(const char *name);
void GUI_switchApp(const char *name, RequestList *request);
void GUI_transferApp(const char *name, const char *action);
void GUI_exitApp(AppRecord *app);
void GUI_detachApp(AppRecord *app);
void GUI_loadRemoteDeck(RequestList *request, const char *url, const char *card);
void GUI_loadTftpDeck(RequestList *request, const char *url, const char *card);
void GUI_onRemoteDeckLoaded(HttpRequest *request);
void GUI_onDeckPage(HttpRequest *request);
int GUI_ethernetListener(RequestList *request);
/* Frees an application record with its lists and name. */
void GUI_freeApp(void *record);
/* Names an application whose module is built (its registration calls this). APP_REQUEST and
 * APP_TRANSFER for any other target are refused: a record no module answers would take the
 * screen and leave it frozen. */
void GUI_registerAppName(const char *name);
/* On a PC, names the application in front for the handset tool (<root>/sim/dev/gui/application)
 * when it changed since the last call; the handset has no such file. Called before each repaint. */
void GUI_publishCurrentApp();
bool GUI_isAppBuilt(const char *name);
