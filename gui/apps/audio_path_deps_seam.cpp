// Stand-in for what the audio-path choice card asks of the phone services.
#include "gui/apps/audio_path_deps.h"
#include "platform/seam.h"

KYRU_SEAM void XSVC_onAppSuspend() { KYRU_SEAM_ONCE("XSVC_onAppSuspend"); }
