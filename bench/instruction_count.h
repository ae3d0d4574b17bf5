// Instructions per operation: figures that repeat from run to run and machine to machine, beside
// the times that depend on the machine's load. tools/run-benches runs a benchmark under valgrind's
// callgrind with collection off and KYRU_BENCH_INSTRUCTIONS set to a number of runs; the benchmark
// then runs its operation once to warm up and that many times with collection on, and the tool's
// total divided by the runs is the figure. Without valgrind (or its header) nothing changes.
#pragma once
#include <benchmark/benchmark.h>

#include <cstdlib>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define KYRU_BENCH_HAS_CALLGRIND 1
#else
#define KYRU_BENCH_HAS_CALLGRIND 0
#endif

namespace bench_instructions {

inline int runsAsked()
{
#if KYRU_BENCH_HAS_CALLGRIND
    const char *runs = getenv("KYRU_BENCH_INSTRUCTIONS");
    if (runs && RUNNING_ON_VALGRIND)
        return atoi(runs);
#endif
    return 0;
}

/* When asked, counts `op` (with `between` run outside the count before each run) and lets the
 * benchmark's loop run empty; false when not asked, and the benchmark times as usual. It counts
 * once a process: tools/run-benches picks one benchmark for each run. */
template <typename Op, typename Between> bool countIfAsked(benchmark::State &state, Op &&op, Between &&between)
{
    int runs = runsAsked();
    if (runs <= 0)
        return false;
    // The benchmark library calls a benchmark several times while it sizes its loop: one count.
    static bool counted = false;
    if (counted) {
        for (auto _ : state) {
        }
        return true;
    }
    counted = true;
    between();
    op();
    for (int i = 0; i < runs; i++) {
        between();
#if KYRU_BENCH_HAS_CALLGRIND
        CALLGRIND_TOGGLE_COLLECT;
#endif
        op();
#if KYRU_BENCH_HAS_CALLGRIND
        CALLGRIND_TOGGLE_COLLECT;
#endif
    }
    for (auto _ : state) {
    }
    return true;
}

template <typename Op> bool countIfAsked(benchmark::State &state, Op &&op)
{
    return countIfAsked(state, op, [] {});
}

} // namespace bench_instructions
