// Phone services against servers that misbehave as a real web server will not: the scripted
// server (kyru-httpd-faults) answers each page with one fault. Whatever comes, the handset shows
// the page or the services' warning screen, its GUI thread keeps answering (the stuck watchdog
// never fires), and Back leads out to the idle screen, where calls still come through.
#include "tests/e2e/handset_fixture.h"

#include <csignal>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct ServerFaults : HandsetTest {
    pid_t server = 0;
    std::string portFile = test_path("/faults.port");
    std::string requestLog = test_path("/faults.log");
    std::string port;

    void TearDown() override
    {
        HandsetTest::TearDown();
        if (server > 0) {
            kill(server, SIGTERM);
            waitpid(server, nullptr, 0);
        }
    }
    void startServer()
    {
        unlink(portFile.c_str());
        server = fork();
        if (server == 0) {
            execl(KYRU_HTTPD_FAULTS, KYRU_HTTPD_FAULTS, "--port-file", portFile.c_str(), "--log", requestLog.c_str(),
                  static_cast<char *>(nullptr));
            _exit(127);
        }
        for (int waited = 0; waited < 20000 && !file_exists(portFile); waited += 50)
            usleep(50000);
        port = read_file(portFile);
        ASSERT_FALSE(port.empty()) << "the scripted server did not start";
        port = port.substr(0, port.find('\n'));
    }
    void start()
    {
        startServer();
        ToolResult r = tool({"start", "--register", "1001"});
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_TRUE(stateShows("softkeys: Redial, NewCall")) << state() << guiLog();
    }
    void key(const char *name) { ASSERT_EQ(tool({"key", name}).status, 0) << name; }
    std::string state() { return tool({"state"}).out; }
    bool serverSaw(const std::string &request, int ms = 20000) const
    {
        for (int waited = 0; waited < ms; waited += 50) {
            if (read_file(requestLog).find(request) != std::string::npos)
                return true;
            usleep(50000);
        }
        return false;
    }
    /* The services key (the idle screen's left arrow) opens the page as the services URL. */
    void open(const std::string &page)
    {
        std::string url = "http://127.0.0.1:" + port + "/" + page;
        ASSERT_EQ(tool({"config", "set", "url", "servicesUrl", url}).status, 0);
        key("LEFT");
        ASSERT_TRUE(serverSaw("GET /" + page + "?name=")) << page << "\n" << read_file(requestLog) << guiLog();
    }
    /* Exit or Back, then Back on the services' menu: the idle screen. */
    void leave(const std::string &page)
    {
        key("SOFT2");
        ASSERT_TRUE(stateShows("title: Services")) << page << "\n" << state() << guiLog();
        key("SOFT2");
        ASSERT_TRUE(stateShows("application: basic (home)\n")) << page << "\n" << state() << guiLog();
    }
    /* Nothing held the GUI thread long enough for the watchdog, and call control still reaches the
     * idle screen. */
    void expectUsable()
    {
        EXPECT_EQ(guiLog().find("Stuck("), std::string::npos) << guiLog();
        ASSERT_EQ(tool({"call", "incoming", "5551234", "Ada Lovelace"}).status, 0);
        EXPECT_TRUE(stateShows("softkeys: Answer, EndCall")) << state() << guiLog();
    }
};

} // namespace

TEST_F(ServerFaults, EachFaultGivesThePageOrTheWarningScreen)
{
    start();
    struct Case {
        const char *page;
        const char *title; /* the title the screen shows */
    } cases[] = {
        {"drip.xml", "title: Dripped"},       // four bytes at a time: read whole
        {"cut.xml", "title: Warning"},        // the body ends before its length: a broken object
        {"chunked.xml", "title: Chun"},       // chunked framing is no HTTP/1.0: the body as it came
        {"header.xml", "title: Long header"}, // a 64 KB header line is passed over
        {"big.xml", "title: Warning"},        // 10 MB: the page buffer's worth, a broken object
        {"garbage.xml", "title: Warning"},    // no status line
        {"close.xml", "title: Warning"},      // no byte at all
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.page);
        open(c.page);
        ASSERT_TRUE(stateShows(c.title)) << state() << guiLog();
        leave(c.page);
    }
    EXPECT_NE(guiLog().find("No Data:"), std::string::npos) << "the closed connection is logged";
    expectUsable();
}

TEST_F(ServerFaults, AServerThatNeverAnswersEndsInTheTimeoutScreenAndTheKeysStillAnswer)
{
    start();
    open("silent.xml");
    // While the request waits, the screen answers: the soft-key line of the waiting page is there.
    ASSERT_TRUE(stateShows("application: kvxml\n")) << state();
    // About thirty seconds without a byte end the request.
    ASSERT_TRUE(stateShows("title: Warning", 120000)) << state() << guiLog();
    EXPECT_NE(guiLog().find("HTTP failed"), std::string::npos) << guiLog();
    leave("silent.xml");
    expectUsable();
}

TEST_F(ServerFaults, CancelGivesUpAPageThatNeverComes)
{
    start();
    open("silent.xml");
    ASSERT_TRUE(stateShows("softkeys: NULL, Cancel")) << state() << guiLog();
    key("SOFT2");
    ASSERT_TRUE(stateShows("application: basic (home)\n")) << state() << guiLog();
    expectUsable();
}
