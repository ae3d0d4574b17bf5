// Phone services browsed as a user browses them: `handset start --services` starts a web server of
// our own pages on loopback, the services URL points at it, and keys open the pages. Each page is
// checked on the screen (`handset state`) and in the web server's log of requests.
#include "tests/e2e/handset_fixture.h"
#include "tests/e2e/shot_pixels.h"

#include "kyru/fifo.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <png.h>
#include <sys/wait.h>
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
    int port() const
    {
        std::string url = read_file(dir + "/web/url");
        size_t colon = url.rfind(':');
        return colon == std::string::npos ? 0 : atoi(url.c_str() + colon + 1);
    }
    /* What the idle screen does with a request for an application named by a URL: the deck there. */
    void openDeck(const std::string &page)
    {
        std::string target = "http://127.0.0.1:" + std::to_string(port()) + "/" + page;
        ASSERT_EQ(tool({"post", "52", "event=APP_REQUEST&amp;target=" + target}).status, 0);
    }
    /* A shot's pixels, RGB, a row after the other. */
    std::vector<png_byte> shot(const std::string &name)
    {
        std::string path = test_path(("/" + name).c_str());
        if (tool({"shot", path}).status != 0)
            return {};
        return readShotPixels(path);
    }
};

constexpr size_t kScreenWidth = 176, kScreenHeight = 220, kRowBytes = kScreenWidth * 3;

/* Dark pixels of a shot within a box. */
int darkIn(const std::vector<png_byte> &pixels, size_t left, size_t top, size_t width, size_t height)
{
    int dark = 0;
    for (size_t y = top; y < top + height && y < kScreenHeight; y++)
        for (size_t x = left; x < left + width && x < kScreenWidth; x++) {
            const png_byte *p = &pixels[y * kRowBytes + x * 3];
            dark += p[0] + p[1] + p[2] < 3 * 80;
        }
    return dark;
}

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
    EXPECT_TRUE(stateShows("application: basic (home)\n")) << state() << guiLog();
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
    bool dialled = false;
    for (int waited = 0; waited < 20000 && !dialled; waited += 50) {
        dialled = simLog("callctl.log").find(" +1223344") != std::string::npos;
        usleep(50000);
    }
    EXPECT_TRUE(dialled) << simLog("callctl.log") << guiLog();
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

TEST_F(Services, APictureByUrlAppearsOnItsCardWhenItsBytesArrive)
{
    startWithServices();
    openDeck("picture-card.xml");
    ASSERT_TRUE(stateShows("title: Pictured")) << state() << guiLog();
    ASSERT_TRUE(serverSaw("GET /picture.bmp ")) << accessLog();
    // The card was laid out before the picture's size was known, and is not shown again: the
    // picture (40 x 20, mostly dark, dithered) stands on the body's first line, left, with the
    // text after it on the same line. Its light band (the top rows' columns 10 to 19 of the
    // picture) stays light.
    constexpr size_t kLeft = 2, kTop = 43, kWidth = 40, kHeight = 20;
    constexpr int kArea = int(kWidth * kHeight);
    std::vector<png_byte> pixels;
    bool drawn = false;
    for (int waited = 0; waited < 20000 && !drawn; waited += 200) {
        pixels = shot("picture.png");
        drawn = pixels.size() == kRowBytes * kScreenHeight && darkIn(pixels, kLeft, kTop, kWidth, kHeight) > kArea / 4;
        if (!drawn)
            usleep(200000);
    }
    ASSERT_TRUE(drawn) << "the picture is not on the card: " << darkIn(pixels, kLeft, kTop, kWidth, kHeight)
                       << " dark pixels of " << kArea << "\n"
                       << guiLog();
    EXPECT_LT(darkIn(pixels, kLeft + 10, kTop, 10, 5), 10) << "the picture's light band";
    EXPECT_GT(darkIn(pixels, kLeft, kTop, 10, 5), 15) << "the picture's dark corner";
    EXPECT_EQ(darkIn(pixels, kLeft, kTop + kHeight + 1, kWidth, 10), 0) << "nothing below the picture's line";
    EXPECT_EQ(served("GET /picture-card.xml"), 1u) << "the card was not fetched again\n" << accessLog();
}

TEST_F(Services, AnObjectFetchedAsADeckIsShownAndLeavingItReturnsToTheIdleScreen)
{
    startWithServices();
    openDeck("deck-object.xml");
    ASSERT_TRUE(stateShows("title: Fetched as a deck")) << state() << guiLog();
    EXPECT_TRUE(stateShows("application: kvxml\n")) << state();
    // Back walks the services out: their menu of configured entries, then the screen before the
    // deck, which fetches nothing more.
    back("Services");
    key("SOFT2");
    ASSERT_TRUE(stateShows("application: basic (home)\n")) << state() << guiLog();
    ASSERT_TRUE(stateShows("softkeys: Redial, NewCall")) << state();
    size_t fetched = served("GET /deck-object.xml");
    EXPECT_LE(fetched, 2u) << "the deck, then the services' page\n" << accessLog();
    // The screen stays usable: call control's cards come through and the keys answer.
    ASSERT_EQ(tool({"call", "incoming", "5551234", "Ada Lovelace"}).status, 0);
    EXPECT_TRUE(stateShows("softkeys: Answer, EndCall")) << state() << guiLog();
    key("SOFT1");
    EXPECT_TRUE(stateShows("softkeys: Hold, EndCall")) << state() << guiLog();
    EXPECT_EQ(served("GET /deck-object.xml"), fetched) << accessLog();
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

namespace {

/* Pushed requests through `handset push` (the stand-in of the handset's web server) and the
 * authentication server's stand-in, which accepts the pair pusher/secret. */
struct Pushes : HandsetTest {
    pid_t authd = 0;
    std::string authLogPath = test_path("/authd.log");
    const std::string object = "<VarnuIPPhoneText><Title>Pushed</Title><Text>Hello</Text></VarnuIPPhoneText>";

    void startAuthServer(const std::vector<std::string> &options = {})
    {
        std::string portFile = test_path("/authd.port");
        unlink(portFile.c_str());
        authd = fork();
        if (authd == 0) {
            std::vector<std::string> args{"python3", KYRU_AUTHD, "--port-file", portFile, "--log", authLogPath};
            args.insert(args.end(), options.begin(), options.end());
            std::vector<char *> argv;
            for (std::string &a : args)
                argv.push_back(&a[0]);
            argv.push_back(nullptr);
            execvp("python3", argv.data());
            _exit(127);
        }
        for (int waited = 0; waited < 20000 && !file_exists(portFile); waited += 50)
            usleep(50000);
        std::string port = read_file(portFile);
        ASSERT_FALSE(port.empty()) << "the authentication server did not start";
        port = port.substr(0, port.find('\n'));
        ASSERT_EQ(tool({"config", "set", "url", "authenticationUrl", "http://127.0.0.1:" + port + "/auth"}).status, 0);
    }
    void startHandset()
    {
        ASSERT_EQ(tool({"start", "--register", "1001"}).status, 0);
        ASSERT_TRUE(stateShows("softkeys: Redial, NewCall")) << tool({"state"}).out << guiLog();
    }
    ToolResult push(const std::vector<std::string> &args)
    {
        std::vector<std::string> all{"push"};
        all.insert(all.end(), args.begin(), args.end());
        return tool(all);
    }
    size_t authRequests() const
    {
        std::string log = read_file(authLogPath);
        size_t n = 0;
        for (size_t at = log.find("POST "); at != std::string::npos; at = log.find("POST ", at + 1))
            n++;
        return n;
    }
    void TearDown() override
    {
        if (authd > 0) {
            kill(authd, SIGTERM);
            waitpid(authd, nullptr, 0);
        }
        HandsetTest::TearDown();
    }
};

const std::string kRefused = "code 5\n020\r\n<VarnuIPPhoneError Number=\"4\" />\n";

} // namespace

TEST_F(Pushes, AnAuthorizedObjectIsShownAndThePairRemembered)
{
    startHandset();
    startAuthServer();
    ToolResult r = push({"--user", "pusher", "--password", "secret", object});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find("code 0\n<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n<VarnuIPPhoneResponse>"), 0u) << r.out;
    EXPECT_TRUE(stateShows("title: Pushed")) << tool({"state"}).out << guiLog();
    EXPECT_EQ(authRequests(), 1u);
    // The pair is remembered: no second question to the server.
    r = push({"--user", "pusher", "--password", "secret", object});
    EXPECT_EQ(r.out.find("code 0\n"), 0u) << r.out;
    EXPECT_EQ(authRequests(), 1u);
    // Nothing of the credentials reaches the log.
    EXPECT_EQ(guiLog().find("secret"), std::string::npos);
}

TEST_F(Pushes, MessageSeventySixMakesTheNextPushAuthenticateAgain)
{
    startHandset();
    startAuthServer();
    ASSERT_EQ(push({"--user", "pusher", "--password", "secret", object}).out.find("code 0\n"), 0u);
    ASSERT_EQ(push({"--user", "pusher", "--password", "secret", object}).out.find("code 0\n"), 0u);
    ASSERT_EQ(authRequests(), 1u) << "the pair was remembered";
    // Message 76 on the push service's queue, as the handset's own processes send it.
    std::string queue = dir + "/root/var/tmp/POSTMSG";
    int fd = open(queue.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0) << queue;
    ASSERT_EQ(fifoSend(fd, 76, 0, nullptr, 0), 0);
    close(fd);
    bool cleared = false;
    for (int waited = 0; waited < 20000 && !cleared; waited += 50) {
        cleared = guiLog().find("Auth cache cleared") != std::string::npos;
        usleep(50000);
    }
    ASSERT_TRUE(cleared) << guiLog();
    EXPECT_EQ(push({"--user", "pusher", "--password", "secret", object}).out.find("code 0\n"), 0u);
    EXPECT_EQ(authRequests(), 2u) << "the server is asked again";
}

namespace {

/* A command's standard output. */
std::string output(const std::string &command)
{
    std::string out;
    if (FILE *p = popen(command.c_str(), "r")) {
        char buf[4096];
        for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;)
            out.append(buf, n);
        pclose(p);
    }
    return out;
}

} // namespace

TEST_F(Pushes, CurlFromOutsideTheSandboxReachesTheHandsetsWebServer)
{
    startHandset();
    startAuthServer();
    std::string portFile = test_path("/push-server.port");
    pid_t server = fork();
    if (server == 0) {
        setenv("HANDSET_DIR", dir.c_str(), 1);
        unsetenv("KYRU_ROOT");
        execl(KYRU_HANDSET_PROGRAM, "handset", "push-server", "--port-file", portFile.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    for (int waited = 0; waited < 20000 && !file_exists(portFile); waited += 50)
        usleep(50000);
    std::string port = read_file(portFile);
    ASSERT_FALSE(port.empty()) << "the handset's web server did not start";
    // Until a request comes it sleeps: no look every so often for a stop (over this rest a look
    // five times a second would be fifteen).
    long sleeps = test_sleeps_of(server);
    usleep(3000 * 1000);
    EXPECT_LE(test_sleeps_of(server) - sleeps, 2) << "the web server wakes to look";
    std::string url = "http://127.0.0.1:" + port.substr(0, port.find('\n')) + "/CGI/Execute";
    const std::string curl = "curl -s -i --max-time 30 ";
    std::string form = " --data-urlencode 'XML=<VarnuIPPhoneText><Title>From curl</Title><Text>Hi &amp; bye</Text>"
                       "</VarnuIPPhoneText>' ";
    std::string accepted = output(curl + "-u pusher:secret" + form + url);
    EXPECT_EQ(accepted.rfind("HTTP/1.0 200 OK\r\n", 0), 0u) << accepted;
    EXPECT_NE(accepted.find("<VarnuIPPhoneResponse>"), std::string::npos) << accepted;
    EXPECT_TRUE(stateShows("title: From curl")) << tool({"state"}).out << guiLog();
    // Wrong credentials: the relay's refusal, as a chunked body (curl takes the chunk apart).
    std::string refused = output(curl + "-u pusher:wrong --data-urlencode 'XML=<VarnuIPPhoneText><Title>Nope</Title>"
                                        "</VarnuIPPhoneText>' " + url);
    EXPECT_EQ(refused.rfind("HTTP/1.1 401 Unauthorized\r\n", 0), 0u) << refused;
    EXPECT_NE(refused.find("\r\n\r\n<VarnuIPPhoneError Number=\"4\" />"), std::string::npos) << refused;
    EXPECT_EQ(tool({"state"}).out.find("Nope"), std::string::npos) << "the refused object is not shown";
    // A screenshot comes as a BMP of the screen.
    std::string shot = test_path("/curl-shot.bmp");
    output("curl -s --max-time 30 -u pusher:secret --data Screenshot -o " + shot + " " + url);
    std::string bmp = read_file(shot);
    EXPECT_EQ(bmp.size(), 116214u);
    EXPECT_EQ(bmp.substr(0, 2), "BM");
    kill(server, SIGTERM);
    int status = -1;
    waitpid(server, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "stopped by its signal, status " << status;
}

TEST_F(Pushes, WithoutValidCredentialsAPushIsRefusedAndChangesNothing)
{
    startHandset();
    startAuthServer();
    EXPECT_EQ(push({"--user", "pusher", "--password", "wrong", object}).out, kRefused);
    EXPECT_EQ(authRequests(), 1u) << "the server was asked and said no";
    // A blank pair is refused without asking, also on a fresh cache.
    EXPECT_EQ(push({object}).out, kRefused);
    EXPECT_EQ(authRequests(), 1u);
    // The relay passes no text with a screenshot's answer: the refusal is its code alone.
    EXPECT_EQ(push({"--user", "pusher", "--password", "wrong", "--screenshot"}).out, "code 5\n\n");
    EXPECT_TRUE(stateShows("title: HOME PAGE")) << tool({"state"}).out;
    EXPECT_FALSE(file_exists(dir + "/root/var/tmp/screen.bmp"));
}

TEST_F(Pushes, WithoutAnAuthenticationUrlEveryPushIsRefused)
{
    startHandset();
    EXPECT_EQ(push({"--user", "pusher", "--password", "secret", object}).out, kRefused);
    EXPECT_TRUE(stateShows("title: HOME PAGE")) << tool({"state"}).out;
}

TEST_F(Pushes, ARedirectLoopOfTheServerEndsInARefusal)
{
    startHandset();
    startAuthServer({"--mode", "loop"});
    EXPECT_EQ(push({"--user", "pusher", "--password", "secret", object}).out, kRefused);
    EXPECT_GE(authRequests(), 2u) << "the redirect was followed";
    EXPECT_LE(authRequests(), 4u) << "but only a few times";
}

TEST_F(Pushes, ALateAnswerNeitherHoldsTheRelayNorAuthorizesTheNextPush)
{
    startHandset();
    startAuthServer({"--delay", "11"});
    // The gui gives up before the relay does: the answer is the refusal, not the relay's silence.
    EXPECT_EQ(push({"--user", "pusher", "--password", "secret", object}).out, kRefused);
    // The server's late "AUTHORIZED" for the first pair must not let a bad pair through.
    EXPECT_EQ(push({"--user", "pusher", "--password", "wrong", object}).out, kRefused);
    EXPECT_TRUE(stateShows("title: HOME PAGE")) << tool({"state"}).out;
}

TEST_F(Pushes, AScreenshotAndAChangeOfTheNetworkProfiles)
{
    startHandset();
    startAuthServer();
    EXPECT_EQ(push({"--user", "pusher", "--password", "secret", "--screenshot"}).out, "code 0\nscreenshot BM 116214 bytes\n");
    EXPECT_FALSE(file_exists(dir + "/root/var/tmp/screen.bmp")) << "the relay took the file away";
    EXPECT_EQ(push({"--user", "pusher", "--password", "secret", "--change", "NetworkProfiles=10x1"}).out, "code 0\nok\n");
    EXPECT_EQ(push({"--user", "pusher", "--password", "secret", "--change", "Volume=3"}).out, "code 6\n\n")
        << "a change of nothing this handset knows is not reported as done";
}

TEST_F(Pushes, AnExecuteOfAPageStartsTheServicesOnItAndAnInternalUriReachesCallControl)
{
    ToolResult started = tool({"start", "--register", "1001", "--services"});
    ASSERT_EQ(started.status, 0) << started.err;
    ASSERT_TRUE(stateShows("softkeys: Redial, NewCall")) << tool({"state"}).out;
    startAuthServer();
    std::string url = read_file(dir + "/web/url");
    url = url.substr(0, url.find("/index.xml"));
    std::string execute = "<VarnuIPPhoneExecute><ExecuteItem Priority=\"0\" URL=\"" + url +
                          "/text.xml\"/></VarnuIPPhoneExecute>";
    EXPECT_EQ(push({"--user", "pusher", "--password", "secret", execute}).out.find("code 0\n"), 0u);
    EXPECT_TRUE(stateShows("title: Weather")) << tool({"state"}).out << guiLog();
    EXPECT_NE(read_file(dir + "/web/access.log").find("GET /text.xml "), std::string::npos);
    // An internal URI of a pushed Execute: the dial reaches call control.
    std::string dial = "<VarnuIPPhoneExecute><ExecuteItem URL=\"Dial:5005\"/></VarnuIPPhoneExecute>";
    ToolResult r = push({"--user", "pusher", "--password", "secret", dial});
    EXPECT_NE(r.out.find("<ResponseItem Status=\"0\" Data=\"Success\" URL=\"Dial:5005\"/>"), std::string::npos) << r.out;
    bool dialled = false;
    for (int waited = 0; waited < 20000 && !dialled; waited += 50) {
        dialled = read_file(dir + "/root/sim/log/callctl.log").find(" 5005") != std::string::npos;
        usleep(50000);
    }
    EXPECT_TRUE(dialled) << read_file(dir + "/root/sim/log/callctl.log") << guiLog();
}
