// A status-field write per call against the configuration-manager and event-manager stand-ins: a
// value that is already stored (lock, compare, unlock) and a changed one (stored and announced on
// the event manager's FIFO).
#include "kyru/status.h"
#include "sim/cfgmgr/cfgmgr_sim.h"
#include "sim/evmgr/evmgr_sim.h"

#include <benchmark/benchmark.h>
#include <cstdlib>

namespace {

void stopPeers()
{
    evmgr_sim_stop();
    cfgmgr_sim_stop();
}

void ensurePeers()
{
    static bool started = [] {
        EvmgrSimOptions options;
        options.rebroadcast = false;
        if (cfgmgr_sim_start() < 0 || evmgr_sim_start(options) < 0)
            abort();
        atexit(stopPeers);
        return true;
    }();
    (void)started;
}

void BM_SetStatusUnchanged(benchmark::State &state)
{
    ensurePeers();
    setSignalStrengthStatus(3);
    for (auto _ : state)
        benchmark::DoNotOptimize(setSignalStrengthStatus(3));
}
BENCHMARK(BM_SetStatusUnchanged);

void BM_SetStatusChanged(benchmark::State &state)
{
    ensurePeers();
    int value = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(setSignalStrengthStatus(value ^= 1));
}
BENCHMARK(BM_SetStatusChanged);

void BM_SetStatusFlagChanged(benchmark::State &state)
{
    ensurePeers();
    int on = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(setRTPInStatus(on ^= 1));
}
BENCHMARK(BM_SetStatusFlagChanged);

} // namespace
