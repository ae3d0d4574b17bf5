/*
 * Keypad charts: for each of the twelve keys (0-9, "*" and "#") the characters a key cycles through
 * in multi-tap entry. The language module loads four of them ("Alpha", "Upper", "Lower",
 * "Equation") and the chart of "p" fields from the language's keypad-chart file; before it reads the
 * file the built-in ones are put in place. The digit and hexadecimal charts are always built in.
 * GUI thread only.
 */
#pragma once
#include <cstdint>

enum {
    KEYPAD_KEYS = 12,         /* 0-9, "*" (10), "#" (11) */
    KEYPAD_TEXT_BYTES = 44    /* one key's text in the chart file, NUL included */
};

/* Charts by number. The first five are the loadable ones, in this order. */
enum {
    CHART_ALPHA = 0,
    CHART_UPPER = 1,
    CHART_LOWER = 2,
    CHART_EQUATION = 3,
    CHART_FIFTH = 4,          /* "p" fields; only from the chart file, empty until then */
    CHART_LOADABLE = 5,
    CHART_DIGITS = 5,
    CHART_DIGITS_PLAIN = 6,   /* digits without "*" and "#" */
    CHART_HEX = 7,
    CHART_COUNT = 8
};

struct KeypadChart {
    char keys[KEYPAD_KEYS][KEYPAD_TEXT_BYTES];
};

/* Chart n (0 to CHART_COUNT - 1); null for other n. The loadable ones may be written by the loader. */
KeypadChart *LANG_keypadChart(int n);
/* Puts the built-in "Alpha", "Lower", "Upper" and "Equation" charts in the chart table. */
void LANG_loadDefaultCharts();
