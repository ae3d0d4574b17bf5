/*
 * The key numbers of the handset's keys that have a meaning of their own, as the keypad reports
 * them and as the GUI queue's key codes carry them (digits 0-9 are their own numbers). The keypad
 * produces them, and the engine, the applications and the runtime all act on them.
 */
#pragma once

enum {
    KEY_DIGIT_FIRST = 0, KEY_DIGIT_LAST = 9, KEY_STAR = 10, KEY_POUND = 11, KEY_UP = 18, KEY_DOWN = 19,
    KEY_LEFT = 20, KEY_RIGHT = 21, KEY_VOL_UP = 22, KEY_VOL_DOWN = 23, KEY_SOFT1 = 24, KEY_SOFT2 = 25,
    KEY_HOOK = 28, KEY_SELECT = 29, KEY_HEADSET = 30, KEY_SPEAKER = 31, KEY_MUTE = 32, KEY_ONHOOK = 40,
    KEY_OFFHOOK = 41, KEY_FLASH = 42, KEY_HALFHOOK = 43, KEY_PTT = 49
};
