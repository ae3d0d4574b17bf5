/*
 * The personal directory's block and its contacts: creation and initialisation of the block, the
 * free-slot list and item ids, the UUID, item-id, phone and name indexes kept in step with every
 * change, and the add, merge, update and delete operations.
 *
 * Every exported call holds the block's semaphore from attach to release; the internal operations
 * take the held block and never lock, so that one call's steps are never interleaved with another
 * process's. Every slot number read from an index or a link is checked against the slot table.
 */
#include "kyru/directory.h"
#include "kyru/hashidx.h"
#include "kyru/shstruct.h"
#include "kyru/task.h"
#include "lib/directory/directory_lock.h"
#include "lib/directory/directory_private.h"
#include "lib/state/hashidx_bounded.h"
#include "platform/log.h"
#include "platform/path.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#if defined(__SANITIZE_THREAD__) || defined(__clang__)
// Declared by hand and called only when KYRU_DIRECTORY_TSAN is defined further down; the
// sanitizer's runtime provides them.
extern "C" void __tsan_acquire(void *address);
extern "C" void __tsan_release(void *address);
#endif

namespace {

constexpr const char *kRecordFile = "/etc/perdir_list.rec";
constexpr int kSyncStackSize = 10240;
constexpr int kSyncPriority = 4;

int32_t stringHash(std::string_view text) { return hash_get_str_hash_value(text.data(), int32_t(text.size())); }

PerdirContact &contactAt(PerdirBlock *block, int slot) { return block->contacts[slot]; }

// Decides whether a contact belongs in the name lists. Adding and removing both ask it about the
// stored names, so the names must not change between the two except through a removal and a fresh
// add.
bool hasAnyName(const PerdirContact &c)
{
    return !fieldText(c.firstName).empty() || !fieldText(c.lastName).empty() || !fieldText(c.nickname).empty() ||
           !fieldText(c.company).empty();
}

/* Fields of a record that came from outside the block are terminated before anything reads them. */
template <size_t N> void terminate(char (&field)[N]) { field[N - 1] = '\0'; }

// Works on a copy of the record, before the first fieldText or UTF-8 check, since a caller's field
// may be filled to its last byte without a terminator.
void terminateTexts(PerdirContact *c)
{
    terminate(c->uuid);
    terminate(c->firstName);
    terminate(c->lastName);
    terminate(c->nickname);
    terminate(c->jobTitle);
    terminate(c->company);
    terminate(c->street);
    terminate(c->city);
    terminate(c->region);
    terminate(c->postalCode);
    terminate(c->country);
    terminate(c->email);
    terminate(c->im);
    for (auto &p : c->phone)
        terminate(p);
}

/* Copies a caller's text into the field and repairs its UTF-8 there. */
template <size_t N> void setCheckedField(char (&field)[N], const char *text)
{
    // The repair runs on the stored copy and never lengthens the text, so the result still fits
    // and the caller's string stays as it was.
    setField(field, argText(text));
    perdir_check_valid_utf_8(field);
}

/* The nearest slot below `from` with a number, else the first above it; -1 when there is none. */
int nearestPhoneSlot(const PerdirContact &c, int from, bool includeFrom)
{
    // Lower slots win even when a higher one is closer: with numbers in slots 0 and 3 and `from`
    // 2, the answer is 0.
    for (int p = includeFrom ? from : from - 1; p >= 0; p--)
        if (!fieldText(c.phone[p]).empty())
            return p;
    for (int p = from + 1; p < PERDIR_PHONE_SLOTS; p++)
        if (!fieldText(c.phone[p]).empty())
            return p;
    return -1;
}

// The key is a pointer to a string_view, as perdir_do_search_by_uuid passes it, not a C string.
// Upper and lower case count as equal.
int32_t compareUuid(const void *key, uint16_t record, int32_t, const void *base)
{
    const PerdirContact *contacts = static_cast<const PerdirContact *>(base);
    return perdir_compare_ci(*static_cast<const std::string_view *>(key), fieldText(contacts[record].uuid));
}

// Tells equal from different only; the 1 says nothing about order, so this cannot drive a sorted
// list.
int32_t compareItemId(const void *key, uint16_t record, int32_t, const void *base)
{
    const PerdirContact *contacts = static_cast<const PerdirContact *>(base);
    return contacts[record].itemId == *static_cast<const int32_t *>(key) ? 0 : 1;
}

// An empty UUID is never indexed. The bucket comes from the text in the slot, so the UUID must be
// stored first.
void addUuid(PerdirBlock *block, int slot)
{
    std::string_view uuid = fieldText(block->contacts[slot].uuid);
    if (!uuid.empty())
        kyru_hash::add(uint16_t(slot), stringHash(uuid), block->uuidBuckets, kPerdirHashBuckets, block->uuidChain,
                       kPerdirSlots);
}

// Must run while the slot still holds the old UUID: the bucket to search is worked out from that
// text.
void removeUuid(PerdirBlock *block, int slot)
{
    std::string_view uuid = fieldText(block->contacts[slot].uuid);
    if (!uuid.empty())
        kyru_hash::remove(uint16_t(slot), stringHash(uuid), block->uuidBuckets, kPerdirHashBuckets,
                          block->uuidChain, kPerdirSlots);
}

// The item id serves as its own hash value, just as perdir_do_search_by_id uses it.
void addItemId(PerdirBlock *block, int slot)
{
    kyru_hash::add(uint16_t(slot), block->contacts[slot].itemId, block->idBuckets, kPerdirHashBuckets,
                   block->idChain, kPerdirSlots);
}

// Reads the id from the slot, so it has to come before the id is cleared or changed.
void removeItemId(PerdirBlock *block, int slot)
{
    kyru_hash::remove(uint16_t(slot), block->contacts[slot].itemId, block->idBuckets, kPerdirHashBuckets,
                      block->idChain, kPerdirSlots);
}

// The keys are taken from the slot itself, so the record must be complete, item id included,
// before this is called.
void addToAllIndexes(PerdirBlock *block, int slot)
{
    addUuid(block, slot);
    addItemId(block, slot);
    for (int p = 0; p < PERDIR_PHONE_SLOTS; p++)
        perdir_add_to_hash_table(block, slot, p);
    perdir_add_to_sort_list(block, slot, 0);
    perdir_add_to_sort_list(block, slot, 1);
}

// Call before changing any name: the lists are searched by comparing the names now stored in the
// slot. addToNameLists puts the contact back once the new names are in place.
void removeFromNameLists(PerdirBlock *block, int slot)
{
    perdir_remove_from_sort_list(block, slot, 0);
    perdir_remove_from_sort_list(block, slot, 1);
}

void addToNameLists(PerdirBlock *block, int slot)
{
    perdir_add_to_sort_list(block, slot, 0);
    perdir_add_to_sort_list(block, slot, 1);
}

/* Unbinds the speed dial of a phone slot, but only while its entry still binds this contact: a
 * byte left behind must not take another contact's number away. */
void unbindPhoneSpeedDial(PerdirBlock *block, int slot, int phoneSlot)
{
    PerdirContact &c = block->contacts[slot];
    int number = c.speedDial[phoneSlot];
    // The lower bound skips 0, which stands for no speed dial, and 1; the upper one keeps a
    // damaged byte from indexing past the table.
    if (number >= 2 && number < kSpddialNumbers) {
        const SpeedDialEntry &e = block->speedDials[number];
        if (e.number == number && e.itemId == c.itemId && e.phoneSlot == phoneSlot)
            spddial_remove_entry(block, number, 0);
    }
}

// The time is stamped first because the marking returns early for a contact that already waits to
// be written; a second change still gets its new time.
void markChanged(PerdirBlock *block, int slot)
{
    perdir_set_modified_time(&block->contacts[slot]);
    perdir_mark_for_flash_write(block, slot);
}

/* Names of a sorted list: primary and secondary of a record for list 0 (first-last) or 1. */
struct NamePair {
    std::string_view primary;
    std::string_view secondary;
};

// Picks what a contact is sorted by: the two names in the list's order, then nickname, then
// company. For list 1 with first name "Ann" and no last name, the swap leaves the leading name
// empty and the pair becomes {"Ann", ""}, so the contact is still sorted under "Ann".
NamePair findValidNames(const PerdirContact &c, int list)
{
    std::string_view first = fieldText(c.firstName), last = fieldText(c.lastName);
    if (list != 0)
        std::swap(first, last);
    if (!first.empty())
        return {first, last};
    if (!last.empty())
        return {last, first};
    // Both personal names are empty from here on, so the secondary part of the remaining results
    // is empty too.
    std::string_view nick = fieldText(c.nickname);
    if (!nick.empty())
        return {nick, first};
    return {fieldText(c.company), first};
}

// The arguments alternate: primary of a, primary of b, then the two secondaries. A missing primary
// is replaced by that side's secondary. With equal primaries the entry without a secondary comes
// first: "Lee" alone sorts before "Lee", "Ann".
int compareTwoNames(std::string_view a1, std::string_view b1, std::string_view a2, std::string_view b2)
{
    int r = 0;
    if (!a1.empty() && b1.empty()) {
        if (b2.empty())
            return -1;
        // b has only a secondary name, so that one is measured against a's primary; on a tie, a
        // comes later if it has a second name of its own.
        r = perdir_compare_ci(a1, b2);
        if (r == 0)
            return a2.empty() ? 0 : 1;
        return r;
    }
    if (!a1.empty() && !b1.empty()) {
        r = perdir_compare_ci(a1, b1);
        if (r != 0)
            return r;
        // Equal primaries: the secondaries decide. If a has none, the last return puts it first,
        // or reports a tie when b has none either.
        if (!a2.empty())
            return b2.empty() ? 1 : perdir_compare_ci(a2, b2);
    } else {
        if (a2.empty())
            return -1;
        // Neither side has a primary name, so the secondaries are compared directly.
        if (b1.empty())
            return b2.empty() ? -1 : perdir_compare_ci(a2, b2);
        r = perdir_compare_ci(a2, b1);
        if (r != 0)
            return r;
    }
    return b2.empty() ? r : -1;
}

int32_t compareNames(const void *key, uint16_t record, const void *base, int list)
{
    // A list entry from the shared block may lie outside the table; it is turned away before it is
    // used as an index.
    if (record >= kPerdirSlots)
        return -1;
    const PerdirContact *contacts = static_cast<const PerdirContact *>(base);
    NamePair a = findValidNames(*static_cast<const PerdirContact *>(key), list);
    NamePair b = findValidNames(contacts[record], list);
    return compareTwoNames(a.primary, b.primary, a.secondary, b.secondary);
}

IndexCompareFn listCompare(int list) { return list == 0 ? perdir_compare_firstlast_name : perdir_compare_lastfirst_name; }

/* A count another process left beyond the table is cut back to it before a walk trusts it. */
void boundListCount(PerdirBlock *block, int list)
{
    if (block->nameCount[list] > kPerdirSlots)
        block->nameCount[list] = kPerdirSlots;
}

/* Takes a slot out of a list by position when the bisection could not find it (a list whose order
 * was spoilt), so that a removed contact never stays listed. */
void removeByPosition(PerdirBlock *block, int slot, int list)
{
    // A plain walk over the list, independent of its order. It removes the first entry with this
    // slot and stops.
    uint16_t *array = block->nameList[list];
    int n = block->nameCount[list];
    for (int i = 0; i < n; i++) {
        if (array[i] != slot)
            continue;
        // Closes the gap and keeps the order of the rest. With 5 entries and a hit at index 1,
        // three entries move down; a hit at the end moves none.
        memmove(array + i, array + i + 1, size_t(n - i - 1) * sizeof *array);
        block->nameCount[list] = uint16_t(n - 1);
        return;
    }
}

// How many continuation bytes must follow this lead byte: 0xC3 asks for 1, 0xE2 for 2, 0xF0 for 3.
// -1 marks a byte that is not accepted as a lead.
int utf8Expected(unsigned char lead)
{
    if (lead >= 0xC0 && lead <= 0xDF)
        return 1;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 2;
    if (lead >= 0xF0 && lead <= 0xF7)
        return 3;
    if (lead >= 0xF8 && lead <= 0xFB)
        return 4;
    if ((lead & 0xFD) == 0xFC)
        return 5;
    return -1;
}

void truncateRecordFile()
{
    // Opening with "w+" cuts an existing file to nothing or creates an empty one. A failure is
    // only logged, and the caller carries on with its empty block.
    std::string path = kyru_path(kRecordFile);
    FILE *f = fopen(path.c_str(), "w+");
    if (!f) {
        kyru_syslog(LOG_ERR, "perdir: cannot empty %s: %m", path.c_str());
        return;
    }
    fclose(f);
}

/* The block's semaphore orders the threads of a process as a mutex would; the thread sanitizer
 * does not know System V semaphores, so it is told. */
#if defined(__SANITIZE_THREAD__)
#define KYRU_DIRECTORY_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KYRU_DIRECTORY_TSAN 1
#endif
#endif
#ifdef KYRU_DIRECTORY_TSAN
// Only its address matters, as the name under which the sanitizer pairs a release with the next
// acquire.
char semaphoreToken;
void semaphoreTaken() { __tsan_acquire(&semaphoreToken); }
void semaphoreGiven() { __tsan_release(&semaphoreToken); }
#else
void semaphoreTaken() {}
void semaphoreGiven() {}
#endif

} // namespace

/* ---- Case-insensitive comparisons ---- */

int perdir_compare_ci(std::string_view a, std::string_view b)
{
    // Compares the common length first; if that is equal the shorter text sorts first, so "Ann"
    // comes before "Anna". Only the sign of the result has meaning.
    size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; i++) {
        // tolower is undefined for negative values, which bytes above 0x7F would be on a signed
        // char.
        int ca = tolower(static_cast<unsigned char>(a[i])), cb = tolower(static_cast<unsigned char>(b[i]));
        if (ca != cb)
            return ca - cb;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

int perdir_compare_ci_prefix(std::string_view text, std::string_view prefix, size_t length)
{
    // Both sides are cut, and a side shorter than `length` stays short: "Anna" against "An" is
    // equal for length 2, but for length 3 "Ann" against "An" is not.
    return perdir_compare_ci(text.substr(0, length), prefix.substr(0, length));
}

int strcmpi(const char *a, const char *b) { return perdir_compare_ci(argText(a), argText(b)); }

int strncmpi(const char *a, const char *b, size_t length)
{
    std::string_view sa = argText(a), sb = argText(b);
    return perdir_compare_ci(sa.substr(0, length), sb.substr(0, length));
}

/* ---- Compare callbacks of the indexes ---- */

int32_t perdir_compare_firstlast_name(const void *key, uint16_t record, int32_t, const void *base)
{
    return compareNames(key, record, base, 0);
}

int32_t perdir_compare_lastfirst_name(const void *key, uint16_t record, int32_t, const void *base)
{
    return compareNames(key, record, base, 1);
}

/* ---- The block ---- */

int gDir_getVarPointer(void **pointer, int *lock)
{
    // One key names both the shared memory and its semaphore. After a result of 0 the caller holds
    // the block and must hand it back through gDir_releaseVarPointer.
    int result = getStructPointer(KYRU_PERDIR_KEY, KYRU_PERDIR_SIZE, KYRU_PERDIR_KEY, 1, 0, pointer, lock);
    if (result == 0)
        semaphoreTaken();
    return result;
}

int gDir_releaseVarPointer(void *pointer, int *lock)
{
    // Told to the sanitizer before the real release: afterwards another thread may already have
    // taken the semaphore, and its acquire would find no release to pair with.
    semaphoreGiven();
    return releaseStructPointer(0, pointer, lock);
}

int gDir_initVarStruct(int create)
{
    /* A block left by an earlier run makes the exclusive creation fail: it is removed and made anew,
     * so the directory is always rebuilt from its file. */
    int made = init_shstruct(KYRU_PERDIR_KEY, KYRU_PERDIR_SIZE, KYRU_PERDIR_KEY, 1, 0);
    if (!made) {
        rm_shstruct(KYRU_PERDIR_KEY, KYRU_PERDIR_SIZE, KYRU_PERDIR_KEY, 1, 0);
        made = init_shstruct(KYRU_PERDIR_KEY, KYRU_PERDIR_SIZE, KYRU_PERDIR_KEY, 1, 0);
    }
    // The block is initialised before the task starts, so the task never meets unprepared tables.
    // With `create` 0 neither step is done. A task that fails to start is logged, but the block
    // still counts as made.
    if (made && create != 0) {
        gDir_initBuffers();
        if (SpawnTask("PerDirSyncData", gDir_syncPerDir, kSyncStackSize, kSyncPriority, 0) == 0)
            kyru_syslog(LOG_ERR, "perdir: cannot start the sync task");
    }
    return made;
}

// The caller holds the lock. The sync state is NONE while the tables are being rebuilt and becomes
// CHECK only as the last step.
void gDir_initContactBuffers(PerdirBlock *block)
{
    block->lastItemId = 0;
    block->reserved = 0;
    block->dirtyCount = 0;
    // One past the last slot means nothing waits to be written; perdir_mark_for_flash_write lowers
    // it to the smallest marked slot.
    block->writeCursor = kPerdirSlots;
    block->syncState = PERDIR_SYNC_NONE;
    memset(block->contacts, 0, sizeof block->contacts);
    // Chains the slots into the free list: 0 leads to 1, 1 to 2, and the last one to kNoSlot.
    // freeHead then starts it at slot 0.
    for (int i = 0; i < kPerdirSlots; i++)
        block->contacts[i].link = i + 1 < kPerdirSlots ? i + 1 : kNoSlot;
    block->freeHead = 0;
    hash_init_hash_table(block->uuidBuckets, kPerdirHashBuckets, block->uuidChain, kPerdirSlots);
    hash_init_hash_table(block->idBuckets, kPerdirHashBuckets, block->idChain, kPerdirSlots);
    for (int p = 0; p < PERDIR_PHONE_SLOTS; p++)
        hash_init_hash_table(block->phoneBuckets[p], kPerdirHashBuckets, block->phoneChain[p], kPerdirSlots);
    for (int l = 0; l < 2; l++)
        sort_init_sorted_table(block->nameList[l], kPerdirSlots, &block->nameCount[l]);
    block->syncState = PERDIR_SYNC_CHECK;
}

void perdir_clear_search_cache(PerdirBlock *block) { block->cache.count = 0; }

int gDir_initBuffers(void)
{
    PerdirHeld held;
    if (!held)
        return held.result;
    // All under one hold of the lock, so no other process sees contacts already cleared beside old
    // speed dials.
    gDir_initContactBuffers(held.block);
    gDir_initSpddialBuffers(held.block);
    memset(&held.block->cache, 0, sizeof held.block->cache);
    memset(held.block->keypadChart, 0, sizeof held.block->keypadChart);
    return 1;
}

int gDir_remove_all_records(PerdirBlock *block)
{
    // Item ids start again too: lastItemId is back at 0, so the next contact gets id 1.
    gDir_initContactBuffers(block);
    gDir_initSpddialBuffers(block);
    perdir_clear_search_cache(block);
    // The record file is closed before truncateRecordFile opens it anew and empties it.
    gDir_closeRecordFile();
    truncateRecordFile();
    // Has to follow gDir_initContactBuffers, which leaves the state at CHECK.
    block->syncState = PERDIR_SYNC_IDLE;
    block->rewriteFile = 1;
    return 1;
}

int gDir_delete_all(void)
{
    PerdirHeld held;
    if (!held)
        return held.result;
    return gDir_remove_all_records(held.block);
}

/* ---- Slots and ids ---- */

int perdir_alloc_entry(PerdirBlock *block)
{
    // Takes the head of the free list. A full table gives kPerdirSlots, which callers detect with
    // perdir_valid_slot. The slot is in no index yet; it must end up indexed or go back through
    // perdir_free_entry.
    int slot = block->freeHead;
    if (!perdir_valid_slot(slot))
        return kPerdirSlots;
    // The link has to be read before the slot is wiped. A damaged link ends the free list here
    // rather than leading outside the table.
    uint16_t next = uint16_t(block->contacts[slot].link & 0xFFFF);
    block->freeHead = perdir_valid_slot(next) ? next : kNoSlot;
    memset(&block->contacts[slot], 0, sizeof block->contacts[slot]);
    return slot;
}

void perdir_free_entry(PerdirBlock *block, int slot)
{
    // The slot must already be out of the indexes, as none of them is touched here. It must not be
    // free already either: freeing slot 7 twice in a row would make its link point to 7 itself.
    if (!perdir_valid_slot(slot))
        return;
    memset(&block->contacts[slot], 0, sizeof block->contacts[slot]);
    // The freed slot becomes the new head, so it is the next one handed out.
    block->contacts[slot].link = block->freeHead;
    block->freeHead = uint16_t(slot);
}

int perdir_alloc_item_id(PerdirBlock *block)
{
    // Counted unsigned so that the wrap is defined: after 2147483647 the ids turn negative, and
    // after -1 comes 1. Zero is skipped because it stands for no contact in the searches.
    uint32_t next = uint32_t(block->lastItemId) + 1;
    if (next == 0)
        next = 1;
    block->lastItemId = int32_t(next);
    return block->lastItemId;
}

void perdir_set_modified_time(PerdirContact *contact)
{
    contact->flags |= PERDIR_FLAG_MODIFIED;
    contact->modifiedTime = int32_t(lib_getCurrTimeAndDate(nullptr));
}

void perdir_mark_for_flash_write(PerdirBlock *block, int slot)
{
    if (!perdir_valid_slot(slot))
        return;
    PerdirContact &c = block->contacts[slot];
    // The flag keeps a slot from being counted twice in dirtyCount.
    if (c.flags & PERDIR_FLAG_WRITE)
        return;
    c.flags |= PERDIR_FLAG_WRITE;
    block->dirtyCount++;
    // The cursor stays at the lowest waiting slot: marking 9 and then 4 leaves a count of 2 and
    // the cursor at 4.
    if (slot < block->writeCursor)
        block->writeCursor = uint16_t(slot);
}

int perdir_get_valid_phone_type(const PerdirContact *contact)
{
    // The first slot with a number. A contact without numbers also gives 0, so the result is a
    // usable index but not proof of a number.
    for (int p = 0; p < PERDIR_PHONE_SLOTS; p++)
        if (!fieldText(contact->phone[p]).empty())
            return p;
    return 0;
}

void perdir_update_spddial_opt(PerdirBlock *block, int slot, int phoneSlot, int number, int mark)
{
    if (!perdir_valid_slot(slot) || !perdir_valid_phone(phoneSlot))
        return;
    // Changes only the contact's own byte; the speed-dial table is the business of the caller.
    block->contacts[slot].speedDial[phoneSlot] = uint8_t(number);
    if (mark)
        perdir_mark_for_flash_write(block, slot);
}

/* ---- Validation ---- */

int perdir_check_valid_utf_8(char *text)
{
    if (!text)
        return 0;
    unsigned char *s = reinterpret_cast<unsigned char *>(text);
    // Repairs in place: a step never writes more bytes than it reads, so `out` cannot overtake
    // `in`. The result is the number of repairs, 0 for text that was left alone.
    size_t in = 0, out = 0;
    int repairs = 0;
    while (s[in] != 0) {
        unsigned char b = s[in];
        if (b < 0x80) {
            s[out++] = s[in++];
            continue;
        }
        if (b < 0xC0) { /* continuation bytes without a lead */
            // A whole run collapses into one mark: 'A', 0x80, 0x81, 'B' becomes "A?B" and counts
            // as one repair.
            while (s[in] >= 0x80 && s[in] < 0xC0)
                in++;
            s[out++] = '?';
            repairs++;
            continue;
        }
        int expected = utf8Expected(b);
        // Such a byte is dropped without a '?', so a name made of nothing else ends up empty.
        if (expected < 0) { /* cannot begin a sequence */
            in++;
            repairs++;
            continue;
        }
        int have = 0;
        // The terminator is no continuation byte, so the loop cannot read past the end of the
        // text.
        while (have < expected && s[in + 1 + have] >= 0x80 && s[in + 1 + have] < 0xC0)
            have++;
        // Reading goes on at the byte that broke the sequence, so that byte is kept: 0xE2, 0x82,
        // 'x' becomes "?x".
        if (have < expected) { /* cut short by a lead byte, an ASCII character or the end */
            in += 1 + have;
            s[out++] = '?';
            repairs++;
            continue;
        }
        // Copies the lead byte and its continuation bytes. Only their number was checked, not the
        // character they encode.
        for (int k = 0; k <= expected; k++)
            s[out++] = s[in++];
    }
    s[out] = 0;
    return repairs;
}

int perdir_validate_entry(PerdirContact *record)
{
    // The names are judged after the repair, since dropping bad bytes can empty a field. UUID and
    // phone numbers are left as they came.
    perdir_check_valid_utf_8(record->firstName);
    perdir_check_valid_utf_8(record->lastName);
    perdir_check_valid_utf_8(record->nickname);
    perdir_check_valid_utf_8(record->jobTitle);
    perdir_check_valid_utf_8(record->company);
    perdir_check_valid_utf_8(record->street);
    perdir_check_valid_utf_8(record->city);
    perdir_check_valid_utf_8(record->region);
    perdir_check_valid_utf_8(record->postalCode);
    perdir_check_valid_utf_8(record->country);
    perdir_check_valid_utf_8(record->email);
    perdir_check_valid_utf_8(record->im);
    return hasAnyName(*record) ? 1 : 0;
}

/* ---- Indexes ---- */

void perdir_add_to_hash_table(PerdirBlock *block, int slot, int phoneSlot)
{
    if (!perdir_valid_slot(slot) || !perdir_valid_phone(phoneSlot))
        return;
    // Each phone slot has its own table, so the same number in slots 0 and 2 is entered once in
    // each. The hash is taken from the stored number, which must be in place by now.
    std::string_view number = fieldText(block->contacts[slot].phone[phoneSlot]);
    if (!number.empty())
        kyru_hash::add(uint16_t(slot), stringHash(number), block->phoneBuckets[phoneSlot], kPerdirHashBuckets,
                       block->phoneChain[phoneSlot], kPerdirSlots);
}

void perdir_remove_from_hash_table(PerdirBlock *block, int slot, int phoneSlot)
{
    if (!perdir_valid_slot(slot) || !perdir_valid_phone(phoneSlot))
        return;
    // The old number must still be in the field, or the wrong bucket would be searched and the old
    // entry would stay.
    std::string_view number = fieldText(block->contacts[slot].phone[phoneSlot]);
    if (!number.empty())
        kyru_hash::remove(uint16_t(slot), stringHash(number), block->phoneBuckets[phoneSlot], kPerdirHashBuckets,
                          block->phoneChain[phoneSlot], kPerdirSlots);
}

void perdir_add_to_sort_list(PerdirBlock *block, int slot, int list)
{
    // A contact without any name is silently left out; the callers make sure that a stored contact
    // keeps one.
    if (!perdir_valid_slot(slot) || (list != 0 && list != 1) || !hasAnyName(block->contacts[slot]))
        return;
    boundListCount(block, list);
    if (block->nameCount[list] >= kPerdirSlots) {
        kyru_syslog(LOG_ERR, "perdir: name list %d is full", list);
        return;
    }
    sort_add_entry(uint16_t(slot), &block->contacts[slot], list, block->contacts, listCompare(list),
                   block->nameList[list], &block->nameCount[list]);
}

void perdir_remove_from_sort_list(PerdirBlock *block, int slot, int list)
{
    if (!perdir_valid_slot(slot) || (list != 0 && list != 1) || !hasAnyName(block->contacts[slot]))
        return;
    boundListCount(block, list);
    // sort_delete_entry finds the slot by its names. A count that did not move means it was
    // missed, and the slow walk takes over.
    uint16_t before = block->nameCount[list];
    sort_delete_entry(uint16_t(slot), &block->contacts[slot], list, block->contacts, listCompare(list),
                      block->nameList[list], &block->nameCount[list]);
    if (block->nameCount[list] == before)
        removeByPosition(block, slot, list);
}

int perdir_do_search_by_uuid(const PerdirBlock *block, const char *uuid)
{
    // Contacts without a UUID are not in the index, so an empty key answers kNoSlot at once.
    std::string_view key = argText(uuid);
    if (key.empty())
        return kNoSlot;
    return kyru_hash::search(&key, stringHash(key), 0, block->contacts, compareUuid, block->uuidBuckets,
                             kPerdirHashBuckets, block->uuidChain, kPerdirSlots);
}

int perdir_do_search_by_id(const PerdirBlock *block, int itemId)
{
    // Zero is the id of free and deleted slots and must never match one of them.
    if (itemId == 0)
        return kNoSlot;
    int32_t key = itemId;
    return kyru_hash::search(&key, key, 0, block->contacts, compareItemId, block->idBuckets, kPerdirHashBuckets,
                             block->idChain, kPerdirSlots);
}

/* ---- Add, merge, remove ---- */

int perdir_merge_records(PerdirBlock *block, int slot, const PerdirContact *record)
{
    // Only filled fields of the record are taken, so a merge can replace a value but never erase
    // one. The record's texts must already be terminated, as perdir_new_entry sees to.
    if (!perdir_valid_slot(slot) || !record)
        return 0;
    PerdirContact &c = block->contacts[slot];
    bool changed = false;

    std::string_view uuid = fieldText(record->uuid);
    if (!uuid.empty() && perdir_compare_ci(uuid, fieldText(c.uuid)) != 0) {
        // Remove, store, add: the removal needs the old text and the add needs the new one.
        removeUuid(block, slot);
        setField(c.uuid, uuid);
        addUuid(block, slot);
        changed = true;
    }

    // Unlike the UUID check, this one respects case: "ann" arriving over "Ann" is a change and is
    // stored.
    auto nameDiffers = [](const auto &incoming, const auto &stored) {
        std::string_view in = fieldText(incoming);
        return !in.empty() && in != fieldText(stored);
    };
    // The four fields are handled together because any of them can become the sort key when the
    // ones before it are empty.
    if (nameDiffers(record->firstName, c.firstName) || nameDiffers(record->lastName, c.lastName) ||
        nameDiffers(record->nickname, c.nickname) || nameDiffers(record->company, c.company)) {
        removeFromNameLists(block, slot);
        auto takeName = [](auto &stored, const auto &incoming) {
            if (!fieldText(incoming).empty())
                setField(stored, fieldText(incoming));
        };
        takeName(c.firstName, record->firstName);
        takeName(c.lastName, record->lastName);
        takeName(c.nickname, record->nickname);
        takeName(c.company, record->company);
        addToNameLists(block, slot);
        changed = true;
    }

    for (int p = 0; p < PERDIR_PHONE_SLOTS; p++) {
        std::string_view number = fieldText(record->phone[p]);
        if (number.empty() || number == fieldText(c.phone[p]))
            continue;
        // Same order as for the UUID: the old number leaves the index before it is overwritten.
        perdir_remove_from_hash_table(block, slot, p);
        setField(c.phone[p], number);
        perdir_add_to_hash_table(block, slot, p);
        changed = true;
    }

    for (int p = 0; p < PERDIR_PHONE_SLOTS; p++) {
        uint8_t number = record->speedDial[p];
        if (number == 0)
            continue;
        uint8_t before = c.speedDial[p];
        // Success alone is not a change: a number this phone slot already had leaves the byte as
        // it was, and the contact need not be written again for it.
        if (spddial_new_entry(block, number, c.itemId, p, 0) && c.speedDial[p] != before)
            changed = true;
    }

    auto overwrite = [&changed](auto &stored, const auto &incoming) {
        std::string_view in = fieldText(incoming);
        if (!in.empty() && in != fieldText(stored)) {
            setField(stored, in);
            changed = true;
        }
    };
    overwrite(c.street, record->street);
    overwrite(c.city, record->city);
    overwrite(c.postalCode, record->postalCode);
    overwrite(c.region, record->region);
    overwrite(c.country, record->country);
    overwrite(c.email, record->email);
    overwrite(c.im, record->im);

    // A record that brings nothing new leaves the modified time, the pending writes and the search
    // cache untouched.
    if (changed) {
        markChanged(block, slot);
        perdir_clear_search_cache(block);
    }
    return changed ? 1 : 0;
}

int perdir_new_entry(PerdirBlock *block, int itemId, int fileSlot, const PerdirContact *record, int fromApi)
{
    // Gives the item id of the added or merged contact, and 0 when nothing was stored. An `itemId`
    // of 0 asks for a new id; a negative `fileSlot`, as perdir_add_entry passes it, means there is
    // no file slot to mark.
    if (!record)
        return 0;
    PerdirContact incoming = *record;
    terminateTexts(&incoming);
    if (!perdir_validate_entry(&incoming))
        return 0;
    // From here on, each way out that does not keep the contact must give this slot back.
    int slot = perdir_alloc_entry(block);
    if (!perdir_valid_slot(slot))
        return 0;

    // The id is tried first, then the UUID. An add with id 0 can therefore match by UUID only.
    int existing = perdir_do_search_by_id(block, itemId);
    if (!perdir_valid_slot(existing))
        existing = perdir_do_search_by_uuid(block, incoming.uuid);
    if (perdir_valid_slot(existing)) {
        perdir_free_entry(block, slot);
        perdir_merge_records(block, existing, &incoming);
        if (fileSlot >= 0)
            perdir_mark_for_flash_write(block, fileSlot);
        // This is the id of the contact already there, which may differ from the one asked for.
        return block->contacts[existing].itemId;
    }
    // Each stored contact has a name, so the length of list 0 serves as the number of contacts.
    if (block->nameCount[0] >= kPerdirMaxContacts) {
        perdir_free_entry(block, slot);
        return 0;
    }

    /* Drawn under the block's lock and checked against it: no two contacts share a UUID. */
    if (fieldText(incoming.uuid).empty() && !perdir_new_uuid(block, incoming.uuid, int(sizeof incoming.uuid))) {
        kyru_syslog(LOG_ERR, "perdir: no free contact UUID; the contact is not added");
        perdir_free_entry(block, slot);
        return 0;
    }
    // A given id pushes the counter up so that later ids do not repeat it: id 40 with a counter of
    // 12 sets it to 40, and the next new contact gets 41.
    if (itemId == 0)
        itemId = perdir_alloc_item_id(block);
    else if (itemId > block->lastItemId)
        block->lastItemId = itemId;

    PerdirContact &c = contactAt(block, slot);
    c = incoming;
    // A speed-dial byte means something only together with a matching entry in the speed-dial
    // table, which a new contact does not have yet.
    memset(c.speedDial, 0, sizeof c.speedDial);
    c.itemId = itemId;
    /* A default slot is an index into the phone numbers wherever it came from. */
    if ((fromApi && c.defaultPhone > 3) || c.defaultPhone >= PERDIR_PHONE_SLOTS)
        c.defaultPhone = uint16_t(perdir_get_valid_phone_type(&c));
    // The flags must be cleared before markChanged below: a write flag brought in by the caller
    // would make the marking return early, and the contact would not be counted for writing.
    if (fromApi) {
        c.flags = 0;
        c.reserved = 0;
        c.modifiedTime = 0;
    }
    c.displayPhone = c.defaultPhone;

    // Done last, when names, numbers, UUID and id are final, because the index keys are read from
    // the slot.
    addToAllIndexes(block, slot);

    if (fromApi)
        markChanged(block, slot);
    // The contact came from one slot and landed in another, say from 12 in 9: both are marked, the
    // new place and the one it left.
    if (fileSlot >= 0 && fileSlot != slot) {
        perdir_mark_for_flash_write(block, slot);
        perdir_mark_for_flash_write(block, fileSlot);
    }
    perdir_clear_search_cache(block);
    return itemId;
}

int perdir_remove_entry(PerdirBlock *block, int itemId)
{
    // The order matters below. The speed-dial check and the id index need the item id, so it is
    // cleared only after they are done.
    int slot = perdir_do_search_by_id(block, itemId);
    if (!perdir_valid_slot(slot))
        return 0;
    PerdirContact &c = block->contacts[slot];
    for (int p = 0; p < PERDIR_PHONE_SLOTS; p++)
        unbindPhoneSpeedDial(block, slot, p);
    removeUuid(block, slot);
    removeItemId(block, slot);
    for (int p = 0; p < PERDIR_PHONE_SLOTS; p++)
        perdir_remove_from_hash_table(block, slot, p);
    removeFromNameLists(block, slot);
    // The slot is not freed here: it stays out of the free list, flagged as deleted and marked for
    // writing.
    c.flags |= PERDIR_FLAG_DELETED;
    c.itemId = 0;
    markChanged(block, slot);
    perdir_clear_search_cache(block);
    return 1;
}

int perdir_add_entry(const PerdirContact *record)
{
    if (!record)
        return 0;
    PerdirHeld held;
    // A negative lock result becomes 0, since callers read the return value as an item id.
    if (!held)
        return held.result < 0 ? 0 : held.result;
    return perdir_new_entry(held.block, 0, -1, record, 1);
}

int perdir_delete_entry(int itemId)
{
    if (itemId == 0)
        return 0;
    PerdirHeld held;
    if (!held)
        return 0;
    return perdir_remove_entry(held.block, itemId);
}

/* ---- Updates ---- */

namespace {

/* Runs `change` on the contact with this item id under the lock: 1 when it exists, else 0. */
template <typename Change> int updateContact(int itemId, Change change)
{
    if (itemId == 0)
        return 0;
    PerdirHeld held;
    if (!held)
        return 0;
    int slot = perdir_do_search_by_id(held.block, itemId);
    if (!perdir_valid_slot(slot))
        return 0;
    // The lock is held until `change` has returned. `change` should therefore use only the
    // operations that take the block, not the exported calls that lock it themselves.
    return change(held.block, slot);
}

} // namespace

int perdir_update_personal_name(int itemId, const char *first, const char *last, const char *nickname,
                                const char *company)
{
    if (!first || !last || !nickname || !company)
        return 0;
    // Prepared before the lock is taken, since nothing here needs the block. An empty string
    // clears its field, as long as another name is left.
    PerdirContact names{};
    setCheckedField(names.firstName, first);
    setCheckedField(names.lastName, last);
    setCheckedField(names.nickname, nickname);
    setCheckedField(names.company, company);
    /* Checked after the repair: a contact must keep a name to stay in the name lists. */
    if (!hasAnyName(names))
        return 0;
    return updateContact(itemId, [&](PerdirBlock *block, int slot) {
        PerdirContact &c = block->contacts[slot];
        if (fieldText(names.firstName) != fieldText(c.firstName) ||
            fieldText(names.lastName) != fieldText(c.lastName) || fieldText(names.nickname) != fieldText(c.nickname) ||
            fieldText(names.company) != fieldText(c.company)) {
            // The lists are searched by the old names, so the contact leaves them before the copy
            // and returns after it.
            removeFromNameLists(block, slot);
            memcpy(c.firstName, names.firstName, sizeof c.firstName);
            memcpy(c.lastName, names.lastName, sizeof c.lastName);
            memcpy(c.nickname, names.nickname, sizeof c.nickname);
            memcpy(c.company, names.company, sizeof c.company);
            addToNameLists(block, slot);
            perdir_clear_search_cache(block);
        }
        // Reached for unchanged names as well, so the call always renews the modified time.
        markChanged(block, slot);
        return 1;
    });
}

int perdir_update_phone_number(int itemId, const char *number, int phoneSlot)
{
    if (!number || !perdir_valid_phone(phoneSlot))
        return 0;
    return updateContact(itemId, [&](PerdirBlock *block, int slot) {
        PerdirContact &c = block->contacts[slot];
        char fresh[sizeof c.phone[0]];
        // Cut to the field's size first, so that the comparison is between two stored forms.
        setField(fresh, argText(number));
        if (fieldText(fresh) != fieldText(c.phone[phoneSlot])) {
            bool emptied = fieldText(fresh).empty();
            if (emptied) {
                // Unbinding reads the byte, so it comes before the byte is cleared. Clearing it
                // again also removes a byte whose table entry belonged to another contact.
                unbindPhoneSpeedDial(block, slot, phoneSlot);
                c.speedDial[phoneSlot] = 0;
            }
            perdir_remove_from_hash_table(block, slot, phoneSlot);
            memcpy(c.phone[phoneSlot], fresh, sizeof fresh);
            perdir_add_to_hash_table(block, slot, phoneSlot);
            // The default must not stay on an emptied slot while another number exists: with
            // numbers in 1 and 4 and default 4, emptying 4 moves it to 1. With no number left it
            // stays where it was.
            if (emptied && c.defaultPhone == phoneSlot) {
                int p = nearestPhoneSlot(c, phoneSlot, false);
                if (p >= 0)
                    c.defaultPhone = uint16_t(p);
            }
        }
        markChanged(block, slot);
        return 1;
    });
}

int perdir_update_default_phone_item(int itemId, int phoneSlot)
{
    if (!perdir_valid_phone(phoneSlot))
        return 0;
    return updateContact(itemId, [&](PerdirBlock *block, int slot) {
        PerdirContact &c = block->contacts[slot];
        // An empty slot cannot become the default; the nearest filled one is taken instead. With
        // numbers in 0 and 2, asking for 1 selects 0. Without any number the default stays
        // unchanged.
        bool empty = fieldText(c.phone[phoneSlot]).empty();
        if (c.defaultPhone != phoneSlot || empty) {
            if (!empty) {
                c.defaultPhone = uint16_t(phoneSlot);
            } else {
                int p = nearestPhoneSlot(c, phoneSlot, false);
                if (p >= 0)
                    c.defaultPhone = uint16_t(p);
            }
        }
        markChanged(block, slot);
        return 1;
    });
}

int perdir_update_display_phone_item(int itemId, int phoneSlot)
{
    if (!perdir_valid_phone(phoneSlot))
        return 0;
    return updateContact(itemId, [&](PerdirBlock *block, int slot) {
        PerdirContact &c = block->contacts[slot];
        if (c.displayPhone != phoneSlot || fieldText(c.phone[phoneSlot]).empty()) {
            // Starting with the slot itself covers both cases: it is chosen when it has a number,
            // otherwise its nearest neighbour is. The contact is not marked for writing, unlike
            // after a change of the default.
            int p = nearestPhoneSlot(c, phoneSlot, true);
            if (p >= 0)
                c.displayPhone = uint16_t(p);
        }
        return 1;
    });
}

int perdir_get_display_phone_item(const PerdirContact *record)
{
    if (!record)
        return 0;
    // The display slot counts only while it has a number; otherwise the default is used. The
    // result is always a valid index, though its number may be empty.
    if (record->displayPhone < PERDIR_PHONE_SLOTS && !fieldText(record->phone[record->displayPhone]).empty())
        return record->displayPhone;
    return record->defaultPhone < PERDIR_PHONE_SLOTS ? record->defaultPhone : 0;
}

int perdir_update_street_addr(int itemId, const char *street, const char *city, const char *region,
                              const char *postalCode, const char *country)
{
    return updateContact(itemId, [&](PerdirBlock *block, int slot) {
        // No index is built on the address, so the fields are overwritten in place without any
        // removal and add.
        PerdirContact &c = block->contacts[slot];
        setCheckedField(c.street, street);
        setCheckedField(c.city, city);
        setCheckedField(c.region, region);
        setCheckedField(c.postalCode, postalCode);
        setCheckedField(c.country, country);
        markChanged(block, slot);
        return 1;
    });
}

namespace {

// The size is deduced from the member pointer, so the working copy is exactly as large as the
// field it is compared with and copied to.
template <size_t N> int updateText(int itemId, const char *text, char (PerdirContact::*field)[N])
{
    if (!text)
        return 0;
    return updateContact(itemId, [&](PerdirBlock *block, int slot) {
        PerdirContact &c = block->contacts[slot];
        char fresh[N];
        setCheckedField(fresh, text);
        if (fieldText(fresh) != fieldText(c.*field))
            memcpy(c.*field, fresh, N);
        markChanged(block, slot);
        return 1;
    });
}

} // namespace

int perdir_update_email_addr(int itemId, const char *text) { return updateText(itemId, text, &PerdirContact::email); }

int perdir_update_im_addr(int itemId, const char *text) { return updateText(itemId, text, &PerdirContact::im); }

int perdir_get_info_by_item_id(int itemId, PerdirContact *out)
{
    // Cleared before anything can fail, so a caller that ignores the result finds an empty contact
    // and not old data.
    if (out)
        memset(out, 0, sizeof *out);
    if (itemId == 0 || !out)
        return 0;
    PerdirHeld held;
    if (!held)
        return 0;
    int slot = perdir_do_search_by_id(held.block, itemId);
    if (!perdir_valid_slot(slot))
        return 0;
    // Copied under the lock; the caller keeps a snapshot that later changes do not reach.
    memcpy(out, &held.block->contacts[slot], sizeof *out);
    return 1;
}

int perdir_initDisplayPhoneNumbers(void)
{
    PerdirHeld held;
    if (!held)
        return held.result;
    // Runs over the whole table, free slots included; those are zeroed, so they keep 0. Nothing is
    // marked for writing.
    for (auto &c : held.block->contacts)
        c.displayPhone = c.defaultPhone;
    return 1;
}
