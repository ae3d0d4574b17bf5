// The status branch of the settings application: the status menu, the network and call statistics
// (paged, refreshed by their card's one-second timer), the roaming statistics, the trace settings,
// the model information, and the WLAN site survey and neighbour list with their detail pages.
// Values come from the WLAN library, the WLAN adapter of "tiwlan0", the audio server's stream
// statistics and the configuration. A screen re-posted by its card's timer (`rep` or `repeat` set)
// does no menu-position tracking, so the refresh never grows the position stack.
//
// Names, SSIDs and country texts come from beacons anyone can send: they are copied bounded out
// of the library's records (their fields need not be terminated) and go into requests only as
// escaped values, so an access point's name cannot add a parameter to a request.
#include "gui/apps/settings/settings.h"

#include "gui/apps/apps_seam.h"
#include "gui/apps/config_cache.h"
#include "gui/apps/media.h"
#include "gui/device/platform_state.h"
#include "gui/engine/prompt_stack.h"
#include "gui/render/layers.h"
#include "kyru/audio.h"
#include "kyru/callctl.h"
#include "kyru/settings.h"
#include "kyru/stream_stats.h"
#include "platform/field.h"
#include "platform/log.h"
#include "platform/wlan/wlan_adapter.h"
#include "platform/wlan/wlan_api.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <initializer_list>
#include <cstring>
#include <string>
#include <vector>

namespace {

// These numbers index the phrase dictionary. The not-active and end-call phrases go to
// GUI_putPhrasePrompt, the others to SET_phrase.
constexpr int kPhraseNotActive = 350;
constexpr int kPhrasePleaseEndCall = 13;
constexpr int kPhraseUpTime = 447;
constexpr int kPhraseExit = 608;
constexpr int kPhraseBack = 493;
constexpr int kPhraseYes = 602;
constexpr int kPhraseNo = 603;
constexpr int kPhraseUnknown = 5869;
constexpr int kPhraseNone = 5870;
constexpr int kPhraseDisabled = 5897;
constexpr int kPhraseEnabled = 5898;

// Tags that SET_deviceInfoByTag takes. The uptime tag feeds row 0 of the network statistics, the
// other four the model information.
constexpr int kTagMac = 1, kTagSerial = 1039, kTagProductId = 1040, kTagAppLoad = 1095, kTagUptime = 1079;

// SET_app.page counts pages of this size from 0. The 31 network rows fill pages 0 to 3 and leave
// three rows for page 4; the 21 call rows fill exactly three pages.
constexpr int kRowsPerPage = 7;
constexpr int kNetstatRows = 31;  /* the uptime and 30 counter rows */
// Twenty rows named by kCallstatPhrases, and a last DSCP row that has no phrase.
constexpr int kCallstatRows = 21;
constexpr int kRoamingLines = 15;
// Index into the statistics record: the 15 roaming lines show words 75 to 89 in the order of
// kRoamingNames.
constexpr int kRoamingFirstWord = 75;

/* The survey list's columns: the display's tab escape moves the pen to a column. */
constexpr int kColumnName = 30, kColumnRssi = 110, kColumnCu = 150;
// 110 - 30 - 6 = 74 pixels, so a long name ends 6 pixels short of the RSSI column. Moving either
// column moves the cut with it.
constexpr int kNameCutPixels = kColumnRssi - kColumnName - 6;
constexpr int kMaxNeighbours = 14;

enum SurveyMode { SURVEY_NEIGHBOURS = 0, SURVEY_SITE = 1 };
// Arrays sized by either constant are passed to the same routines, so the build must stop if the
// two ever differ.
static_assert(int(SET_WLAN_STATISTICS_WORDS) == int(WLAN_STATISTICS_WORDS), "the statistics record's words");

// What the screens keep between two requests. Each refresh is a new request that draws from here,
// so after a failed read the last good values are still shown.
struct StatusScreens {
    uint32_t statistics[WLAN_STATISTICS_WORDS]; /* the last record the library gave */
    // The same figures as `statistics`, reordered for display by SET_countersFromStatistics.
    // Counter number c, counted from 1, is at index c - 1.
    uint32_t counters[SET_NETSTAT_COUNTERS];
    // The counters as they stood at the last clear. They are subtracted on display, and the
    // library's own counts are left alone.
    uint32_t baseline[SET_NETSTAT_COUNTERS];
    StreamStats stream;                         /* the last statistics the audio server gave */
    std::atomic<int> roamingShown;              /* toggled on the keypad thread */
    // Chosen when the survey screen is opened with repeat=0. Timer refreshes and the detail page
    // rely on it to know which list is on display.
    int surveyMode;
    // The last line that passed checkedSelection; it stands in when a detail request carries no
    // `sel`.
    int selected;
    // How many leading slots of `survey` hold a record. A site selection must be below this before
    // it may index the array.
    int surveyEntries;
    // Raw library records, decoded by offset when drawn, so the detail page still has an entry
    // after the library has dropped or moved it.
    uint8_t survey[WLAN_SS_MAX_ENTRIES][WLAN_SS_ENTRY_BYTES];
};
StatusScreens status;

// Null equals nothing, not even another null, so the result of SET_param can be passed in
// unchecked.
bool is(const char *a, const char *b) { return a && b && strcmp(a, b) == 0; }

/* Re-posted by the card's timer: `rep`/`repeat` present and not "0". */
bool isRefresh(RequestList *params, const char *name)
{
    // Null when the parameter is absent, which counts as a visit by the user, as does the value
    // "0".
    const char *value = SET_param(params, name);
    return value && !is(value, "0");
}

/* A refresh the card's timer queued before the user left its screen comes too late: the screen
 * left stays left. */
bool staleRefresh(SettingsState *state, bool refresh, int screen) { return refresh && state->screen != screen; }

void trackUnlessRefresh(SettingsState *state, bool refresh)
{
    if (!refresh)
        SET_trackMenuPos(state);
}

std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char *fmt, ...)
{
    char text[256];
    va_list ap;
    va_start(ap, fmt);
    // Cuts the text at 255 characters and still terminates it, so long output is shortened and
    // never overruns the buffer.
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    return text;
}

std::string yesNo(bool yes) { return SET_phrase(yes ? kPhraseYes : kPhraseNo); }

/* A text field of a library record: at most `width` bytes, terminated or not. */
std::string fieldText(const uint8_t *field, size_t width)
{
    char text[128];
    kyru_field_get(text, sizeof text, field, width);
    return text;
}

/* "name: value" line number n, the form of the roaming and detail pages. */
void addLine(SettingsRequest *r, int *n, const std::string &name, const std::string &value)
{
    char entity[16];
    // The counter belongs to the caller and moves on with each line, so a line that is left out
    // leaves no gap in the numbering.
    snprintf(entity, sizeof entity, "line%d", (*n)++);
    SET_addValue(r, entity, name + ": " + value);
}

/* One row of a paged list: "name%d" with the name and ": ", "val%d" with the value. */
void addRow(SettingsRequest *r, int n, const std::string &name, const std::string &value)
{
    char entity[16];
    snprintf(entity, sizeof entity, "name%d", n);
    SET_addValue(r, entity, name + ": ");
    snprintf(entity, sizeof entity, "val%d", n);
    SET_addValue(r, entity, value);
}

/* The rows of the page on display. */
void addPage(SettingsRequest *r, int rows, std::string (*rowName)(int), std::string (*rowValue)(int))
{
    // Example: page 4 of the network statistics starts at row 28 and stops at row 30, the last of
    // 31. A page past the end adds no rows.
    int first = SET_app.page * kRowsPerPage;
    // Rows are numbered from 0 within the page, because the card has the same name and value
    // fields for each page: row 28 on page 4 becomes name0 and val0.
    for (int row = first; row < first + kRowsPerPage && row < rows; row++)
        addRow(r, row - first, rowName(row), rowValue(row));
}

/* ---- the WLAN statistics ---- */

/* The record into the module's copy; on failure the copy stays as it was. */
bool readWlanStatistics()
{
    // The library writes into a local buffer, so a failed call cannot spoil the values kept for
    // display. The screens ignore the result and draw what is there.
    uint8_t record[WLAN_STATISTICS_BYTES] = {};
    if (wlanAPI_get_wlan_statistics(record, sizeof record) != 0) {
        kyru_syslog(LOG_ERR, "Error WLAN_GetStats()\n");
        return false;
    }
    // Word w starts at byte 4 * w, so roaming word 75 is read from byte 300.
    for (int w = 0; w < WLAN_STATISTICS_WORDS; w++)
        status.statistics[w] = kyru_get_u32(record + 4 * w);
    // Derived at once, so that counters and statistics always come from the same record. The
    // baseline is not touched, and a clear therefore holds across refreshes.
    SET_countersFromStatistics(status.statistics, status.counters);
    return true;
}

/* ---- network statistics ---- */

/* The phrases of counter rows 1-30. */
const int kNetstatPhrases[kNetstatRows - 1] = {
    5810, 5809, 5808, 5807, 5806, 5805, 5804, 5803, 5802, 5801, 5800, // RxPkts ... AuthTmOut
    5799, 5798, 5797, 5796, 5795, 5793, 5792, 4937, 5791, 5790,       // TxPkts ... RetryFail
    5789, 5788, 699,  5787, 5695, 5694, 5693, 5692, 5691,             // AgedPkts ... DataRcvVO
};
// Rows 1-11 show one counter each, rows 12-25 a pair and rows 26-30 one again. These bounds must
// agree with the order SET_countersFromStatistics writes.
constexpr int kSingleRowsEnd = 11, kPairRowsEnd = 25;
constexpr int kFirstPairCounter = 12, kFirstTailCounter = 40;

// Takes a counter number from 1. The subtraction is unsigned and so survives a wrap: a baseline of
// 0xFFFFFFFE and a count of 5 give 7. A count that restarted below its baseline shows as negative:
// 3 against 10 gives -7.
long shown(int counter) { return int32_t(status.counters[counter - 1] - status.baseline[counter - 1]); }

// Row 0 has its own phrase, so the table begins with row 1 and is indexed one lower.
std::string netstatName(int row) { return SET_phrase(row == 0 ? kPhraseUpTime : kNetstatPhrases[row - 1]); }

std::string netstatValue(int row)
{
    // The uptime comes from the device information and not from the WLAN record, so clearing the
    // counters does not restart it.
    if (row == 0) {
        char uptime[SET_DEVICE_INFO_MIN] = "";
        SET_deviceInfoByTag(kTagUptime, uptime);
        return uptime;
    }
    if (row <= kSingleRowsEnd)
        return std::to_string(shown(row));
    if (row <= kPairRowsEnd) {
        // Row 12 gives 12 + 2 * 0 = 12 and shows counters 12/13; row 25 gives 12 + 2 * 13 = 38 and
        // shows 38/39, the last pair.
        int first = kFirstPairCounter + 2 * (row - kSingleRowsEnd - 1);
        return format("%ld/%ld", shown(first), shown(first + 1));
    }
    // Row 26 gives 40 + 26 - 25 - 1 = counter 40, and row 30 gives counter 44, the last one.
    return std::to_string(shown(kFirstTailCounter + row - kPairRowsEnd - 1));
}

/* ---- call statistics ---- */

const int kCallstatPhrases[kCallstatRows - 1] = {
    5780, 5779, 5778, 5777, 253,  242,  5776, 5775, 5774, 248, // Rcvr Codec ... Rcvr Lost Packets
    5773, 5772, 5771, 5770, 5769, 5768, 5767, 5766, 5765, 5764, // MOS LQK ... SevConcealSecs
};

// Row 20 lies past the phrase table and gets a fixed text instead; without this test it would read
// beyond the array.
std::string callstatName(int row) { return row < kCallstatRows - 1 ? SET_phrase(kCallstatPhrases[row]) : "DSCP"; }

std::string streamText(const char *field) { return fieldText(reinterpret_cast<const uint8_t *>(field), KYRU_STREAM_STATS_TEXT); }

std::string dscpName(int32_t tos)
{
    if (tos == 0)
        return "EF";
    char name[32] = "";
    GUI_tosToName(tos, name, sizeof name);
    return name;
}

// The case numbers must follow the order of kCallstatPhrases, since callstatName takes the name
// for the same row from there. The DSCP row, number 20, is the default case.
std::string callstatValue(int row)
{
    const StreamStats &s = status.stream;
    switch (row) {
    case 0: return streamText(s.rcvrCodec);
    case 1: return streamText(s.senderCodec);
    case 2: return format("%d ms", int(s.rcvrSizeMs));
    case 3: return format("%d ms", int(s.senderSizeMs));
    case 4: return format("%d", int(s.rcvrPackets));
    case 5: return format("%d", int(s.senderPackets));
    case 6: return format("%d", int(s.avgJitter));
    case 7: return format("%d", int(s.maxJitter));
    case 8: return format("%d", int(s.rcvrDiscarded));
    case 9: return format("%d", int(s.rcvrLostPackets));
    case 10: return streamText(s.mosLqk);
    case 11: return streamText(s.avgMosLqk);
    case 12: return streamText(s.minMosLqk);
    case 13: return streamText(s.maxMosLqk);
    case 14: return streamText(s.mosLqkVersion);
    case 15: return streamText(s.cumConcealRatio);
    case 16: return streamText(s.intConcealRatio);
    case 17: return streamText(s.maxConcealRatio);
    case 18: return format("%d", int(s.concealSecs));
    case 19: return format("%d", int(s.sevConcealSecs));
    default:
        // The four values are shown in two groups of two, as "a,b/c,d", in the order of the tos
        // array.
        return dscpName(s.tos[0]) + "," + dscpName(s.tos[1]) + "/" + dscpName(s.tos[2]) + "," + dscpName(s.tos[3]);
    }
}

/* The audio server answers with the reply's length in its low byte, 255 when no answer came. */
constexpr int kAudioNoAnswer = 255;

void readStreamStatistics()
{
    uint8_t reply[KYRU_STREAM_STATS_BYTES] = {};
    if (AUD_MT_GetStreamStats(-1, reply) == kAudioNoAnswer) {
        kyru_syslog(LOG_ERR, "settings: no stream statistics\n");
        // Returning here keeps the previous statistics, so the screen goes on showing the last
        // answer.
        return;
    }
    StreamStats &s = status.stream;
    // This copy is what brings in the text fields. The numeric ones are decoded again below, so a
    // number added to StreamStats needs a line of its own here.
    memcpy(&s, reply, sizeof s);
    // Numbers as the server wrote them, little-endian, whatever this processor's order.
    const uint8_t *b = reply;
    // The offsets come from the struct itself, so its layout has to match the reply byte for byte,
    // padding included.
    s.rcvrSizeMs = kyru_get_i32(b + offsetof(StreamStats, rcvrSizeMs));
    s.senderSizeMs = kyru_get_i32(b + offsetof(StreamStats, senderSizeMs));
    s.rcvrPackets = kyru_get_u32(b + offsetof(StreamStats, rcvrPackets));
    s.senderPackets = kyru_get_u32(b + offsetof(StreamStats, senderPackets));
    s.avgJitter = kyru_get_i32(b + offsetof(StreamStats, avgJitter));
    s.maxJitter = kyru_get_i32(b + offsetof(StreamStats, maxJitter));
    s.rcvrDiscarded = kyru_get_u32(b + offsetof(StreamStats, rcvrDiscarded));
    s.rcvrLostPackets = kyru_get_u32(b + offsetof(StreamStats, rcvrLostPackets));
    s.concealSecs = kyru_get_u32(b + offsetof(StreamStats, concealSecs));
    s.sevConcealSecs = kyru_get_u32(b + offsetof(StreamStats, sevConcealSecs));
    for (int i = 0; i < KYRU_STREAM_STATS_TOS_VALUES; i++)
        s.tos[i] = kyru_get_i32(b + offsetof(StreamStats, tos) + 4 * size_t(i));
}

/* ---- roaming statistics ---- */

const char *const kRoamingNames[kRoamingLines] = {
    "RSSI Diff",       "QBSS",          "Low Quality",    "MAX TX Retries",    "TSPEC",
    "BSS Loss",        "Switch Channel", "AP Disconnect", "Security Attack",   "HandoverSuccess",
    "HandoverFailure", "TotalSuccHandover", "TotalHandover", "AvgRoaming",    "LastHandover",
};

/* ---- trace settings ---- */

uint16_t syslogField(const SyslogSettings &s, size_t offset)
{
    // The settings are reached by byte offset and not by member, so the compiler will not notice
    // when a change to SyslogSettings moves a field.
    return kyru_get_u16(reinterpret_cast<const uint8_t *>(&s) + offset);
}

std::string dottedAddress(uint32_t networkOrder)
{
    char text[INET_ADDRSTRLEN] = "";
    struct in_addr a;
    // s_addr is defined to hold network order, so the value goes in without a conversion; a
    // host-order value would print its bytes reversed on a little-endian processor.
    a.s_addr = networkOrder;
    inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

/* ---- the site survey and the neighbour list ---- */

std::string tab(int column)
{
    // The column travels as one raw byte. It must be 1 to 255: a zero would end the string in the
    // middle of the escape, and a larger number would lose its upper bits.
    const char escape[] = {char(DRAW_ESC), char(DRAW_ESC_PEN), char(column), char(DRAW_ESC), '\0'};
    return escape;
}

/* One list line: channel, the name cut to its column, RSSI and channel utilisation. */
std::string surveyLine(int channel, const std::string &name, int rssi, int cu)
{
    char cut[64];
    // A writable copy is needed because DRAW_cutToWidth shortens the text in place.
    kyru_copy(cut, sizeof cut, name.c_str());
    DRAW_cutToWidth(cut, kNameCutPixels);
    // The channel is padded to two digits, so channel 6 reads "06" and lines up with channel 11.
    // The later fields are placed by pen moves and need no padding.
    return format("%02d", channel) + tab(kColumnName) + cut + tab(kColumnRssi) + std::to_string(rssi) +
           tab(kColumnCu) + std::to_string(cu);
}

void addSurveyLine(SettingsRequest *r, int n, const std::string &line)
{
    // The number n is also what the detail page expects as `sel`, so lines must be numbered as
    // checkedSelection counts them.
    char entity[16];
    snprintf(entity, sizeof entity, "ssid%d", n);
    SET_addValue(r, entity, line);
}

std::string surveySsid()
{
    char ssid[WLAN_SSID_BYTES] = "";
    // A failed call yields an empty text, which SET_onSurvey takes as a sign that there are no
    // results to list yet.
    if (wlanAPI_SS_GetSSID(ssid, sizeof ssid) != 0)
        ssid[0] = '\0';
    // The last byte is forced to zero in case the SSID fills the buffer; the conversion to a
    // string below needs the terminator.
    ssid[sizeof ssid - 1] = '\0';
    return ssid;
}

std::string entryName(const uint8_t *e) { return fieldText(e + WLAN_SS_AP_NAME, WLAN_SS_AP_NAME_BYTES); }

/* The entries of the running survey into the list, each remembered for the detail page. */
void addSurveyEntries(SettingsRequest *r)
{
    // Set to zero before anything is read, so if the first read fails, the detail page refuses a
    // line left from an earlier list.
    status.surveyEntries = 0;
    // The reads are bracketed by BeginUpdate and EndUpdate. The loop therefore leaves by break and
    // not by return, so that EndUpdate is reached on each path.
    wlanAPI_SS_BeginUpdate();
    for (int i = 0; i < WLAN_SS_MAX_ENTRIES; i++) {
        uint8_t *e = status.survey[i];
        // Clears what an earlier survey left in the slot, so no old bytes can mix with a record
        // that is filled in part.
        memset(e, 0, WLAN_SS_ENTRY_BYTES);
        // The first index that cannot be read ends the list. Entries are taken to be contiguous
        // from 0.
        if (wlanAPI_SS_GetBSSID(i, e, WLAN_SS_ENTRY_BYTES) != 0)
            break;
        // Raised after the read has succeeded, so the count never covers the slot that failed.
        status.surveyEntries = i + 1;
        // RSSI is a signed value kept in a byte: 0xC4 must read as -60 and not as 196. Channel and
        // utilisation are unsigned.
        addSurveyLine(r, i, surveyLine(e[WLAN_SS_CHANNEL], entryName(e), int8_t(e[WLAN_SS_RSSI]),
                                       e[WLAN_SS_CHANNEL_UTILISATION]));
    }
    wlanAPI_SS_EndUpdate();
}

/* What the adapter says of the current access point. */
struct CurrentAp {
    // While this is false the other fields hold only their empty or zero defaults.
    bool associated;
    std::string ssid, name;
    uint8_t bssid[6];
    int channel, rssi, cu;
};

CurrentAp currentAp()
{
    // Value-initialised, so the early return below hands back empty strings, zeros and
    // `associated` false.
    CurrentAp ap{};
    WlanAdapter *adapter = SET_wlanAdapter();
    int state = 0;
    // The order matters: the adapter pointer is tested before it is used, and the state is looked
    // at after the call that fills it has succeeded.
    if (!adapter || wlanAdapter_connectionState(adapter, &state) != 0 || state != WLAN_ADAPTER_ASSOCIATED)
        return ap;
    ap.associated = true;
    char ssid[WLAN_ADAPTER_SSID_BYTES] = "";
    if (wlanAdapter_currentSsid(adapter, ssid, sizeof ssid) == 0) {
        ssid[sizeof ssid - 1] = '\0';
        ap.ssid = ssid;
    }
    // A failed call may have written some of the bytes, so the address is cleared and shows as
    // zeros, not as a mix.
    if (wlanAdapter_currentBssid(adapter, ap.bssid) != 0)
        memset(ap.bssid, 0, sizeof ap.bssid);
    wlanAdapter_currentChannel(adapter, &ap.channel);
    wlanAdapter_currentRssi(adapter, &ap.rssi);
    WlanApDescriptor d;
    memset(&d, 0, sizeof d);
    // The name and the channel utilisation come from this descriptor alone. If the call fails they
    // stay empty and 0 while the rest is still shown.
    if (wlanAdapter_currentAp(adapter, &d) == 0) {
        ap.name = fieldText(reinterpret_cast<const uint8_t *>(d.apName), sizeof d.apName);
        ap.cu = d.channelUtilisation;
    }
    return ap;
}

struct Neighbour {
    std::string name;
    uint8_t bssid[6];
    int channel, rssi, cu;
};

// Asks the adapter afresh on each call, so two calls during one request can give lists of
// different length. A caller must check its index against the list it received.
std::vector<Neighbour> neighbours()
{
    std::vector<Neighbour> list;
    WlanAdapter *adapter = SET_wlanAdapter();
    std::vector<uint8_t> entries(size_t(kMaxNeighbours) * WLAN_NEIGHBOUR_BYTES, 0);
    int count = 0;
    if (!adapter || wlanAdapter_neighbours(adapter, entries.data(), kMaxNeighbours, &count) != 0)
        return list;
    // The count is the adapter's own figure, so it is also held to the room in the buffer; a
    // larger one would read past the end.
    for (int i = 0; i < count && i < kMaxNeighbours; i++) {
        const uint8_t *e = entries.data() + size_t(i) * WLAN_NEIGHBOUR_BYTES;
        Neighbour n{};
        n.name = fieldText(e + WLAN_NEIGHBOUR_AP_NAME, WLAN_NEIGHBOUR_AP_NAME_BYTES);
        memcpy(n.bssid, e + WLAN_NEIGHBOUR_BSSID, sizeof n.bssid);
        n.channel = e[WLAN_NEIGHBOUR_CHANNEL];
        // Here the RSSI is a 32-bit number, unlike the signed byte of a site survey record.
        n.rssi = kyru_get_i32(e + WLAN_NEIGHBOUR_RSSI);
        n.cu = e[WLAN_NEIGHBOUR_CU];
        list.push_back(n);
    }
    return list;
}

void addNeighbourLines(SettingsRequest *r)
{
    CurrentAp ap = currentAp();
    if (!ap.associated)
        return;
    SET_addValue(r, "ssid", ap.ssid);
    SET_addText(r, "&amp;detail=SURVEYDETAIL");
    addSurveyLine(r, 0, surveyLine(ap.channel, ap.name, ap.rssi, ap.cu));
    int n = 1;
    for (const Neighbour &nb : neighbours())
        addSurveyLine(r, n++, surveyLine(nb.channel, nb.name, nb.rssi, nb.cu));
}

/* ---- the detail pages ---- */

void addNeighbourDetail(SettingsRequest *r, int sel)
{
    CurrentAp ap = currentAp();
    std::string name = ap.name;
    const uint8_t *bssid = ap.bssid;
    int channel = ap.channel, rssi = ap.rssi, cu = ap.cu;
    // Declared outside the block below because `bssid` may point into one of its elements until
    // the request has been built. Moved inside, it would leave that pointer dangling.
    std::vector<Neighbour> list;
    if (sel > 0) {
        list = neighbours();
        if (size_t(sel) > list.size())
            return; // the list shrank since the selection was checked
        const Neighbour &nb = list[size_t(sel - 1)];
        name = nb.name;
        bssid = nb.bssid;
        channel = nb.channel;
        rssi = nb.rssi;
        cu = nb.cu;
    }
    SET_addValue(r, "ap", name);
    // A neighbour record as read here has no SSID, so the current access point's SSID is shown for
    // each selection.
    SET_addValue(r, "ssid", ap.ssid);
    SET_addText(r, format("&amp;chan=%02d", channel).c_str());
    SET_addValue(r, "bssid", SET_formatMac(bssid, 1));
    SET_addNumber(r, "rssi", rssi);
    SET_addNumber(r, "cu", cu);
}

/* The detail page's line names: a phrase where the dictionary has one, else the text. */
struct DetailName {
    const char *text;
    // Zero means that there is no phrase and `text` is shown as it stands.
    int phrase;
};
std::string detailName(const DetailName &n) { return n.phrase ? SET_phrase(n.phrase) : n.text; }

const DetailName kApName{"AP Name", 5698}, kSsid{"SSID", 0}, kChannel{"Channel", 0}, kBssid{"BSSID", 0},
    kRssi{"RSSI", 0}, kCu{"CU", 0}, kStations{"Station Count", 7059}, kCapacity{"Available Admission Capacity", 7028},
    kReference{"Reference AP", 7022}, kCfie{"CFIE", 0}, kHopping{"Frequency Hopping", 7051},
    kBeacon{"Beacon Interval", 7056}, kDtim{"DTIM Period", 7055}, kCountry{"Country", 7021},
    kProxyArp{"Proxy ARP", 7043}, kBasicRates{"Basic Rates", 7042}, kOptionalRates{"Optional Rates", 7041},
    kWmm{"WMM", 0}, kAdmission{"Admission Control", 7033}, kAifsn{"AIFSN", 0}, kTxop{"TXOpLimit", 7034},
    kTxPower{"Tx Power", 5744}, kMulticast{"Multicast Cipher", 7032}, kUnicast{"Unicast Cipher", 7031},
    kAkm{"AKM", 0}, kBssLost{"BSS Lost Count", 7030}, kCellPower{"Cell Power Limit", 7077},
    kPowerConstraint{"Power Constraint", 7076};

/* The access categories by their two category bits. */
const int kCategoryPhrases[4] = {7039, 7040, 7038, 7037}; // AC Best Effort, Background, Video, Voice

// Layout of the cipher word: bits 0-3 hold the number of one multicast cipher, bits 4-18 are a set
// of unicast ciphers and bits 24-30 a set of AKM suites.
constexpr uint32_t kMulticastMask = 0x0F, kUnicastShift = 4, kUnicastBits = 15, kAkmShift = 24, kAkmBits = 7;
// From unicast bit 8 on, the cipher names start again at 0 with a WPA2_ prefix. AKM bit 0 has name
// number 8.
constexpr int kWpa2UnicastBit = 8, kAkmFirstName = 8;
constexpr uint8_t kProxyArpBit = 0x40, kPowerMask = 0x1F;

std::string unicastCiphers(uint32_t word)
{
    std::string names;
    // Example: 0x10080 has bits 7 and 16 set, which are unicast bits 3 and 12. Bit 3 is TKIP; bit
    // 12 becomes 12 - 8 = 4, CCMP with the prefix. The result is "TKIP, WPA2_CCMP".
    for (uint32_t bit = 0; bit < kUnicastBits; bit++) {
        if (!(word >> (kUnicastShift + bit) & 1))
            continue;
        std::string name = bit < uint32_t(kWpa2UnicastBit) ? SET_cipherName(int(bit))
                                                            : "WPA2_" + SET_cipherName(int(bit) - kWpa2UnicastBit);
        names += (names.empty() ? "" : ", ") + name;
    }
    return names;
}

std::string akmNames(uint32_t word)
{
    std::string names;
    // Example: 0x0A000000 has AKM bits 1 and 3 set, so names 9 and 11 give "WPA_PSK, WPA2_PSK".
    // Bit 6 would ask for name 14, which the table lacks, and shows as UNKNOWN_14.
    for (uint32_t bit = 0; bit < kAkmBits; bit++)
        if (word >> (kAkmShift + bit) & 1)
            names += (names.empty() ? "" : ", ") + SET_cipherName(kAkmFirstName + int(bit));
    return names;
}

std::string txPowerTable(const uint8_t *e)
{
    std::string pairs;
    for (int i = 0; i < WLAN_SS_POWER_CHANNELS; i++) {
        // The power is in the low five bits: 0x51 in entry 5 gives 17 and adds "6/17 ". A channel
        // whose power is 0 is left out.
        int power = e[WLAN_SS_POWER_TABLE + i] & kPowerMask;
        if (power)
            pairs += format("%d/%d ", i + 1, power); // entry i is channel i + 1
    }
    return pairs;
}

void addAccessCategories(SettingsRequest *r, int *n, const uint8_t *e)
{
    for (int i = 0; i < 4; i++) {
        const uint8_t *ac = e + WLAN_SS_AC_RECORDS + i * WLAN_SS_AC_BYTES;
        // Bits 5 and 6 of the first byte; the mask also keeps the phrase index within its four
        // entries. A first byte of 0x62 means category 3, Voice, with the admission bit 0x10 clear
        // and AIFSN 2.
        int category = (ac[0] >> 5) & 0x03;
        addLine(r, n, format("AC%d", i), SET_phrase(kCategoryPhrases[category]) + format("(%d)", category));
        addLine(r, n, detailName(kAdmission), yesNo(ac[0] & 0x10));
        // The second byte packs two exponents and the low nibble is printed first, so 0x32 shows
        // as "ECW: 2/3".
        addLine(r, n, detailName(kAifsn), format("%d,  ECW: %d/%d", ac[0] & 0x0F, ac[1] & 0x0F, ac[1] >> 4));
        addLine(r, n, detailName(kTxop), std::to_string(kyru_get_u16(ac + 2)));
    }
}

void addSurveyDetail(SettingsRequest *r, const uint8_t *e)
{
    // The order of the calls below fixes the line numbers. The lines that are always present take
    // line0 to line38, with line18 to line33 for the four access categories. The two optional
    // lines come last, so that leaving one out shifts nothing before it.
    int n = 0;
    uint32_t flags = kyru_get_u32(e + WLAN_SS_FLAGS);
    uint32_t ciphers = kyru_get_u32(e + WLAN_SS_CIPHERS);
    addLine(r, &n, detailName(kApName), entryName(e));
    // The SSID is that of the survey as a whole, asked from the library again, and not a field of
    // this entry.
    addLine(r, &n, detailName(kSsid), surveySsid());
    addLine(r, &n, detailName(kChannel), std::to_string(e[WLAN_SS_CHANNEL]));
    addLine(r, &n, detailName(kBssid), SET_formatMac(e + WLAN_SS_BSSID, 1));
    // Three consecutive signed bytes: the first is the value also shown in the list, and the other
    // two follow in brackets.
    addLine(r, &n, detailName(kRssi), format("%d(%d, %d)", int8_t(e[WLAN_SS_RSSI]), int8_t(e[WLAN_SS_RSSI + 1]),
                                             int8_t(e[WLAN_SS_RSSI + 2])));
    addLine(r, &n, detailName(kCu), std::to_string(e[WLAN_SS_CHANNEL_UTILISATION]));
    addLine(r, &n, detailName(kStations), std::to_string(kyru_get_u16(e + WLAN_SS_STATION_COUNT)));
    addLine(r, &n, detailName(kCapacity), std::to_string(kyru_get_u16(e + WLAN_SS_ADMISSION_CAPACITY)));
    // The field is inverted: zero shows as yes.
    addLine(r, &n, detailName(kReference), yesNo(e[WLAN_SS_REFERENCE] == 0));
    addLine(r, &n, detailName(kCfie), yesNo(flags & WLAN_SS_FLAG_CF) + ",  IBSS: " + yesNo(flags & WLAN_SS_FLAG_IBSS));
    addLine(r, &n, detailName(kHopping), yesNo(flags & WLAN_SS_FLAG_FREQUENCY_HOPPING));
    addLine(r, &n, detailName(kBeacon), std::to_string(kyru_get_u16(e + WLAN_SS_BEACON_INTERVAL)));
    addLine(r, &n, detailName(kDtim), std::to_string(e[WLAN_SS_DTIM_PERIOD]));
    addLine(r, &n, detailName(kCountry), fieldText(e + WLAN_SS_COUNTRY, WLAN_SS_COUNTRY_BYTES));
    addLine(r, &n, detailName(kProxyArp), yesNo(e[WLAN_SS_PROXY_ARP] & kProxyArpBit));
    addLine(r, &n, detailName(kBasicRates), SET_formatRates(kyru_get_u16(e + WLAN_SS_BASIC_RATES)));
    addLine(r, &n, detailName(kOptionalRates), SET_formatRates(kyru_get_u16(e + WLAN_SS_OPTIONAL_RATES)));
    bool wmm = e[WLAN_SS_WMM] != 0;
    // U-APSD is mentioned only when WMM is on; otherwise the line is a plain no.
    addLine(r, &n, detailName(kWmm), wmm ? yesNo(true) + ",  U-APSD: " + yesNo(e[WLAN_SS_UAPSD] != 0) : yesNo(false));
    addAccessCategories(r, &n, e);
    addLine(r, &n, detailName(kTxPower), txPowerTable(e));
    addLine(r, &n, detailName(kMulticast), SET_cipherName(int(ciphers & kMulticastMask)));
    addLine(r, &n, detailName(kUnicast), unicastCiphers(ciphers));
    addLine(r, &n, detailName(kAkm), akmNames(ciphers));
    addLine(r, &n, detailName(kBssLost), format("%ld", long(kyru_get_i32(e + WLAN_SS_BSS_LOST))));
    // These two limits are shown only if the entry's flags say they are present; without the flag
    // the bytes are not read.
    if (flags & WLAN_SS_FLAG_CELL_POWER_LIMIT)
        addLine(r, &n, detailName(kCellPower), format("%d dBm", e[WLAN_SS_CELL_POWER_LIMIT]));
    if (flags & WLAN_SS_FLAG_POWER_CONSTRAINT)
        addLine(r, &n, detailName(kPowerConstraint), format("%d dBm", e[WLAN_SS_POWER_CONSTRAINT]));
}

/* The remembered entry, refreshed from the survey while the library still holds it at its place. */
void refreshRememberedEntry(int sel)
{
    // Read into a buffer of its own first, because the slot `sel` may by now belong to another
    // access point and the remembered record must survive that.
    uint8_t fresh[WLAN_SS_ENTRY_BYTES] = {};
    // The BSSID decides whether it is still the same access point. If it differs or the read
    // fails, the page shows the record remembered from the list.
    if (wlanAPI_SS_GetBSSID(sel, fresh, sizeof fresh) == 0 &&
        memcmp(fresh + WLAN_SS_BSSID, status.survey[sel] + WLAN_SS_BSSID, 6) == 0)
        memcpy(status.survey[sel], fresh, sizeof fresh);
}

/* The selection against what the list holds now; -1 when it names no line. */
int checkedSelection(int sel)
{
    // Site selections are checked against the remembered entries, so they stay valid when the
    // library's list changes.
    if (status.surveyMode == SURVEY_SITE)
        return sel >= 0 && sel < status.surveyEntries ? sel : -1;
    if (sel == 0)
        return currentAp().associated ? 0 : -1;
    // A selection equal to the list's size is valid, because neighbours are counted from 1: with
    // five neighbours, 5 is the last line.
    return sel > 0 && size_t(sel) <= neighbours().size() ? sel : -1;
}

} // namespace

/* ---- shared routines ---- */

void SET_countersFromStatistics(const uint32_t words[WLAN_STATISTICS_WORDS], uint32_t counters[SET_NETSTAT_COUNTERS])
{
    // Counter c + 1 takes word kSingle[c], so counter 2 comes from word 4. The order is that of
    // rows 1-11 and their phrases.
    static const int kSingle[11] = {0, 4, 1, 2, 3, 6, 9, 10, 11, 12, 13}; // counters 1-11
    for (int c = 0; c < 11; c++)
        counters[c] = words[kSingle[c]];
    // The record keeps the halves of a pair 30 words apart; here they become neighbours. k = 0
    // puts words 31 and 61 into counters 12 and 13, and k = 13 puts words 44 and 74 into 38 and
    // 39.
    for (int k = 0; k < 14; k++) { // counters 12-39: transmit pairs
        counters[11 + 2 * k] = words[31 + k];
        counters[12 + 2 * k] = words[61 + k];
    }
    // The words behind the last five rows are scattered through the record. The loop puts them at
    // indices 39 to 43.
    static const int kTail[5] = {14, 30, 15, 45, 60}; // counters 40-44
    for (int c = 0; c < 5; c++)
        counters[39 + c] = words[kTail[c]];
}

// Returns -1 when `out` is null or the settings cannot be read, and then writes nothing. Otherwise
// `out` is filled and the result is 1 if the remote kind is not 1 or a level is above 3, else 0.
int SET_readDebugLevels(SettingsDebugLevels *out)
{
    SyslogSettings s;
    memset(&s, 0, sizeof s);
    if (!out || getSyslogSettings(&s) != 1) {
        kyru_syslog(LOG_ERR, "Error reading syslog\n");
        return -1;
    }
    // One displayed level can stand for several settings, and the highest of them is shown: fields
    // of 3, 7 and 0 give 7.
    auto maxOf = [&s](std::initializer_list<size_t> offsets) {
        int m = 0;
        for (size_t o : offsets)
            m = std::max(m, int(syslogField(s, o)));
        return m;
    };
    out->levels[0] = syslogField(s, 146);
    out->levels[1] = maxOf({6, 8, 32});
    out->levels[2] = syslogField(s, 10);
    out->levels[3] = maxOf({14, 2, 4, 30, 24, 34});
    out->levels[4] = syslogField(s, 16);
    out->levels[5] = syslogField(s, 18);
    out->levels[6] = maxOf({20, 26});
    out->levels[7] = syslogField(s, 22);
    out->levels[8] = maxOf({28, 12});
    out->remoteKind = syslogField(s, 134);
    out->remotePort = syslogField(s, 132);
    out->remoteAddress = kyru_get_u32(reinterpret_cast<const uint8_t *>(&s) + 140);
    out->facility = syslogField(s, 144);
    // The stored field has the opposite sense: 0 there means that the levels are preserved.
    out->preserveLevels = syslogField(s, 214) == 0 ? 1 : 0;
    // The levels are not looked at in this case, since a remote kind other than 1 already decides
    // the result. `out` is complete by now.
    if (out->remoteKind != 1)
        return 1;
    for (int level : out->levels)
        if (level > 3)
            return 1;
    return 0;
}

std::string SET_formatMac(const uint8_t mac[6], int full)
{
    // The short form keeps the last two bytes, so 02:00:5e:10:00:01 becomes "00:01".
    if (!full)
        return format("%02x:%02x", mac[4], mac[5]);
    return format("%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
}

std::string SET_formatRates(unsigned mask)
{
    // Bit n of the mask selects entry n: 0x27 has bits 0, 1, 2 and 5 set and gives "1 2 5 11 ",
    // with a space after the last rate too. Bits above 11 are ignored.
    static const int kRates[12] = {1, 2, 5, 6, 9, 11, 12, 18, 24, 36, 48, 54};
    std::string text;
    for (int bit = 0; bit < 12; bit++)
        if (mask >> bit & 1)
            text += std::to_string(kRates[bit]) + " ";
    return text;
}

std::string SET_cipherName(int number)
{
    static const char *const kNames[] = {nullptr, "WEP40", "WEP104", "TKIP", "CCMP", "ZELT_MORQ", "ZELT",
                                         "MORQ", "WPA1_1X", "WPA_PSK", "WPA2_1X", "WPA2_PSK", "WPA1_FTRX",
                                         "WPA2_FTRX"};
    // Handled before the table is used, because entry 0 is a null pointer that cannot become a
    // string.
    if (number == 0)
        return SET_phrase(kPhraseNone);
    // The bounds are needed because the number comes straight from the survey record: the four
    // multicast bits can hold 14 and 15, which have no entry.
    if (number > 0 && number < int(sizeof kNames / sizeof kNames[0]))
        return kNames[number];
    // The tables name no more; an unnamed value still shows which one came.
    return format("UNKNOWN_%d", number);
}

// Flips the flag and posts nothing; SET_onStatus picks the card's form from it the next time it
// runs.
void SET_toggleExtendedStatus() { status.roamingShown = status.roamingShown ? 0 : 1; }

// Makes the next visit to the status menu start in the form posted with hr=1.
void SET_leaveStatusScreens() { status.roamingShown = 0; }

// The baseline is the last record read, not a fresh one, so the next display shows what was
// counted since that read. The roaming page uses the raw words and is not affected.
void SET_clearNetworkStatistics() { memcpy(status.baseline, status.counters, sizeof status.baseline); }

void SET_resetStatusForTest()
{
    // Cleared field by field, because the struct contains an atomic and must not be overwritten
    // with one memset.
    memset(status.statistics, 0, sizeof status.statistics);
    memset(status.counters, 0, sizeof status.counters);
    memset(status.baseline, 0, sizeof status.baseline);
    memset(&status.stream, 0, sizeof status.stream);
    status.roamingShown = 0;
    // Not the value that zeroed storage gives, which would be SURVEY_NEIGHBOURS.
    status.surveyMode = SURVEY_SITE;
    status.selected = 0;
    status.surveyEntries = 0;
    memset(status.survey, 0, sizeof status.survey);
}

/* ---- the screens ---- */

void SET_onStatus(SettingsState *state, RequestList *params)
{
    if (SET_settingsAccess() != 1) {
        GUI_putPhrasePrompt(kPhraseNotActive);
        return;
    }
    // Tested before anything is changed, so a late timer request can neither switch the screen
    // back nor reset the survey flag below.
    if (staleRefresh(state, isRefresh(params, "rep"), SET_SCREEN_STATUS))
        return;
    state->screen = SET_SCREEN_STATUS;
    // Back at the status menu the site survey counts as over: SET_onSurvey reads no more site
    // entries until a new start succeeds.
    SET_app.surveyRunning = 0;
    SET_post(status.roamingShown ? "card=SETTINGS_STATUS" : "card=SETTINGS_STATUS&amp;hr=1");
    trackUnlessRefresh(state, isRefresh(params, "rep"));
}

void SET_onNetstat(SettingsState *state, RequestList *params)
{
    bool refresh = isRefresh(params, "rep");
    if (staleRefresh(state, refresh, SET_SCREEN_NETSTAT))
        return;
    // A refresh keeps the page the user has turned to; a new visit starts at the first.
    if (!refresh)
        SET_app.page = 0;
    state->screen = SET_SCREEN_NETSTAT;
    readWlanStatistics();
    SettingsRequest r = SET_startRequest("card=netstat");
    addPage(&r, kNetstatRows, netstatName, netstatValue);
    SET_send(&r);
    trackUnlessRefresh(state, refresh);
}

void SET_onCallstat(SettingsState *state, RequestList *params)
{
    bool refresh = isRefresh(params, "rep");
    if (staleRefresh(state, refresh, SET_SCREEN_CALLSTAT))
        return;
    if (!refresh)
        SET_app.page = 0;
    state->screen = SET_SCREEN_CALLSTAT;
    readStreamStatistics();
    SettingsRequest r = SET_startRequest("card=callstat");
    // The key reads Exit when the statistics were opened by the shortcut, and Back otherwise.
    SET_addValue(&r, "key", SET_phrase(SET_app.statsShortcut ? kPhraseExit : kPhraseBack));
    addPage(&r, kCallstatRows, callstatName, callstatValue);
    SET_send(&r);
    trackUnlessRefresh(state, refresh);
}

void SET_onRoam(SettingsState *state, RequestList *params)
{
    bool refresh = isRefresh(params, "repeat");
    if (staleRefresh(state, refresh, SET_SCREEN_ROAMSTAT))
        return;
    state->screen = SET_SCREEN_ROAMSTAT;
    readWlanStatistics();
    SettingsRequest r = SET_startRequest("card=ROAMSTAT");
    int n = 0;
    // Raw words of the record with no baseline subtracted, unlike the network statistics.
    for (int i = 0; i < kRoamingLines; i++)
        addLine(&r, &n, kRoamingNames[i], std::to_string(status.statistics[kRoamingFirstWord + i]));
    SET_send(&r);
    trackUnlessRefresh(state, refresh);
}

void SET_onDebugs(SettingsState *state, RequestList *)
{
    SettingsDebugLevels d{};
    // Only a failed read stops here. A result of 1 is still a complete set of levels and is shown.
    if (SET_readDebugLevels(&d) < 0)
        return;
    state->screen = SET_SCREEN_DEBUG;
    const int *l = d.levels;
    SettingsRequest r = SET_startRequest("card=DEBUGS");
    SET_addText(&r, format("&amp;levels=%d, %d, %d, %d, %d, %d, %d, %d, %d", l[0], l[1], l[2], l[3], l[4], l[5],
                           l[6], l[7], l[8])
                        .c_str());
    std::string remote = d.remoteKind == 1 ? SET_phrase(kPhraseDisabled)
                                           : format("%s:%d[%d]", dottedAddress(d.remoteAddress).c_str(), d.facility,
                                                    d.remotePort);
    SET_addValue(&r, "log", remote);
    // The two lines have different sources: this one comes from the cached configuration, the next
    // from the syslog record just read.
    SET_addValue(&r, "plog", SET_phrase(SET_cache.status.preserveSyslog ? kPhraseEnabled : kPhraseDisabled));
    SET_addValue(&r, "plvl", SET_phrase(d.preserveLevels ? kPhraseEnabled : kPhraseDisabled));
    SET_send(&r);
    // Tracked without a refresh check, since this handler ignores its parameters and treats each
    // request as a visit.
    SET_trackMenuPos(state);
}

void SET_onModelInfo(SettingsState *state, RequestList *)
{
    if (SET_settingsAccess() != 1) {
        GUI_putPhrasePrompt(kPhraseNotActive);
        return;
    }
    state->screen = SET_SCREEN_MODELINFO;
    SettingsRequest r = SET_startRequest("card=SETTINGS_MODELINFO");
    static const struct {
        const char *name;
        int tag;
    } kTags[] = {{"MAC", kTagMac}, {"SerialNum", kTagSerial}, {"ProductId", kTagProductId}, {"AppLoad", kTagAppLoad}};
    for (const auto &t : kTags) {
        char value[SET_DEVICE_INFO_MIN] = "";
        // An item that cannot be read or is empty is left out of the request altogether.
        if (SET_deviceInfoByTag(t.tag, value) == 0 && value[0])
            SET_addValue(&r, t.name, value);
    }
    MfgInfo mfg;
    // Zeroed first, so that if the call fills in nothing the address comes out empty and not as
    // stray memory.
    memset(&mfg, 0, sizeof mfg);
    getMfgInfo(&mfg);
    std::string address = fieldText(reinterpret_cast<const uint8_t *>(mfg.rndisAddr), sizeof mfg.rndisAddr);
    std::string bare;
    // Drops the colons to match the plain form of `uhaddr` below: "02:00:5e:10:00:01" becomes
    // "02005e100001".
    for (char c : address)
        if (c != ':')
            bare += c;
    SET_addValue(&r, "udaddr", bare);
    MfgVar var;
    memset(&var, 0, sizeof var);
    // Both the call and the presence field must agree; otherwise the four values below all show as
    // unknown.
    if (getMfgVar(&var) == 1 && var.presence != 0) {
        const uint8_t *m = var.mac;
        // The mask keeps each value to four hex digits even when it was negative and got
        // sign-extended: -2 shows as FFFE, not FFFFFFFE.
        SET_addText(&r, format("&amp;wreg=%04X&amp;uvid=%04X&amp;upid=%04X", unsigned(var.values[0]) & 0xFFFF,
                               unsigned(var.values[1]) & 0xFFFF, unsigned(var.values[2]) & 0xFFFF)
                            .c_str());
        SET_addText(&r, format("&amp;uhaddr=%02X%02X%02X%02X%02X%02X", m[0], m[1], m[2], m[3], m[4], m[5]).c_str());
    } else {
        std::string unknown = SET_phrase(kPhraseUnknown);
        for (const char *name : {"wreg", "uvid", "upid", "uhaddr"})
            SET_addValue(&r, name, unknown);
    }
    SET_send(&r);
    SET_trackMenuPos(state);
}

void SET_onSurvey(SettingsState *state, RequestList *params)
{
    const char *repeat = SET_param(params, "repeat");
    if (staleRefresh(state, isRefresh(params, "repeat"), SET_SCREEN_SURVEY))
        return;
    // repeat=0 marks the opening of the screen. Other requests redraw the list in the mode already
    // chosen and do not start a survey.
    if (is(repeat, "0")) {
        // The presence of `type` is enough to choose the neighbour list; its value is not looked
        // at.
        if (SET_param(params, "type")) {
            status.surveyMode = SURVEY_NEIGHBOURS;
        } else {
            // A site survey is refused while the phone is registered and a call is up. The return
            // comes before mode and screen are changed, so the user stays where they were.
            if (SIG3_getRegisterOk() && !MED_isCallIdle()) {
                GUI_putPhrasePrompt(kPhrasePleaseEndCall);
                return;
            }
            status.surveyMode = SURVEY_SITE;
            // The flag is raised only by a successful start. After a failure the card is still
            // posted.
            if (wlanAPI_SS_Start() == 0)
                SET_app.surveyRunning = 1;
            else
                kyru_syslog(LOG_ERR, "Site survey not stated!\n");
        }
    }
    state->screen = SET_SCREEN_SURVEY;
    SettingsRequest r = SET_startRequest("card=SURVEY");
    if (status.surveyMode == SURVEY_SITE && SET_app.surveyRunning) {
        std::string ssid = surveySsid();
        SET_addText(&r, "&amp;tout=1");
        SET_addValue(&r, "ssid", ssid);
        SET_addText(&r, "&amp;detail=SURVEYDETAIL");
        // Until the library reports an SSID, the card is sent without entries and a later refresh
        // looks again.
        if (!ssid.empty())
            addSurveyEntries(&r);
    } else if (status.surveyMode == SURVEY_NEIGHBOURS) {
        SET_addText(&r, "&amp;tout=1");
        addNeighbourLines(&r);
    }
    SET_send(&r);
    trackUnlessRefresh(state, isRefresh(params, "repeat"));
}

void SET_onSurveyDetail(SettingsState *state, RequestList *params)
{
    if (staleRefresh(state, isRefresh(params, "repeat"), SET_SCREEN_SURVEY_DETAIL))
        return;
    // Checked before the screen or the selection changes, so a bad `sel` leaves both as they were.
    // Without the parameter the last selection is used again.
    int sel = checkedSelection(SET_paramInt(params, "sel", status.selected));
    if (sel < 0) {
        kyru_syslog(LOG_WARNING, "settings: no survey line %d\n", SET_paramInt(params, "sel", status.selected));
        return;
    }
    status.selected = sel;
    state->screen = SET_SCREEN_SURVEY_DETAIL;
    bool site = status.surveyMode == SURVEY_SITE;
    SettingsRequest r = SET_startRequest(site ? "card=SURVEYDETAIL" : "card=NEIGHBORDETAIL");
    SET_addNumber(&r, "sel", sel);
    SET_addText(&r, "&amp;repeat=0");
    if (site) {
        // The bracket covers the drawing as well as the refresh, because addSurveyDetail asks the
        // library for the SSID too.
        wlanAPI_SS_BeginUpdate();
        refreshRememberedEntry(sel);
        addSurveyDetail(&r, status.survey[sel]);
        wlanAPI_SS_EndUpdate();
    } else {
        // Reads from the adapter and not from the survey, so it needs no update bracket.
        addNeighbourDetail(&r, sel);
    }
    SET_send(&r);
    trackUnlessRefresh(state, isRefresh(params, "repeat"));
}
