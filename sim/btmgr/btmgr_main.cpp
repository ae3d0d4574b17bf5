// kyru-btmgr: the Bluetooth manager stand-in as a process of the sandbox. It runs the command
// lines written to the FIFO <root>/sim/btmgr (sim/btmgr/btmgr_sim.h), writes every call it answers
// to <root>/sim/log/btmgr.log and its state, after every change, to <root>/sim/btmgr.state, until
// SIGTERM or SIGINT.
#include "platform/io.h"
#include "platform/path.h"
#include "sim/btmgr/btmgr_sim.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <pthread.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

std::atomic<bool> stopping{false};
constexpr int kPublishMs = 50;

void publish(FILE *log, size_t &written)
{
    std::vector<std::string> calls = btmgr_sim_calls();
    for (; written < calls.size(); written++)
        fprintf(log, "%s\n", calls[written].c_str());
    fflush(log);
    std::string state = "generation " + std::to_string(btmgr_sim_generation()) + "\n" + btmgr_sim_state();
    kyru_write_file_replace(kyru_path("/sim/btmgr.state").c_str(), state.data(), state.size(), 0644);
}

void readCommands()
{
    std::string path = kyru_path("/sim/btmgr");
    unlink(path.c_str());
    if (mkfifo(path.c_str(), 0622) != 0 && errno != EEXIST)
        return;
    KyruFd fd(open(path.c_str(), O_RDWR | O_CLOEXEC));
    if (!fd.ok())
        return;
    std::string pending;
    char buf[512];
    while (!stopping.load()) {
        if (kyru_poll_one(fd.fd, 0x001 /* POLLIN */, -1) <= 0 || stopping.load())
            continue;
        ssize_t n = kyru_read_retry(fd.fd, buf, sizeof buf);
        if (n <= 0)
            return;
        pending.append(buf, size_t(n));
        size_t eol;
        while ((eol = pending.find('\n')) != std::string::npos) {
            btmgr_sim_run(pending.substr(0, eol));
            pending.erase(0, eol + 1);
        }
        if (pending.size() > 8192)
            pending.clear();
    }
}

void wakeCommandReader()
{
    KyruFd fd(open(kyru_path("/sim/btmgr").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.ok() && kyru_write_retry(fd.fd, "\n", 1) != 1) {
        // a reader that is not there needs no waking
    }
}

} // namespace

int main(int argc, char **)
{
    if (argc > 1) {
        fprintf(stderr, "usage: kyru-btmgr\n");
        return 2;
    }
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    mkdir(kyru_path("/sim").c_str(), 0755);
    mkdir(kyru_path("/sim/log").c_str(), 0755);
    FILE *log = fopen(kyru_path("/sim/log/btmgr.log").c_str(), "a");
    std::thread commands(readCommands);
    if (btmgr_sim_start() < 0) {
        perror("kyru-btmgr: cannot listen on /var/tmp/btmgr.sock");
        stopping = true;
        wakeCommandReader();
        commands.join();
        return 1;
    }
    std::thread publisher([log] {
        size_t written = 0;
        unsigned seen = ~0u;
        while (!stopping.load()) {
            unsigned now = btmgr_sim_generation();
            if (now != seen && log) {
                seen = now;
                publish(log, written);
            }
            kyru_real_sleep_usec(kPublishMs * 1000);
        }
        if (log)
            publish(log, written);
    });
    int sig = 0;
    sigwait(&stopSignals, &sig);
    stopping.store(true);
    wakeCommandReader();
    commands.join();
    publisher.join();
    btmgr_sim_stop();
    if (log)
        fclose(log);
    return 0;
}
