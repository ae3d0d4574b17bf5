// The two questions the audio-path module asks of the phone-service browser, in a file of their
// own so that the audio-path tests can answer them with their own fakes.
#include "gui/services/xml_services.h"

void XSVC_onAppSuspend() { XSVC_suspendPage(); }
int XSVC_pageActive() { return XSVC_appActive(); }
