// The menu-position stack the settings and call-log screens share: what a push keeps, what a pop
// asks the card body to select again, and its bounds.
#include "gui/apps/menu_pos.h"
#include "gui/engine/card_page.h"
#include "gui/engine/engine.h"
#include "tests/gui/support/gui_queue_drain.h"
#include "tests/support/test_support.h"
#include "tests/gui/support/engine_hooks.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Drives the menu-position stack through a faked card body and checks it by what reaches the GUI
// queue. A test sets item count and chosen line with showCard, pushes or pops, then reads the
// requests with posted, which also empties the queue so that the next check sees only newer ones.
// The stack and the card body are shared by all tests in the process, so both are reset before and
// after each one.
struct MenuPositions : ::testing::Test {
    void SetUp() override
    {
        GUI_forgetGuiQueueForTest();
        GUI_createGuiQueue();
        ASSERT_GE(GUI_queueDescriptor(), 0);
        registerEngineHooks();
        GUI_initEngine();
        SET_resetMenuPosForTest();
        SET_allocMenuPosStack();
        showCard(0, 0);
        posted();
    }
    void TearDown() override
    {
        showCard(0, 0);
        SET_resetMenuPosForTest();
    }
    /* A card body of `items` items with `selected` chosen; no items: no card shown. */
    static void showCard(int items, int selected)
    {
        CardPage *body = GUI_bodyPage();
        body->count = uint8_t(items);
        body->selected = uint8_t(selected);
    }
    static std::vector<std::string> posted()
    {
        std::vector<std::string> texts;
        for (const PostedItem &p : drainGuiQueue())
            if (p.request)
                texts.push_back(queryText(p));
        return texts;
    }
    // Dereferences without a check, so it may be called only once a stack exists: after
    // SET_allocMenuPosStack or a first push.
    static const MenuPosStack &stack() { return *SET_menuPosStack(); }
};

TEST_F(MenuPositions, PopsSelectTheLinesPushedLastFirst)
{
    for (int line : {3, 1, 7}) {
        showCard(9, line);
        SET_pushMenuPos();
    }
    ASSERT_EQ(stack().top, 3);
    EXPECT_TRUE(posted().empty()) << "a push asks for nothing";
    showCard(9, 9);
    for (const char *expected : {"event=MENU_POS_7&", "event=MENU_POS_1&", "event=MENU_POS_3&"}) {
        SET_popMenuPos();
        std::vector<std::string> texts = posted();
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0], expected);
    }
    SET_popMenuPos();
    EXPECT_TRUE(posted().empty()) << "popping an empty stack posts nothing";
    EXPECT_EQ(stack().top, 0);
}

TEST_F(MenuPositions, NothingIsPushedWithoutACardOrALineChosen)
{
    struct Case {
        // The second case has a line left over from an earlier card: with 0 items the 4 must not
        // count, so the current position reads 0 and nothing is pushed.
        int items, selected;
    } cases[] = {{0, 0}, {0, 4}, {5, 0}};
    for (const Case &c : cases) {
        showCard(c.items, c.selected);
        EXPECT_EQ(SET_currentMenuPos(), c.items ? c.selected : 0);
        SET_pushMenuPos();
        EXPECT_EQ(stack().top, 0) << c.items << " items, line " << c.selected;
    }
    // A saved line is not asked for while no card is shown, and line 0 never.
    showCard(5, 2);
    SET_pushMenuPos();
    showCard(0, 0);
    SET_popMenuPos();
    SET_requestMenuPos(0);
    // The card is shown again so that the two refusals below can come only from the line numbers,
    // 0 and -3.
    showCard(5, 2);
    SET_requestMenuPos(0);
    SET_requestMenuPos(-3);
    EXPECT_TRUE(posted().empty());
}

TEST_F(MenuPositions, TheStackHoldsThirtyTwoAndIgnoresMore)
{
    for (int line = 1; line <= MENU_POS_DEPTH + 1; line++) {
        showCard(200, line);
        SET_pushMenuPos();
    }
    ASSERT_EQ(stack().top, MENU_POS_DEPTH);
    EXPECT_EQ(stack().positions[MENU_POS_DEPTH - 1], MENU_POS_DEPTH) << "the thirty-third push is the one lost";
    SET_popMenuPos();
    EXPECT_EQ(posted(), std::vector<std::string>{"event=MENU_POS_32&"});
    SET_menuStackReset();
    EXPECT_EQ(stack().top, 0);
    SET_popMenuPos();
    EXPECT_TRUE(posted().empty());
}

TEST_F(MenuPositions, TheCallLogScreensGetAStackBeforeTheSettingsRegister)
{
    SET_resetMenuPosForTest();
    ASSERT_EQ(SET_menuPosStack(), nullptr);
    showCard(4, 2);
    SET_pushMenuPos();
    ASSERT_NE(SET_menuPosStack(), nullptr);
    EXPECT_EQ(stack().top, 1);
    // The settings registration empties the stack it shares.
    SET_allocMenuPosStack();
    EXPECT_EQ(stack().top, 0);
}

TEST_F(MenuPositions, ARequestGoesToTheCurrentApplication)
{
    GUI_switchApp("settings", nullptr);
    // Throws away whatever the switch itself posted, so the count of one below covers just
    // SET_request.
    posted();
    SET_request("card=phonesettings&amp;x=1");
    std::vector<PostedItem> items = drainGuiQueue();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(queryText(items[0]), "card=phonesettings&x=1&href=settings&") << "for the settings, in front";
    SET_request(nullptr);
    EXPECT_TRUE(posted().empty());
}

} // namespace
