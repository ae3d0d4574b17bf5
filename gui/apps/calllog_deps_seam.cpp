// Stand-ins for what the call-log screens ask of modules that have not landed yet: no phone-book
// screens, service entries named by their own display name.
#include "gui/apps/calllog_deps.h"
#include "platform/seam.h"

KYRU_SEAM int LOG_handleDirectoryEvent(const char *, RequestList *)
{
    KYRU_SEAM_ONCE("LOG_handleDirectoryEvent");
    return 1;
}
KYRU_SEAM LogContact *LOG_contactRecord() { KYRU_SEAM_ONCE("LOG_contactRecord"); return nullptr; }
KYRU_SEAM void LOG_clearContactRecord() { KYRU_SEAM_ONCE("LOG_clearContactRecord"); }
KYRU_SEAM void LOG_splitCallerName(const char *, LogContact *) { KYRU_SEAM_ONCE("LOG_splitCallerName"); }
KYRU_SEAM void LOG_selectStore() { KYRU_SEAM_ONCE("LOG_selectStore"); }
KYRU_SEAM int LOG_personalDirectoryMode() { KYRU_SEAM_ONCE("LOG_personalDirectoryMode"); return 0; }
KYRU_SEAM int LOG_speedDialMode() { KYRU_SEAM_ONCE("LOG_speedDialMode"); return 0; }
KYRU_SEAM void LOG_showContactView() { KYRU_SEAM_ONCE("LOG_showContactView"); }
KYRU_SEAM void LOG_showNewContact() { KYRU_SEAM_ONCE("LOG_showNewContact"); }
KYRU_SEAM void LOG_showContactEditor() { KYRU_SEAM_ONCE("LOG_showContactEditor"); }
KYRU_SEAM void LOG_rereadCurrentContact() { KYRU_SEAM_ONCE("LOG_rereadCurrentContact"); }
KYRU_SEAM const char *XSVC_serviceEntryName(const ServiceEntry *entry) { KYRU_SEAM_ONCE("XSVC_serviceEntryName"); return entry ? entry->displayName : ""; }
