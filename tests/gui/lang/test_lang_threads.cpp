// The encoder is used by the HTTP and pushed-request threads while the GUI thread changes the
// code page: every character written during the changes is one of the tables' answers, and
// nothing is read from a table while it is replaced.
#include "tests/gui/lang/lang_fixture.h"
#include "gui/render/lang_tables.h"

#include <atomic>
#include <thread>

std::string LANG_testCharset;
const char *LANG_getCharsetName() { return LANG_testCharset.c_str(); }

TEST_F(LangFixture, EncodingWhileTheTableChanges)
{
    installGraphics("shiftJIShash.tbl");
    installGraphics("gb2312hash.tbl");
    std::atomic<bool> stop{false};
    std::atomic<int> unexpected{0};
    auto encoder = [&] {
        while (!stop) {
            char out[2];
            int n = LANG_encodeChar(0x3042, out); // HIRAGANA A
            std::string got(out, size_t(n));
            // Shift-JIS, GB2312, no table (a blank) or ISO-8859-2's table (a blank: it lacks it).
            if (got != "\x82\xA0" && got != "\xA4\xA2" && got != " ")
                unexpected++;
        }
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; i++)
        threads.emplace_back(encoder);
    for (int round = 0; round < 200; round++) {
        ASSERT_EQ(LANG_loadHashTable("/usr/share/graphics/shiftJIShash.tbl"), 0);
        LANG_useBuiltinTable(2);
        ASSERT_EQ(LANG_loadHashTable("/usr/share/graphics/gb2312hash.tbl"), 0);
        LANG_resetEncoder();
    }
    stop = true;
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(unexpected.load(), 0);
}
