/*
 * The directory block's layout and the operations the directory's modules share. Everything here
 * runs with the block's semaphore held by the exported call that got there; none of it locks.
 *
 * The block is written by every process that links the library, so a slot number, count or link
 * read from it is checked against its table before it is used.
 */
#pragma once
#include "kyru/directory.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

constexpr int kPerdirSlots = 256;
constexpr int kPerdirMaxContacts = 100;
constexpr uint16_t kPerdirHashBuckets = 1024;
constexpr int kSpddialNumbers = 128;
constexpr int kSearchCacheEntries = 10;
constexpr int kSearchCacheHits = 1024;
constexpr int kSearchTextSize = 64;
constexpr uint16_t kNoSlot = 0xFFFF;

struct PerdirSearchCacheEntry {
    uint16_t list;
    uint16_t mode;
    uint16_t hitStart;
    uint16_t hitCount;
    char text[kSearchTextSize];
};

struct PerdirSearchHit {
    int32_t slot;
    uint8_t lengths[4]; /* first name, last name, nickname, company */
};

struct PerdirSearchCache {
    uint16_t count;
    uint8_t unused[6];
    PerdirSearchCacheEntry entries[kSearchCacheEntries];
    PerdirSearchHit hits[kSearchCacheHits];
};

struct PerdirBlock {
    PerdirContact contacts[kPerdirSlots];
    int32_t lastItemId;
    int32_t reserved;
    uint16_t syncState;
    uint16_t freeHead;
    uint16_t dirtyCount;
    uint16_t writeCursor;
    uint16_t rewriteFile;
    uint16_t uuidBuckets[kPerdirHashBuckets];
    uint16_t uuidChain[kPerdirSlots];
    uint16_t idBuckets[kPerdirHashBuckets];
    uint16_t idChain[kPerdirSlots];
    uint16_t phoneBuckets[PERDIR_PHONE_SLOTS][kPerdirHashBuckets];
    uint16_t phoneChain[PERDIR_PHONE_SLOTS][kPerdirSlots];
    uint16_t nameList[2][kPerdirSlots];
    uint16_t nameCount[2];
    uint8_t unused1[2];
    SpeedDialEntry speedDials[kSpddialNumbers];
    uint16_t spddialCount;
    uint16_t spddialReady;
    uint16_t spddialBuckets[kPerdirHashBuckets];
    uint16_t spddialChain[kSpddialNumbers];
    uint16_t spddialList[kSpddialNumbers];
    uint16_t spddialListCount;
    uint8_t unused2[2];
    PerdirSearchCache cache;
    uint8_t keypadChart[256];
};

/* The handset is 32-bit: every record here keeps its offsets on every build. */
static_assert(sizeof(PerdirContact) == 716);
static_assert(offsetof(PerdirContact, firstName) == 32 && offsetof(PerdirContact, lastName) == 96);
static_assert(offsetof(PerdirContact, nickname) == 160 && offsetof(PerdirContact, jobTitle) == 224);
static_assert(offsetof(PerdirContact, company) == 256 && offsetof(PerdirContact, street) == 320);
static_assert(offsetof(PerdirContact, city) == 384 && offsetof(PerdirContact, region) == 416);
static_assert(offsetof(PerdirContact, postalCode) == 448 && offsetof(PerdirContact, country) == 464);
static_assert(offsetof(PerdirContact, email) == 496 && offsetof(PerdirContact, im) == 528);
static_assert(offsetof(PerdirContact, phone) == 560 && offsetof(PerdirContact, itemId) == 688);
static_assert(offsetof(PerdirContact, link) == 692 && offsetof(PerdirContact, speedDial) == 696);
static_assert(offsetof(PerdirContact, flags) == 700 && offsetof(PerdirContact, defaultPhone) == 702);
static_assert(offsetof(PerdirContact, displayPhone) == 704 && offsetof(PerdirContact, modifiedTime) == 708);
static_assert(offsetof(PerdirContact, reserved) == 712);
static_assert(sizeof(SpeedDialEntry) == 8 && offsetof(SpeedDialEntry, phoneSlot) == 4 &&
              offsetof(SpeedDialEntry, number) == 6);
static_assert(sizeof(PerdirSearchCacheEntry) == 72 && offsetof(PerdirSearchCacheEntry, text) == 8);
static_assert(sizeof(PerdirSearchHit) == 8 && offsetof(PerdirSearchHit, lengths) == 4);
static_assert(sizeof(PerdirSearchCache) == 8920 && offsetof(PerdirSearchCache, entries) == 8 &&
              offsetof(PerdirSearchCache, hits) == 728);
static_assert(offsetof(PerdirBlock, lastItemId) == 183296 && offsetof(PerdirBlock, reserved) == 183300);
static_assert(offsetof(PerdirBlock, syncState) == 183304 && offsetof(PerdirBlock, freeHead) == 183306);
static_assert(offsetof(PerdirBlock, dirtyCount) == 183308 && offsetof(PerdirBlock, writeCursor) == 183310);
static_assert(offsetof(PerdirBlock, rewriteFile) == 183312 && offsetof(PerdirBlock, uuidBuckets) == 183314);
static_assert(offsetof(PerdirBlock, uuidChain) == 185362 && offsetof(PerdirBlock, idBuckets) == 185874);
static_assert(offsetof(PerdirBlock, idChain) == 187922 && offsetof(PerdirBlock, phoneBuckets) == 188434);
static_assert(offsetof(PerdirBlock, phoneChain) == 196626 && offsetof(PerdirBlock, nameList) == 198674);
static_assert(offsetof(PerdirBlock, nameCount) == 199698 && offsetof(PerdirBlock, speedDials) == 199704);
static_assert(offsetof(PerdirBlock, spddialCount) == 200728 && offsetof(PerdirBlock, spddialReady) == 200730);
static_assert(offsetof(PerdirBlock, spddialBuckets) == 200732 && offsetof(PerdirBlock, spddialChain) == 202780);
static_assert(offsetof(PerdirBlock, spddialList) == 203036 && offsetof(PerdirBlock, spddialListCount) == 203292);
static_assert(offsetof(PerdirBlock, cache) == 203296 && offsetof(PerdirBlock, keypadChart) == 212216);
static_assert(sizeof(PerdirBlock) == 212472);

/* A text field as it stands: up to its terminator or its width, whichever comes first, so that a
 * field another process left unterminated is never read past. */
template <size_t N> std::string_view fieldText(const char (&field)[N])
{
    size_t n = 0;
    while (n < N && field[n] != '\0')
        n++;
    return std::string_view(field, n);
}
/* A caller's text, or "" for none. */
inline std::string_view argText(const char *text) { return text ? std::string_view(text) : std::string_view(); }
/* Copies at most N - 1 bytes of text into the field, zero-filling the rest. */
template <size_t N> void setField(char (&field)[N], std::string_view text)
{
    size_t n = text.size() < N - 1 ? text.size() : N - 1;
    for (size_t i = 0; i < N; i++)
        field[i] = i < n ? text[i] : '\0';
}

/* Case-insensitive (ASCII) comparisons: <0, 0, >0 like strcmp. */
int perdir_compare_ci(std::string_view a, std::string_view b);
int perdir_compare_ci_prefix(std::string_view text, std::string_view prefix, size_t length);

extern "C" {
int strcmpi(const char *a, const char *b);
int strncmpi(const char *a, const char *b, size_t length);

/* Contacts (the block's slots, ids and indexes). */
int perdir_new_entry(PerdirBlock *block, int itemId, int fileSlot, const PerdirContact *record, int fromApi);
int perdir_remove_entry(PerdirBlock *block, int itemId);
int perdir_merge_records(PerdirBlock *block, int slot, const PerdirContact *record);
int perdir_validate_entry(PerdirContact *record);
int perdir_alloc_entry(PerdirBlock *block);
void perdir_free_entry(PerdirBlock *block, int slot);
int perdir_alloc_item_id(PerdirBlock *block);
void perdir_set_modified_time(PerdirContact *contact);
void perdir_mark_for_flash_write(PerdirBlock *block, int slot);
int perdir_get_valid_phone_type(const PerdirContact *contact);
void perdir_update_spddial_opt(PerdirBlock *block, int slot, int phoneSlot, int number, int mark);
void perdir_add_to_hash_table(PerdirBlock *block, int slot, int phoneSlot);
void perdir_remove_from_hash_table(PerdirBlock *block, int slot, int phoneSlot);
void perdir_add_to_sort_list(PerdirBlock *block, int slot, int list);
void perdir_remove_from_sort_list(PerdirBlock *block, int slot, int list);
int perdir_do_search_by_uuid(const PerdirBlock *block, const char *uuid);
int perdir_do_search_by_id(const PerdirBlock *block, int itemId);
int perdir_check_valid_utf_8(char *text);
void gDir_initContactBuffers(PerdirBlock *block);
void gDir_initSpddialBuffers(PerdirBlock *block);
int gDir_remove_all_records(PerdirBlock *block);
void perdir_clear_search_cache(PerdirBlock *block);
int32_t perdir_compare_firstlast_name(const void *key, uint16_t record, int32_t arg, const void *base);
int32_t perdir_compare_lastfirst_name(const void *key, uint16_t record, int32_t arg, const void *base);

/* Speed dials. */
int spddial_new_entry(PerdirBlock *block, int number, int itemId, int phoneSlot, int mark);
int spddial_remove_entry(PerdirBlock *block, int number, int mark);

/* Search. */
int perdir_partial_match(const char *probe, const char *field);
int perdir_perdictive_str_cmp(const PerdirBlock *block, const char *typed, int typedLength, const char *field);
int perdir_multi_fields_match(const PerdirBlock *block, int slot, const char *typed, int typedLength, int mode,
                              uint8_t lengths[4]);
int perdir_find_duplicate_name(const PerdirBlock *block, const char *first, const char *last, const char *nickname,
                               const char *company, PerdirContact *out);

/* Record file and sync thread (their own module). */
void *gDir_syncPerDir(void *argument);
void gDir_closeRecordFile(void);

/* Import and export: a new contact UUID in buffer; characters written. */
int get_uuid_str(char *buffer, int size);
/* A new UUID that no contact of the block holds (the block held by the caller): 1, or 0 with an
 * empty buffer when none was found. */
int perdir_new_uuid(const PerdirBlock *block, char *buffer, int size);
/* Puts this process's generator back to a known seed (tests). */
void perdir_seedUuidForTest(unsigned seed);
}

/* The slot of a contact that is in use and indexed, or kNoSlot. */
inline bool perdir_valid_slot(int slot) { return slot >= 0 && slot < kPerdirSlots; }
inline bool perdir_valid_phone(int phoneSlot) { return phoneSlot >= 0 && phoneSlot < PERDIR_PHONE_SLOTS; }
/* The used length of a name list, never beyond its table. */
inline int perdir_list_count(const PerdirBlock *block, int list)
{
    int n = block->nameCount[list];
    return n < kPerdirSlots ? n : kPerdirSlots;
}
