// Logging seam over syslog with a capture hook for tests.
#include "platform/log.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace {
std::mutex captureLock;
KyruLogCapture captureFn;
void *captureContext;
std::atomic<bool> captureSet{false};
} // namespace

void kyru_log_set_capture(KyruLogCapture capture, void *context)
{
    std::lock_guard<std::mutex> lock(captureLock);
    captureFn = capture;
    captureContext = context;
    captureSet = capture != nullptr;
}

void kyru_syslog_text(int priority, const char *text)
{
    if (captureSet) {
        std::lock_guard<std::mutex> lock(captureLock);
        if (captureFn) {
            captureFn(priority, text ? text : "", captureContext);
            return;
        }
    }
    syslog(priority, "%s", text ? text : "");
}

void kyru_syslog(int priority, const char *format, ...)
{
    int savedErrno = errno; // %m must name the caller's error, not one of ours
    char text[1024];
    va_list ap;
    va_start(ap, format);
    errno = savedErrno;
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    kyru_syslog_text(priority, text);
    errno = savedErrno;
}
