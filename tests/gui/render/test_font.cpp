// The font driver: the font file's size and checksum, loading and reloading into six slots, the
// slot sizes, 7-bit coverage, bordered glyphs, the star of hidden input and the glyph cache.
#include "tests/gui/render/render_fixture.h"
#include "tests/support/test_support.h"

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// Drives the font module through its free functions and checks slot state, glyph measures, bitmap
// bytes and cache figures. The fixture puts the resources in place, starts T2K and reads the good
// font file, which tests that need a damaged file alter in memory and write out under another
// path. The loaded font, the current slot and the glyph cache live in the module and not in the
// fixture, so the order is load, select a slot, then render. A load makes slot 0 current and
// leaves slot 5 without a scaler, which several tests rely on.
struct Font : ::testing::Test {
    void SetUp() override
    {
        installResources();
        T2K_Init();
        good = read_file(test_path("/etc/Kyru-font.dat"));
        // A fatal failure here skips the test body, so the index sums on this string, such as
        // size() - 1 or size() / 2, never run on an empty one.
        ASSERT_GT(good.size(), 100000u);
    }
    /* Writes a variant of the good font file at a handset path. */
    void writeVariant(const char *path, const std::string &bytes) { write_file(test_path(path), bytes); }
    std::string good;
};

TEST_F(Font, CheckFileTable)
{
    std::string shortByOne = good.substr(0, good.size() - 1);
    std::string changed = good;
    // Flipping one bit keeps the length right, so only the checksum can tell this file from the
    // good one.
    changed[good.size() / 2] = char(changed[good.size() / 2] ^ 0x01);
    std::string longer = good + "x";
    writeVariant("/tmp/short.dat", shortByOne);
    writeVariant("/tmp/changed.dat", changed);
    writeVariant("/tmp/longer.dat", longer);
    writeVariant("/tmp/tiny.dat", "0123456789");
    writeVariant("/tmp/empty.dat", "");
    // The short and long files are the good bytes less or plus one, so the size must match exactly
    // in both directions. The last row names a folder, which counts as a file that cannot be
    // opened.
    struct Case {
        const char *path;
        int result;
    } cases[] = {
        {"/etc/Kyru-font.dat", FONT_OK},     {"/tmp/missing.dat", FONT_CANNOT_OPEN},
        {"/tmp/short.dat", FONT_BAD_SIZE},   {"/tmp/longer.dat", FONT_BAD_SIZE},
        {"/tmp/changed.dat", FONT_BAD_CHECKSUM}, {"/tmp/tiny.dat", FONT_BAD_SIZE},
        {"/tmp/empty.dat", FONT_BAD_SIZE},   {"/tmp", FONT_CANNOT_OPEN},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FONT_checkFontFile(c.path, 0), c.result) << c.path;
}

TEST_F(Font, RefusedFileKeepsTheFontInUse)
{
    ASSERT_EQ(FONT_loadFont("/etc/Kyru-font.dat"), 0);
    FontGlyph before;
    ASSERT_NE(FONT_renderGlyph('A', &before, 0), nullptr);
    std::string changed = good;
    // The length is unchanged, so the file gets past the size check and is refused for its
    // contents.
    changed[good.size() - 10] = char(changed[good.size() - 10] + 1);
    writeVariant("/tmp/changed.dat", changed);
    LogCapture log;
    EXPECT_EQ(FONT_loadFont("/tmp/changed.dat"), -1);
    EXPECT_TRUE(log.contains("Load /tmp/changed.dat fail:-2"));
    FontGlyph after;
    // A character not drawn before is asked for, because 'A' could come from the glyph cache and
    // hide a lost font.
    EXPECT_NE(FONT_renderGlyph('B', &after, 0), nullptr);
    EXPECT_EQ(after.rows > 0, true);
}

TEST_F(Font, LoadGivesSixSlotsAndSlotZeroCurrent)
{
    ASSERT_EQ(FONT_loadFont("/usr/share/graphics/default.font"), 0);
    EXPECT_EQ(FONT_currentSlotIndex(), 0);
    // Each size packs two numbers, the horizontal one in the high byte and the vertical one in the
    // low byte: 0x0C0E is 12 by 14 and 0x1620 is 22 by 32.
    const uint16_t sizes[] = {0x0C0E, 0x1620, 0x0D0F, 0x0B0C, 0x0C0D, 0x1014};
    for (int slot = 0; slot < FONT_SLOT_COUNT; slot++) {
        EXPECT_EQ(FONT_slotSize(slot), sizes[slot]) << slot;
        EXPECT_EQ(FONT_slotId(slot), slot);
    }
    // Reloading keeps the ids 0 to 5.
    ASSERT_EQ(FONT_loadFont("/etc/Kyru-font.dat"), 0);
    for (int slot = 0; slot < FONT_SLOT_COUNT; slot++)
        EXPECT_EQ(FONT_slotId(slot), slot);
    // The star's slot is put away after the stars are made.
    EXPECT_FALSE(FONT_slotInstalled(5));
    for (int slot = 0; slot < 5; slot++)
        EXPECT_TRUE(FONT_slotInstalled(slot));
}

TEST_F(Font, GlyphsMatchTheirSlotsPixelSizes)
{
    ASSERT_EQ(FONT_loadFont("/etc/Kyru-font.dat"), 0);
    int previousRows = 0;
    // Slot 1 comes last so that previousRows then holds the rows of slot 2, the 15-pixel slot.
    for (int slot : {3, 0, 4, 2, 1}) { // vertical sizes 12, 14, 13, 15, 32
        FONT_selectSlot(slot);
        FontGlyph g;
        const uint8_t *bitmap = FONT_renderGlyph('E', &g, 0); // its bars fill whole pixel rows in every slot
        ASSERT_NE(bitmap, nullptr) << slot;
        // The low byte is the vertical size, so 0x0D0F gives 15.
        int ppem = FONT_slotSize(slot) & 0xFF;
        EXPECT_GT(g.rows, 0);
        EXPECT_LE(g.rows, ppem) << slot;
        EXPECT_EQ(g.pitch, g.width) << "grey glyphs are one byte a pixel";
        int most = 0;
        for (int i = 0; i < g.rows * g.width; i++)
            most = std::max<int>(most, bitmap[i]);
        EXPECT_LE(most, 126) << "coverage is 7-bit";
        EXPECT_GE(most, 120) << "a stem reaches full coverage";
        // Only the 32-pixel slot is compared with the one before it, as the other sizes lie just a
        // pixel or so apart.
        if (slot == 1) {
            EXPECT_GT(g.rows, previousRows);
        }
        previousRows = g.rows;
    }
    // Puts back the slot a load leaves current.
    FONT_selectSlot(0);
}

TEST_F(Font, BorderedGlyphsAreRgbaWithARing)
{
    ASSERT_EQ(FONT_loadFont("/etc/Kyru-font.dat"), 0);
    FontGlyph plain;
    ASSERT_NE(FONT_renderGlyph('I', &plain, 0), nullptr);
    std::vector<uint8_t> copy;
    for (int mode : {FONT_BORDER_LIGHT, FONT_BORDER_DARK}) {
        FontGlyph g;
        const uint8_t *bitmap = FONT_renderGlyph('I', &g, mode);
        ASSERT_NE(bitmap, nullptr);
        // The ring adds one pixel on each side, so width, rows and advance grow by 2 while the
        // origin moves only 1 left and 1 up. A plain glyph 3 wide becomes 5 wide with a pitch of
        // 20 bytes.
        EXPECT_EQ(g.width, plain.width + 2);
        EXPECT_EQ(g.rows, plain.rows + 2);
        EXPECT_EQ(g.pitch, 4 * g.width);
        EXPECT_EQ(g.left, plain.left - 1);
        EXPECT_EQ(g.top, plain.top + 1);
        EXPECT_EQ(g.advance, plain.advance + 2);
        // The middle row: the outermost columns are border (alpha, border colour), the stem inside.
        int y = g.rows / 2;
        const uint8_t *edge = bitmap + y * g.pitch;
        EXPECT_GT(edge[3], 0) << "alpha spreads one pixel round the glyph";
        int borderValue = mode == FONT_BORDER_LIGHT ? 255 : 0;
        EXPECT_EQ(edge[0], borderValue);
        bool insideSeen = false;
        // The stem has the opposite colour to the border: below 64 inside a light border, above
        // 191 inside a dark one. A pure border pixel is 255 away and cannot pass for it.
        for (int x = 0; x < g.width; x++)
            insideSeen |= std::abs(bitmap[y * g.pitch + 4 * x] - (255 - borderValue)) < 64;
        EXPECT_TRUE(insideSeen);
    }
}

TEST_F(Font, StarsSurviveAReloadWhileTheirSlotIsCurrent)
{
    ASSERT_EQ(FONT_loadFont("/etc/Kyru-font.dat"), 0);
    // The reload starts with the very slot current that it puts away at its end, so the stars must
    // be made, and slot 0 chosen, whatever was current before.
    FONT_selectSlot(5);
    ASSERT_EQ(FONT_loadFont("/etc/Kyru-font.dat"), 0);
    for (int mode = 0; mode < 3; mode++) {
        const FontStar *star = FONT_star(mode);
        ASSERT_NE(star, nullptr);
        EXPECT_NE(star->bitmap, nullptr) << mode;
        EXPECT_GT(star->glyph.advance, 0);
    }
    // The stars come from slot 5 (16 x 20): larger than slot 0's own "*".
    FontGlyph own;
    // The reload made slot 0 current, so this star is drawn at 12 by 14.
    FONT_renderGlyph('*', &own, 0);
    EXPECT_GT(FONT_star(0)->glyph.width, own.width);
    EXPECT_EQ(FONT_currentSlotIndex(), 0);
}

TEST_F(Font, SlotFiveDrawsNothingAfterALoad)
{
    ASSERT_EQ(FONT_loadFont("/etc/Kyru-font.dat"), 0);
    LogCapture log;
    FONT_selectSlot(5);
    FontGlyph g;
    EXPECT_EQ(FONT_renderGlyph('A', &g, 0), nullptr);
    // The record starts uninitialised, so this also shows that a failed render fills it in.
    EXPECT_EQ(g.advance, 0);
    EXPECT_TRUE(log.contains("Failed T2K_RenderGlyph()"));
    // The failure belongs to slot 5 alone: the same character draws again once a slot with a
    // scaler is current.
    FONT_selectSlot(0);
    EXPECT_NE(FONT_renderGlyph('A', &g, 0), nullptr);
}

TEST_F(Font, MissingCharactersDoNotCrash)
{
    ASSERT_EQ(FONT_loadFont("/etc/Kyru-font.dat"), 0);
    FontGlyph g;
    // The last Unicode code point, a private-use one, zero, a control character and a value beyond
    // Unicode. The results are ignored; returning is the test.
    for (unsigned c : {0x10FFFFu, 0xE000u, 0u, 0x7Fu, 0xFFFFFFFFu})
        FONT_renderGlyph(c, &g, 1); // .notdef or nothing
    EXPECT_GE(FONT_glyphAdvance(' ', 0), 1);
    FONT_renderGlyph(' ', &g, 0);
    EXPECT_EQ(g.width * g.rows, 0);
}

/* Painters read a plain glyph's rows a machine word at a time and take 126 as the full colour:
 * every glyph of every slot with a scaler keeps to 0-126 and has the zero bytes after its last row; the record
 * painters take is the rendered glyph itself. */
TEST_F(Font, PlainGlyphsKeepTo7BitCoverageWithZerosAfterTheirLastRow)
{
    ASSERT_EQ(FONT_loadFont("/etc/Kyru-font.dat"), 0);
    int glyphs = 0;
    for (int slot = 0; slot < FONT_SLOT_COUNT - 1; slot++) { // slot 5 has no scaler after a load
        FONT_selectSlot(slot);
        for (unsigned c = 0x21; c < 0x180; c++) {
            FontGlyph g;
            const uint8_t *bitmap = FONT_renderGlyph(c, &g, FONT_BORDER_NONE);
            const FontCachedGlyph *cached = FONT_cachedGlyph(c, FONT_BORDER_NONE);
            ASSERT_NE(cached, nullptr) << c;
            // Equal pointers show that both calls hand out one cached bitmap and not two copies.
            EXPECT_EQ(cached->bitmap, bitmap) << c;
            EXPECT_EQ(cached->glyph.advance, g.advance) << c;
            EXPECT_EQ(cached->glyph.top, g.top) << c;
            // A character without pixels has no bitmap to scan, but its measures were still
            // compared above.
            if (!bitmap)
                continue;
            ASSERT_EQ(g.pitch, g.width);
            int area = g.rows * g.width;
            for (int i = 0; i < area; i++)
                ASSERT_LE(bitmap[i], 126) << "slot " << slot << " character " << c;
            // A word-wide read of the last row can run past the glyph's area, so these bytes must
            // exist and be zero, or stray coverage would be painted.
            for (int i = area; i < area + FONT_COVERAGE_SLACK; i++)
                ASSERT_EQ(bitmap[i], 0) << "slot " << slot << " character " << c;
            glyphs++;
        }
    }
    // Five slots of 351 characters make 1,755 tries. Requiring over 1,000 bitmaps keeps the loop
    // from passing by skipping nearly everything.
    EXPECT_GT(glyphs, 5 * 200);
    FONT_selectSlot(0);
    EXPECT_EQ(FONT_cachedGlyph(' ', FONT_BORDER_NONE)->bitmap, nullptr) << "a blank has no bitmap";
}

TEST_F(Font, CacheKeepsToItsBudgetAndEmptiesOnLoad)
{
    ASSERT_EQ(FONT_loadFont("/etc/Kyru-font.dat"), 0);
    // The 32-pixel slot gives the largest bitmaps and so puts the most pressure on the byte
    // budget.
    FONT_selectSlot(1);
    for (unsigned c = 0x21; c < 0x250; c++)
        FONT_renderGlyph(c, nullptr, c % 3);
    EXPECT_LE(FONT_cacheBytes(), size_t(FONT_CACHE_BYTES) + 4096);
    // More than ten entries must be present here, or the count below ten after the reload would
    // prove nothing.
    EXPECT_GT(FONT_cacheEntries(), 10);
    FONT_selectSlot(0);
    ASSERT_EQ(FONT_loadFont("/etc/Kyru-font.dat"), 0);
    EXPECT_LT(FONT_cacheEntries(), 10) << "only the stars were rendered since";
    T2K_FreeMem();
    EXPECT_EQ(FONT_cacheEntries(), 0);
}

} // namespace
