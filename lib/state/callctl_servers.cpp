/*
 * Call-control servers in the call-control block: the primary, standby and fallback entries (name,
 * address, port), the table of server connections, and the WLAN traffic classifiers that give a
 * connection to one of those servers its priority.
 *
 * The classifier calls belong to the WLAN library, which the host process loads (the library does
 * not name it among the libraries it needs). They are weak references here: a process without the
 * WLAN library gets a log line instead of a failed symbol lookup.
 */
#include "kyru/callctl.h"
#include "lib/state/callctl_layout.h"
#include "platform/field.h"
#include "platform/log.h"
#include "platform/wlan/wlan_api.h"

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>

extern "C" {
int wlanAPI_add_rx_classifier(uint32_t, uint32_t, int, int, int, int, int) __attribute__((weak));
int wlanAPI_add_tx_classifier(uint32_t, int, int, int) __attribute__((weak));
int wlanAPI_remove_rx_classifier(int) __attribute__((weak));
int wlanAPI_remove_tx_classifier(int) __attribute__((weak));
}

namespace {

constexpr int kClassifierBase = 11;
constexpr int kTcp = 6;
constexpr int kVoiceSignallingPriority = 4;
constexpr int kNoEntry = 10;

int storeServer(int which, const char *name, uint32_t address, uint16_t port)
{
    HeldGSCCPVar held;
    if (!held.ok())
        return -1;
    kyru_field_put(held.block->serverName[which], KYRU_SERVER_NAME_BYTES, name, false);
    held.block->serverAddress[which] = address;
    held.block->serverPort[which] = port;
    return held.release();
}

int readServer(int which, char *name, uint32_t *address, uint16_t *port)
{
    uint32_t a = 0;
    uint16_t p = 0;
    HeldGSCCPVar held;
    if (held.ok()) {
        if (name)
            memcpy(name, held.block->serverName[which], KYRU_SERVER_NAME_BYTES);
        a = held.block->serverAddress[which];
        p = held.block->serverPort[which];
    }
    if (address)
        *address = a;
    if (port)
        *port = p;
    return a != 0 && p != 0 ? 1 : 0;
}

bool wlanClassifiersPresent()
{
    if (wlanAPI_add_rx_classifier && wlanAPI_add_tx_classifier && wlanAPI_remove_rx_classifier &&
        wlanAPI_remove_tx_classifier)
        return true;
    kyru_syslog(LOG_WARNING, "WLAN library not loaded: no traffic classifiers\n");
    return false;
}

} // namespace

int SIG3GUI_setPrimaryQVX(const char *name, uint32_t address, uint16_t port)
{
    return storeServer(KYRU_SERVER_PRIMARY, name, address, port);
}
int SIG3GUI_setStandbyQVX(const char *name, uint32_t address, uint16_t port)
{
    return storeServer(KYRU_SERVER_STANDBY, name, address, port);
}
int SIG3GUI_setFLBK(const char *name, uint32_t address, uint16_t port)
{
    return storeServer(KYRU_SERVER_FALLBACK, name, address, port);
}
int SIG3GUI_getPrimaryQVX(char *name, uint32_t *address, uint16_t *port)
{
    return readServer(KYRU_SERVER_PRIMARY, name, address, port);
}
int SIG3GUI_getStandbyQVX(char *name, uint32_t *address, uint16_t *port)
{
    return readServer(KYRU_SERVER_STANDBY, name, address, port);
}
int SIG3GUI_getFLBK(char *name, uint32_t *address, uint16_t *port)
{
    return readServer(KYRU_SERVER_FALLBACK, name, address, port);
}

int SIG3GUI_storeQVXEntry(int index, uint32_t address, uint16_t port)
{
    // The table has five entries; a larger index would write over the ports or past the block.
    if (index < 0 || index >= KYRU_SERVER_TABLE_ENTRIES)
        return -1;
    HeldGSCCPVar held;
    if (!held.ok())
        return -1;
    held.block->connAddress[index] = address;
    held.block->connPort[index] = port;
    return held.release();
}

int SIG3GUI_FindQVXEntry(uint32_t address, uint16_t port)
{
    HeldGSCCPVar held;
    if (!held.ok())
        return -1;
    for (int i = 0; i < KYRU_SERVER_TABLE_ENTRIES; i++)
        if (held.block->connAddress[i] == address && held.block->connPort[i] == port)
            return i;
    return -1;
}

void SIG3GUI_setSccpCosInfo(int socket, uint32_t address, uint16_t port)
{
    int index = SIG3GUI_FindQVXEntry(address, port);
    if (index < 0)
        return;
    sockaddr_storage name{};
    socklen_t length = sizeof name;
    if (getsockname(socket, reinterpret_cast<sockaddr *>(&name), &length) < 0 || name.ss_family != AF_INET)
        return;
    if (!wlanClassifiersPresent())
        return;
    const sockaddr_in *local = reinterpret_cast<const sockaddr_in *>(&name);
    uint32_t localAddress = local->sin_addr.s_addr;
    int localPort = ntohs(local->sin_port);
    int id = index + kClassifierBase;
    wlanAPI_add_rx_classifier(localAddress, address, localPort, port, kTcp, kVoiceSignallingPriority, id);
    wlanAPI_add_tx_classifier(address, port, kVoiceSignallingPriority, id);
    kyru_syslog(LOG_DEBUG, "Classify COS for QVX conn(%d): r_addr=0x%x (p=%d), l_addr=0x%x (p=%d)\n", id, address,
                port, localAddress, localPort);
}

int SIG3GUI_removeSccpCosInfo(uint32_t address, uint16_t port)
{
    int index = SIG3GUI_FindQVXEntry(address, port);
    if (index < 0)
        return kNoEntry;
    if (!wlanClassifiersPresent())
        return -1;
    int id = index + kClassifierBase;
    wlanAPI_remove_rx_classifier(id);
    return wlanAPI_remove_tx_classifier(id);
}
