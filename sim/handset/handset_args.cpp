// The handset tool's argument checks: every wrong argument is named with what is allowed.
#include "sim/handset/handset_tool.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
constexpr size_t kMaxNumberDigits = 24; // the call-control block's line number field
}

// A null given selects the "is missing" message; otherwise the rejected text is quoted. The return
// value is the tool's bad-argument status, so callers report and leave in one return statement.
int handset_badArgument(const std::string &command, const std::string &argument, const char *given,
                        const std::string &allowed)
{
    std::string who = command.empty() ? "handset" : "handset " + command;
    if (!given)
        fprintf(stderr, "%s: %s is missing (allowed: %s)\n", who.c_str(), argument.c_str(), allowed.c_str());
    else
        fprintf(stderr, "%s: %s \"%s\" is not allowed (allowed: %s)\n", who.c_str(), argument.c_str(), given,
                allowed.c_str());
    return HANDSET_BAD_ARGUMENT;
}

// Base 0 lets the prefix choose the base: "0x10" gives 16 and "010" gives 8. *value is written
// only on success, so a caller's default survives a refusal.
bool handset_number(const char *text, long low, long high, long *value)
{
    // strtol would skip leading white space, so " 5" has to be refused here.
    if (!text || !*text || isspace(static_cast<unsigned char>(*text)))
        return false;
    char *end = nullptr;
    // strtol sets errno on overflow but never clears it, so an old error would otherwise refuse a
    // good number.
    errno = 0;
    long v = strtol(text, &end, 0);
    if (errno || *end || v < low || v > high)
        return false;
    *value = v;
    return true;
}

bool handset_phoneNumber(const char *text)
{
    if (!text || !*text || strlen(text) > kMaxNumberDigits)
        return false;
    for (; *text; text++)
        if (!isdigit(static_cast<unsigned char>(*text)) && *text != '*' && *text != '#' && *text != '+')
            return false;
    return true;
}
