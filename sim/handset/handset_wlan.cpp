// `handset event` for what the status pages read: the WLAN statistics, the adapter's connection
// and neighbours, the site survey and the audio server's stream statistics. Each command changes
// the stand-ins' files under the sandbox root (platform/wlan/wlan_api.h, wlan_adapter.h and
// sim/audiosrv/audiosrv_sim.h say what they hold); the handset shows the change at its next refresh.
#include "sim/handset/handset_tool.h"

#include "platform/device.h"
#include "platform/io.h"
#include "platform/path.h"
#include "platform/wlan/wlan_api.h"
#include "sim/audiosrv/audiosrv_sim.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char *kWlan = "wlan";
// The largest signed 32-bit value. It bounds a statistics word from above and a stream number on
// both sides.
constexpr long kMaxWord = 0x7FFFFFFF;
constexpr size_t kMaxName = 32;
// Checked before a line is added: with 15 lines one more fits, with 16 the add is refused.
constexpr size_t kMaxLines = 16;

// Returns false only if the file can't be opened, and then leaves *text as it was. Callers here
// pass an empty string and ignore the result, so a missing file counts as an empty one.
bool readText(const std::string &path, std::string *text)
{
    KyruFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.ok())
        return false;
    char buf[4096];
    ssize_t n;
    text->clear();
    while ((n = kyru_read_retry(fd.fd, buf, sizeof buf)) > 0)
        text->append(buf, size_t(n));
    return true;
}

// Replaces the whole content. The length is passed explicitly, so an empty text is valid and
// leaves an empty file, which is what `clear` needs.
bool writeText(const std::string &path, const std::string &text)
{
    return kyru_write_file_replace(path.c_str(), text.data(), text.size(), 0644) == 0;
}

// Turns the result of a write into the command's exit status, 0 or 1, and names the target on
// stderr if it failed.
int written(bool ok, const std::string &what)
{
    if (ok)
        return 0;
    fprintf(stderr, "handset: cannot write %s\n", what.c_str());
    return 1;
}

/* A name as the records hold it: 1-32 characters, no blank (a line holds it last). */
bool goodName(const char *text)
{
    // The null and empty tests must come first, as strlen and strpbrk need a string. strlen counts
    // bytes, so a UTF-8 letter of two bytes uses up two of the 32.
    return text && *text && strlen(text) <= kMaxName && !strpbrk(text, " \t\r\n");
}

bool goodMac(const char *text)
{
    unsigned b[6];
    char end;
    // The closing %c is there to catch surplus text: "aa:bb:cc:dd:ee:ff" converts six items and
    // passes, "aa:bb:cc:dd:ee:ff0" converts seven and "aa:bb" two, and both are refused.
    return text && sscanf(text, "%2x:%2x:%2x:%2x:%2x:%2x%c", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5], &end) == 6;
}

// `used` counts the argv entries the command consumes, the program's name included. With used 5,
// argv[5] is the first surplus one and is the one reported; 0 means there is none.
int noMore(const std::string &command, int argc, char **argv, int used)
{
    return argc > used ? handset_badArgument(command, "argument", argv[used], "nothing more") : 0;
}

int wlanStatistic(const std::string &command, int argc, char **argv)
{
    long word = 0, value = 0;
    if (!handset_number(argc > 3 ? argv[3] : nullptr, 0, WLAN_STATISTICS_WORDS - 1, &word))
        return handset_badArgument(command, "WORD", argc > 3 ? argv[3] : nullptr,
                                   "a number 0-" + std::to_string(WLAN_STATISTICS_WORDS - 1));
    if (!handset_number(argc > 4 ? argv[4] : nullptr, 0, kMaxWord, &value))
        return handset_badArgument(command, "VALUE", argc > 4 ? argv[4] : nullptr,
                                   "a number 0-" + std::to_string(kMaxWord));
    if (int rc = noMore(command, argc, argv, 5))
        return rc;
    uint8_t record[WLAN_STATISTICS_BYTES] = {};
    // Reads the stored record first so that the other words keep their values; bytes the read
    // doesn't fill stay zero.
    kyru_standin_read_blob(kWlan, "statistics", record, sizeof record);
    // Stores the word with its lowest byte first. WORD 3 with VALUE 258 (0x102) puts 02 01 00 00
    // into bytes 12 to 15. The range check on WORD above is what bounds this index.
    for (int i = 0; i < 4; i++)
        record[4 * word + i] = uint8_t(uint32_t(value) >> (8 * i));
    kyru_standin_write_blob(kWlan, "statistics", record, sizeof record);
    return 0;
}

/* `adapter state N | ssid NAME | bssid MAC | channel N | rssi N | ap NAME CU` */
int adapterEvent(const std::string &command, int argc, char **argv)
{
    const char *what = argc > 3 ? argv[3] : nullptr, *arg = argc > 4 ? argv[4] : nullptr;
    const char *whats = "state, ssid, bssid, channel, rssi, ap";
    std::string sub = command + " " + (what ? what : "");
    long v = 0;
    if (!what)
        return handset_badArgument(command, "WHAT", nullptr, whats);
    struct Number {
        const char *name, *file;
        long low, high;
    } numbers[] = {{"state", "adapter-state", 0, 15}, {"channel", "channel", 1, 196}, {"rssi", "rssi", -128, 0}};
    for (const Number &n : numbers) {
        if (strcmp(what, n.name) != 0)
            continue;
        if (!handset_number(arg, n.low, n.high, &v))
            return handset_badArgument(sub, "N", arg, "a number " + std::to_string(n.low) + "-" + std::to_string(n.high));
        if (int rc = noMore(sub, argc, argv, 5))
            return rc;
        kyru_standin_set(kWlan, n.file, v);
        return 0;
    }
    // Both take a name checked in the same way, but `ap` has CU after it, so its command fills six
    // argv entries and `ssid` five.
    if (strcmp(what, "ssid") == 0 || strcmp(what, "ap") == 0) {
        if (!goodName(arg))
            return handset_badArgument(sub, "NAME", arg, "a name of 1-32 characters without blanks");
        bool ap = strcmp(what, "ap") == 0;
        if (ap) {
            const char *cu = argc > 5 ? argv[5] : nullptr;
            if (!handset_number(cu, 0, 255, &v))
                return handset_badArgument(sub, "CU", cu, "a number 0-255");
        }
        if (int rc = noMore(sub, argc, argv, ap ? 6 : 5))
            return rc;
        if (ap)
            kyru_standin_set(kWlan, "ap-cu", v);
        return written(writeText(kyru_standin_file(kWlan, ap ? "ap-name" : "ssid"), std::string(arg) + "\n"), what);
    }
    if (strcmp(what, "bssid") == 0) {
        if (!goodMac(arg))
            return handset_badArgument(sub, "MAC", arg, "six hex bytes as aa:bb:cc:dd:ee:ff");
        if (int rc = noMore(sub, argc, argv, 5))
            return rc;
        // The address is stored as the text typed, not as the bytes goodMac converted.
        return written(writeText(kyru_standin_file(kWlan, "bssid"), std::string(arg) + "\n"), what);
    }
    // Reached only if WHAT matched none of the settings, so the word itself is reported, under the
    // command without it.
    return handset_badArgument(command, "WHAT", what, whats);
}

/* `survey|neighbour add BSSID CHANNEL RSSI CU NAME | clear | default`: one line more, none, or
 * the stand-in's own list. */
int listEvent(const std::string &command, const char *file, int argc, char **argv, bool survey)
{
    const char *what = argc > 3 ? argv[3] : nullptr;
    std::string sub = command + " " + (what ? what : "");
    std::string path = kyru_standin_file(kWlan, file);
    // `survey` adds the two subcommands that only the site survey has; for neighbours, `ssid` and
    // `fail` fall through to the error at the end.
    std::string whats = survey ? "add, clear, default, ssid, fail" : "add, clear, default";
    // Clearing leaves an empty file, a list with no entries. That is not the same as `default`,
    // which removes the file.
    if (what && strcmp(what, "clear") == 0)
        return noMore(sub, argc, argv, 4) ? HANDSET_BAD_ARGUMENT : written(writeText(path, ""), file);
    if (what && strcmp(what, "default") == 0) {
        if (int rc = noMore(sub, argc, argv, 4))
            return rc;
        // The result isn't checked, so asking for the default twice succeeds both times.
        unlink(path.c_str());
        return 0;
    }
    if (what && strcmp(what, "add") == 0) {
        // The five values are argv[4] to argv[8], so the complete command uses nine entries.
        const char *bssid = argc > 4 ? argv[4] : nullptr, *name = argc > 8 ? argv[8] : nullptr;
        long channel, rssi, cu;
        if (!goodMac(bssid))
            return handset_badArgument(sub, "BSSID", bssid, "six hex bytes as aa:bb:cc:dd:ee:ff");
        if (!handset_number(argc > 5 ? argv[5] : nullptr, 1, 196, &channel))
            return handset_badArgument(sub, "CHANNEL", argc > 5 ? argv[5] : nullptr, "a number 1-196");
        if (!handset_number(argc > 6 ? argv[6] : nullptr, -128, 0, &rssi))
            return handset_badArgument(sub, "RSSI", argc > 6 ? argv[6] : nullptr, "a number -128-0");
        if (!handset_number(argc > 7 ? argv[7] : nullptr, 0, 255, &cu))
            return handset_badArgument(sub, "CU", argc > 7 ? argv[7] : nullptr, "a number 0-255");
        if (!goodName(name))
            return handset_badArgument(sub, "NAME", name, "a name of 1-32 characters without blanks");
        if (int rc = noMore(sub, argc, argv, 9))
            return rc;
        std::string text;
        // After `default` there is no file and text stays empty, so the first add starts a list
        // holding just the new line.
        readText(path, &text);
        // Each line written here ends in a newline, so counting newlines counts entries.
        size_t lines = 0;
        for (char c : text)
            lines += c == '\n';
        if (lines >= kMaxLines) {
            fprintf(stderr, "handset: %s holds %zu lines already\n", sub.c_str(), kMaxLines);
            return 1;
        }
        // One entry is a line such as "aa:bb:cc:dd:ee:ff 6 -60 40 office". Blanks separate the
        // fields, which is why goodName refuses them inside a name.
        text += std::string(bssid) + " " + std::to_string(channel) + " " + std::to_string(rssi) + " " +
                std::to_string(cu) + " " + name + "\n";
        return written(writeText(path, text), file);
    }
    if (survey && what && strcmp(what, "ssid") == 0) {
        const char *name = argc > 4 ? argv[4] : nullptr;
        if (!goodName(name))
            return handset_badArgument(sub, "NAME", name, "a name of 1-32 characters without blanks");
        if (int rc = noMore(sub, argc, argv, 5))
            return rc;
        // Goes to a file of its own; the list of entries isn't touched.
        return written(writeText(kyru_standin_file(kWlan, "survey-ssid"), std::string(name) + "\n"), "survey-ssid");
    }
    if (survey && what && strcmp(what, "fail") == 0) {
        const char *state = argc > 4 ? argv[4] : nullptr;
        bool on = state && strcmp(state, "on") == 0;
        // A missing state is refused like a wrong one, so past this check `on` being false means
        // "off" was given.
        if (!on && !(state && strcmp(state, "off") == 0))
            return handset_badArgument(sub, "state", state, "on, off");
        if (int rc = noMore(sub, argc, argv, 5))
            return rc;
        // The failure list of the WLAN stand-in keeps its other lines.
        std::string dir = kyru_path("/sim/fail");
        // Fails whenever the folder exists already, which is normal here, so the result is
        // ignored.
        mkdir(dir.c_str(), 0755);
        std::string failPath = dir + "/wlan", text, kept;
        readText(failPath, &text);
        size_t at = 0;
        // Copies each line except empty ones and "sitesurvey": "a\nsitesurvey\nb" gives "a\nb\n".
        // Dropping the old entry first means that `on` given twice still leaves one line, and
        // `off` leaves none.
        while (at < text.size()) {
            size_t end = text.find('\n', at);
            std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
            if (!line.empty() && line != "sitesurvey")
                kept += line + "\n";
            // A last line without a newline ends the loop; otherwise the search goes on behind the
            // newline.
            at = end == std::string::npos ? text.size() : end + 1;
        }
        if (on)
            kept += "sitesurvey\n";
        return written(writeText(failPath, kept), "sim/fail/wlan");
    }
    return handset_badArgument(command, "WHAT", what, whats);
}

int streamStatistic(const std::string &command, int argc, char **argv)
{
    const char *field = argc > 3 ? argv[3] : nullptr, *value = argc > 4 ? argv[4] : nullptr;
    bool text = false;
    // Must come first: it settles whether VALUE is a text or a number, and the field becomes part
    // of a file name below.
    if (!audiosrv_sim_stream_stat_field(field, &text))
        return handset_badArgument(command, "FIELD", field, audiosrv_sim_stream_stat_names());
    long number;
    // True means the value is refused. A text may hold blanks but no line break, since it is
    // stored as one line.
    if (text ? !value || !*value || strlen(value) > 15 || strpbrk(value, "\r\n")
             : !handset_number(value, -kMaxWord, kMaxWord, &number))
        return handset_badArgument(command, "VALUE", value, text ? "a text of 1-15 characters" : "a number");
    if (int rc = noMore(command, argc, argv, 5))
        return rc;
    std::string path = kyru_standin_file("audiosrv", (std::string("stat-") + field).c_str());
    // Writes VALUE as typed; the parsed number served only for the check.
    return written(writeText(path, std::string(value) + "\n"), path);
}

} // namespace

// Returns the handler's exit status, or -1 if the event is none of these, which lets the caller
// tell an unknown event from a failed one.
int handset_wlanEvent(const std::string &what, int argc, char **argv)
{
    std::string command = "event " + what;
    if (what == "wlan-stat")
        return wlanStatistic(command, argc, argv);
    if (what == "adapter")
        return adapterEvent(command, argc, argv);
    if (what == "neighbour")
        return listEvent(command, "neighbours", argc, argv, false);
    if (what == "survey")
        return listEvent(command, "survey", argc, argv, true);
    if (what == "stream-stat")
        return streamStatistic(command, argc, argv);
    return -1;
}

const char *handset_wlanEventUsage()
{
    // A string literal, so the caller must not free it. The word range and the subcommands are
    // spelled out by hand and have to follow the checks above.
    return "       handset event wlan-stat WORD VALUE    a word of the WLAN statistics (WORD 0-89)\n"
           "       handset event adapter state N|ssid NAME|bssid MAC|channel N|rssi N|ap NAME CU\n"
           "                                             the WLAN adapter's connection (state 4 associated)\n"
           "       handset event neighbour add BSSID CHANNEL RSSI CU NAME | clear | default\n"
           "       handset event survey add BSSID CHANNEL RSSI CU NAME | clear | default | ssid NAME | fail on|off\n"
           "                                             the adapter's neighbours and the site survey's entries\n"
           "                                             (the stand-in's own two until the first add or clear)\n"
           "       handset event stream-stat FIELD VALUE the audio server's stream statistics (FIELD: handset\n"
           "                                             event stream-stat lists them)\n";
}
