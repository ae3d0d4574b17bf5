// Cached texts of the stand-ins' small files, kept true by an inotify watch on their folders.
#include "platform/watched_file.h"
#include "platform/io.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <sys/inotify.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr uint32_t kFolderChanges = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM |
                                    IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;
constexpr int kNoWatch = -1;
constexpr size_t kEventBytes = 4096;

struct Folder {
    std::string path;
    int wd = kNoWatch;
    bool direct = false;          /* the folder itself, not one above it */
    unsigned long placedAt = 0;   /* the generation when the watch above it was placed */
};

struct CachedText {
    std::string path;
    unsigned long generation = 0;
    bool present = false;
    std::string text;
};

struct Watches {
    std::mutex lock;
    int fd = -1;
    bool triedInit = false;
    unsigned long generation = 1; /* moves on at every change seen: every cached text is then stale */
    unsigned long looks = 0;
    std::vector<Folder> folders;
    std::vector<CachedText> texts;
};
// Never destroyed: device calls may come from threads still running while the process exits.
Watches &watches = *new Watches;

/* The device call this thread is in, if any: whether its changes were taken already. */
struct CallScope {
    int depth = 0;
    bool changesTaken = false;
};
thread_local CallScope callScope;

/* A child of fork shares the parent's inotify instance: its reads would take the parent's events.
 * It starts afresh; the lock is held across the fork so that the child's copy is in a known state. */
void lockForFork() { watches.lock.lock(); }
void unlockInParent() { watches.lock.unlock(); }
void forgetInChild()
{
    Watches &w = watches;
    w.lock.unlock();
    if (w.fd >= 0)
        close(w.fd);
    w.fd = -1;
    w.triedInit = false;
    w.generation++;
    w.folders.clear();
    w.texts.clear();
}

bool haveInstance(Watches &w)
{
    if (!w.triedInit) {
        w.triedInit = true;
        static std::once_flag atFork;
        std::call_once(atFork, [] { pthread_atfork(lockForFork, unlockInParent, forgetInChild); });
        w.fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    }
    return w.fd >= 0;
}

/* Takes the events that came since the last call; any of them makes the cached texts stale. */
void takeEvents(Watches &w)
{
    w.looks++;
    alignas(inotify_event) char buf[kEventBytes];
    for (;;) {
        ssize_t n = read(w.fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        w.generation++;
        for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= n;) {
            const auto *e = reinterpret_cast<const inotify_event *>(buf + at);
            if (e->mask & IN_IGNORED)
                for (Folder &f : w.folders)
                    if (f.wd == e->wd)
                        f.wd = kNoWatch; // the folder went: watched again once it is back
            at += ssize_t(sizeof(inotify_event) + e->len);
        }
    }
}

/* The folder itself when it is there, else the nearest folder above it that is: a missing folder
 * is watched through the one it would be made in, which tells when it (or the next folder down
 * towards it) appears. A reader makes no folder. */
int addWatch(Watches &w, const std::string &folder, bool &direct)
{
    std::string at = folder;
    direct = true;
    for (;;) {
        int wd = inotify_add_watch(w.fd, at.c_str(), kFolderChanges | IN_ONLYDIR);
        if (wd >= 0 || errno != ENOENT)
            return wd;
        size_t slash = at.find_last_of('/');
        if (slash == std::string::npos || slash == 0)
            return -1;
        at.resize(slash);
        direct = false;
    }
}

/* True when a change that concerns the folder's files moves the generation on from here. A folder
 * watched through one above it is looked for again after every change. */
bool watched(Watches &w, const std::string &folder)
{
    Folder *entry = nullptr;
    for (Folder &f : w.folders)
        if (f.path == folder)
            entry = &f;
    if (!entry) {
        w.folders.push_back({folder, kNoWatch, false, 0});
        entry = &w.folders.back();
    }
    if (entry->wd != kNoWatch && (entry->direct || entry->placedAt == w.generation))
        return true;
    bool direct = false;
    int wd = addWatch(w, folder, direct);
    if (wd < 0) {
        entry->wd = kNoWatch;
        return false;
    }
    if (entry->wd != wd || entry->direct != direct)
        w.generation++; // what was cached was read without this watch
    entry->wd = wd;
    entry->direct = direct;
    entry->placedAt = w.generation;
    return true;
}

bool readWhole(const std::string &path, std::string &text)
{
    text.clear();
    KyruFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.ok())
        return false;
    char chunk[512];
    ssize_t got;
    while ((got = kyru_read_retry(fd.fd, chunk, sizeof chunk)) > 0)
        text.append(chunk, size_t(got));
    return true;
}

/* Takes the changes once in a device call (on every read outside one). */
void takeChangesOnce(Watches &w)
{
    if (!callScope.changesTaken) {
        takeEvents(w);
        callScope.changesTaken = callScope.depth > 0;
    }
}

bool readHere(const std::string &realFolder, const char *name, std::string &text, unsigned long *stamp)
{
    *stamp = 0;
    std::string path = realFolder + "/" + name;
    Watches &w = watches;
    std::lock_guard<std::mutex> hold(w.lock);
    if (!haveInstance(w))
        return readWhole(path, text);
    takeChangesOnce(w);
    if (!watched(w, realFolder))
        return readWhole(path, text);
    CachedText *cached = nullptr;
    for (CachedText &c : w.texts)
        if (c.path == path)
            cached = &c;
    if (!cached) {
        w.texts.push_back({path, 0, false, ""});
        cached = &w.texts.back();
    }
    if (cached->generation != w.generation) {
        // Read after the watch is in place: a change from here on moves the generation on.
        cached->present = readWhole(path, cached->text);
        cached->generation = w.generation;
    }
    text = cached->text;
    *stamp = w.generation;
    return cached->present;
}

unsigned long stampHere()
{
    Watches &w = watches;
    std::lock_guard<std::mutex> hold(w.lock);
    if (haveInstance(w))
        takeChangesOnce(w);
    return w.generation;
}

void enterCallHere()
{
    if (callScope.depth++ == 0)
        callScope.changesTaken = false;
}

void leaveCallHere()
{
    if (--callScope.depth == 0)
        callScope.changesTaken = false;
}

void lookAgainHere() { callScope.changesTaken = false; }

unsigned long looksHere()
{
    std::lock_guard<std::mutex> hold(watches.lock);
    return watches.looks;
}

const KyruWatchedOps kHere = {readHere, stampHere, enterCallHere, leaveCallHere, lookAgainHere, looksHere};

using ProcessOps = const KyruWatchedOps *(*)();

const KyruWatchedOps &processOps()
{
    static const KyruWatchedOps *ops = [] {
        auto found = reinterpret_cast<ProcessOps>(dlsym(RTLD_DEFAULT, KYRU_PROCESS_WATCHED_FILES));
        const KyruWatchedOps *theirs = found ? found() : nullptr;
        return theirs ? theirs : &kHere;
    }();
    return *ops;
}

} // namespace

const KyruWatchedOps *kyru_watched_here() { return &kHere; }

bool kyru_watched_read_stamped(const std::string &realFolder, const char *name, std::string &text,
                               unsigned long *stamp)
{
    unsigned long ignored = 0;
    return processOps().read(realFolder, name, text, stamp ? stamp : &ignored);
}

bool kyru_watched_read(const std::string &realFolder, const char *name, std::string &text)
{
    return kyru_watched_read_stamped(realFolder, name, text, nullptr);
}

unsigned long kyru_watched_stamp() { return processOps().stamp(); }

KyruWatchedCall::KyruWatchedCall() { processOps().enterCall(); }

KyruWatchedCall::~KyruWatchedCall() { processOps().leaveCall(); }

void kyru_watched_look_again() { processOps().lookAgain(); }

unsigned long kyru_watched_looks() { return processOps().looks(); }
