/*
 * The call-log application "skclog": the directories menu, the missed, received, placed and
 * intercom call logs (per line or for all lines) and the actions on a selected entry. The same
 * application drives the phone-book screens, whose events its handler hands on.
 */
#pragma once
#include <cstdint>
#include <string>

#include "gui/engine/engine.h"
#include "kyru/settings.h"

enum {
    LOG_REQUEST_BUFFER_SIZE = 32768,
    LOG_LINES = 6,
    LOG_LINE_NAME_SIZE = 24,
    LOG_LIST_ITEMS = 99,
    LOG_MENU_CARD_SIZE = 2048,
};

/* Which screen to rebuild when the application comes back to front. */
enum {
    LOG_SCREEN_DIRECTORIES = 0,
    LOG_SCREEN_MISSED_LOGS = 1,
    LOG_SCREEN_RECEIVED_LOGS = 5,
    LOG_SCREEN_PLACED_LOGS = 9,
    LOG_SCREEN_INTERCOM = 13,
    LOG_SCREEN_DIRECTORY = 14,
    LOG_SCREEN_CONTACT = 15,
    LOG_SCREEN_NEW_CONTACT = 16,
    LOG_SCREEN_EDIT_CONTACT = 17,
    LOG_SCREEN_SPEED_DIALS = 18,
    LOG_SCREEN_CONTACT_SPEED_DIALS = 19,
    LOG_SCREEN_MISSED_LIST = 100,  /* + line, 0 all lines */
    LOG_SCREEN_PLACED_LIST = 200,
    LOG_SCREEN_RECEIVED_LIST = 300,
};

/* The module's state (GUI thread); the phone-book screens share it. */
struct LogState {
    AppRecord *app;
    char *requestBuffer;      /* every request and card text of the application is formatted here */
    uint8_t inFront;
    uint8_t suspended;
    uint8_t foregroundKind;   /* 2 while the application runs, 0 after it exits */
    int screenCode;
    int restorePosition;      /* 1: the next log screen restores the saved menu position */
    int repeat;               /* the list refreshes itself: its menu position is not saved */
    int lineCount;
    char lineNames[LOG_LINES][LOG_LINE_NAME_SIZE];
    int listType;             /* of the call list on screen */
    RequestList *lastRequest;
    /* Pending store texts a phone-service page leaves for the directory (63 characters each). */
    char storedName[64];
    char storedNumber[64];
    int releasing;            /* the home application released the log for a call key */
    int directoryCount;       /* the personal directory's entries as the speed-dial rule last found */
    /* The store buffers the directory's store dialogue saves from (SAVE_NUM): a number of 31
     * characters and a name of 63; the call-log entries and the home application's SET_PREDIAL
     * fill them. */
    char storeNumber[32];
    char storeName[64];
    int storeOrigin;          /* where the store started from (DIR_EDIT_*) */
    /* The speed-dial hint byte (cleared by every request for "skclog") and the speed-dial number a
     * request asked to assign; the phone-book screens read them. */
    uint8_t speedDialHint;
    int speedDialNumber;
};
extern LogState LOG_state;

/* What the home application and the GUI thread's rules hand to the log and ask of it. */
void LOG_setReleasing(int releasing);
/* A phone-service page left texts for the store dialogue. */
int LOG_storeTextsPending();
/* The number a phone-service page left, or "" when none. */
const char *LOG_storedNumberText();
/* Fills the store buffers the directory's store dialogue saves from (name may be null). */
void LOG_setStoreTexts(const char *number, const char *name);
void LOG_setDirectoryCount(int count);


void LOG_registerApp();
int LOG_handleEvent(RequestList *request);
void LOG_cancelBlf();
void LOG_showEditDial(const char *number, int push);
void LOG_countLines();
void LOG_showMissedLogs(RequestList *request);
void LOG_showReceivedLogs(RequestList *request);
void LOG_showPlacedLogs(RequestList *request);
void LOG_showCallList(int listType, int titlePhrase, const char *eventPrefix, int line);
void LOG_showMissedList(RequestList *request, int line);
void LOG_showPlacedList(RequestList *request, int line);
void LOG_showReceivedList(RequestList *request, int line);
void LOG_showIntercomList();
int LOG_handleEntryAction(RequestList *request, const char *event, int listType, int slot, int line);
void LOG_showDirectoriesMenu(int fromHome);
/* The application is in front or suspended under another: the handset is not idle for a service. */
int LOG_isBusy();
/* The year-less date template of the call lists, from call control's date template. */
void LOG_dateWithoutYear(const char *dateTemplate, char *out, int size);
/* The directories menu as card text, from the configured service entries. */
std::string LOG_buildDirectoriesCard(const ServicesSettings &services);
/* Puts the module back to its state before registration (tests). */
void LOG_resetForTest();
