// The audio server's stand-in: request queue reader, recorder and scripted answers.
#include "sim/audiosrv/audiosrv_sim.h"

#include "kyru/fifo.h"
#include "kyru/model.h"
#include "kyru/settings.h"
#include "kyru/stream_stats.h"
#include "platform/device.h"
#include "platform/field.h"
#include "platform/io.h"
#include "platform/log.h"
#include "platform/path.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Reads requests from a System V message queue on a thread of its own, keeps what tests want to
// know about them and sends replies as scripted. For each message the reader updates the
// remembered state, writes the log, stores the request, wakes waiting tests and only then answers;
// late replies get threads of their own. The audiosrv_sim functions set scripts and read results
// from other threads through the shared object sim and its lock. Starting creates the queue and
// the reader; stopping sends a special message to end the reader, then waits for replies still
// due.
constexpr int kMaxText = 2048;
constexpr long kStopType = 0x7FFFFF01; /* no client id comes near it */
// Five 32-bit words: a, b, c, the reply length and the reply queue. Only a payload of exactly this
// size is decoded into them.
constexpr int kEventPayload = 20;
constexpr int kGetBatteryLevel = 80;
constexpr int kBatteryValueCode = 67;
constexpr int kStatusLed = 255;

// How to answer one request code. The initial values, an immediate reply, apply where nothing was
// set.
struct Script {
    AudioSrvAnswer answer = AUDIOSRV_ON_TIME;
    int delayMs = 0;
    int extraBytes = 0;
};

// The layout msgrcv demands: a long for the type, then the text. Sizes passed to and returned by
// the queue calls count the text alone.
struct RawMessage {
    long mtype;
    char mtext[kMaxText];
};

struct AudioSrvSim {
    std::mutex lock;
    std::condition_variable changed;
    std::thread reader;
    std::vector<std::thread> lateReplies;
    int queue = -1;
    // Atomic because the reader tests it, and start and stop change it, without holding the lock.
    std::atomic<bool> running{false};
    // Grows with every decoded request until audiosrv_sim_clear empties it.
    std::vector<AudioSrvRequest> requests;
    std::map<int, Script> scripts; /* -1: every code */
    // Bytes by request code, laid over the start of the default reply.
    std::map<int, std::vector<uint8_t>> replies;
    std::string batteryText; /* empty: what the power chip measures */
    bool streamStatFiles = false;
    int path = -1;
    std::vector<int32_t> led;
    std::map<int, int> volumes;
};
AudioSrvSim sim;

// The caller must hold sim.lock. A script for the code itself wins over the one under -1: with
// "never" for -1 and "on time" for 80, only code 80 is answered.
Script scriptFor(int code)
{
    auto it = sim.scripts.find(code);
    if (it != sim.scripts.end())
        return it->second;
    it = sim.scripts.find(-1);
    return it != sim.scripts.end() ? it->second : Script{};
}

constexpr int kGetStreamStats = 92;
constexpr const char *kStatsDevice = "audiosrv";

/* The stream-statistics fields a simulator may set, each in its own file "stat-NAME". */
struct StreamStatField {
    const char *name;
    // A byte offset into StreamStats; the four tos entries step through one array, 4 bytes at a
    // time.
    size_t offset;
    // True for a text field of KYRU_STREAM_STATS_TEXT bytes, false for a 32-bit number.
    bool text;
};
// The one list behind the name check, the list of names and the reading of the files, so a field
// added here is known to all three. A wrong offset or kind would make
// audiosrv_sim_stream_stats_from_files write over neighbouring fields.
const StreamStatField kStreamStatFields[] = {
    {"rcvr-codec", offsetof(StreamStats, rcvrCodec), true},
    {"sender-codec", offsetof(StreamStats, senderCodec), true},
    {"rcvr-size", offsetof(StreamStats, rcvrSizeMs), false},
    {"sender-size", offsetof(StreamStats, senderSizeMs), false},
    {"rcvr-packets", offsetof(StreamStats, rcvrPackets), false},
    {"sender-packets", offsetof(StreamStats, senderPackets), false},
    {"avg-jitter", offsetof(StreamStats, avgJitter), false},
    {"max-jitter", offsetof(StreamStats, maxJitter), false},
    {"rcvr-discarded", offsetof(StreamStats, rcvrDiscarded), false},
    {"rcvr-lost", offsetof(StreamStats, rcvrLostPackets), false},
    {"mos-lqk", offsetof(StreamStats, mosLqk), true},
    {"avg-mos-lqk", offsetof(StreamStats, avgMosLqk), true},
    {"min-mos-lqk", offsetof(StreamStats, minMosLqk), true},
    {"max-mos-lqk", offsetof(StreamStats, maxMosLqk), true},
    {"mos-lqk-version", offsetof(StreamStats, mosLqkVersion), true},
    {"cum-conceal-ratio", offsetof(StreamStats, cumConcealRatio), true},
    {"int-conceal-ratio", offsetof(StreamStats, intConcealRatio), true},
    {"max-conceal-ratio", offsetof(StreamStats, maxConcealRatio), true},
    {"conceal-secs", offsetof(StreamStats, concealSecs), false},
    {"sev-conceal-secs", offsetof(StreamStats, sevConcealSecs), false},
    {"tos0", offsetof(StreamStats, tos), false},
    {"tos1", offsetof(StreamStats, tos) + 4, false},
    {"tos2", offsetof(StreamStats, tos) + 8, false},
    {"tos3", offsetof(StreamStats, tos) + 12, false},
};

/* What a call's stream looks like before a simulator says otherwise. */
StreamStats cannedStreamStats()
{
    StreamStats s;
    // Clears the fields that are not set below, such as the discarded packets and the concealed
    // seconds, along with any padding, since the struct is sent out as raw bytes.
    memset(&s, 0, sizeof s);
    uint8_t *b = reinterpret_cast<uint8_t *>(&s);
    kyru_field_put(s.rcvrCodec, sizeof s.rcvrCodec, "G711u");
    kyru_field_put(s.senderCodec, sizeof s.senderCodec, "G711u");
    kyru_put_i32(b + offsetof(StreamStats, rcvrSizeMs), 20);
    kyru_put_i32(b + offsetof(StreamStats, senderSizeMs), 20);
    kyru_put_u32(b + offsetof(StreamStats, rcvrPackets), 1500);
    kyru_put_u32(b + offsetof(StreamStats, senderPackets), 1498);
    kyru_put_i32(b + offsetof(StreamStats, avgJitter), 2);
    kyru_put_i32(b + offsetof(StreamStats, maxJitter), 9);
    kyru_put_u32(b + offsetof(StreamStats, rcvrLostPackets), 1);
    for (char *text : {s.mosLqk, s.avgMosLqk, s.minMosLqk, s.maxMosLqk})
        kyru_field_put(text, KYRU_STREAM_STATS_TEXT, "4.1000");
    kyru_field_put(s.mosLqkVersion, sizeof s.mosLqkVersion, "1.0");
    for (char *text : {s.cumConcealRatio, s.intConcealRatio, s.maxConcealRatio})
        kyru_field_put(text, KYRU_STREAM_STATS_TEXT, "0.0000");
    // The values are whole TOS bytes, with the DSCP in the upper six bits: EF is 46 << 2 = 184 and
    // AF31 is 26 << 2 = 104.
    for (int i = 0; i < KYRU_STREAM_STATS_TOS_VALUES; i++)
        kyru_put_i32(b + offsetof(StreamStats, tos) + size_t(i) * 4, i < 2 ? 184 : 104); // EF, AF31
    return s;
}

/* The file's first line, false when there is none. */
bool statFileText(const char *name, std::string *text)
{
    std::string path = kyru_standin_file(kStatsDevice, (std::string("stat-") + name).c_str());
    KyruFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    char buf[64];
    ssize_t n = fd.ok() ? kyru_read_retry(fd.fd, buf, sizeof buf - 1) : -1;
    // Only a missing or unreadable file is false. An empty file gives true with empty text, which
    // overrides the canned value: a text field becomes empty and a number 0.
    if (n < 0)
        return false;
    buf[n] = '\0';
    *text = buf;
    size_t end = text->find_first_of("\r\n");
    if (end != std::string::npos)
        text->erase(end);
    return true;
}

/* A port for AUD_RTPGetPortNumber, counters 1, 2, 3 ... for AUD_GetStreamStats, and for any other
 * request its first value back, so that a test can tell whose answer it got. */
std::vector<uint8_t> defaultReply(const AudioSrvRequest &r)
{
    // The reader calls answer only for lengths from 1 to kMaxText, so the conversion cannot meet a
    // negative number.
    size_t length = size_t(r.replyLength);
    std::vector<uint8_t> bytes(length, 0);
    bool fromFiles;
    {
        // The flag is copied and the lock released before any file is read. Since this function
        // locks for itself, answer has to call it before taking the lock.
        std::lock_guard<std::mutex> g(sim.lock);
        fromFiles = sim.streamStatFiles;
    }
    if (r.code == kGetStreamStats && fromFiles) {
        StreamStats stats = audiosrv_sim_stream_stats_from_files();
        // A client asking for less than the whole struct gets its beginning; one asking for more
        // gets zeros after it.
        memcpy(bytes.data(), &stats, std::min(length, sizeof stats));
    } else if (r.code == 97 && length >= 4)
        kyru_put_u32(bytes.data(), 16384);
    else if (r.code == 92)
        for (size_t w = 0; w + 4 <= length; w += 4)
            kyru_put_u32(bytes.data() + w, uint32_t(w / 4 + 1));
    else if (length >= 4)
        kyru_put_i32(bytes.data(), r.a);
    // A reply too short for a 32-bit value stays all zeros, unless it is the beginning of the file
    // statistics.
    return bytes;
}

void sendReply(int queue, std::vector<uint8_t> bytes)
{
    std::vector<char> message(sizeof(long) + bytes.size() + 1, 0);
    long type = 1;
    memcpy(message.data(), &type, sizeof type);
    if (!bytes.empty())
        memcpy(message.data() + sizeof(long), bytes.data(), bytes.size());
    // Without waiting: if the client's queue is full or gone the reply is dropped, so a client
    // that stopped reading cannot hold up the server. Only an interrupted call is repeated.
    while (msgsnd(queue, message.data(), bytes.size(), IPC_NOWAIT) < 0 && errno == EINTR) {
    }
}

// Builds the reply and sends it as the script for its code says. It runs on the reader thread, so
// nothing in it waits for a scripted delay.
void answer(const AudioSrvRequest &r)
{
    std::vector<uint8_t> bytes;
    Script script;
    bytes = defaultReply(r);
    {
        std::lock_guard<std::mutex> g(sim.lock);
        script = scriptFor(r.code);
        // A set reply replaces bytes but not the length, which stays what the client asked for: 4
        // set bytes in an 8-byte reply leave the last 4 at their default.
        auto it = sim.replies.find(r.code);
        if (it != sim.replies.end())
            memcpy(bytes.data(), it->second.data(), std::min(bytes.size(), it->second.size()));
    }
    int queue = r.replyQueue;
    switch (script.answer) {
    case AUDIOSRV_NEVER:
        return;
    case AUDIOSRV_TOO_LONG:
        // Makes the reply longer than requested: 4 bytes asked for and 8 extra give 12, the added
        // ones recognisable as 0xEE.
        bytes.resize(bytes.size() + size_t(script.extraBytes), 0xEE);
        sendReply(queue, bytes);
        return;
    case AUDIOSRV_ON_TIME:
        sendReply(queue, bytes);
        return;
    case AUDIOSRV_TWICE:
        sendReply(queue, bytes);
        // The second reply has the same length but only 0xDD bytes, so a client that takes it for
        // the answer to a later request can be told apart. It goes out through the late case,
        // after the delay.
        bytes.assign(bytes.size(), 0xDD);
        [[fallthrough]];
    case AUDIOSRV_LATE: {
        int delay = script.delayMs;
        std::lock_guard<std::mutex> g(sim.lock);
        // The thread gets copies of all it needs, as the locals here are gone by the time it
        // wakes. It is stored so that audiosrv_sim_stop can join it.
        sim.lateReplies.emplace_back([queue, bytes, delay] {
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
            sendReply(queue, bytes);
        });
        return;
    }
    }
}

/* The server's converter on the model without Bluetooth reads on a scale of its own: these points
 * (millivolts, reading) carry the other model's battery-level steps onto this model's, so that a
 * voltage grades to the same level in both. Between points the reading is interpolated. */
const int32_t kScalePoints[][2] = {
    {2900, 53500}, {3100, 55100}, {3600, 55250}, {3670, 55400}, {3780, 55700},
    {3880, 55900}, {4040, 56400}, {4300, 56700}, {4500, 56900},
};

// Readings outside the table are held at its first and last values. The search needs the points in
// ascending order of millivolts.
int32_t onConverterScale(long millivolts)
{
    const size_t last = sizeof kScalePoints / sizeof kScalePoints[0] - 1;
    if (millivolts <= kScalePoints[0][0])
        return kScalePoints[0][1];
    for (size_t i = 1; i <= last; i++)
        if (millivolts <= kScalePoints[i][0]) {
            const int32_t *a = kScalePoints[i - 1], *b = kScalePoints[i];
            // Multiplied before dividing, so that the integer division loses less than one unit.
            // For 4000 mV, between 3880 and 4040: 55900 + 120 * 500 / 160 = 56275.
            return a[1] + int32_t((millivolts - a[0]) * (b[1] - a[1]) / (b[0] - a[0]));
        }
    return kScalePoints[last][1];
}

// Sends the battery value as text through the FIFO, separately from any reply on the client's
// queue. A text set by a test is passed on as it stands, with no conversion.
void postBatteryLevel()
{
    std::string text;
    {
        std::lock_guard<std::mutex> g(sim.lock);
        text = sim.batteryText;
    }
    if (text.empty())
        text = std::to_string(audiosrv_sim_battery_reading(kyru_standin_get(KYRU_POWER_CHIP_NAME, "adc2", 4000)));
    // Rounds up to whole words with at least one zero byte after the text. Both "4000" and "56275"
    // take two words; plain rounding up would leave "4000" unterminated.
    std::vector<int32_t> words((text.size() + 4) / 4, 0);
    memcpy(words.data(), text.data(), text.size());
    fifoNameSend("/var/tmp/XMLMSG", kBatteryValueCode, int(words.size()), words.data(), 0);
}

// Remembers the latest path, volumes and LED values for tests to query. It runs before the request
// is stored, so a test woken by the request already finds them up to date.
void keepState(const AudioSrvRequest &r)
{
    // Request code to path number; other codes leave the path as it was.
    static const std::map<int, int> pathEvents = {{2, 0}, {3, 1}, {1, 2}, {4, 6}, {105, 7}};
    std::lock_guard<std::mutex> g(sim.lock);
    auto p = pathEvents.find(r.code);
    if (p != pathEvents.end())
        sim.path = p->second;
    // The size is checked because r.a is decoded only from an event payload; with any other size
    // it would be a 0 the client never sent.
    if (r.code >= 5 && r.code <= 10 && r.payload.size() == kEventPayload)
        sim.volumes[r.code] = r.a;
    // The four values are taken from the payload itself, so a payload of just 16 bytes, which is
    // not decoded into a, b and c, works too.
    if (r.code == kStatusLed && r.payload.size() >= 16) {
        sim.led.clear();
        for (int i = 0; i < 4; i++)
            sim.led.push_back(kyru_get_i32(r.payload.data() + 4 * i));
    }
}

void logRequest(const AudioSrvRequest &r)
{
    std::string dir = kyru_path("/sim/log");
    mkdir(dir.c_str(), 0755);
    KyruFd fd(open((dir + "/audio.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
    if (!fd.ok())
        return;
    char line[160];
    // Even the widest values fit in 160 characters, so n is the length actually in the buffer.
    int n = snprintf(line, sizeof line, "type %ld code %d bytes %zu a %d b %d c %d reply %d\n", r.type, r.code,
                     r.payload.size(), r.a, r.b, r.c, r.replyLength);
    kyru_write_all(fd.fd, line, size_t(n));
}

void serve()
{
    RawMessage message;
    while (sim.running.load()) {
        // Type 0 takes the oldest message whatever its type. MSG_NOERROR cuts an overlong message
        // to the buffer; without it the call would fail and leave the message in the queue.
        ssize_t n = msgrcv(sim.queue, &message, sizeof message.mtext, 0, MSG_NOERROR);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            kyru_syslog(LOG_ERR, "audiosrv: request queue: %s", strerror(errno));
            return;
        }
        if (message.mtype == kStopType)
            return;
        // Too short to hold the request code.
        if (n < 4)
            continue;
        AudioSrvRequest r{};
        r.type = message.mtype;
        r.code = kyru_get_i32(message.mtext);
        r.payload.assign(message.mtext + 4, message.mtext + n);
        // Other sizes leave the reply length at 0, so such requests are recorded but not answered.
        if (r.payload.size() == kEventPayload) {
            const uint8_t *p = r.payload.data();
            r.a = kyru_get_i32(p);
            r.b = kyru_get_i32(p + 4);
            r.c = kyru_get_i32(p + 8);
            r.replyLength = kyru_get_i32(p + 12);
            r.replyQueue = kyru_get_i32(p + 16);
        }
        keepState(r);
        logRequest(r);
        {
            std::lock_guard<std::mutex> g(sim.lock);
            sim.requests.push_back(r);
        }
        // Comes before the answer, so that by the time a client has its reply the request is
        // already in the list.
        sim.changed.notify_all();
        // The length comes from the client and sizes a buffer, so it is held to the range 1 to
        // kMaxText.
        if (r.replyLength > 0 && r.replyLength <= kMaxText)
            answer(r);
        // Happens whatever the script says: even with "never" the battery value is posted.
        if (r.code == kGetBatteryLevel && !KYRU_BLUETOOTH)
            postBatteryLevel();
    }
}

} // namespace

int32_t audiosrv_sim_battery_reading(long millivolts)
{
    if (KYRU_BLUETOOTH)
        return int32_t(millivolts);
    // The handset adds its calibration offset to what the converter reads: the converter reads
    // that much less than the calibrated value.
    int32_t offset = 0;
    if (getMfgInfoElem(KYRU_MFG_VALUE5, &offset) != 1)
        offset = 0;
    // With an offset of 100, 4000 mV reads as 56275 - 100 = 56175, and adding the offset back
    // gives the calibrated 56275.
    return onConverterScale(millivolts) - offset;
}

int audiosrv_sim_start(void)
{
    if (sim.running.load())
        return 0;
    std::string keyFile = kyru_path("/var/tmp/audioEventQ");
    // The file must exist before the key is made from its path, as ftok works on an existing file.
    // Its contents are not used.
    int fd = open(keyFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return -1;
    close(fd);
    // An existing queue is taken over, so requests that clients sent before the start are served
    // too.
    sim.queue = msgget(kyru_ftok("/var/tmp/audioEventQ", 0), IPC_CREAT | 0666);
    if (sim.queue < 0)
        return -1;
    // Set before the thread exists; otherwise serve could find it false and return at once.
    sim.running.store(true);
    sim.reader = std::thread(serve);
    return 0;
}

void audiosrv_sim_stop(void)
{
    // The exchange lets one caller through; a stop without a start, or a second one, does nothing.
    if (!sim.running.exchange(false))
        return;
    struct {
        long mtype;
        char mtext[4];
    } stop = {kStopType, {}};
    // The reader may be blocked in msgrcv, where it cannot see the flag; this message wakes it.
    while (msgsnd(sim.queue, &stop, sizeof stop.mtext, 0) < 0 && errno == EINTR) {
    }
    // The reader goes first, since it is what adds late replies. After this the list can be taken
    // over complete.
    sim.reader.join();
    std::vector<std::thread> late;
    {
        std::lock_guard<std::mutex> g(sim.lock);
        late.swap(sim.lateReplies);
    }
    // Joined without the lock, so that others are not blocked while the remaining delays run out.
    for (std::thread &t : late)
        t.join();
}

// Replaces the whole script for a code; -1 sets the one for codes without their own.
void audiosrv_sim_set_answer(int code, AudioSrvAnswer answer, int delayMs, int extraBytes)
{
    std::lock_guard<std::mutex> g(sim.lock);
    sim.scripts[code] = Script{answer, delayMs, extraBytes};
}

void audiosrv_sim_set_reply(int code, const std::vector<uint8_t> &bytes)
{
    std::lock_guard<std::mutex> g(sim.lock);
    sim.replies[code] = bytes;
}

void audiosrv_sim_set_battery_text(const std::string &text)
{
    std::lock_guard<std::mutex> g(sim.lock);
    sim.batteryText = text;
}

std::vector<AudioSrvRequest> audiosrv_sim_requests()
{
    std::lock_guard<std::mutex> g(sim.lock);
    return sim.requests;
}

bool audiosrv_sim_wait_requests(size_t n, int timeoutMs)
{
    std::unique_lock<std::mutex> g(sim.lock);
    // Returns at once if n requests are already stored, and false if the time runs out first. The
    // count is of requests since the last clear, not since this call.
    return sim.changed.wait_for(g, std::chrono::milliseconds(timeoutMs), [n] { return sim.requests.size() >= n; });
}

void audiosrv_sim_clear()
{
    std::lock_guard<std::mutex> g(sim.lock);
    // Only the requests go; scripts, set replies, path, LED values and volumes stay.
    sim.requests.clear();
}

int audiosrv_sim_path()
{
    std::lock_guard<std::mutex> g(sim.lock);
    return sim.path;
}

std::vector<int32_t> audiosrv_sim_led()
{
    std::lock_guard<std::mutex> g(sim.lock);
    return sim.led;
}

int audiosrv_sim_volume(int code)
{
    std::lock_guard<std::mutex> g(sim.lock);
    auto it = sim.volumes.find(code);
    // -1 means that no volume request with this code has come in.
    return it == sim.volumes.end() ? -1 : it->second;
}

void audiosrv_sim_use_stream_stat_files(bool on)
{
    std::lock_guard<std::mutex> g(sim.lock);
    sim.streamStatFiles = on;
}

// Tells whether a name is in the table and, if text is not null, whether the field holds text. For
// an unknown or null name *text is left alone.
bool audiosrv_sim_stream_stat_field(const char *name, bool *text)
{
    for (const StreamStatField &f : kStreamStatFields)
        if (name && strcmp(name, f.name) == 0) {
            if (text)
                *text = f.text;
            return true;
        }
    return false;
}

std::string audiosrv_sim_stream_stat_names()
{
    std::string names;
    for (const StreamStatField &f : kStreamStatFields)
        names += std::string(names.empty() ? "" : ", ") + f.name;
    return names;
}

// Starts from the canned values and overwrites each field that has a file, so a simulator need
// supply only those it wants changed. The files are read at every call.
StreamStats audiosrv_sim_stream_stats_from_files()
{
    StreamStats stats = cannedStreamStats();
    uint8_t *b = reinterpret_cast<uint8_t *>(&stats);
    for (const StreamStatField &f : kStreamStatFields) {
        std::string text;
        if (!statFileText(f.name, &text))
            continue;
        // A number file with no digits at its start gives 0. The unsigned counters are written by
        // the same call, as the 32 bits are the same.
        if (f.text)
            kyru_field_put(b + f.offset, KYRU_STREAM_STATS_TEXT, text.c_str(), false);
        else
            kyru_put_i32(b + f.offset, int32_t(strtol(text.c_str(), nullptr, 10)));
    }
    return stats;
}
