/*
 * The one logging seam: library and program lines go to syslog (opened by the program with
 * LOG_PERROR, so they also reach standard error). Tests install a capture to read the lines.
 */
#pragma once
#include <syslog.h>

void kyru_syslog(int priority, const char *format, ...) __attribute__((format(printf, 2, 3)));
/* A line already formatted: logged as text, never as a format. */
void kyru_syslog_text(int priority, const char *text);

typedef void (*KyruLogCapture)(int priority, const char *text, void *context);
/* While a capture is set, lines go to it instead of syslog. Null restores syslog. */
void kyru_log_set_capture(KyruLogCapture capture, void *context);
