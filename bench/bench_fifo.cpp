// A FIFO frame round trip (fifoSend then fifoRead) against, in the same run, a bare write and read
// of the same bytes on a pipe (BM_FifoOverPipe) and the frame's own system calls done bare on the
// same FIFO (BM_FifoOverFloor: the write lock, the write, the unlock, and a wait and a read for the
// header and for the payload). Both print the ratio, and the floor run the system calls per round trip.
#include "kyru/fifo.h"

#include "syscall_count.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char *kQueue = "/var/tmp/benchq";

struct Pipe {
    int fd[2] = {-1, -1};
    Pipe()
    {
        if (pipe(fd) != 0)
            abort();
    }
    ~Pipe()
    {
        close(fd[0]);
        close(fd[1]);
    }
};

bool fifo_round_trip(int fd, const std::vector<int32_t> &words)
{
    if (fifoSend(fd, 1, int(words.size()), words.data(), 0) != 0)
        return false;
    FifoMsg *m = nullptr;
    int rc = fifoRead(fd, &m, 0);
    evqMsgFree(m);
    return rc == 0;
}

/* A frame's system calls and nothing else: what no code of ours can go below. */
bool floor_round_trip(int fd, const std::vector<unsigned char> &frame, std::vector<unsigned char> &in)
{
    struct flock lock;
    memset(&lock, 0, sizeof lock);
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    fcntl(fd, F_SETLKW, &lock);
    bool ok = write(fd, frame.data(), frame.size()) == ssize_t(frame.size());
    lock.l_type = F_UNLCK;
    fcntl(fd, F_SETLKW, &lock);
    pollfd p{fd, POLLIN, 0};
    ok = poll(&p, 1, 0) == 1 && read(fd, in.data(), 8) == 8 && ok;
    if (frame.size() > 8)
        ok = poll(&p, 1, 0) == 1 && read(fd, in.data() + 8, frame.size() - 8) == ssize_t(frame.size() - 8) && ok;
    return ok;
}

std::vector<unsigned char> wire_frame(int id, const std::vector<int32_t> &words)
{
    std::vector<unsigned char> frame(8 + 4 * words.size());
    int32_t header[2] = {id, int32_t(words.size())};
    memcpy(frame.data(), header, 8);
    memcpy(frame.data() + 8, words.data(), 4 * words.size());
    return frame;
}

bool pipe_round_trip(const Pipe &p, std::vector<char> &bytes)
{
    ssize_t n = ssize_t(bytes.size());
    return write(p.fd[1], bytes.data(), bytes.size()) == n && read(p.fd[0], bytes.data(), bytes.size()) == n;
}

void BM_FifoFrame(benchmark::State &state)
{
    std::vector<int32_t> words(size_t(state.range(0)), 0x5A5A5A5A);
    int fd = fifoCreate(kQueue);
    if (fd < 0) {
        state.SkipWithError("fifoCreate failed (run inside the sandbox)");
        return;
    }
    for (auto _ : state)
        if (!fifo_round_trip(fd, words))
            state.SkipWithError("round trip failed");
    fifoClose(fd);
    fifoDelete(kQueue);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(8 + 4 * words.size()));
}

void BM_BarePipe(benchmark::State &state)
{
    std::vector<char> bytes(size_t(8 + 4 * state.range(0)), 'x');
    Pipe p;
    for (auto _ : state)
        if (!pipe_round_trip(p, bytes))
            state.SkipWithError("round trip failed");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

// Both round trips in turns, each timed on its own, so that the ratio compares like with like.
void BM_FifoOverPipe(benchmark::State &state)
{
    std::vector<int32_t> words(size_t(state.range(0)), 0x5A5A5A5A);
    std::vector<char> bytes(8 + 4 * words.size(), 'x');
    Pipe p;
    int fd = fifoCreate(kQueue);
    if (fd < 0) {
        state.SkipWithError("fifoCreate failed (run inside the sandbox)");
        return;
    }
    using Clock = std::chrono::steady_clock;
    Clock::duration fifoTime{}, pipeTime{};
    for (auto _ : state) {
        Clock::time_point t0 = Clock::now();
        bool ok = fifo_round_trip(fd, words);
        Clock::time_point t1 = Clock::now();
        ok = pipe_round_trip(p, bytes) && ok;
        Clock::time_point t2 = Clock::now();
        fifoTime += t1 - t0;
        pipeTime += t2 - t1;
        if (!ok)
            state.SkipWithError("round trip failed");
    }
    fifoClose(fd);
    fifoDelete(kQueue);
    double n = double(state.iterations() ? state.iterations() : 1);
    double fifoNs = double(std::chrono::duration_cast<std::chrono::nanoseconds>(fifoTime).count()) / n;
    double pipeNs = double(std::chrono::duration_cast<std::chrono::nanoseconds>(pipeTime).count()) / n;
    state.counters["fifo_ns"] = fifoNs;
    state.counters["pipe_ns"] = pipeNs;
    state.counters["ratio"] = pipeNs > 0 ? fifoNs / pipeNs : 0;
}

// Our round trip against its floor, in turns; the ratio is what our code adds to the calls.
void BM_FifoOverFloor(benchmark::State &state)
{
    std::vector<int32_t> words(size_t(state.range(0)), 0x5A5A5A5A);
    std::vector<unsigned char> frame = wire_frame(1, words), in(frame.size());
    int fd = fifoCreate(kQueue);
    if (fd < 0) {
        state.SkipWithError("fifoCreate failed (run inside the sandbox)");
        return;
    }
    using Clock = std::chrono::steady_clock;
    Clock::duration fifoTime{}, floorTime{};
    for (auto _ : state) {
        Clock::time_point t0 = Clock::now();
        bool ok = fifo_round_trip(fd, words);
        Clock::time_point t1 = Clock::now();
        ok = floor_round_trip(fd, frame, in) && ok;
        Clock::time_point t2 = Clock::now();
        fifoTime += t1 - t0;
        floorTime += t2 - t1;
        if (!ok)
            state.SkipWithError("round trip failed");
    }
    double n = double(state.iterations() ? state.iterations() : 1);
    double fifoNs = double(std::chrono::duration_cast<std::chrono::nanoseconds>(fifoTime).count()) / n;
    double floorNs = double(std::chrono::duration_cast<std::chrono::nanoseconds>(floorTime).count()) / n;
    state.counters["fifo_ns"] = fifoNs;
    state.counters["floor_ns"] = floorNs;
    state.counters["ratio"] = floorNs > 0 ? fifoNs / floorNs : 0;
    bench_syscalls::report(state, "fifo_syscalls", [&] { fifo_round_trip(fd, words); });
    bench_syscalls::report(state, "floor_syscalls", [&] { floor_round_trip(fd, frame, in); });
    fifoClose(fd);
    fifoDelete(kQueue);
}

} // namespace

BENCHMARK(BM_FifoFrame)->Arg(2)->Arg(64);
BENCHMARK(BM_BarePipe)->Arg(2)->Arg(64);
BENCHMARK(BM_FifoOverPipe)->Arg(2)->Arg(64);
BENCHMARK(BM_FifoOverFloor)->Arg(0)->Arg(2)->Arg(64);
