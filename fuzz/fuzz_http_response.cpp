// What a web server answers: the status line, the header lines (Content-Length, Refresh, Date,
// Expires, Set-Cookie, Location, Content-Type) and the body, in pieces cut anywhere, into a buffer
// of the owner's room or to a streaming owner. The first byte picks the room, the piece size and
// the mode; nothing may be written beyond the room, and a body never grows past it.
#include "gui/services/cookies.h"
#include "gui/services/http.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

int streamed = 0;
void onPiece(HttpRequest *r)
{
    if (r->buffer && r->received > 0)
        streamed += r->received;
}
void onDone(HttpRequest *) {}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool jar = (HTTP_installCookieJar(), true);
    (void)jar;
    if (size < 1)
        return 0;
    uint8_t control = data[0];
    bool streaming = control & 0x80;
    bool post = control & 0x40;
    int room = 1 + (control & 0x0f) * 97;
    int piece = 1 + ((control >> 4) & 0x03) * 61;
    std::vector<char> input(data + 1, data + size);

    auto *r = static_cast<HttpRequest *>(calloc(1, sizeof(HttpRequest)));
    std::vector<char> *owned = streaming ? nullptr : new std::vector<char>(size_t(room));
    strcpy(r->url, "http://127.0.0.1:8080/page.xml");
    r->state = HTTP_STATE_SENT;
    r->mode = post ? 1 : 0;
    r->contentLeft = -1;
    r->date = r->expires = INT32_MAX;
    r->completion = streaming ? onPiece : onDone;
    if (owned) {
        r->buffer = r->cursor = owned->data();
        r->room = uint32_t(room);
    }
    for (size_t at = 0; at < input.size() && r->state != HTTP_STATE_COMPLETE; at += size_t(piece)) {
        int n = int(std::min(input.size() - at, size_t(piece)));
        std::vector<char> chunk(input.begin() + long(at), input.begin() + long(at) + n);
        HTTP_parseResponse(0, n, chunk.data(), r);
    }
    if (owned && (r->received < 0 || r->received > room))
        __builtin_trap();
    if (strlen(r->statusText) >= sizeof r->statusText || strlen(r->url) >= sizeof r->url)
        __builtin_trap();
    std::string text(input.begin(), input.end());
    int32_t seconds = 0;
    HTTP_parseHttpDate(&seconds, text.c_str());
    char host[HTTP_HOST_BYTES];
    int port = 0;
    HTTP_parseHostPort(text.c_str(), host, sizeof host, &port);
    if (strlen(host) >= sizeof host || port < 0 || port > 65535)
        __builtin_trap();
    free(r);
    delete owned;
    HTTP_clearCookies();
    return 0;
}
