// Stand-in for the pushed-request service until it lands: its thread ends at once.
#include "gui/services/services_seam.h"
#include "platform/seam.h"


KYRU_SEAM void *PUSH_serviceThread(void *)
{
    KYRU_SEAM_ONCE("PUSH_serviceThread");
    return nullptr;
}
