// Stand-ins for the address calls until their module lands:
// it fails as it does when its peer is missing.
#include "lib/calls_seam.h"
#include "platform/field.h"
#include "platform/seam.h"

KYRU_SEAM uint32_t URL2Ip(const char *)
{
    KYRU_SEAM_ONCE("URL2Ip");
    return 0;
}

