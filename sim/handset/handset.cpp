/*
 * The handset on a PC. `handset start [--foreground]` lays out a fresh sandbox root and starts the
 * handset in the sandbox (its own IPC, PID and mount namespaces, our init as PID 1): the stand-in
 * peers that are built, then the gui (handset_session.cpp), with recording stubs in place of the
 * platform's command-line tools; in the foreground its log goes to the terminal as well and Ctrl-C
 * stops it with SIGTERM. `handset stop` stops it, `handset post CODE TEXT` posts a GUI message as
 * another process does, `handset config get|set ...` reads and changes settings
 * (handset_config.cpp), `handset log` prints the log. The run folder (root, log, process group) is
 * HANDSET_DIR, by default beside this program. The root starts with the generated resources
 * (build/<tree>/resources/root); HANDSET_LANGUAGE=de also installs that language's dictionary and
 * keypad charts in /etc.
 *
 * `handset key NAME [down|up|repeat N|long SECONDS]` presses a key through the keypad FIFO with the
 * driver's 16-byte records (a press and a release when nothing follows the name). `handset event
 * ...` changes what the platform reports: the power chip's charger, USB and dock bits, charging
 * state and battery voltage (its stand-in files), the event the event manager then sends (when
 * its stand-in runs), and the WLAN library's callbacks (through its stand-in's command FIFO).
 */
#include "kyru/fifo.h"
#include "kyru/model.h"
#include "platform/device.h"
#include "sim/handset/handset_tool.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <cctype>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

std::string here;    // folder of this program (build/<tree>/sim)
std::string runDir;  // HANDSET_DIR

std::string rootDir() { return runDir + "/root"; }
std::string logPath() { return runDir + "/gui.log"; }
std::string groupPath() { return runDir + "/pgid"; }

std::string dirOf(const std::string &path) { return path.substr(0, path.rfind('/')); }

pid_t runningGroup()
{
    FILE *f = fopen(groupPath().c_str(), "r");
    if (!f)
        return 0;
    long pgid = 0;
    if (fscanf(f, "%ld", &pgid) != 1)
        pgid = 0;
    fclose(f);
    if (pgid > 1 && kill(-pid_t(pgid), 0) == 0)
        return pid_t(pgid);
    return 0;
}

/* Lays the generated handset files into the root, and the chosen language's files into its /etc. */
bool copyResources(const std::string &root)
{
    namespace fs = std::filesystem;
    const fs::path resources = fs::path(dirOf(here)) / "resources";
    std::error_code ec;
    fs::copy(resources / "root", root, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
    if (ec) {
        fprintf(stderr, "handset: resources not copied from %s: %s\n", (resources / "root").c_str(),
                ec.message().c_str());
        return false;
    }
    const char *language = getenv("HANDSET_LANGUAGE");
    if (!language || !*language || strcmp(language, "en") == 0)
        return true;
    const fs::path files = resources / "locale" / language;
    fs::create_directories(fs::path(root) / "etc", ec);
    fs::copy(files, fs::path(root) / "etc", fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
    if (ec) {
        fprintf(stderr, "handset: no files for language %s in %s: %s\n", language, files.c_str(), ec.message().c_str());
        return false;
    }
    return true;
}

int usage()
{
    fprintf(stderr, "usage: handset start [--foreground] [--register NUMBER] | stop | post CODE TEXT | config get|set ... | log\n"
                    "       handset key NAME [down|up|repeat N|long SECONDS]\n"
                    "       handset event charger|usb|headset|dock on|off | charging STATE | battery MV\n"
                    "       handset event wlan-state N | signal BARS STATE | ap NAME [DTIM]\n"
                    "       handset event authfail REASON PROFILE EXCESSIVE | profile N\n"
                    "keys: 0-9 STAR POUND UP DOWN LEFT RIGHT VOL_UP VOL_DOWN SOFT1 SOFT2 SELECT SPEAKER MUTE\n"
                    "      ONHOOK (end, power) OFFHOOK (send) HOOK PTT\n");
    return 2;
}

// Removes the previous run's root without a shell: the path comes from the environment.
bool removeTree(const std::string &path)
{
    const char *argv[] = {"rm", "-rf", "--", path.c_str(), nullptr};
    pid_t pid;
    if (posix_spawnp(&pid, "rm", nullptr, nullptr, const_cast<char **>(argv), environ) != 0)
        return false;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The sandbox's init: the one child of the unshare process that leads the handset's group.
pid_t sandboxInit(pid_t group)
{
    std::string path = "/proc/" + std::to_string(group) + "/task/" + std::to_string(group) + "/children";
    FILE *f = fopen(path.c_str(), "re");
    long pid = 0;
    if (f) {
        if (fscanf(f, "%ld", &pid) != 1)
            pid = 0;
        fclose(f);
    }
    return pid > 1 ? pid_t(pid) : 0;
}

// Asks the handset to stop in order: the init passes SIGTERM to the session, which stops the gui
// first and its peers after it. Without the init at hand, the whole group is asked at once.
void askToStop(pid_t group)
{
    pid_t init = sandboxInit(group);
    if (!init || kill(init, SIGTERM) != 0)
        kill(-group, SIGTERM);
}

volatile sig_atomic_t stopAsked = 0;
void noteStop(int) { stopAsked = 1; }

/* Call control registers the line as soon as it runs: its script, which the session hands it. */
bool writeCallScript(const std::string &root, const std::string &number)
{
    if (number.empty())
        return true;
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(root) / "sim", ec);
    FILE *f = fopen((root + "/sim/call.script").c_str(), "w");
    if (!f) {
        perror("handset: call script");
        return false;
    }
    fprintf(f, "register %s\n", number.c_str());
    return fclose(f) == 0;
}

/* A line number for the call script: digits and the dial-pad signs only. */
bool validNumber(const char *n)
{
    if (!*n || strlen(n) > 24)
        return false;
    for (; *n; n++)
        if (!isdigit(static_cast<unsigned char>(*n)) && *n != '*' && *n != '#' && *n != '+')
            return false;
    return true;
}

int start(bool foreground, const std::string &registerNumber)
{
    if (runningGroup()) {
        fprintf(stderr, "handset: already running (handset stop first)\n");
        return 1;
    }
    mkdir(runDir.c_str(), 0755);
    std::string root = rootDir();
    if (!removeTree(root))
        return 1;
    mkdir(root.c_str(), 0755);
    if (!copyResources(root) || !writeCallScript(root, registerNumber))
        return 1;
    int logFd = open(logPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int pipeFds[2] = {-1, -1};
    if (logFd < 0 || (foreground && pipe2(pipeFds, O_CLOEXEC) != 0)) {
        perror("handset");
        return 1;
    }
    std::string init = here + "/kyru-sandbox-init";
    std::string tool = here + "/handset";
    std::string stub = here + "/kyru-tool-stub";
    std::string gui = dirOf(here) + "/gui/gui";
    pid_t child = fork();
    if (child < 0)
        return 1;
    if (child == 0) {
        setpgid(0, 0); // Ctrl-C reaches only this tool, which stops the handset in order
        int out = foreground ? pipeFds[1] : logFd;
        dup2(out, 1);
        dup2(out, 2);
        int devnull = open("/dev/null", O_RDONLY);
        dup2(devnull, 0);
        setenv("KYRU_ROOT", root.c_str(), 1);
        if (access(stub.c_str(), X_OK) == 0)
            setenv("KYRU_TOOL_STUB", stub.c_str(), 1);
        std::vector<const char *> argv = {"unshare", "--ipc", "--pid", "--fork", "--mount-proc"};
        if (getuid() != 0)
            argv.push_back("-r");
        argv.push_back("--");
        argv.push_back(init.c_str());
        argv.push_back(tool.c_str());
        argv.push_back("session");
        argv.push_back(gui.c_str());
        argv.push_back(nullptr);
        execvp("unshare", const_cast<char **>(argv.data()));
        perror("handset: unshare");
        _exit(127);
    }
    FILE *g = fopen(groupPath().c_str(), "w");
    if (g) {
        fprintf(g, "%d\n", int(child));
        fclose(g);
    }
    if (!foreground) {
        printf("handset started: root %s, log %s\n", root.c_str(), logPath().c_str());
        return 0;
    }
    close(pipeFds[1]);
    struct sigaction sa = {};
    sa.sa_handler = noteStop;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    printf("handset running: screen %s/dev/fb0 (176x220 RGB565), root %s\n"
           "post a message: %s/handset post CODE TEXT; Ctrl-C stops it\n",
           root.c_str(), root.c_str(), here.c_str());
    fflush(stdout);
    bool forwarded = false;
    char buf[4096];
    for (;;) {
        if (stopAsked && !forwarded) {
            askToStop(child);
            forwarded = true;
        }
        ssize_t n = read(pipeFds[0], buf, sizeof buf);
        if (n > 0) {
            if (write(2, buf, size_t(n)) < 0 || write(logFd, buf, size_t(n)) < 0) {
                // the terminal or log went away; keep draining so the gui never blocks
            }
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break;
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    unlink(groupPath().c_str());
    int rc = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    fprintf(stderr, "handset stopped: gui exit status %d\n", rc);
    return rc;
}

int stop()
{
    pid_t group = runningGroup();
    if (!group) {
        fprintf(stderr, "handset: not running\n");
        return 1;
    }
    askToStop(group);
    for (int i = 0; i < 100 && kill(-group, 0) == 0; i++) {
        if (i == 50)
            kill(-group, SIGTERM); // half the time gone: ask every process of the handset itself
        usleep(100000);
    }
    if (kill(-group, 0) == 0) {
        fprintf(stderr, "handset: still running after 10 s\n");
        return 1;
    }
    unlink(groupPath().c_str());
    printf("handset stopped\n");
    return 0;
}

int post(const char *code, const char *text)
{
    char *end = nullptr;
    long id = strtol(code, &end, 0);
    if (!end || *end || id < 0 || id > 0xFFFF)
        return usage();
    setenv("KYRU_ROOT", rootDir().c_str(), 1);
    size_t n = strlen(text);
    std::vector<int32_t> words((n + 4) / 4, 0);
    memcpy(words.data(), text, n);
    if (fifoNameSend("/var/tmp/XMLMSG", int(id), int(words.size()), words.data(), 0) != 0) {
        fprintf(stderr, "handset: not posted (is the handset running?)\n");
        return 1;
    }
    return 0;
}

/* ---- Keys: the key-bit table of the keypad driver, by name. */

struct KeyName {
    const char *name;
    int bit; /* bit of the driver's mask; the hook switch is its own record */
};
const KeyName kKeys[] = {
    {"1", 0},       {"4", 1},        {"7", 2},       {"STAR", 3},    {"2", 4},        {"5", 5},
    {"8", 6},       {"0", 7},        {"3", 8},       {"6", 9},       {"9", 10},       {"POUND", 11},
    {"UP", 12},     {"DOWN", 13},    {"RIGHT", 14},  {"LEFT", 15},   {"SELECT", 16},  {"SOFT1", 17},
    {"SOFT2", 18},  {"OFFHOOK", 19}, {"SEND", 19},   {"PTT", 20},    {"SPEAKER", 21}, {"VOL_UP", 22},
    {"VOL_DOWN", 23}, {"ONHOOK", 25}, {"END", 25},   {"POWER", 25},  {"MUTE", 26},    {"HOOK", 27},
};

enum { kTypeHook = 10, kHookCode = 13, kTypeKeys = 24 };

struct Record {
    int32_t sec, usec;
    uint16_t type, code;
    int32_t value;
};
static_assert(sizeof(Record) == 16, "the driver's record");

/* Real time for a handset duration: the sandbox may run the handset's clock faster. */
void sleepHandsetMs(long ms)
{
    double scale = 1.0;
    if (const char *s = getenv("KYRU_CLOCK_SCALE"))
        scale = strtod(s, nullptr) >= 1.0 ? strtod(s, nullptr) : 1.0;
    usleep(useconds_t(double(ms) * 1000.0 / scale));
}

int openKeypad()
{
    std::string path = rootDir() + KYRU_KEYPAD_DEVICE;
    // The gui reopens the keypad after each writer: give it a moment to be back.
    for (int i = 0; i < 200; i++) {
        int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0)
            return fd;
        if (errno != ENXIO)
            break;
        usleep(10000);
    }
    fprintf(stderr, "handset: keypad %s not open (is the handset running?)\n", path.c_str());
    return -1;
}

bool writeRecord(int fd, int bit, int kind) /* kind: 1 down, 2 repeat, 0 up */
{
    Record r{};
    timeval tv;
    gettimeofday(&tv, nullptr);
    r.sec = int32_t(tv.tv_sec);
    r.usec = int32_t(tv.tv_usec);
    if (bit == 27) {
        if (kind == 2)
            return true; // the hook switch does not repeat
        r.type = kTypeHook;
        r.code = kHookCode;
        r.value = kind ? 1 : 0;
    } else {
        r.type = kTypeKeys;
        r.code = uint16_t(kind == 0 ? 0 : kind);
        r.value = kind ? int32_t(1u << bit) : -int32_t(1u << bit);
    }
    return write(fd, &r, sizeof r) == ssize_t(sizeof r);
}

int pressKey(int argc, char **argv)
{
    std::string name = argv[2];
    for (char &c : name)
        c = char(toupper(static_cast<unsigned char>(c)));
    int bit = -1;
    for (const KeyName &k : kKeys)
        if (name == k.name)
            bit = k.bit;
    if (bit < 0)
        return usage();
    std::string how = argc > 3 ? argv[3] : "press";
    long amount = argc > 4 ? strtol(argv[4], nullptr, 10) : 0;
    int fd = openKeypad();
    if (fd < 0)
        return 1;
    bool ok = true;
    if (how == "down") {
        ok = writeRecord(fd, bit, 1);
    } else if (how == "up") {
        ok = writeRecord(fd, bit, 0);
    } else if (how == "press") {
        ok = writeRecord(fd, bit, 1) && writeRecord(fd, bit, 0);
    } else if (how == "repeat" && amount >= 0) {
        ok = writeRecord(fd, bit, 1);
        for (long i = 0; ok && i < amount; i++) {
            sleepHandsetMs(250);
            ok = writeRecord(fd, bit, 2);
        }
        ok = ok && writeRecord(fd, bit, 0);
    } else if (how == "long" && amount > 0) {
        // Held: the driver repeats the key about every half second until it is released.
        ok = writeRecord(fd, bit, 1);
        for (long i = 0; ok && i < amount * 2; i++) {
            sleepHandsetMs(500);
            ok = writeRecord(fd, bit, 2);
        }
        ok = ok && writeRecord(fd, bit, 0);
    } else {
        close(fd);
        return usage();
    }
    close(fd);
    if (!ok)
        fprintf(stderr, "handset: key records not written\n");
    return ok ? 0 : 1;
}

/* ---- Platform events. */

bool writeLine(const std::string &path, const std::string &line)
{
    int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    std::string text = line + "\n";
    bool ok = write(fd, text.data(), text.size()) == ssize_t(text.size());
    close(fd);
    return ok;
}

/* The event the event manager sends for this change, when its stand-in runs. */
void toEventManager(const std::string &line)
{
    if (!writeLine(rootDir() + "/sim/evmgr.ctl", line))
        printf("handset: no event manager is running; only the device state changed\n");
}

void setChipBits(long set, long clear)
{
    long bits = kyru_standin_get(KYRU_POWER_CHIP_NAME, "status", 0);
    kyru_standin_set(KYRU_POWER_CHIP_NAME, "status", (bits | set) & ~clear);
}

int platformEvent(int argc, char **argv)
{
    setenv("KYRU_ROOT", rootDir().c_str(), 1);
    std::string what = argv[2];
    std::string arg = argc > 3 ? argv[3] : "";
    bool on = arg == "on" || arg == "1";
    bool onOff = arg == "on" || arg == "off";
    if (what == "charger" && onOff) {
        setChipBits(on ? 0x1 : 0, on ? 0 : 0x1);
        toEventManager(on ? "event ac 1 0" : "event ac 0 0");
    } else if (what == "usb" && onOff) {
        setChipBits(on ? 0x9 : 0, on ? 0 : 0x8);
        toEventManager(on ? "event usb 2 0" : "event usb 3 0");
    } else if (what == "dock" && onOff) {
        setChipBits(on ? 0x5 : 0, on ? 0 : 0x4);
        toEventManager(on ? "event dock 0 0" : "event dock 1 0");
    } else if (what == "headset" && onOff) {
        toEventManager(on ? "event headset 0 1 0" : "event headset 0 0 0");
    } else if (what == "charging" && argc > 3) {
        kyru_standin_set(KYRU_POWER_CHIP_NAME, "charging", strtol(argv[3], nullptr, 0));
        toEventManager(std::string("event charging ") + argv[3]);
    } else if (what == "battery" && argc > 3) {
        // The reading the handset takes next, and one now as the audio server would post it.
        long mv = strtol(argv[3], nullptr, 10);
        kyru_standin_set(KYRU_POWER_CHIP_NAME, "adc2", mv);
        return post("67", argv[3]);
    } else if (what == "wlan-state" && argc > 3) {
        return writeLine(rootDir() + "/sim/wlan", std::string("state ") + argv[3]) ? 0 : 1;
    } else if ((what == "signal" && argc > 4) || (what == "authfail" && argc > 5) ||
               (what == "ap" && argc > 3) || (what == "profile" && argc > 3)) {
        std::string line = what;
        for (int i = 3; i < argc; i++)
            line += std::string(" ") + argv[i];
        if (!writeLine(rootDir() + "/sim/wlan", line)) {
            fprintf(stderr, "handset: the WLAN stand-in is not running\n");
            return 1;
        }
    } else {
        return usage();
    }
    return 0;
}

int showLog()
{
    FILE *f = fopen(logPath().c_str(), "r");
    if (!f) {
        fprintf(stderr, "handset: no log yet\n");
        return 1;
    }
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        fwrite(buf, 1, n, stdout);
    fclose(f);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return 1;
    self[n] = '\0';
    here = dirOf(self);
    const char *dir = getenv("HANDSET_DIR");
    runDir = dir && *dir ? dir : here + "/handset.run";
    if (argc < 2)
        return usage();
    std::string cmd = argv[1];
    if (cmd == "start") {
        bool foreground = false;
        std::string number;
        for (int i = 2; i < argc; i++) {
            if (strcmp(argv[i], "--foreground") == 0)
                foreground = true;
            else if (strcmp(argv[i], "--register") == 0 && i + 1 < argc && validNumber(argv[i + 1]))
                number = argv[++i];
            else
                return usage();
        }
        return start(foreground, number);
    }
    if (cmd == "stop")
        return stop();
    if (cmd == "post" && argc == 4)
        return post(argv[2], argv[3]);
    if (cmd == "log")
        return showLog();
    if (cmd == "key" && argc >= 3)
        return pressKey(argc, argv);
    if (cmd == "event" && argc >= 3)
        return platformEvent(argc, argv);
    if (cmd == "config")
        return handset_config(argc - 2, argv + 2, rootDir(), runningGroup());
    if (cmd == "call" || cmd == "state" || cmd == "shot")
        return handset_call_tool(cmd, argc - 2, argv + 2, here, rootDir(), runningGroup());
    if (cmd == "session" && argc == 3)
        return handset_session(here, argv[2]);
    return usage();
}
