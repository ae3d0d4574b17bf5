// The power chip of the model with Bluetooth: the command gate, the charging controller's flag,
// the channels only this chip has, the amplifier, the voltage interrupts and the ADC.
#include "tests/lib/device/power_chip_fixture.h"

#include <gtest/gtest.h>
#include <unistd.h>

// Checks the chip model that answers some commands itself and adjusts others. Request counts show
// whether a command got past the gate, and planted charging, status and ADC words show how replies
// are changed. Removing the device file at the end brings out the ADC's fallback value.
TEST(Wm8350, GatedCommandsSucceedWithoutTheDriver)
{
    for (int command : {27, 30, 34, 37, 38, 39}) {
        // Four distinct values make a write to the block visible; zeros could hide one.
        int32_t block[KYRU_CHIP_WORDS] = {7, 8, 9, 10};
        size_t before = deviceRequests().size();
        EXPECT_EQ(tps_ioctl(command, block), 0) << command;
        EXPECT_EQ(deviceRequests().size(), before) << command;
        EXPECT_EQ(block[0], 7) << "the block is left as it was";
        EXPECT_EQ(block[3], 10);
    }
    EXPECT_EQ(devicePowerCtrl(28, 1), 0) << "a gated channel";
    int32_t block[KYRU_CHIP_WORDS] = {1, 0, 0, 0};
    EXPECT_EQ(tps_ioctl(35, block), 0);
    EXPECT_EQ(lastRequest(), "ioctl 35 1 0 0 0");
}

TEST(Wm8350, ChargingStateLosesTheControllerFlag)
{
    // Bit 7 is dropped first, so 0x89 becomes 9 and 0x82 becomes 2. A remaining 9 then turns into
    // 7 when status bit 0 reports a charger; with status 0x8 that bit is clear and 9 stays.
    struct {
        long word, status;
        int state;
    } cases[] = {{0x89, 0x0, 9}, {0x89, 0x1, 7}, {0x87, 0x1, 7}, {0x82, 0x1, 2}, {0x9, 0x8, 9}};
    for (const auto &c : cases) {
        setChip("charging", c.word);
        setChip("status", c.status);
        EXPECT_EQ(getChargingStatus(), c.state) << std::hex << c.word << " " << c.status;
    }
    int32_t block[KYRU_CHIP_WORDS] = {};
    setChip("charging", 0x85);
    EXPECT_EQ(tps_ioctl(40, block), 0);
    EXPECT_EQ(block[0], 5);
}

TEST(Wm8350, ChannelsOfThisChip)
{
    for (int channel : {56, 57, 74, 78}) {
        EXPECT_EQ(devicePowerCtrl(channel, 1), 0) << channel;
        EXPECT_EQ(lastRequest(), "ioctl " + std::to_string(channel) + " 1 0 0 0");
    }
    EXPECT_EQ(devicePowerCtrl(58, 1), KYRU_DEV_UNKNOWN);
    EXPECT_EQ(devicePowerCtrl(73, 1), KYRU_DEV_UNKNOWN);
}

TEST(Wm8350, AmplifierAndVoltageInterruptsTakeTheWholeBlock)
{
    EXPECT_EQ(speakerCtrl(1), 0);
    EXPECT_EQ(lastRequest(), "ioctl 44 1 0 0 0") << "the words behind the value are zero";
    EXPECT_EQ(voltageIntCtrl(3, 2, 7), 0);
    EXPECT_EQ(lastRequest(), "ioctl 44 3 2 7 1");
    // The second argument picks the last two words: 2 sends 7 and 1, 1 sends 7 and 0, and 0 sends
    // zeros even though 7 was passed. The word after the 3 is 2 in each case.
    EXPECT_EQ(voltageIntCtrl(3, 1, 7), 0);
    EXPECT_EQ(lastRequest(), "ioctl 44 3 2 7 0");
    EXPECT_EQ(voltageIntCtrl(3, 0, 7), 0);
    EXPECT_EQ(lastRequest(), "ioctl 44 3 2 0 0");
}

TEST(Wm8350, AuxiliaryAdcAndItsFallback)
{
    setChip("adc2", 3850);
    EXPECT_EQ(hwReadAuxVoltage(2), 3850);
    EXPECT_EQ(lastRequest(), "ioctl 53 2 0 0 0");
    EXPECT_EQ(readHwBatteryLevel(), 3850);
    LogCapture log;
    unlink(test_path(KYRU_POWER_CHIP_DEVICE).c_str());
    EXPECT_EQ(hwReadAuxVoltage(2), 4000);
    EXPECT_TRUE(log.contains("Failed to read AUX ADC #2 with ret = -7."));
    // A null block can be passed here because the open fails before the block is needed.
    EXPECT_EQ(wm8350_ioctl(21, nullptr), KYRU_DEV_NOT_OPENED);
}
