// A settings getter and setter per call against the configuration manager stand-in: the read, the
// store of an unchanged record (one comparison), and the store of a changed one (validation, copy
// and the change frame to the manager).
#include "kyru/settings.h"
#include "sim/cfgmgr/cfgmgr_sim.h"

#include <benchmark/benchmark.h>
#include <cstdlib>

namespace {

void ensureManager()
{
    static bool started = [] {
        if (cfgmgr_sim_start() < 0)
            abort();
        atexit(cfgmgr_sim_stop);
        return true;
    }();
    (void)started;
}

void BM_GetMiscSettings(benchmark::State &state)
{
    ensureManager();
    MiscSettings m;
    for (auto _ : state)
        benchmark::DoNotOptimize(getMiscSettings(&m));
}
BENCHMARK(BM_GetMiscSettings);

void BM_SetMiscSettingsUnchanged(benchmark::State &state)
{
    ensureManager();
    MiscSettings m;
    getMiscSettings(&m);
    for (auto _ : state)
        benchmark::DoNotOptimize(setMiscSettings(&m));
}
BENCHMARK(BM_SetMiscSettingsUnchanged);

void BM_SetMiscSettingsChanged(benchmark::State &state)
{
    ensureManager();
    MiscSettings m;
    getMiscSettings(&m);
    int32_t choice = 0;
    for (auto _ : state) {
        m.languageChoice = choice ^= 1;
        benchmark::DoNotOptimize(setMiscSettings(&m));
    }
}
BENCHMARK(BM_SetMiscSettingsChanged);

void BM_GetSetMiscRoundTripUnchanged(benchmark::State &state)
{
    ensureManager();
    MiscSettings m;
    for (auto _ : state) {
        getMiscSettings(&m);
        benchmark::DoNotOptimize(setMiscSettings(&m));
    }
}
BENCHMARK(BM_GetSetMiscRoundTripUnchanged);

void BM_GetSetMiscRoundTripChanged(benchmark::State &state)
{
    ensureManager();
    MiscSettings m;
    for (auto _ : state) {
        getMiscSettings(&m);
        m.languageChoice ^= 1;
        benchmark::DoNotOptimize(setMiscSettings(&m));
    }
}
BENCHMARK(BM_GetSetMiscRoundTripChanged);

void BM_GetServicesSettings(benchmark::State &state)
{
    ensureManager();
    static ServicesSettings s;
    for (auto _ : state)
        benchmark::DoNotOptimize(getServicesSettings(&s));
}
BENCHMARK(BM_GetServicesSettings);

} // namespace
