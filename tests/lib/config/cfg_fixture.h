// A configuration manager stand-in per test case, with the helpers the configuration tests share.
#pragma once
#include "kyru/cfgblock.h"
#include "lib/config/cfg_private.h"
#include "platform/field.h"
#include "platform/path.h"
#include "sim/cfgmgr/cfgmgr_sim.h"
#include "tests/support/test_support.h"

#include <cstring>
#include <gtest/gtest.h>
#include <unistd.h>

struct CfgTest : ::testing::Test {
    void SetUp() override
    {
        ASSERT_EQ(cfgmgr_sim_start(), 0);
        cfgmgr_set_reply_timeout_ms(500);
    }
    void TearDown() override
    {
        cleanup();
        cfgmgr_sim_stop();
    }
    static uint8_t *raw(size_t offset) { return reinterpret_cast<uint8_t *>(cfgmgr_sim_block()) + offset; }
    // Frames are read by the stand-in's thread: wait for the expected count.
    static std::vector<CfgMgrSimFrame> framesAfter(size_t n)
    {
        EXPECT_TRUE(cfgmgr_sim_wait_frames(n, 5000)) << "expected " << n << " frames";
        return cfgmgr_sim_frames();
    }
    // No frame should come: give a late one time to arrive before saying none did.
    static size_t framesSettled()
    {
        usleep(100 * 1000);
        return cfgmgr_sim_frames().size();
    }
};

// The 16-byte body of a change frame.
inline std::vector<uint8_t> eventBody(int32_t event, int32_t hasValue, int32_t value)
{
    std::vector<uint8_t> body(16, 0);
    kyru_put_i32(body.data(), event);
    kyru_put_i32(body.data() + 4, hasValue);
    kyru_put_i32(body.data() + 8, value);
    return body;
}
