// Clocks, setting the time, the time snapshot, boot cookies, the OS mode and the flash switch.
#include "kyru/task.h"
#include "platform/clock.h"
#include "platform/device.h"
#include "tests/support/test_support.h"

#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace {

/* 2024-03-05 07:09:30 UTC: the time of day every process of the case sees while installed. */
time_t fixedNow()
{
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 2 stand for March 2024. The braces
    // zero the fields that are not set here.
    struct tm t {};
    t.tm_year = 124;
    t.tm_mon = 2;
    t.tm_mday = 5;
    t.tm_hour = 7;
    t.tm_min = 9;
    t.tm_sec = 30;
    // timegm reads the fields as UTC, so the result does not move with the time zone the tests run
    // in.
    return timegm(&t);
}

// The two clocks get answers far apart, 100 seconds for a non-zero monotonic flag and the fixed
// date for zero, so a test can tell which one a library call has read. Both carry 250
// microseconds.
void fixedSource(int monotonic, struct timeval *tv)
{
    tv->tv_sec = monotonic ? 100 : fixedNow();
    tv->tv_usec = 250;
}

// The source is installed only for the scope of the object. The destructor also runs when an
// ASSERT leaves the test early, so the fixed time does not leak into a later test of the same
// process.
struct FixedClock {
    FixedClock() { kyru_clock_set_source(fixedSource); }
    ~FixedClock() { kyru_clock_set_source(nullptr); }
};

std::string devicesLog() { return read_file(test_root() + "/sim/log/devices.log"); }

} // namespace

TEST(Clocks, ReadTheClockDevice)
{
    FixedClock fixed;
    timeval tv{};
    EXPECT_EQ(lib_getSystemClock(&tv), 100);
    EXPECT_EQ(tv.tv_sec, 100);
    EXPECT_EQ(tv.tv_usec, 250);
    EXPECT_EQ(lib_getCurrTimeAndDate(&tv), long(fixedNow()));
    EXPECT_EQ(tv.tv_usec, 250);
    // A null timeval is accepted by both calls: the seconds come back as the return value as well.
    EXPECT_EQ(lib_getSystemClock(nullptr), 100);
    EXPECT_EQ(lib_getCurrTimeAndDate(nullptr), long(fixedNow()));
}

TEST(Clocks, WithoutTheClockDeviceBothReadTheTimeOfDay)
{
    // With the device file gone, lib_getSystemClock gives the date instead of 100, and setting the
    // time fails because that needs the device.
    ASSERT_EQ(unlink(test_path("/proc/qlos_tod").c_str()), 0);
    FixedClock fixed;
    timeval system{}, day{};
    EXPECT_EQ(lib_getSystemClock(&system), long(fixedNow()));
    EXPECT_EQ(lib_getCurrTimeAndDate(&day), long(fixedNow()));
    EXPECT_EQ(system.tv_sec, fixedNow());
    EXPECT_EQ(day.tv_sec, fixedNow());
    time_t later = fixedNow() + 60;
    EXPECT_EQ(lib_setCurrentTime(&later), -1);
}

TEST(Clocks, RefusedReadGivesZero)
{
    // The line names one request number to refuse. The time-of-day read at the end of the test
    // uses another request and still succeeds.
    write_file(test_root() + "/sim/fail/qlos_tod", "ioctl 0x8001\n");
    FixedClock fixed;
    // Starting from 7 and 7 proves that the failed read writes zeros, and does not merely leave
    // the caller's values alone.
    timeval tv{7, 7};
    EXPECT_EQ(lib_getSystemClock(&tv), 0);
    EXPECT_EQ(tv.tv_sec, 0);
    EXPECT_EQ(tv.tv_usec, 0);
    EXPECT_EQ(lib_getCurrTimeAndDate(nullptr), long(fixedNow())) << "only the refused request fails";
}

TEST(Clocks, SettingTheTimeMovesTheTimeOfDay)
{
    // No fixed source is installed here. Ten days ahead is far enough that an unchanged clock
    // could not pass the comparison below.
    time_t wanted = time(nullptr) + 10 * 86400;
    EXPECT_EQ(lib_setCurrentTime(&wanted), 0);
    long now = lib_getCurrTimeAndDate(nullptr);
    EXPECT_GE(now, long(wanted));
    // The clock keeps running between the set and the read, so up to five seconds of drift are
    // allowed.
    EXPECT_LE(now, long(wanted) + 5);
    EXPECT_NE(devicesLog().find("qlos_tod set " + std::to_string(wanted)), std::string::npos);
}

TEST(Snapshot, WritesTwelveBytesOfTheLocalTime)
{
    FixedClock fixed;
    std::string file = test_path("/voice/validity_time");
    // The old content is longer than the twelve new bytes, so a write that did not truncate or
    // replace the file would leave a visible tail.
    write_file(file, "an older and much longer snapshot");
    LogCapture log;
    EXPECT_EQ(save_RTC_snapshot(), 0);
    // The order is month, day, hour, minute, year: 03 05 07 09 2024. The 30 seconds are dropped.
    // The hour matches only while the local zone equals UTC.
    EXPECT_EQ(read_file(file), "030507092024");
    EXPECT_TRUE(log.contains("Saving phone time into file: 030507092024"));
    EXPECT_TRUE(log.contains("Validity time file written successfully"));
    EXPECT_FALSE(file_exists(file + ".new"));
}

TEST(Snapshot, UserSetTimeSetsTheClockAndTheSnapshot)
{
    FixedClock fixed;
    time_t wanted = fixedNow() + 86400 + 3600; // 2024-03-06 08:09:30
    EXPECT_EQ(lib_userSetTimeAndDate(&wanted), 0);
    // The fixed source is still installed, yet the read must give the new time and not fixedNow().
    EXPECT_EQ(lib_getCurrTimeAndDate(nullptr), long(wanted));
    EXPECT_EQ(read_file(test_path("/voice/validity_time")), "030608092024");
}

TEST(Snapshot, WriteTimeFileRefusesAndReportsFailures)
{
    std::string file = test_path("/voice/t");
    // A null path, null data and a negative length are each refused before a file is created, as
    // the check after them shows.
    EXPECT_EQ(write_time_file(nullptr, "abc", 3), -1);
    EXPECT_EQ(write_time_file("/voice/t", nullptr, 3), -1);
    EXPECT_EQ(write_time_file("/voice/t", "abc", -1), -1);
    EXPECT_FALSE(file_exists(file));

    LogCapture log;
    EXPECT_EQ(write_time_file("/voice/missing-folder/t", "abc", 3), -1);
    EXPECT_TRUE(log.contains("Validity time file error during open"));

    // The length decides how much is written, not the end of the string: 4 of the 6 characters.
    EXPECT_EQ(write_time_file("/voice/t", "abcdef", 4), 0);
    EXPECT_EQ(read_file(file), "abcd");
}

TEST(Cookies, OnlyTheBootLoadersNamesAreWritten)
{
    struct Case {
        const char *name;
        int value;
        int result;
        const char *written;
    } cases[] = {
        {"bl_action", 2, 0, "bl_action 2"},
        {"qlos_retry_count", 3, 0, "qlos_retry_count 3"},
        {"bl_action", -1, 0, "bl_action -1"},
        {"bl_actionX", 2, -1, ""},
        {"bl_actio", 2, -1, ""},
        {"BL_ACTION", 2, -1, ""},
        {"", 2, -1, ""},
        {nullptr, 2, -1, ""},
    };
    std::string file = test_path("/proc/qlos_cookie");
    for (const Case &c : cases) {
        // The file is emptied before each row, so text from an accepted row cannot hide what a
        // refused one does.
        write_file(file, "");
        EXPECT_EQ(SetCookie(c.name, c.value), c.result) << (c.name ? c.name : "(null)");
        EXPECT_EQ(read_file(file), c.written) << (c.name ? c.name : "(null)");
    }
    ASSERT_EQ(unlink(file.c_str()), 0);
    EXPECT_EQ(SetCookie("bl_action", 2), -1);
    EXPECT_FALSE(file_exists(file)) << "the cookie file is the platform's, never created";
}

TEST(OsMode, RootDeviceThenSimulatedMode)
{
    // The null at the end of each list stands for no link at all and for OS_SIM not being set.
    const char *links[] = {"mtdblock/6", "mtdblock/4", "mtdblock/5", nullptr};
    const char *modes[] = {"QLOS", "QLOSR", "QLOSX", nullptr};
    // Rows: root link; columns: OS_SIM.
    const int expected[4][4] = {
        {0, 0, 0, 0},
        {1, 1, 1, 1},
        {2, 3, -1, -1},
        {-1, -1, -1, -1},
    };
    std::string rootLink = test_path("/dev/root");
    for (int l = 0; l < 4; l++) {
        // symlink() fails when the name exists, so the previous row's link has to go first. The
        // result is ignored because there may be none.
        unlink(rootLink.c_str());
        if (links[l]) {
            ASSERT_EQ(symlink(links[l], rootLink.c_str()), 0);
        }
        for (int m = 0; m < 4; m++) {
            if (modes[m])
                setenv("OS_SIM", modes[m], 1);
            else
                unsetenv("OS_SIM");
            EXPECT_EQ(GetCurrentOsMode(), expected[l][m])
                << (links[l] ? links[l] : "(no link)") << " / " << (modes[m] ? modes[m] : "(unset)");
        }
    }
    unsetenv("OS_SIM");
}

TEST(Flash, ProtectSwitchReachesTheDevice)
{
    // The second argument picks the request, 0x40084d05 for 1 and 0x40084d06 for 0, and the first
    // argument travels with it, as the log lines below show.
    EXPECT_EQ(ProtectMtd(7, 1), 0);
    EXPECT_EQ(read_file(kyru_standin_file("qlos_mtd", "protected")), "1\n");
    EXPECT_EQ(ProtectMtd(9, 0), 0);
    EXPECT_EQ(read_file(kyru_standin_file("qlos_mtd", "protected")), "0\n");
    std::string log = devicesLog();
    EXPECT_NE(log.find("qlos_mtd ioctl 0x40084d05 7"), std::string::npos);
    EXPECT_NE(log.find("qlos_mtd ioctl 0x40084d06 9"), std::string::npos);

    ASSERT_EQ(unlink(test_path("/proc/qlos_mtd").c_str()), 0);
    EXPECT_EQ(ProtectMtd(7, 1), -1);
}
