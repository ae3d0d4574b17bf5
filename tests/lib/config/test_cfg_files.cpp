// Configuration files: the DHCP client records and the syslog file (whole after a writer is
// killed anywhere), the load history, the boot loader name and the bounded formatter.
#include "kyru/cfgfiles.h"
#include "platform/path.h"
#include "tests/support/test_support.h"

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Checks the library's file readers and writers on files placed under the test root, while the
// library's messages still name the plain paths such as /etc/dhcpc/tiwlan0.cfg. Records are filled
// with a single byte value, so a mixture of two writes or a partly filled buffer is visible at
// once. The kill tests share one helper that forks an endless writer and inspects what it leaves
// behind. The address probe is replaced by a script that records its arguments and returns a
// chosen status.
NetworkSettings filledSettings(uint8_t fill)
{
    NetworkSettings s;
    memset(&s, fill, sizeof s);
    return s;
}

// True for a length of 0, so callers that check file content must compare the size first.
bool allBytes(const void *p, size_t n, uint8_t value)
{
    const uint8_t *b = static_cast<const uint8_t *>(p);
    for (size_t i = 0; i < n; i++)
        if (b[i] != value)
            return false;
    return true;
}

// Kills a process that rewrites the file in a loop at random moments; after each kill the file
// must hold one of the two records whole.
void expectWholeAfterKills(const std::string &file, size_t size, const std::function<void(uint8_t)> &write)
{
    // Written before any fork, so a child killed ahead of its first write still leaves a complete
    // record behind.
    write(0x11);
    // The fixed seed gives the same series of delays in every run.
    std::mt19937 random(12345);
    int sawNew = 0;
    for (int round = 0; round < 40; round++) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Starts with 0x22, the value the parent did not write, then alternates. The loop has
            // no exit, so the child never returns into the test framework; only the kill ends it.
            for (uint8_t fill = 0x22;; fill = fill == 0x22 ? 0x11 : 0x22)
                write(fill);
        }
        // Waits between 500 and 6499 microseconds, so the kills land at different points of the
        // write.
        usleep(500 + random() % 6000);
        kill(child, SIGKILL);
        int status;
        // Reaps the child and makes sure it is gone before the file is read, so no write can still
        // be under way.
        waitpid(child, &status, 0);
        std::string content = read_file(file);
        ASSERT_EQ(content.size(), size) << "round " << round;
        ASSERT_TRUE(allBytes(content.data(), size, uint8_t(content[0])) &&
                    (uint8_t(content[0]) == 0x11 || uint8_t(content[0]) == 0x22))
            << "torn file in round " << round;
        // Only 0x22 proves that a child completed a write, as 0x11 may be left from the parent's
        // first one.
        sawNew += uint8_t(content[0]) == 0x22;
    }
    EXPECT_GT(sawNew, 0) << "the writer never got a record written: the kills proved nothing";
}

} // namespace

TEST(CfgFiles, NetworkRecordReadsOnlyWhenComplete)
{
    NetworkSettings s = filledSettings(0x99);
    LogCapture log;
    EXPECT_EQ(readNetworkConfig(&s, "tiwlan0"), -1);
    EXPECT_TRUE(allBytes(&s, sizeof s, 0)) << "missing file reads as zeros";
    EXPECT_TRUE(log.contains("/etc/dhcpc/tiwlan0.cfg doesn't exist"));

    // 300 bytes is short of the 364 a full record takes; the reader must clear the buffer rather
    // than hand over a partial record.
    write_file(test_path("/etc/dhcpc/tiwlan0.cfg"), std::string(300, 'x'));
    s = filledSettings(0x99);
    EXPECT_EQ(readNetworkConfig(&s, "tiwlan0"), -1);
    EXPECT_TRUE(allBytes(&s, sizeof s, 0));
    EXPECT_TRUE(log.contains("/etc/dhcpc/tiwlan0.cfg has incomplete data"));

    NetworkSettings written = filledSettings(0x42);
    ASSERT_EQ(writeNetworkConfig(&written, "tiwlan0"), 0);
    EXPECT_EQ(readNetworkConfig(&s, "tiwlan0"), 0);
    EXPECT_EQ(memcmp(&s, &written, sizeof s), 0);
    struct stat st;
    ASSERT_EQ(stat(test_path("/etc/dhcpc/tiwlan0.cfg").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_EQ(st.st_size, 364);
}

TEST(CfgFiles, InterfaceNamesCannotLeaveTheDhcpFolder)
{
    NetworkSettings s = filledSettings(1);
    // Appended to /etc/dhcpc/, the first name with its .cfg ending would resolve to
    // /etc/passwd.cfg, the file looked for below. Empty and null names are refused as well.
    for (const char *name : {"../../etc/passwd", "a/b", "..", "", static_cast<const char *>(nullptr)}) {
        EXPECT_EQ(writeNetworkConfig(&s, name), -1);
        EXPECT_EQ(readNetworkConfig(&s, name), -1);
    }
    EXPECT_FALSE(file_exists(test_path("/etc/passwd.cfg")));
}

TEST(CfgFiles, SyslogFileIsReadWhole)
{
    SyslogSettings s;
    EXPECT_EQ(readSyslogConfig(&s), -1);
    // A file shorter than the record fails with the same -1 as a missing one.
    write_file(test_path("/etc/syslogflash.cfg"), std::string(100, 'x'));
    EXPECT_EQ(readSyslogConfig(&s), -1);
}

TEST(CfgFiles, NetworkRecordIsWholeAfterTheWriterIsKilled)
{
    expectWholeAfterKills(test_path("/etc/dhcpc/tiwlan0.cfg"), sizeof(NetworkSettings), [](uint8_t fill) {
        NetworkSettings s = filledSettings(fill);
        writeNetworkConfig(&s, "tiwlan0");
    });
}

TEST(CfgFiles, SyslogFileIsWholeAfterTheWriterIsKilled)
{
    expectWholeAfterKills(test_path("/etc/syslogflash.cfg"), sizeof(SyslogSettings), [](uint8_t fill) {
        SyslogSettings s;
        memset(&s, fill, sizeof s);
        writeSyslogConfigToFlash(&s);
    });
}

// The name is the text between the brackets, with leading spaces dropped. With allLines set, the
// following lines are added up to the first blank one, carriage returns removed and no newline at
// the end. Other text before the bracket is skipped, but a blank first line ends the search with
// an empty result.
TEST(CfgFiles, LoadHistoryNamesTheRunningLoad)
{
    struct {
        const char *history;
        int allLines;
        // Size includes the terminator: 5 leaves room for the four characters of LONG.
        int size;
        const char *expected;
    } cases[] = {
        {"  [KY1-2-3]\r\nA\nB\n", 0, 64, "KY1-2-3"},
        {"  [KY1-2-3]\r\nA\r\nB\n", 1, 64, "KY1-2-3\nA\nB"},
        {"noise\n[N]\nafter\n\nignored\n", 1, 64, "N\nafter"},
        {"\n[N]\n", 0, 64, ""},
        {"   \n[N]\n", 0, 64, ""},
        {"[LONGNAME]\n", 0, 5, "LONG"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.history);
        write_file(test_path("/etc/loads.hist"), c.history);
        char out[64];
        memset(out, 0x7F, sizeof out);
        EXPECT_EQ(getCurrentLoadInfo(out, c.size, c.allLines), int(strlen(c.expected)));
        EXPECT_STREQ(out, c.expected);
    }
    unlink(test_path("/etc/loads.hist").c_str());
    char out[8];
    // With no history file the text is "unk", which just fits 4 bytes with its terminator. This
    // has to run before the /sysroot copy is created.
    EXPECT_EQ(getCurrentLoadInfo(out, 4, 0), 3);
    EXPECT_STREQ(out, "unk");
    EXPECT_EQ(getCurrentLoadInfo(out, 0, 0), -1);
    EXPECT_EQ(getCurrentLoadInfo(nullptr, 8, 0), -1);
    // The copy under /sysroot stands in for a missing one.
    mkdir(test_path("/sysroot").c_str(), 0755);
    mkdir(test_path("/sysroot/etc").c_str(), 0755);
    write_file(test_path("/sysroot/etc/loads.hist"), "[SYS]\n");
    EXPECT_EQ(getCurrentLoadInfo(out, sizeof out, 0), 3);
    EXPECT_STREQ(out, "SYS");
}

TEST(CfgFiles, BootLoaderNameComesFromFlash)
{
    char out[40];
    EXPECT_EQ(getBootLoaderInfo(out, sizeof out), -1);
    // The result is -1, yet the buffer still receives a default name, so a caller can print it
    // either way.
    EXPECT_STREQ(out, "BL-R5K0-00060501.SBN");
    mkdir(test_path("/dev/mtdblock").c_str(), 0755);
    std::string flash(1024, '\0');
    // The name occupies the last 32 bytes of the 1024, from 992. With 12 letters and 20 Zs there
    // is no terminator, so the result keeps 31 characters: 12 and 19 Zs.
    memcpy(&flash[992], "BL-TEST-0001", 12);
    memset(&flash[1004], 'Z', 20); // runs to the end of the 32 bytes: cut at 31
    write_file(test_path("/dev/mtdblock/0"), flash);
    EXPECT_EQ(getBootLoaderInfo(out, sizeof out), 0);
    EXPECT_EQ(std::string(out), "BL-TEST-0001" + std::string(19, 'Z'));
    // Without the leading BL the bytes are not accepted as a name, and the default comes back.
    memcpy(&flash[992], "XX", 2);
    write_file(test_path("/dev/mtdblock/0"), flash);
    EXPECT_EQ(getBootLoaderInfo(out, sizeof out), -1);
    EXPECT_STREQ(out, "BL-R5K0-00060501.SBN");
}

TEST(CfgFiles, BoundedFormatterReturnsWhatItWrote)
{
    char out[8];
    EXPECT_EQ(my_snprintf(out, sizeof out, "%s", "abc"), 3);
    // The full text has 15 characters, which standard snprintf would return; this one returns the
    // 7 that fit beside the terminator.
    EXPECT_EQ(my_snprintf(out, sizeof out, "%d-%s", 12345, "long text"), 7);
    EXPECT_STREQ(out, "12345-l");
}

namespace {

// A recording stand-in for the duplicate-address probe: it writes its arguments one a line and
// exits with the status the test leaves in <root>/sim/arping.status.
void installProbeStub()
{
    std::string log = test_path("/sim/log/arping.args"), status = test_path("/sim/arping.status");
    write_file(test_path("/sbin/arping"), "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > '" + log + "'\nexit $(cat '" +
                                              status + "')\n");
    chmod(test_path("/sbin/arping").c_str(), 0755);
}

} // namespace

TEST(CfgFiles, DuplicateAddressProbeRunsWithoutAShell)
{
    installProbeStub();
    LogCapture log;
    // Only exit status 1 counts as a duplicate; 0 and 2 both give 0.
    for (const char *status : {"1", "0", "2"}) {
        write_file(test_path("/sim/arping.status"), status);
        EXPECT_EQ(isThisAddressDuplicate("tiwlan0", "10.0.0.7"), strcmp(status, "1") == 0 ? 1 : 0) << status;
    }
    // The stub overwrites its log on each run, so this is the last call. One argument per line
    // shows that they arrived separately, starting with the program's own path.
    EXPECT_EQ(read_file(test_path("/sim/log/arping.args")),
              test_path("/sbin/arping") + "\n-D\n-q\n-c\n4\n-w\n2\n-I\ntiwlan0\n10.0.0.7\n");
    EXPECT_TRUE(log.contains("duplicate ip ? yes"));

    // Text that is not an interface and an address never reaches the probe.
    unlink(test_path("/sim/log/arping.args").c_str());
    // With status 1 a probe that did run would yield 1, so each 0 below, along with the absent
    // log, shows it was not started.
    write_file(test_path("/sim/arping.status"), "1");
    EXPECT_EQ(isThisAddressDuplicate("-f", "10.0.0.7"), 0);
    EXPECT_EQ(isThisAddressDuplicate("tiwlan0", "10.0.0.7; reboot"), 0);
    EXPECT_EQ(isThisAddressDuplicate("tiwlan0", "--help"), 0);
    EXPECT_EQ(isThisAddressDuplicate("tiwlan0", "0.0.0.0"), 0);
    EXPECT_EQ(isThisAddressDuplicate("tiwlan0", nullptr), 0);
    EXPECT_FALSE(file_exists(test_path("/sim/log/arping.args")));

    // A probe that cannot be started is logged and counts as no duplicate.
    unlink(test_path("/sbin/arping").c_str());
    log.clear();
    EXPECT_EQ(isThisAddressDuplicate("tiwlan0", "10.0.0.7"), 0);
    EXPECT_TRUE(log.contains("isThisAddressDuplicate(): "));
}
