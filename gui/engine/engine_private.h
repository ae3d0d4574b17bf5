/*
 * The engine's own state records, shared by the engine's modules only: the spine's (dispatcher,
 * requests, regions, soft keys) and the application manager's. The layers above read and set what
 * they need through the functions of engine.h.
 */
#pragma once
#include "gui/engine/engine.h"

/* The engine's state; one instance, GUI thread only. */
struct GuiEngine {
    bool started;
    AppRecord *current;
    RequestList *apps;              /* most recently created first */
    RequestList *requestListeners;  /* newest first */
    GuiMessageListener *messageListeners;
    ScreenRegion regions[GUI_REGION_COUNT];
    bool repaintPending;
    KeyBinding *keyBindings[GUI_KEY_SLOTS];
    char repeatText[GUI_REPEAT_TEXT_SIZE];
    char *parseBuffer;
    bool passAllParams;             /* card regions ask that URL requests carry every parameter */
};
extern GuiEngine GUI_engine;

/* The application manager's state. */
struct GuiAppState {
    AppRecord *home;      /* "basic", kept by the home application */
    AppRecord *xsvc;      /* the XML services, kept by them */
    bool xsvcRunning;
    AppRecord *settings;  /* kept by the settings application */
    AppRecord *callLog;   /* kept by the call-log application */
    bool resumeUnderWay;
    bool pttPage;
    char homeReturnApp[64]; /* the application the home screen returns to */
    char lastServiceUrl[400];
};
extern GuiAppState GUI_apps;
