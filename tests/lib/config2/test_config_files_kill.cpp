// The files the configuration writes are never left half-written: not when the writer is killed
// while it holds the syslog settings' lock, and not when two processes write the same file.
#include "kyru/cfgblock.h"
#include "kyru/cfgfiles.h"
#include "sim/cfgmgr/cfgmgr_sim.h"
#include "tests/support/test_support.h"

#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <sys/sem.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Checks that readers find whole records while writers race or are killed. In one test two
// children keep rewriting a file, each with its own repeated byte, so a mixed record contains
// differing bytes. In the other a child alternates between two known syslog records until it is
// killed, and the file must equal one of them. Both tests also require that a child's record was
// seen, so a run in which the children wrote nothing fails.
bool uniform(const std::string &content, size_t size, uint8_t *fill)
{
    if (content.size() != size)
        return false;
    for (char c : content)
        if (c != content[0])
            return false;
    *fill = uint8_t(content[0]);
    return true;
}

} // namespace

TEST(ConfigFilesUnderStress, TwoWritersOfOneFileNeverTearIt)
{
    const std::string file = test_path("/etc/dhcpc/tiwlan0.cfg");
    NetworkSettings first;
    // A whole record of 0x11 is in place before the fork, so a read that comes before the first
    // child's write still finds a valid file.
    memset(&first, 0x11, sizeof first);
    ASSERT_EQ(writeNetworkConfig(&first, "tiwlan0"), 0);
    pid_t writers[2];
    for (int w = 0; w < 2; w++) {
        writers[w] = fork();
        ASSERT_GE(writers[w], 0);
        if (writers[w] == 0) {
            NetworkSettings s;
            memset(&s, w ? 0x33 : 0x22, sizeof s);
            // The child never leaves this loop, so it cannot return into the test framework;
            // SIGKILL ends it.
            for (;;)
                writeNetworkConfig(&s, "tiwlan0");
        }
    }
    bool seen[256] = {};
    int torn = 0;
    for (int i = 0; i < 200000 && torn == 0; i++) {
        uint8_t fill = 0;
        if (!uniform(read_file(file), sizeof(NetworkSettings), &fill))
            torn++;
        else
            seen[fill] = true;
    }
    for (pid_t w : writers) {
        kill(w, SIGKILL);
        waitpid(w, nullptr, 0);
    }
    EXPECT_EQ(torn, 0) << "a reader found a record mixed from two writers, or a short one";
    EXPECT_TRUE(seen[0x22] || seen[0x33]) << "the writers never got a record written: the test proved nothing";
}

TEST(ConfigFilesUnderStress, SyslogSetterKilledWhileItHoldsTheLockLeavesAWholeValidFile)
{
    ASSERT_EQ(cfgmgr_sim_start(), 0);
    // The two records start out equal and differ in traceLevel[3] and fileSize, so the comparisons
    // below can tell them apart.
    SyslogSettings records[2] = {cfgmgr_seed_syslog(), cfgmgr_seed_syslog()};
    records[0].traceLevel[3] = 2;
    records[1].traceLevel[3] = 6;
    records[1].fileSize = 150;
    ASSERT_EQ(setSyslogSettings(&records[0]), 1);
    std::mt19937 random(4321);
    int sawSecond = 0;
    for (int round = 0; round < 40; round++) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // k runs 1, 0, 1, 0. In the first round the block holds record 0, so starting with 1
            // makes the first call a real change.
            for (int k = 1;; k ^= 1)
                setSyslogSettings(&records[k]);
        }
        // The fixed generator seed repeats the same delays, from 300 to 5299 microseconds, so the
        // kills fall at varied points of the setter's work.
        usleep(300 + random() % 5000);
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        // The lock is given back by the kernel (SEM_UNDO) when its holder dies.
        ASSERT_EQ(semctl(cfgmgr_sim_sem_id(), CFG_SYSLOG, GETVAL), 1) << "round " << round;
        std::string content = read_file(test_path("/etc/syslogflash.cfg"));
        ASSERT_EQ(content.size(), sizeof(SyslogSettings)) << "round " << round;
        bool isFirst = memcmp(content.data(), &records[0], sizeof records[0]) == 0;
        bool isSecond = memcmp(content.data(), &records[1], sizeof records[1]) == 0;
        ASSERT_TRUE(isFirst || isSecond) << "torn syslog file in round " << round;
        sawSecond += isSecond;
        SyslogSettings read;
        ASSERT_EQ(readSyslogConfig(&read), 0) << "a whole file reads back valid and stays";
    }
    EXPECT_GT(sawSecond, 0) << "the setter never got a record written: the kills proved nothing";
    cleanup();
    cfgmgr_sim_stop();
}
