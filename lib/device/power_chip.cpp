/*
 * The power-management chip and the display as every process reaches them: charger, USB and dock
 * state, vibrator, LEDs, WLAN power mode and environment variables through the model's command
 * gate (tps_ioctl), display power and brightness through the frame-buffer driver, and the words
 * the event manager keeps in its block. Each request opens its device anew, so any thread of any
 * process may call in at any time; the drivers serialise the requests.
 */
#include "kyru/device.h"
#include "kyru/model.h"
#include "kyru/shstruct.h"
#include "lib/device/power_chip.h"
#include "platform/device.h"
#include "platform/log.h"
#include "platform/path.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>

namespace {

constexpr char kModule[] = "power_chip";
constexpr char kFrameBuffer[] = "/dev/fb0";

constexpr int kCmdEnvWrite = 16;
constexpr int kCmdEnvRead = 17;
constexpr int kCmdChargerState = 18;
constexpr int kCmdVibrator = 21;
constexpr int kCmdLed = 22;
constexpr int kCmdWlanPowerMode = 41;

// Tests of the charger word (command 18). getGPIOStat counts dock and USB as present only while
// the charger bit is set as well.
constexpr int32_t kBitCharger = 0x1;
constexpr int32_t kBitDock = 0x4;
constexpr int32_t kBitUsb = 0x8;

/* The event manager's block (ftok("/var/tmp", 'H'), 20 bytes, one semaphore ftok("/var/tmp", 'E')). */
constexpr char kEvmgrPath[] = "/var/tmp";
constexpr int kEvmgrShmProject = 'H';
constexpr int kEvmgrSemProject = 'E';

// One copy per process, atomic because several threads may ask at once. The start value -1 can
// never equal a masked word (0 to 15), so the first reading is always logged.
struct DeviceModule {
    std::atomic<int> lastChargerBits{-1}; /* low 4 bits of the last charger word seen */
};
DeviceModule device;

// The words start at zero, so a request that sets only some of them hands the driver zeros in the
// rest.
struct Block {
    int32_t w[KYRU_CHIP_WORDS] = {0, 0, 0, 0};
};

/* The charger word (command 18); false when the request failed. */
bool readChargerWord(int32_t *word)
{
    Block b;
    if (tps_ioctl(kCmdChargerState, b.w) != 0)
        return false;
    *word = b.w[0];
    return true;
}

// Makes both keys or none that may be used: on false the caller must not touch them. `line` is the
// caller's own line, so the log tells the read from the write.
bool evmgrKeys(const char *operation, int line, key_t *shmKey, key_t *semKey)
{
    *shmKey = kyru_ftok(kEvmgrPath, kEvmgrShmProject);
    if (*shmKey != -1)
        *semKey = kyru_ftok(kEvmgrPath, kEvmgrSemProject);
    // When the first key failed, *semKey was never set; the short-circuit keeps it from being read
    // here.
    if (*shmKey == -1 || *semKey == -1) {
        kyru_syslog(LOG_DEBUG, "%s@%d [%s:%s]\n", strerror(errno), line, operation, kModule);
        return false;
    }
    return true;
}

} // namespace

/* ---- The request path shared by both models' gates. */

int chip_request(const char *devicePath, int command, int32_t *block)
{
    int fd = kyru_dev_open(devicePath, O_RDWR);
    if (fd < 0)
        return KYRU_DEV_NOT_OPENED;
    // `block` may be null for a command without data; only the log line looks into it, and it
    // prints 0 then.
    if (kyru_dev_ioctl(fd, unsigned(command), block) < 0) {
        kyru_syslog(LOG_ERR, "/dev/TPS %d command %d %d error\n", fd, command, block ? block[0] : 0);
        kyru_dev_close(fd); // never leave the device open behind a failed request
        return KYRU_DEV_FAILED;
    }
    // A failed close turns a request the driver accepted into a failure, so the block may already
    // hold an answer when KYRU_DEV_FAILED is returned.
    if (kyru_dev_close(fd) < 0) {
        kyru_syslog(LOG_ERR, "/dev/TPS %d close error\n", fd);
        return KYRU_DEV_FAILED;
    }
    return KYRU_DEV_OK;
}

int evmgr_word_get(const char *operation, int offset, int32_t *value)
{
    key_t shmKey, semKey;
    if (!evmgrKeys(operation, __LINE__, &shmKey, &semKey))
        return -1;
    // Any failure of the store is folded into -1, so callers need to test for 0 only.
    return getStructVal(shmKey, KYRU_GEVMGRVAR_SIZE, semKey, 1, 0, KYRU_VAL_WORD, offset, value) == 0 ? 0 : -1;
}

int evmgr_word_set(const char *operation, int offset, int32_t value)
{
    key_t shmKey, semKey;
    if (!evmgrKeys(operation, __LINE__, &shmKey, &semKey))
        return -1;
    return setStructVal(shmKey, KYRU_GEVMGRVAR_SIZE, semKey, 1, 0, KYRU_VAL_WORD, offset, &value);
}

/* ---- Frame buffer. */

int fb_ioctl(int command, void *argument)
{
    // Same open, request, close sequence as chip_request, but for the display and with an argument
    // of any type.
    int fd = kyru_dev_open(kFrameBuffer, O_RDWR);
    if (fd < 0)
        return KYRU_DEV_NOT_OPENED;
    if (kyru_dev_ioctl(fd, unsigned(command), argument) < 0) {
        // Only for the log: the first four bytes of the argument, which must therefore be at least
        // that long when it is not null.
        int32_t first = 0;
        if (argument)
            memcpy(&first, argument, sizeof first);
        kyru_syslog(LOG_ERR, "/dev/fb0 %d command %d %d error\n", fd, command, first);
        kyru_dev_close(fd);
        return KYRU_DEV_FAILED;
    }
    if (kyru_dev_close(fd) < 0) {
        kyru_syslog(LOG_ERR, "/dev/fb0 %d close error\n", fd);
        return KYRU_DEV_FAILED;
    }
    return KYRU_DEV_OK;
}

// Power and backlight carry the value in the command number itself: backlight 1 sends 0x731,
// backlight 0 sends 0x730, and 2 sends nothing and ends in KYRU_DEV_UNKNOWN. Brightness passes its
// level by pointer and leaves the range to the driver.
int lcmPowerCtrl(int request, int value)
{
    int32_t scratch = 0;
    switch (request) {
    case KYRU_LCM_POWER:
        if (value == 0 || value == 1)
            return fb_ioctl(value ? 0x361 : 0x360, &scratch);
        break;
    case KYRU_LCM_BACKLIGHT:
        if (value == 0 || value == 1)
            return fb_ioctl(value ? 0x731 : 0x730, &scratch);
        break;
    case KYRU_LCM_BRIGHTNESS: {
        int32_t level = value;
        return fb_ioctl(0x720, &level);
    }
    default:
        break;
    }
    return KYRU_DEV_UNKNOWN;
}

/* ---- Charger, USB, dock and the event manager's words. */

int IsBatteryChargerConeccted(void)
{
    int32_t word = 0;
    // A failed read looks the same to the caller as no charger, and leaves the remembered bits
    // alone.
    if (!readChargerWord(&word))
        return 0;
    int bits = word & 0xF;
    // The exchange stores the new bits and yields the old ones in one step, so two threads that
    // see the same change log it once.
    if (device.lastChargerBits.exchange(bits) != bits)
        kyru_syslog(LOG_INFO, "IsBatteryChargerConeccted :connect stat=%x\n", unsigned(bits));
    return (word & kBitCharger) ? 1 : 0;
}

// Types 0 to 2 ask the chip, type 3 reads the event manager's block; -1 is a failed read or an
// unknown type. Each type has its own pair of answers.
int getGPIOStat(int type)
{
    int32_t word = 0;
    switch (type) {
    case 0:
        if (!readChargerWord(&word))
            return -1;
        return (word & kBitCharger) ? 1 : 0;
    case 1:
        if (!readChargerWord(&word))
            return -1;
        kyru_syslog(LOG_INFO, "**** usb stat: %x ***\n", unsigned(word & 0xF));
        // 3 is connected, 2 is not: a word of 0x9 gives 3, while 0x8, USB without the charger bit,
        // gives 2.
        return (word & kBitUsb) && (word & kBitCharger) ? 3 : 2;
    case 2:
        if (!readChargerWord(&word))
            return -1;
        kyru_syslog(LOG_INFO, "**** dock stat: %x ***\n", unsigned(word & 0xF));
        // Here 0 means docked and 1 means not: 0x5 gives 0, 0x4 gives 1.
        return (word & kBitDock) && (word & kBitCharger) ? 0 : 1;
    case 3:
        if (evmgr_word_get("getGPIOStat", EVMGR_WORD_GPIO, &word) != 0)
            return -1;
        return word;
    default:
        return -1;
    }
}

int setGPIOStat(int type, int value)
{
    // The type becomes a byte offset: type 3 gives 12, the GPIO word. The range check keeps type 4
    // from landing on offset 16, the battery level.
    if (type < 0 || type > 3)
        return -1;
    return evmgr_word_set("setGPIOStat", type * 4, value);
}

int setBatteryLevel(int level) { return evmgr_word_set("setBatteryLevel", EVMGR_WORD_BATTERY, level); }

int getBatteryLevel(void)
{
    int32_t level = 0;
    if (evmgr_word_get("getBatteryLevel", EVMGR_WORD_BATTERY, &level) != 0)
        return -1;
    return level;
}

// The answer depends on the linked model: one reads its ADC, the other returns a fixed 4000.
int readHwBatteryLevel(void) { return hwReadAuxVoltage(2); }

/* ---- Device power. */

int vibratorCtrl(int on, int onTime, int offTime)
{
    Block b;
    b.w[0] = on;
    b.w[1] = onTime;
    b.w[2] = offTime;
    return tps_ioctl(kCmdVibrator, b.w);
}

// Any LED other than KYRU_LED_1 is sent as 0. KYRU_LED_1 with mode 1 and times 500 and 200 sends
// {1, 1, 500, 200}; an off time of 0 turns the same call into steady light.
int dm_led_ctrl(int led, int mode, int onTime, int offTime)
{
    Block b;
    b.w[0] = led == KYRU_LED_1 ? 1 : 0;
    if (mode == 0) {
        b.w[1] = 2; // off
    } else if (mode == 1 && offTime == 0) {
        b.w[1] = 3; // on
    } else if (mode == 1) {
        b.w[1] = 1; // blink
        b.w[2] = onTime;
        b.w[3] = offTime;
    } else {
        // An unknown mode sends nothing and still reports success.
        return 0;
    }
    return tps_ioctl(kCmdLed, b.w);
}

int setWlanPowerMode(int mode)
{
    Block b;
    b.w[0] = mode;
    int rc = tps_ioctl(kCmdWlanPowerMode, b.w);
    if (rc < 0)
        kyru_syslog(LOG_ERR, "Failed to change WLAN Power Mode[%d]\n", mode);
    return rc;
}

int putEnvVariable(int id)
{
    Block b;
    if (id == KYRU_ENV_SET)
        b.w[0] = 1;
    else if (id == KYRU_ENV_CLEAR)
        b.w[0] = 0;
    else
        return KYRU_DEV_UNKNOWN_ENV;
    return tps_ioctl(kCmdEnvWrite, b.w);
}

int getEnvVariable(int id)
{
    if (id != KYRU_ENV_QUERY)
        return KYRU_DEV_UNKNOWN_ENV;
    Block b;
    // A failed request and a word other than 0 or 1 give the same answer as an unknown id, so
    // callers cannot tell them apart.
    if (tps_ioctl(kCmdEnvRead, b.w) != 0)
        return KYRU_DEV_UNKNOWN_ENV;
    if (b.w[0] == 0)
        return KYRU_ENV_CLEAR;
    if (b.w[0] == 1)
        return KYRU_ENV_SET;
    return KYRU_DEV_UNKNOWN_ENV;
}

void dummy(void) { kyru_syslog(LOG_WARNING, "Not Used"); }
