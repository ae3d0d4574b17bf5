// What the HTTP client writes on the wire: the request line (the origin form, or the absolute form
// through a proxy), the Host line, the device and Accept headers, the closing of a GET and the form
// body of a POST. A socket pair stands in for the server's connection.
#include "gui/services/cookies.h"
#include "gui/services/http.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The client writes into ends[0] through the request's socket, and the test reads the other end as
// the server would. A stream pair keeps the bytes in order without a network.
struct Wire : ::testing::Test {
    int ends[2] = {-1, -1};
    HttpRequest r{};
    char path[64] = "";

    void SetUp() override
    {
        HTTP_installCookieJar();
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
        r.socket = int16_t(ends[0]);
    }
    void TearDown() override
    {
        // A test that closed an end itself sets it to -1, and closing -1 merely fails without
        // touching another descriptor.
        close(ends[0]);
        close(ends[1]);
        HTTP_clearCookies();
    }
    // The request points at the fixture's own path buffer, which outlives the send. Host and path
    // are copied unchecked, so tests must keep them short; the path has 64 bytes with its
    // terminator.
    void target(const char *host, int port, const char *p)
    {
        strcpy(r.host, host);
        r.port = uint16_t(port);
        strcpy(path, p);
        r.path = path;
    }
    std::string sent()
    {
        std::string out;
        char buf[4096];
        for (;;) {
            // The sender has finished on this same thread, so everything is already waiting in the
            // socket. MSG_DONTWAIT ends the loop when it is drained; a blocking read would hang,
            // as the client's end stays open.
            ssize_t n = recv(ends[1], buf, sizeof buf, MSG_DONTWAIT);
            if (n <= 0)
                break;
            out.append(buf, size_t(n));
        }
        return out;
    }
    static std::string line(const std::string &text, const std::string &start)
    {
        // Searching with the preceding line end finds a header only at the start of a line and
        // skips the request line. A missing header gives an empty string.
        size_t at = text.find("\r\n" + start);
        if (at == std::string::npos)
            return "";
        at += 2;
        return text.substr(at, text.find("\r\n", at) - at);
    }
};

} // namespace

TEST_F(Wire, AGetNamesItsPathAndHostAndEndsItsHeader)
{
    target("pages.test", 8080, "dir/page.xml?a=1&b=2");
    HTTP_sendGet(&r);
    std::string s = sent();
    EXPECT_EQ(s.substr(0, s.find("\r\n")), "GET /dir/page.xml?a=1&b=2 HTTP/1.0");
    EXPECT_EQ(line(s, "Host:"), "Host:pages.test:8080");
    EXPECT_EQ(line(s, "User-Agent:"), "User-Agent: Allegro-Software-WebClient/3.12");
    // Only the header's presence is checked, because the model name is not fixed by this test.
    EXPECT_NE(line(s, "x-VarnuIPPhoneModelName: "), "");
    EXPECT_EQ(line(s, "x-VarnuIPPhoneDisplay:"), "x-VarnuIPPhoneDisplay: 176, 140, 16, C");
    EXPECT_EQ(line(s, "Accept: ").find("Accept: x-VarnuIPPhone/Directory, x-VarnuIPPhone/Execute"), 0u) << s;
    EXPECT_NE(line(s, "Accept-Charset:").find("utf-8"), std::string::npos) << s;
    EXPECT_EQ(line(s, "Connection:"), "Connection: Close");
    EXPECT_EQ(s.substr(s.size() - 4), "\r\n\r\n") << "the header ends, and nothing follows a GET";
}

TEST_F(Wire, ThePortEightyIsNotWrittenAndThroughAProxyTheLineIsAbsolute)
{
    target("proxy.test", 3128, "p");
    // With a target host set, host and port describe the proxy, and the target is what the request
    // line and Host name. Port 80 is left out of both; 8081 below appears in both.
    strcpy(r.targetHost, "origin.test");
    r.targetPort = 80;
    HTTP_sendGet(&r);
    std::string s = sent();
    EXPECT_EQ(s.substr(0, s.find("\r\n")), "GET http://origin.test/p HTTP/1.0");
    EXPECT_EQ(line(s, "Host:"), "Host:origin.test") << "the origin, not the proxy";

    strcpy(r.targetHost, "origin.test");
    r.targetPort = 8081;
    strcpy(path, "q");
    r.path = path;
    HTTP_sendGet(&r);
    s = sent();
    EXPECT_EQ(s.substr(0, s.find("\r\n")), "GET http://origin.test:8081/q HTTP/1.0");
    EXPECT_EQ(line(s, "Host:"), "Host:origin.test:8081");
}

TEST_F(Wire, APostCarriesItsFormWithItsLength)
{
    target("auth.test", 80, "check");
    // The length counts the body as sent, with %20 as three characters: 12 + 1 + 10 + 1 + 14 = 38.
    strcpy(r.body, "UserID=a%20b&Password=c&devicename=HXD");
    ASSERT_EQ(HTTP_sendPost(&r), 0);
    std::string s = sent();
    EXPECT_EQ(s.substr(0, s.find("\r\n")), "POST /check HTTP/1.0");
    EXPECT_EQ(line(s, "Content-Type:"), "Content-Type: application/x-www-form-urlencoded");
    EXPECT_EQ(line(s, "Content-Length:"), "Content-Length: 38");
    size_t body = s.find("\r\n\r\n");
    ASSERT_NE(body, std::string::npos);
    EXPECT_EQ(s.substr(body + 4), "UserID=a%20b&Password=c&devicename=HXD");
}

TEST_F(Wire, APostToAClosedConnectionFails)
{
    target("auth.test", 80, "check");
    strcpy(r.body, "x=1");
    close(ends[1]);
    // Marking the end as closed keeps TearDown from closing a descriptor number that may have been
    // handed out again meanwhile.
    ends[1] = -1;
    // Writing to a connection whose peer is gone raises SIGPIPE, which would end the test process.
    // Ignored, it turns into a write error that the POST can report.
    signal(SIGPIPE, SIG_IGN);
    EXPECT_NE(HTTP_sendPost(&r), 0);
}
