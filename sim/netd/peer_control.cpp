// The shared plumbing of the network peers' programs: stop signals, log and control files.
#include "sim/netd/peer_control.h"

#include "platform/path.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <pthread.h>
#include <sys/stat.h>

// Lets a program collect its stop signals when it chooses instead of being killed by them, append
// to a log and follow a one-line control file. The signals must be blocked before other threads
// start, since threads inherit the mask; once blocked, they stay pending until sigtimedwait takes
// one.
void peer_blockStopSignals(sigset_t *stopSignals)
{
    sigemptyset(stopSignals);
    sigaddset(stopSignals, SIGTERM);
    sigaddset(stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, stopSignals, nullptr);
}

bool peer_stopAsked(const sigset_t *stopSignals, int ms)
{
    // 1500 ms becomes 1 s and 500000000 ns; 0 ms only polls.
    timespec wait{ms / 1000, long(ms % 1000) * 1000000L};
    int sig;
    while ((sig = sigtimedwait(stopSignals, nullptr, &wait)) < 0 && errno == EINTR) {
    }
    return sig > 0;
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
    // Rewriting the same line is no change; emptying the file is one if the last line had text.
    if (text != last) {
        last = text;
        *changed = true;
    }
    return last;
}
