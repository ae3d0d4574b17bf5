// kyru-netd: the network daemon's stand-in as a process of the sandbox. It owns the DHCP command
// queue and writes every command it takes to <root>/sim/log/netd.log ("command C pid P type T bytes
// N"), until SIGTERM or SIGINT. The daemon never answers a command; what a test scripts is whether
// it reads them: "pause" in <root>/sim/netd.ctl (or --paused) stops reading, so that senders find
// the queue full at last, "read" reads again.
//   kyru-netd [--paused]
#include "sim/netd/netd_sim.h"
#include "sim/netd/peer_control.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int kPollMs = 20;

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
    size_t written = 0;
    while (!peer_stopAsked(&stopSignals, kPollMs)) {
        applyControl();
        writeCommands(log, written);
    }
    writeCommands(log, written);
    netd_sim_stop();
    fclose(log);
    return 0;
}
