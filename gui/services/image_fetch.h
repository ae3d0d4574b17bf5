/*
 * The image cache's side of the HTTP client: opening the request of a picture fetched by URL and
 * the completion that hands its bytes to the cache. The cache sits below the HTTP client and is given the opener at start-up (IMG_setFetchOpener).
 * Requests of pictures are the fetch's own, not an application's: a page that goes away leaves
 * its pictures to finish into the cache.
 */
#pragma once

struct HttpRequest;

/* Opens a streaming request for url whose completion is IMG_onFetchData; 0, or -1 when none could
 * be opened. */
int IMG_openFetchRequest(const char *url);
/* The completion (receive thread): posts a copy of each piece to the GUI thread, which passes it
 * to IMG_deliverFetchData; drops the pieces of a fetch the cache stopped, and releases a finished
 * request. */
void IMG_onFetchData(HttpRequest *request);
/* On the GUI thread: a piece the completion posted (code GUI_MSG_IMAGE_PIECE) reaches the cache;
 * and the release of one that is not delivered. */
void IMG_takeFetchPiece(void *piece);
void IMG_releaseFetchPiece(void *piece);
/* Fetches whose last piece has not come (tests). */
int IMG_fetchesInProgress();
