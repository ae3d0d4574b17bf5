/*
 * Calls of the spine into the XML services and the pushed-request service, whose modules declare
 * them once they land (xml_services_seam.cpp and push_seam.cpp stand in until then); the HTTP
 * client is gui/services/http.h, the built execute objects gui/services/xml_objects.h.
 */
#pragma once
#include <cstdint>

#include "gui/base/reqlist.h"

#include "gui/services/http.h"

void *PUSH_serviceThread(void *unused);
/* XML services. */
int XSVC_requestListener(RequestList *request);
void XSVC_handleResponse(HttpRequest *request);
void XSVC_handlePushedXml(const char *text, int fromFile);
void XSVC_releaseApp();
void XSVC_resetState(); /* the state flag, its two saved texts and a pending pushed object */
/* The vibration countdown of a service's vibrate request, in tenth-second ticks (0: none). */
int XSVC_vibrationCount();
void XSVC_setVibrationCount(int ticks);
/* The state flag of the XML services (a service owns the keys), its page state, its loading flag,
 * the prompt it keeps across a keypad lock, and service audio waiting to play. */
int XSVC_stateFlag();
void XSVC_resetPageState();
int XSVC_isLoading();
void XSVC_savePrompt();
int XSVC_serviceAudioPending();
/* XML services: their background flag (a service page keeps the body layer shown). */
int XSVC_backgroundFlag();
/* Runs an internal URI ("Key:", "Dial:", "RTPRx:" ...). */
void XSVC_runInternalUri(const char *uri);
/* The text put between a URL and the query parameter of an input item. */
const char *XSVC_queryParamSeparator();
