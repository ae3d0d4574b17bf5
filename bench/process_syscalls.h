// System calls a running process (every thread of it) makes while something happens, counted under
// ptrace by a thread of the benchmark: all of them, the shared-block attaches (shmat) and the
// semaphore operations (semop and semtimedop). Tracing slows the process down, so the counts come
// from a phase of their own, never from a timed one.
#pragma once
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <functional>
#include <string>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace bench_process_syscalls {

struct Counts {
    long total = 0;
    long attaches = 0;
    long semaphoreOps = 0;
    bool ok = false;
};

inline std::vector<pid_t> threadsOf(pid_t pid)
{
    std::vector<pid_t> tids;
    std::string dir = "/proc/" + std::to_string(pid) + "/task";
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (e->d_name[0] != '.')
                tids.push_back(pid_t(atoi(e->d_name)));
        closedir(d);
    }
    return tids;
}

inline void countEntry(Counts &c, long nr)
{
    c.total++;
    if (nr == SYS_shmat)
        c.attaches++;
#ifdef SYS_semop
    if (nr == SYS_semop)
        c.semaphoreOps++;
#endif
#ifdef SYS_semtimedop
    if (nr == SYS_semtimedop)
        c.semaphoreOps++;
#endif
}

/* The tracer: seizes every thread of pid, counts entries until stop is set, then lets them go. */
inline Counts traceUntil(pid_t pid, std::atomic<bool> &ready, const std::atomic<bool> &stop)
{
    Counts c;
    std::vector<pid_t> tids = threadsOf(pid);
    const long options = PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACECLONE;
    for (pid_t t : tids)
        if (ptrace(PTRACE_SEIZE, t, nullptr, reinterpret_cast<void *>(options)) == 0)
            ptrace(PTRACE_INTERRUPT, t, nullptr, nullptr);
    ready = true;
    bool stopping = false;
    size_t traced = tids.size();
    while (traced > 0) {
        if (stop && !stopping) {
            stopping = true;
            for (pid_t t : threadsOf(pid))
                ptrace(PTRACE_INTERRUPT, t, nullptr, nullptr);
        }
        int status = 0;
        pid_t t = waitpid(-1, &status, __WALL);
        if (t < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (WIFEXITED(status) || WIFSIGNALED(status)) {
            traced--;
            continue;
        }
        if (!WIFSTOPPED(status))
            continue;
        int sig = WSTOPSIG(status);
        if (stopping) {
            // Group-stop or syscall stop alike: let the thread go on untraced.
            ptrace(PTRACE_DETACH, t, nullptr, nullptr);
            traced--;
            continue;
        }
        if (sig == (SIGTRAP | 0x80)) {
            __ptrace_syscall_info info{};
            if (ptrace(PTRACE_GET_SYSCALL_INFO, t, reinterpret_cast<void *>(sizeof info), &info) > 0 &&
                info.op == PTRACE_SYSCALL_INFO_ENTRY)
                countEntry(c, long(info.entry.nr));
            ptrace(PTRACE_SYSCALL, t, nullptr, nullptr);
        } else if (sig == SIGTRAP && (status >> 16) == PTRACE_EVENT_CLONE) {
            traced++; // the new thread is traced from its first instruction
            ptrace(PTRACE_SYSCALL, t, nullptr, nullptr);
        } else if (sig == SIGTRAP || (status >> 16) == PTRACE_EVENT_STOP) {
            ptrace(PTRACE_SYSCALL, t, nullptr, nullptr); // our own interrupt, or a new thread's start
        } else {
            ptrace(PTRACE_SYSCALL, t, nullptr, reinterpret_cast<void *>(long(sig))); // its signal
        }
    }
    c.ok = true;
    return c;
}

/* The counts over what `during` does, with the process traced throughout. */
inline Counts whileRunning(pid_t pid, const std::function<void()> &during)
{
    std::atomic<bool> ready{false}, stop{false};
    Counts result;
    std::thread tracer([&] { result = traceUntil(pid, ready, stop); });
    while (!ready)
        usleep(1000);
    usleep(100000); // every thread seized and running traced before anything is done
    during();
    stop = true; // seen at the tracee's next stop: the gui's tenth-second tick makes one soon
    tracer.join();
    return result;
}

} // namespace bench_process_syscalls
