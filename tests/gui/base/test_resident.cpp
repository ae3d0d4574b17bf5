// Letting go of start-up's pages: only clean read-only file mappings are dropped, and what was
// dropped reads back the same.
#include "gui/base/resident.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

struct MappingCase {
    const char *permissions;
    const char *path;
    size_t anonymousKb;
    bool dropped;
};

TEST(Resident, OnlyCleanReadOnlyPrivateFileMappingsAreDropped)
{
    const MappingCase cases[] = {
        {"r--p", "/usr/lib/libx.so", 0, true},     {"r-xp", "/usr/lib/libx.so", 0, true},
        {"r--p", "/usr/lib/libx.so", 4, false},    // relocated read-only data: its pages are its own
        {"rw-p", "/usr/lib/libx.so", 0, false},    {"r--s", "/dev/fb0", 0, false},
        {"rw-s", "/root/dev/fb0", 0, false},       {"r--p", "", 0, false},
        {"r--p", "[vdso]", 0, false},              {"r-xp", "[vdso]", 0, false},
        {"rwxp", "/usr/lib/libx.so", 0, false},    {"---p", "/usr/lib/libx.so", 0, false},
        {"r--", "/usr/lib/libx.so", 0, false},
    };
    for (const MappingCase &c : cases)
        EXPECT_EQ(GUI_mappingMayBeDropped(c.permissions, c.path, c.anonymousKb), c.dropped)
            << c.permissions << " " << c.path << " " << c.anonymousKb;
    EXPECT_FALSE(GUI_mappingMayBeDropped(nullptr, "/usr/lib/libx.so", 0));
    EXPECT_FALSE(GUI_mappingMayBeDropped("r--p", nullptr, 0));
}

/* Read-only data of this program (in a file mapping), a relocated pointer table (read-only after
 * relocation, its pages its own) and the heap. */
const char kConstantText[] = "the constant text of the test program, read back after the release";
const char *const kPointers[] = {kConstantText, kConstantText + 4};

uint64_t checksum(const char *p, size_t n)
{
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < n; i++)
        h = (h ^ uint8_t(p[i])) * 1099511628211ull;
    return h;
}

/* Whether /proc/self/smaps gives resident figures (an emulator may give its mappings with none). */
bool smapsGivesFigures()
{
    std::ifstream in("/proc/self/smaps");
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, 4, "Rss:") == 0 && strtoul(line.c_str() + 4, nullptr, 10) > 0)
            return true;
    return false;
}

TEST(Resident, WhatIsDroppedReadsBackTheSameAndTheProgramRunsOn)
{
    std::string heap(100000, 'h');
    uint64_t before = checksum(kConstantText, sizeof kConstantText);
    size_t released = GUI_releaseStartupPages();
    if (smapsGivesFigures()) {
        EXPECT_GT(released, 0u); // this program's own code and its libraries' tables at least
    }
    EXPECT_EQ(checksum(kConstantText, sizeof kConstantText), before);
    EXPECT_EQ(kPointers[1], kConstantText + 4);
    EXPECT_EQ(heap, std::string(100000, 'h'));
    EXPECT_EQ(std::string(kPointers[0], 3), "the");
    // Twice in a row is as safe as once.
    GUI_releaseStartupPages();
    EXPECT_EQ(checksum(kConstantText, sizeof kConstantText), before);
}

} // namespace
