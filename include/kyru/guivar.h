/*
 * The GUI block GGuiVar: user-interface state shared by the gui program and the other processes
 * (one-byte flags, dynamic card texts, the credentials of pushed requests) and the phrase dictionary
 * kept in it; the English base table of the phrases; the code-page tables of the languages and the
 * conversion of code-page text into UTF-8.
 */
#ifndef KYRU_GUIVAR_H
#define KYRU_GUIVAR_H

#include <stdint.h>

#include "kyru/export.h"
#include "kyru/hashidx.h"
#include "kyru/shstruct.h"

/* Layout of the block (byte offsets, little-endian). */
#define KYRU_GGUI_HOME_FLAG 0
#define KYRU_GGUI_IDLE_PAGE_FLAG 1
#define KYRU_GGUI_LANGUAGE 2
#define KYRU_GGUI_MUTE 3
#define KYRU_GGUI_KEYPAD_LOCK 4
#define KYRU_GGUI_AUDIO_PATH 5
#define KYRU_GGUI_DISPLAY_STATE 6 /* 0 on, 1 dimmed, 2 or 3 off */
#define KYRU_GGUI_SOFTKEY_MENU 7   /* the soft-key menu's state as painted: 0 closed, else its highlighted entry */
#define KYRU_GGUI_OUT_OF_RANGE 8
#define KYRU_GGUI_USE_DVP 9
#define KYRU_GGUI_PROMPT_TEXT 10
#define KYRU_GGUI_PROMPT_TEXT_SIZE 100
#define KYRU_GGUI_SOFTKEY_TEXT 110
#define KYRU_GGUI_SOFTKEY_TEXT_SIZE 400
#define KYRU_GGUI_TITLE_TEXT 510
#define KYRU_GGUI_TITLE_TEXT_SIZE 30
#define KYRU_GGUI_PROMPT_LINE 540
#define KYRU_GGUI_PROMPT_LINE_SIZE 116
#define KYRU_GGUI_BODY_TEXT 656
#define KYRU_GGUI_BODY_TEXT_SIZE 512
#define KYRU_GGUI_INPUT_MODE 1168
#define KYRU_GGUI_CARD_53 1169 /* dynamic card text of GUI message 53 */
#define KYRU_GGUI_CARD_53_SIZE 16384
#define KYRU_GGUI_CARD_54 17553 /* dynamic card text of GUI message 54 */
#define KYRU_GGUI_CARD_54_SIZE 4096
#define KYRU_GGUI_PHRASES 21652
#define KYRU_GGUI_PHRASE_RECORDS 1500
#define KYRU_GGUI_PUSH_USER 243652
#define KYRU_GGUI_PUSH_PASSWORD 243684
#define KYRU_GGUI_PUSH_FIELD_SIZE 32
#define KYRU_GGUI_ID_HEADS 243716 /* uint16[8192]: phrase index -> record, direct table */
#define KYRU_GGUI_ID_BUCKETS 8192
#define KYRU_GGUI_TEXT_HEADS 260100 /* uint16[4096]: English text hash -> first record */
#define KYRU_GGUI_TEXT_BUCKETS 4096
#define KYRU_GGUI_TEXT_LINKS 268292 /* uint16[1500]: next record of the same text bucket */

/* A phrase record of the dictionary. */
#define KYRU_PHRASE_RECORD_SIZE 148
#define KYRU_PHRASE_ENGLISH_SIZE 48
#define KYRU_PHRASE_TRANSLATION_SIZE 96
typedef struct PhraseRecord {
    char english[KYRU_PHRASE_ENGLISH_SIZE];         /* NUL-terminated, at most 47 characters */
    int32_t index;                                  /* phrase index; 0 = empty record */
    char translation[KYRU_PHRASE_TRANSLATION_SIZE]; /* in the language's code page; empty = none */
} PhraseRecord;

/* The buffer every phrase lookup fills. */
#define KYRU_PHRASE_BUFFER_SIZE 96

#ifdef __cplusplus
#include <cstddef>
#define KYRU_GGUI_ASSERT(c, m) static_assert(c, m)
#else
#include <stddef.h>
#define KYRU_GGUI_ASSERT(c, m) _Static_assert(c, m)
#endif
KYRU_GGUI_ASSERT(sizeof(PhraseRecord) == KYRU_PHRASE_RECORD_SIZE, "phrase record is 148 bytes");
KYRU_GGUI_ASSERT(offsetof(PhraseRecord, index) == 48 && offsetof(PhraseRecord, translation) == 52,
                 "phrase record fields");
KYRU_GGUI_ASSERT(KYRU_GGUI_CARD_53 + KYRU_GGUI_CARD_53_SIZE == KYRU_GGUI_CARD_54, "card slots");
KYRU_GGUI_ASSERT(KYRU_GGUI_PHRASES + KYRU_GGUI_PHRASE_RECORDS * KYRU_PHRASE_RECORD_SIZE == KYRU_GGUI_PUSH_USER,
                 "phrase records end at the credentials");
KYRU_GGUI_ASSERT(KYRU_GGUI_PUSH_PASSWORD + KYRU_GGUI_PUSH_FIELD_SIZE == KYRU_GGUI_ID_HEADS, "credentials");
KYRU_GGUI_ASSERT(KYRU_GGUI_ID_HEADS + 2 * KYRU_GGUI_ID_BUCKETS == KYRU_GGUI_TEXT_HEADS, "id index");
KYRU_GGUI_ASSERT(KYRU_GGUI_TEXT_HEADS + 2 * KYRU_GGUI_TEXT_BUCKETS == KYRU_GGUI_TEXT_LINKS, "text index");
KYRU_GGUI_ASSERT(KYRU_GGUI_TEXT_LINKS + 2 * KYRU_GGUI_PHRASE_RECORDS == KYRU_GGUIVAR_SIZE,
                 "the chain links end the block");
KYRU_GGUI_ASSERT(KYRU_GGUIVAR_SIZE == 271292, "GGuiVar is 271292 bytes");

/* Language codes (byte 2 of the block). */
enum {
    KYRU_LANG_LATIN1 = 0,
    KYRU_LANG_SHIFT_JIS = 1,
    KYRU_LANG_8859_2 = 2,
    KYRU_LANG_WIN1251 = 3,
    KYRU_LANG_WIN1253 = 4,
    KYRU_LANG_GB2312 = 5,
    KYRU_LANG_BIG5 = 6,
    KYRU_LANG_KSC5601 = 7
};

KYRU_BEGIN_DECLS

/* The English base of the dictionary: KYRU_GUI_PHRASE_ROWS rows sorted by index, then a row of index 0. */
typedef struct GuiPhraseRow {
    const char *text;
    int32_t index;
} GuiPhraseRow;
#define KYRU_GUI_PHRASE_ROWS 1450
KYRU_API extern const GuiPhraseRow guiPhrases[KYRU_GUI_PHRASE_ROWS + 1];

/* One-byte flags. Getters give -1 (mute, keypad lock, audio path) or 0 (the others) when the block
 * cannot be read; setters store the low byte and return the store's result. */
KYRU_API int GUI_getLanguage(void);
KYRU_API int GUI_setLanguage(int language);
KYRU_API int GUI_getMuteStatus(void);
KYRU_API int GUI_setMuteStatus(int mute);
KYRU_API int GUI_getKeypadLockStatus(void);
KYRU_API int GUI_setKeypadLock(int locked);
KYRU_API int GUI_getDefaultAudioPath(void);
KYRU_API int GUI_getOutOfRangeFlag(void);
KYRU_API int GUI_setOutOfRangeFlag(int outOfRange);
KYRU_API int GUI_getUseDVP(void);
KYRU_API int GUI_setUseDVP(int useDvp);

/* Dictionary indexes. `block` is the block's address, held through getGGuiVarPoint; record numbers
 * outside 0..1499 are refused. */
KYRU_API int GUI_initGGuiVarStruct(void);
KYRU_API int GUI_resetDictLookup(void);
KYRU_API void GUI_insertDictLookup(void *block, int n);
KYRU_API void GUI_removeDictLookup(void *block, int n);
KYRU_API int32_t GUI_compareDictId(const void *key, uint16_t n, int32_t ignored, const void *records);
KYRU_API int32_t GUI_compareDictStr(const void *key, uint16_t n, int32_t ignored, const void *records);

/* Lookups into a buffer of KYRU_PHRASE_BUFFER_SIZE bytes; they return the buffer. */
KYRU_API char *GUI_lookupPhraseByIndex(int index, char *buffer);
KYRU_API char *GUI_lookupEngPhraseByIndex(int index, char *buffer);
KYRU_API char *GUI_lookupPhrase(const char *text, char *buffer);
/* GUI_lookupPhrase for `count` texts with one hold of the block: buffers[i] receives what
 * GUI_lookupPhrase(texts[i], buffers[i]) would (all empty when the block cannot be taken). */
KYRU_API void GUI_lookupPhrases(int count, const char *const *texts, char *const *buffers);
KYRU_API void GUI_getMissedCallDisplay(char *buffer, int count);

/* Code pages. ConvertChar2UTF8's `out` holds 4 bytes; it returns the address of the NUL written. */
KYRU_API int GUI_InitEncodingTbl(int language);
KYRU_API char *ConvertChar2UTF8(int language, unsigned int code, char *out);
KYRU_API char *ConvertString2UTF8(const char *text, char *out, int outSize);
KYRU_API int GUI_decodeUTF8(unsigned int *codePoint, const char *text);
/* Rewrites `text` in place: at most `size` bytes (at most 256) and a NUL, so the buffer must hold
 * size + 1 bytes. */
KYRU_API char *resolveMultiLangName(int utf8, char *text, int size);
/* `buffer` holds n + 3 bytes. */
KYRU_API const char *truncatephonenumber(const char *number, char *buffer, int n);
KYRU_API void truncatenameinfo(char *name, int n);

KYRU_END_DECLS

#endif
