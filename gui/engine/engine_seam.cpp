// Stand-ins for the prompt stack until it lands.
#include "gui/engine/engine_seam.h"
#include "platform/seam.h"

KYRU_SEAM void GUI_resetPromptStack() { KYRU_SEAM_ONCE("GUI_resetPromptStack"); }

KYRU_SEAM void GUI_putPromptMessage(int kind, int promptId, uint32_t, int, int, const char *text)
{
    KYRU_SEAM_ONCE("GUI_putPromptMessage");
    kyru_syslog(LOG_DEBUG, "prompt kind %d id 0x%x: %s", kind, promptId, text ? text : "");
}
KYRU_SEAM void GUI_putPromptKind0(const char *text) { GUI_putPromptMessage(0, 0, 0xFFFF0000u, 0, 0, text); }
KYRU_SEAM void GUI_putPromptKind1(const char *text) { GUI_putPromptMessage(1, 0, 0xFFFF0000u, 0, 0, text); }
KYRU_SEAM void GUI_putPromptKind4(int promptId, const char *text)
{
    GUI_putPromptMessage(4, promptId, 0xFFFF0000u, 0, 0, text);
}
KYRU_SEAM void GUI_putPromptKind5(int promptId, int timeout, const char *text)
{
    GUI_putPromptMessage(5, promptId, 0xFFFFFFFFu, timeout, 0, text);
}
