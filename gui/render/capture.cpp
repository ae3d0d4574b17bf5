/*
 * The screen capture and the logo, answered to pushed requests as "image/bmp" HTTP replies: the
 * screen layer as a 176 x 220, 24-bit BMP (rows bottom-up), and the first 2,048 bytes of the
 * handset's logo file as they stand.
 */
#include "gui/render/image_cache.h"
#include "gui/render/layers.h"

#include "platform/field.h"
#include "platform/io.h"
#include "platform/path.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>

namespace {

// Answers a request on an already open connection with an image. Both senders have the body in
// memory before the head goes out, because the head states its length, and both pass head and body
// through sendAll, stopping at the first failure. The connection is left open for the caller to
// close.
constexpr char kLogoPath[] = "/usr/share/graphics/varnu.png";
constexpr int kRowBytes = DRAW_SCREEN_WIDTH * 3;
constexpr int kPiece = 176;
static_assert(IMG_BMP_HEADER_BYTES + kRowBytes * DRAW_SCREEN_HEIGHT == IMG_CAPTURE_BYTES);

// The memset leaves the fields not set here at zero, among them the compression field, which means
// uncompressed. A positive height marks the rows as bottom-up, the order IMG_captureScreen writes
// them in.
void putHeader(uint8_t *h)
{
    memset(h, 0, IMG_BMP_HEADER_BYTES);
    h[0] = 'B';
    h[1] = 'M';
    kyru_put_u32(h + 2, IMG_CAPTURE_BYTES);
    kyru_put_u32(h + 10, IMG_BMP_HEADER_BYTES);
    kyru_put_u32(h + 14, 40);
    kyru_put_u32(h + 18, DRAW_SCREEN_WIDTH);
    kyru_put_u32(h + 22, DRAW_SCREEN_HEIGHT);
    kyru_put_u16(h + 26, 1);
    kyru_put_u16(h + 28, 24);
    kyru_put_u32(h + 34, uint32_t(kRowBytes * DRAW_SCREEN_HEIGHT));
    kyru_put_u32(h + 38, 3780);
    kyru_put_u32(h + 42, 3780);
}

/* Writes all bytes to a connection; a peer that has gone away fails the write, never the program. */
int sendAll(int connection, const void *data, size_t n)
{
    const char *p = static_cast<const char *>(data);
    while (n > 0) {
        ssize_t sent = send(connection, p, n, MSG_NOSIGNAL);
        // A descriptor that is not a socket cannot take send(), so what is left goes out by plain
        // writes.
        if (sent < 0 && errno == ENOTSOCK)
            return kyru_write_all(connection, p, n);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return -1;
        // A send may take only part of the data; the loop goes on from the first unsent byte.
        p += sent;
        n -= size_t(sent);
    }
    return 0;
}

int sendReplyHead(int connection, int length)
{
    char head[160];
    int n = snprintf(head, sizeof head,
                     "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: %d\r\nContent-Type: image/bmp\r\n\r\n",
                     length);
    return sendAll(connection, head, size_t(n));
}

} // namespace

// Returns a malloc'd buffer the caller must free, or null when memory runs out. Without a screen
// frame the picture is black.
uint8_t *IMG_captureScreen()
{
    auto *bmp = static_cast<uint8_t *>(malloc(IMG_CAPTURE_BYTES));
    if (!bmp)
        return nullptr;
    putHeader(bmp);
    uint8_t *out = bmp + IMG_BMP_HEADER_BYTES;
    const uint16_t *screen = DRAW_layerFrame(DRAW_getLayer(LAYER_SCREEN));
    for (int y = DRAW_SCREEN_HEIGHT - 1; y >= 0; y--)
        for (int x = 0; x < DRAW_SCREEN_WIDTH; x++) {
            // RGB565 is widened by shifts, in BMP's blue, green, red order, with the low bits left
            // zero: 0xFFFF becomes F8 FC F8. Rows need no padding, as 176 * 3 = 528 is a multiple
            // of 4.
            uint16_t p = screen ? screen[y * DRAW_SCREEN_WIDTH + x] : 0;
            *out++ = uint8_t((p & 0x1F) << 3);
            *out++ = uint8_t(((p >> 5) & 0x3F) << 2);
            *out++ = uint8_t((p >> 11) << 3);
        }
    return bmp;
}

int IMG_sendScreenCapture(int connection)
{
    uint8_t *bmp = IMG_captureScreen();
    // With no capture the reply still goes out, with length 0 and no body.
    int rc = sendReplyHead(connection, bmp ? IMG_CAPTURE_BYTES : 0);
    if (bmp && rc == 0)
        rc = sendAll(connection, bmp, IMG_BMP_HEADER_BYTES);
    // The pixel bytes, 528 * 220, divide evenly by 176, so the last piece ends exactly at the
    // buffer's end.
    for (int at = IMG_BMP_HEADER_BYTES; bmp && rc == 0 && at < IMG_CAPTURE_BYTES; at += kPiece)
        rc = sendAll(connection, bmp + at, size_t(kPiece));
    free(bmp);
    return rc;
}

int GUI_SendLogo(int connection)
{
    uint8_t logo[IMG_LOGO_MAX_BYTES];
    ssize_t n = 0;
    std::string real = kyru_path(kLogoPath);
    KyruFd fd(open(real.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.ok()) {
        // Reads can come up short, so they repeat until the buffer is full, the file ends or a
        // read fails; what was read by then is sent.
        for (ssize_t got; n < ssize_t(sizeof logo) && (got = kyru_read_retry(fd.fd, logo + n, sizeof logo - size_t(n))) > 0;)
            n += got;
    }
    /* Without the file the reply still goes out, with no body. */
    int rc = sendReplyHead(connection, int(n));
    if (rc == 0 && n > 0)
        rc = sendAll(connection, logo, size_t(n));
    return rc;
}
