// The dock of the model without Bluetooth: its speaker (path 6) takes the place of the Bluetooth
// headset, the dock GPIO is read with the headset jack, and the dock flag follows both.
#include "gui/apps/audio_path.h"
#include "gui/apps/audio_path_model.h"

#include "kyru/audio.h"
#include "kyru/device.h"
#include "platform/log.h"

#include <syslog.h>

namespace {

/* The dock GPIO reads 0 while docked and 1 while not. */
constexpr int kGpioDocked = 0;
constexpr int kGpioUndocked = 1;

} // namespace

void AP_selectDockSpeaker()
{
    std::lock_guard<std::recursive_mutex> hold(AP_pathLock());
    int current = AP_currentPath();
    if (AP_state.headsetPlugged) {
        // The headset keeps the audio; only the speaker gives way to the dock's.
        if (current == AUDIO_PATH_SPEAKER)
            AUD_setAudioPath(AUDIO_PATH_DOCK_SPEAKER);
        return;
    }
    AP_state.restorePath = current;
    AUD_setAudioPath(AUDIO_PATH_DOCK_SPEAKER);
}

void AP_leaveDockPath()
{
    std::lock_guard<std::recursive_mutex> hold(AP_pathLock());
    if (AP_state.headsetPlugged)
        AUD_setAudioPath(AUDIO_PATH_HEADSET);
    else if (AP_currentPath() == AUDIO_PATH_DOCK_SPEAKER)
        AUD_setAudioPath(AP_defaultAudioPath());
}

bool AP_modelSelectWhileDocked(int path)
{
    if (!AP_isDocked())
        return false;
    AP_selectDockSpeaker();
    AP_state.restorePath = path;
    return true;
}

bool AP_modelLeaveHeadset(int)
{
    if (!AP_isDocked())
        return false;
    AUD_setAudioPath(AUDIO_PATH_DOCK_SPEAKER);
    return true;
}

int AP_modelReadDockState() { return getGPIOStat(KYRU_GPIO_DOCK); }

void AP_modelFollowDockState(int state)
{
    if (state == kGpioDocked) {
        AP_setDocked(1);
        AP_selectDockSpeaker();
        kyru_syslog(LOG_NOTICE, "Docking state Connected\n");
    } else if (state == kGpioUndocked) {
        AP_setDocked(0);
        AP_leaveDockPath();
        kyru_syslog(LOG_NOTICE, "Docking state: Disconnected\n");
    } else {
        AP_setDocked(0);
        kyru_syslog(LOG_ERR, "Docking Wrong State\n");
    }
}

// Docked, the handset path is the dock speaker (AP_selectHandsetPath takes care of it).
void AP_modelPathAfterStream() { AP_selectHandsetPath(); }

// Without a choice card the held key toggles the speaker, headset or not.
bool AP_speakerKeyOffersChoice(bool) { return false; }
