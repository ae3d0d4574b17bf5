/*
 * What the audio path and volume modules ask of applications that land later: the phone-service
 * page suspended under the choice card (the settings menu position kept across it is menu_pos.h).
 * gui/services/xml_services_seam.cpp stands in until the XML services land.
 */
#pragma once
#include "gui/apps/menu_pos.h"

void XSVC_onAppSuspend();
