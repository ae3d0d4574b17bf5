// Helpers shared by the tests: log capture, the sandbox root, files and forks.
#pragma once
#include <functional>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <vector>

/* Captures the lines of the logging seam while it lives. */
struct LogCapture {
    struct Line {
        int priority;
        std::string text;
    };
    LogCapture();
    ~LogCapture();
    std::vector<Line> lines() const;
    bool contains(const std::string &part) const;
    size_t count(const std::string &part) const;
    void clear();

    mutable std::mutex lock;
    std::vector<Line> captured;
};

/* The sandbox root of this test case (KYRU_ROOT). */
std::string test_root();
/* A path inside the root for a handset path. */
std::string test_path(const char *handsetPath);
std::string read_file(const std::string &realPath);
void write_file(const std::string &realPath, const std::string &text);
bool file_exists(const std::string &realPath);
/* Runs fn in a child process; returns the child's exit status (or 128 + signal). */
int run_in_child(const std::function<int()> &fn);
/* The times the process's threads have gone to sleep (their voluntary context switches), summed
 * over the live ones; -1 when there is no such process. A process at rest does not add to it. */
long test_sleeps_of(pid_t pid);

/* What a run of the `handset` tool gave: its exit status (128 + signal when it was killed) and
 * what it printed. */
struct HandsetToolRun {
    int status;
    std::string out;
    std::string err;
};
/* Where the tool runs: the folder it keeps its handset in (HANDSET_DIR), and whether it works in
 * this test's own sandbox root (its commands then reach this test's blocks and files) or, as a
 * user runs it, makes a root of its own for the handset it starts. */
struct HandsetToolPlace {
    std::string handsetDir;
    bool inTestRoot;
};
/* Runs the tool program with its arguments and waits for it; its output passes through files in
 * this test's sandbox. */
HandsetToolRun run_handset_tool(const char *program, const HandsetToolPlace &place,
                                const std::vector<std::string> &args);
