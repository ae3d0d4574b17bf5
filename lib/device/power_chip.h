/*
 * Inside the device module: the one request path to a chip driver that both models' gates use,
 * and the words of the event manager's block.
 */
#pragma once
#include <cstdint>

/* Opens `device` read-write for this request alone, issues it and closes it again: 0, -7 when the
 * device cannot be opened, -8 when the request or the close fails (each logged). */
int chip_request(const char *device, int command, int32_t *block);

/* Words of GEvmgrVar (five int32): charger, USB, dock, GPIO, battery level. */
enum { EVMGR_WORD_CHARGER = 0, EVMGR_WORD_USB = 4, EVMGR_WORD_DOCK = 8, EVMGR_WORD_GPIO = 12, EVMGR_WORD_BATTERY = 16 };
/* Reads or writes one word; -1 when the block's keys cannot be made or the store fails. */
int evmgr_word_get(const char *operation, int offset, int32_t *value);
int evmgr_word_set(const char *operation, int offset, int32_t value);
