// The task-style socket calls over loopback, their descriptor sets and time-outs, and the
// type-of-service byte of a waiting datagram.
#include "kyru/netutil.h"
#include "platform/clock.h"

#include "tests/support/test_support.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr uint32_t kLoopback = 0x7F000001u;

int64_t elapsedMs(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count();
}

/* A socket bound to a free loopback port. */
int boundSocket(int type, uint16_t *port)
{
    int fd = socket(AF_INET, type, 0);
    struct sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(kLoopback);
    socklen_t len = sizeof a;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) < 0 ||
        getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) < 0) {
        if (fd >= 0)
            close(fd);
        return -1;
    }
    *port = ntohs(a.sin_port);
    return fd;
}

/* A pair of connected stream sockets; the descriptors stay below 1024 in a test process. */
struct Pair {
    int a = -1, b = -1;
    Pair() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, &a), 0); }
    ~Pair()
    {
        close(a);
        close(b);
    }
};

} // namespace

TEST(NuSocket, ConnectsSendsAndReceivesOverLoopback)
{
    uint16_t port = 0;
    int listener = boundSocket(SOCK_STREAM, &port);
    ASSERT_GE(listener, 0);
    ASSERT_EQ(listen(listener, 1), 0);

    int s = NU_Socket(AF_INET, 0, 0);
    ASSERT_GE(s, 0);
    int type = 0;
    socklen_t len = sizeof type;
    getsockopt(s, SOL_SOCKET, SO_TYPE, &type, &len);
    EXPECT_EQ(type, SOCK_STREAM);
    EXPECT_EQ(NU_Is_Connected(int16_t(s)), 1);

    NuSocketAddr peer = {AF_INET, port, kLoopback};
    ASSERT_EQ(NU_Connect(int16_t(s), &peer), 0) << strerror(errno);
    int server = accept(listener, nullptr, nullptr);
    ASSERT_GE(server, 0);

    EXPECT_EQ(NU_Send(int16_t(s), "GET /", 5, 0), 5);
    char got[16] = {};
    EXPECT_EQ(NU_Recv(int16_t(server), got, sizeof got, 0), 5);
    EXPECT_STREQ(got, "GET /");

    EXPECT_EQ(NU_Close_Socket(int16_t(s)), 0);
    EXPECT_EQ(NU_Recv(int16_t(server), got, sizeof got, 0), 0); /* the peer closed */
    close(server);
    close(listener);
}

TEST(NuSocket, TypesAreTheOlderLayersNumbers)
{
    const struct {
        int16_t type;
        int expected;
    } cases[] = {{0, SOCK_STREAM}, {1, SOCK_DGRAM}, {3, SOCK_SEQPACKET}};
    for (const auto &c : cases) {
        int s = NU_Socket(AF_UNIX, c.type, 0);
        ASSERT_GE(s, 0) << c.type;
        int type = 0;
        socklen_t len = sizeof type;
        getsockopt(s, SOL_SOCKET, SO_TYPE, &type, &len);
        EXPECT_EQ(type, c.expected) << c.type;
        close(s);
    }
    EXPECT_EQ(NU_Is_Connected(-1), 0);
    EXPECT_EQ(NU_Push(3), 0);
}

TEST(NuSocket, NegativeLengthsAreRefused)
{
    Pair p;
    char buffer[8];
    // A length past 16 bits arrives negative; it must not become a huge size.
    EXPECT_EQ(NU_Send(int16_t(p.a), buffer, -1, 0), -1);
    EXPECT_EQ(NU_Recv(int16_t(p.a), buffer, -1, 0), -1);
    EXPECT_EQ(NU_Connect(int16_t(p.a), nullptr), -1);
}

namespace {

/* Real milliseconds that a wait of `ticks` on a socket with nothing to read took. */
int64_t msOfQuietSelect(int ticks)
{
    Pair p;
    NuSocketSet read;
    NU_FD_Init(&read);
    NU_FD_Set(p.a, &read);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(NU_Select(int16_t(p.a + 1), &read, nullptr, nullptr, ticks), NU_NO_DATA_TIMEOUT);
    return elapsedMs(start);
}

} // namespace

TEST(NuSelect, TimesOutWhenNothingIsReady)
{
    int64_t waited = msOfQuietSelect(15);
    EXPECT_GE(waited, kyru_clock_real_usec(150000) / 1000 - 10);
    EXPECT_LT(waited, 5000);
}

/* The ticks are handset time: on a clock twenty times faster two seconds take a tenth of one. */
TEST(NuSelect, TheWaitFollowsTheClockScale)
{
    setenv("KYRU_CLOCK_SCALE", "20", 1);
    ASSERT_EQ(kyru_clock_scale(), 20.0);
    int64_t waited = msOfQuietSelect(200);
    EXPECT_GE(waited, 95);
    EXPECT_LT(waited, 1900) << "the wait was shortened by the scale";
}

TEST(NuSelect, ReportsTheReadyDescriptorsOnly)
{
    Pair quiet, busy;
    ASSERT_EQ(write(busy.b, "x", 1), 1);
    NuSocketSet read;
    NU_FD_Init(&read);
    NU_FD_Set(quiet.a, &read);
    NU_FD_Set(busy.a, &read);
    int count = (quiet.a > busy.a ? quiet.a : busy.a) + 1;
    EXPECT_EQ(NU_Select(int16_t(count), &read, nullptr, nullptr, 100), 0);
    EXPECT_EQ(NU_FD_Check(busy.a, &read), 1);
    EXPECT_EQ(NU_FD_Check(quiet.a, &read), 0);
}

TEST(NuSelect, BadArgumentsFail)
{
    NuSocketSet read;
    NU_FD_Init(&read);
    EXPECT_EQ(NU_Select(1, &read, nullptr, nullptr, -1), -1);
    // A descriptor that is not open.
    int fd = open("/dev/null", O_RDONLY);
    ASSERT_GE(fd, 0);
    close(fd);
    NU_FD_Set(fd, &read);
    EXPECT_EQ(NU_Select(int16_t(fd + 1), &read, nullptr, nullptr, 1), -1);
}

TEST(NuSocketSet, BitsFollowTheWordLayoutAndStayInBounds)
{
    NuSocketSet set;
    memset(&set, 0xFF, sizeof set);
    NU_FD_Init(&set);
    for (uint32_t w : set.words)
        EXPECT_EQ(w, 0u);
    NU_FD_Set(0, &set);
    NU_FD_Set(33, &set);
    NU_FD_Set(1023, &set);
    EXPECT_EQ(set.words[0], 1u);
    EXPECT_EQ(set.words[1], 2u);
    EXPECT_EQ(set.words[31], 0x80000000u);
    EXPECT_EQ(NU_FD_Check(33, &set), 1);
    EXPECT_EQ(NU_FD_Check(32, &set), 0);
    // Descriptors outside the set are neither written nor found.
    NuSocketSet guarded[3];
    memset(guarded, 0, sizeof guarded);
    NU_FD_Set(1024, &guarded[1]);
    NU_FD_Set(-1, &guarded[1]);
    for (const NuSocketSet &g : guarded)
        for (uint32_t w : g.words)
            EXPECT_EQ(w, 0u);
    EXPECT_EQ(NU_FD_Check(1024, &set), 0);
    EXPECT_EQ(NU_FD_Check(-5, &set), 0);
}

TEST(NuFlags, BlockingAndNonblocking)
{
    Pair p;
    EXPECT_EQ(NU_SetFlag_Nonblocking(p.a), 1);
    EXPECT_TRUE(fcntl(p.a, F_GETFL) & O_NONBLOCK);
    EXPECT_EQ(NU_SetFlag_Nonblocking(p.a), 1); /* already so */
    EXPECT_EQ(NU_SetFlag_Blocking(p.a), 1);
    EXPECT_FALSE(fcntl(p.a, F_GETFL) & O_NONBLOCK);
    EXPECT_EQ(NU_SetFlag_Nonblocking(-1), 0);
    EXPECT_EQ(NU_SetFlag_Blocking(-1), 0);
    int closed = dup(p.a);
    close(closed);
    EXPECT_EQ(NU_SetFlag_Nonblocking(closed), 0);

    // Command 1 sets the flags, here back to none.
    fcntl(p.a, F_SETFL, O_NONBLOCK);
    EXPECT_EQ(NU_Fcntl(int16_t(p.a), NU_SETFLAG), 0);
    EXPECT_FALSE(fcntl(p.a, F_GETFL) & O_NONBLOCK);
    EXPECT_EQ(NU_Fcntl(int16_t(p.a), F_GETFD), 0);
}

TEST(DscpValue, ReadsTheByteAndLeavesTheDatagram)
{
    uint16_t port = 0;
    int receiver = boundSocket(SOCK_DGRAM, &port);
    ASSERT_GE(receiver, 0);
    int sender = socket(AF_INET, SOCK_DGRAM, 0);
    int tos = 0xB8;
    ASSERT_EQ(setsockopt(sender, IPPROTO_IP, IP_TOS, &tos, sizeof tos), 0);
    struct sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(kLoopback);
    ASSERT_EQ(sendto(sender, "rtp", 3, 0, reinterpret_cast<sockaddr *>(&to), sizeof to), 3);

    // The datagram may still be on its way for a moment; six short peeks may miss it then.
    NuSocketSet read;
    NU_FD_Init(&read);
    NU_FD_Set(receiver, &read);
    ASSERT_EQ(NU_Select(int16_t(receiver + 1), &read, nullptr, nullptr, 200), 0);
    EXPECT_EQ(getDSCPValue(receiver), 0xB8);

    char got[8] = {};
    EXPECT_EQ(recv(receiver, got, sizeof got, MSG_DONTWAIT), 3);
    EXPECT_STREQ(got, "rtp");
    // The option is off again: a plain receive brings no control message.
    int on = -1;
    socklen_t len = sizeof on;
    getsockopt(receiver, IPPROTO_IP, IP_RECVTOS, &on, &len);
    EXPECT_EQ(on, 0);
    close(sender);
    close(receiver);
}

TEST(DscpValue, NoDatagramAndNoSocket)
{
    uint16_t port = 0;
    int receiver = boundSocket(SOCK_DGRAM, &port);
    ASSERT_GE(receiver, 0);
    LogCapture log;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(getDSCPValue(receiver), -2);
    EXPECT_LT(elapsedMs(start), 5000);
    EXPECT_TRUE(log.contains("getDSCPValue : recvmsg failed err="));
    EXPECT_TRUE(log.contains("(11)"));
    close(receiver);

    // Without a socket the byte cannot be asked for.
    EXPECT_EQ(getDSCPValue(-1), -1);
}
