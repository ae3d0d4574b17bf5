// Init-process client internals that tests reach through the static library.
#pragma once
#include <cstddef>
#include <cstdint>

struct SyslogSettings;

/* The queue send, replaceable so that tests can make the queue report EAGAIN. Null restores msgsnd. */
typedef int (*KyruMsgsndFn)(int queueId, const void *message, size_t bodySize, int flags);
void kyru_initclient_set_msgsnd(KyruMsgsndFn fn);

/* The syslog-settings getter the trace levels read. Null restores the configuration getter. */
typedef int (*KyruSyslogGetterFn)(struct SyslogSettings *dest);
void kyru_initclient_set_syslog_getter(KyruSyslogGetterFn fn);

/* The trace level of a module in a 216-byte syslog settings record; -1 for a module outside 0-18. */
int kyru_trace_level_of(const uint8_t *record, int module);
/* The log mask a trace level stands for. */
int kyru_trace_mask_of(int level);
