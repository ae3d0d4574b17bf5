// The shared plumbing of the network peers' programs: stop signals, log and control files.
#include "sim/netd/peer_control.h"

#include "platform/io.h"
#include "platform/path.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <poll.h>
#include <pthread.h>
#include <sys/inotify.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
/* Without a watch the control file is read this often. */
constexpr int kUnwatchedPollMs = 20;
}

void peer_blockStopSignals(sigset_t *stopSignals)
{
    sigemptyset(stopSignals);
    sigaddset(stopSignals, SIGTERM);
    sigaddset(stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, stopSignals, nullptr);
}

bool peer_openWait(PeerWait *wait, const sigset_t *stopSignals)
{
    wait->signalFd = signalfd(-1, stopSignals, SFD_CLOEXEC);
    if (wait->signalFd < 0)
        return false;
    mkdir(kyru_path("/sim").c_str(), 0755);
    wait->watchFd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    // The handset tool replaces a control file by a rename, or writes it in place.
    if (wait->watchFd >= 0 && inotify_add_watch(wait->watchFd, kyru_path("/sim").c_str(), IN_MOVED_TO | IN_CLOSE_WRITE) < 0) {
        kyru_close(wait->watchFd);
        wait->watchFd = -1;
    }
    return true;
}

bool peer_waitStopOrControl(PeerWait *wait)
{
    pollfd fds[2] = {{wait->signalFd, POLLIN, 0}, {wait->watchFd, POLLIN, 0}};
    int count = wait->watchFd >= 0 ? 2 : 1;
    int r;
    while ((r = poll(fds, nfds_t(count), wait->watchFd >= 0 ? -1 : kUnwatchedPollMs)) < 0 && errno == EINTR) {
    }
    if (r > 0 && (fds[0].revents & POLLIN))
        return true;
    if (count == 2 && (fds[1].revents & POLLIN)) {
        char events[4096];
        while (read(wait->watchFd, events, sizeof events) > 0) {
        }
    }
    return false;
}

void peer_closeWait(PeerWait *wait)
{
    if (wait->watchFd >= 0)
        kyru_close(wait->watchFd);
    if (wait->signalFd >= 0)
        kyru_close(wait->signalFd);
    wait->watchFd = wait->signalFd = -1;
}

FILE *peer_openLog(const char *name)
{
    mkdir(kyru_path("/sim").c_str(), 0755);
    mkdir(kyru_path("/sim/log").c_str(), 0755);
    return fopen(kyru_path((std::string("/sim/log/") + name + ".log").c_str()).c_str(), "ae");
}

std::string peer_readControl(const char *name, bool *changed)
{
    static std::string last;
    *changed = false;
    FILE *f = fopen(kyru_path((std::string("/sim/") + name + ".ctl").c_str()).c_str(), "re");
    if (!f)
        return last;
    char line[128] = "";
    if (!fgets(line, sizeof line, f))
        line[0] = '\0';
    fclose(f);
    std::string text = line;
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    if (text != last) {
        last = text;
        *changed = true;
    }
    return last;
}
