/*
 * The image cache's side of the HTTP client: opening the request of a picture fetched by URL and
 * the completion that hands its bytes to the cache (image_fetch_seam.cpp stands in for both). The
 * cache sits below the HTTP client and is given the opener at start-up (IMG_setFetchOpener).
 */
#pragma once

struct HttpRequest;

/* Opens a streaming request for url whose completion is IMG_onFetchData, queued on the current
 * application's pending requests; 0, or -1 when none could be opened. */
int IMG_openFetchRequest(const char *url);
/* The completion: passes the request's bytes to IMG_deliverFetchData, tells the request how many
 * bytes are still expected (or to stop), and releases a finished request from its application. */
void IMG_onFetchData(HttpRequest *request);
