// The model without Bluetooth offers no audio-path choice card: the keys and events that ask for
// it find nothing to show and nothing to switch.
#include "gui/apps/audio_path.h"

void AP_showSelectAudioPath() {}

void AP_applySelectedPath(int) {}
