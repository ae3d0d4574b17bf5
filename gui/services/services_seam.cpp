// Stand-ins for the XML services and pushed requests until they land: no service.
#include "gui/services/services_seam.h"
#include "platform/seam.h"

#include <cstdlib>

KYRU_SEAM int XSVC_vibrationCount = 0;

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
KYRU_SEAM void XSVC_handleResponse(HttpRequest *request) { HTTP_releaseRequest(request); }
KYRU_SEAM void XSVC_handlePushedXml(const char *, int) { KYRU_SEAM_ONCE("XSVC_handlePushedXml"); }
KYRU_SEAM void XSVC_releaseApp() {}
KYRU_SEAM void XSVC_resetState() {}
KYRU_SEAM int XSVC_stateFlag() { return 0; }
KYRU_SEAM void XSVC_resetPageState() {}
KYRU_SEAM int XSVC_isLoading() { return 0; }
KYRU_SEAM void XSVC_savePrompt() {}
KYRU_SEAM int XSVC_serviceAudioPending() { return 0; }
KYRU_SEAM int XSVC_backgroundFlag() { return 0; }
KYRU_SEAM void XSVC_runInternalUri(const char *uri)
{
    KYRU_SEAM_ONCE("XSVC_runInternalUri");
    kyru_syslog(LOG_DEBUG, "internal URI not run: %s", uri ? uri : "");
}
KYRU_SEAM const char *XSVC_queryParamSeparator() { return "?"; }
