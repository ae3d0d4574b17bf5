/*
 * Strings and small utilities of the gui program.
 *
 * DynString is the growable text the card engine, the element types and the XML services keep in
 * their records: zero-initialised by its owner (unset), set and grown here, released with STR_clear.
 * Its buffer is always zero-filled and sized (needed bytes | 15), so short texts share one size and
 * growth keeps the low four bits set. Every new buffer is filled before the old one is freed, so a
 * string may be set or appended from its own text.
 *
 * Beside it: zeroed allocation, bounded and overlapping copies, case-blind comparison of URL schemes
 * and header names, hex output, the neutralising of outside text before it goes into a request
 * string, a hex dump to the log, the clock, and one remembered volume for the service pages that
 * change it for a while.
 */
#include "gui/base/strutil.h"

#include "kyru/audio.h"
#include "kyru/guimsg.h"
#include "kyru/task.h"
#include "platform/log.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/time.h>

namespace {

constexpr size_t HEX_DUMP_MAX = 66;
constexpr char MARK_AMPERSAND = 31;
constexpr char MARK_LESS = 30;
constexpr char MARK_GREATER = 29;

/* The one volume a service page changed, to be put back when it is done. */
struct SavedVolume {
    bool remembered;
    int type;
    int value;
};

SavedVolume savedVolume;

size_t capacityFor(size_t needed) { return needed | 15; }

size_t textLength(const DynString *s) { return STR_isSet(s) ? strlen(s->text) : 0; }

/* Makes `buffer` the string's text; the old text of a set string is freed after, never before. */
void adoptBuffer(DynString *s, char *buffer, size_t capacity)
{
    char *old = STR_isSet(s) ? s->text : nullptr;
    s->tag = STR_TAG_SET;
    s->reserved = 0;
    s->capacity = capacity;
    s->text = buffer;
    free(old);
}

char *newBuffer(size_t capacity)
{
    char *buffer = static_cast<char *>(GUI_zalloc(capacity));
    if (!buffer)
        kyru_syslog(LOG_ERR, "DynString: out of memory for %zu bytes\n", capacity);
    return buffer;
}

/* Appends `add` bytes of `text` to a set string of length `length`: in place while the result stays
 * below the capacity, else in a new buffer of (result + terminator) | 15. */
void appendBytes(DynString *s, size_t length, const char *text, size_t add)
{
    size_t needed = length + add + 1;
    if (needed < s->capacity) {
        memmove(s->text + length, text, add);
        s->text[length + add] = '\0';
        return;
    }
    size_t capacity = capacityFor(needed);
    char *buffer = newBuffer(capacity);
    if (!buffer)
        return;
    memcpy(buffer, s->text, length);
    memcpy(buffer + length, text, add);
    adoptBuffer(s, buffer, capacity);
}

unsigned char upperByte(char c) { return static_cast<unsigned char>(STR_toUpperChar(c)); }

} // namespace

int STR_isSet(const DynString *s) { return s && s->text && s->tag == STR_TAG_SET && s->reserved == 0; }

void STR_set(DynString *s, const char *text)
{
    if (!s)
        return;
    if (!text)
        text = "";
    size_t length = strlen(text);
    size_t capacity = capacityFor(length + 1);
    char *buffer = newBuffer(capacity);
    if (!buffer)
        return;
    memcpy(buffer, text, length);
    adoptBuffer(s, buffer, capacity);
}

void STR_append(DynString *s, const char *text)
{
    if (!s)
        return;
    if (!STR_isSet(s)) {
        STR_set(s, text);
        return;
    }
    if (text)
        appendBytes(s, strlen(s->text), text, strlen(text));
}

void STR_appendN(DynString *s, const char *text, int limit)
{
    if (!s)
        return;
    if (!text)
        text = "";
    if (!STR_isSet(s)) {
        /* An unset string keeps limit - 1 characters, as a bounded copy into `limit` bytes would. */
        size_t taken = limit > 1 ? strnlen(text, static_cast<size_t>(limit) - 1) : 0;
        size_t capacity = capacityFor(taken + 1);
        char *buffer = newBuffer(capacity);
        if (!buffer)
            return;
        STR_copyBounded(buffer, text, limit);
        adoptBuffer(s, buffer, capacity);
        return;
    }
    /* A set string may reach `limit` characters in all. */
    size_t length = strlen(s->text);
    if (limit < 0 || length >= static_cast<size_t>(limit))
        return;
    size_t room = static_cast<size_t>(limit) - length;
    appendBytes(s, length, text, strnlen(text, room));
}

int STR_isEmpty(const DynString *s) { return !STR_isSet(s) || s->text[0] == '\0'; }

const char *STR_text(const DynString *s) { return STR_isSet(s) ? s->text : ""; }

uint16_t STR_length(const DynString *s) { return static_cast<uint16_t>(textLength(s)); }

void STR_clear(DynString *s)
{
    if (!s)
        return;
    if (STR_isSet(s))
        free(s->text);
    s->tag = 0;
    s->reserved = 0;
    s->capacity = 0;
    s->text = nullptr;
}

void STR_setChar(DynString *s, int position, char c)
{
    if (!s || position < 0)
        return;
    size_t length = textLength(s);
    size_t at = static_cast<size_t>(position);
    if (at < length) {
        s->text[at] = c;
    } else if (at == length) {
        char one[2] = {c, '\0'};
        STR_append(s, one);
    }
}

void STR_insertChar(DynString *s, int position, char c)
{
    if (!s || position < 0)
        return;
    size_t length = textLength(s);
    size_t at = static_cast<size_t>(position);
    if (at > length)
        return;
    size_t capacity = capacityFor(length + 2);
    char *buffer = newBuffer(capacity);
    if (!buffer)
        return;
    const char *old = STR_text(s);
    memcpy(buffer, old, at);
    buffer[at] = c;
    memcpy(buffer + at + 1, old + at, length - at);
    adoptBuffer(s, buffer, capacity);
}

void STR_deleteChar(DynString *s, int position)
{
    if (!s || position < 0)
        return;
    size_t length = textLength(s);
    size_t at = static_cast<size_t>(position);
    if (at >= length)
        return;
    memmove(s->text + at, s->text + at + 1, length - at); /* the terminator moves down too */
}

void *GUI_zalloc(size_t size)
{
    /* A zero-size request still gets its own block, so that null always means failure. */
    return calloc(1, size ? size : 1);
}

void STR_copyBounded(char *destination, const char *source, int size)
{
    if (!destination || !source || size < 1)
        return;
    size_t n = strnlen(source, static_cast<size_t>(size) - 1);
    memmove(destination, source, n);
    destination[n] = '\0';
}

int STR_caseCompareN(const char *a, const char *b, int n)
{
    if (!a)
        a = "";
    if (!b)
        b = "";
    for (int i = 0; i < n; i++) {
        unsigned char ca = upperByte(a[i]);
        unsigned char cb = upperByte(b[i]);
        if (ca != cb || ca == '\0')
            return ca - cb;
    }
    return 0;
}

char STR_toUpperChar(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

void STR_toUpper(char *text)
{
    if (!text)
        return;
    for (; *text; text++)
        *text = STR_toUpperChar(*text);
}

void STR_move(void *destination, const void *source, size_t n)
{
    if (!destination || !source || destination == source)
        return;
    memmove(destination, source, n);
}

void STR_toHex(char *destination, const void *bytes, int n)
{
    static const char digits[] = "0123456789abcdef";
    if (!destination)
        return;
    const unsigned char *p = static_cast<const unsigned char *>(bytes);
    int count = p && n > 0 ? n : 0;
    for (int i = 0; i < count; i++) {
        *destination++ = digits[p[i] >> 4];
        *destination++ = digits[p[i] & 15];
    }
    *destination = '\0';
}

unsigned STR_readU16BE(const void *bytes)
{
    if (!bytes)
        return 0;
    const unsigned char *p = static_cast<const unsigned char *>(bytes);
    return p[0] * 256u + p[1];
}

void GUI_neutraliseMarkup(char *text)
{
    if (!text)
        return;
    for (char *p = text; *p; p++) {
        if (*p == '&') {
            if (p[1] != '#' && IsInvalidEscapeSeq(p))
                *p = MARK_AMPERSAND;
        } else if (*p == '<') {
            *p = MARK_LESS;
        } else if (*p == '>') {
            *p = MARK_GREATER;
        }
    }
}

std::string GUI_escapeValue(const char *text)
{
    std::string out = text ? text : "";
    for (char &c : out) {
        if (c == '&')
            c = MARK_AMPERSAND;
        else if (c == '<')
            c = MARK_LESS;
        else if (c == '>')
            c = MARK_GREATER;
    }
    return out;
}

std::string GUI_unescapeValue(const char *text)
{
    std::string out = text ? text : "";
    for (char &c : out) {
        if (c == MARK_AMPERSAND)
            c = '&';
        else if (c == MARK_LESS)
            c = '<';
        else if (c == MARK_GREATER)
            c = '>';
    }
    return out;
}

std::string GUI_xmlText(const char *text, bool attribute)
{
    constexpr size_t kEntityMax = 6; /* "&quot;" */
    const char *from = text ? text : "";
    std::string out(kEntityMax * strlen(from) + 1, '\0');
    out.resize(GUI_escapeXml(from, attribute ? 1 : 0, out.data(), out.size()));
    return out;
}

void GUI_hexDump(const char *name, const char *data)
{
    size_t length = data ? strlen(data) : 0;
    kyru_syslog(LOG_ERR, "-- DUMP %s(len=%d) -------------\n", name ? name : "", static_cast<int>(length));
    char line[HEX_DUMP_MAX * 3 + 1];
    size_t shown = length < HEX_DUMP_MAX ? length : HEX_DUMP_MAX;
    static const char digits[] = "0123456789abcdef";
    char *out = line;
    for (size_t i = 0; i < shown; i++) {
        unsigned char b = static_cast<unsigned char>(data[i]);
        *out++ = digits[b >> 4];
        *out++ = digits[b & 15];
        *out++ = ' ';
    }
    *out = '\0';
    kyru_syslog(LOG_ERR, "%s\n", line);
}

long GUI_now()
{
    struct timeval now = {};
    return lib_getCurrTimeAndDate(&now);
}

void GUI_currentDateFields(GuiDateFields *record)
{
    if (!record)
        return;
    time_t seconds = static_cast<time_t>(GUI_now());
    struct tm local = {};
    localtime_r(&seconds, &local);
    record->second = local.tm_sec;
    record->minute = local.tm_min;
    record->hour = local.tm_hour;
    record->day = local.tm_mday;
    record->month = local.tm_mon + 1;
    record->year = local.tm_year;
}

void GUI_saveVolume(int volumeType)
{
    savedVolume.value = AUD_getVolume(volumeType);
    savedVolume.type = volumeType;
    savedVolume.remembered = true;
}

void GUI_restoreVolume()
{
    if (!savedVolume.remembered)
        return;
    savedVolume.remembered = false;
    AUD_setVolume(savedVolume.type, savedVolume.value);
}
