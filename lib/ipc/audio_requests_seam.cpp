/*
 * Seam: the audio path and volume requests of the audio request module, which is not built yet.
 * Each logs once and reports the empty value: the handset path (0) and a failed request (-1).
 */
#include "lib/ipc/audio_requests_seam.h"
#include "platform/log.h"

#include <atomic>

namespace {
void noteOnce(std::atomic<bool> &said, const char *name)
{
    if (!said.exchange(true))
        kyru_syslog(LOG_WARNING, "%s: audio requests are not available in this build\n", name);
}
} // namespace

extern "C" {

KYRU_API int AUD_getAudioPath(void)
{
    static std::atomic<bool> said{false};
    noteOnce(said, "AUD_getAudioPath");
    return 0;
}

KYRU_API int AUD_setVolume(int, int)
{
    static std::atomic<bool> said{false};
    noteOnce(said, "AUD_setVolume");
    return -1;
}

} // extern "C"
