// Set-Cookie values come from any server a phone-service page names: parsing, storing and the
// Cookie line built from what was stored must take any bytes within their fields.
#include "gui/services/cookies.h"

#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool jar = (HTTP_installCookieJar(), true);
    (void)jar;
    std::string text(reinterpret_cast<const char *>(data), size);
    size_t split = text.find('\n');
    std::string header = text.substr(0, split);
    std::string path = split == std::string::npos ? "" : text.substr(split + 1);
    HttpCookie cookie;
    if (HTTP_parseSetCookie(&cookie, header.c_str()) == 0) {
        if (strlen(cookie.name) >= sizeof cookie.name || strlen(cookie.value) >= sizeof cookie.value ||
            strlen(cookie.path) >= sizeof cookie.path)
            __builtin_trap();
        if (HTTP_storeCookie(&cookie) != 0)
            HTTP_clearCookies();
    }
    char line[128];
    HTTP_buildCookieHeader(path.c_str(), line, sizeof line);
    if (strlen(line) > sizeof line - 1)
        __builtin_trap();
    return 0;
}
