// The command FIFO and the stop signals of the stand-in peers' programs (sim/peer/peer_main.h).
#include "sim/peer/peer_main.h"

#include "platform/io.h"
#include "platform/path.h"

#include <cerrno>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr short kPollIn = 0x001; /* POLLIN */
constexpr size_t kReadBytes = 512;

} // namespace

sigset_t sim_block_stop_signals()
{
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    return stopSignals;
}

void sim_read_command_lines(const char *fifoPath, const std::atomic<bool> &stopping, size_t maxPending,
                            void (*runLine)(const std::string &line))
{
    std::string path = kyru_path(fifoPath);
    unlink(path.c_str());
    if (mkfifo(path.c_str(), 0622) != 0 && errno != EEXIST)
        return;
    // Read-write, so that writers coming and going never give it an end of file.
    KyruFd fd(open(path.c_str(), O_RDWR | O_CLOEXEC));
    if (!fd.ok())
        return;
    std::string pending;
    char buf[kReadBytes];
    while (!stopping.load()) {
        // Waits for as long as it takes: the stop writes an empty line here to wake it.
        if (kyru_poll_one(fd.fd, kPollIn, -1) <= 0 || stopping.load())
            continue;
        ssize_t n = kyru_read_retry(fd.fd, buf, sizeof buf);
        if (n <= 0)
            return;
        pending.append(buf, size_t(n));
        size_t eol;
        while ((eol = pending.find('\n')) != std::string::npos) {
            runLine(pending.substr(0, eol));
            pending.erase(0, eol + 1);
        }
        if (pending.size() > maxPending)
            pending.clear();
    }
}

void sim_wake_command_reader(const char *fifoPath)
{
    KyruFd fd(open(kyru_path(fifoPath).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.ok() && kyru_write_retry(fd.fd, "\n", 1) != 1) {
        // a reader that is not there needs no waking
    }
}
