// Every file the gui refuses or finds damaged says so in the log, by its name: language and phrase
// files, keypad charts, code-page hash tables, fonts, pictures and card files (the library's files
// are tested with the library). A user who copied a bad file, or a flash that went bad, is otherwise left with a
// handset that quietly behaves differently.
#include "gui/render/font.h"
#include "gui/render/image_cache.h"
#include "gui/render/lang.h"
#include "gui/render/lang_tables.h"
#include "gui/runtime/gui_thread.h"
#include "kyru/guivar.h"
#include "kyru/shstruct.h"
#include "platform/field.h"
#include "tests/support/test_support.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace {

// Turns the handset path into its real place with test_path and makes the parent directories
// first, because a row may name a directory that does not exist yet.
void putFile(const char *handsetPath, const std::string &bytes)
{
    std::string real = test_path(handsetPath);
    std::filesystem::create_directories(std::filesystem::path(real).parent_path());
    write_file(real, bytes);
}

void putDirectory(const char *handsetPath)
{
    std::string real = test_path(handsetPath);
    // Earlier rows have written a regular file at the dictionary's path, and a directory cannot be
    // made while it stands there.
    std::filesystem::remove_all(real);
    std::filesystem::create_directories(real);
}

/* Phrase records: int32 index and a 68-byte text. */
std::string phraseRecord(int32_t index, const std::string &text)
{
    // The record starts as zeros, so a text shorter than its field is padded and terminated by
    // what memcpy leaves untouched.
    std::string record(LANG_FILE_RECORD_SIZE, '\0');
    kyru_put_i32(&record[0], index);
    // A longer text is cut at the field's size; one that fills the field leaves no terminating
    // zero in the record.
    memcpy(&record[4], text.data(), std::min(text.size(), size_t(LANG_FILE_TEXT_SIZE)));
    return record;
}

/* A font file whose header is sound (length and checksum agree) around a payload of `payload`. */
std::string fontFile(const std::string &payload, bool rightChecksum)
{
    // Header bytes other than the length at offset 20 and the checksum at offset 24 stay zero.
    std::string file(FONT_HEADER_BYTES, '\0');
    uint32_t sum = 0;
    // The checksum is the sum of the payload's little-endian 32-bit words, wrapping at 32 bits.
    // One to three bytes left over at the end would not be counted; the 300 bytes of kGarbage make
    // exactly 75 words, so all of them are.
    for (size_t i = 0; i + 4 <= payload.size(); i += 4)
        sum += uint32_t(uint8_t(payload[i])) | uint32_t(uint8_t(payload[i + 1])) << 8 |
               uint32_t(uint8_t(payload[i + 2])) << 16 | uint32_t(uint8_t(payload[i + 3])) << 24;
    kyru_put_u32(&file[20], uint32_t(payload.size()));
    // One more than the sum is wrong for any payload, while the length still agrees, so the
    // checksum is the only disagreement.
    kyru_put_u32(&file[24], rightChecksum ? sum : sum + 1);
    return file + payload;
}

// Eight bytes and the literal's own terminator; the row that uses it passes the length 8 to leave
// the terminator out.
const char kPngSignature[] = "\x89PNG\r\n\x1a\n";
const std::string kGarbage(300, '\x5a');

// One bad file and the way to meet it. damage runs before the log is captured and load while it
// is, so only what the loader writes can satisfy the row.
struct RefusedFile {
    const char *what;
    const char *path;                   /* the handset path the log line must name */
    std::function<void()> damage;        /* writes the bad file */
    std::function<void()> load;          /* the loader, as the handset calls it */
    const char *named = nullptr;         /* what the line says of the file, when not its path */
};

struct RefusedFiles : ::testing::Test {
    void SetUp() override
    {
        // The two calls report success differently, 1 for the first and 0 for the second. A fatal
        // failure here keeps the test body from running without the shared variables.
        ASSERT_EQ(init_shstruct(KYRU_GGUIVAR_KEY, KYRU_GGUIVAR_SIZE, KYRU_GGUIVAR_KEY, 1, 0), 1);
        ASSERT_EQ(GUI_initGGuiVarStruct(), 0);
        T2K_Init();
    }
    // The language loaders work on state that outlives a row, so it is reset before another test
    // in this process can meet it.
    void TearDown() override { LANG_resetLanguage(); }
};

TEST_F(RefusedFiles, EachGivesALogLineNamingIt)
{
    // Shared by the card rows, which capture it by reference. The file that is too long holds
    // GUI_XML_FILE_MAX + 100 bytes, 99 more than fit here.
    char card[GUI_XML_FILE_MAX + 1];
    // Several rows reuse one path and overwrite the file of the row before, so the order counts.
    // Each bad file is built to fail at one point: the first dictionary keeps 40 bytes of a
    // 72-byte record, the phrase file 10, and the second keypad chart is 2700 letters with no zero
    // among them.
    const RefusedFile rows[] = {
        {"dictionary cut inside a record", LANG_DICTIONARY_FILE,
         [] { putFile(LANG_DICTIONARY_FILE, phraseRecord(6120, "x").substr(0, 40)); },
         [] { LANG_loadDictionary(0); }},
        {"dictionary with an index out of range", LANG_DICTIONARY_FILE,
         [] { putFile(LANG_DICTIONARY_FILE, phraseRecord(-5, "x") + phraseRecord(0, "")); },
         [] { LANG_loadDictionary(0); }},
        {"dictionary that changes a phrase's conversions", LANG_DICTIONARY_FILE,
         [] { putFile(LANG_DICTIONARY_FILE, phraseRecord(6120, "Warten %s %s %s") + phraseRecord(0, "")); },
         [] { LANG_loadDictionary(0); }},
        {"dictionary that is a directory", LANG_DICTIONARY_FILE, [] { putDirectory(LANG_DICTIONARY_FILE); },
         [] { LANG_loadDictionary(0); }},
        {"phrase file cut inside a record", LANG_PHRASES_FILE,
         [] { putFile(LANG_PHRASES_FILE, phraseRecord(2, "Acct").substr(0, 10)); }, [] { LANG_loadDictionary(1); }},
        {"keypad charts cut short", LANG_CHARTS_FILE, [] { putFile(LANG_CHARTS_FILE, std::string(100, 'a')); },
         [] { LANG_loadKeypadCharts(); }},
        {"keypad chart without its terminator", LANG_CHARTS_FILE,
         [] { putFile(LANG_CHARTS_FILE, std::string(2700, 'a')); }, [] { LANG_loadKeypadCharts(); }},
        {"code-page hash table cut short", "/usr/share/graphics/test.hash",
         [] { putFile("/usr/share/graphics/test.hash", std::string(64, '\0')); },
         [] { LANG_loadHashTable("/usr/share/graphics/test.hash"); }},
        {"code-page hash table with an ASCII entry", "/usr/share/graphics/test.hash",
         [] {
             // Only bytes 0 and 2 differ from the all-zero table of the next row, so the ASCII
             // letter is what this row adds.
             std::string table(LANG_HASH_FILE_SIZE, '\0');
             table[0] = 'A';
             table[2] = char(0xE4);
             putFile("/usr/share/graphics/test.hash", table);
         },
         [] { LANG_loadHashTable("/usr/share/graphics/test.hash"); }},
        {"code-page hash table without characters", "/usr/share/graphics/test.hash",
         [] { putFile("/usr/share/graphics/test.hash", std::string(LANG_HASH_FILE_SIZE, '\0')); },
         [] { LANG_loadHashTable("/usr/share/graphics/test.hash"); }},
        {"font file cut inside its header", "/etc/Kyru-font.dat", [] { putFile("/etc/Kyru-font.dat", "short"); },
         [] { FONT_loadFont("/etc/Kyru-font.dat"); }},
        {"font file with a wrong checksum", "/etc/Kyru-font.dat",
         [] { putFile("/etc/Kyru-font.dat", fontFile(kGarbage, false)); }, [] { FONT_loadFont("/etc/Kyru-font.dat"); }},
        {"font file whose sound header holds no font", "/etc/Kyru-font.dat",
         [] { putFile("/etc/Kyru-font.dat", fontFile(kGarbage, true)); }, [] { FONT_loadFont("/etc/Kyru-font.dat"); }},
        {"picture that is no png file", "/usr/share/graphics/refused.png",
         [] { putFile("/usr/share/graphics/refused.png", kGarbage); },
         [] { free(IMG_loadImage("refused.png")); }, "Decode error: refused.png"},
        {"png picture cut after its signature", "/usr/share/graphics/refused.png",
         [] { putFile("/usr/share/graphics/refused.png", std::string(kPngSignature, 8) + kGarbage); },
         [] {
             // This row calls the decoder itself with the full path, whereas the row above goes
             // through IMG_loadImage with a bare name and so expects a different log text. Both
             // free the result, and free accepts a null pointer.
             int alpha = 0, width = 0, height = 0;
             free(IMG_decodePngFile("/usr/share/graphics/refused.png", &alpha, &width, &height));
         }},
        {"card file named in a message but absent", "/var/tmp/xmlfile0042", [] {},
         [&card] { GUI_readCardFile("/var/tmp/xmlfile0042", card, sizeof card); }},
        {"card file longer than a card", "/var/tmp/xmlfile0043",
         [] { putFile("/var/tmp/xmlfile0043", std::string(GUI_XML_FILE_MAX + 100, 'c')); },
         [&card] { GUI_readCardFile("/var/tmp/xmlfile0043", card, sizeof card); }},
        {"card file that is a directory", "/var/tmp/xmlfile0044", [] { putDirectory("/var/tmp/xmlfile0044"); },
         [&card] { GUI_readCardFile("/var/tmp/xmlfile0044", card, sizeof card); }},
        {"card file outside the card files", "/var/tmp/other", [] {},
         [&card] { GUI_readCardFile("/var/tmp/other", card, sizeof card); }},
    };
    for (const RefusedFile &r : rows) {
        SCOPED_TRACE(r.what);
        r.damage();
        // A new capture for each row: a line logged for an earlier row with the same path cannot
        // make this one pass.
        LogCapture log;
        r.load();
        const char *named = r.named ? r.named : r.path;
        // Only the name is required; the rest of the message may be reworded without touching this
        // test.
        EXPECT_TRUE(log.contains(named)) << "no log line names " << named;
    }
}

} // namespace
