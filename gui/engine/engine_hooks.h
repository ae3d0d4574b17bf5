/*
 * What the engine asks of the layers above it. The dispatcher, the request handling, the regions,
 * the card body, the soft keys and the application manager sit below the applications, the
 * services and the runtime, so they never call them by name: the program registers the functions
 * at start-up (runtime/engine_hooks.cpp, first thing in GUI_main, before any thread runs), and the
 * engine calls them through these records.
 *
 * A function that is not registered answers as "nothing there" (no call up, no list, no setting,
 * no page, nothing started) and says so once in the log; it never crashes. A field left null when
 * a record is registered stays unregistered.
 */
#pragma once
#include <cstdint>

#include "gui/base/reqlist.h"

struct HttpRequest; /* the HTTP client's request: the engine only holds and hands it on */

/* A contact list window of the call log or the directory, as the card body moves through it. */
struct LogContactList {
    int kind;     /* the screen code: 14 personal directory, 18 speed dials */
    int size;     /* contacts in the list */
    int top;      /* first contact shown */
    int cursor;   /* row of the selected contact from the top */
    int pageRows; /* rows of the list page */
};

/* The applications: those to start with the engine, the call and audio state the soft keys and
 * the body look at, the settings' background flag and the contact list windows. */
struct EngineAppHooks {
    enum { STARTS_MAX = 8 };
    void (*start[STARTS_MAX])();              /* each application's registration, in this order */
    int (*isCallIdle)();                      /* 1 while no call is up */
    int (*serviceAudioActive)();              /* a phone service plays audio */
    int (*settingsBackground)();              /* the settings screen keeps the body layer shown */
    int (*getContactList)(LogContactList *list); /* 1 when a contact list is on screen */
    void (*setContactListPosition)(int top, int cursor);
    void (*showPersonalDirectory)(int mode);
    void (*showSpeedDialList)(int mode);
    void (*stepContactPhoneSlot)(int step);   /* 1 next filled phone slot, -1 previous */
};

/* The XML phone services: their listener and responses, pushed objects, their state on screen. */
struct EngineServiceHooks {
    void (*handleResponse)(HttpRequest *request);
    int (*handlePushedXml)(const char *text, int reply);
    int (*backgroundFlag)();                  /* a service page keeps the body layer shown */
    int (*isSharedLineBuffer)(const void *lines); /* the body's lines are the services' own */
    void (*runInternalUri)(const char *uri);  /* "Key:", "Dial:", "RTPRx:" ... */
    const char *(*queryParamSeparator)();     /* between a URL and an input item's parameter */
};

/* A fetched page as the application manager reads it. */
struct EnginePage {
    char *text;       /* the buffer the page was read into; null for none */
    int32_t received; /* bytes in it */
    const char *url;
    bool closed;      /* its owner closed it: the owner's list releases it */
};

/* The HTTP client as the application manager fetches decks with it. */
struct EngineHttpHooks {
    void (*initClient)();
    HttpRequest *(*open)(const char *url, char *buffer, int room, void (*completion)(HttpRequest *), int mode);
    void (*release)(HttpRequest *request);
    bool (*takeDelivery)(HttpRequest *request); /* false: given up meanwhile, and now freed */
    void (*resetPending)(RequestList *list);
    int (*parseHostPort)(const char *text, char *host, int size, int *port);
    EnginePage (*page)(HttpRequest *request);
    /* A request that was never queued, given a text read some other way (a TFTP deck). */
    void (*holdText)(HttpRequest *request, const char *url, char *text);
};

/* The runtime: ticks and the one-second work, the key block of the highlight flash, what the stuck
 * watchdog reads, and the configuration values the engine reads (each 1 when read, else 0 with the
 * output left as it was). */
struct EngineRuntimeHooks {
    void (*startTickTasks)();
    void (*tickOn)(int code);
    void (*tickOff)(int code);
    void (*onSecondTick)();
    void (*setKeyBlocked)(bool blocked);
    void (*noteDispatching)(int code);        /* the code the dispatcher handles now */
    int (*enterPostRequest)();                /* a request is being posted: the watchdog's mark, */
    void (*leavePostRequest)(int saved);      /* and the mark that was there before */
    int (*messagesUrl)(char *url, int size);
    int (*pttUrl)(char *url, int size);
    int (*pttMode)(int *mode);
    int (*servicesWords)(uint32_t *first, uint32_t *third);
};

void GUI_registerEngineAppHooks(const EngineAppHooks &hooks);
void GUI_registerEngineServiceHooks(const EngineServiceHooks &hooks);
void GUI_registerEngineHttpHooks(const EngineHttpHooks &hooks);
void GUI_registerEngineRuntimeHooks(const EngineRuntimeHooks &hooks);

/* The registered functions; every field is callable (unregistered ones answer "nothing"). */
const EngineAppHooks &GUI_appHooks();
const EngineServiceHooks &GUI_serviceHooks();
const EngineHttpHooks &GUI_httpHooks();
const EngineRuntimeHooks &GUI_runtimeHooks();

/* Forgets every registration (tests). */
void GUI_resetEngineHooksForTest();
