/*
 * The hash-index walks with a known record limit, for the library's own indexes. The arrays sit in
 * blocks that any process may write, so a walk never trusts a link: a record number at or beyond
 * the limit ends the walk as a corrupt link, and no walk takes more steps than there are records,
 * which also ends a chain that loops. The exported functions are these with the widest limit.
 */
#pragma once
#include "kyru/hashidx.h"

#include <cstdint>

namespace kyru_hash {

/* The widest limit: every storable record number (0 to 0xFFFE). */
constexpr uint32_t kAnyRecord = 0xFFFF;

void add(uint16_t record, int32_t hash, uint16_t *buckets, uint16_t bucketCount, uint16_t *chain,
         uint32_t recordLimit);
void remove(uint16_t record, int32_t hash, uint16_t *buckets, uint16_t bucketCount, uint16_t *chain,
            uint32_t recordLimit);
uint16_t search(const void *key, int32_t hash, int32_t arg, const void *base, IndexCompareFn compare,
                const uint16_t *buckets, uint16_t bucketCount, const uint16_t *chain, uint32_t recordLimit);

} // namespace kyru_hash
