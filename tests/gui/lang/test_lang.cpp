// Language files, code-page selection, the encoder tables, the keypad charts and the phrase
// prompts: what a downloaded locale may carry (short, corrupt, wrong printf conversions, too many
// phrases) and what the handset shows in each case.
#include "tests/gui/lang/lang_fixture.h"
#include "gui/engine/prompt_stack.h"
#include "gui/render/lang_tables.h"
#include "gui/base/gui_post.h"
#include "kyru/fifo.h"
#include "kyru/guimsg.h"
#include "kyru/directory.h"

#include <map>
#include <syslog.h>
#include <unistd.h>

// Writes small locale files, loads them with the LANG_ functions and reads the result back as
// phrase texts, encoded bytes, keypad keys and prompts. The functions defined here answer the
// language code: they name the character set, record the keys given to the directory and count
// loads of the default charts. A test that needs a certain character set assigns it before
// LANG_loadDictionary(0), because that load also picks the language and the encoder. Tests of
// refused files start from a loaded state, so they can tell what a refusal takes back and what it
// leaves.
std::string LANG_testCharset;
// The pointer leads into LANG_testCharset itself, so it holds only until a test assigns the next
// name.
const char *LANG_getCharsetName() { return LANG_testCharset.c_str(); }

namespace {

// The keys of the latest hand-over to the directory. Charts::SetUp empties it, so twelve entries
// afterwards mean that a load in the test passed them on.
std::vector<std::string> directoryChart;
// Set back to 0 after the fixture's own load, so a test sees just the loads that the code under
// test asked for.
int defaultChartLoads = 0;

} // namespace

// Copies the texts into strings of its own, so the tests can compare them after the caller's
// pointers are gone. It reads exactly twelve pointers and needs them all to be valid strings.
extern "C" int gDir_update_keypad_chart(const char *const keys[12])
{
    directoryChart.assign(keys, keys + 12);
    return 0;
}

// Gives every key a text that names its place: key 2 of chart 1 is "d1k2". A check can then tell
// from the text alone which chart a key came from and that no file replaced it.
void LANG_loadDefaultCharts()
{
    defaultChartLoads++;
    const char *texts[LANG_CHART_KEYS];
    for (int c = 0; c < LANG_CHARTS; c++) {
        std::vector<std::string> keys;
        for (int k = 0; k < LANG_CHART_KEYS; k++)
            keys.push_back("d" + std::to_string(c) + "k" + std::to_string(k));
        // The pointers are taken in a second loop, once keys has its full size. Taken while it
        // grows, they could be left dangling when push_back moves the strings. They are good for
        // this LANG_setChart call only, as keys ends with the chart.
        for (int k = 0; k < LANG_CHART_KEYS; k++)
            texts[k] = keys[k].c_str();
        LANG_setChart(c, texts);
    }
}

namespace {

struct Lang : LangFixture {};

// Counts the records in the shared block itself, as a check on LANG_phraseCount that does not rely
// on the language code's own number. Index 0 marks the end of the used records.
int recordCount()
{
    void *block;
    int semId;
    EXPECT_EQ(getGGuiVarPoint(&block, &semId), 0);
    const PhraseRecord *r = reinterpret_cast<const PhraseRecord *>(static_cast<char *>(block) + KYRU_GGUI_PHRASES);
    int n = 0;
    // The bound is tested before the record is read: a full table has no record with index 0 to
    // stop at.
    while (n < KYRU_GGUI_PHRASE_RECORDS && r[n].index != 0)
        n++;
    releaseGGuiVarPoint(block, &semId);
    return n;
}

// These two only write the file. LANG_loadDictionary(0) then reads the dictionary,
// LANG_loadDictionary(1) the phrases file.
void dictionary(const PhraseRows &rows) { writeBytes(LANG_DICTIONARY_FILE, phraseFile(rows)); }
void phrasesFile(const PhraseRows &rows) { writeBytes(LANG_PHRASES_FILE, phraseFile(rows)); }

} // namespace

TEST_F(Lang, ResetCopiesTheBuiltInEnglish)
{
    EXPECT_EQ(LANG_phraseCount(), KYRU_GUI_PHRASE_ROWS);
    EXPECT_EQ(recordCount(), KYRU_GUI_PHRASE_ROWS);
    EXPECT_EQ(phrase(322), "%d New Missed Call%c");
    EXPECT_EQ(phrase(8000), "Updating firmware...");
    EXPECT_EQ(phrase(1), "");
    EXPECT_EQ(GUI_getLanguage(), 0);

    // Records a dictionary appended are gone after a reset.
    dictionary({{7100, "Neu"}});
    ASSERT_EQ(LANG_loadDictionary(0), 0);
    EXPECT_EQ(phrase(7100), "Neu");
    LANG_resetLanguage();
    EXPECT_EQ(phrase(7100), "");
    EXPECT_EQ(recordCount(), KYRU_GUI_PHRASE_ROWS);
}

// Of the three rows, 101 and 102 replace texts that exist and 7101 is new, so the count grows by
// one. The sixty letters of 102 come back as 47, the most an English text keeps.
TEST_F(Lang, PhrasesFileReplacesEnglishTextsAndTheirIndex)
{
    std::string sixty(60, 'e');
    phrasesFile({{101, "Redial now"}, {102, sixty}, {7101, "Brand new"}});
    ASSERT_EQ(LANG_loadDictionary(1), 0);
    EXPECT_EQ(phrase(101), "Redial now");
    EXPECT_EQ(phrase(102), std::string(47, 'e'));
    EXPECT_EQ(phrase(7101), "Brand new");
    EXPECT_EQ(LANG_phraseCount(), KYRU_GUI_PHRASE_ROWS + 1);

    // Loading the dictionary keeps the English of the phrases file, so a lookup by text must now
    // start from "Redial now" to find "Wahl".
    dictionary({{101, "Wahl"}, {7101, "Neu"}});
    ASSERT_EQ(LANG_loadDictionary(0), 0);
    EXPECT_EQ(byText("Redial now"), "Wahl");
    EXPECT_EQ(byText("Brand new"), "Neu");
    EXPECT_EQ(byText("Redial"), "Redial") << "the old text is no longer indexed";
}

// Row 103 shows that a translation may be longer than an English text: 67 characters are kept
// here, against 47 there. Only 7100 adds a record; 101 and 103 fill the translation of records
// already present.
TEST_F(Lang, DictionaryTranslatesAppendsAndCounts)
{
    dictionary({{101, "Wahlwiederholung"}, {7100, "Nur hier"}, {103, std::string(67, 'h')}});
    ASSERT_EQ(LANG_loadDictionary(0), 0);
    EXPECT_EQ(phrase(101), "Wahlwiederholung");
    EXPECT_EQ(english(101), "Redial");
    EXPECT_EQ(phrase(103), std::string(67, 'h'));
    EXPECT_EQ(phrase(7100), "Nur hier");
    EXPECT_EQ(english(7100), "") << "a translation without English base has an empty English text";
    EXPECT_EQ(LANG_phraseCount(), KYRU_GUI_PHRASE_ROWS + 1);

    // A second dictionary leaves nothing of the first.
    dictionary({{102, "Neuer Anruf"}});
    ASSERT_EQ(LANG_loadDictionary(0), 0);
    EXPECT_EQ(phrase(101), "Redial");
    EXPECT_EQ(phrase(102), "Neuer Anruf");
    EXPECT_EQ(phrase(7100), "");
}

// The built-in rows leave 49 free records, so 7100 to 7148 are taken and the other 11 of the 60
// are logged and dropped. The load still succeeds, since too many phrases do not make the file
// corrupt.
TEST_F(Lang, PhrasesBeyondTheRecordsAreDropped)
{
    LogCapture log;
    PhraseRows rows;
    for (int i = 0; i < 60; i++)
        rows.push_back({7100 + i, "x" + std::to_string(i)});
    dictionary(rows);
    ASSERT_EQ(LANG_loadDictionary(0), 0);
    EXPECT_EQ(LANG_phraseCount(), LANG_MAX_PHRASES);
    EXPECT_EQ(recordCount(), LANG_MAX_PHRASES);
    EXPECT_EQ(log.count("Too many phrases!"), size_t(60 - (LANG_MAX_PHRASES - KYRU_GUI_PHRASE_ROWS)));
    EXPECT_EQ(phrase(7100 + 48), "x48");
    EXPECT_EQ(phrase(7100 + 49), "");
}

// A translation is used as a format with the arguments of the English text, so a different
// conversion would read a wrong or absent argument. A row that differs is dropped by itself: the
// load returns 0 and the rows around it are taken.
TEST_F(Lang, TextsMustKeepTheConversionsOfTheirEnglish)
{
    struct Row {
        int index;
        const char *text;
        bool taken;
    };
    const Row rows[] = {
        {322, "%d neuer Anruf in Abwesenheit%c", true},
        {671, "%s verpasste Anrufe", false},   // %s where the English reads an int
        {454, "HTTP-Fehler!", false},          // a conversion missing
        {457, "%d von %d", true},
        {7999, "Lade Firmware...%d%%", true},
        {101, "Wahl %s", false},               // the English reads nothing
        {110, "Weiter %n", false},
        {7100, "Ohne Vorlage %d", false},      // no English base: no conversions
        {7101, "Ohne Vorlage", true},
    };
    PhraseRows file;
    for (const Row &r : rows)
        file.push_back({r.index, r.text});
    dictionary(file);
    LogCapture log;
    ASSERT_EQ(LANG_loadDictionary(0), 0);
    for (const Row &r : rows) {
        // What a dropped row leaves behind: the English text, or an empty one from 7100 up, where
        // there is no English to fall back on.
        std::string fallback = r.index >= 7100 ? "" : english(r.index);
        EXPECT_EQ(phrase(r.index), r.taken ? r.text : fallback) << r.index;
        // Compared with !taken, so the check works both ways: a dropped row must be logged and an
        // accepted one must not be.
        EXPECT_EQ(log.contains("phrase " + std::to_string(r.index) + ": printf conversions differ"), !r.taken)
            << r.index;
    }

    // The phrases file is held to the same rule, on the text as its field keeps it.
    phrasesFile({{322, "%s missed"}, {323, "In use elsewhere"}, {457, std::string(46, '.') + "%d of %d"}});
    // Row 457 is 46 dots and then "%d of %d". The cut after 47 characters keeps the dots and a
    // lone '%', so the row is refused although the whole text has the right conversions. Row 323
    // between the refused ones is still taken.
    ASSERT_EQ(LANG_loadDictionary(1), 0);
    EXPECT_EQ(english(322), "%d New Missed Call%c");
    EXPECT_EQ(english(323), "In use elsewhere");
    EXPECT_EQ(english(457), "%d of %d") << "cut to 47 characters, its last conversion would be broken";
}

// One bad record refuses the whole file. In the case with index 9000 the record before it is
// valid, yet phrase 101 must still read "Redial" afterwards.
TEST_F(Lang, ShortOrCorruptFilesAreRefusedAndTheEnglishStays)
{
    std::string good = phraseFile({{101, "Wahl"}, {102, "Neu"}});
    std::string noNul = phraseFile({{101, "Wahl"}});
    // The text follows the 4-byte index. Filling the whole field leaves no NUL in it, so a reader
    // that trusted the text to end would run into the next record.
    memset(&noNul[4], 'n', LANG_FILE_TEXT_SIZE);
    struct Bad {
        const char *name;
        std::string bytes;
        const char *logged;
    };
    // The first case ends 10 bytes into the second record. The second has no end record, only zero
    // bytes too few to make one, and these must not pass for the end of the file.
    const Bad cases[] = {
        {"truncated record", good.substr(0, LANG_FILE_RECORD_SIZE + 10), "is truncated"},
        {"no terminator and a cut record", phraseFile({{101, "Wahl"}}, false) + std::string(71, '\0'), "is truncated"},
        {"text without NUL", noNul, "is corrupt at record 0"},
        {"index beyond the index table", phraseFile({{101, "Wahl"}, {9000, "x"}}), "is corrupt at record 1 (index 9000)"},
        {"negative index", phraseFile({{-3, "x"}}), "is corrupt at record 0 (index -3)"},
    };
    for (const Bad &c : cases) {
        SCOPED_TRACE(c.name);
        LANG_testCharset = "ISO-8859-2";
        // A good dictionary in another language comes first, so that the refusal has something to
        // undo: phrase 103 must return to "Hold" and the language from 2 to 0.
        dictionary({{103, "Halten"}});
        ASSERT_EQ(LANG_loadDictionary(0), 0);
        ASSERT_EQ(GUI_getLanguage(), 2);
        LogCapture log;
        writeBytes(LANG_DICTIONARY_FILE, c.bytes);
        EXPECT_EQ(LANG_loadDictionary(0), -1);
        EXPECT_TRUE(log.contains(c.logged)) << (log.lines().empty() ? "" : log.lines().back().text);
        EXPECT_TRUE(log.contains("refused, English texts kept"));
        EXPECT_EQ(phrase(101), "Redial");
        EXPECT_EQ(phrase(103), "Hold") << "nothing of the previous dictionary stays either";
        EXPECT_EQ(GUI_getLanguage(), 0);

        // The same bytes as a phrases file: the other load must refuse them too and leave the
        // built-in English alone.
        writeBytes(LANG_PHRASES_FILE, c.bytes);
        EXPECT_EQ(LANG_loadDictionary(1), -1);
        EXPECT_EQ(english(101), "Redial");
    }

    // What follows the end record is not read.
    writeBytes(LANG_DICTIONARY_FILE, good + "trailing garbage");
    EXPECT_EQ(LANG_loadDictionary(0), 0);
    EXPECT_EQ(phrase(102), "Neu");
}

// Both files and a Cyrillic character set are in force before the dictionary is removed. The
// failed load must then undo the phrases file, the translations, the language and the encoder
// table together, or texts and code page would no longer match.
TEST_F(Lang, AMissingDictionaryGoesBackToEnglish)
{
    phrasesFile({{101, "Call again"}});
    ASSERT_EQ(LANG_loadDictionary(1), 0);
    LANG_testCharset = "Windows-1251";
    dictionary({{102, "x"}});
    ASSERT_EQ(LANG_loadDictionary(0), 0);
    ASSERT_EQ(GUI_getLanguage(), 3);
    unlink(test_path(LANG_DICTIONARY_FILE).c_str());
    EXPECT_EQ(LANG_loadDictionary(0), -1);
    EXPECT_EQ(GUI_getLanguage(), 0);
    EXPECT_EQ(phrase(102), "NewCall");
    EXPECT_EQ(phrase(101), "Redial") << "the built-in English, without the phrases file";
    char out[2];
    ASSERT_EQ(LANG_encodeChar(0x416, out), 1);
    EXPECT_EQ(out[0], ' ') << "no table: the Cyrillic letter has no byte";
}

// Names match in upper or lower case, KSC5601 with or without its year, and an unlisted or empty
// name selects language 0. The rows run without a reset between them, so a load also has to
// replace the table that the row before it left.
TEST_F(Lang, TheCharacterSetSelectsLanguageAndEncoder)
{
    for (const char *f : {"shiftJIShash.tbl", "gb2312hash.tbl", "ksc5601hash.tbl", "big5hash.tbl", "win1251.enc"})
        installGraphics(f);
    struct Row {
        const char *charset;
        int language;
        unsigned character;
        std::string bytes;
    };
    const Row rows[] = {
        {"ISO-8859-2", 2, 0x0104, "\xA1"},  {"iso-8859-2", 2, 0x017E, "\xBE"},
        {"Windows-1251", 3, 0x0416, "\xC6"}, {"WINDOWS-1253", 4, 0x03A9, "\xD9"},
        {"Shift_JIS", 1, 0x3042, "\x82\xA0"}, {"shift_jis", 1, 0xFF71, "\xB1"},
        {"GB2312", 5, 0x554A, "\xB0\xA1"},   {"KSC5601-1987", 7, 0xAC00, "\xB0\xA1"},
        {"ksc5601", 7, 0xAC01, "\xB0\xA2"},  {"BIG5", 6, 0x4E00, "\xA4\x40"},
        {"UTF-8", 0, 0x00E9, "\xE9"},        {"", 0, 0x00E9, "\xE9"},
        {"ISO-8859-1", 0, 0x0416, " "},
    };
    // No translations are needed here; the load is there to apply the character set.
    dictionary({});
    for (const Row &r : rows) {
        SCOPED_TRACE(r.charset);
        LANG_testCharset = r.charset;
        ASSERT_EQ(LANG_loadDictionary(0), 0);
        EXPECT_EQ(GUI_getLanguage(), r.language);
        char out[2] = {};
        int n = LANG_encodeChar(r.character, out);
        // LANG_encodeChar returns the number of bytes and writes no NUL that the test could rely
        // on, so the string is built from that count. The half-width 0xFF71 gives one byte in
        // Shift_JIS, 0x3042 gives two.
        EXPECT_EQ(std::string(out, size_t(n)), r.bytes);
        EXPECT_EQ(LANG_encodeChar('A', out), 1);
        EXPECT_EQ(out[0], 'A');
    }

    // The translations are in the code page, and the screen's conversion reads them in it.
    LANG_testCharset = "Windows-1251";
    dictionary({{101, "\xC6\xE4\xE0\xF2\xFC"}});
    ASSERT_EQ(LANG_loadDictionary(0), 0);
    char utf8[64];
    EXPECT_STREQ(ConvertString2UTF8(phrase(101).c_str(), utf8, sizeof utf8), "Ждать");
}

// A table that cannot be opened does not fail the dictionary load: the language is still 1.
// Without a table LANG_lookupHash returns the character unchanged, and LANG_encodeChar writes a
// code that fits one byte, such as 0xE9, as it is.
TEST_F(Lang, AMissingHashTableLeavesSingleBytes)
{
    LANG_testCharset = "Shift_JIS";
    dictionary({});
    LogCapture log;
    ASSERT_EQ(LANG_loadDictionary(0), 0);
    EXPECT_EQ(GUI_getLanguage(), 1);
    EXPECT_TRUE(log.contains("/usr/share/graphics/shiftJIShash.tbl open error"));
    EXPECT_EQ(LANG_lookupHash(0x3042), 0x3042u);
    char out[2];
    ASSERT_EQ(LANG_encodeChar(0xE9, out), 1);
    EXPECT_EQ(uint8_t(out[0]), 0xE9);
    // No byte stands for it; its low byte (0x00 here, or a '<' or '&') must not reach the text.
    ASSERT_EQ(LANG_encodeChar(0x3000, out), 1);
    EXPECT_EQ(out[0], ' ');
    // 0x263C ends in 0x3C, the code of '<', so cutting it to its low byte would put markup into
    // the text.
    ASSERT_EQ(LANG_encodeChar(0x263C, out), 1);
    EXPECT_EQ(out[0], ' ');
}

namespace {

/* A table file with characters at chosen slots. */
struct HashFile {
    // An entry of zeros is an empty slot, which is where a search ends.
    std::vector<LangHashEntry> entries = std::vector<LangHashEntry>(LANG_HASH_ENTRIES, LangHashEntry{0, 0});
    // Wraps the slot, so a test can pass a start slot plus its probe steps without working out the
    // remainder. A second entry for the same slot replaces the first.
    void at(uint32_t slot, uint16_t value, uint16_t unicode) { entries[slot % LANG_HASH_ENTRIES] = {value, unicode}; }
    // Four bytes for an entry: the encoded value first, the character it stands for at offset 2.
    std::string bytes() const
    {
        std::string out(LANG_HASH_FILE_SIZE, '\0');
        for (size_t i = 0; i < entries.size(); i++) {
            kyru_put_u16(&out[4 * i], entries[i].value);
            kyru_put_u16(&out[4 * i + 2], entries[i].unicode);
        }
        return out;
    }
};

const char *kTablePath = "/usr/share/graphics/test.tbl";

} // namespace

TEST_F(Lang, LookupFollowsTheProbeSequence)
{
    // Two characters share the start slot s; the probes go s + 6144 three times, then + 1023.
    const uint32_t c1 = 0x4E00, c2 = c1 + 32765;
    // 0x4E00 is 19968, below 32765, so it is its own start slot. c2 is 52733 and leaves the same
    // remainder.
    const uint32_t s = c1 % 32765;
    ASSERT_EQ(c2 % 32765, s);
    HashFile t;
    t.at(s, 0xB0A1, uint16_t(c1));
    t.at(s + 6144, 0xB0A2, 0x9000);
    t.at(s + 2 * 6144, 0xB0A3, 0x9001);
    t.at(s + 3 * 6144, 0xB0A4, uint16_t(c2));
    // c3 is found only when the step changes at the fourth probe.
    const uint32_t c3 = 0x6000, s3 = c3 % 32765;
    // Four other characters fill the slots at s3, s3 + 6144, s3 + 12288 and s3 + 18432. With the
    // step still at 6144 the fifth probe would miss c3, which lies 1023 after the fourth.
    for (uint32_t k = 0; k < 4; k++)
        t.at(s3 + k * 6144, uint16_t(0xC140 + k), uint16_t(0x7000 + k));
    t.at(s3 + 3 * 6144 + 1023, 0x00C1, uint16_t(c3));
    const uint32_t lone = 0x5000; // its first probe slot is empty
    // The entry lies on the path of the third probe, but the empty first slot ends the search
    // before it. The answer is 32, a blank, as for 0x5001, which is not in the table at all.
    t.at(lone % 32765 + 2 * 6144, 0xB0B0, uint16_t(lone));
    writeBytes(kTablePath, t.bytes());
    ASSERT_EQ(LANG_loadHashTable(kTablePath), 0);
    EXPECT_EQ(LANG_lookupHash(c1), 0xB0A1u);
    EXPECT_EQ(LANG_lookupHash(c2), 0xB0A4u);
    EXPECT_EQ(LANG_lookupHash(c3), 0xC1u);
    EXPECT_EQ(LANG_lookupHash(lone), 32u);
    EXPECT_EQ(LANG_lookupHash(0x5001), 32u);

    char out[2];
    // A value above 0xFF is written as two bytes, high byte first; 0x00C1 is written as one.
    ASSERT_EQ(LANG_encodeChar(c2, out), 2);
    EXPECT_EQ(uint8_t(out[0]), 0xB0);
    EXPECT_EQ(uint8_t(out[1]), 0xA4);
    ASSERT_EQ(LANG_encodeChar(c3, out), 1);
    EXPECT_EQ(uint8_t(out[0]), 0xC1);
    ASSERT_EQ(LANG_encodeChar('A', out), 1);
    EXPECT_EQ(out[0], 'A');
}

TEST_F(Lang, ShortOrCorruptHashTablesAreRefused)
{
    HashFile good;
    good.at(0x3042 % 32765, 0x82A0, 0x3042);
    HashFile other;
    other.at(0x4E00 % 32765, 0x88EA, 0x4E00);
    ASSERT_EQ(good.bytes().size(), size_t(LANG_HASH_FILE_SIZE));

    // Copies of a good table with one bad entry, so the refusal can come from that entry alone.
    // The log must name its slot.
    HashFile ascii = good, nulTrail = good, lowChar = good;
    ascii.at(7, 0x003C, 0x2039);   // would write a '<'
    nulTrail.at(9, 0x8100, 0x2040); // would write a NUL
    lowChar.at(11, 0x8140, 0x0041);
    struct Bad {
        const char *name;
        std::string bytes;
        const char *logged;
    };
    const Bad cases[] = {
        {"short", good.bytes().substr(0, LANG_HASH_FILE_SIZE - 1), "is short or unreadable"},
        {"ASCII value", ascii.bytes(), "is corrupt at entry 7"},
        {"NUL trail byte", nulTrail.bytes(), "is corrupt at entry 9"},
        {"ASCII character", lowChar.bytes(), "is corrupt at entry 11"},
        {"no characters", std::string(LANG_HASH_FILE_SIZE, '\0'), "holds no characters"},
    };
    for (const Bad &c : cases) {
        SCOPED_TRACE(c.name);
        // A good table is loaded first, to show that a refusal also takes the old one out of use.
        // The two states differ in the answer: without a table 0x4E00 comes back as itself, with a
        // table that lacks it the answer is 32.
        writeBytes(kTablePath, other.bytes());
        ASSERT_EQ(LANG_loadHashTable(kTablePath), 0);
        ASSERT_EQ(LANG_lookupHash(0x4E00), 0x88EAu);
        writeBytes(kTablePath, c.bytes);
        LogCapture log;
        EXPECT_EQ(LANG_loadHashTable(kTablePath), -1);
        EXPECT_TRUE(log.contains(c.logged));
        // Nothing of the previous table is mixed in: no table is in use.
        EXPECT_EQ(LANG_lookupHash(0x4E00), 0x4E00u);
        EXPECT_EQ(LANG_lookupHash(0x3042), 0x3042u);
    }
    writeBytes(kTablePath, other.bytes());
    ASSERT_EQ(LANG_loadHashTable(kTablePath), 0);
    writeBytes(kTablePath, good.bytes());
    ASSERT_EQ(LANG_loadHashTable(kTablePath), 0);
    EXPECT_EQ(LANG_lookupHash(0x3042), 0x82A0u);
    EXPECT_EQ(LANG_lookupHash(0x4E00), 32u) << "the reused buffer keeps nothing of the previous table";
    EXPECT_EQ(LANG_loadHashTable("/usr/share/graphics/none.tbl"), -1);
    EXPECT_EQ(LANG_lookupHash(0x3042), 0x3042u);
}

namespace {

struct ChartRow {
    std::string name;
    std::vector<std::string> keys;
};

// Builds the file of five charts of 540 bytes, 2700 in all. A chart is a 12-byte name and twelve
// keys of 44 bytes: 12 + 528 = 540, so key 2 of the second chart starts at 540 + 12 + 88 = 640.
// Unused bytes stay zero and end the texts. The caller must pass no more than five charts with
// twelve keys, as nothing here checks it.
std::string chartFile(const std::vector<ChartRow> &charts)
{
    std::string out(2700, '\0');
    for (size_t c = 0; c < charts.size(); c++) {
        char *chart = &out[c * 540];
        memcpy(chart, charts[c].name.data(), std::min<size_t>(charts[c].name.size(), 12));
        for (size_t k = 0; k < charts[c].keys.size(); k++)
            memcpy(chart + 12 + k * 44, charts[c].keys[k].data(), std::min<size_t>(charts[c].keys[k].size(), 44));
    }
    return out;
}

std::vector<std::string> keysOf(const std::string &tag)
{
    std::vector<std::string> keys;
    for (int k = 0; k < 12; k++)
        keys.push_back(tag + std::to_string(k));
    return keys;
}

std::string key(int chart, int k) { return LANG_getChart(chart)->keys[k]; }

struct Charts : Lang {
    void SetUp() override
    {
        // The defaults are loaded first and the records cleared after that. The other way round
        // the counter would start at 1 and the directory record could hold keys from the fixture.
        Lang::SetUp();
        LANG_loadDefaultCharts();
        defaultChartLoads = 0;
        directoryChart.clear();
    }
};

} // namespace

// Names match in upper or lower case: "UPPER" and "equation" both find their chart. The file has
// no lower chart, so that one keeps its default.
TEST_F(Charts, TheFileReplacesTheChartsItNames)
{
    std::vector<std::string> upper = {" ", " ", "ABC", "DEF", "GHI", "JKL", "MNO", "PQRS", "TUV", "WXYZ", " ", " "};
    writeBytes(LANG_CHARTS_FILE, chartFile({{"Alpha", keysOf("a")}, {"UPPER", upper}, {"Greek", keysOf("g")},
                                            {"equation", keysOf("e")}, {"Native", keysOf("n")}}));
    EXPECT_EQ(LANG_loadKeypadCharts(), 0);
    EXPECT_EQ(key(LANG_CHART_ALPHA, 3), "a3");
    EXPECT_EQ(key(LANG_CHART_UPPER, 2), "ABC");
    EXPECT_EQ(key(LANG_CHART_LOWER, 2), "d2k2") << "a chart the file does not name stays";
    EXPECT_EQ(key(LANG_CHART_EQUATION, 11), "e11");
    EXPECT_EQ(key(LANG_CHART_NATIVE, 0), "n0");
    EXPECT_EQ(directoryChart, keysOf("a"));
    // A label is the upper chart's text with the digit behind it. Keys 0, 1, 10 and 11 are blank
    // in that chart and show the alpha text without a digit; a key number past 11 gives an empty
    // label.
    EXPECT_STREQ(LANG_keyLabel(0), "a0");
    EXPECT_STREQ(LANG_keyLabel(1), "a1");
    EXPECT_STREQ(LANG_keyLabel(2), "ABC2");
    EXPECT_STREQ(LANG_keyLabel(7), "PQRS7");
    EXPECT_STREQ(LANG_keyLabel(10), "a10");
    EXPECT_STREQ(LANG_keyLabel(11), "a11");
    EXPECT_STREQ(LANG_keyLabel(12), "");
    EXPECT_EQ(defaultChartLoads, 0);
}

TEST_F(Charts, AShortOrCorruptFileKeepsTheCharts)
{
    std::string full = chartFile({{"Alpha", keysOf("a")}});
    std::string noNul = full;
    // Fills the field of key 5, bytes 232 to 275, so that its text has no end. The name of
    // longName is filled the same way.
    memset(&noNul[12 + 5 * 44], 'z', 44);
    std::string longName = full;
    memset(&longName[0], 'N', 12);
    for (const auto &[bytes, logged] : std::vector<std::pair<std::string, const char *>>{
             {full.substr(0, 2699), "is short"},
             {"", "is short"},
             {noNul, "is corrupt at chart 0"},
             {longName, "is corrupt at chart 0"}}) {
        writeBytes(LANG_CHARTS_FILE, bytes);
        LogCapture log;
        EXPECT_EQ(LANG_loadKeypadCharts(), -1);
        EXPECT_TRUE(log.contains(logged)) << logged;
        EXPECT_EQ(key(LANG_CHART_ALPHA, 3), "d0k3");
        EXPECT_EQ(directoryChart.size(), 12u) << "the directory still learns the keys in use";
        EXPECT_STREQ(LANG_keyLabel(2), "d1k22");
    }
    // A damaged file leaves the charts in use; the defaults are loaded only when the file cannot
    // be opened.
    EXPECT_EQ(defaultChartLoads, 0);
}

TEST_F(Charts, AMissingFileLoadsTheDefaults)
{
    LogCapture log;
    EXPECT_EQ(LANG_loadKeypadCharts(), -1);
    EXPECT_EQ(defaultChartLoads, 1);
    EXPECT_TRUE(log.contains("Fail to open /etc/Kyru-plov.bin"));
    EXPECT_EQ(log.lines().front().priority, LOG_WARNING);
}

// The key holds 21 letters of two bytes. The label takes 19 of them, 38 bytes, since one byte more
// would split the twentieth, and with the digit it is 39 bytes long.
TEST_F(Charts, LabelsAreCutOnCharacterBoundaries)
{
    std::vector<std::string> upper(12, " ");
    std::string umlauts;
    for (int i = 0; i < 21; i++)
        umlauts += "Ä"; // 42 bytes
    upper[2] = umlauts;
    writeBytes(LANG_CHARTS_FILE, chartFile({{"Upper", upper}}));
    EXPECT_EQ(LANG_loadKeypadCharts(), 0);
    std::string label = LANG_keyLabel(2);
    EXPECT_EQ(label, umlauts.substr(0, 38) + "2");
    EXPECT_LE(label.size(), 40u);
}

TEST_F(Charts, TheGeneratedChartFilesLoad)
{
    installResource(std::string(KYRU_RESOURCE_ROOT) + "/etc/Kyru-plov.bin", LANG_CHARTS_FILE);
    ASSERT_EQ(LANG_loadKeypadCharts(), 0);
    EXPECT_EQ(key(LANG_CHART_ALPHA, 2), "abc2ABC");
    EXPECT_EQ(key(LANG_CHART_ALPHA, 10), "*+-/=\\:;");
    EXPECT_EQ(key(LANG_CHART_EQUATION, 11), "+-)^");
    EXPECT_STREQ(LANG_keyLabel(9), "WXYZ9");
    // The German file goes over the same path, so the second load has to replace the texts of the
    // first, in the labels and in the directory as well.
    installResource(std::string(KYRU_LOCALE_DIR) + "/de/Kyru-plov.bin", LANG_CHARTS_FILE);
    ASSERT_EQ(LANG_loadKeypadCharts(), 0);
    EXPECT_EQ(key(LANG_CHART_ALPHA, 2), "abcä2ABCÄ");
    EXPECT_EQ(key(LANG_CHART_LOWER, 7), "pqrsß");
    EXPECT_EQ(key(LANG_CHART_NATIVE, 8), "üÜ");
    EXPECT_STREQ(LANG_keyLabel(6), "MNOÖ6");
    EXPECT_EQ(directoryChart[2], "abcä2ABCÄ");
}

// GUI_putPhrasePrompt changes the stack at once, so its result is read from the top prompt.
// GUI_sendPhrasePrompt posts a message, which is read from the queue and checked byte by byte.
TEST_F(Lang, PhrasePromptsOnTheGuiThreadAndThroughTheQueue)
{
    GUI_forgetGuiQueueForTest();
    GUI_resetPromptStack();
    GUI_putPhrasePrompt(350);
    const StatusPromptMsg *top = GUI_topPrompt();
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->kind, 5);
    EXPECT_EQ(top->promptId, 0x60001);
    EXPECT_EQ(top->idMask, 0xFFFFFFFFu);
    EXPECT_EQ(top->timeOut, 3);
    EXPECT_EQ(top->flag, 0);
    EXPECT_STREQ(GUI_topPromptText(), "That key is not active here");

    int fd = fifoCreate(GUI_QUEUE_PATH);
    ASSERT_GE(fd, 0);
    GUI_sendPhrasePrompt(5871);
    FifoMsg *frame = nullptr;
    ASSERT_EQ(fifoRead(fd, &frame, 1), 0);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->id, GUI_MSG_STATUS_PROMPT);
    ASSERT_EQ(frame->count, 28);
    // The time-out is at offset 2, the id at 4, the mask at 8 and the text from 12. p points into
    // the frame, so the frame is freed after the last check.
    const uint8_t *p = reinterpret_cast<const uint8_t *>(frame->data);
    EXPECT_EQ(p[0], 5);
    EXPECT_EQ(p[1], 9);
    EXPECT_EQ(kyru_get_u16(p + 2), 3);
    EXPECT_EQ(kyru_get_i32(p + 4), 0x60000);
    EXPECT_EQ(kyru_get_u32(p + 8), 0xFFFFFFFFu);
    EXPECT_STREQ(reinterpret_cast<const char *>(p + 12), "URL not configured!");
    evqMsgFree(frame);
    fifoClose(fd);
}
