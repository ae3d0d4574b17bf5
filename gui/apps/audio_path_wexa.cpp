// The audio-path points of the model with Bluetooth: a connected Bluetooth headset takes the audio
// back from the wired one and from a service stream; there is no dock.
#include "gui/apps/audio_path.h"
#include "gui/apps/audio_path_model.h"
#include "gui/apps/bluetooth_client.h"

#include "kyru/audio.h"

bool AP_modelSelectWhileDocked(int) { return false; }

bool AP_modelLeaveHeadset(int current)
{
    if (current != AUDIO_PATH_HEADSET || !BTUI_deviceConnected())
        return false;
    AUD_setAudioPath(AUDIO_PATH_BLUETOOTH);
    return true;
}

// No dock: nothing to read, nothing to follow.
int AP_modelReadDockState() { return -1; }
void AP_modelFollowDockState(int) {}

void AP_modelPathAfterStream()
{
    if (BTUI_deviceConnected()) {
        AUD_setAudioPath(AUDIO_PATH_BLUETOOTH);
        AP_noteAudioPath(AUDIO_PATH_BLUETOOTH);
    } else {
        AP_selectHandsetPath();
    }
}

bool AP_speakerKeyOffersChoice(bool headsetPlugged) { return headsetPlugged || BTUI_deviceConnected(); }
