/*
 * Hash and sorted indexes of record numbers, for the phrase dictionary and the personal directory.
 * They hold only 16-bit numbers so that every process attaching a block sees the same index; the
 * records themselves are known to the caller's comparison alone. No locking here: the caller holds
 * the semaphore of the block that contains the arrays.
 */
#include "lib/state/hashidx_bounded.h"
#include "platform/log.h"

#include <atomic>
#include <cstring>

namespace {

// Keeps two kinds of index in arrays that the caller supplies. A hash index has one array of
// bucket heads and one of links indexed by record number, with the newest record first in its
// chain; without the link array, a bucket holds a single record. A sorted index is a packed array
// in key order with a separate count, and its adds, deletes and lookups all start from the
// position and last comparison given by one bisection. Initialise the arrays before first use, and
// take a record out under its old hash or key before that changes.
constexpr uint16_t kNone = KYRU_NO_RECORD;

// The mask replaces a modulo, so bucketCount must be a power of two for every bucket to be
// reachable: hash -1 with 64 buckets gives 63, while a count of 100 (mask 99) would reach only 16
// buckets.
uint32_t bucketOf(int32_t hash, uint16_t bucketCount) { return uint32_t(hash) & (uint32_t(bucketCount) - 1u); }

/* A bad link is reported once per process: a block that stays corrupt would flood the log. */
void noteCorruptChain(const char *where)
{
    static std::atomic<bool> reported{false};
    if (!reported.exchange(true))
        kyru_syslog(LOG_ERR, "%s: hash chain corrupt, walk cut short\n", where);
}

bool linkUsable(uint16_t record, uint32_t recordLimit) { return record != kNone && record < recordLimit; }

/* Walks a chain from its head and calls visit(record) for each record until it returns true.
 * Returns the record it stopped at, or kNone at the end of the chain. */
template <typename Visit>
uint16_t walkChain(uint16_t head, const uint16_t *chain, uint32_t recordLimit, const char *where, Visit visit)
{
    uint16_t r = head;
    for (uint32_t steps = 0; r != kNone; steps++) {
        // Tested before the record is visited or used as an index. With a limit of 3, steps 0 to 2
        // can cover every record, so a further link at step 3 must repeat one.
        if (!linkUsable(r, recordLimit) || steps >= recordLimit) {
            noteCorruptChain(where);
            return kNone;
        }
        if (visit(r))
            return r;
        if (!chain)
            return kNone;
        r = chain[r];
    }
    return kNone;
}

/* Bisection bounds: positions are 16-bit, and nothing before position 0 exists. */
int32_t clampLow(int32_t low) { return low < 0 ? 0 : low; }
int32_t clampHigh(int32_t high) { return high > 0xFFFE ? 0xFFFE : high; }

// The comparison gets the record number stored at pos, not pos itself. A negative result places
// the key before that record, a positive one after it.
int32_t compareAt(const uint16_t *array, int32_t pos, const void *key, int32_t arg, const void *base,
                  IndexCompareFn compare)
{
    return compare(key, array[pos], arg, base);
}

/* True when `record` is among the run of keys equal to `key` that starts at `first`. */
int32_t findInRun(const uint16_t *array, uint16_t count, int32_t first, uint16_t record, const void *key,
                  int32_t arg, const void *base, IndexCompareFn compare)
{
    for (int32_t i = first; i < count && compareAt(array, i, key, arg, base, compare) == 0; i++)
        if (array[i] == record)
            return i;
    return -1;
}

} // namespace

namespace kyru_hash {

void add(uint16_t record, int32_t hash, uint16_t *buckets, uint16_t bucketCount, uint16_t *chain,
         uint32_t recordLimit)
{
    // A bucketCount of 0 would turn the mask into all ones and index far outside the array.
    if (!buckets || bucketCount == 0 || record == kNone)
        return;
    if (record >= recordLimit) {
        noteCorruptChain("hash_add_entry");
        return;
    }
    uint16_t &head = buckets[bucketOf(hash, bucketCount)];
    // With no links to hold a second record, the new one displaces whatever the bucket held.
    if (!chain) {
        head = record;
        return;
    }
    // Linking a record twice would close a loop: with 7 -> 3, adding 3 again would set 3 -> 7.
    // Only this bucket is searched, so a record still filed under another hash is not noticed and
    // its link there would be overwritten.
    uint16_t found = walkChain(head, chain, recordLimit, "hash_add_entry", [&](uint16_t r) { return r == record; });
    if (found != kNone)
        return;
    // The old head must be saved before it is replaced, or the record would link to itself. An
    // unusable head is dropped and the chain starts afresh.
    chain[record] = linkUsable(head, recordLimit) ? head : kNone;
    head = record;
}

void remove(uint16_t record, int32_t hash, uint16_t *buckets, uint16_t bucketCount, uint16_t *chain,
            uint32_t recordLimit)
{
    if (!buckets || bucketCount == 0 || record == kNone)
        return;
    // Points at the place that holds the link, either the bucket or a chain element, so the first
    // record and a later one are unlinked by the same assignment.
    uint16_t *link = &buckets[bucketOf(hash, bucketCount)];
    if (!chain) {
        // A later add may have displaced this record, and then the bucket belongs to the other
        // one.
        if (*link == record)
            *link = kNone;
        return;
    }
    for (uint32_t steps = 0; *link != kNone; steps++) {
        uint16_t r = *link;
        if (!linkUsable(r, recordLimit) || steps >= recordLimit) {
            noteCorruptChain("hash_delete_entry");
            return;
        }
        if (r == record) {
            *link = chain[r];
            chain[r] = kNone;
            return;
        }
        link = &chain[r];
    }
}

// The hash only selects the bucket; the comparison decides, since different keys can share a
// chain. Among equal keys the most recently added record is returned.
uint16_t search(const void *key, int32_t hash, int32_t arg, const void *base, IndexCompareFn compare,
                const uint16_t *buckets, uint16_t bucketCount, const uint16_t *chain, uint32_t recordLimit)
{
    if (!buckets || bucketCount == 0 || !compare)
        return kNone;
    uint16_t head = buckets[bucketOf(hash, bucketCount)];
    return walkChain(head, chain, recordLimit, "hash_search_entry",
                     [&](uint16_t r) { return compare(key, r, arg, base) == 0; });
}

} // namespace kyru_hash

extern "C" {

// Zero is a valid record number, so zeroed memory would read as record 0 in every bucket; each
// element needs the empty mark instead.
KYRU_API void hash_init_hash_table(uint16_t *buckets, uint16_t bucketCount, uint16_t *chain, uint16_t chainLength)
{
    if (!buckets)
        return;
    for (uint32_t i = 0; i < bucketCount; i++)
        buckets[i] = kNone;
    if (chain)
        for (uint32_t i = 0; i < chainLength; i++)
            chain[i] = kNone;
}

// Multiplies by 33 and adds each byte as unsigned: "AB" gives 65 * 33 + 66 = 2211. The result may
// be negative, which the bucket mask accepts.
KYRU_API int32_t hash_get_str_hash_value(const void *bytes, int32_t length)
{
    if (!bytes || length <= 0)
        return 0;
    const uint8_t *p = static_cast<const uint8_t *>(bytes);
    uint32_t h = 0; // unsigned: the wrap-around is defined
    for (int32_t i = 0; i < length; i++)
        h = h * 33u + p[i];
    return int32_t(h);
}

// The widest limit knows nothing of the real array length, so chain needs an element for every
// record number in use.
KYRU_API void hash_add_entry(uint16_t record, int32_t hash, uint16_t *buckets, uint16_t bucketCount, uint16_t *chain)
{
    kyru_hash::add(record, hash, buckets, bucketCount, chain, kyru_hash::kAnyRecord);
}

KYRU_API void hash_delete_entry(uint16_t record, int32_t hash, uint16_t *buckets, uint16_t bucketCount,
                                uint16_t *chain)
{
    kyru_hash::remove(record, hash, buckets, bucketCount, chain, kyru_hash::kAnyRecord);
}

KYRU_API uint16_t hash_search_entry(const void *key, int32_t hash, int32_t arg, const void *base,
                                    IndexCompareFn compare, const uint16_t *buckets, uint16_t bucketCount,
                                    const uint16_t *chain)
{
    return kyru_hash::search(key, hash, arg, base, compare, buckets, bucketCount, chain, kyru_hash::kAnyRecord);
}

KYRU_API void hash_analyze_table(const uint16_t *buckets, uint16_t bucketCount, const uint16_t *chain)
{
    if (!buckets || bucketCount == 0)
        return;
    // Elements 0 to 5 count the chains of exactly that length and element 6 those of six or more.
    int t[7] = {};
    int longest = 0;
    for (uint32_t b = 0; b < bucketCount; b++) {
        int length = 0;
        walkChain(buckets[b], chain, kyru_hash::kAnyRecord, "hash_analyze_table", [&](uint16_t) {
            length++;
            return false;
        });
        t[length > 5 ? 6 : length]++;
        if (length > longest)
            longest = length;
    }
    kyru_syslog(LOG_DEBUG, "%s: t0=%d, t1=%d, t2=%d, t3=%d, t4=%d, t5=%d, t6=%d (max = %d)\n", "hash_analyze_table",
                t[0], t[1], t[2], t[3], t[4], t[5], t[6], longest);
}

KYRU_API void sort_init_sorted_table(uint16_t *array, uint16_t capacity, uint16_t *count)
{
    if (!array || !count)
        return;
    memset(array, 0, size_t(capacity) * sizeof(uint16_t));
    *count = 0;
}

// On a match, returns the leftmost equal position with lastCompare 0; otherwise the position where
// the key would be inserted, with lastCompare not 0. For keys 10, 20, 30 and a search for 25, mid
// 1 moves lo to 2, mid 2 moves hi to 1, and the result is 2.
KYRU_API int32_t sort_do_search(const uint16_t *array, int32_t low, int32_t high, const void *key, int32_t arg,
                                const void *base, IndexCompareFn compare, int32_t *lastCompare)
{
    int32_t scratch;
    int32_t &last = lastCompare ? *lastCompare : scratch;
    // An empty range makes no comparison, so this preset is what marks it as not found.
    last = -1;
    if (!array || !compare)
        return kNone;
    int32_t lo = clampLow(low), hi = clampHigh(high);
    const int32_t first = lo;
    while (lo <= hi) {
        int32_t mid = lo + (hi - lo) / 2; // the same as (lo + hi) / 2 for lo >= 0, without overflow
        int32_t c = compareAt(array, mid, key, arg, base, compare);
        last = c;
        if (c < 0) {
            hi = mid - 1;
        } else if (c > 0) {
            lo = mid + 1;
        } else {
            // Bisection may land anywhere in a run of equal keys; findInRun scans forward only and
            // relies on getting the first.
            while (mid > first && compareAt(array, mid - 1, key, arg, base, compare) == 0)
                mid--;
            return mid;
        }
    }
    return hi + 1;
}

KYRU_API void sort_add_entry(uint16_t record, const void *key, int32_t arg, const void *base, IndexCompareFn compare,
                             uint16_t *array, uint16_t *count)
{
    // One more entry on a count of 0xFFFF would wrap it to 0. The capacity is not known here, so
    // the caller must have room for another entry.
    if (!array || !count || !compare || record == kNone || *count == 0xFFFF)
        return;
    uint16_t n = *count;
    int32_t last;
    int32_t pos = sort_do_search(array, 0, int32_t(n) - 1, key, arg, base, compare, &last);
    // Different records may share a key, so only the same record number counts as a duplicate. A
    // new record goes in front of its equals.
    if (last == 0 && findInRun(array, n, pos, record, key, arg, base, compare) >= 0)
        return;
    // With n = 5 and pos = 2, the entries at 2 to 4 move to 3 to 5; at pos = n nothing moves.
    memmove(array + pos + 1, array + pos, size_t(n - pos) * sizeof(uint16_t));
    array[pos] = record;
    *count = uint16_t(n + 1);
}

KYRU_API void sort_delete_entry(uint16_t record, const void *key, int32_t arg, const void *base,
                                IndexCompareFn compare, uint16_t *array, uint16_t *count)
{
    if (!array || !count || !compare)
        return;
    uint16_t n = *count;
    int32_t last;
    int32_t pos = sort_do_search(array, 0, int32_t(n) - 1, key, arg, base, compare, &last);
    if (last != 0)
        return;
    // An equal key is not enough to delete by, as it may belong to another record.
    int32_t at = findInRun(array, n, pos, record, key, arg, base, compare);
    if (at < 0)
        return;
    memmove(array + at, array + at + 1, size_t(n - at - 1) * sizeof(uint16_t));
    *count = uint16_t(n - 1);
}

// The position is set even when the key is absent, and is then the insertion point, so only the
// return value tells whether there was a match.
KYRU_API uint16_t sort_search_entry(const void *key, int32_t arg, const void *base, IndexCompareFn compare,
                                    const uint16_t *array, uint16_t count, int32_t *position)
{
    if (position)
        *position = -1;
    if (!array || !compare)
        return kNone;
    int32_t last;
    int32_t pos = sort_do_search(array, 0, int32_t(count) - 1, key, arg, base, compare, &last);
    if (position)
        *position = pos;
    return last == 0 ? array[pos] : kNone;
}

KYRU_API uint16_t sort_get_curr_entry(const uint16_t *array, uint16_t count, int32_t position)
{
    if (!array || position < 0 || position >= count)
        return kNone;
    return array[position];
}

// A cursor of -1 starts at the first entry. With three entries the calls visit 0, 1 and 2, then
// return no record and set the cursor back to -1, so a further call starts over.
KYRU_API uint16_t sort_get_next_entry(const uint16_t *array, uint16_t count, int32_t *cursor)
{
    if (!array || !cursor)
        return kNone;
    // Widened so that adding 1 to the largest cursor cannot overflow.
    int64_t next = int64_t(*cursor) + 1;
    if (next < 0 || next >= count) {
        *cursor = -1;
        return kNone;
    }
    *cursor = int32_t(next);
    return array[next];
}

KYRU_API uint16_t sort_get_prev_entry(const uint16_t *array, uint16_t count, int32_t *cursor)
{
    if (!array || !cursor)
        return kNone;
    // Here -1 stands for just past the end, so with three entries the walk visits 2, 1 and 0.
    int64_t from = *cursor == -1 ? int64_t(count) : int64_t(*cursor);
    int64_t prev = from - 1;
    // The upper test catches a cursor left over from a longer table: 9 with a count of 3 gives 8,
    // which ends the walk.
    if (prev < 0 || prev >= count) {
        *cursor = -1;
        return kNone;
    }
    *cursor = int32_t(prev);
    return array[prev];
}

} // extern "C"
