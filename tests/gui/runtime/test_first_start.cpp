// The first start of the gui after boot on a handset with a Bluetooth manufacturing configuration
// switches Bluetooth on once; later starts, and handsets without that configuration, leave the
// setting as it is.
#include "gui/runtime/model_steps.h"
#include "kyru/cfgblock.h"
#include "sim/cfgmgr/cfgmgr_sim.h"
#include "tests/support/test_support.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

void setFile(const char *handsetPath, bool present)
{
    std::string real = test_path(handsetPath);
    std::filesystem::create_directories(std::filesystem::path(real).parent_path());
    if (present)
        write_file(real, "");
    else
        std::filesystem::remove(real);
}

TEST(FirstStart, TheBluetoothEnableByteIsSetOnlyAtTheFirstStartAfterManufacturing)
{
    const struct {
        const char *what;
        bool manufactured, startedBefore;
        int32_t before, after;
    } rows[] = {
        {"first start, Bluetooth off", true, false, 0, 1},
        {"first start, Bluetooth already on", true, false, 1, 1},
        {"a later start after boot", true, true, 0, 0},
        {"no manufacturing configuration", false, false, 0, 0},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        ASSERT_EQ(cfgmgr_sim_create_block(), 0);
        cfgmgr_sim_block()->bluetooth.enabled = r.before;
        setFile("/etc/btmfg.conf", r.manufactured);
        setFile("/var/tmp/guistart", r.startedBefore);
        GUI_modelFirstStart();
        EXPECT_EQ(cfgmgr_sim_block()->bluetooth.enabled, r.after);
        cfgmgr_sim_remove_block();
    }
}

} // namespace
