/*
 * libkyru calls of the gui spine whose public headers arrive with their modules. Until then the
 * library carries weak stand-ins (lib/<area>/..._seam.cpp) that fail as the real calls do when their
 * peer is missing. The signatures are those of the modules that build them.
 */
#pragma once
#include <cstdint>

#include "kyru/device.h"
#include "kyru/export.h"
#include "kyru/fifo.h"
#include "kyru/settings.h"

KYRU_BEGIN_DECLS
/* Event manager: the callback gets every event frame whose class is in the mask; the frame is freed
 * when it returns. */
typedef int (*EvmgrCallback)(const FifoMsg *event);
KYRU_API int subscribeToEventManager(int classMask, EvmgrCallback callback);
KYRU_API int sendEventToEvMgr(int eventClass, int count, const int32_t *values, int flag);
/* Audio and LED. */
KYRU_API int LED_Set_Status_Color(int led, int colour, int mode, int period);
/* Status fields (1 stored, 0 not), configuration files and init process. */
KYRU_API int setUIActiveStatus(int active);
KYRU_API int getStatusInfo(StatusInfo *dest);
KYRU_API int setPreserveSyslogStatus(int value);
KYRU_API int setSignalStrengthStatus(int value);
KYRU_API int setAPNameStatus(const char *name);
KYRU_API int setDTIMPeriodStatus(int value);
KYRU_API int setSelectedProfileStatus(int profile, const int32_t *details, int count);
KYRU_API int read_syslog(void);
KYRU_API int SendPowerOnKeyEventToInit(void);
KYRU_API int SendShutdownEventToInit(void);
KYRU_API int SendPowerDownKeyEventToInit(void);
/* Call control. */
KYRU_API int initGSCCPVarStruct(void);
KYRU_API int getCurrentCallState(void);
KYRU_API int SIG3_getRegisterOk(void);
KYRU_API int SK_handleEvent(const char *name);
KYRU_API int SK_Notify_LCD_State_Change(int state);
KYRU_API int getBasicView(void);
/* GUI block, phrases and messages to the GUI. */
KYRU_API int GUI_initGGuiVarStruct(void);
KYRU_API int GUI_getKeypadLockStatus(void);
KYRU_API int GUI_setKeypadLock(int locked);
/* `buffer` holds 96 bytes; it is returned. */
KYRU_API char *GUI_lookupPhraseByIndex(int index, char *buffer);
KYRU_API int SendMsgToGuiNamedQ(const char *path, int code, const char *text);
KYRU_API int SendStatusPromptMsgToGui(int kind, int promptId, int exact, int timeOut, int flag, const char *text);
KYRU_API int SendStatusPromptIdToGui(int kind, int promptId, int exact, int timeOut, int flag, int phraseIndex);
/* Audio. */
KYRU_API int AUD_MT_StopRinger(void);
KYRU_API int AUD_setAudioPath(int path);
KYRU_API int AUD_FullBattery_Start(void);
KYRU_API int AUD_LowBattery_Start(void);
KYRU_API int AUD_Play_Tone_File(const char *path, int mode);
KYRU_API int AUD_KeyPadTone_Start(int key, int duration);
KYRU_API int AUD_MT_StartRFC2833Packet(int a, int b, int key);
KYRU_API int AUD_MT_StopRFC2833Packet(int a, int b);
KYRU_API int AUD_MT_GetBatteryLevel(void);
/* Personal directory. */
KYRU_API int gDir_initVarStruct(int create);
KYRU_API int perdir_flush_to_flash(void);
KYRU_API int perdir_get_count_sorted_item(int list);
/* Addresses. */
KYRU_API uint32_t URL2Ip(const char *host);
KYRU_END_DECLS
