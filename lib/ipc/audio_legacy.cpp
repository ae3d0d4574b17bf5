/*
 * Entry points of an older audio interface that programs still call. The audio server now does
 * this work on its own: each only says in the log that it was called, and sends nothing.
 */
#include "kyru/audio.h"
#include "platform/log.h"

// Logs each call at error level under the name of the entry point, with the arguments it was
// given, and does nothing else. The functions share no state and call nothing but the logger, so
// they can run in any order. Those that return a value give a fixed one that does not depend on
// the arguments: 0 for most of them, but -1 for the receive-port open, so its callers take the
// failure path.
int AUD_getTime(void)
{
    kyru_syslog(LOG_ERR, "*** AUD_getTime()\n");
    return 0;
}
void RTP_reInitRx(int ch) { kyru_syslog(LOG_ERR, "*** RTP_reInitRx(%d)\n", ch); }
// The -1 tells the caller that no port was opened. The address is printed as a signed number, so
// one with its top bit set appears negative: 0xC0A8010A is logged as -1062731510.
int OpenRtpRxPortEX(int ch, int address, int port)
{
    kyru_syslog(LOG_ERR, "*** OpenRtpRxPortEX(ch=%d, addr=%d, port=%d)\n", ch, address, port);
    return -1;
}
void AUD_setEncoderPacketType(int ch, int packetType)
{
    kyru_syslog(LOG_ERR, "*** AUD_setEncoderPacketType(ch=%d, packetType=%d)\n", ch, packetType);
}
void RTP_setG711SizeTxPacket(int ch, int frames)
{
    kyru_syslog(LOG_ERR, "*** RTP_setG711SizeTxPacket(ch=%d, nFrm=%d)\n", ch, frames);
}
void SetG723Mode(int a, int b, int c, int d, int e)
{
    kyru_syslog(LOG_ERR, "*** SetG723Mode(%d, %d, %d, %d, %d)\n", a, b, c, d, e);
}
void RTP_initTx(int ch, int start) { kyru_syslog(LOG_ERR, "*** RTP_initTx(ch=%d, startTx=%d)\n", ch, start); }
void RTP_setRemoteAddr(int ch, int address, int port)
{
    kyru_syslog(LOG_ERR, "*** RTP_setRemoteAddr(ch=%d, addr=%d, port=%d)\n", ch, address, port);
}
void OpenRtpTxPort(int ch, int address, int port)
{
    kyru_syslog(LOG_ERR, "*** OpenRtpTxPort(ch=%d, addr=%d, port=%d)\n", ch, address, port);
}
void AUD_enableLecAdaptation(int ch, int on) { kyru_syslog(LOG_ERR, "*** AUD_enableLecAdaptation(ch=%d, %d)\n", ch, on); }
void AUD_enableSSuppr(int ch, int on) { kyru_syslog(LOG_ERR, "*** AUD_enableSSuppr(ch=%d, %d)\n", ch, on); }
void AUD_enableRtpTx(int ch, int on) { kyru_syslog(LOG_ERR, "*** AUD_enableRtpTx(ch=%d, %d)\n", ch, on); }
void AUD_enableRtpRx(int ch, int on) { kyru_syslog(LOG_ERR, "*** AUD_enableRtpRx(ch=%d, %d)\n", ch, on); }
void AUD_enableEncoding(int ch, int on) { kyru_syslog(LOG_ERR, "*** AUD_enableEncoding(ch=%d, %d)\n", ch, on); }
void RTP_initSourceInfo(int ch, int value) { kyru_syslog(LOG_ERR, "*** RTP_initSourceInfo(ch=%d, %d)\n", ch, value); }
void AUD_stopCallProgressSignal(int ch) { kyru_syslog(LOG_ERR, "*** AUD_stopCallProgressSignal(ch=%d)\n", ch); }
// The 0 is a fixed answer and says nothing about the channel or the value asked for.
int AUD_getObject(int ch, int value)
{
    kyru_syslog(LOG_ERR, "*** AUD_getObject(ch=%d, %d)\n", ch, value);
    return 0;
}
void CP_setCadence(void) { kyru_syslog(LOG_ERR, "*** CP_setCadence()\n"); }
void AUD_playCallProgressSignal(int ch, int value)
{
    kyru_syslog(LOG_ERR, "*** AUD_playCallProgressSignal(ch=%d, %d)\n", ch, value);
}
// The 0 is not a descriptor that was opened here; nothing may be read from it or closed on the
// strength of it.
int RtpOpenSocket(int value)
{
    kyru_syslog(LOG_ERR, "*** RtpOpenSocket(%d)\n", value);
    return 0;
}
void LD_setMuteEnable(int on) { kyru_syslog(LOG_ERR, "*** LD_setMuteEnable(%d)\n", on); }
// Callers get 0 whatever the state of the hook, as nothing is read.
int LDK_getHookState(void)
{
    kyru_syslog(LOG_ERR, "*** LDK_getHookState()\n");
    return 0;
}
void LD_setDtmfEchoEnable(int on) { kyru_syslog(LOG_ERR, "*** LD_setDtmfEchoEnable(%d)\n", on); }
void AUD_dtmfEchoOn(int value) { kyru_syslog(LOG_ERR, "*** AUD_dtmfEchoOn(%d)\n", value); }
void AUD_dtmfEchoOff(void) { kyru_syslog(LOG_ERR, "*** AUD_dtmfEchoOff()\n"); }
void useHandset(void) { kyru_syslog(LOG_ERR, "*** useHandset()\n"); }
void useSpeaker(void) { kyru_syslog(LOG_ERR, "*** useSpeaker()\n"); }
