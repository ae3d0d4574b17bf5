/*
 * libkyru calls of the gui spine whose public headers arrive with their modules. Until then the
 * library carries weak stand-ins (lib/<area>/..._seam.cpp) that fail as the real calls do when their
 * peer is missing.
 */
#pragma once
#include <cstdint>

#include "kyru/export.h"
#include "kyru/fifo.h"

KYRU_BEGIN_DECLS
/* Event manager: the callback gets every event frame whose class is in the mask. */
typedef void (*EvmgrCallback)(FifoMsg *event);
KYRU_API int subscribeToEventManager(int classMask, EvmgrCallback callback);
/* Devices. */
KYRU_API int devicePowerCtrl(int channel, int on);
KYRU_API int IsBatteryChargerConeccted(void);
KYRU_API int getChargingStatus(void);
KYRU_API int getBatteryLevel(void);
KYRU_API int vibratorCtrl(int on, int period, int count);
KYRU_API int LED_Set_Status_Color(int led, int colour, int mode, int period);
/* Status, configuration files and init process. */
KYRU_API int setUIActiveStatus(int active);
KYRU_API int read_syslog(void);
KYRU_API int SendPowerOnKeyEventToInit(void);
/* Call control. */
KYRU_API int initGSCCPVarStruct(void);
KYRU_API int getCurrentCallState(void);
KYRU_API int SIG3_getRegisterOk(void);
KYRU_API int SK_handleEvent(const char *name);
KYRU_API int getBasicView(void);
KYRU_API int getUnicodeKV(void);
/* GUI block. */
KYRU_API int GUI_initGGuiVarStruct(void);
KYRU_API int GUI_getLanguage(void);
KYRU_API char *ConvertString2UTF8(const char *text, char *out, int outSize);
/* Audio. */
KYRU_API int AUD_MT_StopRinger(void);
KYRU_API int AUD_setAudioPath(int path);
KYRU_API int AUD_FullBattery_Start(void);
/* Personal directory. */
KYRU_API int gDir_initVarStruct(int create);
KYRU_API int perdir_flush_to_flash(void);
KYRU_API int perdir_get_count_sorted_item(int list);
/* Addresses. */
KYRU_API uint32_t URL2Ip(const char *host);
KYRU_END_DECLS
