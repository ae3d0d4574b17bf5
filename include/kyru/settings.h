/*
 * Settings records of the configuration block and their getters and setters.
 *
 * Every configuration group is one fixed-layout record inside the configuration manager's shared
 * block (kyru/cfgblock.h). The configuration manager and every process of the handset read and write
 * these bytes, so offsets and sizes are an interface: each record below is checked field by field.
 * Numbers are little-endian; addresses are IPv4 addresses in 32-bit words with the first octet in the
 * most significant byte; texts are NUL-terminated within their field (but a stored record may hold an
 * unterminated one, so readers copy texts bounded by the field width). The reserved arrays are bytes
 * the library carries unchanged and does not interpret.
 *
 * Fields that other modules use but whose place no layout of the peers fixes have been placed in
 * bytes the library otherwise leaves alone; each is marked "placed here" below:
 *   MiscSettings.leftSoftKey            byte 112 (int32)
 *   UISettings.handsetMode              byte 4   (int32)
 *   SecuritySettings.zorvPort           byte 12  (int32)
 *   GlobalModeSettings.keyTone          byte 12  (uint16)
 *   GlobalModeSettings.ringOutput       byte 258 (uint16)
 *   GlobalModeSettings.headsetRing      byte 264 (uint8)
 *   SCCPSettings.customisation          byte 1136 (int32; the customisation permission word)
 *   WlanProfile.wepKeyLength[4]         bytes 292-307 (int32 bits: 40, 128, 0 for none)
 *   WlanProfile.wepKey[4]               bytes 308-435 (32-byte texts: 5/13 characters or 10/26 hex digits)
 *   WlanProfile.regDomain24, regDomain5 bytes 436 and 440 (int32)
 *   NetworkSettings.router[5]           bytes 16-35
 *   NetworkSettings.dns[5]              bytes 36-55
 *   NetworkSettings.dhcpServer          byte 56
 *   NetworkSettings.tftpServerName      bytes 72-135 (offered TFTP server name)
 *   NetworkSettings.bootServerName      bytes 136-199
 *   NetworkSettings.domainName          bytes 200-263 (offered domain)
 *   MfgInfo.cfgFlags                    byte 12 (uint32; bit 0x08 asks for the manufacturing tool)
 *   MfgInfo.serialNumber                bytes 16-35
 *   MfgVar.values[0] (bit 0x02)         regulatory domain, 16-bit value in the low half
 *   MfgVar.values[1] (bit 0x04)         USB vendor id;  MfgVar.values[2] (bit 0x08) USB product id
 *   BluetoothSettings.userDisconnected  byte 4 (kyru/settings_bluetooth.h)
 */
#ifndef KYRU_SETTINGS_H
#define KYRU_SETTINGS_H

#include <stddef.h>
#include <stdint.h>

#include "kyru/export.h"
#include "kyru/model.h"

#ifdef __cplusplus
#define KYRU_LAYOUT_CHECK(cond, msg) static_assert(cond, msg)
#else
#define KYRU_LAYOUT_CHECK(cond, msg) _Static_assert(cond, msg)
#endif
#define KYRU_SIZE_IS(T, n) KYRU_LAYOUT_CHECK(sizeof(T) == (n), #T " size")
#define KYRU_FIELD_AT(T, f, off) KYRU_LAYOUT_CHECK(offsetof(T, f) == (off), #T "." #f " offset")

KYRU_BEGIN_DECLS

/* Miscellaneous settings (CfgDataType 4). */
typedef struct MiscSettings {
    char greeting[15];            /* 0: up to 14 characters */
    char welcome[10];             /* 15: up to 9 characters */
    uint8_t reserved25[3];
    int32_t languageChoice;       /* 28: 0-3 */
    int32_t vqnEnabled;           /* 32: 0/1; also the neighbour-discovery (VQN) field */
    char adminPassword[64];       /* 36: up to 63 characters */
    int32_t networkLedEnabled;    /* 100: 0/1 */
    int32_t promptMode;           /* 104: 0/1 */
    int32_t mwiEnabled;           /* 108: 0-1; the settings screens read it as the settings-lock option */
    int32_t leftSoftKey;          /* 112: placed here; 0 messages, 1 phone book */
    int32_t wlanCredentialPrompt; /* 116: profile 0 takes the credentials typed at the login prompt */
} MiscSettings;
KYRU_SIZE_IS(MiscSettings, 120);
KYRU_FIELD_AT(MiscSettings, welcome, 15);
KYRU_FIELD_AT(MiscSettings, languageChoice, 28);
KYRU_FIELD_AT(MiscSettings, vqnEnabled, 32);
KYRU_FIELD_AT(MiscSettings, adminPassword, 36);
KYRU_FIELD_AT(MiscSettings, networkLedEnabled, 100);
KYRU_FIELD_AT(MiscSettings, promptMode, 104);
KYRU_FIELD_AT(MiscSettings, mwiEnabled, 108);
KYRU_FIELD_AT(MiscSettings, leftSoftKey, 112);
KYRU_FIELD_AT(MiscSettings, wlanCredentialPrompt, 116);

/* Call-control settings (CfgDataType 3). */
typedef struct SCCPSettings {
    char callManagerName[5][128]; /* 0: up to 127 characters each */
    uint32_t callManagerAddr[5];  /* 640 */
    uint8_t reserved660[40];
    char flbkName[128];           /* 700: up to 127 characters */
    uint32_t flbkAddr;            /* 828 */
    uint8_t reserved832[4];
    int32_t flbkOption;           /* 836: 0-2 */
    uint8_t reserved840[4];
    char mlppIndication[64];      /* 844: up to 63 characters */
    char preemption[64];          /* 908: up to 63 characters */
    uint8_t reserved972[4];
    int32_t dscpCallControl;      /* 976: 0-255 */
    int32_t dscpConfig;           /* 980: 0-255 */
    int32_t dscpServices;         /* 984: 0-255 */
    char loadInfo[64];            /* 988: up to 63 characters */
    int32_t garpEnabled;          /* 1052: 0/1 */
    int32_t webAccess;            /* 1056: 0-2 */
    int32_t adminPasswordTagExists; /* 1060: 0/1 */
    int32_t revertPriority;       /* 1064: 0-2 */
    char thumbButton1[64];        /* 1068: up to 63 characters */
    int32_t sendKeyAction;        /* 1132: 0-1 */
    int32_t customisation;        /* 1136: customisation permission; not interpreted by the library */
    int32_t phonebookWebAccess;   /* 1140: 0-3 */
    int32_t advertiseG722;        /* 1144: 0/1 */
    uint16_t blfLogging;          /* 1148: 2-3 */
    uint8_t reserved1150[2];
    int32_t appButtonTimer;       /* 1152: 0-5 */
    int32_t appButtonPriority;    /* 1156: 0-2 */
    int32_t outOfRangeAlert;      /* 1160: 0-4 */
    int32_t powerOffWhenCharging; /* 1164: 0-1 */
    int32_t g722Support;          /* 1168: 0-2 */
    int32_t autoLineSelect;       /* 1172: 0/1 */
} SCCPSettings;
KYRU_SIZE_IS(SCCPSettings, 1176);
KYRU_FIELD_AT(SCCPSettings, callManagerAddr, 640);
KYRU_FIELD_AT(SCCPSettings, flbkName, 700);
KYRU_FIELD_AT(SCCPSettings, flbkAddr, 828);
KYRU_FIELD_AT(SCCPSettings, flbkOption, 836);
KYRU_FIELD_AT(SCCPSettings, mlppIndication, 844);
KYRU_FIELD_AT(SCCPSettings, preemption, 908);
KYRU_FIELD_AT(SCCPSettings, dscpCallControl, 976);
KYRU_FIELD_AT(SCCPSettings, dscpConfig, 980);
KYRU_FIELD_AT(SCCPSettings, dscpServices, 984);
KYRU_FIELD_AT(SCCPSettings, loadInfo, 988);
KYRU_FIELD_AT(SCCPSettings, garpEnabled, 1052);
KYRU_FIELD_AT(SCCPSettings, webAccess, 1056);
KYRU_FIELD_AT(SCCPSettings, adminPasswordTagExists, 1060);
KYRU_FIELD_AT(SCCPSettings, revertPriority, 1064);
KYRU_FIELD_AT(SCCPSettings, thumbButton1, 1068);
KYRU_FIELD_AT(SCCPSettings, sendKeyAction, 1132);
KYRU_FIELD_AT(SCCPSettings, customisation, 1136);
KYRU_FIELD_AT(SCCPSettings, phonebookWebAccess, 1140);
KYRU_FIELD_AT(SCCPSettings, advertiseG722, 1144);
KYRU_FIELD_AT(SCCPSettings, blfLogging, 1148);
KYRU_FIELD_AT(SCCPSettings, appButtonTimer, 1152);
KYRU_FIELD_AT(SCCPSettings, appButtonPriority, 1156);
KYRU_FIELD_AT(SCCPSettings, outOfRangeAlert, 1160);
KYRU_FIELD_AT(SCCPSettings, powerOffWhenCharging, 1164);
KYRU_FIELD_AT(SCCPSettings, g722Support, 1168);
KYRU_FIELD_AT(SCCPSettings, autoLineSelect, 1172);

#define KYRU_SYSLOG_MODULES 19

/* Syslog settings (CfgDataType 6); also kept whole in /etc/syslogflash.cfg. */
typedef struct SyslogSettings {
    uint8_t reserved0[2];
    uint16_t traceLevel[KYRU_SYSLOG_MODULES]; /* 2: software modules 0-18, a syslog priority 0-7 each */
    uint8_t reserved40[90];
    uint16_t fileSize;            /* 130: 10-200 */
    uint16_t numFiles;            /* 132: 1-9 */
    uint16_t destination;         /* 134: 0-4 */
    uint8_t reserved136[4];
    uint32_t remoteAddr;          /* 140 */
    uint8_t reserved144[2];
    uint16_t kernelLevel;         /* 146: 0-7 */
    uint16_t kernelConsoleLevel;  /* 148: 0-7 */
    char filePath[66];            /* 150: "/var/log/messages..." or "/etc/preserve/messages..." */
} SyslogSettings;
KYRU_SIZE_IS(SyslogSettings, 216);
KYRU_FIELD_AT(SyslogSettings, traceLevel, 2);
KYRU_FIELD_AT(SyslogSettings, fileSize, 130);
KYRU_FIELD_AT(SyslogSettings, numFiles, 132);
KYRU_FIELD_AT(SyslogSettings, destination, 134);
KYRU_FIELD_AT(SyslogSettings, remoteAddr, 140);
KYRU_FIELD_AT(SyslogSettings, kernelLevel, 146);
KYRU_FIELD_AT(SyslogSettings, kernelConsoleLevel, 148);
KYRU_FIELD_AT(SyslogSettings, filePath, 150);

/* User-interface settings (CfgDataType 7). */
typedef struct UISettings {
    int32_t backlightOn;          /* 0: 0/1 */
    int32_t handsetMode;          /* 4: placed here; the handset-mode word */
    int32_t settingsAccess;       /* 8: 0/1 */
    int32_t speakerDisabled;      /* 12: 0/1 */
    int32_t speakerHeadsetDisabled; /* 16: 0/1 */
    char userLocale[33];          /* 20: up to 32 characters */
    char langCode[6];             /* 53: up to 5 characters */
    char userLocaleVersion[33];   /* 59 */
    char userLocaleCharset[33];   /* 92: the user locale's Windows character set */
    char networkLocale[33];       /* 125 */
    char networkLocaleVersion[33]; /* 158 */
    uint8_t reserved191[1];
    int32_t dictEncoding;         /* 192: 0/1 */
    int32_t newDictEncoding;      /* 196: 0/1 */
    int32_t wlanProfileLock[4];   /* 200: 0-2 each (1 blocked, 2 restricted) */
    char specialNumbers[17];      /* 216: comma-separated, up to 16 characters */
    uint8_t reserved233[7];
    char powerDays[24];           /* 240: display power schedule: day digits without on-window */
    char powerOnTime[6];          /* 264: "%02d:%02d" */
    char powerOnDuration[6];      /* 270: "%02d:%02d" */
    char powerIdleTime[8];        /* 276: "%02d:%02d" */
} UISettings;
KYRU_SIZE_IS(UISettings, 284);
KYRU_FIELD_AT(UISettings, handsetMode, 4);
KYRU_FIELD_AT(UISettings, settingsAccess, 8);
KYRU_FIELD_AT(UISettings, speakerDisabled, 12);
KYRU_FIELD_AT(UISettings, speakerHeadsetDisabled, 16);
KYRU_FIELD_AT(UISettings, userLocale, 20);
KYRU_FIELD_AT(UISettings, langCode, 53);
KYRU_FIELD_AT(UISettings, userLocaleVersion, 59);
KYRU_FIELD_AT(UISettings, userLocaleCharset, 92);
KYRU_FIELD_AT(UISettings, networkLocale, 125);
KYRU_FIELD_AT(UISettings, networkLocaleVersion, 158);
KYRU_FIELD_AT(UISettings, dictEncoding, 192);
KYRU_FIELD_AT(UISettings, newDictEncoding, 196);
KYRU_FIELD_AT(UISettings, wlanProfileLock, 200);
KYRU_FIELD_AT(UISettings, specialNumbers, 216);
KYRU_FIELD_AT(UISettings, powerDays, 240);
KYRU_FIELD_AT(UISettings, powerOnTime, 264);
KYRU_FIELD_AT(UISettings, powerOnDuration, 270);
KYRU_FIELD_AT(UISettings, powerIdleTime, 276);

#define KYRU_URL_FIELD 257

/* Service URLs (CfgDataType 8): each empty or beginning with "http://". */
typedef struct URLSettings {
    char servicesUrl[KYRU_URL_FIELD];     /* 0 */
    char directoriesUrl[KYRU_URL_FIELD];  /* 257 */
    char authenticationUrl[KYRU_URL_FIELD]; /* 514 */
    char messagesUrl[KYRU_URL_FIELD];     /* 771 */
    char proxyServerUrl[KYRU_URL_FIELD];  /* 1028 */
    char informationUrl[KYRU_URL_FIELD];  /* 1285 */
    char idleUrl[KYRU_URL_FIELD];         /* 1542 */
    uint8_t reserved1799[1];
    int32_t idleTimeout;                  /* 1800: seconds, 0 or more */
    char pttUrl[KYRU_URL_FIELD];          /* 1804: push-to-talk */
    uint8_t reserved2061[3];
} URLSettings;
KYRU_SIZE_IS(URLSettings, 2064);
KYRU_FIELD_AT(URLSettings, directoriesUrl, 257);
KYRU_FIELD_AT(URLSettings, authenticationUrl, 514);
KYRU_FIELD_AT(URLSettings, messagesUrl, 771);
KYRU_FIELD_AT(URLSettings, proxyServerUrl, 1028);
KYRU_FIELD_AT(URLSettings, informationUrl, 1285);
KYRU_FIELD_AT(URLSettings, idleUrl, 1542);
KYRU_FIELD_AT(URLSettings, idleTimeout, 1800);
KYRU_FIELD_AT(URLSettings, pttUrl, 1804);

/* Security settings (CfgDataType 9). */
typedef struct SecuritySettings {
    int32_t deviceSecurityMode;   /* 0: 1-3 */
    int32_t flbkIsSecure;         /* 4: 0/1 */
    int32_t zorvAuthMode;         /* 8: 0-3; the certificate-authority-proxy mode */
    int32_t zorvPort;             /* 12: placed here */
    char zorvNodeName[129];       /* 16: up to 128 characters */
    uint8_t reserved145[3];
    int32_t cfgEncrypted;         /* 148: 0/1 */
    int32_t fipsMode;             /* 152: 0-2 */
} SecuritySettings;
KYRU_SIZE_IS(SecuritySettings, 156);
KYRU_FIELD_AT(SecuritySettings, zorvAuthMode, 8);
KYRU_FIELD_AT(SecuritySettings, zorvPort, 12);
KYRU_FIELD_AT(SecuritySettings, zorvNodeName, 16);
KYRU_FIELD_AT(SecuritySettings, cfgEncrypted, 148);
KYRU_FIELD_AT(SecuritySettings, fipsMode, 152);

/* USB network interface settings (CfgDataType 12). */
typedef struct USBSettings {
    int32_t staticAddress;        /* 0: 0 when the addresses come from DHCP */
    uint32_t ipAddr;              /* 4 */
    uint32_t subnetMask;          /* 8: not checked */
    uint32_t gateway[5];          /* 12 */
    uint32_t dns[8];              /* 32 */
} USBSettings;
KYRU_SIZE_IS(USBSettings, 64);
KYRU_FIELD_AT(USBSettings, ipAddr, 4);
KYRU_FIELD_AT(USBSettings, subnetMask, 8);
KYRU_FIELD_AT(USBSettings, gateway, 12);
KYRU_FIELD_AT(USBSettings, dns, 32);

#define KYRU_RING_NAMES 7

/* Volumes, display and alert options (CfgDataType 13). */
typedef struct GlobalModeSettings {
    uint16_t speakerVolume;       /* 0: 0-6 */
    uint16_t handsetVolume;       /* 2: 0-6 */
    uint16_t headsetVolume;       /* 4: 0-6 */
    uint16_t btHeadsetVolume;     /* 6: not checked */
    uint16_t dockSpeakerVolume;   /* 8: 0-10 */
    uint16_t dockRingVolume;      /* 10: 0-10 */
    uint16_t keyTone;             /* 12: placed here; key tones on when non-zero */
    uint16_t brightness;          /* 14: 0-15 */
    uint16_t screenSaverTimeout;  /* 16: 0-120 seconds (display time-out) */
    uint16_t autoLockTimeout;     /* 18: 0-120 seconds */
    int32_t anyKeyAnswer;         /* 20: 0/1 */
    char ringName[KYRU_RING_NAMES][32]; /* 24: default ring, then lines 1-6 */
    uint16_t ringerVolume;        /* 248: 0-6 */
    uint8_t reserved250[2];
    uint16_t vibrateMode;         /* 252: 0-4; the ring type / alert pattern */
    uint16_t silentMode;          /* 254: 0/1; the home screen's vibrate flag */
    uint16_t ledIndicatorOff;     /* 256: 0/1; the home screen's ringer-off flag */
    uint16_t ringOutput;          /* 258: placed here */
    int32_t onOffOption;          /* 260: 0/1 */
    uint8_t headsetRing;          /* 264: placed here; headset ring on when non-zero */
    uint8_t customBackground;     /* 265: custom home background chosen */
    uint8_t backgroundMode;       /* 266: 0-2 */
    uint8_t defaultAudioPath;     /* 267 */
    uint16_t headsetRingerVolume; /* 268: 0-6 */
    uint8_t reserved270[2];
} GlobalModeSettings;
KYRU_SIZE_IS(GlobalModeSettings, 272);
KYRU_FIELD_AT(GlobalModeSettings, btHeadsetVolume, 6);
KYRU_FIELD_AT(GlobalModeSettings, dockSpeakerVolume, 8);
KYRU_FIELD_AT(GlobalModeSettings, dockRingVolume, 10);
KYRU_FIELD_AT(GlobalModeSettings, keyTone, 12);
KYRU_FIELD_AT(GlobalModeSettings, brightness, 14);
KYRU_FIELD_AT(GlobalModeSettings, screenSaverTimeout, 16);
KYRU_FIELD_AT(GlobalModeSettings, autoLockTimeout, 18);
KYRU_FIELD_AT(GlobalModeSettings, anyKeyAnswer, 20);
KYRU_FIELD_AT(GlobalModeSettings, ringName, 24);
KYRU_FIELD_AT(GlobalModeSettings, ringerVolume, 248);
KYRU_FIELD_AT(GlobalModeSettings, vibrateMode, 252);
KYRU_FIELD_AT(GlobalModeSettings, silentMode, 254);
KYRU_FIELD_AT(GlobalModeSettings, ledIndicatorOff, 256);
KYRU_FIELD_AT(GlobalModeSettings, ringOutput, 258);
KYRU_FIELD_AT(GlobalModeSettings, onOffOption, 260);
KYRU_FIELD_AT(GlobalModeSettings, headsetRing, 264);
KYRU_FIELD_AT(GlobalModeSettings, customBackground, 265);
KYRU_FIELD_AT(GlobalModeSettings, backgroundMode, 266);
KYRU_FIELD_AT(GlobalModeSettings, defaultAudioPath, 267);
KYRU_FIELD_AT(GlobalModeSettings, headsetRingerVolume, 268);

/* Device-management agent settings (CfgDataType 14). */
typedef struct WavelinkPair {
    char name[100];
    char value[100];
} WavelinkPair;

typedef struct WavelinkSettings {
    int32_t enabled;              /* 0: 0/1 */
    char server[64];              /* 4 */
    int32_t useAlternate;         /* 68: 0/1 */
    char altServer[64];           /* 72 */
    uint8_t reserved136[4];
    char enablerVersion[255];     /* 140 */
    WavelinkPair provisioning[4]; /* 395 + 200 k: first and second text of pair k */
    uint8_t reserved1195[1];
} WavelinkSettings;
KYRU_SIZE_IS(WavelinkSettings, 1196);
KYRU_FIELD_AT(WavelinkSettings, server, 4);
KYRU_FIELD_AT(WavelinkSettings, useAlternate, 68);
KYRU_FIELD_AT(WavelinkSettings, altServer, 72);
KYRU_FIELD_AT(WavelinkSettings, enablerVersion, 140);
KYRU_FIELD_AT(WavelinkSettings, provisioning, 395);

#define KYRU_MAX_SERVICES 32

/* One phone-service entry of the Services menu. */
typedef struct ServiceEntry {
    int32_t type;                 /* 0: 0-32 */
    int32_t category;             /* 4: 0-32 */
    char displayName[255];        /* 8 */
    char name[255];               /* 263 */
    char url[255];                /* 518 */
    char vendor[255];             /* 773 */
    char version[25];             /* 1028 */
    char serviceId[255];          /* 1053: never compared when records are compared */
} ServiceEntry;
KYRU_SIZE_IS(ServiceEntry, 1308);
KYRU_FIELD_AT(ServiceEntry, displayName, 8);
KYRU_FIELD_AT(ServiceEntry, name, 263);
KYRU_FIELD_AT(ServiceEntry, url, 518);
KYRU_FIELD_AT(ServiceEntry, vendor, 773);
KYRU_FIELD_AT(ServiceEntry, version, 1028);
KYRU_FIELD_AT(ServiceEntry, serviceId, 1053);

/* Phone-service entries (CfgDataType 15). */
typedef struct ServicesSettings {
    int32_t provisioning;         /* 0: 0-10 */
    int32_t pkiAuthForHttps;      /* 4: 0-10 */
    int32_t numServices;          /* 8: 0-32; only so many entries are meaningful */
    ServiceEntry service[KYRU_MAX_SERVICES]; /* 12 */
} ServicesSettings;
KYRU_SIZE_IS(ServicesSettings, 41868);
KYRU_FIELD_AT(ServicesSettings, numServices, 8);
KYRU_FIELD_AT(ServicesSettings, service, 12);

/* Manufacturing information, written by the configuration manager only; read without a lock. */
typedef struct MfgInfo {
    char productId[10];           /* 0: the model designation, up to 9 characters */
    uint8_t reserved10[2];
    uint32_t cfgFlags;            /* 12: placed here; bit 0x08 asks for the manufacturing tool */
    char serialNumber[20];        /* 16: placed here */
    char rndisAddr[18];           /* 36: RNDIS device address "xx:xx:xx:xx:xx:xx" */
    uint8_t reserved54[102];
} MfgInfo;
KYRU_SIZE_IS(MfgInfo, 156);
KYRU_FIELD_AT(MfgInfo, cfgFlags, 12);
KYRU_FIELD_AT(MfgInfo, serialNumber, 16);
KYRU_FIELD_AT(MfgInfo, rndisAddr, 36);

/* Presence bits of the manufacturing variables. */
enum {
    KYRU_MFG_MAC = 0x01,
    KYRU_MFG_VALUE2 = 0x02, /* regulatory domain (16-bit, low half) */
    KYRU_MFG_VALUE3 = 0x04, /* USB vendor id */
    KYRU_MFG_VALUE4 = 0x08, /* USB product id */
    KYRU_MFG_VALUE5 = 0x10, /* battery calibration offset (model without Bluetooth) */
    KYRU_MFG_VALUE6 = 0x20,
    KYRU_MFG_VALUE7 = 0x40,
    KYRU_MFG_TEXT = 0x80,
};

/* Manufacturing variables, written by the configuration manager only; read without a lock. */
typedef struct MfgVar {
    uint32_t presence;            /* 0: which of the values below are present */
    uint8_t mac[6];               /* 4: bit 0x01 */
    uint8_t reserved10[2];
    int32_t values[6];            /* 12: values 2-7, bits 0x02-0x40 */
    char text[20];                /* 36: bit 0x80 */
} MfgVar;
KYRU_SIZE_IS(MfgVar, 56);
KYRU_FIELD_AT(MfgVar, mac, 4);
KYRU_FIELD_AT(MfgVar, values, 12);
KYRU_FIELD_AT(MfgVar, text, 36);

/* Live status fields (CfgDataType 11), written field by field by the status setters. */
typedef struct StatusInfo {
    int32_t tftpStatus[11];       /* 0 */
    int32_t selectedProfile;      /* 44: 0-3, or -1 for none */
    uint32_t flags;               /* 48: 0x01 call active, 0x02 RTP out, 0x04 RTP in, 0x08 VAD, 0x10 multicast */
    int32_t rtpStreams;           /* 52 */
    int32_t dspChannels;          /* 56 */
    int32_t uiActive;             /* 60 */
    int32_t tosValue;             /* 64 */
    int32_t dspActive;            /* 68 */
    uint32_t dpmDisable;          /* 72 */
    uint32_t loadServer;          /* 76 */
    int32_t statusPair[2];        /* 80 */
    int32_t profileDetails[4];    /* 88 */
    int32_t dtimPeriod;           /* 104 */
    char apName[64];              /* 108 */
    int32_t preserveSyslog;       /* 172 */
    int32_t signalStrength;       /* 176 */
    int32_t cfgDecryptStatus;     /* 180 */
    uint8_t reserved184[8];
    int32_t ledFirst[8];          /* 192 */
    int32_t ledSecond[8];         /* 224 */
    int32_t tryRoaming;           /* 256 */
} StatusInfo;
KYRU_SIZE_IS(StatusInfo, 260);
KYRU_FIELD_AT(StatusInfo, selectedProfile, 44);
KYRU_FIELD_AT(StatusInfo, flags, 48);
KYRU_FIELD_AT(StatusInfo, dpmDisable, 72);
KYRU_FIELD_AT(StatusInfo, loadServer, 76);
KYRU_FIELD_AT(StatusInfo, statusPair, 80);
KYRU_FIELD_AT(StatusInfo, profileDetails, 88);
KYRU_FIELD_AT(StatusInfo, dtimPeriod, 104);
KYRU_FIELD_AT(StatusInfo, apName, 108);
KYRU_FIELD_AT(StatusInfo, preserveSyslog, 172);
KYRU_FIELD_AT(StatusInfo, signalStrength, 176);
KYRU_FIELD_AT(StatusInfo, cfgDecryptStatus, 180);
KYRU_FIELD_AT(StatusInfo, ledFirst, 192);
KYRU_FIELD_AT(StatusInfo, ledSecond, 224);
KYRU_FIELD_AT(StatusInfo, tryRoaming, 256);

/* A WLAN profile (CfgDataType 0); also handed whole to the WLAN management library. */
typedef struct WlanProfile {
    int32_t profileNumber;        /* 0 */
    uint8_t enabled;              /* 4: 0/1 */
    char ssid[33];                /* 5: up to 32 characters */
    uint8_t reserved38[2];
    int32_t wlanMode;             /* 40: 0-5 */
    uint8_t reserved44[8];
    int32_t scanMode;             /* 52: 0-2 */
    int32_t voicePsp;             /* 56: 0-4 */
    int32_t restrictDataRate;     /* 60: 0/1 */
    int32_t minPhyRate;           /* 64: 1,000,000-54,000,000 bit/s */
    float surplusBandwidth;       /* 68: 0.0-3.2 */
    uint8_t reserved72[8];
    uint8_t validateServerCert;   /* 80: 0/1 */
    uint8_t reserved81[3];
    int32_t authMode;             /* 84: 0-8; 6 certificates, 3/4/5/7 user name and password */
    char userName[64];            /* 88 */
    char password[64];            /* 152 */
    char passPhrase[64];          /* 216 */
    uint8_t reserved280[4];
    int32_t keyStyle;             /* 284: 0-1 */
    int32_t txKey;                /* 288: 0-3 */
    int32_t wepKeyLength[4];      /* 292: placed here; key length in bits (40, 128; 0 none) */
    char wepKey[4][32];           /* 308: placed here */
    int32_t regDomain24;          /* 436: placed here */
    int32_t regDomain5;           /* 440: placed here */
    uint8_t reserved444[24];
    char certPath[64];            /* 468 */
    uint8_t reserved532[193];
    char keyPath[35];             /* 725 */
    uint8_t reserved760[224];
    int32_t certSource;           /* 984: 0-3 */
    uint8_t reserved988[196];
} WlanProfile;
KYRU_SIZE_IS(WlanProfile, 1184);
KYRU_FIELD_AT(WlanProfile, enabled, 4);
KYRU_FIELD_AT(WlanProfile, ssid, 5);
KYRU_FIELD_AT(WlanProfile, wlanMode, 40);
KYRU_FIELD_AT(WlanProfile, scanMode, 52);
KYRU_FIELD_AT(WlanProfile, voicePsp, 56);
KYRU_FIELD_AT(WlanProfile, restrictDataRate, 60);
KYRU_FIELD_AT(WlanProfile, minPhyRate, 64);
KYRU_FIELD_AT(WlanProfile, surplusBandwidth, 68);
KYRU_FIELD_AT(WlanProfile, validateServerCert, 80);
KYRU_FIELD_AT(WlanProfile, authMode, 84);
KYRU_FIELD_AT(WlanProfile, userName, 88);
KYRU_FIELD_AT(WlanProfile, password, 152);
KYRU_FIELD_AT(WlanProfile, passPhrase, 216);
KYRU_FIELD_AT(WlanProfile, keyStyle, 284);
KYRU_FIELD_AT(WlanProfile, txKey, 288);
KYRU_FIELD_AT(WlanProfile, wepKeyLength, 292);
KYRU_FIELD_AT(WlanProfile, wepKey, 308);
KYRU_FIELD_AT(WlanProfile, regDomain24, 436);
KYRU_FIELD_AT(WlanProfile, regDomain5, 440);
KYRU_FIELD_AT(WlanProfile, certPath, 468);
KYRU_FIELD_AT(WlanProfile, keyPath, 725);
KYRU_FIELD_AT(WlanProfile, certSource, 984);

/* A network profile (CfgDataType 2). */
typedef struct NetworkProfile {
    int32_t dhcp;                 /* 0: DHCP selector, 0/1 */
    int32_t useAltTftp;           /* 4: 0/1 */
    int32_t modifiable;           /* 8: 0/1 */
    uint32_t ipAddr;              /* 12 */
    uint32_t subnetMask;          /* 16: not checked */
    uint32_t gateway[5];          /* 20 */
    uint32_t altTftp[2];          /* 40 */
    uint32_t dns[8];              /* 48 */
    char domainName[64];          /* 80 */
} NetworkProfile;
KYRU_SIZE_IS(NetworkProfile, 144);
KYRU_FIELD_AT(NetworkProfile, ipAddr, 12);
KYRU_FIELD_AT(NetworkProfile, gateway, 20);
KYRU_FIELD_AT(NetworkProfile, altTftp, 40);
KYRU_FIELD_AT(NetworkProfile, dns, 48);
KYRU_FIELD_AT(NetworkProfile, domainName, 80);

#define KYRU_NETSET_ALT_TFTP 0x10000u

/* The DHCP client's record of one interface, /etc/dhcpc/<interface>.cfg. */
typedef struct NetworkSettings {
    uint8_t reserved0[4];
    uint32_t flags;               /* 4: 0x10000 alternate TFTP servers in use */
    uint32_t ipAddr;              /* 8: current lease */
    uint32_t subnetMask;          /* 12 */
    uint32_t router[5];           /* 16: placed here */
    uint32_t dns[5];              /* 36: placed here */
    uint32_t dhcpServer;          /* 56: placed here */
    uint8_t reserved60[4];
    uint32_t tftpServer[2];       /* 64 */
    char tftpServerName[64];      /* 72: placed here; the offered TFTP server name */
    char bootServerName[64];      /* 136: placed here */
    char domainName[64];          /* 200: placed here; the offered domain */
    uint8_t reserved264[100];
} NetworkSettings;
KYRU_SIZE_IS(NetworkSettings, 364);
KYRU_FIELD_AT(NetworkSettings, flags, 4);
KYRU_FIELD_AT(NetworkSettings, ipAddr, 8);
KYRU_FIELD_AT(NetworkSettings, subnetMask, 12);
KYRU_FIELD_AT(NetworkSettings, router, 16);
KYRU_FIELD_AT(NetworkSettings, dns, 36);
KYRU_FIELD_AT(NetworkSettings, dhcpServer, 56);
KYRU_FIELD_AT(NetworkSettings, tftpServer, 64);
KYRU_FIELD_AT(NetworkSettings, tftpServerName, 72);
KYRU_FIELD_AT(NetworkSettings, bootServerName, 136);
KYRU_FIELD_AT(NetworkSettings, domainName, 200);

/* Getters copy the whole record out under its lock; setters store a changed record, validate it
 * (a failed check is logged, the record is stored all the same) and announce it. Both return 1 on
 * success and 0 when the block cannot be reached or its lock fails. */
KYRU_API int getMiscSettings(MiscSettings *dest);
KYRU_API int setMiscSettings(const MiscSettings *src);
KYRU_API int getSCCPSettings(SCCPSettings *dest);
KYRU_API int setSCCPSettings(const SCCPSettings *src);
KYRU_API int getSyslogSettings(SyslogSettings *dest);
KYRU_API int setSyslogSettings(const SyslogSettings *src);
KYRU_API int getUISettings(UISettings *dest);
KYRU_API int setUISettings(const UISettings *src);
KYRU_API int getURLSettings(URLSettings *dest);
KYRU_API int setURLSettings(const URLSettings *src);
KYRU_API int getSecuritySettings(SecuritySettings *dest);
KYRU_API int setSecuritySettings(const SecuritySettings *src);
KYRU_API int getUSBSettings(USBSettings *dest);
KYRU_API int setUSBSettings(const USBSettings *src);
KYRU_API int getGlobalModeSettings(GlobalModeSettings *dest);
KYRU_API int setGlobalModeSettings(const GlobalModeSettings *src);
KYRU_API int getWavelinkSettings(WavelinkSettings *dest);
KYRU_API int setWavelinkSettings(const WavelinkSettings *src);
KYRU_API int getServicesSettings(ServicesSettings *dest);
KYRU_API int setServicesSettings(const ServicesSettings *src);
KYRU_API int getMfgInfo(MfgInfo *dest);
KYRU_API int getMfgVar(MfgVar *dest);
/* One manufacturing variable by its presence bit: 1 copied, 0 absent or not a value bit, -1 when
 * the block cannot be reached. The text (bit 0x80) needs 20 bytes and is always terminated. */
KYRU_API int getMfgInfoElem(unsigned int bit, void *dest);
/* The low byte of the FIPS mode; 0 when the security settings cannot be read. */
KYRU_API int getFipsMode(void);

KYRU_END_DECLS

#if KYRU_BLUETOOTH
#include "kyru/settings_bluetooth.h"
#endif

#endif
