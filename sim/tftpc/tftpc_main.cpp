// kyru-tftpc: the TFTP client's stand-in as a process of the sandbox. It serves the files of
// <root>/sim/tftp, writes every request to <root>/sim/log/tftpc.log ("kind K wait W remote R local
// L"), and answers as it is told, until SIGTERM or SIGINT: by --answer at start, and by the line
// of <root>/sim/tftpc.ctl while it runs (the same words).
//   kyru-tftpc [--answer serve | status N | late MS | never | short BYTES]
#include "sim/netd/peer_control.h"
#include "sim/tftpc/tftpc_sim.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>

namespace {

/* The log writer sleeps until a request comes or the program stops. */
constexpr int kNoLimit = -1;

/* "serve", "status N", "late MS", "never" or "short BYTES": false for anything else. */
bool applyAnswer(const std::string &text)
{
    std::istringstream in(text);
    std::string word;
    long n = 0;
    in >> word;
    bool number = static_cast<bool>(in >> n) && n >= 0 && n <= 600000;
    if (word == "serve" && !number)
        tftpc_sim_set_answer(TFTPC_SERVE);
    else if (word == "never" && !number)
        tftpc_sim_set_answer(TFTPC_NEVER);
    else if (word == "status" && number)
        tftpc_sim_set_answer(TFTPC_STATUS, int(n));
    else if (word == "late" && number)
        tftpc_sim_set_answer(TFTPC_LATE, 0, int(n));
    else if (word == "short" && number)
        tftpc_sim_set_answer(TFTPC_SHORT, 0, 0, int(n));
    else
        return false;
    return true;
}

void writeRequests(FILE *log, size_t &written)
{
    std::vector<TftpcRequest> requests = tftpc_sim_requests();
    for (; written < requests.size(); written++) {
        const TftpcRequest &r = requests[written];
        fprintf(log, "kind %d wait %d remote %s local %s\n", int(r.kind), int(r.wait), r.remote.c_str(),
                r.local.c_str());
    }
    fflush(log);
}

} // namespace

int main(int argc, char **argv)
{
    std::string answer = "serve";
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--answer") == 0 && i + 1 < argc) {
            answer = argv[++i];
            // The session hands the options word by word: a number that follows belongs to the answer.
            if (i + 1 < argc && argv[i + 1][0] >= '0' && argv[i + 1][0] <= '9')
                answer += std::string(" ") + argv[++i];
        } else {
            fprintf(stderr, "usage: kyru-tftpc [--answer serve | status N | late MS | never | short BYTES]\n");
            return 2;
        }
    }
    sigset_t stopSignals;
    peer_blockStopSignals(&stopSignals);
    FILE *log = peer_openLog("tftpc");
    if (!log || tftpc_sim_start() < 0) {
        perror("kyru-tftpc: cannot bind the request socket or open its log");
        return 1;
    }
    if (!applyAnswer(answer)) {
        fprintf(stderr, "kyru-tftpc: unknown answer '%s'\n", answer.c_str());
        tftpc_sim_stop();
        return 2;
    }
    PeerWait wait;
    if (!peer_openWait(&wait, &stopSignals)) {
        perror("kyru-tftpc: cannot wait for its stop signals");
        tftpc_sim_stop();
        return 1;
    }
    size_t written = 0;
    std::atomic<bool> stopping{false};
    std::thread logWriter([&] {
        while (!stopping) {
            tftpc_sim_wait_requests(written + 1, kNoLimit);
            writeRequests(log, written);
        }
    });
    do {
        bool changed = false;
        std::string line = peer_readControl("tftpc", &changed);
        if (changed && !line.empty() && !applyAnswer(line))
            fprintf(stderr, "kyru-tftpc: unknown answer '%s' in the control file\n", line.c_str());
    } while (!peer_waitStopOrControl(&wait));
    stopping = true;
    tftpc_sim_end_waits();
    logWriter.join();
    writeRequests(log, written);
    tftpc_sim_stop();
    peer_closeWait(&wait);
    fclose(log);
    return 0;
}
