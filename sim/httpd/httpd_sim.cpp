// The test HTTP server: one accept thread, one thread per connection, a scripted reply (one for
// all, or one a route).
#include "sim/httpd/httpd_sim.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

// Serves scripted replies on a loopback port and records each request it reads. httpd_startRoutes
// fills in the replies, opens the listener and only then starts acceptLoop, which gives each
// connection a thread running serve. The replies don't change after that, so threads read them
// without the lock; the lock guards `requests` and `threads`. Waiting loops poll `stop`, and
// httpd_stop joins every thread before it deletes the server they all point to.
struct Httpd {
    int listener = -1;
    int port = 0;
    HttpdReply reply;
    std::vector<HttpdRoute> routes;
    std::atomic<bool> stop{false};
    std::mutex lock;
    std::vector<std::string> requests;
    std::vector<std::thread> threads;
    std::thread acceptor;
};

namespace {

bool waitReadable(Httpd *s, int fd)
{
    while (!s->stop) {
        // The 50 ms timeout lets the loop look at `stop` regularly; a timeout or an interrupted
        // poll just tries again.
        struct pollfd p = {fd, POLLIN, 0};
        int rc = poll(&p, 1, 50);
        if (rc > 0)
            return true;
        if (rc < 0 && errno != EINTR)
            return false;
    }
    return false;
}

std::string readRequest(Httpd *s, int fd)
{
    std::string got;
    // Unknown until the blank line arrives, so the loop goes on reading. If that line starts at
    // byte 60 and Content-Length is 5, need becomes 60 + 4 + 5 = 69.
    size_t need = std::string::npos;
    while (got.size() < need && waitReadable(s, fd)) {
        char buf[1024];
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        got.append(buf, size_t(n));
        size_t end = got.find("\r\n\r\n");
        if (end != std::string::npos && need == std::string::npos) {
            need = end + 4;
            size_t cl = got.find("Content-Length: ");
            if (cl != std::string::npos && cl < end)
                need += size_t(atoi(got.c_str() + cl + 16));
        }
    }
    return got;
}

/* The path of a request line ("GET /a/b?c HTTP/1.0" gives "/a/b"). */
std::string requestPath(const std::string &request)
{
    size_t from = request.find(' ');
    if (from == std::string::npos)
        return "";
    size_t to = request.find_first_of(" ?\r\n", from + 1);
    return request.substr(from + 1, to == std::string::npos ? std::string::npos : to - from - 1);
}

const HttpdReply &replyFor(Httpd *s, const std::string &request)
{
    std::string path = requestPath(request);
    // Paths must match exactly and the first match wins. The reference returned points into the
    // server, which outlives the serving threads.
    for (const HttpdRoute &r : s->routes)
        if (r.path == path)
            return r.reply;
    return s->reply;
}

void serve(Httpd *s, int fd)
{
    // Without routes the connection closes before anything is read, so no request is recorded.
    // With routes the path must be read first to choose the reply.
    if (s->routes.empty() && s->reply.closeAtOnce) {
        close(fd);
        return;
    }
    std::string request = readRequest(s, fd);
    {
        std::lock_guard<std::mutex> g(s->lock);
        s->requests.push_back(request);
    }
    const HttpdReply &reply = replyFor(s, request);
    if (reply.holdOpen) {
        while (!s->stop)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } else if (!reply.closeAtOnce) {
        const std::string &b = reply.bytes;
        // Without a piece size the body goes out in one step; 10 bytes in pieces of 4 go out as 4,
        // 4 and 2.
        size_t step = reply.pieceBytes > 0 ? size_t(reply.pieceBytes) : b.size();
        for (size_t at = 0; at < b.size() && !s->stop; at += step) {
            // MSG_NOSIGNAL makes a client that has gone away an error here; otherwise SIGPIPE
            // could end the whole process.
            if (send(fd, b.data() + at, std::min(step, b.size() - at), MSG_NOSIGNAL) < 0)
                break;
            if (reply.pieceDelayMs)
                std::this_thread::sleep_for(std::chrono::milliseconds(reply.pieceDelayMs));
        }
    }
    close(fd);
}

void acceptLoop(Httpd *s)
{
    while (waitReadable(s, s->listener)) {
        int fd = accept(s->listener, nullptr, nullptr);
        if (fd < 0)
            continue;
        std::lock_guard<std::mutex> g(s->lock);
        s->threads.emplace_back(serve, s, fd);
    }
}

} // namespace

Httpd *httpd_start(const HttpdReply &reply) { return httpd_startRoutes({}, reply); }

Httpd *httpd_startRoutes(const std::vector<HttpdRoute> &routes, const HttpdReply &fallback)
{
    auto *s = new Httpd;
    s->reply = fallback;
    s->routes = routes;
    s->listener = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    // The port stays 0 from the memset, so the kernel picks a free one and getsockname reads it
    // back.
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (s->listener < 0 || bind(s->listener, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
        listen(s->listener, 16) != 0 || getsockname(s->listener, reinterpret_cast<sockaddr *>(&a), &len) != 0) {
        if (s->listener >= 0)
            close(s->listener);
        delete s;
        return nullptr;
    }
    s->port = ntohs(a.sin_port);
    s->acceptor = std::thread(acceptLoop, s);
    return s;
}

int httpd_port(Httpd *s)
{
    return s ? s->port : 0;
}

std::vector<std::string> httpd_requests(Httpd *s)
{
    // Returns a copy made under the lock, so the caller can walk it while connections add more.
    std::lock_guard<std::mutex> g(s->lock);
    return s->requests;
}

void httpd_stop(Httpd *s)
{
    if (!s)
        return;
    s->stop = true;
    // Once the acceptor has ended, no new thread can appear and the listener can be closed.
    s->acceptor.join();
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> g(s->lock);
        // Takes the threads out so that they are joined without the lock, which serve needs to
        // record its request.
        threads.swap(s->threads);
    }
    for (auto &t : threads)
        t.join();
    close(s->listener);
    delete s;
}
