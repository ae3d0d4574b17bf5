/*
 * The cookie jar. The response parser stores on the receive thread, the GET reads on the connect
 * loop's thread and the XML services empty it on the GUI thread, so every access takes the jar's
 * lock: a cookie is never sent half overwritten.
 */
#include "gui/services/cookies.h"

#include "gui/base/strutil.h"
#include "platform/field.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <string>

namespace {

// Keeps cookies in a fixed set of slots behind one mutex and turns them into a request header
// line. A header value is parsed into a cookie owned by the caller, without the lock;
// HTTP_storeCookie then puts it over a matching cookie or into a free slot, and
// HTTP_buildCookieHeader joins those that fit the request path. An empty name marks a free slot.
// Until HTTP_installCookieJar has run, storing fails and the header stays empty.
struct CookieState {
    std::mutex lock;
    std::unique_ptr<HttpCookieJar> jar;
};
CookieState cookies;

using Guard = std::lock_guard<std::mutex>;

const char kDelimiters[] = "; \t\r\n";

/* Copies [from, to) into a field of `size` bytes, cut to fit and terminated. */
void copySpan(char *field, size_t size, const char *from, const char *to)
{
    // The span must not run backwards and size must be at least 1, since both are used unsigned.
    size_t n = size_t(to - from);
    if (n >= size)
        n = size - 1;
    memcpy(field, from, n);
    field[n] = '\0';
}

bool usedSlot(const HttpCookie &c) { return c.name[0] != '\0'; }

/* The request path (no leading "/") starts with the cookie's path less its leading "/". */
bool pathFits(const HttpCookie &c, const char *requestPath)
{
    if (c.anyPath)
        return true;
    // A stored path of /app is compared as app, so a request for app/menu fits and one for menu
    // does not.
    const char *path = c.path[0] == '/' ? c.path + 1 : c.path;
    return strncmp(requestPath ? requestPath : "", path, strlen(path)) == 0;
}

} // namespace

const char *STR_findAnyOf(const char *text, const char *delimiters)
{
    if (!text || !delimiters)
        return nullptr;
    // The order of the delimiters decides, not their place in the text: in "a b;c" with "; " the
    // semicolon is returned.
    for (const char *d = delimiters; *d; d++)
        if (const char *at = strchr(text, *d))
            return at;
    return nullptr;
}

const char *STR_findNoCase(const char *text, const char *word)
{
    if (!text || !word)
        return nullptr;
    size_t n = strlen(word);
    for (const char *p = text; *p; p++)
        if (STR_caseCompareN(p, word, int(n)) == 0)
            return p;
    return n == 0 ? text : nullptr;
}

void HTTP_installCookieJar()
{
    Guard g(cookies.lock);
    // A second call replaces the jar and drops the cookies it held.
    cookies.jar = std::make_unique<HttpCookieJar>();
}

int HTTP_parseSetCookie(HttpCookie *cookie, const char *headerValue)
{
    if (!cookie || !headerValue)
        return 1;
    memset(cookie, 0, sizeof *cookie);
    const char *text = headerValue + strspn(headerValue, " \t");
    const char *equals = *text ? strchr(text, '=') : nullptr;
    if (!equals)
        return 1;
    const char *valueStart = equals + 1;
    const char *valueEnd = STR_findAnyOf(valueStart, kDelimiters);
    // The value must be followed by a delimiter: "a=b" at the very end is refused, while "a=b"
    // with its line end is taken.
    if (!valueEnd)
        return 1;
    copySpan(cookie->name, sizeof cookie->name, text, equals);
    copySpan(cookie->value, sizeof cookie->value, valueStart, valueEnd);
    // The search starts behind the value, so "path=" inside the name or value is not mistaken for
    // the attribute.
    if (const char *path = STR_findNoCase(valueEnd, "path=")) {
        const char *pathStart = path + 5;
        const char *pathEnd = STR_findAnyOf(pathStart, kDelimiters);
        if (!pathEnd)
            return 1;
        copySpan(cookie->path, sizeof cookie->path, pathStart, pathEnd);
        // A specific path ends here with anyPath still 0; the root path, like a missing one, falls
        // through and fits all requests.
        if (strcmp(cookie->path, "/") != 0)
            return 0;
    }
    cookie->anyPath = 1;
    return 0;
}

int HTTP_cookieMatches(const HttpCookie *a, const HttpCookie *b)
{
    if (!a || !b || strcmp(a->name, b->name) != 0)
        return 0;
    // Cookies of one name are different when only one of them has a specific path.
    if (a->anyPath || b->anyPath)
        return a->anyPath && b->anyPath;
    return strcmp(a->path, b->path) == 0;
}

int HTTP_storeCookie(const HttpCookie *cookie)
{
    if (!cookie)
        return 1;
    // Terminators are forced in a copy, as the caller's cookie is const and the text functions
    // used later need them.
    HttpCookie copy = *cookie;
    copy.name[sizeof copy.name - 1] = copy.value[sizeof copy.value - 1] = copy.path[sizeof copy.path - 1] = '\0';
    Guard g(cookies.lock);
    if (!cookies.jar)
        return 1;
    HttpCookie *free = nullptr;
    for (HttpCookie &slot : cookies.jar->slots) {
        if (usedSlot(slot) && HTTP_cookieMatches(&slot, &copy)) {
            slot = copy;
            return 0;
        }
        // The search goes on after a free slot is found, because a matching cookie may sit further
        // along and must be replaced, not doubled.
        if (!free && !usedSlot(slot))
            free = &slot;
    }
    // With all slots in use the new cookie is refused; none is pushed out.
    if (!free)
        return 1;
    *free = copy;
    return 0;
}

void HTTP_buildCookieHeader(const char *requestPath, char *destination, size_t size)
{
    if (!destination || size == 0)
        return;
    destination[0] = '\0';
    Guard g(cookies.lock);
    if (!cookies.jar)
        return;
    std::string line = "Cookie: ";
    int written = 0;
    for (const HttpCookie &c : cookies.jar->slots) {
        if (!usedSlot(c) || !pathFits(c, requestPath))
            continue;
        std::string item = std::string(written ? "; " : "") + c.name + "=" + c.value;
        // With "id=7" as first item, 8 + 4 + 3 = 15, so a size of 15 takes it and 14 does not. A
        // cookie that does not fit is passed over, as a shorter one may still fit.
        if (line.size() + item.size() + 3 > size) // room for "\r\n" and the terminator
            continue;
        line += item;
        written++;
    }
    if (written == 0)
        return;
    line += "\r\n";
    kyru_copy(destination, size, line.c_str());
}

void HTTP_clearCookies()
{
    Guard g(cookies.lock);
    // Blanking the name is enough to free a slot, and the jar stays installed.
    if (cookies.jar)
        for (HttpCookie &slot : cookies.jar->slots)
            slot.name[0] = '\0';
}

bool HTTP_cookieSlot(int n, HttpCookie *out)
{
    Guard g(cookies.lock);
    if (!cookies.jar || n < 0 || n >= HTTP_COOKIE_SLOTS || !out)
        return false;
    *out = cookies.jar->slots[n];
    return true;
}
