// Stand-in for the key derivation until its module lands: no key-file password can be derived, so
// certificate-based profiles keep the password they hold.
#include "lib/calls_seam.h"
#include "platform/seam.h"

KYRU_SEAM int GetCertProtectPassword(char **password)
{
    KYRU_SEAM_ONCE("GetCertProtectPassword");
    if (password)
        *password = nullptr;
    return -1;
}
