// kyru-btmgr: the Bluetooth manager stand-in as a process of the sandbox. It runs the command
// lines written to the FIFO <root>/sim/btmgr (sim/btmgr/btmgr_sim.h), writes every call it answers
// to <root>/sim/log/btmgr.log and its state, after every change, to <root>/sim/btmgr.state, until
// SIGTERM or SIGINT.
#include "platform/io.h"
#include "platform/path.h"
#include "sim/btmgr/btmgr_sim.h"
#include "sim/peer/peer_main.h"

#include <atomic>
#include <csignal>
#include <functional>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

std::atomic<bool> stopping{false};

void publish(FILE *log, size_t &written)
{
    std::vector<std::string> calls = btmgr_sim_calls();
    for (; written < calls.size(); written++)
        fprintf(log, "%s\n", calls[written].c_str());
    fflush(log);
    std::string state = "generation " + std::to_string(btmgr_sim_generation()) + "\n" + btmgr_sim_state();
    kyru_write_file_replace(kyru_path("/sim/btmgr.state").c_str(), state.data(), state.size(), 0644);
}

constexpr char kCommandFifo[] = "/sim/btmgr";
constexpr size_t kMaxPendingLine = 8192;

void runCommand(const std::string &line) { btmgr_sim_run(line); }

} // namespace

int main(int argc, char **)
{
    if (argc > 1) {
        fprintf(stderr, "usage: kyru-btmgr\n");
        return 2;
    }
    sigset_t stopSignals = sim_block_stop_signals();
    mkdir(kyru_path("/sim").c_str(), 0755);
    mkdir(kyru_path("/sim/log").c_str(), 0755);
    FILE *log = fopen(kyru_path("/sim/log/btmgr.log").c_str(), "a");
    std::thread commands(sim_read_command_lines, kCommandFifo, std::cref(stopping), kMaxPendingLine, runCommand);
    if (btmgr_sim_start() < 0) {
        perror("kyru-btmgr: cannot listen on /var/tmp/btmgr.sock");
        stopping = true;
        sim_wake_command_reader(kCommandFifo);
        commands.join();
        return 1;
    }
    // The state as it is at start, then again after every change: the publisher sleeps in between.
    std::thread publisher([log] {
        size_t written = 0;
        unsigned seen = btmgr_sim_generation();
        if (log)
            publish(log, written);
        while (!stopping.load()) {
            unsigned now = btmgr_sim_wait_change(seen);
            if (now != seen && log)
                publish(log, written);
            seen = now;
        }
        if (log)
            publish(log, written);
    });
    int sig = 0;
    sigwait(&stopSignals, &sig);
    stopping.store(true);
    sim_wake_command_reader(kCommandFifo);
    commands.join();
    btmgr_sim_end_waits();
    publisher.join();
    btmgr_sim_stop();
    if (log)
        fclose(log);
    return 0;
}
