/*
 * The one logging seam: library and program lines go to the system log. A program that opens the
 * log with kyru_log_open has its own client: lines go to the log daemon without ever blocking the
 * caller (lines the daemon cannot take yet wait in a bounded queue that a writer thread hands on;
 * what overflows it is counted and reported), and with LOG_PERROR the standard-error copy is one
 * write per line. Before that, and in programs that never open it, lines go through syslog().
 * Tests install a capture to read the lines.
 */
#pragma once
#include <syslog.h>

void kyru_syslog(int priority, const char *format, ...) __attribute__((format(printf, 2, 3)));
/* A line already formatted: logged as text, never as a format. */
void kyru_syslog_text(int priority, const char *text);

typedef void (*KyruLogCapture)(int priority, const char *text, void *context);
/* While a capture is set, lines go to it instead of syslog. Null restores syslog. */
void kyru_log_set_capture(KyruLogCapture capture, void *context);

/* openlog's arguments (LOG_PID, LOG_CONS, LOG_PERROR are honoured), for the daemon at /dev/log. */
void kyru_log_open(const char *ident, int options, int facility);
/* The same for a daemon socket at another path (tests). */
void kyru_log_open_at(const char *socketPath, const char *ident, int options, int facility);
/* Hands on the lines still queued (waiting at most about timeoutMs), then closes the client; lines
 * after it go through syslog() again. */
void kyru_log_close(int timeoutMs);
/* Lines the daemon could not take and the queue could not hold since the client was opened. */
unsigned long kyru_log_dropped(void);

/* This copy of the client, whatever the process exports (what the program's export calls). */
void kyru_log_line_here(int priority, const char *text);
/* The name a program exports (extern "C", default visibility) to serve the lines of every copy of
 * this module in the process, the shared library's included: void NAME(int priority, const char *). */
#define KYRU_PROCESS_LOG_LINE "kyru_process_log_line"

/* How many lines wait for the daemon at most; beyond them, lines are counted and dropped. */
#define KYRU_LOG_QUEUE_LINES 256
