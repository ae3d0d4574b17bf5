// The log client: the daemon's lines and the standard-error copy as syslog gave them, and a daemon
// that does not read never blocking the caller.
#include "platform/log.h"
#include "tests/support/test_support.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kGenerousWaitMs = 20000;

/* A datagram socket standing for the log daemon, bound inside the test's root. */
struct FakeDaemon {
    std::string path = test_root() + "/log-daemon.sock";
    int fd = -1;
    FakeDaemon()
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        unlink(path.c_str());
        fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
            close(fd);
            fd = -1;
        }
    }
    ~FakeDaemon()
    {
        kyru_log_close(kGenerousWaitMs);
        if (fd >= 0)
            close(fd);
        unlink(path.c_str());
    }
    /* The next datagram, or "" when none comes in a generous while. */
    std::string next()
    {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, kGenerousWaitMs) != 1)
            return "";
        char buf[2048];
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        return n > 0 ? std::string(buf, size_t(n)) : "";
    }
    /* Whether a datagram is there already. */
    bool pending()
    {
        pollfd p{fd, POLLIN, 0};
        return poll(&p, 1, 0) == 1;
    }
};

/* What the line after the header ("<PRI>Mmm dd hh:mm:ss ") says. */
std::string afterHeader(const std::string &datagram)
{
    size_t close = datagram.find('>');
    // the time stamp is three words: month, day, time
    size_t at = close;
    for (int word = 0; word < 3 && at != std::string::npos; word++) {
        at = datagram.find_first_not_of(' ', at + 1);
        at = at == std::string::npos ? at : datagram.find(' ', at);
    }
    return at == std::string::npos ? "" : datagram.substr(at + 1);
}

int priorityOf(const std::string &datagram) { return datagram.size() > 1 ? atoi(datagram.c_str() + 1) : -1; }

/* Standard error redirected to a file while it lives. */
struct StderrToFile {
    std::string path = test_root() + "/stderr-copy.txt";
    int saved = dup(STDERR_FILENO);
    StderrToFile()
    {
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        dup2(fd, STDERR_FILENO);
        close(fd);
    }
    std::string restore()
    {
        dup2(saved, STDERR_FILENO);
        close(saved);
        saved = -1;
        return read_file(path);
    }
    ~StderrToFile()
    {
        if (saved >= 0)
            restore();
    }
};

} // namespace

TEST(LogClient, LinesReachTheDaemonWithTagAndPriority)
{
    FakeDaemon daemon;
    ASSERT_GE(daemon.fd, 0);
    kyru_log_open_at(daemon.path.c_str(), "GUI", 0, 0);
    kyru_syslog(LOG_ERR, "key %d down\n", 7);
    kyru_syslog(LOG_INFO | LOG_LOCAL2, "no newline");
    std::string first = daemon.next(), second = daemon.next();
    EXPECT_EQ(priorityOf(first), LOG_USER | LOG_ERR) << first;
    EXPECT_EQ(afterHeader(first), "GUI: key 7 down\n") << first;
    EXPECT_EQ(priorityOf(second), LOG_LOCAL2 | LOG_INFO) << second;
    EXPECT_EQ(afterHeader(second), "GUI: no newline") << second;
}

TEST(LogClient, MaskedLinesGoNowhere)
{
    FakeDaemon daemon;
    kyru_log_open_at(daemon.path.c_str(), "GUI", LOG_PERROR, 0);
    int before = setlogmask(LOG_UPTO(LOG_WARNING));
    StderrToFile err;
    kyru_syslog(LOG_DEBUG, "hidden");
    kyru_syslog(LOG_WARNING, "shown");
    std::string copy = err.restore();
    setlogmask(before);
    EXPECT_EQ(copy, "GUI: shown\n");
    EXPECT_EQ(afterHeader(daemon.next()), "GUI: shown");
    EXPECT_FALSE(daemon.pending());
}

// The same text syslog's LOG_PERROR wrote: the tag, the line, one newline whether or not the line
// had its own; written once per line.
TEST(LogClient, StandardErrorCopyIsTheTaggedLine)
{
    FakeDaemon daemon;
    kyru_log_open_at(daemon.path.c_str(), "GUI", LOG_PERROR | LOG_PID, 0);
    StderrToFile err;
    kyru_syslog(LOG_ERR, "with newline\n");
    kyru_syslog(LOG_ERR, "without");
    kyru_syslog(LOG_ERR, "%s", "");
    std::string copy = err.restore();
    std::string tag = "GUI[" + std::to_string(getpid()) + "]: ";
    EXPECT_EQ(copy, tag + "with newline\n" + tag + "without\n" + tag + "\n");
    EXPECT_EQ(afterHeader(daemon.next()), tag + "with newline\n");
}

// A daemon that reads nothing for a while: the caller goes on at once, and once the daemon reads,
// every line comes, in order.
TEST(LogClient, ABurstBeyondTheDaemonsQueueIsKeptInOrder)
{
    FakeDaemon daemon;
    kyru_log_open_at(daemon.path.c_str(), "GUI", 0, 0);
    constexpr int kLines = KYRU_LOG_QUEUE_LINES / 2;
    for (int i = 0; i < kLines; i++)
        kyru_syslog(LOG_ERR, "line %d", i);
    for (int i = 0; i < kLines; i++)
        ASSERT_EQ(afterHeader(daemon.next()), "GUI: line " + std::to_string(i));
    EXPECT_EQ(kyru_log_dropped(), 0u);
}

// Beyond what the queue holds, lines are dropped, counted, and said to be dropped in their place.
TEST(LogClient, AnOverflowIsCountedAndReported)
{
    FakeDaemon daemon;
    kyru_log_open_at(daemon.path.c_str(), "GUI", 0, 0);
    constexpr int kLines = KYRU_LOG_QUEUE_LINES * 3;
    for (int i = 0; i < kLines; i++)
        kyru_syslog(LOG_ERR, "line %d", i);
    unsigned long dropped = kyru_log_dropped();
    ASSERT_GT(dropped, 0u);
    int kept = 0;
    for (;;) {
        std::string line = afterHeader(daemon.next());
        ASSERT_FALSE(line.empty()) << "lines stopped after " << kept;
        if (line.find("log lines dropped") != std::string::npos) {
            EXPECT_EQ(line, "GUI: " + std::to_string(dropped) + " log lines dropped: the log daemon did not keep up");
            break;
        }
        ASSERT_EQ(line, "GUI: line " + std::to_string(kept));
        kept++;
    }
    EXPECT_EQ(static_cast<unsigned long>(kLines - kept), dropped);
    kyru_syslog(LOG_ERR, "after the burst");
    EXPECT_EQ(afterHeader(daemon.next()), "GUI: after the burst");
}

TEST(LogClient, ACaptureStillTakesEveryLine)
{
    FakeDaemon daemon;
    kyru_log_open_at(daemon.path.c_str(), "GUI", 0, 0);
    {
        LogCapture capture;
        kyru_syslog(LOG_ERR, "captured");
        EXPECT_TRUE(capture.contains("captured"));
    }
    EXPECT_FALSE(daemon.pending());
}
