// Host stand-in for the WLAN management library: records the calls and runs an event thread that
// turns simulator commands into the subscribed callbacks.
#include "platform/wlan/wlan_api.h"
#include "platform/wlan/wlan_standin.h"
#include "platform/wlan/wlan_standin_files.h"
#include "platform/device.h"
#include "platform/field.h"
#include "platform/io.h"
#include "platform/log.h"
#include "platform/path.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Answers the wlanAPI functions from constants, from small files under the simulator's root and
// from results that a test sets, and logs calls as text lines. State shared between callers, tests
// and the event thread sits in the one object wlan, guarded by its lock; files are read and
// callbacks run with that lock released. Events travel the other way: a line written to a FIFO is
// read by eventThread, parsed by runCommand and passed to the subscribed function. Survey entries
// come from a test's list, a file or two built-in lines, and can be frozen in a snapshot while a
// caller walks through them.
struct WlanStandin {
    std::mutex lock;
    WlanEventCallbacks callbacks{};
    bool subscribed = false;
    bool threadStarted = false;
    char client[32] = "";
    int classifierResult = 0;
    // Grows with each classifier call until a test clears it.
    std::vector<std::string> classifierCalls;
    bool surveyOverride = false;                 /* a test's entries in place of the files' */
    std::vector<std::vector<uint8_t>> surveyEntries;
    std::vector<std::vector<uint8_t>> surveySnapshot; /* the entries between begin and end update */
    bool surveyUpdating = false;
};
WlanStandin wlan;

// The attribute has the compiler check the arguments against the format. GCC accepts it in this
// position on a declaration but not on a definition, hence the separate prototype.
void logCall(const char *format, ...) __attribute__((format(printf, 1, 2)));

/* Classifier calls are kept in memory too, so that a test in the same process reads them back. */
int classifierCall(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Formats into a fixed buffer and appends the result to the log file. It takes no lock, so it can
// be called with wlan.lock held, as wlanAPI_init does. If the file cannot be opened the line is
// dropped and the caller notices nothing.
void logCall(const char *format, ...)
{
    char line[256];
    va_list ap;
    va_start(ap, format);
    // Text over 255 characters is cut here, not rejected.
    vsnprintf(line, sizeof line, format, ap);
    va_end(ap);
    std::string dir = kyru_path("/sim/log");
    mkdir(dir.c_str(), 0755);
    KyruFd fd(open((dir + "/wlan.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
    if (fd.ok()) {
        // The newline is joined to the text first, so that both go out in one append and lines
        // logged by the event thread and by callers do not lose their line ends to each other.
        std::string text = std::string(line) + "\n";
        kyru_write_all(fd.fd, text.data(), text.size());
    }
}

// A call named in <root>/sim/fail/wlan fails, so that callers' failure paths can be tried.
bool callFails(const char *call) { return kyru_standin_should_fail("wlan", call, 0, false); }

const uint8_t kDefaultMac[6] = {0x00, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F};
constexpr int kTxPower = 17;
const uint8_t kDefaultDriver[4] = {5, 4, 0, 12};
const uint8_t kDefaultFirmware[4] = {3, 1, 7, 2};

/* The two dotted quads of <root>/sim/dev/wlan/version, else the defaults. */
void simulatedVersion(uint8_t driver[4], uint8_t firmware[4])
{
    // The defaults go in first, so that a missing file or one that does not parse leaves both
    // versions complete.
    memcpy(driver, kDefaultDriver, 4);
    memcpy(firmware, kDefaultFirmware, 4);
    FILE *f = fopen(kyru_path("/sim/dev/wlan/version").c_str(), "re");
    if (!f)
        return;
    unsigned d[4], w[4];
    // All eight numbers must read before any is used; a file with only the driver's quad changes
    // nothing. The blank in the format matches any white space, so the second quad may stand on a
    // line of its own. A number over 255 keeps its low eight bits: 260 becomes 4.
    if (fscanf(f, "%u.%u.%u.%u %u.%u.%u.%u", &d[0], &d[1], &d[2], &d[3], &w[0], &w[1], &w[2], &w[3]) == 8)
        for (int i = 0; i < 4; i++) {
            driver[i] = uint8_t(d[i]);
            firmware[i] = uint8_t(w[i]);
        }
    fclose(f);
}


// The simulator's address: 12 hex digits (separators allowed) in <root>/sim/dev/wlan/mac.
bool simulatedMac(uint8_t mac[6])
{
    KyruFd fd(open(kyru_standin_file("wlan", "mac").c_str(), O_RDONLY | O_CLOEXEC));
    char text[64] = "";
    // One byte is held back for the terminator written below. A file that cannot be opened and an
    // empty one both end in false.
    ssize_t n = fd.ok() ? kyru_read_retry(fd.fd, text, sizeof text - 1) : -1;
    if (n <= 0)
        return false;
    text[n] = '\0';
    int digits = 0;
    uint8_t value[6] = {};
    for (const char *p = text; *p && digits < 12; p++) {
        int d = *p >= '0' && *p <= '9' ? *p - '0' : *p >= 'a' && *p <= 'f' ? *p - 'a' + 10
                                                  : *p >= 'A' && *p <= 'F' ? *p - 'A' + 10 : -1;
        // Any character that is not a hex digit is skipped, so "00:1B:2C:3D:4E:5F" and
        // "001B2C3D4E5F" give the same address.
        if (d < 0)
            continue;
        // Two digits make one byte, the high half first: for "1B" the byte becomes 0x01 and then
        // 0x01 << 4 | 0x0B = 0x1B. Reading stops after twelve digits, which keeps the index within
        // the six bytes.
        value[digits / 2] = uint8_t(value[digits / 2] << 4 | d);
        digits++;
    }
    if (digits != 12)
        return false;
    // The caller's array is written only once all twelve digits are there; wlanAPI_get_macAddr
    // relies on false to put its default address in place.
    memcpy(mac, value, sizeof value);
    return true;
}

// Builds the line once, for both the log and the list that tests read, and returns the result set
// by the test. The add and remove functions for classifiers all end here, so one setting governs
// all four.
int classifierCall(const char *format, ...)
{
    char line[200];
    va_list ap;
    va_start(ap, format);
    vsnprintf(line, sizeof line, format, ap);
    va_end(ap);
    // The finished line is passed as an argument, not as the format, so a percent sign in it is
    // not interpreted. Logging comes before the lock, which is then not held during file access.
    logCall("%s", line);
    std::lock_guard<std::mutex> g(wlan.lock);
    wlan.classifierCalls.push_back(line);
    return wlan.classifierResult;
}

/* ---- the site survey ---- */

constexpr const char *kDefaultSsid = "kyrunet";

/* Fields the survey lines do not give: what a WMM access point with WPA2 announces. */
constexpr uint16_t kBasicRates = 0x000F, kOptionalRates = 0x0FF0;
constexpr uint16_t kBeaconInterval = 100, kStationCount = 4, kAdmissionCapacity = 31250;
constexpr uint8_t kDtimPeriod = 1, kPowerConstraint = 3, kCellPowerLimit = 20, kChannelPower = 20;
constexpr int kPoweredChannels = 11;
// The parts occupy separate bits and can be joined with OR: 3 in the lowest bits, bit 8, bit 16
// and, for the key management, bit 27. Together they give 0x08010103.
constexpr uint32_t kCipherTkipMulticast = 3, kUnicastCcmp = 1u << (4 + 4), kUnicastWpa2Ccmp = 1u << (4 + 12);
constexpr uint32_t kAkmWpa2Psk = 1u << (24 + 3);
// The parameters of one WMM access category. The contention windows are kept as exponents, as they
// are announced: 4 stands for a window of 2^4 - 1 = 15 slots and 10 for 1023. The transmit
// opportunity counts units of 32 microseconds, so 94 is 3.008 ms.
struct AccessCategory {
    uint8_t aifsn, admission, category, ecwMin, ecwMax;
    uint16_t txop;
};
// In the order of the category numbers: best effort, background, video, voice. Only voice has the
// admission bit set.
constexpr AccessCategory kCategories[4] = {
    {3, 0, 0, 4, 10, 0}, {7, 0, 1, 4, 10, 0}, {2, 0, 2, 3, 4, 94}, {2, 1, 3, 2, 3, 47}};

// Reads six hex octets separated by colons. The values go through a local array, so mac stays
// untouched when the text does not read.
bool parseMac(const char *text, uint8_t mac[6])
{
    unsigned b[6];
    if (sscanf(text, "%2x:%2x:%2x:%2x:%2x:%2x", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5]) != 6)
        return false;
    for (int i = 0; i < 6; i++)
        mac[i] = uint8_t(b[i]);
    return true;
}

/* One survey line, "BSSID CHANNEL RSSI CU NAME"; false when it does not read. */
bool surveyEntryFromLine(const std::string &line, std::vector<uint8_t> *entry)
{
    char bssidText[32] = "", name[64] = "";
    int channel = 0, rssi = 0, cu = 0;
    uint8_t bssid[6];
    // All five fields must be there. The name ends at the first white space, so a name with a
    // blank keeps only its first word; the widths leave room for the terminator in each array.
    if (sscanf(line.c_str(), "%31s %d %d %d %63s", bssidText, &channel, &rssi, &cu, name) != 5 ||
        !parseMac(bssidText, bssid))
        return false;
    *entry = wlan_standin_make_survey_entry(bssid, channel, rssi, cu, name);
    return true;
}

std::vector<std::vector<uint8_t>> currentSurvey()
{
    {
        std::lock_guard<std::mutex> g(wlan.lock);
        if (wlan.surveyOverride)
            return wlan.surveyEntries;
    }
    std::vector<std::string> lines;
    if (!wlan_files::lines("survey", &lines))
        lines = {"00:1b:2c:00:00:01 6 -55 20 ap-lobby", "00:1b:2c:00:00:02 11 -71 35 ap-stairs"};
    std::vector<std::vector<uint8_t>> entries;
    for (const std::string &line : lines) {
        std::vector<uint8_t> entry;
        // A line that does not read is skipped and uses up no place; lines after the limit is
        // reached are ignored.
        if (entries.size() < WLAN_SS_MAX_ENTRIES && surveyEntryFromLine(line, &entry))
            entries.push_back(entry);
    }
    return entries;
}

// Returns a copy, so that runCommand calls the subscriber without the lock. A callback may then
// use API functions that take the same lock without blocking itself.
WlanEventCallbacks callbacks()
{
    std::lock_guard<std::mutex> g(wlan.lock);
    return wlan.callbacks;
}

// Runs one line from the FIFO, such as "signal -60 2". A branch is taken only when the word
// matches, its numbers read and the subscriber filled in that callback; if one of these fails the
// line ends in the warning below. A blank line does nothing.
void runCommand(char *line)
{
    WlanEventCallbacks cb = callbacks();
    char word[16] = "";
    int a = 0, b = 0, c = 0;
    char name[WLAN_AP_NAME_BYTES] = "";
    if (sscanf(line, "%15s", word) != 1)
        return;
    logCall("event %s", line);
    if (strcmp(word, "signal") == 0 && sscanf(line, "%*s %d %d", &a, &b) == 2 && cb.signal) {
        cb.signal(a, b);
    } else if (strcmp(word, "state") == 0 && sscanf(line, "%*s %d", &a) == 1 && cb.state) {
        cb.state(a);
    } else if (strcmp(word, "authfail") == 0 && sscanf(line, "%*s %d %d %d", &a, &b, &c) == 3 && cb.authFailure) {
        cb.authFailure(0, a, b, c);
    } else if (strcmp(word, "profile") == 0 && sscanf(line, "%*s %d", &a) == 1 && cb.profileSelected) {
        uint8_t record[WLAN_PROFILE_RECORD_BYTES] = {};
        record[0] = uint8_t(a);
        cb.profileSelected(record);
    } else if (strcmp(word, "ap") == 0 && sscanf(line, "%*s %32s %d", name, &a) >= 1 && cb.apInfo) {
        uint8_t record[WLAN_AP_RECORD_BYTES] = {};
        record[WLAN_AP_DTIM_OFFSET] = uint8_t(a);
        // The record starts out zeroed and at most WLAN_AP_NAME_BYTES - 1 characters are copied,
        // so the name in it stays terminated.
        memcpy(record + WLAN_AP_NAME_OFFSET, name, strnlen(name, WLAN_AP_NAME_BYTES - 1));
        cb.apInfo(record);
    } else {
        kyru_syslog(LOG_WARNING, "wlan: unknown command %s", line);
    }
}

// Reads the FIFO for as long as reads succeed, cutting the stream into lines for runCommand.
// Callbacks therefore run on this thread, one after the other, and a slow one delays the commands
// behind it.
void *eventThread(void *)
{
    std::string path = kyru_path("/sim/wlan");
    // Whatever an earlier run left under this name is removed, so that the FIFO starts without its
    // contents or its mode.
    unlink(path.c_str());
    if (mkfifo(path.c_str(), 0622) != 0 && errno != EEXIST) {
        kyru_syslog(LOG_ERR, "wlan: cannot make %s: %m", path.c_str());
        return nullptr;
    }
    KyruFd fd(open(path.c_str(), O_RDWR | O_CLOEXEC)); // read-write: no end of file between writers
    if (!fd.ok())
        return nullptr;
    std::string pending;
    char buf[256];
    for (;;) {
        ssize_t n = kyru_read_retry(fd.fd, buf, sizeof buf);
        if (n <= 0)
            return nullptr;
        pending.append(buf, size_t(n));
        size_t eol;
        // A read may bring several commands or only part of one. Complete lines are taken off the
        // front and the rest waits in pending: "state 3\nsta" runs "state 3" and keeps "sta".
        while ((eol = pending.find('\n')) != std::string::npos) {
            std::string line = pending.substr(0, eol);
            pending.erase(0, eol + 1);
            // Empty lines and those of 200 characters or more are dropped unlogged.
            if (!line.empty() && line.size() < 200)
                runCommand(line.data());
        }
        // Keeps a writer that sends no newline from growing the buffer without end. What follows
        // on that line is then read as the start of a new one.
        if (pending.size() > 4096)
            pending.clear();
    }
}

} // namespace

extern "C" {

int wlanAPI_init(const char *client)
{
    std::lock_guard<std::mutex> g(wlan.lock);
    // A null name is stored as an empty one; a longer name is cut to 31 characters.
    snprintf(wlan.client, sizeof wlan.client, "%s", client ? client : "");
    logCall("init %s", wlan.client);
    return 0;
}

// Replaces the whole set of callbacks; a null set is refused and the earlier one stays. The event
// thread fetches the set anew for each command, so subscribing works before or after it starts.
int wlanAPI_SubscribeEvents(const WlanEventCallbacks *cb, int flags)
{
    if (!cb)
        return -1;
    std::lock_guard<std::mutex> g(wlan.lock);
    wlan.callbacks = *cb;
    wlan.subscribed = true;
    logCall("subscribe %d", flags);
    return 0;
}

int wlanAPI_StartEventThread(void)
{
    {
        std::lock_guard<std::mutex> g(wlan.lock);
        if (wlan.threadStarted)
            return 0;
        // Tested and set under one hold of the lock, so that two callers at once cannot both
        // create a thread and compete for the same FIFO.
        wlan.threadStarted = true;
    }
    pthread_t thread;
    if (pthread_create(&thread, nullptr, eventThread, nullptr) != 0)
        return -1;
    // Nothing joins the thread, so it is detached to free its resources when it ends.
    pthread_detach(thread);
    logCall("event thread");
    return 0;
}

int wlanAPI_set_syslog_level(int level, int driverLevel)
{
    logCall("syslog level %d %d", level, driverLevel);
    return 0;
}

int wlanAPI_set_regulatory_domain(int high, int low)
{
    logCall("regulatory domain %d %d", high, low);
    return 0;
}

int wlanAPI_global_wlan_disable(int disable)
{
    logCall("global disable %d", disable);
    return 0;
}

int wlanAPI_update_profile(int index, const void *profile, int length)
{
    // Only the index and size are logged; the contents of the profile are not looked at. A null
    // profile is logged as 0 bytes and refused.
    logCall("update profile %d (%d bytes)", index, profile ? length : 0);
    return profile ? 0 : -1;
}

int wlanAPI_get_wlan_statistics(void *statistics, int length)
{
    if (!statistics || length <= 0 || callFails("statistics")) {
        logCall("statistics failed");
        return -1;
    }
    uint8_t record[WLAN_STATISTICS_BYTES] = {};
    kyru_standin_read_blob(wlan_files::kDevice, "statistics", record, sizeof record);
    // The caller's buffer is cleared to its full length and then given no more than one record: a
    // longer buffer ends in zeros, a shorter one receives just the start of the record.
    memset(statistics, 0, size_t(length));
    memcpy(statistics, record, std::min(sizeof record, size_t(length)));
    return 0;
}

int wlanAPI_get_tx_power(int *power)
{
    if (!power || callFails("txpower")) {
        logCall("tx power failed");
        return -1;
    }
    *power = kTxPower;
    logCall("tx power %d", *power);
    return 0;
}

int wlanAPI_get_version(uint8_t driver[4], uint8_t firmware[4])
{
    if (!driver || !firmware || callFails("version")) {
        logCall("version failed");
        return -1;
    }
    simulatedVersion(driver, firmware);
    logCall("version %u.%u.%u.%u %u.%u.%u.%u", driver[0], driver[1], driver[2], driver[3], firmware[0], firmware[1],
            firmware[2], firmware[3]);
    return 0;
}

// Starting and stopping are only logged. They change no state, so entries can be read without a
// start.
int wlanAPI_SS_Start(void)
{
    if (callFails("sitesurvey")) {
        logCall("site survey start failed");
        return -1;
    }
    logCall("site survey start");
    return 0;
}

int wlanAPI_SS_Stop(void)
{
    logCall("site survey stop");
    return 0;
}

int wlanAPI_SS_GetSSID(char *ssid, int size)
{
    if (!ssid || size <= 0)
        return -1;
    std::string text = wlan_files::firstLine("survey-ssid", kDefaultSsid);
    // The name is cut to WLAN_SSID_BYTES - 1 characters before it is fitted to the caller's size.
    kyru_field_get(ssid, size_t(size), text.c_str(), std::min(text.size(), size_t(WLAN_SSID_BYTES - 1)));
    return 0;
}

int wlanAPI_SS_BeginUpdate(void)
{
    // Fetched before the lock is taken: currentSurvey locks the same mutex, which is not
    // recursive, and may read files.
    std::vector<std::vector<uint8_t>> entries = currentSurvey();
    std::lock_guard<std::mutex> g(wlan.lock);
    wlan.surveySnapshot = entries;
    wlan.surveyUpdating = true;
    return 0;
}

int wlanAPI_SS_EndUpdate(void)
{
    std::lock_guard<std::mutex> g(wlan.lock);
    // The snapshot is kept but no longer consulted; the next begin overwrites it.
    wlan.surveyUpdating = false;
    return 0;
}

// Copies the entry at an index, counted from 0, and returns -1 past the last one, which tells a
// caller walking up from 0 where to stop. Between begin and end a snapshot with entries keeps
// indexes steady; outside an update each call reads the survey afresh, so the same index may give
// another entry.
int wlanAPI_SS_GetBSSID(int index, void *entry, int length)
{
    if (!entry || length <= 0 || index < 0)
        return -1;
    std::vector<std::vector<uint8_t>> entries;
    {
        std::lock_guard<std::mutex> g(wlan.lock);
        if (wlan.surveyUpdating)
            entries = wlan.surveySnapshot;
    }
    if (entries.empty())
        entries = currentSurvey(); // read outside an update: what the survey holds now
    if (size_t(index) >= entries.size())
        return -1;
    // As with the statistics, a long buffer is padded with zeros and a short one gets the
    // beginning of the entry.
    memset(entry, 0, size_t(length));
    memcpy(entry, entries[size_t(index)].data(), std::min(entries[size_t(index)].size(), size_t(length)));
    return 0;
}

int wlanAPI_get_macAddr(uint8_t mac[6])
{
    if (!mac || callFails("macaddr")) {
        logCall("mac address failed");
        return -1;
    }
    if (!simulatedMac(mac))
        memcpy(mac, kDefaultMac, sizeof kDefaultMac);
    logCall("mac address %02X%02X%02X%02X%02X%02X", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    return 0;
}

int wlanAPI_update_call_status_callActive(int active)
{
    // Logged before the failure check, so the log shows the call even when it is made to fail. The
    // next three functions do the same.
    logCall("call active %d", active);
    return callFails("callactive") ? -1 : 0;
}

int wlanAPI_update_call_status_vad(int vad)
{
    logCall("vad %d", vad);
    return callFails("vad") ? -1 : 0;
}

int wlanAPI_set_user_interface(int active)
{
    logCall("user interface %d", active);
    return callFails("userinterface") ? -1 : 0;
}

int wlanAPI_make_wlan_active_nsec(long seconds, long nanoseconds)
{
    // The nanoseconds are padded to nine digits so that the text reads as a decimal fraction: 5 s
    // and 1500 ns give 5.000001500.
    logCall("active until %ld.%09ld", seconds, nanoseconds);
    return callFails("active") ? -1 : 0;
}

int wlanAPI_add_rx_classifier(uint32_t localAddress, uint32_t serverAddress, int localPort, int serverPort,
                              int protocol, int priority, int id)
{
    // The id leads the text although it is the last parameter. Addresses are printed as plain
    // numbers in hex, with no change of byte order.
    return classifierCall("add rx classifier %d: local 0x%x:%d server 0x%x:%d protocol %d priority %d", id,
                          localAddress, localPort, serverAddress, serverPort, protocol, priority);
}

int wlanAPI_add_tx_classifier(uint32_t serverAddress, int serverPort, int priority, int id)
{
    return classifierCall("add tx classifier %d: server 0x%x:%d priority %d", id, serverAddress, serverPort,
                          priority);
}

int wlanAPI_remove_rx_classifier(int id) { return classifierCall("remove rx classifier %d", id); }

int wlanAPI_remove_tx_classifier(int id) { return classifierCall("remove tx classifier %d", id); }

} // extern "C"

// Builds one record at the offsets of the WLAN_SS constants. The vector starts zeroed, so bytes
// not set below, such as the power table after the first eleven channels, read as 0.
std::vector<uint8_t> wlan_standin_make_survey_entry(const uint8_t bssid[6], int channel, int rssi, int cu,
                                                    const char *name)
{
    std::vector<uint8_t> e(WLAN_SS_ENTRY_BYTES, 0);
    uint8_t *p = e.data();
    kyru_put_u32(p + WLAN_SS_FLAGS, WLAN_SS_FLAG_POWER_CONSTRAINT | WLAN_SS_FLAG_CELL_POWER_LIMIT);
    memcpy(p + WLAN_SS_BSSID, bssid, 6);
    kyru_put_u16(p + WLAN_SS_BEACON_INTERVAL, kBeaconInterval);
    kyru_put_u16(p + WLAN_SS_BASIC_RATES, kBasicRates);
    kyru_put_u16(p + WLAN_SS_OPTIONAL_RATES, kOptionalRates);
    p[WLAN_SS_CHANNEL] = uint8_t(channel);
    p[WLAN_SS_DTIM_PERIOD] = kDtimPeriod;
    // Exactly three bytes, two letters and a blank; no terminator is stored.
    memcpy(p + WLAN_SS_COUNTRY, "US ", 3);
    for (int i = 0; i < kPoweredChannels; i++)
        p[WLAN_SS_POWER_TABLE + i] = kChannelPower;
    p[WLAN_SS_POWER_CONSTRAINT] = kPowerConstraint;
    p[WLAN_SS_CELL_POWER_LIMIT] = kCellPowerLimit;
    p[WLAN_SS_CHANNEL_UTILISATION] = uint8_t(cu);
    kyru_put_u16(p + WLAN_SS_STATION_COUNT, kStationCount);
    kyru_put_u16(p + WLAN_SS_ADMISSION_CAPACITY, kAdmissionCapacity);
    p[WLAN_SS_WMM] = 1;
    p[WLAN_SS_UAPSD] = 1;
    for (int i = 0; i < 4; i++) {
        const AccessCategory &c = kCategories[i];
        uint8_t *ac = p + WLAN_SS_AC_RECORDS + i * WLAN_SS_AC_BYTES;
        // AIFSN takes the low four bits, admission bit 4 and the category the bits from 5 up. For
        // voice that is 2 | 1 << 4 | 3 << 5 = 0x72, and the window byte after it is 2 | 3 << 4 =
        // 0x32.
        ac[0] = uint8_t((c.aifsn & 0x0F) | (c.admission << 4) | (c.category << 5));
        ac[1] = uint8_t((c.ecwMin & 0x0F) | (c.ecwMax << 4));
        kyru_put_u16(ac + 2, c.txop);
    }
    kyru_field_put(p + WLAN_SS_AP_NAME, WLAN_SS_AP_NAME_BYTES, name ? name : "", false);
    kyru_put_u32(p + WLAN_SS_CIPHERS, kCipherTkipMulticast | kUnicastCcmp | kUnicastWpa2Ccmp | kAkmWpa2Psk);
    // Signal strengths are stored as signed bytes in two's complement. An rssi of -55 gives 0xC9,
    // and the two neighbours, slightly apart from it, -57 (0xC7) and -54 (0xCA).
    p[WLAN_SS_RSSI] = uint8_t(int8_t(rssi));
    p[WLAN_SS_RSSI + 1] = uint8_t(int8_t(rssi - 2));
    p[WLAN_SS_RSSI + 2] = uint8_t(int8_t(rssi + 1));
    return e;
}

// Copies the entries, so the caller may discard its own afterwards. A pointer to an empty list
// means a survey without entries, which differs from null. A snapshot already taken is not
// changed.
void wlan_standin_set_survey(const std::vector<std::vector<uint8_t>> *entries)
{
    std::lock_guard<std::mutex> g(wlan.lock);
    wlan.surveyOverride = entries != nullptr;
    wlan.surveyEntries = entries ? *entries : std::vector<std::vector<uint8_t>>();
}

void wlan_standin_set_classifier_result(int result)
{
    std::lock_guard<std::mutex> g(wlan.lock);
    wlan.classifierResult = result;
}

std::vector<std::string> wlan_standin_classifier_calls()
{
    std::lock_guard<std::mutex> g(wlan.lock);
    return wlan.classifierCalls;
}

void wlan_standin_clear_classifier_calls()
{
    std::lock_guard<std::mutex> g(wlan.lock);
    wlan.classifierCalls.clear();
}
