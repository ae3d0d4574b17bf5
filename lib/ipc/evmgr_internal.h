// Event-manager client internals that tests and the stand-in reach through the static library.
#pragma once
#include <cstdint>

/* Frames from the manager carry a few words; anything above this (the FIFO queues' own limit) is
 * not allocated. A frame above the cap but below the discard limit is skipped so that the stream
 * stays in step; a count above the limit (or below zero) means the stream is garbage and the
 * connection is given up. */
constexpr int32_t kEvmgrMaxWords = 65536;
constexpr int32_t kEvmgrDiscardLimitWords = 1 << 20;

/* Waits that the registration and the connection may spend. Tests shorten them. */
struct KyruEvmgrTuning {
    void (*sleepSeconds)(int seconds); /* between registration attempts */
    int replyTimeoutMs;                /* for each registration reply */
    int connectTimeoutMs;              /* for a manager that does not accept */
};
/* Null restores the defaults. */
void kyru_evmgr_set_tuning(const KyruEvmgrTuning *tuning);

/* The client's state, for tests. */
int kyru_evmgr_current_fd();
bool kyru_evmgr_reader_active();
uint32_t kyru_evmgr_mask();
