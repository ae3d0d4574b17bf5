/*
 * The real-time clock of the power-management chip (the model with Bluetooth only). The chip's
 * driver takes the handset's 32-bit struct tm, whatever this machine's own struct tm is, so the
 * time is converted on the way in and out.
 */
#include "kyru/device.h"
#include "kyru/model.h"
#include "platform/device.h"
#include "platform/log.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>

namespace {

constexpr unsigned long kRtcSet = 45;
constexpr unsigned long kRtcRead = 46;

KyruTm32 toHandset(const struct tm &t)
{
    KyruTm32 out{};
    out.tm_sec = t.tm_sec;
    out.tm_min = t.tm_min;
    out.tm_hour = t.tm_hour;
    out.tm_mday = t.tm_mday;
    out.tm_mon = t.tm_mon;
    out.tm_year = t.tm_year;
    out.tm_wday = t.tm_wday;
    out.tm_yday = t.tm_yday;
    out.tm_isdst = t.tm_isdst;
    out.tm_gmtoff = int32_t(t.tm_gmtoff);
    out.tm_zone = 0; // a pointer on the handset: it means nothing to the chip
    return out;
}

void fromHandset(const KyruTm32 &in, struct tm *t)
{
    memset(t, 0, sizeof *t);
    t->tm_sec = in.tm_sec;
    t->tm_min = in.tm_min;
    t->tm_hour = in.tm_hour;
    t->tm_mday = in.tm_mday;
    t->tm_mon = in.tm_mon;
    t->tm_year = in.tm_year;
    t->tm_wday = in.tm_wday;
    t->tm_yday = in.tm_yday;
    t->tm_isdst = in.tm_isdst;
    t->tm_gmtoff = in.tm_gmtoff;
    t->tm_zone = nullptr;
}

void logTime(const char *title, const KyruTm32 &t)
{
    kyru_syslog(LOG_INFO, "%s: \ntm_sec=%2d\ntm_min= %2d\ntm_hour= %2d\ntm_mday=%2d\ntm_mon= %2d\ntm_year= %4d\n",
                title, t.tm_sec, t.tm_min, t.tm_hour, t.tm_mday, t.tm_mon, t.tm_year);
}

} // namespace

int updateRTCTime(struct tm *time)
{
    int fd = kyru_dev_open(KYRU_POWER_CHIP_DEVICE, O_RDWR);
    if (fd < 0) {
        kyru_syslog(LOG_ERR, "updateRTCTime: WM8350 ioctl open failed!\n");
        return -1;
    }
    if (!time) {
        kyru_syslog(LOG_ERR, "UpdateRTCTime null parameter");
        kyru_dev_close(fd);
        return -1;
    }
    KyruTm32 rtc = toHandset(*time);
    logTime("UpdateRTCTime", rtc);
    int result = 0;
    if (kyru_dev_ioctl(fd, kRtcSet, &rtc) < 0) {
        kyru_syslog(LOG_ERR, "UpdateRTCTime failed( %m)");
        result = -2;
    }
    kyru_dev_close(fd);
    return result;
}

int getRTCTime(struct tm *time)
{
    int fd = kyru_dev_open(KYRU_POWER_CHIP_DEVICE, O_RDWR);
    if (fd < 0) {
        kyru_syslog(LOG_ERR, "getRTCTime:WM8350 ioctl open failed!\n");
        return -1;
    }
    if (!time) {
        kyru_syslog(LOG_ERR, "getRTCTime null parameter");
        kyru_dev_close(fd);
        return -1;
    }
    KyruTm32 rtc{};
    int result = 0;
    if (kyru_dev_ioctl(fd, kRtcRead, &rtc) < 0) {
        // Callers decide on this result whether the clock holds a time: a failed read must say so.
        kyru_syslog(LOG_ERR, "getRTCTime failed( %m)");
        result = -2;
    } else {
        fromHandset(rtc, time);
        logTime("getRTCTime", rtc);
    }
    kyru_dev_close(fd);
    return result;
}
