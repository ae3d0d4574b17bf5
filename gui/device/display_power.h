/*
 * The display's power state and brightness. `screensaver` is the one routine that dims, switches
 * off and wakes the display; it may be called from any thread (keypad, GUI, charging mode, event
 * reader) and serialises itself. The display state counts seconds: 0 on, 1 to 10 dimmed (seconds
 * since dimming), 11 and more off.
 */
#pragma once
#include <cstdint>

enum { SCREEN_WAKE = 0, SCREEN_DIM = 1, SCREEN_OFF = 2, SCREEN_OFF_NOW = 3 };
enum { DISPLAY_STATE_ON = 0, DISPLAY_STATE_DIMMED = 1, DISPLAY_STATE_OFF_STEP = 10, DISPLAY_STATE_OFF = 11 };

/* What the display needs from the process above it; registered at start-up. A hook left empty
 * is skipped (a program that only draws has no count-downs or ticks to follow). */
struct PwrDisplayHooks {
    void (*stopCountdowns)();   /* the dim and wake count-downs end at any change */
    bool (*keepsOffStep)();     /* the model keeps the display lit through the off step */
    void (*onWake)();           /* a wake counts as a key and restarts the model's count-down */
    bool (*suspendFrameTick)(); /* switched off: the frame tick stops; true when it ran */
    void (*resumeFrameTick)();  /* the wake restarts the tick the off step stopped */
};
void PWR_registerDisplayHooks(const PwrDisplayHooks &hooks);

void screensaver(int state);
int PWR_displayState();
/* One second of a dimmed or switched-off display (the one-second housekeeping). */
void PWR_countDisplayState();
/* The stored brightness setting (0-15). */
int PWR_getBrightness();
/* -1: the dim level, the setting stays; else stores the setting. 0, or the last failure after ten
 * tries 100 ms apart. */
int PWR_setBrightness(int brightness);
void DRAW_invertRgb(uint8_t *triple);
/* Puts the display state back to on with nothing remembered (tests). */
void PWR_resetDisplayForTest();
