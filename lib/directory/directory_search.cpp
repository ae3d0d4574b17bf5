/*
 * Queries over the personal directory: lookups by phone number and name, walks of the two sorted
 * name lists, and the keypad-predictive search that the directory screen runs on every typed digit.
 *
 * The predictive search keeps its earlier texts and their hits in a cache inside the block: the
 * next digit of a word narrows the hits of the text before it instead of walking every contact,
 * and deleting a digit finds the shorter text's entry again. The cached entries form a chain, each
 * built by narrowing the one before it, so the hits of entry k + 1 always follow those of entry k
 * in the hit store; a new entry drops every newer one before it writes a hit.
 */
#include "kyru/directory.h"
#include "kyru/hashidx.h"
#include "lib/directory/directory_lock.h"
#include "lib/directory/directory_private.h"
#include "lib/state/hashidx_bounded.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// Answers directory queries from the shared block while a PerdirHeld is in scope, and hands
// results back as a copied contact, an item id or a visitor call. The simple lookups go through
// the phone hash or a sorted name list and return 0 for no result. The incremental search has four
// routes: an empty text walks the list, a cached text is replayed, a longer text narrows a cached
// prefix, and otherwise the whole list is examined. The last two send each candidate through
// examine, which matches it, reports it through visit and stores it through record, so delivery
// and cache building share one pass.
constexpr int kKeypadKeys = 12;

bool validList(int list) { return list == 0 || list == 1; }

// Callback for the hash search: record is a contact slot, arg the phone slot whose number is
// compared, and key points to a string_view, not to a C string. It returns 0 for equal and
// compares bytes exactly, so the same number written with different spacing is not found.
int32_t comparePhone(const void *key, uint16_t record, int32_t arg, const void *base)
{
    const PerdirContact *contacts = static_cast<const PerdirContact *>(base);
    return fieldText(contacts[record].phone[arg]) == *static_cast<const std::string_view *>(key) ? 0 : 1;
}

void copyContact(PerdirContact *out, const PerdirContact &c)
{
    if (out)
        memcpy(out, &c, sizeof *out);
}

/* A slot read from a list or the cache, or kNoSlot when it lies outside the slot table. */
int checkedSlot(int32_t slot) { return perdir_valid_slot(slot) ? slot : kNoSlot; }

// Keys 0 to 9 give their digit, 10 gives '*' and 11 gives '#', the same order as the twelve
// strings of gDir_update_keypad_chart.
char keyCharacter(int key)
{
    if (key < 10)
        return char('0' + key);
    return key == 10 ? '*' : '#';
}

bool isLetterKey(uint8_t key) { return key >= '2' && key <= '9'; }

/* Whether a cache entry's hits lie inside the hit store. */
bool entryInBounds(const PerdirSearchCacheEntry &e)
{
    // The sum is taken in 32 bits so that a large start plus a large count cannot wrap round to a
    // small value and pass the test.
    return uint32_t(e.hitStart) + e.hitCount <= uint32_t(kSearchCacheHits);
}

int cacheCount(const PerdirBlock *block)
{
    // The count comes from the block, so it is capped at the table size before it serves as a loop
    // bound.
    int n = block->cache.count;
    return n < kSearchCacheEntries ? n : kSearchCacheEntries;
}

/* The newest cache entry for this list and mode whose text starts the typed text, or -1. */
int findCacheEntry(const PerdirBlock *block, std::string_view typed, int list, int mode, bool *exact)
{
    *exact = false;
    // Each entry's text extends the text of the entry before it, so going from newest to oldest
    // meets the longest usable prefix first. With "2", "23" and "234" cached and "23" typed, "234"
    // is passed over as too long and "23" is returned as exact, which is how a deleted digit finds
    // its earlier hits.
    for (int i = cacheCount(block) - 1; i >= 0; i--) {
        const PerdirSearchCacheEntry &e = block->cache.entries[i];
        std::string_view text = fieldText(e.text);
        // Hits depend on the list and the mode as well as on the text, so an entry built for
        // another list or mode cannot serve here even when its text fits.
        if (e.list != list || e.mode != uint16_t(mode) || text.empty() || text.size() > typed.size() ||
            !entryInBounds(e))
            continue;
        if (perdir_compare_ci(typed.substr(0, text.size()), text) != 0)
            continue;
        *exact = text.size() == typed.size();
        return i;
    }
    return -1;
}

// Matched lengths in the order first name, last name, nickname, company; 0 means that the field
// did not match.
struct FieldMatch {
    uint8_t lengths[4];
    bool any() const { return lengths[0] || lengths[1] || lengths[2] || lengths[3]; }
};

FieldMatch fieldsMatch(const PerdirBlock *block, int slot, std::string_view typed, int mode)
{
    FieldMatch m{};
    perdir_multi_fields_match(block, slot, typed.data(), int(typed.size()), mode, m.lengths);
    return m;
}

} // namespace

/* ---- Matching ---- */

int perdir_partial_match(const char *probe, const char *field)
{
    std::string_view p = argText(probe);
    return p.empty() || perdir_compare_ci(p, argText(field)) == 0 ? 1 : 0;
}

// Matches typed keys against the start of a field through the keypad chart and returns how many
// field characters were consumed, or 0. The result can exceed typedLength because skipped
// characters count. With a and n on keys 2 and 6, typed "26" on "A-n" takes A, skips the hyphen,
// takes n and returns 3.
int perdir_perdictive_str_cmp(const PerdirBlock *block, const char *typed, int typedLength, const char *field)
{
    std::string_view f = argText(field);
    // Every typed key needs a field character of its own, so a shorter field cannot match. A
    // length of zero or less is turned away before the cast to size_t could make it huge.
    if (typedLength <= 0 || f.size() < size_t(typedLength))
        return 0;
    size_t i = 0;
    int j = 0;
    while (j < typedLength && i < f.size()) {
        uint8_t fieldKey = block->keypadChart[static_cast<uint8_t>(f[i])];
        uint8_t typedKey = static_cast<uint8_t>(typed[j]);
        if (fieldKey == typedKey) {
            i++;
            // Skipping is allowed only while a key from 2 to 9 is wanted. A typed 0, 1, * or #
            // must match the very next field character, and a field character on a different
            // letter key ends the match, so later words are never tried on their own.
            j++;
        } else if (isLetterKey(typedKey) && !isLetterKey(fieldKey)) {
            i++; /* a blank, punctuation or a character on no key */
        } else {
            break;
        }
    }
    // A field that ran out or broke off before all keys were used is no match, however many
    // characters agreed.
    return j == typedLength ? int(i) : 0;
}

// Fills lengths for the four name fields and returns 1 if at least one matched. The lengths are
// cleared before the arguments are checked, so a refused slot or an empty text still leaves zeros
// for the caller to read.
int perdir_multi_fields_match(const PerdirBlock *block, int slot, const char *typed, int typedLength, int mode,
                              uint8_t lengths[4])
{
    memset(lengths, 0, 4);
    if (!perdir_valid_slot(slot) || typedLength <= 0)
        return 0;
    const PerdirContact &c = block->contacts[slot];
    /* Fields are read through terminated copies: a slot another process spoilt is never read past. */
    char fields[4][64];
    setField(fields[0], fieldText(c.firstName));
    setField(fields[1], fieldText(c.lastName));
    setField(fields[2], fieldText(c.nickname));
    setField(fields[3], fieldText(c.company));
    std::string_view text(typed, size_t(typedLength));
    int any = 0;
    for (int k = 0; k < 4; k++) {
        int n;
        // Any mode other than 0 is predictive. Mode 0 compares the typed characters themselves,
        // ignoring case, and reports the typed length; its strlen test keeps a field shorter than
        // the typed text from counting as a hit.
        if (mode != 0)
            n = perdir_perdictive_str_cmp(block, typed, typedLength, fields[k]);
        else
            n = perdir_compare_ci_prefix(fields[k], text, text.size()) == 0 && strlen(fields[k]) >= text.size()
                    ? typedLength
                    : 0;
        // Without the cap a length of 256 would be stored as 0, which reads as no match.
        lengths[k] = uint8_t(n > 255 ? 255 : n);
        any |= n > 0;
    }
    return any;
}

/* ---- Lookups ---- */

int perdir_get_info_by_phone(int phoneSlot, const char *number, PerdirContact *out)
{
    if (out)
        memset(out, 0, sizeof *out);
    std::string_view key = argText(number);
    if (!perdir_valid_phone(phoneSlot) || key.empty())
        return 0;
    PerdirHeld held;
    if (!held)
        return 0;
    const PerdirBlock *block = held.block;
    int slot = kyru_hash::search(&key, hash_get_str_hash_value(key.data(), int32_t(key.size())), phoneSlot,
                                 block->contacts, comparePhone, block->phoneBuckets[phoneSlot], kPerdirHashBuckets,
                                 block->phoneChain[phoneSlot], kPerdirSlots);
    if (!perdir_valid_slot(slot))
        return 0;
    // The contact is copied while held is still in scope, so the caller never holds a pointer into
    // the shared block.
    copyContact(out, block->contacts[slot]);
    return block->contacts[slot].itemId;
}

// Looks a contact up by first and last name in list 0. Nickname and company go into the probe for
// the list's comparison, but they cannot find anything by themselves: with first and last name
// both empty the result is 0.
int perdir_get_info_by_name(const char *first, const char *last, const char *nickname, const char *company,
                            PerdirContact *out)
{
    if (out)
        memset(out, 0, sizeof *out);
    if (argText(first).empty() && argText(last).empty() && argText(nickname).empty() && argText(company).empty())
        return 0;
    auto probe = std::make_unique<PerdirContact>();
    setField(probe->firstName, argText(first));
    setField(probe->lastName, argText(last));
    setField(probe->nickname, argText(nickname));
    setField(probe->company, argText(company));
    if (fieldText(probe->firstName).empty() && fieldText(probe->lastName).empty())
        return 0;
    PerdirHeld held;
    if (!held)
        return 0;
    const PerdirBlock *block = held.block;
    int count = perdir_list_count(block, 0);
    int32_t position = -1;
    sort_search_entry(probe.get(), 0, block->contacts, perdir_compare_firstlast_name, block->nameList[0],
                      uint16_t(count), &position);
    int found = 0;
    // Starts at the position found by the list search and goes on while the list comparison says
    // equal. A negative position starts at the head of the list.
    for (int i = position < 0 ? 0 : position; i < count; i++) {
        int slot = checkedSlot(block->nameList[0][i]);
        if (slot == kNoSlot || perdir_compare_firstlast_name(probe.get(), uint16_t(slot), 0, block->contacts) != 0)
            break;
        const PerdirContact &c = block->contacts[slot];
        // An equal list comparison only keeps the walk going; first and last name must also match
        // one by one. The loop does not stop at a match, so with several such contacts the last
        // one of the run is returned.
        if (perdir_compare_ci(fieldText(c.firstName), fieldText(probe->firstName)) == 0 &&
            perdir_compare_ci(fieldText(c.lastName), fieldText(probe->lastName)) == 0) {
            copyContact(out, c);
            found = c.itemId;
        }
    }
    return found;
}

// Returns 1 for the first contact of list 0 that bears the same name. It takes no lock itself, so
// the caller must hold the block. Unlike the lookups above it leaves out untouched when nothing
// matches.
int perdir_find_duplicate_name(const PerdirBlock *block, const char *first, const char *last, const char *nickname,
                               const char *company, PerdirContact *out)
{
    std::string_view pf = argText(first), pl = argText(last), pn = argText(nickname), pc = argText(company);
    int count = perdir_list_count(block, 0);
    for (int i = 0; i < count; i++) {
        int slot = checkedSlot(block->nameList[0][i]);
        if (slot == kNoSlot)
            break;
        const PerdirContact &c = block->contacts[slot];
        std::string_view cf = fieldText(c.firstName), cl = fieldText(c.lastName);
        bool match;
        // The fields are compared in tiers: first and last name if either side has one, else the
        // nickname, else the company. A probe with only the nickname "Bo" therefore does not match
        // a contact whose first name is "Bo".
        if (!pf.empty() || !pl.empty() || !cf.empty() || !cl.empty()) {
            match = perdir_compare_ci(pf, cf) == 0 && perdir_compare_ci(pl, cl) == 0;
        } else if (!pn.empty() || !fieldText(c.nickname).empty()) {
            match = perdir_compare_ci(pn, fieldText(c.nickname)) == 0;
        } else {
            std::string_view cc = fieldText(c.company);
            // Two empty companies are not a match; otherwise any two contacts without names would
            // count as duplicates.
            match = !(pc.empty() && cc.empty()) && perdir_compare_ci(pc, cc) == 0;
        }
        if (match) {
            copyContact(out, c);
            return 1;
        }
    }
    return 0;
}

// Returns the item id at a position counted from 0 in the chosen list. Positions can shift between
// calls, since the block is held only during each one.
int perdir_get_sorted_item(int position, int list, PerdirContact *out)
{
    if (out)
        memset(out, 0, sizeof *out);
    if (!validList(list) || position < 0)
        return 0;
    PerdirHeld held;
    if (!held || position >= perdir_list_count(held.block, list))
        return 0;
    int slot = checkedSlot(held.block->nameList[list][position]);
    if (slot == kNoSlot)
        return 0;
    copyContact(out, held.block->contacts[slot]);
    return held.block->contacts[slot].itemId;
}

// A result of 0 can mean an empty list, an unknown list number or a block that could not be held.
int perdir_get_count_sorted_item(int list)
{
    if (!validList(list))
        return 0;
    PerdirHeld held;
    if (!held)
        return 0;
    return perdir_list_count(held.block, list);
}

// Calls the visitor for the contacts whose fields satisfy all four probes, in list order. The
// visitor gets the position in the list, not a running count of hits, and a pointer into the block
// that is good only during the call; returning 0 ends the walk. It runs while the block is held.
void perdir_search_by_names(const char *first, const char *last, const char *nickname, const char *company,
                            int list, intptr_t word1, intptr_t word2, PerdirNameVisitor visitor)
{
    if (!validList(list) || !visitor)
        return;
    PerdirContact *probe = static_cast<PerdirContact *>(calloc(1, sizeof(PerdirContact)));
    if (!probe)
        return;
    setField(probe->firstName, argText(first));
    setField(probe->lastName, argText(last));
    setField(probe->nickname, argText(nickname));
    setField(probe->company, argText(company));
    {
        // The inner scope ends the hold on the block before the probe is freed.
        PerdirHeld held;
        if (held) {
            const PerdirBlock *block = held.block;
            int count = perdir_list_count(block, list);
            for (int i = 0; i < count; i++) {
                int slot = checkedSlot(block->nameList[list][i]);
                if (slot == kNoSlot)
                    break;
                const PerdirContact &c = block->contacts[slot];
                char fields[4][64];
                setField(fields[0], fieldText(c.firstName));
                setField(fields[1], fieldText(c.lastName));
                setField(fields[2], fieldText(c.nickname));
                setField(fields[3], fieldText(c.company));
                // The visitor stands last in the condition, so it is called only after all four
                // fields match, and the loop breaks only when it returns 0.
                if (perdir_partial_match(probe->firstName, fields[0]) && perdir_partial_match(probe->lastName, fields[1]) &&
                    perdir_partial_match(probe->nickname, fields[2]) && perdir_partial_match(probe->company, fields[3]) &&
                    visitor(probe, i, &c, word1, word2) == 0)
                    break;
            }
        }
    }
    free(probe);
}

/* ---- Keypad chart ---- */

int gDir_update_keypad_chart(const char *const keys[12])
{
    PerdirHeld held;
    if (!held)
        return held.result;
    PerdirBlock *block = held.block;
    memset(block->keypadChart, 0, sizeof block->keypadChart);
    for (int k = 0; keys && k < kKeypadKeys; k++) {
        if (!keys[k])
            continue;
        // The bytes are read as unsigned because they index the chart; a plain char above 0x7F
        // could be negative.
        for (const unsigned char *c = reinterpret_cast<const unsigned char *>(keys[k]); *c; c++)
            block->keypadChart[*c] = uint8_t(keyCharacter(k));
    }
    // Cached predictive hits were worked out with the old chart and would be wrong under the new
    // one.
    perdir_clear_search_cache(block);
    return held.result;
}

/* ---- Incremental search ---- */

namespace {

// The state of one search. position counts hits and becomes the result, wantMore tells whether the
// visitor still wants calls, and building tells whether hits are still being stored. The last two
// are independent, so a search can go on filling the cache after the visitor has stopped.
struct SearchWalk {
    PerdirBlock *block;
    std::string_view typed;
    int mode;
    int start;
    intptr_t word1, word2;
    PerdirFieldsVisitor visitor;
    bool wantMore;
    int position = 0;
    /* The cache entry being built, while there is one. */
    bool building = false;
    int writeAt = 0;
};

// Counts every hit but delivers only those from start on. With start 2, hits 0 and 1 are merely
// counted and hit 2 is the first one the visitor sees. Counting continues after the visitor
// declines, so that the total stays right.
void visit(SearchWalk &w, int slot, const uint8_t lengths[4])
{
    if (w.position >= w.start && w.wantMore)
        w.wantMore = w.visitor(w.typed.data(), w.position, &w.block->contacts[slot], lengths[0], lengths[1],
                               lengths[2], lengths[3], w.word1, w.word2) != 0;
    w.position++;
}

/* Records a hit of the entry being built; a full hit store leaves this search uncached. */
void record(SearchWalk &w, int slot, const uint8_t lengths[4])
{
    if (!w.building)
        return;
    if (w.writeAt >= kSearchCacheHits) {
        // The cache count was already lowered to the new entry's place, so giving up here leaves
        // no valid entry over the hits written so far.
        w.building = false;
        return;
    }
    PerdirSearchHit &h = w.block->cache.hits[w.writeAt++];
    h.slot = slot;
    memcpy(h.lengths, lengths, 4);
}

// Delivers the stored hits from start on, with their stored lengths, without matching any field
// again. The result is the full hit count, even if the visitor stops early or start lies beyond
// the last hit.
int replayExact(SearchWalk &w, const PerdirSearchCacheEntry &e)
{
    for (int k = w.start; k < e.hitCount && w.wantMore; k++) {
        const PerdirSearchHit &h = w.block->cache.hits[e.hitStart + k];
        int slot = checkedSlot(h.slot);
        if (slot == kNoSlot)
            break;
        w.position = k;
        visit(w, slot, h.lengths);
    }
    return e.hitCount;
}

// With nothing typed the list itself is the result: the walk begins directly at start, all lengths
// are 0 and no cache entry is made. It returns the size of the list, wherever the visitor stopped.
int walkEmptyText(SearchWalk &w, int list)
{
    static const uint8_t none[4] = {};
    int count = perdir_list_count(w.block, list);
    w.position = w.start;
    for (int i = w.start; i < count && w.wantMore; i++) {
        int slot = checkedSlot(w.block->nameList[list][i]);
        if (slot == kNoSlot)
            break;
        visit(w, slot, none);
    }
    return count;
}

/* One candidate of a narrowing or a full walk; false ends the walk. */
bool examine(SearchWalk &w, int32_t candidate)
{
    int slot = checkedSlot(candidate);
    if (slot == kNoSlot)
        return false;
    FieldMatch m = fieldsMatch(w.block, slot, w.typed, w.mode);
    if (m.any()) {
        visit(w, slot, m.lengths);
        record(w, slot, m.lengths);
    }
    // The walk outlasts the visitor while an entry is being built, because an entry cut short
    // would hide contacts from every later search that narrows it.
    return w.wantMore || w.building;
}

} // namespace

// Returns the number of hits, which is the full total whenever the search can be cached. An
// uncached search ends when the visitor stops, and then returns only the hits counted so far. A
// negative start counts as 0 and an unknown list as list 0.
int perdir_search_multi_fields(const char *text, int mode, int list, int start, intptr_t word1, intptr_t word2,
                               PerdirFieldsVisitor visitor)
{
    if (start < 0)
        start = 0;
    if (!validList(list))
        list = 0;
    PerdirHeld held;
    if (!held)
        return 0;
    SearchWalk w{held.block, argText(text), mode, start, word1, word2, visitor, visitor != nullptr};
    PerdirBlock *block = held.block;
    if (w.typed.empty())
        return walkEmptyText(w, list);

    bool exact = false;
    int found = findCacheEntry(block, w.typed, list, mode, &exact);
    if (found >= 0 && exact)
        return replayExact(w, block->cache.entries[found]);

    // A new entry goes right after the one it narrows, or to place 0 when nothing fits. When the
    // table is full the last entry is replaced: its text gives way to the longer one and newIndex
    // equals found.
    int newIndex = found < 0 ? 0 : (found + 1 < kSearchCacheEntries ? found + 1 : kSearchCacheEntries - 1);
    PerdirSearchCacheEntry prior{};
    if (found >= 0)
        prior = block->cache.entries[found];
    // The text must fit the entry with its terminator. A cut text would later pass for the exact
    // entry of a shorter one.
    w.building = w.typed.size() < size_t(kSearchTextSize);
    if (w.building) {
        // Hits go after those of the prior entry, or over them when that entry is being replaced.
        // With a prior start of 10 and 6 hits, writing begins at 16 in the first case and at 10 in
        // the second.
        w.writeAt = found < 0 ? 0 : (newIndex == found ? prior.hitStart : prior.hitStart + prior.hitCount);
        /* The entries from the new one's place on are overwritten from here on. */
        if (block->cache.count > newIndex)
            block->cache.count = uint16_t(newIndex);
    }
    int hitStart = w.writeAt;

    // A contact that matches the longer text also matches its prefix, so the prior hits contain
    // every possible result. Both branches keep the order of the name list.
    if (found >= 0) {
        /* Narrowing in place reads each hit before the write position can reach it. */
        for (int k = 0; k < prior.hitCount; k++)
            if (!examine(w, block->cache.hits[prior.hitStart + k].slot))
                break;
    } else {
        int count = perdir_list_count(block, list);
        for (int i = 0; i < count; i++)
            if (!examine(w, block->nameList[list][i]))
                break;
    }

    // The count is raised last, after the entry's fields are filled in, and only if the hit store
    // did not run full on the way.
    if (w.building) {
        PerdirSearchCacheEntry &e = block->cache.entries[newIndex];
        e.list = uint16_t(list);
        e.mode = uint16_t(mode);
        e.hitStart = uint16_t(hitStart);
        e.hitCount = uint16_t(w.writeAt - hitStart);
        setField(e.text, w.typed);
        block->cache.count = uint16_t(newIndex + 1);
    }
    return w.position;
}
