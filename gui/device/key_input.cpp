// Key input's shared state. The hooks are set once before any thread runs and only read after;
// the time and the marks are written by the keypad thread and read by the others.
#include "gui/device/key_input.h"
#include "gui/base/gui_post.h"
#include "kyru/audio.h"
#include "kyru/task.h"

#include <atomic>

namespace {

constexpr int kInjectedPressTicks = 10; // 100 ms

struct KeyInputModule {
    GuiKeyInputHooks hooks{};
    std::atomic<uint32_t> lastKeyTime{0};
    std::atomic<bool> wokeLocked{false};
    std::atomic<bool> lockedPttMark{false};
};
KeyInputModule keyInput;

void post(int code, int key) { GUI_post(code, reinterpret_cast<void *>(uintptr_t(key))); }

} // namespace

void GUI_registerKeyInputHooks(const GuiKeyInputHooks &hooks) { keyInput.hooks = hooks; }

void GUI_injectKey(int key)
{
    bool dtmf = keyInput.hooks.sendsDtmf && keyInput.hooks.sendsDtmf(key);
    if (dtmf)
        AUD_MT_StartRFC2833Packet(0, 0, key);
    post(GUI_MSG_KEY_DOWN, key);
    NU_Sleep(kInjectedPressTicks);
    post(GUI_MSG_KEY_UP, key);
    if (dtmf)
        AUD_MT_StopRFC2833Packet(0, 0);
}

uint32_t GUI_lastKeyTime() { return keyInput.lastKeyTime; }
void GUI_setLastKeyTime(uint32_t seconds) { keyInput.lastKeyTime = seconds; }
bool GUI_keypadWokeLocked() { return keyInput.wokeLocked; }
void GUI_setKeypadWokeLocked(bool locked) { keyInput.wokeLocked = locked; }
bool GUI_lockedPttMark() { return keyInput.lockedPttMark; }
void GUI_setLockedPttMark() { keyInput.lockedPttMark = true; }
void GUI_clearLockedPttMark() { keyInput.lockedPttMark = false; }

void GUI_resetKeyInputForTest()
{
    keyInput.wokeLocked = false;
    keyInput.lockedPttMark = false;
}
