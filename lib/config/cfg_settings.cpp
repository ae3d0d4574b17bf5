// The settings getters and setters of every configuration group: whole-record copies through the
// configuration block, plus the few groups whose reading adds something (USB addresses from the
// DHCP client, repaired volumes) and the manufacturing records, which are read without a lock.
#include "kyru/cfgfiles.h"
#include "lib/config/cfg_private.h"
#include "platform/log.h"

#include <cstring>
#include <initializer_list>

namespace {

const char kUsbInterface[] = "usb0";

int getRecord(void *dest, int type) { return getCfgData(dest, 0, type, 0); }

// Volumes outside their range would reach the audio server as they stand; the copy gets a usable
// middle value while the stored record is left for its owner to correct.
void repairVolumes(GlobalModeSettings *g)
{
    if (g->ringerVolume > 6)
        g->ringerVolume = 3;
    if (g->headsetRingerVolume > 6)
        g->headsetRingerVolume = 2;
    for (uint16_t *v : {&g->speakerVolume, &g->handsetVolume, &g->headsetVolume})
        if (*v > 6)
            *v = 3;
    for (uint16_t *v : {&g->dockSpeakerVolume, &g->dockRingVolume})
        if (*v > 10)
            *v = 5;
}

bool readMfgVar(MfgVar *out)
{
    CfgBlock *block = cfg_block();
    if (!block)
        return false;
    memcpy(out, &block->mfgVar, sizeof *out);
    return true;
}

} // namespace

extern "C" {

KYRU_API int getMiscSettings(MiscSettings *dest) { return getRecord(dest, CFG_MISC); }
KYRU_API int setMiscSettings(const MiscSettings *src) { return setCfgData(src, CFG_MISC); }
KYRU_API int getSCCPSettings(SCCPSettings *dest) { return getRecord(dest, CFG_SCCP); }
KYRU_API int setSCCPSettings(const SCCPSettings *src) { return setCfgData(src, CFG_SCCP); }
KYRU_API int getSyslogSettings(SyslogSettings *dest) { return getRecord(dest, CFG_SYSLOG); }
KYRU_API int setSyslogSettings(const SyslogSettings *src) { return setCfgData(src, CFG_SYSLOG); }
KYRU_API int getUISettings(UISettings *dest) { return getRecord(dest, CFG_UI); }
KYRU_API int setUISettings(const UISettings *src) { return setCfgData(src, CFG_UI); }
KYRU_API int getURLSettings(URLSettings *dest) { return getRecord(dest, CFG_URL); }
KYRU_API int setURLSettings(const URLSettings *src) { return setCfgData(src, CFG_URL); }
KYRU_API int getSecuritySettings(SecuritySettings *dest) { return getRecord(dest, CFG_SECURITY); }
KYRU_API int setSecuritySettings(const SecuritySettings *src) { return setCfgData(src, CFG_SECURITY); }
KYRU_API int setUSBSettings(const USBSettings *src) { return setCfgData(src, CFG_USB); }
KYRU_API int setGlobalModeSettings(const GlobalModeSettings *src) { return setCfgData(src, CFG_GLOBAL_MODE); }
KYRU_API int getWavelinkSettings(WavelinkSettings *dest) { return getRecord(dest, CFG_WAVELINK); }
KYRU_API int setWavelinkSettings(const WavelinkSettings *src) { return setCfgData(src, CFG_WAVELINK); }
KYRU_API int getServicesSettings(ServicesSettings *dest) { return getRecord(dest, CFG_SERVICES); }

KYRU_API int setServicesSettings(const ServicesSettings *src)
{
    if (src)
        kyru_syslog(LOG_DEBUG, "setServicesSettings numOfServices=%d,provisioning=%d", src->numServices,
                    src->provisioning);
    return setCfgData(src, CFG_SERVICES);
}

KYRU_API int getUSBSettings(USBSettings *dest)
{
    if (!getRecord(dest, CFG_USB))
        return 0;
    if (dest->staticAddress != 0)
        return 1;
    // A DHCP-configured interface reports the addresses of its current lease.
    NetworkSettings lease;
    if (readNetworkConfig(&lease, kUsbInterface) != 0)
        return 0;
    dest->ipAddr = lease.ipAddr;
    dest->subnetMask = lease.subnetMask;
    return 1;
}

KYRU_API int getGlobalModeSettings(GlobalModeSettings *dest)
{
    if (!getRecord(dest, CFG_GLOBAL_MODE))
        return 0;
    repairVolumes(dest);
    return 1;
}

KYRU_API int getMfgInfo(MfgInfo *dest)
{
    CfgBlock *block = cfg_block();
    if (!block || !dest)
        return 0;
    memcpy(dest, &block->mfgInfo, sizeof *dest);
    return 1;
}

KYRU_API int getMfgVar(MfgVar *dest)
{
    if (!dest)
        return 0;
    MfgVar copy;
    if (!readMfgVar(&copy))
        return 0;
    *dest = copy;
    return 1;
}

KYRU_API int getMfgInfoElem(unsigned int bit, void *dest)
{
    MfgVar var;
    if (!readMfgVar(&var))
        return -1;
    if (!dest || bit == 0 || bit > KYRU_MFG_TEXT || (bit & (bit - 1)) != 0 || !(var.presence & bit))
        return 0;
    if (bit == KYRU_MFG_MAC) {
        memcpy(dest, var.mac, sizeof var.mac);
    } else if (bit == KYRU_MFG_TEXT) {
        // The stored text need not be terminated; the copy always is, within the field's 20 bytes.
        char *out = static_cast<char *>(dest);
        size_t n = strnlen(var.text, sizeof var.text - 1);
        memcpy(out, var.text, n);
        out[n] = '\0';
    } else {
        int slot = __builtin_ctz(bit) - 1; // 0x02 is value 2, the first of the six
        memcpy(dest, &var.values[slot], sizeof var.values[slot]);
    }
    return 1;
}

KYRU_API int getFipsMode(void)
{
    SecuritySettings security;
    if (!getSecuritySettings(&security))
        return 0;
    return security.fipsMode & 0xff;
}

} // extern "C"
