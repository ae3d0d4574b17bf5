// The configuration manager stand-in: its block and semaphores, and its socket server. One thread
// polls the listening socket and every client; frames are read header first with bounded bodies,
// recorded with the sender's pid, and requests that wait are answered as scripted.
#include "sim/cfgmgr/cfgmgr_sim.h"
#include "platform/field.h"
#include "platform/io.h"
#include "platform/log.h"
#include "platform/path.h"
#include "sim/peer/peer_socket.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

// Owns the shared block and its semaphores, and runs the socket server on a thread of its own.
// Received bytes gather per client until a frame is complete; the frame is then recorded, shown to
// the observer and, if its type expects it, answered. Other threads steer the server by setting a
// flag in g_sim under its lock and writing to the wake pipe, because poll sleeps without limit.
// The block is created before the server starts and removed after it has stopped, since an
// observer may use it.
const char kServerPath[] = "/var/cfgmgr.sd";
// Counts the body without its 8-byte header; a body of exactly 4096 bytes is still accepted.
const int32_t kMaxBody = 4096;
constexpr int kListenBacklog = 16;
const int32_t kReplyType = 7;

// Lives only in serveLoop's own list, so it needs no lock; serveLoop also closes the descriptor.
struct Client {
    int fd;
    pid_t pid;
    std::vector<uint8_t> pending; // bytes of a frame not complete yet
};

// The lock guards the frames, the script, the accepted count and the three flags. The ids, the
// block and the descriptors are set outside it by the start and stop calls, and listenFd >= 0
// means that the server runs.
struct CfgMgrSimState {
    int shmId = -1;
    int semId = -1;
    CfgBlock *block = nullptr;

    std::mutex lock;
    std::condition_variable framesChanged;
    bool frameWaitersWoken = false; /* the waiters for frames are to return: the program stops */
    std::vector<CfgMgrSimFrame> frames;
    std::map<int, CfgMgrSimReply> script;
    size_t accepted = 0;
    bool dropClients = false;

    int listenFd = -1;
    int wakePipe[2] = {-1, -1};
    std::thread server;
    bool stopping = false;
    // Atomic because the server thread reads it without the lock; null means that nobody observes.
    std::atomic<CfgMgrSimObserver> observer{nullptr};
};
CfgMgrSimState g_sim;

bool waitsForReply(int32_t type) { return type == 3 || type == 4 || type == 5 || type == 8 || type == 9; }

// The reply is 12 bytes: the type at 0 and the result at 8, 0 or -1. A wrong-type reply differs
// only in its type, 6 for 7. MSG_NOSIGNAL keeps a client that has gone from raising SIGPIPE here.
void sendReply(int fd, CfgMgrSimReply how)
{
    uint8_t reply[12] = {};
    kyru_put_i32(reply, how == CFGMGR_SIM_WRONG_TYPE ? 6 : kReplyType);
    kyru_put_i32(reply + 8, how == CFGMGR_SIM_FAILURE ? -1 : 0);
    (void)!send(fd, reply, sizeof reply, MSG_NOSIGNAL);
}

// Handles the complete frames at the start of the client's pending bytes. False: close the client.
bool handleFrames(Client &c)
{
    // One read may bring several frames or part of one. With 20 bytes pending and a length of 4,
    // the first frame takes 12 and the other 8 are looked at in the next round.
    for (;;) {
        if (c.pending.size() < 8)
            return true;
        int32_t type = kyru_get_i32(c.pending.data());
        int32_t length = kyru_get_i32(c.pending.data() + 4);
        // Must precede the size test below: a length of -9 would make 8 + length a huge size_t,
        // and the client would wait for ever.
        if (length < 0 || length > kMaxBody)
            return false; // garbage: a real manager would drop such a client
        if (c.pending.size() < size_t(8 + length))
            return true;
        CfgMgrSimFrame frame{type, length, std::vector<uint8_t>(c.pending.begin() + 8, c.pending.begin() + 8 + length),
                             c.pid};
        c.pending.erase(c.pending.begin(), c.pending.begin() + 8 + length);
        CfgMgrSimReply how = CFGMGR_SIM_SUCCESS;
        {
            // The lock is released before the observer runs, so that an observer can call
            // functions here that take it, such as cfgmgr_sim_frames.
            std::lock_guard<std::mutex> guard(g_sim.lock);
            g_sim.frames.push_back(frame);
            auto it = g_sim.script.find(type);
            if (it != g_sim.script.end())
                how = it->second;
        }
        g_sim.framesChanged.notify_all();
        // Runs before the reply, so a client that waits finds the observer's work done when it is
        // answered. A slow observer holds up every client.
        if (CfgMgrSimObserver observe = g_sim.observer.load())
            observe(frame);
        if (!waitsForReply(type))
            continue;
        if (how == CFGMGR_SIM_CLOSE)
            return false;
        if (how != CFGMGR_SIM_NO_REPLY)
            sendReply(c.fd, how);
    }
}

// The pid is the one the kernel noted when the peer connected, or -1 if it can't be read.
pid_t peerPid(int fd)
{
    ucred cred{};
    socklen_t len = sizeof cred;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 ? cred.pid : -1;
}

void serveLoop()
{
    std::vector<Client> clients;
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(g_sim.lock);
            if (g_sim.stopping)
                break;
            // Done before the poll list is built, so no closed descriptor gets into it; the notify
            // releases cfgmgr_sim_drop_clients.
            if (g_sim.dropClients) {
                for (Client &c : clients)
                    close(c.fd);
                clients.clear();
                g_sim.dropClients = false;
                g_sim.framesChanged.notify_all();
            }
        }
        std::vector<pollfd> fds;
        // The wake pipe and the listener keep places 0 and 1, so the client at index k is polled
        // at k + 2.
        fds.push_back({g_sim.wakePipe[0], POLLIN, 0});
        fds.push_back({g_sim.listenFd, POLLIN, 0});
        for (const Client &c : clients)
            fds.push_back({c.fd, POLLIN, 0});
        int rc = poll(fds.data(), fds.size(), -1);
        if (rc < 0 && errno != EINTR)
            break;
        if (rc <= 0)
            continue;
        if (fds[0].revents) {
            char drain[16];
            (void)!read(g_sim.wakePipe[0], drain, sizeof drain);
        }
        // Clients to close are only noted in the loop, because erasing one there would shift the
        // others against their places in fds.
        std::vector<int> closing;
        for (size_t i = 2; i < fds.size(); i++) {
            if (!fds[i].revents)
                continue;
            Client &c = clients[i - 2];
            uint8_t buf[4096];
            ssize_t r = kyru_read_retry(c.fd, buf, sizeof buf);
            if (r <= 0) {
                closing.push_back(c.fd);
                continue;
            }
            c.pending.insert(c.pending.end(), buf, buf + r);
            if (!handleFrames(c))
                closing.push_back(c.fd);
        }
        for (int fd : closing) {
            close(fd);
            clients.erase(std::remove_if(clients.begin(), clients.end(), [fd](const Client &c) { return c.fd == fd; }),
                          clients.end());
        }
        // New clients come in after the closed ones have left the list: accept reuses freed
        // descriptor numbers, and the removal goes by number.
        if (fds[1].revents & POLLIN) {
            int fd = accept4(g_sim.listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                clients.push_back({fd, peerPid(fd), {}});
                std::lock_guard<std::mutex> guard(g_sim.lock);
                g_sim.accepted++;
            }
        }
    }
    for (Client &c : clients)
        close(c.fd);
}

void wake()
{
    if (g_sim.wakePipe[1] >= 0)
        (void)!write(g_sim.wakePipe[1], "w", 1);
}

} // namespace

// Does nothing if the block is already attached, so its contents aren't seeded again. On failure,
// what was made so far stays in g_sim for cfgmgr_sim_remove_block to release.
int cfgmgr_sim_create_block()
{
    if (g_sim.block)
        return 0;
    key_t shmKey = kyru_ftok(KYRU_CFG_FTOK_PATH, KYRU_CFG_SHM_PROJECT);
    key_t semKey = kyru_ftok(KYRU_CFG_FTOK_PATH, KYRU_CFG_SEM_PROJECT);
    if (shmKey == -1 || semKey == -1)
        return -1;
    // Private to the sandbox's user: the block holds passwords in the clear.
    g_sim.shmId = shmget(shmKey, KYRU_CFG_BLOCK_SIZE, IPC_CREAT | 0600);
    if (g_sim.shmId < 0)
        return -1;
    void *address = shmat(g_sim.shmId, nullptr, 0);
    if (address == reinterpret_cast<void *>(-1))
        return -1;
    g_sim.block = static_cast<CfgBlock *>(address);
    g_sim.semId = semget(semKey, KYRU_CFG_SEM_COUNT, IPC_CREAT | 0600);
    if (g_sim.semId < 0)
        return -1;
    unsigned short values[KYRU_CFG_SEM_COUNT];
    // A count of 1 means free: the first hold passes and a second one waits for the release.
    std::fill(std::begin(values), std::end(values), 1);
    if (semctl(g_sim.semId, 0, SETALL, values) < 0)
        return -1;
    cfgmgr_sim_seed(g_sim.block);
    return 0;
}

// The segment lasts until the last process detaches, but removing the semaphores fails any waiter
// at once.
void cfgmgr_sim_remove_block()
{
    if (g_sim.block)
        shmdt(g_sim.block);
    g_sim.block = nullptr;
    if (g_sim.shmId >= 0)
        shmctl(g_sim.shmId, IPC_RMID, nullptr);
    if (g_sim.semId >= 0)
        semctl(g_sim.semId, 0, IPC_RMID);
    g_sim.shmId = g_sim.semId = -1;
}

void cfgmgr_sim_observe(CfgMgrSimObserver observer) { g_sim.observer = observer; }

CfgBlock *cfgmgr_sim_block() { return g_sim.block; }
int cfgmgr_sim_sem_id() { return g_sim.semId; }

// Waits while another holder has this type's semaphore. Each hold needs its cfgmgr_sim_release, as
// the operation doesn't ask the kernel to undo it at exit.
int cfgmgr_sim_hold(int type)
{
    sembuf op{static_cast<unsigned short>(type), -1, 0};
    return kyru_semop(g_sim.semId, &op, 1);
}

int cfgmgr_sim_release(int type)
{
    sembuf op{static_cast<unsigned short>(type), 1, 0};
    return kyru_semop(g_sim.semId, &op, 1);
}

int cfgmgr_sim_start_server()
{
    if (g_sim.listenFd >= 0)
        return 0;
    if (pipe2(g_sim.wakePipe, O_CLOEXEC) < 0)
        return -1;
    int fd = sim_listen_unix(kyru_path(kServerPath), kListenBacklog);
    if (fd < 0) {
        close(g_sim.wakePipe[0]);
        close(g_sim.wakePipe[1]);
        g_sim.wakePipe[0] = g_sim.wakePipe[1] = -1;
        return -1;
    }
    g_sim.listenFd = fd;
    // An earlier stop leaves this true, and the new thread would end at once, so it is reset
    // before the thread starts.
    g_sim.stopping = false;
    g_sim.server = std::thread(serveLoop);
    return 0;
}

// The descriptors are closed only after the join, since the thread polls them until then. Not for
// use in an observer, which would be joining its own thread.
void cfgmgr_sim_stop_server()
{
    if (g_sim.listenFd < 0)
        return;
    {
        std::lock_guard<std::mutex> guard(g_sim.lock);
        g_sim.stopping = true;
    }
    wake();
    if (g_sim.server.joinable())
        g_sim.server.join();
    close(g_sim.listenFd);
    close(g_sim.wakePipe[0]);
    close(g_sim.wakePipe[1]);
    g_sim.listenFd = g_sim.wakePipe[0] = g_sim.wakePipe[1] = -1;
    unlink(kyru_path(kServerPath).c_str());
}

int cfgmgr_sim_start()
{
    if (cfgmgr_sim_create_block() < 0)
        return -1;
    return cfgmgr_sim_start_server();
}

// Clears the frames and the script for a fresh start, but the observer stays set.
void cfgmgr_sim_stop()
{
    cfgmgr_sim_stop_server();
    cfgmgr_sim_remove_block();
    std::lock_guard<std::mutex> guard(g_sim.lock);
    g_sim.frames.clear();
    g_sim.script.clear();
    g_sim.accepted = 0;
    g_sim.frameWaitersWoken = false;
}

void cfgmgr_sim_script(int type, CfgMgrSimReply reply)
{
    std::lock_guard<std::mutex> guard(g_sim.lock);
    g_sim.script[type] = reply;
}

std::vector<CfgMgrSimFrame> cfgmgr_sim_frames()
{
    std::lock_guard<std::mutex> guard(g_sim.lock);
    return g_sim.frames;
}

// n is the total recorded since the start or the last clear, not the number of new frames. A woken
// waiter still gets false if there are fewer.
bool cfgmgr_sim_wait_frames(size_t n, int timeoutMs)
{
    std::unique_lock<std::mutex> guard(g_sim.lock);
    auto arrived = [n] { return g_sim.frames.size() >= n || g_sim.frameWaitersWoken; };
    if (timeoutMs < 0) {
        g_sim.framesChanged.wait(guard, arrived);
        return g_sim.frames.size() >= n;
    }
    return g_sim.framesChanged.wait_for(guard, std::chrono::milliseconds(timeoutMs), arrived) &&
           g_sim.frames.size() >= n;
}

void cfgmgr_sim_wake_frame_waiters()
{
    std::lock_guard<std::mutex> guard(g_sim.lock);
    g_sim.frameWaitersWoken = true;
    g_sim.framesChanged.notify_all();
}

void cfgmgr_sim_clear_frames()
{
    std::lock_guard<std::mutex> guard(g_sim.lock);
    g_sim.frames.clear();
}

// Counts every connection accepted since the start, including those closed since.
size_t cfgmgr_sim_connections()
{
    std::lock_guard<std::mutex> guard(g_sim.lock);
    return g_sim.accepted;
}

// Returns once the server thread has closed its clients; the wait gives up the lock so that the
// thread can take it. An observer calling this would wait for itself.
void cfgmgr_sim_drop_clients()
{
    std::unique_lock<std::mutex> guard(g_sim.lock);
    if (g_sim.listenFd < 0)
        return;
    g_sim.dropClients = true;
    wake();
    g_sim.framesChanged.wait(guard, [] { return !g_sim.dropClients; });
}
