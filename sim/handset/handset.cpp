/*
 * The handset on a PC. `handset start [--foreground] [--fresh]` starts the handset in the sandbox
 * (its own IPC, PID and mount namespaces, our init as PID 1, which powers it off when the handset
 * asks): the stand-in peers that are built, with the options given for them, then the gui
 * (handset_session.cpp), with recording stubs in place of the platform's command-line tools. The
 * root keeps the handset's flash (/etc, /voice, /audio, /usr) from one start to the next; its RAM
 * folders, devices and the stand-ins' state start afresh, and --fresh starts from the factory state.
 * In the foreground its log goes to the terminal as well, Ctrl-C stops it with SIGTERM, and a
 * power-off ends the run with 0. `handset stop` stops it, `handset post CODE TEXT` posts a GUI
 * message as another process does, `handset config get|set ...` reads and changes settings
 * (handset_config.cpp), `handset log` prints the log. The run folder (root, log, process group) is
 * HANDSET_DIR, by default beside this program. The root starts with the generated resources
 * (build/<tree>/resources/root); HANDSET_LANGUAGE=de also installs that language's dictionary and
 * keypad charts in /etc.
 *
 * `handset key NAME [down|up|repeat N|long SECONDS]` presses a key through the keypad FIFO with the
 * driver's 16-byte records (a press and a release when nothing follows the name); a tool stopped
 * while it holds a key releases it. `handset event ...` changes what the platform reports: the power
 * chip's charger, USB and dock bits, charging status and battery voltage (its stand-in files), the
 * event the event manager then sends (when its stand-in runs), a battery reading taken as the
 * handset takes it, and the WLAN library's callbacks (through its stand-in's command FIFO). Every
 * wrong argument is named on one line with what is allowed, and the tool exits with 2.
 */
#include "kyru/audio.h"
#include "kyru/cfgblock.h"
#include "kyru/fifo.h"
#include "kyru/model.h"
#include "platform/device.h"
#include "sim/handset/handset_tool.h"
#include "sim/init/root_layout.h"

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

constexpr int kMaxRepeats = 50;       // a key's repeats for `key NAME repeat N`
constexpr int kMaxHoldSeconds = 30;   // how long `key NAME long SECONDS` holds a key
constexpr int kMinBatteryMv = 2900;   // what a handset battery can show, flat to overcharged
constexpr int kMaxBatteryMv = 4500;
constexpr int kMaxWlanState = 15;
constexpr long kMaxGuiCode = 0xFFFF;
constexpr int kReadyWaitMs = 15000;   // how long `start` waits for call control and the gui to listen

/* The root as it lies in the run folder. */
std::string plainRoot() { return runDir + "/root"; }

pid_t sandboxInit(pid_t group);

/* The root as the handset's own processes see it: its /var/tmp is RAM of the sandbox's mount
 * namespace, which shows from outside only through the files as its init sees them. */
std::string seenRoot(const std::string &root, pid_t init)
{
    if (init > 0) {
        std::string seen = "/proc/" + std::to_string(init) + "/root" + root;
        if (access((seen + "/var").c_str(), F_OK) == 0)
            return seen;
    }
    return root;
}

pid_t runningGroup();

/* The root every command works in: the running handset's own view of it when it runs. */
std::string rootDir()
{
    pid_t group = runningGroup();
    return seenRoot(plainRoot(), group ? sandboxInit(group) : 0);
}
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

const char kKeyNames[] = "0-9 STAR POUND UP DOWN LEFT RIGHT SELECT SOFT1 SOFT2 VOL_UP VOL_DOWN SPEAKER MUTE "
                        "ONHOOK (END, POWER) OFFHOOK (SEND) HOOK PTT";

int usage(FILE *to, int status)
{
    fprintf(to,
            "usage: handset COMMAND [ARGUMENT...]\n"
            "  start [--foreground] [--fresh] [--register NUMBER] [--cfgmgr OPTIONS] [--evmgr OPTIONS]\n"
            "        [--audiosrv OPTIONS] [--services [DIR]]\n"
            "                                 start the handset (its flash is kept from the last run unless --fresh);\n"
            "                                 --services also starts a web server of the pages of DIR (ours by\n"
            "                                 default) on 127.0.0.1 and prints its URL\n"
            "  stop                           stop it\n"
            "  key NAME [down | up | repeat N | long SECONDS]\n"
            "                                 press a key (N 1-%d repeats, SECONDS 1-%d held)\n"
            "  state                          the screen's texts, soft keys and application\n"
            "  shot FILE.png                  a picture of the screen as it looks\n"
            "  call COMMAND [ARGUMENT...]     what call control does (handset call help)\n"
            "  event WHAT [ARGUMENT...]       what the platform reports (handset event help)\n"
            "  secd COMMAND [ARGUMENT...]     how the security daemon answers (handset secd help)\n"
            "%s"
            "  post CODE TEXT                 a GUI message as another process posts it (handset apps)\n"
            "  apps                           the application targets and GUI message codes\n"
            "  config get [GROUP [FIELD]] | config set GROUP FIELD VALUE   read and change settings\n"
            "  push [--user NAME] [--password WORD] XML | --screenshot | --change TEXT\n"
            "                                 a pushed request as the handset's web server hands it on\n"
            "  push-server --port-file FILE   the handset's web server on loopback for pushes from outside (curl)\n"
            "  netd read|pause|log            the network daemon: take the DHCP commands or leave them queued\n"
            "  tftp serve|never|status N|late MS|short BYTES|log   how the TFTP client answers\n"
            "  arping free|duplicate|log      whether the duplicate-address probe finds the address in use\n"
            "  log                            the handset's log\n"
            "  help                           this text\n"
            "keys: %s\n"
            "stand-in options for start: --cfgmgr '--reply TYPE=success|failure|wrong|none|close [--no-announce]'\n"
            "  --evmgr '--reg ack|silent|garbage|close [--no-rebroadcast]'\n"
            "  --audiosrv '--answer on-time|late|never|too-long|twice [--delay MS] [--extra BYTES] [--battery TEXT]'\n"
            "  --netd '--paused'  --tftpc '--answer serve|never|status N|late MS|short BYTES'\n",
            kMaxRepeats, kMaxHoldSeconds,
            KYRU_MODEL_HAS_BLUETOOTH ? "  bt COMMAND [ARGUMENT...]       what the Bluetooth devices do (handset bt help)\n" : "",
            kKeyNames);
    return status;
}

int eventUsage(FILE *to, int status)
{
    fprintf(to, "usage: handset event charger|usb|dock|headset on|off\n"
                "       handset event charging started|complete|stopped|fault\n"
                "       handset event battery MILLIVOLTS      (%d-%d)\n"
                "       handset event status                  what the platform reports now\n"
                "       handset event wlan-state N            (0-%d)\n"
                "       handset event signal BARS STATE       (BARS 0-5 or 255 no signal, STATE 0-15)\n"
                "       handset event ap NAME [DTIM]          (NAME up to 32 characters, DTIM 0-255)\n"
                "       handset event authfail REASON PROFILE EXCESSIVE   (0-255, 0-%d, 0-1)\n"
                "       handset event profile N               (0-%d)\n"
                "%s",
            kMinBatteryMv, kMaxBatteryMv, kMaxWlanState, KYRU_WLAN_PROFILES - 1, KYRU_WLAN_PROFILES - 1,
            handset_wlanEventUsage());
    return status;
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

/* The stand-in options `start` hands on: one file per peer under the root, one argument a line. */
const char *const kPeerOptions[] = {"--cfgmgr", "--evmgr", "--audiosrv", "--netd", "--tftpc"};

bool isFifo(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

/* A started handset answers the next command: call control (the last peer to start) and the gui
 * read their queues. A session that ends or stays deaf is left to the commands to report. */
void waitUntilListening(const std::string &root, pid_t session)
{
    constexpr int kStepMs = 20;
    for (int waited = 0; waited < kReadyWaitMs; waited += kStepMs) {
        std::string seen = seenRoot(root, sandboxInit(session));
        if (isFifo(seen + "/sim/callctl") && isFifo(seen + "/var/tmp/XMLMSG"))
            return;
        if (waitpid(session, nullptr, WNOHANG) == session)
            return;
        usleep(kStepMs * 1000);
    }
}

bool writePeerOptions(const std::string &root, const std::vector<std::pair<std::string, std::string>> &options)
{
    for (const auto &o : options) {
        std::string path = root + "/sim/" + o.first.substr(2) + ".args";
        FILE *f = fopen(path.c_str(), "w");
        if (!f) {
            perror(path.c_str());
            return false;
        }
        std::string word;
        for (char c : o.second + " ") {
            if (c != ' ' && c != '\t') {
                word += c;
            } else if (!word.empty()) {
                fprintf(f, "%s\n", word.c_str());
                word.clear();
            }
        }
        if (fclose(f) != 0)
            return false;
    }
    return true;
}

/* What a power cycle clears: the handset's RAM folders, its devices and the stand-ins' state. Its
 * flash (/etc, /voice, /audio, /usr) is kept, as the handset keeps it. */
const char *const kVolatileFolders[] = {"/var", "/tmp", "/dev", "/proc", "/sim", "/usr/tmp", "/bin", "/sbin"};

bool clearVolatile(const std::string &root)
{
    for (const char *folder : kVolatileFolders)
        if (!removeTree(root + folder))
            return false;
    return true;
}

bool poweredOff(const std::string &root)
{
    FILE *f = fopen((root + "/sim/power").c_str(), "re");
    if (!f)
        return false;
    char word[8] = "";
    bool off = fscanf(f, "%7s", word) == 1 && strcmp(word, "off") == 0;
    fclose(f);
    return off;
}

int start(bool foreground, bool fresh, const std::string &registerNumber,
          const std::vector<std::pair<std::string, std::string>> &peerOptions, const std::string &pages)
{
    // A handset that was just powered off is still ending its processes: power on once it is off.
    constexpr int kPowerOffWaitMs = 10000, kPollMs = 50;
    for (int waited = 0; runningGroup() && poweredOff(rootDir()) && waited < kPowerOffWaitMs; waited += kPollMs)
        usleep(kPollMs * 1000);
    if (runningGroup()) {
        fprintf(stderr, "handset: already running (handset stop first)\n");
        return 1;
    }
    mkdir(runDir.c_str(), 0755);
    std::string root = plainRoot();
    bool kept = !fresh && access(root.c_str(), F_OK) == 0;
    kyru_unmount_ram_folder(root); // RAM does not outlast a power cycle
    if (!(kept ? clearVolatile(root) : removeTree(root)))
        return 1;
    mkdir(root.c_str(), 0755);
    // Started inside a sandbox, the handset's RAM folder is mounted where this tool runs, so that
    // whoever started it sees the same /var/tmp; otherwise the handset's init makes its own.
    if (kyru_in_sandbox_mounts() && kyru_mount_ram_folder(root) < 0)
        return 1;
    if (!copyResources(root) || !writeCallScript(root, registerNumber))
        return 1;
    mkdir((root + "/sim").c_str(), 0755);
    if (!writePeerOptions(root, peerOptions))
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
        setenv("KYRU_SANDBOX_POWER", "1", 1); // the init powers the handset off when asked to
        setenv("KYRU_SANDBOX_RAM", "1", 1);   // and keeps its /var/tmp in RAM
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
    const char *flash = kept ? "flash kept from the last run" : "factory state";
    if (!pages.empty() && handset_startWeb(runDir, pages) != 0)
        fprintf(stderr, "handset: started without its web server of services\n");
    if (!foreground) {
        waitUntilListening(root, child);
        printf("handset started (%s): root %s, log %s\n", flash, root.c_str(), logPath().c_str());
        return 0;
    }
    close(pipeFds[1]);
    struct sigaction sa = {};
    sa.sa_handler = noteStop;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    printf("handset running (%s): screen %s/dev/fb0 (176x220 RGB565), root %s\n"
           "in another terminal: %s/handset key NAME | state | shot FILE.png | help; Ctrl-C stops it\n",
           flash, root.c_str(), root.c_str(), here.c_str());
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
    handset_stopWeb(runDir);
    int rc = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (poweredOff(root)) {
        fprintf(stderr, "handset powered off (its flash is kept for the next start)\n");
        return 0;
    }
    fprintf(stderr, "handset stopped: gui exit status %d\n", rc);
    return rc;
}

int stop()
{
    handset_stopWeb(runDir);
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

int postCode(long id, const char *text)
{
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

int post(int argc, char **argv)
{
    long id = 0;
    if (argc < 3 || !handset_number(argv[2], 0, kMaxGuiCode, &id))
        return handset_badArgument("post", "CODE", argc < 3 ? nullptr : argv[2], "a number 0-65535 (handset apps)");
    if (argc < 4)
        return handset_badArgument("post", "TEXT", nullptr, "any text, in quotes when it has blanks");
    if (argc > 4)
        return handset_badArgument("post", "argument", argv[4], "CODE TEXT only; quote a text with blanks");
    return postCode(id, argv[3]);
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

/* A stopped tool lets go of the key it holds: the handset must never keep a key down. */
volatile sig_atomic_t pressStopped = 0;
void notePressStop(int) { pressStopped = 1; }

void releaseOnStop()
{
    struct sigaction sa = {};
    sa.sa_handler = notePressStop; // no SA_RESTART: a sleep ends at once
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        sigaction(sig, &sa, nullptr);
}

/* Holds the key down with the driver's repeats every periodMs (handset time), count times. */
bool holdKey(int fd, int bit, long count, long periodMs)
{
    bool ok = writeRecord(fd, bit, 1);
    for (long i = 0; ok && i < count && !pressStopped; i++) {
        sleepHandsetMs(periodMs);
        if (!pressStopped)
            ok = writeRecord(fd, bit, 2);
    }
    return writeRecord(fd, bit, 0) && ok;
}

int pressKey(int argc, char **argv)
{
    if (argc < 3)
        return handset_badArgument("key", "NAME", nullptr, kKeyNames);
    std::string name = argv[2];
    for (char &c : name)
        c = char(toupper(static_cast<unsigned char>(c)));
    int bit = -1;
    for (const KeyName &k : kKeys)
        if (name == k.name)
            bit = k.bit;
    if (bit < 0)
        return handset_badArgument("key", "NAME", argv[2], kKeyNames);
    std::string how = argc > 3 ? argv[3] : "press";
    const char *hows = "nothing (a press), down, up, repeat N, long SECONDS";
    bool counted = how == "repeat" || how == "long";
    if (how != "press" && how != "down" && how != "up" && !counted)
        return handset_badArgument("key", "how", argv[3], hows);
    long amount = 0;
    long most = how == "repeat" ? kMaxRepeats : kMaxHoldSeconds;
    std::string range = "a number 1-" + std::to_string(most);
    if (counted && (argc < 5 || !handset_number(argv[4], 1, most, &amount)))
        return handset_badArgument("key", how == "repeat" ? "N" : "SECONDS", argc < 5 ? nullptr : argv[4], range);
    if (argc > (counted ? 5 : 4))
        return handset_badArgument("key", "argument", argv[counted ? 5 : 4], std::string("NAME then ") + hows);
    int fd = openKeypad();
    if (fd < 0)
        return 1;
    releaseOnStop();
    signal(SIGPIPE, SIG_IGN); // a handset that goes away (powered off) ends the press, not the tool
    bool ok = true;
    if (how == "down")
        ok = writeRecord(fd, bit, 1);
    else if (how == "up")
        ok = writeRecord(fd, bit, 0);
    else if (how == "press")
        ok = writeRecord(fd, bit, 1) && writeRecord(fd, bit, 0);
    else if (how == "repeat")
        ok = holdKey(fd, bit, amount, 250);
    else // held: the driver repeats the key about every half second until it is released
        ok = holdKey(fd, bit, amount * 2, 500);
    int writeError = errno;
    close(fd);
    if (!ok && writeError == EPIPE) {
        printf("handset: the handset stopped reading the keypad (powered off?)\n");
        return 0;
    }
    if (!ok)
        fprintf(stderr, "handset: key records not written\n");
    if (pressStopped) {
        fprintf(stderr, "handset: stopped; the key is released\n");
        return 130;
    }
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

/* Charging states by name: the event the event manager sends and what the power chip then reports
 * as its charging status (7 charging, 2 full; anything else shows the charger without a battery). */
struct ChargingState {
    const char *name;
    int event;
    long chip;
};
const ChargingState kChargingStates[] = {
    {"started", 0, 7},
    {"complete", 5, 2},
    {"stopped", 1, 0},
    {"fault", 4, 10},
};
const char kChargingNames[] = "started, complete, stopped, fault";

constexpr long kChipCharger = 0x1, kChipDock = 0x4, kChipUsb = 0x8;

/* The battery voltage the chip shows, and a reading taken now as the handset takes it: the library
 * reads the chip itself, or asks the audio server, which posts it on its own scale. */
int setBattery(long mv)
{
    kyru_standin_set(KYRU_POWER_CHIP_NAME, "adc2", mv);
    pid_t sandbox = runningGroup();
    if (!sandbox) {
        printf("handset: not running; the battery shows %ld mV from the next start\n", mv);
        return 0;
    }
    pid_t init = sandboxInit(sandbox);
    if (!handset_joinSandbox(init ? init : sandbox))
        return 1;
    return AUD_MT_GetBatteryLevel() == 0 ? 0 : 1;
}

int showPlatformStatus()
{
    long bits = kyru_standin_get(KYRU_POWER_CHIP_NAME, "status", 0);
    long chip = kyru_standin_get(KYRU_POWER_CHIP_NAME, "charging", 0);
    const char *charging = nullptr;
    for (const ChargingState &c : kChargingStates)
        if (c.chip == (chip & ~0x80L))
            charging = c.name;
    auto onOff = [](bool on) { return on ? "on" : "off"; };
    printf("charger: %s\n", onOff(bits & kChipCharger));
    printf("usb: %s\n", onOff(bits & kChipUsb));
    printf("dock: %s\n", onOff(bits & kChipDock));
    printf("headset: %s\n", onOff(kyru_standin_get("sim", "headset", 0)));
    printf("charging: %s (chip status %ld)\n", charging ? charging : "none", chip);
    printf("battery: %ld mV\n", kyru_standin_get(KYRU_POWER_CHIP_NAME, "adc2", 4000));
    return 0;
}

/* The WLAN library's callbacks, through its stand-in's command FIFO. */
int toWlan(const std::string &line)
{
    if (!writeLine(rootDir() + "/sim/wlan", line)) {
        fprintf(stderr, "handset: the WLAN stand-in is not running (is the handset running?)\n");
        return 1;
    }
    return 0;
}

/* Checks each numeric argument against its range; the first wrong one is named. */
struct NumberArg {
    const char *name;
    long low, high;
};

int checkNumbers(const char *what, int argc, char **argv, int first, const std::vector<NumberArg> &args, size_t needed)
{
    std::string command = std::string("event ") + what;
    for (size_t i = 0; i < args.size(); i++) {
        int at = first + int(i);
        const char *given = at < argc ? argv[at] : nullptr;
        if (!given && i >= needed)
            break;
        long v;
        std::string allowed = "a number " + std::to_string(args[i].low) + "-" + std::to_string(args[i].high);
        if (!handset_number(given, args[i].low, args[i].high, &v) &&
            !(strcmp(args[i].name, "BARS") == 0 && given && strcmp(given, "255") == 0))
            return handset_badArgument(command, args[i].name, given, allowed);
    }
    if (argc > first + int(args.size()))
        return handset_badArgument(command, "argument", argv[first + int(args.size())], "nothing more");
    return 0;
}

int platformEvent(int argc, char **argv)
{
    const char *whats = "charger, usb, dock, headset, charging, battery, status, wlan-state, signal, ap, authfail, "
                        "profile, wlan-stat, adapter, neighbour, survey, stream-stat";
    if (argc < 3)
        return handset_badArgument("event", "WHAT", nullptr, whats);
    setenv("KYRU_ROOT", rootDir().c_str(), 1);
    std::string what = argv[2];
    const char *arg = argc > 3 ? argv[3] : nullptr;
    std::string command = "event " + what;
    if (what == "help")
        return eventUsage(stdout, 0);
    if (what == "charger" || what == "usb" || what == "dock" || what == "headset") {
        if (!arg || (strcmp(arg, "on") != 0 && strcmp(arg, "off") != 0))
            return handset_badArgument(command, "state", arg, "on, off");
        if (argc > 4)
            return handset_badArgument(command, "argument", argv[4], "nothing more");
        bool on = strcmp(arg, "on") == 0;
        if (what == "charger") {
            setChipBits(on ? kChipCharger : 0, on ? 0 : kChipCharger);
            toEventManager(on ? "event ac 1 0" : "event ac 0 0");
        } else if (what == "usb") {
            setChipBits(on ? kChipUsb | kChipCharger : 0, on ? 0 : kChipUsb);
            toEventManager(on ? "event usb 2 0" : "event usb 3 0");
        } else if (what == "dock") {
            setChipBits(on ? kChipDock | kChipCharger : 0, on ? 0 : kChipDock);
            toEventManager(on ? "event dock 0 0" : "event dock 1 0");
        } else {
            kyru_standin_set("sim", "headset", on);
            toEventManager(on ? "event headset 0 1 0" : "event headset 0 0 0");
        }
        return 0;
    }
    if (what == "charging") {
        const ChargingState *state = nullptr;
        for (const ChargingState &c : kChargingStates)
            if (arg && strcmp(arg, c.name) == 0)
                state = &c;
        if (!state)
            return handset_badArgument(command, "STATE", arg, kChargingNames);
        if (argc > 4)
            return handset_badArgument(command, "argument", argv[4], "nothing more");
        // The chip reports a charging state only with a charger at it.
        setChipBits(kChipCharger, 0);
        kyru_standin_set(KYRU_POWER_CHIP_NAME, "charging", state->chip);
        toEventManager("event charging " + std::to_string(state->event));
        return 0;
    }
    if (what == "battery") {
        long mv = 0;
        std::string allowed = "millivolts " + std::to_string(kMinBatteryMv) + "-" + std::to_string(kMaxBatteryMv);
        if (!handset_number(arg, kMinBatteryMv, kMaxBatteryMv, &mv))
            return handset_badArgument(command, "MILLIVOLTS", arg, allowed);
        if (argc > 4)
            return handset_badArgument(command, "argument", argv[4], "nothing more");
        return setBattery(mv);
    }
    if (what == "status")
        return argc > 3 ? handset_badArgument(command, "argument", argv[3], "nothing more") : showPlatformStatus();
    if (int rc = handset_wlanEvent(what, argc, argv); rc >= 0)
        return rc;
    std::vector<NumberArg> numbers;
    size_t needed = 0;
    int first = 3;
    if (what == "wlan-state") {
        numbers = {{"N", 0, kMaxWlanState}};
        needed = 1;
    } else if (what == "signal") {
        numbers = {{"BARS", 0, 5}, {"STATE", 0, 15}};
        needed = 2;
    } else if (what == "authfail") {
        numbers = {{"REASON", 0, 255}, {"PROFILE", 0, KYRU_WLAN_PROFILES - 1}, {"EXCESSIVE", 0, 1}};
        needed = 3;
    } else if (what == "profile") {
        numbers = {{"N", 0, KYRU_WLAN_PROFILES - 1}};
        needed = 1;
    } else if (what == "ap") {
        if (!arg || !*arg || strlen(arg) > 32 || strpbrk(arg, " \t\n"))
            return handset_badArgument(command, "NAME", arg, "a name of 1-32 characters without blanks");
        numbers = {{"DTIM", 0, 255}};
        first = 4;
    } else {
        return handset_badArgument("event", "WHAT", argv[2], whats);
    }
    int rc = checkNumbers(what.c_str(), argc, argv, first, numbers, needed);
    if (rc != 0)
        return rc;
    std::string line = what == "wlan-state" ? "state" : what;
    for (int i = 3; i < argc; i++)
        line += std::string(" ") + argv[i];
    return toWlan(line);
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

int startCommand(int argc, char **argv)
{
    bool foreground = false, fresh = false;
    std::string number;
    std::vector<std::pair<std::string, std::string>> peerOptions;
    std::string pages;
    const char *allowed = "--foreground, --fresh, --register NUMBER, --services [DIR], --cfgmgr OPTIONS, "
                          "--evmgr OPTIONS, --audiosrv OPTIONS, --netd OPTIONS, --tftpc OPTIONS";
    for (int i = 2; i < argc; i++) {
        bool peer = false;
        for (const char *p : kPeerOptions)
            peer |= strcmp(argv[i], p) == 0;
        if (strcmp(argv[i], "--foreground") == 0) {
            foreground = true;
        } else if (strcmp(argv[i], "--fresh") == 0) {
            fresh = true;
        } else if (strcmp(argv[i], "--register") == 0) {
            if (i + 1 >= argc || !handset_phoneNumber(argv[i + 1]))
                return handset_badArgument("start", "--register NUMBER", i + 1 < argc ? argv[i + 1] : nullptr,
                                           "1-24 digits and * # +");
            number = argv[++i];
        } else if (strcmp(argv[i], "--services") == 0) {
            pages = i + 1 < argc && strncmp(argv[i + 1], "--", 2) != 0 ? argv[++i] : KYRU_WEB_PAGES;
        } else if (peer) {
            if (i + 1 >= argc || strchr(argv[i + 1], '\n'))
                return handset_badArgument("start", argv[i], i + 1 < argc ? argv[i + 1] : nullptr,
                                           "the stand-in's options in one argument (handset help)");
            peerOptions.emplace_back(argv[i], argv[i + 1]);
            i++;
        } else {
            return handset_badArgument("start", "option", argv[i], allowed);
        }
    }
    return start(foreground, fresh, number, peerOptions, pages);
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
        return usage(stderr, HANDSET_BAD_ARGUMENT);
    std::string cmd = argv[1];
    if (cmd == "help" || cmd == "--help" || cmd == "-h")
        return usage(stdout, 0);
    if (cmd == "start")
        return startCommand(argc, argv);
    if (cmd == "session" && argc == 3)
        return handset_session(here, argv[2]);
    if (cmd == "key")
        return pressKey(argc, argv);
    if (cmd == "event")
        return platformEvent(argc, argv);
    if (cmd == "post")
        return post(argc, argv);
    if (cmd == "config")
        return handset_config(argc - 2, argv + 2, rootDir(), runningGroup());
    if (cmd == "push") {
        pid_t group = runningGroup();
        return handset_push(argc - 2, argv + 2, rootDir(), group, group ? sandboxInit(group) : 0);
    }
    if (cmd == "push-server") {
        pid_t group = runningGroup();
        return handset_pushServer(argc - 2, argv + 2, rootDir(), group, group ? sandboxInit(group) : 0);
    }
    if (cmd == "secd")
        return handset_secd(argc - 2, argv + 2, rootDir());
    if (cmd == "netd" || cmd == "tftp" || cmd == "arping")
        return handset_netPeers(cmd, argc - 2, argv + 2, rootDir());
#if KYRU_MODEL_HAS_BLUETOOTH
    if (cmd == "bt")
        return handset_bt_tool(argc - 2, argv + 2, rootDir());
#endif
    if (cmd == "call" || cmd == "state" || cmd == "shot" || cmd == "apps")
        return handset_call_tool(cmd, argc - 2, argv + 2, here, rootDir(), runningGroup());
    bool bare = cmd == "stop" || cmd == "log";
    if (bare && argc > 2)
        return handset_badArgument(cmd, "argument", argv[2], "nothing after " + cmd);
    if (cmd == "stop")
        return stop();
    if (cmd == "log")
        return showLog();
    return handset_badArgument("", "COMMAND", argv[1],
                               std::string("start, stop, key, state, shot, call, event, secd, ") +
                                   (KYRU_MODEL_HAS_BLUETOOTH ? "bt, " : "") +
                                   "post, push, push-server, apps, config, netd, tftp, arping, log, help");
}
