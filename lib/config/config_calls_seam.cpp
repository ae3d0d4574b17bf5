// Stand-ins for the status and syslog-settings calls until their modules land.
#include "lib/calls_seam.h"
#include "platform/seam.h"

KYRU_SEAM int setUIActiveStatus(int)
{
    KYRU_SEAM_ONCE("setUIActiveStatus");
    return 0;
}
KYRU_SEAM int read_syslog(void)
{
    KYRU_SEAM_ONCE("read_syslog");
    return 0;
}
