/*
 * Seams: stand-in bodies for functions whose modules have not landed yet. Each is a weak
 * definition, so the real module replaces it at link time without touching the callers, and each
 * says once in the log that it was called.
 */
#pragma once
#include <atomic>

#include "platform/log.h"

#define KYRU_SEAM __attribute__((weak))

#define KYRU_SEAM_ONCE(name)                                                                      \
    do {                                                                                          \
        static std::atomic<bool> seamSaid{false};                                                 \
        if (!seamSaid.exchange(true))                                                             \
            kyru_syslog(LOG_DEBUG, "seam: %s is not built yet", name);                           \
    } while (0)
