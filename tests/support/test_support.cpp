/*
 * Gives the tests their log capture, sandbox file access, sleep counts and child processes. Log
 * lines arrive through captureLine, which finds its LogCapture by the context pointer and shares
 * the line list with the readers under one mutex. Handset paths become real ones through
 * test_path, and the file helpers take only the real ones. Both child runners wait for the child
 * to end and fold its exit status or signal into one number.
 */
#include "tests/support/test_support.h"
#include "platform/log.h"
#include "platform/path.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
void captureLine(int priority, const char *text, void *context)
{
    auto *c = static_cast<LogCapture *>(context);
    std::lock_guard<std::mutex> g(c->lock);
    c->captured.push_back({priority, text});
}
} // namespace

// The seam keeps this object's address until the destructor clears it. Clearing leaves no capture
// at all, so an outer capture does not resume after a nested one.
LogCapture::LogCapture() { kyru_log_set_capture(captureLine, this); }
LogCapture::~LogCapture() { kyru_log_set_capture(nullptr, nullptr); }

std::vector<LogCapture::Line> LogCapture::lines() const
{
    std::lock_guard<std::mutex> g(lock);
    return captured;
}

// Counts lines, not occurrences: a line holding the text twice adds one.
size_t LogCapture::count(const std::string &part) const
{
    std::lock_guard<std::mutex> g(lock);
    size_t n = 0;
    for (const Line &l : captured)
        if (l.text.find(part) != std::string::npos)
            n++;
    return n;
}

bool LogCapture::contains(const std::string &part) const { return count(part) > 0; }

void LogCapture::clear()
{
    std::lock_guard<std::mutex> g(lock);
    captured.clear();
}

std::string test_root() { return kyru_root(); }
std::string test_path(const char *handsetPath) { return kyru_path(handsetPath); }

std::string read_file(const std::string &realPath)
{
    // A file that cannot be opened reads as empty text, so callers can poll for one that is not
    // there yet.
    std::ifstream in(realPath, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const std::string &realPath, const std::string &text)
{
    std::ofstream out(realPath, std::ios::binary | std::ios::trunc);
    out << text;
}

bool file_exists(const std::string &realPath)
{
    struct stat st;
    // lstat does not follow links, so a dangling link counts as present, as do sockets and FIFOs.
    return lstat(realPath.c_str(), &st) == 0;
}

long test_sleeps_of(pid_t pid)
{
    std::string folder = "/proc/" + std::to_string(pid) + "/task";
    DIR *d = opendir(folder.c_str());
    if (!d)
        return -1;
    // The leading newline ties the match to the start of a line; without it
    // "nonvoluntary_ctxt_switches:" would match too.
    const char field[] = "\nvoluntary_ctxt_switches:";
    long total = 0;
    while (dirent *e = readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        std::string status = read_file(folder + "/" + e->d_name + "/status");
        size_t at = status.find(field);
        // A thread that ended after it was listed has no readable status and adds nothing.
        if (at != std::string::npos)
            total += atol(status.c_str() + at + strlen(field));
    }
    closedir(d);
    return total;
}

int run_in_child(const std::function<int()> &fn)
{
    pid_t pid = fork();
    // _exit skips the exit handlers and stream flushing inherited from the test program.
    if (pid == 0)
        _exit(fn());
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

HandsetToolRun run_handset_tool(const char *program, const HandsetToolPlace &place,
                                const std::vector<std::string> &args)
{
    std::string out = test_path("/sim/handset-tool.out"), err = test_path("/sim/handset-tool.err");
    pid_t pid = fork();
    if (pid == 0) {
        dup2(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
        dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
        setenv("HANDSET_DIR", place.handsetDir.c_str(), 1);
        if (!place.inTestRoot)
            unsetenv("KYRU_ROOT"); // nothing of this test's sandbox may leak into the handset's own
        std::vector<char *> argv{const_cast<char *>("handset")};
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(program, argv.data());
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // The files are read only after the child has ended. A tool killed by signal 9 gives 137.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), read_file(out), read_file(err)};
}
