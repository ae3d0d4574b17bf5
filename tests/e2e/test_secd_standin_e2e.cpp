// The security daemon's stand-in as a process of the handset: `handset start` runs it on the
// daemon's socket in the sandbox, and `handset secd ...` scripts it (on time, late, never,
// refusals, a canned trust list, the lookup answer, gone and back); it records each request.
// The test speaks to it as the gui's client does, one datagram each way.
#include "tests/e2e/handset_fixture.h"

#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kCtlInfo = 6;
constexpr int kCtlItem = 10;
constexpr int kLookup = 4;

int32_t word(const std::vector<uint8_t> &b, size_t at)
{
    int32_t v = 0;
    if (at + 4 <= b.size())
        memcpy(&v, b.data() + at, 4);
    return v;
}

struct SecdStandin : HandsetTest {
    int sock = -1;
    int sequence = 0;
    void SetUp() override
    {
        ASSERT_EQ(tool({"start"}).status, 0);
        ASSERT_TRUE(stateShows("application: basic")) << tool({"state"}).out << guiLog();
        // A client address the kernel picks (abstract and unique: tests side by side share the
        // namespace of such names, not their process ids), the daemon's by its folder (relative:
        // the sandbox's root may be a long path).
        sock = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(sock, 0);
        sockaddr_un me{};
        me.sun_family = AF_UNIX;
        ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr *>(&me), socklen_t(sizeof me.sun_family)), 0);
        ASSERT_EQ(chdir((dir + "/root/tmp").c_str()), 0);
    }
    void TearDown() override
    {
        if (sock >= 0)
            close(sock);
        HandsetTest::TearDown();
    }
    void secd(const std::vector<std::string> &args)
    {
        std::vector<std::string> all = {"secd"};
        all.insert(all.end(), args.begin(), args.end());
        ToolResult r = tool(all);
        ASSERT_EQ(r.status, 0) << r.err;
        usleep(200000); // the stand-in reads its command line
    }
    /* One request; the reply's bytes, empty when none came within waitMs. */
    std::vector<uint8_t> ask(int type, int32_t argument = 0, int waitMs = 5000)
    {
        uint8_t req[84] = {};
        int32_t header[4] = {type, ++sequence, int32_t(getpid()), 20};
        memcpy(req, header, sizeof header);
        memcpy(req + 16, &argument, 4);
        sockaddr_un to{};
        to.sun_family = AF_UNIX;
        strcpy(to.sun_path, "secSrvrSock");
        size_t length = type == kLookup ? 84 : 20;
        if (sendto(sock, req, length, 0, reinterpret_cast<sockaddr *>(&to), sizeof to) != ssize_t(length))
            return {};
        pollfd p{sock, POLLIN, 0};
        if (poll(&p, 1, waitMs) <= 0)
            return {};
        std::vector<uint8_t> rep(512);
        ssize_t n = recv(sock, rep.data(), rep.size(), 0);
        rep.resize(n > 0 ? size_t(n) : 0);
        return rep;
    }
};

TEST_F(SecdStandin, ItAnswersAsScriptedAndRecordsEachRequest)
{
    std::vector<uint8_t> rep = ask(kCtlInfo);
    ASSERT_GE(rep.size(), 84u);
    EXPECT_EQ(word(rep, 4), sequence) << "the reply names its request";
    EXPECT_EQ(rep[8], 0);

    secd({"ctl", "items", "40", "35"});
    rep = ask(kCtlInfo);
    ASSERT_GE(rep.size(), 84u + 228u);
    EXPECT_EQ(word(rep, 84), 1) << "a trust list";
    EXPECT_EQ(word(rep, 92), 40);
    rep = ask(kCtlItem, 36);
    ASSERT_GE(rep.size(), 84u + 112u);
    EXPECT_EQ(word(rep, 88), 0) << "item 36 is not present";
    rep = ask(kCtlItem, 40);
    ASSERT_GE(rep.size(), 84u);
    EXPECT_EQ(rep[8], 1) << "past the list";

    secd({"lookup", "10"});
    rep = ask(kLookup);
    EXPECT_EQ(word(rep, 152), 10);

    secd({"refuse", "4", "ctl-info"});
    rep = ask(kCtlInfo);
    ASSERT_GE(rep.size(), 84u);
    EXPECT_EQ(rep[8], 4);
    EXPECT_EQ(ask(kLookup).size(), 156u) << "other types answer as before";

    secd({"silent"});
    EXPECT_TRUE(ask(kCtlItem, 0, 500).empty()) << "never";
    secd({"late", "300"});
    EXPECT_FALSE(ask(kCtlItem, 0).empty()) << "late, but it comes";

    secd({"down"});
    EXPECT_NE(access("secSrvrSock", F_OK), 0) << "gone";
    secd({"up"});
    EXPECT_EQ(access("secSrvrSock", F_OK), 0);
    secd({"reset"});
    EXPECT_EQ(ask(kCtlInfo).size(), 84u + 228u);

    std::string log = read_file(dir + "/root/sim/log/secd.log");
    EXPECT_NE(log.find("ctl-info id 1 length 20"), std::string::npos) << log;
    EXPECT_NE(log.find("lookup id"), std::string::npos) << log;
}

TEST_F(SecdStandin, TheToolRefusesWhatTheStandInCannotDo)
{
    EXPECT_EQ(tool({"secd", "late", "soon"}).status, 2);
    EXPECT_EQ(tool({"secd", "refuse", "0"}).status, 2);
    EXPECT_EQ(tool({"secd", "sing"}).status, 2);
    EXPECT_EQ(tool({"secd", "down", "now"}).status, 2);
    ToolResult help = tool({"secd", "help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("ctl items N"), std::string::npos);
}

} // namespace
