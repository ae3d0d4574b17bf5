// The device name. It is built before the threads start and only read after.
#include "gui/device/device_name.h"
#include "platform/field.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kMacBytes = 6;

// "HXD" plus two hex digits for each of six bytes makes 15 characters, so 16 bytes hold the name
// and its terminator exactly.
struct DeviceNameModule {
    char name[16] = "HXD000000000000";
};
DeviceNameModule deviceName;

// Writes `mac` only when the ioctl succeeds.
bool readHardwareAddress(int fd, const char *interface, uint8_t *mac)
{
    struct ifreq req;
    memset(&req, 0, sizeof req);
    kyru_copy(req.ifr_name, sizeof req.ifr_name, interface);
    if (ioctl(fd, SIOCGIFHWADDR, &req) != 0)
        return false;
    memcpy(mac, req.ifr_hwaddr.sa_data, kMacBytes);
    return true;
}

} // namespace

void GUI_buildDeviceName()
{
    uint8_t mac[kMacBytes] = {0, 0, 0, 0, 0, 0};
    // The socket only gives the ioctl a descriptor; nothing is sent through it.
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd >= 0) {
        // A later answer overwrites an earlier one, so tiwlan0 wins when both answer; with none,
        // the zeros give the initial name again.
        for (const char *interface : {"eth0", "tiwlan0"}) {
            uint8_t read[kMacBytes];
            if (readHardwareAddress(fd, interface, read))
                memcpy(mac, read, sizeof mac);
        }
        close(fd);
    }
    snprintf(deviceName.name, sizeof deviceName.name, "HXD%02X%02X%02X%02X%02X%02X", mac[0], mac[1], mac[2], mac[3],
             mac[4], mac[5]);
}

const char *GUI_getDeviceName() { return deviceName.name; }

// The size is checked before the cast, which would turn a negative one into a huge bound.
void GUI_copyDeviceName(char *destination, int size)
{
    if (destination && size > 0)
        kyru_copy(destination, size_t(size), deviceName.name);
}
