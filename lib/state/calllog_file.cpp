/*
 * The call-log files in /etc: one text line of version numbers, then one line per slot with the
 * entry's fields separated by commas (texts escaped, padded to their width). The file is always
 * written whole, to a new file that replaces the old one once it is on the medium: values wider than
 * their columns (durations of hours, large transaction ids) make lines longer than the format's
 * nominal 335 bytes, so lines cannot be rewritten in place, and a handset that loses power
 * mid-write must find the old file or the new one, never a torn one.
 *
 * The loader trusts nothing it reads: a file that is not whole is refused, and every link is
 * checked before the list is used under the block's lock, where a bad index would reach past the
 * block and a cycle would hold the lock for ever.
 */
#include "lib/state/calllog_private.h"
#include "platform/io.h"
#include "platform/log.h"
#include "platform/path.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kFileMode = 0644;
constexpr size_t kMaxLine = 512;

/* A number for the reasons a load is refused (std::to_string would put libstdc++'s helpers among
 * the library's exported names in builds without inlining). */
std::string numberText(long value)
{
    char text[24];
    snprintf(text, sizeof text, "%ld", value);
    return text;
}

/* ---- Writing ---------------------------------------------------------------------------- */

/* Commas and backslashes get a backslash; newlines are dropped; the result is cut to `width`
 * characters without splitting an escape. */
std::string escapeText(const char *field, size_t fieldBytes, size_t width)
{
    std::string out;
    size_t n = strnlen(field, fieldBytes);
    for (size_t i = 0; i < n; i++) {
        char c = field[i];
        if (c == '\n')
            continue;
        size_t need = (c == ',' || c == '\\') ? 2 : 1;
        if (out.size() + need > width)
            break;
        if (need == 2)
            out += '\\';
        out += c;
    }
    return out;
}

template <size_t N> std::string textColumn(const char (&field)[N]) { return escapeText(field, N, N - 1); }

std::string slotLine(int slot, const CidEntry &e)
{
    const char(&fourth)[33] = e.dialled[0] ? e.dialled : e.number;
    char line[kMaxLine];
    int n = snprintf(line, sizeof line,
                     "%4d,%4d,%32s,%32s,%39s,%2d,%2d,%2d,%2d,%32s,%39s,%32s,%39s,%4d,%4d,%4d,%4d,%4d,%2d,%32s\n",
                     slot, e.line, textColumn(e.ccText1).c_str(), textColumn(fourth).c_str(),
                     textColumn(e.name).c_str(), e.month, e.day, e.hour, e.minute, textColumn(e.ccText2).c_str(),
                     textColumn(e.ccText3).c_str(), textColumn(e.ccText4).c_str(), textColumn(e.ccText5).c_str(),
                     e.duration, e.presence, e.next, e.ccValue1, e.ccValue2, e.inUse, textColumn(e.number).c_str());
    return std::string(line, n > 0 && size_t(n) < sizeof line ? size_t(n) : strlen(line));
}

int syncDirectoryOf(const std::string &path)
{
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    KyruFd fd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.ok())
        return -1;
    return fsync(fd.fd);
}

/* ---- Reading ---------------------------------------------------------------------------- */

struct LineReader {
    const char *at;
    const char *end;
};

void skipBlanks(LineReader &r)
{
    while (r.at < r.end && *r.at == ' ')
        r.at++;
}

/* Moves past the next comma (or to the end of the line). */
void skipPastComma(LineReader &r)
{
    while (r.at < r.end && *r.at != ',' && *r.at != '\n')
        r.at++;
    if (r.at < r.end && *r.at == ',')
        r.at++;
}

/* A text column: leading blanks skipped, a backslash takes the next character as it is, the column
 * ends at an unescaped comma or the end of the line. At most fieldBytes - 1 characters are kept. */
void readText(LineReader &r, char *field, size_t fieldBytes)
{
    memset(field, 0, fieldBytes);
    skipBlanks(r);
    size_t kept = 0;
    while (r.at < r.end && *r.at != ',' && *r.at != '\n') {
        char c = *r.at++;
        if (c == '\\') {
            if (r.at >= r.end || *r.at == '\n')
                break;
            c = *r.at++;
        }
        if (kept + 1 < fieldBytes)
            field[kept++] = c;
    }
    if (r.at < r.end && *r.at == ',')
        r.at++;
}

/* A number column: leading blanks skipped, "-..." reads as -1, else the decimal value of its digits
 * (held to the range of an int32); then up to the next comma. */
int32_t readNumber(LineReader &r)
{
    skipBlanks(r);
    int64_t value = 0;
    if (r.at < r.end && *r.at == '-') {
        value = -1;
    } else {
        while (r.at < r.end && *r.at >= '0' && *r.at <= '9') {
            value = value * 10 + (*r.at - '0');
            if (value > INT32_MAX)
                value = INT32_MAX;
            r.at++;
        }
    }
    skipPastComma(r);
    return int32_t(value);
}

template <size_t N> void readTextColumn(LineReader &r, char (&field)[N]) { readText(r, field, N); }

/* One slot line into `e`; the slot number it names. */
int readSlotLine(LineReader r, CidEntry *e)
{
    memset(e, 0, sizeof *e);
    int slot = readNumber(r);
    e->line = readNumber(r);
    readTextColumn(r, e->ccText1);
    readTextColumn(r, e->dialled);
    readTextColumn(r, e->name);
    e->month = uint8_t(readNumber(r));
    e->day = uint8_t(readNumber(r));
    e->hour = uint8_t(readNumber(r));
    e->minute = uint8_t(readNumber(r));
    readTextColumn(r, e->ccText2);
    readTextColumn(r, e->ccText3);
    readTextColumn(r, e->ccText4);
    readTextColumn(r, e->ccText5);
    e->duration = readNumber(r);
    e->presence = readNumber(r);
    e->next = readNumber(r);
    e->ccValue1 = readNumber(r);
    e->ccValue2 = readNumber(r);
    e->inUse = int16_t(readNumber(r));
    readTextColumn(r, e->number);
    if (!e->number[0])
        memcpy(e->number, e->dialled, sizeof e->number);
    return slot;
}

bool validIndex(int32_t slot) { return slot >= 0 && slot < KYRU_CID_SLOTS; }
bool validLink(int32_t slot) { return slot == -1 || validIndex(slot); }

/* Walks one chain, marking its slots with `mark`; false on a bad index, a slot seen before or a
 * slot whose in-use flag does not match the chain. */
bool walkChain(const CidList &list, int32_t head, int8_t mark, int8_t *seen, bool inUse, std::string *why)
{
    int32_t slot = head;
    for (int steps = 0; slot != -1; steps++) {
        if (!validIndex(slot) || steps >= KYRU_CID_SLOTS) {
            *why = "link out of range";
            return false;
        }
        if (seen[slot]) {
            *why = "slot " + numberText(slot) + " reached twice";
            return false;
        }
        const CidEntry &e = list.slots[slot];
        if ((e.inUse != 0) != inUse) {
            *why = "slot " + numberText(slot) + " on the wrong chain";
            return false;
        }
        if (!validLink(e.next)) {
            *why = "slot " + numberText(slot) + " links out of range";
            return false;
        }
        seen[slot] = mark;
        slot = e.next;
    }
    return true;
}

} // namespace

std::string cid_format_file(const CidList &list)
{
    char version[64];
    snprintf(version, sizeof version, "vers: %4d,%4d,%4d,%4d\n", list.majorVersion, list.minorVersion, list.newest,
             list.firstFree);
    std::string text = version;
    text.reserve(26 + KYRU_CID_SLOTS * 335);
    for (int slot = 0; slot < KYRU_CID_SLOTS; slot++)
        text += slotLine(slot, list.slots[slot]);
    return text;
}

bool cid_parse_file(const char *text, size_t length, CidList *list, std::string *why)
{
    memset(list, 0, sizeof *list);
    list->highest = KYRU_CID_SLOTS - 1;
    list->majorVersion = KYRU_CID_MAJOR;
    list->minorVersion = KYRU_CID_MINOR;
    list->newest = -1;
    list->firstFree = -1;
    bool versionSeen = false;
    bool slotSeen[KYRU_CID_SLOTS] = {};
    int slotLines = 0;
    const char *at = text;
    const char *end = text + length;
    while (at < end && slotLines < KYRU_CID_SLOTS) {
        const char *eol = static_cast<const char *>(memchr(at, '\n', size_t(end - at)));
        const char *lineEnd = eol ? eol : end;
        if (size_t(lineEnd - at) >= kMaxLine) {
            *why = "line too long";
            return false;
        }
        LineReader line{at, lineEnd};
        at = eol ? eol + 1 : end;
        if (line.at == line.end)
            continue;
        if (*line.at == 'v') {
            char copy[kMaxLine];
            memcpy(copy, line.at, size_t(line.end - line.at));
            copy[line.end - line.at] = '\0';
            int major = 0, minor = 0, newest = 0, firstFree = 0;
            if (sscanf(copy, "vers: %d,%d,%d,%d", &major, &minor, &newest, &firstFree) != 4) {
                *why = "version line unreadable";
                return false;
            }
            list->majorVersion = major;
            list->minorVersion = minor;
            list->newest = newest;
            list->firstFree = firstFree;
            versionSeen = true;
            if (major != KYRU_CID_MAJOR || newest == firstFree)
                break;
            continue;
        }
        CidEntry entry;
        int slot = readSlotLine(line, &entry);
        slotLines++;
        if (!validIndex(slot) || slotSeen[slot]) {
            *why = "slot line " + numberText(slotLines) + " names slot " + numberText(slot);
            return false;
        }
        slotSeen[slot] = true;
        entry.ownSlot = slot;
        list->slots[slot] = entry;
    }
    if (!versionSeen || list->majorVersion != KYRU_CID_MAJOR) {
        *why = "no version line of major version 6";
        return false;
    }
    if (list->newest == list->firstFree) {
        *why = "newest equals first free";
        return false;
    }
    if (slotLines != KYRU_CID_SLOTS) {
        *why = numberText(slotLines) + " slot lines";
        return false;
    }
    return true;
}

bool cid_check_links(CidList *list, int *orphans, std::string *why)
{
    *orphans = 0;
    if (!validLink(list->newest) || !validLink(list->firstFree)) {
        *why = "list head out of range";
        return false;
    }
    int8_t seen[KYRU_CID_SLOTS] = {};
    if (!walkChain(*list, list->newest, 1, seen, true, why) || !walkChain(*list, list->firstFree, 2, seen, false, why))
        return false;
    // A slot no chain reaches is lost for good unless it is handed back; its contents were not kept
    // anyway, since only the chains say which entries exist.
    for (int slot = KYRU_CID_SLOTS - 1; slot >= 0; slot--) {
        if (seen[slot])
            continue;
        CidEntry &e = list->slots[slot];
        memset(&e, 0, sizeof e);
        e.line = -1;
        e.ccValue1 = -1;
        e.ccValue2 = -1;
        e.ownSlot = slot;
        e.next = list->firstFree;
        list->firstFree = slot;
        (*orphans)++;
    }
    return true;
}

int cid_chain_length(const CidList &list)
{
    int n = 0;
    bool seen[KYRU_CID_SLOTS] = {};
    for (int32_t slot = list.newest; validIndex(slot) && !seen[slot] && n < KYRU_CID_SLOTS; n++) {
        seen[slot] = true;
        slot = list.slots[slot].next;
    }
    return n;
}

int cid_write_file(const std::string &handsetPath, CidList *list)
{
    list->majorVersion = KYRU_CID_MAJOR;
    list->minorVersion = KYRU_CID_MINOR;
    list->rewrite = 0;
    std::string text = cid_format_file(*list);
    std::string real = kyru_path(handsetPath.c_str());
    if (kyru_write_file_atomic(real.c_str(), text.data(), text.size(), kFileMode) < 0) {
        kyru_syslog(LOG_ERR, "CID: cannot write %s: %s\n", handsetPath.c_str(), strerror(errno));
        return -1;
    }
    // The rename itself must reach the medium too, or a power cut can bring back the old file.
    syncDirectoryOf(real);
    return 0;
}
