/*
 * PID 1 of the sandbox: lays out the root, starts the command, reaps every child and records the
 * signals it receives (<root>/sim/init-signals.log, one line "<signal> <sender pid>"), as the
 * handset's init process would receive them. SIGTERM, SIGINT and SIGHUP are passed on to the
 * command, so Ctrl-C stops a handset started in the foreground cleanly. It exits with the
 * command's status.
 *
 * It also stands in for the handset's init process on its request queue: it creates the key file
 * /tmp/initmsgq and the queue ftok(it, 0), reads every request and records it in
 * <root>/sim/log/init.log, one line per message:
 *     msg type=<type> event=0x<bit> len=<length> size=<body bytes> data=<32 data bytes in hex>
 * and one line per SIGUSR1, telling whether it followed an urgent (type 254) request that had not
 * been signalled yet:
 *     sigusr1 from=<pid> after254=<1|0>
 * While <root>/sim/fail/init holds a line "read", the queue is left unread (so that it fills up).
 *
 * When KYRU_TOOL_STUB names the recording stub program, the platform's command-line tools are laid
 * out as copies of it (kyru_layout_tools), so that nothing started in the sandbox runs a real one.
 */
#include "sim/init/root_layout.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/wait.h>
#include <ctime>
#include <unistd.h>

namespace {

void recordSignal(const std::string &root, const siginfo_t &info)
{
    std::string path = root + "/sim/init-signals.log";
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    char line[64];
    int n = snprintf(line, sizeof line, "%d %d\n", info.si_signo, int(info.si_pid));
    if (write(fd, line, size_t(n)) < 0) {
        // nothing to do: the log is for tests to read
    }
    close(fd);
}

constexpr size_t kInitBodyBytes = 40; // event, length, 32 data bytes
constexpr long kUrgentType = 254;
constexpr long kPollNsec = 20 * 1000 * 1000;

struct InitQueue {
    int id = -1;
    long unsignalledUrgent = 0; // urgent requests read and not yet followed by SIGUSR1
};

void appendLine(const std::string &path, const char *line, size_t n)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    if (write(fd, line, n) < 0) {
        // nothing to do: the log is for tests to read
    }
    close(fd);
}

/* Creates the key file and the queue the handset's processes send their requests to. */
int createInitQueue(const std::string &root)
{
    std::string keyFile = root + "/tmp/initmsgq";
    int fd = open(keyFile.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd >= 0)
        close(fd);
    key_t key = ftok(keyFile.c_str(), 0);
    int id = key == key_t(-1) ? -1 : msgget(key, IPC_CREAT | 0666);
    if (id < 0)
        fprintf(stderr, "kyru-sandbox-init: no init queue: %s\n", strerror(errno));
    return id;
}

bool queueOnHold(const std::string &root)
{
    std::ifstream in(root + "/sim/fail/init");
    std::string line;
    while (std::getline(in, line))
        if (line == "read")
            return true;
    return false;
}

void recordRequest(const std::string &root, long type, const unsigned char *body, size_t size)
{
    int32_t event = 0, length = 0;
    if (size >= 4)
        memcpy(&event, body, 4);
    if (size >= 8)
        memcpy(&length, body + 4, 4);
    std::string hex;
    char byte[3];
    for (size_t i = 8; i < size; i++) {
        snprintf(byte, sizeof byte, "%02x", body[i]);
        hex += byte;
    }
    char line[256];
    int n = snprintf(line, sizeof line, "msg type=%ld event=0x%x len=%d size=%zu data=%s\n", type, unsigned(event),
                     int(length), size, hex.c_str());
    appendLine(root + "/sim/log/init.log", line, size_t(n));
}

/* Reads every request waiting in the queue. */
void drainInitQueue(const std::string &root, InitQueue &q)
{
    if (q.id < 0 || queueOnHold(root))
        return;
    struct {
        long type;
        unsigned char body[kInitBodyBytes];
    } msg;
    for (;;) {
        ssize_t n = msgrcv(q.id, &msg, sizeof msg.body, 0, IPC_NOWAIT | MSG_NOERROR);
        if (n < 0)
            return;
        recordRequest(root, msg.type, msg.body, size_t(n));
        if (msg.type == kUrgentType)
            q.unsignalledUrgent++;
    }
}

void recordWake(const std::string &root, InitQueue &q, const siginfo_t &info)
{
    bool afterUrgent = q.unsignalledUrgent > 0;
    if (afterUrgent)
        q.unsignalledUrgent--;
    char line[96];
    int n = snprintf(line, sizeof line, "sigusr1 from=%d after254=%d\n", int(info.si_pid), afterUrgent ? 1 : 0);
    appendLine(root + "/sim/log/init.log", line, size_t(n));
}

int exitStatusOf(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: kyru-sandbox-init CMD [ARG...]\n");
        return 2;
    }
    const char *rootEnv = getenv("KYRU_ROOT");
    if (!rootEnv || !*rootEnv) {
        fprintf(stderr, "kyru-sandbox-init: KYRU_ROOT is not set\n");
        return 2;
    }
    std::string root(rootEnv);
    if (kyru_layout_root(root) < 0)
        return 2;
    const char *toolStub = getenv("KYRU_TOOL_STUB");
    if (toolStub && *toolStub && kyru_layout_tools(root, toolStub) < 0)
        return 2;
    InitQueue initQueue;
    initQueue.id = createInitQueue(root);

    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, nullptr);

    pid_t child = fork();
    if (child < 0) {
        perror("kyru-sandbox-init: fork");
        return 2;
    }
    if (child == 0) {
        sigprocmask(SIG_UNBLOCK, &all, nullptr);
        execvp(argv[1], argv + 1);
        fprintf(stderr, "kyru-sandbox-init: cannot run %s: %s\n", argv[1], strerror(errno));
        _exit(127);
    }

    // The queue cannot be waited on together with signals: it is read between short waits, and
    // always just before a SIGUSR1 is taken, since a client sends its request before the signal.
    const timespec tick{0, kPollNsec};
    for (;;) {
        drainInitQueue(root, initQueue);
        siginfo_t info;
        int sig = sigtimedwait(&all, &info, &tick);
        if (sig < 0)
            continue;
        if (sig == SIGCHLD) {
            int status;
            pid_t pid;
            while ((pid = waitpid(-1, &status, WNOHANG)) > 0)
                if (pid == child)
                    return exitStatusOf(status); // the kernel ends what is left in the namespace
            continue;
        }
        if (sig == SIGUSR1) {
            drainInitQueue(root, initQueue);
            recordWake(root, initQueue, info);
        }
        recordSignal(root, info);
        if (sig == SIGTERM || sig == SIGINT || sig == SIGHUP)
            kill(child, SIGTERM);
    }
}
