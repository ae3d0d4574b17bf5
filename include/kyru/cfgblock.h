/*
 * The configuration block: the configuration manager's System V shared-memory block with one record
 * per configuration data type, and a semaphore set with one semaphore per type.
 *
 * The configuration manager creates the block (key ftok("/tmp", 'y')) and the semaphore set (key
 * ftok("/tmp", 'x')); every process of the handset attaches it once and copies whole records in and
 * out under the semaphore of the record's CfgDataType. The layout is shared byte for byte with the
 * configuration manager; the model without Bluetooth ends after the services record and has one
 * semaphore less (KYRU_CFG_BLOCK_SIZE and KYRU_CFG_SEM_COUNT in kyru/model.h).
 *
 *   offset  size        record                              lock (CfgDataType)
 *        0  4           reserved for the manager            -
 *        4  120         MiscSettings                        4
 *      124  4 x 64      WLAN profile names                  1
 *      380  4 x 1184    WlanProfile 0-3                     0
 *     5116  64          prompted WLAN user name             0
 *     5180  64          prompted WLAN password              0
 *     5244  4 x 144     NetworkProfile 0-3                  2
 *     5820  64          USBSettings                         12
 *     5884  272         GlobalModeSettings                  13
 *     6156  844         reserved for the manager            -
 *     7000  216         SyslogSettings                      6
 *     7216  1176        SCCPSettings                        3
 *     8392  284         UISettings                          7
 *     8676  2064        URLSettings                         8
 *    10740  156         SecuritySettings                    9
 *    10896  156         MfgInfo                             none (read only)
 *    11052  56          MfgVar                              none (read only)
 *    11108  260         StatusInfo                          11
 *    11368  4           reserved                            -
 *    11372  1196        WavelinkSettings                    14
 *    12568  41868       ServicesSettings                    15
 *    54436  8           BluetoothSettings (Bluetooth only)  16
 */
#ifndef KYRU_CFGBLOCK_H
#define KYRU_CFGBLOCK_H

#include "kyru/settings.h"

KYRU_BEGIN_DECLS

/* CfgDataType: the record selector, which is also the record's semaphore number. 5 and 10 are
 * not used by the library. */
typedef enum CfgDataType {
    CFG_WLAN_PROFILE = 0,
    CFG_WLAN_PROFILE_NAME = 1,
    CFG_NETWORK_PROFILE = 2,
    CFG_SCCP = 3,
    CFG_MISC = 4,
    CFG_SYSLOG = 6,
    CFG_UI = 7,
    CFG_URL = 8,
    CFG_SECURITY = 9,
    CFG_STATUS = 11,
    CFG_USB = 12,
    CFG_GLOBAL_MODE = 13,
    CFG_WAVELINK = 14,
    CFG_SERVICES = 15,
#if KYRU_BLUETOOTH
    CFG_BLUETOOTH = 16,
#endif
} CfgDataType;

/* ConfigEventId: one numbering for every configuration and status change. */
typedef enum ConfigEventId {
    CFGEV_OTHER_NETWORK_PROFILE = 0,
    CFGEV_WLAN_PROFILE = 2,
    CFGEV_SELECTED_NETWORK_PROFILE = 3,
    CFGEV_SCCP = 4,
    CFGEV_MISC = 5,
    CFGEV_SYSLOG = 7,
    CFGEV_UI = 8,
    CFGEV_URL = 9,
    CFGEV_SECURITY = 10,
    CFGEV_NETWORK_SETTINGS = 11,
    CFGEV_NETWORK_RESET = 12,
    CFGEV_USB = 13,
    CFGEV_TFTP_STATUS = 14,
    CFGEV_SELECTED_WLAN_PROFILE = 15,
    CFGEV_STATUS_FLAGS = 19,
    CFGEV_RTP_STREAMS = 20,
    CFGEV_DSP_CHANNELS = 21,
    CFGEV_UI_ACTIVE = 22,
    CFGEV_TOS_VALUE = 23,
    CFGEV_DSP_ACTIVE = 24,
    CFGEV_GLOBAL_MODE = 25,
    CFGEV_DPM_DISABLE = 26,
    CFGEV_DTIM_PERIOD = 28,
    CFGEV_AP_NAME = 29,
    CFGEV_PRESERVE_SYSLOG = 30,
    CFGEV_SIGNAL_STRENGTH = 31,
    CFGEV_STATUS_PAIR = 32,
    CFGEV_CFG_DECRYPT = 33,
    CFGEV_TRY_ROAMING = 36,
    CFGEV_WAVELINK = 37,
    CFGEV_SERVICES = 39,
    CFGEV_BLUETOOTH = 40,
} ConfigEventId;

#define KYRU_WLAN_PROFILES 4
#define KYRU_WLAN_NAME_FIELD 64
#define KYRU_PROMPT_FIELD 64

typedef struct CfgBlock {
    uint8_t reserved0[4];
    MiscSettings misc;
    char wlanProfileName[KYRU_WLAN_PROFILES][KYRU_WLAN_NAME_FIELD];
    WlanProfile wlanProfile[KYRU_WLAN_PROFILES];
    char promptUserName[KYRU_PROMPT_FIELD];
    char promptPassword[KYRU_PROMPT_FIELD];
    NetworkProfile networkProfile[KYRU_WLAN_PROFILES];
    USBSettings usb;
    GlobalModeSettings globalMode;
    uint8_t reserved6156[844];
    SyslogSettings syslog;
    SCCPSettings sccp;
    UISettings ui;
    URLSettings url;
    SecuritySettings security;
    MfgInfo mfgInfo;
    MfgVar mfgVar;
    StatusInfo status;
    uint8_t reserved11368[4];
    WavelinkSettings wavelink;
    ServicesSettings services;
#if KYRU_BLUETOOTH
    BluetoothSettings bluetooth;
#endif
} CfgBlock;
KYRU_SIZE_IS(CfgBlock, KYRU_CFG_BLOCK_SIZE);
KYRU_FIELD_AT(CfgBlock, misc, 4);
KYRU_FIELD_AT(CfgBlock, wlanProfileName, 124);
KYRU_FIELD_AT(CfgBlock, wlanProfile, 380);
KYRU_FIELD_AT(CfgBlock, promptUserName, 5116);
KYRU_FIELD_AT(CfgBlock, promptPassword, 5180);
KYRU_FIELD_AT(CfgBlock, networkProfile, 5244);
KYRU_FIELD_AT(CfgBlock, usb, 5820);
KYRU_FIELD_AT(CfgBlock, globalMode, 5884);
KYRU_FIELD_AT(CfgBlock, syslog, 7000);
KYRU_FIELD_AT(CfgBlock, sccp, 7216);
KYRU_FIELD_AT(CfgBlock, ui, 8392);
KYRU_FIELD_AT(CfgBlock, url, 8676);
KYRU_FIELD_AT(CfgBlock, security, 10740);
KYRU_FIELD_AT(CfgBlock, mfgInfo, 10896);
KYRU_FIELD_AT(CfgBlock, mfgVar, 11052);
KYRU_FIELD_AT(CfgBlock, status, 11108);
KYRU_FIELD_AT(CfgBlock, status.selectedProfile, 11152);
KYRU_FIELD_AT(CfgBlock, wavelink, 11372);
KYRU_FIELD_AT(CfgBlock, services, 12568);
#if KYRU_BLUETOOTH
KYRU_FIELD_AT(CfgBlock, bluetooth, 54436);
#endif
KYRU_LAYOUT_CHECK(offsetof(CfgBlock, wlanProfile[0].authMode) == 464, "profile 0 authentication type");

/* The block's keys are made from this path, and the shared memory is created 0666 by its owner. */
#define KYRU_CFG_FTOK_PATH "/tmp"
#define KYRU_CFG_SHM_PROJECT 'y'
#define KYRU_CFG_SEM_PROJECT 'x'

/* Attaches the block and its semaphore set once per process: 1 attached, 0 failure. */
KYRU_API int initCfg(void);
/* Detaches the block: 1 on success or when nothing was attached, 0 on failure. */
KYRU_API int cleanup(void);
/* Copies one record out. Types 0-2 take a profile index 0-3; another index means the selected
 * profile (nothing is copied, result 1, when none is selected). With withCredentials, profile 0
 * of a prompting authentication type carries the credentials typed at the login prompt. */
KYRU_API int getCfgData(void *dest, int index, int type, int withCredentials);
/* Stores one whole record: compared, and when changed validated, stored and announced. */
KYRU_API int setCfgData(const void *src, int type);

/* The record semaphores, by CfgDataType, taken and given with SEM_UNDO: 1 done, 0 failed (logged).
 * cfg_lock and cfg_unlock do it on this process's semaphore set. */
KYRU_API int getCfgToken(int semId, int type);
KYRU_API int releaseCfgToken(int semId, int type);
KYRU_API int cfg_lock(int type);
KYRU_API int cfg_unlock(int type);

/* A frame to the configuration manager: int32 type, int32 body length, the body. */
#define CFGMGR_MAX_BODY 256
typedef struct CfgMgrMsg {
    int32_t type;
    int32_t length;
    uint8_t body[CFGMGR_MAX_BODY];
} CfgMgrMsg;
KYRU_FIELD_AT(CfgMgrMsg, body, 8);

/* The socket to the configuration manager: 1 connected, 0 not. */
KYRU_API int connect_cfgmgr(void);
/* 0 sent without waiting; the reply's result when waiting; -1 on failure. */
KYRU_API int send_message(const CfgMgrMsg *msg, int waitForReply);
/* A 16-byte event frame, sent without waiting; the second form carries a value. */
KYRU_API int send_event_cfgmgr(int type, int event);
KYRU_API int send_event_cfgmgr2(int type, int event, int value);
/* A class 0x40 event to the event manager: the id and, with the payload flag, the value and the
 * extra words (nothing is sent when they would be more than 20 words). */
KYRU_API int send_config_changed_event_plus(int event, int value, int withPayload, const int32_t *extra,
                                            int extraCount);
/* Services records: 1 when they differ in what the menu shows (service ids are never compared). */
KYRU_API int CompareServicesData(const ServicesSettings *stored, const ServicesSettings *incoming);
/* The services head and names, to syslog at debug level. */
KYRU_API void dump_svc_cfg(const ServicesSettings *svc);

KYRU_END_DECLS

#endif
