/*
 * IPv4 addresses as dotted text and as bytes in network order, with an optional port after a
 * fifth dot; the small number formatters the settings and status screens show them with; and the
 * older network services' entry points, which do nothing any more.
 */
#include "kyru/netutil.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int kAddressBytes = 4;
constexpr int kMaxCount = 5; /* four address numbers and a port */
constexpr int kAddressDigits = 3;
constexpr int kPortDigits = 5;
constexpr int kItoaMax = 99999;

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool countIsValid(int count)
{
    return count >= 1 && count <= kMaxCount;
}

/* Reads one number of at most maxDigits digits at *text; false when it is empty or longer. */
bool readNumber(const char **text, int maxDigits, unsigned *value)
{
    const char *p = *text;
    unsigned v = 0;
    int digits = 0;
    while (isDigit(*p)) {
        if (++digits > maxDigits)
            return false;
        v = v * 10 + unsigned(*p - '0');
        p++;
    }
    if (digits == 0)
        return false;
    *value = v;
    *text = p;
    return true;
}

int bytesFor(int count)
{
    return count == kMaxCount ? kAddressBytes + 2 : count;
}

} // namespace

int StringToIpAddr_(unsigned char *bytes, const char *text, int count)
{
    if (!bytes || !text || !countIsValid(count))
        return 0;
    if (strcmp(text, "0") == 0) {
        memset(bytes, 0, size_t(bytesFor(count)));
        return 1;
    }
    unsigned char parsed[kAddressBytes + 2] = {};
    const char *p = text;
    for (int i = 0; i < count; i++) {
        if (i > 0) {
            if (*p != '.')
                return 0;
            p++;
        }
        unsigned value = 0;
        if (!readNumber(&p, i == kAddressBytes ? kPortDigits : kAddressDigits, &value))
            return 0;
        if (i == kAddressBytes) {
            parsed[4] = static_cast<unsigned char>(value >> 8);
            parsed[5] = static_cast<unsigned char>(value);
        } else {
            parsed[i] = static_cast<unsigned char>(value);
        }
    }
    // Only a whole address is stored: a caller's bytes never hold half of a failed parse.
    memcpy(bytes, parsed, size_t(bytesFor(count)));
    return 1;
}

int StringToIpAddr(unsigned char *bytes, const char *text)
{
    return StringToIpAddr_(bytes, text, kAddressBytes);
}

int URL2Ip(const char *text, unsigned char *bytes)
{
    return StringToIpAddr_(bytes, text, kAddressBytes);
}

int IpAddrToString_(const unsigned char *bytes, char *text, int count)
{
    if (!text)
        return 0;
    text[0] = '\0';
    if (!bytes || !countIsValid(count))
        return 0;
    char *p = text;
    int last = 0;
    for (int i = 0; i < count; i++) {
        unsigned value = i == kAddressBytes ? (unsigned(bytes[4]) << 8 | bytes[5]) : bytes[i];
        if (i > 0)
            *p++ = '.';
        // Callers give room for the longest text, "255.255.255.255.65535".
        last = snprintf(p, kPortDigits + 1, "%u", value);
        p += last;
    }
    return last;
}

int IpAddrToString(const unsigned char *bytes, char *text)
{
    if (!text)
        return 0;
    if (bytes && !bytes[0] && !bytes[1] && !bytes[2] && !bytes[3]) {
        text[0] = '\0';
        return 0;
    }
    return IpAddrToString_(bytes, text, kAddressBytes);
}

int HostIpAddrToString(uint32_t address, char *text)
{
    const unsigned char bytes[kAddressBytes] = {
        static_cast<unsigned char>(address >> 24), static_cast<unsigned char>(address >> 16),
        static_cast<unsigned char>(address >> 8), static_cast<unsigned char>(address)};
    return IpAddrToString_(bytes, text, kAddressBytes);
}

void getIpAndPort(const unsigned char *record, unsigned char *address, unsigned char *port)
{
    if (!record)
        return;
    if (address)
        memcpy(address, record, kAddressBytes);
    if (port)
        memcpy(port, record + kAddressBytes, 2);
}

char *itoa(int value, char *text, int base)
{
    if (!text)
        return text;
    text[0] = '\0';
    // Callers size the text for five digits: a longer value would run past it.
    if (base != 10 || value > kItoaMax || value < -kItoaMax)
        return text;
    snprintf(text, 7, "%d", value);
    return text;
}

int ipcheck(void)
{
    return 0;
}

char *formatFloatValue(char *buffer, int size, unsigned int numerator, unsigned int denominator)
{
    if (!buffer || size <= 0)
        return buffer;
    buffer[0] = '\0';
    if (denominator == 0) // no quotient to show, and the division would trap
        return buffer;
    unsigned whole = numerator / denominator;
    // The remainder times 10000 passes 32 bits for large denominators.
    unsigned decimals = unsigned((uint64_t(numerator % denominator) * 10000u) / denominator);
    snprintf(buffer, size_t(size), "%u.%04u", whole, decimals);
    return buffer;
}

void tftpCloseSource(int) {}

void NU_Dhcp_Release(void) {}

int tftpGet(const char *, char *, int, int)
{
    return 0;
}

int tftpSetSource(uint32_t, int)
{
    return 0;
}
