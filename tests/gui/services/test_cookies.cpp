// The cookie jar: Set-Cookie values parsed into name, value and path; storing replaces the same
// cookie and drops a ninth; the Cookie line carries what fits the request path and the line's room.
#include "gui/services/cookies.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <thread>

namespace {

// Installing a jar before each test gives it empty slots, so the slot numbers and the full-jar
// limit are the same whichever test ran before.
struct Jar : ::testing::Test {
    void SetUp() override { HTTP_installCookieJar(); }
    // The result tells two failures apart: -1 means the text did not parse, 1 means the jar
    // refused a cookie that parsed well.
    static int store(const char *setCookie)
    {
        HttpCookie c;
        if (HTTP_parseSetCookie(&c, setCookie) != 0)
            return -1;
        return HTTP_storeCookie(&c);
    }
    static std::string header(const char *path, size_t size = 128)
    {
        // The buffer is filled with x first, so a builder that leaves it untouched or omits the
        // terminator shows up as stray characters in the result.
        std::string buffer(size, 'x');
        HTTP_buildCookieHeader(path, buffer.data(), size);
        return buffer.c_str();
    }
};

TEST(CookieParse, ValuesPathsAndMalformedTexts)
{
    // A value counts only when something ends it, a semicolon or a carriage return, which is why
    // "a=1" alone fails. anyPath is 1 both for a missing path and for "/", but only "/" is also
    // kept as text.
    struct Row {
        const char *text;
        int result;
        const char *name, *value, *path;
        int anyPath;
    } rows[] = {
        {"a=1\r", 0, "a", "1", "", 1},
        {"  A=1; Path=/svc\r", 0, "A", "1", "/svc", 0},
        {"x=a b; path=/p\r", 0, "x", "a b", "/p", 0},
        {"s=2; path=/\r", 0, "s", "2", "/", 1},
        {"t=3; expires=Wed; domain=example\r", 0, "t", "3", "", 1},
        {"\t \r", 1, "", "", "", 0},
        {"", 1, "", "", "", 0},
        {"novalue\r", 1, "", "", "", 0},
        {"a=1", 1, "", "", "", 0},               // no delimiter after the value
        {"a=1; path=/never-ends", 1, "", "", "", 0},
    };
    for (const Row &r : rows) {
        HttpCookie c;
        EXPECT_EQ(HTTP_parseSetCookie(&c, r.text), r.result) << r.text;
        // After a failed parse the cookie's fields are not looked at, so the empty strings in
        // those rows are only placeholders.
        if (r.result != 0)
            continue;
        EXPECT_STREQ(c.name, r.name) << r.text;
        EXPECT_STREQ(c.value, r.value) << r.text;
        EXPECT_STREQ(c.path, r.path) << r.text;
        EXPECT_EQ(c.anyPath, r.anyPath) << r.text;
    }
}

TEST(CookieParse, LongPartsAreCutToTheirFields)
{
    // Name and value keep 47 characters each and the path 63, its slash included. Cutting one part
    // does not disturb the parsing of the next.
    std::string text = std::string(60, 'n') + "=" + std::string(60, 'v') + "; path=/" + std::string(80, 'p') + "\r";
    HttpCookie c;
    ASSERT_EQ(HTTP_parseSetCookie(&c, text.c_str()), 0);
    EXPECT_EQ(std::string(c.name), std::string(47, 'n'));
    EXPECT_EQ(std::string(c.value), std::string(47, 'v'));
    EXPECT_EQ(std::string(c.path), "/" + std::string(62, 'p'));
}

TEST_F(Jar, PathsDecideWhichCookiesAreSent)
{
    ASSERT_EQ(store("a=1\r"), 0);
    ASSERT_EQ(store("B=2; Path=/svc\r"), 0);
    // Request paths come without a leading slash, so "svc/page" has to match the cookie path
    // "/svc".
    EXPECT_EQ(header("svc/page"), "Cookie: a=1; B=2\r\n");
    EXPECT_EQ(header("other/page"), "Cookie: a=1\r\n");
    HTTP_clearCookies();
    EXPECT_EQ(header("svc/page"), "");
}

TEST_F(Jar, SameCookieIsReplacedOtherPathTakesASlotNinthIsDropped)
{
    // Name and path together identify a cookie. The second a replaces the first in slot 0, while
    // /y and the one without a path take slots 1 and 2.
    ASSERT_EQ(store("a=1; path=/x\r"), 0);
    ASSERT_EQ(store("a=2; path=/x\r"), 0);
    ASSERT_EQ(store("a=3; path=/y\r"), 0);
    ASSERT_EQ(store("a=4\r"), 0);
    HttpCookie c;
    ASSERT_TRUE(HTTP_cookieSlot(0, &c));
    EXPECT_STREQ(c.value, "2");
    // c3 to c7 fill the remaining five of the eight slots, so "late" finds no room, while c5 can
    // still be replaced.
    for (int i = 3; i < HTTP_COOKIE_SLOTS; i++)
        ASSERT_EQ(store(("c" + std::to_string(i) + "=v\r").c_str()), 0);
    EXPECT_EQ(store("late=v\r"), 1) << "the jar is full";
    ASSERT_TRUE(HTTP_cookieSlot(HTTP_COOKIE_SLOTS - 1, &c));
    EXPECT_STREQ(c.name, "c7");
    EXPECT_EQ(store("c5=new\r"), 0) << "a cookie already there is still replaced";
}

TEST_F(Jar, TheLineKeepsRoomForItsEndAndLaterShortCookiesStillFit)
{
    // The line must also hold its line end and the terminator. 137 characters exceed the 128
    // bytes, so c is skipped, but building goes on and d fits: 108 + 2 + 1 = 111.
    std::string big = std::string(47, 'b') + "=" + std::string(47, 'v') + "\r";
    ASSERT_EQ(store(big.c_str()), 0);   // "Cookie: " + 95 = 103
    ASSERT_EQ(store(("c=" + std::string(30, 'w') + "\r").c_str()), 0); // + "; " + 32 = 137: left out
    ASSERT_EQ(store("d=1\r"), 0);       // + "; d=1" = 108
    std::string line = header("any");
    EXPECT_EQ(line, "Cookie: " + big.substr(0, 95) + "; d=1\r\n");
    EXPECT_LE(line.size(), 127u);
    // The word "Cookie: " alone has eight characters and leaves no room for a terminator. The
    // result is an empty line, not a piece of one.
    EXPECT_EQ(header("any", 8), "") << "not even one cookie fits";
}

TEST(CookieJar, WithoutAJarNothingIsStoredOrSentAndANewJarStartsEmpty)
{
    // Every test case runs in a process of its own: no jar is installed yet here.
    HttpCookie c;
    ASSERT_EQ(HTTP_parseSetCookie(&c, "a=1\r"), 0);
    EXPECT_EQ(HTTP_storeCookie(&c), 1);
    // The junk proves that the builder writes an empty string even when there is no jar, so
    // callers can append the line without a check.
    char line[32] = "junk";
    HTTP_buildCookieHeader("x", line, sizeof line);
    EXPECT_STREQ(line, "");
    HTTP_installCookieJar();
    ASSERT_EQ(HTTP_storeCookie(&c), 0);
    HTTP_installCookieJar();
    strcpy(line, "junk");
    HTTP_buildCookieHeader("x", line, sizeof line);
    EXPECT_STREQ(line, "") << "a new jar starts empty";
}

TEST(CookieJar, ThreadsStoreReadAndClearAtOnce)
{
    HTTP_installCookieJar();
    std::thread writer([] {
        // Twelve names compete for eight slots, so the writer meets free slots, replacements and a
        // full jar. A refused store is expected here and its result is ignored.
        for (int i = 0; i < 2000; i++) {
            HttpCookie c;
            HTTP_parseSetCookie(&c, ("k" + std::to_string(i % 12) + "=" + std::to_string(i) + "\r").c_str());
            HTTP_storeCookie(&c);
        }
    });
    std::thread clearer([] {
        for (int i = 0; i < 200; i++)
            HTTP_clearCookies();
    });
    for (int i = 0; i < 2000; i++) {
        char line[128];
        HTTP_buildCookieHeader("p", line, sizeof line);
        std::string s = line;
        // Whatever the other threads do, a reader must see either nothing or a complete line with
        // its start and line end, never one built from a half-written jar.
        ASSERT_TRUE(s.empty() || (s.rfind("Cookie: k", 0) == 0 && s.size() >= 2 && s.substr(s.size() - 2) == "\r\n")) << s;
    }
    writer.join();
    clearer.join();
}

} // namespace
