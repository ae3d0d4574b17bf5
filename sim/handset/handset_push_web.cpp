// `handset push-server --port-file FILE`: the handset's own web server as a push server meets it,
// reached from outside the handset's sandbox over loopback, for example with
//   curl -u pusher:secret --data-urlencode 'XML=<VarnuIPPhoneText>...' http://127.0.0.1:PORT/
// It takes each POST's Basic credentials and its form (XML=object, "Screenshot" or
// "Change?TEXT"), hands them to the library's relay GUI_Handle_HTTP_Post inside the running
// handset's sandbox, and answers with what the relay gave: the object's reply as text/xml, a
// screenshot as image/bmp, the refusal as the chunk the relay wrote (its last chunk added), and
// any other code as 400 with the code named. One request at a time; SIGTERM ends it.
#include "sim/handset/handset_tool.h"

#include "kyru/guimsg.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t kHeadMax = 16 * 1024;
constexpr size_t kBodyMax = 64 * 1024;
constexpr int kReadWaitMs = 5000;
constexpr int kResultRefused = 5;
constexpr size_t kScreenshotBytes = 116214;

volatile sig_atomic_t stopping = 0;
void onStop(int) { stopping = 1; }

int base64Value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    return c == '+' ? 62 : c == '/' ? 63 : -1;
}

std::string base64Decode(const std::string &text)
{
    std::string out;
    int bits = 0, value = 0;
    for (char c : text) {
        int v = base64Value(c);
        if (v < 0)
            break; // '=' padding or the end
        value = value << 6 | v;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += char((value >> bits) & 0xFF);
        }
    }
    return out;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = char(c | 0x20);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

std::string formDecode(const std::string &text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out += char(hexValue(text[i + 1]) << 4 | hexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

/* The value of a header line (name compared without regard to case), or "". */
std::string header(const std::string &head, const char *name)
{
    size_t n = strlen(name);
    for (size_t at = head.find("\r\n"); at != std::string::npos; at = head.find("\r\n", at + 2)) {
        if (strncasecmp(head.c_str() + at + 2, name, n) == 0 && head.compare(at + 2 + n, 1, ":") == 0) {
            size_t from = head.find_first_not_of(' ', at + 3 + n);
            size_t to = head.find("\r\n", at + 2);
            return from == std::string::npos || from >= to ? "" : head.substr(from, to - from);
        }
    }
    return "";
}

bool readSome(int fd, std::string &into)
{
    struct pollfd p = {fd, POLLIN, 0};
    int rc;
    do
        rc = poll(&p, 1, kReadWaitMs);
    while (rc < 0 && errno == EINTR);
    if (rc <= 0)
        return false;
    char buf[4096];
    ssize_t n;
    do
        n = recv(fd, buf, sizeof buf, 0);
    while (n < 0 && errno == EINTR);
    if (n <= 0)
        return false;
    into.append(buf, size_t(n));
    return true;
}

bool sendAll(int fd, const std::string &bytes)
{
    for (size_t at = 0; at < bytes.size();) {
        ssize_t n = send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        at += size_t(n);
    }
    return true;
}

std::string reply(const char *status, const char *type, const std::string &body)
{
    return std::string("HTTP/1.0 ") + status + "\r\nContent-Type: " + type + "\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

/* Reads one POST and relays it; the HTTP answer. */
std::string serveOne(int fd)
{
    std::string got;
    size_t end;
    while ((end = got.find("\r\n\r\n")) == std::string::npos) {
        if (got.size() > kHeadMax || !readSome(fd, got))
            return reply("400 Bad Request", "text/plain", "no request\n");
    }
    std::string head = got.substr(0, end + 2);
    if (head.compare(0, 5, "POST ") != 0)
        return reply("405 Method Not Allowed", "text/plain", "POST only\n");
    size_t length = strtoul(header(head, "Content-Length").c_str(), nullptr, 10);
    if (length > kBodyMax)
        return reply("413 Request Entity Too Large", "text/plain", "too long\n");
    std::string body = got.substr(end + 4);
    while (body.size() < length && readSome(fd, body)) {
    }
    body.resize(std::min(body.size(), length));
    std::string user, password;
    std::string auth = header(head, "Authorization");
    if (strncasecmp(auth.c_str(), "Basic ", 6) == 0) {
        std::string pair = base64Decode(auth.substr(6));
        size_t colon = pair.find(':');
        user = pair.substr(0, colon);
        password = colon == std::string::npos ? "" : pair.substr(colon + 1);
    }
    std::string form = body.compare(0, 4, "XML=") == 0 ? "XML=" + formDecode(body.substr(4)) : formDecode(body);
    std::vector<char> answer(KYRU_POST_ANSWER_MAX + 1, '\0');
    int code = GUI_Handle_HTTP_Post(form.c_str(), user.c_str(), password.c_str(), answer.data());
    std::fill(password.begin(), password.end(), '\0');
    if (code == 0 && form == "Screenshot")
        return reply("200 OK", "image/bmp", std::string(answer.data(), kScreenshotBytes));
    if (code == 0)
        return reply("200 OK", "text/xml", answer.data());
    if (code == kResultRefused) {
        // The relay's refusal is a chunk already: the body of a chunked reply, closed by the last chunk.
        return std::string("HTTP/1.1 401 Unauthorized\r\nContent-Type: text/xml\r\nTransfer-Encoding: chunked\r\n"
                           "Connection: close\r\n\r\n") +
               answer.data() + "\r\n0\r\n\r\n";
    }
    return reply("400 Bad Request", "text/plain", "code " + std::to_string(code) + "\n");
}

} // namespace

int handset_pushServer(int argc, char **argv, const std::string &root, pid_t sandbox, pid_t init)
{
    if (argc != 2 || strcmp(argv[0], "--port-file") != 0)
        return handset_badArgument("push-server", "argument", argc > 0 ? argv[0] : nullptr, "--port-file FILE");
    if (!sandbox) {
        fprintf(stderr, "handset: not running\n");
        return 1;
    }
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(listener, 8) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr *>(&a), &len) != 0) {
        perror("handset: push-server");
        return 1;
    }
    setenv("KYRU_ROOT", root.c_str(), 1);
    if (!handset_joinSandbox(init ? init : sandbox))
        return 1;
    std::string temporary = std::string(argv[1]) + ".new";
    FILE *f = fopen(temporary.c_str(), "w");
    if (!f || fprintf(f, "%d\n", ntohs(a.sin_port)) < 0 || fclose(f) != 0 || rename(temporary.c_str(), argv[1]) != 0) {
        perror("handset: push-server port file");
        return 1;
    }
    struct sigaction sa = {};
    sa.sa_handler = onStop;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    // The stop signals come only inside the wait (ppoll opens them there and nowhere else), so the
    // server sleeps until a request or a stop comes and never misses a stop between two waits.
    sigset_t stopSignals, duringWait;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    sigprocmask(SIG_BLOCK, &stopSignals, &duringWait);
    sigdelset(&duringWait, SIGTERM);
    sigdelset(&duringWait, SIGINT);
    while (!stopping) {
        struct pollfd p = {listener, POLLIN, 0};
        if (ppoll(&p, 1, nullptr, &duringWait) <= 0)
            continue;
        int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        sendAll(fd, serveOne(fd));
        close(fd);
    }
    close(listener);
    return 0;
}
