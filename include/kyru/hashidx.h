/*
 * Hash indexes and sorted indexes over numbered records. The arrays live in shared-memory blocks, so
 * they hold 16-bit record numbers, never pointers; 0xFFFF means "no record" everywhere. The caller
 * computes hash values, supplies the comparison and holds the block's semaphore for the whole call.
 */
#ifndef KYRU_HASHIDX_H
#define KYRU_HASHIDX_H

#include <stdint.h>

#include "kyru/export.h"

KYRU_BEGIN_DECLS

#define KYRU_NO_RECORD 0xFFFFu

/* Compares `key` with record `record`: 0 when it matches; for a sorted index a negative result when
 * the key sorts before the record, positive after it. `arg` and `base` (the start of the records)
 * are passed through unchanged from the caller of the index operation. */
typedef int32_t (*IndexCompareFn)(const void *key, uint16_t record, int32_t arg, const void *base);

/* Hash index: `buckets` holds `bucketCount` heads (a power of two); `chain`, when given, one link per
 * record number. Without a chain the index is a direct table of one record per bucket. */
KYRU_API void hash_init_hash_table(uint16_t *buckets, uint16_t bucketCount, uint16_t *chain, uint16_t chainLength);
KYRU_API int32_t hash_get_str_hash_value(const void *bytes, int32_t length);
KYRU_API void hash_add_entry(uint16_t record, int32_t hash, uint16_t *buckets, uint16_t bucketCount, uint16_t *chain);
KYRU_API void hash_delete_entry(uint16_t record, int32_t hash, uint16_t *buckets, uint16_t bucketCount,
                                uint16_t *chain);
KYRU_API uint16_t hash_search_entry(const void *key, int32_t hash, int32_t arg, const void *base, IndexCompareFn compare,
                                    const uint16_t *buckets, uint16_t bucketCount, const uint16_t *chain);
KYRU_API void hash_analyze_table(const uint16_t *buckets, uint16_t bucketCount, const uint16_t *chain);

/* Sorted index: `array` of record numbers in ascending key order, `*count` used positions. */
KYRU_API void sort_init_sorted_table(uint16_t *array, uint16_t capacity, uint16_t *count);
KYRU_API int32_t sort_do_search(const uint16_t *array, int32_t low, int32_t high, const void *key, int32_t arg,
                                const void *base, IndexCompareFn compare, int32_t *lastCompare);
KYRU_API void sort_add_entry(uint16_t record, const void *key, int32_t arg, const void *base, IndexCompareFn compare,
                             uint16_t *array, uint16_t *count);
KYRU_API void sort_delete_entry(uint16_t record, const void *key, int32_t arg, const void *base,
                                IndexCompareFn compare, uint16_t *array, uint16_t *count);
KYRU_API uint16_t sort_search_entry(const void *key, int32_t arg, const void *base, IndexCompareFn compare,
                                    const uint16_t *array, uint16_t count, int32_t *position);
KYRU_API uint16_t sort_get_curr_entry(const uint16_t *array, uint16_t count, int32_t position);
KYRU_API uint16_t sort_get_next_entry(const uint16_t *array, uint16_t count, int32_t *cursor);
KYRU_API uint16_t sort_get_prev_entry(const uint16_t *array, uint16_t count, int32_t *cursor);

KYRU_END_DECLS

#endif
