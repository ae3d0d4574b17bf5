/*
 * What phone services do besides showing screens: internal URIs ("Dial:", "Key:", "Play:" ...),
 * Execute objects, objects pushed to the handset, the reply to a pushed request, the encoding of
 * object text and the end of every displayable object (its soft keys and title icon).
 *
 * GUI thread, except XSVC_buildPushReply's caller, the pushed-request service, which waits on the
 * GUI thread for the push to be dealt with.
 */
#pragma once
#include <cstdint>
#include <string>

struct HttpRequest;

enum {
    XSVC_VIBRATE_DEFAULT_ON = 1000,
    XSVC_VIBRATE_DEFAULT_OFF = 500,
    XSVC_VIBRATE_DEFAULT_COUNT = 3,
    XSVC_DISPLAY_MINUTES_MAX = 1440,
    XSVC_USER_DATA_BYTES = 48, /* the data field of call control's user-data record */
};

/* 0: not internal; 1: handled; 2: a call was started (the page is left). */
int XSVC_handleInternalUri(const char *uri, int reply);
/* 1 when nothing was fetched, 0 when an http URL was posted or a call started. */
int XSVC_runExecute(const char *text, HttpRequest *request, int reply);
int XSVC_handlePushedXml(const char *text, int reply);
/* The reply of the last push; empty without rows or error. */
std::string XSVC_buildPushReply();
/* Sets XSVC_shared().textIsUtf8 from an XML declaration; with skip, the text from the next '<' after it. */
const char *XSVC_detectEncoding(const char *text, int skip);
int XSVC_pushObjectKind(const char *text);
int XSVC_hasHttpExecute();
void XSVC_pressNamedKey(const char *name);
/* 1 when the text changed the network profiles, 0 when it named nothing this handset knows. */
int XSVC_applyNetworkProfiles(const char *text);
/* The key number of a name of the key-name table, -1 for none. */
int XSVC_keyOfName(const char *name);
/* The tenth-second ticks of a "Vibrate:on:off:count" text (bounds and defaults applied). */
int XSVC_vibrationTicks(const char *arguments);
/* The seconds of a "Display:mode:minutes" text's minutes (bounded). */
int XSVC_displaySeconds(const char *minutes);
/* What the services need from the process above them, registered at start-up: the display
 * schedule's "Default" mode (the model without Bluetooth; elsewhere none, and the mode does
 * nothing). */
void XSVC_setDisplayDefaultMode(void (*apply)());
/* And the one-second work's display count-downs, which hold what a "Display:" URI set for its
 * seconds: On dims at the end of them, Off wakes (0 seconds: no count-down). */
void XSVC_setDisplayHold(void (*hold)(int dimSeconds, int wakeSeconds));
/* The seconds the last "Display:" URI asked the display to stay as it set it. */
int XSVC_displayHoldSeconds();
/* The last Execute object fetched a page (an http URL, no call): the services stay for it. */
bool XSVC_lastExecuteFetched();
/* The push-done flag the pushed-request service waits for. */
bool XSVC_pushDone();
void XSVC_clearPushDone();
/* The deferred Execute object (priority-1 items that waited for the phone to be free); empty when
 * none. Taking it empties it. */
std::string XSVC_takeDeferredExecute();
/* Whether Execute items wait for the phone to be free. */
bool XSVC_hasDeferredExecute();
