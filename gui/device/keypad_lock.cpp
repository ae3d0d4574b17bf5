// The keypad lock. The hooks are set once before any thread runs and only read after; the
// unlock sequence's state is read and written from the GUI thread and the keypad thread.
#include "gui/device/keypad_lock.h"
#include "gui/base/gui_post.h"
#include "kyru/guimsg.h"
#include "kyru/guivar.h"

#include <atomic>

namespace {

struct KeypadLockModule {
    KeypadLockHooks hooks{};
    std::atomic<int> unlockState{GUI_UNLOCK_NONE};
};
KeypadLockModule keypadLock;

} // namespace

void GUI_registerKeypadLockHooks(const KeypadLockHooks &hooks) { keypadLock.hooks = hooks; }

int GUI_lockKeypad(int lock)
{
    int rc = GUI_setKeypadLock(lock);
    if (rc != 0)
        return rc;
    if (lock && keypadLock.hooks.saveCoveredScreen)
        keypadLock.hooks.saveCoveredScreen();
    SendMsgToGuiNamedQ(GUI_QUEUE_PATH, GUI_MSG_REFRESH_STATUS, "");
    return 0;
}

int GUI_isIdleForService()
{
    for (auto busy : keypadLock.hooks.busy)
        if (busy && busy())
            return 0;
    return 1;
}

int GUI_unlockState() { return keypadLock.unlockState; }
void GUI_setUnlockState(int state) { keypadLock.unlockState = state; }
