// The HTTP client's reading side: host and port of a URL, HTTP dates, the reply header line by line
// and the body into the owner's buffer or to a streaming completion. Everything read from a server
// is bounded by the fields it goes to and by the data's own length.
#include "gui/services/http.h"
#include "gui/services/http_private.h"
#include "gui/services/cookies.h"
#include "gui/engine/engine.h"
#include "gui/base/strutil.h"
#include "gui/markup/element_types.h"
#include "gui/render/lang.h"
#include "gui/engine/prompt_stack.h"
#include "kyru/task.h"
#include "platform/field.h"

#include <cctype>
#include <climits>
#include <cstring>
#include <ctime>
#include <string>

namespace {

bool hostChar(char c)
{
    return isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.';
}

/* Decimal digits at p (at most up to end), capped at limit. Stores the end of the digits. */
long readNumber(const char *p, long limit, const char **after)
{
    long v = 0;
    while (isdigit(static_cast<unsigned char>(*p))) {
        v = v > (limit - (*p - '0')) / 10 ? limit : v * 10 + (*p - '0');
        p++;
    }
    if (after)
        *after = p;
    return v;
}

const char *skipBlanks(const char *p)
{
    while (*p == ' ' || *p == '\t')
        p++;
    return p;
}

/* The line's text without its trailing "\r". */
std::string withoutCr(const char *p)
{
    std::string s = p;
    if (!s.empty() && s.back() == '\r')
        s.pop_back();
    return s;
}

bool redirectStatus(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307;
}

void parseStatusLine(HttpRequest *r, const char *line)
{
    const char *p = strchr(line, ' ');
    if (!p)
        return;
    p = skipBlanks(p);
    r->status = uint16_t(readNumber(p, 65535, &p));
    p = strchr(p, ' ');
    if (!p)
        return;
    std::string text = withoutCr(p + 1);
    kyru_copy(r->statusText, sizeof r->statusText, text.c_str());
}

void parseContentLength(HttpRequest *r, const char *value)
{
    const char *p = skipBlanks(value);
    // Only a plain decimal number is a length; anything else leaves the end to the server's close.
    if (!isdigit(static_cast<unsigned char>(*p))) {
        r->contentLeft = -1;
        return;
    }
    r->contentLeft = int32_t(readNumber(p, INT32_MAX, nullptr));
}

void parseRefresh(HttpRequest *r, const char *value)
{
    std::string v = withoutCr(value);
    size_t semi = v.find(';');
    long seconds = 0;
    for (size_t i = 0; i < v.size() && i < semi; i++)
        if (isdigit(static_cast<unsigned char>(v[i])))
            seconds = seconds > (32767 - (v[i] - '0')) / 10 ? 32767 : seconds * 10 + (v[i] - '0');
    r->refreshSeconds = int16_t(seconds);
    if (semi != std::string::npos && semi + 1 < v.size()) {
        std::string rest = v.substr(semi + 1);
        size_t eq = rest.find('=');
        std::string target = eq != std::string::npos ? rest.substr(eq + 1) : rest.substr(1);
        if (STR_caseCompareN(target.c_str(), "http://", 7) != 0)
            target = "http://" + target;
        kyru_copy(r->url, sizeof r->url, target.c_str());
    }
    nprintf("+++ Refresh %d %s\n", r->refreshSeconds, r->url);
}

void parseContentType(HttpRequest *r, const char *line)
{
    std::string up = line;
    for (char &c : up)
        c = char(toupper(static_cast<unsigned char>(c)));
    if (up.find("HTML") != std::string::npos)
        r->contentFlags = HTTP_CONTENT_HTML;
    else if (up.find("XML") != std::string::npos)
        r->contentFlags = HTTP_CONTENT_XML;
    else if (up.find("TEXT") != std::string::npos)
        r->contentFlags = HTTP_CONTENT_TEXT;
    if (up.find("CHARSET=UTF-8") != std::string::npos)
        r->contentFlags |= HTTP_CONTENT_UTF8;
}

bool startsWith(const char *line, const char *prefix, const char **value)
{
    size_t n = strlen(prefix);
    if (STR_caseCompareN(line, prefix, int(n)) != 0)
        return false;
    *value = line + n;
    return true;
}

void parseHeaderLine(HttpRequest *r, const char *line)
{
    const char *v;
    if (startsWith(line, "HTTP/", &v)) {
        parseStatusLine(r, line);
    } else if (startsWith(line, "LOCATION:", &v)) {
        if (redirectStatus(r->status))
            kyru_copy(r->url, sizeof r->url, withoutCr(skipBlanks(v)).c_str());
    } else if (startsWith(line, "Content-Length:", &v)) {
        parseContentLength(r, v);
    } else if (startsWith(line, "REFRESH:", &v)) {
        parseRefresh(r, v);
    } else if (startsWith(line, "CONTENT-TYPE:", &v)) {
        parseContentType(r, line);
    } else if (startsWith(line, "EXPIRES:", &v)) {
        HTTP_parseHttpDate(&r->expires, v);
    } else if (startsWith(line, "DATE:", &v)) {
        HTTP_parseHttpDate(&r->date, v);
    } else if (startsWith(line, "SET-COOKIE:", &v)) {
        HttpCookie cookie;
        if (HTTP_parseSetCookie(&cookie, v) == 0)
            HTTP_storeCookie(&cookie);
    }
}

/* Reads header lines; returns the offset of the body behind the blank line, or -1 when the data
 * ended first. */
int parseHeader(HttpRequest *r, const char *data, int length)
{
    // The status stands at 404 from the header's first data until a status line is read; a header
    // that comes in several reads keeps what its earlier reads gave.
    if (r->status == 0) {
        r->status = 404;
        r->date = r->expires = INT32_MAX;
    }
    int at = 0;
    int end = -1;
    while (at < length) {
        const char *start = data + at;
        const void *nl = memchr(start, '\n', size_t(length - at));
        int lineLength = nl ? int(static_cast<const char *>(nl) - start) : length - at;
        if (!nl) {
            // The read ended inside this line: it is read whole with the next one.
            int keep = lineLength < HTTP_HEADER_CARRY_BYTES ? lineLength : HTTP_HEADER_CARRY_BYTES;
            memcpy(r->headerCarry, start, size_t(keep));
            r->carried = uint16_t(keep);
            break;
        }
        if (start[0] == '\r') {
            end = at + lineLength + 1;
            break;
        }
        std::string line(start, size_t(lineLength));
        line.resize(strlen(line.c_str())); // a zero byte from the server ends the line
        parseHeaderLine(r, line.c_str());
        at += lineLength + (nl ? 1 : 0);
    }
    r->expired = (r->expires != INT32_MAX && r->date != INT32_MAX && r->expires <= r->date) ? 1 : 0;
    return end;
}

void complete(HttpRequest *r)
{
    HTTP_finishRequest(r, HTTP_STATE_COMPLETE);
}

void bodyPiece(HttpRequest *r, char *piece, int n)
{
    if (r->contentLeft >= 0) {
        if (n > r->contentLeft)
            n = r->contentLeft;
        r->contentLeft -= n;
    }
    if (r->buffer && r->cursor) {
        uint32_t copy = uint32_t(n) < r->room ? uint32_t(n) : r->room;
        memcpy(r->cursor, piece, copy);
        r->cursor += copy;
        r->received += int32_t(copy);
        r->room -= copy;
    } else if (!r->buffer) {
        r->buffer = piece;
        r->received = n;
        if (r->completion)
            r->completion(r);
        r->buffer = nullptr;
        r->received = 0;
    }
    if (r->room != 0 && r->contentLeft != 0)
        return;
    complete(r);
}

void authAnswer(HttpRequest *r, const char *piece, int n)
{
    if (redirectStatus(r->status) || n == 0)
        return;
    if (n == 10 && memcmp(piece, "AUTHORIZED", 10) == 0) {
        HTTP_setAuthResult(1);
    } else {
        HTTP_setAuthResult(2);
        GUI_sendPhrasePrompt(450);
        GUI_postRequest(nullptr, "href=kvxml&amp;event=DISPLAYEMPTY", nullptr, nullptr, nullptr);
    }
    complete(r);
}

} // namespace

int HTTP_parseHostPort(const char *text, char *host, int size, int *port)
{
    if (!text)
        return 0;
    int n = 0;
    int kept = 0;
    while (hostChar(text[n])) {
        if (host && kept < size - 1 && kept < HTTP_HOST_BYTES - 1)
            host[kept++] = text[n];
        n++;
    }
    if (host && size > 0)
        host[kept] = '\0';
    if (text[n] == ':' && isdigit(static_cast<unsigned char>(text[n + 1]))) {
        const char *after;
        long value = readNumber(text + n + 1, 65535, &after);
        if (port)
            *port = int(value);
        n = int(after - text);
    }
    return n;
}

void HTTP_parseHttpDate(int32_t *seconds, const char *text)
{
    if (!seconds)
        return;
    *seconds = 0;
    const char *p = text ? strchr(text, ',') : nullptr;
    if (!p)
        return;
    p = skipBlanks(p + 1);
    if (*p == '-') {
        *seconds = INT32_MAX;
        return;
    }
    struct tm tm;
    memset(&tm, 0, sizeof tm);
    tm.tm_mday = int(readNumber(p, 99, &p));
    p = skipBlanks(p);
    char month[4] = "";
    int m = 0;
    while (isalpha(static_cast<unsigned char>(*p))) {
        if (m < 3)
            month[m++] = *p;
        p++;
    }
    month[m] = '\0';
    int index = STR_monthIndex(month);
    tm.tm_mon = index < 0 ? 0 : index;
    p = skipBlanks(p);
    tm.tm_year = int(readNumber(p, 9999, &p)) - 1900;
    p = skipBlanks(p);
    tm.tm_hour = int(readNumber(p, 99, &p));
    if (*p == ':')
        tm.tm_min = int(readNumber(p + 1, 99, &p));
    if (*p == ':')
        tm.tm_sec = int(readNumber(p + 1, 99, &p));
    long value = STR_tmToEpoch(&tm);
    *seconds = value > INT32_MAX ? INT32_MAX : int32_t(value);
}

void HTTP_parseResponse(int socket, int length, char *data, HttpRequest *r)
{
    if (!r || length < 0 || (!data && length > 0))
        return;
    static char empty[1] = "";
    if (!data)
        data = empty;
    if ((r->state == HTTP_STATE_SENT || r->state == HTTP_STATE_BODY) && socket != r->socket)
        return;
    if (r->state == HTTP_STATE_SENT) {
        // What an earlier read left of a line comes first; the body starts behind the blank line,
        // which always ends in this read.
        int carried = r->carried;
        std::string joined(r->headerCarry, size_t(carried));
        joined.append(data, size_t(length));
        r->carried = 0;
        int body = parseHeader(r, joined.data(), int(joined.size()));
        if (body < 0)
            return;
        r->state = HTTP_STATE_BODY;
        data += body - carried;
        length -= body - carried;
    }
    if (r->state == HTTP_STATE_BODY) {
        if (r->mode == 0)
            bodyPiece(r, data, length);
        else if (r->mode == 1)
            authAnswer(r, data, length);
        else
            complete(r);
        return;
    }
    if (r->state == HTTP_STATE_COMPLETE)
        complete(r);
}
