// The runtime's record, the millisecond clock, and the display part of the stop (the frame buffer
// itself is gui/device/frame_buffer).
#include "gui/base/gui_post.h"
#include "gui/runtime/runtime.h"
#include "gui/runtime/runtime_seam.h"
#include "gui/render/frame_pictures.h"
#include "kyru/shstruct.h"
#include "platform/clock.h"
#include "platform/log.h"

#include <mutex>

GuiRuntime GUI_runtime;

namespace {

int64_t nowMs()
{
    timeval tv;
    kyru_clock_realtime(&tv);
    return int64_t(tv.tv_sec) * 1000 + tv.tv_usec / 1000;
}

std::mutex msBaseLock;

} // namespace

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
    GUI_closeGuiQueue();
    rm_shstruct(KYRU_GGUIVAR_KEY, KYRU_GGUIVAR_SIZE, KYRU_GGUIVAR_KEY, 1, 0);
}

