/*
 * Requests to call control on the FIFO /var/tmp/skcpque: a named GUI event (a soft key with its
 * index, a dialled digit, "TIMEOUT") becomes a numeric request frame; also the TSPEC answer and the
 * legacy audio event on /var/tmp/audevque.
 *
 * The event name is read, never written: a soft key's index is cut off a bounded copy, so callers
 * may pass constant text.
 */
#include "kyru/callctl.h"
#include "kyru/fifo.h"
#include "lib/ipc/audsrv_private.h"
#include "platform/field.h"
#include "platform/log.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

struct GuiEventEntry {
    const char *name;
    uint8_t code;
};

/* Names match by prefix in this order, so longer names come before the shorter ones they start with. */
const GuiEventEntry guiEventTable[] = {
    {"KEY_SPEAKER", 1}, {"KEY_ONHOOK", 2}, {"KEY_OFFHOOK", 3}, {"KEY_HALFHOOK", 4}, {"KEY_DELETE", 5},
    {"KEY_FLASH", 6}, {"FLASH", 6}, {"ANSWER", 7}, {"NEW", 8}, {"REDIAL", 9}, {"CALLVM", 10}, {"CFWALL", 11},
    {"KEY_HOLD", 12}, {"HOLD_FG", 47}, {"RESUME_FG", 49}, {"RESUME_BG", 48}, {"RESUME", 13}, {"DROP", 14},
    {"DIAL_EDITDIAL", 41}, {"DIAL_PREDDIAL", 41}, {"DIALOUT_DIGIT", 102}, {"DIAL", 15}, {"AUTODIAL", 103},
    {"CONF", 16}, {"TRANS", 17}, {"SPDIAL", 18}, {"BLFSPDIAL", 116}, {"INTERCOM", 117}, {"DND", 118},
    {"MOBILITY", 121}, {"DPARK", 112}, {"CID_MISSED", 19}, {"CID_PLACED", 20}, {"CID_RECVED", 21}, {"TIMEOUT", 22},
    {"MUTE", 25}, {"UNMUTE", 26}, {"DIGIT", 23}, {"STAR", 39}, {"POUND", 40}, {"KEY_0", 27}, {"KEY_1", 28},
    {"KEY_2", 29}, {"KEY_3", 30}, {"KEY_4", 31}, {"KEY_5", 32}, {"KEY_6", 33}, {"KEY_7", 34}, {"KEY_8", 35},
    {"KEY_9", 36}, {"KEY_STAR", 37}, {"KEY_POUND", 38}, {"CLEAR_MISSED_CALLS", 42}, {"CLEAR_PLACED_CALLS", 43},
    {"CLEAR_RECEIVED_CALLS", 44}, {"CLEAR_NEW_MISSED_CALLS", 96}, {"NETWORK_DOWN", 50}, {"KVDOWNDROP", 52},
    {"KVSK_Redial", 53}, {"KVSK_NewCall", 54}, {"KVSK_Trnsfer", 55}, {"KVSK_CFwdAll", 56}, {"KVSK_BackSpace", 57},
    {"KVSK_EndCall", 58}, {"KVSK_Answer", 59}, {"KVSK_Confrn", 60}, {"KVSK_Park", 61}, {"KVSK_MeetMe", 62},
    {"KVSK_PickUp", 63}, {"KVSK_GPickUp", 64}, {"KVSK_RmLstC", 65}, {"KVSK_CallBack", 66}, {"KVSK_QRT", 67},
    {"KVSK_DND", 72}, {"KVSK_Acct", 73}, {"KVSK_Flash", 74}, {"KVSK_Login", 75}, {"RTPRX", 68}, {"RTPTX", 69},
    {"STOP_TX", 71}, {"STOP_RX", 70}, {"KVSK_Select", 76}, {"KVSK_Join", 77}, {"ABBRDIAL", 78}, {"KVSK_MCID", 79},
    {"KVSK_DirTrfr", 80}, {"KVSK_Barge", 101}, {"KVSK_cBarge", 81}, {"KVSK_iDivert", 82}, {"KVSK_ConfList", 83},
    {"KVSK_Mobility", 122}, {"PRIVATE", 84}, {"SK_GUIREFRESH", 85}, {"KVSK_Hold", 86}, {"KVSK_Resume", 87},
    {"CALLVIEW", 89}, {"LINEVIEW", 90}, {"LINE", 95}, {"HOME", 88}, {"BASIC_KEY_LEFT", 91},
    {"BASIC_KEY_RIGHT", 92}, {"BASIC_KEY_UP", 93}, {"BASIC_KEY_DOWN", 94}, {"BASIC_PAGE_UP", 124},
    {"BASIC_PAGE_DOWN", 125}, {"SK_GUIBKGREFRESH", 97}, {"SK_SKCHECKRESET", 98}, {"SK_SENDUSERDATA", 99},
    {"SK_USERDATA_RESP", 109}, {"SK_DHCPRELEASE", 100}, {"ANYKEY", 104}, {"KEY_HEADHOOK", 105}, {"KEY_MUTE", 106},
    {"KVSK_OPickUp", 107}, {"KVSK_HLog", 108}, {"LCD_STATE", 110}, {"PTT_DOWN", 113}, {"PTT_UP", 114},
    {"STORE", 115}, {"REQ_BLF", 119}, {"CLOG_BLF_CANCEL", 120}, {"KVSK_", 123}, {"SET_PREDIAL", 126},
    {nullptr, 0},
};

enum : uint8_t {
    kCidMissed = 19,
    kCidReceived = 21,
    kDigit = 23,
    kKey0 = 27,
    kKey9 = 36,
    kKeyStar = 37,
    kKeyPound = 38,
    kStar = 39,
    kPound = 40,
    kEditDial = 41,
    kSendUserData = 99,
    kAutoDial = 103,
    kUserDataResponse = 109,
    kLcdState = 110,
    kRequestBlf = 119,
    kBlfCancel = 120,
    kSoftKeyLabel = 123,
    kSetPredial = 126,
};

const char kSoftKeyPrefix[] = "KVSK_";
constexpr size_t kSoftKeyPrefixLength = sizeof kSoftKeyPrefix - 1;
constexpr size_t kMaxName = 256;
constexpr int kMaxSoftKeyIndex = 24;

const GuiEventEntry *findEvent(const char *name)
{
    for (const GuiEventEntry *row = guiEventTable; row->code; row++)
        if (strncasecmp(row->name, name, strlen(row->name)) == 0)
            return row;
    return nullptr;
}

/* A decimal value as call control takes it: atoi's reading, kept to its low byte. */
uint8_t decimalByte(const char *text) { return uint8_t(atoi(text)); }

/* Cuts a soft key's two-digit index off the name; the index when it is 0 to 24, else 0. */
uint8_t takeSoftKeyIndex(char *name)
{
    size_t length = strlen(name);
    if (strncmp(name, kSoftKeyPrefix, kSoftKeyPrefixLength) != 0 || length < 2)
        return 0;
    char digits[3] = {name[length - 2], name[length - 1], '\0'};
    name[length - 2] = '\0';
    int index = atoi(digits);
    return index >= 0 && index <= kMaxSoftKeyIndex ? uint8_t(index) : 0;
}

/* The argument byte of a matched event, and its code where the event sends another. */
uint8_t argumentOf(uint8_t *code, const char *name, const char *rest, uint8_t softKeyIndex)
{
    switch (*code) {
    case 19:
    case 20:
    case kCidReceived:
        // "CID_MISSED:4": the separator is skipped; a bare name carries 0.
        return rest[0] ? decimalByte(rest + 1) : 0;
    case 18:
    case 95:
    case 112:
    case 116:
    case 117:
    case 118:
    case 121:
        return rest[0] ? decimalByte(rest) : 0;
    case kLcdState:
    case kSetPredial:
        return decimalByte(rest);
    case kRequestBlf:
        return strlen(name) > 7 ? decimalByte(name + 7) : 0;
    case kBlfCancel:
        return strlen(name) > 15 ? decimalByte(name + 15) : 0;
    case kDigit:
        return uint8_t(rest[0]);
    case kKeyStar:
        *code = KYRU_SKCP_DIAL_KEY;
        return '*';
    case kKeyPound:
        *code = KYRU_SKCP_DIAL_KEY;
        return '#';
    case kStar:
        *code = kDigit;
        return '*';
    case kPound:
        *code = kDigit;
        return '#';
    default:
        if (*code >= kKey0 && *code <= kKey9) {
            uint8_t digit = uint8_t('0' + (*code - kKey0));
            *code = KYRU_SKCP_DIAL_KEY;
            return digit;
        }
        return softKeyIndex;
    }
}

/* Words 1 to 16 of the frame: the text or data the event carries. */
void fillData(uint8_t code, const char *name, const void *data, uint8_t *bytes)
{
    switch (code) {
    case kAutoDial:
    case kEditDial:
        if (data)
            kyru_field_put(bytes, KYRU_SKCP_DATA_BYTES, static_cast<const char *>(data), false);
        break;
    case kSendUserData:
        if (data)
            memcpy(bytes, data, KYRU_SKCP_DATA_BYTES); // a record of its own, 64 bytes
        break;
    case kUserDataResponse:
        // Its callers hand over a text: it is read up to its end, not 64 bytes past it.
        if (data)
            kyru_field_put(bytes, KYRU_SKCP_DATA_BYTES, static_cast<const char *>(data), false);
        break;
    case kSoftKeyLabel:
        if (strlen(name) > kSoftKeyPrefixLength)
            kyru_field_put(bytes, KYRU_SKCP_DATA_BYTES, name + kSoftKeyPrefixLength, false);
        break;
    default:
        break;
    }
}

} // namespace

int SK_handleEvent(const char *eventName, const void *data)
{
    if (!eventName)
        return 0;
    char name[kMaxName];
    kyru_copy(name, sizeof name, eventName);
    int32_t payload[KYRU_SKCP_EVENT_WORDS] = {};
    uint8_t softKeyIndex = takeSoftKeyIndex(name);
    const GuiEventEntry *row = findEvent(name);
    if (!row) {
        kyru_syslog(LOG_INFO, "GUI Unknown Event = %s\n", name);
        return 0;
    }
    uint8_t code = row->code;
    const char *rest = name + strlen(row->name);
    uint8_t argument = argumentOf(&code, name, rest, softKeyIndex);
    kyru_syslog(LOG_INFO, "GUI Event = %s\n", name);
    uint32_t id = uint32_t(argument) << 24 | uint32_t(code) << 16 | KYRU_SKCP_GUI_EVENT;
    payload[0] = int32_t(id);
    fillData(code, name, data, reinterpret_cast<uint8_t *>(&payload[1]));
    // A missing or full FIFO is logged by the send; the request counts as made.
    fifoNameSend("/var/tmp/skcpque", int(id), KYRU_SKCP_EVENT_WORDS, payload, 0);
    return 1;
}

int SK_Notify_LCD_State_Change(int state)
{
    char name[32];
    snprintf(name, sizeof name, "LCD_STATE%d", state);
    return SK_handleEvent(name, nullptr);
}

int PostTspecResponse(int first, int second)
{
    int32_t payload[6] = {KYRU_SKCP_TSPEC_ANSWER, first, second, 0, 0, 0};
    fifoNameSend("/var/tmp/skcpque", KYRU_SKCP_TSPEC_ANSWER, 6, payload, 0);
    return 1;
}

int AUD_handleEvent_old(const char *name, int a, int b, int c)
{
    int code = aud_event_code(name);
    if (!code)
        return 0;
    printf("GUI/AUD Event = %s: %d %d %d\n", name, a, b, c);
    fflush(stdout);
    int32_t payload[KYRU_SKCP_EVENT_WORDS] = {};
    int id = code << 16 | 20;
    payload[0] = id;
    payload[1] = a;
    payload[2] = int32_t((uint32_t(b) & 0xFFFF) | uint32_t(c) << 16);
    fifoNameSend("/var/tmp/audevque", id, KYRU_SKCP_EVENT_WORDS, payload, 0);
    return 1;
}
