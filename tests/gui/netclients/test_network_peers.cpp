// The network daemon's and the TFTP client's stand-ins as the programs `handset start` runs: the
// gui's clients reach them, each writes what it was asked to its log, and the line the handset tool
// leaves in its control file scripts it while it runs.
#include "gui/netclients/netclients.h"
#include "sim/tftpc/tftpc_sim.h"
#include "tests/support/test_peer.h"
#include "tests/support/test_support.h"

#include <csignal>
#include <gtest/gtest.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

using Peer = TestPeer;

/* Waits (a generous bound) until the handset file holds the text. */
bool fileShows(const char *handsetPath, const std::string &text)
{
    for (int i = 0; i < 1000; i++) {
        if (file_exists(test_path(handsetPath)) && read_file(test_path(handsetPath)).find(text) != std::string::npos)
            return true;
        usleep(10000);
    }
    return false;
}

void control(const char *name, const std::string &line)
{
    std::string path = test_path((std::string("/sim/") + name + ".ctl").c_str());
    write_file(path + ".new", line + "\n");
    rename((path + ".new").c_str(), path.c_str());
}

} // namespace

TEST(NetworkPeers, TheNetworkDaemonRecordsEachDhcpCommandAndReadsOnlyWhenToldTo)
{
    Peer netd({KYRU_NETD_PROGRAM});
    ASSERT_GT(netd.pid, 0);
    ASSERT_TRUE(fileShows("/sim/log/netd.log", "")) << "its log";
    for (int i = 0; i < 500 && NETC_clearDhcpInfo() != 0; i++) // the queue exists once it runs
        usleep(10000);
    ASSERT_TRUE(fileShows("/sim/log/netd.log", "command 11 pid " + std::to_string(getpid()) + " "));
    EXPECT_NE(read_file(test_path("/sim/log/netd.log")).find("bytes 508"), std::string::npos);

    control("netd", "pause");
    usleep(200 * 1000); // it polls its control file
    EXPECT_EQ(acquierIp(), 0);
    usleep(300 * 1000);
    EXPECT_EQ(read_file(test_path("/sim/log/netd.log")).find("command 14"), std::string::npos) << "left queued";
    control("netd", "read");
    EXPECT_TRUE(fileShows("/sim/log/netd.log", "command 14 pid 0 ")) << "taken once it reads again";
    EXPECT_EQ(netd.stop(), 0);
}

TEST(NetworkPeers, TheTftpClientAnswersAsItsOptionsAndThenItsControlFileSay)
{
    Peer tftpc({KYRU_TFTPC_PROGRAM, "--answer", "status", "3"});
    ASSERT_GT(tftpc.pid, 0);
    ASSERT_TRUE(fileShows("/sim/log/tftpc.log", ""));
    for (int i = 0; i < 500 && access(test_path("/var/tmp/tftpClientSock").c_str(), F_OK) != 0; i++)
        usleep(10000);
    write_file(test_path(TFTPC_SIM_FOLDER "/CTLHXD.tlv"), "trust list"); // its folder is there now
    int status = -1;
    EXPECT_EQ(NETC_getFileUsingTftp("CTLHXD.tlv", "/usr/tmp/CTLFile.tlv", 1, 0, 0, &status), 0);
    EXPECT_EQ(status, 3) << "the status of its options";
    EXPECT_FALSE(file_exists(test_path("/usr/tmp/CTLFile.tlv")));
    EXPECT_TRUE(fileShows("/sim/log/tftpc.log", "kind 1 wait 1 remote CTLHXD.tlv local /usr/tmp/CTLFile.tlv"));

    control("tftpc", "serve");
    status = -1;
    for (int i = 0; i < 100 && status != 0; i++) { // until it has read its control file
        usleep(20000);
        NETC_getFileUsingTftp("CTLHXD.tlv", "/usr/tmp/CTLFile.tlv", 1, 0, 0, &status);
    }
    EXPECT_EQ(status, 0);
    EXPECT_EQ(read_file(test_path("/usr/tmp/CTLFile.tlv")), "trust list");
    EXPECT_EQ(tftpc.stop(), 0);
    EXPECT_FALSE(file_exists(test_path("/var/tmp/tftpClientSock"))) << "its socket goes with it";
}

TEST(NetworkPeers, AnUnknownAnswerIsRefusedAtStart)
{
    Peer tftpc({KYRU_TFTPC_PROGRAM, "--answer", "sometimes"});
    ASSERT_GT(tftpc.pid, 0);
    int status = 0;
    while (waitpid(tftpc.pid, &status, 0) < 0 && errno == EINTR) {
    }
    tftpc.pid = -1;
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
}
