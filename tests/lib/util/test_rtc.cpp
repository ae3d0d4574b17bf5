// The power chip's real-time clock, and setting the time through it (model with the clock chip).
#include "kyru/device.h"
#include "kyru/model.h"
#include "kyru/task.h"
#include "platform/device.h"
#include "tests/support/test_support.h"

#include <ctime>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// 2025-12-31 23:59:58, a Wednesday. The month and the day of the year count from 0, so December is
// 11 and the last day is 364.
struct tm sampleTime()
{
    struct tm t {};
    t.tm_year = 125;
    t.tm_mon = 11;
    t.tm_mday = 31;
    t.tm_hour = 23;
    t.tm_min = 59;
    t.tm_sec = 58;
    t.tm_wday = 3;
    t.tm_yday = 364;
    return t;
}

void failPowerChip(const char *what) { write_file(test_root() + "/sim/fail/" KYRU_POWER_CHIP_NAME, what); }

} // namespace

TEST(Rtc, SetThenReadGivesTheSameTime)
{
    struct tm set = sampleTime();
    LogCapture log;
    ASSERT_EQ(updateRTCTime(&set), 0);
    // The text is compared with its uneven spacing, so a change of the log format shows up here.
    EXPECT_TRUE(log.contains("UpdateRTCTime: \ntm_sec=58\ntm_min= 59\ntm_hour= 23\ntm_mday=31\ntm_mon= 11\n"
                             "tm_year=  125\n"));

    // The host's struct tm can be larger than the record, 56 bytes with 64-bit glibc, so the
    // stored bytes are read into the fixed layout and not into a struct tm.
    KyruTm32 stored{};
    ASSERT_TRUE(kyru_standin_read_blob(KYRU_POWER_CHIP_NAME, "rtc", &stored, sizeof stored))
        << "the chip gets the handset's 44-byte record";
    EXPECT_EQ(stored.tm_year, 125);
    EXPECT_EQ(stored.tm_yday, 364);

    struct tm got {};
    ASSERT_EQ(getRTCTime(&got), 0);
    EXPECT_EQ(got.tm_year, 125);
    EXPECT_EQ(got.tm_mon, 11);
    EXPECT_EQ(got.tm_mday, 31);
    EXPECT_EQ(got.tm_hour, 23);
    EXPECT_EQ(got.tm_min, 59);
    EXPECT_EQ(got.tm_sec, 58);
    EXPECT_EQ(got.tm_wday, 3);
    EXPECT_TRUE(log.contains("getRTCTime: \ntm_sec=58\n"));
}

TEST(Rtc, RefusalsAndTheirLines)
{
    LogCapture log;
    EXPECT_EQ(updateRTCTime(nullptr), -1);
    EXPECT_TRUE(log.contains("UpdateRTCTime null parameter"));
    EXPECT_EQ(getRTCTime(nullptr), -1);
    EXPECT_TRUE(log.contains("getRTCTime null parameter"));

    struct tm t = sampleTime();
    // Only the two requests are refused and opening still works. That gives -2, apart from the -1
    // for a null argument or a device that cannot be opened.
    failPowerChip("ioctl 45\nioctl 46\n");
    EXPECT_EQ(updateRTCTime(&t), -2);
    EXPECT_TRUE(log.contains("UpdateRTCTime failed("));
    struct tm untouched {};
    // 99 is a marker: a failed read must leave the caller's structure as it was.
    untouched.tm_year = 99;
    EXPECT_EQ(getRTCTime(&untouched), -2) << "a failed read is not a time";
    EXPECT_TRUE(log.contains("getRTCTime failed("));
    EXPECT_EQ(untouched.tm_year, 99);

    ASSERT_EQ(unlink(test_path(KYRU_POWER_CHIP_DEVICE).c_str()), 0);
    EXPECT_EQ(updateRTCTime(&t), -1);
    EXPECT_TRUE(log.contains("updateRTCTime: WM8350 ioctl open failed!\n"));
    EXPECT_EQ(getRTCTime(&t), -1);
    EXPECT_TRUE(log.contains("getRTCTime:WM8350 ioctl open failed!\n"));
}

TEST(Rtc, SettingTheTimeWritesTheClockChip)
{
    // Forty days is longer than any month, so the month always changes and a chip left at the
    // present date cannot pass.
    time_t wanted = time(nullptr) + 40 * 86400;
    EXPECT_EQ(lib_setCurrentTime(&wanted), 0);
    struct tm expected {};
    // The chip is expected to hold local time, not UTC.
    localtime_r(&wanted, &expected);
    struct tm got {};
    ASSERT_EQ(getRTCTime(&got), 0);
    EXPECT_EQ(got.tm_year, expected.tm_year);
    EXPECT_EQ(got.tm_mon, expected.tm_mon);
    EXPECT_EQ(got.tm_mday, expected.tm_mday);
    EXPECT_EQ(got.tm_hour, expected.tm_hour);
    // The seconds are left out, since they may move on between the write and the read.
    EXPECT_EQ(got.tm_min, expected.tm_min);
    long now = lib_getCurrTimeAndDate(nullptr);
    EXPECT_GE(now, long(wanted));
    EXPECT_LE(now, long(wanted) + 5);
}

TEST(Rtc, SnapshotWritesTheClockChipToo)
{
    LogCapture log;
    EXPECT_EQ(save_RTC_snapshot(), 0);
    std::string text = read_file(test_path("/voice/validity_time"));
    ASSERT_EQ(text.size(), 12u);
    // The log line must carry the same twelve characters as the file.
    EXPECT_TRUE(log.contains("Updating RTC with " + text));
    struct tm got {};
    ASSERT_EQ(getRTCTime(&got), 0);
    char again[16];
    // The chip's time is formatted in the file's field order, month, day, hour, minute, year. The
    // 16-byte buffer holds the twelve characters and the end.
    strftime(again, sizeof again, "%m%d%H%M%Y", &got);
    EXPECT_EQ(std::string(again), text);
}
