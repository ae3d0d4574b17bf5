// The generated code-page tables against glibc's iconv, whole: every code of every table is
// converted to UTF-8 by the handset's converter and by iconv, and every character from 0x80 to
// 0xFFFF is written back into the code page by the handset's encoder and by iconv. Where both map
// a code they must agree, apart from the few codes listed below where the published mappings of the
// standards differ between vendors. Bytes below 0x80, the raw 0x80-0xA0 of ISO-8859-1 and the
// blanks for codes outside a table follow the handset's own rules.
#include "gui/render/lang.h"
#include "kyru/guivar.h"
#include "kyru/shstruct.h"
#include "tests/support/test_support.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <iconv.h>
#include <string>
#include <vector>

// The encoder's seams of this test program: the character set is chosen by each case.
const char *LANG_getCharsetName() { return ""; }

namespace {

// One table-driven language and the two ways it is checked: the .enc file serves code to UTF-8,
// the hash file or the compiled-in table serves character to code.
struct CodePage {
    int language;
    const char *iconvName;
    const char *table;    // the converter's .enc file
    const char *hashFile; // the encoder's table file; null: compiled in
};
const CodePage kPages[] = {
    {KYRU_LANG_SHIFT_JIS, "SHIFT_JIS", "shiftjis.enc", "shiftJIShash.tbl"},
    {KYRU_LANG_8859_2, "ISO-8859-2", "8859-2.enc", nullptr},
    {KYRU_LANG_WIN1251, "CP1251", "win1251.enc", nullptr},
    {KYRU_LANG_WIN1253, "CP1253", "win1253.enc", nullptr},
    {KYRU_LANG_GB2312, "GB2312", "gb2312.enc", "gb2312hash.tbl"},
    {KYRU_LANG_BIG5, "BIG5", "big5.enc", "big5hash.tbl"},
    {KYRU_LANG_KSC5601, "EUC-KR", "ksc5601.enc", "ksc5601hash.tbl"},
};

/* Codes where the tables' source (Python's codecs) and glibc map one code to different characters,
 * or one character to different codes. */
struct KnownDifference {
    int language;
    // An inclusive range. In the decode list it holds code-page codes, in the encode list Unicode
    // characters, so an entry of one list means nothing in the other.
    uint32_t first, last;
    const char *why;
};
const KnownDifference kDecodeDifferences[] = {
    {KYRU_LANG_SHIFT_JIS, 0x5C, 0x5C, "bytes below 0x80 are ASCII on the handset; glibc reads a yen sign"},
    {KYRU_LANG_SHIFT_JIS, 0x7E, 0x7E, "bytes below 0x80 are ASCII on the handset; glibc reads an overline"},
    {KYRU_LANG_BIG5, 0xA145, 0xA145, "Big5 variants: hyphenation point or bullet"},
    {KYRU_LANG_BIG5, 0xA14E, 0xA14E, "Big5 variants: small or half-width ideographic comma"},
    {KYRU_LANG_BIG5, 0xA1C2, 0xA1C2, "Big5 variants: macron or overline"},
    {KYRU_LANG_BIG5, 0xA1E3, 0xA1E3, "Big5 variants: fullwidth tilde or tilde operator"},
    {KYRU_LANG_BIG5, 0xA1F2, 0xA1F3, "Big5 variants: circled operators or astrological signs"},
    {KYRU_LANG_BIG5, 0xA241, 0xA242, "Big5 variants: fullwidth or small solidus and reverse solidus"},
    {KYRU_LANG_BIG5, 0xA244, 0xA244, "Big5 variants: fullwidth or plain yen sign"},
    {KYRU_LANG_BIG5, 0xA246, 0xA247, "Big5 variants: fullwidth or plain cent and pound signs"},
    {KYRU_LANG_BIG5, 0xC6A1, 0xC7FC, "ETEN extension: kana and Cyrillic in the source, private use in glibc"},
};
const KnownDifference kEncodeDifferences[] = {
    {KYRU_LANG_BIG5, 0xFF0F, 0xFF0F, "Big5 variants: the code of the fullwidth solidus"},
    {KYRU_LANG_BIG5, 0xFF3C, 0xFF3C, "Big5 variants: the code of the fullwidth reverse solidus"},
};

// The array length is deduced, so one lookup serves both lists whatever their size. Null means the
// difference is not listed and the caller must report it.
template <size_t N>
const KnownDifference *known(const KnownDifference (&table)[N], int language, uint32_t code)
{
    for (const KnownDifference &d : table)
        if (d.language == language && code >= d.first && code <= d.last)
            return &d;
    return nullptr;
}

/* iconv of one character; empty when iconv maps none. */
struct Iconv {
    iconv_t cd;
    // iconv_open gives -1 for a pair of character sets it does not have; ok() must be checked
    // before the first conversion.
    Iconv(const char *to, const char *from) : cd(iconv_open(to, from)) {}
    ~Iconv()
    {
        if (cd != iconv_t(-1))
            iconv_close(cd);
    }
    bool ok() const { return cd != iconv_t(-1); }
    std::string operator()(const std::string &in)
    {
        // Puts the descriptor back in its initial state, so that a code refused in the call before
        // cannot affect this one.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char out[16];
        char *ip = const_cast<char *>(in.data()), *op = out;
        size_t il = in.size(), ol = sizeof out;
        // An invalid or cut-off sequence gives -1. A positive result counts non-reversible
        // conversions and passes as success.
        if (iconv(cd, &ip, &il, &op, &ol) == size_t(-1) || il != 0)
            return "";
        // A converter may hold a character back until it sees what follows; the call without input
        // writes it out. Without this such a code would look unmapped.
        if (iconv(cd, nullptr, nullptr, &op, &ol) == size_t(-1))
            return "";
        return std::string(out, sizeof out - ol);
    }
};

// The lead byte comes first: 0xA145 gives the bytes A1 45, while 0xB1 gives the single byte B1.
std::string bytesOf(uint32_t code)
{
    if (code < 0x100)
        return std::string(1, char(code));
    return std::string{char(code >> 8), char(code & 0xFF)};
}

std::string hex(const std::string &s)
{
    std::string out;
    // Two digits, a space and the terminator. The trailing space is why the failure messages put
    // no space after this text.
    char b[4];
    for (unsigned char c : s) {
        snprintf(b, sizeof b, "%02X ", c);
        out += b;
    }
    return out;
}

// Written out by hand so that the expected text depends on neither converter under comparison. It
// goes up to 0xFFFF, three bytes at most; U+00E9 gives C3 A9.
std::string utf8(uint32_t c)
{
    std::string out;
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | c >> 6);
        out += char(0x80 | (c & 0x3F));
    } else {
        // U+3042 gives 0xE0|3, 0x80|1 and 0x80|2, which is E3 81 82.
        out += char(0xE0 | c >> 12);
        out += char(0x80 | (c >> 6 & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
    return out;
}

// Uses the language and table selected last, so use() or GUI_setLanguage() comes first. The text
// is passed as a C string: a zero byte would end it.
std::string convert(const std::string &codePageText)
{
    char out[16];
    ConvertString2UTF8(codePageText.c_str(), out, sizeof out);
    return out;
}

/* Every code the converter reads from the table of a language, in cell order. */
std::vector<uint32_t> tableCodes(int language)
{
    std::vector<uint32_t> codes;
    auto rows = [&](uint32_t leadFirst, uint32_t leadLast, std::vector<std::pair<uint32_t, uint32_t>> trails) {
        for (uint32_t lead = leadFirst; lead <= leadLast; lead++)
            for (auto [first, last] : trails)
                for (uint32_t trail = first; trail <= last; trail++)
                    codes.push_back(lead << 8 | trail);
    };
    switch (language) {
    case KYRU_LANG_SHIFT_JIS:
        // The lead bytes skip 0xA1 to 0xDF, since those stand alone as half-width katakana and are
        // added below as single bytes.
        rows(0x81, 0x9F, {{0x40, 0xFD}});
        rows(0xE0, 0xEA, {{0x40, 0xFD}});
        for (uint32_t b = 0xA1; b <= 0xDF; b++)
            codes.push_back(b); // half-width katakana, computed without the table
        break;
    case KYRU_LANG_GB2312:
        rows(0xA1, 0xF7, {{0xA1, 0xFE}});
        break;
    case KYRU_LANG_BIG5:
        // Two trail spans for each lead, 63 and 94 codes, make 157 cells in a row; 0x7F to 0xA0
        // lies between them and belongs to no cell.
        rows(0xA1, 0xFE, {{0x40, 0x7E}, {0xA1, 0xFE}});
        break;
    case KYRU_LANG_KSC5601:
        rows(0xA1, 0xFD, {{0xA1, 0xFE}});
        break;
    default:
        // The remaining pages of kPages are single-byte, so the upper 128 bytes are the whole
        // table.
        for (uint32_t b = 0x80; b <= 0xFF; b++)
            codes.push_back(b);
    }
    return codes;
}

struct Tables : ::testing::Test {
    void SetUp() override
    {
        ASSERT_EQ(init_shstruct(KYRU_GGUIVAR_KEY, KYRU_GGUIVAR_SIZE, KYRU_GGUIVAR_KEY, 1, 0), 1);
        std::filesystem::create_directories(test_path("/usr/share/graphics"));
        for (const CodePage &p : kPages) {
            install(p.table);
            if (p.hashFile)
                install(p.hashFile);
        }
    }
    void TearDown() override
    {
        // The tables are chosen through global calls and not held by the fixture, so they are put
        // back here for whatever test runs next in the process.
        LANG_resetEncoder();
        GUI_InitEncodingTbl(0);
    }
    static void install(const char *name)
    {
        std::string handset = std::string("/usr/share/graphics/") + name;
        // Without overwrite_existing the copy throws when an earlier test has left the file in the
        // same root.
        std::filesystem::copy_file(std::string(KYRU_RESOURCE_ROOT) + handset, test_path(handset.c_str()),
                                   std::filesystem::copy_options::overwrite_existing);
    }
    // Selects the language first and then its table. It returns void because a failing ASSERT_EQ
    // leaves the function with a plain return.
    static void use(int language)
    {
        ASSERT_EQ(GUI_setLanguage(language), 0);
        ASSERT_EQ(GUI_InitEncodingTbl(language), 1);
    }
};

} // namespace

TEST_F(Tables, EveryCodeConvertsAsIconvDoes)
{
    for (const CodePage &page : kPages) {
        SCOPED_TRACE(page.iconvName);
        use(page.language);
        Iconv toUtf8("UTF-8", page.iconvName);
        ASSERT_TRUE(toUtf8.ok());
        int compared = 0, ours = 0, listed = 0;
        for (uint32_t code : tableCodes(page.language)) {
            std::string mine = convert(bytesOf(code));
            std::string theirs = toUtf8(bytesOf(code));
            if (!mine.empty())
                ours++;
            // The check is one-sided: a code missing from the table is passed over, but a code
            // that only the table maps is a failure.
            if (mine.empty())
                continue; // a code the source leaves unmapped: only iconv's
            if (theirs.empty()) {
                ADD_FAILURE() << std::hex << code << ": the table maps a code iconv does not";
                continue;
            }
            compared++;
            if (mine == theirs)
                continue;
            // The list is consulted only once the texts differ, so a listed code on which both
            // agree is not counted as a difference.
            if (known(kDecodeDifferences, page.language, code)) {
                listed++;
                continue;
            }
            ADD_FAILURE() << std::hex << "code " << code << ": " << hex(mine) << "against iconv's " << hex(theirs);
        }
        // An empty table would skip every code and pass unnoticed; this floor catches it. It has
        // to stay below 128, the most a single-byte page can give.
        EXPECT_GT(compared, 100);
        // The two counts part only where iconv had no mapping for a code of the table.
        EXPECT_EQ(compared, ours);
        printf("%-10s %5d codes compared, %3d listed differences\n", page.iconvName, compared, listed);
    }
}

TEST_F(Tables, BytesBelow0x80AreThemselvesInEveryLanguage)
{
    for (int language = 0; language <= 7; language++) {
        if (language)
            use(language);
        else
            GUI_setLanguage(0);
        // Starts at 1 because a zero byte would be read as the end of the string.
        for (uint32_t b = 1; b < 0x80; b++)
            EXPECT_EQ(convert(bytesOf(b)), bytesOf(b)) << language << " " << b;
    }
    use(KYRU_LANG_SHIFT_JIS);
    Iconv sjis("UTF-8", "SHIFT_JIS");
    for (uint32_t b = 1; b < 0x80; b++) {
        // Leaves out 0x5C and 0x7E, where iconv's answer is expected to differ; the loop above has
        // already checked them as ASCII.
        if (!known(kDecodeDifferences, KYRU_LANG_SHIFT_JIS, b)) {
            EXPECT_EQ(convert(bytesOf(b)), sjis(bytesOf(b))) << b;
        }
    }
}

TEST_F(Tables, Latin1NeedsNoTableAndPassesC1Raw)
{
    GUI_setLanguage(KYRU_LANG_LATIN1);
    Iconv latin1("UTF-8", "ISO-8859-1");
    // The expected text is the lone byte itself, not its UTF-8 form: 0xA0 stays A0 where iconv
    // would give C2 A0.
    for (uint32_t b = 0x80; b <= 0xA0; b++)
        EXPECT_EQ(convert(bytesOf(b)), bytesOf(b)) << b;
    for (uint32_t b = 0xA1; b <= 0xFF; b++)
        EXPECT_EQ(convert(bytesOf(b)), latin1(bytesOf(b))) << b;
}

TEST_F(Tables, CodesOutsideTheTablesAreBlanks)
{
    struct Blank {
        int language;
        uint32_t code;
    };
    // Mostly codes one step over an edge: 0xF8A1 is the row after GB2312's last lead 0xF7, 0xA1FF
    // is one past the last trail 0xFE, and 0xA1A0 is one before the first trail 0xA1.
    const Blank blanks[] = {
        {KYRU_LANG_GB2312, 0xA1FF}, {KYRU_LANG_GB2312, 0xF8A1}, {KYRU_LANG_GB2312, 0xA1A0},
        {KYRU_LANG_BIG5, 0xA130},   {KYRU_LANG_BIG5, 0xA17F},   {KYRU_LANG_BIG5, 0xA1A0},
        {KYRU_LANG_BIG5, 0xA1FF},   {KYRU_LANG_KSC5601, 0xFEA1}, {KYRU_LANG_KSC5601, 0xA1FF},
    };
    for (const Blank &b : blanks) {
        use(b.language);
        char out[8];
        // The test looks one byte before the returned pointer, so it expects that pointer to stand
        // just after a single blank, on the terminator.
        EXPECT_STREQ(ConvertChar2UTF8(b.language, b.code, out) - 1, " ") << std::hex << b.code;
    }
}

TEST_F(Tables, EveryCharacterEncodesAsIconvDoes)
{
    for (const CodePage &page : kPages) {
        SCOPED_TRACE(page.iconvName);
        // Selects the encoder's table; use() below loads the converter's table of the same page,
        // which the read-back check needs.
        if (page.hashFile)
            ASSERT_EQ(LANG_loadHashTable((std::string("/usr/share/graphics/") + page.hashFile).c_str()), 0);
        else
            LANG_useBuiltinTable(page.language);
        Iconv fromUtf8(page.iconvName, "UTF-8");
        ASSERT_TRUE(fromUtf8.ok());
        use(page.language);
        int compared = 0, listed = 0;
        for (uint32_t c = 0x80; c <= 0xFFFF; c++) {
            // Surrogates are not characters and have no valid UTF-8 form.
            if (c >= 0xD800 && c <= 0xDFFF)
                continue;
            // Room for one double-byte code without a terminator; the returned length says how
            // many bytes count.
            char out[2];
            std::string mine(out, size_t(LANG_encodeChar(c, out)));
            if (mine == " ")
                continue; // the table has no code for it
            std::string theirs = fromUtf8(utf8(c));
            // What the encoder writes reads back as the same character.
            EXPECT_EQ(convert(mine), utf8(c)) << std::hex << c;
            // The read-back check has already run, so characters unknown to iconv are still tested
            // against the handset's own converter.
            if (theirs.empty())
                continue;
            compared++;
            if (mine == theirs)
                continue;
            // Looked up by character here, not by code as in the decoding test.
            if (known(kEncodeDifferences, page.language, c)) {
                listed++;
                continue;
            }
            ADD_FAILURE() << std::hex << "U+" << c << ": " << hex(mine) << "against iconv's " << hex(theirs);
        }
        EXPECT_GT(compared, 100);
        printf("%-10s %5d characters compared, %3d listed differences\n", page.iconvName, compared, listed);
    }
}
