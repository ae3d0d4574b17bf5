/*
 * Key input: the keypad thread and its records, the key handler that runs on it, the long-press
 * timers the screen's owner feeds and ticks (the simulated key press and the marks the
 * applications read are gui/device/key_input.h).
 * The key handler never touches the card engine: it posts key codes (and, for the current
 * application, request texts) to the GUI queue.
 */
#pragma once
#include <cstdint>

#include "gui/base/key_codes.h"

/* The keypad driver's 16-byte input record, in the handset's layout. */
struct KeypadRecord {
    int32_t sec;
    int32_t usec;
    uint16_t type;
    uint16_t code;
    int32_t value;
};
static_assert(sizeof(KeypadRecord) == 16, "keypad records are 16 bytes");
static_assert(__builtin_offsetof(KeypadRecord, type) == 8 && __builtin_offsetof(KeypadRecord, value) == 12,
              "keypad record fields");

enum { KEYPAD_TYPE_HOOK = 10, KEYPAD_HOOK_CODE = 13, KEYPAD_TYPE_KEYS = 24, KEYPAD_TYPE_END = 31 };
enum { KEYPAD_HOOK_BIT = 27, KEYPAD_KEY_BITS = 28 };

/* Actions handed to the key handler. */
enum GuiKeyAction { GUI_KEY_ACTION_DOWN = 0x8000080, GUI_KEY_ACTION_UP = 0x8000081, GUI_KEY_ACTION_REPEAT = 0x8000082 };

/* Long-press actions. */
enum {
    GUI_LONGPRESS_NONE = 0, GUI_LONGPRESS_POWER = 1, GUI_LONGPRESS_LOCK = 2, GUI_LONGPRESS_VIBRATE = 3,
    GUI_LONGPRESS_SPEED_DIAL_0 = 4 /* ... 13 for digit 9 */
};

void *keypad_report(void *unused);
/* Turns one record into key-handler calls; returns how many it delivered (a record that is
 * unknown or carries no key is logged and delivers none). -1 for the end record. */
int GUI_handleKeypadRecord(const KeypadRecord *record);
int GUI_onKeypadEvent(int action, uint32_t bits, int code);
int GUI_onKey(uint32_t bits, int action);
/* The key of the lowest set bit of a mask (key 0 when none of bits 0-27 is set). */
int GUI_keyFromBits(uint32_t bits);
int GUI_isKeypadKey(int code, int key);
/* A digit pressed in a call goes to the far end as DTMF too (the simulated press asks). */
bool GUI_keySendsDtmf(int key);
int GUI_longPressTimers(int code, int key);
void GUI_stopAllLongPressTimers();

/* Set by the status region while it flashes a key highlight: keys are then only toned. */
void GUI_setKeyBlocked(bool blocked);
/* One second of the locked-dial count-down (the one-second work). */
void GUI_lockedDialTick();
/* Forgets the key history, the count-downs and the marks (tests). The marks and the simulated
 * press are key_input's (gui/device). */
void GUI_resetKeyStateForTest();
