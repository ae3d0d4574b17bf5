// Stand-ins for the audio and address calls until their modules land:
// each fails as it does when its peer is missing.
#include "lib/calls_seam.h"
#include "platform/seam.h"

KYRU_SEAM int AUD_MT_StopRinger(void)
{
    KYRU_SEAM_ONCE("AUD_MT_StopRinger");
    return -1;
}
KYRU_SEAM int AUD_setAudioPath(int)
{
    KYRU_SEAM_ONCE("AUD_setAudioPath");
    return -1;
}
KYRU_SEAM int AUD_FullBattery_Start(void)
{
    KYRU_SEAM_ONCE("AUD_FullBattery_Start");
    return -1;
}
KYRU_SEAM int LED_Set_Status_Color(int, int, int, int)
{
    KYRU_SEAM_ONCE("LED_Set_Status_Color");
    return -1;
}
KYRU_SEAM uint32_t URL2Ip(const char *)
{
    KYRU_SEAM_ONCE("URL2Ip");
    return 0;
}
