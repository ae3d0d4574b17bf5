// The client against a test server over loopback: the GET it sends, normal, slow, cut-short,
// garbage and silent answers, cookies carried from one reply to the next request, a refused
// connection, and an owner that gives a request up while it is under way.
#include "gui/services/cookies.h"
#include "gui/services/http.h"
#include "sim/httpd/httpd_sim.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <thread>

namespace {

struct Done {
    std::mutex lock;
    std::condition_variable cv;
    int state = -1;
    int status = 0;
    std::string body;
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
        HTTP_initClientState();
        connectLoop = std::thread([] { HTTP_connectLoop(); });
        receiver = std::thread([] { HTTP_receiveThread(nullptr); });
        std::lock_guard<std::mutex> g(done.lock);
        done.state = -1;
        done.ends = 0;
    }
    void TearDown() override
    {
        HTTP_stopClientThreads();
        connectLoop.join();
        receiver.join();
        httpd_stop(server);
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
