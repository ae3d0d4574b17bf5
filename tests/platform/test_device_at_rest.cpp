// The stand-ins' look-ups at rest: a device call whose files have not changed since the last one
// answers from what it made of them then, with no path built, no text copied and nothing parsed
// (counted here as heap allocations, which each of those makes), and still sees every change.
#include "platform/device.h"
#include "platform/standin.h"
#include "platform/watched_file.h"
#include "tests/support/test_support.h"

#include <atomic>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <new>
#include <unistd.h>

namespace {
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
} // namespace

// The replacements take from malloc and give back to free, so the pairs match whatever the
// compiler sees of one side alone.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void *operator new(std::size_t n)
{
    if (counting)
        allocations++;
    if (void *p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

/* The heap allocations the calls make. */
template <typename Calls> long allocationsOf(Calls &&calls)
{
    allocations = 0;
    counting = true;
    calls();
    counting = false;
    return allocations;
}

constexpr int kCallsAtRest = 50;

TEST(DeviceAtRest, FieldsAndFailRulesAnswerWithoutAllocatingUntilTheirFilesChange)
{
    kyru_standin_set("resttest", "level", 17);
    write_file(test_root() + "/sim/fail/resttest", "read\nioctl 0x8002\n");
    ASSERT_EQ(kyru_standin_get("resttest", "level", -1), 17);
    ASSERT_TRUE(kyru_standin_should_fail("resttest", "ioctl", 0x8002, true));
    auto lookUps = [] {
        EXPECT_EQ(kyru_standin_get("resttest", "level", -1), 17);
        EXPECT_EQ(kyru_standin_get("resttest", "missing", -3), -3);
        EXPECT_TRUE(kyru_standin_should_fail("resttest", "read", 0, false));
        EXPECT_TRUE(kyru_standin_should_fail("resttest", "ioctl", 0x8002, true));
        EXPECT_FALSE(kyru_standin_should_fail("resttest", "ioctl", 0x8001, true));
        EXPECT_FALSE(kyru_standin_should_fail("resttest", "write", 0, false));
        EXPECT_FALSE(kyru_standin_should_fail("norules", "read", 0, false));
    };
    // The first round takes the answers in (and placing a folder's watch counts as a change).
    lookUps();
    lookUps();
    EXPECT_EQ(allocationsOf([&] {
                  for (int i = 0; i < kCallsAtRest; i++)
                      lookUps();
              }),
              0)
        << "a call at rest builds, copies and parses nothing";
    // A change by another process is seen by the next call, and then kept again.
    ASSERT_EQ(run_in_child([] {
                  kyru_standin_set("resttest", "level", 18);
                  write_file(test_root() + "/sim/fail/resttest", "write\n");
                  return 0;
              }),
              0);
    EXPECT_EQ(kyru_standin_get("resttest", "level", -1), 18);
    EXPECT_FALSE(kyru_standin_should_fail("resttest", "read", 0, false));
    EXPECT_TRUE(kyru_standin_should_fail("resttest", "write", 0, false));
    EXPECT_EQ(allocationsOf([] {
                  for (int i = 0; i < kCallsAtRest; i++) {
                      kyru_standin_get("resttest", "level", -1);
                      kyru_standin_should_fail("resttest", "write", 0, false);
                  }
              }),
              0);
}

TEST(DeviceAtRest, AClockReadingAtRestAllocatesNothingAndFollowsItsOffset)
{
    kyru_standin_set("qlos_tod", "offset", 0);
    int fd = kyru_dev_open("/proc/qlos_tod", O_RDONLY);
    ASSERT_GE(fd, 0);
    KyruTimeval32 first{}, later{};
    ASSERT_EQ(kyru_dev_ioctl(fd, 0x8002, &first), 0);
    // The first call after a folder is first watched reads again: placing the watch is a change.
    ASSERT_EQ(kyru_dev_ioctl(fd, 0x8002, &later), 0);
    EXPECT_EQ(allocationsOf([&] {
                  for (int i = 0; i < kCallsAtRest; i++) {
                      KyruWatchedCall call; // as the GUI thread's tick
                      EXPECT_EQ(kyru_dev_ioctl(fd, 0x8002, &later), 0);
                  }
              }),
              0);
    ASSERT_EQ(run_in_child([] {
                  write_file(kyru_standin_file("qlos_tod", "offset"), "86400\n");
                  return 0;
              }),
              0);
    ASSERT_EQ(kyru_dev_ioctl(fd, 0x8002, &later), 0);
    EXPECT_GE(later.sec - first.sec, 86400) << "the offset another process wrote, at the next reading";
    kyru_standin_set("qlos_tod", "offset", 0);
    kyru_dev_close(fd);
}

} // namespace
