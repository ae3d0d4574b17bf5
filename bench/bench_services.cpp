// A phone-service page of 4 KB from the web server of `handset start --services` (nginx on
// loopback): the services key pressed on the idle screen until the frame buffer holds the page's
// card, drawn whole (p50/p99 over the presses), against a plain HTTP GET of the same page by a
// minimal client of this program in the same run (p50/p99 over as many GETs).
//
// The handset runs as `handset start` runs it, in a sandbox of its own under this run's root; the
// benchmark writes the keypad driver's records and reads the frame-buffer file itself, so that no
// tool process sits inside a measured span.
#include "platform/path.h"
#include "kyru/model.h"

#include <algorithm>
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <string>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kPageBytes = 4096;
constexpr size_t kFrameBytes = 176 * 220 * 2; /* RGB565 */
constexpr size_t kRowBytes = 176 * 2;
constexpr size_t kBodyTop = 40, kBodyBottom = 200; /* below the title band (its clock changes) to the soft keys */
constexpr int kBitLeft = 15, kBitSoft2 = 18;
constexpr int kTypeKeys = 24;
constexpr int kPresses = 60;
constexpr int kGets = 200;
constexpr int kBetweenPressesMs = 400; /* a person's pace: no key waits on the last one's tone */
constexpr int kSettleMs = 300;         /* a screen unchanged this long is settled */
constexpr int kScreenLimitMs = 5000;

struct Record {
    int32_t sec, usec;
    uint16_t type, code;
    int32_t value;
};
static_assert(sizeof(Record) == 16, "the keypad driver's record");

struct Session {
    bool started = false;
    std::string error;
    std::string dir;
    int port = 0;
    int keypad = -1;
    const uint8_t *frame = nullptr;
    std::vector<uint8_t> idle, card;
} session;

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

double usSince(Clock::time_point t0) { return std::chrono::duration<double, std::micro>(Clock::now() - t0).count(); }

int tool(const std::vector<std::string> &args)
{
    std::vector<char *> argv{const_cast<char *>("handset")};
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    std::string out = session.dir + "/tool.out";
    posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_addopen(&files, 2, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    pid_t pid = -1;
    int status = -1;
    if (posix_spawn(&pid, KYRU_HANDSET_PROGRAM, &files, nullptr, argv.data(), environ) == 0)
        waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&files);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string readFile(const std::string &path)
{
    std::string text;
    if (FILE *f = fopen(path.c_str(), "rb")) {
        char buf[4096];
        for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;)
            text.append(buf, n);
        fclose(f);
    }
    return text;
}

/* A text object of exactly kPageBytes. */
std::string page()
{
    std::string head = "<VarnuIPPhoneText><Title>Bench</Title><Prompt>A page of 4 KB</Prompt><Text>";
    std::string tail = "</Text></VarnuIPPhoneText>\n";
    std::string text;
    while (head.size() + text.size() + tail.size() < kPageBytes)
        text += "Line of news number " + std::to_string(text.size() % 97) + ". ";
    text.resize(kPageBytes - head.size() - tail.size());
    return head + text + tail;
}

std::vector<uint8_t> body() { return {session.frame + kBodyTop * kRowBytes, session.frame + kBodyBottom * kRowBytes}; }

bool bodyIs(const std::vector<uint8_t> &want)
{
    return memcmp(session.frame + kBodyTop * kRowBytes, want.data(), want.size()) == 0;
}

/* Waits until the body has not changed for kSettleMs; false when it keeps changing. */
bool settle()
{
    std::vector<uint8_t> last = body();
    auto stable = Clock::now(), start = Clock::now();
    while (usSince(stable) < kSettleMs * 1000.0) {
        if (usSince(start) > kScreenLimitMs * 1000.0)
            return false;
        sleepMs(5);
        if (!bodyIs(last)) {
            last = body();
            stable = Clock::now();
        }
    }
    return true;
}

bool press(int bit)
{
    timeval tv;
    gettimeofday(&tv, nullptr);
    Record down{int32_t(tv.tv_sec), int32_t(tv.tv_usec), uint16_t(kTypeKeys), 1, int32_t(1u << bit)};
    Record up = down;
    up.code = 0;
    up.value = -int32_t(1u << bit);
    return write(session.keypad, &down, sizeof down) == ssize_t(sizeof down) &&
           write(session.keypad, &up, sizeof up) == ssize_t(sizeof up);
}

bool waitFor(const std::vector<uint8_t> &want)
{
    auto start = Clock::now();
    while (!bodyIs(want)) {
        if (usSince(start) > kScreenLimitMs * 1000.0)
            return false;
        std::this_thread::yield();
    }
    return true;
}

/* Back twice: the services' menu of configured entries, then the idle screen. */
bool backTwice()
{
    for (int i = 0; i < 2; i++) {
        sleepMs(kBetweenPressesMs);
        if (!press(kBitSoft2) || !settle())
            return false;
    }
    return true;
}

bool backToIdle() { return backTwice() && waitFor(session.idle); }

void stopHandset()
{
    if (session.started)
        tool({"stop"});
    session.started = false;
}

bool startHandset()
{
    if (session.started || !session.error.empty())
        return session.started;
    session.dir = kyru_root() + "/services-bench";
    std::string pages = session.dir + "/pages";
    mkdir(session.dir.c_str(), 0755);
    mkdir(pages.c_str(), 0755);
    if (FILE *f = fopen((pages + "/index.xml").c_str(), "w")) {
        fputs(page().c_str(), f);
        fclose(f);
    }
    setenv("HANDSET_DIR", (session.dir + "/run").c_str(), 1);
    setenv("KYRU_CLOCK_SCALE", "1", 1);
    if (tool({"start", "--fresh", "--register", "1001", "--services", pages}) != 0) {
        session.error = "handset did not start: " + readFile(session.dir + "/tool.out");
        return false;
    }
    session.started = true;
    atexit(stopHandset);
    std::string url = readFile(session.dir + "/run/web/url");
    url = url.substr(0, url.find('\n'));
    session.port = atoi(url.c_str() + url.rfind(':') + 1);
    if (session.port <= 0 || tool({"config", "set", "url", "servicesUrl", url}) != 0) {
        session.error = "no services URL: " + url;
        return false;
    }
    std::string root = session.dir + "/run/root";
    for (int i = 0; i < 500 && session.keypad < 0; i++) {
        session.keypad = open((root + KYRU_KEYPAD_DEVICE).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (session.keypad < 0)
            sleepMs(10);
    }
    int fb = open((root + "/dev/fb0").c_str(), O_RDONLY | O_CLOEXEC);
    void *map = fb >= 0 ? mmap(nullptr, kFrameBytes, PROT_READ, MAP_SHARED, fb, 0) : MAP_FAILED;
    if (fb >= 0)
        close(fb);
    if (session.keypad < 0 || map == MAP_FAILED) {
        session.error = "no keypad or frame buffer";
        return false;
    }
    session.frame = static_cast<const uint8_t *>(map);
    sleepMs(2000); // the idle screen after registering
    settle();
    std::vector<uint8_t> before = body();
    // The page once, to learn its card's pixels and those of the idle screen it returns to.
    press(kBitLeft);
    sleepMs(1000);
    if (!settle() || bodyIs(before)) {
        session.error = "the page's card did not come";
        return false;
    }
    session.card = body();
    if (!backTwice() || bodyIs(session.card)) {
        session.error = "Back did not leave the page";
        return false;
    }
    session.idle = body();
    return true;
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    size_t i = std::min(v.size() - 1, size_t(p / 100.0 * double(v.size())));
    return v[i];
}

void report(benchmark::State &state, const std::vector<double> &us)
{
    state.counters["p50_us"] = percentile(us, 50);
    state.counters["p99_us"] = percentile(us, 99);
    state.counters["samples"] = double(us.size());
}

/* The services key on the idle screen until the page's card is drawn whole. */
void BM_ServicePageKeyToCardDrawn(benchmark::State &state)
{
    if (!startHandset()) {
        state.SkipWithError(session.error.c_str());
        return;
    }
    std::vector<double> us;
    for (auto _ : state) {
        for (int i = 0; i < kPresses; i++) {
            sleepMs(kBetweenPressesMs);
            auto t0 = Clock::now();
            if (!press(kBitLeft) || !waitFor(session.card)) {
                state.SkipWithError("the page's card did not come");
                return;
            }
            us.push_back(usSince(t0));
            settle();
            if (!backToIdle()) {
                state.SkipWithError("Back did not return to the idle screen");
                return;
            }
        }
    }
    report(state, us);
}

/* The same page by a plain HTTP/1.0 GET to its end. */
double plainGet()
{
    auto t0 = Clock::now();
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(session.port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (s < 0 || connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        if (s >= 0)
            close(s);
        return -1;
    }
    std::string request = "GET /index.xml HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(session.port) + "\r\n\r\n";
    size_t got = 0;
    if (send(s, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size())) {
        char buf[8192];
        for (ssize_t n; (n = recv(s, buf, sizeof buf, 0)) > 0 || (n < 0 && errno == EINTR);)
            got += n > 0 ? size_t(n) : 0;
    }
    close(s);
    return got >= kPageBytes ? usSince(t0) : -1;
}

void BM_PlainGetOfTheSamePage(benchmark::State &state)
{
    if (!startHandset()) {
        state.SkipWithError(session.error.c_str());
        return;
    }
    std::vector<double> us;
    for (auto _ : state) {
        for (int i = 0; i < kGets; i++) {
            double t = plainGet();
            if (t < 0) {
                state.SkipWithError("the plain GET failed");
                return;
            }
            us.push_back(t);
        }
    }
    report(state, us);
}

} // namespace

BENCHMARK(BM_ServicePageKeyToCardDrawn)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainGetOfTheSamePage)->Iterations(1)->Unit(benchmark::kMillisecond);
