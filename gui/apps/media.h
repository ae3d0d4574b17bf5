/*
 * Call-control and media glue that the applications and the phone services share: whether a call
 * is up, the user-data notices carried between a phone service and call control, clearing a
 * caller-id list, the two ring lists the ring-tone settings offer, the custom-ring and
 * custom-background permission, and the one-way RTP audio streams a phone service can open
 * (unicast, or multicast through the audio server's hoot-n-holler channels).
 *
 * Everything runs on the GUI thread. The configuration-change events arrive on the event-manager
 * reader thread; the work they ask for here is posted to the GUI thread and done there, so the
 * ring lists and the cached settings are only ever touched by one thread.
 */
#pragma once
#include <cstdint>

enum {
    MED_RING_ENTRIES = 50,
    MED_RING_TEXT = 40, /* 39 characters and the terminator */
    MED_USER_DATA_WORDS = 4,
    MED_USER_DATA_BYTES = 48,
};

/* The open service streams (the byte MED_streamFlags gives). */
enum {
    MED_STREAM_UNICAST_RX = 0x1,
    MED_STREAM_UNICAST_TX = 0x2,
    MED_STREAM_MULTICAST_RX = 0x4,
    MED_STREAM_MULTICAST_TX = 0x8,
};
enum { MED_RECEIVE = 0, MED_TRANSMIT = 1 };

struct RingList {
    char names[MED_RING_ENTRIES][MED_RING_TEXT];
    char files[MED_RING_ENTRIES][MED_RING_TEXT];
    uint8_t count;
};

/* The record of SK_SENDUSERDATA: four words, then the data. */
struct UserDataRecord {
    int32_t words[MED_USER_DATA_WORDS];
    uint8_t data[MED_USER_DATA_BYTES];
};
static_assert(sizeof(UserDataRecord) == 64, "call control reads 64 bytes");

/* The streams' addresses (IPv4, network order) and ports, beside the flags. */
struct RtpStreams {
    uint32_t receiveAddress;
    int32_t receivePortAsked;
    int32_t receivePort;
    uint32_t transmitAddress;
    int32_t transmitPort;
};

/* Call state: no call at all (2), and a call that carries audio (3, 5 or 12). */
int MED_isCallIdle();
int MED_isCallActive();

int MED_sendUserDataResponse(int length, const char *text);
int MED_sendUserData(int unused, int32_t w0, int32_t w1, int32_t w2, int32_t w3, const uint8_t *data);
int MED_clearCidList(int list, int argument);
int MED_isFlbkServer(const void *serverEntry);

/* Rebuilds both lists (GUI thread; from another thread the rebuild is posted to it). */
void MED_loadRingLists();
const RingList *MED_ringList();
const RingList *MED_distinctiveRingList();

/* Host, optional port and optional number n of text ("//host:port:n/..."); the caller's text is
 * left as it is. Returns n (0 when absent). */
int MED_parseHostPort(const char *text, uint32_t *address, int *port);
/* 1 when the address (network order) is a multicast group the hoot-n-holler channels serve. */
int MED_isMulticast(uint32_t address);

void MED_startRtpStream(int direction, uint32_t address, int port);
void MED_stopRtpStream(int direction);
/* Stops both; with keep != 0 the addresses and ports survive. Returns 0 when none was open. */
int MED_stopRtpStreams(int keep);
/* A phone service's audio stream is open. */
int MED_serviceAudioActive();
/* The open streams (MED_STREAM_* bits); the prompt-line painter shows them too. */
uint8_t MED_streamFlags();
/* Receive streams open and no transmit stream. */
bool MED_onlyReceiving();
RtpStreams MED_rtpStreams();

/* Withdraws the custom rings and the custom background when the customisation permission is off
 * (GUI thread; from another thread it is posted to it). */
void AP_dropCustomRingSelections();

/* The GUI thread's side of the posted work (the word of GUI_MSG_MEDIA_CONFIG). */
enum { MED_WORK_RING_LISTS = 0x1, MED_WORK_CUSTOM_RINGS = 0x2 };
void MED_runPostedWork(uint32_t work);

/* Back to the state at start (tests). */
void MED_resetForTest();
void MED_setStreamFlagsForTest(uint8_t flags);
