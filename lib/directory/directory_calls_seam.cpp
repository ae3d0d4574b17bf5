// Stand-ins for the personal-directory calls until the directory store lands: an empty directory.
#include "lib/calls_seam.h"
#include "platform/seam.h"

KYRU_SEAM int gDir_initVarStruct(int)
{
    KYRU_SEAM_ONCE("gDir_initVarStruct");
    return 0;
}
KYRU_SEAM int perdir_flush_to_flash(void)
{
    KYRU_SEAM_ONCE("perdir_flush_to_flash");
    return 0;
}
KYRU_SEAM int perdir_get_count_sorted_item(int)
{
    KYRU_SEAM_ONCE("perdir_get_count_sorted_item");
    return 0;
}
KYRU_SEAM int gDir_update_keypad_chart(const char *const *)
{
    KYRU_SEAM_ONCE("gDir_update_keypad_chart");
    return -1;
}
