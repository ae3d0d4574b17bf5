/*
 * The phone-book half of the "skclog" application: the personal directory list with its keypad
 * search (predictive or multi-tap), the contact cards and editors, storing a number handed in from
 * a call log, the dial screen or a phone-service page, and the speed-dial list. The call-log module
 * hands its directory events here (LOG_handleDirectoryEvent). Every change goes to the directory
 * store of libkyru; its visitors only copy what they are given. GUI thread only.
 */
#pragma once
#include <cstdint>
#include <string>

#include "gui/apps/apps_seam.h"
#include "gui/base/reqlist.h"
#include "kyru/directory.h"

enum {
    DIR_SEARCH_MAX = 12,     /* characters typed into the search */
    DIR_PAGE_ROWS = 7,       /* rows of the list page */
    DIR_NAME_WIDTH = 148,    /* pixels of a list row's names */
    DIR_SPEED_NAME_WIDTH = 132,
    DIR_NAME_FIELD = 63,     /* characters of a name field */
    DIR_NUMBER_FIELD = 31,
    DIR_SPEED_DIALS = 99,    /* speed dials the list shows */
    DIR_MAX_CONTACTS = 100,  /* the directory's capacity */
    DIR_SLOTS = 256,         /* contact slots of the store: no list is longer */
};

/* The list's purpose: what picking a contact does. */
enum { DIR_PURPOSE_NORMAL = 0, DIR_PURPOSE_NEW_SPEED_DIAL = 3, DIR_PURPOSE_SPEED_DIAL_CONFIRM = 4 };
/* Where a speed-dial assignment started. */
enum { DIR_SP_FROM_LIST_MENU = 1, DIR_SP_FROM_CONTACT = 2, DIR_SP_FROM_LIST = 3, DIR_SP_FROM_CONFIRM = 4 };
/* Where an edit started (LOG_state.storeOrigin). */
enum { DIR_EDIT_NEW = 0, DIR_EDIT_STORED = 1, DIR_EDIT_HANDED_IN = 2, DIR_EDIT_FROM_CALL_LOG = 3 };
/* List modes: shown afresh, refreshed keeping the position, shown. */
enum { DIR_LIST_FRESH = 0, DIR_LIST_REFRESH = 1, DIR_LIST_SHOWN = 2 };

/* The contact the editors and the store dialogue share, and its copy in the display code page. */
struct LogContact {
    PerdirContact record;
    PerdirContact display;
};

/* The module's state. */
struct DirState {
    LogContact contact;
    int currentItem;       /* the contact selected in the list or shown */
    int editedItem;        /* pabid */
    int phoneSlot = -1;    /* pt: the slot the user picked on a contact card (-1 none) */
    int dialSlot = -1;     /* the slot chosen when dialling (-1 none) */
    char search[DIR_SEARCH_MAX + 1];
    int matchedLength;     /* of the last search that had hits */
    int searchMode = 1;    /* 1 predictive, 0 multi-tap */
    int top, cursor;       /* first contact shown, selected row from the top */
    int matchCount;        /* of the last search */
    int itemsShown;
    int listMode;
    int listOnScreen;      /* 1 while the list (with its rows) is the card shown */
    int pushOnShow;
    int purpose;
    int speedDialOrigin;
    int storeToExisting;
    int listOnly;
    int speedDialMode;
    int speedDialCount;
};
extern DirState DIR_state;

/* The events of the "skclog" handler the phone book owns. The result is the handler's (1 taken),
 * or -1 when the event goes on to the handler's last step (events it does not know). */
int LOG_handleDirectoryEvent(const char *event, RequestList *request);
/* The contact record the editors and the store dialogue share. */
LogContact *LOG_contactRecord();
void LOG_clearContactRecord();
void LOG_splitCallerName(const char *text, LogContact *record);
void LOG_selectStore();
/* The screens rebuilt when the application comes back to front. */
int LOG_personalDirectoryMode();
int LOG_speedDialMode();
void LOG_showContactView();
void LOG_showNewContact();
void LOG_showContactEditor();
void LOG_rereadCurrentContact();

/* List rows. */
void LOG_showPersonalDirectory(int mode);
int LOG_splitDirectoryNames(const PerdirContact *record, const int lengths[4], int width, int row, std::string &out);
void LOG_splitMatchedText(std::string &partA, std::string &partB, const char *text, int matchedLength, int *width);
std::string LOG_contactDisplayName(const PerdirContact *record, int width);
/* Contact cards and editors. */
void LOG_showContact(int type, int slotOverride);
void LOG_showEditName(int itemId);
void LOG_showEditPhone(int itemId);
void LOG_showEditPhoneType(int itemId);
void LOG_showEditContact(int itemId);
void LOG_storeContactFields(int itemId, const PerdirContact *record);
void LOG_readNameFields(RequestList *request, PerdirContact *record, const PerdirContact *display);
void LOG_readContactFields(RequestList *request, PerdirContact *record, const PerdirContact *display);
void LOG_contactToDisplayText(PerdirContact *record);
void LOG_toDisplayText(const char *text, char *out, int size);
/* Speed dials. */
void LOG_showSpeedDialList(int mode);
/* Texts: a phrase, a phrase that formats one number (a translation with any other conversion gives
 * the fallback), an outside text escaped for a request, and a request for the application. */
std::string DIR_phrase(int index);
std::string DIR_formatNumber(int index, const char *fallback, int number);
std::string DIR_escaped(const char *text);
void DIR_post(const std::string &text);
/* Back to the state before the first screen (tests). */
void DIR_resetForTest();
