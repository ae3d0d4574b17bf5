/*
 * The phrase records of the GUI block, which every process reads to show the handset's texts in
 * its language. They start as the built-in English table; the phrases file may replace English
 * texts and the dictionary file adds the translations, in the code page its character set selects.
 *
 * Both files come from outside (a locale is downloaded), and translated phrases are used as printf
 * formats all over the handset. So a file is read and checked whole before the block is touched: a
 * truncated or corrupt file is refused and the English texts stay, and a text whose printf
 * conversions differ from those of its English base is refused on its own (the English is shown).
 * The block is held for the whole update, so no reader sees a half-built dictionary.
 */
#include "gui/render/lang.h"
#include "gui/device/charset_name.h"
#include "kyru/guimsg.h"
#include "kyru/guivar.h"
#include "kyru/task.h"
#include "kyru/phrase_format.h"
#include "platform/field.h"
#include "platform/io.h"
#include "platform/log.h"
#include "platform/path.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unordered_map>
#include <vector>

namespace {

/* Phrase indexes have a bucket of their own in the block's direct index table below this. */
constexpr int kIndexLimit = KYRU_GGUI_ID_BUCKETS;
/* No phrase file is larger: 1499 records and room for more that are dropped with a log line. */
constexpr off_t kFileMax = 1 << 20;

struct DictionaryState {
    int phraseCount = 0;
};
DictionaryState dict;

struct FileRecord {
    int32_t index;
    char text[LANG_FILE_TEXT_SIZE];
};

enum class FileRead { Loaded, Missing, Refused };

/* Character sets of the settings, compared without case, and their languages. */
struct CharsetRule {
    const char *name;
    bool prefix;
    int language;
    const char *hashTable; // null: a compiled-in table, or none for language 0
};
const CharsetRule kCharsets[] = {
    {"ISO-8859-2", false, KYRU_LANG_8859_2, nullptr},
    {"Windows-1251", false, KYRU_LANG_WIN1251, nullptr},
    {"Windows-1253", false, KYRU_LANG_WIN1253, nullptr},
    {"Shift_JIS", false, KYRU_LANG_SHIFT_JIS, "/usr/share/graphics/shiftJIShash.tbl"},
    {"GB2312", false, KYRU_LANG_GB2312, "/usr/share/graphics/gb2312hash.tbl"},
    {"KSC5", true, KYRU_LANG_KSC5601, "/usr/share/graphics/ksc5601hash.tbl"},
    {"BIG5", false, KYRU_LANG_BIG5, "/usr/share/graphics/big5hash.tbl"},
};

const CharsetRule *charsetRule(const char *name)
{
    if (!name)
        return nullptr;
    for (const CharsetRule &r : kCharsets) {
        bool match = r.prefix ? strncasecmp(name, r.name, strlen(r.name)) == 0 : strcasecmp(name, r.name) == 0;
        if (match)
            return &r;
    }
    return nullptr;
}

/* Reads a phrase file whole: its records up to the one of index 0 or the end of the file. A record
 * cut short, a text without its NUL, or an index that has no bucket of its own in the block's index
 * (it would take another phrase's) makes the file corrupt. */
FileRead readPhraseFile(const char *path, std::vector<FileRecord> &records)
{
    records.clear();
    KyruFd fd(open(kyru_path(path).c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.ok())
        return FileRead::Missing;
    struct stat st;
    if (fstat(fd.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kFileMax) {
        kyru_syslog(LOG_ERR, "%s is no phrase file: refused, English texts kept\n", path);
        return FileRead::Refused;
    }
    std::vector<uint8_t> bytes(size_t(st.st_size));
    if (!bytes.empty() && kyru_read_all(fd.fd, bytes.data(), bytes.size()) != ssize_t(bytes.size())) {
        kyru_syslog(LOG_ERR, "%s cannot be read whole: refused, English texts kept\n", path);
        return FileRead::Refused;
    }
    for (size_t at = 0; at < bytes.size(); at += LANG_FILE_RECORD_SIZE) {
        if (bytes.size() - at < LANG_FILE_RECORD_SIZE) {
            kyru_syslog(LOG_ERR, "%s is truncated (%zu bytes after record %zu): refused, English texts kept\n",
                        path, bytes.size() - at, records.size());
            return FileRead::Refused;
        }
        FileRecord r;
        r.index = kyru_get_i32(&bytes[at]);
        if (r.index == 0)
            break;
        const char *text = reinterpret_cast<const char *>(&bytes[at + 4]);
        if (r.index < 0 || r.index >= kIndexLimit || strnlen(text, LANG_FILE_TEXT_SIZE) == LANG_FILE_TEXT_SIZE) {
            kyru_syslog(LOG_ERR, "%s is corrupt at record %zu (index %d): refused, English texts kept\n", path,
                        records.size(), int(r.index));
            return FileRead::Refused;
        }
        memcpy(r.text, text, LANG_FILE_TEXT_SIZE);
        records.push_back(r);
    }
    return FileRead::Loaded;
}

/* The built-in English of a phrase index: the printf conversions its texts must keep ("" when
 * the index has no English base: no conversions). */
const char *englishBase(int index)
{
    const GuiPhraseRow *first = guiPhrases, *last = guiPhrases + KYRU_GUI_PHRASE_ROWS;
    const GuiPhraseRow *row =
        std::lower_bound(first, last, index, [](const GuiPhraseRow &r, int i) { return r.index < i; });
    return row != last && row->index == index ? row->text : "";
}

bool keepsConversions(const FileRecord &r, const char *path)
{
    if (kyru_phrase_format::sameConversions(englishBase(r.index), KYRU_PHRASE_ENGLISH_SIZE, r.text,
                                            LANG_FILE_TEXT_SIZE))
        return true;
    // The file is named: a locale is downloaded whole, and the fault is the file's, not the phrase's.
    kyru_syslog(LOG_WARNING, "%s: phrase %d: printf conversions differ from the English, text refused\n", path,
                int(r.index));
    return false;
}

PhraseRecord *recordsOf(void *block)
{
    return reinterpret_cast<PhraseRecord *>(static_cast<uint8_t *>(block) + KYRU_GGUI_PHRASES);
}

int32_t indexOf(const PhraseRecord &r) { return kyru_get_i32(&r.index); }
void setIndex(PhraseRecord &r, int32_t index) { kyru_put_i32(&r.index, index); }

/* Empties the records from n to the end of the block; record n is then the end of the table. */
void clearFrom(PhraseRecord *records, int n)
{
    if (n < KYRU_GGUI_PHRASE_RECORDS)
        memset(&records[n], 0, sizeof(PhraseRecord) * size_t(KYRU_GGUI_PHRASE_RECORDS - n));
}

/* Applies the file's records to the block the caller holds. */
void applyRecords(void *block, const std::vector<FileRecord> &file, bool english, const char *path)
{
    PhraseRecord *records = recordsOf(block);
    int count = 0;
    std::unordered_map<int32_t, int> byIndex; // the first record of each index
    while (count < LANG_MAX_PHRASES && indexOf(records[count]) != 0) {
        byIndex.emplace(indexOf(records[count]), count);
        count++;
    }
    if (!english)
        for (int n = 0; n < count; n++)
            memset(records[n].translation, 0, sizeof records[n].translation);

    int translated = 0;
    for (FileRecord r : file) {
        // An English text is kept to its field's 47 characters; the cut text is what must keep the
        // conversions.
        if (english)
            r.text[KYRU_PHRASE_ENGLISH_SIZE - 1] = '\0';
        if (!keepsConversions(r, path))
            continue;
        auto found = byIndex.find(r.index);
        if (found != byIndex.end()) {
            PhraseRecord &rec = records[found->second];
            if (english) {
                GUI_removeDictLookup(block, found->second);
                kyru_field_put(rec.english, sizeof rec.english, r.text);
                GUI_insertDictLookup(block, found->second);
            } else {
                kyru_field_put(rec.translation, sizeof rec.translation, r.text);
                translated++;
            }
            continue;
        }
        if (count >= LANG_MAX_PHRASES) {
            kyru_syslog(LOG_ERR, "Too many phrases!\n");
            continue;
        }
        PhraseRecord &rec = records[count];
        memset(&rec, 0, sizeof rec);
        setIndex(rec, r.index);
        if (english)
            kyru_field_put(rec.english, sizeof rec.english, r.text);
        else
            kyru_field_put(rec.translation, sizeof rec.translation, r.text);
        GUI_insertDictLookup(block, count);
        byIndex.emplace(r.index, count);
        count++;
        memset(&records[count], 0, sizeof records[count]);
    }
    dict.phraseCount = count;
    nprintf("Dictionary: %d/%d translated", translated, count);
}

/* Selects the language of the settings' character set and its encoder table. */
void selectCodePage()
{
    LANG_resetEncoder();
    const CharsetRule *rule = charsetRule(LANG_getCharsetName());
    int language = rule ? rule->language : KYRU_LANG_LATIN1;
    if (rule && rule->hashTable)
        LANG_loadHashTable(rule->hashTable);
    else if (rule)
        LANG_useBuiltinTable(language);
    GUI_setLanguage(language);
    GUI_InitEncodingTbl(language);
}

} // namespace

void LANG_resetLanguage()
{
    GUI_setLanguage(KYRU_LANG_LATIN1);
    GUI_InitEncodingTbl(KYRU_LANG_LATIN1);
    LANG_resetEncoder();
    GUI_resetDictLookup();
    void *block = nullptr;
    int semId = -1;
    if (getGGuiVarPoint(&block, &semId) != 0 || !block)
        return;
    PhraseRecord *records = recordsOf(block);
    int n = 0;
    for (; n < LANG_MAX_PHRASES && guiPhrases[n].index != 0; n++) {
        PhraseRecord &rec = records[n];
        memset(&rec, 0, sizeof rec);
        kyru_field_put(rec.english, sizeof rec.english, guiPhrases[n].text);
        setIndex(rec, guiPhrases[n].index);
        GUI_insertDictLookup(block, n);
    }
    clearFrom(records, n);
    releaseGGuiVarPoint(block, &semId);
    dict.phraseCount = n;
}

int LANG_loadDictionary(int english)
{
    if (!english)
        selectCodePage();
    const char *path = english ? LANG_PHRASES_FILE : LANG_DICTIONARY_FILE;
    std::vector<FileRecord> file;
    FileRead got = readPhraseFile(path, file);
    if (got != FileRead::Loaded) {
        // A dictionary that cannot be used leaves the built-in English, as when there is none.
        if (!english)
            LANG_resetLanguage();
        if (got == FileRead::Missing)
            nprintf("Fail to open %s\n", path);
        return -1;
    }
    void *block = nullptr;
    int semId = -1;
    if (getGGuiVarPoint(&block, &semId) != 0 || !block)
        return -1;
    applyRecords(block, file, english != 0, path);
    releaseGGuiVarPoint(block, &semId);
    return 0;
}

int LANG_phraseCount() { return dict.phraseCount; }
