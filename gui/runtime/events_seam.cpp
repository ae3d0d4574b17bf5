// Stand-ins for platform events and the WLAN callbacks until they land: events are only logged.
#include "gui/runtime/runtime_seam.h"
#include "platform/field.h"
#include "platform/seam.h"
#include "kyru/settings.h"

// Answers callers with a log line or a fixed value and keeps no event state: eventHandler returns
// 0 with or without a frame, and the WLAN callbacks drop what they are told once it is logged.
// LANG_getCharsetName differs in that it reads the UI settings on each call.
KYRU_SEAM int eventHandler(FifoMsg *event)
{
    KYRU_SEAM_ONCE("eventHandler");
    if (event)
        kyru_syslog(LOG_DEBUG, "event 0x%x not handled", unsigned(event->id));
    return 0;
}
KYRU_SEAM void GUI_onWlanProfileSelected(const void *) { kyru_syslog(LOG_DEBUG, "wlan: profile selected"); }
KYRU_SEAM void GUI_onWlanSignal(int bars, int state) { kyru_syslog(LOG_DEBUG, "wlan: signal %d state %d", bars, state); }
KYRU_SEAM void GUI_onWlanState(int state) { kyru_syslog(LOG_DEBUG, "wlan: state %d", state); }
KYRU_SEAM void GUI_onWlanAuthFailure(int, int reason, int profile, int excessive)
{
    kyru_syslog(LOG_DEBUG, "wlan: authentication failure %d profile %d excessive %d", reason, profile, excessive);
}
KYRU_SEAM void GUI_onWlanApInfo(const void *) { kyru_syslog(LOG_DEBUG, "wlan: AP information"); }
KYRU_SEAM void GUI_applySyslogSettings() { KYRU_SEAM_ONCE("GUI_applySyslogSettings"); }
KYRU_SEAM void GUI_buildDeviceName() { KYRU_SEAM_ONCE("GUI_buildDeviceName"); }
KYRU_SEAM void GUI_copyDeviceName(char *destination, int size) { kyru_copy(destination, size_t(size), "HXD000000000000"); }
KYRU_SEAM void GUI_clearWlanOutOfRange() {}
KYRU_SEAM const char *LANG_getCharsetName()
{
    KYRU_SEAM_ONCE("LANG_getCharsetName");
    // Static because the caller receives a pointer to it. The next successful call rewrites the
    // same buffer, so a name that is needed for longer has to be copied. When the settings cannot
    // be read, the result is an empty string instead.
    static char name[sizeof(UISettings{}.userLocaleCharset)];
    UISettings ui{};
    if (getUISettings(&ui) != 1)
        return "";
    kyru_field_get(name, sizeof name, ui.userLocaleCharset, sizeof ui.userLocaleCharset);
    return name;
}
KYRU_SEAM int GUI_getCallStateBit() { return 0; }
KYRU_SEAM const char *LANG_getUserLocale() { return "English_United_States"; }
