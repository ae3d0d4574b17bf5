// The configuration values the spine reads: straight from the configuration manager's block, or
// from the configuration cache for the cached call-control options; each gives 0 and leaves its
// output alone when nothing can be read.
#include "gui/apps/config_cache.h"
#include "gui/runtime/settings_view.h"
#include "kyru/cfgblock.h"
#include "sim/cfgmgr/cfgmgr_sim.h"
#include "tests/support/test_support.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {

// Each test writes fields straight into the simulated configuration block, then checks what the
// SETV readers, or SET_customBackgroundOn, report. The fixture gives every test a new block and a
// reset configuration cache, and removes the block afterwards. Readers of the block see a write at
// once, while the cached options change only after the matching SET_cache call, so those tests
// must write first, cache second and read last. The return value says whether anything was read;
// the value itself comes back through the pointer.
struct SettingsView : ::testing::Test {
    LogCapture log;
    void SetUp() override
    {
        ASSERT_EQ(cfgmgr_sim_create_block(), 0);
        SET_resetConfigCacheForTest();
    }
    void TearDown() override { cfgmgr_sim_remove_block(); }
    static CfgBlock &cfg() { return *cfgmgr_sim_block(); }
};

TEST_F(SettingsView, UrlsAndOptionsAreReadFromTheBlock)
{
    strcpy(cfg().url.messagesUrl, "http://vm.example/box");
    strcpy(cfg().url.pttUrl, "http://ptt.example/talk");
    cfg().globalMode.anyKeyAnswer = 1;
    cfg().ui.speakerDisabled = 1;
    cfg().services.provisioning = 2;
    cfg().services.numServices = 5;
    char url[64] = "";
    ASSERT_EQ(SETV_messagesUrl(url, sizeof url), 1);
    EXPECT_STREQ(url, "http://vm.example/box");
    ASSERT_EQ(SETV_pttUrl(url, 12), 1);
    EXPECT_STREQ(url, "http://ptt.") << "cut to the caller's buffer, and terminated";
    int on = 0;
    ASSERT_EQ(SETV_anyKeyAnswer(&on), 1);
    EXPECT_EQ(on, 1);
    // Cleared so that the 1 left by the previous reader cannot pass for this one's answer.
    on = 0;
    ASSERT_EQ(SETV_speakerDisabled(&on), 1);
    EXPECT_EQ(on, 1);
    uint32_t first = 0, third = 0;
    ASSERT_EQ(SETV_servicesWords(&first, &third), 1);
    EXPECT_EQ(first, 2u);
    EXPECT_EQ(third, 5u);
    cfg().globalMode.anyKeyAnswer = 0;
    ASSERT_EQ(SETV_anyKeyAnswer(&on), 1);
    EXPECT_EQ(on, 0) << "read afresh every time";
}

TEST_F(SettingsView, ProfileZeroWantsTheLoginOnlyWithBothPromptsAndAPromptedAuthentication)
{
    // With both prompts on, modes 3, 4, 5 and 7 want the login while 0 and 6 do not; the last two
    // rows switch off one prompt each.
    struct Case {
        int promptMode, credentialPrompt, authMode, wants;
    } cases[] = {{1, 1, 3, 1}, {1, 1, 4, 1}, {1, 1, 5, 1}, {1, 1, 7, 1}, {1, 1, 0, 0},
                 {1, 1, 6, 0}, {0, 1, 3, 0}, {1, 0, 3, 0}};
    for (const Case &c : cases) {
        cfg().misc.promptMode = c.promptMode;
        cfg().misc.wlanCredentialPrompt = c.credentialPrompt;
        cfg().wlanProfile[0].authMode = c.authMode;
        // Neither answer is -1, so an output left unwritten fails the check.
        int wants = -1;
        ASSERT_EQ(SETV_profile0WantsLogin(&wants), 1);
        EXPECT_EQ(wants, c.wants) << c.promptMode << c.credentialPrompt << " authentication " << c.authMode;
    }
}

TEST_F(SettingsView, TheCachedCallControlOptionsFollowTheCacheNotTheBlock)
{
    cfg().sccp.appButtonPriority = 2;
    cfg().sccp.appButtonTimer = 3;
    cfg().sccp.outOfRangeAlert = 4;
    int mode = -1, hold = -1, alert = -1;
    // The read succeeds with 0 although the block already holds 2.
    ASSERT_EQ(SETV_pttMode(&mode), 1);
    EXPECT_EQ(mode, 0) << "the cache is not loaded yet";
    SET_cacheCallControlSettings();
    ASSERT_EQ(SETV_pttMode(&mode), 1);
    ASSERT_EQ(SETV_pttHoldIndex(&hold), 1);
    ASSERT_EQ(SETV_outOfRangeAlert(&alert), 1);
    EXPECT_EQ(mode, 2);
    EXPECT_EQ(hold, 3);
    EXPECT_EQ(alert, 4);
}

TEST_F(SettingsView, TheCustomBackgroundNeedsPermissionChoiceAndItsMode)
{
    // A customisation of 7 permits as well as 1 does; the background mode must be 0.
    struct Case {
        int customisation, chosen, mode, on;
    } cases[] = {{1, 1, 0, 1}, {0, 1, 0, 0}, {1, 0, 0, 0}, {1, 1, 1, 0}, {7, 1, 0, 1}};
    for (const Case &c : cases) {
        cfg().sccp.customisation = c.customisation;
        cfg().globalMode.customBackground = uint8_t(c.chosen);
        cfg().globalMode.backgroundMode = uint8_t(c.mode);
        // The three inputs lie in two parts of the block, so both caches are reloaded for each
        // row.
        SET_cacheCallControlSettings();
        SET_cacheGlobalModeSettings();
        EXPECT_EQ(SET_customBackgroundOn(), c.on) << c.customisation << c.chosen << c.mode;
    }
}

TEST_F(SettingsView, NothingIsReadWithoutTheBlock)
{
    cfgmgr_sim_remove_block();
    char url[16] = "kept";
    int value = 7;
    uint32_t first = 9, third = 9;
    EXPECT_EQ(SETV_messagesUrl(url, sizeof url), 0);
    EXPECT_EQ(SETV_pttUrl(url, sizeof url), 0);
    EXPECT_STREQ(url, "kept");
    EXPECT_EQ(SETV_anyKeyAnswer(&value), 0);
    EXPECT_EQ(SETV_speakerDisabled(&value), 0);
    EXPECT_EQ(SETV_profile0WantsLogin(&value), 0);
    EXPECT_EQ(value, 7);
    EXPECT_EQ(SETV_servicesWords(&first, &third), 0);
    EXPECT_EQ(first, 9u);
    EXPECT_EQ(third, 9u);
    // Put back so that TearDown has a block to remove.
    ASSERT_EQ(cfgmgr_sim_create_block(), 0);
}

} // namespace
