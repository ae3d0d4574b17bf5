// Letting go of what start-up touched: the heap's free pages, and the pages of the read-only file
// mappings listed in /proc/self/smaps, told apart page by page through /proc/self/pagemap.
#include "gui/base/resident.h"

#include "platform/io.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <malloc.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace {

/* The kernel's reclaim on request: a page goes only as it would under memory pressure, so what
 * cannot be read back stays. */
#ifdef MADV_PAGEOUT
constexpr int kReclaimAdvice = MADV_PAGEOUT;
#else
constexpr int kReclaimAdvice = 21; /* the Linux value, for C libraries older than its name */
#endif

constexpr char kDeletedSuffix[] = " (deleted)";
constexpr uint64_t kPagePresent = 1ull << 63;
constexpr uint64_t kPageSwapped = 1ull << 62;
constexpr uint64_t kPageFileOrShared = 1ull << 61;
constexpr size_t kPagemapEntryBytes = 8;
constexpr size_t kPagemapBatch = 512;

/* One mapping as smaps describes it. */
struct Mapping {
    uint64_t start = 0, end = 0, offset = 0, inode = 0;
    unsigned major = 0, minor = 0;
    char permissions[8] = "";
    std::string path;
    long rssKb = -1;       /* -1: no Rss line */
    long anonymousKb = -1; /* -1: no Anonymous line */
};

/* A mapping's header line begins with its start address in lower-case hexadecimal; the lines of
 * its figures begin with a capitalised name. */
bool isHeaderLine(const char *line) { return (line[0] >= '0' && line[0] <= '9') || (line[0] >= 'a' && line[0] <= 'f'); }

/* "start-end perms offset major:minor inode   path" */
bool parseHeader(const char *line, Mapping &m)
{
    m = Mapping();
    unsigned long long start = 0, end = 0, offset = 0, inode = 0;
    int pathAt = 0;
    if (sscanf(line, "%llx-%llx %7s %llx %x:%x %llu %n", &start, &end, m.permissions, &offset, &m.major, &m.minor,
               &inode, &pathAt) < 7)
        return false;
    m.start = start;
    m.end = end;
    m.offset = offset;
    m.inode = inode;
    if (pathAt > 0)
        m.path.assign(line + pathAt);
    while (!m.path.empty() && (m.path.back() == '\n' || m.path.back() == ' '))
        m.path.pop_back();
    return true;
}

/* "Name:   123 kB": a mapping lists some twenty figures, and only two are wanted, so the name is
 * compared before anything is scanned. */
bool figureOf(const char *line, const char *name, long &kb)
{
    size_t n = strlen(name);
    if (strncmp(line, name, n) != 0)
        return false;
    char *end = nullptr;
    errno = 0;
    long value = strtol(line + n, &end, 10);
    if (end == line + n || errno != 0)
        return false;
    kb = value;
    return true;
}

std::vector<Mapping> readMappings()
{
    std::vector<Mapping> mappings;
    FILE *f = fopen("/proc/self/smaps", "re");
    if (!f)
        return mappings;
    char line[4096 + 128];
    Mapping current;
    bool inMapping = false;
    while (fgets(line, sizeof line, f)) {
        long kb = 0;
        if (isHeaderLine(line)) {
            if (inMapping)
                mappings.push_back(current);
            inMapping = parseHeader(line, current);
        } else if (inMapping && figureOf(line, "Rss:", kb)) {
            current.rssKb = kb;
        } else if (inMapping && figureOf(line, "Anonymous:", kb)) {
            current.anonymousKb = kb;
        }
    }
    if (inMapping)
        mappings.push_back(current);
    fclose(f);
    return mappings;
}

bool endsWith(const char *text, const char *suffix)
{
    size_t n = strlen(text), k = strlen(suffix);
    return n >= k && strcmp(text + n - k, suffix) == 0;
}

bool holds(const Mapping &m, const void *p)
{
    uint64_t at = uint64_t(reinterpret_cast<uintptr_t>(p));
    return m.start <= at && at < m.end;
}

/* Where the mapping holding the code running now lies. */
const Mapping *ownCodeMapping(const std::vector<Mapping> &mappings)
{
    const void *here = reinterpret_cast<const void *>(&GUI_settleResidentMemory);
    for (const Mapping &m : mappings)
        if (holds(m, here))
            return &m;
    return nullptr;
}

bool readEntries(int pagemap, const void *first, size_t pages, uint64_t pageBytes, uint64_t *entries)
{
    off_t at = off_t(uint64_t(reinterpret_cast<uintptr_t>(first)) / pageBytes * kPagemapEntryBytes);
    return pread(pagemap, entries, pages * kPagemapEntryBytes, at) == ssize_t(pages * kPagemapEntryBytes);
}

/* Pages of our own making, whose state is known: written anonymous pages between pages that can
 * never have been touched (no access), and a page of a file just read. pagemap must tell each as
 * it is. An emulator's process has its own addresses, so pagemap, read from inside it, speaks of
 * other pages than the program's, and would not draw this pattern. */
constexpr bool kProbeWritten[] = {true, false, true, true, false, true, false, false, true, true, false, true};
constexpr size_t kProbePages = sizeof kProbeWritten / sizeof kProbeWritten[0];

bool anonymousProbeReadsBack(int pagemap, uint64_t pageBytes)
{
    size_t bytes = size_t(kProbePages * pageBytes);
    void *p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return false;
    auto *base = static_cast<volatile uint8_t *>(p);
    bool laidOut = true;
    for (size_t i = 0; i < kProbePages; i++) {
        if (kProbeWritten[i])
            base[i * pageBytes] = uint8_t(i + 1);
        else
            laidOut = laidOut && mprotect(static_cast<uint8_t *>(p) + i * pageBytes, size_t(pageBytes), PROT_NONE) == 0;
    }
    uint64_t entries[kProbePages] = {};
    bool matches = laidOut && readEntries(pagemap, p, kProbePages, pageBytes, entries);
    for (size_t i = 0; matches && i < kProbePages; i++) {
        bool present = (entries[i] & kPagePresent) != 0;
        matches = kProbeWritten[i] ? present && !GUI_pageIsFilePage(entries[i]) : !present;
    }
    munmap(p, bytes);
    return matches;
}

bool fileProbeReadsBack(int pagemap, const Mapping &code, uint64_t pageBytes)
{
    KyruFd fd(open(code.path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.ok())
        return false;
    void *p = mmap(nullptr, size_t(pageBytes), PROT_READ, MAP_PRIVATE, fd.fd, 0);
    if (p == MAP_FAILED)
        return false;
    volatile uint8_t first = *static_cast<const volatile uint8_t *>(p);
    (void)first;
    uint64_t entry = 0;
    bool matches = readEntries(pagemap, p, 1, pageBytes, &entry) && GUI_pageIsFilePage(entry);
    munmap(p, size_t(pageBytes));
    return matches;
}

/* The figures are the kernel's own account of this process when the mapping of the code running
 * now is listed with pages resident (an emulator may make up smaps, or pass its own on) and
 * pagemap tells pages of known state as they are. */
bool figuresAreOwn(const std::vector<Mapping> &mappings, int pagemap, uint64_t pageBytes)
{
    const Mapping *code = ownCodeMapping(mappings);
    if (!code || code->rssKb <= 0 || code->anonymousKb < 0 || code->path.empty() || code->path[0] != '/')
        return false;
    return anonymousProbeReadsBack(pagemap, pageBytes) && fileProbeReadsBack(pagemap, *code, pageBytes);
}

/* The file is the one mapped and still as long as the mapping: a page past its end would not
 * read back. */
bool fileStillMapped(const Mapping &m, uint64_t pageBytes)
{
    KyruFd fd(open(m.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat st;
    if (!fd.ok() || fstat(fd.fd, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    if (uint64_t(st.st_ino) != m.inode || major(st.st_dev) != m.major || minor(st.st_dev) != m.minor)
        return false;
    uint64_t fileEnd = (uint64_t(st.st_size) + pageBytes - 1) / pageBytes * pageBytes;
    return m.offset + (m.end - m.start) <= fileEnd;
}

void unmapPages(uint64_t from, uint64_t to)
{
    if (to > from)
        madvise(reinterpret_cast<void *>(uintptr_t(from)), size_t(to - from), MADV_DONTNEED);
}

/* Unmaps the file's own pages of the mapping, run by run; copies (relocated data) and everything
 * pagemap does not vouch for stay. Returns the bytes unmapped. */
size_t unmapFilePages(const Mapping &m, int pagemap, uint64_t pageBytes)
{
    size_t unmapped = 0;
    uint64_t runStart = 0, runEnd = 0;
    uint64_t entries[kPagemapBatch];
    for (uint64_t page = m.start; page < m.end;) {
        size_t want = size_t(std::min<uint64_t>(kPagemapBatch, (m.end - page) / pageBytes));
        off_t at = off_t(page / pageBytes * kPagemapEntryBytes);
        ssize_t got = pread(pagemap, entries, want * kPagemapEntryBytes, at);
        if (got <= 0 || size_t(got) % kPagemapEntryBytes != 0)
            break;
        for (size_t i = 0; i < size_t(got) / kPagemapEntryBytes; i++, page += pageBytes) {
            if (GUI_pageIsFilePage(entries[i])) {
                if (runEnd != page) {
                    unmapPages(runStart, runEnd);
                    runStart = page;
                }
                runEnd = page + pageBytes;
                unmapped += size_t(pageBytes);
            }
        }
    }
    unmapPages(runStart, runEnd);
    return unmapped;
}

} // namespace

bool GUI_mappingIsReclaimable(const char *permissions, const char *path)
{
    if (!permissions || !path || path[0] != '/' || endsWith(path, kDeletedSuffix))
        return false;
    // Readable and not writable: code, constants and read-only data. A writable mapping's pages
    // are the program's own working memory.
    return strlen(permissions) == 4 && permissions[0] == 'r' && permissions[1] == '-';
}

bool GUI_pageIsFilePage(uint64_t entry)
{
    return (entry & kPagePresent) && !(entry & kPageSwapped) && (entry & kPageFileOrShared);
}

ResidentRelease GUI_settleResidentMemory()
{
    ResidentRelease release{};
    malloc_trim(0);
    const uint64_t pageBytes = uint64_t(sysconf(_SC_PAGESIZE));
    std::vector<Mapping> mappings = readMappings();
    KyruFd pagemap(open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC));
    release.figuresTrusted = pagemap.ok() && figuresAreOwn(mappings, pagemap.fd, pageBytes);
    for (const Mapping &m : mappings) {
        if (m.end <= m.start || m.end > UINTPTR_MAX || !GUI_mappingIsReclaimable(m.permissions, m.path.c_str()))
            continue;
        // Reclaim first: it takes the pages no other process maps out of memory altogether; what
        // it leaves mapped is then unmapped where it is the file's own.
        if (madvise(reinterpret_cast<void *>(uintptr_t(m.start)), size_t(m.end - m.start), kReclaimAdvice) == 0)
            release.reclaimAskedBytes += size_t(m.end - m.start);
        if (release.figuresTrusted && m.rssKb > 0 && fileStillMapped(m, pageBytes))
            release.unmappedBytes += unmapFilePages(m, pagemap.fd, pageBytes);
    }
    return release;
}
