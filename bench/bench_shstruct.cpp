// Cost of one access to a shared block: a value read and write (one word) and the pointer pair,
// each a whole look-up, attach, lock, copy, unlock, detach; and the value pair against the same
// system calls done bare, with the system calls per access.
#include "kyru/shstruct.h"

#include "block_floor.h"
#include "syscall_count.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>

namespace {

/* The audio block's address: a real block size, created once for the whole run. */
constexpr int kKey = KYRU_GAUDIOVAR_KEY;
constexpr int kSize = KYRU_GAUDIOVAR_SIZE;

void ensureBlock()
{
    static bool made = [] {
        // A fresh sandbox has no block; one left by an earlier run is replaced.
        if (init_shstruct(kKey, kSize, kKey, 1, 0) != 1 &&
            (rm_shstruct(kKey, kSize, kKey, 1, 0), init_shstruct(kKey, kSize, kKey, 1, 0)) != 1) {
            fprintf(stderr, "bench_shstruct: cannot create the block (run it inside sim/sandbox)\n");
            exit(1);
        }
        return true;
    }();
    (void)made;
}

void BM_GetWordValue(benchmark::State &state)
{
    ensureBlock();
    int value = 0;
    for (auto _ : state) {
        int rc = getStructVal(kKey, kSize, kKey, 1, 0, KYRU_VAL_WORD, 101, &value);
        benchmark::DoNotOptimize(rc);
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(BM_GetWordValue);

void BM_SetWordValue(benchmark::State &state)
{
    ensureBlock();
    int value = 0;
    for (auto _ : state) {
        value++;
        int rc = setStructVal(kKey, kSize, kKey, 1, 0, KYRU_VAL_WORD, 101, &value);
        benchmark::DoNotOptimize(rc);
    }
}
BENCHMARK(BM_SetWordValue);

void BM_PointerPair(benchmark::State &state)
{
    ensureBlock();
    for (auto _ : state) {
        void *address;
        int semId;
        int rc = getStructPointer(kKey, kSize, kKey, 1, 0, &address, &semId);
        benchmark::DoNotOptimize(address);
        rc |= releaseStructPointer(0, address, &semId);
        benchmark::DoNotOptimize(rc);
    }
}
BENCHMARK(BM_PointerPair);

void BM_GetWordThroughAccessor(benchmark::State &state)
{
    ensureBlock();
    int value = 0;
    for (auto _ : state) {
        int rc = getGAudioVarVal(KYRU_VAL_WORD, 101, &value);
        benchmark::DoNotOptimize(rc);
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(BM_GetWordThroughAccessor);

} // namespace

namespace {

// A value get and set against the store's calls done bare on the same block, in turns.
void valueOverFloor(benchmark::State &state, bool set)
{
    ensureBlock();
    const int touched[] = {101};
    int value = 0;
    auto ours = [&] {
        int rc = set ? setStructVal(kKey, kSize, kKey, 1, 0, KYRU_VAL_WORD, 101, &value)
                     : getStructVal(kKey, kSize, kKey, 1, 0, KYRU_VAL_WORD, 101, &value);
        benchmark::DoNotOptimize(rc);
    };
    auto bare = [&] { benchmark::DoNotOptimize(bench_floor::bareBlockAccess(kKey, kSize, kKey, touched, 1)); };
    bench_floor::Turns turns;
    for (auto _ : state)
        turns.run(ours, bare);
    turns.report(state);
    bench_syscalls::report(state, "ours_syscalls", ours);
    bench_syscalls::report(state, "floor_syscalls", bare);
}

void BM_GetValueOverFloor(benchmark::State &state) { valueOverFloor(state, false); }
BENCHMARK(BM_GetValueOverFloor);
void BM_SetValueOverFloor(benchmark::State &state) { valueOverFloor(state, true); }
BENCHMARK(BM_SetValueOverFloor);

} // namespace
