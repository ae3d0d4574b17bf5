// Call-control and media glue: the call-state tests every rule shares, the user-data notices, the
// ring lists, the custom-ring permission and the phone services' one-way RTP streams.
#include "gui/apps/media.h"

#include "gui/apps/apps_seam.h"
#include "gui/apps/audio_path.h"
#include "gui/apps/audio_path_model.h"
#include "gui/apps/config_cache.h"
#include "gui/engine/engine.h"
#include "gui/engine/screen_region.h"
#include "gui/base/strutil.h"
#include "gui/base/gui_post.h"
#include "gui/base/gui_thread_id.h"
#include "kyru/audio.h"
#include "kyru/calllog.h"
#include "kyru/callctl.h"
#include "kyru/guimsg.h"
#include "kyru/netutil.h"
#include "kyru/settings.h"
#include "kyru/status.h"
#include "platform/field.h"
#include "platform/log.h"
#include "platform/path.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>

namespace {

/* The audio server's fixed stream arguments: the service stream's identifiers, the codec and the
 * packet length it plays, and the type of service of the packets it sends (DSCP 46 << 2). */
constexpr int kStream = 2;
constexpr int kStreamSub = 0;
constexpr int kStreamUnicast = 1;
constexpr int kCodec = 4;
constexpr int kPacketMs = 20;
constexpr int kTypeOfService = 184;
// This is the same marking as kTypeOfService without its two low bits (184 >> 2 = 46), so the two
// values change together.
constexpr int kReportedDscp = 46;
constexpr int kHootReceiveArgument = 3;
// Both ends are inclusive bounds on the first octet: 239.x.x.x takes the multicast channels, while
// 224.x.x.x and 240.x.x.x are opened as unicast.
constexpr int kMulticastFirst = 225;
constexpr int kMulticastLast = 239;

constexpr size_t kCustomNameLine = 80; /* up to 79 characters are read from the name file */
const char *const kCustomRingFile = "customring.raw";
const char *const kPlainRingFile = "ring.raw";
const char *const kRingListPath = "/var/tmp/Ringlist.xml";
const char *const kDistinctiveListPath = "/var/tmp/DistinctiveRingList.xml";

// The flags alone say which channels are open; the addresses and ports in streams are a record for
// callers and may outlive the channels. Both list pointers stay null until the first rebuild.
struct MediaState {
    RingList *rings = nullptr;       /* allocated once, kept for the whole run */
    RingList *distinctive = nullptr;
    RtpStreams streams{};
    uint8_t rtpStreamFlags = 0;      /* MED_STREAM_* */
};
MediaState media;

bool fileExists(const char *path)
{
    struct stat st;
    return stat(kyru_path(path).c_str(), &st) == 0;
}

// False means the file could not be opened, and text is then untouched. An empty file gives true
// with an empty text.
bool readWhole(const char *path, std::string *text)
{
    std::ifstream in(kyru_path(path), std::ios::binary);
    if (!in)
        return false;
    text->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

/* The value after a tag: the text up to the next '<' (or the end), cut to what an entry holds. */
std::string valueAfter(const std::string &text, size_t at)
{
    // For "Chime 1</DisplayName>" this yields "Chime 1". Entities are not decoded, so "&amp;"
    // stays as five characters.
    size_t end = text.find('<', at);
    std::string value = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (value.size() > MED_RING_TEXT - 1)
        value.resize(MED_RING_TEXT - 1);
    return value;
}

// There is no check for room here: the caller must have made sure that count is below
// MED_RING_ENTRIES, or the copies would land past the arrays.
void addEntry(RingList *list, const std::string &name, const std::string &file)
{
    kyru_copy(list->names[list->count], MED_RING_TEXT, name.c_str());
    kyru_copy(list->files[list->count], MED_RING_TEXT, file.c_str());
    list->count++;
}

/* Appends the records of a ring-list file. Another process writes the file and the audio server
 * is handed the file names: a name that would reach outside the ring folder is left out. */
void readRingListFile(const char *path, RingList *list)
{
    std::string text;
    if (!readWhole(path, &text))
        return;
    size_t at = 0;
    // Entries are appended after what the list already holds. Reading ends at a full list, at the
    // end of the records or at the first incomplete record; entries added before that stay.
    while (list->count < MED_RING_ENTRIES) {
        size_t ring = text.find("<Ring>", at);
        if (ring == std::string::npos)
            return;
        // Both tags belong to this record: a tag of the next record does not complete it.
        size_t close = text.find("</Ring>", ring);
        size_t name = text.find("<DisplayName>", ring);
        size_t file = text.find("<FileName>", ring);
        if (name == std::string::npos || file == std::string::npos ||
            (close != std::string::npos && (name > close || file > close)))
            return;
        std::string display = valueAfter(text, name + strlen("<DisplayName>"));
        std::string fileName = valueAfter(text, file + strlen("<FileName>"));
        if (fileName.find('/') != std::string::npos)
            kyru_syslog(LOG_WARNING, "ring list %s: file name with a path left out: %s\n", path, fileName.c_str());
        else
            addEntry(list, display, fileName);
        // A last record without its closing tag is still taken, but there is no position to resume
        // from, so reading ends with it.
        if (close == std::string::npos)
            return;
        at = close + strlen("</Ring>");
    }
}

bool customisationPermitted() { return SET_cache.sccp.customisation != 0; }

void addCustomRing(RingList *list)
{
    // The permission and the sound file are both required: a name file without the sound adds
    // nothing.
    if (!customisationPermitted() || !fileExists("/audio/customring.raw"))
        return;
    FILE *names = fopen(kyru_path("/audio/customring.name").c_str(), "r");
    if (!names)
        return;
    char line[kCustomNameLine] = "";
    // An empty name file still gives an entry, with an empty display name. The first line alone
    // counts, and the strcspn below cuts it at a carriage return or a newline.
    if (!fgets(line, sizeof line, names))
        line[0] = '\0';
    fclose(names);
    line[strcspn(line, "\r\n")] = '\0';
    std::string name = line;
    if (name.size() > MED_RING_TEXT - 1)
        name.resize(MED_RING_TEXT - 1);
    addEntry(list, name, kCustomRingFile);
}

// The order sets the priority when space runs out: the custom ring first, then the ordinary rings,
// then the distinctive ones. With 1 custom and 45 ordinary rings, 4 distinctive ones still fit
// into the 50 entries, while the distinctive list itself keeps all of its own. The two objects are
// reused, so pointers handed out earlier stay valid but see the new contents.
void rebuildRingLists()
{
    if (!media.rings)
        media.rings = new RingList{};
    if (!media.distinctive)
        media.distinctive = new RingList{};
    *media.rings = RingList{};
    addCustomRing(media.rings);
    readRingListFile(kRingListPath, media.rings);
    *media.distinctive = RingList{};
    readRingListFile(kDistinctiveListPath, media.distinctive);
    for (int i = 0; i < media.distinctive->count && media.rings->count < MED_RING_ENTRIES; i++)
        addEntry(media.rings, media.distinctive->names[i], media.distinctive->files[i]);
}

// Does nothing while customisation is permitted. Otherwise it switches the custom background off
// and puts the plain ring wherever the custom ring was selected; other ring choices are left
// alone.
void dropCustomSelections()
{
    if (customisationPermitted())
        return;
    GlobalModeSettings &mode = SET_cache.globalMode;
    bool changed = false;
    if (mode.customBackground) {
        mode.customBackground = 0;
        changed = true;
        SendMsgToGuiNamedQ(GUI_QUEUE_PATH, GUI_MSG_REFRESH_STATUS, "");
    }
    for (char *selection : mode.ringName) {
        // One byte more than the stored field, so that a name filling the whole field still has
        // room for a terminator before strcmp reads it.
        char current[sizeof mode.ringName[0] + 1];
        kyru_field_get(current, sizeof current, selection, sizeof mode.ringName[0]);
        if (strcmp(current, kCustomRingFile) != 0)
            continue;
        kyru_field_put(selection, sizeof mode.ringName[0], kPlainRingFile);
        changed = true;
    }
    // The settings are written back once, after all the edits, and not at all when nothing custom
    // was selected.
    if (changed)
        setGlobalModeSettings(&mode);
}

/* Work that touches the ring lists or the cached settings runs on the GUI thread only. */
bool postedToGuiThread(uint32_t work)
{
    if (GUI_onGuiThread())
        return false;
    // The work bits travel as the pointer value itself, so no storage has to outlive this call.
    // MED_runPostedWork takes the same bits.
    GUI_post(GUI_MSG_MEDIA_CONFIG, reinterpret_cast<const void *>(uintptr_t(work)));
    return true;
}

void repaintStreamIcon() { GUI_invalidateRegion(REGION_PROMPT); }

void refreshStatusBar() { SendMsgToGuiNamedQ(GUI_QUEUE_PATH, GUI_MSG_REFRESH_STATUS, ""); }

void openReceive(uint32_t address, int port)
{
    RtpStreams &s = media.streams;
    s.receivePortAsked = port;
    // Port 0 asks for a port from the audio server. The asked value is kept apart, so
    // receivePortAsked stays 0 while receivePort holds the one in use.
    int32_t actual = port != 0 ? port : AUD_MT_RTPGetPortNumber();
    SK_handleEvent("RTPRX", nullptr);
    if (MED_isMulticast(address)) {
        media.rtpStreamFlags |= MED_STREAM_MULTICAST_RX;
        AUD_MT_OpenHootNHollerEgressChannel(kStream, kStreamSub, kCodec, kPacketMs, address, actual,
                                            kHootReceiveArgument);
    } else {
        media.rtpStreamFlags |= MED_STREAM_UNICAST_RX;
        const uint8_t empty[1] = {0};
        // The port goes in by address, so the call can change it; that is why receivePort is
        // stored only after the channel is opened.
        AUD_MT_OpenEgressChannel(kStream, kStreamSub, kStreamUnicast, kCodec, kPacketMs, &actual, address, 0, 0, 0,
                                 empty, empty, 0, 0, 0);
    }
    s.receiveAddress = address;
    s.receivePort = actual;
    // A stream that starts while the handset path is selected is moved to the speaker.
    // closeReceive settles the path again once the stream ends.
    if (AP_currentPath() == AUDIO_PATH_HANDSET) {
        AP_selectSpeakerPath();
        refreshStatusBar();
    }
}

// Unlike openReceive, the port is passed on as given: it belongs to the far end, so a 0 is not
// replaced by a local choice.
void openTransmit(uint32_t address, int port)
{
    SK_handleEvent("RTPTX", nullptr);
    if (MED_isMulticast(address)) {
        media.rtpStreamFlags |= MED_STREAM_MULTICAST_TX;
        AUD_MT_OpenHootNHollerIngressChannel(kStream, kStreamSub, kCodec, kPacketMs, address, port, 0);
    } else {
        media.rtpStreamFlags |= MED_STREAM_UNICAST_TX;
        const uint8_t empty[1] = {0};
        AUD_MT_OpenIngressChannel(kStream, kStreamSub, kStreamUnicast, address, port, kCodec, kPacketMs, 0,
                                  kTypeOfService, 0, 0, 0, empty, empty, 0, 0, 0);
    }
    setTOSValueStatus(kReportedDscp);
    media.streams.transmitAddress = address;
    media.streams.transmitPort = port;
}

void closeTransmit()
{
    SK_handleEvent("STOP_TX", nullptr);
    // The flag, not the stored address, tells which kind of close matches the open. With neither
    // flag set no channel is closed, but the event is still sent and the address and port are
    // still cleared.
    if (media.rtpStreamFlags & MED_STREAM_UNICAST_TX) {
        AUD_MT_CloseIngressChannel(kStream, kStreamSub, kStreamUnicast);
        media.rtpStreamFlags &= uint8_t(~MED_STREAM_UNICAST_TX);
    } else if (media.rtpStreamFlags & MED_STREAM_MULTICAST_TX) {
        AUD_MT_CloseHootNHollerIngressChannel(kStream, 0);
        media.rtpStreamFlags &= uint8_t(~MED_STREAM_MULTICAST_TX);
    }
    media.streams.transmitAddress = 0;
    media.streams.transmitPort = 0;
}

void closeReceive()
{
    SK_handleEvent("STOP_RX", nullptr);
    if (media.rtpStreamFlags & MED_STREAM_UNICAST_RX) {
        AUD_MT_CloseEgressChannel(kStream, kStreamSub, kStreamUnicast);
        media.rtpStreamFlags &= uint8_t(~MED_STREAM_UNICAST_RX);
    } else if (media.rtpStreamFlags & MED_STREAM_MULTICAST_RX) {
        AUD_MT_CloseHootNHollerEgressChannel(kStream, 0);
        media.rtpStreamFlags &= uint8_t(~MED_STREAM_MULTICAST_RX);
    }
    // The audio path is changed only when no call is up; during a call the path belongs to the
    // call and must stay as it is.
    if (MED_isCallIdle())
        AP_modelPathAfterStream();
    refreshStatusBar();
    media.streams.receiveAddress = 0;
    media.streams.receivePortAsked = 0;
    media.streams.receivePort = 0;
}

} // namespace

int MED_isCallIdle() { return getCurrentCallState() == KYRU_CALL_IDLE ? 1 : 0; }

// This is not the opposite of MED_isCallIdle: a state that is neither idle nor one of these three
// gives 0 from both.
int MED_isCallActive()
{
    int state = getCurrentCallState();
    return state == KYRU_CALL_CONNECTED || state == KYRU_CALL_CONFERENCE || state == KYRU_CALL_CONNECTED_OTHER ? 1 : 0;
}

int MED_sendUserDataResponse(int, const char *text)
{
    SK_handleEvent("SK_USERDATA_RESP", text ? text : "");
    return 0;
}

// data must be null or point to at least MED_USER_DATA_BYTES readable bytes, since the copy has a
// fixed size. With null the 48 bytes stay zero.
int MED_sendUserData(int, int32_t w0, int32_t w1, int32_t w2, int32_t w3, const uint8_t *data)
{
    UserDataRecord record{};
    record.words[0] = w0;
    record.words[1] = w1;
    record.words[2] = w2;
    record.words[3] = w3;
    if (data)
        memcpy(record.data, data, sizeof record.data);
    SK_handleEvent("SK_SENDUSERDATA", &record);
    return 0;
}

// The library's list clear takes the list alone; the second argument is the caller's and unused.
int MED_clearCidList(int list, int) { return SIG3GUI_clearCidList(list); }

int MED_isFlbkServer(const void *) { return 0; }

// From another thread this returns before the rebuild has happened, so the caller must not expect
// new contents right away.
void MED_loadRingLists()
{
    if (!postedToGuiThread(MED_WORK_RING_LISTS))
        rebuildRingLists();
}

// Null before the first rebuild. Later rebuilds rewrite the same object in place, so an entry
// index or a count kept across one may no longer match.
const RingList *MED_ringList() { return media.rings; }

const RingList *MED_distinctiveRingList() { return media.distinctive; }

// "//phone:4000:2/x" is cut to "phone:4000:2" and gives port 4000 and result 2; "phone:4000" gives
// port 4000 and result 0; "phone::2" leaves port 0 and returns 2. Either output pointer may be
// null, and both outputs are zeroed first, so null text leaves them 0.
int MED_parseHostPort(const char *text, uint32_t *address, int *port)
{
    if (address)
        *address = 0;
    if (port)
        *port = 0;
    if (!text)
        return 0;
    if (strncmp(text, "//", 2) == 0)
        text += 2;
    std::string copy = text;
    // Without a slash find gives npos, which is larger than any size, so the minimum keeps the
    // whole text.
    copy.resize(std::min(copy.find('/'), copy.size()));
    size_t colon = copy.find(':');
    std::string host = copy.substr(0, colon);
    uint8_t bytes[4] = {0, 0, 0, 0};
    // A failed lookup leaves address 0, which MED_startRtpStream refuses.
    if (!URL2Ip(host.c_str(), bytes))
        memset(bytes, 0, sizeof bytes);
    // The octets are copied byte by byte into the word, which keeps network order whatever the
    // processor's byte order; MED_isMulticast relies on that layout.
    if (address)
        memcpy(address, bytes, sizeof bytes);
    if (colon == std::string::npos)
        return 0;
    const char *rest = copy.c_str() + colon + 1;
    int first = 0, second = 0;
    if (rest[0] == ':') {
        // "host::n": no port, only the number.
        sscanf(rest + 1, "%d", &second);
        return second;
    }
    int read = sscanf(rest, "%d:%d", &first, &second);
    if (port && read >= 1)
        *port = first;
    return read == 2 ? second : 0;
}

int MED_isMulticast(uint32_t address)
{
    // Network order: the first octet is the first byte in memory.
    uint8_t first = reinterpret_cast<const uint8_t *>(&address)[0];
    return first >= kMulticastFirst && first <= kMulticastLast ? 1 : 0;
}

void MED_startRtpStream(int direction, uint32_t address, int port)
{
    // No stream without a peer: an unresolvable host would otherwise send to or wait on 0.0.0.0.
    if (address == 0) {
        kyru_syslog(LOG_WARNING, "media: %s stream without an address refused\n",
                    direction == MED_TRANSMIT ? "transmit" : "receive");
        return;
    }
    if (direction == MED_RECEIVE)
        openReceive(address, port);
    else
        openTransmit(address, port);
    // The repaint comes after the open, when the flags that the prompt line shows are already set.
    repaintStreamIcon();
}

void MED_stopRtpStream(int direction)
{
    if (direction == MED_TRANSMIT)
        closeTransmit();
    else
        closeReceive();
    repaintStreamIcon();
}

// The volume is restored even when no stream is open and the result is 0.
int MED_stopRtpStreams(int keep)
{
    GUI_restoreVolume();
    if (media.rtpStreamFlags == 0)
        return 0;
    // Both stops clear the addresses and ports, so the copy has to be taken before them. With keep
    // the values come back but the flags stay 0, and MED_serviceAudioActive reports no stream.
    RtpStreams saved = media.streams;
    MED_stopRtpStream(MED_RECEIVE);
    MED_stopRtpStream(MED_TRANSMIT);
    if (keep)
        media.streams = saved;
    return 1;
}

int MED_serviceAudioActive() { return media.rtpStreamFlags != 0 ? 1 : 0; }

RtpStreams MED_rtpStreams() { return media.streams; }

void AP_dropCustomRingSelections()
{
    if (!postedToGuiThread(MED_WORK_CUSTOM_RINGS))
        dropCustomSelections();
}

// The bits can be combined: 0x3 does both jobs in one message, and bits outside the two are
// ignored.
void MED_runPostedWork(uint32_t work)
{
    if (work & MED_WORK_CUSTOM_RINGS)
        dropCustomSelections();
    if (work & MED_WORK_RING_LISTS)
        rebuildRingLists();
}

// The lists are emptied, not freed, so pointers from MED_ringList stay usable. No channel is
// closed and no event is sent; only the record is reset.
void MED_resetForTest()
{
    media.rtpStreamFlags = 0;
    media.streams = RtpStreams{};
    if (media.rings)
        *media.rings = RingList{};
    if (media.distinctive)
        *media.distinctive = RingList{};
}

void MED_setStreamFlagsForTest(uint8_t flags) { media.rtpStreamFlags = flags; }

uint8_t MED_streamFlags() { return media.rtpStreamFlags; }

bool MED_onlyReceiving()
{
    constexpr uint8_t receive = MED_STREAM_UNICAST_RX | MED_STREAM_MULTICAST_RX;
    constexpr uint8_t transmit = MED_STREAM_UNICAST_TX | MED_STREAM_MULTICAST_TX;
    // Receive is 0x1 | 0x4 = 0x5 and transmit is 0x2 | 0x8 = 0xA: flags 0x4 give true, while 0x6
    // and 0 give false.
    return (media.rtpStreamFlags & receive) && !(media.rtpStreamFlags & transmit);
}
