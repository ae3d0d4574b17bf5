// The duplicate-address probe runs the platform's /sbin/arping, here the recording stub laid out
// as the sandbox lays it out for the handset: its arguments are one vector, never shell text, and
// what a caller hands in can neither become an option of the tool nor a command of its own.
#include "kyru/cfgfiles.h"
#include "sim/init/root_layout.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

struct DuplicateProbe : ::testing::Test {
    void SetUp() override
    {
        ASSERT_EQ(kyru_layout_tools(test_root(), KYRU_TOOL_STUB_PROGRAM), 0);
        mkdir(test_path("/sim/tools").c_str(), 0755);
    }
    static std::string runs() { return read_file(test_path("/sim/log/tools.log")); }
    static void answer(int status) { write_file(test_path("/sim/tools/arping.status"), std::to_string(status)); }
};

} // namespace

TEST_F(DuplicateProbe, ExitStatusOneMeansTheAddressIsInUse)
{
    const struct {
        int status;
        int duplicate;
    } rows[] = {{0, 0}, {1, 1}, {2, 0}};
    for (const auto &row : rows) {
        answer(row.status);
        EXPECT_EQ(isThisAddressDuplicate("tiwlan0", "10.0.0.7"), row.duplicate) << "exit status " << row.status;
    }
    const std::string run = "arping -D -q -c 4 -w 2 -I tiwlan0 10.0.0.7\n";
    EXPECT_EQ(runs(), run + run + run);
}

TEST_F(DuplicateProbe, CallerTextStaysOneArgumentOrIsRefused)
{
    answer(1);
    EXPECT_EQ(isThisAddressDuplicate("eth0;touch pwned", "10.0.0.7"), 1);
    EXPECT_EQ(runs(), "arping -D -q -c 4 -w 2 -I eth0;touch\\x20pwned 10.0.0.7\n");
    EXPECT_FALSE(file_exists(test_path("/pwned")));
    EXPECT_FALSE(file_exists("pwned"));
    // Refused before anything runs: an interface that reads as an option, an address that is not one.
    EXPECT_EQ(isThisAddressDuplicate("-f", "10.0.0.7"), 0);
    EXPECT_EQ(isThisAddressDuplicate("tiwlan0", "10.0.0.7; reboot"), 0);
    EXPECT_EQ(isThisAddressDuplicate("tiwlan0", "-b"), 0);
    EXPECT_EQ(isThisAddressDuplicate("tiwlan0", "0.0.0.0"), 0);
    EXPECT_EQ(runs(), "arping -D -q -c 4 -w 2 -I eth0;touch\\x20pwned 10.0.0.7\n");
}
