/*
 * The event-manager stand-in: one server thread polls the listening socket, the subscribers, the
 * event FIFO and (in the program) a control FIFO; broadcasts come from the caller's thread. It
 * speaks the manager's exact wire format: FifoMsg frames on the socket and on the FIFO, the
 * 9-byte "EVMGR_REG" and the id-64 acknowledgement.
 */
#include "sim/evmgr/evmgr_sim.h"
#include "kyru/evmgr.h"
#include "kyru/fifo.h"
#include "kyru/shstruct.h"
#include "platform/io.h"
#include "platform/log.h"
#include "platform/path.h"
#include "sim/peer/peer_socket.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

// One connected subscriber. The struct does not own its descriptor, so the vector may copy and
// shift entries freely; closeClientLocked and closeAll do the closing.
struct SimClient {
    int fd;
    std::string pending; // bytes read that are not a whole "EVMGR_REG" yet
    // Counted per connection and compared with framesBefore, so a subscriber that reconnects
    // starts again from 0.
    int registrations = 0;
};

// State shared by the server thread and the callers' threads, guarded by lock. Helpers ending in
// Locked, and answerRegistration and noteState too, expect the caller to hold it already.
struct EvmgrSim {
    std::mutex lock;
    // Notified when clients, registrations or received events change; the wait functions test
    // their own condition again after each wake.
    std::condition_variable changed;
    bool running = false;
    EvmgrSimOptions options;
    // In this and the other descriptors -1 means not open, which lets closeAll clean up after a
    // start that got only half way.
    int listenFd = -1;
    int fifoFd = -1;
    int controlFd = -1;
    int wake[2] = {-1, -1};
    std::thread server;
    std::vector<SimClient> clients;
    std::vector<EvmgrSimEvent> received;
    // Total over all connections since the last start. The scripted regMode and framesBefore below
    // are not reset by a start, so they can be set beforehand.
    size_t registrations = 0;
    EvmgrSimRegMode regMode = EVSIM_REG_ACK;
    int framesBefore = 0;
    bool blockCreated = false;
};
EvmgrSim sim;

constexpr int kListenBacklog = 16;

const struct {
    const char *name;
    int32_t id;
} kClasses[] = {
    {"ac", EVMGR_CLASS_AC},           {"battery", EVMGR_CLASS_BATTERY}, {"charging", EVMGR_CLASS_CHARGING},
    {"usb", EVMGR_CLASS_USB},         {"dock", EVMGR_CLASS_DOCK},       {"headset", EVMGR_CLASS_HEADSET},
    {"config", EVMGR_CLASS_CONFIG},   {"network", EVMGR_CLASS_NETWORK},
};

/* The block word an event class keeps (the first value word of the event), or -1. */
int blockOffsetOf(int32_t id)
{
    // Charging, headset, config and network events have no word in the block; they fall through to
    // -1 and noteState skips them.
    switch (id) {
    case EVMGR_CLASS_AC:
        return GEVMGRVAR_CHARGER_OFFSET;
    case EVMGR_CLASS_USB:
        return GEVMGRVAR_USB_OFFSET;
    case EVMGR_CLASS_DOCK:
        return GEVMGRVAR_DOCK_OFFSET;
    case EVMGR_CLASS_BATTERY:
        return GEVMGRVAR_BATTERY_OFFSET;
    }
    return -1;
}

// Both keys come from one path and differ by project number. Use them only when the result is
// true.
bool blockKeys(key_t &shm, key_t &sem)
{
    shm = kyru_ftok(GEVMGRVAR_SHM_PATH, GEVMGRVAR_SHM_PROJECT);
    sem = kyru_ftok(GEVMGRVAR_SHM_PATH, GEVMGRVAR_SEM_PROJECT);
    return shm != key_t(-1) && sem != key_t(-1);
}

// Stores just the first word: an AC event with words {1, 1} writes 1 at the charger offset.
// Callers do this before sending, so a subscriber that reads the block on receiving the event
// finds the new value.
void noteState(const EvmgrSimEvent &ev)
{
    int offset = blockOffsetOf(ev.id);
    key_t shm, sem;
    if (offset < 0 || ev.words.empty() || !sim.blockCreated || !blockKeys(shm, sem))
        return;
    int32_t v = ev.words[0];
    setStructVal(shm, KYRU_GEVMGRVAR_SIZE, sem, 1, 0, KYRU_VAL_WORD, offset, &v);
}

// Layout in host byte order: id at byte 0, word count at 4, words from 8. Two words give 16 bytes,
// none gives the bare 8-byte header.
std::vector<unsigned char> frameBytes(int32_t id, const std::vector<int32_t> &words)
{
    std::vector<unsigned char> b(8 + words.size() * 4);
    int32_t count = int32_t(words.size());
    memcpy(b.data(), &id, 4);
    memcpy(b.data() + 4, &count, 4);
    if (!words.empty())
        memcpy(b.data() + 8, words.data(), words.size() * 4);
    return b;
}

// A stream socket may take only part of the data, so this loops until all of it is gone.
// MSG_NOSIGNAL turns a vanished peer into an error return instead of a SIGPIPE that could end the
// whole test process.
bool sendAll(int fd, const unsigned char *p, size_t n)
{
    while (n > 0) {
        ssize_t s = send(fd, p, n, MSG_NOSIGNAL);
        if (s < 0 && errno == EINTR)
            continue;
        if (s <= 0)
            return false;
        p += s;
        n -= size_t(s);
    }
    return true;
}

bool sendSplit(int fd, const std::vector<unsigned char> &b)
{
    // header in two pieces, then the payload a byte at a time
    size_t cuts[] = {3, 8};
    // A 16-byte frame goes out as 3 bytes, 5 bytes and then 8 single bytes, so a reader meets both
    // a torn header and a torn payload.
    size_t at = 0;
    for (size_t cut : cuts) {
        // Keeps cut - at from wrapping around when the buffer is shorter than a cut.
        if (cut > b.size())
            cut = b.size();
        if (!sendAll(fd, b.data() + at, cut - at))
            return false;
        at = cut;
        kyru_real_sleep_usec(20000);
    }
    for (; at < b.size(); at++) {
        if (!sendAll(fd, b.data() + at, 1))
            return false;
        kyru_real_sleep_usec(2000);
    }
    return true;
}

// Touches nothing in sim, so it may be called with or without the lock. Each call opens the file
// for appending, and a failure to log is ignored. Only the last directory is created here.
void appendLog(const std::string &line)
{
    std::string dir = kyru_root() + "/sim/log";
    mkdir(dir.c_str(), 0755);
    KyruFd fd(open((dir + "/evmgr.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
    if (fd.ok())
        kyru_write_all(fd.fd, line.data(), line.size());
}

std::string describe(const char *what, const EvmgrSimEvent &ev)
{
    std::ostringstream s;
    // Only the id is in hex: id 64 with words 1 and 2 gives "send id=0x40 count=2 words=1 2".
    s << what << " id=0x" << std::hex << ev.id << std::dec << " count=" << ev.words.size() << " words=";
    for (size_t i = 0; i < ev.words.size(); i++)
        s << (i ? " " : "") << ev.words[i];
    s << "\n";
    return s.str();
}

// A subscriber whose send fails is left out of the count but stays in the list; removal is left to
// the server loop, when reading from it fails or ends.
int broadcastLocked(const std::vector<unsigned char> &bytes, EvmgrSimStyle style)
{
    int sent = 0;
    for (SimClient &c : sim.clients)
        if (style == EVSIM_SPLIT ? sendSplit(c.fd, bytes) : sendAll(c.fd, bytes.data(), bytes.size()))
            sent++;
    return sent;
}

/* The server's poll ends and takes the descriptors afresh. */
void wakeServerLocked()
{
    if (sim.wake[1] >= 0 && write(sim.wake[1], "x", 1) < 0) {
        // full: a wake is pending already
    }
}

// Erasing shifts the later entries and invalidates references, which is why answerRegistration and
// serveClientLocked return false instead of closing the client themselves.
void closeClientLocked(size_t i)
{
    close(sim.clients[i].fd);
    sim.clients.erase(sim.clients.begin() + long(i));
    sim.changed.notify_all();
}

/* Answers one "EVMGR_REG". Returns false when the client is to be closed. */
bool answerRegistration(SimClient &c)
{
    // Counted before the mode is looked at, so silent and closing modes count registrations too.
    c.registrations++;
    sim.registrations++;
    appendLog("register fd=" + std::to_string(c.fd) + "\n");
    sim.changed.notify_all();
    switch (sim.regMode) {
    case EVSIM_REG_SILENT:
        return true;
    case EVSIM_REG_CLOSE:
        return false;
    case EVSIM_REG_GARBAGE: {
        int32_t garbage[2] = {EVMGR_REG_ACK_ID, -7};
        return sendAll(c.fd, reinterpret_cast<unsigned char *>(garbage), sizeof garbage);
    }
    case EVSIM_REG_ACK:
        break;
    }
    // With framesBefore 2, the first and second registrations on a connection get this event and
    // the third gets the acknowledgement. With 0 the first is acknowledged at once.
    if (c.registrations <= sim.framesBefore) {
        auto b = frameBytes(EVMGR_CLASS_AC, {1, 1}); // the state found at start-up, not an ack
        return sendAll(c.fd, b.data(), b.size());
    }
    // Zero-filled first, so the payload keeps its fixed length and the bytes after the text,
    // copied without its terminator, are zero.
    int32_t ack[EVMGR_REG_ACK_WORDS] = {};
    memcpy(ack, EVMGR_REG_ACK_TEXT, sizeof(EVMGR_REG_ACK_TEXT) - 1);
    auto b = frameBytes(EVMGR_REG_ACK_ID, std::vector<int32_t>(ack, ack + EVMGR_REG_ACK_WORDS));
    return sendAll(c.fd, b.data(), b.size());
}

/* Reads what a subscriber sent; false when it has gone or is to be closed. */
bool serveClientLocked(SimClient &c)
{
    char buf[256];
    // Accepted sockets are blocking, so MSG_DONTWAIT keeps a spurious wake from stalling the
    // thread while it holds the lock. One read is enough: poll reports any remaining data again.
    ssize_t n = recv(c.fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return true;
    if (n <= 0)
        return false;
    c.pending.append(buf, size_t(n));
    const std::string reg = EVMGR_REG_TEXT;
    size_t at;
    // The text may arrive split or several times in one read: "EVMGR_" followed later by "REG"
    // matches once, and two joined copies get two answers. Bytes ahead of a match are dropped with
    // it.
    while ((at = c.pending.find(reg)) != std::string::npos) {
        c.pending.erase(0, at + reg.size());
        if (!answerRegistration(c))
            return false;
    }
    // An unfinished match is shorter than the text, so keeping this tail loses nothing and stops
    // pending from growing on unrelated input.
    if (c.pending.size() > reg.size())
        c.pending.erase(0, c.pending.size() - reg.size());
    return true;
}

void acceptClientLocked()
{
    int fd = accept4(sim.listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
        return;
    // A subscriber that stops reading must not stall the manager's broadcasts.
    timeval limit{1, 0};
    // After a second without room, send fails and sendAll returns false for this subscriber.
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    sim.clients.push_back({fd, "", 0});
    appendLog("connect fd=" + std::to_string(fd) + "\n");
    sim.changed.notify_all();
}

// Drains the FIFO until fifoRead returns non-zero. The words are copied into the event before the
// message is freed.
void readFifoLocked()
{
    for (;;) {
        FifoMsg *m = nullptr;
        int rc = fifoRead(sim.fifoFd, &m, 0);
        if (rc != 0) {
            evqMsgFree(m);
            return;
        }
        EvmgrSimEvent ev{m->id, std::vector<int32_t>(m->data, m->data + m->count)};
        evqMsgFree(m);
        sim.received.push_back(ev);
        appendLog(describe("recv", ev));
        noteState(ev);
        if (sim.options.rebroadcast)
            broadcastLocked(frameBytes(ev.id, ev.words), EVSIM_WHOLE);
        sim.changed.notify_all();
    }
}

// The caller keeps partial between polls, so a command cut across two reads is completed by the
// later one; text without a newline stays there.
void readControlLocked(std::string &partial)
{
    char buf[512];
    ssize_t n;
    while ((n = kyru_read_retry(sim.controlFd, buf, sizeof buf)) > 0)
        partial.append(buf, size_t(n));
    size_t nl;
    while ((nl = partial.find('\n')) != std::string::npos) {
        std::string line = partial.substr(0, nl);
        partial.erase(0, nl + 1);
        // The mutex is not recursive, so holding it here would deadlock. Other threads may change
        // the client list meanwhile, and serverLoop therefore looks clients up afresh afterwards.
        sim.lock.unlock(); // commands take the lock themselves
        if (evmgr_sim_command(line) < 0)
            appendLog("unknown command: " + line + "\n");
        sim.lock.lock();
    }
}

void serverLoop()
{
    std::string controlPartial;
    for (;;) {
        std::vector<pollfd> fds;
        {
            std::lock_guard<std::mutex> g(sim.lock);
            if (!sim.running)
                return;
            // The order matters: the code below reads slots 0 to 3 by index and takes clients from
            // 4 on. poll ignores a negative descriptor, so an absent control FIFO can keep its
            // slot.
            fds.push_back({sim.wake[0], POLLIN, 0});
            fds.push_back({sim.listenFd, POLLIN, 0});
            fds.push_back({sim.fifoFd, POLLIN, 0});
            fds.push_back({sim.controlFd, POLLIN, 0});
            for (const SimClient &c : sim.clients)
                fds.push_back({c.fd, POLLIN, 0});
        }
        // No time-out: whatever changes the set of descriptors from another thread writes the wake
        // pipe, so an idle manager sleeps until a frame, a subscriber or a command comes.
        int rc = poll(fds.data(), fds.size(), -1);
        // After an interruption all revents are still 0, so the round does nothing and the loop
        // polls again.
        if (rc < 0 && errno != EINTR)
            return;
        std::unique_lock<std::mutex> g(sim.lock);
        // A stop may have come while poll ran without the lock.
        if (!sim.running)
            return;
        if (fds[0].revents) {
            char b[16];
            // Empties the non-blocking pipe, merging several wakes into one; a byte left behind
            // would make the next poll return at once.
            while (read(sim.wake[0], b, sizeof b) > 0) {
            }
        }
        if (fds[1].revents & POLLIN)
            acceptClientLocked();
        if (fds[2].revents & POLLIN)
            readFifoLocked();
        if (sim.controlFd >= 0 && (fds[3].revents & POLLIN))
            readControlLocked(controlPartial);
        for (size_t i = 4; i < fds.size(); i++) {
            if (!fds[i].revents)
                continue;
            // The list may have changed since the snapshot, so clients are matched by descriptor,
            // not by position. One accepted in this round is polled in the next.
            auto it = std::find_if(sim.clients.begin(), sim.clients.end(),
                                   [&](const SimClient &c) { return c.fd == fds[i].fd; });
            if (it == sim.clients.end())
                continue;
            if (!serveClientLocked(*it))
                closeClientLocked(size_t(it - sim.clients.begin()));
        }
    }
}

// Every process of the handset may subscribe.
int listenOn(const std::string &path) { return sim_listen_unix(path, kListenBacklog, SOCK_NONBLOCK, 0666); }

// Runs only when no server thread is using the descriptors: after the join in evmgr_sim_stop, or
// when a start fails before the thread exists.
void closeAll()
{
    for (SimClient &c : sim.clients)
        close(c.fd);
    sim.clients.clear();
    for (int *fd : {&sim.listenFd, &sim.fifoFd, &sim.controlFd, &sim.wake[0], &sim.wake[1]})
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
    unlink(kyru_path(EVMGR_SOCKET_PATH).c_str());
    fifoDelete(EVMGR_QUEUE_PATH);
    if (sim.options.controlFifo)
        unlink(evmgr_sim_control_path().c_str());
    if (sim.blockCreated) {
        rmGEvmgrVarStruct();
        sim.blockCreated = false;
    }
}

void createBlock()
{
    // A result of 1 means the block was newly created, 0 that one existed already. Only a created
    // block is marked as ours, and closeAll removes no other.
    int rc = initGEvmgrVarStruct();
    if (rc == 0) { // a stale block from an earlier manager
        rmGEvmgrVarStruct();
        rc = initGEvmgrVarStruct();
    }
    sim.blockCreated = rc == 1;
    if (!sim.blockCreated)
        kyru_syslog(LOG_ERR, "evmgr stand-in: cannot create its block (%d)\n", rc);
}

} // namespace

std::string evmgr_sim_control_path() { return kyru_root() + "/sim/evmgr.ctl"; }

int evmgr_sim_start(const EvmgrSimOptions &options)
{
    std::lock_guard<std::mutex> g(sim.lock);
    // A second start while running succeeds without applying the new options.
    if (sim.running)
        return 0;
    sim.options = options;
    // Cleared here rather than at stop, so a test can still read the received events after
    // stopping.
    sim.received.clear();
    sim.registrations = 0;
    if (options.createBlock)
        createBlock();
    sim.listenFd = listenOn(kyru_path(EVMGR_SOCKET_PATH));
    sim.fifoFd = fifoCreate(EVMGR_QUEUE_PATH);
    if (options.controlFifo) {
        std::string ctl = evmgr_sim_control_path();
        unlink(ctl.c_str());
        // Opening for reading and writing keeps a writer on the FIFO, so it does not report end of
        // file each time a command sender closes it.
        if (mkfifo(ctl.c_str(), 0666) == 0)
            sim.controlFd = open(ctl.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    }
    // Checked together once everything has been tried; closeAll then releases whatever did open. A
    // block that could not be created is only logged and does not fail the start.
    if (pipe2(sim.wake, O_CLOEXEC | O_NONBLOCK) < 0 || sim.listenFd < 0 || sim.fifoFd < 0 ||
        (options.controlFifo && sim.controlFd < 0)) {
        closeAll();
        return -1;
    }
    sim.running = true;
    sim.server = std::thread(serverLoop);
    appendLog("start\n");
    return 0;
}

void evmgr_sim_stop()
{
    std::thread server;
    {
        std::lock_guard<std::mutex> g(sim.lock);
        if (!sim.running)
            return;
        // Cleared before the wake, so the server thread finds it false when its poll returns. A
        // second stop sees it too and returns early.
        sim.running = false;
        wakeServerLocked();
        server = std::move(sim.server);
    }
    // Joined without the lock, because the server thread needs the lock to notice the stop.
    server.join();
    std::lock_guard<std::mutex> g(sim.lock);
    closeAll();
    appendLog("stop\n");
    sim.changed.notify_all();
}

bool evmgr_sim_running()
{
    std::lock_guard<std::mutex> g(sim.lock);
    return sim.running;
}

void evmgr_sim_script_registration(EvmgrSimRegMode mode, int framesBefore)
{
    std::lock_guard<std::mutex> g(sim.lock);
    sim.regMode = mode;
    sim.framesBefore = framesBefore;
}

size_t evmgr_sim_registrations()
{
    std::lock_guard<std::mutex> g(sim.lock);
    return sim.registrations;
}

size_t evmgr_sim_clients()
{
    std::lock_guard<std::mutex> g(sim.lock);
    return sim.clients.size();
}

bool evmgr_sim_wait_clients(size_t count, int timeoutMs)
{
    std::unique_lock<std::mutex> g(sim.lock);
    // Waits for the exact number, so a count of 0 waits until all have left;
    // evmgr_sim_wait_received accepts more than it asked for.
    return sim.changed.wait_for(g, std::chrono::milliseconds(timeoutMs),
                                [&] { return sim.clients.size() == count; });
}

void evmgr_sim_drop_clients()
{
    std::lock_guard<std::mutex> g(sim.lock);
    while (!sim.clients.empty())
        closeClientLocked(0);
    wakeServerLocked(); // its poll still holds the closed connections
    appendLog("drop\n");
}

// The lock is held for the whole send, pauses of the split style included, so frames from
// different threads never mix on a connection.
int evmgr_sim_broadcast(int32_t id, const std::vector<int32_t> &words, EvmgrSimStyle style)
{
    std::lock_guard<std::mutex> g(sim.lock);
    EvmgrSimEvent ev{id, words};
    noteState(ev);
    appendLog(describe("send", ev));
    return broadcastLocked(frameBytes(id, words), style);
}

// Sends the bytes unframed and leaves the block untouched.
int evmgr_sim_broadcast_raw(const void *bytes, size_t n)
{
    std::lock_guard<std::mutex> g(sim.lock);
    appendLog("send raw bytes=" + std::to_string(n) + "\n");
    int sent = 0;
    for (SimClient &c : sim.clients)
        if (sendAll(c.fd, static_cast<const unsigned char *>(bytes), n))
            sent++;
    return sent;
}

int32_t evmgr_sim_class_of(const char *name)
{
    for (const auto &c : kClasses)
        if (name && strcmp(c.name, name) == 0)
            return c.id;
    return 0;
}

// Reads through the block's keys and not through sim, so it needs no lock.
bool evmgr_sim_block_word(int offset, int32_t *value)
{
    key_t shm, sem;
    if (!blockKeys(shm, sem))
        return false;
    return getStructVal(shm, KYRU_GEVMGRVAR_SIZE, sem, 1, 0, KYRU_VAL_WORD, offset, value) == 0;
}

std::vector<EvmgrSimEvent> evmgr_sim_received()
{
    std::lock_guard<std::mutex> g(sim.lock);
    return sim.received;
}

bool evmgr_sim_wait_received(size_t count, int timeoutMs)
{
    std::unique_lock<std::mutex> g(sim.lock);
    return sim.changed.wait_for(g, std::chrono::milliseconds(timeoutMs),
                                [&] { return sim.received.size() >= count; });
}

int evmgr_sim_command(const std::string &line)
{
    std::istringstream in(line);
    std::string verb, what;
    in >> verb;
    if (verb == "drop") {
        evmgr_sim_drop_clients();
        return 0;
    }
    if (verb != "event" && verb != "raw")
        return -1;
    in >> what;
    // Base 0 accepts decimal, 0x hex and leading-zero octal: "raw 0x40 010" sends id 64 with the
    // word 8. An unknown class name or a non-numeric id gives 0 and is refused, while a
    // non-numeric word is sent as 0.
    int32_t id = verb == "event" ? evmgr_sim_class_of(what.c_str()) : int32_t(strtol(what.c_str(), nullptr, 0));
    if (!id)
        return -1;
    std::vector<int32_t> words;
    std::string w;
    while (in >> w)
        words.push_back(int32_t(strtol(w.c_str(), nullptr, 0)));
    evmgr_sim_broadcast(id, words);
    return 0;
}
