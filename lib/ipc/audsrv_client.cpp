/*
 * The audio server's request transport. Every process sends its requests as System V messages to
 * one request queue (ftok of /var/tmp/audioEventQ), tagged with its client id as the message type;
 * a request that wants an answer names the sending process's own reply queue (ftok of
 * /var/tmp/audrspq-<process name>) and waits for one message there.
 *
 * The wire format has no request number, so a reply cannot be matched to its request. What keeps
 * answers straight is that one thread of a process waits at a time (mutexAudRsp), replies left over
 * from a request that gave up are thrown away before the next request is sent, an oversized reply is
 * cut to the length asked for rather than left to block the queue, and no wait lasts longer than
 * the reply bound: an audio server that is stuck, slow or chatty never holds a caller - the gui
 * thread among them - for more than that, and never hands one request the answer of another.
 *
 * Also here: the settings of the audio block GAudioVar by their setting ids.
 */
#include "kyru/audio.h"
#include "kyru/shstruct.h"
#include "lib/ipc/audsrv_private.h"
#include "platform/field.h"
#include "platform/io.h"
#include "platform/log.h"
#include "platform/path.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <unistd.h>
#include <vector>

namespace {

struct AudioEventEntry {
    const char *name;
    uint8_t code;
};

const AudioEventEntry audEventTable[] = {
    {"AUD_SetState", 83}, {"AUD_StopRinger", 44}, {"AUD_StopTone", 48}, {"AUD_SetAudioPath", 57},
    {"AUD_USE_SPEAKER", 1}, {"AUD_USE_HANDSET", 2}, {"AUD_USE_HEADSET", 3}, {"AUD_USE_BTHEADSET", 105},
    {"AUD_USE_DOCSPEAKER", 4}, {"AUD_GetJitterPegs", 42}, {"AUD_SET_RINGER_VOLUME", 5},
    {"AUD_SET_SPEAKER_VOLUME", 6}, {"AUD_SET_HANDSET_VOLUME", 7}, {"AUD_SET_HEADSET_VOLUME", 8},
    {"AUD_SET_DOCRING_VOLUME", 9}, {"AUD_SET_DOCSPEAKER_VOLUME", 10}, {"AUD_GET_RINGER_VOLUME_STEPS", 11},
    {"AUD_GET_SPEAKER_VOLUME_STEPS", 12}, {"AUD_GET_HANDSET_VOLUME_STEPS", 13},
    {"AUD_GET_HEADSET_VOLUME_STEPS", 14}, {"AUD_GET_DOCRING_VOLUME_STEPS", 15},
    {"AUD_GET_DOCSPEAKER_VOLUME_STEPS", 16}, {"AUD_RING_START", 17}, {"AUD_RING_STOP", 18},
    {"AUD_RING_PLAY_TEMP", 19}, {"AUD_RING_PLAY_SAVED", 20}, {"AUD_PLAY_PCMFILE", 98}, {"AUD_SPEAKER_ON", 21},
    {"AUD_MUTE", 22}, {"AUD_KEYPADTONE_START", 23}, {"AUD_KEYPADTONE_STOP", 24}, {"AUD_MSGTONE_START", 85},
    {"AUD_MSGTONE_STOP", 86}, {"AUD_CALLBACKALERT_START", 87}, {"AUD_CALLBACKALERT_STOP", 88},
    {"AUD_LOWBATTERY_START", 25}, {"AUD_LOWBATTERY_STOP", 26}, {"AUD_ChannelMixOff", 59}, {"AUD_ChannelMixOn", 58},
    {"AUD_CloseEgressChannel", 35}, {"AUD_CloseHootNHollerEgressChannel", 62},
    {"AUD_CloseHootNHollerIngressChannel", 64}, {"AUD_CloseIngressChannel", 38}, {"AUD_DeepSleep", 76},
    {"AUD_Diagnostics", 71}, {"AUD_doorextSignon", 27}, {"AUD_DtmfBurst", 68}, {"AUD_DtmfConfiguration", 74},
    {"AUD_DtmfOff", 51}, {"AUD_DtmfOn", 50}, {"AUD_GetAudioCapabilities", 66}, {"AUD_GetBatteryLevel", 80},
    {"AUD_GetDSPVersion", 70}, {"AUD_GetLastError", 32}, {"AUD_GetMediaCapabilities", 40},
    {"AUD_GetNumberOfEgressChannels", 33}, {"AUD_GetNumberOfIngressChannels", 36},
    {"AUD_GetNumMediaCapabilities", 39}, {"AUD_GetVersion", 30}, {"AUD_GetVideoCapabilities", 65},
    {"AUD_GetVolumeDefault", 67}, {"AUD_GetVolumeSteps", 52}, {"AUD_OpenEgressChannel", 34},
    {"AUD_OpenHootNHollerEgressChannel", 61}, {"AUD_OpenHootNHollerIngressChannel", 63},
    {"AUD_OpenIngressChannel", 37}, {"AUD_PrintBatteryLevel", 99}, {"AUD_CalibrateBatteryLevel", 101},
    {"AUD_ReleaseChannel", 73}, {"AUD_ReserveChannel", 72}, {"AUD_ReStart", 77}, {"AUD_SetCallback", 45},
    {"AUD_SetLocalIPAddr", 31}, {"AUD_SetLocalIPPorts", 75}, {"AUD_SetRingPath", 69}, {"AUD_SetSideTone", 56},
    {"AUD_SetVolume", 53}, {"AUD_SetVolumeDefault", 54}, {"AUD_Sleep", 78}, {"AUD_StartDsp", 81},
    {"AUD_StartCustomTone", 47}, {"AUD_StartRinger", 43}, {"AUD_StartTone", 46}, {"AUD_Start", 28},
    {"AUD_StopDsp", 82}, {"AUD_DiscBTVoice", 110}, {"AUD_Stop", 29}, {"AUD_SleepTimer", 93},
    {"AUD_CheckHeadset", 94}, {"AUD_TraceDsp", 60}, {"AUD_UpdateToneTable", 49},
    {"AUD_UseLowBandwidthCodecOnly", 41}, {"AUD_Wakeup", 79}, {"AUD_RING_PLAY", 89}, {"AUD_RING_SELECT", 90},
    {"AUD_GetStreamStats", 92}, {"AUD_Init", 95}, {"AUD_CALLWAITING_TONE", 96}, {"AUD_SendRFC2833Packet", 100},
    {"AUD_StartRFC2833Packet", 103}, {"AUD_StopRFC2833Packet", 104}, {"AUD_RTPGetPortNumber", 97},
    {"AUD_RTPSyslogReport", 102}, {"AUD_FIPS_TEST", 111},
    {nullptr, 0},
};

struct AudioClientEntry {
    const char *name;
    int id;
};

const AudioClientEntry audioClientList[] = {
    {"none", KYRU_AUD_CLIENT_NONE}, {"audiosvr", KYRU_AUD_CLIENT_AUDIOSVR}, {"sccp", KYRU_AUD_CLIENT_SCCP},
    {"gui", KYRU_AUD_CLIENT_GUI},   {"java", KYRU_AUD_CLIENT_JAVA},         {"dspx", KYRU_AUD_CLIENT_DSPX},
};
const char kNotRegistered[] = "not_registered";

/* The request as the kernel carries it: the type, then the code and the payload. */
struct AudEventMsg {
    long mtype;
    char mtext[4 + KYRU_AUD_MAX_PAYLOAD];
};

const char kRequestKeyFile[] = "/var/tmp/audioEventQ";
const char kReplyKeyPrefix[] = "/var/tmp/audrspq-";
constexpr int kKeyFileMode = 0644;
constexpr size_t kMaxProcessName = 256;
/* rcvAudioEventRspQueue's wait: short, as it runs between a request and its caller's next step. */
constexpr int kFramedReplyWaitMs = 100;
/* Header of a reply framed as a FifoMsg: the id word and the count word. */
constexpr size_t kFrameHeaderBytes = 8;
/* fifoTimedRead's results, which rcvAudioEventRspQueue shares. */
constexpr int kReadTimedOut = -8;
constexpr int kReadFailed = -6;

/* The reply lock. One request at a time waits for its answer; AUD_MT_ResetStreamStat may hand the
 * lock back on behalf of a request that left it held, from any thread. A plain mutex cannot be
 * unlocked by a thread that does not own it, so the lock is a flag with a turn number: a holder
 * that lost its turn to a reset does not free the turn of whoever took the lock after it. */
struct ReplyLock {
    std::mutex guard;
    std::condition_variable freed;
    bool held = false;
    uint32_t turn = 0;
};

struct AudioClientModule {
    std::mutex setupLock; /* making the queues and reading the process name */
    std::atomic<int> requestQueue{-1};
    std::atomic<int> replyQueue{-1};
    bool nameKnown = false;
    std::string processName;
    std::atomic<int> clientId{-1};
    ReplyLock mutexAudRsp;
    std::atomic<int> replyTimeoutMs{KYRU_AUD_REPLY_WAIT_MS};
};
AudioClientModule audio;

/* Creates the key file (never through a link) so that ftok has something to name. */
bool makeKeyFile(const char *handsetPath)
{
    std::string real = kyru_path(handsetPath);
    int fd = open(real.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, kKeyFileMode);
    if (fd < 0) {
        kyru_syslog(LOG_ERR, "AudRspQueue_init, failed to create file %s: %d \n", handsetPath, errno);
        return false;
    }
    kyru_close(fd);
    return true;
}

int makeQueue(const char *handsetPath, bool reply)
{
    key_t key = kyru_ftok(handsetPath, 0);
    if (key == key_t(-1)) {
        kyru_syslog(LOG_ERR, "failed to create msg key errno: %d %s\n", errno, strerror(errno));
        return -1;
    }
    if (reply)
        kyru_syslog(LOG_INFO, "AudioRspQueue_Init() msgKey = ftok(): %x", unsigned(key));
    int qid = msgget(key, IPC_CREAT | 0666);
    if (qid < 0) {
        kyru_syslog(LOG_ERR, "failed to create msg queue errno: %d %s\n", errno, strerror(errno));
        return -1;
    }
    return qid;
}

int requestQueue()
{
    int qid = audio.requestQueue.load();
    if (qid >= 0)
        return qid;
    std::lock_guard<std::mutex> g(audio.setupLock);
    if ((qid = audio.requestQueue.load()) >= 0)
        return qid;
    if (!makeKeyFile(kRequestKeyFile))
        return -1;
    kyru_syslog(LOG_INFO, "%s file created\n", kRequestKeyFile);
    qid = makeQueue(kRequestKeyFile, false);
    if (qid < 0)
        return -1;
    kyru_syslog(LOG_INFO, "create sendAudEventQueue -  msgGet qid = : %x \n", unsigned(qid));
    audio.requestQueue.store(qid);
    return qid;
}

/* The whole of argv[0] (bounded), then its base name: a long install path must not hide the name. */
bool readProcessName(std::string *name)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/cmdline", int(getpid()));
    // The kernel's own process table, not a file of the handset: read as it stands.
    KyruFd fd(open(path, O_RDONLY | O_CLOEXEC));
    if (!fd.ok()) {
        kyru_syslog(LOG_ERR, "no such file %s\n", path);
        return false;
    }
    char text[kMaxProcessName + 1] = {};
    size_t have = 0;
    while (have < kMaxProcessName) {
        ssize_t n = kyru_read_retry(fd.fd, text + have, kMaxProcessName - have);
        if (n <= 0)
            break;
        have += size_t(n);
    }
    text[have] = '\0';
    const char *slash = strrchr(text, '/');
    *name = slash ? slash + 1 : text;
    return true;
}

int lookUpClient(const std::string &name)
{
    for (const AudioClientEntry &row : audioClientList)
        if (name == row.name)
            return row.id;
    kyru_syslog(LOG_WARNING, "Pls add client name to file libaudio\n");
    kyru_syslog(LOG_WARNING, "module name %s <----> table name %s\n", name.c_str(), kNotRegistered);
    return KYRU_AUD_CLIENT_OTHER;
}

/* The name and id are read once: a key tone sends a request per key press. */
bool knowProcessName()
{
    if (audio.clientId.load() >= 0)
        return true;
    std::lock_guard<std::mutex> g(audio.setupLock);
    if (audio.nameKnown)
        return true;
    std::string name;
    if (!readProcessName(&name))
        return false;
    audio.processName = name;
    audio.clientId.store(lookUpClient(name));
    audio.nameKnown = true;
    return true;
}

int replyQueue()
{
    int qid = audio.replyQueue.load();
    if (qid >= 0)
        return qid;
    char cmdline[64];
    snprintf(cmdline, sizeof cmdline, "/proc/%d/cmdline", int(getpid()));
    kyru_syslog(LOG_INFO, "Module Name: %s\n", cmdline);
    if (!knowProcessName())
        return -1;
    std::lock_guard<std::mutex> g(audio.setupLock);
    if ((qid = audio.replyQueue.load()) >= 0)
        return qid;
    std::string path = std::string(kReplyKeyPrefix) + audio.processName;
    kyru_syslog(LOG_INFO, "AUD RSP Q Name %s\n", path.c_str());
    if (!makeKeyFile(path.c_str()))
        return -1;
    qid = makeQueue(path.c_str(), true);
    if (qid < 0)
        return -1;
    kyru_syslog(LOG_INFO, "g_AudEventRspQueue -  msgGet qid = : %x \n", unsigned(qid));
    audio.replyQueue.store(qid);
    return qid;
}

/* msgrcv with MSG_NOERROR: a reply longer than asked for is cut, not left in the queue where it
 * would make every later receive fail. */
ssize_t receiveNow(int qid, void *message, size_t textBytes)
{
    for (;;) {
        ssize_t n = msgrcv(qid, message, textBytes, 0, IPC_NOWAIT | MSG_NOERROR);
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

/* Replies that came after their request gave up would be taken for the next request's answer. */
void dropStaleReplies(int qid, void *message, size_t textBytes)
{
    int dropped = 0;
    while (receiveNow(qid, message, textBytes) >= 0)
        dropped++;
    if (dropped)
        kyru_syslog(LOG_WARNING, "AudEventRspQueue: %d late replies dropped\n", dropped);
}

/* Waits for the first reply up to waitMs, looking again every few milliseconds. */
ssize_t awaitReplyFor(int qid, void *message, size_t textBytes, int waitMs)
{
    int64_t deadline = kyru_real_ms() + waitMs;
    int64_t pauseUsec = 500;
    for (;;) {
        ssize_t n = receiveNow(qid, message, textBytes);
        if (n >= 0 || errno != ENOMSG)
            return n;
        if (kyru_real_ms() >= deadline) {
            errno = ETIMEDOUT;
            return -1;
        }
        kyru_real_sleep_usec(pauseUsec);
        if (pauseUsec < 10000)
            pauseUsec *= 2;
    }
}

/* Takes the reply lock within waitMs; the turn taken, or false when the lock stayed held. */
bool takeReplyLock(int waitMs, uint32_t *turn)
{
    ReplyLock &lock = audio.mutexAudRsp;
    std::unique_lock<std::mutex> g(lock.guard);
    if (!lock.freed.wait_for(g, std::chrono::milliseconds(waitMs), [&] { return !lock.held; }))
        return false;
    lock.held = true;
    *turn = ++lock.turn;
    return true;
}

void giveReplyLock(uint32_t turn)
{
    ReplyLock &lock = audio.mutexAudRsp;
    {
        std::lock_guard<std::mutex> g(lock.guard);
        if (!lock.held || lock.turn != turn)
            return; // a reset handed it back already; it may belong to another request by now
        lock.held = false;
    }
    lock.freed.notify_one();
}

/* Holds the reply lock for one request and gives it back on every way out. */
struct ReplyTurn {
    uint32_t turn = 0;
    bool taken = false;
    explicit ReplyTurn(int waitMs) { taken = takeReplyLock(waitMs, &turn); }
    ~ReplyTurn()
    {
        if (taken)
            giveReplyLock(turn);
    }
    ReplyTurn(const ReplyTurn &) = delete;
    ReplyTurn &operator=(const ReplyTurn &) = delete;
};

unsigned char sendAndAwait(const char *name, int code, int32_t *payload, int replyLength, void *reply, int qid)
{
    // The reply as the kernel hands it over: a type, then at most replyLength bytes.
    size_t bytes = sizeof(long) + size_t(replyLength);
    void *message = calloc(1, bytes);
    if (!message) {
        kyru_syslog(LOG_ERR, "AUD Rsp queue malloc failed \n");
        return 255;
    }
    char *text = static_cast<char *>(message) + sizeof(long);
    payload[3] = replyLength;
    payload[4] = qid;
    unsigned char result = 255;
    ReplyTurn turn(audio.replyTimeoutMs.load());
    if (!turn.taken) {
        kyru_syslog(LOG_WARNING, "AUD Event = %s: another request still waits for its answer\n", name);
        memset(reply, 0, size_t(replyLength));
        free(message);
        return result;
    }
    dropStaleReplies(qid, message, size_t(replyLength));
    memset(message, 0, bytes);
    kyru_syslog(LOG_INFO, "AUD Event = %s: %d %d %d \n", name, payload[0], payload[1], payload[2]);
    if (msg_send_audio(code, KYRU_AUD_EVENT_PAYLOAD, payload) == 0) {
        ssize_t got = awaitReplyFor(qid, message, size_t(replyLength), audio.replyTimeoutMs.load());
        int err = errno;
        unsigned address = unsigned(uintptr_t(reply));
        kyru_syslog(LOG_NOTICE, "AudEventRspQueue -  msgrcv qid : 0x%x, buf 0x%x, size %d rv %d\n", unsigned(qid),
                    address, replyLength, int(got));
        if (got < 0) {
            kyru_syslog(LOG_WARNING, "AudEventRspQueue failed -  msgrcv qid : 0x%x, buf 0x%x, size %d errno %d\n",
                        unsigned(qid), address, replyLength, err);
            memset(message, 0, bytes);
        }
        result = got < 0 ? 255 : (unsigned char)(got & 0xFF);
    }
    memcpy(reply, text, size_t(replyLength));
    free(message);
    return result;
}

struct AudioSettingEntry {
    int id;
    int offset;
};

const AudioSettingEntry audioSettings[] = {
    {10, 4}, {19, 8}, {20, 12}, {21, 16}, {23, 20}, {22, 24}, {26, 28}, {24, 32}, {25, 36},
};

int settingOffset(int id)
{
    for (const AudioSettingEntry &row : audioSettings)
        if (row.id == id)
            return row.offset;
    return -1;
}

} // namespace

int aud_event_code(const char *name)
{
    if (!name)
        return 0;
    for (const AudioEventEntry *row = audEventTable; row->code; row++)
        if (strcmp(row->name, name) == 0)
            return row->code;
    return 0;
}

void aud_set_reply_timeout_ms(int ms) { audio.replyTimeoutMs.store(ms > 0 ? ms : KYRU_AUD_REPLY_WAIT_MS); }

int aud_client_id(void) { return knowProcessName() ? audio.clientId.load() : -1; }

const char *aud_process_name(void) { return knowProcessName() ? audio.processName.c_str() : ""; }

int aud_request_queue_id(void) { return audio.requestQueue.load(); }
int aud_reply_queue_id(void) { return audio.replyQueue.load(); }

int msg_send_audio(int code, int length, const void *payload)
{
    int qid = requestQueue();
    if (qid < 0)
        return -1;
    int client = aud_client_id();
    if (client < 0)
        return -1;
    size_t n = payload && length > 0 ? size_t(length) : 0;
    if (n > KYRU_AUD_MAX_PAYLOAD) {
        kyru_syslog(LOG_ERR, "msg too long %d", KYRU_AUD_MAX_PAYLOAD + 1);
        n = KYRU_AUD_CUT_PAYLOAD;
    }
    AudEventMsg message;
    message.mtype = client;
    kyru_put_i32(message.mtext, code);
    if (n)
        memcpy(message.mtext + 4, payload, n);
    // Sent without waiting: with the queue full the request is lost rather than the caller held.
    for (;;) {
        if (msgsnd(qid, &message, 4 + n, IPC_NOWAIT) == 0)
            return 0;
        if (errno != EINTR)
            break;
    }
    kyru_syslog(LOG_DEBUG, "audio request %d not sent: %s\n", code, strerror(errno));
    return -1;
}

int sendAudioEventMsgQueue(int code, int length, const void *payload)
{
    return msg_send_audio(code & 0xFF, length, payload);
}

unsigned char AUD_handleEventWithRsp(const char *name, int a, int b, int c, int replyLength, void *reply)
{
    int code = aud_event_code(name);
    if (!code)
        return 0;
    int qid = -1;
    if (reply && (qid = replyQueue()) < 0)
        return 255;
    int32_t payload[5] = {a, b, c, 0, 0};
    if (reply && replyLength > 0)
        return sendAndAwait(name, code, payload, replyLength, reply, qid);
    kyru_syslog(LOG_INFO, "AUD Event = %s: %d %d %d \n", name, a, b, c);
    return msg_send_audio(code, KYRU_AUD_EVENT_PAYLOAD, payload) == 0 ? 0 : 255;
}

void AUD_handleEvent(const char *name, int a, int b, int c) { AUD_handleEventWithRsp(name, a, b, c, 0, nullptr); }

void AUD_MT_ResetStreamStat(void)
{
    ReplyLock &lock = audio.mutexAudRsp;
    {
        std::lock_guard<std::mutex> g(lock.guard);
        lock.held = false;
    }
    lock.freed.notify_one();
}

int rcvAudioEventRspQueue(int32_t *words)
{
    int qid = replyQueue();
    if (qid < 0) {
        kyru_syslog(LOG_ERR, "rcvAudioEventRspQueue read ERROR\n");
        return kReadFailed;
    }
    // The kernel's message: its type, then the frame's id and count words and its payload words.
    constexpr size_t kTextBytes = kFrameHeaderBytes + KYRU_AUD_RSP_MAX_WORDS * sizeof(int32_t);
    std::vector<uint8_t> message(sizeof(long) + kTextBytes, 0);
    ssize_t got = awaitReplyFor(qid, message.data(), kTextBytes, kFramedReplyWaitMs);
    if (got < 0) {
        bool timedOut = errno == ETIMEDOUT;
        kyru_syslog(LOG_ERR, timedOut ? "rcvAudioEventRspQueue timed out \n" : "rcvAudioEventRspQueue read ERROR\n");
        return timedOut ? kReadTimedOut : kReadFailed;
    }
    const uint8_t *text = message.data() + sizeof(long);
    int32_t count = size_t(got) >= kFrameHeaderBytes ? kyru_get_i32(text + 4) : -1;
    // A count that the message does not carry is a broken frame, not words to copy.
    size_t carried = size_t(got) >= kFrameHeaderBytes ? (size_t(got) - kFrameHeaderBytes) / sizeof(int32_t) : 0;
    if (count < 0 || size_t(count) > carried) {
        kyru_syslog(LOG_ERR, "rcvAudioEventRspQueue read ERROR\n");
        return kReadFailed;
    }
    if (words && count > 0)
        memcpy(words, text + kFrameHeaderBytes, size_t(count) * sizeof(int32_t));
    kyru_syslog(LOG_INFO, "rcvAudioEventRspQueue result ready\n");
    return 0;
}

int AUD_setValue(int id, int value)
{
    int offset = settingOffset(id);
    int rc = offset < 0 ? -1 : setGAudioVarIntVal(KYRU_VAL_WORD, offset, value);
    if (rc < 0)
        kyru_syslog(LOG_INFO, ">> in setValue, rc=%d, errno=%d\n", rc, errno);
    return rc;
}

int AUD_getValue(int id)
{
    int offset = settingOffset(id);
    int32_t value = 0;
    int rc = offset < 0 ? -1 : getGAudioVarVal(KYRU_VAL_WORD, offset, &value);
    if (rc < 0) {
        value = 0;
        kyru_syslog(LOG_INFO, ">> in getValue, rc=%d, errno=%d, value=%d\n", rc, errno, value);
    }
    return value;
}
