// Valid records of every configuration group, as the configuration manager stand-in seeds its
// block: each passes its group's checks, so a test changes one field and knows what it broke.
#include "sim/cfgmgr/cfgmgr_sim.h"
#include "platform/field.h"

#include <cstdio>
#include <cstring>

namespace {
// Builds the starting contents of the configuration block one record at a time: each record
// function starts from zeroed memory, sets its fields and returns the record by value.
// cfgmgr_sim_seed copies the records into the block it is given and then lets the model's own
// function add to them. Nothing here keeps state or takes a lock, so the caller must keep other
// users out of a block that is already shared.
template <typename T> T zeroed()
{
    T r;
    // Fields that a record function doesn't name rely on this to read as zero. T must stay a plain
    // struct, since memset would wreck a member that manages its own memory.
    memset(&r, 0, sizeof r);
    return r;
}
// The first octet is in the high byte (0x0A is 10), so this is a number in host order, not four
// bytes in network order.
const uint32_t kAddr10001 = 0x0A000001u; // 10.0.0.1
} // namespace

// Each model's seed file defines this function, so a build links exactly one of them; two would be
// a duplicate definition.
void cfgmgr_sim_seed_model(CfgBlock *block);

MiscSettings cfgmgr_seed_misc()
{
    MiscSettings m = zeroed<MiscSettings>();
    kyru_field_put(m.greeting, sizeof m.greeting, "Welcome");
    kyru_field_put(m.welcome, sizeof m.welcome, "Hello");
    kyru_field_put(m.adminPassword, sizeof m.adminPassword, "");
    m.networkLedEnabled = 1;
    return m;
}

SCCPSettings cfgmgr_seed_sccp()
{
    SCCPSettings s = zeroed<SCCPSettings>();
    kyru_field_put(s.callManagerName[0], sizeof s.callManagerName[0], "cm1.lab");
    s.callManagerAddr[0] = kAddr10001;
    // DSCP 24 is class selector 3, and the zeros below are best effort.
    s.dscpCallControl = 24;
    s.dscpConfig = 0;
    s.dscpServices = 0;
    kyru_field_put(s.loadInfo, sizeof s.loadInfo, "KY.1-0-0");
    s.blfLogging = 2;
    s.customisation = 1;
    return s;
}

SyslogSettings cfgmgr_seed_syslog()
{
    SyslogSettings s = zeroed<SyslogSettings>();
    // The loop takes a reference; with a copy the levels in the record would stay 0.
    for (uint16_t &level : s.traceLevel)
        level = 3;
    s.fileSize = 50;
    s.numFiles = 3;
    s.kernelLevel = 3;
    s.kernelConsoleLevel = 3;
    kyru_field_put(s.filePath, sizeof s.filePath, "/var/log/messages");
    return s;
}

UISettings cfgmgr_seed_ui()
{
    UISettings u = zeroed<UISettings>();
    u.backlightOn = 1;
    u.settingsAccess = 1;
    kyru_field_put(u.userLocale, sizeof u.userLocale, "English_United_States");
    kyru_field_put(u.langCode, sizeof u.langCode, "en");
    kyru_field_put(u.userLocaleVersion, sizeof u.userLocaleVersion, "1.0.0");
    kyru_field_put(u.userLocaleCharset, sizeof u.userLocaleCharset, "iso-8859-1");
    kyru_field_put(u.networkLocale, sizeof u.networkLocale, "United_States");
    kyru_field_put(u.networkLocaleVersion, sizeof u.networkLocaleVersion, "1.0.0");
    kyru_field_put(u.specialNumbers, sizeof u.specialNumbers, "911");
    return u;
}

URLSettings cfgmgr_seed_url()
{
    URLSettings u = zeroed<URLSettings>();
    kyru_field_put(u.servicesUrl, sizeof u.servicesUrl, "http://10.0.0.1/services.xml");
    kyru_field_put(u.directoriesUrl, sizeof u.directoriesUrl, "http://10.0.0.1/directory.xml");
    return u;
}

SecuritySettings cfgmgr_seed_security()
{
    SecuritySettings s = zeroed<SecuritySettings>();
    s.deviceSecurityMode = 1;
    s.zorvPort = 3804;
    return s;
}

USBSettings cfgmgr_seed_usb()
{
    USBSettings u = zeroed<USBSettings>();
    u.staticAddress = 1;
    u.ipAddr = 0xC0A8010Au;     // 192.168.1.10
    u.subnetMask = 0xFFFFFF00u;
    return u;
}

GlobalModeSettings cfgmgr_seed_global_mode()
{
    GlobalModeSettings g = zeroed<GlobalModeSettings>();
    g.speakerVolume = g.handsetVolume = g.headsetVolume = g.btHeadsetVolume = 3;
    g.dockSpeakerVolume = g.dockRingVolume = 5;
    g.keyTone = 1;
    g.brightness = 8;
    g.screenSaverTimeout = 60;
    kyru_field_put(g.ringName[0], sizeof g.ringName[0], "ring1.raw");
    g.ringerVolume = 3;
    g.headsetRing = 1;
    g.headsetRingerVolume = 2;
    return g;
}

WavelinkSettings cfgmgr_seed_wavelink()
{
    WavelinkSettings w = zeroed<WavelinkSettings>();
    kyru_field_put(w.server, sizeof w.server, "wavelink.lab");
    kyru_field_put(w.enablerVersion, sizeof w.enablerVersion, "1.0");
    return w;
}

ServicesSettings cfgmgr_seed_services()
{
    ServicesSettings s = zeroed<ServicesSettings>();
    // Must equal the number of entries the loop fills; the entries after them stay zeroed.
    s.numServices = 2;
    for (int i = 0; i < 2; i++) {
        ServiceEntry &e = s.service[i];
        e.type = 1;
        e.category = 0;
        char name[16];
        snprintf(name, sizeof name, "Service %d", i);
        kyru_field_put(e.displayName, sizeof e.displayName, name);
        kyru_field_put(e.name, sizeof e.name, name);
        kyru_field_put(e.url, sizeof e.url, "http://10.0.0.1/svc.xml");
        kyru_field_put(e.vendor, sizeof e.vendor, "Lab");
        kyru_field_put(e.version, sizeof e.version, "1.0");
        kyru_field_put(e.serviceId, sizeof e.serviceId, "svc-id");
    }
    return s;
}

WlanProfile cfgmgr_seed_wlan_profile(int number)
{
    WlanProfile p = zeroed<WlanProfile>();
    p.profileNumber = number;
    // Only profile 0 starts enabled, so the block holds one active profile and the rest are there
    // but off.
    p.enabled = number == 0;
    kyru_field_put(p.ssid, sizeof p.ssid, "kyru-lab");
    p.minPhyRate = 1000000;
    p.surplusBandwidth = 1.0f;
    return p;
}

NetworkProfile cfgmgr_seed_network_profile()
{
    NetworkProfile p = zeroed<NetworkProfile>();
    p.dhcp = 1;
    p.modifiable = 1;
    return p;
}

StatusInfo cfgmgr_seed_status()
{
    StatusInfo s = zeroed<StatusInfo>();
    // Profile numbers start at 0, so a zeroed field would name the first profile; -1 matches none
    // of them.
    s.selectedProfile = -1;
    return s;
}

MfgInfo cfgmgr_seed_mfg_info()
{
    MfgInfo m = zeroed<MfgInfo>();
    kyru_field_put(m.productId, sizeof m.productId, KYRU_MODEL_NAME);
    kyru_field_put(m.serialNumber, sizeof m.serialNumber, "SIM0000001");
    kyru_field_put(m.rndisAddr, sizeof m.rndisAddr, "02:00:00:00:00:01");
    return m;
}

MfgVar cfgmgr_seed_mfg_var()
{
    MfgVar v = zeroed<MfgVar>();
    // Each value set below has its presence bit here: VALUE2 to VALUE4 stand for values[0] to
    // values[2]. A new value needs both its bit and its element.
    v.presence = KYRU_MFG_MAC | KYRU_MFG_VALUE2 | KYRU_MFG_VALUE3 | KYRU_MFG_VALUE4 | KYRU_MFG_TEXT;
    const uint8_t mac[6] = {0x00, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F};
    memcpy(v.mac, mac, sizeof mac);
    v.values[0] = 0x0102; // regulatory domain
    v.values[1] = 0x1234; // USB vendor id
    v.values[2] = 0x5678; // USB product id
    kyru_field_put(v.text, sizeof v.text, "sim manufacturing");
    return v;
}

// Overwrites the whole block, run-time status included. A caller that wants to keep the status
// must put it back afterwards, as the factory reset does with its private copy.
void cfgmgr_sim_seed(CfgBlock *block)
{
    memset(block, 0, sizeof *block);
    block->misc = cfgmgr_seed_misc();
    for (int i = 0; i < KYRU_WLAN_PROFILES; i++) {
        char name[16];
        // The shown name counts from 1 and the profile number from 0: index 0 is "Profile 1" with
        // profileNumber 0.
        snprintf(name, sizeof name, "Profile %d", i + 1);
        kyru_field_put(block->wlanProfileName[i], sizeof block->wlanProfileName[i], name);
        block->wlanProfile[i] = cfgmgr_seed_wlan_profile(i);
        block->networkProfile[i] = cfgmgr_seed_network_profile();
    }
    block->usb = cfgmgr_seed_usb();
    block->globalMode = cfgmgr_seed_global_mode();
    block->syslog = cfgmgr_seed_syslog();
    block->sccp = cfgmgr_seed_sccp();
    block->ui = cfgmgr_seed_ui();
    block->url = cfgmgr_seed_url();
    block->security = cfgmgr_seed_security();
    block->mfgInfo = cfgmgr_seed_mfg_info();
    block->mfgVar = cfgmgr_seed_mfg_var();
    block->status = cfgmgr_seed_status();
    block->wavelink = cfgmgr_seed_wavelink();
    block->services = cfgmgr_seed_services();
    // Has to come last: a model may add a bit to mfgVar.presence, and the assignment of mfgVar
    // above would wipe it out.
    cfgmgr_sim_seed_model(block);
}
