/*
 * The one-second work: the housekeeping both mode threads run (watchdog, out-of-range alert,
 * pending power-down, display dimming, idle page), the GUI thread's own second (count-downs,
 * battery timer, long-press actions, prompt expiry, deferred pushed objects, keypad auto-lock), and
 * the small helpers around it.
 */
#pragma once
#include "gui/device/keypad_lock.h"

int GUI_secondHousekeeping();
void GUI_onSecondTick();
void GUI_autoLockTick();
/* A key event restarts the auto-lock count (the key handler, any thread). */
void GUI_restartAutoLock();
int DRAW_hasCustomBackground();
/* The dim and wake count-downs the display URI of the phone services sets (seconds, 0 stopped). */
void GUI_setDisplayCountdowns(int dimSeconds, int wakeSeconds);
void GUI_stopDisplayCountdowns();
/* A pushed object kept until the phone is idle; the text passes to the one-second work. */
void GUI_setPendingPushedXml(char *text);
void GUI_dropPendingPushedXml();
/* The one-second idle limit in force (seconds); 0 when the display never dims. */
int GUI_idleLimit();
/* Puts the one-second state back (tests). */
void GUI_resetSecondWorkForTest();
