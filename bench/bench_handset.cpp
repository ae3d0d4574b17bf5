// The handset end to end in the sandbox, as `handset start` runs it: the stand-in peers and the real
// gui, driven through the keypad FIFO with the driver's 16-byte records and watched through the
// frame-buffer file. Two figures: a key record written to the keypad until the frame buffer shows
// the moved selection (p50/p99/mean/max over 200 presses), and the gui's idle cost on its home
// screen over 60 s (CPU share of one core, its peers' share, wake-ups per second, resident memory).
// The peers are the ones `handset start` runs, from the build's sim folder or from the folder
// BENCH_PEER_DIR names (another build's peers, to compare them against the same gui); the gui is
// the build's own, or the program BENCH_GUI names (another build's, measured beside the same peers
// and the same floor).
//
// It runs only inside sim/sandbox (KYRU_ROOT set): every handset path goes through kyru_path, and
// the gui and its peers are stopped when each benchmark ends. The handset clock runs at its real
// rate (KYRU_CLOCK_SCALE=1) so that dimming and ticks keep their real periods.
#include "kyru/directory.h"
#include "kyru/guivar.h"
#include "kyru/fifo.h"
#include "kyru/model.h"
#include "kyru/shstruct.h"
#include "platform/path.h"
#include "sim/handset/handset_peers.h"
#include "sim/init/root_layout.h"
#include "idle_floor.h"
#include "process_syscalls.h"
#include "resident_figures.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <numeric>
#include <spawn.h>
#include <string>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kFrameBytes = 176 * 220 * 2; /* RGB565 */
constexpr int kBitUp = 12, kBitDown = 13, kBitSoft2 = 18, kBitSoftMenu = 18, kBitEight = 6;
constexpr int kSettingsCycles = 40;
/* The row is moved at a person's pace after the menu came: a second key sooner than about 300 ms
 * after the first waits some 150 ms before the gui takes it (the first key's tone), which is the
 * key handler's figure, not the menu's. */
constexpr int kBetweenPressesMs = 400;
constexpr int kMeasuredPresses = 200;
constexpr int kWarmupPresses = 4;
constexpr int kCountedPresses = 20; /* the system calls per press: traced presses, then as long idle */
constexpr int kPollUs = 100;
constexpr int kSettleMs = 150;       /* a frame unchanged this long is the settled screen */
constexpr int kPressLimitMs = 2000;  /* a press whose screen is not there by then is not counted */
constexpr int kCardSettleMs = 1500;
constexpr int kIdleSettleS = 5; /* after the home screen, where the window with start-up's end begins */
constexpr int kIdleSeconds = 60;
/* The gui's last piece of start-up work, the one-shot release of what start-up alone touched, ends
 * with this line in its log; idle is measured from a little after it. */
constexpr char kStartupSettledLine[] = "start-up settled";
constexpr int kStartupLimitMs = 40000;
constexpr int kAfterStartupS = 2;
constexpr size_t kBusiestThreadsShown = 3; /* the GUI thread, the tick task, the directory's sync */
constexpr int kDisplayStateOffset = 6; /* GUI block byte with the display state; 0 is lit */

const char kSelectCard[] = "href=basic&amp;card=selectap&amp;ap0=Handset&amp;ap1=Speaker&amp;h2=1";

struct Record {
    int32_t sec, usec;
    uint16_t type, code;
    int32_t value;
};
static_assert(sizeof(Record) == 16, "the keypad driver's record");

struct RunningPeer {
    std::string name; /* the program's name without "kyru-" */
    pid_t pid;
};

/* The running handset of one benchmark: peers in start order, the gui, our end of the keypad and
 * the mapped frame buffer. */
struct Handset {
    std::vector<RunningPeer> peers;
    pid_t gui = -1;
    int keypad = -1;
    const uint8_t *frame = nullptr;
    std::string error;
};

bool exists(const char *handsetPath) { return access(kyru_path(handsetPath).c_str(), F_OK) == 0; }

/* Whether the sandbox's log daemon has written a line holding `text`. */
bool logHas(const char *text)
{
    FILE *f = fopen(kyru_path("/var/log/messages").c_str(), "re");
    if (!f)
        return false;
    char line[1024];
    bool found = false;
    while (!found && fgets(line, sizeof line, f))
        found = strstr(line, text) != nullptr;
    fclose(f);
    return found;
}

/* The machine's one-minute load, printed beside the figures that scheduling moves. */
double loadAverage()
{
    double load[1] = {0};
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

double usSince(Clock::time_point t0) { return std::chrono::duration<double, std::micro>(Clock::now() - t0).count(); }

pid_t spawn(const char *program, const std::string &stderrPath)
{
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 2, stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    const char *name = strrchr(program, '/') ? strrchr(program, '/') + 1 : program;
    char *argv[] = {const_cast<char *>(name), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, program, &files, nullptr, argv, environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&files);
    return pid;
}

bool exited(pid_t pid) { return waitpid(pid, nullptr, WNOHANG) == pid; }

void stopProcess(pid_t &pid)
{
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    for (int i = 0; i < 500; i++) {
        if (exited(pid)) {
            pid = -1;
            return;
        }
        sleepMs(10);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = -1;
}

/* The generated handset files and the recording stubs of the platform's tools, as `handset start`
 * lays them into a fresh root, with /var/tmp in RAM as the handset has it; once per sandbox. */
bool layOutRoot(std::string &error)
{
    static bool done = false;
    if (done)
        return true;
    if (kyru_in_sandbox_mounts() && kyru_mount_ram_folder(kyru_root()) < 0) {
        error = "/var/tmp not put in RAM";
        return false;
    }
    std::error_code ec;
    std::filesystem::copy(KYRU_RESOURCE_ROOT, kyru_root(),
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) {
        error = "resources not copied: " + ec.message();
        return false;
    }
    if (kyru_layout_tools(kyru_root(), KYRU_TOOL_STUB_PROGRAM) < 0) {
        error = "tool stubs not laid out";
        return false;
    }
    setenv("KYRU_TOOL_STUB", KYRU_TOOL_STUB_PROGRAM, 1);
    done = true;
    return true;
}

std::string peerFolder()
{
    const char *other = getenv("BENCH_PEER_DIR");
    return other && *other ? other : KYRU_SIM_PROGRAM_DIR;
}

/* As `handset start` does: each peer that is built, in order, each once the previous one is ready. */
bool startPeers(Handset &h)
{
    const std::string folder = peerFolder();
    for (const HandsetPeer &peer : kHandsetPeers) {
        std::string name = peer.program, program = folder + "/" + name;
        if (access(program.c_str(), X_OK) != 0)
            continue; // not built in this model
        pid_t pid = spawn(program.c_str(), kyru_path(("/sim/log/bench-" + name + ".stderr").c_str()));
        if (pid < 0) {
            h.error = "cannot start " + name;
            return false;
        }
        h.peers.push_back({name.substr(strlen("kyru-")), pid});
        bool ready = false;
        for (int i = 0; i < 1000 && !ready; i++) {
            ready = true;
            for (const char *path : peer.readyPaths)
                ready = ready && (!path || exists(path));
            if (!ready)
                sleepMs(10);
        }
        if (!ready) {
            h.error = name + " did not get ready";
            return false;
        }
    }
    return true;
}

/* The keypad thread opens its FIFO for reading once it runs; the bench is the driver and keeps its
 * end open, since the gui reopens the keypad after each writer that goes. */
bool openKeypad(Handset &h)
{
    std::string path = kyru_path(KYRU_KEYPAD_DEVICE);
    for (int i = 0; i < 2000 && h.keypad < 0; i++) {
        h.keypad = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (h.keypad < 0)
            sleepMs(10);
    }
    if (h.keypad < 0)
        h.error = "keypad not opened by the gui: " + std::string(strerror(errno));
    return h.keypad >= 0;
}

bool mapFrame(Handset &h)
{
    int fd = open(kyru_path(KYRU_FB_DEVICE).c_str(), O_RDONLY | O_CLOEXEC);
    void *p = fd >= 0 ? mmap(nullptr, kFrameBytes, PROT_READ, MAP_SHARED, fd, 0) : MAP_FAILED;
    if (fd >= 0)
        close(fd);
    if (p == MAP_FAILED) {
        h.error = "frame buffer not mapped";
        return false;
    }
    h.frame = static_cast<const uint8_t *>(p);
    return true;
}

int guiByte(int offset)
{
    uint8_t b = 0xFF;
    return getGGuiVarVal(KYRU_VAL_BYTE, offset, &b) == 0 ? b : -1;
}

std::string guiTitle()
{
    void *address = nullptr;
    int semId = -1;
    if (getGGuiVarPoint(&address, &semId) != 0 || !address)
        return "";
    const char *p = static_cast<const char *>(address) + KYRU_GGUI_TITLE_TEXT;
    std::string title(p, strnlen(p, KYRU_GGUI_TITLE_TEXT_SIZE));
    releaseGGuiVarPoint(address, &semId);
    return title;
}

bool waitUntil(const std::function<bool()> &done, int ms)
{
    for (int waited = 0; waited < ms; waited += 10) {
        if (done())
            return true;
        sleepMs(10);
    }
    return done();
}

/* The prompt line as the gui publishes it. */
bool promptShows(const char *text)
{
    char line[KYRU_GGUI_PROMPT_LINE_SIZE + 1] = {};
    if (getGGuiVarVal(KYRU_VAL_STRING, KYRU_GGUI_PROMPT_LINE, line) != 0)
        return false;
    line[KYRU_GGUI_PROMPT_LINE_SIZE] = '\0';
    return strstr(line, text) != nullptr;
}

/* A command line for the call-control stand-in, through its command FIFO. */
bool tellCallControl(const char *line)
{
    int fd = open(kyru_path("/sim/callctl").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = write(fd, line, strlen(line)) == ssize_t(strlen(line));
    close(fd);
    return ok;
}

/* The peers, then the gui at the real clock rate with its log on a file of the root, up to its
 * home screen. The gui logs at the level `handset start` (and so `make run`) gives it, which keeps
 * more than the seeded level of the handset. A second start in the same sandbox finds the audio
 * block the previous gui left and says so ("failed to create shm 3") before it makes the block
 * again. */
bool startHandset(Handset &h)
{
    if (kyru_root().empty()) {
        h.error = "run inside sim/sandbox (KYRU_ROOT is not set)";
        return false;
    }
    setenv("KYRU_CLOCK_SCALE", "1", 1); // for the peers too, whatever the caller's sandbox asked
    if (!layOutRoot(h.error) || !startPeers(h))
        return false;
    raiseGuiTraceLevel();
    const char *otherGui = getenv("BENCH_GUI");
    h.gui = spawn(otherGui && *otherGui ? otherGui : KYRU_GUI_BINARY, kyru_path("/sim/log/bench-gui.stderr"));
    if (h.gui < 0) {
        h.error = "cannot start the gui";
        return false;
    }
    if (!openKeypad(h) || !mapFrame(h))
        return false;
    if (!waitUntil([] { return guiByte(KYRU_GGUI_HOME_FLAG) == 1; }, 30000)) {
        h.error = "the home screen did not come";
        return false;
    }
    // Measured on the idle screen of a registered handset: unregistered, the prompt line animates
    // its "connecting" progress icon ten times a second.
    if (!tellCallControl("register 1001\n") || !waitUntil([] { return promptShows("Your current options"); }, 10000)) {
        h.error = "call control did not register the line";
        return false;
    }
    return true;
}

void stopHandset(Handset &h)
{
    if (h.keypad >= 0)
        close(h.keypad);
    h.keypad = -1;
    stopProcess(h.gui);
    for (auto p = h.peers.rbegin(); p != h.peers.rend(); ++p)
        stopProcess(p->pid);
    h.peers.clear();
    if (h.frame)
        munmap(const_cast<uint8_t *>(h.frame), kFrameBytes);
    h.frame = nullptr;
}

/* Stops the handset however the benchmark leaves. */
struct HandsetRun {
    Handset h;
    HandsetRun() { startHandset(h); }
    ~HandsetRun() { stopHandset(h); }
    bool ok(benchmark::State &state)
    {
        if (h.error.empty())
            return true;
        state.SkipWithError(h.error.c_str());
        return false;
    }
};

bool writeKey(const Handset &h, int bit, bool down)
{
    timeval tv{};
    gettimeofday(&tv, nullptr);
    Record r{int32_t(tv.tv_sec), int32_t(tv.tv_usec), 24, uint16_t(down ? 1 : 0),
             down ? int32_t(1u << bit) : -int32_t(1u << bit)};
    return write(h.keypad, &r, sizeof r) == ssize_t(sizeof r);
}

using Frame = std::vector<uint8_t>;

bool frameIs(const Handset &h, const Frame &f) { return memcmp(h.frame, f.data(), kFrameBytes) == 0; }

Frame copyFrame(const Handset &h) { return Frame(h.frame, h.frame + kFrameBytes); }

/* Waits until the frame has not changed for kSettleMs and returns it. */
Frame settledFrame(const Handset &h, int limitMs = 5000)
{
    Frame last = copyFrame(h);
    auto stableSince = Clock::now(), t0 = Clock::now();
    while (usSince(stableSince) < kSettleMs * 1000.0 && usSince(t0) < limitMs * 1000.0) {
        sleepMs(1);
        if (!frameIs(h, last)) {
            last = copyFrame(h);
            stableSince = Clock::now();
        }
    }
    return last;
}

void pollPause()
{
    timespec ts{0, kPollUs * 1000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

struct PressTiming {
    double firstChangeUs = -1; /* the first byte of the frame differs */
    double completeUs = -1;    /* the frame is the settled screen of the moved selection */
    int polls = 0;
};

/* One press: the down record, then the frame polled every kPollUs until it is the expected screen
 * (or, with no expected screen yet, until it first changes); then the release. */
PressTiming press(const Handset &h, int bit, const Frame &before, const Frame *expected)
{
    PressTiming t;
    auto t0 = Clock::now();
    if (!writeKey(h, bit, true))
        return t;
    while (usSince(t0) < kPressLimitMs * 1000.0) {
        t.polls++;
        if (t.firstChangeUs < 0 && !frameIs(h, before))
            t.firstChangeUs = usSince(t0);
        if (t.firstChangeUs >= 0 && (!expected || frameIs(h, *expected))) {
            t.completeUs = usSince(t0);
            break;
        }
        pollPause();
    }
    writeKey(h, bit, false);
    return t;
}

/* A card request on the GUI queue, as `handset post 52 TEXT` sends it. */
int postCardRequest(const char *text)
{
    size_t n = strlen(text);
    std::vector<int32_t> words((n + 4) / 4, 0);
    memcpy(words.data(), text, n);
    return fifoNameSend("/var/tmp/XMLMSG", 52, int(words.size()), words.data(), 0);
}

double percentile(std::vector<double> v, int pct)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, v.size() * size_t(pct) / 100)];
}

void putFigures(benchmark::State &state, const char *prefix, const std::vector<double> &us)
{
    std::string p = prefix;
    state.counters[p + "p50_us"] = percentile(us, 50);
    state.counters[p + "p99_us"] = percentile(us, 99);
    if (p.empty()) {
        state.counters["mean_us"] = us.empty() ? 0 : std::accumulate(us.begin(), us.end(), 0.0) / double(us.size());
        state.counters["max_us"] = us.empty() ? 0 : *std::max_element(us.begin(), us.end());
    }
}

/* The gui's system calls, shared-block attaches and semaphore operations per press (its release
 * included), over kCountedPresses traced presses less what the same time idle costs (the ticks). */
void putSystemCallsPerPress(benchmark::State &state, const Handset &h)
{
    using bench_process_syscalls::Counts;
    auto t0 = Clock::now();
    Counts pressing = bench_process_syscalls::whileRunning(h.gui, [&h] {
        for (int i = 0; i < kCountedPresses; i++) {
            Frame before = settledFrame(h);
            press(h, i % 2 == 0 ? kBitDown : kBitUp, before, nullptr);
        }
        settledFrame(h);
    });
    int elapsedMs = int(usSince(t0) / 1000);
    Counts idle = bench_process_syscalls::whileRunning(h.gui, [elapsedMs] { sleepMs(elapsedMs); });
    if (!pressing.ok || !idle.ok)
        return;
    auto perPress = [](long during, long idleToo) { return double(during - idleToo) / kCountedPresses; };
    state.counters["syscalls_per_press"] = perPress(pressing.total, idle.total);
    state.counters["attaches_per_press"] = perPress(pressing.attaches, idle.attaches);
    state.counters["semops_per_press"] = perPress(pressing.semaphoreOps, idle.semaphoreOps);
    state.counters["idle_syscalls_per_s"] = elapsedMs > 0 ? idle.total * 1000.0 / elapsedMs : 0;
}

// Key record written to the keypad FIFO until the frame buffer shows the moved selection of the
// audio-path menu, DOWN and UP in turn, each press once the screen has settled. The figure
// includes the bench's polling granularity: the frame is compared every 100 us plus the sleep's
// wake-up delay and one 77,440-byte compare (the mean polling period is printed as poll_us), so
// each sample is up to about one period late. "first_" is the first changed byte; the main figure
// is the complete new screen, the settled frame learnt for each selection during the warm-up
// presses. A press whose screen is not complete in 2 s (the status bar changed meanwhile) is
// not counted (missed), and that selection's screen is learnt again.
void BM_KeyToFrameBuffer(benchmark::State &state)
{
    prctl(PR_SET_TIMERSLACK, 1000UL); // 1 us: the poll's sleep ends when asked, not 50 us later
    HandsetRun run;
    if (!run.ok(state))
        return;
    Handset &h = run.h;
    std::vector<double> complete, first;
    int missed = 0, notLit = 0;
    double pollUs = 0;
    long polls = 0;
    for (auto _ : state) {
        if (postCardRequest(kSelectCard) != 0 ||
            !waitUntil([] { return guiTitle() == "Select Audio Path"; }, 10000)) {
            state.SkipWithError("the audio-path menu did not come");
            break;
        }
        sleepMs(kCardSettleMs); // the status bar is drawn again shortly after the card comes
        Frame screens[2]; /* [0]: after DOWN, [1]: after UP */
        bool known[2] = {false, false};
        for (int i = 0; i < kWarmupPresses + kMeasuredPresses; i++) {
            int which = i % 2;
            Frame before = settledFrame(h);
            if (guiByte(kDisplayStateOffset) != 0)
                notLit++; // the press only wakes the display: should stay 0 at these times
            PressTiming t = press(h, which == 0 ? kBitDown : kBitUp, before, known[which] ? &screens[which] : nullptr);
            bool counted = i >= kWarmupPresses && known[which] && t.completeUs >= 0;
            if (counted) {
                complete.push_back(t.completeUs);
                first.push_back(t.firstChangeUs);
                pollUs += t.completeUs;
                polls += t.polls;
            } else if (i >= kWarmupPresses) {
                missed++;
            }
            if (!counted) {
                screens[which] = settledFrame(h);
                known[which] = screens[which] != before;
            }
        }
    }
    putFigures(state, "", complete);
    putFigures(state, "first_", first);
    putSystemCallsPerPress(state, h);
    state.counters["presses"] = double(complete.size());
    state.counters["missed"] = missed;
    state.counters["not_lit"] = notLit;
    state.counters["poll_us"] = polls ? pollUs / double(polls) : 0;
    state.counters["load"] = loadAverage();
}

// From the idle screen: the down arrow opens the settings menu, and a second one, 400 ms after the
// menu settled, moves its selection one row down. Each figure is a key record written to the keypad FIFO until the frame
// buffer shows the complete new screen (learnt during the warm-up cycles, as above); Exit brings
// the idle screen back between cycles, and a cycle whose idle screen changed meanwhile (the status
// bar) is not counted. "open_" is the menu opening, the main figure the row moved.
void BM_OpenSettingsAndMoveOneRow(benchmark::State &state)
{
    prctl(PR_SET_TIMERSLACK, 1000UL);
    HandsetRun run;
    if (!run.ok(state))
        return;
    Handset &h = run.h;
    std::vector<double> open, move, moveFirst;
    int missed = 0;
    for (auto _ : state) {
        if (!waitUntil([] { return guiTitle() == "HOME PAGE"; }, 10000)) {
            state.SkipWithError("the idle screen did not come");
            break;
        }
        sleepMs(kCardSettleMs);
        Frame idle, menu, moved;
        bool known = false;
        for (int i = 0; i < kWarmupPresses + kSettingsCycles; i++) {
            Frame before = settledFrame(h);
            bool counted = known && i >= kWarmupPresses && before == idle;
            PressTiming opened = press(h, kBitDown, before, counted ? &menu : nullptr);
            Frame shown = settledFrame(h);
            sleepMs(kBetweenPressesMs);
            PressTiming row = press(h, kBitDown, shown, counted ? &moved : nullptr);
            Frame after = settledFrame(h);
            if (counted && opened.completeUs >= 0 && row.completeUs >= 0) {
                open.push_back(opened.completeUs);
                move.push_back(row.completeUs);
                moveFirst.push_back(row.firstChangeUs);
            } else if (i >= kWarmupPresses) {
                missed++;
            }
            if (!counted) {
                idle = before;
                menu = shown;
                moved = after;
                known = guiTitle() == "SETTINGS" && menu != idle && moved != menu;
            }
            press(h, kBitSoft2, after, nullptr); // Exit
            waitUntil([] { return guiTitle() == "HOME PAGE"; }, 5000);
        }
    }
    putFigures(state, "", move);
    putFigures(state, "open_", open);
    putFigures(state, "first_", moveFirst);
    state.counters["cycles"] = double(move.size());
    state.counters["missed"] = missed;
}

/* A press and release with the screen settled after it. */
bool tap(const Handset &h, int bit)
{
    bool ok = writeKey(h, bit, true) && writeKey(h, bit, false);
    settledFrame(h);
    return ok;
}

// A key typed on the phone-book list with the directory full (100 contacts) until the frame buffer
// shows the narrowed list: the first key of a search (every contact examined), then two more (the
// earlier hits narrowed). Each search starts afresh from the list; the screens of the three steps
// are learnt during the warm-up searches, as for the menu above.
void BM_DirectoryKeyToNarrowedList(benchmark::State &state)
{
    prctl(PR_SET_TIMERSLACK, 1000UL);
    HandsetRun run;
    if (!run.ok(state))
        return;
    Handset &h = run.h;
    if (!waitUntil([] { return gDir_get_status() > 3; }, 30000)) {
        state.SkipWithError("the directory did not load");
        return;
    }
    for (int i = 0; i < 100; i++) {
        const char *firsts[] = {"jack", "karl", "lena", "anna", "bob", "carl", "dana", "eve", "fred", "gina"};
        const char *lasts[] = {"cole", "bane", "lamb", "jones", "kane", "ford", "hill", "moss", "nash", "page"};
        PerdirContact c{};
        snprintf(c.firstName, sizeof c.firstName, "%s%d", firsts[i % 10], i / 10);
        snprintf(c.lastName, sizeof c.lastName, "%s", lasts[(i / 10 + i) % 10]);
        snprintf(c.phone[0], sizeof c.phone[0], "555%04d", i);
        if (perdir_add_entry(&c) == 0) {
            state.SkipWithError("the directory did not take 100 contacts");
            return;
        }
    }
    PerdirContact top{};
    perdir_get_sorted_item(0, 0, &top);
    const std::string firstNumber = top.phone[0];
    const int bits[] = {5, 4, 4}; /* keys 5, 2, 2 */
    const int steps = 3, warmup = 2, searches = 70;
    std::vector<double> complete, first;
    int missed = 0;
    for (auto _ : state) {
        Frame screens[steps];
        bool known[steps] = {};
        for (int s = 0; s < warmup + searches; s++) {
            // The search starts afresh when the mode is switched to multi-tap and back (the soft-key
            // menu's eighth entry); those presses are not measured.
            bool opened = s == 0 ? postCardRequest("event=APP_REQUEST&amp;target=skclog&amp;action=PDIR&amp;init=1") == 0
                                 : tap(h, kBitSoftMenu) && tap(h, kBitEight) && tap(h, kBitSoftMenu) && tap(h, kBitEight);
            if (!opened || !waitUntil([&] { return guiTitle() == firstNumber; }, 10000)) { // the list from its top
                state.SkipWithError("the phone book did not show");
                return;
            }
            for (int k = 0; k < steps; k++) {
                Frame before = settledFrame(h);
                PressTiming t = press(h, bits[k], before, known[k] ? &screens[k] : nullptr);
                bool counted = s >= warmup && known[k] && t.completeUs >= 0;
                if (counted) {
                    complete.push_back(t.completeUs);
                    first.push_back(t.firstChangeUs);
                } else if (s >= warmup) {
                    missed++;
                }
                if (!counted) {
                    screens[k] = settledFrame(h);
                    known[k] = screens[k] != before;
                }
            }
        }
    }
    putFigures(state, "", complete);
    putFigures(state, "first_", first);
    putSystemCallsPerPress(state, h);
    state.counters["presses"] = double(complete.size());
    state.counters["missed"] = missed;
}

/* ---- Idle cost. */

/* utime + stime of the whole process (every thread, gone ones included), in clock ticks. */
double cpuTicks(pid_t pid)
{
    std::string stat = bench_resident::readProcText("/proc/" + std::to_string(pid) + "/stat");
    size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return 0;
    // After the name: state (field 3) ... utime (14), stime (15).
    unsigned long utime = 0, stime = 0;
    if (sscanf(stat.c_str() + close + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) != 2)
        return 0;
    return double(utime + stime);
}

long statusField(const std::string &status, const char *name)
{
    size_t at = status.find(name);
    return at == std::string::npos ? 0 : strtol(status.c_str() + at + strlen(name), nullptr, 10);
}

/* Time on a CPU of each live thread, in nanoseconds. */
std::vector<std::pair<long, double>> threadNanoseconds(pid_t pid)
{
    std::string dir = "/proc/" + std::to_string(pid) + "/task";
    std::vector<std::pair<long, double>> threads;
    DIR *d = opendir(dir.c_str());
    if (!d)
        return threads;
    while (dirent *e = readdir(d))
        if (e->d_name[0] != '.') {
            const std::string schedstat = bench_resident::readProcText(dir + "/" + e->d_name + "/schedstat");
            threads.emplace_back(atol(e->d_name), strtod(schedstat.c_str(), nullptr));
        }
    closedir(d);
    return threads;
}

/* Time on a CPU summed over the live threads, in nanoseconds (the scheduler's own account, finer
 * than the 10 ms ticks of stat). */
double cpuNanoseconds(pid_t pid)
{
    double sum = 0;
    for (const auto &thread : threadNanoseconds(pid))
        sum += thread.second;
    return sum;
}

/* The busiest threads over the time, most first: microseconds on a CPU per second, as
 * PREFIX_thread1_us_s ... (which of the process's threads its idle cost is). */
void putBusiestThreads(benchmark::State &state, const std::string &prefix,
                       const std::vector<std::pair<long, double>> &before,
                       const std::vector<std::pair<long, double>> &after, double seconds, size_t shown)
{
    std::vector<double> spent;
    for (const auto &[tid, ns] : after) {
        double was = 0;
        for (const auto &[oldTid, oldNs] : before)
            if (oldTid == tid)
                was = oldNs;
        spent.push_back(ns - was);
    }
    std::sort(spent.begin(), spent.end(), std::greater<double>());
    for (size_t i = 0; i < spent.size() && i < shown; i++)
        state.counters[prefix + "_thread" + std::to_string(i + 1) + "_us_s"] = spent[i] / 1e3 / seconds;
}

/* Voluntary and involuntary context switches summed over the live threads. */
long contextSwitches(pid_t pid)
{
    std::string dir = "/proc/" + std::to_string(pid) + "/task";
    long sum = 0;
    DIR *d = opendir(dir.c_str());
    if (!d)
        return 0;
    while (dirent *e = readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        std::string status = bench_resident::readProcText(dir + "/" + e->d_name + "/status");
        sum += statusField(status, "\nvoluntary_ctxt_switches:") + statusField(status, "\nnonvoluntary_ctxt_switches:");
    }
    closedir(d);
    return sum;
}

int threadCount(pid_t pid) { return int(statusField(bench_resident::readProcText("/proc/" + std::to_string(pid) + "/status"), "\nThreads:")); }

/* What one process has cost so far: time on a CPU and wake-ups, over its live threads. */
struct ProcessCost {
    double ns = 0;
    long switches = 0;
};

ProcessCost costOf(pid_t pid) { return {cpuNanoseconds(pid), contextSwitches(pid)}; }

std::vector<ProcessCost> peerCosts(const Handset &h)
{
    std::vector<ProcessCost> costs;
    for (const RunningPeer &peer : h.peers)
        costs.push_back(costOf(peer.pid));
    return costs;
}

/* The sandbox's own processes: its init (PID 1, the stand-in of the handset's init) and the
 * children of it that are not the bench (its log daemon), which on the handset are the init and
 * the syslog daemon. */
std::vector<pid_t> sandboxProcesses()
{
    std::vector<pid_t> found{1};
    DIR *d = opendir("/proc");
    if (!d)
        return found;
    while (dirent *e = readdir(d)) {
        pid_t pid = pid_t(atoi(e->d_name));
        if (pid <= 1 || pid == getpid())
            continue;
        std::string stat = bench_resident::readProcText("/proc/" + std::to_string(pid) + "/stat");
        size_t close = stat.rfind(')');
        int ppid = 0;
        if (close != std::string::npos && sscanf(stat.c_str() + close + 2, "%*c %d", &ppid) == 1 && ppid == 1)
            found.push_back(pid);
    }
    closedir(d);
    return found;
}

ProcessCost sandboxCost(const std::vector<pid_t> &processes)
{
    ProcessCost sum;
    for (pid_t pid : processes) {
        ProcessCost c = costOf(pid);
        sum.ns += c.ns;
        sum.switches += c.switches;
    }
    return sum;
}

/* The stand-in peers over the idle time, each and together: on the handset these are other
 * processes, whose idle costs count with the gui's. Returns their share of one core. */
double putPeerFigures(benchmark::State &state, const Handset &h, const std::vector<ProcessCost> &before,
                      const std::vector<ProcessCost> &after, double seconds)
{
    double ns = 0;
    long switches = 0;
    for (size_t i = 0; i < h.peers.size() && i < before.size() && i < after.size(); i++) {
        double peerNs = after[i].ns - before[i].ns;
        long peerSwitches = after[i].switches - before[i].switches;
        const std::string prefix = "peer_" + h.peers[i].name;
        state.counters[prefix + "_us_s"] = peerNs / 1e3 / seconds;
        state.counters[prefix + "_wakeups_per_s"] = double(peerSwitches) / seconds;
        ns += peerNs;
        switches += peerSwitches;
    }
    state.counters["peers"] = double(h.peers.size());
    state.counters["peers_wakeups_per_s"] = double(switches) / seconds;
    return ns / 1e9 / seconds * 100.0;
}

/* The gui's and its peers' time on a CPU so far, in nanoseconds. */
double guiAndPeersNs(const Handset &h, pid_t gui)
{
    double ns = costOf(gui).ns;
    for (const ProcessCost &c : peerCosts(h))
        ns += c.ns;
    return ns;
}

// The gui on its home screen with nothing happening but its ticks, beside the peers `handset
// start` runs: from a little after its start-up work has ended (kStartupSettledLine), its CPU
// time (utime + stime from /proc/<pid>/stat, 10 ms ticks; and cpu_sched_pct from the threads'
// schedstat in nanoseconds, for the resolution) over 60 s as a share of one core, its wake-ups
// (voluntary + involuntary context switches of all its threads from /proc/<pid>/task/*/status) per
// second, and at the end what it keeps resident: VmRSS, its anonymous and file parts, the
// proportional share (Pss) and VmHWM (resident_figures.h). The peers the same way, each
// (peer_NAME_us_s: microseconds on a CPU per second; peer_NAME_wakeups_per_s) and together
// (peers_cpu_sched_pct); total_cpu_sched_pct is the gui and its peers. sandbox_us_s and
// sandbox_wakeups_per_s are the sandbox's init and log daemon beside them (most of it the gui's
// log lines), not in the total. floor_pct is a bare process of the same sandbox over the same time
// doing only the system calls of the idle second (idle_floor.h); over_floor_pct is what the gui
// and its peers cost above it. gui_threadN_us_s and floor_threadN_us_s are the busiest three
// threads of each, most first. with_startup_pct is the gui and its peers over 60 s from
// kIdleSettleS after the home screen, which takes in the end of start-up (the release of its
// pages, the first battery checks, the headset check).
void BM_IdleCost(benchmark::State &state)
{
    HandsetRun run;
    if (!run.ok(state))
        return;
    pid_t pid = run.h.gui;
    bench_idle_floor::FloorProcess floor;
    if (!floor.start(kyru_path("/var/tmp/benchIdleFloorQ"))) {
        state.SkipWithError("cannot start the floor process");
        return;
    }
    double cpuPct = 0, cpuSchedPct = 0, peersPct = 0, wakeups = 0, floorPct = 0, floorWakeups = 0;
    int threadsBefore = 0, threadsAfter = 0;
    double withStartupPct = 0;
    for (auto _ : state) {
        sleepMs(kIdleSettleS * 1000);
        const double early0 = guiAndPeersNs(run.h, pid);
        const auto earlyT0 = Clock::now();
        if (!waitUntil([] { return logHas(kStartupSettledLine); }, kStartupLimitMs)) {
            state.SkipWithError("the gui's start-up work did not end");
            return;
        }
        sleepMs(kAfterStartupS * 1000);
        threadsBefore = threadCount(pid);
        double ticks0 = cpuTicks(pid);
        ProcessCost gui0 = costOf(pid);
        ProcessCost floor0 = costOf(floor.pid);
        auto guiThreads0 = threadNanoseconds(pid), floorThreads0 = threadNanoseconds(floor.pid);
        std::vector<ProcessCost> peers0 = peerCosts(run.h);
        const std::vector<pid_t> sandbox = sandboxProcesses();
        ProcessCost sandbox0 = sandboxCost(sandbox);
        auto t0 = Clock::now();
        sleepMs(int(kIdleSeconds * 1000 - usSince(earlyT0) / 1000));
        withStartupPct = (guiAndPeersNs(run.h, pid) - early0) / 1e9 / (usSince(earlyT0) / 1e6) * 100.0;
        sleepMs(int(kIdleSeconds * 1000 - usSince(t0) / 1000));
        double ticks1 = cpuTicks(pid);
        ProcessCost gui1 = costOf(pid);
        ProcessCost floor1 = costOf(floor.pid);
        auto guiThreads1 = threadNanoseconds(pid), floorThreads1 = threadNanoseconds(floor.pid);
        std::vector<ProcessCost> peers1 = peerCosts(run.h);
        ProcessCost sandbox1 = sandboxCost(sandbox);
        double seconds = usSince(t0) / 1e6;
        state.SetIterationTime(seconds);
        threadsAfter = threadCount(pid);
        cpuPct = (ticks1 - ticks0) / double(sysconf(_SC_CLK_TCK)) / seconds * 100.0;
        cpuSchedPct = (gui1.ns - gui0.ns) / 1e9 / seconds * 100.0;
        peersPct = putPeerFigures(state, run.h, peers0, peers1, seconds);
        wakeups = double(gui1.switches - gui0.switches) / seconds;
        floorPct = (floor1.ns - floor0.ns) / 1e9 / seconds * 100.0;
        floorWakeups = double(floor1.switches - floor0.switches) / seconds;
        putBusiestThreads(state, "gui", guiThreads0, guiThreads1, seconds, kBusiestThreadsShown);
        putBusiestThreads(state, "floor", floorThreads0, floorThreads1, seconds, kBusiestThreadsShown);
        state.counters["sandbox_us_s"] = (sandbox1.ns - sandbox0.ns) / 1e3 / seconds;
        state.counters["sandbox_wakeups_per_s"] = double(sandbox1.switches - sandbox0.switches) / seconds;
    }
    state.counters["cpu_pct"] = cpuPct;
    state.counters["cpu_sched_pct"] = cpuSchedPct;
    state.counters["wakeups_per_s"] = wakeups;
    state.counters["peers_cpu_sched_pct"] = peersPct;
    state.counters["total_cpu_sched_pct"] = cpuSchedPct + peersPct;
    state.counters["floor_pct"] = floorPct;
    state.counters["floor_wakeups_per_s"] = floorWakeups;
    state.counters["over_floor_pct"] = cpuSchedPct + peersPct - floorPct;
    state.counters["with_startup_pct"] = withStartupPct;
    state.counters["load"] = loadAverage();
    bench_resident::Figures resident = bench_resident::read(pid);
    state.counters["vmrss_kib"] = double(resident.vmRssKib);
    state.counters["rss_anon_kib"] = double(resident.rssAnonKib);
    state.counters["rss_file_kib"] = double(resident.rssFileKib);
    // The proportional share: pages of the shared libraries count by how many processes map them.
    state.counters["pss_kib"] = double(resident.pssKib);
    state.counters["vmhwm_kib"] = double(resident.vmHwmKib);
    state.counters["threads"] = threadsAfter;
    if (threadsBefore != threadsAfter)
        state.counters["threads_before"] = threadsBefore; // a thread came or went: switches are partial
    if (guiByte(KYRU_GGUI_HOME_FLAG) != 1)
        state.SkipWithError("the home screen left during the idle time");
    else if (!floor.running())
        state.SkipWithError("the floor process stopped during the idle time");
}

} // namespace

BENCHMARK(BM_KeyToFrameBuffer)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenSettingsAndMoveOneRow)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DirectoryKeyToNarrowedList)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdleCost)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
