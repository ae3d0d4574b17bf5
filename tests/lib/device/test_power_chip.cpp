// The power chip and display operations both models share: the words each request carries, the
// charger, USB and dock decoding, the event manager's words, and the failures of the devices.
#include "tests/lib/device/power_chip_fixture.h"

#include "kyru/shstruct.h"
#include "platform/log.h"
#include "platform/path.h"

#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

struct RequestCase {
    const char *what;
    std::function<int()> call;
    int result;
    const char *request; /* the request the chip gets; null: none */
};

// The log keeps growing, so a call is judged by the lines it adds: one more line when a request is
// expected, none when it is null. The ASSERT on the count also guards after.back() against an
// empty list, and it ends the table at the first missing request. The device must be the one that
// the calls in the table reach, or the count never moves.
void runRequestCases(const std::vector<RequestCase> &cases, const char *device = KYRU_POWER_CHIP_NAME)
{
    for (const RequestCase &c : cases) {
        size_t before = deviceRequests(device).size();
        EXPECT_EQ(c.call(), c.result) << c.what;
        std::vector<std::string> after = deviceRequests(device);
        if (c.request) {
            ASSERT_EQ(after.size(), before + 1) << c.what;
            EXPECT_EQ(after.back(), c.request) << c.what;
        } else {
            EXPECT_EQ(after.size(), before) << c.what << " reached the driver";
        }
    }
}

// The keys, size and last two arguments match those of the raw reads in the round-trip test, so
// both sides work on the same block. An ASSERT that fails here leaves this helper but not the test
// that called it.
void createEvmgrBlock()
{
    ASSERT_EQ(init_shstruct(kyru_ftok("/var/tmp", 'H'), KYRU_GEVMGRVAR_SIZE, kyru_ftok("/var/tmp", 'E'), 1, 0), 1);
}

} // namespace

TEST(PowerChip, EachOperationSendsItsWords)
{
    // The LED rows show how the mode word is chosen: off sends 2 and drops the times 5 and 5, on
    // with a zero second time sends 3, and on with 100 and 900 sends 1 with both times. An unknown
    // LED mode returns 0 yet sends nothing, so the result alone would not reveal it.
    runRequestCases({
        {"vibrator channel", [] { return devicePowerCtrl(21, 1); }, 0, "ioctl 21 1 200 200 0"},
        {"key backlight", [] { return devicePowerCtrl(24, 1); }, 0, "ioctl 24 1 0 0 0"},
        {"no such channel", [] { return devicePowerCtrl(22, 1); }, KYRU_DEV_UNKNOWN, nullptr},
        {"channel 31", [] { return devicePowerCtrl(31, 1); }, KYRU_DEV_UNKNOWN, nullptr},
        {"vibrator pattern", [] { return vibratorCtrl(1, 300, 700); }, 0, "ioctl 21 1 300 700 0"},
        {"LED 1 off", [] { return dm_led_ctrl(KYRU_LED_1, 0, 5, 5); }, 0, "ioctl 22 1 2 0 0"},
        {"LED 0 on", [] { return dm_led_ctrl(KYRU_LED_0, 1, 100, 0); }, 0, "ioctl 22 0 3 0 0"},
        {"LED blink", [] { return dm_led_ctrl(KYRU_LED_1, 1, 100, 900); }, 0, "ioctl 22 1 1 100 900"},
        {"other LED ids are LED 0", [] { return dm_led_ctrl(0x1234, 0, 0, 0); }, 0, "ioctl 22 0 2 0 0"},
        {"unknown LED mode", [] { return dm_led_ctrl(KYRU_LED_1, 2, 1, 1); }, 0, nullptr},
        {"WLAN power mode", [] { return setWlanPowerMode(3); }, 0, "ioctl 41 3 0 0 0"},
        {"environment set", [] { return putEnvVariable(KYRU_ENV_SET); }, 0, "ioctl 16 1 0 0 0"},
        {"environment clear", [] { return putEnvVariable(KYRU_ENV_CLEAR); }, 0, "ioctl 16 0 0 0 0"},
        {"unknown environment id", [] { return putEnvVariable(KYRU_ENV_QUERY); }, KYRU_DEV_UNKNOWN_ENV, nullptr},
    });
}

TEST(PowerChip, EnvironmentQueryReadsTheChipsWord)
{
    struct {
        long stored;
        int result;
    } cases[] = {{0, KYRU_ENV_CLEAR}, {1, KYRU_ENV_SET}, {5, KYRU_DEV_UNKNOWN_ENV}};
    for (const auto &c : cases) {
        setChip("env", c.stored);
        EXPECT_EQ(getEnvVariable(KYRU_ENV_QUERY), c.result) << c.stored;
    }
    EXPECT_EQ(getEnvVariable(KYRU_ENV_SET), KYRU_DEV_UNKNOWN_ENV) << "only the query id is read";
    // From here the query itself fails, and the caller gets the same answer as for a stored word
    // that is neither 0 nor 1.
    failDevice("ioctl 17");
    EXPECT_EQ(getEnvVariable(KYRU_ENV_QUERY), KYRU_DEV_UNKNOWN_ENV);
}

TEST(PowerChip, ChargerUsbAndDockDecoding)
{
    // Bit 0 is the charger, and the other two answers depend on it: USB reads 3 when bits 0 and 3
    // are both set and 2 otherwise, dock reads 0 when bits 0 and 2 are both set and 1 otherwise.
    // So 0xD gives 1, 3, 0, while 0x8 and 0x4 without bit 0 read the same as 0x0.
    struct {
        long word;
        int charger, usb, dock, connected;
    } cases[] = {
        {0x0, 0, 2, 1, 0}, {0x1, 1, 2, 1, 1}, {0x8, 0, 2, 1, 0}, {0x9, 1, 3, 1, 1},
        {0x4, 0, 2, 1, 0}, {0x5, 1, 2, 0, 1}, {0xD, 1, 3, 0, 1}, {0xF0, 0, 2, 1, 0},
    };
    for (const auto &c : cases) {
        setChip("status", c.word);
        EXPECT_EQ(getGPIOStat(0), c.charger) << std::hex << c.word;
        EXPECT_EQ(getGPIOStat(1), c.usb) << std::hex << c.word;
        EXPECT_EQ(getGPIOStat(2), c.dock) << std::hex << c.word;
        EXPECT_EQ(IsBatteryChargerConeccted(), c.connected) << std::hex << c.word;
    }
    // Type 3 is left out here because it comes from the event manager's block and not from the
    // chip's status word; 4 and -1 lie just outside the range.
    EXPECT_EQ(getGPIOStat(4), -1);
    EXPECT_EQ(getGPIOStat(-1), -1);
    failDevice("ioctl 18");
    EXPECT_EQ(getGPIOStat(0), -1);
    EXPECT_EQ(getGPIOStat(1), -1);
    EXPECT_EQ(IsBatteryChargerConeccted(), 0) << "a failed request reads as no charger";
}

TEST(PowerChip, ChargerStateIsLoggedOnlyWhenItChanges)
{
    // The last state is remembered between calls, so the order of the words matters: 9, 9 and 0x19
    // (low four bits 9) give one line together, and 1 gives the next.
    LogCapture log;
    setChip("status", 0x9);
    IsBatteryChargerConeccted();
    IsBatteryChargerConeccted();
    setChip("status", 0x19); // bits above the low four are not part of the state
    IsBatteryChargerConeccted();
    EXPECT_EQ(log.count("IsBatteryChargerConeccted :connect stat=9"), 1u);
    setChip("status", 0x1);
    IsBatteryChargerConeccted();
    EXPECT_EQ(log.count("IsBatteryChargerConeccted :connect stat=1"), 1u);
}

TEST(PowerChip, DisplayRequestsGoToTheFrameBuffer)
{
    // On and off are part of the request number, as in 0x360 and 0x361, and the argument stays 0;
    // brightness has one number and carries its level as the argument. Values other than 0 and 1
    // are refused before a request goes out.
    runRequestCases(
        {
            {"panel off", [] { return lcmPowerCtrl(KYRU_LCM_POWER, 0); }, 0, "ioctl 0x360 0"},
            {"panel on", [] { return lcmPowerCtrl(KYRU_LCM_POWER, 1); }, 0, "ioctl 0x361 0"},
            {"backlight off", [] { return lcmPowerCtrl(KYRU_LCM_BACKLIGHT, 0); }, 0, "ioctl 0x730 0"},
            {"backlight on", [] { return lcmPowerCtrl(KYRU_LCM_BACKLIGHT, 1); }, 0, "ioctl 0x731 0"},
            {"brightness", [] { return lcmPowerCtrl(KYRU_LCM_BRIGHTNESS, 120); }, 0, "ioctl 0x720 120"},
            {"backlight 2", [] { return lcmPowerCtrl(KYRU_LCM_BACKLIGHT, 2); }, KYRU_DEV_UNKNOWN, nullptr},
            {"panel -1", [] { return lcmPowerCtrl(KYRU_LCM_POWER, -1); }, KYRU_DEV_UNKNOWN, nullptr},
            {"unknown request", [] { return lcmPowerCtrl(0x12345, 1); }, KYRU_DEV_UNKNOWN, nullptr},
        },
        "fb0");
    EXPECT_EQ(kyru_standin_get("fb0", "brightness", -1), 120);
}

TEST(PowerChip, MissingRefusingAndUnclosableDevices)
{
    LogCapture log;
    failDevice("open");
    EXPECT_EQ(vibratorCtrl(1, 1, 1), KYRU_DEV_NOT_OPENED);
    EXPECT_EQ(devicePowerCtrl(21, 1), KYRU_DEV_NOT_OPENED);
    EXPECT_TRUE(log.lines().empty()) << "a device that is not there is only reported by the result";

    // This failure takes the place of the one before, so the device opens again and just command
    // 21 is refused. That refusal is logged, unlike the failed open above.
    failDevice("ioctl 21");
    EXPECT_EQ(vibratorCtrl(1, 0, 0), KYRU_DEV_FAILED);
    EXPECT_EQ(log.count(" command 21 1 error"), 1u);
    EXPECT_TRUE(log.contains("/dev/TPS "));
    EXPECT_EQ(setWlanPowerMode(2), 0) << "other commands still reach the chip";

    // The request itself goes through here, but a failing close still turns the result into a
    // failure.
    failDevice("close");
    EXPECT_EQ(setWlanPowerMode(2), KYRU_DEV_FAILED);
    EXPECT_TRUE(log.contains(" close error"));

    failDevice("ioctl 41");
    // Clearing first makes sure that the line found below comes from this call and not from an
    // earlier step.
    log.clear();
    EXPECT_EQ(setWlanPowerMode(4), KYRU_DEV_FAILED);
    EXPECT_TRUE(log.contains("Failed to change WLAN Power Mode[4]"));

    failDevice("ioctl 0x720", "fb0");
    log.clear();
    EXPECT_EQ(lcmPowerCtrl(KYRU_LCM_BRIGHTNESS, 60), KYRU_DEV_FAILED);
    EXPECT_TRUE(log.contains("/dev/fb0 ")) << "the frame buffer's own line";
    // The log gives the request in decimal: 0x720 is 7 * 256 + 32 = 1824.
    EXPECT_TRUE(log.contains(" command 1824 60 error"));
    // With the device file gone the open fails, which gives a different result from a refused
    // request.
    unlink(test_path(KYRU_FB_DEVICE).c_str());
    EXPECT_EQ(lcmPowerCtrl(KYRU_LCM_POWER, 1), KYRU_DEV_NOT_OPENED);
}

TEST(PowerChip, EventManagerWordsRoundTrip)
{
    // These calls have to come before the block is created, since they show what a reader and a
    // writer get without it.
    EXPECT_EQ(getBatteryLevel(), -1) << "no block yet";
    EXPECT_EQ(getGPIOStat(3), -1);
    EXPECT_EQ(setBatteryLevel(3), -1);
    createEvmgrBlock();
    EXPECT_EQ(setGPIOStat(3, 0x55), 0);
    EXPECT_EQ(getGPIOStat(3), 0x55);
    EXPECT_EQ(setBatteryLevel(4), 0);
    EXPECT_EQ(getBatteryLevel(), 4);
    for (int type = 0; type <= 2; type++)
        EXPECT_EQ(setGPIOStat(type, 10 + type), 0);
    // The words are read straight from the block because getGPIOStat answers types 0 to 2 from the
    // chip. The offsets 4 * i show the layout: words 0 to 3 hold the types in order, and word 4
    // holds the battery level.
    int32_t words[5] = {};
    for (int i = 0; i < 5; i++)
        getStructVal(kyru_ftok("/var/tmp", 'H'), KYRU_GEVMGRVAR_SIZE, kyru_ftok("/var/tmp", 'E'), 1, 0, KYRU_VAL_WORD,
                     4 * i, &words[i]);
    EXPECT_EQ(words[0], 10);
    EXPECT_EQ(words[1], 11);
    EXPECT_EQ(words[2], 12);
    EXPECT_EQ(words[3], 0x55);
    EXPECT_EQ(words[4], 4);
    EXPECT_EQ(setGPIOStat(4, 1), -1);
    EXPECT_EQ(setGPIOStat(-1, 1), -1);
}

TEST(PowerChip, KeysThatCannotBeMadeAreLogged)
{
    LogCapture log;
    // rmdir removes the folder only while it is empty, so nothing may be put there before this
    // point.
    rmdir(test_path("/var/tmp").c_str()); // ftok needs the folder
    EXPECT_EQ(getBatteryLevel(), -1);
    EXPECT_TRUE(log.contains("[getBatteryLevel:power_chip]"));
    EXPECT_EQ(setGPIOStat(0, 1), -1);
    EXPECT_TRUE(log.contains("[setGPIOStat:power_chip]"));
}

TEST(PowerChip, UnusedEntryPointSaysSo)
{
    LogCapture log;
    dummy();
    // The count is asserted before lines()[0] is used, so a missing line ends the test instead of
    // reading past the end.
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].priority, LOG_WARNING);
    EXPECT_EQ(log.lines()[0].text, "Not Used");
}
