// The reboot confirmation put up over a settings screen: the basic deck's card, whose keys and
// timer then belong to the settings application, so its Yes and its No (or time-out) reach the
// settings application first; they go on to the home application, whose deck's card it is. Without
// the card up, the settings application takes neither.
#include "gui/apps/settings/settings.h"

#include "gui/apps/apps_seam.h"
#include "gui/apps/config_cache.h"
#include "gui/engine/engine.h"
#include "gui/engine/prompt_stack.h"
#include "kyru/guivar.h"
#include "kyru/shstruct.h"
#include "sim/cfgmgr/cfgmgr_sim.h"
#include "tests/gui/support/gui_queue_drain.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace {

using Request = std::map<std::string, std::string>;

// Offers events straight to SET_handleEvent and judges the outcome from its return code and from
// the requests left in the GUI queue. The home application is a bare record whose only parameter
// is its href, so a request meant for it can be recognised by "basic" without a real home
// application running.
struct RebootConfirmation : ::testing::Test {
    AppRecord home{};
    void SetUp() override
    {
        GUI_forgetGuiQueueForTest();
        GUI_createGuiQueue();
        ASSERT_GE(GUI_queueDescriptor(), 0);
        ASSERT_EQ(init_shstruct(KYRU_GGUIVAR_KEY, KYRU_GGUIVAR_SIZE, KYRU_GGUIVAR_KEY, 1, 0), 1);
        ASSERT_EQ(cfgmgr_sim_start(), 0);
        GUI_initEngine();
        GUI_resetPromptStack();
        SET_resetConfigCacheForTest();
        SET_resetForTest();
        SET_resetActionsForTest();
        home.parameters = GUI_newStringList();
        GUI_listSet(home.parameters, "href", "basic");
        GUI_setHomeApp(&home);
        SET_registerApp();
        GUI_switchApp("settings", nullptr);
        // Registering and switching may leave requests behind; draining them here keeps them out
        // of the first posted() of a test.
        drainGuiQueue();
    }
    void TearDown() override
    {
        // The engine must let go of the record before its parameter list is freed below and the
        // fixture holding it goes away.
        GUI_setHomeApp(nullptr);
        SET_resetActionsForTest();
        SET_resetForTest();
        GUI_resetEngineForTest();
        GUI_freeRequestList(home.parameters);
        cfgmgr_sim_stop();
    }
    // Draining empties the queue, so each call returns only what was posted since the last one. A
    // test that checks two things about one step therefore has to keep the result. Should a name
    // occur twice in a request, the later value wins.
    static std::vector<Request> posted()
    {
        std::vector<Request> out;
        for (const PostedItem &p : drainGuiQueue()) {
            if (!p.request)
                continue;
            Request r;
            for (const auto &[name, value] : p.params)
                r[name] = value;
            out.push_back(r);
        }
        return out;
    }
    // Returns 1 when the settings application took the event and 0 when it left it. The list stays
    // the caller's and is freed here after the handler returns.
    static int offer(const char *event)
    {
        RequestList *r = GUI_newStringList();
        GUI_listSet(r, "href", "settings");
        GUI_listSet(r, "event", event);
        int rc = SET_handleEvent(r);
        GUI_freeRequestList(r);
        return rc;
    }
    // Matches on a subset: {"event": "REBOOT"} is found in a request that also carries an href,
    // and an empty `wanted` matches the first request there is.
    static bool has(const std::vector<Request> &all, const Request &wanted)
    {
        for (const Request &r : all) {
            bool match = true;
            for (const auto &[name, value] : wanted)
                match = match && r.count(name) && r.at(name) == value;
            if (match)
                return true;
        }
        return false;
    }
    void putUpTheCard()
    {
        ASSERT_EQ(offer("APP_INIT"), 1);
        // Discards what APP_INIT posted, so the card found below can only come from LDK_REBOOT.
        posted();
        ASSERT_EQ(offer("LDK_REBOOT"), 1);
        ASSERT_TRUE(has(posted(), {{"href", "basic"}, {"card", "reboot"}}));
    }
};

TEST_F(RebootConfirmation, YesGoesOnToTheHomeApplication)
{
    putUpTheCard();
    ASSERT_EQ(offer("REBOOT"), 1);
    std::vector<Request> p = posted();
    EXPECT_TRUE(has(p, {{"href", "basic"}, {"event", "REBOOT"}})) << "the home application restarts the handset";
    EXPECT_FALSE(has(p, {{"event", "APP_RELEASE"}}));
    // The card is gone: a second Yes is not the card's.
    EXPECT_EQ(offer("REBOOT"), 0);
    EXPECT_TRUE(posted().empty());
}

TEST_F(RebootConfirmation, NoOrItsTimeOutLeavesForTheIdleScreen)
{
    putUpTheCard();
    ASSERT_EQ(offer("BASIC_CANCEL"), 1);
    std::vector<Request> p = posted();
    EXPECT_TRUE(has(p, {{"href", "settings"}, {"event", "APP_RELEASE"}})) << "the home application comes back";
    EXPECT_FALSE(has(p, {{"event", "REBOOT"}}));
    EXPECT_EQ(offer("BASIC_CANCEL"), 0);
}

TEST_F(RebootConfirmation, WithoutTheCardNeitherEventIsTaken)
{
    ASSERT_EQ(offer("APP_INIT"), 1);
    posted();
    // The application has been initialised but no LDK_REBOOT was offered, so a refusal here
    // depends on the card alone.
    EXPECT_EQ(offer("REBOOT"), 0);
    EXPECT_EQ(offer("BASIC_CANCEL"), 0);
    EXPECT_TRUE(posted().empty());
}

} // namespace
