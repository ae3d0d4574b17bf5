// Stand-ins for the XML-services application and the execute objects until they land: no soft-key card, no title icon, no page history.
#include "gui/services/xml_objects_deps.h"
#include "gui/engine/strutil.h"
#include "platform/seam.h"

#include <cstring>

KYRU_SEAM void XSVC_finishSoftKeys(void (*)()) { KYRU_SEAM_ONCE("XSVC_finishSoftKeys"); }
KYRU_SEAM void XSVC_setTitleIcon(DynString *string)
{
    KYRU_SEAM_ONCE("XSVC_setTitleIcon");
    if (string)
        STR_set(string, "");
}
KYRU_SEAM void XSVC_utf8ToCodePage(char *destination, const char *text, int size)
{
    KYRU_SEAM_ONCE("XSVC_utf8ToCodePage");
    // The bytes are copied without conversion, and null text counts as empty.
    if (destination && size > 0)
        STR_copyBounded(destination, text ? text : "", size);
}
KYRU_SEAM void XSVC_clearStoredSoftKeys() { KYRU_SEAM_ONCE("XSVC_clearStoredSoftKeys"); }
KYRU_SEAM int XSVC_pageHistoryDepth() { KYRU_SEAM_ONCE("XSVC_pageHistoryDepth"); return 0; }
KYRU_SEAM const char *XSVC_firstHistoryTitle() { KYRU_SEAM_ONCE("XSVC_firstHistoryTitle"); return ""; }
KYRU_SEAM int XSVC_isVoicemailPage() { KYRU_SEAM_ONCE("XSVC_isVoicemailPage"); return 0; }
KYRU_SEAM int XSVC_isFirstServicesPage() { KYRU_SEAM_ONCE("XSVC_isFirstServicesPage"); return 0; }
KYRU_SEAM int XSVC_serviceMenuEntry(int, char *label, int labelSize, char *target, int targetSize, int *program)
{
    KYRU_SEAM_ONCE("XSVC_serviceMenuEntry");
    // Even an empty string needs one byte for its terminator, so a size of 0 leaves the buffer
    // untouched.
    if (label && labelSize > 0)
        label[0] = '\0';
    if (target && targetSize > 0)
        target[0] = '\0';
    if (program)
        *program = 0;
    // 0 means no such entry, whatever the index.
    return 0;
}
