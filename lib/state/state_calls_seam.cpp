// Stand-ins for the call-control and GUI-block calls until their modules land.
#include "kyru/shstruct.h"
#include "lib/calls_seam.h"
#include "platform/seam.h"

KYRU_SEAM int initGSCCPVarStruct(void)
{
    KYRU_SEAM_ONCE("initGSCCPVarStruct");
    return 0;
}
KYRU_SEAM int getCurrentCallState(void)
{
    KYRU_SEAM_ONCE("getCurrentCallState");
    return 2; /* idle */
}
KYRU_SEAM int SIG3_getRegisterOk(void)
{
    KYRU_SEAM_ONCE("SIG3_getRegisterOk");
    return 0;
}
KYRU_SEAM int SK_handleEvent(const char *name)
{
    KYRU_SEAM_ONCE("SK_handleEvent");
    kyru_syslog(LOG_DEBUG, "call control: %s not sent", name ? name : "");
    return -1;
}
KYRU_SEAM int getBasicView(void)
{
    KYRU_SEAM_ONCE("getBasicView");
    return 0;
}
KYRU_SEAM int getUnicodeKV(void)
{
    KYRU_SEAM_ONCE("getUnicodeKV");
    return 0;
}
