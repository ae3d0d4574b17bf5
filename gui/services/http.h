/*
 * The gui program's HTTP/1.0 client: requests opened from any thread with OpenURL, connected and
 * sent by the connect loop, read by the receive thread that polls every open socket, and handed to
 * the owner's completion. One TCP connection per request; the body ends at the server's close, at
 * the announced length or when the owner's buffer is full.
 */
#pragma once
#include <cstdint>
#include <atomic>
#include <mutex>

#include "gui/base/reqlist.h"

struct HttpRequest;
typedef void (*HttpCompletionCallback)(HttpRequest *request);

enum HttpRequestState : uint8_t {
    HTTP_STATE_NOT_HTTP = 0,
    HTTP_STATE_QUEUED = 1,
    HTTP_STATE_SENT = 2,
    HTTP_STATE_BODY = 3,
    HTTP_STATE_COMPLETE = 4,
    HTTP_STATE_CLOSED = 5,
};

enum {
    HTTP_URL_MAX = 320,
    HTTP_HOST_BYTES = 64,
    HTTP_STATUS_TEXT_BYTES = 20,
    HTTP_POST_BODY_BYTES = 512, /* room for the longest form body (percent-encoded credentials) */
    HTTP_RECEIVE_BYTES = 1550,
    HTTP_IDLE_LIMIT = 300,
    HTTP_POLL_SOCKETS = 80,
    HTTP_HEADER_CARRY_BYTES = 512, /* a longer header line is cut there (no header we read needs more) */
};

enum HttpContentFlags : uint8_t {
    HTTP_CONTENT_TEXT = 0x01,
    HTTP_CONTENT_XML = 0x04,
    HTTP_CONTENT_HTML = 0x08,
    HTTP_CONTENT_UTF8 = 0x10,
};

enum HttpSocketEvent { HTTP_EV_CLOSED = 0, HTTP_EV_CONNECTED = 1, HTTP_EV_CONNECTED2 = 2, HTTP_EV_CLOSED_DATA = 3, HTTP_EV_DATA = 4 };

/* Who may touch a request outside the list lock besides its owner. */
enum HttpHold : uint8_t {
    HTTP_HOLD_NONE = 0,   /* on the list, idle: an owner's close or release acts at once */
    HTTP_HOLD_CLIENT = 1, /* a client thread is connecting, sending or parsing it */
    HTTP_HOLD_COMPLETION = 2, /* its completion runs or owns it until delivered */
};

struct HttpRequest {
    uint8_t state;
    char url[HTTP_URL_MAX + 1];
    int16_t refreshSeconds;
    char *buffer;          /* null: streaming; during a streaming call, the piece */
    int32_t received;
    uint8_t contentFlags;
    uint8_t ownerTag;
    uint8_t expired;
    uint8_t abandoned;
    uint8_t delivered;
    char *cursor;
    uint32_t room;
    char *path;            /* into url, behind host, port and one "/" */
    char host[HTTP_HOST_BYTES];
    char targetHost[HTTP_HOST_BYTES];
    uint32_t address;      /* host order; 0: resolve the host name */
    int32_t date;
    int32_t expires;
    uint16_t port;
    uint16_t targetPort;
    int16_t socket;
    HttpCompletionCallback completion;
    int32_t contentLeft;
    uint16_t status;
    char statusText[HTTP_STATUS_TEXT_BYTES];
    uint16_t idlePolls;
    char body[HTTP_POST_BODY_BYTES];
    uint8_t mode;          /* 0 GET, 1 POST */
    HttpRequest *next;
    HttpRequest *previous;
    /* Kept by the client under HTTP_listLock so that the owner and the two threads never free a
     * request another one still uses. */
    uint8_t hold;
    uint8_t listed;
    uint32_t queuedHandle; /* its word on the connect queue until the connect loop takes it */
    /* A header line the last read ended inside of, joined to the next read's start. */
    char headerCarry[HTTP_HEADER_CARRY_BYTES];
    uint16_t carried;
    /* A buffer the owner handed over with the request: freed with it, never before, so that a
     * request given up while its answer arrives never writes into memory someone else uses. */
    char *ownedBuffer;
};

struct HttpSocketWriter {
    int16_t socket;
    char buffer[400];
    int held;
    int counted;
    int sendMode; /* non-zero: send; zero: only count */
};

extern std::mutex HTTP_listLock;
/* A connect is under way on the connect loop (read by the services before they open a page). */
bool HTTP_isConnecting();
/* The answer of the last authentication POST, for the pushed-request service: 0 none yet, 1
 * authorized, 2 refused. Written by the client's threads, read and reset by the push thread. */
int HTTP_authResult();
void HTTP_setAuthResult(int result);

HttpRequest *OpenURL(const char *url, char *buffer, int room, HttpCompletionCallback completion, int mode);
void HTTP_releaseRequest(HttpRequest *request);
void HTTP_cancelRequest(HttpRequest *request);
void HTTP_closeRequest(HttpRequest *request);
void HTTP_closeAll();
void HTTP_abortAll();
int HTTP_isActive(HttpRequest *request);
void HTTP_pushRequest(HttpRequest *request);
void HTTP_unlinkRequest(HttpRequest *request);
HttpRequest *HTTP_findRequest(uint32_t address, int socket);
int HTTP_onSocketEvent(HttpRequest *request, int socket, int event, int length, char *data);
void HTTP_parseResponse(int socket, int length, char *data, HttpRequest *request);
void HTTP_sendGet(HttpRequest *request);
int HTTP_sendPost(HttpRequest *request);
int HTTP_connect(uint32_t address, uint16_t port, const char *hostName);
int HTTP_parseHostPort(const char *text, char *host, int size, int *port);
void HTTP_parseHttpDate(int32_t *seconds, const char *text);
void HTTP_initClientState();
int HTTP_socketSend(int socket, const char *data, int length);
void HTTP_closeSocket(int socket);
int HTTP_setSockOpt(int socket, int level, int option, const void *value, int length);
int HTTP_sockPrintf(HttpSocketWriter *writer, const char *format, ...) __attribute__((format(printf, 2, 3)));
void HTTP_sockFlush(HttpSocketWriter *writer);
void HTTP_connectLoop();
void *HTTP_receiveThread(void *unused);

/* True for a request OpenURL could not hand to the connect loop (not HTTP, or no connect queue):
 * it will never complete, and its owner releases it. */
bool HTTP_neverQueued(HttpRequest *request);
/* A completion's hand-over: marks the request delivered. True when the owner still wants it (the
 * completion passes it on); false when the owner had given it up, and it is then freed. */
bool HTTP_takeDelivery(HttpRequest *request);

/* Hands buffer to request: it is freed when the request is. */
void HTTP_giveBuffer(HttpRequest *request, char *buffer);
/* True once the completion has handed the request over (its answer is on its way to the owner). */
bool HTTP_isDelivered(HttpRequest *request);
/* Cancels the request unless its completion has handed it over already, in one step under the
 * list lock: true when cancelled (the request is the client's to free from now on), false when it
 * was delivered (the owner still holds it and releases it when its answer arrives). */
bool HTTP_cancelUndelivered(HttpRequest *request);
/* A complete request that was never queued, holding a copy of text as its body (status 200):
 * for objects that reach the page handler by another road. Releasing it frees it. */
HttpRequest *HTTP_newDetachedRequest(const char *text, size_t length);

/* Pending-request lists of owners: key and value are the request, removal cancels it. */
RequestList *HTTP_newPendingList();
void HTTP_addPending(RequestList *list, HttpRequest *request);
void HTTP_removePending(RequestList *list, HttpRequest *request);
void HTTP_freePendingList(RequestList **holder);
void HTTP_resetPendingList(RequestList *list);

/* Ends both client threads at their next wake-up (tests; the program never stops them). */
void HTTP_stopClientThreads();
/* Requests on the active list (tests and the one-at-a-time check of the services). */
int HTTP_activeCount();
