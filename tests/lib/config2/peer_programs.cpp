// The stand-in peers and the handset tool as programs of the test's sandbox.
#include "tests/lib/config2/peer_programs.h"
#include "platform/io.h"
#include "tests/support/test_support.h"

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Starts helper programs beside the test, polls until they are ready and stops them again.
// PeerPrograms brings up the event manager and waits for its queue path before it starts the
// configuration manager, and its destructor stops them in the opposite order. A pid still at -1 is
// skipped by stop_program(), so a start that failed halfway is cleaned up too.
pid_t start_program(const std::string &path, const std::vector<std::string> &args)
{
    // The vector holds pointers into path and args, which outlive the posix_spawn() call; the list
    // must end with a null pointer.
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(path.c_str()));
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    return posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), environ) == 0 ? pid : -1;
}

bool wait_for_path(const char *handsetPath, int timeoutMs)
{
    int64_t deadline = kyru_real_ms() + timeoutMs;
    while (!file_exists(test_path(handsetPath))) {
        if (kyru_real_ms() > deadline)
            return false;
        usleep(10000);
    }
    return true;
}

bool wait_for_text(const std::string &realPath, const std::string &text, int timeoutMs)
{
    int64_t deadline = kyru_real_ms() + timeoutMs;
    while (read_file(realPath).find(text) == std::string::npos) {
        if (kyru_real_ms() > deadline)
            return false;
        usleep(10000);
    }
    return true;
}

int stop_program(pid_t pid)
{
    if (pid <= 0)
        return -1;
    kill(pid, SIGTERM);
    int status = 0;
    // A wait interrupted by a signal is repeated, otherwise the child would be left unreaped.
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    // A program ended by SIGTERM itself, signal 15, gives 143.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool PeerPrograms::start(const std::vector<std::string> &cfgmgrArgs)
{
    evmgr = start_program(KYRU_EVMGR_PROGRAM, {});
    if (evmgr < 0 || !wait_for_path("/var/tmp/evmgrque"))
        return false;
    cfgmgr = start_program(KYRU_CFGMGR_PROGRAM, cfgmgrArgs);
    return cfgmgr >= 0 && wait_for_path("/var/cfgmgr.sd");
}

PeerPrograms::~PeerPrograms()
{
    stop_program(cfgmgr);
    stop_program(evmgr);
}

ToolRun run_handset(const std::vector<std::string> &args)
{
    return run_handset_tool(KYRU_HANDSET_PROGRAM, {test_path("/no-handset"), true}, args);
}
