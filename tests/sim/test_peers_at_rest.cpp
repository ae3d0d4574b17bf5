// The stand-in peers' programs at rest, as `handset start` runs them: with nothing to do each one
// sleeps until something comes for it (no thread wakes to look at a clock, a flag or a file), and
// after a long rest it still takes what comes and acts on it.
#include "gui/netclients/netclients.h"
#include "kyru/evmgr.h"
#include "tests/support/test_peer.h"
#include "tests/support/test_support.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

/* Long enough that a look once a second shows as four or five sleeps or more. */
constexpr int kRestMs = 5000;
/* What a peer at rest may still show: a step of what came before it, late under load. */
constexpr long kMostSleepsAtRest = 2;
/* A generous bound for what must come "at once". */
constexpr int kPromptlyMs = 10000;

using Peer = TestPeer;

bool waitFor(const std::function<bool()> &done, int ms = kPromptlyMs)
{
    for (int waited = 0; waited < ms; waited += 10) {
        if (done())
            return true;
        usleep(10000);
    }
    return done();
}

bool fileShows(const char *handsetPath, const std::string &text)
{
    return waitFor([&] {
        std::string path = test_path(handsetPath);
        return file_exists(path) && read_file(path).find(text) != std::string::npos;
    });
}

/* How often the peer went to sleep over a rest with nothing coming for it, once the last steps of
 * what came before (its start, a reply) are over: its threads have not gone to sleep for a while. */
long sleepsOverARest(pid_t pid)
{
    constexpr int kSettledMs = 500, kMostSettleRounds = 10;
    for (int round = 0; round < kMostSettleRounds; round++) {
        long before = test_sleeps_of(pid);
        usleep(kSettledMs * 1000);
        if (test_sleeps_of(pid) == before)
            break;
    }
    long before = test_sleeps_of(pid);
    usleep(kRestMs * 1000);
    return test_sleeps_of(pid) - before;
}

bool writeLine(const char *fifoHandsetPath, const std::string &line)
{
    int fd = open(test_path(fifoHandsetPath).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = write(fd, line.data(), line.size()) == ssize_t(line.size());
    close(fd);
    return ok;
}

/* ---- A subscriber of the event manager, as the gui is one. */

struct Subscriber {
    int fd = -1;
    Subscriber()
    {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::string path = test_path(EVMGR_SOCKET_PATH);
        if (path.size() >= sizeof addr.sun_path)
            return;
        memcpy(addr.sun_path, path.c_str(), path.size() + 1);
        fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        timeval limit{kPromptlyMs / 1000, 0};
        if (fd < 0 || setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) != 0 ||
            connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
            close(fd);
            fd = -1;
        }
    }
    ~Subscriber()
    {
        if (fd >= 0)
            close(fd);
    }
    bool registers() { return fd >= 0 && send(fd, EVMGR_REG_TEXT, strlen(EVMGR_REG_TEXT), MSG_NOSIGNAL) > 0; }
    bool readAll(void *to, size_t n)
    {
        auto *p = static_cast<uint8_t *>(to);
        while (n > 0) {
            ssize_t got = recv(fd, p, n, 0);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return false;
            p += got;
            n -= size_t(got);
        }
        return true;
    }
    /* The next frame's id and words; false when none comes within the bound or the link closed. */
    bool nextFrame(int32_t *id, std::vector<int32_t> *words)
    {
        int32_t head[2];
        if (!readAll(head, sizeof head) || head[1] < 0 || head[1] > 1024)
            return false;
        *id = head[0];
        words->assign(size_t(head[1]), 0);
        return words->empty() || readAll(words->data(), words->size() * sizeof(int32_t));
    }
    /* The manager closed the link (an end of file, not a time-out). */
    bool closedByPeer()
    {
        char b;
        ssize_t got;
        while ((got = recv(fd, &b, 1, 0)) < 0 && errno == EINTR) {
        }
        return got == 0;
    }
};

} // namespace

#ifdef KYRU_BTMGR_PROGRAM
TEST(PeersAtRest, TheBluetoothManagerPublishesItsStateOnlyWhenItChanges)
{
    Peer btmgr({KYRU_BTMGR_PROGRAM});
    ASSERT_GT(btmgr.pid, 0);
    ASSERT_TRUE(fileShows("/sim/btmgr.state", "running 0")) << "its state at start";
    ASSERT_TRUE(waitFor([] { return file_exists(test_path("/sim/btmgr")); })) << "its command FIFO";
    EXPECT_LE(sleepsOverARest(btmgr.pid), kMostSleepsAtRest) << "it wakes to look";

    ASSERT_TRUE(writeLine("/sim/btmgr", "device 16 0x200404 accept Rest Headset\n"));
    EXPECT_TRUE(fileShows("/sim/btmgr.state", "device 0x10 paired=0 present=1")) << "published after the rest";
    EXPECT_EQ(btmgr.stop(), 0);
    EXPECT_NE(read_file(test_path("/sim/btmgr.state")).find("name=Rest Headset"), std::string::npos);
}
#endif

TEST(PeersAtRest, TheEventManagerSleepsWithASubscriberAndServesItAfterTheRest)
{
    Peer evmgr({KYRU_EVMGR_PROGRAM});
    ASSERT_GT(evmgr.pid, 0);
    ASSERT_TRUE(waitFor([] { return file_exists(test_path("/sim/evmgr.ctl")); })) << "its control FIFO";
    Subscriber gui;
    ASSERT_GE(gui.fd, 0);
    ASSERT_TRUE(gui.registers());
    int32_t id = 0;
    std::vector<int32_t> words;
    ASSERT_TRUE(gui.nextFrame(&id, &words));
    EXPECT_EQ(id, EVMGR_REG_ACK_ID);
    EXPECT_LE(sleepsOverARest(evmgr.pid), kMostSleepsAtRest) << "it wakes to look";

    ASSERT_TRUE(writeLine("/sim/evmgr.ctl", "event ac 1\n"));
    ASSERT_TRUE(gui.nextFrame(&id, &words)) << "the event after the rest";
    EXPECT_EQ(id, EVMGR_CLASS_AC);
    EXPECT_EQ(words, std::vector<int32_t>{1});

    // Dropped by a command, the subscriber comes back, and the manager serves the new link as it
    // sleeps on the links it has now.
    ASSERT_TRUE(writeLine("/sim/evmgr.ctl", "drop\n"));
    EXPECT_TRUE(gui.closedByPeer());
    Subscriber again;
    ASSERT_GE(again.fd, 0);
    ASSERT_TRUE(again.registers());
    ASSERT_TRUE(again.nextFrame(&id, &words));
    EXPECT_EQ(id, EVMGR_REG_ACK_ID);
    EXPECT_LE(sleepsOverARest(evmgr.pid), kMostSleepsAtRest) << "it wakes to look after the drop";
    ASSERT_TRUE(writeLine("/sim/evmgr.ctl", "event ac 0\n"));
    ASSERT_TRUE(again.nextFrame(&id, &words));
    EXPECT_EQ(words, std::vector<int32_t>{0});
    EXPECT_EQ(evmgr.stop(), 0);
}

TEST(PeersAtRest, TheNetworkDaemonLogsACommandThatComesAfterTheRest)
{
    Peer netd({KYRU_NETD_PROGRAM});
    ASSERT_GT(netd.pid, 0);
    ASSERT_TRUE(fileShows("/sim/log/netd.log", "")) << "its log";
    ASSERT_TRUE(waitFor([] { return NETC_clearDhcpInfo() == 0; })) << "its queue";
    ASSERT_TRUE(fileShows("/sim/log/netd.log", "command 11 pid "));
    EXPECT_LE(sleepsOverARest(netd.pid), kMostSleepsAtRest) << "it wakes to look";

    EXPECT_EQ(acquierIp(), 0);
    EXPECT_TRUE(fileShows("/sim/log/netd.log", "command 14 pid 0 ")) << "logged after the rest";
    EXPECT_EQ(netd.stop(), 0);
}

TEST(PeersAtRest, TheTftpClientAnswersARequestThatComesAfterTheRest)
{
    Peer tftpc({KYRU_TFTPC_PROGRAM});
    ASSERT_GT(tftpc.pid, 0);
    ASSERT_TRUE(fileShows("/sim/log/tftpc.log", "")) << "its log";
    ASSERT_TRUE(waitFor([] { return file_exists(test_path("/var/tmp/tftpClientSock")); }));
    EXPECT_LE(sleepsOverARest(tftpc.pid), kMostSleepsAtRest) << "it wakes to look";

    int status = -1;
    EXPECT_EQ(NETC_getFileUsingTftp("rest.cfg", "/usr/tmp/rest.cfg", 1, 0, 0, &status), 0);
    EXPECT_EQ(status, 2) << "a file it does not have";
    EXPECT_TRUE(fileShows("/sim/log/tftpc.log", "kind 1 wait 1 remote rest.cfg local /usr/tmp/rest.cfg"))
        << "logged after the rest";
    EXPECT_EQ(tftpc.stop(), 0);
}
