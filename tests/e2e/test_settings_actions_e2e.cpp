// The WLAN login prompt as a user meets it: an authentication failure the WLAN stand-in reports
// brings the login card (profile 0 asking for credentials) or the failure card (any other profile),
// the credentials typed on the keypad reach the profile and no log, and No, Cancel and a certificate
// profile leave the configuration alone. Runs in both models.
#include "tests/e2e/handset_fixture.h"

#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kArrowPatienceMs = 20000;

struct LoginPrompt : HandsetTest {
    void startRegistered()
    {
        ASSERT_EQ(tool({"start", "--register", "1001"}).status, 0);
        ASSERT_TRUE(stateShows("softkeys: Redial, NewCall")) << tool({"state"}).out << guiLog();
    }
    void key(const char *name) { ASSERT_EQ(tool({"key", name}).status, 0) << name; }
    /* An arrow on the login card moves between the fields through a request the gui posts behind
     * the keys already waiting, as a person who looks at the screen before typing on would wait
     * for: the next letter goes into the field the arrow leads to. */
    void arrow(const char *name)
    {
        std::string handled = std::string("request event=KEY_") + name + " href=settings";
        size_t before = count(handled);
        key(name);
        for (int waited = 0; waited < kArrowPatienceMs && count(handled) == before; waited += 20)
            usleep(20000);
        ASSERT_GT(count(handled), before) << name << "\n" << guiLog();
    }
    /* Distinct keys one after the other: each press commits the letter before it. */
    void type(const std::vector<const char *> &keys)
    {
        for (const char *k : keys)
            key(k);
    }
    void set(const std::string &group, const std::string &field, const std::string &value)
    {
        ToolResult r = tool({"config", "set", group, field, value});
        ASSERT_EQ(r.status, 0) << group << " " << field << " " << r.err;
    }
    std::string get(const std::string &group, const std::string &field)
    {
        ToolResult r = tool({"config", "get", group, field});
        return r.status == 0 ? r.out : "<failed: " + r.err + ">";
    }
    void authFailure(int profile)
    {
        ASSERT_EQ(tool({"event", "authfail", "5", std::to_string(profile), "1"}).status, 0);
    }
    size_t count(const std::string &text) const
    {
        std::string log = guiLog();
        size_t n = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
            n++;
        return n;
    }
    std::string rootFile(const char *path) const { return read_file(dir + "/root" + path); }
    bool logsHold(const std::string &secret) const
    {
        return guiLog().find(secret) != std::string::npos ||
               rootFile("/var/log/messages").find(secret) != std::string::npos;
    }
};

TEST_F(LoginPrompt, TheLoginProfilesFailureAsksForCredentialsThatReachTheProfileAndNoLog)
{
    startRegistered();
    set("misc", "wlanCredentialPrompt", "1");
    set("wlanprofile0", "authMode", "4");
    authFailure(0);
    ASSERT_TRUE(stateShows("softkeys: Submit")) << tool({"state"}).out << guiLog();
    EXPECT_TRUE(stateShows("application: settings\n"));
    EXPECT_TRUE(stateShows("title: Profile 1")) << tool({"state"}).out;
    EXPECT_NE(rootFile("/sim/log/wlan.log").find("global disable 1"), std::string::npos) << "WLAN waits for them";

    type({"2", "3", "4"}); // "adg"
    arrow("DOWN");
    type({"5", "6", "7", "8"}); // "jmpt"
    arrow("UP");                // leaves the field: its last letter is taken
    key("SOFT1");               // Submit
    ASSERT_TRUE(stateShows("title: HOME PAGE")) << tool({"state"}).out << guiLog();
    EXPECT_EQ(get("wlanprofile0", "userName"), "adg\n");
    EXPECT_EQ(get("wlanprofile0", "password"), "jmpt\n");
    EXPECT_NE(rootFile("/sim/log/wlan.log").find("global disable 0"), std::string::npos) << "WLAN comes back";
    EXPECT_FALSE(logsHold("jmpt"));
}

TEST_F(LoginPrompt, AnotherProfilesFailureShowsTheFailureCardWhoseYesTakesNewCredentials)
{
    startRegistered();
    set("wlanprofile1", "authMode", "3");
    authFailure(1);
    ASSERT_TRUE(stateShows("title: WLAN Failure")) << tool({"state"}).out << guiLog();
    EXPECT_TRUE(stateShows("softkeys: Yes, No"));
    key("SOFT2"); // No
    ASSERT_TRUE(stateShows("title: HOME PAGE")) << tool({"state"}).out;

    authFailure(1);
    ASSERT_TRUE(stateShows("title: WLAN Failure")) << tool({"state"}).out << guiLog();
    key("SOFT1"); // Yes
    ASSERT_TRUE(stateShows("softkeys: Save")) << tool({"state"}).out << guiLog();
    EXPECT_TRUE(stateShows("title: Profile 2"));
    arrow("UP"); // the cursor starts on the password
    type({"9", "8"}); // "wt"
    arrow("DOWN");
    type({"4", "5", "6"}); // "gjm"
    arrow("UP");
    key("SOFT1"); // Save
    ASSERT_TRUE(stateShows("title: HOME PAGE")) << tool({"state"}).out << guiLog();
    EXPECT_EQ(get("wlanprofile1", "userName"), "wt\n");
    EXPECT_EQ(get("wlanprofile1", "password"), "gjm\n");
    EXPECT_FALSE(logsHold("gjm"));
}

TEST_F(LoginPrompt, CancelWritesNothingAndACertificateProfileAsksForNothing)
{
    startRegistered();
    set("wlanprofile2", "authMode", "5");
    authFailure(2);
    ASSERT_TRUE(stateShows("title: WLAN Failure")) << tool({"state"}).out << guiLog();
    key("SOFT1");
    ASSERT_TRUE(stateShows("softkeys: Save")) << tool({"state"}).out;
    type({"7", "8"});
    key("ONHOOK"); // leaves as Cancel does
    ASSERT_TRUE(stateShows("title: HOME PAGE")) << tool({"state"}).out;
    EXPECT_EQ(get("wlanprofile2", "password"), "\n");

    set("wlanprofile3", "authMode", "6");
    size_t before = count("Excessive Authentication Failed");
    authFailure(3);
    // The failure is reported and logged, and nothing is put up for it.
    for (int i = 0; i < 500 && count("Excessive Authentication Failed") == before; i++)
        usleep(20000);
    EXPECT_GT(count("Excessive Authentication Failed"), before) << guiLog();
    key("DOWN"); // the home screen still answers: the down arrow opens the settings menu
    ASSERT_TRUE(stateShows("title: SETTINGS")) << tool({"state"}).out << guiLog();
    EXPECT_EQ(tool({"state"}).out.find("WLAN Failure"), std::string::npos);
}

} // namespace
