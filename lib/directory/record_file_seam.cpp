// Stand-ins for the record file and its sync task until they land: the task ends at once (the
// directory then stays as the calls leave it) and no record file is ever open.
#include "lib/directory/directory_private.h"
#include "platform/seam.h"

KYRU_SEAM void *gDir_syncPerDir(void *)
{
    KYRU_SEAM_ONCE("gDir_syncPerDir");
    return nullptr;
}

KYRU_SEAM void gDir_closeRecordFile(void) { KYRU_SEAM_ONCE("gDir_closeRecordFile"); }
