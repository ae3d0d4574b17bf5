// Letting go of start-up's pages: which mappings and pages qualify, and that everything let go of
// reads back the same while the program runs on.
#include "gui/base/resident.h"

#include "bench/resident_figures.h"
#include "platform/path.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

TEST(Resident, OnlyReadOnlyFileMappingsQualify)
{
    struct Case {
        const char *permissions;
        const char *path;
        bool qualifies;
    } cases[] = {
        {"r--p", "/usr/lib/libx.so", true},  {"r-xp", "/usr/lib/libx.so", true},
        {"r--s", "/root/etc/font.dat", true}, {"rw-p", "/usr/lib/libx.so", false},
        {"rw-s", "/root/dev/fb0", false},     {"rwxp", "/usr/lib/libx.so", false},
        {"---p", "/usr/lib/libx.so", false},  {"r--p", "", false},
        {"r--p", "[vdso]", false},            {"r-xp", "[vdso]", false},
        {"r--", "/usr/lib/libx.so", false},   {"r--s", "/SYSV0000abcd (deleted)", false},
        {"r--p", "/usr/lib/libold.so (deleted)", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(GUI_mappingIsReclaimable(c.permissions, c.path), c.qualifies) << c.permissions << " " << c.path;
    EXPECT_FALSE(GUI_mappingIsReclaimable(nullptr, "/usr/lib/libx.so"));
    EXPECT_FALSE(GUI_mappingIsReclaimable("r--p", nullptr));
}

TEST(Resident, OnlyPresentFilePagesAreUnmapped)
{
    const uint64_t present = 1ull << 63, swapped = 1ull << 62, file = 1ull << 61, exclusive = 1ull << 56;
    struct Case {
        uint64_t entry;
        bool file;
    } cases[] = {
        {present | file, true},    {present | file | exclusive, true},
        {present, false},          {present | exclusive, false}, // an anonymous copy
        {file, false},             {0, false},
        {swapped | file, false},   {present | swapped | file, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(GUI_pageIsFilePage(c.entry), c.file) << std::hex << c.entry;
}

uint64_t checksum(const uint8_t *p, size_t n)
{
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < n; i++)
        h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

long rssKbOf(const void *p)
{
    FILE *f = fopen("/proc/self/smaps", "re");
    if (!f)
        return -1;
    char line[4200];
    bool inside = false;
    long rss = -1, kb = 0;
    uintptr_t at = reinterpret_cast<uintptr_t>(p);
    while (fgets(line, sizeof line, f)) {
        unsigned long long start = 0, end = 0;
        if (sscanf(line, "%llx-%llx ", &start, &end) == 2 && strchr(line, '-') < strchr(line, ' '))
            inside = start <= at && at < end;
        else if (inside && sscanf(line, "Rss: %ld kB", &kb) == 1)
            rss = kb;
    }
    fclose(f);
    return rss;
}

/* Constants of this program (a file mapping of its own), a relocated pointer table (its pages
 * copies) and the heap. */
const char kConstantText[] = "the constant text of the test program, read back after the release";
const char *const kPointers[] = {kConstantText, kConstantText + 4};

TEST(Resident, WhatIsLetGoOfReadsBackTheSame)
{
    // A file of our own, mapped read-only and read through, as the font is.
    constexpr size_t kBytes = 64 * 4096;
    std::vector<uint8_t> content(kBytes);
    for (size_t i = 0; i < kBytes; i++)
        content[i] = uint8_t(i * 131 + i / 4096);
    std::string path = kyru_root() + "/resident-probe.dat";
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, content.data(), kBytes), ssize_t(kBytes));
    fsync(fd);
    void *mapped = mmap(nullptr, kBytes, PROT_READ, MAP_PRIVATE, fd, 0);
    close(fd);
    ASSERT_NE(mapped, MAP_FAILED);
    const uint8_t *bytes = static_cast<const uint8_t *>(mapped);
    uint64_t sum = checksum(bytes, kBytes);
    ASSERT_EQ(sum, checksum(content.data(), kBytes));
    long rssBefore = rssKbOf(mapped);
    std::string heap(100000, 'h');
    uint64_t constants = checksum(reinterpret_cast<const uint8_t *>(kConstantText), sizeof kConstantText);

    ResidentRelease r = GUI_settleResidentMemory();
    EXPECT_GT(r.reclaimAskedBytes, kBytes); // this file, the program and its libraries

    EXPECT_EQ(checksum(bytes, kBytes), sum);
    EXPECT_EQ(checksum(reinterpret_cast<const uint8_t *>(kConstantText), sizeof kConstantText), constants);
    EXPECT_EQ(kPointers[1], kConstantText + 4);
    EXPECT_EQ(std::string(kPointers[0], 3), "the");
    EXPECT_EQ(heap, std::string(100000, 'h'));
    if (r.figuresTrusted) {
        // The kernel's own figures: the file's pages left this process until read again.
        EXPECT_GT(rssBefore, 0);
        EXPECT_GT(r.unmappedBytes, 0u);
    } else {
        EXPECT_EQ(r.unmappedBytes, 0u); // nothing is unmapped on figures that are not the kernel's
    }
    // Twice in a row is as safe as once.
    GUI_settleResidentMemory();
    EXPECT_EQ(checksum(bytes, kBytes), sum);
    munmap(mapped, kBytes);
    unlink(path.c_str());
}

// The idle benchmark's figures follow what a process touches: fresh anonymous pages written raise
// the anonymous part and the total, and leave with the mapping.
TEST(ResidentFigures, FollowWhatTheProcessTouches)
{
    constexpr size_t kBytes = 8u << 20;
    constexpr long kAtLeastKib = 6 * 1024;
    bench_resident::Figures before = bench_resident::read(getpid());
    ASSERT_GT(before.vmRssKib, 0);
    ASSERT_GE(before.rssAnonKib, 0);
    ASSERT_GE(before.rssFileKib, 0);
    EXPECT_GT(before.pssKib, 0);
    EXPECT_GE(before.vmHwmKib, before.vmRssKib);
    EXPECT_LE(before.rssAnonKib + before.rssFileKib, before.vmRssKib);
    void *p = mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(p, MAP_FAILED);
    auto *bytes = static_cast<volatile uint8_t *>(p);
    for (size_t i = 0; i < kBytes; i += 4096)
        bytes[i] = uint8_t(i >> 12 | 1);
    bench_resident::Figures touched = bench_resident::read(getpid());
    EXPECT_GE(touched.rssAnonKib - before.rssAnonKib, kAtLeastKib);
    EXPECT_GE(touched.vmRssKib - before.vmRssKib, kAtLeastKib);
    EXPECT_GE(touched.vmHwmKib, touched.vmRssKib);
    munmap(p, kBytes);
    bench_resident::Figures after = bench_resident::read(getpid());
    EXPECT_GE(touched.rssAnonKib - after.rssAnonKib, kAtLeastKib);
    EXPECT_EQ(bench_resident::read(-1).vmRssKib, -1); // no such process: no figures
}

} // namespace
