// The stand-in peers and the handset tool run as programs of the test's sandbox.
#pragma once
#include "tests/support/test_support.h"

#include <string>
#include <sys/types.h>
#include <vector>

/* Starts a program with the arguments; -1 when it could not be started. */
pid_t start_program(const std::string &path, const std::vector<std::string> &args);
/* Waits (real time) until the handset path exists in the root. */
bool wait_for_path(const char *handsetPath, int timeoutMs = 10000);
/* Waits until the file contains the text. */
bool wait_for_text(const std::string &realPath, const std::string &text, int timeoutMs = 10000);
/* SIGTERM and wait; the exit status (or 128 + signal). */
int stop_program(pid_t pid);

/* The configuration manager and the event manager as processes, stopped when it goes away. */
struct PeerPrograms {
    pid_t cfgmgr = -1;
    pid_t evmgr = -1;
    /* Starts the event manager, then the configuration manager with its extra arguments. */
    bool start(const std::vector<std::string> &cfgmgrArgs = {});
    ~PeerPrograms();
};

using ToolRun = HandsetToolRun;
/* Runs `handset ARGS...` with no handset running, so it works on this sandbox's own namespaces. */
ToolRun run_handset(const std::vector<std::string> &args);
