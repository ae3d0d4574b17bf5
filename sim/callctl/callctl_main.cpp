// kyru-callctl: the call-control stand-in as a process of the sandbox. It plays the script it is
// given, then the command lines written to the FIFO <root>/sim/callctl, and writes every request
// frame it reads to <root>/sim/log/callctl.log ("id count code argument text"), until SIGTERM or
// SIGINT; every message it posts to the gui goes to <root>/sim/log/callctl-posts.log ("CODE TEXT").
//   kyru-callctl [--script FILE]
#include "platform/path.h"
#include "sim/callctl/callctl_sim.h"
#include "sim/peer/peer_main.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

std::atomic<bool> stopping{false};

void writePosts(FILE *log, size_t &written)
{
    std::vector<std::string> posts = callctl_sim_posts();
    for (; written < posts.size(); written++)
        fprintf(log, "%s\n", posts[written].c_str());
    fflush(log);
}

void writeRequests(FILE *log, size_t &written)
{
    std::vector<CallctlRequest> requests = callctl_sim_requests();
    for (; written < requests.size(); written++) {
        const CallctlRequest &r = requests[written];
        fprintf(log, "0x%08x %d %d %d %s\n", unsigned(r.id), r.count, r.code, r.argument, r.text.c_str());
    }
    fflush(log);
}

constexpr char kCommandFifo[] = "/sim/callctl";
constexpr size_t kMaxPendingLine = 4096;

void runCommand(const std::string &line) { callctl_sim_run(line); }

} // namespace

int main(int argc, char **argv)
{
    std::string script;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--script") == 0 && i + 1 < argc) {
            std::ifstream in(argv[++i]);
            std::stringstream text;
            text << in.rdbuf();
            script = text.str();
            continue;
        }
        fprintf(stderr, "usage: kyru-callctl [--script FILE]\n");
        return 2;
    }
    sigset_t stopSignals = sim_block_stop_signals();
    if (callctl_sim_start() < 0) {
        perror("kyru-callctl: cannot read /var/tmp/skcpque");
        return 1;
    }
    FILE *log = fopen(kyru_path("/sim/log/callctl.log").c_str(), "a");
    FILE *posts = fopen(kyru_path("/sim/log/callctl-posts.log").c_str(), "a");
    std::thread recorder([log, posts] {
        size_t written = 0, posted = 0;
        while (!stopping.load()) {
            callctl_sim_wait_records(written + 1, posted + 1, -1); // woken by a record or by the stop
            if (log)
                writeRequests(log, written);
            if (posts)
                writePosts(posts, posted);
        }
        if (log)
            writeRequests(log, written);
        if (posts)
            writePosts(posts, posted);
    });
    std::thread commands([&script] {
        callctl_sim_run(script);
        sim_read_command_lines(kCommandFifo, stopping, kMaxPendingLine, runCommand);
    });
    int sig = 0;
    sigwait(&stopSignals, &sig);
    stopping.store(true);
    callctl_sim_wake_waiters();
    sim_wake_command_reader(kCommandFifo);
    commands.join();
    recorder.join();
    if (log)
        fclose(log);
    if (posts)
        fclose(posts);
    callctl_sim_stop();
    return 0;
}
