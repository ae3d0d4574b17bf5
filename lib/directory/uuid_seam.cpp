// Stand-in for the contact UUID maker until import and export land: no UUID, so a new contact
// stays out of the UUID index until it is given one.
#include "lib/directory/directory_private.h"
#include "platform/seam.h"

KYRU_SEAM int get_uuid_str(char *buffer, int size)
{
    KYRU_SEAM_ONCE("get_uuid_str");
    if (buffer && size > 0)
        buffer[0] = '\0';
    return 0;
}
