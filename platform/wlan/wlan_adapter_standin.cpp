// Host stand-in for the WLAN adapter library: a handle that remembers its interface's name.
#include "platform/wlan/wlan_adapter.h"
#include "platform/field.h"
#include "platform/io.h"
#include "platform/path.h"
#include "platform/device.h"

#include <fcntl.h>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

struct WlanAdapter {
    char interfaceName[32];
};

namespace {

void logCall(const std::string &line)
{
    std::string dir = kyru_path("/sim/log");
    mkdir(dir.c_str(), 0755);
    KyruFd fd(open((dir + "/wlan.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
    if (fd.ok()) {
        std::string text = line + "\n";
        kyru_write_all(fd.fd, text.data(), text.size());
    }
}

} // namespace

extern "C" {

WlanAdapter *wlanAdapter_open(const char *interfaceName)
{
    if (!interfaceName || kyru_standin_should_fail("wlan", "adapter", 0, false)) {
        logCall("adapter open failed");
        return nullptr;
    }
    WlanAdapter *adapter = new (std::nothrow) WlanAdapter{};
    if (!adapter)
        return nullptr;
    kyru_copy(adapter->interfaceName, sizeof adapter->interfaceName, interfaceName);
    logCall(std::string("adapter open ") + adapter->interfaceName);
    return adapter;
}

void wlanAdapter_close(WlanAdapter *adapter)
{
    if (!adapter)
        return;
    logCall(std::string("adapter close ") + adapter->interfaceName);
    delete adapter;
}

const char *wlanAdapter_interface(const WlanAdapter *adapter) { return adapter ? adapter->interfaceName : ""; }

}
