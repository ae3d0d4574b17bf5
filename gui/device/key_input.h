/*
 * What every layer may ask of key input: the time of the last key, the marks the key handler
 * leaves for the applications, and the simulated key press of the phone services (the key numbers
 * are gui/base/key_codes.h). The key handler itself (the keypad thread) is the runtime's; it pushes
 * the time and the marks down.
 */
#pragma once
#include <cstdint>

#include "gui/base/key_codes.h"


/* What a simulated key press needs from above; registered at start-up. A hook left empty is
 * skipped (the press then sends no DTMF). */
struct GuiKeyInputHooks {
    bool (*sendsDtmf)(int key); /* the key goes to the far end as DTMF too (a digit in a call) */
};
void GUI_registerKeyInputHooks(const GuiKeyInputHooks &hooks);

/* A key press and release posted as the keypad would post them, 100 ms apart (any thread but the
 * GUI thread, which would not read them until it returns). */
void GUI_injectKey(int key);

/* The last key time (system seconds): the display's dim and off count-downs run from it. */
uint32_t GUI_lastKeyTime();
void GUI_setLastKeyTime(uint32_t seconds);

/* Whether the keypad was locked at the last wake by a key (read by the home application). */
bool GUI_keypadWokeLocked();
void GUI_setKeypadWokeLocked(bool locked);
/* The locked push-to-talk mark (read by the status bar and the phone services). */
bool GUI_lockedPttMark();
void GUI_setLockedPttMark();
void GUI_clearLockedPttMark();
/* Forgets the marks (tests). */
void GUI_resetKeyInputForTest();
