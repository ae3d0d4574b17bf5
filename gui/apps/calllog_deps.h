/*
 * What the call-log screens ask of modules that have not landed yet: the phone-book half of the
 * "skclog" application (directory and speed-dial screens, storing a number as a contact) and the
 * phone-service entry names. The menu-position stack they share with the settings screens is
 * menu_pos.h.
 * directory_seam.cpp and gui/services/xml_services_seam.cpp stand in until their modules land.
 */
#pragma once
#include <cstdint>

#include "gui/apps/menu_pos.h"
#include "gui/base/reqlist.h"
#include "kyru/settings.h"

/* Phone book: the events of the "skclog" handler it owns. The result is the handler's (1 taken),
 * or -1 when the event goes on to the handler's last step (events it does not know). */
int LOG_handleDirectoryEvent(const char *event, RequestList *request);
/* The contact record the editors and the store dialogue share. */
struct LogContact;
LogContact *LOG_contactRecord();
void LOG_clearContactRecord();
void LOG_splitCallerName(const char *text, LogContact *record);
void LOG_selectStore();
/* The screens rebuilt when the application comes back to front. */
int LOG_personalDirectoryMode();
int LOG_speedDialMode();
void LOG_showContactView();
void LOG_showNewContact();
void LOG_showContactEditor();
void LOG_rereadCurrentContact();

/* Phone services: the display name of a configured service entry. */
const char *XSVC_serviceEntryName(const ServiceEntry *entry);
