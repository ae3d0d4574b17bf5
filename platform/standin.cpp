// The stand-in drivers: clock device, flash switch, boot cookie, power chips, frame buffer and
// the DSP timer driver (its own file).
#include "platform/standin.h"
#include "platform/clock.h"
#include "platform/device.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sys/time.h>

namespace {

/* ---- /proc/qlos_tod: 0x8001 time since start, 0x8002 time of day, 0x8003 set the time of day.
 * The offset of the set time is kept in a file so that every process of the sandbox agrees. */
int todIoctl(unsigned long request, void *arg)
{
    if (!arg) {
        errno = EFAULT;
        return -1;
    }
    timeval tv;
    switch (request) {
    case 0x8001: {
        kyru_clock_monotonic(&tv);
        auto *out = static_cast<KyruTimeval32 *>(arg);
        out->sec = int32_t(tv.tv_sec);
        out->usec = int32_t(tv.tv_usec);
        return 0;
    }
    case 0x8002: {
        kyru_clock_realtime(&tv);
        auto *out = static_cast<KyruTimeval32 *>(arg);
        out->sec = int32_t(tv.tv_sec + kyru_standin_get("qlos_tod", "offset", 0));
        out->usec = int32_t(tv.tv_usec);
        return 0;
    }
    case 0x8003: {
        int32_t wanted;
        memcpy(&wanted, arg, sizeof wanted);
        kyru_clock_realtime(&tv);
        kyru_standin_set("qlos_tod", "offset", long(wanted) - long(tv.tv_sec));
        kyru_standin_log("qlos_tod", "set %d", wanted);
        return 0;
    }
    }
    errno = EINVAL;
    return -1;
}

/* ---- /proc/qlos_mtd: records the protect and unprotect requests. */
int mtdIoctl(unsigned long request, void *arg)
{
    if (request != 0x40084D05 && request != 0x40084D06) {
        errno = EINVAL;
        return -1;
    }
    kyru_standin_log("qlos_mtd", "ioctl 0x%lx %ld", request, long(reinterpret_cast<intptr_t>(arg)));
    kyru_standin_set("qlos_mtd", "protected", request == 0x40084D05 ? 1 : 0);
    return 0;
}

/* ---- Power chips (/dev/WM8350, /dev/TPS): a block of four int32 words per request. Readings
 * come from files the simulator sets: status (command 18), charging (40), env (17), adc<N> (53);
 * what the handset switches is written back: channel<N>, vibrator, led<N>, wlanmode. */
template <const char *Name> int powerIoctl(unsigned long request, void *arg)
{
    if (!arg) {
        errno = EFAULT;
        return -1;
    }
    int32_t *w = static_cast<int32_t *>(arg);
    if (request == 45 || request == 46) {
        if (request == 45) {
            kyru_standin_write_blob(Name, "rtc", arg, sizeof(KyruTm32));
            kyru_standin_log(Name, "ioctl 45 rtc set");
        } else if (!kyru_standin_read_blob(Name, "rtc", arg, sizeof(KyruTm32))) {
            memset(arg, 0, sizeof(KyruTm32));
        }
        return 0;
    }
    kyru_standin_log(Name, "ioctl %lu %d %d %d %d", request, w[0], w[1], w[2], w[3]);
    char field[32];
    switch (request) {
    case 16:
        kyru_standin_set(Name, "env", w[0]);
        return 0;
    case 17:
        w[0] = int32_t(kyru_standin_get(Name, "env", 0));
        return 0;
    case 18:
        w[0] = int32_t(kyru_standin_get(Name, "status", 0));
        return 0;
    case 21:
        kyru_standin_set(Name, "vibrator", w[0]);
        return 0;
    case 22:
        snprintf(field, sizeof field, "led%d", w[0]);
        kyru_standin_set(Name, field, w[1]);
        return 0;
    case 40:
        w[0] = int32_t(kyru_standin_get(Name, "charging", 0));
        return 0;
    case 41:
        kyru_standin_set(Name, "wlanmode", w[0]);
        return 0;
    case 44:
        kyru_standin_set(Name, "speaker", w[0]);
        return 0;
    case 53:
        snprintf(field, sizeof field, "adc%d", w[0]);
        w[1] = int32_t(kyru_standin_get(Name, field, 4000));
        return 0;
    default:
        snprintf(field, sizeof field, "channel%lu", request);
        kyru_standin_set(Name, field, w[0]);
        return 0;
    }
}

/* ---- /dev/fb0: display power and brightness requests. The pixels are the file itself. */
int fbIoctl(unsigned long request, void *arg)
{
    int32_t value = 0;
    if (arg)
        memcpy(&value, arg, sizeof value);
    kyru_standin_log("fb0", "ioctl 0x%lx %d", request, value);
    switch (request) {
    case 0x360:
    case 0x361:
        kyru_standin_set("fb0", "power", request == 0x361);
        return 0;
    case 0x730:
    case 0x731:
        kyru_standin_set("fb0", "backlight", request == 0x731);
        return 0;
    case 0x720:
        kyru_standin_set("fb0", "brightness", value);
        return 0;
    }
    return 0;
}

/* ---- /proc/qlos_cookie: request 0x1000 reads the boot cookie (1: powered on by the charger).
 * The simulator sets it in the "cookie" field; written cookie texts go to the file itself. */
int cookieIoctl(unsigned long request, void *arg)
{
    if (request != 0x1000 || !arg) {
        errno = EINVAL;
        return -1;
    }
    int32_t cookie = int32_t(kyru_standin_get("qlos_cookie", "cookie", 0));
    memcpy(arg, &cookie, sizeof cookie);
    kyru_standin_log("qlos_cookie", "ioctl 0x1000 %d", cookie);
    return 0;
}

constexpr char kWm8350[] = "WM8350";
constexpr char kTps[] = "TPS";

const KyruStandin standins[] = {
    {"/proc/qlos_tod", "qlos_tod", todIoctl, nullptr},
    {"/proc/qlos_mtd", "qlos_mtd", mtdIoctl, nullptr},
    {"/proc/qlos_cookie", "qlos_cookie", cookieIoctl, nullptr},
    {"/dev/WM8350", kWm8350, powerIoctl<kWm8350>, nullptr},
    {"/dev/TPS", kTps, powerIoctl<kTps>, nullptr},
    {"/dev/fb0", "fb0", fbIoctl, nullptr},
    {"/dev/misc/dsp", "dsp", kyru_standin_dsp_ioctl, nullptr},
};

} // namespace

const KyruStandin *kyru_standin_find(const char *handsetPath)
{
    if (!handsetPath)
        return nullptr;
    for (const KyruStandin &s : standins)
        if (strcmp(s.path, handsetPath) == 0)
            return &s;
    return nullptr;
}
