// Dotted addresses in both directions, the small formatters, and the services that do nothing.
#include "kyru/netutil.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Runs the address parser, the formatters and the number-to-text helpers mostly over tables of
// input and expected output. Addresses are four bytes, highest part first, and an optional port
// follows as two bytes, high byte first. Buffers are filled with a known pattern before many
// calls, so a stray write, or a result that was never written, shows up. Byte buffers are compared
// as hex text, which makes a mismatch readable. The tests share no state and can run in any order.
struct ParseCase {
    const char *text;
    int count;
    int result;
    std::vector<unsigned char> bytes; /* expected when result is 1 */
};

// Each byte becomes two digits and a space, so {10, 1} gives "0A 01 ". Expected literals need that
// trailing space too.
std::string hexOf(const unsigned char *b, size_t n)
{
    std::string s;
    char part[4];
    for (size_t i = 0; i < n; i++) {
        snprintf(part, sizeof part, "%02X ", b[i]);
        s += part;
    }
    return s;
}

} // namespace

TEST(StringToIpAddr, ParsesOrRefuses)
{
    // Count 4 yields four bytes and count 5 yields six, because the fifth number is a 16-bit port.
    // Numbers keep their low bits: 300 - 256 = 44, and 99999 is 0x1869F, which leaves 86 9F.
    // Length is limited separately, so "1000" is refused although "300" passes. A lone "0" stands
    // for the whole zero address.
    const ParseCase cases[] = {
        {"10.1.2.3", 4, 1, {0x0A, 0x01, 0x02, 0x03}},
        {"0", 4, 1, {0, 0, 0, 0}},
        {"0", 5, 1, {0, 0, 0, 0, 0, 0}},
        {"10.1.2.3.8080", 5, 1, {0x0A, 0x01, 0x02, 0x03, 0x1F, 0x90}},
        {"10.1.2.3.8080", 4, 1, {0x0A, 0x01, 0x02, 0x03}}, /* the rest is ignored */
        {"192.168.0.1 trailing", 4, 1, {192, 168, 0, 1}},
        {"300.1.2.3", 4, 1, {44, 1, 2, 3}}, /* the low byte */
        {"1.2.3.4.99999", 5, 1, {1, 2, 3, 4, 0x86, 0x9F}},
        {"10.1.2", 4, 0, {}},
        {"1000.1.2.3", 4, 0, {}},
        {"10..2.3", 4, 0, {}},
        {"", 4, 0, {}},
        {"a.b.c.d", 4, 0, {}},
        {"10,1,2,3", 4, 0, {}},
        {"10.1.2.3", 5, 0, {}},
        {"1.2.3.4.123456", 5, 0, {}},
        {"1.2.3.4", 0, 0, {}},
        {"1.2.3.4", 6, 0, {}},
    };
    for (const ParseCase &c : cases) {
        // Eight bytes leave room after the longest result of six, so the check of the byte behind
        // it stays inside the array.
        unsigned char bytes[8];
        memset(bytes, 0xEE, sizeof bytes);
        EXPECT_EQ(StringToIpAddr_(bytes, c.text, c.count), c.result) << c.text << " count " << c.count;
        if (c.result == 1) {
            EXPECT_EQ(hexOf(bytes, c.bytes.size()), hexOf(c.bytes.data(), c.bytes.size())) << c.text;
            EXPECT_EQ(bytes[c.bytes.size()], 0xEE) << "wrote past the address of " << c.text;
        } else {
            EXPECT_EQ(bytes[0], 0xEE) << "a failed parse changed the bytes of " << c.text;
        }
    }
}

TEST(StringToIpAddr, ShortFormsAndNulls)
{
    unsigned char bytes[4] = {};
    EXPECT_EQ(StringToIpAddr(bytes, "10.1.2.3"), 1);
    EXPECT_EQ(bytes[0], 10);
    EXPECT_EQ(StringToIpAddr(bytes, "10.1.2"), 0);
    // The text comes first and the destination second here, the reverse of StringToIpAddr.
    EXPECT_EQ(URL2Ip("172.16.5.9", bytes), 1);
    EXPECT_EQ(hexOf(bytes, 4), "AC 10 05 09 ");
    // Names are not looked up.
    EXPECT_EQ(URL2Ip("localhost", bytes), 0);
    EXPECT_EQ(StringToIpAddr(nullptr, "1.2.3.4"), 0);
    EXPECT_EQ(StringToIpAddr(bytes, nullptr), 0);
}

TEST(IpAddrToString, FormatsAddressesAndPorts)
{
    char text[32];
    const unsigned char lan[4] = {192, 168, 0, 1};
    EXPECT_EQ(IpAddrToString(lan, text), 1);
    EXPECT_STREQ(text, "192.168.0.1");

    const unsigned char none[4] = {0, 0, 0, 0};
    memset(text, 'x', sizeof text);
    EXPECT_EQ(IpAddrToString(none, text), 0);
    EXPECT_STREQ(text, "");

    const unsigned char widest[6] = {255, 255, 255, 255, 0xFF, 0xFF};
    // The expected results equal the digits of the last number written: 5 for 65535, 4 for 8080, 1
    // for 0.
    EXPECT_EQ(IpAddrToString_(widest, text, 5), 5);
    EXPECT_STREQ(text, "255.255.255.255.65535");
    const unsigned char withPort[6] = {10, 1, 2, 3, 0x1F, 0x90};
    EXPECT_EQ(IpAddrToString_(withPort, text, 5), 4);
    EXPECT_STREQ(text, "10.1.2.3.8080");
    EXPECT_EQ(IpAddrToString_(none, text, 4), 1);
    EXPECT_STREQ(text, "0.0.0.0");

    EXPECT_EQ(HostIpAddrToString(0x0A000105u, text), 1);
    EXPECT_STREQ(text, "10.0.1.5");
}

TEST(IpAddrToString, RoundTripsWithTheParser)
{
    const char *texts[] = {"1.2.3.4.5", "10.20.30.40.65535", "0.0.0.1.0", "255.0.255.0.1"};
    for (const char *t : texts) {
        unsigned char bytes[6];
        char back[32];
        ASSERT_EQ(StringToIpAddr_(bytes, t, 5), 1) << t;
        IpAddrToString_(bytes, back, 5);
        EXPECT_STREQ(back, t);
    }
}

TEST(Addresses, IpAndPortAreSplitOffARecord)
{
    const unsigned char record[6] = {10, 0, 0, 7, 0x13, 0xC4};
    unsigned char address[4] = {}, port[2] = {};
    getIpAndPort(record, address, port);
    EXPECT_EQ(hexOf(address, 4), "0A 00 00 07 ");
    EXPECT_EQ(hexOf(port, 2), "13 C4 ");
}

TEST(Itoa, DecimalOnlyAndFiveDigits)
{
    // Values up to five digits in base 10 are converted; anything else leaves an empty string. The
    // longest text, "-99999", takes seven bytes with its terminator.
    struct Case {
        int value;
        int base;
        const char *text;
    } cases[] = {
        {0, 10, "0"},         {7, 10, "7"},           {-42, 10, "-42"},
        {99999, 10, "99999"}, {-99999, 10, "-99999"}, {100, 16, ""},
        {100000, 10, ""},     {-100000, 10, ""},
    };
    for (const Case &c : cases) {
        char text[8] = "junk";
        EXPECT_EQ(itoa(c.value, text, c.base), text);
        EXPECT_STREQ(text, c.text) << c.value << " base " << c.base;
    }
}

TEST(FormatFloatValue, FourDecimalsCutNotRounded)
{
    // Digits past the fourth are dropped, so 2/3 gives 0.6666 and not 0.6667.
    struct Case {
        unsigned numerator, denominator;
        const char *text;
    } cases[] = {
        {7, 3, "2.3333"},
        {2, 3, "0.6666"},
        {10, 5, "2.0000"},
        {1, 10000, "0.0001"},
        {4000000000u, 1, "4000000000.0000"},          /* beyond int: still the unsigned quotient */
        {4294967294u, 4294967295u, "0.9999"},         /* remainder x 10000 passes 32 bits */
        {5, 0, ""},                                   /* no quotient */
    };
    for (const Case &c : cases) {
        char buffer[32] = "junk";
        EXPECT_EQ(formatFloatValue(buffer, sizeof buffer, c.numerator, c.denominator), buffer);
        EXPECT_STREQ(buffer, c.text) << c.numerator << "/" << c.denominator;
    }
    // Four bytes hold three characters and the terminator, so "2.3333" is cut to "2.3".
    char small[4];
    formatFloatValue(small, sizeof small, 7, 3);
    EXPECT_STREQ(small, "2.3");
}

TEST(Addresses, RetiredServicesDoNothing)
{
    EXPECT_EQ(ipcheck(), 0);
    EXPECT_EQ(tftpSetSource(0x0A000001u, 69), 0);
    // The known text shows that tftpGet reports 0 without touching the buffer.
    char buffer[4] = "abc";
    EXPECT_EQ(tftpGet("deck.xml", buffer, sizeof buffer, 0), 0);
    EXPECT_STREQ(buffer, "abc");
    tftpCloseSource(0);
    NU_Dhcp_Release();
}
