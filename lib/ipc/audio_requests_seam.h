/*
 * The two audio-server requests the volume helper makes, declared here until the audio request
 * module brings its own header (then include that one instead and delete this file and the seam).
 */
#pragma once
#include "kyru/export.h"

KYRU_BEGIN_DECLS
KYRU_API int AUD_getAudioPath(void);
KYRU_API int AUD_setVolume(int type, int volume);
KYRU_END_DECLS
