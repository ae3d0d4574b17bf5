// Stand-in for the security daemon: records requests and answers them as scripted.
#include "sim/secd/secd_sim.h"
#include "platform/field.h"
#include "platform/io.h"
#include "platform/path.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

// Serves a Unix datagram socket from one thread: a datagram is recorded first, then answered by
// the script for its type, with a body from the script, the canned state or zeros. Other threads
// set scripts and read requests under the same mutex, and a condition variable tells waiters when
// the record changes. Stopping ends the thread and forgets the scripts, while requests and canned
// state last until a reset.
const char kServerPath[] = "/tmp/secSrvrSock";
// Shorter requests are recorded but get no reply.
constexpr int kRequestHeader = 16;
// Type at 0, id at 4, status at 8, error class at 12, sub code at 16, then 64 bytes of error text
// from 20: 20 + 64 = 84.
constexpr int kReplyHeader = 84;
constexpr int kMaxDatagram = 4096;

struct SecdSim {
    std::mutex lock;
    int sock = -1;
    std::string path;
    std::thread thread;
    std::atomic<bool> stop{false};
    int wakePipe[2] = {-1, -1};             /* written once to end the server thread's wait */
    std::condition_variable requestsChanged; /* a request came, the requests were reset, or a wake */
    // Nothing clears this, so after one wake later waits return at once too.
    bool waitersWoken = false;
    // Key 0 holds the fallback for types without a script of their own.
    std::map<int, SecdSimScript> scripts;
    std::vector<SecdSimRequest> requests;
    bool ctlCanned = false;
    bool hasCtl = false;
    std::vector<SecdSimCtlItem> ctlItems;
    int32_t lookupResult = 11;
};
SecdSim g_sim;

// Returns a copy, so a reply can be delayed and built without the lock while a test changes the
// script.
SecdSimScript scriptFor(int type)
{
    std::lock_guard<std::mutex> hold(g_sim.lock);
    auto it = g_sim.scripts.find(type);
    if (it == g_sim.scripts.end())
        it = g_sim.scripts.find(0);
    return it == g_sim.scripts.end() ? SecdSimScript{} : it->second;
}

/* Waits in small steps so that a stop is not held up by a late answer. */
void sleepUnlessStopped(int ms)
{
    // Steps are 5 ms, so a delay of 12 ms takes three of them, at least 15 ms.
    for (int waited = 0; waited < ms && !g_sim.stop; waited += 5)
        usleep(5000);
}

constexpr int kCtlDigestBytes = 20;
constexpr int kLookupResultAt = 68; /* in the reply body: byte 152 of the datagram */

/* A reply body from the canned trust list or lookup result; false when none applies. The request's
 * status may be turned to FAILED (an item past the list). */
bool cannedBody(const uint8_t *req, int type, std::vector<uint8_t> &body, uint8_t &status)
{
    std::lock_guard<std::mutex> hold(g_sim.lock);
    body.assign(size_t(secd_sim_reply_body_size(type)), 0);
    if (type == 4) {
        kyru_put_i32(body.data() + kLookupResultAt, g_sim.lookupResult);
        return true;
    }
    if (!g_sim.ctlCanned || (type != 6 && type != 10))
        return false;
    if (type == 6) {
        kyru_put_i32(body.data(), g_sim.hasCtl ? 1 : 0);
        kyru_put_i32(body.data() + 4, g_sim.hasCtl ? 1 : 0);
        kyru_put_i32(body.data() + 8, g_sim.hasCtl ? int32_t(g_sim.ctlItems.size()) : 0);
        for (int i = 0; i < kCtlDigestBytes; i++)
            body[size_t(12 + i)] = uint8_t(i + 1);
        // The digest bytes are filled in even without a list; the length of 0 then says there is
        // none.
        kyru_put_i32(body.data() + 32, g_sim.hasCtl ? kCtlDigestBytes : 0);
        return true;
    }
    int32_t index = kyru_get_i32(req + kRequestHeader);
    // Indexes count from 0: with 3 items, 2 is the last and 3 fails. The emptied body together
    // with true makes buildReply send the 84-byte header alone.
    if (!g_sim.hasCtl || index < 0 || size_t(index) >= g_sim.ctlItems.size()) {
        status = 1;
        body.clear();
        return true;
    }
    const SecdSimCtlItem &item = g_sim.ctlItems[size_t(index)];
    kyru_put_i32(body.data(), index);
    kyru_put_i32(body.data() + 4, item.hasItem);
    kyru_put_i32(body.data() + 8, item.itemType);
    // The fields adjoin: 12 + 32 = 44, 44 + 64 = 108, and the last word ends at 112, the body size
    // of type 10.
    kyru_field_put(body.data() + 12, 32, item.ipAddr.c_str());
    kyru_field_put(body.data() + 44, 64, item.dnsName.c_str());
    kyru_put_i32(body.data() + 108, item.hasCert);
    return true;
}

// A scripted body wins over the canned one, and a scripted status other than 0 skips the canned
// state, leaving a zeroed body of the type's size. The deltas falsify the id or type for replies
// that must not match.
std::vector<uint8_t> buildReply(const uint8_t *req, int type, const SecdSimScript &script, int32_t idDelta,
                                int32_t typeDelta = 0)
{
    SecdSimScript s = script;
    std::vector<uint8_t> body = s.body;
    bool canned = body.empty() && s.status == 0 && cannedBody(req, type, body, s.status);
    if (!canned && body.empty())
        body.assign(size_t(secd_sim_reply_body_size(type)), 0);
    std::vector<uint8_t> rep(kReplyHeader + body.size(), 0);
    kyru_put_i32(rep.data(), (type + typeDelta) | s.typeHighBits);
    kyru_put_i32(rep.data() + 4, kyru_get_i32(req + 4) + idDelta);
    rep[8] = s.status;
    kyru_put_i32(rep.data() + 12, s.errClass);
    kyru_put_i32(rep.data() + 16, s.subCode);
    kyru_field_put(rep.data() + 20, 64, s.errText.c_str());
    if (!body.empty())
        memcpy(rep.data() + kReplyHeader, body.data(), body.size());
    // A size of 0 or more cuts or zero-pads the whole datagram, header included: 40 leaves only
    // the first 40 bytes. A negative size keeps the natural length.
    if (s.size >= 0)
        rep.resize(size_t(s.size), 0);
    return rep;
}

// The caller holds the lock. A second call does nothing, as the descriptor and path are reset.
void closeSocket()
{
    if (g_sim.sock >= 0) {
        close(g_sim.sock);
        g_sim.sock = -1;
    }
    if (!g_sim.path.empty()) {
        unlink(g_sim.path.c_str());
        g_sim.path.clear();
    }
}

/* Answers one request; false when the stand-in is to go away. */
bool answer(const uint8_t *req, ssize_t n, const sockaddr_un &from, socklen_t fromLen)
{
    if (n < kRequestHeader)
        return true;
    int type = kyru_get_i32(req);
    SecdSimScript s = scriptFor(type);
    if (s.mode == SECD_SIM_VANISH) {
        std::lock_guard<std::mutex> hold(g_sim.lock);
        closeSocket();
        return false;
    }
    if (s.mode == SECD_SIM_SILENT)
        return true;
    sleepUnlessStopped(s.delayMs);
    // With wrongFirst 2, a request with id 7 gets ids 1007 and 1008, or its type plus 1 and plus
    // 2, before the true reply.
    for (int i = 0; i < s.wrongFirst; i++) {
        std::vector<uint8_t> wrong =
            s.wrongByType ? buildReply(req, type, s, 0, 1 + i) : buildReply(req, type, s, 1000 + i);
        sendto(g_sim.sock, wrong.data(), wrong.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr *>(&from),
               fromLen);
    }
    std::vector<uint8_t> rep = buildReply(req, type, s, 0);
    sendto(g_sim.sock, rep.data(), rep.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr *>(&from), fromLen);
    return true;
}

void serve()
{
    static uint8_t buf[kMaxDatagram];
    while (!g_sim.stop) {
        // Sleeps until a datagram comes or the stop writes to the wake pipe.
        pollfd fds[2] = {{g_sim.sock, POLLIN, 0}, {g_sim.wakePipe[0], POLLIN, 0}};
        // The byte in the wake pipe is never read; a wake without a datagram just leads back to
        // the check of stop.
        if (poll(fds, 2, -1) <= 0 || !(fds[0].revents & POLLIN))
            continue;
        sockaddr_un from{};
        socklen_t fromLen = sizeof from;
        // Must not block here, where the wake pipe could not end the wait.
        ssize_t n = recvfrom(g_sim.sock, buf, sizeof buf, MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&from), &fromLen);
        if (n < 0)
            continue;
        SecdSimRequest r;
        r.bytes.assign(buf, buf + n);
        // A client that bound no path leaves the sender empty. The path may lack a terminator, so
        // the received length bounds it.
        if (fromLen > offsetof(sockaddr_un, sun_path))
            r.sender.assign(from.sun_path, strnlen(from.sun_path, fromLen - offsetof(sockaddr_un, sun_path)));
        {
            // Recorded before the answer, so a client that has its reply can already find its
            // request here.
            std::lock_guard<std::mutex> hold(g_sim.lock);
            g_sim.requests.push_back(r);
        }
        g_sim.requestsChanged.notify_all();
        if (!answer(buf, n, from, fromLen))
            return;
    }
}

} // namespace

// Sizes leave out the 84-byte header, so a lookup reply is 84 + 72 = 156 bytes. Other types get
// the header alone.
int secd_sim_reply_body_size(int type)
{
    switch (type) {
    case 2: return 4;    /* CTL_UPDATE: result */
    case 4: return 72;   /* LOOKUP_SRVR: type, name, result */
    case 5: return 260;  /* VERIFY_FILE */
    case 6: return 228;  /* CTL_INFO */
    case 7: return 248;  /* CERT_INFO */
    case 10: return 112; /* CTL_ITEM */
    case 13: return 100; /* ZORV_GET: index, server */
    case 16: return 28;  /* ZORV_STATUS */
    default: return 0;
    }
}

int secd_sim_start()
{
    if (g_sim.thread.joinable()) {
        bool serving = false;
        {
            std::lock_guard<std::mutex> hold(g_sim.lock);
            serving = g_sim.sock >= 0;
        }
        if (serving)
            return 0; // already up: a second server thread would replace the running one
        // This also drops the scripts, so the one that made it vanish does not strike again.
        secd_sim_stop(); // it vanished as scripted: its thread is done with
    }
    std::string path = kyru_path(kServerPath);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The terminator must fit as well, hence >= and the + 1 in the copy.
    if (path.size() >= sizeof addr.sun_path)
        return -1;
    memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int sock = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (sock < 0)
        return -1;
    // A socket file left by an earlier run would make bind fail.
    unlink(path.c_str());
    if (bind(sock, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        close(sock);
        return -1;
    }
    if (pipe2(g_sim.wakePipe, O_CLOEXEC) != 0) {
        close(sock);
        unlink(path.c_str());
        return -1;
    }
    // All of this is set before the thread starts, because serve reads it without the lock.
    g_sim.sock = sock;
    g_sim.path = path;
    g_sim.stop = false;
    g_sim.thread = std::thread(serve);
    return 0;
}

void secd_sim_stop()
{
    g_sim.stop = true;
    if (g_sim.wakePipe[1] >= 0 && write(g_sim.wakePipe[1], "s", 1) < 0) {
        // the server thread then ends at its next datagram
    }
    // Joined before the lock is taken, since the thread needs that lock to record and answer. The
    // pipe is closed only afterwards because the thread polls it.
    if (g_sim.thread.joinable())
        g_sim.thread.join();
    for (int &fd : g_sim.wakePipe) {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }
    std::lock_guard<std::mutex> hold(g_sim.lock);
    closeSocket();
    g_sim.scripts.clear();
}

void secd_sim_script(int type, const SecdSimScript &script)
{
    std::lock_guard<std::mutex> hold(g_sim.lock);
    // Replaces the type's earlier script. Setting type 0 leaves scripts for single types in force.
    g_sim.scripts[type] = script;
}

void secd_sim_set_ctl(bool hasCtl, const std::vector<SecdSimCtlItem> &items)
{
    std::lock_guard<std::mutex> hold(g_sim.lock);
    // Stays set even for "no list", so item requests are then answered with FAILED instead of a
    // zeroed body.
    g_sim.ctlCanned = true;
    g_sim.hasCtl = hasCtl;
    g_sim.ctlItems = items;
}

void secd_sim_set_lookup_result(int32_t result)
{
    std::lock_guard<std::mutex> hold(g_sim.lock);
    g_sim.lookupResult = result;
}

void secd_sim_reset()
{
    std::lock_guard<std::mutex> hold(g_sim.lock);
    g_sim.scripts.clear();
    g_sim.requests.clear();
    g_sim.ctlCanned = false;
    g_sim.hasCtl = false;
    g_sim.ctlItems.clear();
    g_sim.lookupResult = 11;
    // Waiters that knew of some requests now see a different count and return.
    g_sim.requestsChanged.notify_all();
}

std::vector<SecdSimRequest> secd_sim_requests()
{
    std::lock_guard<std::mutex> hold(g_sim.lock);
    return g_sim.requests;
}

bool secd_sim_wait_requests_other_than(size_t known, int timeoutMs)
{
    std::unique_lock<std::mutex> hold(g_sim.lock);
    // Tests for a different count, not a larger one: a caller that knew 5 also wakes when a reset
    // makes it 0.
    auto changed = [known] { return g_sim.requests.size() != known || g_sim.waitersWoken; };
    if (timeoutMs < 0) {
        g_sim.requestsChanged.wait(hold, changed);
        return true;
    }
    return g_sim.requestsChanged.wait_for(hold, std::chrono::milliseconds(timeoutMs), changed);
}

void secd_sim_wake_waiters()
{
    {
        std::lock_guard<std::mutex> hold(g_sim.lock);
        // Set under the lock, so a waiter cannot miss it between testing the condition and going
        // to sleep.
        g_sim.waitersWoken = true;
    }
    g_sim.requestsChanged.notify_all();
}
