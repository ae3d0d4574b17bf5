/*
 * The handset's clocks and the platform switches beside them: the time of day and the system
 * clock used for intervals (both from the platform's clock device, or the time of day when it is
 * not there), setting the time with a snapshot to the real-time clock and to flash, the boot
 * loader's cookies, the operating-system mode and the flash-protection switch.
 */
#include "kyru/model.h"
#include "kyru/task.h"
#include "lib/device/clock_rtc.h"
#include "platform/clock.h"
#include "platform/device.h"
#include "platform/io.h"
#include "platform/log.h"
#include "platform/path.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

constexpr char kClockDevice[] = "/proc/qlos_tod";
constexpr unsigned long kReadSystemClock = 0x8001;
constexpr unsigned long kReadTimeOfDay = 0x8002;
constexpr unsigned long kSetTimeOfDay = 0x8003;

constexpr char kSnapshotFile[] = "/voice/validity_time";
constexpr char kSnapshotFormat[] = "%m%d%H%M%Y";

constexpr char kCookieFile[] = "/proc/qlos_cookie";
const char *const kCookieNames[] = {"bl_action", "qlos_retry_count"};

constexpr char kRootLink[] = "/dev/root";
constexpr char kFlashDevice[] = "/proc/qlos_mtd";
constexpr unsigned long kProtectFlash = 0x40084D05;
constexpr unsigned long kUnprotectFlash = 0x40084D06;

struct ClockModule {
    std::atomic<int> deviceFd{-1}; // the clock device, opened by the first caller and kept open
};
ClockModule clockModule;

/* The clock device's descriptor, opened on first use; -1 while the device cannot be opened. */
int clockDevice()
{
    int fd = clockModule.deviceFd.load();
    if (fd >= 0)
        return fd;
    fd = kyru_dev_open(kClockDevice, O_RDONLY);
    if (fd < 0)
        return -1;
    int first = -1;
    if (!clockModule.deviceFd.compare_exchange_strong(first, fd)) {
        // Another thread opened it meanwhile: keep theirs.
        kyru_dev_close(fd);
        return first;
    }
    return fd;
}

/* One clock reading: the device's request, or the time of day without the device. A request the
 * device refuses reads as 0 seconds and 0 microseconds. */
long readClock(unsigned long request, struct timeval *time)
{
    timeval now{};
    int fd = clockDevice();
    if (fd < 0) {
        kyru_clock_realtime(&now);
    } else {
        KyruTimeval32 reading{};
        if (kyru_dev_ioctl(fd, request, &reading) >= 0) {
            now.tv_sec = reading.sec;
            now.tv_usec = reading.usec;
        }
    }
    if (time)
        *time = now;
    return long(now.tv_sec);
}

bool isCookieName(const char *name)
{
    if (!name)
        return false;
    for (const char *accepted : kCookieNames)
        if (strcmp(name, accepted) == 0)
            return true;
    return false;
}

/* Writes the file whole through a temporary file, so that a power cut leaves the old snapshot or
 * the new one, never a cut one. */
int writeFileWhole(const std::string &realPath, const char *data, size_t length)
{
    std::string temp = realPath + ".new";
    KyruFd fd(open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!fd.ok()) {
        nprintf("Validity time file error during open");
        return -1;
    }
    if (kyru_write_all(fd.fd, data, length) < 0 || fsync(fd.fd) < 0 || kyru_close(fd.release()) < 0 ||
        rename(temp.c_str(), realPath.c_str()) < 0) {
        nprintf("fwrite failed");
        unlink(temp.c_str());
        return -1;
    }
    return 0;
}

} // namespace

/* ---- Clocks. */

long lib_getSystemClock(struct timeval *time) { return readClock(kReadSystemClock, time); }

long lib_getCurrTimeAndDate(struct timeval *time) { return readClock(kReadTimeOfDay, time); }

int lib_setCurrentTime(const time_t *seconds)
{
    if (seconds) {
        struct tm local;
        if (localtime_r(seconds, &local))
            clock_rtc_write(local);
    }
    int fd = clockDevice();
    if (fd < 0)
        return -1;
    // The device takes the handset's 32-bit seconds count.
    int32_t count = seconds ? int32_t(*seconds) : 0;
    return kyru_dev_ioctl(fd, kSetTimeOfDay, seconds ? &count : nullptr);
}

int save_RTC_snapshot(void)
{
    timeval now;
    lib_getCurrTimeAndDate(&now);
    time_t seconds = now.tv_sec;
    struct tm local;
    if (!localtime_r(&seconds, &local))
        return -1;
    clock_rtc_write(local);
    char text[32];
    size_t length = strftime(text, sizeof text, kSnapshotFormat, &local);
    if (KYRU_MODEL_HAS_RTC)
        kyru_syslog(LOG_INFO, "Updating RTC with %s", text);
    nprintf("Saving phone time into file: %s", text);
    return write_time_file(kSnapshotFile, text, int(length));
}

int lib_userSetTimeAndDate(const time_t *seconds)
{
    lib_setCurrentTime(seconds);
    return save_RTC_snapshot();
}

int write_time_file(const char *path, const char *data, int length)
{
    if (!path || !data || length < 0)
        return -1;
    nprintf("Writing validity time file: %s", path);
    if (writeFileWhole(kyru_path(path), data, size_t(length)) < 0)
        return -1;
    nprintf("Validity time file written successfully");
    return 0;
}

/* ---- Boot loader and platform. */

int SetCookie(const char *name, int value)
{
    if (!isCookieName(name))
        return -1;
    char text[64];
    int length = snprintf(text, sizeof text, "%s %d", name, value);
    KyruFd fd(open(kyru_path(kCookieFile).c_str(), O_RDWR | O_CLOEXEC));
    if (!fd.ok())
        return -1;
    // The boot loader reads one cookie per write: it goes out in one piece or not at all.
    return kyru_write_retry(fd.fd, text, size_t(length)) == length ? 0 : -1;
}

int GetCurrentOsMode(void)
{
    char target[64];
    ssize_t n = readlink(kyru_path(kRootLink).c_str(), target, sizeof target - 1);
    if (n < 0)
        return -1;
    target[n] = '\0';
    if (strcmp(target, "mtdblock/6") == 0)
        return 0;
    if (strcmp(target, "mtdblock/4") == 0)
        return 1;
    const char *simulated = getenv("OS_SIM");
    if (simulated && strcmp(simulated, "QLOS") == 0)
        return 2;
    if (simulated && strcmp(simulated, "QLOSR") == 0)
        return 3;
    return -1;
}

int ProtectMtd(unsigned long argument, int protect)
{
    int fd = kyru_dev_open(kFlashDevice, O_RDWR);
    if (fd < 0)
        return -1;
    int result = kyru_dev_ioctl(fd, protect ? kProtectFlash : kUnprotectFlash, reinterpret_cast<void *>(argument));
    kyru_dev_close(fd);
    return result;
}
