/*
 * The keypad lock and the idle test of the phone services. Both take what they need from the
 * layers above through functions registered at start-up: what the lock screen must keep (the soft
 * keys and the phone services' prompt) and the applications' busy tests.
 */
#pragma once

struct KeypadLockHooks {
    /* Locking covers the screen: keeps what must come back at the unlock. */
    void (*saveCoveredScreen)();
    /* Every test must say "not busy" for the phone to be idle; asked in this order. */
    enum { BUSY_TESTS_MAX = 8 };
    bool (*busy[BUSY_TESTS_MAX])();
};
void GUI_registerKeypadLockHooks(const KeypadLockHooks &hooks);

/* Locks (1) or unlocks (0) the keypad and has the status bar redrawn: 0, or the lock's failure. */
int GUI_lockKeypad(int lock);
/* True when no call is up and no application is busy, so a pushed object may be shown. */
int GUI_isIdleForService();

/* The unlock sequence: none, waiting for the unlock key, waiting for its confirmation. Written by
 * the key rules and the home application on the GUI thread, cleared by the key handler too. */
enum GuiUnlockState { GUI_UNLOCK_NONE = 0, GUI_UNLOCK_WAIT_KEY = 1, GUI_UNLOCK_WAIT_CONFIRM = 2 };
int GUI_unlockState();
void GUI_setUnlockState(int state);
