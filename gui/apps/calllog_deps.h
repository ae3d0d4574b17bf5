/*
 * What the call-log screens ask of modules that have not landed yet: the phone-service entry names.
 * The menu-position stack they share with the settings screens is menu_pos.h; the phone-book half
 * of the "skclog" application is directory.h.
 * gui/services/xml_services_seam.cpp stands in until its module lands.
 */
#pragma once
#include <cstdint>

#include "gui/apps/menu_pos.h"
#include "gui/base/reqlist.h"
#include "kyru/settings.h"

/* Phone services: the display name of a configured service entry. */
const char *XSVC_serviceEntryName(const ServiceEntry *entry);
