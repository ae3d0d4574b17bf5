/*
 * A small HTTP server for tests: bound to 127.0.0.1 on a free port, it answers every connection
 * with one scripted reply (sent whole, in slow pieces, cut short, or never), or with the reply of
 * the route its request's path names, and keeps what each request sent.
 */
#pragma once
#include <string>
#include <vector>

struct HttpdReply {
    std::string bytes;     /* sent as they are (status line, headers, body, or garbage) */
    int pieceBytes = 0;    /* > 0: sent in pieces of this size */
    int pieceDelayMs = 0;  /* between pieces */
    bool holdOpen = false; /* never answer; the connection stays open until the server stops */
    bool closeAtOnce = false; /* close the connection as it comes, before reading anything */
};

/* A reply for the requests whose path (without its query) is path. */
struct HttpdRoute {
    std::string path;
    HttpdReply reply;
};

struct Httpd;
Httpd *httpd_start(const HttpdReply &reply);
/* Answers by route; a path no route names gets the fallback. */
Httpd *httpd_startRoutes(const std::vector<HttpdRoute> &routes, const HttpdReply &fallback);
int httpd_port(Httpd *server);
/* The request texts received so far (head and body as read). */
std::vector<std::string> httpd_requests(Httpd *server);
void httpd_stop(Httpd *server);
