// Logging seam: a syslog client of our own that never blocks its caller, with a capture hook for
// tests.
//
// The log daemon's socket holds only a few datagrams (net.unix.max_dgram_qlen), so a burst of lines
// while the daemon is not scheduled would block glibc's syslog() - on the GUI thread, in the middle
// of a key press. Here a line the daemon cannot take at once waits in a bounded queue, and a writer
// thread hands the queue on as the daemon reads; only a burst that overflows the queue loses lines,
// and those are counted in a line of their own. The standard-error copy of LOG_PERROR is written
// here too, in one write (glibc's costs an fstat and an lseek on every line).
#include "platform/log.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr const char *kDaemonSocket = "/dev/log";
constexpr const char *kConsole = "/dev/console";
constexpr int kWriterPollMs = 1000; /* the writer looks again this often while the daemon is full */

std::mutex captureLock;
KyruLogCapture captureFn;
void *captureContext;
std::atomic<bool> captureSet{false};

struct LogClient {
    std::mutex lock;
    std::condition_variable queued;  /* the writer waits for lines */
    std::condition_variable drained; /* a close waits for the queue to empty and the writer to go */
    std::string socketPath, ident;
    int options = 0;
    int facility = LOG_USER;
    int fd = -1;
    std::deque<std::string> waiting; /* whole datagrams, in the order they were logged */
    unsigned long dropped = 0;
    unsigned long droppedUnreported = 0;
    bool writerRunning = false;
    bool stopping = false;
};
// Never destroyed: the detached writer may still wait on its condition when the process exits.
LogClient &client = *new LogClient;
std::atomic<bool> clientOpen{false};

/* A non-blocking datagram socket connected to the daemon, or -1. */
int connectDaemon(const std::string &path)
{
    sockaddr_un address{};
    if (path.size() >= sizeof address.sun_path)
        return -1;
    address.sun_family = AF_UNIX;
    memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    int rc;
    do
        rc = connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address);
    while (rc < 0 && errno == EINTR);
    if (rc < 0) {
        close(fd);
        return -1;
    }
    return fd;
}

/* 0 sent, EAGAIN when the daemon is full, another errno when the socket is of no use. */
int sendOnce(int fd, const std::string &datagram)
{
    if (fd < 0)
        return ENOTCONN;
    for (;;) {
        if (send(fd, datagram.data(), datagram.size(), MSG_DONTWAIT | MSG_NOSIGNAL) >= 0)
            return 0;
        if (errno != EINTR)
            return errno == EWOULDBLOCK ? EAGAIN : errno;
    }
}

void writeAll(int fd, const char *data, size_t n)
{
    while (n > 0) {
        ssize_t w = write(fd, data, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return;
        data += w;
        n -= size_t(w);
    }
}

/* What syslog's LOG_CONS does when no daemon takes the line. */
void toConsole(const std::string &body)
{
    int fd = open(kConsole, O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return;
    std::string line = body + "\r\n";
    writeAll(fd, line.data(), line.size());
    close(fd);
}

/* "IDENT: " or "IDENT[PID]: ", what both the daemon's line and the standard-error copy begin with. */
std::string tagOf(const LogClient &c)
{
    std::string tag = c.ident;
    if (c.options & LOG_PID)
        tag += "[" + std::to_string(getpid()) + "]";
    return tag + ": ";
}

/* "<PRI>Mmm dd hh:mm:ss ", the header the daemon reads before the tag. */
std::string headerOf(int priority)
{
    char header[48];
    int n = snprintf(header, sizeof header, "<%d>", priority);
    time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    strftime(header + n, sizeof header - size_t(n), "%b %e %T ", &local);
    return header;
}

/* The line that stands for lines the queue could not hold. The caller holds the lock. */
void queueDropNotice(LogClient &c)
{
    char text[96];
    snprintf(text, sizeof text, "%lu log lines dropped: the log daemon did not keep up", c.droppedUnreported);
    c.waiting.push_back(headerOf(LOG_WARNING | c.facility) + tagOf(c) + text);
    c.droppedUnreported = 0;
}

/* The daemon's socket again, after it went away or was never there. The caller holds the lock. */
void reconnect(LogClient &c)
{
    if (c.fd >= 0)
        close(c.fd);
    c.fd = connectDaemon(c.socketPath);
}

/* Sends the head of the queue, waiting for the daemon as long as it is full; false when the line
 * cannot be sent at all. Runs without the lock: while the queue holds lines only the writer uses
 * the socket. */
bool sendWaiting(int fd, const std::string &datagram)
{
    for (;;) {
        int rc = sendOnce(fd, datagram);
        if (rc != EAGAIN)
            return rc == 0;
        pollfd p{fd, POLLOUT, 0};
        poll(&p, 1, kWriterPollMs);
    }
}

void writerLoop()
{
    LogClient &c = client;
    std::unique_lock<std::mutex> hold(c.lock);
    for (;;) {
        c.queued.wait(hold, [&c] { return c.stopping || !c.waiting.empty(); });
        if (c.waiting.empty())
            break;
        std::string datagram = c.waiting.front();
        int fd = c.fd;
        hold.unlock();
        bool sent = sendWaiting(fd, datagram);
        hold.lock();
        if (!sent) {
            reconnect(c);
            sent = sendOnce(c.fd, datagram) == 0;
        }
        c.waiting.pop_front();
        if (!sent)
            c.dropped++;
        if (c.droppedUnreported > 0)
            queueDropNotice(c);
        if (c.waiting.empty())
            c.drained.notify_all();
    }
    c.writerRunning = false;
    c.drained.notify_all();
}

/* Keeps a line for the writer, or counts it when the queue is full. The caller holds the lock. */
void queueLine(LogClient &c, std::string datagram)
{
    if (c.waiting.size() >= KYRU_LOG_QUEUE_LINES) {
        c.dropped++;
        c.droppedUnreported++;
        return;
    }
    c.waiting.push_back(std::move(datagram));
    if (!c.writerRunning) {
        c.writerRunning = true;
        std::thread(writerLoop).detach();
    }
    c.queued.notify_one();
}

/* A line through our own client; false when the client is not open (the caller uses syslog()). */
bool sendThroughClient(int priority, const char *text)
{
    if (!clientOpen)
        return false;
    if ((LOG_MASK(LOG_PRI(priority)) & setlogmask(0)) == 0)
        return true;
    LogClient &c = client;
    std::unique_lock<std::mutex> hold(c.lock);
    if (!clientOpen)
        return false;
    if ((priority & LOG_FACMASK) == 0)
        priority |= c.facility;
    std::string body = tagOf(c) + text;
    bool toStderr = c.options & LOG_PERROR, console = c.options & LOG_CONS;
    std::string datagram = headerOf(priority) + body;
    if (!c.waiting.empty()) {
        queueLine(c, std::move(datagram));
    } else {
        int rc = sendOnce(c.fd, datagram);
        if (rc != 0 && rc != EAGAIN) {
            reconnect(c);
            rc = sendOnce(c.fd, datagram);
        }
        if (rc == EAGAIN)
            queueLine(c, std::move(datagram));
        else if (rc != 0 && console)
            toConsole(body);
    }
    hold.unlock();
    if (toStderr) {
        if (body.empty() || body.back() != '\n')
            body += '\n';
        writeAll(STDERR_FILENO, body.data(), body.size());
    }
    return true;
}

} // namespace

void kyru_log_set_capture(KyruLogCapture capture, void *context)
{
    std::lock_guard<std::mutex> lock(captureLock);
    captureFn = capture;
    captureContext = context;
    captureSet = capture != nullptr;
}

void kyru_log_open_at(const char *socketPath, const char *ident, int options, int facility)
{
    LogClient &c = client;
    std::lock_guard<std::mutex> hold(c.lock);
    c.socketPath = socketPath ? socketPath : kDaemonSocket;
    c.ident = ident ? ident : "";
    c.options = options;
    // As openlog: 0 (or anything but a facility) keeps the user facility.
    c.facility = facility != 0 && (facility & ~LOG_FACMASK) == 0 ? facility : LOG_USER;
    if (c.waiting.empty())
        reconnect(c);
    clientOpen = true;
}

void kyru_log_open(const char *ident, int options, int facility)
{
    kyru_log_open_at(kDaemonSocket, ident, options, facility);
}

void kyru_log_close(int timeoutMs)
{
    LogClient &c = client;
    std::unique_lock<std::mutex> hold(c.lock);
    clientOpen = false;
    c.stopping = true;
    c.queued.notify_all();
    c.drained.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&c] { return !c.writerRunning; });
    if (c.writerRunning)
        return; // the daemon is stuck: the writer keeps the socket and its lines
    c.stopping = false;
    c.waiting.clear();
    if (c.fd >= 0)
        close(c.fd);
    c.fd = -1;
    c.dropped = 0;
    c.droppedUnreported = 0;
}

unsigned long kyru_log_dropped(void)
{
    std::lock_guard<std::mutex> hold(client.lock);
    return client.dropped;
}

void kyru_log_line_here(int priority, const char *text)
{
    if (!sendThroughClient(priority, text ? text : ""))
        syslog(priority, "%s", text ? text : "");
}

namespace {

using LineSink = void (*)(int, const char *);

/* Where this copy's lines go. The library and the program each hold a copy of this module; a
 * program that exports KYRU_PROCESS_LOG_LINE has every copy's lines go through its own client,
 * so that one client (one socket, one queue, one order) serves the whole process. */
LineSink processSink()
{
    static LineSink sink = [] {
        LineSink found = reinterpret_cast<LineSink>(dlsym(RTLD_DEFAULT, KYRU_PROCESS_LOG_LINE));
        return found ? found : kyru_log_line_here;
    }();
    return sink;
}

} // namespace

void kyru_syslog_text(int priority, const char *text)
{
    if (captureSet) {
        std::lock_guard<std::mutex> lock(captureLock);
        if (captureFn) {
            captureFn(priority, text ? text : "", captureContext);
            return;
        }
    }
    processSink()(priority, text ? text : "");
}

void kyru_syslog(int priority, const char *format, ...)
{
    int savedErrno = errno; // %m must name the caller's error, not one of ours
    char text[1024];
    va_list ap;
    va_start(ap, format);
    errno = savedErrno;
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    kyru_syslog_text(priority, text);
    errno = savedErrno;
}
