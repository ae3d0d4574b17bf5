// The floor of one shared-block access: the store's own system calls done bare (look the segment
// up, attach it, look the semaphore set up, take and give the semaphore, detach), touching the
// bytes the access reads so that the page faults of a fresh mapping count here as they do there.
#pragma once
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>

namespace bench_floor {

inline bool bareBlockAccess(int key, int size, int semKey, const int *offsets, int touches)
{
    int shmId = shmget(key, size, 0600);
    if (shmId < 0)
        return false;
    void *base = shmat(shmId, nullptr, 0);
    if (base == reinterpret_cast<void *>(-1))
        return false;
    int semId = semget(semKey, 1, 0666);
    sembuf take{0, -1, SEM_UNDO}, give{0, 1, SEM_UNDO};
    bool ok = semId >= 0 && semop(semId, &take, 1) == 0;
    volatile const uint8_t *bytes = static_cast<const uint8_t *>(base);
    uint8_t sum = 0;
    for (int i = 0; i < touches; i++)
        sum = uint8_t(sum + bytes[offsets[i]]);
    benchmark::DoNotOptimize(sum);
    ok = ok && semop(semId, &give, 1) == 0;
    return shmdt(base) == 0 && ok;
}

/* Ours against the floor, in turns; prints both times and their ratio. */
struct Turns {
    using Clock = std::chrono::steady_clock;
    Clock::duration ours{}, floor{};
    template <typename Ours, typename Floor> void run(Ours &&oursOnce, Floor &&floorOnce)
    {
        Clock::time_point t0 = Clock::now();
        oursOnce();
        Clock::time_point t1 = Clock::now();
        floorOnce();
        Clock::time_point t2 = Clock::now();
        ours += t1 - t0;
        floor += t2 - t1;
    }
    void report(benchmark::State &state) const
    {
        double n = double(state.iterations() ? state.iterations() : 1);
        double oursNs = double(std::chrono::duration_cast<std::chrono::nanoseconds>(ours).count()) / n;
        double floorNs = double(std::chrono::duration_cast<std::chrono::nanoseconds>(floor).count()) / n;
        state.counters["ours_ns"] = oursNs;
        state.counters["floor_ns"] = floorNs;
        state.counters["ratio"] = floorNs > 0 ? oursNs / floorNs : 0;
    }
};

} // namespace bench_floor
