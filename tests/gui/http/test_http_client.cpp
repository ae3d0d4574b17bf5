// The client against a test server over loopback: the GET it sends, normal, slow, cut-short,
// garbage and silent answers, cookies carried from one reply to the next request, a refused
// connection, and an owner that gives a request up while it is under way; a redirect, the proxy
// of the configuration manager's URL settings, the idle rule and what a failure posts to the GUI
// queue for the services' screens.
#include "gui/services/cookies.h"
#include "gui/services/http.h"
#include "kyru/settings.h"
#include "platform/clock.h"
#include "sim/cfgmgr/cfgmgr_sim.h"
#include "sim/httpd/httpd_sim.h"
#include "tests/gui/support/gui_queue_drain.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <thread>

namespace {

// Handset time runs ten times faster here: the idle rule's thirty seconds of silence take three.
const bool clockScaled = [] { return setenv("KYRU_CLOCK_SCALE", "10", 1) == 0; }();
/* Generously below the 301 polls of 100 ms. */
constexpr int64_t kIdleLimitUsec = 20 * 1000000LL;

struct Done {
    std::mutex lock;
    std::condition_variable cv;
    int state = -1;
    int status = 0;
    std::string body;
    std::string url;
    int ends = 0;
} done;

void onDone(HttpRequest *r)
{
    if (r->state == HTTP_STATE_BODY)
        return;
    if (!HTTP_takeDelivery(r))
        return;
    std::lock_guard<std::mutex> g(done.lock);
    done.state = r->state;
    done.status = r->status;
    done.body.assign(r->buffer ? r->buffer : "", r->buffer ? size_t(r->received) : 0);
    done.url = r->url;
    done.ends++;
    done.cv.notify_all();
    HTTP_releaseRequest(r);
}

struct Client : ::testing::Test {
    std::thread connectLoop, receiver;
    Httpd *server = nullptr;
    char buffer[4096];
    void SetUp() override
    {
        ASSERT_TRUE(clockScaled);
        GUI_forgetGuiQueueForTest();
        GUI_createGuiQueue();
        ASSERT_GE(GUI_queueDescriptor(), 0);
        drainGuiQueue();
        HTTP_initClientState();
        connectLoop = std::thread([] { HTTP_connectLoop(); });
        receiver = std::thread([] { HTTP_receiveThread(nullptr); });
        std::lock_guard<std::mutex> g(done.lock);
        done.state = -1;
        done.ends = 0;
    }
    void TearDown() override
    {
        if (connectLoop.joinable()) {
            HTTP_stopClientThreads();
            connectLoop.join();
            receiver.join();
        }
        httpd_stop(server);
        drainGuiQueue();
    }
    HttpRequest *open(const HttpdReply &reply, const char *path = "page")
    {
        if (!server)
            server = httpd_start(reply);
        std::string url = "http://127.0.0.1:" + std::to_string(httpd_port(server)) + "/" + path;
        memset(buffer, 0, sizeof buffer);
        return OpenURL(url.c_str(), buffer, sizeof buffer - 1, onDone, 0);
    }
    bool waitEnds(int n)
    {
        std::unique_lock<std::mutex> g(done.lock);
        return done.cv.wait_for(g, std::chrono::seconds(20), [n] { return done.ends >= n; });
    }
};

TEST_F(Client, APageArrivesAndItsCookieGoesWithTheNextRequest)
{
    HttpdReply reply;
    reply.bytes = "HTTP/1.0 200 OK\r\nSet-Cookie: sid=42\r\nContent-Type: text/html\r\n\r\n<card>hello</card>";
    ASSERT_NE(open(reply, "a/b?c=d"), nullptr);
    ASSERT_TRUE(waitEnds(1));
    EXPECT_EQ(done.state, HTTP_STATE_COMPLETE);
    EXPECT_EQ(done.status, 200);
    EXPECT_EQ(done.body, "<card>hello</card>");
    open(reply, "again");
    ASSERT_TRUE(waitEnds(2));
    auto requests = httpd_requests(server);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].rfind("GET /a/b?c=d HTTP/1.0\r\n", 0), 0u) << requests[0];
    EXPECT_NE(requests[0].find("\r\nHost:127.0.0.1:" + std::to_string(httpd_port(server)) + "\r\n"), std::string::npos);
    EXPECT_NE(requests[0].find("Connection: Close\r\n"), std::string::npos);
    EXPECT_NE(requests[0].find("\r\nx-VarnuIPPhoneDisplay: 176, 140, 16, C\r\n"), std::string::npos) << requests[0];
    EXPECT_EQ(requests[0].find("Cookie:"), std::string::npos);
    EXPECT_NE(requests[1].find("Cookie: sid=42\r\n"), std::string::npos) << requests[1];
    EXPECT_EQ(HTTP_activeCount(), 0);
}

TEST_F(Client, ServersThatMisbehaveStillEndTheRequest)
{
    struct Case {
        const char *name;
        HttpdReply reply;
        const char *body;
    } cases[] = {
        // Three bytes at a time: every header line is cut between reads and read whole.
        {"slow", {"HTTP/1.0 200 OK\r\nContent-Length: 6\r\n\r\nslowly", 3, 5, false}, "slowly"},
        {"truncated", {"HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\nshort", 0, 0, false}, "short"},
        {"garbage", {std::string("\x01\xff\r\n\n\n garbage", 14), 0, 0, false}, ""},
        {"oversize", {"HTTP/1.0 200 OK\r\nX: " + std::string(5000, 'x') + "\r\n\r\n" + std::string(9000, 'b'), 0, 0, false},
         nullptr},
        {"empty", {"", 0, 0, false}, ""},
    };
    int n = 0;
    for (Case &c : cases) {
        httpd_stop(server);
        server = nullptr;
        open(c.reply);
        ASSERT_TRUE(waitEnds(++n)) << c.name;
        EXPECT_EQ(done.state, HTTP_STATE_COMPLETE) << c.name;
        if (c.body)
            EXPECT_EQ(done.body, c.body) << c.name;
        else
            EXPECT_EQ(done.body.size(), sizeof buffer - 1) << c.name;
    }
}

TEST_F(Client, ARefusedConnectionEndsClosed)
{
    HttpdReply reply;
    server = httpd_start(reply);
    int port = httpd_port(server);
    httpd_stop(server);
    server = nullptr;
    std::string url = "http://127.0.0.1:" + std::to_string(port) + "/x";
    OpenURL(url.c_str(), buffer, sizeof buffer - 1, onDone, 0);
    ASSERT_TRUE(waitEnds(1));
    EXPECT_EQ(done.state, HTTP_STATE_CLOSED);
}

TEST_F(Client, AnOwnerMayGiveUpARequestAtAnyTime)
{
    HttpdReply silent;
    silent.holdOpen = true;
    for (int i = 0; i < 20; i++) {
        HttpRequest *r = open(silent);
        if (i % 3)
            std::this_thread::sleep_for(std::chrono::milliseconds(i));
        if (i % 2)
            HTTP_cancelRequest(r);
        else
            HTTP_releaseRequest(r);
    }
    HTTP_closeAll();
    EXPECT_EQ(HTTP_activeCount(), 0);
    EXPECT_EQ(done.ends, 0);
}

} // namespace

namespace {

/* Whether the GUI queue holds a request with exactly these parameters (in any order). */
bool postedRequest(const std::vector<PostedItem> &items, std::vector<std::pair<std::string, std::string>> params)
{
    std::sort(params.begin(), params.end());
    for (PostedItem p : items) {
        std::sort(p.params.begin(), p.params.end());
        if (p.request && p.params == params)
            return true;
    }
    return false;
}

/* The failure is posted after the completion ran: the queue is read until it comes. */
bool awaitPosted(std::vector<PostedItem> &seen, const std::vector<std::pair<std::string, std::string>> &params)
{
    for (int waited = 0; waited < 20000; waited += 10) {
        std::vector<PostedItem> more = drainGuiQueue();
        seen.insert(seen.end(), more.begin(), more.end());
        if (postedRequest(seen, params))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

std::string posted(const std::vector<PostedItem> &items)
{
    std::string text;
    for (const PostedItem &p : items)
        text += std::to_string(p.code) + " " + queryText(p) + p.text + "\n";
    return text;
}

} // namespace

TEST_F(Client, ARedirectEndsWithItsLocationAsTheRequestsUrl)
{
    HttpdReply reply;
    reply.bytes = "HTTP/1.0 302 Found\r\nLocation: http://elsewhere.test/next.xml\r\nContent-Length: 0\r\n\r\n";
    ASSERT_NE(open(reply, "moved"), nullptr);
    ASSERT_TRUE(waitEnds(1));
    EXPECT_EQ(done.state, HTTP_STATE_COMPLETE);
    EXPECT_EQ(done.status, 302);
    EXPECT_EQ(done.url, "http://elsewhere.test/next.xml") << "the owner follows the Location";
    EXPECT_TRUE(done.body.empty());
    // A Location of any other status is no redirect: the URL stays.
    httpd_stop(server);
    server = nullptr;
    reply.bytes = "HTTP/1.0 200 OK\r\nLocation: http://elsewhere.test/\r\n\r\nbody";
    open(reply, "stays");
    ASSERT_TRUE(waitEnds(2));
    EXPECT_EQ(done.status, 200);
    EXPECT_EQ(done.url, "http://127.0.0.1:" + std::to_string(httpd_port(server)) + "/stays");
}

TEST_F(Client, TheFailuresPostTheServicesScreens)
{
    // No byte before the server closed: the services' error card.
    HttpdReply closing;
    closing.closeAtOnce = true;
    open(closing);
    ASSERT_TRUE(waitEnds(1));
    EXPECT_EQ(done.state, HTTP_STATE_COMPLETE);
    std::vector<PostedItem> items;
    EXPECT_TRUE(awaitPosted(items, {{"href", "kvxml"}, {"card", "error"}})) << posted(items);
    // A refused connection: the connection-failed event (with its prompt).
    HttpdReply none;
    Httpd *gone = httpd_start(none);
    std::string url = "http://127.0.0.1:" + std::to_string(httpd_port(gone)) + "/x";
    httpd_stop(gone);
    OpenURL(url.c_str(), buffer, sizeof buffer - 1, onDone, 0);
    ASSERT_TRUE(waitEnds(2));
    EXPECT_EQ(done.state, HTTP_STATE_CLOSED);
    items.clear();
    EXPECT_TRUE(awaitPosted(items, {{"href", "kvxml"}, {"event", "CONNECTFAIL"}})) << posted(items);
    // A reply with bytes posts nothing.
    HttpdReply good;
    good.bytes = "HTTP/1.0 200 OK\r\n\r\nfine";
    httpd_stop(server);
    server = nullptr;
    open(good);
    ASSERT_TRUE(waitEnds(3));
    HTTP_stopClientThreads(); // whatever the reply posts is in the queue once the threads are gone
    connectLoop.join();
    receiver.join();
    items = drainGuiQueue();
    EXPECT_FALSE(postedRequest(items, {{"href", "kvxml"}, {"card", "error"}})) << posted(items);
    EXPECT_EQ(HTTP_activeCount(), 0);
}

TEST_F(Client, ASilentServerIsGivenUpByTheIdleRuleAndThePageOfAnotherStillComes)
{
    HttpdReply silent;
    silent.holdOpen = true;
    auto started = std::chrono::steady_clock::now();
    ASSERT_NE(open(silent, "silent"), nullptr);
    // Meanwhile another server's page comes: the idle count is the silent request's own.
    HttpdReply good;
    good.bytes = "HTTP/1.0 200 OK\r\n\r\nmeanwhile";
    Httpd *other = httpd_start(good);
    static char second[256];
    std::string url = "http://127.0.0.1:" + std::to_string(httpd_port(other)) + "/other";
    OpenURL(url.c_str(), second, sizeof second - 1, onDone, 0);
    ASSERT_TRUE(waitEnds(1));
    EXPECT_EQ(done.body, "meanwhile");
    // Three hundred polls of a tenth of a second (handset time) without a byte, and the request ends
    // with nothing.
    std::unique_lock<std::mutex> g(done.lock);
    ASSERT_TRUE(done.cv.wait_for(g, std::chrono::seconds(120), [] { return done.ends >= 2; }));
    EXPECT_EQ(done.state, HTTP_STATE_COMPLETE);
    EXPECT_TRUE(done.body.empty());
    g.unlock();
    auto idleLimit = std::chrono::microseconds(kyru_clock_real_usec(kIdleLimitUsec));
    EXPECT_GE(std::chrono::steady_clock::now() - started, idleLimit) << "not before the idle limit";
    std::vector<PostedItem> items;
    EXPECT_TRUE(awaitPosted(items, {{"href", "kvxml"}, {"card", "httpfail"}})) << posted(items);
    EXPECT_EQ(HTTP_activeCount(), 0);
    httpd_stop(other);
}

namespace {

/* The client with the configuration manager's stand-in, whose URL settings name a proxy. */
struct ProxiedClient : Client {
    void SetUp() override
    {
        ASSERT_EQ(cfgmgr_sim_start(), 0);
        Client::SetUp();
    }
    void TearDown() override
    {
        Client::TearDown();
        cfgmgr_sim_stop();
    }
    void setProxy(const std::string &text)
    {
        URLSettings urls;
        memset(&urls, 0, sizeof urls);
        ASSERT_EQ(getURLSettings(&urls), 1);
        memset(urls.proxyServerUrl, 0, sizeof urls.proxyServerUrl);
        memcpy(urls.proxyServerUrl, text.data(), std::min(text.size(), sizeof urls.proxyServerUrl - 1));
        ASSERT_EQ(setURLSettings(&urls), 1);
    }
};

} // namespace

TEST_F(ProxiedClient, AProxySettingSendsTheWholeUrlToTheProxy)
{
    HttpdReply reply;
    reply.bytes = "HTTP/1.0 200 OK\r\n\r\nvia the proxy";
    server = httpd_start(reply);
    int proxyPort = httpd_port(server);
    struct Case {
        std::string setting;
        const char *url;
        const char *requestLine;
        const char *host;
    } cases[] = {
        {"127.0.0.1:" + std::to_string(proxyPort), "http://pages.test/dir/x.xml?a=1",
         "GET http://pages.test/dir/x.xml?a=1 HTTP/1.0\r\n", "\r\nHost:pages.test\r\n"},
        {"http://127.0.0.1:" + std::to_string(proxyPort), "http://pages.test:8080/y",
         "GET http://pages.test:8080/y HTTP/1.0\r\n", "\r\nHost:pages.test:8080\r\n"},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.setting);
        setProxy(c.setting);
        memset(buffer, 0, sizeof buffer);
        ASSERT_NE(OpenURL(c.url, buffer, sizeof buffer - 1, onDone, 0), nullptr);
        ASSERT_TRUE(waitEnds(++n));
        EXPECT_EQ(done.body, "via the proxy");
        auto requests = httpd_requests(server);
        ASSERT_EQ(requests.size(), size_t(n));
        EXPECT_EQ(requests.back().rfind(c.requestLine, 0), 0u) << requests.back();
        EXPECT_NE(requests.back().find(c.host), std::string::npos) << requests.back();
    }
    // An empty setting: straight to the server again.
    setProxy("");
    std::string direct = "http://127.0.0.1:" + std::to_string(proxyPort) + "/direct";
    OpenURL(direct.c_str(), buffer, sizeof buffer - 1, onDone, 0);
    ASSERT_TRUE(waitEnds(++n));
    EXPECT_EQ(httpd_requests(server).back().rfind("GET /direct HTTP/1.0\r\n", 0), 0u);
}
