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
KYRU_SEAM int GUI_initGGuiVarStruct(void)
{
    KYRU_SEAM_ONCE("GUI_initGGuiVarStruct");
    return 0;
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
KYRU_SEAM int GUI_getLanguage(void)
{
    unsigned char language = 0;
    if (getGGuiVarVal(KYRU_VAL_BYTE, 2, &language) != 0)
        return 0;
    return language;
}
/* Language 0 only (ISO-8859-1): each byte of 0x80 or above is two bytes of UTF-8. */
KYRU_SEAM char *ConvertString2UTF8(const char *text, char *out, int outSize)
{
    KYRU_SEAM_ONCE("ConvertString2UTF8");
    if (!out || outSize <= 0)
        return out;
    int n = 0;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text ? text : ""); *p; p++) {
        int need = *p < 0x80 ? 1 : 2;
        if (n + need > outSize - 1)
            break;
        if (need == 1) {
            out[n++] = char(*p);
        } else {
            out[n++] = char(0xC0 | (*p >> 6));
            out[n++] = char(0x80 | (*p & 0x3F));
        }
    }
    out[n] = '\0';
    return out;
}
