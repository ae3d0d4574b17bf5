// Stand-ins for the XML services and pushed requests until they land: no service.
#include "gui/services/services_seam.h"
#include "platform/seam.h"

#include <cstdlib>

// Gives the gui neutral answers for calls into the XML services: zero, a null pointer, a fixed "?"
// or no action. Each function reports its own name through KYRU_SEAM_ONCE before it answers. No
// answer depends on an earlier call, so a vibration count that was set still reads back as 0.
KYRU_SEAM int XSVC_vibrationCount() { KYRU_SEAM_ONCE("XSVC_vibrationCount"); return 0; }
KYRU_SEAM void XSVC_setVibrationCount(int) { KYRU_SEAM_ONCE("XSVC_setVibrationCount"); }

KYRU_SEAM void *PUSH_serviceThread(void *)
{
    KYRU_SEAM_ONCE("PUSH_serviceThread");
    return nullptr;
}
KYRU_SEAM int XSVC_requestListener(RequestList *)
{
    KYRU_SEAM_ONCE("XSVC_requestListener");
    return 0;
}
// The request ends its life here: it is released although its response is not looked at.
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
    // A null uri is logged as an empty string, because %s needs a valid pointer.
    kyru_syslog(LOG_DEBUG, "internal URI not run: %s", uri ? uri : "");
}
KYRU_SEAM const char *XSVC_queryParamSeparator() { KYRU_SEAM_ONCE("XSVC_queryParamSeparator"); return "?"; }
