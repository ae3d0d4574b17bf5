/*
 * What the HTTP client's modules share: the client's one state record, the queues' names and the
 * steps of the hand-over between the owner, the two client threads and the completion.
 */
#pragma once
#include "gui/services/http.h"

#define HTTP_CONNECT_QUEUE "/var/tmp/HTTP2MSG"
#define HTTP_RECEIVE_QUEUE "/var/tmp/HTTPMSG"
enum { HTTP_HANDLE_KIND = 0x48, HTTP_MSG_STOP = 2 };

struct HttpClientState {
    HttpRequest *head = nullptr; /* the active list, newest first */
    int connectQueue = -1;
    int receiveQueue = -1;
    bool initialised = false;
    std::atomic<bool> stop{false};
    std::atomic<int> connecting{0};
    std::atomic<int> authResult{0};
};
extern HttpClientState HTTP_client;
/* The request whose final completion runs on this thread, and the last one ended on it. */
extern thread_local HttpRequest *HTTP_tlCompleting;
extern thread_local HttpRequest *HTTP_tlEnded;

void HTTP_pushRequestLocked(HttpRequest *r);
void HTTP_unlinkLocked(HttpRequest *r);
void HTTP_freeRequest(HttpRequest *r);
/* A client thread lets go of a request it took. */
void HTTP_unclaim(HttpRequest *r);
/* Off the list, socket closed, state set, then the completion (or the delivery when none). */
void HTTP_finishRequest(HttpRequest *r, uint8_t state);
void HTTP_runCompletion(HttpRequest *r);
void HTTP_postReceiveQueue(int code);
/* Both queues, made once per process before the first request can be posted to either: a queue
 * made later by its own thread would drop what was posted to it before. */
void HTTP_ensureQueues();
