// The sandbox, path root, handle table and device seam that every other module stands on.
#include "kyru/model.h"
#include "platform/clock.h"
#include "platform/device.h"
#include "platform/watched_file.h"
#include "platform/field.h"
#include "platform/handle.h"
#include "platform/path.h"
#include "tests/support/test_support.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <functional>
#include <string>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/shm.h>
#include <unistd.h>

TEST(Sandbox, RootIsPrivateAndLaidOut)
{
    std::string root = test_root();
    ASSERT_FALSE(root.empty());
    EXPECT_NE(root, "/");
    EXPECT_EQ(kyru_path("/etc/missedcalls.log"), root + "/etc/missedcalls.log");
    EXPECT_EQ(kyru_path("relative/file"), "relative/file");
    EXPECT_TRUE(file_exists(root + "/var/tmp"));
    EXPECT_TRUE(file_exists(root + "/dev/fb0"));
    EXPECT_EQ(read_file(root + "/dev/fb0").size(), 77440u);
    char link[64] = {};
    ASSERT_GT(readlink((root + "/dev/root").c_str(), link, sizeof link - 1), 0);
    EXPECT_STREQ(link, "mtdblock/6");
}

TEST(Sandbox, FixedKeysArePrivateToTheCase)
{
    // Run side by side, every case may create key 1 exclusively: each has its own IPC namespace.
    int id = shmget(1, 4096, IPC_CREAT | IPC_EXCL | 0666);
    ASSERT_GE(id, 0);
    EXPECT_EQ(shmctl(id, IPC_RMID, nullptr), 0);
    EXPECT_EQ(getppid(), 1); // the sandbox's own init is our parent
}

TEST(Sandbox, InitRecordsTheSignalsItReceives)
{
    ASSERT_EQ(kill(1, SIGUSR1), 0);
    std::string log;
    for (int i = 0; i < 200 && log.empty(); i++) {
        usleep(10000);
        log = read_file(test_root() + "/sim/init-signals.log");
    }
    EXPECT_EQ(log, std::to_string(SIGUSR1) + " " + std::to_string(getpid()) + "\n");
}

namespace {

/* The times the sandbox's init (PID 1) has gone to sleep, over all its threads. */
long initSleeps()
{
    long total = 0;
    DIR *d = opendir("/proc/1/task");
    if (!d)
        return -1;
    while (dirent *e = readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        std::string status = read_file(std::string("/proc/1/task/") + e->d_name + "/status");
        size_t at = status.find("voluntary_ctxt_switches:");
        if (at != std::string::npos && (at == 0 || status[at - 1] == '\n'))
            total += atol(status.c_str() + at + strlen("voluntary_ctxt_switches:"));
    }
    closedir(d);
    return total;
}

} // namespace

// With nothing to do, the init sleeps until a signal or a request comes: it does not wake to look.
TEST(Sandbox, InitSleepsUntilSomethingComes)
{
    long before = initSleeps();
    ASSERT_GE(before, 0);
    usleep(500 * 1000);
    long after = initSleeps();
    // A look every few milliseconds would be dozens; a test's own start may still cost one or two.
    EXPECT_LE(after - before, 3);
}

TEST(HandleTable, RoundTripAndRefusals)
{
    int a = 1, b = 2;
    unsigned before = kyru_handle_live();
    uint32_t ha = kyru_handle_put(&a, 7);
    uint32_t hb = kyru_handle_put(&b, 7);
    ASSERT_NE(ha, 0u);
    ASSERT_NE(ha, hb);
    EXPECT_EQ(kyru_handle_live(), before + 2);
    EXPECT_EQ(kyru_handle_take(ha, 8), nullptr) << "wrong kind";
    EXPECT_EQ(kyru_handle_peek(ha, 7), &a);
    EXPECT_EQ(kyru_handle_take(ha, 7), &a);
    EXPECT_EQ(kyru_handle_take(ha, 7), nullptr) << "taken twice";
    uint32_t hc = kyru_handle_put(&a, 7); // reuses the slot with a new generation
    EXPECT_NE(hc, ha);
    EXPECT_EQ(kyru_handle_take(ha, 7), nullptr) << "stale generation";
    EXPECT_EQ(kyru_handle_take(0x12345678, 7), nullptr) << "forged word";
    EXPECT_EQ(kyru_handle_take(0, 7), nullptr);
    EXPECT_EQ(kyru_handle_put(nullptr, 7), 0u);
    kyru_handle_take(hb, 7);
    kyru_handle_take(hc, 7);
    EXPECT_EQ(kyru_handle_live(), before);
}

TEST(Fields, BoundedCopiesAlwaysTerminate)
{
    char field[4];
    kyru_field_put(field, sizeof field, "abcdef");
    EXPECT_EQ(std::string(field, 4), std::string("abc\0", 4));
    kyru_field_put(field, sizeof field, "abcd", false);
    EXPECT_EQ(std::string(field, 4), "abcd");
    char out[3];
    EXPECT_EQ(kyru_field_get(out, sizeof out, field, sizeof field), 2u);
    EXPECT_STREQ(out, "ab");
    unsigned char raw[6] = {0, 0x78, 0x56, 0x34, 0x12, 0};
    EXPECT_EQ(kyru_get_u32(raw + 1), 0x12345678u);
    kyru_put_u16(raw, 0xBEEF);
    EXPECT_EQ(raw[0], 0xEF);
    EXPECT_EQ(raw[1], 0xBE);
}

TEST(DeviceSeam, ClockDeviceReadsAndSetsTheTimeOfDay)
{
    int fd = kyru_dev_open("/proc/qlos_tod", O_RDONLY);
    ASSERT_GE(fd, 0);
    KyruTimeval32 tv{};
    ASSERT_EQ(kyru_dev_ioctl(fd, 0x8002, &tv), 0);
    EXPECT_NEAR(tv.sec, time(nullptr), 2);
    int32_t wanted = 1000000000;
    ASSERT_EQ(kyru_dev_ioctl(fd, 0x8003, &wanted), 0);
    ASSERT_EQ(kyru_dev_ioctl(fd, 0x8002, &tv), 0);
    EXPECT_NEAR(tv.sec, wanted, 2);
    KyruTimeval32 up1{}, up2{};
    kyru_dev_ioctl(fd, 0x8001, &up1);
    usleep(20000);
    kyru_dev_ioctl(fd, 0x8001, &up2);
    EXPECT_GE(int64_t(up2.sec) * 1000000 + up2.usec, int64_t(up1.sec) * 1000000 + up1.usec + 20000);
    EXPECT_EQ(kyru_dev_close(fd), 0);
}

TEST(DeviceSeam, MissingDeviceAndInjectedFailures)
{
    unlink(test_path("/proc/qlos_mtd").c_str());
    EXPECT_LT(kyru_dev_open("/proc/qlos_mtd", O_RDWR), 0);

    write_file(test_root() + "/sim/fail/qlos_tod", "ioctl 0x8002\nclose\n");
    int fd = kyru_dev_open("/proc/qlos_tod", O_RDONLY);
    ASSERT_GE(fd, 0);
    KyruTimeval32 tv{};
    EXPECT_EQ(kyru_dev_ioctl(fd, 0x8002, &tv), -1);
    EXPECT_EQ(kyru_dev_ioctl(fd, 0x8001, &tv), 0) << "only the named request fails";
    EXPECT_EQ(kyru_dev_close(fd), -1);
    EXPECT_NE(read_file(test_root() + "/sim/log/devices.log").find("failed (injected)"), std::string::npos);
}

// The failure rules are kept between calls; every change to them, made here or by another process,
// in place or by replacing the file or the whole folder, counts from the next call on.
TEST(DeviceSeam, ChangedFailRulesCountFromTheNextCall)
{
    std::string folder = test_root() + "/sim/fail", rules = folder + "/qlos_tod";
    unlink(rules.c_str());
    int fd = kyru_dev_open("/proc/qlos_tod", O_RDONLY);
    ASSERT_GE(fd, 0);
    KyruTimeval32 tv{};
    auto timeOfDayFails = [&] { return kyru_dev_ioctl(fd, 0x8002, &tv) == -1; };
    EXPECT_FALSE(timeOfDayFails());
    struct Step {
        const char *what;
        std::function<void()> change;
        bool fails;
    } steps[] = {
        {"written", [&] { write_file(rules, "ioctl 0x8002\n"); }, true},
        {"emptied in place", [&] { write_file(rules, ""); }, false},
        {"written by another process",
         [&] { EXPECT_EQ(run_in_child([&] { write_file(rules, "ioctl 0x8002\n"); return 0; }), 0); }, true},
        {"replaced by a rename",
         [&] {
             write_file(rules + ".new", "read\n");
             ASSERT_EQ(rename((rules + ".new").c_str(), rules.c_str()), 0);
         },
         false},
        {"rules for another request", [&] { write_file(rules, "ioctl 0x8001\n"); }, false},
        {"removed with its folder", [&] { std::filesystem::remove_all(folder); }, false},
        {"back in a new folder",
         [&] {
             std::filesystem::create_directories(folder);
             write_file(rules, "ioctl\n");
         },
         true},
        {"removed", [&] { unlink(rules.c_str()); }, false},
    };
    for (const Step &step : steps) {
        step.change();
        EXPECT_EQ(timeOfDayFails(), step.fails) << step.what;
        EXPECT_EQ(timeOfDayFails(), step.fails) << step.what << ", asked again";
    }
    kyru_dev_close(fd);
}

// A stand-in field read on every call follows its file, and a reader makes no folder.
TEST(DeviceSeam, StandinFieldsFollowTheirFile)
{
    std::string folder = test_root() + "/sim/dev/qlos_tod";
    std::filesystem::remove_all(folder);
    EXPECT_EQ(kyru_standin_get("qlos_tod", "offset", -7), -7);
    EXPECT_FALSE(file_exists(folder));
    kyru_standin_set("qlos_tod", "offset", 40);
    EXPECT_EQ(kyru_standin_get("qlos_tod", "offset", -7), 40);
    EXPECT_EQ(run_in_child([] {
                  kyru_standin_set("qlos_tod", "offset", 41);
                  return 0;
              }),
              0);
    EXPECT_EQ(kyru_standin_get("qlos_tod", "offset", -7), 41);
    unlink((folder + "/offset").c_str());
    EXPECT_EQ(kyru_standin_get("qlos_tod", "offset", -7), -7);
}

// One device call looks at the folders' changes once, at its first read: a change another process
// makes during the call counts from the next call, one this thread makes counts at once. Outside a
// call every read looks.
TEST(DeviceSeam, ADeviceCallTakesTheFoldersChangesOnce)
{
    auto setInChild = [](const char *field, long value) {
        EXPECT_EQ(run_in_child([=] {
                      kyru_standin_set("calltest", field, value);
                      return 0;
                  }),
                  0);
    };
    kyru_standin_set("calltest", "a", 1);
    kyru_standin_set("calltest", "b", 1);
    EXPECT_EQ(kyru_standin_get("calltest", "b", -1), 1);
    {
        KyruWatchedCall call;
        EXPECT_EQ(kyru_standin_get("calltest", "a", -1), 1);
        setInChild("b", 2);
        EXPECT_EQ(kyru_standin_get("calltest", "b", -1), 1) << "as if changed just after the call";
        {
            KyruWatchedCall inner;
            EXPECT_EQ(kyru_standin_get("calltest", "b", -1), 1) << "a nested call is part of it";
        }
        EXPECT_EQ(kyru_standin_get("calltest", "b", -1), 1);
        kyru_standin_set("calltest", "a", 3);
        EXPECT_EQ(kyru_standin_get("calltest", "a", -1), 3) << "this thread's own write";
        EXPECT_EQ(kyru_standin_get("calltest", "b", -1), 2) << "and what came before it";
    }
    setInChild("b", 4);
    {
        KyruWatchedCall call;
        EXPECT_EQ(kyru_standin_get("calltest", "b", -1), 4) << "the next call";
    }
    EXPECT_EQ(kyru_standin_get("calltest", "a", -1), 3);
    setInChild("a", 5);
    EXPECT_EQ(kyru_standin_get("calltest", "a", -1), 5) << "outside a call every read looks";
}

TEST(DeviceSeam, PowerChipStateLivesInFiles)
{
    kyru_standin_set(KYRU_POWER_CHIP_NAME, "status", 0x9);
    int fd = kyru_dev_open(KYRU_POWER_CHIP_DEVICE, O_RDWR);
    ASSERT_GE(fd, 0);
    int32_t w[4] = {};
    ASSERT_EQ(kyru_dev_ioctl(fd, 18, w), 0);
    EXPECT_EQ(w[0], 0x9);
    int32_t v[4] = {1, 0, 0, 0};
    ASSERT_EQ(kyru_dev_ioctl(fd, 24, v), 0);
    EXPECT_EQ(kyru_standin_get(KYRU_POWER_CHIP_NAME, "channel24", -1), 1);
    kyru_dev_close(fd);
}

/* A field reads its first word as a number (any base strtol takes), or the fallback; reading makes
 * no folder, setting makes what it needs and leaves no temporary file behind. */
TEST(DeviceSeam, StandinFieldsReadTheirFirstWordAndWriteWhole)
{
    const std::string folder = test_root() + "/sim/dev/fieldtest";
    EXPECT_EQ(kyru_standin_get("fieldtest", "level", -7), -7);
    EXPECT_NE(access(folder.c_str(), F_OK), 0) << "a reader makes no folder";
    kyru_standin_set("fieldtest", "level", 42);
    EXPECT_EQ(read_file(folder + "/level"), "42\n");
    EXPECT_NE(access((folder + "/level.new").c_str(), F_OK), 0);
    const struct {
        const char *text;
        long value;
    } cases[] = {{"  0x1F\n", 0x1F}, {"12 34\n", 12}, {"-5", -5}, {"abc\n", -1}, {"12abc\n", -1}, {"", -1},
                 {"\n\n", -1}};
    for (const auto &c : cases) {
        write_file(folder + "/level", c.text);
        EXPECT_EQ(kyru_standin_get("fieldtest", "level", -1), c.value) << '"' << c.text << '"';
    }
}
