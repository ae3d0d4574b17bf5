// Stand-ins for the phone-book screens until they land: no personal directory, speed-dial list
// or contact list window is shown, and directory events are left to the call log.
#include "gui/apps/apps_seam.h"
#include "gui/apps/calllog_deps.h"
#include "platform/seam.h"

// Gives the call log fixed, neutral answers for the directory calls it makes. Each body runs
// KYRU_SEAM_ONCE with the function's own name, ignores its input and returns at once, so the
// functions share no state of their own and may be called in any order. Integer queries answer 0
// and the record query answers null, while the event handler alone answers 1.
KYRU_SEAM int LOG_getContactList(LogContactList *) { KYRU_SEAM_ONCE("LOG_getContactList"); return 0; }
KYRU_SEAM void LOG_setContactListPosition(int, int) { KYRU_SEAM_ONCE("LOG_setContactListPosition"); }
KYRU_SEAM void LOG_showPersonalDirectory(int) { KYRU_SEAM_ONCE("LOG_showPersonalDirectory"); }
KYRU_SEAM void LOG_showSpeedDialList(int) { KYRU_SEAM_ONCE("LOG_showSpeedDialList"); }
KYRU_SEAM void LOG_stepContactPhoneSlot(int) { KYRU_SEAM_ONCE("LOG_stepContactPhoneSlot"); }
KYRU_SEAM void LOG_searchTextChanged(const char *) { KYRU_SEAM_ONCE("LOG_searchTextChanged"); }
KYRU_SEAM int LOG_contactListScreen() { KYRU_SEAM_ONCE("LOG_contactListScreen"); return 0; }
KYRU_SEAM int LOG_contactListMore(int *above, int *below)
{
    KYRU_SEAM_ONCE("LOG_contactListMore");
    // Either pointer may be null. Where one is given it is set to 0, so a caller that reads its
    // variables without looking at the result still finds defined values.
    if (above)
        *above = 0;
    if (below)
        *below = 0;
    return 0;
}
KYRU_SEAM int LOG_handleDirectoryEvent(const char *, RequestList *)
{
    KYRU_SEAM_ONCE("LOG_handleDirectoryEvent");
    return 1;
}
// A caller has to test the result before using it, as there is never a record behind it.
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
