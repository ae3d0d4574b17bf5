// The reply parser without sockets: status, lengths, redirects, Refresh, content flags, dates and
// cookies from header lines; the body bounded by the owner's room and the announced length; URLs
// split into host, port and path.
#include "gui/services/cookies.h"
#include "gui/services/http.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {

// Feeds literal reply text to HTTP_parseResponse on a hand-made request, then checks the fields,
// body bytes and completion calls it leaves behind. The completion functions record into two
// globals, which SetUp clears together with the request, so a test that tries several replies runs
// SetUp and TearDown around each one. Feeding twice without a SetUp continues the same reply. The
// date, host and OpenURL tests need no prepared request and call their functions directly.
int completions;
void countCompletion(HttpRequest *) { completions++; }
std::string streamed;
// Counts every call but keeps text only from those made in the body state, so the closing call
// raises the count and adds nothing. The piece's length comes from received, not from a
// terminator.
void collectStream(HttpRequest *r)
{
    completions++;
    if (r->state == HTTP_STATE_BODY && r->buffer)
        streamed.append(r->buffer, size_t(r->received));
}

/* A request as the connect loop leaves it after sending: header expected. */
struct Parsed : ::testing::Test {
    char buffer[64];
    HttpRequest *r = nullptr;
    void SetUp() override
    {
        HTTP_installCookieJar();
        completions = 0;
        streamed.clear();
        memset(buffer, 0, sizeof buffer);
        free(r); // a test may start over with a fresh request
        // Zeroed memory matters: tests expect an empty url and a zero expired flag when no header
        // sets them.
        r = static_cast<HttpRequest *>(calloc(1, sizeof *r));
        r->state = HTTP_STATE_SENT;
        r->buffer = r->cursor = buffer;
        // Less than the 64 bytes really there, so a write past the room lands in zeroed memory
        // where a test can see it.
        r->room = 16;
        // -1 means no length was announced; the parser leaves it so when Content-Length is
        // unusable.
        r->contentLeft = -1;
        r->completion = countCompletion;
    }
    void TearDown() override
    {
        free(r);
        r = nullptr;
    }
    // One call stands for one read from the socket.
    void feed(const std::string &data)
    {
        std::string copy = data; // the receive thread hands terminated data it owns
        HTTP_parseResponse(0, int(copy.size()), copy.data(), r);
    }
};

TEST_F(Parsed, HeaderFieldsAreReadWithinTheirBounds)
{
    feed("HTTP/1.0 200 An extremely long reason phrase\r\n"
         "Content-Type: text/xml; charset=utf-8\r\n"
         "Content-Length: 99999999999999999999\r\n"
         "Location: http://elsewhere/\r\n"
         "Set-Cookie: a=1; path=/svc\r\n"
         "\r\n");
    EXPECT_EQ(r->status, 200);
    // The field keeps 19 characters of the reason phrase and cuts the rest.
    EXPECT_STREQ(r->statusText, "An extremely long r");
    EXPECT_EQ(r->contentFlags, HTTP_CONTENT_XML | HTTP_CONTENT_UTF8);
    // Twenty nines overflow even 64 bits; the length is clamped instead of wrapping to a negative
    // one.
    EXPECT_EQ(r->contentLeft, INT32_MAX);
    EXPECT_STREQ(r->url, "") << "Location is only taken from a redirect";
    EXPECT_EQ(r->state, HTTP_STATE_BODY);
    char line[128];
    HTTP_buildCookieHeader("svc/x", line, sizeof line);
    EXPECT_STREQ(line, "Cookie: a=1\r\n");
}

TEST_F(Parsed, ContentLengthsThatAreNoLengthLeaveTheEndToTheServer)
{
    for (const char *value : {"-5", "abc", ""}) {
        SetUp();
        feed(std::string("HTTP/1.0 200 OK\r\nContent-Length: ") + value + "\r\n\r\nbody");
        EXPECT_EQ(r->contentLeft, -1) << value;
        EXPECT_STREQ(buffer, "body") << value;
        // Four bytes fit the room of 16 and no length was announced, so the request is still
        // waiting for more.
        EXPECT_EQ(completions, 0) << value;
        TearDown();
    }
    SetUp();
}

TEST_F(Parsed, BodyStopsAtTheRoomAndAtTheAnnouncedLength)
{
    feed("HTTP/1.0 200 OK\r\n\r\n0123456789abcdefOVERFLOW");
    EXPECT_EQ(r->received, 16);
    // Compares 17 bytes: the 16 that fit and the zero after them, which proves the O of OVERFLOW
    // was not stored.
    EXPECT_EQ(std::string(buffer, 17), std::string("0123456789abcdef\0", 17));
    EXPECT_EQ(r->state, HTTP_STATE_COMPLETE);
    EXPECT_EQ(completions, 1);

    SetUp();
    feed("HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\nabcdef");
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(completions, 1);

    SetUp();
    // With nothing to wait for, the blank line alone completes the request.
    feed("HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n");
    EXPECT_EQ(r->state, HTTP_STATE_COMPLETE);
    EXPECT_EQ(completions, 1);
}

TEST_F(Parsed, AStreamingRequestGetsEachPieceThenTheEnd)
{
    // Without a buffer of its own the request streams: the parser sets r->buffer for each piece it
    // hands to the completion.
    r->buffer = r->cursor = nullptr;
    r->room = 1;
    r->completion = collectStream;
    feed("HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n");
    EXPECT_EQ(completions, 2) << "one empty piece, then the end";

    SetUp();
    r->buffer = r->cursor = nullptr;
    r->room = 1;
    r->completion = collectStream;
    feed("HTTP/1.0 200 OK\r\n\r\nab");
    // The state is already the body's, so this read is taken as content and not searched for
    // headers.
    feed("cd");
    EXPECT_EQ(streamed, "abcd");
    EXPECT_EQ(r->state, HTTP_STATE_BODY);
}

TEST_F(Parsed, AHeaderInSeveralReadsKeepsItsStatus)
{
    feed("HTTP/1.0 302 Found\r\n");
    EXPECT_EQ(r->state, HTTP_STATE_SENT);
    // No blank line has come yet, so this read is still header. Location counts only because the
    // 302 of the first read was kept.
    feed("Location:   http://next/page\r\n\r\n");
    EXPECT_EQ(r->status, 302);
    EXPECT_STREQ(r->url, "http://next/page");
}

TEST_F(Parsed, RefreshGivesSecondsAndTheNextUrl)
{
    // The url key is matched in either case. Seconds beyond 32767 are clamped, and a value without
    // a url leaves the field empty.
    struct Case {
        const char *value;
        int seconds;
        const char *url;
    } cases[] = {
        {"5; url=/next", 5, "http:///next"},
        {"10;URL=http://h/p", 10, "http://h/p"},
        {"99999999", 32767, ""},
    };
    for (const Case &c : cases) {
        SetUp();
        feed(std::string("HTTP/1.0 200 OK\r\nRefresh: ") + c.value + "\r\n\r\n");
        EXPECT_EQ(r->refreshSeconds, c.seconds) << c.value;
        EXPECT_STREQ(r->url, c.url) << c.value;
        TearDown();
    }
    SetUp();
}

TEST_F(Parsed, ExpiredWhenExpiresIsNotLaterThanDate)
{
    // Expires is compared with the reply's own Date, not with a clock: without a Date nothing
    // expires, while an Expires of 0, which is no date, counts as expired.
    struct Case {
        const char *headers;
        int expired;
    } cases[] = {
        {"Date: Sun, 06 Nov 1994 08:49:37 GMT\r\nExpires: Thu, 01 Jan 1970 00:00:00 GMT\r\n", 1},
        {"Expires: Thu, 01 Jan 1970 00:00:00 GMT\r\n", 0},
        {"Date: Sun, 06 Nov 1994 08:49:37 GMT\r\nExpires: 0\r\n", 1},
        {"Date: Sun, 06 Nov 1994 08:49:37 GMT\r\nExpires: Mon, 07 Nov 1994 08:49:37 GMT\r\n", 0},
    };
    for (const Case &c : cases) {
        SetUp();
        feed(std::string("HTTP/1.0 200 OK\r\n") + c.headers + "\r\n");
        EXPECT_EQ(r->expired, c.expired) << c.headers;
        TearDown();
    }
    SetUp();
}

TEST(HttpDate, FormsOfTheDateHeader)
{
    int32_t s = 1;
    HTTP_parseHttpDate(&s, " Sun, 06 Nov 1994 08:49:37 GMT");
    EXPECT_EQ(s, 784111777);
    HTTP_parseHttpDate(&s, " -1");
    EXPECT_EQ(s, 0);
    HTTP_parseHttpDate(&s, "x, -1");
    EXPECT_EQ(s, INT32_MAX);
    // A date before 1970 gives -1, not its negative count of seconds.
    HTTP_parseHttpDate(&s, "Sun, 06 Nov 1969 08:49:37 GMT");
    EXPECT_EQ(s, -1);
}

TEST_F(Parsed, TheAuthenticationAnswerIsExactlyOneWord)
{
    // The result is 1 for the exact word and 2 for anything else tried here, even a trailing line
    // break or a mere beginning of the word.
    for (auto [body, result] : {std::pair<const char *, int>{"AUTHORIZED", 1}, {"AUTHORIZED\r\n", 2}, {"AUTH", 2}}) {
        SetUp();
        r->mode = 1;
        r->buffer = r->cursor = nullptr;
        r->room = 0;
        // Clears the previous case's answer, which lives outside the request.
        HTTP_setAuthResult(0);
        feed(std::string("HTTP/1.0 200 OK\r\n\r\n") + body);
        EXPECT_EQ(HTTP_authResult(), result) << body;
        EXPECT_EQ(completions, 1) << body;
        TearDown();
    }
    SetUp();
}

TEST(HostPort, HostPortAndWhatIsConsumed)
{
    // Used counts the characters taken from the text: 8 for the address, 1 for the colon and 4 for
    // the digits make 13. A colon without digits is not consumed and leaves the caller's port of
    // 80; 99999 is clamped to 65535.
    struct Case {
        const char *text;
        const char *host;
        int port;
        int used;
    } cases[] = {
        {"10.1.2.3:8080/a/b", "10.1.2.3", 8080, 13},
        {"srv/x", "srv", 80, 3},
        {"srv:/x", "srv", 80, 3},
        {"srv:99999/x", "srv", 65535, 9},
    };
    for (const Case &c : cases) {
        char host[64];
        int port = 80;
        EXPECT_EQ(HTTP_parseHostPort(c.text, host, sizeof host, &port), c.used) << c.text;
        EXPECT_STREQ(host, c.host) << c.text;
        EXPECT_EQ(port, c.port) << c.text;
    }
    std::string longHost(200, 'h');
    char host[64];
    int port = 80;
    // The whole name is consumed although only 63 characters and the terminator fit, so the caller
    // can still find the path behind it.
    EXPECT_EQ(HTTP_parseHostPort(longHost.c_str(), host, sizeof host, &port), 200);
    EXPECT_EQ(strlen(host), 63u);
    char small[8];
    HTTP_parseHostPort("abcdefghijkl", small, sizeof small, &port);
    EXPECT_STREQ(small, "abcdefg");
}

TEST(OpenUrl, OtherSchemesAreNeverQueued)
{
    HTTP_initClientState();
    HttpRequest *r = OpenURL("https://host/x", nullptr, 0, nullptr, 0);
    // A refused URL still yields a request whose state tells why, and the caller must release it.
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->state, HTTP_STATE_NOT_HTTP);
    EXPECT_EQ(HTTP_activeCount(), 0);
    HTTP_releaseRequest(r);
}

TEST(OpenUrl, ALongPostBodyIsRefused)
{
    HTTP_initClientState();
    std::string body(600, 'b');
    // With a last argument of 1 the buffer holds the body to send, not room for a reply.
    HttpRequest *r = OpenURL("http://10.0.0.1/auth", body.data(), 0, nullptr, 1);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->state, HTTP_STATE_CLOSED);
    EXPECT_EQ(HTTP_activeCount(), 0);
    HTTP_releaseRequest(r);
}

} // namespace
