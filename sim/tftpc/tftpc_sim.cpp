// The TFTP client's stand-in: request socket, recorder, file server and scripted status replies.
#include "sim/tftpc/tftpc_sim.h"

#include "platform/field.h"
#include "platform/io.h"
#include "platform/path.h"
#include "sim/peer/peer_wait.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

// Requests arrive as fixed-size datagrams on one Unix socket, and a single server thread takes
// them one at a time: it decodes the record, copies the file or takes a scripted status, records
// the request and replies if asked to. Callers on other threads set the script and read or await
// the recorded requests, which they share with the server through one global state and its lock.
// The script is reset at start, so an answer has to be set after it, and stopping forgets the
// requests, so they have to be read before it.
constexpr const char *kServerPath = "/var/tmp/tftpClientSock";
constexpr size_t kRecordSize = 552;

struct Script {
    TftpcAnswer answer = TFTPC_SERVE;
    int status = 0;
    int delayMs = 0;
    int bytes = 0;
};

// The lock guards script, requests and waitsEnded once the server runs. The descriptors are used
// without it, which holds because they are set before the thread starts and closed after it is
// joined.
struct TftpcSim {
    std::mutex lock;
    std::condition_variable changed;
    std::thread server;
    std::atomic<bool> running{false};
    int fd = -1;
    int wakePipe[2] = {-1, -1}; /* written to at stop: the server sleeps on its socket and this */
    Script script;
    std::vector<TftpcRequest> requests;
    bool waitsEnded = false; /* tftpc_sim_wait_requests returns at once: its program is stopping */
};
TftpcSim sim;

std::string fieldText(const uint8_t *field, size_t width)
{
    char text[512];
    kyru_field_get(text, sizeof text, field, width);
    return text;
}

/* A remote name stays inside the served folder: no absolute names, no ".." parts. */
bool insideFolder(const std::string &name)
{
    if (name.empty() || name[0] == '/')
        return false;
    // Checks each part between slashes: "a/../b" gives "a", then "..", and is refused, while
    // "a..b" is one ordinary part and passes.
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos)
            end = name.size();
        if (name.compare(start, end - start, "..") == 0)
            return false;
        start = end + 1;
    }
    return true;
}

// Returns the status for the reply. The source is opened first, so a missing one gives 2 and
// leaves an existing target untouched instead of truncating it.
int copyFile(const std::string &from, const std::string &to)
{
    KyruFd in(open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in.ok())
        return 2;
    KyruFd out(open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!out.ok())
        return 15;
    char buffer[4096];
    for (;;) {
        ssize_t n = kyru_read_retry(in.fd, buffer, sizeof buffer);
        if (n < 0)
            return 15;
        if (n == 0)
            return 0;
        if (kyru_write_all(out.fd, buffer, size_t(n)) < 0)
            return 15;
    }
}

int serve(const TftpcRequest &r)
{
    if (!insideFolder(r.remote))
        return 3;
    if (r.local.empty() || r.local[0] != '/')
        return 9;
    return copyFile(kyru_path(TFTPC_SIM_FOLDER) + "/" + r.remote, kyru_path(r.local.c_str()));
}

void reply(const sockaddr_un &to, socklen_t toLength, int status, size_t bytes)
{
    uint8_t record[kRecordSize] = {};
    kyru_put_i32(record + 8, status);
    // Only an interrupted send is repeated; with MSG_DONTWAIT a sender whose queue is full loses
    // its reply instead of blocking the server.
    while (sendto(sim.fd, record, bytes, MSG_DONTWAIT, reinterpret_cast<const sockaddr *>(&to), toLength) < 0 &&
           errno == EINTR) {
    }
}

/* A late answer waits its time, or until the stop. */
void sleepWhileRunning(int ms)
{
    std::unique_lock<std::mutex> g(sim.lock);
    sim.changed.wait_for(g, std::chrono::milliseconds(ms), [] { return !sim.running; });
}

void handle(const uint8_t *record, size_t size, const sockaddr_un &from, socklen_t fromLength)
{
    TftpcRequest r{};
    r.size = size;
    // A shorter datagram is still recorded, but with zero fields and empty names, so nothing is
    // copied and it gets no reply.
    if (size >= kRecordSize) {
        r.kind = kyru_get_i32(record);
        r.wait = kyru_get_i32(record + 4);
        r.value2 = kyru_get_i32(record + 12);
        r.value1 = kyru_get_i32(record + 16);
        r.priority = kyru_get_i32(record + 20);
        r.remote = fieldText(record + 40, 255);
        // The last field ends with the record: 295 + 257 = 552.
        r.local = fieldText(record + 295, 257);
    }
    r.sender = fieldText(reinterpret_cast<const uint8_t *>(from.sun_path), sizeof from.sun_path);
    Script script;
    {
        // Works on a copy, so a script changed meanwhile applies from the next request on and the
        // lock is not held during the file copy.
        std::lock_guard<std::mutex> g(sim.lock);
        script = sim.script;
    }
    // The copy is done before the request is recorded, so whoever waits for the request finds the
    // local file already written.
    int status = script.answer == TFTPC_STATUS ? script.status : serve(r);
    {
        std::lock_guard<std::mutex> g(sim.lock);
        sim.requests.push_back(r);
        sim.changed.notify_all();
    }
    if (r.wait != 1 || script.answer == TFTPC_NEVER)
        return;
    // The delay holds the only server thread; later requests queue in the socket until it ends.
    if (script.answer == TFTPC_LATE)
        sleepWhileRunning(script.delayMs);
    // A scripted length is capped at the record: 600 sends 552 bytes, 4 sends only the first 4,
    // without the status at offset 8.
    size_t bytes = script.answer == TFTPC_SHORT ? size_t(script.bytes) : kRecordSize;
    reply(from, fromLength, status, std::min(bytes, kRecordSize));
}

void serveLoop()
{
    // The 16 spare bytes let an oversized datagram show in the recorded size, up to 568, rather
    // than pass for an exact 552.
    uint8_t record[kRecordSize + 16];
    while (sim.running) {
        pollfd fds[2] = {{sim.fd, POLLIN, 0}, {sim.wakePipe[0], POLLIN, 0}};
        // The stop byte wakes poll without making the socket readable, so the loop goes back to
        // test running.
        if (poll(fds, 2, -1) <= 0 || !(fds[0].revents & POLLIN))
            continue;
        sockaddr_un from{};
        socklen_t fromLength = sizeof from;
        ssize_t n = recvfrom(sim.fd, record, sizeof record, MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&from),
                             &fromLength);
        if (n >= 0)
            handle(record, size_t(n), from, fromLength);
    }
}

} // namespace

int tftpc_sim_start(void)
{
    mkdir(kyru_path(TFTPC_SIM_FOLDER).c_str(), 0755);
    std::string path = kyru_path(kServerPath);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // An equal length is refused too, since the terminating zero must fit.
    if (path.size() >= sizeof addr.sun_path)
        return -1;
    memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    // A socket file left by an earlier run would make bind fail.
    unlink(path.c_str());
    sim.fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (sim.fd < 0)
        return -1;
    if (bind(sim.fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) < 0) {
        kyru_close(sim.fd);
        sim.fd = -1;
        return -1;
    }
    if (pipe2(sim.wakePipe, O_CLOEXEC) < 0) {
        kyru_close(sim.fd);
        sim.fd = -1;
        return -1;
    }
    sim.script = Script{};
    {
        std::lock_guard<std::mutex> g(sim.lock);
        sim.waitsEnded = false;
    }
    sim.running = true;
    sim.server = std::thread(serveLoop);
    return 0;
}

// The order matters: the flag is cleared before the wake-up so the woken thread sees it, and the
// descriptors are closed only after the join. Without a start it finds no pipe, thread or socket
// to end.
void tftpc_sim_stop(void)
{
    {
        std::lock_guard<std::mutex> g(sim.lock);
        // Changed under the lock, so a late answer about to sleep cannot miss the notification.
        sim.running = false;
        sim.changed.notify_all();
    }
    if (sim.wakePipe[1] >= 0) {
        const char stop = 1;
        while (write(sim.wakePipe[1], &stop, 1) < 0 && errno == EINTR) {
        }
    }
    if (sim.server.joinable())
        sim.server.join();
    for (int &end : sim.wakePipe) {
        if (end >= 0)
            kyru_close(end);
        end = -1;
    }
    if (sim.fd >= 0)
        kyru_close(sim.fd);
    sim.fd = -1;
    unlink(kyru_path(kServerPath).c_str());
    std::lock_guard<std::mutex> g(sim.lock);
    sim.requests.clear();
}

void tftpc_sim_set_answer(TftpcAnswer answer, int status, int delayMs, int bytes)
{
    std::lock_guard<std::mutex> g(sim.lock);
    sim.script = Script{answer, status, delayMs, bytes};
}

std::vector<TftpcRequest> tftpc_sim_requests()
{
    std::lock_guard<std::mutex> g(sim.lock);
    return sim.requests;
}

// n counts all requests since the start, not new ones: a caller that has handled 3 passes 4. When
// the waits are ended, the result still tells whether n was reached.
bool tftpc_sim_wait_requests(size_t n, int timeoutMs)
{
    std::unique_lock<std::mutex> g(sim.lock);
    peer_waitUntil(sim.changed, g, timeoutMs, [n] { return sim.requests.size() >= n || sim.waitsEnded; });
    return sim.requests.size() >= n;
}

void tftpc_sim_end_waits(void)
{
    std::lock_guard<std::mutex> g(sim.lock);
    sim.waitsEnded = true;
    sim.changed.notify_all();
}
