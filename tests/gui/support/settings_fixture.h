// The settings application as its unit tests meet it: the real card engine, deck, dictionary and
// configuration block (the configuration manager's stand-in in-process), the application registered
// and in front with what it posted on the way there forgotten, and the small readers every settings
// test uses on what it posts. A test file's fixture derives from it; the stand-ins of its own are
// started before SettingsAppTest::SetUp and stopped after SettingsAppTest::TearDown.
#pragma once
#include "gui/apps/config_cache.h"
#include "gui/apps/settings/settings.h"
#include "gui/engine/engine.h"
#include "gui/engine/prompt_stack.h"
#include "gui/render/lang.h"
#include "kyru/guivar.h"
#include "kyru/shstruct.h"
#include "platform/path.h"
#include "sim/cfgmgr/cfgmgr_sim.h"
#include "tests/gui/support/gui_app_start.h"
#include "tests/gui/support/gui_queue_drain.h"
#include "tests/support/test_support.h"

#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

struct SettingsAppTest : ::testing::Test {
    using Request = PostedRequest;
    using Params = RequestParams;

    LogCapture log;

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(openGuiQueueAndBlock());
        ASSERT_EQ(cfgmgr_sim_start(), 0);
        ASSERT_NO_FATAL_FAILURE(loadEnglishPhrases());
        GUI_initEngine();
        GUI_resetPromptStack();
        SET_resetConfigCacheForTest();
        SET_resetForTest();
        SET_registerApp();
        GUI_switchApp("settings", nullptr);
        drainGuiQueue();
    }
    void TearDown() override
    {
        SET_resetForTest();
        GUI_resetEngineForTest();
        cfgmgr_sim_stop();
    }

    static CfgBlock &cfg() { return *cfgmgr_sim_block(); }

    /* The requests waiting in the queue, each as its parameters (a later one of a name wins). */
    static std::vector<Request> posted() { return drainPostedRequests(); }

    /* Offers the settings application a request as the dispatcher does; its answer. */
    static int offer(const char *event, const Params &more = {}, const char *href = "settings")
    {
        return offerRequest(SET_handleEvent, href, event, more);
    }

    /* The application started as the dispatcher first offers it, and what it posted forgotten. */
    static void start()
    {
        ASSERT_EQ(offer("APP_INIT"), 1);
        posted();
    }

    /* What waits in the queue now, kept until the next call, and the card named in it. */
    std::vector<Request> last;
    const Request *cardOf(const std::string &name)
    {
        last = posted();
        return card(last, name);
    }

    static const Request *card(const std::vector<Request> &requests, const std::string &name)
    {
        return requestNamingCard(requests, name);
    }
    static bool anyEvent(const std::vector<Request> &requests, const std::string &event)
    {
        for (const Request &r : requests)
            if (r.count("event") && r.at("event") == event)
                return true;
        return false;
    }
    static std::string at(const Request *r, const std::string &name) { return paramOf(r, name); }
    static std::string at(const Request &r, const std::string &name) { return at(&r, name); }

    /* The prompt stack holds the text (the top one is what the line shows). */
    static bool promptHeld(const std::string &text)
    {
        for (int i = 0; i < GUI_promptCount(); i++) {
            const StatusPromptMsg *p = GUI_promptAt(i);
            if (p && std::string(p->text, strnlen(p->text, sizeof p->text)) == text)
                return true;
        }
        return false;
    }
};
