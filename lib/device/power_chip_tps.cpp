/*
 * The power chip of the model without Bluetooth, behind its driver /dev/TPS. Every command reaches
 * the driver as it is; the chip has fewer power channels, no speaker amplifier or voltage-interrupt
 * control and no battery-voltage converter (the battery is read through the audio server instead).
 */
#include "kyru/device.h"
#include "kyru/model.h"
#include "lib/device/power_chip.h"

namespace {

constexpr int kCmdChargingState = 40;
constexpr int kVibratorChannel = 21;
constexpr int kAdcFallbackMillivolts = 4000;

bool knownChannel(int channel) { return channel == kVibratorChannel || (channel >= 23 && channel <= 30); }

} // namespace

int tps_ioctl(int command, int32_t *block) { return chip_request(KYRU_POWER_CHIP_DEVICE, command, block); }

int devicePowerCtrl(int channel, int value)
{
    if (!knownChannel(channel))
        return KYRU_DEV_UNKNOWN;
    int32_t b[KYRU_CHIP_WORDS] = {value, 0, 0, 0};
    if (channel == kVibratorChannel)
        b[1] = b[2] = 200;
    return tps_ioctl(channel, b);
}

int getChargingStatus(void)
{
    int32_t b[KYRU_CHIP_WORDS] = {0, 0, 0, 0};
    tps_ioctl(kCmdChargingState, b);
    return b[0];
}

int speakerCtrl(int) { return 0; }

int voltageIntCtrl(int, int, int) { return 0; }

int hwReadAuxVoltage(int) { return kAdcFallbackMillivolts; }
