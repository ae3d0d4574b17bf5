/*
 * Calls of the spine into the XML services (xml_services.h, xml_exec.h), the picture fetch
 * (image_fetch.h) and the pushed-request service (push_service.h); the HTTP client is
 * gui/services/http.h, the built execute objects gui/services/xml_objects.h.
 */
#pragma once
#include <cstdint>

#include "gui/base/reqlist.h"

#include "gui/services/http.h"
#include "gui/services/image_fetch.h"
#include "gui/services/push_service.h"
#include "gui/services/xml_exec.h"
#include "gui/services/xml_services.h"

/* XML services: the application and what the execute objects keep for the spine. */
/* The vibration countdown of a service's vibrate request, in tenth-second ticks (0: none). */
int XSVC_vibrationCount();
void XSVC_setVibrationCount(int ticks);
/* A phone service's audio stream is open, and the services' background flag. */
int XSVC_serviceAudioPending();
int XSVC_backgroundFlag();
/* Runs an internal URI ("Key:", "Dial:", "RTPRx:" ...), or opens it as a page. */
void XSVC_runInternalUri(const char *uri);
