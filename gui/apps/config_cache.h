/*
 * The gui program's copies of the configuration groups it shows and edits, the working copies the
 * settings screens keep beside them, the start-up step that fills the copies and hands the stored
 * WLAN profiles to the WLAN library, and the texts of the device-information tags.
 */
#pragma once
#include <cstdint>

#include "kyru/model.h"
#include "kyru/profiles.h"
#include "kyru/settings.h"

/* One copy of each group, refreshed whole by SET_loadConfigCache; written back group by group
 * through the library setters by the screens that edit it. */
struct ConfigCache {
    NetworkSettings network;
    SCCPSettings sccp;
    UISettings ui;
    URLSettings url;
    GlobalModeSettings globalMode;
    MfgInfo mfg;
    StatusInfo status;
    NetworkProfile networkProfile; /* the profile being edited (the current one after a load) */
    USBSettings usb;
    MiscSettings misc;
#if KYRU_MODEL_HAS_BLUETOOTH
    BluetoothSettings bluetooth;
#endif
};
extern ConfigCache SET_cache;

enum { SET_WLAN_PROFILES = 4 };

/* What the settings screens edit before they write it; filled by those screens, read here. */
struct SettingsWorkCopies {
    WlanProfile wlanProfiles[SET_WLAN_PROFILES];
    char wlanNames[SET_WLAN_PROFILES][KYRU_PROFILE_NAME_FIELD];
    uint8_t wlanEnabled[SET_WLAN_PROFILES];
    WlanProfile editedWlan;
    char editedWlanName[KYRU_PROFILE_NAME_FIELD];
    int editedNetworkProfile;      /* number of the network profile being edited */
    WavelinkSettings editedWavelink;
    WavelinkSettings savedWavelink;
};
extern SettingsWorkCopies SET_work;

/* A 64-character text (the pass phrase in digits form) and its terminator. */
enum { SET_DEVICE_INFO_MIN = 65 };

void SET_loadConfigCache();
void SET_loadConfiguration();
/* Reads one group again after the configuration manager announced a change to it. */
void SET_cacheCallControlSettings();
void SET_cacheGlobalModeSettings();
/* The cached custom-background options: customisation permitted, a custom background chosen and
 * the background mode that shows it. The pictures' presence is the caller's test. */
int SET_customBackgroundOn();
/* The text of a device-information tag into dest (at least SET_DEVICE_INFO_MIN bytes): 0, or 1
 * with dest empty for a tag without a value. */
int SET_deviceInfoByTag(int tag, char *dest);
/* The uptime text of the seconds since start (the text of tag 1079). */
void SET_formatUptime(long seconds, char *dest);
const char *SET_getDirectoriesUrl();
const char *SET_getAuthenticationUrl();
/* Zeroes the cache and the working copies (tests). */
void SET_resetConfigCacheForTest();
