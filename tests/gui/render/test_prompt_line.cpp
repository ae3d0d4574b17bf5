// The prompt line and the settings-page arrows over the real prompt stack and the home-line record,
// with the settings list faked at link time: this program's own definition takes the place of its.
#include "tests/gui/render/paint_fixture.h"

#include "gui/engine/prompt_stack.h"
#include "gui/apps/apps_seam.h"
#include "gui/apps/media.h"

namespace {
int settingsPage = -1;
} // namespace

// Defined outside the unnamed namespace because it needs external linkage for the linker to bind
// other files' calls to it.
int SET_listPagePosition() { return settingsPage; }

namespace {

struct PromptLine : PaintingTest {
    void SetUp() override
    {
        PaintingTest::SetUp();
        GUI_resetPromptStack();
        GUI_setHomeLineText("");
        GUI_setHomeAltLineText(nullptr);
        settingsPage = -1;
        MED_setStreamFlagsForTest(0);
    }
    // Empties the stack first, so the new message is the only one on it and never competes with
    // one from an earlier case.
    static void push(int kind, int flag, const char *text)
    {
        GUI_resetPromptStack();
        GUI_putPromptMessage(kind, 0, 0xFFFFFFFFu, 0, flag, text);
    }
    // Finds the first text painted on the top layer at y 183, or null if there is none. The
    // pointer goes into the painted list, so clearing that list invalidates it; call this again
    // after each repaint.
    static const Painted *promptText()
    {
        for (const Painted &p : painted)
            if (p.kind == PAINT_TEXT && p.layer == LAYER_TOP && p.y == 183)
                return &p;
        return nullptr;
    }
};

TEST_F(PromptLine, CardPromptOutranksLowKindsOfTheStack)
{
    STR_set(&GUI_bodyPage()->prompt, "Card prompt");
    GUI_setHomeLineText("4001");
    // Kind -1 is this table's own mark for an empty stack. The card prompt still wins against kind
    // 2 and loses to kind 3, so the border lies between those two.
    struct Case {
        int kind;
        const char *shown;
    } cases[] = {{-1, "Card prompt"}, {0, "Card prompt"}, {2, "Card prompt"}, {3, "Stack"}, {7, "Stack"}};
    for (const Case &c : cases) {
        if (c.kind < 0)
            GUI_resetPromptStack();
        else
            push(c.kind, 0, "Stack");
        // promptText returns the first match, so an entry left from the previous case would be
        // checked instead of the new one.
        painted.clear();
        GUI_paintPromptLine();
        ASSERT_NE(promptText(), nullptr);
        EXPECT_EQ(promptText()->what, c.shown) << c.kind;
        EXPECT_EQ(published(KYRU_GGUI_PROMPT_LINE), c.shown);
    }
    // Without a card prompt the home line shows, and any stacked prompt beats it.
    STR_clear(&GUI_bodyPage()->prompt);
    // The loop's last case left a kind 7 message on the stack, which would hide the home line.
    GUI_resetPromptStack();
    painted.clear();
    GUI_paintPromptLine();
    EXPECT_EQ(promptText()->what, "4001");
    // Kind 0 lost to the card prompt above but beats the home line, so the card prompt ranks
    // between the low kinds and the high ones.
    push(0, 0, "General");
    painted.clear();
    GUI_paintPromptLine();
    EXPECT_EQ(promptText()->what, "General");
    EXPECT_EQ(pictures(LAYER_TOP).front(), "promptline.png");
}

TEST_F(PromptLine, TheAlternativeLineRecordTakesTheHomeLinesPlaceWhileInUse)
{
    GUI_setHomeLineText("4001");
    GUI_setHomeAltLineText("Line 2");
    // A card's reset of the prompt region leaves what the home application pushed down.
    GUI_promptReset(nullptr);
    GUI_paintPromptLine();
    ASSERT_NE(promptText(), nullptr);
    EXPECT_EQ(promptText()->what, "Line 2");
    // Null ends the alternative line's use; "4001" then returns without being set again.
    GUI_setHomeAltLineText(nullptr);
    painted.clear();
    GUI_paintPromptLine();
    EXPECT_EQ(promptText()->what, "4001");
}

TEST_F(PromptLine, IconsMoveTheText)
{
    push(5, 5, "Connecting");
    GUI_paintPromptLine();
    const Painted *icon = find(PAINT_PICTURE, "icon_progress.png");
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->x, 2);
    EXPECT_EQ(icon->y, 183);
    EXPECT_EQ(promptText()->x, 18);
    // Row 0 of the table (code 1) draws no icon; a text that starts with an escape starts at x 2.
    painted.clear();
    push(5, 1, "Plain");
    GUI_paintPromptLine();
    EXPECT_EQ(find(PAINT_PICTURE, "icon_onhook.png"), nullptr);
    EXPECT_EQ(promptText()->x, 2);
    painted.clear();
    // Same flag as the first case, which moved the text to x 18, but the leading four-byte escape
    // keeps it at x 2.
    push(5, 5, "\x80\x82\x03\x08Lead");
    GUI_paintPromptLine();
    EXPECT_EQ(promptText()->x, 2);
    EXPECT_EQ(published(KYRU_GGUI_PROMPT_LINE), "Lead") << "published without its leading escapes";
}

TEST_F(PromptLine, ServiceStreamsShowTheirIconAndCutTheText)
{
    push(5, 0, std::string(60, 'W').c_str());
    struct Case {
        uint8_t flags;
        const char *icon;
    } cases[] = {{0x1, "StreamingRx.png"}, {0x4, "StreamingRx.png"}, {0x2, "StreamingTx.png"}, {0x3, "StreamingRxTx.png"}};
    // Bits 0x1 and 0x4 each select the receive icon alone, while 0x1 and 0x2 together, 0x3, select
    // the combined one.
    for (const Case &c : cases) {
        MED_setStreamFlagsForTest(c.flags);
        painted.clear();
        GUI_paintPromptLine();
        const Painted *icon = find(PAINT_PICTURE, c.icon);
        ASSERT_NE(icon, nullptr) << int(c.flags);
        EXPECT_EQ(icon->x, 158);
        // Widths depend on the selected font slot, which is shared state, so slot 0 is selected
        // again after measuring.
        FONT_selectSlot(3);
        EXPECT_LE(DRAW_textWidth(promptText()->what.c_str(), 0), 158 - 2);
        FONT_selectSlot(0);
    }
}

TEST_F(PromptLine, PromptLineStaysDirtyForTheNextRepaint)
{
    // Cleared first, so the 1 expected below can only come from the painting.
    GUI_region(REGION_PROMPT)->dirty = 0;
    GUI_paintPromptLine();
    EXPECT_EQ(GUI_region(REGION_PROMPT)->dirty, 1);
}

TEST_F(PromptLine, SettingsPagesChooseTheArrows)
{
    showBody();
    bodyWith({"a", "b"}, {{0, 0}});
    struct Case {
        int position;
        std::vector<std::string> arrows;
    } cases[] = {{0, {"arrow_down.png"}}, {1, {"arrow_up.png"}}, {2, {"arrow_up.png", "arrow_down.png"}}};
    for (const Case &c : cases) {
        settingsPage = c.position;
        painted.clear();
        GUI_paintNavArrows();
        std::vector<std::string> got;
        // Keeps only names that begin with "arrow_", in list order; the comparison is ordered, so
        // position 2 needs up before down.
        for (const std::string &p : pictures(LAYER_SOFTKEYS))
            if (p.rfind("arrow_", 0) == 0)
                got.push_back(p);
        EXPECT_EQ(got, c.arrows) << c.position;
    }
}

} // namespace
