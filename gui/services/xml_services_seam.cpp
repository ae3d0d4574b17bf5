// Stand-ins for the XML-services application until it lands: no service, no soft-key card, no
// title icon, no page history; service entries are named by their own display name.
#include "gui/apps/audio_path_deps.h"
#include "gui/apps/calllog_deps.h"
#include "gui/apps/home_deps.h"
#include "gui/base/strutil.h"
#include "gui/services/services_seam.h"
#include "gui/services/xml_objects_deps.h"
#include "platform/seam.h"

#include <cstdlib>
#include <cstring>

// Gives the rest of the GUI something to call in place of the XML services. Each function reports
// its own name through KYRU_SEAM_ONCE and then does nothing or returns a neutral answer, mostly 0
// or an empty string. No state is kept here, so the calls may come in whatever order suits the
// caller. A few functions do a little more, because an effect is left with the caller: a response
// is released, buffers and strings get a defined content, and an internal URI goes to the log.
KYRU_SEAM int XSVC_pageWaitsResume() { KYRU_SEAM_ONCE("XSVC_pageWaitsResume"); return 0; }
KYRU_SEAM int XSVC_pageActive() { KYRU_SEAM_ONCE("XSVC_pageActive"); return 0; }
KYRU_SEAM int XSVC_keypadLockedDuringPage() { KYRU_SEAM_ONCE("XSVC_keypadLockedDuringPage"); return 0; }
// A null entry gives an empty string, not a null pointer. Otherwise the result points into the
// entry itself and lives only as long as the entry does.
KYRU_SEAM const char *XSVC_serviceEntryName(const ServiceEntry *entry) { KYRU_SEAM_ONCE("XSVC_serviceEntryName"); return entry ? entry->displayName : ""; }
KYRU_SEAM void XSVC_onAppSuspend() { KYRU_SEAM_ONCE("XSVC_onAppSuspend"); }
KYRU_SEAM int XSVC_vibrationCount() { KYRU_SEAM_ONCE("XSVC_vibrationCount"); return 0; }
KYRU_SEAM void XSVC_setVibrationCount(int) { KYRU_SEAM_ONCE("XSVC_setVibrationCount"); }
KYRU_SEAM int XSVC_requestListener(RequestList *)
{
    KYRU_SEAM_ONCE("XSVC_requestListener");
    return 0;
}
// The request is released although nothing of it is shown; this call is where its life ends.
KYRU_SEAM void XSVC_handleResponse(HttpRequest *request) { KYRU_SEAM_ONCE("XSVC_handleResponse"); HTTP_releaseRequest(request); }
KYRU_SEAM void XSVC_handlePushedXml(const char *, int) { KYRU_SEAM_ONCE("XSVC_handlePushedXml"); }
KYRU_SEAM void XSVC_releaseApp() { KYRU_SEAM_ONCE("XSVC_releaseApp"); }
KYRU_SEAM void XSVC_resetState() { KYRU_SEAM_ONCE("XSVC_resetState"); }
KYRU_SEAM int XSVC_stateFlag() { KYRU_SEAM_ONCE("XSVC_stateFlag"); return 0; }
KYRU_SEAM void XSVC_resetPageState() { KYRU_SEAM_ONCE("XSVC_resetPageState"); }
KYRU_SEAM int XSVC_isLoading() { KYRU_SEAM_ONCE("XSVC_isLoading"); return 0; }
KYRU_SEAM void XSVC_savePrompt() { KYRU_SEAM_ONCE("XSVC_savePrompt"); }
KYRU_SEAM int XSVC_serviceAudioPending() { KYRU_SEAM_ONCE("XSVC_serviceAudioPending"); return 0; }
KYRU_SEAM int XSVC_backgroundFlag() { KYRU_SEAM_ONCE("XSVC_backgroundFlag"); return 0; }
KYRU_SEAM void XSVC_runInternalUri(const char *uri)
{
    KYRU_SEAM_ONCE("XSVC_runInternalUri");
    kyru_syslog(LOG_DEBUG, "internal URI not run: %s", uri ? uri : "");
}
KYRU_SEAM const char *XSVC_queryParamSeparator() { KYRU_SEAM_ONCE("XSVC_queryParamSeparator"); return "?"; }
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
    // A null destination or a size below 1 writes nothing, and a null text counts as empty. The
    // bytes are copied as they stand, without conversion.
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
    // The outputs are cleared although no entry is found, so a caller that ignores the result
    // reads empty strings and program 0, not what its buffers held before.
    if (label && labelSize > 0)
        label[0] = '\0';
    if (target && targetSize > 0)
        target[0] = '\0';
    if (program)
        *program = 0;
    return 0;
}
