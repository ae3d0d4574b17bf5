// The power chip of the model without Bluetooth: every command reaches its driver, fewer channels,
// no amplifier, voltage-interrupt or ADC control.
#include "tests/lib/device/power_chip_fixture.h"

#include <gtest/gtest.h>
#include <unistd.h>

// Checks the chip model that forwards commands unchanged, by counting the driver's request lines
// around each call. Operations this chip lacks must return their fixed answer without adding a
// line. The last test refuses a command and then removes the device file, to tell the two failures
// apart.
TEST(Tps, EveryCommandReachesTheDriver)
{
    for (int command : {30, 38, 39, 40}) {
        int32_t block[KYRU_CHIP_WORDS] = {1, 0, 0, 0};
        size_t before = deviceRequests().size();
        EXPECT_EQ(tps_ioctl(command, block), 0) << command;
        EXPECT_EQ(deviceRequests().size(), before + 1) << command;
    }
    // Status 1 means a charger is present, yet 0x89 comes back whole: neither its top bit nor the
    // charger changes it here.
    setChip("charging", 0x89);
    setChip("status", 0x1);
    EXPECT_EQ(getChargingStatus(), 0x89) << "the charging word is passed on as it is";
}

TEST(Tps, ChannelsOfThisChip)
{
    EXPECT_EQ(devicePowerCtrl(30, 1), 0);
    EXPECT_EQ(lastRequest(), "ioctl 30 1 0 0 0");
    for (int channel : {56, 57, 74, 78, 31})
        EXPECT_EQ(devicePowerCtrl(channel, 1), KYRU_DEV_UNKNOWN) << channel;
}

TEST(Tps, NoAmplifierInterruptsOrAdc)
{
    size_t before = deviceRequests().size();
    EXPECT_EQ(speakerCtrl(1), 0);
    EXPECT_EQ(voltageIntCtrl(3, 2, 7), 0);
    // A planted 3850 that is still answered with 4000 shows that the value is fixed and not read
    // from the chip.
    setChip("adc2", 3850);
    EXPECT_EQ(hwReadAuxVoltage(2), 4000);
    EXPECT_EQ(readHwBatteryLevel(), 4000);
    EXPECT_EQ(deviceRequests().size(), before);
}

TEST(Tps, MissingAndRefusingDriver)
{
    LogCapture log;
    failDevice("ioctl 21");
    int32_t block[KYRU_CHIP_WORDS] = {1, 0, 0, 0};
    EXPECT_EQ(tps_ioctl(21, block), KYRU_DEV_FAILED);
    EXPECT_EQ(log.count("/dev/TPS "), 1u);
    unlink(test_path(KYRU_POWER_CHIP_DEVICE).c_str());
    for (int command : {18, 21, 40, 41})
        EXPECT_EQ(tps_ioctl(command, block), KYRU_DEV_NOT_OPENED) << command;
}
