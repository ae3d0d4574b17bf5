// Stand-ins for the HTTP side of picture fetches: the client's completions run on its own threads
// while the cache is the GUI thread's, so the streamed pieces need a hand-over to the GUI thread
// before a fetch can be opened. Until then no request is opened and a fetched picture stays blank;
// the cache and its streaming decoder are complete without it.
#include "gui/services/image_fetch.h"
#include "platform/seam.h"

KYRU_SEAM int IMG_openFetchRequest(const char *url)
{
    KYRU_SEAM_ONCE("IMG_openFetchRequest");
    kyru_syslog(LOG_DEBUG, "picture %s not fetched", url ? url : "");
    return -1;
}

KYRU_SEAM void IMG_onFetchData(HttpRequest *) { KYRU_SEAM_ONCE("IMG_onFetchData"); }
