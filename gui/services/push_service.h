/*
 * The pushed-request service: requests a server pushes to the handset by HTTP POST reach the gui
 * through the library's relay (GUI_Handle_HTTP_Post) on "/var/tmp/POSTMSG", each with its kind and
 * tag in the frame id; the user is checked against the authentication URL (the last good pairs
 * are remembered, as salted digests only), the request runs on the GUI thread, and the answer goes
 * back on "/var/tmp/RESPMSG" with the request's tag, always before the relay stops waiting.
 */
#pragma once
#include <cstdint>
#include <string>

struct HttpRequest;

enum {
    PUSH_CACHE_ENTRIES = 5,
    PUSH_CREDENTIAL_MAX = 31,
    PUSH_AUTH_WAIT_MS = 8000,   /* with the push's own wait, below the relay's 10 seconds */
    PUSH_JOB_WAIT_MS = 1000,
    PUSH_AUTH_REDIRECTS_MAX = 3,
    PUSH_CLEAR_CACHE_ID = 76,   /* 'L' */
};

/* Kinds of pushed requests and the answer codes. */
enum { PUSH_KIND_OBJECT = 0, PUSH_KIND_SCREENSHOT = 1, PUSH_KIND_CHANGE = 2 };
enum { PUSH_ANSWER_OK = 0, PUSH_ANSWER_REFUSED = 5, PUSH_ANSWER_NOT_UNDERSTOOD = 6, PUSH_ANSWER_FAILED = 7 };

void *PUSH_serviceThread(void *unused);
int PUSH_clearAuthCache();
int PUSH_findAuth(const char *user, const char *password);
void PUSH_storeAuth(const char *user, const char *password);
void PUSH_onAuthDone(HttpRequest *request);

/* The text of the refused answer: a chunk of the chunked body the web server sends. */
extern const char PUSH_REFUSED_TEXT[];

/* One request taken by the service: its answer code and text (tests). */
struct PushAnswer {
    int code;
    std::string text;
};
/* Handles one request the way the thread does, without the FIFOs (tests, and the thread itself). */
PushAnswer PUSH_handleRequest(int kind, const char *text, const char *user, const char *password);
/* On the GUI thread: a job the service posted (GUI_MSG_PUSH_JOB), and the release of one not run. */
void PUSH_runJob(void *job);
void PUSH_releaseJob(void *job);
