/*
 * A small HTTP server for tests: bound to 127.0.0.1 on a free port, it answers every connection
 * with one scripted reply (sent whole, in slow pieces, cut short, or never) and keeps what each
 * request sent.
 */
#pragma once
#include <string>
#include <vector>

struct HttpdReply {
    std::string bytes;     /* sent as they are (status line, headers, body, or garbage) */
    int pieceBytes = 0;    /* > 0: sent in pieces of this size */
    int pieceDelayMs = 0;  /* between pieces */
    bool holdOpen = false; /* never answer; the connection stays open until the server stops */
};

struct Httpd;
Httpd *httpd_start(const HttpdReply &reply);
int httpd_port(Httpd *server);
/* The request texts received so far (head and body as read). */
std::vector<std::string> httpd_requests(Httpd *server);
void httpd_stop(Httpd *server);
