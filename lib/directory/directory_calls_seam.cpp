// Stand-in for the record-file flush until the record file lands: nothing is pending.
#include "kyru/directory.h"
#include "platform/seam.h"

KYRU_SEAM int perdir_flush_to_flash(void)
{
    KYRU_SEAM_ONCE("perdir_flush_to_flash");
    return 0;
}
