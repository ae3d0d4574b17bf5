/*
 * PID 1 of the sandbox: lays out the root, starts the command, reaps every child and records the
 * signals it receives (<root>/sim/init-signals.log, one line "<signal> <sender pid>"), as the
 * handset's init process would receive them. SIGTERM, SIGINT and SIGHUP are passed on to the
 * command, so Ctrl-C stops a handset started in the foreground cleanly. It exits with the
 * command's status.
 */
#include "sim/init/root_layout.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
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

    for (;;) {
        siginfo_t info;
        int sig = sigwaitinfo(&all, &info);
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
        recordSignal(root, info);
        if (sig == SIGTERM || sig == SIGINT || sig == SIGHUP)
            kill(child, SIGTERM);
    }
}
