/*
 * PID 1 of the sandbox: lays out the root, starts the command, reaps every child and records the
 * signals it receives (<root>/sim/init-signals.log, one line "<signal> <sender pid>"), as the
 * handset's init process would receive them. SIGTERM, SIGINT and SIGHUP are passed on to the
 * command, so Ctrl-C stops a handset started in the foreground cleanly. It exits with the
 * command's status.
 *
 * It also stands in for the handset's init process on its request queue: it creates the key file
 * /tmp/initmsgq and the queue ftok(it, 0), reads every request and records it in
 * <root>/sim/log/init.log, one line per message:
 *     msg type=<type> event=0x<bit> len=<length> size=<body bytes> data=<32 data bytes in hex>
 * and one line per SIGUSR1, telling whether it followed an urgent (type 254) request that had not
 * been signalled yet:
 *     sigusr1 from=<pid> after254=<1|0>
 * While <root>/sim/fail/init holds a line "read", the queue is left unread (so that it fills up).
 *
 * With KYRU_SANDBOX_RAM=1 (the handset tool sets it) the root's /var/tmp is a tmpfs, as the
 * handset's is: made in the init's own mount namespace unless the folder is on one already, so that
 * whoever runs in that namespace sees it. KYRU_SANDBOX_MOUNTS tells what the init starts that it runs
 * in that namespace and may mount there too.
 *
 * When KYRU_TOOL_STUB names the recording stub program, the platform's command-line tools are laid
 * out as copies of it (kyru_layout_tools), so that nothing started in the sandbox runs a real one.
 *
 * The sandbox has a /dev of its own (a small tmpfs with the PC's null, zero, random, tty and pts
 * nodes bound into it, so nothing reaches the PC's console), and a log daemon of its own: /dev/log
 * leads to the datagram socket <root>/dev/log, whose lines a child of the init appends to
 * <root>/var/log/messages. No log line of a handset process reaches the PC's syslog or console.
 *
 * With KYRU_SANDBOX_POWER=1 (the handset tool sets it) the init also does what the handset's
 * platform does with a shutdown request: a restart request (event 0x20) that follows the power-off
 * boot cookie ("bl_action 2" in /proc/qlos_cookie) powers the handset off: the command is asked to
 * stop (SIGTERM; its processes go when the init ends), "poweroff" is recorded in init.log and in
 * <root>/sim/power, and the init exits with 0 once the command has ended. A restart request without
 * the cookie, or a reset request (0x200), restarts the handset: "restart" is recorded (after
 * "factory-reset marker" when /tmp/do_facrst is there for the init to act on), the command is
 * stopped, what lived in RAM goes (the System V objects but the init's own queue, /var/tmp and /tmp
 * but the queue's key file, the devices laid out afresh) and the command is started again.
 */
#include "sim/init/root_layout.h"

#include <cerrno>
#include <dirent.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <sched.h>
#include <sys/ipc.h>
#include <sys/mount.h>
#include <sys/msg.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <ctime>
#include <unistd.h>
#include <thread>
#include <vector>

namespace {

void recordSignal(const std::string &root, const siginfo_t &info)
{
    std::string path = root + "/sim/init-signals.log";
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    char line[64];
    int n = snprintf(line, sizeof line, "%d %d\n", info.si_signo, int(info.si_pid));
    if (write(fd, line, size_t(n)) < 0) {
        // nothing to do: the log is for tests to read
    }
    close(fd);
}

constexpr size_t kInitBodyBytes = 40; // event, length, 32 data bytes
constexpr long kUrgentType = 254;
const char kFactoryResetMarker[] = "/tmp/do_facrst";
constexpr long kHoldPollNsec = 20 * 1000 * 1000; /* while the queue is held, the fail file is asked this often */
/* Put in the queue behind what a client sent before its SIGUSR1, so that the reader comes to the
 * signal in its order among the requests; no client sends this type. */
constexpr long kWakeMarkerType = 0x7FFFFFF0;

constexpr int32_t kRestartEvent = 0x20;
constexpr int32_t kResetEvent = 0x200;
const char kPowerOffCookie[] = "bl_action 2";

/* Shared by the signal loop and the queue's reader thread, under `lock`. */
struct InitQueue {
    int id = -1;
    long unsignalledUrgent = 0; // urgent requests read and not yet followed by SIGUSR1
    bool platform = false;      // acts on shutdown requests as the handset's platform does
    bool powerOffAsked = false; // a shutdown request came: the handset is to power off
    bool restartAsked = false;  // a restart or reset request came
    bool poweringOff = false;   // the command was asked to stop for a power-off
    bool restarting = false;    // the command was asked to stop for a restart
    pid_t child = -1;
    std::mutex lock;
};

void appendLine(const std::string &path, const char *line, size_t n)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    if (write(fd, line, n) < 0) {
        // nothing to do: the log is for tests to read
    }
    close(fd);
}

/* Creates the key file and the queue the handset's processes send their requests to. */
int createInitQueue(const std::string &root)
{
    std::string keyFile = root + "/tmp/initmsgq";
    int fd = open(keyFile.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd >= 0)
        close(fd);
    key_t key = ftok(keyFile.c_str(), 0);
    int id = key == key_t(-1) ? -1 : msgget(key, IPC_CREAT | 0666);
    if (id < 0)
        fprintf(stderr, "kyru-sandbox-init: no init queue: %s\n", strerror(errno));
    return id;
}

bool queueOnHold(const std::string &root)
{
    // Asked before each read: without the file (the usual case) one failed open and no more.
    int fd = open((root + "/sim/fail/init").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    std::string text;
    char chunk[256];
    ssize_t n;
    while ((n = read(fd, chunk, sizeof chunk)) > 0)
        text.append(chunk, size_t(n));
    close(fd);
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (line == "read")
            return true;
    return false;
}

void recordRequest(const std::string &root, long type, const unsigned char *body, size_t size)
{
    int32_t event = 0, length = 0;
    if (size >= 4)
        memcpy(&event, body, 4);
    if (size >= 8)
        memcpy(&length, body + 4, 4);
    std::string hex;
    char byte[3];
    for (size_t i = 8; i < size; i++) {
        snprintf(byte, sizeof byte, "%02x", body[i]);
        hex += byte;
    }
    char line[256];
    int n = snprintf(line, sizeof line, "msg type=%ld event=0x%x len=%d size=%zu data=%s\n", type, unsigned(event),
                     int(length), size, hex.c_str());
    appendLine(root + "/sim/log/init.log", line, size_t(n));
}

/* The boot loader acts on the cookie once: a power-off request takes it away. */
bool takePowerOffCookie(const std::string &root)
{
    std::string path = root + "/proc/qlos_cookie";
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text.find(kPowerOffCookie) == std::string::npos)
        return false;
    if (truncate(path.c_str(), 0) < 0) {
        // the cookie stays; the power-off goes ahead
    }
    return true;
}

struct InitMessage {
    long type;
    unsigned char body[kInitBodyBytes];
};

void recordWake(const std::string &root, InitQueue &q, pid_t sender)
{
    bool afterUrgent = q.unsignalledUrgent > 0;
    if (afterUrgent)
        q.unsignalledUrgent--;
    char line[96];
    int n = snprintf(line, sizeof line, "sigusr1 from=%d after254=%d\n", int(sender), afterUrgent ? 1 : 0);
    appendLine(root + "/sim/log/init.log", line, size_t(n));
}

void recordPowerOff(const std::string &root);

/* Asks the command to stop. Under q.lock. */
void stopCommand(InitQueue &q)
{
    if (q.child > 0)
        kill(q.child, SIGTERM);
}

/* What a shutdown request asks of the platform: the command is asked to stop. Under q.lock. */
void actOnRequests(const std::string &root, InitQueue &q)
{
    if (q.powerOffAsked && !q.poweringOff) {
        q.poweringOff = true;
        recordPowerOff(root);
        stopCommand(q);
    } else if (q.restartAsked && !q.restarting && !q.poweringOff) {
        q.restarting = true;
        // The handset's init wipes the flash when a factory reset left its marker: the stand-in
        // only notes it (the restart empties /tmp, and the marker with it).
        struct stat marker;
        if (stat((root + kFactoryResetMarker).c_str(), &marker) == 0) {
            const char seen[] = "factory-reset marker\n";
            appendLine(root + "/sim/log/init.log", seen, sizeof seen - 1);
        }
        const char line[] = "restart\n";
        appendLine(root + "/sim/log/init.log", line, sizeof line - 1);
        stopCommand(q);
    }
}

/* One message read from the queue: a request, or the mark of a SIGUSR1. Under q.lock. */
void takeMessage(const std::string &root, InitQueue &q, const InitMessage &msg, ssize_t n)
{
    if (msg.type == kWakeMarkerType) {
        int32_t sender = 0;
        if (n >= 4)
            memcpy(&sender, msg.body, sizeof sender);
        recordWake(root, q, pid_t(sender));
        return;
    }
    recordRequest(root, msg.type, msg.body, size_t(n));
    if (msg.type == kUrgentType)
        q.unsignalledUrgent++;
    int32_t event = 0;
    if (n >= 4)
        memcpy(&event, msg.body, sizeof event);
    if (q.platform && event == kRestartEvent && takePowerOffCookie(root))
        q.powerOffAsked = true;
    else if (q.platform && (event == kRestartEvent || event == kResetEvent))
        q.restartAsked = true;
    actOnRequests(root, q);
}

/* Reads every request waiting in the queue without waiting for more. Under q.lock. */
void drainInitQueue(const std::string &root, InitQueue &q)
{
    if (q.id < 0 || queueOnHold(root))
        return;
    InitMessage msg;
    for (;;) {
        ssize_t n = msgrcv(q.id, &msg, sizeof msg.body, 0, IPC_NOWAIT | MSG_NOERROR);
        if (n < 0)
            return;
        takeMessage(root, q, msg, n);
    }
}

/* The queue's reader: it sleeps in the kernel until a request comes, and looks at the fail file
 * only before each read (and every kHoldPollNsec while the queue is held). */
void readInitQueue(const std::string &root, InitQueue &q)
{
    const timespec holdPause{0, kHoldPollNsec};
    InitMessage msg;
    for (;;) {
        if (queueOnHold(root)) {
            nanosleep(&holdPause, nullptr);
            continue;
        }
        ssize_t n = msgrcv(q.id, &msg, sizeof msg.body, 0, MSG_NOERROR);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return; // the queue is gone: nothing more will come
        }
        std::lock_guard<std::mutex> hold(q.lock);
        takeMessage(root, q, msg, n);
    }
}

/* A SIGUSR1: the requests its sender put in the queue before it come first. The mark goes in
 * behind them for the reader; when it cannot (the queue is full or held), the queue is read here. */
void noteWake(const std::string &root, InitQueue &q, const siginfo_t &info)
{
    std::lock_guard<std::mutex> hold(q.lock);
    if (q.id >= 0 && !queueOnHold(root)) {
        InitMessage mark{kWakeMarkerType, {}};
        int32_t sender = int32_t(info.si_pid);
        memcpy(mark.body, &sender, sizeof sender);
        if (msgsnd(q.id, &mark, sizeof sender, IPC_NOWAIT) == 0)
            return;
    }
    drainInitQueue(root, q);
    recordWake(root, q, info.si_pid);
}

/* ---- The sandbox's own /dev. */

const char *const kHostNodes[] = {"null", "zero", "full", "random", "urandom", "tty", "ptmx"};
const char *const kHostFolders[] = {"pts", "shm"};
const char *const kDevLinks[][2] = {
    {"fd", "/proc/self/fd"},         {"stdin", "/proc/self/fd/0"}, {"stdout", "/proc/self/fd/1"},
    {"stderr", "/proc/self/fd/2"},
};

bool bindInto(const std::string &from, const std::string &to, bool folder)
{
    struct stat st;
    if (lstat(from.c_str(), &st) < 0)
        return true; // the PC has no such node: the sandbox goes without it
    if (folder ? mkdir(to.c_str(), 0755) < 0 && errno != EEXIST : close(open(to.c_str(), O_WRONLY | O_CREAT, 0666)) < 0)
        return false;
    return mount(from.c_str(), to.c_str(), nullptr, MS_BIND | MS_REC, nullptr) == 0;
}

/* The init runs in a mount namespace of the sandbox's own; it makes one more for itself first,
 * private, so that nothing it mounts reaches the PC's mounts. */
bool privateMounts()
{
    return getpid() == 1 && unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

/* Replaces /dev, in the init's private mount namespace, by a tmpfs that holds the PC's harmless
 * nodes and /dev/log leading into the root. */
bool privateDev(const std::string &root)
{
    std::string host = root + "/sim/hostdev";
    if (mkdir(host.c_str(), 0700) < 0 && errno != EEXIST)
        return false;
    if (mount("/dev", host.c_str(), nullptr, MS_BIND | MS_REC, nullptr) < 0)
        return false;
    bool ok = mount("sandboxdev", "/dev", "tmpfs", MS_NOSUID | MS_NOEXEC, "mode=755,size=64k") == 0;
    for (const char *node : kHostNodes)
        ok = ok && bindInto(host + "/" + node, std::string("/dev/") + node, false);
    for (const char *folder : kHostFolders)
        ok = ok && bindInto(host + "/" + folder, std::string("/dev/") + folder, true);
    for (const auto &link : kDevLinks)
        ok = ok && symlink(link[1], (std::string("/dev/") + link[0]).c_str()) == 0;
    ok = ok && symlink((root + "/dev/log").c_str(), "/dev/log") == 0;
    umount2(host.c_str(), MNT_DETACH);
    rmdir(host.c_str());
    return ok;
}

/* ---- The sandbox's log daemon: one line per datagram, as it came (priority tag included). */

int bindLogSocket(const std::string &root)
{
    std::string path = root + "/dev/log";
    sockaddr_un address{};
    if (path.size() >= sizeof address.sun_path)
        return -1;
    address.sun_family = AF_UNIX;
    memcpy(address.sun_path, path.c_str(), path.size() + 1);
    unlink(path.c_str());
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) < 0) {
        close(fd);
        return -1;
    }
    if (fd >= 0)
        chmod(path.c_str(), 0666);
    return fd;
}

/* Appends what the batch holds to the log file and empties it. */
void flushLogBatch(int out, char *batch, size_t &used)
{
    for (size_t done = 0; done < used;) {
        ssize_t w = out >= 0 ? write(out, batch + done, used - done) : -1;
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            break; // a full disk loses log lines, never the handset
        done += size_t(w);
    }
    used = 0;
}

// The socket holds only a few datagrams (net.unix.max_dgram_qlen): the daemon takes every line that
// waits before it writes, so that a burst costs one write, and writes as soon as none waits.
[[noreturn]] void runLogDaemon(int fd, const std::string &root)
{
    constexpr size_t kLineBytes = 4097, kBatchBytes = 64 * 1024;
    int out = open((root + "/var/log/messages").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    static char batch[kBatchBytes];
    size_t used = 0;
    for (;;) {
        char *line = batch + used;
        ssize_t n = recv(fd, line, kLineBytes - 1, used > 0 ? MSG_DONTWAIT : 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            flushLogBatch(out, batch, used);
            continue;
        }
        if (n < 0)
            _exit(1);
        while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\0'))
            n--;
        line[n++] = '\n';
        used += size_t(n);
        if (used > kBatchBytes - kLineBytes)
            flushLogBatch(out, batch, used);
    }
}

pid_t startLogDaemon(const std::string &root)
{
    int fd = bindLogSocket(root);
    if (fd < 0)
        return -1;
    pid_t pid = fork();
    if (pid == 0) {
        sigset_t all;
        sigfillset(&all);
        sigprocmask(SIG_UNBLOCK, &all, nullptr);
        runLogDaemon(fd, root);
    }
    close(fd);
    return pid;
}

/* ---- A restart: what lives in RAM goes, the flash stays. */

union SemArgument {
    int value;
    semid_ds *set;
    unsigned short *array;
    seminfo *info;
};

void removeSysV(int keptQueue)
{
    shm_info shmInfo{};
    int last = shmctl(0, SHM_INFO, reinterpret_cast<shmid_ds *>(&shmInfo));
    for (int i = 0; i <= last; i++) {
        shmid_ds ds{};
        int id = shmctl(i, SHM_STAT, &ds);
        if (id >= 0)
            shmctl(id, IPC_RMID, nullptr);
    }
    seminfo semInfo{};
    SemArgument arg{};
    arg.info = &semInfo;
    last = semctl(0, 0, SEM_INFO, arg);
    for (int i = 0; i <= last; i++) {
        semid_ds ds{};
        arg.set = &ds;
        int id = semctl(i, 0, SEM_STAT, arg);
        if (id >= 0)
            semctl(id, 0, IPC_RMID);
    }
    msginfo msgInfo{};
    last = msgctl(0, MSG_INFO, reinterpret_cast<msqid_ds *>(&msgInfo));
    for (int i = 0; i <= last; i++) {
        msqid_ds ds{};
        int id = msgctl(i, MSG_STAT, &ds);
        if (id >= 0 && id != keptQueue)
            msgctl(id, IPC_RMID, nullptr);
    }
}

/* Empties a RAM folder; the names in keep stay. */
void emptyFolder(const std::string &folder, const char *keep)
{
    DIR *d = opendir(folder.c_str());
    if (!d)
        return;
    std::vector<std::string> names;
    while (dirent *e = readdir(d))
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0 && (!keep || strcmp(e->d_name, keep) != 0))
            names.push_back(e->d_name);
    closedir(d);
    for (const std::string &n : names) {
        std::string path = folder + "/" + n;
        struct stat st;
        if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            emptyFolder(path, nullptr);
            rmdir(path.c_str());
        } else {
            unlink(path.c_str());
        }
    }
}

void clearRam(const std::string &root, int keptQueue)
{
    removeSysV(keptQueue);
    emptyFolder(root + "/var/tmp", nullptr);
    emptyFolder(root + "/tmp", "initmsgq"); // its inode is the init queue's key
    if (kyru_layout_root(root) < 0)
        fprintf(stderr, "kyru-sandbox-init: the devices are not laid out again\n");
}

pid_t startCommand(char **argv, const sigset_t &all)
{
    pid_t child = fork();
    if (child == 0) {
        sigprocmask(SIG_UNBLOCK, &all, nullptr);
        execvp(argv[1], argv + 1);
        fprintf(stderr, "kyru-sandbox-init: cannot run %s: %s\n", argv[1], strerror(errno));
        _exit(127);
    }
    if (child < 0)
        perror("kyru-sandbox-init: fork");
    return child;
}

void recordPowerOff(const std::string &root)
{
    const char line[] = "poweroff\n";
    appendLine(root + "/sim/log/init.log", line, sizeof line - 1);
    int fd = open((root + "/sim/power").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) {
        if (write(fd, "off\n", 4) < 0) {
            // the tool then only misses the note
        }
        close(fd);
    }
}

/* The init ends at once: the queue's reader may still be at work on the state it shares. */
[[noreturn]] void endInit(int status)
{
    fflush(nullptr);
    _exit(status);
}

int exitStatusOf(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: kyru-sandbox-init CMD [ARG...]\n");
        return 2;
    }
    const char *rootEnv = getenv("KYRU_ROOT");
    if (!rootEnv || !*rootEnv) {
        fprintf(stderr, "kyru-sandbox-init: KYRU_ROOT is not set\n");
        return 2;
    }
    std::string root(rootEnv);
    if (kyru_layout_root(root) < 0)
        return 2;
    const char *toolStub = getenv("KYRU_TOOL_STUB");
    if (toolStub && *toolStub && kyru_layout_tools(root, toolStub) < 0)
        return 2;
    InitQueue initQueue;
    initQueue.id = createInitQueue(root);
    const char *platform = getenv("KYRU_SANDBOX_POWER");
    initQueue.platform = platform && strcmp(platform, "1") == 0;
    unlink((root + "/sim/power").c_str());

    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, nullptr);
    bool ownMounts = privateMounts();
    if (!ownMounts || !privateDev(root))
        fprintf(stderr, "kyru-sandbox-init: no /dev of its own (%s): log lines may reach the PC\n", strerror(errno));
    else if (startLogDaemon(root) < 0)
        fprintf(stderr, "kyru-sandbox-init: no log daemon: %s\n", strerror(errno));
    // The handset's /var/tmp is RAM: a FIFO's traffic costs no journal writes of the PC's disk.
    if (ownMounts) {
        const char *ram = getenv("KYRU_SANDBOX_RAM");
        if (ram && strcmp(ram, "1") == 0)
            kyru_mount_ram_folder(root);
        kyru_mark_sandbox_mounts();
    }

    pid_t first = startCommand(argv, all);
    if (first < 0)
        return 2;
    {
        std::lock_guard<std::mutex> hold(initQueue.lock);
        initQueue.child = first;
    }
    // The reader starts after the forks of the set-up above, whose unshare needs a single thread.
    if (initQueue.id >= 0)
        std::thread([&root, &initQueue] { readInitQueue(root, initQueue); }).detach();

    for (;;) {
        siginfo_t info;
        int sig = sigwaitinfo(&all, &info);
        if (sig < 0)
            continue;
        if (sig == SIGCHLD) {
            int status;
            pid_t pid;
            while ((pid = waitpid(-1, &status, WNOHANG)) > 0) {
                std::lock_guard<std::mutex> hold(initQueue.lock);
                if (pid != initQueue.child)
                    continue;
                if (!initQueue.restarting)
                    endInit(initQueue.poweringOff ? 0 : exitStatusOf(status)); // the kernel ends what is left
                initQueue.restarting = false;
                initQueue.restartAsked = false;
                clearRam(root, initQueue.id);
                initQueue.child = startCommand(argv, all);
                if (initQueue.child < 0)
                    endInit(2);
            }
            continue;
        }
        if (sig == SIGUSR1)
            noteWake(root, initQueue, info);
        recordSignal(root, info);
        if (sig == SIGTERM || sig == SIGINT || sig == SIGHUP) {
            std::lock_guard<std::mutex> hold(initQueue.lock);
            stopCommand(initQueue);
        }
    }
}
