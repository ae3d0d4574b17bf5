// Stand-ins for the HTTP side of picture fetches until the HTTP client lands: no request is opened,
// so a fetched picture stays blank; the cache and its streaming decoder are complete without it.
#include "gui/render/image_fetch.h"
#include "platform/seam.h"

KYRU_SEAM int IMG_openFetchRequest(const char *url)
{
    KYRU_SEAM_ONCE("IMG_openFetchRequest");
    kyru_syslog(LOG_DEBUG, "picture %s not fetched", url ? url : "");
    return -1;
}

KYRU_SEAM void IMG_onFetchData(HttpRequest *) { KYRU_SEAM_ONCE("IMG_onFetchData"); }
