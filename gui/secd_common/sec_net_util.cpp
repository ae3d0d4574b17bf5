/*
 * Small socket helpers of the security client: the blocking mode of a descriptor (the reply wait
 * runs non-blocking), and address checks and conversions.
 */
#include "gui/secd_common/sec_common.h"
#include "platform/field.h"

#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>

// Switches descriptors between blocking and non-blocking mode and converts between host names and
// IPv4 addresses. The mode functions share fileFlags, which reads the current flags and logs a
// failure, so they change one flag and keep the rest. The two lookups return static buffers, empty
// on failure and overwritten by the next call of the same function; they use the system resolver
// and may block the calling thread.
#define SEC_LOG_SOURCE "sec_net_util"

namespace {

constexpr size_t kAddrTextSize = 32;
constexpr size_t kHostNameSize = 64;
/* A dotted address is at most 15 characters; reading one more tells a longer text. */
constexpr size_t kDottedReadMax = 16;

char g_addrText[kAddrTextSize];
char g_hostName[kHostNameSize];

/* The descriptor's flags, or -1 with an error line in the caller's name. */
int fileFlags(int sock, const char *caller)
{
    if (sock < 0) {
        secLog_setLocation(SEC_LOG_EROR, SEC_LOG_SOURCE, __LINE__, caller);
        secLog_printf("invalid sock %d", sock);
        return -1;
    }
    int flags = fcntl(sock, F_GETFL);
    if (flags < 0) {
        secLog_setLocation(SEC_LOG_EROR, SEC_LOG_SOURCE, __LINE__, caller);
        secLog_printf("fcntl() F_GETFL failed on sock %d", sock);
    }
    return flags;
}

} // namespace

// Returns 0 for a failed query as well as for a non-blocking socket, so 0 alone does not prove the
// mode.
int isBlocking(int sock)
{
    int flags = fileFlags(sock, __func__);
    if (flags < 0)
        return 0;
    return (flags & O_NONBLOCK) ? 0 : 1;
}

int setBlocking(int sock)
{
    int flags = fileFlags(sock, __func__);
    if (flags < 0)
        return 1;
    // Writing back the flags just read, less O_NONBLOCK, keeps the other status flags. Descriptors
    // duplicated from this one share the change.
    if (fcntl(sock, F_SETFL, flags & ~O_NONBLOCK) < 0) {
        SEC_LOG(SEC_LOG_EROR, "failed to set blocking on sock %d", sock);
        return 1;
    }
    return 0;
}

int setNonBlocking(int sock)
{
    int flags = fileFlags(sock, __func__);
    if (flags < 0)
        return 1;
    if (fcntl(sock, F_SETFL, flags | O_NONBLOCK) < 0) {
        SEC_LOG(SEC_LOG_EROR, "failed to set non-blocking on sock %d", sock);
        return 1;
    }
    return 0;
}

int secNet_hasSlash(const char *text) { return text && strchr(text, '/') ? 1 : 0; }

int secNet_isDottedIpv4(const char *text)
{
    if (!text)
        return 0;
    size_t n = strnlen(text, kDottedReadMax);
    if (n == 0 || n >= kDottedReadMax)
        return 0;
    int parts = 0, digits = 0, value = 0;
    // The value is checked at every digit, so leading zeros pass and nothing overflows.
    for (size_t i = 0; i <= n; i++) {
        // A dot is supplied after the last character so that the fourth part is closed by the same
        // branch as the others. Thus 1.2.3 ends with 3 parts and fails, and 1.2.3.4. fails because
        // the supplied dot follows no digit.
        char c = i < n ? text[i] : '.';
        if (c >= '0' && c <= '9') {
            value = value * 10 + (c - '0');
            digits++;
            if (value > 255)
                return 0;
        } else if (c == '.') {
            if (digits == 0)
                return 0;
            parts++;
            digits = value = 0;
        } else {
            return 0;
        }
    }
    return parts == 4 ? 1 : 0;
}

const char *secNet_nameToAddr(const char *hostName)
{
    // Cleared before the argument is read, so the returned buffer must not be passed back in as
    // the name.
    g_addrText[0] = '\0';
    if (!hostName || !hostName[0])
        return g_addrText;
    hostent entry, *found = nullptr;
    char work[2048];
    int herr = 0;
    // The call can return 0 with no entry found, so both are tested. The address type is checked
    // because the copy below takes exactly the 4 bytes of an IPv4 address, from the first entry of
    // the list.
    if (gethostbyname_r(hostName, &entry, work, sizeof work, &found, &herr) != 0 || !found ||
        found->h_addrtype != AF_INET || !found->h_addr_list || !found->h_addr_list[0])
        return g_addrText;
    in_addr addr;
    memcpy(&addr, found->h_addr_list[0], sizeof addr);
    char text[INET_ADDRSTRLEN];
    if (inet_ntop(AF_INET, &addr, text, sizeof text))
        kyru_copy(g_addrText, sizeof g_addrText, text);
    return g_addrText;
}

const char *secNet_addrToName(const char *dottedAddress)
{
    g_hostName[0] = '\0';
    in_addr addr;
    if (!dottedAddress || inet_pton(AF_INET, dottedAddress, &addr) != 1)
        return g_hostName;
    hostent entry, *found = nullptr;
    char work[2048];
    int herr = 0;
    if (gethostbyaddr_r(&addr, sizeof addr, AF_INET, &entry, work, sizeof work, &found, &herr) != 0 || !found ||
        !found->h_name)
        return g_hostName;
    const char *name = found->h_name;
    // Drops leading characters up to the first letter: 7kgw becomes kgw, and a name without
    // letters becomes empty. The cast keeps bytes above 127 valid for isalpha.
    while (*name && !isalpha(static_cast<unsigned char>(*name)))
        name++;
    // The name lies in the local work buffer, so it must be copied out before returning.
    kyru_copy(g_hostName, sizeof g_hostName, name);
    return g_hostName;
}
