// Stand-in for the TFTP client until it lands: no source can be set.
#include "gui/services/services_seam.h"
#include "platform/seam.h"

KYRU_SEAM int tftpSetSource(uint32_t, int)
{
    KYRU_SEAM_ONCE("tftpSetSource");
    return -1;
}
KYRU_SEAM int tftpGet(const char *, char *, int, int) { return -1; }
KYRU_SEAM void tftpCloseSource(int) {}
