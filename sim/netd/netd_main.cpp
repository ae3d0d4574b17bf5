// kyru-netd: the network daemon's stand-in as a process of the sandbox. It owns the DHCP command
// queue and writes every command it takes to <root>/sim/log/netd.log ("command C pid P type T bytes
// N"), until SIGTERM or SIGINT. The daemon never answers a command; what a test scripts is whether
// it reads them: "pause" in <root>/sim/netd.ctl (or --paused) stops reading, so that senders find
// the queue full at last, "read" reads again.
//   kyru-netd [--paused]
#include "sim/netd/netd_sim.h"
#include "sim/netd/peer_control.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

/* The log writer sleeps until a command comes or the program stops. */
constexpr int kNoLimit = -1;

void writeCommands(FILE *log, size_t &written)
{
    std::vector<NetdCommand> commands = netd_sim_commands();
    for (; written < commands.size(); written++) {
        const NetdCommand &c = commands[written];
        fprintf(log, "command %d pid %d type %ld bytes %zu\n", int(c.command), int(c.pid), c.type, c.size);
    }
    fflush(log);
}

void applyControl()
{
    bool changed = false;
    std::string line = peer_readControl("netd", &changed);
    if (changed && (line == "pause" || line == "read"))
        netd_sim_pause(line == "pause");
}

} // namespace

int main(int argc, char **argv)
{
    bool paused = false;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--paused") == 0) {
            paused = true;
        } else {
            fprintf(stderr, "usage: kyru-netd [--paused]\n");
            return 2;
        }
    }
    sigset_t stopSignals;
    peer_blockStopSignals(&stopSignals);
    FILE *log = peer_openLog("netd");
    if (!log || netd_sim_start() < 0) {
        perror("kyru-netd: cannot open the command queue or its log");
        return 1;
    }
    if (paused)
        netd_sim_pause(true);
    PeerWait wait;
    if (!peer_openWait(&wait, &stopSignals)) {
        perror("kyru-netd: cannot wait for its stop signals");
        return 1;
    }
    size_t written = 0;
    std::atomic<bool> stopping{false};
    std::thread logWriter([&] {
        while (!stopping) {
            netd_sim_wait_commands(written + 1, kNoLimit);
            writeCommands(log, written);
        }
    });
    applyControl();
    while (!peer_waitStopOrControl(&wait))
        applyControl();
    stopping = true;
    netd_sim_end_waits();
    logWriter.join();
    writeCommands(log, written);
    netd_sim_stop();
    peer_closeWait(&wait);
    fclose(log);
    return 0;
}
