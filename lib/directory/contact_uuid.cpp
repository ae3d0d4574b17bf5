/*
 * Contact UUIDs: the model's prefix, the handset's MAC address, the time in seconds and a random
 * part mixed with the time of the previous UUID, cut to the contact's 32-byte field. Imports and
 * exports carry this form, so it stays as it is, although the cut leaves only 16 random bits.
 *
 * Every process that links the library adds contacts to the one shared block, often in the same
 * second (an import beside the screens, several tools at once). A generator seeded with the time
 * alone gives all of them the same sequence, and contacts with equal UUIDs merge on the next load.
 * So the generator is seeded per process from the system's random source (with the process id
 * and the time when that source fails), seeded again in a child after a fork, and a new contact's
 * UUID is checked against the block under its lock and drawn again on a clash.
 */
#include "kyru/model.h"
#include "kyru/settings.h"
#include "kyru/task.h"
#include "lib/directory/directory_private.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <sys/random.h>
#include <unistd.h>

namespace {

/* With at most 256 contacts in 65,536 random values a clash is rare; this many in a row is not. */
constexpr int kUuidDraws = 64;

struct UuidModule {
    std::mutex lock;
    bool macRead = false;
    uint8_t mac[6] = {};
    pid_t seededBy = 0; /* the process whose seed `seed` is; a forked child seeds its own */
    unsigned seed = 0;
    uint32_t previousTime = 0;
};
UuidModule uuid;

unsigned systemRandomSeed()
{
    unsigned seed = 0;
    for (int tries = 0; tries < 3; tries++) {
        ssize_t n = getrandom(&seed, sizeof seed, GRND_NONBLOCK);
        if (n == ssize_t(sizeof seed))
            return seed;
        if (n < 0 && errno != EINTR)
            break;
    }
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return unsigned(time(nullptr)) ^ (unsigned(getpid()) << 16) ^ unsigned(now.tv_nsec);
}

void startOnce()
{
    if (!uuid.macRead) {
        uuid.macRead = true;
        MfgVar mfg;
        if (getMfgVar(&mfg) && (mfg.presence & KYRU_MFG_MAC))
            memcpy(uuid.mac, mfg.mac, sizeof uuid.mac);
    }
    pid_t self = getpid();
    if (uuid.seededBy != self) {
        uuid.seededBy = self;
        uuid.seed = systemRandomSeed();
    }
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

void perdir_seedUuidForTest(unsigned seed)
{
    std::lock_guard<std::mutex> guard(uuid.lock);
    startOnce();
    uuid.seed = seed;
    uuid.previousTime = 0;
}

int perdir_new_uuid(const PerdirBlock *block, char *buffer, int size)
{
    if (!buffer || size <= 0)
        return 0;
    for (int draw = 0; draw < kUuidDraws; draw++) {
        get_uuid_str(buffer, size);
        buffer[size - 1] = '\0';
        if (!block || !perdir_valid_slot(perdir_do_search_by_uuid(block, buffer)))
            return 1;
    }
    buffer[0] = '\0';
    return 0;
}
