// Stand-ins for the event-manager, init-process, audio, message and address calls until their
// modules land: each fails as it does when its peer is missing, and says what it was asked. The
// messages to the GUI queue are sent as their module sends them, so that the gui's own codes
// (prompts, battery readings) can be followed end to end before that module lands.
#include "lib/calls_seam.h"
#include "platform/field.h"
#include "platform/seam.h"

#include <cstring>
#include <vector>

KYRU_SEAM int subscribeToEventManager(int, EvmgrCallback)
{
    KYRU_SEAM_ONCE("subscribeToEventManager");
    return -1;
}
KYRU_SEAM int SendPowerOnKeyEventToInit(void)
{
    KYRU_SEAM_ONCE("SendPowerOnKeyEventToInit");
    return -1;
}
KYRU_SEAM int SendShutdownEventToInit(void)
{
    kyru_syslog(LOG_DEBUG, "init: shutdown request not sent");
    return -1;
}
KYRU_SEAM int SendPowerDownKeyEventToInit(void)
{
    kyru_syslog(LOG_DEBUG, "init: power-down key not sent");
    return -1;
}
KYRU_SEAM int AUD_MT_StopRinger(void)
{
    KYRU_SEAM_ONCE("AUD_MT_StopRinger");
    return -1;
}
KYRU_SEAM int AUD_setAudioPath(int path)
{
    kyru_syslog(LOG_DEBUG, "audio: path %d not sent", path);
    return -1;
}
KYRU_SEAM int AUD_FullBattery_Start(void)
{
    KYRU_SEAM_ONCE("AUD_FullBattery_Start");
    return -1;
}
KYRU_SEAM int AUD_LowBattery_Start(void)
{
    kyru_syslog(LOG_DEBUG, "audio: low-battery tone not sent");
    return -1;
}
KYRU_SEAM int AUD_Play_Tone_File(const char *path, int mode)
{
    kyru_syslog(LOG_DEBUG, "audio: tone %s mode %d not sent", path ? path : "", mode);
    return -1;
}
KYRU_SEAM int AUD_KeyPadTone_Start(int key, int duration)
{
    kyru_syslog(LOG_DEBUG, "audio: key tone %d %d not sent", key, duration);
    return -1;
}
KYRU_SEAM int AUD_MT_StartRFC2833Packet(int a, int b, int key)
{
    kyru_syslog(LOG_DEBUG, "audio: RFC 2833 start %d %d %d not sent", a, b, key);
    return -1;
}
KYRU_SEAM int AUD_MT_StopRFC2833Packet(int a, int b)
{
    kyru_syslog(LOG_DEBUG, "audio: RFC 2833 stop %d %d not sent", a, b);
    return -1;
}
/* The model with the battery converter reads it and posts the reading to the GUI queue. Until the
 * audio module lands both models do that (the model without the converter reads its fallback). */
KYRU_SEAM int AUD_MT_GetBatteryLevel(void)
{
    char text[16];
    snprintf(text, sizeof text, "%d", readHwBatteryLevel());
    return SendMsgToGuiNamedQ("/var/tmp/XMLMSG", 67, text);
}
KYRU_SEAM int LED_Set_Status_Color(int a, int b, int c, int d)
{
    kyru_syslog(LOG_DEBUG, "audio: LED %d %d %d %d not sent", a, b, c, d);
    return -1;
}
KYRU_SEAM uint32_t URL2Ip(const char *)
{
    KYRU_SEAM_ONCE("URL2Ip");
    return 0;
}

/* A text-form frame: the text and its NUL in whole words. */
KYRU_SEAM int SendMsgToGuiNamedQ(const char *path, int code, const char *text)
{
    size_t n = text ? strlen(text) : 0;
    std::vector<int32_t> words((n + 4) / 4, 0);
    if (n)
        memcpy(words.data(), text, n);
    return fifoNameSend(path, code, int(words.size()), words.data(), 0);
}

/* StatusPromptMsg: kind, flag, time-out, prompt id, id mask, 96 text bytes, 4 zero bytes. */
KYRU_SEAM int SendStatusPromptMsgToGui(int kind, int promptId, int exact, int timeOut, int flag, const char *text)
{
    uint8_t record[112] = {};
    record[0] = uint8_t(kind);
    record[1] = uint8_t(flag);
    kyru_put_u16(record + 2, uint16_t(timeOut < 0 ? 0 : timeOut > 255 ? 255 : timeOut));
    kyru_put_i32(record + 4, promptId);
    kyru_put_u32(record + 8, exact ? 0xFFFFFFFFu : 0xFFFF0000u);
    kyru_field_put(record + 12, 96, text, false);
    return fifoNameSend("/var/tmp/XMLMSG", 63, 28, record, 0);
}
KYRU_SEAM int SendStatusPromptIdToGui(int kind, int promptId, int exact, int timeOut, int flag, int phraseIndex)
{
    char text[96];
    GUI_lookupPhraseByIndex(phraseIndex, text);
    if (!text[0])
        return -1;
    return SendStatusPromptMsgToGui(kind, promptId, exact, timeOut, flag, text);
}
