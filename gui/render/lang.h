/*
 * The handset's language. The phrase records of the GUI block are filled from the built-in English
 * table, then take the English texts of the phrases file and the translations of the dictionary
 * file; the character set named in the user-interface settings selects the code page, whose
 * encoder table writes characters in it; the keypad charts give the characters of each key for
 * multi-tap entry, the key labels and the directory's predictive search. Everything here runs on
 * the GUI thread, except the encoder, which any thread may call.
 */
#pragma once
#include "gui/render/keypad_charts.h"
#include <cstddef>
#include <cstdint>

#define LANG_PHRASES_FILE "/etc/Kyru-phrases.bin"
#define LANG_DICTIONARY_FILE "/etc/Kyru-dictionary.bin"
#define LANG_CHARTS_FILE "/etc/Kyru-plov.bin"

/* Phrase files: records of an int32 phrase index (little-endian; 0 ends the file) and 68 bytes of
 * NUL-terminated text. */
#define LANG_FILE_RECORD_SIZE 72
#define LANG_FILE_TEXT_SIZE 68
/* The phrase records hold at most this many records; the one behind the last marks the end. */
#define LANG_MAX_PHRASES 1499

/* Phrase records: built-in English only, language 0. */
void LANG_resetLanguage();
/* english = 1: the phrases file replaces English texts; english = 0: the character set of the
 * settings selects the code page and the dictionary file gives the translations. 0 when the file
 * was loaded, -1 when it was missing or refused (the English texts stay). */
int LANG_loadDictionary(int english);
/* Number of phrase records after the last load. */
int LANG_phraseCount();

/* The encoder into the code page in use. Characters below 128, and every character while no table
 * is in use, are written as themselves when they fit one byte; a character the table lacks is
 * written as a blank. */
/* Back to no table (characters above 127 written as single bytes). */
void LANG_resetEncoder();
/* The compiled-in table of language 2, 3 or 4 (ISO-8859-2, Windows-1251, Windows-1253). */
void LANG_useBuiltinTable(int language);
/* Loads a code-page hash-table file (a handset path) as the table in use: 0, or -1 when it is
 * missing, short or corrupt (logged; no table is then in use). */
int LANG_loadHashTable(const char *path);
/* The code-page value of a Unicode character: the character itself with no table, 32 when the
 * table does not hold it. */
unsigned LANG_lookupHash(unsigned character);
/* Writes the character in the code page at out (room for 2 bytes, not terminated); returns the
 * number of bytes written, 1 or 2. */
int LANG_encodeChar(unsigned character, char *out);

/* Keypad charts: twelve texts (keys 0-9, '*', '#') of the UTF-8 characters a key cycles through. */
enum LangChartId {
    LANG_CHART_ALPHA,
    LANG_CHART_UPPER,
    LANG_CHART_LOWER,
    LANG_CHART_EQUATION,
    LANG_CHART_NATIVE, /* the language's own letters; only a chart file fills it */
    LANG_CHARTS
};
#define LANG_CHART_KEYS 12
#define LANG_CHART_TEXT_SIZE 44
/* The chart table (keypad_charts.h) that the input field reads; the loadable charts are its first five. */
static_assert(LANG_CHART_KEYS == KEYPAD_KEYS && LANG_CHART_TEXT_SIZE == KEYPAD_TEXT_BYTES);
static_assert(int(LANG_CHARTS) == int(CHART_LOADABLE) && int(LANG_CHART_UPPER) == int(CHART_UPPER) &&
              int(LANG_CHART_LOWER) == int(CHART_LOWER));
/* Replaces a chart's texts (each cut to 43 bytes; a null text is empty). */
void LANG_setChart(int chart, const char *const texts[LANG_CHART_KEYS]);
/* A chart, or null for an id out of range. */
const KeypadChart *LANG_getChart(int chart);
/* The built-in charts into the chart table. */
void LANG_loadDefaultCharts();
/* Reads the chart file over the chart table, teaches the directory the Alpha keys and rebuilds
 * the key labels. 0 when the file was read, -1 when it was missing, short or corrupt. */
int LANG_loadKeypadCharts();
/* The label of key 0-11 (at most 40 characters); "" for other keys. */
const char *LANG_keyLabel(int key);
