// The frame buffer. Opened and mapped at start-up before the threads run; the screen is written
// by the thread that owns it (GUI or charging mode, one at a time); the frozen flag is read by all.
#include "gui/device/frame_buffer.h"
#include "kyru/model.h"
#include "platform/device.h"
#include "platform/log.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr int kPixels = KYRU_SCREEN_WIDTH * KYRU_SCREEN_HEIGHT;

struct FrameBufferModule {
    int fd = -1;
    uint16_t *frame = nullptr; /* shared mapping of the frame buffer */
    uint16_t *back = nullptr;  /* back buffer, never freed */
    std::atomic<bool> frozen{false};
    /* The frame whose last copy the frame buffer holds whole, and that frame buffer; null when
     * something else may be on it. */
    const uint16_t *mirrored = nullptr;
    const uint16_t *mirroredTo = nullptr;
};
FrameBufferModule frameBuffer;

} // namespace

int GUI_openDisplay()
{
    int fd = kyru_dev_open(KYRU_FB_DEVICE, O_RDWR);
    if (fd < 0) {
        kyru_syslog(LOG_ERR, "Error: can't open framebuffer\n");
        return 1;
    }
    void *map = mmap(nullptr, KYRU_FB_BYTES, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) {
        kyru_syslog(LOG_ERR, "Error: failed to map frame buffer device to memory\n");
        kyru_dev_close(fd);
        return 4;
    }
    // A mapping past the end of a short file would fault on the first write.
    off_t size = lseek(fd, 0, SEEK_END);
    if (size >= 0 && size < KYRU_FB_BYTES) {
        munmap(map, KYRU_FB_BYTES);
        kyru_syslog(LOG_ERR, "Error: failed to map frame buffer device to memory\n");
        kyru_dev_close(fd);
        return 4;
    }
    frameBuffer.fd = fd;
    frameBuffer.frame = static_cast<uint16_t *>(map);
    return 0;
}

void DRAW_closeFrameBufferDevice()
{
    if (frameBuffer.fd >= 0) {
        kyru_dev_close(frameBuffer.fd);
        frameBuffer.fd = -1;
    }
}

void DRAW_allocBackBuffer()
{
    void *buffer = calloc(kPixels, sizeof(uint16_t));
    if (!buffer) {
        kyru_syslog(LOG_ERR, "Error: no memory for the back buffer\n");
        abort();
    }
    frameBuffer.back = static_cast<uint16_t *>(buffer);
}

void DRAW_copyFrame(const uint16_t *frame)
{
    if (frameBuffer.frozen || !frameBuffer.frame || !frame) {
        frameBuffer.mirrored = frameBuffer.mirroredTo = nullptr;
        return;
    }
    memcpy(frameBuffer.frame, frame, KYRU_FB_BYTES);
    frameBuffer.mirrored = frame;
    frameBuffer.mirroredTo = frameBuffer.frame;
}

void DRAW_copyFrameRows(const uint16_t *frame, int firstRow, int endRow)
{
    if (frame != frameBuffer.mirrored || frameBuffer.frame != frameBuffer.mirroredTo || frameBuffer.frozen ||
        !frameBuffer.frame) {
        DRAW_copyFrame(frame);
        return;
    }
    firstRow = std::max(firstRow, 0);
    endRow = std::min(endRow, int(KYRU_SCREEN_HEIGHT));
    if (firstRow >= endRow)
        return;
    size_t offset = size_t(firstRow) * KYRU_SCREEN_WIDTH;
    memcpy(frameBuffer.frame + offset, frame + offset, size_t(endRow - firstRow) * KYRU_SCREEN_WIDTH * 2);
}

void DRAW_setPixel(int x, int y, uint16_t colour)
{
    if (!frameBuffer.back || x < 0 || y < 0 || x >= KYRU_SCREEN_WIDTH || y >= KYRU_SCREEN_HEIGHT)
        return;
    frameBuffer.back[y * KYRU_SCREEN_WIDTH + x] = colour;
}

void DRAW_fillFrame(uint16_t colour)
{
    if (!frameBuffer.back)
        return;
    for (int i = 0; i < kPixels; i++)
        frameBuffer.back[i] = colour;
    DRAW_flushBackBuffer();
}

void DRAW_flushBackBuffer()
{
    if (frameBuffer.back)
        DRAW_copyFrame(frameBuffer.back);
}

uint16_t DRAW_blendPixel(uint16_t picture, uint8_t alpha, uint16_t background)
{
    auto channel = [alpha](int p, int b) { return (255 - alpha) * b / 255 + alpha * p / 255; };
    int r = channel(picture >> 11, background >> 11);
    int g = channel((picture >> 5) & 0x3F, (background >> 5) & 0x3F);
    int b = channel(picture & 0x1F, background & 0x1F);
    return uint16_t((r << 11) | (g << 5) | b);
}

void DRAW_freezeDisplay(bool frozen) { frameBuffer.frozen = frozen; }
bool DRAW_displayFrozen() { return frameBuffer.frozen; }
void DRAW_useFrameBuffer(uint16_t *frame) { frameBuffer.frame = frame; }
void DRAW_useBackBuffer(uint16_t *back) { frameBuffer.back = back; }
uint16_t *DRAW_frameBuffer() { return frameBuffer.frame; }
