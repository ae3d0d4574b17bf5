// GUI queue latency: a post by path to its dispatch on a GUI thread, against a bare pipe round trip
// in the same run (p50/p99 over 10,000 posts), from a thread of this process and from another
// process (posts and pipe round trips in turns), with the system calls of one post and its dispatch
// beside those of one pipe round trip, and the same turns with only the queue protocol's own system
// calls done bare (the floor no code of ours can go below); and gui start-up to its first queue read
// with its resident memory then.
#include "gui/engine/engine.h"
#include "gui/runtime/gui_queue.h"
#include "gui/runtime/gui_thread.h"
#include "kyru/shstruct.h"
#include "platform/path.h"
#include "syscall_count.h"
#include "tests/gui/support/engine_hooks.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/shm.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
int ackPipe[2];
int acksWritten; /* by the thread that dispatches */

int ackKey(void *, int code, uintptr_t word)
{
    if (code == GUI_MSG_KEY_DOWN) {
        char c = char(word);
        if (write(ackPipe[1], &c, 1) != 1)
            return 0;
        acksWritten++;
    }
    return 1;
}

void report(benchmark::State &state, std::vector<double> &us)
{
    std::sort(us.begin(), us.end());
    state.counters["p50_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[us.size() * 99 / 100];
}

/* The GUI thread of this process, reading the GUI queue, each key it dispatches acknowledged. */
bool guiThreadRunning()
{
    static bool running = [] {
        if (pipe(ackPipe) != 0)
            return false;
        GUI_createGuiQueue();
        registerEngineHooks();
        GUI_initEngine();
        GUI_addMessageListener(ackKey, nullptr);
        std::thread([] { GUI_readLoop(GUI_queueDescriptor()); }).detach();
        return true;
    }();
    return running;
}

/* The machine's one-minute load, printed beside the figures that scheduling moves. */
double loadAverage()
{
    double load[1] = {0};
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}

double microsecondsSince(Clock::time_point t0) { return std::chrono::duration<double, std::micro>(Clock::now() - t0).count(); }

double percentile(std::vector<double> us, size_t permille)
{
    if (us.empty())
        return 0;
    std::sort(us.begin(), us.end());
    return us[std::min(us.size() - 1, us.size() * permille / 1000)];
}

void BM_GuiQueuePostToDispatch(benchmark::State &state)
{
    if (!guiThreadRunning())
        return;
    std::vector<double> us;
    int32_t words[2] = {GUI_MSG_KEY_DOWN, 5};
    for (auto _ : state) {
        us.clear();
        for (int i = 0; i < 10000; i++) {
            auto t0 = Clock::now();
            fifoNameSend(GUI_QUEUE_PATH, GUI_MSG_KEY_DOWN, 2, words, 0);
            char c;
            if (read(ackPipe[0], &c, 1) != 1)
                break;
            us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        }
    }
    report(state, us);
}
BENCHMARK(BM_GuiQueuePostToDispatch)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_BarePipeRoundTrip(benchmark::State &state)
{
    int there[2], back[2];
    if (pipe(there) != 0 || pipe(back) != 0)
        return;
    std::thread echo([&] {
        char c;
        while (read(there[0], &c, 1) == 1 && c)
            if (write(back[1], &c, 1) != 1)
                break;
    });
    std::vector<double> us;
    for (auto _ : state) {
        us.clear();
        for (int i = 0; i < 10000; i++) {
            auto t0 = Clock::now();
            char c = 1;
            if (write(there[1], &c, 1) != 1 || read(back[0], &c, 1) != 1)
                break;
            us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        }
    }
    char z = 0;
    if (write(there[1], &z, 1) != 1) {
    }
    echo.join();
    report(state, us);
}
BENCHMARK(BM_BarePipeRoundTrip)->Iterations(1)->Unit(benchmark::kMillisecond);

/* What the posting process measured, sent back over a pipe. */
struct CrossFigures {
    double postP50, postP99, pipeP50, pipeP99;
    int completed;
};

/* One post as the other process makes it: true once it is dispatched and acknowledged. */
using PostOnce = bool (*)();

bool postByPath()
{
    int32_t words[2] = {GUI_MSG_KEY_DOWN, 5};
    char c;
    return fifoNameSend(GUI_QUEUE_PATH, GUI_MSG_KEY_DOWN, 2, words, 0) == 0 && read(ackPipe[0], &c, 1) == 1;
}

/* The other process: a post and a bare pipe round trip with this process in turns, timed each. */
[[noreturn]] void postFromChild(PostOnce postOnce, int echoTo, int echoFrom, int resultTo, int rounds)
{
    std::vector<double> post, bare;
    post.reserve(size_t(rounds));
    bare.reserve(size_t(rounds));
    for (int i = 0; i < rounds; i++) {
        Clock::time_point t0 = Clock::now();
        if (!postOnce())
            break;
        post.push_back(microsecondsSince(t0));
        t0 = Clock::now();
        char c = 1;
        if (write(echoTo, &c, 1) != 1 || read(echoFrom, &c, 1) != 1)
            break;
        bare.push_back(microsecondsSince(t0));
    }
    CrossFigures f{percentile(post, 500), percentile(post, 990), percentile(bare, 500), percentile(bare, 990),
                   int(bare.size())};
    _exit(write(resultTo, &f, sizeof f) == ssize_t(sizeof f) ? 0 : 1);
}

/* Forks the other process and echoes its pipe round trips until it is done. */
bool runCrossProcess(benchmark::State &state, PostOnce postOnce, int rounds, CrossFigures &f)
{
    int there[2], back[2], result[2];
    if (pipe(there) != 0 || pipe(back) != 0 || pipe(result) != 0) {
        state.SkipWithError("pipe failed");
        return false;
    }
    pid_t child = fork();
    if (child == 0)
        postFromChild(postOnce, there[1], back[0], result[1], rounds);
    close(there[1]);
    close(back[0]);
    close(result[1]);
    char c;
    while (read(there[0], &c, 1) == 1)
        if (write(back[1], &c, 1) != 1)
            break;
    bool ok = read(result[0], &f, sizeof f) == ssize_t(sizeof f);
    if (!ok)
        state.SkipWithError("the posting process failed");
    waitpid(child, nullptr, 0);
    close(there[0]);
    close(back[1]);
    close(result[0]);
    if (ok && f.completed != rounds) {
        state.SkipWithError("the posting process stopped early");
        ok = false;
    }
    return ok;
}

void putCrossFigures(benchmark::State &state, const char *name, const CrossFigures &f)
{
    std::string n = name;
    state.counters[n + "_p50_us"] = f.postP50;
    state.counters[n + "_p99_us"] = f.postP99;
    state.counters["pipe_p50_us"] = f.pipeP50;
    state.counters["pipe_p99_us"] = f.pipeP99;
    state.counters["p99_ratio"] = f.pipeP99 > 0 ? f.postP99 / f.pipeP99 : 0;
}

/* One post by path and its dispatch, done in one thread so that one traced process makes every
 * system call of both sides: the post, the GUI thread's batch read, the key rules and the
 * dispatcher, and the acknowledgement written and read. It runs on a queue of its own, since the
 * GUI thread of this process reads the GUI queue. */
constexpr const char *kCountedQueue = "/var/tmp/XMLMSG-counted";

void postAndDispatchOnce(int queue)
{
    int32_t words[2] = {GUI_MSG_KEY_DOWN, 5};
    if (fifoNameSend(kCountedQueue, GUI_MSG_KEY_DOWN, 2, words, 0) != 0)
        return; // nothing to read: the blocking read would wait for good
    FifoMsg *frames[GUI_BATCH_MAX];
    int acks = acksWritten;
    int n = GUI_readBatch(queue, frames, GUI_BATCH_MAX);
    GUI_handleBatch(frames, n);
    char c;
    if (acksWritten != acks && read(ackPipe[0], &c, 1) != 1)
        return;
}

/* A bare round trip's calls on both ends: the write and the read there, the write and the read back. */
void pipeRoundTripOnce(const int there[2], const int back[2])
{
    char c = 1;
    if (write(there[1], &c, 1) != 1 || read(there[0], &c, 1) != 1 || write(back[1], &c, 1) != 1 ||
        read(back[0], &c, 1) != 1)
        return;
}

void reportSystemCalls(benchmark::State &state)
{
    int queue = fifoCreate(kCountedQueue);
    int there[2], back[2];
    if (queue < 0 || pipe(there) != 0 || pipe(back) != 0)
        return;
    bench_syscalls::report(state, "post_syscalls", [queue] { postAndDispatchOnce(queue); });
    bench_syscalls::report(state, "pipe_syscalls", [&] { pipeRoundTripOnce(there, back); });
    for (int fd : {queue, there[0], there[1], back[0], back[1]})
        close(fd);
    fifoDelete(kCountedQueue);
}

// Posts from another process (not another thread) to their dispatch here, against a bare pipe round
// trip between the same two processes, in turns.
void BM_GuiQueueFromAnotherProcess(benchmark::State &state)
{
    constexpr int kRounds = 10000;
    if (!guiThreadRunning()) {
        state.SkipWithError("no GUI queue");
        return;
    }
    CrossFigures f{};
    for (auto _ : state)
        if (!runCrossProcess(state, postByPath, kRounds, f))
            return;
    putCrossFigures(state, "post", f);
    reportSystemCalls(state);
    state.counters["load"] = loadAverage();
}
BENCHMARK(BM_GuiQueueFromAnotherProcess)->Iterations(1)->Unit(benchmark::kMillisecond);

/* The floor of a post from another process: the system calls the queue's protocol gives, done bare
 * on a FIFO of their own: the sender's open, lock, write, unlock and close; the reader's wait and
 * read of the header and of the payload, the empty poll that ends its batch and the key rules' look
 * for the call-control block; the acknowledgement written and read. */
constexpr const char *kFloorQueue = "/var/tmp/XMLMSG-floor";
int floorAck[2];

bool postBare()
{
    int fd = open(kyru_path(kFloorQueue).c_str(), O_RDWR | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct flock lock;
    memset(&lock, 0, sizeof lock);
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    fcntl(fd, F_SETLKW, &lock);
    int32_t frame[4] = {GUI_MSG_KEY_DOWN, 2, GUI_MSG_KEY_DOWN, 5};
    bool ok = write(fd, frame, sizeof frame) == ssize_t(sizeof frame);
    lock.l_type = F_UNLCK;
    fcntl(fd, F_SETLKW, &lock);
    close(fd);
    char c;
    return ok && read(floorAck[0], &c, 1) == 1;
}

/* The reader's side of the floor until a frame with id 0 comes. */
void readBare(int fd)
{
    pollfd p{fd, POLLIN, 0};
    for (;;) {
        int32_t header[2] = {0, 0}, payload[2];
        if (poll(&p, 1, -1) != 1 || read(fd, header, sizeof header) != ssize_t(sizeof header) || header[0] == 0)
            return;
        if (poll(&p, 1, -1) != 1 || read(fd, payload, sizeof payload) != ssize_t(sizeof payload))
            return;
        poll(&p, 1, 0);
        shmget(KYRU_GSCCPVAR_KEY, KYRU_GSCCPVAR_SIZE, 0600);
        char c = 1;
        if (write(floorAck[1], &c, 1) != 1)
            return;
    }
}

// The same turns as above with the queue's own system calls done bare: what no code of ours can go
// below ("p99_ratio" is the floor's against the pipe, "floor_" its figures).
void BM_GuiQueueFloorFromAnotherProcess(benchmark::State &state)
{
    constexpr int kRounds = 10000;
    int fd = fifoCreate(kFloorQueue);
    if (fd < 0 || pipe(floorAck) != 0) {
        state.SkipWithError("no floor queue");
        return;
    }
    std::thread reader(readBare, fd);
    CrossFigures f{};
    bool ok = true;
    for (auto _ : state)
        ok = ok && runCrossProcess(state, postBare, kRounds, f);
    int32_t stop[2] = {0, 0};
    if (write(fd, stop, sizeof stop) != ssize_t(sizeof stop)) {
    }
    reader.join();
    close(fd);
    close(floorAck[0]);
    close(floorAck[1]);
    fifoDelete(kFloorQueue);
    if (!ok)
        return;
    putCrossFigures(state, "floor", f);
    state.counters["load"] = loadAverage();
}
BENCHMARK(BM_GuiQueueFloorFromAnotherProcess)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_GuiStartToFirstRead(benchmark::State &state)
{
    double ms = 0, rssKb = 0;
    for (auto _ : state) {
        std::string log = kyru_path("/sim/log/bench-gui.stderr");
        unlink(kyru_path(GUI_QUEUE_PATH).c_str());
        unlink(log.c_str());
        auto t0 = Clock::now();
        pid_t pid = fork();
        if (pid == 0) {
            int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(fd, 2);
            execl(KYRU_GUI_BINARY, "gui", nullptr);
            _exit(127);
        }
        // The first read comes right after the start-up card is posted.
        for (int i = 0; i < 20000; i++) {
            char buf[65536] = "";
            int fd = open(log.c_str(), O_RDONLY);
            ssize_t n = fd >= 0 ? read(fd, buf, sizeof buf - 1) : 0;
            if (fd >= 0)
                close(fd);
            if (n > 0 && strstr(buf, "card=startup"))
                break;
            usleep(200);
        }
        ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        usleep(50000);
        FILE *f = fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
        char line[256];
        while (f && fgets(line, sizeof line, f))
            if (strncmp(line, "VmRSS:", 6) == 0)
                rssKb = atof(line + 6);
        if (f)
            fclose(f);
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    state.counters["start_ms"] = ms;
    state.counters["rss_kb"] = rssKb;
}
BENCHMARK(BM_GuiStartToFirstRead)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
