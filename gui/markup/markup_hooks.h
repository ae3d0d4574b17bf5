/*
 * What the element handlers, the element types and the input field ask of the layers above them
 * while a card is parsed, painted or edited. The markup sits below the engine, the applications and
 * the services, so it never calls them by name: the engine registers its part at its start, and
 * start-up registers the applications' and services' part.
 *
 * Every field of the records the markup reads is callable: one that was not registered does
 * nothing and answers "none" (no region, no application, no slot, not shared, nothing vibrating).
 * GUI thread only.
 */
#pragma once
#include <cstdint>

#include "gui/base/reqlist.h"
#include "gui/render/region_records.h"

/* The engine: its screen regions, the application in front, key bindings, the soft keys' "More"
 * paging, the prompt stack, ticks and request listeners. */
struct MarkupEngineHooks {
    ScreenRegion *(*region)(int n);
    void (*resetRegion)(int n);
    void (*markRegionChanged)(int n);
    void (*invalidateRegion)(int n);
    /* Region n is owned by the application in front. */
    void (*claimRegion)(int n);
    AppRef (*currentApp)();
    /* The persistent parameters of an application ("set", input values); null for none. */
    RequestList *(*appParameters)(AppRef app);
    KeyBinding **(*keyBindings)();
    int (*keySlotByName)(const char *name);
    void (*addMoreSoftkeys)(SoftkeyPage *page);
    void (*putPromptKind0)(const char *text);
    void (*putPromptKind4)(int promptId, const char *text);
    void (*putPromptMessage)(int kind, int promptId, uint32_t idMask, int timeout, int flag, const char *text);
    void (*requestTick)(int code);
    void (*cancelTick)(int code);
    void (*addRequestListener)(int (*listener)(RequestList *request));
    void (*removeRequestListener)(int (*listener)(RequestList *request));
};

/* The services and applications: whether a page's lines are the phone services' own buffer (the
 * handlers never free those), how many vibrations a service still wants, and the directory's
 * search as its text changes. */
struct MarkupServiceHooks {
    int (*isSharedLineBuffer)(const void *lines);
    int (*vibrationCount)();
    void (*searchTextChanged)(const char *text);
};

/* A field left null keeps what was registered before. */
void MKP_registerEngineHooks(const MarkupEngineHooks &hooks);
void MKP_registerServiceHooks(const MarkupServiceHooks &hooks);
const MarkupEngineHooks &MKP_engine();
const MarkupServiceHooks &MKP_services();
