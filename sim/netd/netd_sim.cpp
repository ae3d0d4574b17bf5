// The network daemon's stand-in: DHCP command queue reader and recorder.
#include "sim/netd/netd_sim.h"

#include "platform/field.h"
#include "platform/io.h"
#include "platform/path.h"
#include "sim/peer/peer_wait.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <thread>

namespace {

constexpr size_t kMaxBody = 4096;
constexpr long kFillerType = 0x7FFFFF02; /* the reader never takes these while paused */
constexpr long kWakeType = 0x7FFFFF03;   /* wakes a reader blocked on the queue; never recorded */

struct RawMessage {
    long mtype;
    uint8_t body[kMaxBody];
};

struct NetdSim {
    std::mutex lock;
    std::condition_variable changed;
    std::thread reader;
    std::atomic<bool> running{false};
    std::atomic<bool> paused{false};
    std::atomic<bool> readerPaused{false}; /* the reader has seen the pause and takes nothing more */
    int queue = -1;
    std::vector<NetdCommand> commands;
    bool waitsEnded = false; /* netd_sim_wait_commands returns at once: its program is stopping */
};
NetdSim sim;

void record(const RawMessage &m, size_t size)
{
    NetdCommand c{};
    c.type = m.mtype;
    c.size = size;
    c.command = size >= 4 ? kyru_get_i32(m.body) : 0;
    c.pid = size >= 8 ? kyru_get_i32(m.body + 4) : 0;
    std::lock_guard<std::mutex> g(sim.lock);
    sim.commands.push_back(c);
    sim.changed.notify_all();
}

/* Blocks until the reader may read again or must stop; true to go on reading. */
bool waitWhilePaused()
{
    std::unique_lock<std::mutex> g(sim.lock);
    if (sim.paused)
        sim.readerPaused = true;
    sim.changed.notify_all();
    sim.changed.wait(g, [] { return !sim.paused || !sim.running; });
    return sim.running;
}

void wakeReader()
{
    RawMessage m{};
    m.mtype = kWakeType;
    // A full queue needs no wake: the reader is not waiting on it.
    while (msgsnd(sim.queue, &m, 0, IPC_NOWAIT) < 0 && errno == EINTR) {
    }
}

void readLoop()
{
    RawMessage m;
    while (sim.running) {
        if (sim.paused) {
            if (!waitWhilePaused())
                return;
            continue;
        }
        ssize_t n = msgrcv(sim.queue, &m, kMaxBody, 0, MSG_NOERROR);
        if (n < 0) {
            if (errno != EINTR)
                return;
            continue;
        }
        if (m.mtype != kFillerType && m.mtype != kWakeType)
            record(m, size_t(n));
    }
}

} // namespace

int netd_sim_start(void)
{
    key_t key = kyru_ftok("/tmp", 'e');
    sim.queue = msgget(key, IPC_CREAT | 0777);
    if (sim.queue < 0)
        return -1;
    {
        std::lock_guard<std::mutex> g(sim.lock);
        sim.waitsEnded = false;
    }
    sim.running = true;
    sim.paused = false;
    sim.reader = std::thread(readLoop);
    return 0;
}

void netd_sim_stop(void)
{
    {
        std::lock_guard<std::mutex> g(sim.lock);
        sim.running = false;
        sim.changed.notify_all();
    }
    if (sim.queue >= 0)
        wakeReader();
    if (sim.reader.joinable())
        sim.reader.join();
    if (sim.queue >= 0)
        msgctl(sim.queue, IPC_RMID, nullptr);
    sim.queue = -1;
    std::lock_guard<std::mutex> g(sim.lock);
    sim.commands.clear();
}

void netd_sim_pause(bool paused)
{
    std::unique_lock<std::mutex> g(sim.lock);
    if (paused && sim.paused)
        return; // the first pause has waited for the reader already
    if (!paused) {
        sim.paused = false;
        sim.readerPaused = false;
        sim.changed.notify_all();
        return;
    }
    sim.readerPaused = false;
    sim.paused = true;
    g.unlock();
    wakeReader();
    // A reader that looked at the flag just before may still take one message; the pause holds only
    // once the reader has seen it (bounded, in case the reader is gone).
    constexpr int kPauseWaitMs = 2000;
    g.lock();
    sim.changed.wait_for(g, std::chrono::milliseconds(kPauseWaitMs), [] { return sim.readerPaused || !sim.running; });
}

int netd_sim_fill(void)
{
    RawMessage m{};
    m.mtype = kFillerType;
    int count = 0;
    for (;;) {
        if (msgsnd(sim.queue, &m, 508, IPC_NOWAIT) == 0)
            ++count;
        else if (errno != EINTR)
            return count;
    }
}

std::vector<NetdCommand> netd_sim_commands()
{
    std::lock_guard<std::mutex> g(sim.lock);
    return sim.commands;
}

bool netd_sim_wait_commands(size_t n, int timeoutMs)
{
    std::unique_lock<std::mutex> g(sim.lock);
    peer_waitUntil(sim.changed, g, timeoutMs, [n] { return sim.commands.size() >= n || sim.waitsEnded; });
    return sim.commands.size() >= n;
}

void netd_sim_end_waits(void)
{
    std::lock_guard<std::mutex> g(sim.lock);
    sim.waitsEnded = true;
    sim.changed.notify_all();
}
