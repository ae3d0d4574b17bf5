/*
 * The input field: element type 5. An "input" item of a card shows its value in the card body; while
 * its item is selected it takes the digit keys for multi-tap entry through the keypad charts, and the
 * editing requests of soft keys and key bindings (delete, cursor moves, chart changes, clear). Every
 * change goes at once into the owning application's parameter named after the item, where the
 * application reads the text when the user accepts.
 *
 * GUI thread only.
 */
#pragma once
#include <cstddef>
#include <cstdint>

#include "gui/base/reqlist.h"

struct CardItem;
struct ElementInstance;
struct KeypadChart;

enum {
    INPUT_NO_KEY = 255,
    INPUT_MAX_CURSOR = 319,
    INPUT_DEFAULT_MAXLEN = 253,
    INPUT_TAP_TENTHS = 10,
    INPUT_WIDTH = 40,
    INPUT_CHOICE_SEPARATOR = 0x1E
};

struct InputState {
    uint8_t chartPosition;   /* character of the pending key's chart text */
    uint8_t pendingKey;      /* INPUT_NO_KEY when nothing is pending */
    uint8_t countdown;       /* tenths until the pending character is committed */
    uint8_t cursorEnabled;
    uint16_t cursor;         /* byte position in the value, at most INPUT_MAX_CURSOR */
    int chart;               /* CHART_... */
    CardItem *item;
    int16_t blink;
    uint8_t repeats;         /* repeats of the held key since its press */
    uint8_t barX, barY, barWidth, barHeight; /* relative to the layer */
};

void WDG_inputCreate(ElementInstance *instance);
void WDG_inputPrepare(ElementInstance *instance);
void WDG_inputDraw(ElementInstance *instance);
int WDG_inputOnMessage(ElementInstance *instance, int code, uintptr_t word);
void WDG_inputDestroy(ElementInstance *instance);
int WDG_inputWidth(int id, int sub);
/* Request listener of the focused field. */
int WDG_inputOnRequest(RequestList *request);
/* Called by the paint pass: the selected item's field is drawn last and becomes the focused one. */
void WDG_inputFocus(ElementInstance *instance);
/* The focused field's instance, or null. */
ElementInstance *WDG_focusedInput();
/* Commits a pending character of the focused field and writes the parameter; 1 when one was. */
int WDG_inputCommitPending();
/* The chart a field of these item flags starts with. */
int WDG_inputChartForFlags(uint32_t flags);

/* ---- text helpers ---- */

/* Splits list at 0x1E. Without typed text (null or empty): the first choice (the whole list when it
 * has no separator and does not start with one); result 1. With typed text: when exactly one choice
 * begins with it, the rest of that choice (result 1); otherwise empty (result 0). */
int STR_completeChoice(const char *list, const char *typed, char *out, size_t size);
/* The n-th UTF-8 character of text into out (at most 4 bytes and a NUL); 0 when there is none. */
int STR_utf8CharAt(char *out, const char *text, int n);
int STR_utf8Count(const char *text);
/* The n-th character of a chart text in the code page (a blank beyond the text); returns bytes. */
int STR_chartCharCode(const char *text, int n, char *out);
unsigned STR_codePageToUnicode(unsigned char byte);
/* In the double-byte code pages (languages 1, 5, 6, 7) whether byte starts a two-byte character. */
int STR_isLeadByte(int language, unsigned char byte);
