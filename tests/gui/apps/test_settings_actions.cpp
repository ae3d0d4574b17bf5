// The settings actions and the WLAN login prompt over the real card engine, deck and configuration
// block: where an authentication failure leads, the login and failure cards with the credentials
// typed there (stored, never logged), the WLAN hand-over on submit and dismiss, the LSC and MIC
// updates with their refusals, and the factory reset with its order and its confirmation.
#include "gui/apps/settings/settings.h"

#include "gui/apps/apps_seam.h"
#include "kyru/device.h"
#include "gui/apps/menu_pos.h"
#include "gui/apps/settings/security.h"
#include "kyru/profiles.h"
#include "platform/field.h"
#include "sim/init/root_layout.h"
#include "sim/secd/secd_sim.h"
#include "tests/gui/support/settings_fixture.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using Request = std::map<std::string, std::string>;

// The initialiser runs before main, so the variable is in the environment before any test starts.
// It holds for the whole process, including tests of other files linked into the same program.
const bool clockScaled = [] { return setenv("KYRU_CLOCK_SCALE", "20", 1) == 0; }();

// One drain of the queue yields both kinds, so they are kept side by side; draining once for
// requests and again for messages would lose the second kind.
struct Posted {
    std::vector<Request> requests;
    std::vector<std::pair<int, std::string>> messages; /* other codes with their text */
};

// posted(), card() and anyEvent() hide the base versions and work on Posted, so that the tests can
// also see plain coded messages. The card pointer still points into the Posted it was given.
struct Actions : SettingsAppTest {
    void SetUp() override
    {
        ASSERT_TRUE(clockScaled);
        // The state of the actions outlives a fixture, so it is reset before the base starts and
        // again in TearDown.
        SET_resetActionsForTest();
        SettingsAppTest::SetUp();
    }
    void TearDown() override
    {
        // The worker talks to the daemon, so it stops first, and the base takes the phone down
        // only after both. These calls also run after tests that started neither.
        SEC_stopWorker();
        secd_sim_stop();
        SET_resetActionsForTest();
        SettingsAppTest::TearDown();
    }

    static Posted posted()
    {
        Posted out;
        for (const PostedItem &p : drainGuiQueue()) {
            // An item without a request is a bare message; its code and text are kept, and the
            // parameters below are read for requests only.
            if (!p.request) {
                out.messages.emplace_back(p.code, std::string(p.text.c_str()));
                continue;
            }
            Request r;
            // If a request repeats a parameter name, the last value wins.
            for (const auto &[name, value] : p.params)
                r[name] = value;
            out.requests.push_back(r);
        }
        return out;
    }
    static const Request *card(const Posted &p, const std::string &name)
    {
        return SettingsAppTest::card(p.requests, name);
    }
    static bool anyEvent(const Posted &p, const std::string &event)
    {
        return SettingsAppTest::anyEvent(p.requests, event);
    }
    static std::string wlanLog() { return read_file(test_path("/sim/log/wlan.log")); }
    static void clearWlanLog() { unlink(test_path("/sim/log/wlan.log").c_str()); }
    static size_t countOf(const std::string &text, const std::string &part)
    {
        size_t n = 0;
        // The search goes on one character after each hit, so overlapping matches would count too.
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            n++;
        return n;
    }
    /* Profile n with a name, an authentication type and an enable byte. */
    static void profile(int n, const char *name, int authMode, int enabled)
    {
        // The profile is written straight into the configuration block, without going through the
        // application's own save.
        cfg().wlanProfile[n].authMode = authMode;
        cfg().wlanProfile[n].enabled = uint8_t(enabled);
        kyru_field_put(cfg().wlanProfileName[n], sizeof cfg().wlanProfileName[n], name);
    }
    // Looks for the text anywhere within a captured line, so a secret inside a longer message is
    // found as well.
    bool logHolds(const char *secret) const
    {
        for (const LogCapture::Line &l : log.lines())
            if (l.text.find(secret) != std::string::npos)
                return true;
        return false;
    }
};

/* ---- the authentication failure, as the WLAN thread reports it ---- */

TEST_F(Actions, AnAuthenticationFailureGoesToTheLoginTheFailureCardOrNowhere)
{
    // With the prompt on, profile 0 goes to the login for types 3, 4, 5 and 7. Type 6 leads
    // nowhere for any profile tried, and the other cases give message 74 with the profile number.
    // Numbers outside 0 to 3, here -1 and 4, are ignored.
    struct Case {
        int profile;
        int authMode;
        int promptMode;
        const char *expected; /* "login", "74:N" or "" for nothing */
    } cases[] = {
        {0, 3, 1, "login"}, {0, 4, 1, "login"}, {0, 5, 1, "login"}, {0, 7, 1, "login"},
        {0, 6, 1, ""},      {0, 3, 0, "74:0"},  {0, 1, 1, "74:0"},  {0, 2, 0, "74:0"},
        {2, 4, 1, "74:2"},  {2, 6, 1, ""},      {3, 0, 1, "74:3"},  {4, 3, 1, ""},
        {-1, 3, 1, ""},
    };
    for (const Case &c : cases) {
        // All four profiles get the same type, so within a case only the number reported can
        // decide the outcome.
        for (int n = 0; n < 4; n++)
            profile(n, ("Net" + std::to_string(n)).c_str(), c.authMode, 1);
        cfg().misc.wlanCredentialPrompt = c.promptMode;
        // The flag is set before each case so that its clearing by the login can be seen; the
        // other outcomes must leave it.
        SET_setLoginPending(true);
        clearWlanLog();
        SET_onProfileAuthFailure(c.profile);
        Posted p = posted();
        std::string got;
        // Messages are joined into one string, so a second, unexpected message spoils the match
        // instead of passing unseen.
        for (auto &[code, text] : p.messages)
            got += code == 80 ? std::string("login") : std::to_string(code) + ":" + text;
        EXPECT_EQ(got, c.expected) << c.profile << " type " << c.authMode << " prompt " << c.promptMode;
        EXPECT_TRUE(p.requests.empty());
        bool login = std::string(c.expected) == "login";
        // Only the way to the login switches WLAN off; the log is emptied each round, so the line
        // must come from this case.
        EXPECT_EQ(wlanLog().find("global disable 1") != std::string::npos, login) << c.profile << " " << c.authMode;
        EXPECT_EQ(SET_loginPromptShown(), login ? 0 : 1) << "the login clears the prompt flags";
    }
    EXPECT_TRUE(log.contains("Profile Net2 auth fail"));
}

/* ---- the start-up login prompt ---- */

TEST_F(Actions, TheLoginStoresProfileZerosCredentialsHandsTheOthersOverAndNeverLogsThem)
{
    profile(0, "Corp", 4, 1);
    profile(1, "Home", 2, 1);
    cfg().misc.wlanCredentialPrompt = 1;
    ASSERT_EQ(offer("APP_INIT", {{"login", "1"}}), 1);
    Posted p = posted();
    const Request *login = card(p, "login");
    ASSERT_NE(login, nullptr);
    EXPECT_EQ(at(login, "profile"), "Corp");
    // The log is emptied so that the lines checked below come from the submit and not from the
    // start.
    clearWlanLog();
    ASSERT_EQ(offer("SUBMIT_PROMPT_PIN", {{"user", "alice"}, {"pass", "s3cr3t-Word"}}), 1);
    p = posted();
    EXPECT_TRUE(anyEvent(p, "APP_RELEASE"));
    std::string wlan = wlanLog();
    // Profiles 1 to 3 are all handed over, although only profile 1 was set up here besides profile
    // 0.
    for (int n = 1; n <= 3; n++)
        EXPECT_NE(wlan.find("update profile " + std::to_string(n)), std::string::npos) << n;
    EXPECT_NE(wlan.find("global disable 0"), std::string::npos);
    WlanProfile stored;
    memset(&stored, 0, sizeof stored);
    // The profile is read back through the configuration interface, which shows that the
    // credentials were stored and not just held by the application.
    ASSERT_EQ(getWlanProfileNew(&stored, nullptr, 0), 1);
    EXPECT_STREQ(stored.userName, "alice");
    EXPECT_STREQ(stored.password, "s3cr3t-Word");
    // WLAN connects: the user name joins the recent list.
    SET_saveWaitingUserList();
    char users[KYRU_USER_LIST_BYTES] = "";
    EXPECT_GE(getUserList(users, "\x1e"), 1);
    EXPECT_NE(std::string(users).find("alice"), std::string::npos);
    EXPECT_FALSE(logHolds("s3cr3t-Word"));

    // The next login card offers the recent names and puts the cursor on the password.
    offer("APP_EXIT");
    posted();
    ASSERT_EQ(offer("APP_INIT", {{"login", "1"}}), 1);
    p = posted();
    EXPECT_NE(at(card(p, "login"), "userv").find("alice"), std::string::npos);
    // With a name already offered, the second field is the one left to fill in, hence the cursor
    // event.
    EXPECT_TRUE(anyEvent(p, "MENU_POS_2"));
}

TEST_F(Actions, CredentialsAreTakenOnlyFromTheirCardOnDisplay)
{
    profile(0, "Corp", 4, 1);
    cfg().misc.wlanCredentialPrompt = 1;
    // A plain start shows the main menu, so neither credential card is on display when the two
    // submits arrive.
    ASSERT_EQ(offer("APP_INIT"), 1);
    posted();
    offer("SUBMIT_PROMPT_PIN", {{"user", "mallory"}, {"pass", "x"}});
    offer("SUBMIT_PIN", {{"user", "mallory"}, {"pass", "x"}});
    Posted p = posted();
    EXPECT_FALSE(anyEvent(p, "APP_RELEASE"));
    WlanProfile stored;
    memset(&stored, 0, sizeof stored);
    getWlanProfileNew(&stored, nullptr, 0);
    EXPECT_STREQ(stored.userName, "");
}

TEST_F(Actions, ARefusedProfileWriteKeepsTheLoginCardWithAPrompt)
{
    profile(0, "Corp", 4, 1);
    cfg().misc.wlanCredentialPrompt = 1;
    ASSERT_EQ(offer("APP_INIT", {{"login", "1"}}), 1);
    posted();
    // With the configuration manager stopped the write has to fail, which is the only way this
    // test gets a refusal.
    cfgmgr_sim_stop(); // the configuration block and its locks are gone
    offer("SUBMIT_PROMPT_PIN", {{"user", "alice"}, {"pass", "pw"}});
    Posted p = posted();
    EXPECT_FALSE(anyEvent(p, "APP_RELEASE")) << "the card stays for another try";
    EXPECT_TRUE(promptHeld("Changes not saved!"));
    // It is started again here so that the fixture finds it running when it is taken down.
    EXPECT_EQ(cfgmgr_sim_start(), 0);
}

TEST_F(Actions, DismissingWithOnlyProfileZeroEnabledKeepsWlanOffUntilAProfileIsSaved)
{
    profile(0, "Corp", 4, 1);
    // The other three are switched off explicitly, so that profile 0, whose login was just
    // dismissed, is the only one WLAN could use.
    for (int n = 1; n < 4; n++)
        profile(n, "Off", 2, 0);
    cfg().misc.wlanCredentialPrompt = 1;
    ASSERT_EQ(offer("APP_INIT", {{"login", "1"}}), 1);
    posted();
    clearWlanLog();
    offer("DISMISS_PROMPT_PIN");
    EXPECT_TRUE(anyEvent(posted(), "APP_RELEASE"));
    std::string wlan = wlanLog();
    // All four profiles are handed over, profile 0 included, but WLAN is not switched on while
    // nothing else is enabled.
    EXPECT_EQ(countOf(wlan, "update profile "), 4u);
    EXPECT_EQ(wlan.find("global disable 0"), std::string::npos);
    EXPECT_EQ(SET_loginPromptShown(), 1) << "the home screen offers Login again";
    // Saving credentials ends the wait. The log was not emptied since the check above, which found
    // no such line, so the one found now comes from this call.
    SET_credentialsSaved();
    EXPECT_NE(wlanLog().find("global disable 0"), std::string::npos);
    EXPECT_EQ(SET_loginPromptShown(), 0);

    // With another profile enabled WLAN comes back at once.
    profile(2, "Guest", 2, 1);
    ASSERT_EQ(offer("APP_INIT", {{"login", "1"}}), 1);
    posted();
    clearWlanLog();
    offer("DISMISS_PROMPT_PIN");
    EXPECT_NE(wlanLog().find("global disable 0"), std::string::npos);
    EXPECT_EQ(SET_loginPromptShown(), 0);
}

/* ---- the authentication-failure card ---- */

TEST_F(Actions, TheFailureCardLeadsToTheCredentialsOfThatProfile)
{
    profile(2, "Lab", 3, 1);
    // A stored user name lets the next card fill it in and put the cursor on the password.
    kyru_field_put(cfg().wlanProfile[2].userName, sizeof cfg().wlanProfile[2].userName, "bob");
    ASSERT_EQ(offer("APP_INIT", {{"profile", "2"}}), 1);
    Posted p = posted();
    EXPECT_EQ(at(card(p, "authfail"), "title"), "Lab");
    // Reading the flag clears it: the first call says yes, the second no, so one connection
    // releases the card once.
    EXPECT_TRUE(SET_releaseOnConnect()) << "a WLAN connection releases the card";
    EXPECT_FALSE(SET_releaseOnConnect());

    ASSERT_EQ(offer("ENTERPIN", {{"name", "Lab"}}), 1);
    p = posted();
    const Request *pin = card(p, "enterpin");
    EXPECT_EQ(at(pin, "title"), "Lab");
    EXPECT_EQ(at(pin, "userv"), "bob");
    EXPECT_TRUE(anyEvent(p, "MENU_POS_2"));
    ASSERT_EQ(offer("SUBMIT_PIN", {{"user", "bob2"}, {"pass", "hunter2-pw"}}), 1);
    EXPECT_TRUE(anyEvent(posted(), "APP_RELEASE"));
    // The credentials have to land in profile 2, the one the failure was reported for, and replace
    // the old name.
    EXPECT_STREQ(cfg().wlanProfile[2].userName, "bob2");
    EXPECT_STREQ(cfg().wlanProfile[2].password, "hunter2-pw");
    EXPECT_FALSE(logHolds("hunter2-pw"));

    // A blocked profile takes no new credentials.
    cfg().ui.wlanProfileLock[2] = 1;
    // The failure card still opens for a blocked profile; the refusal comes when the credentials
    // are asked for.
    ASSERT_EQ(offer("APP_INIT", {{"profile", "2"}}), 1);
    posted();
    offer("ENTERPIN", {{"name", "Lab"}});
    EXPECT_EQ(card(posted(), "enterpin"), nullptr);
    EXPECT_TRUE(promptHeld("Profile Blocked!"));
}

TEST_F(Actions, NoAndCancelReleaseWithoutWriting)
{
    profile(1, "Lab", 3, 1);
    // Both ways out must release the application and leave the password empty.
    for (const char *event : {"NOPIN", "CANCEL_PIN"}) {
        ASSERT_EQ(offer("APP_INIT", {{"profile", "1"}}), 1);
        posted();
        offer(event);
        EXPECT_TRUE(anyEvent(posted(), "APP_RELEASE")) << event;
        EXPECT_STREQ(cfg().wlanProfile[1].password, "") << event;
    }
}

/* ---- the certificate updates ---- */

TEST_F(Actions, TheLscStringMustBeFourToTenDigits)
{
    ASSERT_EQ(kyru_layout_tools(test_root(), KYRU_TOOL_STUB_PROGRAM), 0);
    cfg().security.zorvAuthMode = 1;
    ASSERT_EQ(offer("APP_INIT"), 1);
    posted();
    // The event is taken but shows no card from the main menu; the same event works once the
    // security screen is up.
    ASSERT_EQ(offer("LSC_UPDATE"), 1);
    EXPECT_EQ(card(posted(), "LSCUPDATE"), nullptr) << "only from the security configuration";
    SET_state.screen = SET_SCREEN_SECURITY;
    ASSERT_EQ(offer("LSC_UPDATE"), 1);
    EXPECT_NE(card(posted(), "LSCUPDATE"), nullptr);
    EXPECT_EQ(SET_state.screen, SET_SCREEN_LSC_UPDATE);
    // The list holds one digit too few, nothing, a minus sign, one digit too many and a letter
    // among digits. None may move the state from 0.
    for (const char *bad : {"123", "", "-1234", "12345678901", "12a45"}) {
        offer("LSC_SUBMIT", {{"authstr", bad}});
        EXPECT_EQ(SET_lscState(), 0) << bad;
    }
    // A submit without the parameter is refused just like an empty one.
    offer("LSC_SUBMIT");
    EXPECT_EQ(SET_lscState(), 0);
    EXPECT_TRUE(promptHeld("Minimum length required"));
    // Four digits are the shortest accepted length. State 1 means the operation is running, and
    // the screen goes back to the security page.
    offer("LSC_SUBMIT", {{"authstr", "4711"}});
    EXPECT_EQ(SET_lscState(), 1);
    EXPECT_STREQ(SET_app.statusLines[1], "LSC operation in progress");
    EXPECT_EQ(SET_state.screen, SET_SCREEN_SECURITY);

    // Another certificate-authority-proxy mode offers no update.
    cfg().security.zorvAuthMode = 2;
    SET_state.screen = SET_SCREEN_SECURITY;
    // The prompts of the earlier refusals are dropped, so the one found below belongs to this
    // mode.
    GUI_resetPromptStack();
    offer("LSC_UPDATE");
    EXPECT_EQ(card(posted(), "LSCUPDATE"), nullptr);
    EXPECT_TRUE(promptHeld("That key is not active here"));
}

TEST_F(Actions, StopAsksTheDaemonOffTheGuiThreadAndCancelsOnlyWhenItAgrees)
{
    // The daemon has to be up and reset before the worker starts, since the worker carries the
    // requests to it.
    ASSERT_EQ(secd_sim_start(), 0);
    secd_sim_reset();
    SEC_startWorker();
    ASSERT_EQ(offer("APP_INIT"), 1);
    // The running state is set by hand, so no real enrolment is needed to have something to stop.
    SET_setLscState(1);
    SET_state.screen = SET_SCREEN_SECURITY;
    posted();
    ASSERT_EQ(offer("LSC_CANCEL"), 1);
    EXPECT_EQ(SET_lscState(), 1) << "nothing changes before the daemon answers";
    // The answer reaches the application through the GUI queue, so the loop has to run that queue
    // while it waits. It ends as soon as the state changes, or after 2000 waits of 5 ms, about ten
    // seconds.
    for (int i = 0; i < 2000 && SET_lscState() == 1; i++) {
        runGuiQueue();
        usleep(5000);
    }
    EXPECT_EQ(SET_lscState(), 2);
    EXPECT_STREQ(SET_app.statusLines[1], "Select security setting");

    SecdSimScript refuse;
    // A status other than 0 stands for a refusal by the daemon.
    refuse.status = 1;
    secd_sim_script(15, refuse);
    // The first cancel left the state at 2, so it is put back to 1 for the second try.
    SET_setLscState(1);
    GUI_resetPromptStack();
    ASSERT_EQ(offer("LSC_CANCEL"), 1);
    // A refusal does not change the state, so this loop has to wait for the prompt instead.
    for (int i = 0; i < 2000 && !promptHeld("Changes not saved!"); i++) {
        runGuiQueue();
        usleep(5000);
    }
    EXPECT_TRUE(promptHeld("Changes not saved!"));
    EXPECT_EQ(SET_lscState(), 1) << "a refused cancel leaves the enrolment running";
}

/* ---- the factory reset ---- */

TEST_F(Actions, TheFactoryResetAsksFirstThenRestoresMarksAndRestartsInThatOrder)
{
    ASSERT_EQ(offer("APP_INIT"), 1);
    posted();
    // No confirmation card has been shown yet, so there is no word that could match and the marker
    // file must not appear.
    offer("FACTRESET");
    EXPECT_FALSE(file_exists(test_path("/tmp/do_facrst"))) << "no confirmation on display";
    ASSERT_EQ(offer("LDK_FACTRESET"), 1);
    Posted p = posted();
    const Request *confirm = card(p, "factreset");
    ASSERT_NE(confirm, nullptr);
    std::string word = at(confirm, "confirm");
    ASSERT_EQ(word.size(), 16u);
    // A wrong word uses up the confirmation. That is why the right word, sent next, is refused too
    // and a new card has to be asked for.
    offer("FACTRESET", {{"confirm", "0000000000000000"}});
    EXPECT_FALSE(file_exists(test_path("/tmp/do_facrst")));
    offer("FACTRESET", {{"confirm", word.c_str()}});
    EXPECT_FALSE(file_exists(test_path("/tmp/do_facrst"))) << "a word is good for one try";

    ASSERT_EQ(offer("LDK_FACTRESET"), 1);
    // Each confirmation card brings its own word, so it is read again from the new card.
    word = at(card(posted(), "factreset"), "confirm");
    cfgmgr_sim_clear_frames();
    // The start value -1 means that no such frame was seen, which keeps that apart from 0, a frame
    // seen before the marker existed. It is static because the observer captures nothing, and
    // atomic as the frame may be handled on another thread.
    static std::atomic<int> markerAtDefaults{-1};
    cfgmgr_sim_observe([](const CfgMgrSimFrame &f) {
        if (f.type == 5)
            markerAtDefaults = file_exists(test_path("/tmp/do_facrst")) ? 1 : 0;
    });
    offer("FACTRESET", {{"confirm", word.c_str()}});
    // The observer is removed as soon as the event returns, so the frame has to have arrived by
    // then or the value stays -1.
    cfgmgr_sim_observe(nullptr);
    EXPECT_EQ(markerAtDefaults.load(), 0) << "the factory configuration first, the marker after it";
    EXPECT_TRUE(file_exists(test_path("/tmp/do_facrst")));
    // Then the restart (the init stand-in records it as it reads its queue).
    std::string init;
    // The restart is recorded by another party in its own time, so the log is polled for up to 400
    // waits of 10 ms. The text is kept on each pass for the check and its failure message.
    for (int i = 0; i < 400 && (init = read_file(test_path("/sim/log/init.log"))).find("event=0x20 ") == std::string::npos; i++)
        usleep(10000);
    EXPECT_NE(init.find("type=254 event=0x20 "), std::string::npos) << init;
}

TEST_F(Actions, TheRebootConfirmationIsTheBasicDecksCard)
{
    ASSERT_EQ(offer("APP_INIT"), 1);
    posted();
    ASSERT_EQ(offer("LDK_REBOOT"), 1);
    Posted p = posted();
    const Request *reboot = card(p, "reboot");
    ASSERT_NE(reboot, nullptr);
    // The request must be addressed to the basic deck, where the card lives; the settings
    // application only asks for it.
    EXPECT_EQ(at(reboot, "href"), "basic") << "not the settings application's own request";
}

} // namespace
