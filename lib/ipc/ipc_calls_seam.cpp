// Stand-ins for the event-manager, init-process and address calls until their modules land:
// each fails as it does when its peer is missing.
#include "lib/calls_seam.h"
#include "platform/seam.h"

KYRU_SEAM int subscribeToEventManager(int, EvmgrCallback)
{
    KYRU_SEAM_ONCE("subscribeToEventManager");
    return -1;
}
KYRU_SEAM int SendPowerOnKeyEventToInit(void)
{
    KYRU_SEAM_ONCE("SendPowerOnKeyEventToInit");
    return -1;
}
KYRU_SEAM uint32_t URL2Ip(const char *)
{
    KYRU_SEAM_ONCE("URL2Ip");
    return 0;
}
