// The Bluetooth settings group of the model with Bluetooth, at the end of the block.
#include "cfg_fixture.h"

TEST_F(CfgTest, BluetoothSettingsRoundTripAtTheEndOfTheBlock)
{
    BluetoothSettings b;
    ASSERT_EQ(getBluetoothSettings(&b), 1);
    EXPECT_EQ(b.enabled, 1);
    EXPECT_EQ(setBluetoothSettings(&b), 1);
    EXPECT_EQ(framesSettled(), 0u);
    b.enabled = 0;
    b.userDisconnected = 1;
    EXPECT_EQ(setBluetoothSettings(&b), 1);
    EXPECT_EQ(kyru_get_i32(raw(54436)), 0);
    EXPECT_EQ(kyru_get_i32(raw(54440)), 1);
    BluetoothSettings back;
    ASSERT_EQ(getBluetoothSettings(&back), 1);
    EXPECT_EQ(memcmp(&back, &b, sizeof b), 0);
    auto frames = framesAfter(1);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].body, eventBody(40, 0, 0));
}
