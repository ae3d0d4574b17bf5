/*
 * The HTTP client's cookie jar: eight cookies without expiry or domain, stored from the responses'
 * "Set-Cookie" headers and sent on every GET whose path they fit. One jar per process.
 */
#pragma once
#include <cstddef>
#include <cstdint>

enum { HTTP_COOKIE_SLOTS = 8, HTTP_COOKIE_NAME_BYTES = 48, HTTP_COOKIE_VALUE_BYTES = 48, HTTP_COOKIE_PATH_BYTES = 64 };

struct HttpCookie {
    char name[HTTP_COOKIE_NAME_BYTES];   /* empty: the slot is free */
    char value[HTTP_COOKIE_VALUE_BYTES];
    char path[HTTP_COOKIE_PATH_BYTES];   /* as given by "path=", beginning with "/" */
    uint8_t anyPath;                     /* no path, or exactly "/" */
};

struct HttpCookieJar {
    HttpCookie slots[HTTP_COOKIE_SLOTS];
};

/* A new empty jar in place of the old one (the HTTP client's state is set up again). */
void HTTP_installCookieJar();
/* 0 when a cookie was parsed from the text behind "SET-COOKIE:", 1 when it is malformed. */
int HTTP_parseSetCookie(HttpCookie *cookie, const char *headerValue);
/* 0 when stored (a cookie of the same name and path is replaced), 1 when the jar is full. */
int HTTP_storeCookie(const HttpCookie *cookie);
int HTTP_cookieMatches(const HttpCookie *a, const HttpCookie *b);
/* The "Cookie: ...\r\n" line for a request path (without its leading "/"), or an empty text. */
void HTTP_buildCookieHeader(const char *requestPath, char *destination, size_t size);
void HTTP_clearCookies();
/* A copy of slot n, for tests; false for a slot outside the jar or when there is no jar. */
bool HTTP_cookieSlot(int n, HttpCookie *out);

/* The first delimiter of the list that occurs in text, in the list's order of preference. */
const char *STR_findAnyOf(const char *text, const char *delimiters);
/* strstr without regard to case. */
const char *STR_findNoCase(const char *text, const char *word);
