// The card body driven through the dispatcher: selection moves, scrolling, picking, number selection
// with its wait for a second digit, the selection that comes back with the same card, the card
// timer, the body layer before a repaint, contact list windows, and what the body publishes.
#include "kyru/fifo.h"
#include "kyru/initclient.h"
#include "kyru/settings.h"
#include "gui/base/strutil.h"
#include "gui/base/url_encode.h"
#include "tests/gui/cardpage/cardpage_fixture.h"

#include <cstdlib>

using namespace cardpage_test;

namespace {

enum { KEY_UP = 18, KEY_DOWN = 19, KEY_SELECT = 29 };

struct Body : CardEngine {
    std::vector<std::string> picks()
    {
        std::vector<std::string> out;
        for (const std::string &r : taken())
            if (r.rfind("event=PICK", 0) == 0 || r.rfind("event=HILITE", 0) == 0 || r.rfind("event=NAV", 0) == 0 ||
                r.rfind("event=WIN", 0) == 0)
                out.push_back(r);
        return out;
    }
};

} // namespace

TEST_F(Body, OneItemIsSelectedWithItsOnhiliteAndTheSameCardBringsTheSelectionBack)
{
    show(window(menu(1)));
    EXPECT_EQ(body()->selected, 1);
    EXPECT_EQ(picks(), std::vector<std::string>{"event=HILITE;n=1"});

    std::string card = window("<title>List</title>" + menu(12));
    show(card);
    EXPECT_EQ(body()->selected, 1);
    for (int i = 0; i < 9; i++)
        press(KEY_DOWN);
    EXPECT_EQ(body()->selected, 10);
    int top = body()->topLine;
    EXPECT_GT(top, 0);
    show(card);
    EXPECT_EQ(body()->selected, 10);
    EXPECT_EQ(body()->topLine, top);
    // Another card starts at its first item, and so does the first one after it.
    show(window("<title>Other</title>" + menu(12)));
    EXPECT_EQ(body()->selected, 1);
    EXPECT_EQ(body()->topLine, 0);
    show(card);
    EXPECT_EQ(body()->selected, 1);
}

TEST_F(Body, AFrameAlwaysBringsTheSelectionBack)
{
    press(KEY_DOWN); // nothing shown yet: no effect
    show(window("<frame/>" + menu(5)));
    press(KEY_DOWN);
    press(KEY_DOWN);
    EXPECT_EQ(body()->selected, 3);
    show(window("<frame/><item type=\"menu\">Changed</item>" + menu(4)));
    EXPECT_EQ(body()->selected, 3);
}

TEST_F(Body, NumberSelectionOnA25ItemMenu)
{
    struct Case {
        const char *name;
        std::vector<int> digits;
        int waitTenths;
        int selected;
        const char *picked; /* "" when nothing is picked */
    } cases[] = {
        {"3 picks at once", {3}, 0, 3, "event=PICK;n=3"},
        {"2 then 5 picks 25", {2, 5}, 0, 25, "event=PICK;n=25"},
        {"2 then 9 brings the old selection back", {2, 9}, 0, 1, ""},
        {"2 and the wait picks 2", {2}, 7, 2, "event=PICK;n=2"},
        {"2 waits for a second digit", {2}, 6, 2, ""},
        {"0 alone changes nothing", {0}, 10, 1, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        show(window(std::string("<title>") + c.name + "</title>" + menu(25)));
        taken();
        for (int d : c.digits)
            press(d);
        tenths(c.waitTenths);
        EXPECT_EQ(body()->selected, c.selected);
        std::string picked;
        for (const std::string &r : picks())
            if (r.rfind("event=PICK", 0) == 0)
                picked = r;
        EXPECT_EQ(picked, c.picked);
        tenths(7); // let a pending wait end before the next case
    }
}

TEST_F(Body, TheDigitWaitHoldsTheTenthTickAndGivesItBack)
{
    show(window(menu(25)));
    world().tick[1] = false;
    press(2);
    EXPECT_TRUE(world().tick[1]);
    tenths(7);
    EXPECT_FALSE(world().tick[1]);
}

TEST_F(Body, AnItemFlaggedUDashIsSelectedByItsDigitButNotPicked)
{
    show(window("<item type=\"menu\" onpick=\"event=PICK&amp;amp;n=1\">One</item>"
                "<item type=\"menu\" flags=\"u-\" onpick=\"event=PICK&amp;amp;n=2\">Two</item>"));
    taken();
    press(2);
    EXPECT_EQ(body()->selected, 2);
    EXPECT_TRUE(picks().empty());
}

TEST_F(Body, NavigationRequestsOfTheItemComeFirst)
{
    show(window("<item type=\"menu\" onnavdown=\"event=NAV&amp;amp;d=down\" onnavup=\"event=NAV&amp;amp;d=up\">A</item>"
                "<item type=\"menu\">B</item>"));
    taken();
    press(KEY_DOWN);
    press(KEY_UP);
    EXPECT_EQ(body()->selected, 1);
    EXPECT_EQ(picks(), (std::vector<std::string>{"event=NAV;d=down", "event=NAV;d=up"}));
}

TEST_F(Body, ScrollingThroughTextAndMultiLineItems)
{
    // Text lines, then an item of two lines: down scrolls line by line until the item shows.
    std::string text;
    for (int i = 0; i < 9; i++)
        text += "Line " + std::to_string(i) + "<br/>";
    show(window(text + "<item type=\"menu\" onhilite=\"event=HILITE&amp;amp;n=1\">First<br/>second line</item>",
                ""));
    ASSERT_EQ(body()->count, 1);
    const CardItem *tall = item(0);
    EXPECT_EQ(tall->lastLine - tall->firstLine, 1);
    EXPECT_EQ(body()->selected, 0) << "the item starts below the first page";
    int maxTop = body()->lineCount - CARD_LINES_PER_PAGE;
    for (int i = 0; i < 30; i++)
        press(KEY_DOWN);
    EXPECT_EQ(body()->selected, 1);
    EXPECT_LE(body()->topLine, maxTop) << "the top line never passes the last page";
    EXPECT_GE(tall->lastLine, body()->topLine);
    EXPECT_LT(tall->lastLine, body()->topLine + CARD_LINES_PER_PAGE);
    // Up scrolls back; once the item falls below the page the selection goes and the window's
    // onhilite is posted.
    taken();
    for (int i = 0; i < 30; i++)
        press(KEY_UP);
    EXPECT_EQ(body()->topLine, 0);
    EXPECT_EQ(body()->selected, 0);
}

TEST_F(Body, TheSelectionLeavesWithTheWindowsOnhilite)
{
    std::string items = "<item type=\"menu\">Top</item>";
    for (int i = 0; i < 10; i++)
        items += "Text " + std::to_string(i) + "<br/>";
    show("<card id=\"t\"><window onhilite=\"event=WIN\">" + items + "</window></card>");
    EXPECT_EQ(body()->selected, 1);
    taken();
    for (int i = 0; i < 8; i++)
        press(KEY_DOWN);
    EXPECT_EQ(body()->selected, 0);
    EXPECT_EQ(picks(), std::vector<std::string>{"event=WIN"});
}

TEST_F(Body, OnTheHomeScreenDuringACallTheHomeApplicationSeesTheArrowsToo)
{
    show(window(menu(3)));
    auto offer = [](const char *event) {
        RequestList *request = GUI_newStringList();
        GUI_listSet(request, "event", event);
        int taken = GUI_onCardRequest(request);
        GUI_freeRequestList(request);
        return taken;
    };
    EXPECT_EQ(offer("KEY_DOWN"), 1);
    GUI_setHomeApp(&app);
    world().callBit = 1;
    EXPECT_EQ(offer("KEY_DOWN"), 0) << "moved, and left for the home application";
    EXPECT_EQ(body()->selected, 3);
    EXPECT_EQ(offer("KEY_EXECUTE"), 1) << "only the arrows";
    GUI_setHomeApp(nullptr);
}

TEST_F(Body, AcceptPicksTheSelectedItemWithItsNameValueAndTheRequestsPairs)
{
    show(window("<item type=\"menu\" name=\"who\" value=\"ann\" onpick=\"event=PICK&amp;amp;n=1\">Ann</item>"));
    taken();
    request("event=KEY_ACCEPT&amp;href=demo&amp;extra=7");
    std::vector<std::string> got = picks();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_NE(got[0].find("extra=7"), std::string::npos);
    EXPECT_EQ(got[0].find("href="), std::string::npos);
    EXPECT_NE(got[0].find("who=ann"), std::string::npos) << "the item's parameter goes with its action";
    EXPECT_EQ(parameter("who"), "ann");
    // Execute asks the item's owner to accept.
    request("event=KEY_EXECUTE");
    std::vector<std::string> all = taken();
    EXPECT_NE(std::find(all.begin(), all.end(), std::string("event=KEY_ACCEPT;who=ann")), all.end());
}

TEST_F(Body, OffHookAcceptWhileRingingAnswersInstead)
{
    show(window(menu(2)));
    world().callState = 4;
    taken();
    request("event=KEY_ACCEPT&amp;reason=offhook");
    std::vector<std::string> all = taken();
    EXPECT_NE(std::find(all.begin(), all.end(), std::string("event=KEY_OFFHOOK")), all.end());
    EXPECT_TRUE(std::none_of(all.begin(), all.end(), [](const std::string &r) { return r.rfind("event=PICK", 0) == 0; }));
}

TEST_F(Body, MenuPositionInALineMenuCard)
{
    show("<card id=\"t\"><window linemenu=\"wide\"><item type=\"menu\">Head</item><item type=\"menu\">Two</item>"
         "<item type=\"line\">L1</item><item type=\"line\">L2</item><item type=\"line\">L3</item></window></card>");
    ASSERT_NE(body()->firstLineItemLine, CARD_NO_LINE_ITEM);
    request("event=MENU_POS_258");
    EXPECT_EQ(body()->menuPosition, 1);
    EXPECT_EQ(body()->selected, 2);
    // Up and down move the line menu and stop at its ends.
    for (int i = 0; i < 5; i++)
        press(KEY_DOWN);
    EXPECT_EQ(body()->menuPosition, 2);
    press(KEY_UP);
    EXPECT_EQ(body()->menuPosition, 1);
    // Left and right switch between the narrow and the wide line menu.
    request("event=KEY_LEFT");
    EXPECT_EQ(body()->lineMenuMode, LINEMENU_ICON);
    request("event=KEY_RIGHT");
    EXPECT_EQ(body()->lineMenuMode, LINEMENU_WIDE);
}

TEST_F(Body, TheCardTimerPostsItsActionAfterItsSeconds)
{
    show("<card id=\"t\"><timer value=\"3\" href=\"event=TIMEOUT\"/><window>" + menu(1) + "</window></card>");
    taken();
    seconds(2);
    auto timeouts = [&] {
        std::vector<std::string> all = taken();
        return std::count(all.begin(), all.end(), std::string("event=TIMEOUT"));
    };
    EXPECT_EQ(timeouts(), 0);
    seconds(1);
    EXPECT_EQ(timeouts(), 1);
    seconds(3);
    EXPECT_EQ(timeouts(), 0) << "it runs once";
}

TEST_F(Body, TheBodyLayerFitsTheCardBeforeARepaint)
{
    LayerSurface *layer = DRAW_getLayer(LAYER_BODY);
    ASSERT_NE(layer, nullptr);
    show(window(menu(3)));
    EXPECT_EQ(layer->right, DRAW_SCREEN_WIDTH);
    show("<card id=\"t\"><window linemenu=\"icon\">" + menu(2) + "<item type=\"line\">L</item></window></card>");
    EXPECT_EQ(layer->right, DRAW_SCREEN_WIDTH - 20);
    // A card without lines or title hides the body unless a call shows on a registered phone.
    show(window(""));
    EXPECT_FALSE(DRAW_layerShown(layer));
    show(window(menu(1)));
    world().registered = 1;
    world().callState = 5;
    world().basicView = 1;
    show(window(""));
    EXPECT_TRUE(DRAW_layerShown(layer));
}

TEST_F(Body, KeysReachTheBodyThroughTheDispatcherAndRepeatsOnlyForTheArrows)
{
    show(window(menu(5)));
    down(KEY_DOWN);
    EXPECT_EQ(body()->selected, 2);
    post(GUI_MSG_KEY_REPEAT, KEY_DOWN);
    run();
    EXPECT_EQ(body()->selected, 3) << "a held arrow repeats as presses";
    up(KEY_DOWN);
    taken();
    // A held digit does not reach the regions: no second number selection.
    down(5);
    post(GUI_MSG_KEY_REPEAT, 5);
    post(GUI_MSG_KEY_REPEAT, 5);
    run();
    up(5);
    std::vector<std::string> all = taken();
    EXPECT_EQ(std::count(all.begin(), all.end(), std::string("event=KEY_5")), 1);
    EXPECT_EQ(body()->selected, 5);
}

TEST_F(Body, WhatTheScreenShowsIsPublished)
{
    show("<card id=\"t\"><window><title>Calls</title><prompt>Pick one</prompt><item type=\"menu\">Alpha</item>"
         "<item type=\"menu\">Beta  <br/>Gamma</item></window>" +
         keys("<item id=\"A\" onpick=\"event=A\">Dial</item><item id=\"B\" onpick=\"event=B\">Edit</item>"
              "<item id=\"C\" onpick=\"event=C\">Exit</item>") +
         "</card>");
    EXPECT_EQ(published(), "Alpha\tBeta Gamma");
    EXPECT_EQ(publishedSelection(), 1);
    EXPECT_EQ(publishedField(510), "Calls");
    EXPECT_EQ(publishedField(540), "Pick one");
    EXPECT_EQ(publishedField(110), "Dial, Edit, Exit, ");
    press(KEY_DOWN);
    EXPECT_EQ(publishedSelection(), 2);
}

TEST_F(Body, ACardWithoutItemsDoesNotLeaveThePreviousCardsLinesPublished)
{
    show(window("<item type=\"menu\">Alpha</item><item type=\"menu\">Beta</item>"));
    EXPECT_EQ(published(), "Alpha\tBeta");
    // Every item hidden: nothing is on the screen, nothing stays published.
    show(window("<item type=\"menu\" hide=\"1\">Alpha</item><item type=\"menu\" hide=\"&h;\">Beta</item>"),
         {{"h", "1"}});
    EXPECT_EQ(published(), "");
    // Text alone: its lines.
    show(window("Just text<br/>and more"));
    EXPECT_EQ(published(), "Just text\tand more");
}

TEST_F(Body, MarkedCharactersOfAValueArePublishedAsTheyArePainted)
{
    // An outside value reaches a card with its '&', '<' and '>' as marks (GUI_escapeValue).
    show(window("<item type=\"menu\">&name;</item>"), {{"name", GUI_escapeValue("A&B <i>").c_str()}});
    EXPECT_EQ(published(), "A&B <i>");
}

TEST_F(Body, ForgedItemEscapesInTheLinesMakeNoInstance)
{
    // An escape naming item 100 of a page of one item, as outside text could carry it.
    std::string forged = std::string("\x80\x84\xe4\x80", 4);
    show(window(menu(1) + "<br/>&who;"), {{"who", forged.c_str()}});
    int instances = 0;
    for (ElementInstance *i = WDG_currentInstances(GUI_region(REGION_BODY)); i; i = i->next)
        instances++;
    EXPECT_LE(instances, 1);
    EXPECT_EQ(WDG_inlineWidth(0x84, 0xE4, 0x80), 0);
}

TEST_F(Body, ContactListWindowsStepAndSelectRows)
{
    world().contactList = true;
    world().list = LogContactList{14, 20, 0, 0, 7};
    show("<card id=\"t\"><window hilite=\"0\">" + menu(7) + "</window></card>");
    ASSERT_EQ(body()->contactRow, 1);
    world().listCalls.clear();
    request("event=NEXT_CON");
    EXPECT_EQ(body()->contactRow, 2);
    EXPECT_EQ(world().listCalls, (std::vector<std::string>{"position 0 1", "directory 1"}));
    // At the bottom row the list scrolls by one contact instead.
    body()->contactRow = 7;
    world().listCalls.clear();
    request("event=NEXT_CON");
    EXPECT_EQ(world().list.top, 1);
    EXPECT_EQ(body()->contactRow, 7);
    // A number beyond the page scrolls the list so that it becomes the last row.
    world().listCalls.clear();
    press(1);
    press(5);
    EXPECT_EQ(world().list.top, 15 - 7);
    EXPECT_EQ(body()->contactRow, 7);
    // The phone slot steps in the directory.
    world().listCalls.clear();
    request("event=NEXT_TYPE");
    EXPECT_EQ(world().listCalls, (std::vector<std::string>{"slot 1", "directory 1"}));
}

TEST(UrlEncode, EncodesTheReservedCharactersAndHighBytesWithoutCutting)
{
    struct Case {
        std::string in, out;
    } cases[] = {
        {"abc-_.09", "abc-_.09"},
        {" <>\"#%{}|+&$@=?!;:,\\^~[]`",
         "%20%3c%3e%22%23%25%7b%7d%7c%2b%26%24%40%3d%3f%21%3b%3a%2c%5c%5e%7e%5b%5d%60"},
        {"caf\xe9", "caf%e9"},
        {"", ""},
    };
    for (const Case &c : cases) {
        char *encoded = STR_urlEncode(c.in.c_str());
        ASSERT_NE(encoded, nullptr);
        EXPECT_EQ(encoded, c.out);
        free(encoded);
    }
    // 200 high bytes need 600 characters: all of them come out.
    std::string high(200, '\xff');
    char *encoded = STR_urlEncode(high.c_str());
    ASSERT_NE(encoded, nullptr);
    EXPECT_EQ(strlen(encoded), 600u);
    EXPECT_EQ(std::string(encoded, 3), "%ff");
    free(encoded);
}
