// Stand-ins for key input and display dimming until they land: no keypad, nothing held.
#include "gui/runtime/runtime_seam.h"
#include "platform/seam.h"

KYRU_SEAM void *keypad_report(void *)
{
    KYRU_SEAM_ONCE("keypad_report");
    return nullptr;
}
KYRU_SEAM int GUI_isKeypadKey(int code, int key)
{
    return (code == 34 || code == 35) && key >= 0 && key <= 49;
}
KYRU_SEAM int GUI_longPressTimers(int, int) { return 0; }
KYRU_SEAM void GUI_stopAllLongPressTimers() {}
KYRU_SEAM void screensaver(int) { KYRU_SEAM_ONCE("screensaver"); }
KYRU_SEAM void GUI_setKeyBlocked(int) {}
