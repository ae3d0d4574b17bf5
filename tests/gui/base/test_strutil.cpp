// DynString's capacity and edit rules, the small text utilities, markup neutralising, the hex dump,
// the clock and the remembered volume.
#include "gui/base/strutil.h"

#include "kyru/audio.h"
#include "tests/support/test_support.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <gtest/gtest.h>
#include <syslog.h>
#include <string>
#include <utility>
#include <vector>

// The volume requests, faked at link time: this program's own definitions take the place of the
// library's, so the test sees what GUI_saveVolume and GUI_restoreVolume ask for.
namespace {
// Holds each set request as type and volume, in call order. It lives as long as the program, so a
// test that counts requests must clear it first.
std::vector<std::pair<int, int>> volumeSets;
// Gives each type its own volume, for example 151 for 15 and 111 for 11, so a restore that mixed
// up two types would show in the recorded pair.
int fakeStoredVolume(int type) { return type * 10 + 1; }
} // namespace

// C linkage gives the function the unmangled name the callers refer to. Without it the linker
// would not take it for the library's function.
extern "C" int AUD_getVolume(int type) { return fakeStoredVolume(type); }

extern "C" int AUD_setVolume(int type, int volume)
{
    volumeSets.emplace_back(type, volume);
    return 0;
}

namespace {

struct Str : ::testing::Test {
    void TearDown() override { STR_clear(&s); }

    // The buffer past the text is zero-filled up to the capacity.
    void expectZeroTail() const
    {
        // An unset string has a null text, which strlen must not be given. The loop starts at the
        // terminator and stops before index capacity, so that index itself is not examined.
        ASSERT_TRUE(STR_isSet(&s));
        for (size_t i = strlen(s.text); i < s.capacity; i++)
            ASSERT_EQ(s.text[i], '\0') << "byte " << i << " of " << s.capacity;
    }

    DynString s = {};
};

TEST_F(Str, UnsetStringReadsAsEmpty)
{
    EXPECT_FALSE(STR_isSet(&s));
    EXPECT_STREQ(STR_text(&s), "");
    EXPECT_EQ(STR_length(&s), 0);
    EXPECT_TRUE(STR_isEmpty(&s));
    EXPECT_FALSE(STR_isSet(nullptr));
    EXPECT_STREQ(STR_text(nullptr), "");

    // Setting an empty text still makes the string set. Set and empty are separate states, and
    // both set-but-empty and unset read as empty.
    STR_set(&s, "");
    EXPECT_TRUE(STR_isSet(&s));
    EXPECT_TRUE(STR_isEmpty(&s));
    STR_set(&s, "x");
    EXPECT_FALSE(STR_isEmpty(&s));

    s.reserved = 1; // the first 16 bits must read 63
    EXPECT_FALSE(STR_isSet(&s));
    // Put back before STR_clear, so that the clear works on a string that reads as set and still
    // has its buffer.
    s.reserved = 0;
    STR_clear(&s);
    EXPECT_FALSE(STR_isSet(&s));
    EXPECT_EQ(s.tag, 0);
    EXPECT_EQ(s.text, nullptr);
}

// The capacity is (length + 1) | 15, the 1 being for the terminator. So 14 characters give 15 | 15
// = 15, 15 give 16 | 15 = 31, and 100 give 101 | 15 = 111.
TEST_F(Str, SetCapacityIsNeededBytesOrFifteen)
{
    const std::pair<size_t, size_t> table[] = {{0, 15}, {1, 15}, {14, 15}, {15, 31}, {16, 31}, {30, 31}, {31, 47}, {100, 111}};
    for (auto [length, capacity] : table) {
        std::string text(length, 'x');
        STR_set(&s, text.c_str());
        EXPECT_EQ(s.capacity, capacity) << length << " characters";
        EXPECT_EQ(STR_text(&s), text);
        expectZeroTail();
    }
}

TEST_F(Str, LongTextsKeepTheirWholeLength)
{
    std::string text(70000, 'y'); // past what a 16-bit capacity could count
    STR_set(&s, text.c_str());
    // 70001 | 15 is 70015. The appended character brings the need to 70002 bytes with the
    // terminator, which is still below that.
    EXPECT_EQ(s.capacity, 70001u | 15);
    STR_append(&s, "z");
    EXPECT_EQ(strlen(STR_text(&s)), 70001u);
}

// Checks the rule after every one of 200 two-character appends, so each growth step on the way to
// 400 characters is covered. Capacity must stay above the length, or there would be no room for
// the terminator.
TEST_F(Str, AppendGrowthKeepsTheLowFourBitsSet)
{
    std::string expected;
    for (int i = 0; i < 200; i++) {
        const char chunk[] = {static_cast<char>('a' + i % 26), static_cast<char>('A' + i % 26), '\0'};
        STR_append(&s, chunk);
        expected += chunk;
        ASSERT_EQ(STR_text(&s), expected);
        ASSERT_EQ(s.capacity & 15, 15u);
        ASSERT_GT(s.capacity, expected.size());
    }
    expectZeroTail();
}

TEST_F(Str, AppendInPlaceWhileBelowCapacity)
{
    STR_set(&s, "abc");
    char *buffer = s.text;
    STR_append(&s, "defghijkl"); // 13 bytes with the terminator, below 15
    EXPECT_EQ(s.text, buffer);
    EXPECT_STREQ(STR_text(&s), "abcdefghijkl");
    STR_append(&s, "mn"); // 15 bytes: not below the capacity, so a new buffer
    EXPECT_STREQ(STR_text(&s), "abcdefghijklmn");
    expectZeroTail();
}

// The source lies inside the string's own buffer. The first append needs 53 bytes against a
// capacity of 31, so the old text has to be copied before its buffer is let go.
TEST_F(Str, SetAndAppendFromTheStringsOwnText)
{
    STR_set(&s, "abcdefghijklmnopqrstuvwxyz");
    STR_append(&s, STR_text(&s));
    EXPECT_STREQ(STR_text(&s), "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz");
    STR_set(&s, STR_text(&s) + 26);
    EXPECT_STREQ(STR_text(&s), "abcdefghijklmnopqrstuvwxyz");
    STR_append(&s, STR_text(&s) + 20); // fits in place
    EXPECT_STREQ(STR_text(&s), "abcdefghijklmnopqrstuvwxyzuvwxyz");
}

// The limit is for the whole resulting text, not for the part added. On an unset string it also
// covers the terminator, so "abcdef" with limit 4 gives "abc"; on a set one "ab" plus "cdef" gives
// "abcd". A text already longer than the limit is left as it is, not cut.
TEST_F(Str, AppendNOnUnsetKeepsLimitMinusOneAndOnSetAllowsLimit)
{
    struct Case {
        const char *start; // null: unset
        const char *text;
        int limit;
        const char *expected;
        size_t capacity;
    };
    static const std::string forty(40, 'q');
    const Case cases[] = {
        {nullptr, "abcdef", 4, "abc", 15},
        {nullptr, "ab", 4, "ab", 15},
        {nullptr, "abcdef", 1, "", 15},
        {nullptr, "abcdef", 0, "", 15},
        {nullptr, forty.c_str(), 21, "qqqqqqqqqqqqqqqqqqqq", 31},
        {"ab", "cdef", 4, "abcd", 15},
        {"ab", "c", 4, "abc", 15},
        {"abcd", "x", 4, "abcd", 15},
        {"abcdef", "x", 4, "abcdef", 15},
        {"abcdefghijklmn", "0123456789abcdefghij", 30, "abcdefghijklmn0123456789abcdef", 31},
    };
    for (const Case &c : cases) {
        STR_clear(&s);
        if (c.start)
            STR_set(&s, c.start);
        STR_appendN(&s, c.text, c.limit);
        // Even limits 0 and 1, which add no characters, turn an unset string into a set, empty
        // one.
        EXPECT_TRUE(STR_isSet(&s));
        EXPECT_STREQ(STR_text(&s), c.expected) << (c.start ? c.start : "(unset)") << " + " << c.text << " limit " << c.limit;
        EXPECT_EQ(s.capacity, c.capacity) << c.expected;
        expectZeroTail();
    }
}

// For "abc", insert accepts 0 to 3 and delete 0 to 2. Setting a character at 3, the length,
// appends it. Positions outside these ranges, negative ones included, leave the text alone.
TEST_F(Str, EditsAtTheLengthAndPastIt)
{
    enum Op { Insert, Delete, SetChar };
    struct Case {
        Op op;
        int position;
        const char *expected;
    };
    const Case cases[] = {
        {Insert, 0, "xabc"}, {Insert, 1, "axbc"}, {Insert, 3, "abcx"}, {Insert, 4, "abc"}, {Insert, -1, "abc"},
        {Delete, 0, "bc"},   {Delete, 2, "ab"},   {Delete, 3, "abc"},  {Delete, 4, "abc"}, {Delete, -1, "abc"},
        {SetChar, 1, "axc"}, {SetChar, 3, "abcx"}, {SetChar, 4, "abc"}, {SetChar, -1, "abc"},
    };
    for (const Case &c : cases) {
        STR_set(&s, "abc");
        if (c.op == Insert)
            STR_insertChar(&s, c.position, 'x');
        else if (c.op == Delete)
            STR_deleteChar(&s, c.position);
        else
            STR_setChar(&s, c.position, 'x');
        EXPECT_STREQ(STR_text(&s), c.expected) << "op " << c.op << " at " << c.position;
        // After a delete the text is one shorter, so the byte behind the new terminator must have
        // been zeroed too, not left holding an old character.
        expectZeroTail();
    }

    std::string fourteen(14, 'a');
    STR_set(&s, fourteen.c_str());
    STR_insertChar(&s, 14, 'b');
    EXPECT_EQ(s.capacity, 31u) << "(length + 2) | 15";
    EXPECT_EQ(STR_text(&s), fourteen + "b");
}

// An unset string behaves as one of length 0: position 0 is its end, where setting or inserting
// starts a text, and position 1 is past it. Edits that do nothing must not allocate a buffer
// either.
TEST_F(Str, EditsOnAnUnsetString)
{
    STR_deleteChar(&s, 0);
    STR_setChar(&s, 1, 'x');
    EXPECT_FALSE(STR_isSet(&s));
    STR_setChar(&s, 0, 'x');
    EXPECT_STREQ(STR_text(&s), "x");
    STR_clear(&s);
    STR_insertChar(&s, 0, 'y');
    EXPECT_STREQ(STR_text(&s), "y");
    EXPECT_EQ(s.capacity, 15u);
}

// The limit is the room in the destination including the terminator, so 4 lets three characters
// through and 1 leaves just the terminator.
TEST(StrUtil, CopyBounded)
{
    char out[8];
    memset(out, '#', sizeof out);
    STR_copyBounded(out, "abcdef", 4);
    EXPECT_STREQ(out, "abc");
    STR_copyBounded(out, "abcdef", 1);
    EXPECT_STREQ(out, "");
    // Refilled so that an untouched buffer can be told from an emptied one: with limit 0 or a null
    // source not even a terminator may be written.
    memset(out, '#', sizeof out);
    STR_copyBounded(out, "abc", 0);
    STR_copyBounded(out, nullptr, 4);
    EXPECT_EQ(out[0], '#');
    STR_copyBounded(out, "ab", 8);
    EXPECT_STREQ(out, "ab");
}

TEST(StrUtil, CaseCompareN)
{
    struct Case {
        const char *a, *b;
        int n;
        int sign;
    };
    const Case cases[] = {
        {"http://x", "HTTP://", 7, 0},  {"btxml://deck", "BTXML://", 8, 0}, {"tftp://h/f", "TFTP://", 7, 0},
        {"http://x", "HTTP://", 0, 0},  {"abc", "abd", 3, -1},              {"abd", "abc", 3, 1},
        {"ab", "abc", 3, -1},           {"ab", "AB", 5, 0},                 {"https:", "HTTP://", 7, 1},
        {"content-length", "Content-Length", 14, 0},
    };
    for (const Case &c : cases) {
        int r = STR_caseCompareN(c.a, c.b, c.n);
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " / " << c.b << " over " << c.n;
    }
    EXPECT_EQ(STR_caseCompareN("abc", "abd", 3), 'C' - 'D');
    // 0xe9 is 233, so the result is 233 - 65 = 168. Taken as a signed char the byte would be
    // negative and sort before 'A'.
    EXPECT_EQ(STR_caseCompareN("\xe9", "a", 1), 0xe9 - 'A') << "bytes compare unsigned";
}

TEST(StrUtil, UpperCase)
{
    char text[] = "card=Idle&x-9_z";
    STR_toUpper(text);
    EXPECT_STREQ(text, "CARD=IDLE&X-9_Z");
    EXPECT_EQ(STR_toUpperChar('q'), 'Q');
    // '{' comes right after 'z' in ASCII, so it catches a range check that is one too wide. Bytes
    // above 127 are left as they are, whatever the locale.
    EXPECT_EQ(STR_toUpperChar('{'), '{');
    EXPECT_EQ(STR_toUpperChar('\xe9'), '\xe9');
}

TEST(StrUtil, MoveHandlesOverlapBothWays)
{
    char up[] = "0123456789";
    // The destination overlaps the end of the source. Copying from the front would overwrite 2, 3
    // and 4 before they were read and give "0101010789". The downward move below needs the
    // opposite order.
    STR_move(up + 2, up, 5);
    EXPECT_STREQ(up, "0101234789");
    char down[] = "0123456789";
    STR_move(down, down + 2, 5);
    EXPECT_STREQ(down, "2345656789");
    char same[] = "abc";
    STR_move(same, same, 3);
    STR_move(nullptr, same, 3);
    STR_move(same, nullptr, 3);
    EXPECT_STREQ(same, "abc");
}

TEST(StrUtil, HexAndBigEndianWords)
{
    const unsigned char bytes[] = {0x00, 0x0f, 0xa5, 0xff, 0x10};
    char out[16];
    // Five bytes need 11 in the destination: two digits each plus the terminator. With length 0
    // the terminator is still written, which clears the earlier text.
    STR_toHex(out, bytes, 5);
    EXPECT_STREQ(out, "000fa5ff10");
    STR_toHex(out, bytes, 0);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(STR_readU16BE(bytes + 2), 0xa5ffu);
    EXPECT_EQ(STR_readU16BE(bytes), 0x000fu);
}

TEST(StrUtil, ZallocGivesZeroedMemory)
{
    unsigned char *p = static_cast<unsigned char *>(GUI_zalloc(64));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 64; i++)
        ASSERT_EQ(p[i], 0);
    free(p);
    // malloc(0) may return null, which a caller would take for a failed allocation. A size of 0
    // must therefore still give a pointer that can be freed.
    void *empty = GUI_zalloc(0);
    EXPECT_NE(empty, nullptr);
    free(empty);
}

// Characters are replaced one for one in place, so the length stays the same: & becomes 0x1f, <
// becomes 0x1e and > becomes 0x1d. An ampersand is kept if it starts one of the known escapes in
// full or is followed by #, even when nothing comes after.
TEST(StrUtil, NeutraliseMarkupKeepsEscapesAndMarksTheRest)
{
    // Some expected texts are split into adjacent literals because a hex escape takes in every hex
    // digit after it: written in one piece, the a of "am" would become part of the number.
    const std::pair<const char *, const char *> cases[] = {
        {"a&amp;b", "a&amp;b"},
        {"&lt;&gt;&quot;&apos;&nbsp;", "&lt;&gt;&quot;&apos;&nbsp;"},
        {"&#65;", "&#65;"},
        {"&#", "&#"},
        {"&#x&", "&#x\x1f"},
        {"Tom & Jerry", "Tom \x1f Jerry"},
        {"a&b=1", "a\x1f" "b=1"},
        {"&am", "\x1f" "am"},
        {"&foo;", "\x1f" "foo;"},
        {"x&", "x\x1f"},
        {"<b>bold</b>", "\x1e" "b\x1d" "bold\x1e/b\x1d"},
        {"", ""},
    };
    for (auto [in, out] : cases) {
        std::string text = in;
        GUI_neutraliseMarkup(text.data());
        EXPECT_EQ(text, out) << "from \"" << in << "\"";
    }
    GUI_neutraliseMarkup(nullptr);
}

// A text that already looks escaped, such as "&amp;&lt;x&gt;", must come back in that form, so its
// own ampersands have to be escaped too. Bytes that are not valid UTF-8 pass through unchanged.
TEST(StrUtil, AnEscapedValueComesBackAsItWas)
{
    for (const char *text : {"", "plain", "A&B <i>", "&amp;&lt;x&gt;", "a=1&b=2", "\xff\xfe<&>"}) {
        std::string escaped = GUI_escapeValue(text);
        EXPECT_EQ(escaped.find_first_of("&<>"), std::string::npos) << text;
        EXPECT_EQ(GUI_unescapeValue(escaped.c_str()), text);
    }
    EXPECT_EQ(GUI_unescapeValue(nullptr), "");
}

TEST(StrUtil, HexDumpLogsTheNameLengthAndAtMost66Bytes)
{
    LogCapture log;
    GUI_hexDump("req", "ab\x7f");
    // Longer than the dump shows: the header must still give the full length, 100, while the
    // second line stops after 66 bytes.
    std::string long100(100, 'A');
    GUI_hexDump("big", long100.c_str());
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].priority, LOG_ERR);
    EXPECT_EQ(lines[0].text, "-- DUMP req(len=3) -------------\n");
    EXPECT_EQ(lines[1].text, "61 62 7f \n");
    EXPECT_EQ(lines[2].text, "-- DUMP big(len=100) -------------\n");
    std::string shown;
    for (int i = 0; i < 66; i++)
        shown += "41 ";
    EXPECT_EQ(lines[3].text, shown + "\n");
}

TEST(StrUtil, ClockAndDateFields)
{
    // time() may read a coarser clock that lags the time of day by a tick: allow a second each way.
    time_t before = time(nullptr);
    long now = GUI_now();
    GuiDateFields fields = {};
    GUI_currentDateFields(&fields);
    time_t after = time(nullptr);
    EXPECT_GE(now, before - 1);
    EXPECT_LE(now, after + 1);

    struct tm expected = {};
    localtime_r(&after, &expected);
    // The year counts from 1900, as in struct tm, but the month runs from 1 to 12 where tm_mon
    // starts at 0.
    EXPECT_EQ(fields.year, expected.tm_year);
    EXPECT_GE(fields.month, 1);
    EXPECT_LE(fields.month, 12);
    EXPECT_GE(fields.day, 1);
    EXPECT_LE(fields.day, 31);
    EXPECT_LE(fields.hour, 23);
    EXPECT_LE(fields.minute, 59);
    EXPECT_LE(fields.second, 60);
    GUI_currentDateFields(nullptr);
}

TEST(Volume, RestoreSetsTheSavedVolumeBackOnce)
{
    volumeSets.clear();
    GUI_restoreVolume();
    EXPECT_TRUE(volumeSets.empty()) << "nothing remembered yet";

    GUI_saveVolume(15);
    EXPECT_TRUE(volumeSets.empty()) << "saving only reads";
    GUI_restoreVolume();
    // The first restore uses up the remembered volume, so this one must ask for nothing and the
    // count stays at 1.
    GUI_restoreVolume();
    ASSERT_EQ(volumeSets.size(), 1u);
    EXPECT_EQ(volumeSets[0], std::make_pair(15, fakeStoredVolume(15)));

    // There is one remembered volume, not one per type: saving 11 replaces 12, and the restore
    // asks for type 11 at 111 alone.
    GUI_saveVolume(12);
    GUI_saveVolume(11); // the later save wins
    GUI_restoreVolume();
    ASSERT_EQ(volumeSets.size(), 2u);
    EXPECT_EQ(volumeSets[1], std::make_pair(11, fakeStoredVolume(11)));
}

} // namespace
