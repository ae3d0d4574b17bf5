// Dropping the pages that only start-up needed: read from /proc/self/smaps, mapping by mapping.
#include "gui/base/resident.h"

#include <cstdio>
#include <cstring>
#include <malloc.h>
#include <string>
#include <sys/mman.h>
#include <vector>

namespace {

constexpr size_t kBytesPerKb = 1024;

/* One mapping as smaps describes it, as far as the decision needs. */
struct Mapping {
    unsigned long start = 0, end = 0;
    char permissions[8] = "";
    std::string path;
    size_t rssKb = 0;
    size_t anonymousKb = 0;
    bool anonymousKnown = false; /* its Anonymous line was read */
};

/* A mapping's header line begins with its start address in lower-case hexadecimal; the lines of
 * its figures begin with a capitalised name. */
bool isHeaderLine(const char *line) { return (line[0] >= '0' && line[0] <= '9') || (line[0] >= 'a' && line[0] <= 'f'); }

/* "start-end perms offset dev inode   path" */
bool parseHeader(const char *line, Mapping &m)
{
    m = Mapping();
    int pathAt = 0;
    if (sscanf(line, "%lx-%lx %7s %*s %*s %*s %n", &m.start, &m.end, m.permissions, &pathAt) < 3)
        return false;
    if (pathAt > 0)
        m.path.assign(line + pathAt);
    while (!m.path.empty() && (m.path.back() == '\n' || m.path.back() == ' '))
        m.path.pop_back();
    return true;
}

std::vector<Mapping> readMappings()
{
    std::vector<Mapping> mappings;
    FILE *f = fopen("/proc/self/smaps", "re");
    if (!f)
        return mappings;
    char line[4096];
    Mapping current;
    bool inMapping = false;
    while (fgets(line, sizeof line, f)) {
        size_t kb = 0;
        if (isHeaderLine(line)) {
            if (inMapping)
                mappings.push_back(current);
            inMapping = parseHeader(line, current);
        } else if (inMapping && sscanf(line, "Rss: %zu kB", &kb) == 1) {
            current.rssKb = kb;
        } else if (inMapping && sscanf(line, "Anonymous: %zu kB", &kb) == 1) {
            current.anonymousKb = kb;
            current.anonymousKnown = true;
        }
    }
    if (inMapping)
        mappings.push_back(current);
    fclose(f);
    return mappings;
}

} // namespace

bool GUI_mappingMayBeDropped(const char *permissions, const char *path, size_t anonymousKb)
{
    if (!permissions || !path || path[0] != '/' || anonymousKb != 0)
        return false;
    // Read-only and private: "r--p" (read-only data) or "r-xp" (code). A writable or shared
    // mapping's pages may hold what the file does not.
    return strlen(permissions) == 4 && permissions[0] == 'r' && permissions[1] == '-' && permissions[3] == 'p';
}

size_t GUI_releaseStartupPages()
{
    size_t released = 0;
    for (const Mapping &m : readMappings()) {
        if (!m.anonymousKnown || m.rssKb == 0 || !GUI_mappingMayBeDropped(m.permissions, m.path.c_str(), m.anonymousKb))
            continue;
        if (madvise(reinterpret_cast<void *>(m.start), m.end - m.start, MADV_DONTNEED) == 0)
            released += m.rssKb * kBytesPerKb;
    }
    malloc_trim(0);
    return released;
}
