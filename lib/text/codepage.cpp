/*
 * Code-page text into UTF-8. Each process that converts text loads the table of its language (a
 * .enc file of 4-byte cells, each the UTF-8 form of one character followed by NULs); ISO-8859-1 and
 * the half-width katakana of Shift-JIS are computed without one. The language byte is shared by
 * every process while the table is the process's own, so the table remembers whose it is and how
 * big it is: a conversion for another language works as if no table were loaded, and no cell
 * outside the table is ever read. Threads of one process convert while the GUI thread may load
 * another table, so the table is read under a shared lock.
 */
#include "kyru/guivar.h"
#include "lib/text/text_private.h"
#include "platform/io.h"
#include "platform/log.h"
#include "platform/path.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <shared_mutex>

namespace {

struct CodePageInfo {
    const char *path;
    size_t size;
    bool doubleByte;
};

const CodePageInfo kCodePages[8] = {
    {nullptr, 0, false},
    {"/usr/share/graphics/shiftjis.enc", 31920, true},
    {"/usr/share/graphics/8859-2.enc", 512, false},
    {"/usr/share/graphics/win1251.enc", 512, false},
    {"/usr/share/graphics/win1253.enc", 512, false},
    {"/usr/share/graphics/gb2312.enc", 32712, true},
    {"/usr/share/graphics/big5.enc", 59032, true},
    {"/usr/share/graphics/ksc5601.enc", 34968, true},
};

struct LoadedTable {
    int language = -1;
    size_t size = 0;
    uint8_t *cells = nullptr;
};

struct CodePageState {
    std::shared_mutex lock;
    LoadedTable table;
};
CodePageState cp;

constexpr uint32_t kNoCell = 0xFFFFFFFFu;
constexpr uint32_t kBlank = 0xFFFFFFFEu;

bool inRange(uint32_t v, uint32_t lo, uint32_t hi) { return v >= lo && v <= hi; }

/* Cell of a Shift-JIS double-byte code, or kNoCell. */
uint32_t shiftJisCell(uint32_t lead, uint32_t trail)
{
    if (!inRange(trail, 0x40, 0xFD))
        return kNoCell;
    if (inRange(lead, 0x81, 0x9F))
        return (lead - 0x81) * 190 + (trail - 0x40);
    if (inRange(lead, 0xE0, 0xEA))
        return (lead - 0xE0 + 31) * 190 + (trail - 0x40);
    return kNoCell;
}

/* Cell of a GB2312, Big5 or KSC5601 code; kBlank for codes outside the table's ranges. */
uint32_t wideCell(int language, uint32_t code)
{
    uint32_t lead = code >> 8, trail = code & 0xFF;
    switch (language) {
    case KYRU_LANG_GB2312:
        if (inRange(lead, 0xA1, 0xF7) && inRange(trail, 0xA1, 0xFE))
            return (lead - 0xA1) * 94 + (trail - 0xA1);
        return kBlank;
    case KYRU_LANG_BIG5:
        if (inRange(code, 0xA140, 0xFEFF)) {
            if (inRange(trail, 0x40, 0x7E))
                return (lead - 0xA1) * 157 + (trail - 0x40);
            if (inRange(trail, 0xA1, 0xFE))
                return (lead - 0xA1) * 157 + 63 + (trail - 0xA1);
        }
        return kBlank;
    case KYRU_LANG_KSC5601:
        if (inRange(lead, 0xA1, 0xFD) && inRange(trail, 0xA1, 0xFE))
            return (lead - 0xA1) * 94 + (trail - 0xA1);
        return kBlank;
    default:
        return kNoCell;
    }
}

size_t put(char *out, std::initializer_list<uint32_t> bytes)
{
    size_t n = 0;
    for (uint32_t b : bytes)
        out[n++] = char(b);
    out[n] = '\0';
    return n;
}

/* Copies cell k of the table (at most 3 bytes, up to its NUL); nothing for a cell the table lacks. */
size_t copyCell(const LoadedTable *t, uint32_t k, char *out)
{
    out[0] = '\0';
    if (!t || k == kNoCell || (size_t(k) + 1) * 4 > t->size)
        return 0;
    const uint8_t *cell = t->cells + size_t(k) * 4;
    size_t n = 0;
    while (n < 3 && cell[n] != 0) {
        out[n] = char(cell[n]);
        n++;
    }
    out[n] = '\0';
    return n;
}

/* The rules per language; `t` is the table when it belongs to this language, else null. */
size_t convertLocked(const LoadedTable *t, int language, uint32_t code, char *out)
{
    out[0] = '\0';
    if (code < 0x80)
        return code ? put(out, {code}) : 0;
    switch (language) {
    case KYRU_LANG_LATIN1:
        if (code <= 0xA0)
            return put(out, {code});
        if (code <= 0xBF)
            return put(out, {0xC2, code});
        if (code <= 0xFF)
            return put(out, {0xC3, code - 0x40});
        return 0;
    case KYRU_LANG_SHIFT_JIS:
        if (inRange(code, 0xA1, 0xBF))
            return put(out, {0xEF, 0xBD, code});
        if (inRange(code, 0xC0, 0xDF))
            return put(out, {0xEF, 0xBE, code - 0x40});
        if (!t)
            return put(out, {code & 0xFF});
        return copyCell(t, shiftJisCell(code >> 8, code & 0xFF), out);
    case KYRU_LANG_8859_2:
    case KYRU_LANG_WIN1251:
    case KYRU_LANG_WIN1253:
        return code <= 0xFF ? copyCell(t, code - 0x80, out) : 0;
    case KYRU_LANG_GB2312:
    case KYRU_LANG_BIG5:
    case KYRU_LANG_KSC5601: {
        if (!t)
            return 0;
        uint32_t k = wideCell(language, code);
        return k == kBlank ? put(out, {' '}) : copyCell(t, k, out);
    }
    default:
        return 0;
    }
}

const LoadedTable *tableFor(int language) { return cp.table.cells && cp.table.language == language ? &cp.table : nullptr; }

/* Reads a table file whole into a zeroed buffer; null (with a log line) when it is missing or short. */
uint8_t *readTable(const CodePageInfo &info)
{
    uint8_t *cells = static_cast<uint8_t *>(calloc(1, info.size));
    if (!cells) {
        kyru_syslog(LOG_ERR, "malloc failed for encoding table!\n");
        return nullptr;
    }
    KyruFd fd(open(kyru_path(info.path).c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.ok()) {
        kyru_syslog(LOG_ERR, "%s open error!\n", info.path);
        free(cells);
        return nullptr;
    }
    if (kyru_read_all(fd.fd, cells, info.size) != ssize_t(info.size)) {
        kyru_syslog(LOG_ERR, "%s is short or unreadable: table refused\n", info.path);
        free(cells);
        return nullptr;
    }
    return cells;
}

} // namespace

namespace kyru_text {

bool isDoubleByte(int language) { return language >= 0 && language <= 7 && kCodePages[language].doubleByte; }

int codePageCharLength(int language, const unsigned char *p)
{
    if (p[0] < 0x80 || !isDoubleByte(language) || p[1] == 0)
        return 1;
    if (language == KYRU_LANG_SHIFT_JIS && inRange(p[0], 0xA1, 0xDF))
        return 1;
    return 2;
}

size_t charToUtf8(int language, uint32_t code, char out[4])
{
    std::shared_lock<std::shared_mutex> g(cp.lock);
    return convertLocked(tableFor(language), language, code, out);
}

size_t stringToUtf8(int language, const char *text, char *out, size_t cap)
{
    if (!out || cap == 0)
        return 0;
    size_t o = 0;
    if (text) {
        std::shared_lock<std::shared_mutex> g(cp.lock);
        const LoadedTable *t = tableFor(language);
        const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
        while (*p) {
            int length = codePageCharLength(language, p);
            uint32_t code = length == 2 ? (uint32_t(p[0]) << 8 | p[1]) : p[0];
            char utf8[4];
            size_t n = convertLocked(t, language, code, utf8);
            if (o + n + 1 > cap)
                break;
            memcpy(out + o, utf8, n);
            o += n;
            p += length;
        }
    }
    out[o] = '\0';
    return o;
}

} // namespace kyru_text

extern "C" {

KYRU_API int GUI_InitEncodingTbl(int language)
{
    uint8_t *cells = nullptr;
    bool wantsTable = language >= 1 && language <= 7;
    if (wantsTable)
        cells = readTable(kCodePages[language]);

    LoadedTable old;
    {
        std::unique_lock<std::shared_mutex> g(cp.lock);
        old = cp.table;
        cp.table = LoadedTable{};
        if (cells)
            cp.table = LoadedTable{language, kCodePages[language].size, cells};
    }
    if (old.cells) {
        free(old.cells);
        kyru_syslog(LOG_INFO, "old encoding table freed\n");
    }
    return !wantsTable || cells ? 1 : 0;
}

KYRU_API char *ConvertChar2UTF8(int language, unsigned int code, char *out)
{
    if (!out)
        return out;
    return out + kyru_text::charToUtf8(language, code, out);
}

KYRU_API char *ConvertString2UTF8(const char *text, char *out, int outSize)
{
    if (!out || outSize <= 0)
        return out;
    kyru_text::stringToUtf8(GUI_getLanguage(), text, out, size_t(outSize));
    return out;
}

} // extern "C"
