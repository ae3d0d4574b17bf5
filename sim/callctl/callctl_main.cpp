// kyru-callctl: the call-control stand-in as a process of the sandbox. It plays the script it is
// given, then the command lines written to the FIFO <root>/sim/callctl, and writes every request
// frame it reads to <root>/sim/log/callctl.log ("id count code argument text"), until SIGTERM or
// SIGINT; every message it posts to the gui goes to <root>/sim/log/callctl-posts.log ("CODE TEXT").
//   kyru-callctl [--script FILE]
#include "platform/io.h"
#include "platform/path.h"
#include "sim/callctl/callctl_sim.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <pthread.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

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

/* One command a line from the FIFO; opened read-write so that writers coming and going never give
 * it an end of file. */
void readCommands()
{
    std::string path = kyru_path("/sim/callctl");
    unlink(path.c_str());
    if (mkfifo(path.c_str(), 0622) != 0 && errno != EEXIST)
        return;
    KyruFd fd(open(path.c_str(), O_RDWR | O_CLOEXEC));
    if (!fd.ok())
        return;
    std::string pending;
    char buf[256];
    while (!stopping.load()) {
        // Waits for as long as it takes: stopping writes an empty line here to wake it.
        if (kyru_poll_one(fd.fd, 0x001 /* POLLIN */, -1) <= 0 || stopping.load())
            continue;
        ssize_t n = kyru_read_retry(fd.fd, buf, sizeof buf);
        if (n <= 0)
            return;
        pending.append(buf, size_t(n));
        size_t eol;
        while ((eol = pending.find('\n')) != std::string::npos) {
            callctl_sim_run(pending.substr(0, eol));
            pending.erase(0, eol + 1);
        }
        if (pending.size() > 4096)
            pending.clear();
    }
}

void wakeCommandReader()
{
    KyruFd fd(open(kyru_path("/sim/callctl").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.ok() && kyru_write_retry(fd.fd, "\n", 1) != 1) {
        // a reader that is not there needs no waking
    }
}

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
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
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
        readCommands();
    });
    int sig = 0;
    sigwait(&stopSignals, &sig);
    stopping.store(true);
    callctl_sim_wake_waiters();
    wakeCommandReader();
    commands.join();
    recorder.join();
    if (log)
        fclose(log);
    if (posts)
        fclose(posts);
    callctl_sim_stop();
    return 0;
}
