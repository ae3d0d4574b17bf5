/*
 * Speed dials: numbers 1 to 127 bound to one phone slot of a contact, kept in the directory block
 * beside the contacts with a hash from (item id, phone slot) to number and the list of assigned
 * numbers in ascending order. Each contact also keeps the number of each of its phone slots, so
 * binding and unbinding always update both sides under the block's semaphore.
 */
#include "kyru/directory.h"
#include "kyru/hashidx.h"
#include "lib/directory/directory_lock.h"
#include "lib/directory/directory_private.h"
#include "lib/state/hashidx_bounded.h"

#include <cstring>

namespace {

constexpr int kFirstUserNumber = 2;
constexpr int kLastNumber = kSpddialNumbers - 1;
constexpr int kLastWalked = 99;

bool assigned(const PerdirBlock *block, int number)
{
    return number >= 1 && number <= kLastNumber && block->speedDials[number].number == number;
}

int32_t phoneKey(int32_t itemId, int phoneSlot) { return int32_t(uint32_t(itemId) + uint32_t(phoneSlot) * 128u); }

/* Item id + slot x 128 is only the hash: ids above 127 share it with other slots, so a match
 * compares both. */
struct PhoneBinding {
    int32_t itemId;
    int phoneSlot;
};

int32_t compareHashKey(const void *key, uint16_t record, int32_t, const void *base)
{
    const SpeedDialEntry &e = static_cast<const SpeedDialEntry *>(base)[record];
    const PhoneBinding &b = *static_cast<const PhoneBinding *>(key);
    return e.number == record && e.itemId == b.itemId && e.phoneSlot == b.phoneSlot ? 0 : 1;
}

int32_t compareSeqNumber(const void *key, uint16_t record, int32_t, const void *)
{
    return *static_cast<const int32_t *>(key) - int32_t(record);
}

void boundListCount(PerdirBlock *block)
{
    if (block->spddialListCount > kSpddialNumbers)
        block->spddialListCount = kSpddialNumbers;
}

void addToIndexes(PerdirBlock *block, int number)
{
    const SpeedDialEntry &e = block->speedDials[number];
    kyru_hash::add(uint16_t(number), phoneKey(e.itemId, e.phoneSlot), block->spddialBuckets, kPerdirHashBuckets,
                   block->spddialChain, kSpddialNumbers);
    boundListCount(block);
    if (block->spddialListCount < kSpddialNumbers) {
        int32_t key = number;
        sort_add_entry(uint16_t(number), &key, 0, block->speedDials, compareSeqNumber, block->spddialList,
                       &block->spddialListCount);
    }
}

void removeFromIndexes(PerdirBlock *block, int number)
{
    const SpeedDialEntry &e = block->speedDials[number];
    kyru_hash::remove(uint16_t(number), phoneKey(e.itemId, e.phoneSlot), block->spddialBuckets, kPerdirHashBuckets,
                      block->spddialChain, kSpddialNumbers);
    boundListCount(block);
    int32_t key = number;
    sort_delete_entry(uint16_t(number), &key, 0, block->speedDials, compareSeqNumber, block->spddialList,
                      &block->spddialListCount);
}

/* Unbinds an assigned number of 1..127; with mark the contact's byte is cleared and the contact
 * marked for writing (only while the byte still names this number). */
void unbind(PerdirBlock *block, int number, int mark)
{
    SpeedDialEntry &e = block->speedDials[number];
    if (mark && e.phoneSlot < PERDIR_PHONE_SLOTS) {
        int slot = perdir_do_search_by_id(block, e.itemId);
        if (perdir_valid_slot(slot) && block->contacts[slot].speedDial[e.phoneSlot] == number)
            perdir_update_spddial_opt(block, slot, e.phoneSlot, 0, 1);
    }
    removeFromIndexes(block, number);
    memset(&e, 0, sizeof e);
    if (block->spddialCount > 0)
        block->spddialCount--;
}

/* The contact's record for an entry, or null when no contact has its item id. */
const PerdirContact *contactOf(const PerdirBlock *block, const SpeedDialEntry &e)
{
    int slot = perdir_do_search_by_id(block, e.itemId);
    return perdir_valid_slot(slot) ? &block->contacts[slot] : nullptr;
}

void copyOut(const PerdirBlock *block, int number, SpeedDialEntry *entry, PerdirContact *out)
{
    const SpeedDialEntry &e = block->speedDials[number];
    if (entry)
        *entry = e;
    if (out) {
        const PerdirContact *c = contactOf(block, e);
        if (c)
            memcpy(out, c, sizeof *out);
    }
}

void clearOut(SpeedDialEntry *entry, PerdirContact *out)
{
    if (entry)
        memset(entry, 0, sizeof *entry);
    if (out)
        memset(out, 0, sizeof *out);
}

} // namespace

void gDir_initSpddialBuffers(PerdirBlock *block)
{
    block->spddialCount = 1;
    block->spddialReady = 0;
    memset(block->speedDials, 0, sizeof block->speedDials);
    hash_init_hash_table(block->spddialBuckets, kPerdirHashBuckets, block->spddialChain, kSpddialNumbers);
    sort_init_sorted_table(block->spddialList, kSpddialNumbers, &block->spddialListCount);
    block->spddialReady = 1;
}

int spddial_remove_entry(PerdirBlock *block, int number, int mark)
{
    if (number < kFirstUserNumber || number > kLastNumber || !assigned(block, number))
        return 0;
    unbind(block, number, mark);
    return 1;
}

int spddial_new_entry(PerdirBlock *block, int number, int itemId, int phoneSlot, int mark)
{
    if (number < 1 || number > kLastNumber || !block->spddialReady || !perdir_valid_phone(phoneSlot))
        return 0;
    bool withContact = !(number == 1 && itemId == 0);
    int slot = withContact ? perdir_do_search_by_id(block, itemId) : kNoSlot;
    if (withContact && !perdir_valid_slot(slot))
        return 0;

    if (assigned(block, number)) {
        const SpeedDialEntry &e = block->speedDials[number];
        if (withContact && e.itemId == itemId && e.phoneSlot == phoneSlot &&
            block->contacts[slot].speedDial[phoneSlot] == number)
            return 1;
        /* Number 1 is never removed from outside, but binding it again replaces it here. */
        unbind(block, number, 1);
    }
    if (withContact) {
        /* The number that binds this phone slot now, as the block's own hash knows it. */
        PhoneBinding key{itemId, phoneSlot};
        int held = kyru_hash::search(&key, phoneKey(itemId, phoneSlot), 0, block->speedDials, compareHashKey, block->spddialBuckets,
                                     kPerdirHashBuckets, block->spddialChain, kSpddialNumbers);
        if (held != kNoSlot && held != number && assigned(block, held))
            unbind(block, held, 1);
    }

    SpeedDialEntry &e = block->speedDials[number];
    e.itemId = withContact ? itemId : 0;
    e.phoneSlot = uint16_t(phoneSlot);
    e.number = uint16_t(number);
    addToIndexes(block, number);
    if (withContact)
        perdir_update_spddial_opt(block, slot, phoneSlot, number, mark);
    block->spddialCount++;
    return 1;
}

int spddial_add_entry(int number, int itemId, int phoneSlot)
{
    if (number < kFirstUserNumber || number > kLastNumber || itemId < 1 || !perdir_valid_phone(phoneSlot))
        return 0;
    PerdirHeld held;
    if (!held)
        return 0;
    return spddial_new_entry(held.block, number, itemId, phoneSlot, 1);
}

int spddial_delete_entry(int number)
{
    if (number < kFirstUserNumber || number > kLastNumber)
        return 0;
    PerdirHeld held;
    if (!held)
        return 0;
    return spddial_remove_entry(held.block, number, 1);
}

int spddial_get_entry(int number, SpeedDialEntry *entry, PerdirContact *out)
{
    clearOut(entry, out);
    if (number < 1 || number > kLastNumber)
        return 0;
    PerdirHeld held;
    if (!held || !assigned(held.block, number))
        return 0;
    copyOut(held.block, number, entry, out);
    return 1;
}

int spddial_getnext_entry(int number, SpeedDialEntry *entry, PerdirContact *out)
{
    clearOut(entry, out);
    if (number > kLastNumber - 1)
        return 0;
    PerdirHeld held;
    if (!held)
        return 0;
    for (int n = (number > 0 ? number : 0) + 1; n <= kLastNumber; n++) {
        if (assigned(held.block, n)) {
            copyOut(held.block, n, entry, out);
            return n;
        }
    }
    return 0;
}

int spddial_walk_list(int first, intptr_t word1, intptr_t word2, SpddialVisitor visitor)
{
    if (first < 0 || first > kLastNumber || !visitor)
        return 0;
    PerdirHeld held;
    if (!held || !held.block->spddialReady)
        return 0;
    const PerdirBlock *block = held.block;
    /* Number 1 has no contact; visitors know it by its number and read nothing from the record. */
    visitor(1, &block->speedDials[1], &block->contacts[0], word1, word2);
    for (int n = 2; n <= kLastWalked; n++) {
        const SpeedDialEntry &e = block->speedDials[n];
        const PerdirContact *c = e.number == n ? contactOf(block, e) : nullptr;
        visitor(n, c ? &e : nullptr, c, word1, word2);
    }
    return kLastWalked;
}
