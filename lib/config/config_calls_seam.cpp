// Stand-in for the syslog-settings call until its module lands.
#include "kyru/status.h"
#include "platform/seam.h"

KYRU_SEAM int read_syslog(void)
{
    KYRU_SEAM_ONCE("read_syslog");
    return 0;
}
