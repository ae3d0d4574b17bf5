/*
 * What the text modules share inside the library: the block's dictionary arrays, bounded phrase
 * lookups, the safe-format rule, and the code-page conversion for a given language.
 */
#pragma once
#include "kyru/guivar.h"

#include <cstddef>
#include <cstdint>

/* The library's own rows of guiPhrases, whichever table of that name the process ends up using
 * (the gui program defines its own). */
extern "C" __attribute__((visibility("hidden"))) const GuiPhraseRow kyru_own_phrases[KYRU_GUI_PHRASE_ROWS + 1];

namespace kyru_text {

/* The dictionary arrays inside a block address. */
inline uint8_t *phraseRecord(void *block, int n)
{
    return static_cast<uint8_t *>(block) + KYRU_GGUI_PHRASES + size_t(n) * KYRU_PHRASE_RECORD_SIZE;
}
inline uint16_t *idHeads(void *block)
{
    return reinterpret_cast<uint16_t *>(static_cast<uint8_t *>(block) + KYRU_GGUI_ID_HEADS);
}
inline uint16_t *textHeads(void *block)
{
    return reinterpret_cast<uint16_t *>(static_cast<uint8_t *>(block) + KYRU_GGUI_TEXT_HEADS);
}
inline uint16_t *textLinks(void *block)
{
    return reinterpret_cast<uint16_t *>(static_cast<uint8_t *>(block) + KYRU_GGUI_TEXT_LINKS);
}

/* Copies the phrase of `index` (translated unless englishOnly) into out, capacity cap (>= 1). False
 * when the phrase is unknown or the block cannot be taken; out is then empty. */
bool lookupPhrase(int index, bool englishOnly, char *out, size_t cap);

/* The library's own English row of a phrase index, or null. */
const char *builtinEnglish(int index);

/* The format to print phrase `index` with, given the looked-up text `text`: `text` itself when its
 * conversions are those of the built-in English of the index (none when there is no such row),
 * else the built-in English, else null (nothing safe to print). */
const char *safeFormat(int index, const char *text);

/* True for the languages whose code page has double-byte characters. */
bool isDoubleByte(int language);
/* Number of bytes (1 or 2) the code-page character at p takes in `language`. */
int codePageCharLength(int language, const unsigned char *p);
/* The UTF-8 form of one code-page character (at most 3 bytes) into out; returns its length. Takes
 * the table's read lock itself. */
size_t charToUtf8(int language, uint32_t code, char out[4]);
/* Converts code-page text of `language` into UTF-8 in out (capacity cap, always terminated when
 * cap >= 1); never splits a character. Returns the length written. */
size_t stringToUtf8(int language, const char *text, char *out, size_t cap);

/* resolveMultiLangName with the output capacity (NUL included) given apart from the input. */
size_t resolveMultiLang(int utf8, const char *in, char *out, size_t cap);

/* GUI_EscapeSpecialChar into out of capacity cap (NUL included), cut before an entity that does
 * not fit; with attribute, double quotes too (GUI_escapeXml). Returns the length written. */
size_t escapeMarkup(const char *text, char *out, size_t cap, bool attribute = false);

} // namespace kyru_text
