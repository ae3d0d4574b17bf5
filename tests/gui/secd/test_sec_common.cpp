// The security client's runtime: error record and names, tagged log lines, dumps, socket helpers.
#include "gui/secd_common/sec_common.h"
#include "tests/support/test_support.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <syslog.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Until a program name is set, log lines start with this text, so tests that set none build their
// expected output from it.
std::string pidName() { return "pid_" + std::to_string(getpid()); }

/* Standard output of fn, caught in a file of the sandbox root. */
template <typename Fn> std::string stdoutOf(Fn fn)
{
    // Text still buffered from before the call has to leave first. Otherwise it would be flushed
    // later into the capture file and mixed with the output of fn.
    fflush(stdout);
    std::string path = test_root() + "/stdout.capture";
    // O_TRUNC lets the same file serve several captures in one test: each call starts from an
    // empty file and returns its own output only.
    int fd = open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0600);
    // The real standard output is kept under a second descriptor before the next line puts the
    // file in its place. Without that copy there would be nothing to restore.
    int saved = dup(1);
    dup2(fd, 1);
    close(fd);
    fn();
    // stdio may still hold what fn printed. It is flushed while descriptor 1 is the file; after
    // the restore it would go to the real output and be missing from the result.
    fflush(stdout);
    dup2(saved, 1);
    close(saved);
    return read_file(path);
}

} // namespace

// Pairs such as 1/16 and 1/17 pin the end of a class's table: the last entry reads UNKNOWN_ERR,
// and one past it, like a negative code, reads INVALID_ERR. Class 2 takes its text from strerror,
// while class 5 answers SSL_LIB_ERR for 300, a number beyond its alerts. Classes without sub-codes
// give N/A.
TEST(SecNames, SubCodesByClass)
{
    struct Case {
        int errClass, subCode;
        std::string name;
    } cases[] = {
        {2, ENOENT, strerror(ENOENT)},
        {5, 42, "BAD_CERT"},
        {4, 0, "CLOSE_NOTIFY"},
        {5, 300, "SSL_LIB_ERR"},
        {5, 99, "UNKNOWN_ERR"},
        {6, 1, "SSL_LIB_ERR"},
        {9, 1, "N/A"},
        {0, 0, "N/A"},
        {11, 3, "N/A"},
        {1, 16, "UNKNOWN_ERR"},
        {1, 17, "INVALID_ERR"},
        {1, -1, "INVALID_ERR"},
        {3, 14, "UNKNOWN_ERR"},
        {3, 15, "INVALID_ERR"},
        {7, 20, "UNKNOWN_ERR"},
        {7, 21, "INVALID_ERR"},
        {8, 30, "UNKNOWN_ERR"},
        {8, 31, "INVALID_ERR"},
        {10, 11, "UNKNOWN_ERR"},
        {10, 12, "INVALID_ERR"},
    };
    // The class and sub-code are streamed into the message because all rows share one expectation,
    // and a failure would otherwise not tell which row it was.
    for (const Case &c : cases)
        EXPECT_EQ(secName_subCode(c.errClass, c.subCode), c.name) << c.errClass << "/" << c.subCode;
}

TEST(SecNames, ClassesTypesStatusesAndProgress)
{
    EXPECT_STREQ(secName_errClass(0), "NONE");
    EXPECT_STREQ(secName_errClass(11), "UNKNOWN_ERR");
    EXPECT_STREQ(secName_errClass(12), "INVALID_ERR");
    EXPECT_STREQ(secName_errClass(-1), "INVALID_ERR");
    EXPECT_STREQ(secName_reqType(17), "RAND_BYTES");
    EXPECT_STREQ(secName_reqType(18), "UNKNOWN");
    EXPECT_STREQ(secName_reqType(-3), "UNKNOWN");
    EXPECT_STREQ(secName_status(7), "OK");
    EXPECT_STREQ(secName_status(5), "FAILED");
    EXPECT_STREQ(secName_status(17), "DECR_FAILED");
    EXPECT_STREQ(secName_status(18), "???");
    EXPECT_STREQ(secName_zorvProgress(6), "LSC  authentication error");
    EXPECT_STREQ(secName_zorvProgress(18), "LSC deleted");
    EXPECT_STREQ(secName_zorvProgress(19), "UNKNOWN");
    EXPECT_STREQ(secName_zorvProgress(-1), "UNKNOWN");
    // Here -1 is a value with a name of its own, unlike in the class, request type and progress
    // lookups, where it falls outside the table.
    EXPECT_STREQ(secName_zorvEndReason(-1), "END_NA");
    EXPECT_STREQ(secName_zorvEndReason(7), "END_UNEXPECTED");
}

TEST(SecLastErrorRecord, SetIsBoundedAndClearEmpties)
{
    // The record keeps 63 characters of the text, so 100 are cut to 63 and the view still ends in
    // a terminator.
    std::string longText(100, 'x');
    secErr_set(SEC_ERR_CTL, 3, longText.c_str());
    const SecErrView *view = secErr_getLast();
    EXPECT_EQ(view->errClass, SEC_ERR_CTL);
    EXPECT_EQ(view->subCode, 3);
    EXPECT_EQ(std::string(view->text), std::string(63, 'x'));
    // A null text is stored as an empty one. Setting it over the 63 characters from before also
    // shows that no old text remains.
    secErr_set(SEC_ERR_SYS, 5, nullptr);
    EXPECT_STREQ(secErr_getLast()->text, "");
    secErr_clear();
    view = secErr_getLast();
    EXPECT_EQ(view->errClass, SEC_ERR_NONE);
    EXPECT_EQ(view->subCode, 0);
    EXPECT_STREQ(view->text, "");
}

TEST(SecLastErrorRecord, DumpNamesTheErrorAndSplitsLibraryCodes)
{
    secErr_clear();
    // A cleared record prints no line at all, not even a NONE line, so the dump can be called
    // without checking for an error first.
    EXPECT_EQ(stdoutOf([] { secErr_dumpLast(nullptr); }), "");
    // The code packs three numbers: the top byte 0x01 is the library, the next twelve bits 0x002
    // the function and the low twelve 0x003 the reason. In decimal the whole is 16785411, as the
    // first line prints it.
    secErr_set(SEC_ERR_SSL_ALERT, 0x01002003, "handshake");
    std::string out = stdoutOf([] { secErr_dumpLast("caller"); });
    std::string p = pidName();
    EXPECT_EQ(out, p + ":EROR:caller: ** SEC-ERR: code:5(SSL_ALERT) subcode:16785411(SSL_LIB_ERR)\n" + p +
                       ":EROR:caller: ** SSL-LIB-ERR: lib:1/func:2/reason:3\n" + p +
                       ":EROR:caller: ** SEC-ERR: desc <handshake>\n");
    // An internal error has no library code to split, so the SSL-LIB-ERR line must be missing. The
    // null caller is replaced by the dump function's own name.
    secErr_set(SEC_ERR_INTERNAL, SEC_INT_TIMEOUT, "t");
    out = stdoutOf([] { secErr_dumpLast(nullptr); });
    EXPECT_NE(out.find(":EROR:secErr_dumpLast: ** SEC-ERR: code:1(INTERNAL) subcode:7(TIMEOUT)"), std::string::npos);
    EXPECT_EQ(out.find("SSL-LIB-ERR"), std::string::npos);
}

// The order of the expectations matters. The first line must be printed before anything sets a
// program name, and the switches turned on later stay on for the rest of the test.
TEST(SecLog, LineFormsBySwitches)
{
    std::string p = pidName();
    // Logging takes two calls: the first stores kind, source, line and function, the second prints
    // the message with them. Both run inside one capture.
    auto line = [](int kind) {
        return stdoutOf([kind] {
            secLog_setLocation(kind, "sec_req_clnt", 42, "sendSecReq");
            secLog_printf("invalid %s", "req");
        });
    };
    EXPECT_EQ(line(SEC_LOG_EROR), p + ":EROR:sendSecReq: invalid req\n") << "the program name is set on first use";
    EXPECT_STREQ(secReq_progName(), p.c_str());
    EXPECT_EQ(line(SEC_LOG_WARN), p + ":WARN:sendSecReq: invalid req\n");
    EXPECT_EQ(line(SEC_LOG_GENR), p + ":sendSecReq: invalid req\n") << "other kinds carry no tag";
    EXPECT_EQ(line(9), p + ":sendSecReq: invalid req\n");
    EXPECT_EQ(line(SEC_LOG_INFO), "") << "info is off";
    EXPECT_EQ(line(SEC_LOG_VERB), "");
    // With the switch on, info lines appear but carry no tag; only EROR and WARN have shown one so
    // far.
    secLog_enableInfo(1);
    EXPECT_EQ(line(SEC_LOG_INFO), p + ":sendSecReq: invalid req\n");
    // The location switch puts source and line, as sec_req_clnt[42], before the function. It also
    // makes an unknown kind visible: kind 9 printed without a tag above and now shows <TYPE ?!>.
    secLog_enableLocation(1);
    EXPECT_EQ(line(SEC_LOG_EROR), p + ":EROR:sec_req_clnt[42]:sendSecReq: invalid req\n");
    EXPECT_EQ(line(9), p + ":<TYPE ?!>:sec_req_clnt[42]:sendSecReq: invalid req\n");
}

// Whether a line is dropped is decided by the last location call and holds for each print that
// follows it, so "second" is silent although no location was set again for it.
TEST(SecLog, DroppedKindSilencesTheFollowingPrintsToo)
{
    std::string out = stdoutOf([] {
        secLog_setLocation(SEC_LOG_DBUG, "src", 1, "fn");
        secLog_printf("first");
        secLog_printf("second");
        secLog_setLocation(SEC_LOG_OFF, "src", 2, "fn");
        secLog_printf("third");
    });
    EXPECT_EQ(out, "");
    secLog_enableDebug(1);
    EXPECT_EQ(secLog_debugEnabled(), 1);
    // The location is set again after the switch is turned on, so that the kind is judged by the
    // new setting.
    out = stdoutOf([] {
        secLog_setLocation(SEC_LOG_DBUG, "src", 1, "fn");
        secLog_printf("first");
    });
    EXPECT_EQ(out, pidName() + ":fn: first\n");
}

TEST(SecLog, SyslogSwitchTakesOnlyOneAndUsesTheKindsLevel)
{
    secReq_setProgName("gui");
    // Only the value 1 selects syslog. With 2 the line still goes to standard output, with program
    // name and tag.
    secLog_useSyslog(2);
    std::string out = stdoutOf([] {
        secLog_setLocation(SEC_LOG_WARN, "s", 1, "fn");
        secLog_printf("m");
    });
    EXPECT_EQ(out, "gui:WARN:fn: m\n");

    // The capture is in place before the switch is set, so all three messages that follow are
    // caught by it and none reaches the system's log.
    LogCapture log;
    secLog_useSyslog(1);
    out = stdoutOf([] {
        secLog_setLocation(SEC_LOG_EROR, "s", 1, "fn");
        secLog_printf("m");
        secLog_setLocation(SEC_LOG_GENR, "s", 1, "fn");
        secLog_printf("g");
        secLog_print("plain %d\n", 5);
    });
    EXPECT_EQ(out, "");
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].priority, LOG_ERR);
    // rfind with position 0 tests for a prefix only, so a line end after the message does not
    // matter. The text starts with the tag: the program name is left out in syslog.
    EXPECT_EQ(lines[0].text.rfind("EROR:fn: m", 0), 0u);
    EXPECT_EQ(lines[1].priority, LOG_NOTICE);
    EXPECT_EQ(lines[1].text.rfind("fn: g", 0), 0u);
    EXPECT_EQ(lines[2].text.rfind("plain 5", 0), 0u);
    secLog_useSyslog(0);
}

TEST(SecLog, LongMessagesAreCutNotOverrun)
{
    // The two prints offer over 4600 characters with source and function included. Together they
    // must stay within 1024, yet more than 500 must come out: a long message is shortened, not
    // dropped.
    std::string big(2000, 'a');
    std::string source(300, 's'), function(300, 'f');
    secLog_enableLocation(1);
    std::string out = stdoutOf([&] {
        secLog_setLocation(SEC_LOG_EROR, source.c_str(), 1, function.c_str());
        secLog_printf("%s", big.c_str());
        secLog_print("%s", big.c_str());
    });
    EXPECT_LE(out.size(), 1024u);
    EXPECT_GT(out.size(), 500u);
}

TEST(SecLog, ProgNameIsBounded)
{
    std::string name(100, 'n');
    // The name keeps 63 characters, like the text of the error record. The setter returns the
    // stored name, which is how the cut can be seen here.
    EXPECT_EQ(std::string(secReq_setProgName(name.c_str())), std::string(63, 'n'));
    EXPECT_EQ(secReq_setProgName(), secReq_setProgName(nullptr));
    secReq_setProgName("phone");
    EXPECT_EQ(stdoutOf([] { secLog_printNamed("x %d\n", 1); }), "phone:x 1\n");
}

TEST(SecLog, HexDumpPadsTheLastLine)
{
    uint8_t bytes[20];
    for (int i = 0; i < 20; i++)
        bytes[i] = uint8_t(0x41 + i);
    // A byte that is not printable appears as 07 in the hex column and as a dot in the text
    // column.
    bytes[1] = 0x07;
    // A line holds 16 bytes, so 20 bytes give one full line and one of four. The twelve missing
    // bytes are filled with three blanks each, which keeps the text column aligned.
    std::string out = stdoutOf([&] { secLog_hexDump(bytes, 20); });
    EXPECT_EQ(out, " * 41 07 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50  [A.CDEFGHIJKLMNOP]\n"
                   " * 51 52 53 54" + std::string(12 * 3, ' ') + "  [QRST]\n");
    EXPECT_EQ(stdoutOf([&] { secLog_hexDump(bytes, 0); }), "");
    EXPECT_EQ(stdoutOf([&] { secLog_hexDump(nullptr, 4); }), "");
}

namespace {

// A request starts with four 32-bit numbers in host byte order at offsets 0, 4, 8 and 12, then
// comes the body, zeroed here. Tests write body fields from offset 16 on.
std::vector<uint8_t> request(int type, int id, int pid, int timeout, size_t bodyLen)
{
    std::vector<uint8_t> r(16 + bodyLen, 0);
    auto put = [&](size_t at, int32_t v) { memcpy(r.data() + at, &v, 4); };
    put(0, type);
    put(4, id);
    put(8, pid);
    put(12, timeout);
    return r;
}

} // namespace

TEST(SecDump, RequestHeaderAndBody)
{
    secLog_enableDebug(1);
    // The id carries the pid above 14 bits of sequence number: 300 * 16384 + 7 = 4915207. The
    // body's 68 bytes are a 4-byte server type and a 64-byte name.
    auto req = request(4, (300 << 14) | 7, 300, 0, 68);
    int32_t tftp = 1;
    memcpy(req.data() + 16, &tftp, 4);
    memset(req.data() + 20, 'z', 64); // a name filling its field, not terminated
    std::string out = stdoutOf([&] { secDump_request(req.data(), int(req.size())); });
    EXPECT_EQ(out.rfind("BEGIN SEC REQ:\n", 0), 0u);
    EXPECT_NE(out.find("   req-type     : 4 (LOOKUP_SRVR)\n"), std::string::npos);
    EXPECT_NE(out.find("   req-id       : 4915207 (pid:300/seq:7) \n"), std::string::npos);
    EXPECT_NE(out.find("   clnt-pid     : 300 \n"), std::string::npos);
    EXPECT_NE(out.find("   max-sec      : 0 (no timeout)\n"), std::string::npos);
    EXPECT_NE(out.find("  LOOKUP REQ:\n"), std::string::npos);
    EXPECT_NE(out.find("   srvr type     : 1 (TFTP)\n"), std::string::npos);
    EXPECT_NE(out.find("   srvr name     : " + std::string(64, 'z') + "\n"), std::string::npos);
    EXPECT_EQ(out.find("REQ DUMP"), std::string::npos) << "hex only with verbose";
    EXPECT_NE(out.find("END SEC REQ\n"), std::string::npos);

    // Verbose adds the hex dump of the whole request, header included: 16 + 68 = 84 bytes.
    secLog_enableVerbose(1);
    out = stdoutOf([&] { secDump_request(req.data(), int(req.size())); });
    EXPECT_NE(out.find("  REQ DUMP (84 b):\n"), std::string::npos);
}

TEST(SecDump, BadUnknownShortAndSecretRequests)
{
    auto unknown = request(40, 1, 1, 5, 0);
    // Ten bytes of body are fewer than the 68 a lookup needs, so its fields must not be read.
    auto shortLookup = request(4, 1, 1, 5, 10);
    auto start = request(14, 1, 1, 20, 72);
    memcpy(start.data() + 24, "s3cret", 6);
    std::string out = stdoutOf([&] {
        secDump_request(nullptr, 0);
        // The buffer holds 16 bytes, but the length passed is 8, less than the header. It is
        // treated like a null request, so the length given decides, not the buffer.
        secDump_request(unknown.data(), 8);
    });
    EXPECT_EQ(out, "BEGIN SEC REQ:\n   *** null/bad req ***\nEND SEC REQ\nBEGIN SEC REQ:\n   *** null/bad req ***\n"
                   "END SEC REQ\n");
    out = stdoutOf([&] { secDump_request(unknown.data(), int(unknown.size())); });
    EXPECT_NE(out.find("   *** unknown req type *** \n"), std::string::npos);
    EXPECT_NE(out.find("   max-sec      : 5 (timeout)\n"), std::string::npos);
    out = stdoutOf([&] { secDump_request(shortLookup.data(), int(shortLookup.size())); });
    EXPECT_EQ(out.find("LOOKUP REQ"), std::string::npos) << "a body shorter than its layout prints nothing";
    out = stdoutOf([&] { secDump_request(start.data(), int(start.size())); });
    EXPECT_NE(out.find("   (to avoid exposure, auth string is not printed)\n"), std::string::npos);
    EXPECT_EQ(out.find("s3cret"), std::string::npos);
}

TEST(SecDump, ReplyHeaderAndByteFieldsWithinTheirLength)
{
    // The reply header takes 84 bytes: the error text starts at 20 and fills 64. The remaining 228
    // are the body that the CTL INFO part is printed from.
    std::vector<uint8_t> rep(84 + 228, 0);
    int32_t v = 6;
    memcpy(rep.data(), &v, 4);
    rep[8] = 0;
    v = 7;
    memcpy(rep.data() + 12, &v, 4);
    v = 3;
    memcpy(rep.data() + 16, &v, 4);
    memset(rep.data() + 20, 'e', 64); // error text without its terminator
    v = 2;
    memcpy(rep.data() + 84 + 32, &v, 4);     // hash length 2
    // A length larger than its field makes the dump print n/a instead of reading 100000 bytes past
    // the reply.
    v = 100000;
    memcpy(rep.data() + 84 + 116, &v, 4);    // signer length past its field
    std::string out = stdoutOf([&] { secDump_reply(rep.data(), int(rep.size())); });
    EXPECT_NE(out.find("   status       : 0 (OK) \n"), std::string::npos);
    EXPECT_NE(out.find("   errcode      : 7 (CTL)\n"), std::string::npos);
    EXPECT_NE(out.find("   sub-errcode  : 3 (TIMESTAMP_MISMATCH)\n"), std::string::npos);
    EXPECT_NE(out.find("   err-desc     : <" + std::string(64, 'e') + ">\n"), std::string::npos);
    EXPECT_NE(out.find("  CTL INFO REP:\n"), std::string::npos);
    EXPECT_NE(out.find("   hash          : (2 b)\n * 00 00"), std::string::npos);
    EXPECT_NE(out.find("   signer        : n/a\n"), std::string::npos);

    // One byte short of the 84-byte header is enough for the reply to be refused as a whole.
    out = stdoutOf([&] { secDump_reply(rep.data(), 83); });
    EXPECT_EQ(out, "BEGIN SEC REP:\n   *** null/bad rep ***\nEND SEC REP\n");
}

TEST(SecNetUtil, BlockingModes)
{
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_DGRAM, 0, pair), 0);
    EXPECT_EQ(isBlocking(pair[0]), 1);
    EXPECT_EQ(setNonBlocking(pair[0]), 0);
    EXPECT_EQ(isBlocking(pair[0]), 0);
    EXPECT_NE(fcntl(pair[0], F_GETFL) & O_NONBLOCK, 0);
    EXPECT_EQ(setBlocking(pair[0]), 0);
    EXPECT_EQ(isBlocking(pair[0]), 1);
    // A duplicate numbered 900 or higher is made and closed at once, leaving a plausible but
    // closed descriptor. A low number could be taken again by the capture file, and the calls
    // below would then succeed.
    int closedFd = fcntl(pair[0], F_DUPFD_CLOEXEC, 900);
    close(closedFd);
    close(pair[0]);
    close(pair[1]);

    std::string p = pidName();
    std::string out = stdoutOf([&] {
        // An invalid socket answers 0, the same as a non-blocking one, while the two setters
        // report failure with 1. Only the log line tells the cases apart.
        EXPECT_EQ(isBlocking(-1), 0);
        EXPECT_EQ(setBlocking(-1), 1);
        EXPECT_EQ(setNonBlocking(closedFd), 1);
    });
    EXPECT_NE(out.find(":EROR:isBlocking: invalid sock -1\n"), std::string::npos);
    EXPECT_NE(out.find(":EROR:setNonBlocking: fcntl() F_GETFL failed on sock " + std::to_string(closedFd)), std::string::npos);
}

TEST(SecNetUtil, AddressTexts)
{
    // The rule is four groups of digits between single dots, each at most 255 by value. So 0001
    // passes with its leading zeros, while 4444 and 256 fail, as does a trailing blank.
    struct Case {
        const char *text;
        int dotted;
    } cases[] = {
        {"10.0.0.1", 1},   {"255.255.255.255", 1}, {"256.1.1.1", 0},  {"1.2.3", 0},         {"1.2.3.4.5", 0},
        {"1..3.4", 0},     {"1.2.3.4 ", 0},        {"a.b.c.d", 0},    {"", 0},              {"0001.2.3.4", 1},
        {"1.2.3.4444", 0}, {"01.02.03.004", 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(secNet_isDottedIpv4(c.text), c.dotted) << c.text;
    EXPECT_EQ(secNet_isDottedIpv4(nullptr), 0);
    EXPECT_EQ(secNet_hasSlash("a/b"), 1);
    EXPECT_EQ(secNet_hasSlash("ab"), 0);
    EXPECT_EQ(secNet_hasSlash(nullptr), 0);
    // Text that gives no address or name comes back as an empty string, not as null, so the result
    // can be compared or printed directly.
    EXPECT_STREQ(secNet_nameToAddr(""), "");
    EXPECT_STREQ(secNet_addrToName("not an address"), "");
}
