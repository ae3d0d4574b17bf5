/*
 * The library's requests to the audio server: audio path and volumes (kept in the audio block and
 * announced), rings and tones, the status LED colour, the RTP media channels, DTMF and RFC 2833
 * events and the DSP power states. Each request is one message of the transport in
 * lib/ipc/audsrv_client.cpp; this module fixes which event, which values and which payload.
 *
 * Payloads with a text are built in a zeroed buffer of their full length, so the bytes after the
 * text's terminator are zeros rather than whatever follows the caller's text; channel records copy
 * at most their fields' width of the caller's blocks.
 */
#include "kyru/audio.h"
#include "kyru/settings.h"
#include "kyru/shstruct.h"
#include "lib/ipc/audsrv_private.h"
#include "platform/field.h"
#include "platform/log.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Turns library calls into messages for the audio server by three routes. Paths and volumes are
// first stored with AUD_setValue under the setting numbers below and then announced by event name.
// Simple commands go through namedEvent, which carries up to three integers and reduces the
// outcome to 0 or -1. Texts and channel records are laid out byte by byte and sent under a numeric
// code with sendAudioEventMsgQueue. The ring state is kept in this process and is changed before
// the matching message goes out, so it reflects the last request and not what the server did.
enum : int {
    kSettingPath = 10,
    kSettingSpeaker = 19,
    kSettingHandset = 20,
    kSettingRinger = 21,
    kSettingHeadsetRinger = 22,
    kSettingHeadset = 23,
    kSettingDockSpeaker = 24,
    kSettingDockRing = 25,
    kSettingBtHeadset = 26,
};

// Codes of the requests that carry a payload of bytes instead of three integers. The code decides
// the layout: ring start and tone file begin with a mode byte, ring play, call-back alert and the
// FIPS test are text alone, and the rest are fixed records.
enum : int {
    kCodeRingStart = 17,
    kCodeOpenEgress = 34,
    kCodeOpenIngress = 37,
    kCodeOpenHootEgress = 61,
    kCodeOpenHootIngress = 63,
    kCodeCallBackAlert = 87,
    kCodeRingPlay = 89,
    kCodeToneFile = 91,
    kCodeFipsTest = 111,
    kCodeStatusLed = 255,
};

// Offset in the audio block where AUD_MT_OpenEgressChannel leaves the port number before it sends
// its record.
constexpr int kPortWordOffset = 1980;
// Counts characters without the terminator. AUD_Play_Tone_File refuses a longer path rather than
// cutting it, since a cut path would name another file.
constexpr size_t kMaxToneFilePath = 38;
// The channel records leave exactly this much room for a block, and the next field follows
// directly, so raising it would let one block overwrite its neighbour.
constexpr size_t kChannelBlockBytes = 16;

/* Ring state: 0 idle, 1 ringing, 2 playing a ring file; set from any thread. */
std::atomic<int> ringState{0};
// Only stored and read back in this process; no request sends it, and starting or stopping a ring
// leaves it alone.
std::atomic<int> ringType{0};

// Ties a path number to the event that announces it.
struct PathEntry {
    int path;
    const char *event;
};

// A path without a row here, such as 3, is still stored by AUD_setAudioPath but announces nothing.
const PathEntry audioPaths[] = {
    {0, "AUD_USE_HANDSET"}, {1, "AUD_USE_HEADSET"},    {2, "AUD_USE_SPEAKER"},
    {6, "AUD_USE_DOCSPEAKER"}, {7, "AUD_USE_BTHEADSET"},
};

// One volume: the two numbers a caller may use for it, the setting that holds it and the event
// that announces it.
struct VolumeEntry {
    int type;
    int alias;        /* the path number that reaches the same volume; -1 for none */
    int setting;
    const char *event; /* some are not known to the audio server: they are stored and not sent */
};

// The types run from 11 to 18 and the aliases from 0 to 7, so no number can match two rows and the
// order of the rows does not matter. Keep the ranges apart when adding one. Number 4 has no row
// and is rejected.
const VolumeEntry volumeTypes[] = {
    {11, 0, kSettingHandset, "AUD_SET_HANDSET_VOLUME"},
    {12, 1, kSettingHeadset, "AUD_SET_HEADSET_VOLUME"},
    {13, 3, kSettingRinger, "AUD_SET_RINGER_VOLUME"},
    {14, -1, kSettingHeadsetRinger, "AUD_SET_HEADSET_RINGER_VOLUME"},
    {15, 2, kSettingSpeaker, "AUD_SET_SPEAKER_VOLUME"},
    {16, 5, kSettingDockRing, "AUD_SET_DOCRING_VOLUME"},
    {17, 6, kSettingDockSpeaker, "AUD_SET_DOCSPEAKER_VOLUME"},
    {18, 7, kSettingBtHeadset, "AUD_SET_BTHEADSET_VOLUME"},
};

// Accepts either number of a volume: 13 and 3 both give the ringer row. Returns null for an
// unknown number; otherwise the row is in a constant table, so the pointer stays valid and must
// not be freed.
const VolumeEntry *findVolume(int type)
{
    // The test for a non-negative alias keeps a caller's -1 from matching the headset ringer row,
    // whose -1 means that it has no alias.
    for (const VolumeEntry &row : volumeTypes)
        if (row.type == type || (row.alias >= 0 && row.alias == type))
            return &row;
    return nullptr;
}

// A null text counts as empty. The scan stops at the payload limit, so a text without a terminator
// is not followed beyond it.
size_t textLength(const char *text) { return text ? strnlen(text, KYRU_AUD_MAX_PAYLOAD) : 0; }

/* [leading byte] text NUL NUL: the text's length plus 3 with a leading byte, plus 2 without. */
int sendText(int code, const char *text, bool leadingByte, uint8_t lead)
{
    // For a text of 5 characters the payload is 8 bytes with a leading byte and 7 without; a null
    // text still sends 3 or 2 bytes.
    size_t n = textLength(text);
    std::vector<uint8_t> payload(n + (leadingByte ? 3 : 2), 0);
    size_t at = 0;
    if (leadingByte)
        payload[at++] = lead;
    // A null text has length 0, and memcpy must not be given a null source even for 0 bytes.
    if (n)
        memcpy(payload.data() + at, text, n);
    return sendAudioEventMsgQueue(code, int(payload.size()), payload.data());
}

// Reduces the transport's result byte to the library's convention: 0 stays 0 and any other value
// becomes -1.
int sentOk(unsigned char result) { return result == 0 ? 0 : -1; }

// Values left out go as 0. The reply length of 0 with a null buffer means that the caller gets no
// reply data, only the outcome.
int namedEvent(const char *name, int a = 0, int b = 0, int c = 0)
{
    return sentOk(AUD_handleEventWithRsp(name, a, b, c, 0, nullptr));
}

// Fields are written at explicit byte offsets, not through a struct, so compiler padding cannot
// shift the layout. The caller must keep the offset plus 4 bytes within the record.
void putWord(uint8_t *record, size_t offset, uint32_t value) { kyru_put_u32(record + offset, value); }
// Keeps the low 16 bits only: 70000 would be stored as 4464.
void putHalf(uint8_t *record, size_t offset, int value) { kyru_put_u16(record + offset, uint16_t(value)); }

/* A block field of 16 bytes and its length field: never more than the field holds. */
void putBlock(uint8_t *record, size_t lengthOffset, size_t blockOffset, int length, const void *block)
{
    // A negative length becomes 0 before the conversion to size_t, which would otherwise turn it
    // into a huge number. A length of 20 ends up as 16.
    size_t n = length > 0 ? size_t(length) : 0;
    if (n > kChannelBlockBytes)
        n = kChannelBlockBytes;
    // Without a block the length must be 0 too, or the record would announce bytes that it does
    // not hold.
    if (!block)
        n = 0;
    // The length written is the one after both limits, so it matches the bytes copied. The rest of
    // the block field keeps the zeros the caller initialised the record with.
    putHalf(record, lengthOffset, int(n));
    if (n)
        memcpy(record + blockOffset, block, n);
}

// Logs the first 16 bytes of a reply as four integers. The format must take exactly four of them,
// and the length must be positive and no more than the reply holds.
void logReplyWords(const char *format, const void *reply, int length)
{
    // Words beyond a short reply are logged as 0: a reply of 4 bytes fills only the first. Copying
    // also avoids reading the caller's buffer through a pointer it may not be aligned for.
    int32_t words[4] = {};
    memcpy(words, reply, size_t(length) < sizeof words ? size_t(length) : sizeof words);
    kyru_syslog(LOG_NOTICE, format, words[0], words[1], words[2], words[3]);
}

} // namespace

/* ---- Path and volume ------------------------------------------------------------------------ */

int AUD_setAudioPath(int path)
{
    // The path is stored before the event goes out, so the new value is in place when it is
    // announced. The return value tells only how the storing went.
    int rc = AUD_setValue(kSettingPath, path);
    for (const PathEntry &row : audioPaths)
        if (row.path == path)
            AUD_handleEvent(row.event, 0, 0, 0);
    return rc;
}

int AUD_getAudioPath(void) { return AUD_getValue(kSettingPath); }

int AUD_setVolume(int type, int volume)
{
    // An unknown type is refused before anything is stored or sent.
    const VolumeEntry *row = findVolume(type);
    if (!row) {
        kyru_syslog(LOG_WARNING, "AUD_setVolume: WRONG volume type %d\n", type);
        return -1;
    }
    int rc = AUD_setValue(row->setting, volume);
    // The ringer volume is applied to the headset ringer as well: type 13 with volume 5 writes 5
    // to settings 21 and 22. Type 14 changes the headset ringer alone. If either write fails, the
    // result is -1.
    if (row->setting == kSettingRinger && AUD_setValue(kSettingHeadsetRinger, volume) < 0)
        rc = -1;
    // One event is sent per call, so the ringer's copy to the headset ringer is not announced
    // separately.
    AUD_handleEvent(row->event, volume, 0, 0);
    return rc;
}

int AUD_getVolume(int type)
{
    // Uses the same lookup as AUD_setVolume, so a volume can be read by either of its numbers.
    const VolumeEntry *row = findVolume(type);
    if (!row) {
        kyru_syslog(LOG_WARNING, "AUD_getVolume: WRONG volume type %d\n", type);
        return -1;
    }
    return AUD_getValue(row->setting);
}

void AUD_setInitValues(void)
{
    GlobalModeSettings settings;
    // Only a result of 1 means that the settings were filled in. With any other result the stored
    // volumes stay as they were.
    if (getGlobalModeSettings(&settings) != 1)
        return;
    // The volumes are stored without being announced, unlike in AUD_setVolume, and the audio path
    // is not touched.
    AUD_setValue(kSettingDockSpeaker, settings.dockSpeakerVolume);
    AUD_setValue(kSettingDockRing, settings.dockRingVolume);
    AUD_setValue(kSettingSpeaker, settings.speakerVolume);
    AUD_setValue(kSettingRinger, settings.ringerVolume);
    AUD_setValue(kSettingHeadsetRinger, settings.headsetRingerVolume);
    AUD_setValue(kSettingHandset, settings.handsetVolume);
    AUD_setValue(kSettingHeadset, settings.headsetVolume);
    AUD_setValue(kSettingBtHeadset, settings.btHeadsetVolume);
}

/* ---- Rings and tones ------------------------------------------------------------------------ */

int AUD_Ring_Start(int mode, const char *path)
{
    // The state changes before the send, so another thread already sees 1 while the request is on
    // its way, and a failed send does not undo it.
    ringState.store(1);
    LED_Set_Status_Color(0, 5, 0, 0);
    // The mode travels in one byte, so only its low 8 bits arrive.
    return sendText(kCodeRingStart, path, true, uint8_t(mode));
}

int AUD_Ring_Play(const char *path)
{
    // State 2 tells a played ring file apart from a ring started with AUD_Ring_Start. This request
    // leaves the status LED alone.
    ringState.store(2);
    // The logged length is that of the payload, text plus two zero bytes, so a null path is logged
    // as 2 with an empty name.
    kyru_syslog(LOG_NOTICE, "AUD Event = AUD_RING_PLAY len %d file %s \n", int(textLength(path) + 2),
                path ? path : "");
    return sendText(kCodeRingPlay, path, false, 0);
}

int AUD_Ring_Stop(void)
{
    // Both ringing states end here, and the LED gets its new colour before the server is told to
    // stop.
    ringState.store(0);
    LED_Set_Status_Color(0, 0, 2, 0);
    return namedEvent("AUD_RING_STOP");
}

int AUD_MT_StopRinger(void) { return AUD_Ring_Stop(); }

// Marks the ring as running like AUD_Ring_Start, but sends no mode or file and does not change the
// LED.
int AUD_MT_StartRinger(void)
{
    ringState.store(1);
    return namedEvent("AUD_StartRinger");
}

int AUD_Play_Tone_File(const char *path, int mode)
{
    // The audio server reads the path into a field of 38 characters.
    if (textLength(path) > kMaxToneFilePath) {
        // The path cannot be null here, because a null path has length 0 and passes the check. The
        // log shows at most 64 characters of it.
        kyru_syslog(LOG_ERR, "AUD_Play_Tone_File: path too long: %.64s\n", path);
        return -1;
    }
    return sendText(kCodeToneFile, path, true, uint8_t(mode));
}

// The four fixed tones share mode 6. The longest of their paths has 22 characters, well within the
// limit of 38.
int AUD_FullBattery_Start(void) { return AUD_Play_Tone_File("/audio/FullBattery.raw", 6); }
int AUD_LowBattery_Start(void) { return AUD_Play_Tone_File("/audio/LowBattery.raw", 6); }
int AUD_MsgToneStart(void) { return AUD_Play_Tone_File("/audio/MsgTone.raw", 6); }
int AUD_Alert_Tone_Start(void) { return AUD_Play_Tone_File("/audio/AlertTone.raw", 6); }

int AUD_CallBackAlertStart(const char *text) { return sendText(kCodeCallBackAlert, text, false, 0); }
int AUD_FIPS_Test(const char *text) { return sendText(kCodeFipsTest, text, false, 0); }

// The leading 0 separates this request from AUD_DTMFTone_Start, which uses the same event with 1.
// The key is cut to its low 8 bits.
void AUD_KeyPadTone_Start(int key, int duration)
{
    AUD_handleEvent("AUD_KEYPADTONE_START", 0, uint8_t(key), duration);
}
// The duration is fixed at 150 here, where AUD_KeyPadTone_Start lets the caller choose it.
void AUD_DTMFTone_Start(int key) { AUD_handleEvent("AUD_KEYPADTONE_START", 1, uint8_t(key), 150); }

void AUD_Ring_PlayTemp(void) { namedEvent("AUD_RING_PLAY_TEMP"); }
void AUD_Ring_PlaySaved(void) { namedEvent("AUD_RING_PLAY_SAVED"); }
void AUD_Ring_Select(void) { namedEvent("AUD_RING_SELECT"); }
void AUD_MT_PlayPcm(int a, int b, int c) { namedEvent("AUD_PLAY_PCMFILE", a, b, c); }
void AUD_Play_CallWaiting_Tone(void) { namedEvent("AUD_CALLWAITING_TONE"); }
void AUD_KeyPadTone_Stop(void) { namedEvent("AUD_KEYPADTONE_STOP"); }
void AUD_LowBattery_Stop(void) { namedEvent("AUD_LOWBATTERY_STOP"); }
void AUD_MsgToneStop(void) { namedEvent("AUD_MSGTONE_STOP"); }
void AUD_CallBackAlertStop(void) { namedEvent("AUD_CALLBACKALERT_STOP"); }
// Only sends the event; the ring state and the LED are changed by AUD_Ring_Stop.
void AUD_StopRing(void) { namedEvent("AUD_StopRinger"); }

// Changes the local ring state only, without a message to the server or a change of the LED.
void LD_ring(int on)
{
    kyru_syslog(LOG_ERR, "*** LD_ring(%d) <== should be removed\n", on);
    if (on) {
        ringState.store(1);
        return;
    }
    int state = ringState.load();
    // Sets 1 or 2 to 0 and leaves a state that is already 0 alone. A failed exchange reloads the
    // state, so the loop repeats with the current value if another thread changed it or the weak
    // exchange failed for no reason.
    while (state > 0 && !ringState.compare_exchange_weak(state, 0)) {
    }
}
int LD_getRingState(void) { return ringState.load(); }
int LD_getRingType(void) { return ringType.load(); }
void LD_setRingType(int type) { ringType.store(type); }

/* ---- Status LED ----------------------------------------------------------------------------- */

int LED_Set_Status_Color(int a, int b, int c, int d)
{
    // Needs no zeroing, as the four words fill all 16 bytes.
    uint8_t record[16];
    putWord(record, 0, uint32_t(a));
    putWord(record, 4, uint32_t(b));
    putWord(record, 8, uint32_t(c));
    putWord(record, 12, uint32_t(d));
    return sendAudioEventMsgQueue(kCodeStatusLed, sizeof record, record);
}

/* ---- Media channels ------------------------------------------------------------------------- */

int AUD_MT_OpenEgressChannel(int stream1, int stream2, int stream3, int codec, int packetMs, const int32_t *port,
                             uint32_t address, int arg8, int block1Length, int block2Length, const void *block1,
                             const void *block2, int arg13, int arg14, int arg15)
{
    // The port reaches the server through the audio block; the record's word keeps only the low
    // half of the caller's address, a number no other process could use anyway.
    if (port)
        setGAudioVarIntVal(KYRU_VAL_WORD, kPortWordOffset, *port);
    // Starts zeroed because bytes 26 and 27 are never written, and neither is the unused part of a
    // block.
    uint8_t record[84] = {};
    putWord(record, 0, uint32_t(stream1));
    putWord(record, 4, uint32_t(stream2));
    putWord(record, 8, uint32_t(stream3));
    putWord(record, 12, uint32_t(codec));
    putWord(record, 16, uint32_t(packetMs));
    putWord(record, 20, uint32_t(uintptr_t(port)));
    // The 16-bit port field stays 0, since the port travels in the audio block; the
    // hoot-and-holler record fills the same field with its port.
    putHalf(record, 24, 0);
    putWord(record, 28, address);
    putWord(record, 32, uint32_t(arg8));
    // The two lengths are at 36 and 38 and the blocks at 40 and 56. The second ends at byte 72,
    // where the next word begins.
    putBlock(record, 36, 40, block1Length, block1);
    putBlock(record, 38, 56, block2Length, block2);
    putWord(record, 72, uint32_t(arg13));
    putWord(record, 76, uint32_t(arg14));
    putWord(record, 80, uint32_t(arg15));
    return sendAudioEventMsgQueue(kCodeOpenEgress, sizeof record, record);
}

int AUD_MT_OpenIngressChannel(int stream1, int stream2, int stream3, uint32_t address, int port, int codec,
                              int packetMs, int arg8, int typeOfService, int arg10, int block1Length,
                              int block2Length, const void *block1, const void *block2, int arg15, int arg16,
                              int arg17)
{
    // The port goes inside this record, at offset 16, and not through the audio block. The layout
    // differs from the egress record: the address comes before the codec, and the record is 4
    // bytes longer.
    uint8_t record[88] = {};
    putWord(record, 0, uint32_t(stream1));
    putWord(record, 4, uint32_t(stream2));
    putWord(record, 8, uint32_t(stream3));
    putWord(record, 12, address);
    putHalf(record, 16, port);
    putWord(record, 20, uint32_t(codec));
    putWord(record, 24, uint32_t(packetMs));
    putWord(record, 28, uint32_t(arg8));
    putWord(record, 32, uint32_t(typeOfService));
    putWord(record, 36, uint32_t(arg10));
    // The lengths are at 40 and 42 and the blocks at 44 and 60, so the second block ends where the
    // word at 76 begins.
    putBlock(record, 40, 44, block1Length, block1);
    putBlock(record, 42, 60, block2Length, block2);
    putWord(record, 76, uint32_t(arg15));
    putWord(record, 80, uint32_t(arg16));
    putWord(record, 84, uint32_t(arg17));
    return sendAudioEventMsgQueue(kCodeOpenIngress, sizeof record, record);
}

int AUD_MT_OpenHootNHollerEgressChannel(int stream1, int stream2, int codec, int packetMs, uint32_t address,
                                        int port, int arg7)
{
    // Has the layout of the egress record. The third stream word at offset 8, the two blocks and
    // the last three words keep their zeros, so both block lengths read as 0.
    uint8_t record[84] = {};
    putWord(record, 0, uint32_t(stream1));
    putWord(record, 4, uint32_t(stream2));
    putWord(record, 12, uint32_t(codec));
    putWord(record, 16, uint32_t(packetMs));
    putHalf(record, 24, port);
    putWord(record, 28, address);
    putWord(record, 32, uint32_t(arg7));
    return sendAudioEventMsgQueue(kCodeOpenHootEgress, sizeof record, record);
}

int AUD_MT_OpenHootNHollerIngressChannel(int stream1, int stream2, int codec, int packetMs, uint32_t address,
                                         int port, int arg7)
{
    // Has the layout of the ingress record; the third stream word, the blocks and the words from
    // 32 on that are not set here stay 0.
    uint8_t record[88] = {};
    putWord(record, 0, uint32_t(stream1));
    putWord(record, 4, uint32_t(stream2));
    putWord(record, 12, address);
    putHalf(record, 16, port);
    putWord(record, 20, uint32_t(codec));
    putWord(record, 24, uint32_t(packetMs));
    putWord(record, 28, uint32_t(arg7));
    return sendAudioEventMsgQueue(kCodeOpenHootIngress, sizeof record, record);
}

void AUD_MT_CloseEgressChannel(int a, int b, int c) { namedEvent("AUD_CloseEgressChannel", a, b, c); }
void AUD_MT_CloseIngressChannel(int a, int b, int c) { namedEvent("AUD_CloseIngressChannel", a, b, c); }
void AUD_MT_CloseHootNHollerEgressChannel(int a, int b) { namedEvent("AUD_CloseHootNHollerEgressChannel", a, b); }
void AUD_MT_CloseHootNHollerIngressChannel(int a, int b) { namedEvent("AUD_CloseHootNHollerIngressChannel", a, b); }

/* ---- Requests with an answer ---------------------------------------------------------------- */

int AUD_MT_RTPGetPortNumber(void)
{
    // Zeroed first, so the port number returned is 0 if no reply is written into it.
    uint8_t reply[4] = {};
    AUD_handleEventWithRsp("AUD_RTPGetPortNumber", 0, 0, 0, sizeof reply, reply);
    return kyru_get_i32(reply);
}

// The reply itself is dropped; the caller gets the transport's result, not a version number.
int AUD_MT_GetVersion(void)
{
    uint8_t reply[12] = {};
    return AUD_handleEventWithRsp("AUD_GetVersion", 0, 0, 0, sizeof reply, reply);
}

// A caller's buffer must hold at least 320 bytes. With a null buffer the statistics land in a
// local one, so that their first four words can still be logged.
int AUD_MT_GetStreamStats(int channel, void *buffer)
{
    constexpr int kStatsBytes = 320;
    uint8_t local[kStatsBytes];
    void *reply = buffer ? buffer : local;
    int rc = AUD_handleEventWithRsp("AUD_GetStreamStats", channel, 0, 0, kStatsBytes, reply);
    logReplyWords("AUD_MT_GetStreamStats = %d %d %d %d\n", reply, kStatsBytes);
    return rc;
}

int AUD_MT_GetJitterPegs(int channel, int length, void *buffer)
{
    // Without a usable buffer the event is still sent, but with no room for a reply and nothing to
    // log.
    if (!buffer || length <= 0)
        return AUD_handleEventWithRsp("AUD_GetJitterPegs", channel, 0, 0, 0, nullptr);
    int rc = AUD_handleEventWithRsp("AUD_GetJitterPegs", channel, 0, 0, length, buffer);
    logReplyWords("AUD_GetJitterPegs = %d %d %d %d\n", buffer, length);
    return rc;
}

// Packs two values into the event's third integer: the low 13 bits of d go to bits 3 to 15 and c
// goes to bits 24 to 31. With c = 5 and d = 160 that is 0x05000000 plus 0x500, or 0x05000500. A d
// of 8192 wraps to 0.
void AUD_MT_SendRFC2833Packet(int a, int b, int c, int d)
{
    // Unsigned: an event code of 128 or more shifted into the top byte is no overflow.
    uint32_t packed = (uint32_t(d) & 0x1FFF) << 3 | uint32_t(c) << 24;
    // The event takes signed integers, so a c of 128 or more travels as a negative number with the
    // same bits.
    namedEvent("AUD_SendRFC2833Packet", a, b, int32_t(packed));
}
void AUD_MT_StartRFC2833Packet(int a, int b, int c) { namedEvent("AUD_StartRFC2833Packet", a, b, c); }
void AUD_MT_StopRFC2833Packet(int a, int b) { namedEvent("AUD_StopRFC2833Packet", a, b); }

int AUD_MT_PrintBatteryLevel(void)
{
    // The outcome of the send is not passed on: the 0 returned below does not show that the server
    // took the request.
    namedEvent("AUD_PrintBatteryLevel");
    return 0;
}
int AUD_MT_CalibrateBatteryLevel(void)
{
    namedEvent("AUD_CalibrateBatteryLevel");
    return 0;
}

/* ---- One named event, three values ---------------------------------------------------------- */

void AUD_MT_Mute(int on) { namedEvent("AUD_MUTE", on); }
// Like the other void requests here, this drops the result of namedEvent, so the caller cannot
// tell whether the message was delivered.
void AUD_MT_doorextSignon(void) { namedEvent("AUD_doorextSignon"); }
void AUD_MT_Start(void) { namedEvent("AUD_Start"); }
void AUD_MT_Stop(void) { namedEvent("AUD_Stop"); }
void AUD_MT_SleepTimer(int t) { namedEvent("AUD_SleepTimer", t); }
void AUD_MT_CheckHeadset(void) { namedEvent("AUD_CheckHeadset"); }
void AUD_MT_CheckBTHeadset(void) { namedEvent("AUD_CheckBTHeadset"); }
// The address is passed on as the caller gave it, with no change of byte order.
void AUD_MT_SetLocalIPAddr(int address) { namedEvent("AUD_SetLocalIPAddr", address); }
void AUD_MT_SetLocalIPPorts(int a, int b) { namedEvent("AUD_SetLocalIPPorts", a, b); }
void AUD_MT_GetLastError(void) { namedEvent("AUD_GetLastError"); }
// Sent without a reply buffer, so no count comes back to the caller.
void AUD_MT_GetNumberOfEgressChannels(int a) { namedEvent("AUD_GetNumberOfEgressChannels", a); }
void AUD_MT_GetNumberOfIngressChannels(int a) { namedEvent("AUD_GetNumberOfIngressChannels", a); }
void AUD_MT_GetNumMediaCapabilities(void) { namedEvent("AUD_GetNumMediaCapabilities"); }
void AUD_MT_GetMediaCapabilities(int a, int b) { namedEvent("AUD_GetMediaCapabilities", a, b); }
void AUD_MT_UseLowBandwidthCodecOnly(int on) { namedEvent("AUD_UseLowBandwidthCodecOnly", on); }
void AUD_MT_SetRingPath(int path) { namedEvent("AUD_SetRingPath", path); }
void AUD_MT_SetCallback(int a, int b) { namedEvent("AUD_SetCallback", a, b); }
void AUD_MT_StartTone(int a, int b) { namedEvent("AUD_StartTone", a, b); }
void AUD_MT_StopTone(void) { namedEvent("AUD_StopTone"); }
void AUD_MT_SetState(int state) { namedEvent("AUD_SetState", state); }
void AUD_MT_StartCustomTone(void) { namedEvent("AUD_StartCustomTone"); }
void AUD_MT_UpdateToneTable(void) { namedEvent("AUD_UpdateToneTable"); }
void AUD_MT_DtmfOn(int a, int b) { namedEvent("AUD_DtmfOn", a, b); }
void AUD_MT_DtmfOff(void) { namedEvent("AUD_DtmfOff"); }
void AUD_MT_DtmfBurst(int a, int b, int c) { namedEvent("AUD_DtmfBurst", a, b, c); }
void AUD_MT_DtmfConfiguration(int a) { namedEvent("AUD_DtmfConfiguration", a); }
void AUD_MT_GetVolumeSteps(int a) { namedEvent("AUD_GetVolumeSteps", a); }
// Carries no value; a volume level is set through AUD_setVolume, which stores it and sends its own
// event.
void AUD_MT_SetVolume(void) { namedEvent("AUD_SetVolume"); }
void AUD_MT_SetVolumeDefault(void) { namedEvent("AUD_SetVolumeDefault"); }
void AUD_MT_GetVolumeDefault(void) { namedEvent("AUD_GetVolumeDefault"); }
void AUD_MT_SetSideTone(int level) { namedEvent("AUD_SetSideTone", level); }
void AUD_MT_ChannelMixOn(int a, int b, int c) { namedEvent("AUD_ChannelMixOn", a, b, c); }
void AUD_MT_ChannelMixOff(int a, int b, int c) { namedEvent("AUD_ChannelMixOff", a, b, c); }
void AUD_MT_TraceDsp(void) { namedEvent("AUD_TraceDsp"); }
void AUD_MT_GetVideoCapabilities(void) { namedEvent("AUD_GetVideoCapabilities"); }
void AUD_MT_GetAudioCapabilities(void) { namedEvent("AUD_GetAudioCapabilities"); }
void AUD_MT_DeepSleep(void) { namedEvent("AUD_DeepSleep"); }
void AUD_MT_ReStart(void) { namedEvent("AUD_ReStart"); }
void AUD_MT_Sleep(void) { namedEvent("AUD_Sleep"); }
void AUD_MT_Wakeup(void) { namedEvent("AUD_Wakeup"); }
void AUD_MT_StartDsp(void) { namedEvent("AUD_StartDsp"); }
void AUD_MT_StopDsp(void) { namedEvent("AUD_StopDsp"); }
void AUD_MT_DiscBTVoice(void) { namedEvent("AUD_DiscBTVoice"); }
void AUD_MT_Init(void) { namedEvent("AUD_Init"); }
void AUD_MT_RTPSyslogReport(void) { namedEvent("AUD_RTPSyslogReport"); }
