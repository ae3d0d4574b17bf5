/*
 * DynString, the growable text of the card engine, element types and XML services, and the small
 * text, memory and time utilities the rest of the gui program shares.
 */
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

enum { STR_TAG_SET = 63 };

struct DynString {
    uint8_t tag;      /* STR_TAG_SET when set */
    uint8_t reserved; /* 0 */
    size_t capacity;  /* bytes of the text buffer; always (needed | 15) */
    char *text;       /* zero-filled buffer, null when unset */
};

int STR_isSet(const DynString *s);
void STR_set(DynString *s, const char *text);
void STR_append(DynString *s, const char *text);
void STR_appendN(DynString *s, const char *text, int limit);
int STR_isEmpty(const DynString *s);
const char *STR_text(const DynString *s);
uint16_t STR_length(const DynString *s);
void STR_clear(DynString *s);
void STR_setChar(DynString *s, int position, char c);
void STR_insertChar(DynString *s, int position, char c);
void STR_deleteChar(DynString *s, int position);

void *GUI_zalloc(size_t size);
void STR_copyBounded(char *destination, const char *source, int size);
int STR_caseCompareN(const char *a, const char *b, int n);
char STR_toUpperChar(char c);
void STR_toUpper(char *text);
void STR_move(void *destination, const void *source, size_t n);
void STR_toHex(char *destination, const void *bytes, int n);
unsigned STR_readU16BE(const void *bytes);
void GUI_neutraliseMarkup(char *text);
/* An outside value (a caller's name, a dialled number, a phrase, a page's text) as it may stand in a
 * request string or a card's entity: every '&', '<' and '>' becomes its neutral mark, so no "&amp;"
 * inside it can add a parameter and no '<' can open markup. Every request builder uses this one. */
std::string GUI_escapeValue(const char *text);
inline std::string GUI_escapeValue(const std::string &text) { return GUI_escapeValue(text.c_str()); }
/* The text an escaped value stood for, as it comes back in a request that a card built from it
 * raises (an item's onpick, an input field's value): the marks are '&', '<' and '>' again. */
std::string GUI_unescapeValue(const char *text);
/* Text as it may stand in markup the handset writes (GUI_escapeXml): as element text, or with
 * attribute set as a double-quoted attribute value. */
std::string GUI_xmlText(const char *text, bool attribute);
void GUI_hexDump(const char *name, const char *data);
long GUI_now();

struct GuiDateFields {
    int second, minute, hour, day, month, year; /* month 1-12, year since 1900 */
};
void GUI_currentDateFields(GuiDateFields *record);
void GUI_saveVolume(int volumeType);
void GUI_restoreVolume();
