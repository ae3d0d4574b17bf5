// The GUI thread's own key rules, applied before a key reaches the dispatcher.
#include "kyru/guivar.h"
#include "gui/engine/engine.h"
#include "gui/render/render_seam.h"
#include "gui/runtime/gui_thread.h"
#include "gui/runtime/runtime_seam.h"

bool GUI_applyKeyRules(int code, int key)
{
    // Unlock sequence: key downs are consumed and key ups drive it.
    if (GUI_unlockState != 0) {
        if (code != GUI_MSG_KEY_UP)
            return true;
        if (GUI_unlockState == 1) {
            if (key == 25) {
                GUI_postForCurrent("card=keyunlockconfirm");
                GUI_unlockState = 2;
            } else {
                GUI_sendPhrasePrompt(5687); // "Press Unlock"
            }
        } else {
            GUI_unlockState = 0;
            if (key == 24) {
                GUI_postForCurrent("event=KEYPAD_CONFIRM");
            } else {
                GUI_postForCurrent("card=keyunlock");
            }
        }
        return true;
    }
    if (GUI_getKeypadLockStatus() && code == GUI_MSG_KEY_REPEAT)
        return true;
    GUI_longPressTimers(code, key);
    return false;
}
