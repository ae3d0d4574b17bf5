// The security-daemon client against the stand-in daemon: what goes out on the wire, which replies
// are taken, how long each wait may last, and what the last-error record says after a failure.
#include "gui/secd_common/sec_common.h"
#include "gui/secd_reqApi/sec_req.h"
#include "platform/clock.h"
#include "platform/field.h"
#include "platform/io.h"
#include "platform/wlan/wlan_api.h"
#include "sim/secd/secd_sim.h"
#include "tests/support/test_support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Handset seconds pass 20 times faster, so that the client's long waits stay short here.
const bool clockScaled = [] { return setenv("KYRU_CLOCK_SCALE", "20", 1) == 0; }();

// Reads past the end give 0, so a message that is too short shows up as a wrong value and not as a
// bad access. The copy avoids any demand on alignment and keeps the host's byte order, as putWord
// does.
int32_t word(const std::vector<uint8_t> &b, size_t at)
{
    int32_t v = 0;
    if (at + 4 <= b.size())
        memcpy(&v, b.data() + at, 4);
    return v;
}

// Grows the buffer with zeros when the word does not fit: writing at 0 into an empty vector leaves
// four bytes. A reply body can thus be built without sizing it first.
void putWord(std::vector<uint8_t> &b, size_t at, int32_t v)
{
    if (b.size() < at + 4)
        b.resize(at + 4, 0);
    memcpy(b.data() + at, &v, 4);
}

// The low 16 bits of the pid sit above a 14-bit sequence, which has room for 9999 since 2^14 is
// 16384. For pid 5 and sequence 1 that is 5 * 16384 + 1 = 81921. Only 30 bits are used, so the id
// is never negative.
int32_t expectedId(int seq) { return int32_t(((uint32_t(getpid()) & 0xFFFF) << 14) | uint32_t(seq)); }

/* Real milliseconds that fn took. */
int64_t msOf(const std::function<void()> &fn)
{
    int64_t start = kyru_real_ms();
    fn();
    return kyru_real_ms() - start;
}

/* The least real time a wait of `handsetMs` can take here (with room for rounding). */
int64_t atLeast(int64_t handsetMs) { return int64_t(double(kyru_clock_real_usec(handsetMs * 1000)) / 1000 * 0.8); }

// Looks at the shared last-error record, so call it straight after the request under test, before
// another request can replace the record.
void expectLastError(int errClass, int subCode, const char *text)
{
    const SecErrView *e = secErr_getLast();
    EXPECT_EQ(e->errClass, errClass);
    EXPECT_EQ(e->subCode, subCode);
    EXPECT_STREQ(e->text, text);
}

// Swaps file descriptor 1 for a file while fn runs, which also catches output written below stdio.
// Calls must not be nested, because they share one capture path and the inner one would truncate
// it.
std::string stdoutOf(const std::function<void()> &fn)
{
    // Text already buffered has to reach the real stdout first, or it would end up in the capture.
    fflush(stdout);
    std::string path = test_root() + "/stdout.capture";
    int fd = open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0600);
    int saved = dup(1);
    dup2(fd, 1);
    close(fd);
    fn();
    // What fn printed may still be buffered; it must be flushed before descriptor 1 is put back,
    // or it would miss the file.
    fflush(stdout);
    dup2(saved, 1);
    close(saved);
    return read_file(path);
}

/* The requests once the stand-in has recorded at least n (it runs on its own thread). */
std::vector<SecdSimRequest> requestsOnceAtLeast(size_t n)
{
    // Waits at most 500 times 10 ms, about five real seconds, then returns whatever is there; the
    // caller has to check the count.
    for (int i = 0; i < 500 && secd_sim_requests().size() < n; i++)
        usleep(10000);
    return secd_sim_requests();
}

SecdSimScript answerWith(std::vector<uint8_t> body, uint8_t status = 0)
{
    SecdSimScript s;
    s.body = std::move(body);
    s.status = status;
    return s;
}

struct SecClient : ::testing::Test {
    void SetUp() override
    {
        ASSERT_TRUE(clockScaled);
        ASSERT_EQ(secd_sim_start(), 0);
    }
    void TearDown() override
    {
        // The client socket is closed while the daemon still runs, so the next test starts with a
        // new one.
        secReq_closeClient();
        secd_sim_stop();
    }
    static std::string clientPath(const std::string &name) { return test_path(("/tmp/secClnt_" + name).c_str()); }
    // The name the socket gets when no usable program name has been set.
    static std::string pidName() { return "pid_" + std::to_string(getpid()); }
};

} // namespace

TEST_F(SecClient, RequestsCarryThePidTheSequenceAndTheClientSocket)
{
    EXPECT_EQ(secReq_CTLdelete(), 0);
    EXPECT_EQ(secReq_cancelZorv(), 0);
    auto reqs = secd_sim_requests();
    ASSERT_EQ(reqs.size(), 2u);
    // A request without a body is four words: type, id, pid and timeout in handset seconds.
    EXPECT_EQ(reqs[0].bytes.size(), 16u);
    EXPECT_EQ(word(reqs[0].bytes, 0), SEC_REQ_CTL_DELETE);
    EXPECT_EQ(word(reqs[0].bytes, 4), expectedId(1));
    EXPECT_EQ(word(reqs[0].bytes, 8), getpid());
    EXPECT_EQ(word(reqs[0].bytes, 12), 120);
    EXPECT_EQ(reqs[0].sender, clientPath(pidName()));
    EXPECT_EQ(word(reqs[1].bytes, 4), expectedId(2));
    EXPECT_EQ(word(reqs[1].bytes, 12), 20);
    EXPECT_TRUE(file_exists(clientPath(pidName())));
    secReq_closeClient();
    EXPECT_FALSE(file_exists(clientPath(pidName())));
    expectLastError(SEC_ERR_NONE, 0, "");
}

TEST_F(SecClient, SequenceRunsFromOneToNineThousandNineHundredNinetyNine)
{
    SecRequestSlot *slot = allocSecReq();
    ASSERT_NE(slot, nullptr);
    // sendSecReq takes the length from the slot; 16 is the bare header.
    slot->reqLen = 16;
    // Nothing here receives, so the daemon stays silent rather than pile up thousands of unread
    // replies.
    secd_sim_script(0, [] {
        SecdSimScript s;
        s.mode = SECD_SIM_SILENT;
        return s;
    }());
    // The first send carries 1 and the 9999th carries 9999; the 10000th carries 1 again, so 0 is
    // not used.
    for (int i = 1; i <= 10000; i++) {
        ASSERT_EQ(sendSecReq(slot, SEC_REQ_ZORV_CANCEL, 20), 0);
        if (i == 9999) {
            EXPECT_EQ(slot->reqId, expectedId(9999));
        }
    }
    EXPECT_EQ(slot->reqId, expectedId(1)) << "the counter starts again after 9999";
    freeSecReq(slot);
}

TEST_F(SecClient, ProgramNamesNeverMoveTheClientSocket)
{
    for (const char *name : {"../../etc/evil", "a/b", "..", "."}) {
        secReq_setProgName(name);
        EXPECT_EQ(secReq_cancelZorv(), 0) << name;
        // The name only shows in a newly made socket, so the old one is closed before the next
        // name is tried.
        secReq_closeClient();
        EXPECT_EQ(secd_sim_requests().back().sender, clientPath(pidName())) << name;
    }
    EXPECT_FALSE(file_exists(test_path("/etc/evil")));
    secReq_setProgName("gui");
    EXPECT_EQ(secReq_cancelZorv(), 0);
    EXPECT_EQ(secd_sim_requests().back().sender, clientPath("gui"));
}

TEST_F(SecClient, AbsentDaemonFailsAfterItsChecks)
{
    secd_sim_stop();
    int result = 0;
    int64_t ms = msOf([&] { result = secReq_CTLdelete(); });
    EXPECT_EQ(result, 1);
    expectLastError(SEC_ERR_INTERNAL, SEC_INT_NO_SERVICE, "secd not running");
    // 1600 handset ms are 80 real ms at 20 times speed, and atLeast takes 80% of that, 64 ms. The
    // upper bound is in real time and only catches a hang.
    EXPECT_GE(ms, atLeast(1600));
    EXPECT_LT(ms, 20000);
}

TEST_F(SecClient, RepliesOfTheWrongSizeAreRefused)
{
    // The reply header is 84 bytes, so 80 and 83 fall short of it. 184 bytes hold a whole header
    // but only 100 of the 228 body bytes that a list-info reply needs.
    struct Case {
        int size;
        const char *why;
    } cases[] = {
        {80, "shorter than the header"},
        {83, "one byte short of the header"},
        {600, "larger than the reply buffer"},
        {84 + 100, "an OK reply cut inside its body"},
    };
    for (const Case &c : cases) {
        SecdSimScript s;
        s.size = c.size;
        secd_sim_script(SEC_REQ_CTL_INFO, s);
        SecCtlInfo info;
        // The pattern tells two things apart: hasCtl turns 0 because the call presets it, while
        // entries keeps 0x5A5A5A5A because no body was copied.
        memset(&info, 0x5A, sizeof info);
        EXPECT_EQ(secReq_getCTLInfo(&info), 1) << c.why;
        expectLastError(SEC_ERR_INTERNAL, SEC_INT_BAD_REP, "bad reply size");
        EXPECT_EQ(info.hasCtl, 0) << c.why;
        EXPECT_EQ(info.entries, 0x5A5A5A5A) << "nothing copied: " << c.why;
    }
}

namespace {

/* Two replies of other requests are skipped; a third fails the request. */
void expectTwoWrongRepliesSkipped(bool byType)
{
    SecdSimScript s;
    s.wrongByType = byType;
    // Two strangers come before the right reply, which is still taken.
    s.wrongFirst = 2;
    secd_sim_script(SEC_REQ_ZORV_CANCEL, s);
    EXPECT_EQ(secReq_cancelZorv(), 0);
    // The third stranger ends the wait, so a right reply behind it no longer counts.
    s.wrongFirst = 3;
    secd_sim_script(SEC_REQ_ZORV_CANCEL, s);
    std::string out = stdoutOf([] { EXPECT_EQ(secReq_cancelZorv(), 1); });
    expectLastError(SEC_ERR_INTERNAL, SEC_INT_WRONG_REP, "wrong reply");
    EXPECT_NE(out.find("EROR:awaitReply: rcvd 3 wrong replies"), std::string::npos) << out;
}

} // namespace

TEST_F(SecClient, RepliesOfOtherRequestIdsAreSkippedTwice) { expectTwoWrongRepliesSkipped(false); }
TEST_F(SecClient, RepliesOfOtherRequestTypesAreSkippedTwice) { expectTwoWrongRepliesSkipped(true); }

TEST_F(SecClient, OnlyTheLowByteOfTheReplyTypeIsCompared)
{
    SecdSimScript s;
    // ZORV_CANCEL is 15, so the reply's type word becomes 0x10F, whose low byte still matches.
    s.typeHighBits = 0x100;
    secd_sim_script(SEC_REQ_ZORV_CANCEL, s);
    EXPECT_EQ(secReq_cancelZorv(), 0);
}

TEST_F(SecClient, SilentDaemonTimesOutTwoSecondsPastTheRequestsLimit)
{
    SecdSimScript s;
    s.mode = SECD_SIM_SILENT;
    secd_sim_script(SEC_REQ_ZORV_CLEAR, s);
    int result = 0;
    int64_t ms = msOf([&] { result = secReq_clearZorv(); });
    EXPECT_EQ(result, 1);
    expectLastError(SEC_ERR_INTERNAL, SEC_INT_TIMEOUT, "req to secd timeout");
    // The request's own limit is 20 handset seconds; two more make 22, or 1100 real ms, of which
    // atLeast asks for 880.
    EXPECT_GE(ms, atLeast(22000));
    EXPECT_LT(ms, 30000);
}

TEST_F(SecClient, VanishedDaemonEndsTheWait)
{
    SecdSimScript s;
    s.mode = SECD_SIM_VANISH;
    secd_sim_script(SEC_REQ_ZORV_CANCEL, s);
    int64_t ms = msOf([] { EXPECT_EQ(secReq_cancelZorv(), 1); });
    const SecErrView *e = secErr_getLast();
    EXPECT_EQ(e->errClass, SEC_ERR_INTERNAL);
    // Which code appears depends on when the client notices that its peer has gone, so each of the
    // three is accepted.
    EXPECT_TRUE(e->subCode == SEC_INT_ERR_EXIT || e->subCode == SEC_INT_NO_SERVICE || e->subCode == SEC_INT_TIMEOUT)
        << e->subCode;
    EXPECT_LT(ms, 30000);
}

TEST_F(SecClient, CtlUpdateWaitsForAsLongAsTheDaemonTakes)
{
    wlanAPI_init("test");
    mkdir(test_path("/usr").c_str(), 0755);
    mkdir(test_path("/usr/tmp").c_str(), 0755);
    // Stands for a list left by an earlier fetch, which must be gone before a new one can be taken
    // for it.
    write_file(test_path("/usr/tmp/CTLFile.tlv"), "old list");
    std::vector<uint8_t> body;
    // On an OK reply the result of an update is the first word of the body, not the status byte,
    // which stays 0 here.
    putWord(body, 0, SEC_ST_UPDATED);
    SecdSimScript s = answerWith(body);
    s.delayMs = 1600; // 32 handset seconds: past any limit but none applies
    secd_sim_script(SEC_REQ_CTL_UPDATE, s);
    // Starts at a value that no outcome here uses, so the 0 checked below must have been written
    // by the call.
    int tftp = 99;
    int64_t ms = msOf([&] { EXPECT_EQ(secReq_CTLupdate(&tftp), SEC_ST_UPDATED); });
    EXPECT_GE(ms, 1500);
    EXPECT_EQ(tftp, 0);
    EXPECT_FALSE(file_exists(test_path("/usr/tmp/CTLFile.tlv"))) << "the old fetched list is removed first";
    auto reqs = secd_sim_requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].bytes.size(), 16u);
    EXPECT_EQ(word(reqs[0].bytes, 12), 0) << "no timeout";
}

TEST_F(SecClient, CtlUpdateGivesTheFetchStatusWhenTheDaemonBlamesTftp)
{
    wlanAPI_init("test");
    SecdSimScript s;
    s.status = SEC_ST_FAILED;
    // The error class is what makes the client report the fetch status. The daemon's code 2 goes
    // to the last-error record and the log, while the caller's tftp gets -1 from the fetch itself.
    s.errClass = SEC_ERR_TFTP;
    s.subCode = 2;
    s.errText = "tftp failed";
    secd_sim_script(SEC_REQ_CTL_UPDATE, s);
    LogCapture log;
    int tftp = 99;
    EXPECT_EQ(secReq_CTLupdate(&tftp), 1);
    EXPECT_EQ(tftp, -1) << "what the fetch reported";
    expectLastError(SEC_ERR_TFTP, 2, "tftp failed");
    EXPECT_TRUE(log.contains("TFTP operation failed during CTL Update, tftperr=2"));
}

TEST_F(SecClient, CtlUpdateWithoutTheMacAddressSendsNothing)
{
    wlanAPI_init("test");
    mkdir(test_path("/sim/fail").c_str(), 0755);
    // Makes the simulated WLAN layer fail the address read, which the update needs before it can
    // send anything.
    write_file(test_path("/sim/fail/wlan"), "macaddr\n");
    LogCapture log;
    int tftp = 0;
    EXPECT_EQ(secReq_CTLupdate(&tftp), 1);
    EXPECT_EQ(tftp, 21);
    expectLastError(SEC_ERR_INTERNAL, SEC_INT_RESOURCE_BUSY, "Error reading WLAN macaddress");
    EXPECT_TRUE(log.contains("Reading Manufactering info failed"));
    EXPECT_TRUE(secd_sim_requests().empty());
}

TEST_F(SecClient, TimeoutsAreSentAsAskedWithinTheirBounds)
{
    SecdSimScript silent;
    silent.mode = SECD_SIM_SILENT;
    secd_sim_script(0, silent);
    SecRequestSlot *slot = allocSecReq();
    ASSERT_NE(slot, nullptr);
    slot->reqLen = 16;
    std::string out = stdoutOf([&] {
        // A timeout above 120 is only warned about and goes out unchanged as 300; a negative one
        // goes out as 0, which means no limit.
        EXPECT_EQ(sendSecReq(slot, SEC_REQ_ZORV_CANCEL, 300), 0);
        EXPECT_EQ(sendSecReq(slot, SEC_REQ_ZORV_CANCEL, -5), 0);
    });
    EXPECT_NE(out.find(":WARN:sendSecReq: requested timeout 300 (> normal max 120)\n"), std::string::npos) << out;
    // Sending does not wait for the daemon's thread, so the requests may not have been recorded
    // yet.
    auto reqs = requestsOnceAtLeast(2);
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(word(reqs[0].bytes, 12), 300);
    EXPECT_EQ(word(reqs[1].bytes, 12), 0);

    // The two lengths lie just outside the accepted range: nothing at all, and one byte more than
    // 512.
    for (int len : {0, 513}) {
        slot->reqLen = len;
        EXPECT_EQ(sendSecReq(slot, SEC_REQ_ZORV_CANCEL, 20), 1) << len;
        expectLastError(SEC_ERR_INTERNAL, SEC_INT_BAD_REQ, "invalid req");
        // A refused send writes a failed reply into the slot itself: a bare 84-byte header with
        // the status in byte 8. A caller that looks at the reply finds the failure there too.
        EXPECT_EQ(slot->repLen, 84);
        EXPECT_EQ(slot->rep[8], SEC_ST_FAILED);
    }
    EXPECT_EQ(secd_sim_requests().size(), 2u);
    freeSecReq(slot);
    EXPECT_EQ(sendSecReq(nullptr, 1, 0), 1);
    EXPECT_EQ(recvSecRep(nullptr), 1);
    expectLastError(SEC_ERR_INTERNAL, SEC_INT_BAD_ARG, "null req");
}

TEST_F(SecClient, ReceiveWithoutAClientSocketFails)
{
    SecRequestSlot *slot = allocSecReq();
    ASSERT_NE(slot, nullptr);
    // Receiving does not create the socket; only an earlier send would have done so.
    EXPECT_EQ(recvSecRep(slot), 1);
    expectLastError(SEC_ERR_INTERNAL, SEC_INT_ERR_INIT, "bad client sock");
    freeSecReq(slot);
}

TEST_F(SecClient, BadArgumentsAreRefusedBeforeAnythingIsSent)
{
    SecCtlItem item;
    SecCertInfo cert;
    SecZorvServer server{};
    SecZorvServer badPort{};
    // Everything else in the record is zero, so the port alone causes the refusal; badPrio does
    // the same for the priority.
    badPort.port = -1;
    SecZorvServer badPrio{};
    badPrio.priority = -2;
    // Index 101 is the first one too high, as RequestBodiesLengthsAndTimeouts sends 100. Each row
    // breaks one rule and expects the text for that rule, so a refusal for another reason fails
    // the test.
    struct Case {
        std::function<int()> call;
        const char *text;
    } cases[] = {
        {[&] { return secReq_getCTLItem(101, &item); }, "invalid index"},
        {[&] { return secReq_getCTLItem(-1, &item); }, "invalid index"},
        {[&] { return secReq_getCTLItem(0, nullptr); }, "NULL arg"},
        {[&] { return secReq_getCertInfo(2, &cert); }, "invalid cert type"},
        {[&] { return secReq_getCertInfo(0, nullptr); }, "null info arg"},
        {[&] { return secReq_getCTLInfo(nullptr); }, "null info arg"},
        {[&] { return secReq_LookupSrvr("", SEC_SRVR_TFTP); }, "bad srvr name"},
        {[&] { return secReq_LookupSrvr(nullptr, SEC_SRVR_TFTP); }, "bad srvr name"},
        {[&] { return secReq_setZorv(&badPort); }, "bad port/prio arg"},
        {[&] { return secReq_setZorv(&badPrio); }, "bad port/prio arg"},
        {[&] { return secReq_setZorv(nullptr); }, "NULL arg"},
        {[&] { return secReq_getZorv(-1, &server); }, "bad index arg"},
        {[&] { return secReq_getZorvStatus(nullptr); }, "null status arg"},
        {[&] { return secReq_CTLupdate(nullptr); }, "null status arg"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.call(), 1) << c.text;
        expectLastError(SEC_ERR_INTERNAL, SEC_INT_BAD_ARG, c.text);
    }
    // The error text alone would not show when the check was made; an empty record proves that no
    // refused call reached the daemon.
    EXPECT_TRUE(secd_sim_requests().empty());
}

TEST_F(SecClient, RequestBodiesLengthsAndTimeouts)
{
    SecCtlInfo info;
    SecCtlItem item;
    SecCertInfo cert;
    SecZorvServer server{};
    kyru_copy(server.ipAddr, sizeof server.ipAddr, "10.0.0.9");
    server.port = 443;
    server.priority = 2;
    SecZorvStatus status;
    std::string longName(70, 'n');
    // Lengths are the 16-byte header plus the body: a lookup adds a 4-byte type and a 64-byte
    // name, 84 in all; a start adds two words and a 64-byte string, 88; a server record adds 96,
    // which makes 112. Ordinary requests allow 120 handset seconds, the ZORV ones 20.
    struct Case {
        std::function<int()> call;
        int type, length, timeout;
    } cases[] = {
        {[&] { return secReq_CTLdelete(); }, SEC_REQ_CTL_DELETE, 16, 120},
        {[&] { return secReq_LookupSrvr(longName.c_str(), SEC_SRVR_ZORV); }, SEC_REQ_LOOKUP_SRVR, 84, 120},
        {[&] { return secReq_getCTLInfo(&info); }, SEC_REQ_CTL_INFO, 16, 120},
        {[&] { return secReq_getCertInfo(1, &cert); }, SEC_REQ_CERT_INFO, 20, 120},
        {[&] { return secReq_getCTLItem(100, &item); }, SEC_REQ_CTL_ITEM, 20, 120},
        {[&] { return secReq_clearZorv(); }, SEC_REQ_ZORV_CLEAR, 16, 20},
        {[&] { return secReq_setZorv(&server); }, SEC_REQ_ZORV_SET, 112, 20},
        {[&] { return secReq_getZorv(0, &server); }, SEC_REQ_ZORV_GET, 20, 20},
        {[&] { return secReq_initiateZorv(2, 4, "x"); }, SEC_REQ_ZORV_START, 88, 20},
        {[&] { return secReq_cancelZorv(); }, SEC_REQ_ZORV_CANCEL, 16, 20},
        {[&] { return secReq_getZorvStatus(&status); }, SEC_REQ_ZORV_STATUS, 16, 20},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        const Case &c = cases[i];
        // The result is ignored, since only what goes out matters here.
        c.call();
        auto reqs = secd_sim_requests();
        // One more request per row also proves that no call sends twice or is refused locally,
        // which keeps index i in step with the table.
        ASSERT_EQ(reqs.size(), i + 1) << c.type;
        EXPECT_EQ(word(reqs[i].bytes, 0), c.type);
        EXPECT_EQ(int(reqs[i].bytes.size()), c.length) << c.type;
        EXPECT_EQ(word(reqs[i].bytes, 12), c.timeout) << c.type;
    }
    auto reqs = secd_sim_requests();
    EXPECT_EQ(word(reqs[1].bytes, 16), SEC_SRVR_ZORV);
    // The 70-character name is cut to 64 with no terminator on the wire, so the comparison goes by
    // length and not by a terminated string.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(reqs[1].bytes.data() + 20), 64), std::string(64, 'n'))
        << "a name of 64 or more fills the field";
    EXPECT_EQ(word(reqs[3].bytes, 16), 1);
    EXPECT_EQ(word(reqs[4].bytes, 16), 100);
    EXPECT_STREQ(reinterpret_cast<const char *>(reqs[6].bytes.data() + 16), "10.0.0.9");
    // Within the server record the port is at byte 84 and the priority at 88, so they lie at 100
    // and 104 of the request.
    EXPECT_EQ(word(reqs[6].bytes, 16 + 84), 443);
    EXPECT_EQ(word(reqs[6].bytes, 16 + 88), 2);
    EXPECT_EQ(word(reqs[8].bytes, 16), 2);
    EXPECT_EQ(word(reqs[8].bytes, 20), 4);
    EXPECT_STREQ(reinterpret_cast<const char *>(reqs[8].bytes.data() + 24), "x");
}

TEST_F(SecClient, ReplyBodiesReachTheCaller)
{
    std::vector<uint8_t> infoBody(228, 0);
    putWord(infoBody, 0, 1);
    putWord(infoBody, 4, 1);
    putWord(infoBody, 8, 12);
    // The time stamp is the last word of the 228-byte body, at 224.
    putWord(infoBody, 224, 1700000000);
    secd_sim_script(SEC_REQ_CTL_INFO, answerWith(infoBody));
    SecCtlInfo info;
    ASSERT_EQ(secReq_getCTLInfo(&info), 0);
    EXPECT_EQ(info.hasCtl, 1);
    EXPECT_EQ(info.entries, 12);
    EXPECT_EQ(info.timestamp, 1700000000u);

    std::vector<uint8_t> itemBody(112, 0);
    putWord(itemBody, 0, 3);
    putWord(itemBody, 4, 1);
    putWord(itemBody, 8, 4);
    // The address field starts at 12 and is 32 bytes long, so the name starts at 44; its 64 bytes
    // end at 108, where the last word lies. The zero-filled vector supplies both terminators.
    memcpy(itemBody.data() + 12, "10.2.3.4", 8);
    memcpy(itemBody.data() + 44, "zorv.example", 12);
    putWord(itemBody, 108, 1);
    secd_sim_script(SEC_REQ_CTL_ITEM, answerWith(itemBody));
    SecCtlItem item;
    ASSERT_EQ(secReq_getCTLItem(3, &item), 0);
    EXPECT_EQ(item.index, 3);
    EXPECT_EQ(item.itemType, 4);
    EXPECT_STREQ(item.ipAddr, "10.2.3.4");
    EXPECT_STREQ(item.dnsName, "zorv.example");
    EXPECT_EQ(item.hasCert, 1);

    std::vector<uint8_t> certBody(248, 0);
    putWord(certBody, 0, 1);
    putWord(certBody, 4, 1);
    // The largest value putWord takes is 2147483647, so this late expiry still fits.
    putWord(certBody, 244, 2000000000);
    secd_sim_script(SEC_REQ_CERT_INFO, answerWith(certBody));
    SecCertInfo cert;
    ASSERT_EQ(secReq_getCertInfo(1, &cert), 0);
    EXPECT_EQ(cert.hasCert, 1);
    EXPECT_EQ(cert.notAfter, 2000000000u);
}

TEST_F(SecClient, FailedRepliesLeaveThePresetFieldsAndTheirError)
{
    SecdSimScript failed;
    failed.status = SEC_ST_FAILED;
    failed.errClass = SEC_ERR_CTL;
    failed.subCode = 4;
    failed.errText = std::string(80, 'c'); // its terminator missing on the wire
    secd_sim_script(SEC_REQ_CTL_ITEM, failed);
    SecCtlItem item;
    // Filled with a pattern so that the -1 and the zeros checked below must come from the call's
    // own presets.
    memset(&item, 0x33, sizeof item);
    EXPECT_EQ(secReq_getCTLItem(5, &item), 1);
    // The text is cut to 63 characters to leave room for a terminator, even though the daemon sent
    // none.
    expectLastError(SEC_ERR_CTL, 4, std::string(63, 'c').c_str());
    EXPECT_EQ(item.itemType, -1);
    EXPECT_EQ(item.hasItem, 0);
    EXPECT_EQ(item.ipAddr[0], 0);

    // Had this body been copied, hasCtl would read 0x11111111. The call returns the daemon's
    // status as it is, not a plain 1.
    std::vector<uint8_t> infoBody(228, 0x11);
    secd_sim_script(SEC_REQ_CTL_INFO, answerWith(infoBody, SEC_ST_FAILED_NO_CTL));
    SecCtlInfo info;
    EXPECT_EQ(secReq_getCTLInfo(&info), SEC_ST_FAILED_NO_CTL);
    EXPECT_EQ(info.hasCtl, 0) << "only an OK reply is copied";
}

TEST_F(SecClient, LookupGivesTheResultWordOrNotFound)
{
    std::vector<uint8_t> body(72, 0);
    // The result word follows 68 other bytes and ends the 72-byte body.
    putWord(body, 68, SEC_ST_SECURE);
    secd_sim_script(SEC_REQ_LOOKUP_SRVR, answerWith(body));
    EXPECT_EQ(secReq_LookupSrvr("tftp.example", SEC_SRVR_TFTP), SEC_ST_SECURE);
    // The body still says SECURE; the failed status must win over it.
    secd_sim_script(SEC_REQ_LOOKUP_SRVR, answerWith(body, SEC_ST_FAILED));
    EXPECT_EQ(secReq_LookupSrvr("tftp.example", SEC_SRVR_TFTP), SEC_ST_NOT_FOUND);
    secd_sim_stop();
    EXPECT_EQ(secReq_LookupSrvr("tftp.example", SEC_SRVR_TFTP), SEC_ST_NOT_FOUND) << "no reply at all";
}

TEST_F(SecClient, HeldSlotMakesTheNextRequestBusy)
{
    // The client has a single request slot, so holding it here stands for a request in progress.
    SecRequestSlot *held = allocSecReq();
    ASSERT_NE(held, nullptr);
    int result = 0;
    int64_t ms = msOf([&] { result = secReq_CTLdelete(); });
    EXPECT_EQ(result, 1);
    expectLastError(SEC_ERR_INTERNAL, SEC_INT_RESOURCE_BUSY, "resource busy");
    // The call waits 20 handset seconds for the slot, one real second, before it gives up.
    EXPECT_GE(ms, atLeast(20000));
    EXPECT_TRUE(secd_sim_requests().empty());
    freeSecReq(held);
    // Succeeds once the slot is free, so the refused request left nothing locked.
    EXPECT_EQ(secReq_CTLdelete(), 0);
}

TEST_F(SecClient, ZorvGetRefusesAnotherIndexButCopiesIt)
{
    // The reply is an index word followed by the 96-byte server record, so the port is at 4 + 84 =
    // 88.
    std::vector<uint8_t> body(100, 0);
    putWord(body, 0, 4);
    memcpy(body.data() + 4, "10.9.9.9", 8);
    putWord(body, 4 + 84, 8443);
    secd_sim_script(SEC_REQ_ZORV_GET, answerWith(body));
    SecZorvServer server{};
    EXPECT_EQ(secReq_getZorv(4, &server), 0);
    EXPECT_EQ(server.port, 8443);
    // Cleared so that the address found after the refused call must come from its own reply, whose
    // index 4 does not match the 3 asked for. Callers must go by the result and not by whether the
    // record is filled.
    memset(&server, 0, sizeof server);
    EXPECT_EQ(secReq_getZorv(3, &server), 1);
    EXPECT_STREQ(server.ipAddr, "10.9.9.9");
}

TEST_F(SecClient, ZorvStartChoosesTheReasonAndCutsTheString)
{
    // A non-empty string selects the manual reason; an empty or null one selects automatic.
    std::string out = stdoutOf([] {
        EXPECT_EQ(secReq_startZorv(1, "secret"), 0);
        EXPECT_EQ(secReq_startZorv(1, ""), 0);
        EXPECT_EQ(secReq_startZorv(3, nullptr), 0);
        EXPECT_EQ(secReq_initiateZorv(1, 1, std::string(70, 'k').c_str()), 0);
    });
    auto reqs = secd_sim_requests();
    ASSERT_EQ(reqs.size(), 4u);
    EXPECT_EQ(word(reqs[0].bytes, 20), SEC_ZORV_REASON_MANUAL);
    EXPECT_STREQ(reinterpret_cast<const char *>(reqs[0].bytes.data() + 24), "secret");
    EXPECT_EQ(word(reqs[1].bytes, 20), SEC_ZORV_REASON_AUTO);
    EXPECT_EQ(word(reqs[2].bytes, 16), 3);
    EXPECT_EQ(word(reqs[2].bytes, 20), SEC_ZORV_REASON_AUTO);
    // The 70 characters are cut to 63, because this field keeps its terminator, unlike the server
    // name in a lookup.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(reqs[3].bytes.data() + 24)), std::string(63, 'k'));
    EXPECT_NE(out.find("WARN:secReq_startZorv: assuming ZORV_REASON_MANUAL"), std::string::npos);
    EXPECT_NE(out.find("WARN:secReq_startZorv: assuming ZORV_REASON_AUTO"), std::string::npos);
    EXPECT_NE(out.find("auth string is too big"), std::string::npos);
    // The warnings may name the reason chosen, but must not print the string itself.
    EXPECT_EQ(out.find("secret"), std::string::npos);
}

namespace {

// The address field takes the first 20 bytes and is copied without its terminator, so ip may have
// at most 19 characters; the zero fill ends it.
std::vector<uint8_t> zorvStatusBody(const char *ip, int progress, int endReason)
{
    std::vector<uint8_t> body(28, 0);
    memcpy(body.data(), ip, strlen(ip));
    putWord(body, 20, progress);
    putWord(body, 24, endReason);
    return body;
}

} // namespace

TEST_F(SecClient, ZorvStatusFallsBackOnTheLastOneKnown)
{
    SecZorvStatus st;
    // A good reply is handed to the caller and also kept for later calls.
    secd_sim_script(SEC_REQ_ZORV_STATUS, answerWith(zorvStatusBody("10.1.1.1", 9, -1)));
    ASSERT_EQ(secReq_getZorvStatus(&st), 0);
    EXPECT_STREQ(st.srvrIpAddr, "10.1.1.1");
    EXPECT_EQ(st.progress, 9);

    // Waiting is passed on as a result of its own and clears the caller's record, but leaves the
    // kept status alone, as the next step shows.
    secd_sim_script(SEC_REQ_ZORV_STATUS, answerWith({}, SEC_ST_WAITING));
    EXPECT_EQ(secReq_getZorvStatus(&st), SEC_ST_WAITING);
    EXPECT_EQ(st.progress, -1) << "cleared, not filled";

    SecdSimScript failed;
    failed.status = SEC_ST_FAILED;
    failed.errClass = SEC_ERR_ZORV;
    failed.subCode = 9;
    secd_sim_script(SEC_REQ_ZORV_STATUS, failed);
    // A failed reply still gives 0: the kept address and progress return, and endReason changes
    // from the kept -1 to 2.
    ASSERT_EQ(secReq_getZorvStatus(&st), 0);
    EXPECT_STREQ(st.srvrIpAddr, "10.1.1.1");
    EXPECT_EQ(st.progress, 9);
    EXPECT_EQ(st.endReason, 2);

    // A started enrolment resets what is kept.
    secd_sim_script(SEC_REQ_ZORV_START, SecdSimScript{});
    ASSERT_EQ(secReq_startZorv(1, ""), 0);
    // With the daemon gone, the answer can only come from what the start left behind: no address
    // and progress 1.
    secd_sim_stop();
    ASSERT_EQ(secReq_getZorvStatus(&st), 0);
    EXPECT_STREQ(st.srvrIpAddr, "");
    EXPECT_EQ(st.progress, 1);
    EXPECT_EQ(st.endReason, 2);
}

TEST_F(SecClient, ZorvStatusWhileBusyGivesUpAfterTenTries)
{
    // Gives the client a status to fall back on; without one the busy calls below would have
    // nothing to repeat.
    secd_sim_script(SEC_REQ_ZORV_STATUS, answerWith(zorvStatusBody("10.1.1.2", 4, -1)));
    SecZorvStatus st;
    ASSERT_EQ(secReq_getZorvStatus(&st), 0);
    SecRequestSlot *held = allocSecReq();
    ASSERT_NE(held, nullptr);
    // With the slot held no request can go out, so the first ten calls repeat progress 4 from the
    // kept status and still return 0.
    for (int i = 1; i <= 10; i++) {
        ASSERT_EQ(secReq_getZorvStatus(&st), 0);
        EXPECT_EQ(st.progress, 4) << i;
        EXPECT_STREQ(st.srvrIpAddr, "10.1.1.2");
    }
    // The eleventh call gives up: progress becomes -1 with end reason 2, and the kept status is
    // dropped. The twelfth therefore finds nothing and gives -1 for both.
    ASSERT_EQ(secReq_getZorvStatus(&st), 0);
    EXPECT_EQ(st.progress, -1);
    EXPECT_EQ(st.endReason, 2);
    ASSERT_EQ(secReq_getZorvStatus(&st), 0);
    EXPECT_EQ(st.progress, -1);
    EXPECT_EQ(st.endReason, -1) << "the kept status was dropped";
    EXPECT_STREQ(st.srvrIpAddr, "");
    freeSecReq(held);
}

TEST_F(SecClient, DumpsShowEachRequestAndReplyWhenDebugIsOn)
{
    // The dumps go to stdout and not to the log, so they are captured there; request and reply are
    // each shown with the type's number and name.
    secLog_enableDebug(1);
    std::string out = stdoutOf([] { EXPECT_EQ(secReq_cancelZorv(), 0); });
    EXPECT_NE(out.find("BEGIN SEC REQ:\n   req-type     : 15 (ZORV_CANCEL)\n"), std::string::npos) << out;
    EXPECT_NE(out.find("BEGIN SEC REP:\n   req-type     : 15 (ZORV_CANCEL)\n"), std::string::npos) << out;
}
