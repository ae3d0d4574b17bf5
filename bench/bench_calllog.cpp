// Cost of adding a call to a call log, the file written whole and flushed to the medium included:
// the lock on the call-control block is held for all of it, so this is also how long call control
// and the gui wait for each other when a call ends.
#include "kyru/callctl.h"
#include "kyru/calllog.h"
#include "kyru/shstruct.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void ensureBlock()
{
    static bool made = [] {
        if (initGSCCPVarStruct() != 1) {
            fprintf(stderr, "bench_calllog: cannot create the call-control block (run it inside sim/sandbox)\n");
            exit(1);
        }
        return true;
    }();
    (void)made;
}

void BM_AddCallWithFileWrite(benchmark::State &state)
{
    ensureBlock();
    CidEntry e{};
    e.line = 1;
    int serial = 0;
    for (auto _ : state) {
        snprintf(e.number, sizeof e.number, "%d", serial++ % 500);
        int slot = SIG3GUI_addToCidList(KYRU_CID_PLACED, &e);
        benchmark::DoNotOptimize(slot);
    }
}
BENCHMARK(BM_AddCallWithFileWrite)->Unit(benchmark::kMicrosecond);

int countVisit(void *context, int, const CidEntry *, int)
{
    ++*static_cast<int *>(context);
    return 1;
}

void BM_WalkFullList(benchmark::State &state)
{
    ensureBlock();
    CidEntry e{};
    e.line = 1;
    for (int i = 0; i < KYRU_CID_SLOTS; i++) {
        snprintf(e.number, sizeof e.number, "%d", i);
        SIG3GUI_addToCidList(KYRU_CID_RECEIVED, &e);
    }
    for (auto _ : state) {
        int n = 0;
        SIG3GUI_iterateCidList(countVisit, &n, KYRU_CID_RECEIVED, KYRU_CID_FILTER_ONE_PER_CALL);
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_WalkFullList)->Unit(benchmark::kMicrosecond);

} // namespace
