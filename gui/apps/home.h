/*
 * The home application "basic": the idle screen, the status bar, the keypad-lock cards, and the
 * path by which dial requests and every event it does not know reach call control.
 */
#pragma once
#include <string>

#include "gui/engine/engine.h"

/* The record whose name the home request targets; allocated once at registration. */
struct HomeAppRecord {
    char name[16];
};

/* The module's state (GUI thread). */
struct HomeState {
    int initState;            /* 1 until the first APP_INIT, then 3 */
    AppRecord *app;
    int inFront;
    int dialPending;
    RequestList *lastRequest;
    char preDial[64];
    char preDialCopy[64];
    long lastExecuteMicros;   /* monotonic, of the previous KEY_EXECUTE */
    bool executeSeen;
    int executeCallState;
    int lockIconShown;
    int lastBatteryLevel;
    int lastSignalBars;
    std::string lastSignalIcon; /* logged when it changes, as is the background */
    std::string lastBackground;
    char timeTemplate[20];
    char dateTemplate[20];
    char *requestBuffer;
    HomeAppRecord *record;
};
extern HomeState HOME_state;

void HOME_registerApp();
int HOME_handleEvent(RequestList *request);
void HOME_dialEditDial(const char *number);
void HOME_autoDial(const char *number);
void HOME_requestServices(int dialing);
void updateicon();
int HOME_keypadLockShown();
const char *HOME_appName();
/* Builds the status-bar request into out (GUI thread); also used by the refresh benchmark. */
void HOME_buildStatusRequest(std::string &out);
/* Puts the module back to its state before registration (tests). */
void HOME_resetForTest();
