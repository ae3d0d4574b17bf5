// Phone services browsed as a user browses them: `handset start --services` starts a web server of
// our own pages on loopback, the services URL points at it, and keys open the pages. Each page is
// checked on the screen (`handset state`) and in the web server's log of requests.
#include "tests/e2e/handset_fixture.h"

#include <csignal>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct Services : HandsetTest {
    std::string accessLog() const { return read_file(dir + "/web/access.log"); }
    size_t served(const std::string &request) const
    {
        std::string log = accessLog();
        size_t n = 0;
        for (size_t at = log.find(request); at != std::string::npos; at = log.find(request, at + 1))
            n++;
        return n;
    }
    /* Waits until the server has answered request n times. */
    bool serverSaw(const std::string &request, size_t n = 1, int ms = 20000) const
    {
        for (int waited = 0; waited < ms; waited += 50) {
            if (served(request) >= n)
                return true;
            usleep(50000);
        }
        return false;
    }
    std::string simLog(const char *name) const { return read_file(dir + "/root/sim/log/" + name); }
    void key(const char *name) { ASSERT_EQ(tool({"key", name}).status, 0) << name; }
    std::string state() { return tool({"state"}).out; }
    void startWithServices()
    {
        ToolResult r = tool({"start", "--register", "1001", "--services"});
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_NE(r.out.find("services at http://127.0.0.1:"), std::string::npos) << r.out;
        ASSERT_TRUE(stateShows("softkeys: Redial, NewCall")) << state() << guiLog();
        std::string url = read_file(dir + "/web/url");
        url = url.substr(0, url.find('\n'));
        ASSERT_EQ(tool({"config", "set", "url", "servicesUrl", url}).status, 0);
    }
    /* The left arrow of the idle screen opens the services (call control answers it so). */
    void openServices()
    {
        key("LEFT");
        ASSERT_TRUE(stateShows("title: Test Services")) << state() << guiLog();
        ASSERT_TRUE(serverSaw("GET /index.xml?name=")) << accessLog();
    }
    /* Item n of the services page (two configured service entries come first). */
    void pick(const char *digit, const std::string &title, const std::string &request)
    {
        size_t before = served(request);
        key(digit);
        ASSERT_TRUE(serverSaw(request, before + 1)) << accessLog();
        ASSERT_TRUE(stateShows("title: " + title)) << state() << guiLog();
    }
    void back(const std::string &title)
    {
        key("SOFT2");
        ASSERT_TRUE(stateShows("title: " + title)) << state() << guiLog();
    }
};

} // namespace

TEST_F(Services, EachObjectShowsItsScreenAndBackWalksTheHistory)
{
    startWithServices();
    openServices();
    EXPECT_TRUE(stateShows("softkeys: Select, Back")) << state();
    pick("3", "Weather", "GET /text.xml ");
    EXPECT_TRUE(stateShows("softkeys: Update, Back")) << state();
    // Back fetches the page before again.
    size_t menus = served("GET /index.xml?name=");
    back("Test Services");
    EXPECT_TRUE(serverSaw("GET /index.xml?name=", menus + 1)) << accessLog();
    pick("7", "Ticker", "GET /refresh.xml ");
    back("Test Services");
    // Back on the first page: the Services menu of the configured entries, then the idle screen.
    key("SOFT2");
    ASSERT_TRUE(stateShows("title: Services")) << state() << guiLog();
    key("SOFT2");
    EXPECT_TRUE(stateShows("application: home")) << state() << guiLog();
}

TEST_F(Services, AnInputPageSubmitsWhatWasTypedAndBackReturnsToIt)
{
    startWithServices();
    openServices();
    pick("4", "Search", "GET /input.xml ");
    EXPECT_TRUE(stateShows("softkeys: EditBack, Submit, Cancel")) << state();
    key("4");
    key("2");
    key("SOFT2"); // the soft-key menu: 1 Submit, 2 Cancel
    ASSERT_TRUE(stateShows("softkey menu: open [1 Submit]")) << state();
    key("1");
    ASSERT_TRUE(serverSaw("GET /search.xml?q=42 ")) << accessLog();
    ASSERT_TRUE(stateShows("title: Results")) << state();
    size_t inputs = served("GET /input.xml ");
    back("Search");
    EXPECT_TRUE(serverSaw("GET /input.xml ", inputs + 1)) << accessLog();
}

TEST_F(Services, ADirectoryEntryDialsItsNumberReduced)
{
    startWithServices();
    openServices();
    pick("5", "Staff", "GET /directory.xml ");
    EXPECT_TRUE(stateShows("softkeys: Dial, EditDial, Exit")) << state();
    key("SOFT1");
    // "+1 (22) 33-44" reaches call control as +1223344, and the call's screen takes over.
    EXPECT_TRUE(stateShows("title: Connected")) << state() << guiLog();
    EXPECT_NE(simLog("callctl.log").find(" +1223344"), std::string::npos) << simLog("callctl.log");
}

TEST_F(Services, ARedirectIsFollowedAndItsEntryReplaced)
{
    startWithServices();
    openServices();
    size_t texts = served("GET /text.xml ");
    key("6");
    ASSERT_TRUE(serverSaw("GET /moved HTTP/1.0\" 302")) << accessLog();
    ASSERT_TRUE(serverSaw("GET /text.xml ", texts + 1)) << accessLog();
    ASSERT_TRUE(stateShows("title: Weather")) << state() << guiLog();
    // The redirect's own entry is gone: one Back is the services page again, without /moved.
    back("Test Services");
    EXPECT_EQ(served("GET /moved"), 1u) << accessLog();
}

TEST_F(Services, UpdateFetchesTheRefreshRequestNow)
{
    startWithServices();
    openServices();
    pick("7", "Ticker", "GET /refresh.xml ");
    key("SOFT1");
    EXPECT_TRUE(serverSaw("GET /refresh.xml ", 2)) << accessLog() << guiLog();
    EXPECT_TRUE(stateShows("title: Ticker")) << state();
}

TEST_F(Services, RepliesThatAreNoObjectGiveTheirScreens)
{
    startWithServices();
    openServices();
    struct Case {
        int item; /* on the services page, two configured entries first */
        const char *request;
        const char *screen;
    } cases[] = {
        {9, "GET /plain.txt ", "softkeys: Update, Back"}, // plain text is shown as a text page
        {10, "GET /card.xml ", "title: Warning"},         // a card is no service object
        {11, "GET /badamp.xml ", "title: Warning"},       // a bad '&'
        {12, "GET /missing.xml ", "title: Warning"},      // the server has no such page
    };
    for (const Case &c : cases) {
        size_t before = served(c.request);
        for (int down = 1; down < c.item; down++)
            key("DOWN");
        key("SOFT1");
        ASSERT_TRUE(serverSaw(c.request, before + 1)) << c.request << "\n" << accessLog() << state();
        EXPECT_TRUE(stateShows(c.screen)) << c.request << "\n" << state() << guiLog();
        back("Test Services");
    }
}

TEST_F(Services, TheHandsetToolStopsItsWebServer)
{
    startWithServices();
    std::string pid = read_file(dir + "/web/server.pid");
    ASSERT_FALSE(pid.empty());
    EXPECT_EQ(tool({"stop"}).status, 0);
    EXPECT_FALSE(file_exists(dir + "/web/server.pid"));
    EXPECT_NE(kill(pid_t(std::stol(pid)), 0), 0) << "the server ended with the handset";
}
