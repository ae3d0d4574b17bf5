// The frame buffer, the back buffer and the three calls that write the screen, the millisecond
// clock, and the display part of the stop.
#include "gui/base/gui_post.h"
#include "gui/runtime/runtime.h"
#include "gui/runtime/runtime_seam.h"
#include "kyru/shstruct.h"
#include "platform/clock.h"
#include "platform/device.h"
#include "platform/log.h"
#include "platform/path.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/timeb.h>
#include <unistd.h>

GuiRuntime GUI_runtime;

namespace {
constexpr int kPixels = KYRU_SCREEN_WIDTH * KYRU_SCREEN_HEIGHT;

int64_t nowMs()
{
    timeval tv;
    kyru_clock_realtime(&tv);
    return int64_t(tv.tv_sec) * 1000 + tv.tv_usec / 1000;
}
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
    GUI_runtime.fbFd = fd;
    GUI_runtime.frameBuffer = static_cast<uint16_t *>(map);
    return 0;
}

void DRAW_flushBackBuffer()
{
    if (GUI_runtime.planeBuffer)
        DRAW_copyFrame(GUI_runtime.planeBuffer);
}

namespace {
/* The frame whose last copy the frame buffer holds whole, and that frame buffer; null when
 * something else may be on it. */
struct FrameMirror {
    const uint16_t *frame = nullptr;
    const uint16_t *target = nullptr;
};
FrameMirror mirror;
} // namespace

void DRAW_copyFrame(const uint16_t *frame)
{
    if (GUI_runtime.displayFrozen || !GUI_runtime.frameBuffer || !frame) {
        mirror = FrameMirror();
        return;
    }
    memcpy(GUI_runtime.frameBuffer, frame, KYRU_FB_BYTES);
    mirror = FrameMirror{frame, GUI_runtime.frameBuffer};
}

void DRAW_copyFrameRows(const uint16_t *frame, int firstRow, int endRow)
{
    if (frame != mirror.frame || GUI_runtime.frameBuffer != mirror.target || GUI_runtime.displayFrozen ||
        !GUI_runtime.frameBuffer) {
        DRAW_copyFrame(frame);
        return;
    }
    firstRow = std::max(firstRow, 0);
    endRow = std::min(endRow, int(KYRU_SCREEN_HEIGHT));
    if (firstRow >= endRow)
        return;
    size_t offset = size_t(firstRow) * KYRU_SCREEN_WIDTH;
    memcpy(GUI_runtime.frameBuffer + offset, frame + offset, size_t(endRow - firstRow) * KYRU_SCREEN_WIDTH * 2);
}

void DRAW_setPixel(int x, int y, uint16_t colour)
{
    if (!GUI_runtime.planeBuffer || x < 0 || y < 0 || x >= KYRU_SCREEN_WIDTH || y >= KYRU_SCREEN_HEIGHT)
        return;
    GUI_runtime.planeBuffer[y * KYRU_SCREEN_WIDTH + x] = colour;
}

namespace {
std::mutex msBaseLock;
}

void GUI_resetMsClock()
{
    int64_t now = nowMs();
    std::lock_guard<std::mutex> hold(msBaseLock);
    GUI_runtime.msBase = now;
}

int64_t GUI_msClock()
{
    int64_t now = nowMs();
    std::lock_guard<std::mutex> hold(msBaseLock);
    return now - GUI_runtime.msBase;
}

void GUI_shutdownDisplay()
{
    if (!GUI_runtime.chargingMode)
        DRAW_blendToFrame("shutdown.png", 0, 0, 0);
    // The GUI thread may be blocked reading the queue: closing under it is what ends the process.
    int queue = __atomic_exchange_n(&GUI_queueHandle, -1, __ATOMIC_SEQ_CST);
    if (queue >= 0)
        fifoClose(queue);
    rm_shstruct(KYRU_GGUIVAR_KEY, KYRU_GGUIVAR_SIZE, KYRU_GGUIVAR_KEY, 1, 0);
}

void *GUI_allocPlaneBuffer()
{
    void *buffer = calloc(kPixels, sizeof(uint16_t));
    assert(buffer && "planeBuffer");
    if (!buffer)
        abort();
    return buffer;
}
