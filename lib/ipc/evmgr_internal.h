// Event-manager client internals that tests and the stand-in reach through the static library.
#pragma once
#include <cstdint>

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
