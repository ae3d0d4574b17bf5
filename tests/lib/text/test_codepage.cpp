// Code-page text into UTF-8: the rules of every language at their range boundaries, with table
// files built here cell by cell; tables that are missing, short or belong to another language;
// output-size limits; and the UTF-8 helpers (decode, phrase references, truncation).
#include "tests/lib/text/text_fixture.h"
#include "platform/path.h"

#include <atomic>
#include <map>
#include <sys/stat.h>
#include <thread>

namespace {

struct TableFile {
    int language;
    const char *file;
    size_t size;
};
const TableFile kTables[] = {
    {1, "/usr/share/graphics/shiftjis.enc", 31920}, {2, "/usr/share/graphics/8859-2.enc", 512},
    {3, "/usr/share/graphics/win1251.enc", 512},    {4, "/usr/share/graphics/win1253.enc", 512},
    {5, "/usr/share/graphics/gb2312.enc", 32712},   {6, "/usr/share/graphics/big5.enc", 59032},
    {7, "/usr/share/graphics/ksc5601.enc", 34968},
};

/* Writes a table whose cells are all unmapped except the given ones; a cell's text is its UTF-8. */
void writeTable(int language, const std::map<size_t, std::string> &cells, size_t cut = 0)
{
    const TableFile &table = kTables[language - 1];
    std::string bytes(table.size, '\0');
    for (const auto &[k, utf8] : cells) {
        ASSERT_LE(utf8.size(), 4u);
        ASSERT_LE((k + 1) * 4, table.size);
        bytes.replace(k * 4, utf8.size(), utf8);
    }
    if (cut)
        bytes.resize(table.size - cut);
    mkdir(test_path("/usr").c_str(), 0755);
    mkdir(test_path("/usr/share").c_str(), 0755);
    mkdir(test_path("/usr/share/graphics").c_str(), 0755);
    write_file(test_path(table.file), bytes);
}

std::string convert(const std::string &text, int outSize = 256)
{
    std::vector<char> out(size_t(outSize) + 8, 'z');
    ConvertString2UTF8(text.c_str(), out.data(), outSize);
    return out.data();
}

std::string one(int language, unsigned code)
{
    char out[8];
    memset(out, 'z', sizeof out);
    char *end = ConvertChar2UTF8(language, code, out);
    EXPECT_EQ(*end, '\0');
    return std::string(out, size_t(end - out));
}

struct CodePageFixture : ::testing::Test {
    void SetUp() override { createGuiBlock(); }
    void TearDown() override { GUI_InitEncodingTbl(0); }
    void use(int language)
    {
        ASSERT_EQ(GUI_setLanguage(language), 0);
        ASSERT_EQ(GUI_InitEncodingTbl(language), 1);
    }
};

struct Conversion {
    std::string in, out;
};

void expectAll(const std::vector<Conversion> &cases)
{
    for (const Conversion &c : cases) {
        std::string got = convert(c.in);
        EXPECT_EQ(got, c.out) << ::testing::PrintToString(c.in);
    }
}

TEST_F(CodePageFixture, Latin1NeedsNoTable)
{
    use(0);
    expectAll({
        {"Abc", "Abc"},
        {"\x7f", "\x7f"},
        {"\x80", "\x80"},
        {"\xa0", "\xa0"},
        {"\xa1", "\xc2\xa1"},
        {"\xbf", "\xc2\xbf"},
        {"\xc0", "\xc3\x80"},
        {"\xe9", "\xc3\xa9"},
        {"\xff", "\xc3\xbf"},
    });
    EXPECT_EQ(one(0, 0x1ff), "") << "no character above one byte";
}

TEST_F(CodePageFixture, ShiftJis)
{
    writeTable(1, {{0, "\xe3\x80\x80"}, {189, "\xe3\x82\x9b"}, {31 * 190, "\xe6\xbc\xa2"}, {7979, "\xe7\x86\x99"}});
    use(1);
    expectAll({
        {"\x81\x40", "\xe3\x80\x80"},         // first cell
        {"\x81\xfd", "\xe3\x82\x9b"},         // last trail of a lead
        {"\xe0\x40", "\xe6\xbc\xa2"},         // second lead range
        {"\xea\xfd", "\xe7\x86\x99"},         // last cell
        {"\xa1", "\xef\xbd\xa1"},             // half-width katakana, one byte each
        {"\xb1\xb1", "\xef\xbd\xb1\xef\xbd\xb1"},
        {"\xdf", "\xef\xbe\x9f"},
        {"A\x81", "A"},                       // a lead byte before the NUL is one character: nothing
        {"\x81\x3f" "B", "B"},                // a bad trail byte gives nothing
        {"\x81\xfe" "B", "B"},
        {"\xeb\x40" "B", "B"},                // another lead gives nothing
        {"\x82\x40", ""},                     // an unmapped cell gives nothing
    });
    GUI_InitEncodingTbl(0);
    GUI_setLanguage(1);
    EXPECT_EQ(convert("\x81\x40"), "@") << "without a table the low byte passes";
    EXPECT_EQ(convert("\xb1"), "\xef\xbd\xb1");
}

TEST_F(CodePageFixture, SingleByteCodePages)
{
    for (int language : {2, 3, 4}) {
        writeTable(language, {{0, "\xc2\x80"}, {0x21, "\xc4\x84"}, {127, "\xcb\x99"}});
        use(language);
        expectAll({{"\x80", "\xc2\x80"}, {"\xa1", "\xc4\x84"}, {"\xff", "\xcb\x99"}, {"\x81", ""}, {"ab", "ab"}});
        EXPECT_EQ(one(language, 0x1a1), "") << "a two-byte code never indexes a one-byte table";
        GUI_InitEncodingTbl(0);
        EXPECT_EQ(convert("\xa1"), "") << "no table, nothing";
    }
}

TEST_F(CodePageFixture, Gb2312)
{
    writeTable(5, {{0, "\xe3\x80\x80"}, {93, "\xe2\x80\x94"}, {8177, "\xe9\xbd\x84"}});
    use(5);
    expectAll({
        {"\xa1\xa1", "\xe3\x80\x80"},
        {"\xa1\xfe", "\xe2\x80\x94"},
        {"\xf7\xfe", "\xe9\xbd\x84"},
        {"\xa1\xff", " "},   // trail 0xFF: a blank
        {"\xa0\xa1", " "},   // lead below the table
        {"\xf8\xa1", " "},   // lead above it
        {"\xa1\xa0", " "},
        {"\xa1", " "},       // a lone lead at the end is a one-byte code: a blank
    });
}

TEST_F(CodePageFixture, Big5BothTrailRanges)
{
    writeTable(6, {{0, "\xe3\x80\x80"}, {62, "\xe2\x80\x98"}, {63, "\xe2\x80\x99"}, {156, "\xe2\x80\x9c"},
                   {14757, "\xe2\x95\xb3"}});
    use(6);
    expectAll({
        {"\xa1\x40", "\xe3\x80\x80"},
        {"\xa1\x7e", "\xe2\x80\x98"},
        {"\xa1\xa1", "\xe2\x80\x99"},
        {"\xa1\xfe", "\xe2\x80\x9c"},
        {"\xfe\xfe", "\xe2\x95\xb3"},
        {"\xa1\x7f", " "},
        {"\xa1\xa0", " "},
        {"\xa0\x40", " "},
        {"\xfe\xff", " "},
    });
}

TEST_F(CodePageFixture, Ksc5601Edges)
{
    writeTable(7, {{0, "\xe3\x80\x80"}, {8741, "\xed\x9e\x9d"}});
    use(7);
    expectAll({
        {"\xa1\xa1", "\xe3\x80\x80"},
        {"\xfd\xfe", "\xed\x9e\x9d"},
        {"\xfe\xa1", " "},
        {"\xa1\xff", " "},
        {"\xa0\xa1", " "},
    });
}

TEST_F(CodePageFixture, ATableOfAnotherLanguageIsNotUsed)
{
    // The gui switched the shared language byte to Big5 while this process holds the small 8859-2
    // table: Big5 cells far beyond its 512 bytes must not be read.
    writeTable(2, {{0x21, "\xc4\x84"}});
    use(2);
    GUI_setLanguage(6);
    EXPECT_EQ(convert("\xfe\xfe" "A"), "A");
    EXPECT_EQ(one(6, 0xfefe), "");
    EXPECT_EQ(one(1, 0xeafd), "\xfd") << "Shift-JIS without its table";
    EXPECT_EQ(one(2, 0xa1), "\xc4\x84");
    EXPECT_EQ(one(9, 0xa1), "");
}

TEST_F(CodePageFixture, MissingOrShortTablesAreRefused)
{
    LogCapture log;
    EXPECT_EQ(GUI_InitEncodingTbl(5), 0);
    EXPECT_TRUE(log.contains("/usr/share/graphics/gb2312.enc open error!"));

    writeTable(5, {{0, "\xe3\x80\x80"}}, 4);
    EXPECT_EQ(GUI_InitEncodingTbl(5), 0);
    EXPECT_TRUE(log.contains("gb2312.enc is short"));
    GUI_setLanguage(5);
    EXPECT_EQ(convert("\xa1\xa1" "A"), "A") << "no table in force";

    writeTable(5, {{0, "\xe3\x80\x80"}});
    EXPECT_EQ(GUI_InitEncodingTbl(5), 1);
    EXPECT_EQ(convert("\xa1\xa1"), "\xe3\x80\x80");
    log.clear();
    EXPECT_EQ(GUI_InitEncodingTbl(0), 1);
    EXPECT_TRUE(log.contains("old encoding table freed"));
    EXPECT_EQ(GUI_InitEncodingTbl(8), 1);
    EXPECT_EQ(GUI_InitEncodingTbl(-1), 1);
}

TEST_F(CodePageFixture, CellsOfFourBytesAreCutToThree)
{
    writeTable(2, {{0x21, "\xe2\x82\xac\xff"}});
    use(2);
    EXPECT_EQ(one(2, 0xa1), "\xe2\x82\xac");
}

TEST_F(CodePageFixture, OutputSizeLimitsNeverSplitACharacter)
{
    use(0);
    EXPECT_EQ(convert("\xe9", 2), "") << "two bytes and the NUL need three";
    EXPECT_EQ(convert("\xe9", 3), "\xc3\xa9");
    EXPECT_EQ(convert("ab\xe9", 4), "ab");
    EXPECT_EQ(convert("abc", 3), "ab");
    EXPECT_EQ(convert("abc", 1), "");
    GUI_setLanguage(1);
    EXPECT_EQ(convert("\xb1\xb1", 6), "\xef\xbd\xb1");
    EXPECT_EQ(convert("\xb1\xb1", 7), "\xef\xbd\xb1\xef\xbd\xb1");

    char out[4] = {'q', 'q', 'q', 'q'};
    ConvertString2UTF8("abc", out, 0);
    EXPECT_EQ(out[0], 'q') << "size 0 writes nothing";
    ConvertString2UTF8(nullptr, out, 4);
    EXPECT_STREQ(out, "");
}

TEST_F(CodePageFixture, ConversionsRunWhileTheTableIsReplaced)
{
    writeTable(6, {{0, "\xe3\x80\x80"}});
    writeTable(2, {{0x21, "\xc4\x84"}});
    use(6);
    std::atomic<bool> stop{false};
    std::thread loader([&] {
        for (int i = 0; i < 200; i++)
            GUI_InitEncodingTbl(i % 2 ? 2 : 6);
        stop = true;
    });
    int converted = 0;
    do { // at least once, even when the loader is done before this thread runs
        std::string s = one(6, 0xa140);
        EXPECT_TRUE(s.empty() || s == "\xe3\x80\x80");
        converted++;
    } while (!stop);
    loader.join();
    EXPECT_GT(converted, 0);
}

TEST(Utf8, DecodeOneSequence)
{
    struct Case {
        std::string text;
        int length;
        unsigned codePoint;
    } cases[] = {
        {"A", 1, 0x41},
        {"\xc3\xa9", 2, 0xe9},
        {"\xe2\x82\xac", 3, 0x20ac},
        {"\xc3", 1, 0xc3},          // the lead byte before the NUL is taken alone
        {"\xe2\x82", 1, 0xe2},
        {"\xc3" "A", 1, 0xc3},      // a continuation byte that is not one
        {"\xe2\x82" "A", 1, 0xe2},
        {"\x80", 1, 0x80},
        {"\xf0\x9f\x98\x80", 1, 0xf0},
        {"", 1, 0},
    };
    for (const Case &c : cases) {
        unsigned cp = 12345;
        EXPECT_EQ(GUI_decodeUTF8(&cp, c.text.c_str()), c.length) << ::testing::PrintToString(c.text);
        EXPECT_EQ(cp, c.codePoint) << ::testing::PrintToString(c.text);
    }
}

struct ResolveFixture : DictionaryFixture {
    std::string resolve(int utf8, const std::string &text, int size)
    {
        std::vector<char> buf(300, 'z');
        memcpy(buf.data(), text.c_str(), text.size() + 1);
        resolveMultiLangName(utf8, buf.data(), size);
        std::string out = buf.data();
        EXPECT_LE(out.size(), size_t(std::max(size, 0)));
        return out;
    }
};

TEST_F(ResolveFixture, PhraseMarkersAndCopies)
{
    struct Case {
        int utf8;
        std::string in;
        int size;
        std::string out;
    } cases[] = {
        {1, "a\x1e\x05" "b", 96, "aDevice in Home Locationb"},
        {1, "\x80\x05", 96, "CFwdALL"},
        {0, "\x80\x05", 96, "CFwdALL"},
        {1, std::string("ab\x1e\0cd", 6), 96, "ab"},
        {1, "x\x1e", 96, "x"},
        {1, "\x1e\x64" "xyz", 96, "\x1e\x64" "xyz"},                 // marker and three bytes as they are
        {1, "\x80\xc8" "x", 96, "\x80\xc8" "x"},                     // cut short by the end of the text
        {1, "\xc3\xa9!", 96, "\xc3\xa9!"},                           // UTF-8 copied whole
        {1, "!\xc3", 96, "!\xc3"},                                   // a lead byte before the NUL alone
        {0, "\xc3\xa9", 96, "\xc3\x83\xc2\xa9"},                     // code page 8859-1 without the flag
        {1, "ab\x1e\x05", 10, "ab"},                                 // a phrase that would pass the size
        {1, "abcdef", 3, "abc"},
        {1, "\xc3\xa9\xc3\xa9", 3, "\xc3\xa9"},                      // never half a character
        {1, "abc", 0, ""},
        {1, "\x1e\x01", 96, ""},                                     // an unknown phrase is empty
    };
    for (const Case &c : cases)
        EXPECT_EQ(resolve(c.utf8, c.in, c.size), c.out) << ::testing::PrintToString(c.in) << " size " << c.size;

    std::string longText(400, 'k');
    EXPECT_EQ(resolve(1, longText.substr(0, 290), 1000).size(), 256u) << "at most 256 bytes";
}

TEST_F(ResolveFixture, PhrasesComeInTheCurrentLanguage)
{
    setTranslation(5, "Zu Hause \xe9");
    EXPECT_EQ(resolve(1, "\x1e\x05", 96), "Zu Hause \xc3\xa9") << "translation converted to UTF-8";
}

TEST(Truncate, PhoneNumbers)
{
    char buf[16];
    EXPECT_STREQ(truncatephonenumber("5551234", buf, 4), "..1234");
    const char *shortNumber = "1234";
    EXPECT_EQ(truncatephonenumber(shortNumber, buf, 4), shortNumber);
    EXPECT_STREQ(truncatephonenumber("5551234", buf, 0), "..");
}

TEST(Truncate, NamesAtCharacterBoundaries)
{
    struct Case {
        std::string name;
        int n;
        std::string out;
    } cases[] = {
        {"abcdefgh", 5, "abc.."},
        {"abcde", 5, "abcde"},
        {"ab\xc3\xa9" "cdef", 5, "ab.."},              // n - 2 falls inside the two-byte character
        {"ab\xc3\xa9" "cdef", 6, "ab\xc3\xa9.."},
        {"a\xe2\x82\xac" "bcdef", 5, "a.."},           // and inside a three-byte one
        {"abcdef", 2, "ab"},                           // too short for ".."
        {"\xc3\xa9\xc3\xa9", 1, ""},
        {"abcdef", 0, ""},
    };
    for (const Case &c : cases) {
        char buf[64];
        strcpy(buf, c.name.c_str());
        truncatenameinfo(buf, c.n);
        EXPECT_EQ(std::string(buf), c.out) << ::testing::PrintToString(c.name) << " n " << c.n;
        EXPECT_LE(strlen(buf), size_t(c.n));
    }
}

} // namespace
