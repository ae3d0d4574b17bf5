/*
 * The audio server's clients: the request transport (one System V request queue shared by every
 * process, a reply queue per process), the audio block GAudioVar (key 3) with the path and volumes
 * several processes share, and the requests themselves: audio path and volumes, rings and tones, RTP
 * media channels, DTMF and RFC 2833 events, DSP power states and the status LED colour.
 */
#ifndef KYRU_AUDIO_H
#define KYRU_AUDIO_H

#include <stdint.h>

#include "kyru/export.h"

KYRU_BEGIN_DECLS

/* ---- Transport ---------------------------------------------------------------------------- */

/* Client ids, by process name: none 0, sccp 1, gui 2, java 3, audiosvr 4, dspx 5, any other 6. */
enum {
    KYRU_AUD_CLIENT_NONE = 0,
    KYRU_AUD_CLIENT_SCCP = 1,
    KYRU_AUD_CLIENT_GUI = 2,
    KYRU_AUD_CLIENT_JAVA = 3,
    KYRU_AUD_CLIENT_AUDIOSVR = 4,
    KYRU_AUD_CLIENT_DSPX = 5,
    KYRU_AUD_CLIENT_OTHER = 6,
};
/* The request's payload after its 4-byte event code: at most 1995 bytes (a longer one is cut to
 * 1992). A named event's payload is 20 bytes: a, b, c, reply length, reply queue id. */
#define KYRU_AUD_MAX_PAYLOAD 1995
#define KYRU_AUD_CUT_PAYLOAD 1992
#define KYRU_AUD_EVENT_PAYLOAD 20
/* How long a request waits for its answer: the result is then 255 and the reply bytes zero. */
#define KYRU_AUD_REPLY_WAIT_MS 2000
/* The most words rcvAudioEventRspQueue copies out. */
#define KYRU_AUD_RSP_MAX_WORDS 64

KYRU_API int msg_send_audio(int code, int length, const void *payload);
KYRU_API int sendAudioEventMsgQueue(int code, int length, const void *payload);
/* 0: name unknown (nothing sent); 255: failure or no answer in time; else the low byte of the
 * receive's result (the reply's byte count) or of the send's (0). */
KYRU_API unsigned char AUD_handleEventWithRsp(const char *name, int a, int b, int c, int replyLength,
                                              void *reply);
KYRU_API void AUD_handleEvent(const char *name, int a, int b, int c);
/* Hands the reply lock back, for a request that left it held; the request's own release is then a
 * no-op, so it never frees a later request's turn. */
KYRU_API void AUD_MT_ResetStreamStat(void);
/* Reads one reply framed as a FifoMsg (id, count, count words) from this process's reply queue,
 * waiting at most 100 ms, and copies its words (at most KYRU_AUD_RSP_MAX_WORDS) to `words`.
 * 0 read; -8 nothing came in time; -6 no queue or a broken frame. */
KYRU_API int rcvAudioEventRspQueue(int32_t *words);

/* Settings of the audio block by id: 10 path, 19 speaker, 20 handset, 21 ringer, 22 headset ringer,
 * 23 headset, 24 dock speaker, 25 dock ring, 26 Bluetooth headset. */
KYRU_API int AUD_setValue(int id, int value);
KYRU_API int AUD_getValue(int id);

/* ---- Path and volume ---------------------------------------------------------------------- */

/* Paths: 0 handset, 1 headset, 2 speaker, 6 dock speaker, 7 Bluetooth headset; another number is
 * stored and announced to nobody. */
KYRU_API int AUD_setAudioPath(int path);
KYRU_API int AUD_getAudioPath(void);
/* Volume types: 11 handset, 12 headset, 13 ringer (also the headset ringer), 14 headset ringer,
 * 15 speaker, 16 dock ring, 17 dock speaker, 18 Bluetooth headset; the path numbers 0, 1, 2, 6, 7
 * and 3 (ringer), 5 (dock ring) reach the same volumes. */
KYRU_API int AUD_getVolume(int type); /* -1 for a type it does not know */
KYRU_API int AUD_setVolume(int type, int volume); /* 0 stored, -1 not */
KYRU_API void AUD_setInitValues(void);

/* ---- Rings and tones ---------------------------------------------------------------------- */

KYRU_API int AUD_Ring_Start(int mode, const char *path);
KYRU_API int AUD_Ring_Play(const char *path);
KYRU_API int AUD_Ring_Stop(void);
KYRU_API int AUD_MT_StopRinger(void);
KYRU_API int AUD_MT_StartRinger(void);
KYRU_API int AUD_Play_Tone_File(const char *path, int mode); /* paths of at most 38 characters */
KYRU_API int AUD_FullBattery_Start(void);
KYRU_API int AUD_LowBattery_Start(void);
KYRU_API int AUD_MsgToneStart(void);
KYRU_API int AUD_Alert_Tone_Start(void);
KYRU_API int AUD_CallBackAlertStart(const char *text);
KYRU_API int AUD_FIPS_Test(const char *text);
KYRU_API void AUD_KeyPadTone_Start(int key, int duration);
KYRU_API void AUD_DTMFTone_Start(int key);

KYRU_API void AUD_Ring_PlayTemp(void);
KYRU_API void AUD_Ring_PlaySaved(void);
KYRU_API void AUD_Ring_Select(void);
KYRU_API void AUD_MT_PlayPcm(int a, int b, int c);
KYRU_API void AUD_Play_CallWaiting_Tone(void);
KYRU_API void AUD_KeyPadTone_Stop(void);
KYRU_API void AUD_LowBattery_Stop(void);
KYRU_API void AUD_MsgToneStop(void);
KYRU_API void AUD_CallBackAlertStop(void);
KYRU_API void AUD_StopRing(void);

/* Ring bookkeeping of this process: state 0 idle, 1 ringing, 2 playing a ring file. */
KYRU_API void LD_ring(int on);
KYRU_API int LD_getRingState(void);
KYRU_API int LD_getRingType(void);
KYRU_API void LD_setRingType(int type);

/* ---- Status LED --------------------------------------------------------------------------- */

/* The four values are the audio server's (0, 5, 0, 0 while ringing; 0, 0, 2, 0 when it stops). */
KYRU_API int LED_Set_Status_Color(int a, int b, int c, int d);

/* ---- Media channels ----------------------------------------------------------------------- */

/* Receive stream (84-byte record). port: the caller's port word; it travels in GAudioVar. */
KYRU_API int AUD_MT_OpenEgressChannel(int stream1, int stream2, int stream3, int codec, int packetMs,
                                      const int32_t *port, uint32_t address, int arg8, int block1Length,
                                      int block2Length, const void *block1, const void *block2, int arg13,
                                      int arg14, int arg15);
/* Send stream (88-byte record). */
KYRU_API int AUD_MT_OpenIngressChannel(int stream1, int stream2, int stream3, uint32_t address, int port,
                                       int codec, int packetMs, int arg8, int typeOfService, int arg10,
                                       int block1Length, int block2Length, const void *block1,
                                       const void *block2, int arg15, int arg16, int arg17);
/* Multicast receive and send (84 and 88 bytes). */
KYRU_API int AUD_MT_OpenHootNHollerEgressChannel(int stream1, int stream2, int codec, int packetMs,
                                                 uint32_t address, int port, int arg7);
KYRU_API int AUD_MT_OpenHootNHollerIngressChannel(int stream1, int stream2, int codec, int packetMs,
                                                  uint32_t address, int port, int arg7);
KYRU_API void AUD_MT_CloseEgressChannel(int a, int b, int c);
KYRU_API void AUD_MT_CloseIngressChannel(int a, int b, int c);
KYRU_API void AUD_MT_CloseHootNHollerEgressChannel(int a, int b);
KYRU_API void AUD_MT_CloseHootNHollerIngressChannel(int a, int b);

/* Requests with an answer. */
KYRU_API int AUD_MT_RTPGetPortNumber(void);
KYRU_API int AUD_MT_GetVersion(void);
KYRU_API int AUD_MT_GetStreamStats(int channel, void *buffer); /* 320 bytes */
KYRU_API int AUD_MT_GetJitterPegs(int channel, int length, void *buffer);

KYRU_API void AUD_MT_SendRFC2833Packet(int a, int b, int c, int d);
KYRU_API void AUD_MT_StartRFC2833Packet(int a, int b, int c);
KYRU_API void AUD_MT_StopRFC2833Packet(int a, int b);
KYRU_API int AUD_MT_GetBatteryLevel(void);
KYRU_API int AUD_MT_PrintBatteryLevel(void);
KYRU_API int AUD_MT_CalibrateBatteryLevel(void);

/* ---- Requests of one named event and three values ----------------------------------------- */

KYRU_API void AUD_MT_Mute(int on);
KYRU_API void AUD_MT_doorextSignon(void);
KYRU_API void AUD_MT_Start(void);
KYRU_API void AUD_MT_Stop(void);
KYRU_API void AUD_MT_SleepTimer(int t);
KYRU_API void AUD_MT_CheckHeadset(void);
KYRU_API void AUD_MT_CheckBTHeadset(void);
KYRU_API void AUD_MT_SetLocalIPAddr(int address);
KYRU_API void AUD_MT_SetLocalIPPorts(int a, int b);
KYRU_API void AUD_MT_GetLastError(void);
KYRU_API void AUD_MT_GetNumberOfEgressChannels(int a);
KYRU_API void AUD_MT_GetNumberOfIngressChannels(int a);
KYRU_API void AUD_MT_GetNumMediaCapabilities(void);
KYRU_API void AUD_MT_GetMediaCapabilities(int a, int b);
KYRU_API void AUD_MT_UseLowBandwidthCodecOnly(int on);
KYRU_API void AUD_MT_SetRingPath(int path);
KYRU_API void AUD_MT_SetCallback(int a, int b);
KYRU_API void AUD_MT_StartTone(int a, int b);
KYRU_API void AUD_MT_StopTone(void);
KYRU_API void AUD_MT_SetState(int state);
KYRU_API void AUD_MT_StartCustomTone(void);
KYRU_API void AUD_MT_UpdateToneTable(void);
KYRU_API void AUD_MT_DtmfOn(int a, int b);
KYRU_API void AUD_MT_DtmfOff(void);
KYRU_API void AUD_MT_DtmfBurst(int a, int b, int c);
KYRU_API void AUD_MT_DtmfConfiguration(int a);
KYRU_API void AUD_MT_GetVolumeSteps(int a);
KYRU_API void AUD_MT_SetVolume(void);
KYRU_API void AUD_MT_SetVolumeDefault(void);
KYRU_API void AUD_MT_GetVolumeDefault(void);
KYRU_API void AUD_MT_SetSideTone(int level);
KYRU_API void AUD_MT_ChannelMixOn(int a, int b, int c);
KYRU_API void AUD_MT_ChannelMixOff(int a, int b, int c);
KYRU_API void AUD_MT_TraceDsp(void);
KYRU_API void AUD_MT_GetVideoCapabilities(void);
KYRU_API void AUD_MT_GetAudioCapabilities(void);
KYRU_API void AUD_MT_DeepSleep(void);
KYRU_API void AUD_MT_ReStart(void);
KYRU_API void AUD_MT_Sleep(void);
KYRU_API void AUD_MT_Wakeup(void);
KYRU_API void AUD_MT_StartDsp(void);
KYRU_API void AUD_MT_StopDsp(void);
KYRU_API void AUD_MT_DiscBTVoice(void);
KYRU_API void AUD_MT_Init(void);
KYRU_API void AUD_MT_RTPSyslogReport(void);

/* ---- Legacy entry points: they only log ------------------------------------------------- */

KYRU_API int AUD_getTime(void);
KYRU_API void RTP_reInitRx(int ch);
KYRU_API int OpenRtpRxPortEX(int ch, int address, int port);
KYRU_API void AUD_setEncoderPacketType(int ch, int packetType);
KYRU_API void RTP_setG711SizeTxPacket(int ch, int frames);
KYRU_API void SetG723Mode(int a, int b, int c, int d, int e);
KYRU_API void RTP_initTx(int ch, int start);
KYRU_API void RTP_setRemoteAddr(int ch, int address, int port);
KYRU_API void OpenRtpTxPort(int ch, int address, int port);
KYRU_API void AUD_enableLecAdaptation(int ch, int on);
KYRU_API void AUD_enableSSuppr(int ch, int on);
KYRU_API void AUD_enableRtpTx(int ch, int on);
KYRU_API void AUD_enableRtpRx(int ch, int on);
KYRU_API void AUD_enableEncoding(int ch, int on);
KYRU_API void RTP_initSourceInfo(int ch, int value);
KYRU_API void AUD_stopCallProgressSignal(int ch);
KYRU_API int AUD_getObject(int ch, int value);
KYRU_API void CP_setCadence(void);
KYRU_API void AUD_playCallProgressSignal(int ch, int value);
KYRU_API int RtpOpenSocket(int value);
KYRU_API void LD_setMuteEnable(int on);
KYRU_API int LDK_getHookState(void);
KYRU_API void LD_setDtmfEchoEnable(int on);
KYRU_API void AUD_dtmfEchoOn(int value);
KYRU_API void AUD_dtmfEchoOff(void);
KYRU_API void useHandset(void);
KYRU_API void useSpeaker(void);

KYRU_END_DECLS

#endif
