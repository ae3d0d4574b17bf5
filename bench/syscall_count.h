// System calls per operation, for the benchmarks that print them beside the time: a copy of this
// process (fork) runs the operation a number of times under ptrace, and this process counts the
// system calls it enters between two marker calls. The copy shares what the operation works on
// (descriptors, shared blocks, FIFOs by path), so it does exactly what the timed loop does.
#pragma once
#include <benchmark/benchmark.h>

#include <csignal>
#include <cstdint>
#include <functional>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bench_syscalls {

/* The marker: a call nothing else in these loops makes. */
inline void mark() { syscall(SYS_getppid); }

/* Runs op `runs` times in a traced copy; the system calls of one run, or -1 when tracing is refused. */
inline double perOperation(const std::function<void()> &op, int runs = 200)
{
    pid_t child = fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
            _exit(1);
        raise(SIGSTOP);
        mark();
        for (int i = 0; i < runs; i++)
            op();
        mark();
        _exit(0);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFSTOPPED(status)) {
        waitpid(child, &status, 0);
        return -1;
    }
    ptrace(PTRACE_SETOPTIONS, child, nullptr, reinterpret_cast<void *>(PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL));
    long inside = 0, counted = 0;
    int marks = 0;
    for (;;) {
        if (ptrace(PTRACE_SYSCALL, child, nullptr, nullptr) != 0)
            break;
        if (waitpid(child, &status, 0) != child || WIFEXITED(status) || WIFSIGNALED(status))
            break;
        if (!WIFSTOPPED(status) || WSTOPSIG(status) != (SIGTRAP | 0x80))
            continue;
        __ptrace_syscall_info info{};
        if (ptrace(PTRACE_GET_SYSCALL_INFO, child, reinterpret_cast<void *>(sizeof info), &info) <= 0 ||
            info.op != PTRACE_SYSCALL_INFO_ENTRY)
            continue;
        if (long(info.entry.nr) == SYS_getppid) {
            if (++marks == 2) {
                counted = inside;
                kill(child, SIGKILL);
                waitpid(child, &status, 0);
                return double(counted) / runs;
            }
            continue;
        }
        if (marks == 1)
            inside++;
    }
    return -1;
}

/* Puts the count under `name` in the benchmark's counters (left out when tracing is refused). */
inline void report(benchmark::State &state, const char *name, const std::function<void()> &op)
{
    double n = perOperation(op);
    if (n >= 0)
        state.counters[name] = n;
}

} // namespace bench_syscalls
