// Setting the time on the model without a real-time clock: the clock device and the snapshot only.
#include "kyru/model.h"
#include "kyru/task.h"
#include "platform/device.h"
#include "tests/support/test_support.h"

#include <ctime>
#include <gtest/gtest.h>

static_assert(!KYRU_MODEL_HAS_RTC);

TEST(NoRtc, SettingTheTimeNeedsNoClockChip)
{
    // Even a power chip that refuses everything does not stand in the way.
    write_file(test_root() + "/sim/fail/" KYRU_POWER_CHIP_NAME, "open\nioctl\n");
    LogCapture log;
    time_t wanted = time(nullptr) + 10 * 86400;
    EXPECT_EQ(lib_setCurrentTime(&wanted), 0);
    long now = lib_getCurrTimeAndDate(nullptr);
    EXPECT_GE(now, long(wanted));
    EXPECT_LE(now, long(wanted) + 5);

    EXPECT_EQ(save_RTC_snapshot(), 0);
    EXPECT_EQ(read_file(test_path("/voice/validity_time")).size(), 12u);
    EXPECT_FALSE(log.contains("RTC"));
    EXPECT_FALSE(file_exists(kyru_standin_file(KYRU_POWER_CHIP_NAME, "rtc")));
    EXPECT_EQ(read_file(test_root() + "/sim/log/devices.log").find(KYRU_POWER_CHIP_NAME), std::string::npos);
}
