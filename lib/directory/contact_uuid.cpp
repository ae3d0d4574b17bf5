/*
 * Contact UUIDs: the model's prefix, the handset's MAC address, the time in seconds and a random
 * part mixed with the time of the previous UUID, cut to the contact's 32-byte field. The MAC is
 * read and the generator seeded on the first call of the process.
 */
#include "kyru/model.h"
#include "kyru/settings.h"
#include "kyru/task.h"
#include "lib/directory/directory_private.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

struct UuidModule {
    std::mutex lock;
    bool started = false;
    uint8_t mac[6] = {};
    unsigned seed = 0;
    uint32_t previousTime = 0;
};
UuidModule uuid;

void startOnce()
{
    if (uuid.started)
        return;
    uuid.started = true;
    MfgVar mfg;
    if (getMfgVar(&mfg) && (mfg.presence & KYRU_MFG_MAC))
        memcpy(uuid.mac, mfg.mac, sizeof uuid.mac);
    uuid.seed = unsigned(lib_getCurrTimeAndDate(nullptr));
}

} // namespace

int get_uuid_str(char *buffer, int size)
{
    if (!buffer || size <= 0)
        return 0;
    std::lock_guard<std::mutex> guard(uuid.lock);
    startOnce();
    uint32_t now = uint32_t(lib_getCurrTimeAndDate(nullptr));
    uint32_t random = uint32_t(rand_r(&uuid.seed)) ^ uuid.previousTime;
    uuid.previousTime = now;
    const uint8_t *m = uuid.mac;
    return snprintf(buffer, size_t(size), "%4s%02X%02X%02X%02X%02X%02X-%08X-%04X", KYRU_MODEL_SHORT "-", m[0], m[1],
                    m[2], m[3], m[4], m[5], now, random);
}
