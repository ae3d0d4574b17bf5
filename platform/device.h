/*
 * The device seam: the handset's drivers (power chip, frame buffer, clock, flash and cookie proc
 * files, timer device) are reached by path through these calls only. On the handset they are the
 * system calls. On a PC each known device is a stand-in whose state lives in files under the
 * sandbox root (<root>/sim/dev/<device>/<field>), with a request log (<root>/sim/log/devices.log)
 * and failure injection (<root>/sim/fail/<device>: lines "open", "close", "read", "write",
 * "ioctl" or "ioctl <request>"). A device exists while its file under the root exists.
 *
 * Arguments of ioctl requests keep the handset's 32-bit layouts (a time value is two int32, a
 * struct tm is eleven int32), whatever the PC's own structs are.
 */
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>

#include "kyru/build_config.h"

int kyru_dev_open(const char *handsetPath, int flags);
int kyru_dev_ioctl(int fd, unsigned long request, void *argument);
ssize_t kyru_dev_read(int fd, void *buf, size_t n);
ssize_t kyru_dev_write(int fd, const void *buf, size_t n);
int kyru_dev_close(int fd);

/* The handset's time value and struct tm, as its drivers take them. */
struct KyruTimeval32 {
    int32_t sec;
    int32_t usec;
};
static_assert(sizeof(KyruTimeval32) == 8);

struct KyruTm32 {
    int32_t tm_sec, tm_min, tm_hour, tm_mday, tm_mon, tm_year, tm_wday, tm_yday, tm_isdst;
    int32_t tm_gmtoff, tm_zone; /* the handset's struct tm ends with these two words */
};
static_assert(sizeof(KyruTm32) == 44);

#if !KYRU_TARGET
/* Stand-in state, for stand-ins, simulators and tests (host builds only). */
std::string kyru_standin_file(const char *device, const char *field);
long kyru_standin_get(const char *device, const char *field, long fallback);
void kyru_standin_set(const char *device, const char *field, long value);
bool kyru_standin_read_blob(const char *device, const char *field, void *buf, size_t n);
void kyru_standin_write_blob(const char *device, const char *field, const void *buf, size_t n);
/* Appends a line to the request log. */
void kyru_standin_log(const char *device, const char *format, ...) __attribute__((format(printf, 2, 3)));
/* True when <root>/sim/fail/<device> asks the operation (and request, when given) to fail. */
bool kyru_standin_should_fail(const char *device, const char *op, long request, bool hasRequest);
#endif
