// The steps of the model with Bluetooth: the enable byte on the first start after manufacturing,
// and the Bluetooth client started on every activation and stopped at every hand-over.
#include "gui/apps/bluetooth_client.h"
#include "gui/runtime/model_steps.h"
#include "gui/runtime/settings_view.h"
#include "kyru/settings_bluetooth.h"
#include "platform/path.h"

#include <unistd.h>

namespace {
/* The enable byte of BluetoothSettings: the low byte of its first word. */
constexpr uint32_t kEnableByte = 0xFF;
constexpr int kClientRetrySeconds = 5;

struct ModelState {
    int clientRetryCountdown = 0; /* seconds to the next client start try (the one-second work) */
};
ModelState model;
} // namespace

void GUI_modelFirstStart()
{
    if (access(kyru_path("/etc/btmfg.conf").c_str(), F_OK) != 0 ||
        access(kyru_path("/var/tmp/guistart").c_str(), F_OK) == 0)
        return;
    BluetoothSettings bt{};
    if (getBluetoothSettings(&bt) != 1 || (uint32_t(bt.enabled) & kEnableByte) != 0)
        return;
    // The byte alone is set; the rest of its word is the configuration manager's.
    bt.enabled = int32_t((uint32_t(bt.enabled) & ~kEnableByte) | 1u);
    setBluetoothSettings(&bt);
}

void GUI_modelAfterEventThreads() {}
void GUI_modelAfterConfiguration() {}

void GUI_modelActivate()
{
    if (BTUI_startClient() != 0)
        model.clientRetryCountdown = kClientRetrySeconds;
}

void GUI_modelHandOver() { BTUI_stopClientIfRunning(); }

void GUI_modelClientRetryTick()
{
    if (model.clientRetryCountdown <= 0)
        return;
    if (--model.clientRetryCountdown == 0 && BTUI_startClient() != 0)
        model.clientRetryCountdown = kClientRetrySeconds;
}

void GUI_modelStopRadioClient()
{
    uint8_t enable = 0;
    if (SETV_radioEnable(&enable) && enable)
        BTUI_stop();
}
