// The configuration manager stand-in started as a process of the sandbox, as the handset runs it.
#include "kyru/cfgblock.h"
#include "kyru/cfgfiles.h"
#include "platform/path.h"
#include "tests/support/test_support.h"

#include <csignal>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

// Spawns the configuration manager as a child process, uses it through the library and ends it
// with SIGTERM. The library is called only once the manager's path exists, and cleanup() runs
// before the signal is sent. The log and the shared block are inspected after waitpid() has
// returned, when the manager has finished writing and had its chance to remove the block.
TEST(CfgMgrProcess, ServesTheBlockRecordsFramesAndCleansUp)
{
    const char *argv[] = {KYRU_CFGMGR_PROGRAM, "--reply", "9=failure", nullptr};
    pid_t manager;
    ASSERT_EQ(posix_spawn(&manager, KYRU_CFGMGR_PROGRAM, nullptr, nullptr, const_cast<char **>(argv), environ), 0);
    for (int i = 0; i < 500 && !file_exists(test_path("/var/cfgmgr.sd")); i++)
        usleep(10000);
    ASSERT_TRUE(file_exists(test_path("/var/cfgmgr.sd")));

    MiscSettings misc;
    ASSERT_EQ(getMiscSettings(&misc), 1);
    EXPECT_STREQ(misc.greeting, "Welcome");
    misc.languageChoice = 3;
    EXPECT_EQ(setMiscSettings(&misc), 1);
    EXPECT_EQ(importXMLPhoneConfig("/tmp/in.xml"), 0) << "scripted failure";
    cleanup();

    kill(manager, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(manager, &status, 0), manager);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::string log = read_file(test_path("/sim/log/cfgmgr.log"));
    std::string me = std::to_string(getpid());
    // The 16 bytes are the misc group's event number 5 as a little-endian 32-bit word, then twelve
    // zero bytes.
    EXPECT_NE(log.find(me + " 1 16 05000000000000000000000000000000\n"), std::string::npos) << log;
    EXPECT_NE(log.find(me + " 9 256 "), std::string::npos) << log;
    EXPECT_LT(shmget(kyru_ftok("/tmp", 'y'), 0, 0), 0) << "the block outlived its owner";
}
