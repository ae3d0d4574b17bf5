// The Bluetooth settings check of the model with Bluetooth: its number, its text, and the setter
// that logs it.
#include "lib/config/cfg_validate.h"
#include "sim/cfgmgr/cfgmgr_sim.h"
#include "tests/lib/config/cfg_fixture.h"
#include "tests/lib/validate/validate_rows.h"

// Checks edited copies of the seeded record, then ties the recorded number to the text that the
// setter's test below expects in the log.
TEST(Validators, BluetoothSettings)
{
    ValidationTable<BluetoothSettings> t;
    // Values 0 and 1 must pass; 2 and -1 must return 0 with 170 in cfg_errno.
    t.flag("enabled", [](BluetoothSettings &b) -> auto & { return b.enabled; }, 170)
        .pass("the word at 4 is not checked", [](BluetoothSettings &b) { b.userDisconnected = -9; });
    expectTable(cfgmgr_seed_bluetooth(), validate_bluetooth_settings, t);
    EXPECT_STREQ(cfg_errs[170], "config bluetooth enable");
}

TEST_F(CfgTest, BluetoothSetterStoresAFailingRecordAndLogsItsText)
{
    LogCapture log;
    BluetoothSettings b = cfgmgr_seed_bluetooth();
    // Fails the flag check, yet the setter must still return 1, store these bytes unchanged and
    // yield one frame.
    b.enabled = 2;
    EXPECT_EQ(setBluetoothSettings(&b), 1);
    EXPECT_EQ(log.count("Bluetooth settings validation failed: config bluetooth enable\n"), 1u);
    EXPECT_EQ(memcmp(raw(54436), &b, sizeof b), 0);
    auto got = framesAfter(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].body, eventBody(40, 0, 0));
}
