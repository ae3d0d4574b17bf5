/*
 * Stand-in for the audio path and volume requests until the audio-request module lands: nothing is stored or
 * announced, so callers get the failure values a volume type the library does not know gives.
 */
#include "kyru/audio.h"
#include "platform/log.h"

#include <atomic>

namespace {

std::atomic<bool> logged{false};

void logOnce()
{
    if (!logged.exchange(true))
        kyru_syslog(LOG_WARNING, "audio volumes are not available in this build\n");
}

} // namespace

int AUD_getAudioPath(void)
{
    logOnce();
    return 0; // the handset path
}

int AUD_getVolume(int)
{
    logOnce();
    return -1;
}

int AUD_setVolume(int, int)
{
    logOnce();
    return -1;
}
