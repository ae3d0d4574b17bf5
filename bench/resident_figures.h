// What a process keeps resident, as the kernel accounts it: VmRSS and its anonymous, file and
// shared-memory parts and the high-water mark from /proc/PID/status, and the proportional share
// (Pss: a page shared with other processes counts by how many map it) from /proc/PID/smaps_rollup.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/types.h>

namespace bench_resident {

struct Figures {
    long vmRssKib = -1; /* -1: the kernel gives no such line */
    long rssAnonKib = -1;
    long rssFileKib = -1;
    long rssShmemKib = -1;
    long vmHwmKib = -1;
    long pssKib = -1;
};

inline std::string readProcText(const std::string &path)
{
    std::string text;
    FILE *f = fopen(path.c_str(), "re");
    if (!f)
        return text;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        text.append(buf, n);
    fclose(f);
    return text;
}

/* The number after "\nName:" (its kB), or -1. */
inline long kibField(const std::string &text, const char *name)
{
    std::string key = std::string("\n") + name + ":";
    size_t at = text.find(key);
    if (at == std::string::npos)
        return -1;
    return strtol(text.c_str() + at + key.size(), nullptr, 10);
}

inline Figures read(pid_t pid)
{
    std::string dir = "/proc/" + std::to_string(pid);
    std::string status = readProcText(dir + "/status");
    Figures f;
    f.vmRssKib = kibField(status, "VmRSS");
    f.rssAnonKib = kibField(status, "RssAnon");
    f.rssFileKib = kibField(status, "RssFile");
    f.rssShmemKib = kibField(status, "RssShmem");
    f.vmHwmKib = kibField(status, "VmHWM");
    f.pssKib = kibField(readProcText(dir + "/smaps_rollup"), "Pss");
    return f;
}

} // namespace bench_resident
