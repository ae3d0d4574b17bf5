// The factory reset as a user meets it, in the model built: the hidden sequence on the phone
// settings menu asks "Start factory reset now?"; No and the card's own time-out go back to the menu
// with nothing sent, Yes restores the factory configuration, leaves the marker for the init
// process and asks it for a restart, and the handset comes back with the factory settings.
// And the reboot confirmation of the basic deck over the idle screen: No and its time-out go back
// to the idle screen, Yes restarts the handset.
#include "tests/e2e/handset_fixture.h"

#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const char *const kResetSequence[] = {"POUND", "STAR", "POUND"};
/* The configuration manager's record of a factory reset request: type 5, kind 0. */
const char *const kResetFrame = " 5 4 00000000\n";

struct FactoryReset : HandsetTest {
    void startRegistered()
    {
        ASSERT_EQ(tool({"start", "--fresh", "--register", "1001"}).status, 0);
        ASSERT_TRUE(idle()) << state() << guiLog();
    }
    bool idle(int ms = 20000) { return stateShows("softkeys: Redial, NewCall", ms); }
    void key(const char *name) { ASSERT_EQ(tool({"key", name}).status, 0) << name; }
    std::string state() { return tool({"state"}).out; }
    bool titleShows(const char *title) { return stateShows(std::string("title: ") + title + "\n"); }
    std::string rootFile(const char *path) const { return read_file(dir + "/root" + path); }
    std::string config(const char *group, const char *field)
    {
        ToolResult r = tool({"config", "get", group, field});
        return r.status == 0 ? r.out.substr(0, r.out.find('\n')) : "<failed: " + r.err + ">";
    }
    void setConfig(const char *group, const char *field, const char *value)
    {
        ToolResult r = tool({"config", "set", group, field, value});
        ASSERT_EQ(r.status, 0) << r.err;
    }
    /* The phone settings menu, from the idle screen. */
    void openPhoneSettings()
    {
        key("DOWN");
        ASSERT_TRUE(titleShows("SETTINGS")) << state() << guiLog();
        key("1");
        ASSERT_TRUE(titleShows("Phone Settings")) << state() << guiLog();
    }
    /* The hidden sequence, then its confirmation: the card's Yes and No over the menu (its
     * question is the card's own prompt, which call control's prompt covers while registered). */
    void askForReset()
    {
        for (const char *k : kResetSequence)
            key(k);
        ASSERT_TRUE(stateShows("softkeys: Yes, No, \n")) << state() << guiLog();
        EXPECT_NE(guiLog().find("card=factreset\n"), std::string::npos);
    }
    /* Back on the phone settings menu, the confirmation gone. */
    void expectPhoneSettingsAgain()
    {
        ASSERT_TRUE(stateShows("softkeys: Select, Back, \n")) << state() << guiLog();
        EXPECT_TRUE(titleShows("Phone Settings")) << state();
    }
    void expectNothingSent(const std::string &cfgBefore, const std::string &initBefore)
    {
        EXPECT_EQ(rootFile("/sim/log/cfgmgr.log").find(kResetFrame, cfgBefore.size()), std::string::npos)
            << "no factory configuration asked for";
        EXPECT_EQ(rootFile("/sim/log/init.log"), initBefore) << "no request to the init process";
        EXPECT_FALSE(file_exists(dir + "/root/tmp/do_facrst"));
    }
};

TEST_F(FactoryReset, NoAndTheTimeOutSendNothing)
{
    startRegistered();
    setConfig("globalmode", "ringerVolume", "6");
    openPhoneSettings();
    std::string cfg = rootFile("/sim/log/cfgmgr.log"), init = rootFile("/sim/log/init.log");

    askForReset();
    key("SOFT2"); // No
    expectPhoneSettingsAgain();
    expectNothingSent(cfg, init);

    // Left alone, the card goes after its few seconds, as No does.
    askForReset();
    expectPhoneSettingsAgain();
    expectNothingSent(cfg, init);
    EXPECT_EQ(config("globalmode", "ringerVolume"), "6");

    // The menu still works: the sequence's keys were not taken for anything else.
    key("1");
    EXPECT_TRUE(titleShows("Sound Settings")) << state();
}

TEST_F(FactoryReset, YesRestoresTheFactoryConfigurationAndRestartsTheHandset)
{
    startRegistered();
    std::string factoryVolume = config("globalmode", "ringerVolume");
    setConfig("globalmode", "ringerVolume", factoryVolume == "6" ? "2" : "6");
    setConfig("misc", "wlanCredentialPrompt", "1");
    std::string cfg = rootFile("/sim/log/cfgmgr.log");

    // The card goes by itself after a few seconds: on a slow machine Yes may come too late, and then
    // it lands on the menu; the user asks again.
    bool asked = false;
    for (int attempt = 0; attempt < 3 && !asked; attempt++) {
        if (attempt > 0) {
            key("ONHOOK");
            ASSERT_TRUE(idle()) << state();
        }
        openPhoneSettings();
        askForReset();
        key("SOFT1"); // Yes
        for (int waited = 0; waited < 10000 && !asked; waited += 50) {
            asked = rootFile("/sim/log/init.log").find("restart\n") != std::string::npos;
            if (!asked)
                usleep(50000);
        }
    }
    ASSERT_TRUE(asked) << rootFile("/sim/log/init.log") << guiLog();

    std::string init = rootFile("/sim/log/init.log");
    EXPECT_NE(init.find("type=254 event=0x20 "), std::string::npos) << "a restart request: " << init;
    EXPECT_NE(init.find("factory-reset marker\nrestart\n"), std::string::npos)
        << "the marker was there for the init process when it restarted: " << init;
    EXPECT_NE(rootFile("/sim/log/cfgmgr.log").find(kResetFrame, cfg.size()), std::string::npos)
        << "the factory configuration was asked for";
    EXPECT_TRUE(guiLog().find("Factory reset\n") != std::string::npos ||
                rootFile("/var/log/messages").find("Factory reset\n") != std::string::npos);

    // The handset comes back by itself, with the factory settings.
    ASSERT_TRUE(idle(60000)) << state();
    EXPECT_EQ(config("globalmode", "ringerVolume"), factoryVolume);
    EXPECT_EQ(config("misc", "wlanCredentialPrompt"), "0");
}

/* The reboot confirmation, as another process asks the home application for it. */
struct RebootCard : FactoryReset {
    void askForReboot()
    {
        ASSERT_EQ(tool({"post", "52", "href=basic&amp;card=reboot"}).status, 0);
        ASSERT_TRUE(stateShows("softkeys: Yes, No, \n")) << state() << guiLog();
    }
};

TEST_F(RebootCard, NoAndTheTimeOutGoBackToTheIdleScreenAndYesRestarts)
{
    startRegistered();
    std::string init = rootFile("/sim/log/init.log");
    askForReboot();
    key("SOFT2"); // No
    ASSERT_TRUE(idle()) << state() << guiLog();
    askForReboot();
    ASSERT_TRUE(idle()) << "the card goes by itself\n" << state();
    EXPECT_EQ(rootFile("/sim/log/init.log"), init) << "no request to the init process";

    // Yes may come after the card's time-out on a slow machine: then the user asks again.
    bool restarting = false;
    for (int attempt = 0; attempt < 3 && !restarting; attempt++) {
        askForReboot();
        key("SOFT1"); // Yes
        for (int waited = 0; waited < 10000 && !restarting; waited += 50) {
            restarting = rootFile("/sim/log/init.log").find("restart\n") != std::string::npos;
            if (!restarting)
                usleep(50000);
        }
        if (!restarting) {
            ASSERT_TRUE(idle()) << state();
        }
    }
    ASSERT_TRUE(restarting) << rootFile("/sim/log/init.log") << guiLog();
    EXPECT_NE(rootFile("/sim/log/init.log").find("type=254 event=0x20 "), std::string::npos);
    EXPECT_EQ(rootFile("/sim/log/init.log").find("factory-reset marker"), std::string::npos) << "a restart only";
    ASSERT_TRUE(idle(60000)) << "the handset comes back\n" << state();
}

} // namespace
