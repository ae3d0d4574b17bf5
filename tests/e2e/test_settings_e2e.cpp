// What the handset does with the settings a user sets through `handset config set`: the keys and
// screens that read them act on them in the running program, and do without them when they are
// absent. Where a behaviour hands over to a phone-service application, the request it posts (its
// target and URL, as the gui logs them) is checked, and the idle screen is checked still to answer.
#include "tests/e2e/handset_fixture.h"

#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct SettingsInUse : HandsetTest {
    void startRegistered()
    {
        ASSERT_EQ(tool({"start", "--register", "1001"}).status, 0);
        ASSERT_TRUE(stateShows("softkeys: Redial, NewCall")) << tool({"state"}).out << guiLog();
    }
    void set(const char *group, const char *field, const std::string &value)
    {
        ToolResult r = tool({"config", "set", group, field, value});
        ASSERT_EQ(r.status, 0) << group << " " << field << " " << value << ": " << r.out;
    }
    void key(const std::vector<std::string> &how)
    {
        std::vector<std::string> args{"key"};
        args.insert(args.end(), how.begin(), how.end());
        ASSERT_EQ(tool(args).status, 0) << how[0];
    }
    size_t count(const std::string &text) const
    {
        std::string log = guiLog();
        size_t n = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
            n++;
        return n;
    }
    /* Waits until the gui's log holds the text n times. */
    bool logShows(const std::string &text, size_t n = 1, int ms = 20000) const
    {
        for (int waited = 0; waited < ms; waited += 50) {
            if (count(text) >= n)
                return true;
            usleep(50000);
        }
        return false;
    }
    /* The gui has taken everything sent before: a key press made now has reached call control. */
    void settle()
    {
        size_t before = count("GUI Event = KEY_");
        key({"7"});
        ASSERT_TRUE(logShows("GUI Event = KEY_", before + 1)) << guiLog();
    }
    /* The phone services opened a page (of a server that is not there): the on-hook key leaves them. */
    void leaveServices()
    {
        ASSERT_TRUE(logShows("event=APP_INIT href=kvxml")) << guiLog();
        key({"ONHOOK"});
        ASSERT_TRUE(logShows("event=APP_EXIT href=kvxml")) << guiLog();
    }
    /* The idle screen is still up and its status bar still follows the WLAN. */
    void idleScreenAnswers(const char *bars)
    {
        EXPECT_TRUE(stateShows("title: HOME PAGE")) << tool({"state"}).out;
        ASSERT_EQ(tool({"event", "signal", bars, "0"}).status, 0);
        EXPECT_TRUE(logShows(std::string("status bar signal icon icon_signal_") + bars + ".png")) << guiLog();
    }
    std::string simLog(const char *name) const { return read_file(dir + "/root/sim/log/" + name); }
};

} // namespace

TEST_F(SettingsInUse, SelectOnTheEmptyIdleScreenOpensTheInformationUrl)
{
    startRegistered();
    // Without an information URL the key says so and asks for nothing.
    key({"SELECT"});
    EXPECT_TRUE(stateShows("prompt: URL not configured!")) << tool({"state"}).out << guiLog();
    EXPECT_EQ(count("target=kvxml"), 0u) << guiLog();

    set("url", "informationUrl", "http://info.example/help");
    key({"SELECT"});
    ASSERT_TRUE(logShows("target=kvxml url=http://info.example/help?locale=")) << guiLog();
    std::string log = guiLog();
    std::string request = log.substr(log.find("target=kvxml url=http://info.example/help?locale="));
    request = request.substr(0, request.find('\n'));
    EXPECT_NE(request.find(";name=HXD"), std::string::npos) << request;
    EXPECT_NE(request.find(";id=4021"), std::string::npos) << request;
    leaveServices();
    idleScreenAnswers("3");
}

TEST_F(SettingsInUse, PushToTalkOpensItsUrlOnceTheKeyIsHeldLongEnough)
{
    startRegistered();
    // Without a push-to-talk URL the key goes to call control as the talk key.
    key({"PTT"});
    ASSERT_TRUE(logShows("GUI Event = PTT_UP")) << guiLog();
    EXPECT_NE(count("GUI Event = PTT_DOWN"), 0u);
    EXPECT_EQ(count("target=kvxml"), 0u) << guiLog();

    // The application button's timer 2 asks for four repeats before the key talks. The device
    // name stands in for its mark, and an '&' of the URL stays inside the URL.
    set("url", "pttUrl", "http://ptt.example/talk?d=#DEVICENAME#&x=1");
    set("sccp", "appButtonTimer", "2");
    settle();
    key({"PTT", "repeat", "2"});
    EXPECT_TRUE(stateShows("prompt: Press and Hold to Activate")) << tool({"state"}).out << guiLog();
    settle();
    EXPECT_EQ(count("target=kvxml"), 0u) << "a short hold does not talk";
    key({"PTT", "repeat", "5"});
    ASSERT_TRUE(logShows("target=kvxml url=http://ptt.example/talk?d=HXD")) << guiLog();
    std::string log = guiLog();
    std::string request = log.substr(log.find("target=kvxml url=http://ptt.example/talk?d=HXD"));
    request = request.substr(0, request.find('\n'));
    EXPECT_NE(request.find("\x1f" "x=1"), std::string::npos) << "the URL keeps its own parameter: " << request;
    EXPECT_EQ(request.find(" x=1"), std::string::npos) << "and it did not become one of the request's";
    EXPECT_EQ(count("PTT_DOWN"), 1u) << "with a URL the key no longer goes to call control";
    leaveServices();
    idleScreenAnswers("2");
}

TEST_F(SettingsInUse, TheSignalIconFollowsTheWlanSignal)
{
    startRegistered();
    ASSERT_TRUE(logShows("status bar signal icon icon_nosignal.png")) << guiLog();
    struct Case {
        const char *bars, *state, *icon;
    } cases[] = {{"3", "0", "icon_signal_3.png"}, {"1", "1", "icon_signal_1_yellow.png"},
                 {"4", "2", "icon_signal_4_grey.png"}, {"0", "0", "icon_signal_0.png"}};
    for (const Case &c : cases) {
        ASSERT_EQ(tool({"event", "signal", c.bars, c.state}).status, 0);
        EXPECT_TRUE(logShows(std::string("status bar signal icon ") + c.icon)) << c.icon << "\n" << guiLog();
    }
}

TEST_F(SettingsInUse, TheCustomBackgroundShowsWhenChosenPermittedAndPresent)
{
    startRegistered();
    ASSERT_TRUE(logShows("status bar background homepage.png")) << guiLog();
    set("sccp", "customisation", "1");
    set("globalmode", "customBackground", "1");
    set("globalmode", "backgroundMode", "0");
    // Chosen and permitted, but its pictures are not on the handset: the usual background stays.
    ASSERT_EQ(tool({"event", "signal", "2", "0"}).status, 0);
    ASSERT_TRUE(logShows("status bar signal icon icon_signal_2.png")) << guiLog();
    EXPECT_EQ(count("status bar background customback.png"), 0u) << guiLog();

    std::string graphics = dir + "/root/usr/share/graphics/";
    std::string picture = read_file(graphics + "homepage.png");
    ASSERT_FALSE(picture.empty());
    for (const char *name : {"customback.png", "custombackicon.png"})
        write_file(graphics + name, picture);
    ASSERT_EQ(tool({"event", "signal", "3", "0"}).status, 0);
    EXPECT_TRUE(logShows("status bar background customback.png")) << guiLog();

    // Customisation withdrawn: the handset's own background comes back.
    set("sccp", "customisation", "0");
    ASSERT_EQ(tool({"event", "signal", "1", "0"}).status, 0);
    EXPECT_TRUE(logShows("status bar background homepage.png", 2)) << guiLog();
}

TEST_F(SettingsInUse, TheDirectoriesMenuIsBuiltFromTheServiceEntries)
{
    startRegistered();
    set("services", "service.0.url", "Application:Varnu/MissedCalls");
    set("services", "service.1.url", "http://dir.example/book?a=1");
    set("services", "service.1.displayName", "Town Book");
    ASSERT_EQ(tool({"post", "52", "event=APP_REQUEST&amp;target=skclog&amp;src=basic"}).status, 0);
    ASSERT_TRUE(stateShows("body: Missed Calls\tTown Book\tPhone Book\tSpeed Dials")) << tool({"state"}).out << guiLog();
    EXPECT_TRUE(stateShows("title: DIRECTORY")) << tool({"state"}).out;

    // Without service entries the menu is the deck's own card, with the directories URL's entry.
    auto reopen = [&] {
        // Exit (the second entry of the soft-key menu) back to the idle screen, which asks again.
        key({"SOFT2"});
        key({"DOWN"});
        key({"SELECT"});
        ASSERT_TRUE(stateShows("home: 1")) << tool({"state"}).out;
        ASSERT_EQ(tool({"post", "52", "event=APP_REQUEST&amp;target=skclog&amp;src=basic"}).status, 0);
    };
    set("services", "numServices", "0");
    reopen();
    EXPECT_TRUE(stateShows("body: Missed Calls\tReceived Calls\tPlaced Calls\tPhone Book\tSpeed Dials\tDirectory Services"))
        << tool({"state"}).out << guiLog();

    // The built menu's second entry hands its URL to the phone services.
    set("services", "numServices", "2");
    reopen();
    ASSERT_TRUE(stateShows("body: Missed Calls\tTown Book\tPhone Book\tSpeed Dials")) << tool({"state"}).out;
    key({"DOWN"});
    key({"SELECT"});
    EXPECT_TRUE(logShows("target=kvxml url=http://dir.example/book?a=1")) << guiLog();
}

TEST_F(SettingsInUse, AnyKeyAnswersARingingCallWhenTheOptionIsOn)
{
    startRegistered();
    // Option off: a digit while ringing does not answer.
    ASSERT_EQ(tool({"call", "incoming", "5551234", "Ada"}).status, 0);
    ASSERT_TRUE(stateShows("softkeys: Answer, EndCall")) << tool({"state"}).out;
    key({"5"});
    settle();
    EXPECT_EQ(count("GUI Event = ANYKEY"), 0u);
    EXPECT_TRUE(stateShows("softkeys: Answer, EndCall")) << tool({"state"}).out;
    ASSERT_EQ(tool({"call", "hangup"}).status, 0);
    ASSERT_TRUE(stateShows("softkeys: Redial, NewCall")) << tool({"state"}).out;

    set("globalmode", "anyKeyAnswer", "1");
    ASSERT_EQ(tool({"call", "incoming", "5559876", "Bob"}).status, 0);
    ASSERT_TRUE(stateShows("softkeys: Answer, EndCall")) << tool({"state"}).out;
    key({"5"});
    EXPECT_TRUE(logShows("GUI Event = ANYKEY")) << guiLog();
    EXPECT_TRUE(stateShows("softkeys: Hold, EndCall")) << tool({"state"}).out;
}

TEST_F(SettingsInUse, OutOfRangeSoundsItsToneOnlyWithTheAlertOn)
{
    startRegistered();
    auto tones = [&] {
        std::string log = simLog("audio.log");
        size_t n = 0;
        for (size_t at = log.find("code 91 "); at != std::string::npos; at = log.find("code 91 ", at + 1))
            n++;
        return n;
    };
    // Alert off: out of range for longer than the count-down, and no tone.
    size_t before = tones();
    ASSERT_EQ(tool({"event", "wlan-state", "2"}).status, 0);
    ASSERT_TRUE(logShows("WLAN state: 2")) << guiLog();
    sleep(6); // longer than the alert's four-second count-down
    settle();
    EXPECT_EQ(count("OOR Alert="), 0u) << guiLog();
    EXPECT_EQ(tones(), before);

    set("sccp", "outOfRangeAlert", "1");
    EXPECT_TRUE(logShows("OOR Alert=1, TimeOut=-1", 1, 30000)) << guiLog();
    for (int i = 0; i < 200 && tones() == before; i++)
        usleep(50000);
    EXPECT_EQ(tones(), before + 1) << simLog("audio.log");
}

TEST_F(SettingsInUse, TheVoiceMailRequestBecomesTheMessagesService)
{
    startRegistered();
    // Without a messages URL the request stays the voice-mail request of call control.
    ASSERT_EQ(tool({"post", "52", "event=CALLVM"}).status, 0);
    ASSERT_TRUE(logShows("request event=CALLVM")) << guiLog();
    EXPECT_EQ(count("target=kvxml"), 0u) << guiLog();

    set("url", "messagesUrl", "http://vm.example/box?u=1");
    ASSERT_EQ(tool({"post", "52", "event=CALLVM"}).status, 0);
    ASSERT_TRUE(logShows("target=kvxml url=http://vm.example/box?u=1;name=HXD")) << guiLog();
    EXPECT_NE(count("GUI Event = TIMEOUT"), 0u) << "call control hears that the screen changes";
    leaveServices();
    idleScreenAnswers("4");
}
