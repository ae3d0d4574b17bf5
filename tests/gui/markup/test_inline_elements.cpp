// Inline elements of cards: images laid out in 20-pixel slices, icons of the image cache, the image
// registry and the built-in spacers, call timers, sliders and dates, each leaving its escape in the
// card's lines or labels. Pictures are put in the image cache by path before a card names them, so
// the test knows their ids; call timers and registry entries are read back from their tables.
#include "gui/engine/card_page.h"
#include "gui/engine/engine.h"
#include "gui/markup/element_types.h"
#include "gui/render/image_cache.h"
#include "gui/base/gui_post.h"
#include "tests/gui/markup/markup_fixture.h"
#include "tests/support/test_support.h"
#include "tests/gui/support/engine_hooks.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

using markup_test::esc;

namespace {

/* A picture of `rows` rows in the cache under path; its id. */
int addPicture(const char *path, int rows)
{
    // One block holds the header and two bytes of pixels, whatever `rows` says: these tests lay
    // out lines from the row count and draw nothing. calloc leaves the remaining fields zero.
    auto *map = static_cast<PixelMap *>(calloc(1, sizeof(PixelMap) + 2));
    map->rows = uint16_t(rows);
    map->columns = 1;
    map->bytesPerRow = 2;
    ImageCacheEntry *entry = IMG_addEntry(path, map);
    return entry ? entry->id : 0;
}

// The index found here is the number a timer's escape carries, as 0x80 + slot; -1 means that no
// row has the name.
int timerSlotNamed(const char *name)
{
    for (int i = 0; i < CALL_TIMER_ROWS; i++)
        if (strcmp(WDG_callTimers()[i].name, name) == 0)
            return i;
    return -1;
}

} // namespace

namespace {

struct Inline : ::testing::Test {
    AppRecord app{};
    void SetUp() override
    {
        GUI_forgetGuiQueueForTest();
        registerEngineHooks();
        GUI_initEngine();
        // The fixed dictionary and metrics make lines and labels independent of a real language or
        // font. They are set outside the fixture object, so TearDown has to put them back to null.
        MKP_setTextHooks(markup_test::dictionary, nullptr);
        MKP_setTextMetrics(&markup_test::fixedMetrics);
        app.parameters = GUI_newStringList();
        GUI_setCurrentApp(&app);
        // Tests use the same path for different pictures, "pic.png" with 45 rows and with 30; an
        // entry left over from an earlier test would give the wrong height.
        IMG_resetCache();
    }
    void TearDown() override
    {
        GUI_setCurrentApp(nullptr);
        GUI_freeRequestList(app.parameters);
        MKP_setTextHooks(nullptr, nullptr);
        MKP_setTextMetrics(nullptr);
    }
    void show(const std::string &card, std::initializer_list<std::pair<const char *, const char *>> pairs = {})
    {
        RequestList *list = markup_test::entities(pairs);
        GUI_showCardText(card.c_str(), list);
        GUI_freeRequestList(list);
    }
    static std::string window(const std::string &content) { return "<card><window>" + content + "</window></card>"; }
    CardPage *body() { return GUI_bodyPage(); }
    // An index past the end gives a readable text, so a card with too few lines fails its
    // comparison instead of reading beyond the page's lines.
    std::string line(int n) { return n < body()->lineCount ? body()->lines[n] : "<no line>"; }
    std::string label(int i) { return i < body()->count ? STR_text(&body()->items[i]->label) : "<no item>"; }
};

TEST_F(Inline, ImageOf45PixelsTakesThreeSliceLinesAndTextGoesOnAtTheFirst)
{
    int id = addPicture("pic.png", 45);
    show(window("before<image href=\"pic.png\" height=\"45\"/>after"));
    // 45 rows make slices of 20, 20 and 5, three lines after the line of "before". The escape's
    // last byte is 0x80 plus the slice number, and the text after the image joins slice 0.
    ASSERT_EQ(body()->lineCount, 4);
    EXPECT_EQ(line(0), "before");
    EXPECT_EQ(line(1), esc(0x87, id, 0x80) + "after");
    EXPECT_EQ(line(2), esc(0x87, id, 0x81));
    EXPECT_EQ(line(3), esc(0x87, id, 0x82));
}

TEST_F(Inline, PictureAtHandGivesItsRowsAndTakesTheAlignment)
{
    int id = addPicture("pic.png", 30);
    show(window("<image href=\"pic.png\" height=\"200\" align=\"center\"/>"));
    // 30 rows make two slices, of 20 and 10; the height attribute of 200 would have made ten.
    EXPECT_EQ(body()->lineCount, 2) << "30 rows, whatever the height attribute says";
    EXPECT_EQ(IMG_pixelMapById(id)->alignment, 1);
    show(window("<image href=\"missing.png\" height=\"45\"/>x"));
    EXPECT_EQ(line(0), "x") << "a picture that cannot be read has no rows, so no slices";
}

TEST_F(Inline, IconsOfTheCacheTheRegistryAndTheSpacers)
{
    int star = addPicture("star.png", 9);
    show(window("<item type=\"menu\"><icon id=\"star.png\" nframe=\"3\" delay=\"2\"/>Star</item>"
                "<item type=\"menu\"><icon id=\"BT=5,Hello\"/>Blink</item>"
                "<item type=\"menu\"><icon id=\"LTSPACE8\"/>Space</item>"
                "<item type=\"menu\"><icon id=\"FOO\"/>Plain</item>"));
    // The last byte packs both attributes: the frames from bit 3 up and the delay in the low three
    // bits, here 3 * 8 + 2 = 26.
    EXPECT_EQ(label(0), esc(0x82, star, 3 * 8 + 2) + "Star");
    int entry = WDG_registryEntry("5,Hello"); /* the entry the icon took */
    EXPECT_EQ(label(1), esc(0x82, 0x80 + entry, 1) + "Blink");
    EXPECT_STREQ(WDG_imageRegistry()[entry].text, "Hello");
    EXPECT_EQ(WDG_imageRegistry()[entry].period, 5);
    EXPECT_EQ(label(2), esc(0x82, 0x82, 2) + "Space");
    EXPECT_EQ(label(3), "Plain");
}

TEST_F(Inline, MenuItemWithATallIconReservesLines)
{
    addPicture("tall.png", 45);
    show(window("<item type=\"menu\"><icon id=\"tall.png\"/>Tall</item><item type=\"menu\">Next</item>"));
    ASSERT_EQ(body()->count, 2);
    EXPECT_EQ(body()->items[0]->firstLine, 0);
    EXPECT_EQ(body()->items[0]->lastLine, 2);
    EXPECT_EQ(body()->items[1]->firstLine, 3);
}

TEST_F(Inline, CallTimerStartsItsElapsedTimeInThePast)
{
    long before = GUI_now();
    show(window("<calltimer callid=\"line1\" value=\"2:05\"/>"));
    long after = GUI_now();
    int slot = timerSlotNamed("line1");
    ASSERT_GE(slot, 0);
    // "2:05" is 125 seconds, so the start lies that far before the moment of parsing. The clock
    // may move on during the call, hence the bounds taken before and after it.
    EXPECT_GE(WDG_callTimers()[slot].start, before - 125);
    EXPECT_LE(WDG_callTimers()[slot].start, after - 125);
    EXPECT_EQ(line(0), esc(0x81, 0x80 + slot, 0x80));
    show(window("<calltimer callid=\"\" value=\"1:00\"/>x"));
    EXPECT_EQ(line(0), "x") << "no slot, no escape";
}

TEST(ElapsedSeconds, FieldsBeforeAColonCountSixtyTimes)
{
    // At each colon the sum so far is multiplied by 60: "1:02:03" gives (1 * 60 + 2) * 60 + 3 =
    // 3723.
    const std::pair<const char *, int32_t> cases[] = {{"2:05", 125}, {"1:02:03", 3723}, {"45", 45}, {"", 0}, {"0:0:7", 7}};
    for (const auto &c : cases)
        EXPECT_EQ(MKP_elapsedSeconds(c.first), c.second) << c.first;
}

TEST_F(Inline, InstructionWithItsProgressIcon)
{
    int id = addPicture("icon_progress.png", 9);
    show("<card insicon=\"12,2,icon_progress.png\" instruction=\"__Connecting to server;\"/>");
    EXPECT_EQ(std::string(STR_text(&body()->prompt)), esc(0x82, id, 2 + 12 * 8) + "Connecting to server");
}

TEST_F(Inline, SliderArgumentsStayInTheirByte)
{
    show(window("<slider value=\"&v;\" max=\"10\"/>"), {{"v", "4"}});
    EXPECT_EQ(line(0), esc(0x83, 0x84, 0x8A));
    show(window("<slider value=\"200\" max=\"-3\"/>"));
    // Each argument is 0x80 plus its value, held between 0x80 and 0xFF: 200 ends at 0xFF and -3 at
    // 0x80.
    EXPECT_EQ(line(0), esc(0x83, 0xFF, 0x80));
}

TEST_F(Inline, DatesGetIdsAndEmptyValuesAreDropped)
{
    show(window("<date form=\"h:i A\" value=\"\"/>x<date form=\"h:i A\"/><time form=\"H\" value=\"86400\"/>"));
    std::string l = line(0);
    // One 'x' and two escapes of four bytes make 9, so the date with the empty value left nothing.
    // The ids are at 3 and 7.
    ASSERT_EQ(l.size(), 9u);
    EXPECT_EQ(l[0], 'x');
    EXPECT_EQ(l.substr(1, 2), esc(0x88, 0, 0).substr(0, 2));
    // Ids go round after 64. Adding 63 modulo 64 steps back by one, so a second id of 0 expects a
    // first id of 63.
    EXPECT_EQ(uint8_t(l[3]), 0x80 + ((uint8_t(l[7]) - 0x80 + 63) % 64)) << "consecutive ids";
}

} // namespace
