// What the record-file tests share: ticks of the sync task run by hand on the held block, a
// restart that reloads the directory from its file, and a reader that checks the file's layout.
#pragma once
#include "kyru/callctl.h"
#include "lib/directory/record_file_private.h"
#include "platform/path.h"
#include "tests/lib/directory/directory_fixture.h"

#include <string>
#include <vector>

inline std::string recordPath() { return test_path("/etc/perdir_list.rec"); }

inline std::string versionLine(int major, int minor)
{
    char v[16];
    snprintf(v, sizeof v, "v%4d,%4d\n", major, minor);
    return v;
}

/* One formatted line for a record, as the writer puts it in the file. */
inline std::string lineFor(const PerdirContact &c)
{
    PerdirRecordFile f; // no path: patched in memory only
    f.truncate = true;
    char buffer[kRecordLineBufferSize];
    int n = gDir_writePerdirRec(&f, buffer, int(sizeof buffer), 0, &c);
    return std::string(buffer, size_t(n));
}

/* Every line of a record file parsed, in file order; empty when the layout is broken. */
inline bool fileIsWhole(const std::string &bytes, std::string *why)
{
    if (bytes.size() < kRecordVersionLength || bytes.compare(0, kRecordVersionLength, versionLine(0, 3)) != 0) {
        *why = "no current version line";
        return false;
    }
    if ((bytes.size() - kRecordVersionLength) % kRecordLineLength != 0) {
        *why = "partial line, size " + std::to_string(bytes.size());
        return false;
    }
    for (size_t at = kRecordVersionLength; at < bytes.size(); at += kRecordLineLength)
        if (bytes[at + kRecordLineLength - 1] != '\n' ||
            bytes.find('\n', at) != at + kRecordLineLength - 1) {
            *why = "line at byte " + std::to_string(at) + " is not " + std::to_string(kRecordLineLength) + " bytes";
            return false;
        }
    return true;
}

inline std::vector<PerdirContact> parseFile(const std::string &bytes)
{
    std::vector<PerdirContact> out;
    PerdirRecordFile *f = gDir_openRecordImage(bytes.data(), bytes.size());
    char buffer[kRecordLineBufferSize];
    PerdirContact c;
    if (gDir_readPerdirRec(f, buffer, int(sizeof buffer), &c)) // version line
        while (gDir_readPerdirRec(f, buffer, int(sizeof buffer), &c))
            out.push_back(c);
    delete f;
    return out;
}

struct RecordFileTest : DirectoryTest {
    void SetUp() override
    {
        DirectoryTest::SetUp();
        ASSERT_EQ(initGSCCPVarStruct(), 1);
        setCurrentCallState(2);
    }
    int tick()
    {
        void *p = nullptr;
        int lock = -1;
        EXPECT_EQ(gDir_getVarPointer(&p, &lock), 0);
        int sleep = gDir_syncTick(static_cast<PerdirBlock *>(p));
        gDir_releaseVarPointer(p, &lock);
        return sleep;
    }
    /* Ticks until the task rests idle with nothing pending (bounded). */
    void settle()
    {
        for (int i = 0; i < 2000; i++) {
            if (block->syncState == PERDIR_SYNC_IDLE && block->dirtyCount == 0)
                return;
            tick();
        }
        ADD_FAILURE() << "the sync task did not come to rest";
    }
    /* What a restart does: a fresh block in state 1, then the task loads the file. */
    void restart()
    {
        gDir_closeRecordFile();
        ASSERT_EQ(gDir_initBuffers(), 1);
        settle();
    }
    std::string file() { return read_file(recordPath()); }
    void expectWhole()
    {
        std::string why;
        EXPECT_TRUE(fileIsWhole(file(), &why)) << why;
    }
};
