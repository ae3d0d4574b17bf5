/*
 * Posting to the GUI queue "/var/tmp/XMLMSG": the codes every thread and process posts to make the
 * screen change, and the post itself. Reading the queue is the GUI thread's (runtime/gui_queue.h).
 *
 * Inside the process a message is two words, the code and a 32-bit value. Where the value stands for
 * an object (a request list, a card text, an HTTP or image request) it travels as a handle of the
 * process's handle table, and word 0 carries this process's tag in its high half; a receiver that
 * does not know the handle or the tag drops the frame, so a word posted by another process never
 * becomes a pointer. Other processes post texts, which start at word 0.
 */
#pragma once
#include <cstdint>

#include "kyru/fifo.h"

enum GuiMessageCode {
    GUI_MSG_KEY_UP = 34,
    GUI_MSG_KEY_DOWN = 35,
    GUI_MSG_KEY_REPEAT = 36,
    GUI_MSG_TICK_1S = 37,
    GUI_MSG_TICK_100MS = 38,
    GUI_MSG_REQUEST = 44,
    GUI_MSG_PAGE_LOADED = 46,
    GUI_MSG_SERVICE_RESPONSE = 47,
    GUI_MSG_CARD_TEXT = 48,
    GUI_MSG_REDRAW = 50,
    GUI_MSG_SERVICE_REQUEST = 51,
    GUI_MSG_CARD_REQUEST = 52,
    GUI_MSG_DYNAMIC_CARD = 53,
    GUI_MSG_DYNAMIC_CARD_SMALL = 54,
    GUI_MSG_WAKE_LCD = 55,
    GUI_MSG_RELEASE_APP = 57,
    GUI_MSG_PROMPT_TEXT = 59,
    GUI_MSG_SECURITY_RESULT = 60,
    GUI_MSG_SECURITY_RESULT2 = 61,
    GUI_MSG_RELOAD_LANGUAGE = 62,
    GUI_MSG_STATUS_PROMPT = 63,
    GUI_MSG_DHCP_RELEASED = 64,
    GUI_MSG_REFRESH_STATUS = 65,
    GUI_MSG_XML_FILE = 66,
    GUI_MSG_BATTERY_VALUE = 67,
    GUI_MSG_STREAM_STATS = 68,
    GUI_MSG_IMAGE_DONE = 69,
    GUI_MSG_LEAVE_GUI = 70,
    GUI_MSG_SERVICES_URL = 71,
    GUI_MSG_SPEED_DIAL = 72,
    GUI_MSG_STORE_NUMBER = 73,
    GUI_MSG_SETTINGS_PROFILE = 74,
    GUI_MSG_WLAN_CONNECTED = 75,
    GUI_MSG_STOP_RTP = 77,
    GUI_MSG_RESUME_SERVICE = 78,
    GUI_MSG_BATTERY_OFFSET = 79, /* a new battery calibration offset, as decimal text */
    GUI_MSG_LOGIN = 80,
    GUI_MSG_FLAG_ON = 100,
    GUI_MSG_FLAG_OFF = 101,
    /* Private to the process: the key handler's requests for the current application (an allocated
     * text, which only the GUI thread may post for it), and the locked push-to-talk press that
     * goes to the dispatcher without the key rules; the ring lists and the custom-ring permission
     * applied again after a configuration change (a MED_WORK_* word), which the event thread
     * leaves to the GUI thread, the only one that touches them. */
    GUI_MSG_POST_FOR_CURRENT = 90,
    GUI_MSG_LOCKED_PTT = 91,
    GUI_MSG_MEDIA_CONFIG = 92,
    /* A piece of a picture fetched by URL, from the receive thread to the image cache (an object
     * of the picture fetch), and work the phone services leave to the GUI thread (a word). */
    GUI_MSG_IMAGE_PIECE = 93,
    GUI_MSG_SERVICES_WORK = 94,
    /* A pushed request the pushed-request thread hands to the GUI thread (an object). */
    GUI_MSG_PUSH_JOB = 95,
    /* Work the security client's worker finished, back to the GUI thread (an object). */
    GUI_MSG_SECURITY_DONE = 96,
};

#define GUI_QUEUE_PATH "/var/tmp/XMLMSG"

/* Creates the queue at path when *handle holds none (-1), publishing the descriptor atomically for
 * the threads that post to it, and logs the result; returns true when *handle already held one.
 * The GUI queue's own creation (runtime/gui_queue.h) also empties a queue that was open. */
bool GUI_openQueue(int *handle, const char *path);

/* The GUI queue "/var/tmp/XMLMSG": its descriptor is created once and kept for the life of the
 * process (-1 until then, and again once it is closed at shutdown). */
int GUI_queueDescriptor();
/* GUI_openQueue for the GUI queue. */
bool GUI_openGuiQueue();
/* Takes the descriptor from the posters and closes it: a GUI thread blocked reading it wakes. */
void GUI_closeGuiQueue();
/* Forgets the descriptor without closing it, so that the next open creates the queue afresh. */
void GUI_forgetGuiQueueForTest();
/* SendQ to the GUI queue. */
int GUI_post(int code, const void *pointer);

/* True for the codes whose word 1 stands for an object that passes to the receiver. */
bool GUI_codeCarriesObject(int code);

/* Posts {code, pointer} (object codes) or {code, value} (all others: cast the number). 4 when
 * sent, 0 when not (the object then stays with the caller); handle < 0: nothing sent, returns it. */
int SendQ(int handle, int code, const void *pointer);
/* This process's tag in the high half of word 0. */
uint16_t GUI_processTag();

/* What the GUI thread was doing, for the log line of a post that failed; the thread registers it. */
typedef void (*GuiPostDiagnostics)(int *lastCode, int *progress, int *dispatchingCode);
void GUI_setPostDiagnostics(GuiPostDiagnostics diagnostics);
