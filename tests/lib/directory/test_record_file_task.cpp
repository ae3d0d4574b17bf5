// The sync task on its own thread, as the gui starts it: it loads the file after start-up and
// writes what the calls change, while the calls and a flush go on beside it.
#include "tests/lib/directory/record_file_fixture.h"

#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

// Time runs fast so that the task's ten-second sleeps take milliseconds.
const bool clockScaled = [] { return setenv("KYRU_CLOCK_SCALE", "1000", 1) == 0; }();

template <typename Done> bool waitFor(Done done)
{
    for (int i = 0; i < 3000; i++) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

int loadedCount() { return gDir_get_status() == PERDIR_SYNC_IDLE ? perdir_get_count_sorted_item(0) : -1; }

TEST(RecordFileTask, LoadsAtStartAndWritesChangesBesideTheCalls)
{
    ASSERT_TRUE(clockScaled);
    ASSERT_EQ(initGSCCPVarStruct(), 1);
    std::string bytes = versionLine(0, 3);
    for (int i = 0; i < 30; i++) {
        std::string last = "L" + std::to_string(i);
        PerdirContact c = makeContact({.first = "F", .last = last.c_str()});
        c.itemId = 100 + i;
        bytes += lineFor(c);
    }
    write_file(recordPath(), bytes);

    ASSERT_EQ(gDir_initVarStruct(1), 1);
    ASSERT_TRUE(waitFor([] { return loadedCount() == 30; })) << gDir_get_status();

    std::thread flusher([] {
        for (int i = 0; i < 20; i++)
            perdir_flush_to_flash();
    });
    for (int i = 0; i < 20; i++)
        ASSERT_EQ(perdir_update_email_addr(100 + i, ("m" + std::to_string(i)).c_str()), 1);
    flusher.join();

    ASSERT_TRUE(waitFor([] {
        std::vector<PerdirContact> lines = parseFile(read_file(recordPath()));
        return lines.size() == 30 && std::string(lines[19].email) == "m19";
    }));
    std::string why;
    EXPECT_TRUE(fileIsWhole(read_file(recordPath()), &why)) << why;
}

} // namespace
