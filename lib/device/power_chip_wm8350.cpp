/*
 * The power chip of the model with Bluetooth, behind its driver /dev/WM8350. The command gate
 * answers the commands this chip has no use for without reaching the driver, and takes the
 * charging controller's flag out of the charging state. The speaker amplifier, the voltage
 * interrupts and the auxiliary ADC are reached on the driver directly.
 */
#include "kyru/device.h"
#include "kyru/model.h"
#include "lib/device/power_chip.h"
#include "platform/log.h"

namespace {

constexpr int kCmdChargingState = 40;
constexpr int kCmdSpeakerAndInterrupts = 44;
constexpr int kCmdReadAdc = 53;
constexpr int32_t kChargingControllerFlag = 0x80;
constexpr int kVibratorChannel = 21;
constexpr int kAdcFallbackMillivolts = 4000;

/* Commands the driver of this chip does not take; they succeed without it. */
bool gatedOff(int command) { return (command >= 27 && command <= 34) || (command >= 37 && command <= 39); }

bool knownChannel(int channel)
{
    return channel == kVibratorChannel || (channel >= 23 && channel <= 30) || channel == 56 || channel == 57 ||
           (channel >= 74 && channel <= 78);
}

} // namespace

int wm8350_ioctl(int command, int32_t *block) { return chip_request(KYRU_POWER_CHIP_DEVICE, command, block); }

int tps_ioctl(int command, int32_t *block)
{
    if (gatedOff(command))
        return 0;
    int rc = wm8350_ioctl(command, block);
    if (command == kCmdChargingState && block)
        block[0] &= ~kChargingControllerFlag;
    return rc;
}

int devicePowerCtrl(int channel, int value)
{
    if (!knownChannel(channel))
        return KYRU_DEV_UNKNOWN;
    int32_t b[KYRU_CHIP_WORDS] = {value, 0, 0, 0};
    if (channel == kVibratorChannel)
        b[1] = b[2] = 200; // on and off time of one pulse
    return tps_ioctl(channel, b);
}

int getChargingStatus(void)
{
    int32_t b[KYRU_CHIP_WORDS] = {0, 0, 0, 0};
    tps_ioctl(kCmdChargingState, b);
    int state = b[0] & ~kChargingControllerFlag;
    if (state == 9 && IsBatteryChargerConeccted())
        return 7;
    return state;
}

int speakerCtrl(int on)
{
    // The driver reads the whole four-word block of this command (w1 chooses what it does), so the
    // words behind the value are zeroed rather than left to whatever follows it in memory.
    int32_t b[KYRU_CHIP_WORDS] = {on, 0, 0, 0};
    return wm8350_ioctl(kCmdSpeakerAndInterrupts, b);
}

int voltageIntCtrl(int source, int mode, int value)
{
    int32_t b[KYRU_CHIP_WORDS] = {source, 2, (mode == 1 || mode == 2) ? value : 0, mode == 2 ? 1 : 0};
    return wm8350_ioctl(kCmdSpeakerAndInterrupts, b);
}

int hwReadAuxVoltage(int channel)
{
    int32_t b[KYRU_CHIP_WORDS] = {channel, 0, 0, 0};
    int rc = wm8350_ioctl(kCmdReadAdc, b);
    if (rc != 0) {
        kyru_syslog(LOG_ERR, "Failed to read AUX ADC #%d with ret = %d.\n", channel, rc);
        return kAdcFallbackMillivolts;
    }
    return b[1];
}
