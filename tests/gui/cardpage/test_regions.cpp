// The small regions and what keys do there: key bindings of the card, the label rows painted at the
// top right, the home screen's highlight flash and the select key on the empty home screen.
#include "tests/gui/cardpage/cardpage_fixture.h"

#include <algorithm>

using namespace cardpage_test;

namespace {

enum { KEY_LEFT = 20, KEY_SELECT = 29, KEY_OFFHOOK = 41 };

std::vector<int> flashes;
void recordFlash(int milliseconds) { flashes.push_back(milliseconds); }

struct Regions : CardEngine {
    bool recorded(const std::string &request)
    {
        std::vector<std::string> all = taken();
        return std::find(all.begin(), all.end(), request) != all.end();
    }
    static uint16_t topPixel(int x, int y) { return *DRAW_pixelAt(DRAW_getLayer(LAYER_TOP), x, y); }
};

} // namespace

TEST_F(Regions, KeysRunTheCardsBindingsOrBecomeKeyEvents)
{
    show("<card id=\"t\"><window>" + menu(1) + "</window>" +
         keys("<item id=\"KEY_OFFHOOK\" onpick=\"event=DIAL\"/><item id=\"Ok\" onpick=\"event=OK\">Ok</item>") +
         "</card>");
    press(KEY_OFFHOOK);
    EXPECT_TRUE(recorded("event=DIAL"));
    // A card whose bindings leave the key out: the key's own event.
    show("<card id=\"t\"><window>" + menu(1) + "</window>" + keys("<item id=\"Ok\" onpick=\"event=OK\">Ok</item>") +
         "</card>");
    press(KEY_OFFHOOK);
    EXPECT_TRUE(recorded("event=KEY_OFFHOOK"));
}

TEST_F(Regions, LabelsArePaintedAsFramedBoxesAtTheTopRight)
{
    uint16_t before = topPixel(175, 50);
    show("<card id=\"t\"><window>" + menu(1) + "</window>" + keys("<item id=\"L1\" flags=\"s\">Lbl</item>") +
         "</card>");
    ASSERT_NE(GUI_labelPage()->items[4], nullptr) << "the lowest empty row";
    uint16_t fill = DRAW_colourRgb565(COLOUR_MENUTEXT), edge = DRAW_colourRgb565(COLOUR_WHITE);
    ASSERT_NE(before, fill);
    EXPECT_EQ(topPixel(175, 50), fill) << "inside the box of row 4 (y 45-55)";
    EXPECT_EQ(topPixel(175, 45), edge) << "its top edge";
    EXPECT_EQ(topPixel(175, 55), edge) << "its bottom edge";
    EXPECT_NE(topPixel(175, 39), fill) << "row 3 is empty";
}

TEST_F(Regions, TheHomeScreenFlashesTheHighlightOfANavigationKey)
{
    GUI_setHomeApp(&app);
    GUI_setFlashSleep(recordFlash);
    flashes.clear();
    show(window(""));
    press(KEY_LEFT);
    EXPECT_TRUE(flashes.empty()) << "the globe needs registration";
    world().registered = 1;
    press(KEY_LEFT);
    EXPECT_EQ(flashes, std::vector<int>{300});
    EXPECT_TRUE(recorded("event=KEY_LEFT")) << "the key goes on to the application";
    // Not while the body shows a card.
    flashes.clear();
    show(window(menu(2)));
    press(KEY_LEFT);
    EXPECT_TRUE(flashes.empty());
    GUI_setHomeApp(nullptr);
}

TEST_F(Regions, SelectOnTheEmptyHomeScreenOpensTheInformationService)
{
    GUI_setHomeApp(&app);
    show(window(""));
    press(KEY_SELECT);
    EXPECT_EQ(world().phrasePrompts, std::vector<int>{350}) << "not registered";
    world().registered = 1;
    world().phrasePrompts.clear();
    press(KEY_SELECT);
    EXPECT_EQ(world().phrasePrompts, std::vector<int>{5871}) << "no information URL";
    // With a card on screen select belongs to the card.
    world().phrasePrompts.clear();
    show(window(menu(2)));
    press(KEY_SELECT);
    EXPECT_TRUE(world().phrasePrompts.empty());
    GUI_setHomeApp(nullptr);
}
