// Stand-in for the TFTP fetch until the network-service clients land: nothing is fetched.
#include "gui/secd_reqApi/sec_req_deps.h"
#include "platform/seam.h"

KYRU_SEAM int NETC_getFileUsingTftp(const char *, const char *, int, int, int, int *status)
{
    KYRU_SEAM_ONCE("NETC_getFileUsingTftp");
    if (status)
        *status = -1;
    return -1;
}
