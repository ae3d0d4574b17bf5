/*
 * The handset's processes inside the sandbox: `handset start` runs this session below the
 * sandbox's init. It starts the stand-ins of the handset's other processes that have been built
 * (the configuration manager first, which creates and seeds the configuration block, then the
 * event manager, which the gui subscribes to as it starts), each once it is ready and each with the
 * options `handset start` left for it in <root>/sim/<name>.args, then the gui.
 * When the gui ends, or the session is asked to stop (SIGTERM, SIGINT, SIGHUP), the gui is stopped
 * first and the peers after it, in the reverse order. The session's status is the gui's.
 */
#include "sim/handset/handset_peers.h"
#include "sim/handset/handset_tool.h"
#include "platform/io.h"
#include "platform/path.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

const int kReadyWaitMs = 10000;
const int kStopWaitMs = 5000;

struct Running {
    const char *name;
    pid_t pid;
};

struct Session {
    sigset_t handled;
    std::vector<Running> peers; // in start order
    pid_t gui = -1;
    int guiStatus = 0;
    bool stopAsked = false;
};
Session session;

pid_t spawnProgram(const std::string &path, const char *name, const char *const extra[] = nullptr)
{
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(name));
    for (const char *const *a = extra; a && *a; a++)
        argv.push_back(const_cast<char *>(*a));
    argv.push_back(nullptr);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &session.handled);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, path.c_str(), nullptr, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        fprintf(stderr, "handset: cannot start %s: %s\n", path.c_str(), strerror(rc));
        return -1;
    }
    return pid;
}

bool exists(const char *handsetPath) { return access(kyru_path(handsetPath).c_str(), F_OK) == 0; }

bool ready(const HandsetPeer &peer)
{
    for (const char *path : peer.readyPaths)
        if (path && !exists(path))
            return false;
    return true;
}

const char *nameOf(pid_t pid)
{
    if (pid == session.gui)
        return "gui";
    for (const Running &r : session.peers)
        if (r.pid == pid)
            return r.name;
    return nullptr;
}

void noteExit(pid_t pid, int status)
{
    if (pid == session.gui) {
        session.gui = -1;
        session.guiStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return;
    }
    for (Running &r : session.peers)
        if (r.pid == pid) {
            if (!session.stopAsked)
                fprintf(stderr, "handset: %s ended (status %d)\n", r.name, status);
            r.pid = -1;
        }
}

void reapChildren()
{
    int status;
    pid_t pid;
    while ((pid = waitpid(-1, &status, WNOHANG)) > 0)
        if (nameOf(pid))
            noteExit(pid, status);
}

constexpr int kNoLimit = -1;

/* Waits for a signal at most ms milliseconds (real time; kNoLimit: until one comes); handles
 * SIGCHLD and stop requests. */
void waitSignal(int ms)
{
    timespec limit{ms / 1000, long(ms % 1000) * 1000000L};
    siginfo_t info;
    int sig = ms == kNoLimit ? sigwaitinfo(&session.handled, &info) : sigtimedwait(&session.handled, &info, &limit);
    if (sig == SIGCHLD)
        reapChildren();
    else if (sig == SIGTERM || sig == SIGINT || sig == SIGHUP)
        session.stopAsked = true;
}

bool alive(pid_t pid) { return pid > 0; }

/* The options `handset start` left for a peer: <root>/sim/<name without "kyru-">.args. */
std::vector<std::string> peerOptions(const char *program)
{
    std::vector<std::string> args;
    FILE *f = fopen(kyru_path((std::string("/sim/") + (program + 5) + ".args").c_str()).c_str(), "re");
    if (!f)
        return args;
    char line[512];
    while (fgets(line, sizeof line, f)) {
        line[strcspn(line, "\n")] = '\0';
        if (*line)
            args.emplace_back(line);
    }
    fclose(f);
    return args;
}

bool startPeer(const std::string &here, const HandsetPeer &peer)
{
    std::string path = here + "/" + peer.program;
    if (access(path.c_str(), X_OK) != 0)
        return true; // not built: the gui runs without it
    // Call control plays the script the start left for it (the line it registers); the others take
    // the options the start was given for them.
    std::vector<std::string> args = peerOptions(peer.program);
    std::string script = kyru_path("/sim/call.script");
    if (strcmp(peer.program, "kyru-callctl") == 0 && access(script.c_str(), R_OK) == 0)
        args = {"--script", script};
    std::vector<const char *> argv;
    for (const std::string &a : args)
        argv.push_back(a.c_str());
    argv.push_back(nullptr);
    pid_t pid = spawnProgram(path, peer.program, argv.data());
    if (pid < 0)
        return false;
    session.peers.push_back({peer.program, pid});
    Running &r = session.peers.back();
    int64_t deadline = kyru_real_ms() + kReadyWaitMs;
    while (!ready(peer)) {
        if (!alive(r.pid) || session.stopAsked || kyru_real_ms() > deadline) {
            fprintf(stderr, "handset: %s did not get ready\n", peer.program);
            return false;
        }
        waitSignal(20);
    }
    return true;
}

void stopAndWait(pid_t &pid)
{
    if (!alive(pid))
        return;
    kill(pid, SIGTERM);
    int64_t deadline = kyru_real_ms() + kStopWaitMs;
    while (alive(pid) && kyru_real_ms() < deadline)
        waitSignal(50);
    if (alive(pid)) {
        kill(pid, SIGKILL);
        while (alive(pid))
            waitSignal(50);
    }
}

void stopPeers()
{
    session.stopAsked = true;
    for (auto r = session.peers.rbegin(); r != session.peers.rend(); ++r)
        stopAndWait(r->pid);
}

} // namespace

int handset_session(const std::string &here, const char *gui)
{
    sigemptyset(&session.handled);
    for (int sig : {SIGCHLD, SIGTERM, SIGINT, SIGHUP})
        sigaddset(&session.handled, sig);
    sigprocmask(SIG_BLOCK, &session.handled, nullptr);
    for (const HandsetPeer &peer : kHandsetPeers)
        if (!startPeer(here, peer)) {
            stopPeers();
            return 1;
        }
    if (!session.stopAsked) {
        raiseGuiTraceLevel();
        session.gui = spawnProgram(gui, "gui");
    }
    if (!alive(session.gui)) {
        stopPeers();
        return 1;
    }
    // Everything the session waits for now comes as a signal: the gui's end (SIGCHLD) or a stop.
    bool forwarded = false;
    while (alive(session.gui)) {
        if (session.stopAsked && !forwarded) {
            kill(session.gui, SIGTERM);
            forwarded = true;
        }
        waitSignal(kNoLimit);
    }
    stopPeers();
    return session.guiStatus;
}
