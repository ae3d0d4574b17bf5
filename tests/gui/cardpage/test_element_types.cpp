// Element types and their instances: reuse across paint passes, destruction with the card, the
// tenth tick held while an animation runs, animated pictures stepping frames, blinking registry
// texts, forged escape arguments, call timers, the date and time texts, and the pictures and columns
// of menu lines.
#include "gui/markup/deck_store.h"
#include "gui/render/image_cache.h"
#include "tests/gui/cardpage/cardpage_fixture.h"

#include "platform/io.h"
#include "platform/device.h"

#include <array>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

using namespace cardpage_test;

namespace {

struct Elements : CardEngine {
    ScreenRegion *region() { return GUI_region(REGION_STATUS); }
    LayerSurface *layer() { return DRAW_getLayer(LAYER_TOP); }
    /* One paint pass of the status region registering the given escapes at (x, 0), (x + 40, 0) ... */
    void pass(std::initializer_list<std::array<int, 3>> escapes, int x = 10)
    {
        WDG_beginPaint(region());
        for (const auto &e : escapes) {
            WDG_registerInstance(layer(), COLOUR_WHITE, COLOUR_BLACK, x, 0, e[0], e[1], e[2]);
            x += 40;
        }
        WDG_endPaint(region());
    }
    int count()
    {
        int n = 0;
        for (ElementInstance *i = WDG_currentInstances(region()); i; i = i->next)
            n++;
        return n;
    }
    /* A picture of `frames` frames of 10 x 4 pixels, frame f filled with colour f + 1, in the cache. */
    int animation(int frames)
    {
        int columns = 10 * frames, rows = 4;
        auto *map = static_cast<PixelMap *>(calloc(1, sizeof(PixelMap) + size_t(columns) * rows * 2));
        map->rows = uint16_t(rows);
        map->columns = uint16_t(columns);
        map->bytesPerRow = uint16_t(columns * 2);
        uint8_t *p = IMG_pixels(map);
        for (int r = 0; r < rows; r++)
            for (int c = 0; c < columns; c++) {
                uint16_t colour = uint16_t(c / 10 + 1);
                p[(r * columns + c) * 2] = uint8_t(colour);
                p[(r * columns + c) * 2 + 1] = uint8_t(colour >> 8);
            }
        ImageCacheEntry *entry = IMG_addEntry("test://animation", map);
        return entry ? entry->id : 0;
    }
    uint16_t pixel(int x, int y) { return *DRAW_pixelAt(layer(), x, y); }
    void tick38(int n)
    {
        for (int i = 0; i < n; i++)
            WDG_onMessage(nullptr, GUI_MSG_TICK_100MS, 0);
    }
};

} // namespace

TEST_F(Elements, AnInstanceFitsAPoolRecordOfSevenWordsAndKeepsWhatItIsGiven)
{
    // Seven words are 28 bytes on the handset's 32-bit CPU: the record must fit there too.
    EXPECT_LE(sizeof(ElementInstance), size_t(GUI_POOL_RECORD_SIZE));
    EXPECT_LE(sizeof(ElementInstance), 7 * sizeof(void *));
    int slot = -1;
    ASSERT_TRUE(WDG_callTimerSlot("line1", &slot));
    WDG_beginPaint(region());
    WDG_registerInstance(layer(), COLOUR_MENUTEXT, COLOUR_REVERSEWHITE, 171, 213, 0x81, 0x80 + slot, 0x80);
    WDG_endPaint(region());
    ASSERT_EQ(count(), 1);
    const ElementInstance *i = WDG_currentInstances(region());
    EXPECT_EQ(i->textRow, COLOUR_MENUTEXT);
    EXPECT_EQ(i->backRow, COLOUR_REVERSEWHITE);
    EXPECT_EQ(i->x, 171);
    EXPECT_EQ(i->y, 213);
    EXPECT_EQ(i->layer, layer());
    EXPECT_EQ(i->region, region());
    GUI_resetRegion(REGION_STATUS);
}

TEST_F(Elements, InstancesAreReusedAcrossPassesAndDestroyedWithTheCard)
{
    int slot = -1;
    ASSERT_TRUE(WDG_callTimerSlot("line1", &slot));
    pass({{0x81, 0x80 + slot, 0x80}});
    ASSERT_EQ(count(), 1);
    ElementInstance *first = WDG_currentInstances(region());
    pass({{0x81, 0x80 + slot, 0x80}}, 60);
    ASSERT_EQ(count(), 1);
    EXPECT_EQ(WDG_currentInstances(region()), first) << "moved, not made anew";
    EXPECT_EQ(first->x, 60);
    // Not registered in a pass: kept aside, not drawn; freed with the card.
    pass({});
    EXPECT_EQ(count(), 0);
    GUI_resetRegion(REGION_STATUS);
    EXPECT_STREQ(WDG_callTimers()[slot].name, "") << "destroying the timer frees its slot";
}

TEST_F(Elements, AnimationsHoldTheTenthTickWhileTheyAreOnScreen)
{
    int entry = WDG_registryEntry("5,Hi");
    world().tick[1] = false;
    pass({{0x82, 0x80 + entry, 1}});
    EXPECT_TRUE(world().tick[1]);
    EXPECT_EQ(WDG_imageRegistry()[entry].uses, 2);
    GUI_resetRegion(REGION_STATUS);
    EXPECT_FALSE(world().tick[1]);
    EXPECT_EQ(WDG_imageRegistry()[entry].uses, 0) << "the entry is free again";
}

TEST_F(Elements, AnAnimationOffScreenGivesTheTickBackAndTakesItAgainWhenItReturns)
{
    int entry = WDG_registryEntry("5,Hi");
    pass({{0x82, 0x80 + entry, 1}});
    ASSERT_TRUE(world().tick[1]);
    pass({}); // a pass that no longer shows it: the instance waits in the previous pass
    EXPECT_FALSE(world().tick[1]);
    pass({{0x82, 0x80 + entry, 1}});
    EXPECT_TRUE(world().tick[1]);
    EXPECT_EQ(count(), 1) << "the same instance came back";
}

TEST_F(Elements, AnimatedPicturesStepFramesByTheirDelay)
{
    int id = animation(3);
    ASSERT_GT(id, 0);
    pass({{0x82, id, 3 * 8 + 2}}); // 3 frames, a frame every 2 tenths
    std::vector<int> frames;
    for (int i = 0; i < 7; i++) {
        frames.push_back(pixel(12, 1));
        tick38(1);
    }
    EXPECT_EQ(frames, (std::vector<int>{1, 1, 2, 2, 3, 3, 1}));
    EXPECT_EQ(WDG_inlineWidth(0x82, id, 3 * 8 + 2), 10) << "one frame wide";
}

TEST_F(Elements, ARegistryTextBlinksByItsPeriod)
{
    int entry = WDG_registryEntry("5,Hi");
    EXPECT_EQ(WDG_registryEntry("5,Hi"), entry);
    EXPECT_NE(WDG_registryEntry("3,Hi"), entry);
    pass({{0x82, 0x80 + entry, 1}});
    ElementInstance *instance = WDG_currentInstances(region());
    ASSERT_NE(instance, nullptr);
    std::vector<int> changes;
    for (int i = 1; i <= 10; i++)
        if (ElementTypeTable[ELEMENT_IMAGE].handleEvent(instance, GUI_MSG_TICK_100MS, 0))
            changes.push_back(i);
    EXPECT_EQ(changes, (std::vector<int>{5, 10}));
}

TEST_F(Elements, ForgedArgumentsMakeNoInstanceAndMeasureNothing)
{
    struct Case {
        const char *name;
        int code, id, sub;
    } cases[] = {
        {"item 100 of an empty page", 0x84, 0x80 + 100, 0x80},
        {"input 127 of an empty page", 0x85, 0xFF, 0x80},
        {"registry entry 100", 0x82, 0x80 + 100, 1},
        {"built-in icon 50", 0x82, 0x80 + 50, 2},
        {"a zero argument", 0x82, 0, 1},
        {"a code past the types", 0x89, 0x81, 0x81},
        {"the hyper item has no instances", 0x86, 0x80, 0x80},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        pass({{c.code, c.id, c.sub}});
        EXPECT_EQ(count(), 0);
        EXPECT_EQ(WDG_inlineWidth(c.code, c.id, c.sub), 0);
    }
    // A call timer beyond the table uses row 0.
    pass({{0x81, 0x80 + 100, 0x80}});
    ASSERT_EQ(count(), 1);
    EXPECT_EQ(reinterpret_cast<intptr_t>(WDG_currentInstances(region())->state), 0);
    // Built-in spacers measure by position.
    EXPECT_EQ(WDG_inlineWidth(0x82, 0x80 + 3, 2), 16);
    EXPECT_EQ(WDG_builtinIconIndex(35), 4);
    EXPECT_EQ(WDG_builtinIconIndex(99), BUILTIN_ICON_COUNT);
}

TEST_F(Elements, CallTimerSlotsAndRegistryEntries)
{
    int a = -1, b = -1, again = -1;
    EXPECT_TRUE(WDG_callTimerSlot("a", &a));
    EXPECT_EQ(a, CALL_TIMER_ROWS - 1) << "the last empty row";
    EXPECT_TRUE(WDG_callTimerSlot("b", &b));
    EXPECT_EQ(b, CALL_TIMER_ROWS - 2);
    EXPECT_TRUE(WDG_callTimerSlot("a", &again));
    EXPECT_EQ(again, a);
    int unset = 99;
    EXPECT_FALSE(WDG_callTimerSlot("", &unset));
    EXPECT_EQ(unset, 99);
    for (int i = 0; i < IMAGE_REGISTRY_ENTRIES; i++)
        WDG_registryEntry((std::to_string(i) + ",t").c_str());
    EXPECT_EQ(WDG_registryEntry("9,full"), 0) << "all taken gives entry 0";
}

TEST(ElementTexts, CallTimerText)
{
    char text[16];
    WDG_callTimerText(125, text, sizeof text);
    EXPECT_STREQ(text, " 02:05");
    WDG_callTimerText(3725, text, sizeof text);
    EXPECT_STREQ(text, " 01:02");
    WDG_callTimerText(0, text, sizeof text);
    EXPECT_STREQ(text, " 00:00");
}

TEST(ElementTexts, DateAndTimeForms)
{
    struct tm tm = {};
    tm.tm_hour = 0;
    tm.tm_min = 5;
    tm.tm_sec = 9;
    tm.tm_mday = 7;
    tm.tm_mon = 1; // months from 1
    tm.tm_year = 126;
    struct Case {
        const char *form, *text;
    } cases[] = {
        {"h:i A", "12:05 A"}, {"H:i:s", "00:05:09"}, {"M", "Jan"},          {"\\Y", "Y"},
        {"Y-m-d", "2026-01-07"}, {"y", "26"},     {"a", "a"},              {"D.x", "07.x"},
    };
    for (const Case &c : cases) {
        char out[32];
        STR_formatDateTime(c.form, out, sizeof out, &tm);
        EXPECT_STREQ(out, c.text) << c.form;
    }
    tm.tm_hour = 13;
    tm.tm_mon = 13;
    char out[32];
    STR_formatDateTime("h A M", out, sizeof out, &tm);
    EXPECT_STREQ(out, "01 P Err");
    char small[4];
    STR_formatDateTime("Y-m-d", small, sizeof small, &tm);
    EXPECT_STREQ(small, "202");
    WDG_formatDate(68256000, "Y-m-d H:i", out, sizeof out);
    EXPECT_STREQ(out, "1972-03-01 00:00");
}

TEST(ElementTexts, MonthIndexAndEpoch)
{
    EXPECT_EQ(STR_monthIndex("Jan"), 0);
    EXPECT_EQ(STR_monthIndex("jAN"), 0);
    EXPECT_EQ(STR_monthIndex("December"), 11);
    EXPECT_EQ(STR_monthIndex("Err"), -1);
    EXPECT_EQ(STR_monthIndex("Foo"), 0);
    struct tm march = {};
    march.tm_year = 72;
    march.tm_mon = 2;
    march.tm_mday = 1;
    EXPECT_EQ(STR_tmToEpoch(&march), 68256000);
    struct tm old = march;
    old.tm_year = 69;
    EXPECT_EQ(STR_tmToEpoch(&old), -1);
    // Against the C library over leap days and centuries.
    const int dates[][6] = {{1970, 1, 1, 0, 0, 0},   {1999, 12, 31, 23, 59, 59}, {2000, 2, 29, 12, 0, 0},
                            {2000, 3, 1, 0, 0, 1},   {2024, 2, 29, 6, 30, 0},    {2037, 7, 4, 1, 2, 3}};
    for (const auto &d : dates) {
        struct tm t = {};
        t.tm_year = d[0] - 1900;
        t.tm_mon = d[1] - 1;
        t.tm_mday = d[2];
        t.tm_hour = d[3];
        t.tm_min = d[4];
        t.tm_sec = d[5];
        struct tm copy = t;
        EXPECT_EQ(STR_tmToEpoch(&t), long(timegm(&copy))) << d[0] << "-" << d[1] << "-" << d[2];
    }
}

TEST_F(Elements, AClockPaintsOnTheSecondOnlyWhenItsTextChanged)
{
    show("<card id=\"t\"><background><font code=\"2\"><date form=\"Y\"/></font></background></card>");
    const ElementInstance *date = nullptr;
    for (ElementInstance *i = WDG_currentInstances(region()); i; i = i->next)
        if (i->type == ELEMENT_DATE)
            date = i;
    ASSERT_NE(date, nullptr);
    auto *record = const_cast<DateRecord *>(WDG_findDate(date));
    ASSERT_NE(record, nullptr);
    ASSERT_TRUE(record->now);
    const std::string year = record->shown;
    const uint16_t *frame = DRAW_layerFrame(layer());
    std::vector<uint16_t> before(frame, frame + DRAW_SCREEN_WIDTH * DRAW_SCREEN_HEIGHT);
    WDG_onMessage(nullptr, GUI_MSG_TICK_1S, 0);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), frame)) << "the same year is not painted over itself";
    // As when the minute turns on a clock: what it shows is not the time's text any more.
    STR_copyBounded(record->shown, "1901", int(sizeof record->shown));
    WDG_onMessage(nullptr, GUI_MSG_TICK_1S, 0);
    EXPECT_EQ(record->shown, year);
}

namespace {

/* The local time's text of a form, made the way a fresh card makes it. */
std::string textAt(long seconds, const char *form)
{
    char text[64];
    WDG_formatDate(int32_t(seconds), form, text, sizeof text);
    return text;
}

/* The clock is put where a test wants it through the clock device's offset file, written as another
 * process would write it. The real clock goes on meanwhile: a reading may be a second later. */
struct Clock : Elements {
    static constexpr long kMinuteStart = 1700000040; /* a whole minute of the epoch */
    long offset = 0;
    void SetUp() override
    {
        Elements::SetUp();
        setOffset(0);
        at(kMinuteStart + 20);
    }
    void TearDown() override
    {
        setOffset(0);
        Elements::TearDown();
    }
    void setOffset(long seconds)
    {
        std::string text = std::to_string(seconds) + "\n";
        ASSERT_EQ(kyru_write_file_replace(kyru_standin_file("qlos_tod", "offset").c_str(), text.data(), text.size(), 0644),
                  0);
        offset = seconds;
    }
    void at(long seconds) { setOffset(seconds - (GUI_now() - offset)); }
    /* The text a tick at `seconds` shows (the real clock may have gone on by a second). */
    static bool showsTimeOf(const DateRecord *record, long seconds, const char *form)
    {
        return record->shown == textAt(seconds, form) || record->shown == textAt(seconds + 1, form);
    }
    DateRecord *clockOf(const char *form)
    {
        show(std::string("<card id=\"t\"><background><font code=\"2\"><date form=\"") + form +
             "\"/></font></background></card>");
        for (ElementInstance *i = WDG_currentInstances(region()); i; i = i->next)
            if (i->type == ELEMENT_DATE)
                return const_cast<DateRecord *>(WDG_findDate(i));
        return nullptr;
    }
    /* The date element's second, then the repaint it asked for, as the GUI thread runs them. */
    void tick()
    {
        WDG_onMessage(nullptr, GUI_MSG_TICK_1S, 0);
        run();
    }
    std::vector<uint16_t> frame()
    {
        const uint16_t *f = DRAW_layerFrame(layer());
        return std::vector<uint16_t>(f, f + DRAW_SCREEN_WIDTH * DRAW_SCREEN_HEIGHT);
    }
};

} // namespace

TEST_F(Clock, AClockTextMovesOnAtTheMinuteAndPaintsWhatAFreshCardPaints)
{
    const char *form = "H:i";
    DateRecord *record = clockOf(form);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->shown, textAt(kMinuteStart, form));
    const std::vector<uint16_t> first = frame();
    for (long s = kMinuteStart + 21; s < kMinuteStart + 40; s += 6) {
        at(s);
        tick();
        EXPECT_EQ(record->shown, textAt(kMinuteStart, form));
        EXPECT_EQ(frame(), first) << "nothing repainted within the minute, at second " << s - kMinuteStart;
    }
    at(kMinuteStart + 60);
    tick();
    const std::string next = textAt(kMinuteStart + 60, form);
    ASSERT_NE(next, textAt(kMinuteStart, form));
    EXPECT_EQ(record->shown, next) << "the tick of the next minute makes its text";
    const std::vector<uint16_t> ticked = frame();
    EXPECT_NE(ticked, first);
    clockOf(form);
    EXPECT_EQ(ticked, frame()) << "the same pixels as the card painted afresh at that minute";
}

TEST_F(Clock, AChangedFormAndAFormWithSecondsShowTheirOwnText)
{
    DateRecord *record = clockOf("H:i");
    ASSERT_NE(record, nullptr);
    tick();
    // A new format setting comes as a new card whose record has the new form.
    const char *longForm = "Y-m-d h:i A";
    record = clockOf(longForm);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->shown, textAt(kMinuteStart, longForm));
    tick();
    EXPECT_EQ(record->shown, textAt(kMinuteStart, longForm));
    // A form that shows seconds moves on every second; an escaped letter is no second.
    record = clockOf("i:s");
    ASSERT_NE(record, nullptr);
    for (long s = kMinuteStart + 25; s < kMinuteStart + 40; s += 5) {
        at(s);
        tick();
        EXPECT_TRUE(showsTimeOf(record, s, "i:s")) << record->shown << " at second " << s - kMinuteStart;
    }
    record = clockOf("H:i\\s");
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->shown, textAt(kMinuteStart, "H:i\\s"));
    at(kMinuteStart + 45);
    tick();
    EXPECT_EQ(record->shown, textAt(kMinuteStart, "H:i\\s"));
}

TEST_F(Clock, AClockOffsetSetByAnotherProcessIsShownAtTheNextTick)
{
    const char *form = "H:i";
    DateRecord *record = clockOf(form);
    ASSERT_NE(record, nullptr);
    const long start = offset;
    // An offset that stays within the minute shows the same text; one of an hour shows the hour.
    struct Case {
        long seconds;
        bool moves;
    } cases[] = {{10, false}, {3600, true}, {3600 - 1, false}, {-7200, true}};
    for (const Case &c : cases) {
        const std::string before = record->shown;
        setOffset(start + c.seconds);
        tick();
        EXPECT_EQ(record->shown, textAt(kMinuteStart + 20 + c.seconds, form)) << c.seconds;
        EXPECT_EQ(record->shown != before, c.moves) << c.seconds;
    }
}

TEST_F(Elements, ADateOfTheStatusLineShowsItsFormattedValue)
{
    show("<card id=\"t\"><background><font code=\"2\"><date form=\"Y-m-d\" value=\"68256000\"/></font></background>"
         "</card>");
    const ElementInstance *date = nullptr;
    for (ElementInstance *i = WDG_currentInstances(region()); i; i = i->next)
        if (i->type == ELEMENT_DATE)
            date = i;
    ASSERT_NE(date, nullptr) << "the status painter placed it";
    const DateRecord *record = WDG_findDate(date);
    ASSERT_NE(record, nullptr);
    EXPECT_STREQ(record->shown, "1972-03-01");
    // A new background drops the records of the old one.
    show("<card id=\"t\"><background>plain</background></card>");
    EXPECT_EQ(WDG_findDate(date), nullptr);
}

namespace {

constexpr uint16_t kMarkColour = 0xF800; /* pure red: no picture or text of the body has it */
constexpr int kKeyDown = 19;

/* Menu lines as the body paints them, with the pixels of the body layer. */
struct MenuLines : CardEngine {
    /* A solid picture of 12 x 12 pixels in the mark colour, in the cache under path. */
    static void solidPicture(const char *path)
    {
        const int side = 12;
        auto *map = static_cast<PixelMap *>(calloc(1, sizeof(PixelMap) + size_t(side) * side * 2));
        map->rows = map->columns = side;
        map->bytesPerRow = side * 2;
        uint8_t *p = IMG_pixels(map);
        for (int i = 0; i < side * side; i++) {
            p[i * 2] = uint8_t(kMarkColour & 0xFF);
            p[i * 2 + 1] = uint8_t(kMarkColour >> 8);
        }
        ASSERT_NE(IMG_addEntry(path, map), nullptr);
    }
    static LayerSurface *bodyLayer() { return DRAW_getLayer(LAYER_BODY); }
    static uint16_t at(int x, int y)
    {
        LayerSurface *l = bodyLayer();
        return *DRAW_pixelAt(l, l->left + x, l->top + y);
    }
    /* Pixels of the mark colour in row `row` of the body (20 pixels a row) within columns [from, to). */
    static int marked(int row, int from = 0, int to = DRAW_SCREEN_WIDTH)
    {
        int n = 0;
        for (int y = row * DRAW_ROW_HEIGHT; y < (row + 1) * DRAW_ROW_HEIGHT; y++)
            for (int x = from; x < to; x++)
                n += at(x, y) == kMarkColour;
        return n;
    }
    /* Columns of row `row` that hold text: pixels under half as bright as white. */
    static std::vector<bool> inkedColumns(int row)
    {
        std::vector<bool> inked(DRAW_SCREEN_WIDTH, false);
        for (int y = row * DRAW_ROW_HEIGHT + 2; y < (row + 1) * DRAW_ROW_HEIGHT - 2; y++)
            for (int x = 0; x < DRAW_SCREEN_WIDTH; x++) {
                uint16_t p = at(x, y);
                if (((p >> 11) & 0x1F) + ((p >> 6) & 0x1F) + (p & 0x1F) < 48)
                    inked[size_t(x)] = true;
            }
        return inked;
    }
    static int instancesOfType(int type)
    {
        int n = 0;
        for (ElementInstance *i = WDG_currentInstances(GUI_region(REGION_BODY)); i; i = i->next)
            n += i->type == type;
        return n;
    }
};

} // namespace

/* The radio and check marks of a choice list stand in the lines of its items: each is drawn where its
 * line leaves room for it, on the first paint and on every repaint after, selected or not. */
TEST_F(MenuLines, APictureInAMenuLineIsDrawnInThePlaceTheLineLeavesForIt)
{
    solidPicture("mark.png");
    show(window("<item type=\"menu\"><icon id=\"mark.png\"/>First</item>"
                "<item type=\"menu\"><icon id=\"mark.png\"/>Second</item>"
                "<item type=\"menu\">Third</item>"));
    ASSERT_EQ(body()->count, 3);
    ASSERT_EQ(body()->selected, 1);
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round == 0 ? "first paint" : "after the selection moved");
        EXPECT_EQ(marked(0), 12 * 12) << "the selected line's picture";
        EXPECT_EQ(marked(1), 12 * 12) << "a plain line's picture";
        EXPECT_EQ(marked(2), 0);
        // The line's number stands left of the label; the picture begins the label.
        EXPECT_EQ(marked(0, 0, 21), 0);
        EXPECT_EQ(marked(0, 21, 33), 12 * 12);
        EXPECT_EQ(instancesOfType(ELEMENT_IMAGE), 2);
        press(kKeyDown);
    }
    EXPECT_EQ(body()->selected, 3);
}

/* A label is text from outside: the escape of an item line inside it is not drawn as a line again. */
TEST_F(MenuLines, AnItemLineWrittenIntoALabelIsNotDrawnAgain)
{
    const char forged[] = "A\x80\x84\x80\x80" "B";
    show(window("<item type=\"menu\">&l0;</item><item type=\"menu\">C</item>"), {{"l0", forged}});
    ASSERT_EQ(body()->count, 2);
    EXPECT_EQ(instancesOfType(ELEMENT_MENU_ITEM), 2) << "one instance a line";
}

/* The site survey's lines place their columns (channel, name, signal, load) at fixed columns of the
 * screen; its card's lines carry no number, so each column's text begins at its column and none runs
 * into the next. */
TEST_F(MenuLines, TheSurveyListsColumnsBeginAtTheirColumns)
{
    auto column = [](int x) { return std::string("\x80\x8a") + char(x) + "\x80"; };
    std::string line = "06" + column(30) + "lobby" + column(110) + "-50" + column(150) + "20";
    const char *card = MKP_findCard("settings", "SURVEY");
    ASSERT_NE(card, nullptr);
    show(card, {{"tout", "1"}, {"ssid", "guestnet"}, {"detail", "SURVEYDETAIL"}, {"ssid0", line.c_str()},
                {"ssid1", line.c_str()}});
    ASSERT_EQ(body()->count, 2);
    std::vector<bool> inked = inkedColumns(1); /* the line that is not selected: dark text on light */
    auto firstInked = [&](int from, int to) {
        for (int x = from; x < to; x++)
            if (inked[size_t(x)])
                return x;
        return -1;
    };
    EXPECT_GE(firstInked(0, 30), 2) << "the channel at the left edge";
    EXPECT_EQ(firstInked(20, 30), -1) << "nothing between the channel and the name";
    EXPECT_GE(firstInked(30, 110), 30);
    EXPECT_LE(firstInked(30, 110), 33) << "the name at its column";
    EXPECT_GE(firstInked(110, 150), 110);
    EXPECT_LE(firstInked(110, 150), 113) << "the signal at its column";
    EXPECT_GE(firstInked(150, 176), 150);
    EXPECT_LE(firstInked(150, 176), 153) << "the load at its column";
}
