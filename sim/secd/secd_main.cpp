// kyru-secd: the security-daemon stand-in as a process of the sandbox. It answers the daemon's
// socket as scripted by the command lines written to the FIFO <root>/sim/secd, and writes one line
// per request it receives to <root>/sim/log/secd.log ("TYPE-NAME id ID length N") and one per command
// it has taken ("command LINE"), until SIGTERM or SIGINT. Commands (TYPE is a request type 1-17 or its name, e.g. ctl-info; without it, every type):
//   answer [TYPE]            reply at once with status 0 (the start)
//   late MS [TYPE]           reply after MS milliseconds
//   silent [TYPE]            never reply
//   refuse STATUS [TYPE]     reply with that status (1 FAILED, 4 FAILED_NO_CTL, ...)
//   ctl none                 no trust list
//   ctl items N [PRESENT]    a trust list of N items, the first PRESENT of them present (all when left out)
//   ctl add ROLE NAME        one more item with that role (0-4) and DNS name
//   lookup RESULT            what a server lookup answers (9 SECURE, 10 NONSECURE, 11 NOT_FOUND, ...)
//   down | up                the daemon's socket goes away / comes back
//   reset                    all of the above back to the start
#include "platform/field.h"
#include "platform/io.h"
#include "platform/path.h"
#include "sim/peer/peer_main.h"
#include "sim/secd/secd_sim.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

std::atomic<bool> stopping{false};
constexpr char kCommandFifo[] = "/sim/secd";
constexpr size_t kMaxPendingLine = 4096;

const char *const kTypeNames[] = {"all",        "set-mode",   "ctl-update", "ctl-delete", "lookup",
                                  "verify-file", "ctl-info",  "cert-info",  "add-entity", "del-entity",
                                  "ctl-item",   "zorv-clear", "zorv-set",   "zorv-get",   "zorv-start",
                                  "zorv-cancel", "zorv-status", "rand-bytes"};
constexpr int kTypes = int(sizeof kTypeNames / sizeof kTypeNames[0]);

/* A request type by number or name; 0 for every type, -1 when unknown. */
int typeOf(const std::string &word)
{
    if (word.empty())
        return 0;
    for (int i = 0; i < kTypes; i++)
        if (word == kTypeNames[i])
            return i;
    char *end = nullptr;
    long n = strtol(word.c_str(), &end, 10);
    return end && !*end && n >= 1 && n < kTypes ? int(n) : -1;
}

std::vector<SecdSimCtlItem> ctlItems;
FILE *requestLog = nullptr; /* the log of requests, where each command taken is noted too */

/* A command is in force from its line in the log on: a test that waits for it knows. */
void noteCommand(const std::string &line)
{
    if (!requestLog)
        return;
    fprintf(requestLog, "command %s\n", line.c_str());
    fflush(requestLog);
}

void runCommand(const std::string &line)
{
    std::istringstream in(line);
    std::string verb, a, b;
    in >> verb >> a >> b;
    SecdSimScript script;
    if (verb == "answer" && typeOf(a) >= 0) {
        secd_sim_script(typeOf(a), script);
    } else if (verb == "late" && atoi(a.c_str()) >= 0 && typeOf(b) >= 0) {
        script.delayMs = atoi(a.c_str());
        secd_sim_script(typeOf(b), script);
    } else if (verb == "silent" && typeOf(a) >= 0) {
        script.mode = SECD_SIM_SILENT;
        secd_sim_script(typeOf(a), script);
    } else if (verb == "refuse" && !a.empty() && typeOf(b) >= 0) {
        script.status = uint8_t(atoi(a.c_str()));
        script.errClass = 1;
        script.errText = "refused";
        secd_sim_script(typeOf(b), script);
    } else if (verb == "ctl" && a == "none") {
        ctlItems.clear();
        secd_sim_set_ctl(false, ctlItems);
    } else if (verb == "ctl" && a == "items") {
        int n = atoi(b.c_str());
        std::string presentText;
        in >> presentText;
        int present = presentText.empty() ? n : atoi(presentText.c_str());
        ctlItems.clear();
        for (int i = 0; i < n; i++) {
            SecdSimCtlItem item;
            item.hasItem = i < present ? 1 : 0;
            item.itemType = 1 + i % 4;
            item.dnsName = "server" + std::to_string(i) + ".example";
            ctlItems.push_back(item);
        }
        secd_sim_set_ctl(true, ctlItems);
    } else if (verb == "ctl" && a == "add" && !b.empty()) {
        std::string name;
        in >> name;
        SecdSimCtlItem item;
        item.itemType = atoi(b.c_str());
        item.dnsName = name;
        ctlItems.push_back(item);
        secd_sim_set_ctl(true, ctlItems);
    } else if (verb == "lookup" && !a.empty()) {
        secd_sim_set_lookup_result(atoi(a.c_str()));
    } else if (verb == "down") {
        secd_sim_stop();
    } else if (verb == "up") {
        secd_sim_start();
    } else if (verb == "reset") {
        ctlItems.clear();
        secd_sim_reset();
    } else if (!verb.empty()) {
        fprintf(stderr, "kyru-secd: unknown command: %s\n", line.c_str());
        return;
    }
    if (!verb.empty())
        noteCommand(line);
}

void writeRequests(FILE *log, size_t &written)
{
    std::vector<SecdSimRequest> requests = secd_sim_requests();
    if (requests.size() < written)
        written = 0; // a reset forgot them
    for (; written < requests.size(); written++) {
        const std::vector<uint8_t> &r = requests[written].bytes;
        int type = r.size() >= 4 ? kyru_get_i32(r.data()) : 0;
        int id = r.size() >= 8 ? kyru_get_i32(r.data() + 4) : 0;
        fprintf(log, "%s id %d length %zu\n", type > 0 && type < kTypes ? kTypeNames[type] : "unknown", id, r.size());
    }
    fflush(log);
}

/* Everything that waits is told to stop. */
void stopThreads(std::thread &commands, std::thread &recorder)
{
    stopping.store(true);
    secd_sim_wake_waiters();
    sim_wake_command_reader(kCommandFifo);
    commands.join();
    recorder.join();
}

} // namespace

int main(int argc, char **)
{
    if (argc > 1) {
        fprintf(stderr, "usage: kyru-secd (commands through <root>/sim/secd)\n");
        return 2;
    }
    sigset_t stopSignals = sim_block_stop_signals();
    mkdir(kyru_path("/sim/log").c_str(), 0755);
    FILE *log = fopen(kyru_path("/sim/log/secd.log").c_str(), "ae");
    requestLog = log;
    std::thread commands(sim_read_command_lines, kCommandFifo, std::cref(stopping), kMaxPendingLine, runCommand);
    std::thread recorder([log] {
        size_t written = 0;
        while (!stopping.load()) {
            secd_sim_wait_requests_other_than(written, -1); // woken by a request, a reset or the stop
            if (log)
                writeRequests(log, written);
        }
    });
    if (secd_sim_start() != 0) {
        perror("kyru-secd: cannot bind /tmp/secSrvrSock");
        stopThreads(commands, recorder);
        return 1;
    }
    int sig = 0;
    sigwait(&stopSignals, &sig);
    stopThreads(commands, recorder);
    if (log)
        fclose(log);
    secd_sim_stop();
    return 0;
}
