/*
 * The GUI block's one-byte flags and its phrase dictionary: 1500 phrase records with a direct table
 * by phrase index and a chained hash by English text. Any process looks phrases up here; the gui
 * program fills the records. The block is writable by every process, so every field is read
 * bounded and every record number is checked against the record count before it is used.
 */
#include "kyru/guivar.h"
#include "kyru/task.h"
#include "lib/state/hashidx_bounded.h"
#include "kyru/phrase_format.h"
#include "lib/text/text_private.h"
#include "platform/field.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

// Serves phrases and one-byte settings that processes share through the GUI block. A lookup takes
// the block, turns an index or an English text into a record number through a hash, and copies the
// wanted text out before letting go, so callers of the exported lookups get no pointers into
// shared memory. The flag calls take the block on their own for each access. The insert and remove
// calls take no lock: they work on a block pointer that the caller already has, and keep both
// lookups in step with the records.
static_assert(std::endian::native == std::endian::little, "the block's index arrays are read natively");

namespace {

constexpr int kSmallOfficeFirst = 171, kSmallOfficeLast = 173;

// Holds the GUI block for the length of a scope, so early returns release it too. Test ok before
// using block. Copying is deleted because two destructors would release the same hold twice.
struct BlockHold {
    void *block = nullptr;
    int semId = -1;
    bool ok = false;
    BlockHold() { ok = getGGuiVarPoint(&block, &semId) == 0; }
    ~BlockHold()
    {
        if (ok)
            releaseGGuiVarPoint(block, &semId);
    }
    BlockHold(const BlockHold &) = delete;
    BlockHold &operator=(const BlockHold &) = delete;
};

// The caller picks the failure value: -1 cannot be mistaken for a stored byte, which reads as 0 to
// 255, while 0 makes a failed read look like a flag that is off.
int getFlag(int offset, int failure)
{
    uint8_t b = 0;
    return getGGuiVarVal(KYRU_VAL_BYTE, offset, &b) == 0 ? b : failure;
}

int setFlag(int offset, int value)
{
    // Only the low byte is stored, so 256 is kept as 0 and -1 reads back as 255.
    uint8_t b = uint8_t(value);
    return setGGuiVarVal(KYRU_VAL_BYTE, offset, &b);
}

bool recordInRange(int n) { return n >= 0 && n < KYRU_GGUI_PHRASE_RECORDS; }

const char *englishOf(const uint8_t *record) { return reinterpret_cast<const char *>(record); }
const char *translationOf(const uint8_t *record)
{
    return reinterpret_cast<const char *>(record + offsetof(PhraseRecord, translation));
}
int32_t indexOf(const uint8_t *record) { return kyru_get_i32(record + offsetof(PhraseRecord, index)); }

// A text that fills its field has no terminator, so the count stops at the field's width.
size_t englishLength(const uint8_t *record) { return strnlen(englishOf(record), KYRU_PHRASE_ENGLISH_SIZE); }

// This must give the same value as the hash in findByText, or an entered record would not be
// found. Both hash the characters without the terminator, so "From %s" is hashed over 7 characters
// on either side.
int32_t englishHash(const uint8_t *record)
{
    return hash_get_str_hash_value(englishOf(record), int32_t(englishLength(record)));
}

/* The record of a phrase index, or -1. The caller holds the block. */
int findById(void *block, int index)
{
    // The index serves as its own hash value, as it does in updateDictLookup. GUI_compareDictId
    // reads the key back through the pointer as an int.
    uint16_t r = kyru_hash::search(&index, index, 0, kyru_text::phraseRecord(block, 0), GUI_compareDictId,
                                   kyru_text::idHeads(block), KYRU_GGUI_ID_BUCKETS, nullptr,
                                   KYRU_GGUI_PHRASE_RECORDS);
    return r == KYRU_NO_RECORD ? -1 : r;
}

// Returns the number of the record whose English text equals text, or -1. The caller holds the
// block, and text must not be null because strlen reads it.
int findByText(void *block, const char *text)
{
    int32_t h = hash_get_str_hash_value(text, int32_t(strlen(text)));
    uint16_t r = kyru_hash::search(text, h, 0, kyru_text::phraseRecord(block, 0), GUI_compareDictStr,
                                   kyru_text::textHeads(block), KYRU_GGUI_TEXT_BUCKETS, kyru_text::textLinks(block),
                                   KYRU_GGUI_PHRASE_RECORDS);
    return r == KYRU_NO_RECORD ? -1 : r;
}

/* What a lookup by text copies, with the block held: the translation when the text has one, else
 * the text itself. */
void copyByText(void *block, const char *text, char *buffer)
{
    int n = findByText(block, text);
    const uint8_t *record = n >= 0 ? kyru_text::phraseRecord(block, n) : nullptr;
    if (record && translationOf(record)[0] != '\0')
        kyru_field_get(buffer, KYRU_PHRASE_BUFFER_SIZE, translationOf(record), KYRU_PHRASE_TRANSLATION_SIZE);
    else
        kyru_copy(buffer, KYRU_PHRASE_BUFFER_SIZE, text);
}

/* Copies record n's translation when it has one (unless englishOnly), else its English text. */
void copyPhrase(const uint8_t *record, bool englishOnly, char *out, size_t cap)
{
    const char *translation = translationOf(record);
    if (!englishOnly && translation[0] != '\0')
        kyru_field_get(out, cap, translation, KYRU_PHRASE_TRANSLATION_SIZE);
    else
        kyru_field_get(out, cap, englishOf(record), KYRU_PHRASE_ENGLISH_SIZE);
}

// With the flag set, indexes 171 to 173 become 2 to 4: 172 gives 172 - 171 + 2 = 3. Others pass
// unchanged. The flag is read straight from the held block, since GUI_getUseDVP would try to take
// the semaphore again and wait for its own caller.
int mapSmallOffice(void *block, int index)
{
    bool smallOffice = static_cast<const uint8_t *>(block)[KYRU_GGUI_USE_DVP] != 0;
    if (smallOffice && index >= kSmallOfficeFirst && index <= kSmallOfficeLast)
        return index - kSmallOfficeFirst + 2;
    return index;
}

} // namespace

namespace kyru_text {

bool lookupPhrase(int index, bool englishOnly, char *out, size_t cap)
{
    if (!out || cap == 0)
        return false;
    // Emptied before anything can fail, so a false result leaves "" in out.
    out[0] = '\0';
    BlockHold hold;
    if (!hold.ok)
        return false;
    int n = findById(hold.block, mapSmallOffice(hold.block, index));
    if (n < 0)
        return false;
    // The copy has to be made while hold is alive; once it is released, another process may
    // rewrite the record.
    copyPhrase(phraseRecord(hold.block, n), englishOnly, out, cap);
    return true;
}

// Finds a row by binary search, which relies on kyru_own_phrases being sorted by ascending index.
// With rows 327 and 329, asking for 328 stops at 329, and the equality test turns that into null.
// No hold is needed, as the block is not read.
const char *builtinEnglish(int index)
{
    const GuiPhraseRow *first = kyru_own_phrases, *last = kyru_own_phrases + KYRU_GUI_PHRASE_ROWS;
    const GuiPhraseRow *row =
        std::lower_bound(first, last, index, [](const GuiPhraseRow &r, int i) { return r.index < i; });
    return row != last && row->index == index ? row->text : nullptr;
}

// Chooses a format that matches the arguments its caller will pass. Block text is used only if its
// conversions agree with the built-in English, because a stray one would make snprintf read an
// argument that was not given. The result may be text itself, so it lives no longer than text
// does, or null when there is no built-in row to fall back on.
const char *safeFormat(int index, const char *text)
{
    const char *base = builtinEnglish(index);
    const char *baseOrNone = base ? base : "";
    if (text && kyru_phrase_format::sameConversions(baseOrNone, KYRU_PHRASE_ENGLISH_SIZE, text,
                                                    KYRU_PHRASE_TRANSLATION_SIZE))
        return text;
    if (text && text[0])
        nprintf("Phrase %d: conversions differ from the English, English used\n", index);
    return base;
}

} // namespace kyru_text

extern "C" {

KYRU_API int GUI_getLanguage(void) { return getFlag(KYRU_GGUI_LANGUAGE, 0); }
KYRU_API int GUI_setLanguage(int language) { return setFlag(KYRU_GGUI_LANGUAGE, language); }
KYRU_API int GUI_getMuteStatus(void) { return getFlag(KYRU_GGUI_MUTE, -1); }
KYRU_API int GUI_setMuteStatus(int mute) { return setFlag(KYRU_GGUI_MUTE, mute); }
KYRU_API int GUI_getKeypadLockStatus(void) { return getFlag(KYRU_GGUI_KEYPAD_LOCK, -1); }
KYRU_API int GUI_setKeypadLock(int locked) { return setFlag(KYRU_GGUI_KEYPAD_LOCK, locked); }
KYRU_API int GUI_getDefaultAudioPath(void) { return getFlag(KYRU_GGUI_AUDIO_PATH, -1); }
KYRU_API int GUI_getOutOfRangeFlag(void) { return getFlag(KYRU_GGUI_OUT_OF_RANGE, 0); }
KYRU_API int GUI_getUseDVP(void) { return getFlag(KYRU_GGUI_USE_DVP, 0); }
KYRU_API int GUI_setUseDVP(int useDvp) { return setFlag(KYRU_GGUI_USE_DVP, useDvp); }

KYRU_API int GUI_setOutOfRangeFlag(int outOfRange)
{
    nprintf("SetOOR: %d\n", uint8_t(outOfRange));
    return setFlag(KYRU_GGUI_OUT_OF_RANGE, outOfRange);
}

// Resets both lookups under one hold, so no other holder sees one reset and the other not. The
// records are not touched, and the flags keep their values.
KYRU_API int GUI_resetDictLookup(void)
{
    void *block;
    int semId;
    int rc = getGGuiVarPoint(&block, &semId);
    if (rc != 0)
        return rc;
    hash_init_hash_table(kyru_text::idHeads(block), KYRU_GGUI_ID_BUCKETS, nullptr, 0);
    hash_init_hash_table(kyru_text::textHeads(block), KYRU_GGUI_TEXT_BUCKETS, kyru_text::textLinks(block),
                         KYRU_GGUI_PHRASE_RECORDS);
    return releaseGGuiVarPoint(block, &semId);
}

KYRU_API int GUI_initGGuiVarStruct(void) { return GUI_resetDictLookup(); }

namespace {

/* Enters a phrase record in, or takes it out of, both lookups: by index and by English text. */
void updateDictLookup(void *block, int n, decltype(&kyru_hash::add) update)
{
    // The range check comes before the record address is computed and before n is narrowed to 16
    // bits.
    if (!block || !recordInRange(n))
        return;
    const uint8_t *record = kyru_text::phraseRecord(block, n);
    int32_t index = indexOf(record);
    // A record with index 0 counts as unused and enters neither lookup.
    if (index == 0)
        return;
    update(uint16_t(n), index, kyru_text::idHeads(block), KYRU_GGUI_ID_BUCKETS, nullptr, KYRU_GGUI_PHRASE_RECORDS);
    if (englishLength(record) > 0)
        update(uint16_t(n), englishHash(record), kyru_text::textHeads(block), KYRU_GGUI_TEXT_BUCKETS,
               kyru_text::textLinks(block), KYRU_GGUI_PHRASE_RECORDS);
}

} // namespace

// Call this after the record's index and English text are filled in, as both are read here to
// choose the buckets.
KYRU_API void GUI_insertDictLookup(void *block, int n) { updateDictLookup(block, n, kyru_hash::add); }

// Call this while the record still has the index and English text it was entered with; after a
// change the search would go to other buckets and leave the old entries behind.
KYRU_API void GUI_removeDictLookup(void *block, int n) { updateDictLookup(block, n, kyru_hash::remove); }

KYRU_API int32_t GUI_compareDictId(const void *key, uint16_t n, int32_t, const void *records)
{
    if (!records || !key || !recordInRange(n))
        return -1;
    const uint8_t *record = static_cast<const uint8_t *>(records) + size_t(n) * KYRU_PHRASE_RECORD_SIZE;
    // The difference is taken in 64 bits and clamped to keep its sign: 2147483647 against -1 gives
    // 2147483648, which would turn negative in 32 bits.
    int64_t diff = int64_t(indexOf(record)) - int64_t(*static_cast<const int *>(key));
    return int32_t(std::clamp<int64_t>(diff, INT32_MIN, INT32_MAX));
}

KYRU_API int32_t GUI_compareDictStr(const void *key, uint16_t n, int32_t, const void *records)
{
    if (!records || !key || !recordInRange(n))
        return -1;
    const uint8_t *record = static_cast<const uint8_t *>(records) + size_t(n) * KYRU_PHRASE_RECORD_SIZE;
    const char *k = static_cast<const char *>(key);
    // Only the record's own length is compared, so an unterminated field is not read past its end.
    size_t length = englishLength(record);
    int c = strncmp(englishOf(record), k, length);
    if (c != 0)
        return c;
    // The record is now known to be a prefix of the key, and they are equal only if the key ends
    // here too. Record "To" against key "Today" finds 'd' and returns -100, placing the shorter
    // text first.
    return k[length] == '\0' ? 0 : -static_cast<unsigned char>(k[length]);
}

KYRU_API char *GUI_lookupPhraseByIndex(int index, char *buffer)
{
    // The result can be ignored because a failure leaves "" in buffer, which must hold
    // KYRU_PHRASE_BUFFER_SIZE bytes.
    kyru_text::lookupPhrase(index, false, buffer, KYRU_PHRASE_BUFFER_SIZE);
    return buffer;
}

KYRU_API char *GUI_lookupEngPhraseByIndex(int index, char *buffer)
{
    kyru_text::lookupPhrase(index, true, buffer, KYRU_PHRASE_BUFFER_SIZE);
    return buffer;
}

KYRU_API char *GUI_lookupPhrase(const char *text, char *buffer)
{
    if (!buffer)
        return buffer;
    // text must not be the same memory as buffer, which is emptied before text is read. If the
    // block cannot be taken the result stays "", whereas an unknown text is copied back as it is.
    buffer[0] = '\0';
    BlockHold hold;
    if (!hold.ok || !text)
        return buffer;
    copyByText(hold.block, text, buffer);
    return buffer;
}

KYRU_API void GUI_lookupPhrases(int count, const char *const *texts, char *const *buffers)
{
    if (count <= 0 || !texts || !buffers)
        return;
    // Every usable buffer is emptied before the block is taken, so a failed hold leaves no old
    // text behind.
    for (int i = 0; i < count; i++)
        if (buffers[i])
            buffers[i][0] = '\0';
    // One hold covers the whole batch, so the texts come from the same state of the dictionary.
    BlockHold hold;
    if (!hold.ok)
        return;
    for (int i = 0; i < count; i++)
        if (buffers[i] && texts[i])
            copyByText(hold.block, texts[i], buffers[i]);
}

KYRU_API void GUI_getMissedCallDisplay(char *buffer, int count)
{
    if (!buffer)
        return;
    buffer[0] = '\0';
    const int index = count <= 1 ? 322 : 671;
    // The phrase needs its own array, since snprintf must not write over the format it is reading.
    char phrase[KYRU_PHRASE_BUFFER_SIZE];
    GUI_lookupPhraseByIndex(index, phrase);
    if (phrase[0] == '\0')
        return;
    const char *format = kyru_text::safeFormat(index, phrase);
    if (!format)
        return;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // A count of 0 or less is shown as 1 too. A format that uses only the number still works,
    // because snprintf ignores surplus arguments.
    if (count <= 1)
        snprintf(buffer, KYRU_PHRASE_BUFFER_SIZE, format, 1, ' ');
    else
        snprintf(buffer, KYRU_PHRASE_BUFFER_SIZE, format, count);
#pragma GCC diagnostic pop
}

} // extern "C"
