// Host stand-in for the WLAN adapter library: a handle that remembers its interface's name and
// reports the connection the simulator's files describe.
#include "platform/wlan/wlan_adapter.h"
#include "platform/wlan/wlan_standin_files.h"
#include "platform/field.h"
#include "platform/io.h"
#include "platform/path.h"
#include "platform/device.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

// Answers the adapter calls with values looked up by name in the simulator's files, each with a
// default. The handle keeps only the interface's name, for the log and for wlanAdapter_interface,
// so all open handles report the same connection whatever interface they name. Each query looks
// its value up at the time of the call and keeps nothing from one call to the next. Open and close
// add a line to the log; the queries add none.
struct WlanAdapter {
    char interfaceName[32];
};

namespace {

// Opens the log anew for each line and appends. A log that cannot be opened loses the line
// silently and does not change the result of the call being logged.
void logCall(const std::string &line)
{
    std::string dir = kyru_path("/sim/log");
    // The result is ignored because the folder normally exists already. Only this last level is
    // made, so the folder above it must exist.
    mkdir(dir.c_str(), 0755);
    KyruFd fd(open((dir + "/wlan.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
    if (fd.ok()) {
        std::string text = line + "\n";
        kyru_write_all(fd.fd, text.data(), text.size());
    }
}

// With no files present the adapter reports itself associated, state 4.
constexpr long kDefaultState = WLAN_ADAPTER_ASSOCIATED, kDefaultChannel = 6, kDefaultRssi = -55, kDefaultCu = 20;
constexpr const char *kDefaultSsid = "kyrunet", *kDefaultBssid = "00:1b:2c:00:00:01", *kDefaultAp = "ap-lobby";
// Written in the format of the file's own lines, so that both go through neighbourFromLine.
const char *const kDefaultNeighbours[] = {"00:1b:2c:00:00:02 11 -71 35 ap-stairs",
                                         "00:1b:2c:00:00:03 1 -80 5 ap-garden"};

bool parseMac(const char *text, uint8_t mac[6])
{
    unsigned b[6];
    if (sscanf(text, "%2x:%2x:%2x:%2x:%2x:%2x", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5]) != 6)
        return false;
    // Copied only once all six parts were read, so text that does not parse leaves mac as it was.
    for (int i = 0; i < 6; i++)
        mac[i] = uint8_t(b[i]);
    return true;
}

/* One neighbour line, "BSSID CHANNEL RSSI CU NAME", as an entry record; false when it does not read. */
bool neighbourFromLine(const std::string &line, uint8_t entry[WLAN_NEIGHBOUR_BYTES])
{
    int channel = 0, rssi = 0, cu = 0;
    char bssid[32] = "", name[64] = "";
    // Bytes between the fields read as 0 instead of what the caller's buffer held.
    memset(entry, 0, WLAN_NEIGHBOUR_BYTES);
    // All five parts must be there. "00:1b:2c:00:00:02 11 -71 35 ap-stairs" puts 11 at byte 0, the
    // address at bytes 2 to 7, -71 at byte 8, 35 at byte 13 and the name from byte 32. A name ends
    // at its first blank.
    if (sscanf(line.c_str(), "%31s %d %d %d %63s", bssid, &channel, &rssi, &cu, name) != 5 ||
        !parseMac(bssid, entry + WLAN_NEIGHBOUR_BSSID))
        return false;
    entry[WLAN_NEIGHBOUR_CHANNEL] = uint8_t(channel);
    kyru_put_i32(entry + WLAN_NEIGHBOUR_RSSI, rssi);
    entry[WLAN_NEIGHBOUR_CU] = uint8_t(cu);
    kyru_field_put(entry + WLAN_NEIGHBOUR_AP_NAME, WLAN_NEIGHBOUR_AP_NAME_BYTES, name, false);
    return true;
}

} // namespace

extern "C" {

WlanAdapter *wlanAdapter_open(const char *interfaceName)
{
    if (!interfaceName || kyru_standin_should_fail("wlan", "adapter", 0, false)) {
        logCall("adapter open failed");
        return nullptr;
    }
    // Running out of memory gives null, as any failed open does, but leaves no line in the log.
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
    // Logged before the delete, since the line reads the name out of the handle.
    logCall(std::string("adapter close ") + adapter->interfaceName);
    delete adapter;
}

// The text lies inside the handle, so the pointer is good only until wlanAdapter_close.
const char *wlanAdapter_interface(const WlanAdapter *adapter) { return adapter ? adapter->interfaceName : ""; }


int wlanAdapter_connectionState(WlanAdapter *adapter, int *state)
{
    if (!adapter || !state)
        return -1;
    *state = int(kyru_standin_get(wlan_files::kDevice, "adapter-state", kDefaultState));
    return 0;
}

int wlanAdapter_currentSsid(WlanAdapter *adapter, char *ssid, int size)
{
    if (!adapter || !ssid || size <= 0)
        return -1;
    std::string text = wlan_files::firstLine("ssid", kDefaultSsid);
    // Takes at most 32 characters of the SSID, however large the caller's buffer is.
    kyru_field_get(ssid, size_t(size), text.c_str(), std::min(text.size(), size_t(WLAN_ADAPTER_SSID_BYTES - 1)));
    return 0;
}

int wlanAdapter_currentBssid(WlanAdapter *adapter, uint8_t bssid[6])
{
    if (!adapter || !bssid)
        return -1;
    // An address that does not parse fails the call; the default does not replace it.
    return parseMac(wlan_files::firstLine("bssid", kDefaultBssid).c_str(), bssid) ? 0 : -1;
}

int wlanAdapter_currentChannel(WlanAdapter *adapter, int *channel)
{
    if (!adapter || !channel)
        return -1;
    *channel = int(kyru_standin_get(wlan_files::kDevice, "channel", kDefaultChannel));
    return 0;
}

int wlanAdapter_currentRssi(WlanAdapter *adapter, int *rssi)
{
    if (!adapter || !rssi)
        return -1;
    *rssi = int(kyru_standin_get(wlan_files::kDevice, "rssi", kDefaultRssi));
    return 0;
}

int wlanAdapter_currentAp(WlanAdapter *adapter, WlanApDescriptor *ap)
{
    if (!adapter || !ap)
        return -1;
    memset(ap, 0, sizeof *ap);
    std::string name = wlan_files::firstLine("ap-name", kDefaultAp);
    kyru_field_put(ap->apName, sizeof ap->apName, name.c_str(), false);
    ap->channelUtilisation = uint8_t(kyru_standin_get(wlan_files::kDevice, "ap-cu", kDefaultCu));
    return 0;
}

int wlanAdapter_neighbours(WlanAdapter *adapter, void *entries, int maxEntries, int *count)
{
    if (!adapter || !entries || maxEntries < 0 || !count)
        return -1;
    std::vector<std::string> lines;
    // The built-in neighbours step in only when lines() gives false, so an empty file can still
    // mean that there are none.
    if (!wlan_files::lines("neighbours", &lines))
        lines.assign(std::begin(kDefaultNeighbours), std::end(kDefaultNeighbours));
    int n = 0;
    // n moves on only after a line that parsed, so the next good line reuses a bad one's slot:
    // good, bad, good fills entries 0 and 1 and counts 2. With maxEntries 0 nothing is written and
    // the count is 0.
    for (const std::string &line : lines)
        if (n < maxEntries && neighbourFromLine(line, static_cast<uint8_t *>(entries) + size_t(n) * WLAN_NEIGHBOUR_BYTES))
            n++;
    *count = n;
    return 0;
}

}
