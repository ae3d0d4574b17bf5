/*
 * Writing characters in the code page of the handset's language: the way back from the Unicode
 * characters of UTF-8 text (input fields, directory names, phone-service texts) to the bytes the
 * dictionary and the screen's code page use. The table in use is a compiled-in one (single-byte
 * code pages) or a hash-table file of the graphics directory (double-byte ones); it is searched by
 * open addressing with a first and a later probe step, as the files are laid out.
 *
 * The GUI thread changes the table at a language change while the HTTP and pushed-request threads
 * may be encoding text, so the table is read under a lock: a plain mutex, held for one lookup, so
 * that a stream of readers can never keep the GUI thread waiting. A table file is checked whole
 * before it replaces the one in use: a short file would mix in the previous code page, and an
 * entry whose value is no code-page character (a NUL, a lone ASCII byte) would corrupt the text
 * it is written into.
 */
#include "gui/render/lang.h"
#include "gui/render/lang_tables.h"
#include "kyru/task.h"
#include "platform/io.h"
#include "platform/log.h"
#include "platform/path.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <vector>

namespace {

constexpr unsigned kBlank = 32;

struct EncoderState {
    std::mutex lock;
    const LangHashEntry *table = nullptr; // in use; null: none
    uint32_t size = LANG_BUILTIN_ENTRIES;
    uint32_t firstStep = 64;
    uint32_t laterStep = 1;
    LangHashEntry *loaded = nullptr; // the file tables' buffer, allocated once and reused
};
EncoderState enc;

/* A value the encoder may write: one byte of the upper half, or a lead byte of the upper half
 * with a trail byte that is neither NUL nor a control or ASCII punctuation below 0x40. */
bool isCodePageValue(uint16_t value)
{
    if (value < 0x80)
        return false;
    if (value < 0x100)
        return true;
    return (value >> 8) >= 0x80 && (value & 0xFF) >= 0x40;
}

/* Parses and checks a table file's bytes; the index of the first bad entry, or -1 when all are
 * sound. `used` counts the entries that hold a character. */
int parseTable(const uint8_t *bytes, std::vector<LangHashEntry> &entries, int &used)
{
    used = 0;
    for (uint32_t i = 0; i < LANG_HASH_ENTRIES; i++) {
        const uint8_t *p = bytes + 4 * i;
        LangHashEntry e{uint16_t(p[0] | p[1] << 8), uint16_t(p[2] | p[3] << 8)};
        if (e.unicode != 0) {
            if (e.unicode < 0x80 || !isCodePageValue(e.value))
                return int(i);
            used++;
        }
        entries[i] = e;
    }
    return -1;
}

void useTable(const LangHashEntry *table, uint32_t size, uint32_t firstStep, uint32_t laterStep)
{
    std::lock_guard<std::mutex> g(enc.lock);
    enc.table = table;
    enc.size = size;
    enc.firstStep = firstStep;
    enc.laterStep = laterStep;
}

/* The value of c in the table in use, or kBlank; the caller holds the lock and a table is in use. */
unsigned lookupLocked(unsigned c)
{
    const LangHashEntry *t = enc.table;
    uint32_t index = c % (enc.size - 3);
    if (t[index].unicode == c)
        return t[index].value;
    for (uint32_t k = 0; k < enc.size; k++) {
        index = (index + (k < 3 ? enc.firstStep : enc.laterStep)) % enc.size;
        if (t[index].unicode == c)
            return t[index].value;
        if (t[index].unicode == 0)
            break;
    }
    nprintf("%x Not found!\n", c);
    return kBlank;
}

} // namespace

void LANG_resetEncoder() { useTable(nullptr, LANG_BUILTIN_ENTRIES, 64, 1); }

void LANG_useBuiltinTable(int language)
{
    int which = language - 2;
    if (which < 0 || which >= LANG_BUILTIN_TABLES) {
        LANG_resetEncoder();
        return;
    }
    useTable(LANG_builtinTables[which], LANG_BUILTIN_ENTRIES, 64, 1);
}

int LANG_loadHashTable(const char *path)
{
    LANG_resetEncoder();
    if (!path)
        return -1;
    KyruFd fd(open(kyru_path(path).c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.ok()) {
        kyru_syslog(LOG_WARNING, "%s open error: no code-page conversion\n", path);
        return -1;
    }
    std::vector<uint8_t> bytes(LANG_HASH_FILE_SIZE, 0);
    ssize_t got = kyru_read_all(fd.fd, bytes.data(), bytes.size());
    if (got != ssize_t(bytes.size())) {
        kyru_syslog(LOG_ERR, "%s is short or unreadable: code-page table refused\n", path);
        return -1;
    }
    std::vector<LangHashEntry> entries(LANG_HASH_ENTRIES);
    int used = 0;
    int bad = parseTable(bytes.data(), entries, used);
    if (bad >= 0 || used == 0) {
        if (bad >= 0)
            kyru_syslog(LOG_ERR, "%s is corrupt at entry %d: code-page table refused\n", path, bad);
        else
            kyru_syslog(LOG_ERR, "%s holds no characters: code-page table refused\n", path);
        return -1;
    }
    std::lock_guard<std::mutex> g(enc.lock);
    if (!enc.loaded) {
        enc.loaded = static_cast<LangHashEntry *>(calloc(LANG_HASH_ENTRIES, sizeof(LangHashEntry)));
        if (!enc.loaded) {
            kyru_syslog(LOG_ERR, "no memory for the code-page table\n");
            return -1;
        }
    }
    memcpy(enc.loaded, entries.data(), LANG_HASH_FILE_SIZE);
    enc.table = enc.loaded;
    enc.size = LANG_HASH_ENTRIES;
    enc.firstStep = 6144;
    enc.laterStep = 1023;
    return 0;
}

unsigned LANG_lookupHash(unsigned character)
{
    std::lock_guard<std::mutex> g(enc.lock);
    if (!enc.table)
        return character;
    return lookupLocked(character);
}

int LANG_encodeChar(unsigned character, char *out)
{
    unsigned value = character;
    if (character >= 0x80) {
        std::lock_guard<std::mutex> g(enc.lock);
        if (enc.table)
            value = lookupLocked(character);
        else if (character > 0xFF)
            value = kBlank; // no single byte stands for it; its low byte could be a NUL or a '<'
    }
    if (value >= 0x100) {
        out[0] = char(value >> 8);
        out[1] = char(value & 0xFF);
        return 2;
    }
    out[0] = char(value);
    return 1;
}
