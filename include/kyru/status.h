/*
 * Status fields and reset requests: the live status record StatusInfo of the configuration block,
 * written field by field by the processes that see things happen and announced to every process as
 * configuration events; and the requests that ask the configuration manager to reset the
 * configuration to its defaults.
 */
#ifndef KYRU_STATUS_H
#define KYRU_STATUS_H

#include <stdint.h>

#include "kyru/export.h"
#include "kyru/settings.h"

KYRU_BEGIN_DECLS

#define KYRU_TFTP_STATUS_WORDS 11
#define KYRU_PROFILE_DETAIL_WORDS 4
#define KYRU_LED_STATUS_ENTRIES 8

/* Device-management disable bits (StatusInfo byte 72). */
enum {
    KYRU_DPM_CERT_GENERATION = 0x01,
    KYRU_DPM_FIRMWARE_UPDATE = 0x02,
    KYRU_DPM_INIT = 0x04,
    KYRU_DPM_PAC_PROVISION = 0x08
};

/* Reset kinds of sendResetFactoryMessage. */
enum { KYRU_RESET_FACTORY = 0, KYRU_RESET_NETWORK = 1, KYRU_RESET_USER = 2 };

/* Every setter returns 1 on success (also when nothing changed), 0 when the block cannot be reached
 * or its lock fails. */
KYRU_API int getStatusInfo(StatusInfo *dest);
KYRU_API int setStatus(int value, int statusId, const int32_t *extra, int extraCount);

KYRU_API int setSelectedProfileStatus(int profile, const int32_t *details, int count);
KYRU_API int setCallStateStatus(int active);
KYRU_API int setRTPOutStatus(int on);
KYRU_API int setRTPInStatus(int on);
KYRU_API int setVADStatus(int on);
KYRU_API int setMulticastStatus(int on);
KYRU_API int setRTPStreamsStatus(int value);
KYRU_API int setDSPChannelsStatus(int value);
KYRU_API int setUIActiveStatus(int value);
KYRU_API int setTOSValueStatus(int value);
KYRU_API int setDSPActiveStatus(int value);
KYRU_API int setDTIMPeriodStatus(int value);
KYRU_API int setPreserveSyslogStatus(int value);
KYRU_API int setSignalStrengthStatus(int value);
KYRU_API int setCfgDecryptStatus(int value);
KYRU_API int setTryRoamingStatus(int value);

KYRU_API int setTftpStatus(const int32_t *record);
/* Stores the word at byte 76 of the caller's status record. */
KYRU_API int setLoadServerStatus(const StatusInfo *record);
KYRU_API int setAPNameStatus(const char *name);
KYRU_API int setDpmDisable(unsigned int bit, int disabled);
KYRU_API int setCertGenerationStatus(int disabled);
KYRU_API int setFirmwareUpdateStatus(int disabled);
KYRU_API int setDPMInitStatus(int disabled);
KYRU_API int setDPMPACProvisionStatus(int disabled);
KYRU_API int setLEDStatusInfo(int entry, int first, int second);
KYRU_API int incrWlanActiveTimeStatus(int milliseconds);

KYRU_API int sendResetFactoryMessage(int kind);
KYRU_API int setFactoryDefaults(void);
KYRU_API int setNetworkConfigDefaults(void);
KYRU_API int setUserConfigDefaults(void);

/* The syslog setting, read again: 1 when it has changed and the logging must be set up anew. */
KYRU_API int read_syslog(void);

KYRU_END_DECLS

#endif
