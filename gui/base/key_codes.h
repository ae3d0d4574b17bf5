/*
 * The handset's key numbers that have a meaning of their own (the digits are keys 0-9). Every layer
 * that handles keys names them from here.
 */
#pragma once

/* Key numbers with a meaning of their own. */
enum {
    KEY_STAR = 10, KEY_POUND = 11, KEY_UP = 18, KEY_DOWN = 19, KEY_LEFT = 20, KEY_RIGHT = 21, KEY_VOL_UP = 22,
    KEY_VOL_DOWN = 23, KEY_SOFT1 = 24, KEY_SOFT2 = 25, KEY_HOOK = 28, KEY_SELECT = 29, KEY_SPEAKER = 31,
    KEY_MUTE = 32, KEY_ONHOOK = 40, KEY_OFFHOOK = 41, KEY_PTT = 49
};
