// The soft keys through the dispatcher: the two buttons, the menu of a longer set with its digits,
// arrows and select, the "More" pages, the repeat of a held delete key, saving and restoring a set,
// push-to-talk and the query parameter of a service input.
#include "tests/gui/cardpage/cardpage_fixture.h"

#include <algorithm>

using namespace cardpage_test;

namespace {

enum { KEY_UP = 18, KEY_DOWN = 19, KEY_LEFT_SOFT = 24, KEY_RIGHT_SOFT = 25, KEY_SELECT = 29, KEY_ONHOOK = 40, KEY_TALK = 49 };

// The set travels as card text through show(), so these tests cover parsing as well as the key
// handling. Ampersands are escaped twice in the card: parsing removes one level, the stored onpick
// keeps "&amp;", and the recorded request shows the pairs split, as in "event=SK;k=2".
struct Softkeys : CardEngine {
    /* n soft keys "K1".."Kn" posting "event=SK&amp;k=i". */
    static std::string softkeySet(int n, const std::string &extra = "")
    {
        std::string items;
        for (int i = 1; i <= n; i++)
            items += "<item id=\"K" + std::to_string(i) + "\" onpick=\"event=SK&amp;amp;k=" + std::to_string(i) +
                     "\">K" + std::to_string(i) + "</item>";
        // Items in extra come after K1 to Kn, so with n = 2 an extra item has index 2.
        return "<card id=\"t\"><window>" + menu(2) + "</window>" + keys(items + extra) + "</card>";
    }
    // Reads through taken(), which hands over what was recorded since the last call, so two calls
    // in a row separate what a press did from what its release did. Requests outside the three
    // kinds used here are dropped, and rfind(prefix, 0) == 0 tests for "starts with".
    std::vector<std::string> chosen()
    {
        std::vector<std::string> out;
        for (const std::string &r : taken())
            if (r.rfind("event=SK", 0) == 0 || r == "event=HI" || r.rfind("event=TALK", 0) == 0)
                out.push_back(r);
        return out;
    }
    static std::string id(int i) { return i < softkeys()->count ? STR_text(&softkeys()->items[i]->id) : "<none>"; }
};

} // namespace

TEST_F(Softkeys, ButtonsAndTheMenu)
{
    struct Case {
        const char *name;
        int softkeyCount;
        std::vector<int> keys;   /* pressed and released in turn */
        // 0 while the menu is closed, otherwise the index in items of the highlighted entry. With
        // three or more keys the left button keeps items[0] and the menu starts at items[1], so
        // digit 3 picks items[3], which is K4, and one step down from 1 highlights items[2], K3.
        int menuState;
        std::vector<std::string> chosen;
    } cases[] = {
        {"two keys: the right button picks key 2", 2, {KEY_RIGHT_SOFT}, 0, {"event=SK;k=2"}},
        {"the left button picks key 1", 3, {KEY_LEFT_SOFT}, 0, {"event=SK;k=1"}},
        {"three keys: the right button opens the menu", 3, {KEY_RIGHT_SOFT}, 1, {}},
        {"and closes it again", 3, {KEY_RIGHT_SOFT, KEY_RIGHT_SOFT}, 0, {}},
        {"a digit in the menu picks its entry", 4, {KEY_RIGHT_SOFT, 3}, 0, {"event=SK;k=4"}},
        {"a digit beyond the entries is ignored", 3, {KEY_RIGHT_SOFT, 7}, 1, {}},
        {"down moves the highlight", 4, {KEY_RIGHT_SOFT, KEY_DOWN}, 2, {}},
        {"up from the first entry wraps to the last", 4, {KEY_RIGHT_SOFT, KEY_UP}, 3, {}},
        {"down from the last wraps to the first", 3, {KEY_RIGHT_SOFT, KEY_DOWN, KEY_DOWN}, 1, {}},
        {"select picks the highlighted entry", 4, {KEY_RIGHT_SOFT, KEY_DOWN, KEY_SELECT}, 0, {"event=SK;k=3"}},
        {"on-hook closes the menu", 4, {KEY_RIGHT_SOFT, KEY_ONHOOK}, 0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh set must start with its menu closed: the row before may have left it open, and
        // the same right button would then close it instead.
        show(softkeySet(c.softkeyCount));
        // Discards whatever showing the card recorded, so chosen() reports the keys alone.
        taken();
        for (int k : c.keys)
            press(k);
        EXPECT_EQ(softkeys()->menuState, c.menuState);
        EXPECT_EQ(chosen(), c.chosen);
        if (softkeys()->count > 1 && c.menuState == 0) {
            EXPECT_FALSE(softkeys()->items[1]->flags & (SOFTKEY_PRESSED | SOFTKEY_MENU_OPENER)) << "nothing shows pressed";
        }
    }
}

// With the menu closed, digit 2 selects entry 2 of the card's own menu; with it open the same
// digit would pick K3.
TEST_F(Softkeys, DigitsOutsideTheMenuGoToTheBody)
{
    show(softkeySet(3));
    taken();
    press(2);
    EXPECT_EQ(body()->selected, 2);
    EXPECT_TRUE(chosen().empty());
}

TEST_F(Softkeys, ElevenKeysAreTwoPagesJoinedByMore)
{
    show(softkeySet(11));
    // 11 keys plus two "More" entries. Items 0 to 8 are K1 to K9, item 9 ends the first page and
    // item 10 starts the second. A digit counts from the page's start: d means items[d] on the
    // first page and items[9 + d] on the second, so 3 there is item 12, K11.
    ASSERT_EQ(softkeys()->count, 13);
    EXPECT_EQ(id(9), "More");
    EXPECT_EQ(id(10), "More");
    EXPECT_EQ(id(11), "K10");
    EXPECT_EQ(id(12), "K11");
    press(KEY_RIGHT_SOFT);
    press(9); // the first page's last entry is "More"
    EXPECT_EQ(softkeys()->menuState, 10);
    press(1); // the second page's first entry is "More" again
    EXPECT_EQ(softkeys()->menuState, 9);
    press(KEY_SELECT); // and select on it flips as well
    EXPECT_EQ(softkeys()->menuState, 10);
    taken();
    press(3); // entry 12 on the second page
    EXPECT_EQ(chosen(), std::vector<std::string>{"event=SK;k=11"});
    EXPECT_EQ(softkeys()->menuState, 0);
}

TEST_F(Softkeys, MoreThanTwentyKeysAreCutAtTwenty)
{
    show(softkeySet(25));
    // The limit applies to count, which includes "More" entries as well as the card's keys.
    EXPECT_EQ(softkeys()->count, SOFTKEY_MAX_ITEMS);
}

TEST_F(Softkeys, SelectWithAnOnhilitePostsItAtOnceAndThePickOnRelease)
{
    // The third key makes the right button open the menu, and one step down then highlights K3.
    show(softkeySet(2, "<item id=\"K3\" onhilite=\"event=HI\" onpick=\"event=SK&amp;amp;k=3\">K3</item>"));
    press(KEY_RIGHT_SOFT);
    press(KEY_DOWN);
    taken();
    // Press and release are sent apart so that each one's request can be checked alone.
    down(KEY_SELECT);
    EXPECT_EQ(chosen(), std::vector<std::string>{"event=HI"});
    up(KEY_SELECT);
    EXPECT_EQ(chosen(), std::vector<std::string>{"event=SK;k=3"});
}

TEST_F(Softkeys, AHeldDeleteKeyRepeatsItsAction)
{
    show("<card id=\"t\"><window>" + menu(1) + "</window>" +
         keys("<item id=\"Del\" onpick=\"event=KEY_DELETE\">Del</item><item id=\"Ok\" onpick=\"event=SK\">Ok</item>") +
         "</card>");
    taken();
    down(KEY_LEFT_SOFT);
    EXPECT_STREQ(GUI_repeatAction(), "event=KEY_DELETE");
    post(GUI_MSG_KEY_REPEAT, KEY_LEFT_SOFT);
    post(GUI_MSG_KEY_REPEAT, KEY_LEFT_SOFT);
    run();
    up(KEY_LEFT_SOFT);
    // Counted after the release, so a release that ran the action again would show up as a fourth.
    std::vector<std::string> all = taken();
    EXPECT_EQ(std::count(all.begin(), all.end(), std::string("event=KEY_DELETE")), 3) << "the press and two repeats";
    // Another key clears it.
    down(KEY_RIGHT_SOFT);
    EXPECT_STREQ(GUI_repeatAction(), "");
    up(KEY_RIGHT_SOFT);
}

// Both spellings of the double "<" count, because a request text carries "<" as the character
// 0x1E; a single "<" is not a delete key.
TEST(SoftkeyActions, DeleteKeysAndTheRepeatAction)
{
    struct Case {
        std::string action;
        bool isDelete;
    } cases[] = {
        {"event=KEY_DELETE", true},
        {"event=KEY_DELETE&amp;x=1", true},
        {"event=URL&amp;url=SoftKey:<<", true},
        {std::string("event=URL&amp;url=SoftKey:\x1E\x1E"), true},
        {"event=URL&amp;url=SoftKey:<", false},
        {"event=KEY_DEL_CUR", false},
        {"", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(GUI_isDeleteSoftkey(c.action.c_str()), c.isDelete) << c.action;
    // A repeat action that does not fit is not kept half.
    GUI_setRepeatAction("event=KEY_DELETE");
    // The text of 423 characters is refused and also clears the shorter action set just before, so
    // no old action is left to repeat.
    GUI_setRepeatAction(("event=KEY_DELETE&amp;x=" + std::string(400, 'a')).c_str());
    EXPECT_STREQ(GUI_repeatAction(), "");
    // The prefix is 23 characters long, so 304 more make 327, a length that must be kept whole.
    std::string fits = "event=KEY_DELETE&amp;x=" + std::string(327 - 23, 'a');
    ASSERT_EQ(fits.size(), 327u);
    GUI_setRepeatAction(fits.c_str());
    EXPECT_EQ(std::string(GUI_repeatAction()), fits);
}

namespace {
// The callback takes no argument, so its count lives outside the test, which resets it before use.
int restored;
void onRestore() { restored++; }
} // namespace

TEST_F(Softkeys, ASavedSetComesBackAndTheCallbackRunsOnce)
{
    show(softkeySet(3));
    GUI_saveSoftkeys();
    show(softkeySet(1));
    ASSERT_EQ(softkeys()->count, 1);
    restored = 0;
    GUI_setSoftkeyRestoreCallback(onRestore);
    GUI_restoreSoftkeys();
    // Stops here on a wrong count, because the loop reads three items.
    ASSERT_EQ(softkeys()->count, 3);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(STR_text(&softkeys()->items[i]->label), "K" + std::to_string(i + 1));
        EXPECT_EQ(STR_text(&softkeys()->items[i]->onpick), "event=SK&amp;k=" + std::to_string(i + 1));
    }
    EXPECT_EQ(restored, 1);
    EXPECT_FALSE(GUI_hasSavedSoftkeys());
    // The first restore used up the saved set, so this one must neither change the soft keys nor
    // run the callback again.
    GUI_restoreSoftkeys();
    EXPECT_EQ(restored, 1);
    EXPECT_EQ(softkeys()->count, 3);
}

TEST_F(Softkeys, TalkKeyRunsTheBoundActionsOrThePushToTalkService)
{
    show(softkeySet(2));
    SoftkeyTalk *talk = GUI_softkeyTalk();
    STR_set(&talk->press, "event=TALK&amp;on=1");
    STR_set(&talk->release, "event=TALK&amp;on=0");
    taken();
    press(KEY_TALK);
    // One press() sends key down and key up, giving the press action and then the release action.
    // The extra parentheses keep the comma in the braces from splitting the macro's arguments.
    EXPECT_EQ(chosen(), (std::vector<std::string>{"event=TALK;on=1", "event=TALK;on=0"}));
    // Without bound actions, outside the home screen and without a push-to-talk mode, nothing.
    GUI_clearTalkActions();
    press(KEY_TALK);
    EXPECT_TRUE(chosen().empty());
    EXPECT_TRUE(world().phrasePrompts.empty());
}

TEST_F(Softkeys, AServiceInputsParameterJoinsTheSoftKeysUrl)
{
    show("<card id=\"t\"><window><item type=\"menu\" onpick=\"event=URL&amp;amp;url=QueryStringParam:user\">U</item>"
         "</window>" +
         keys("<item id=\"Go\" onpick=\"event=URL&amp;amp;url=http://srv/q\">Go</item><item id=\"X\">X</item>") +
         "</card>");
    // Index 0 is "Go"; the parameter name comes from the QueryStringParam URL of the card's menu
    // item.
    GUI_mergeQueryParam(softkeys(), 0);
    std::string merged = STR_text(&softkeys()->items[0]->onpick);
    EXPECT_EQ(merged.rfind("event=URL&amp;url=http://srv/q", 0), 0u);
    EXPECT_EQ(merged.substr(merged.size() - 4), "user");
    GUI_mergeQueryParam(softkeys(), 0);
    EXPECT_EQ(STR_text(&softkeys()->items[0]->onpick), merged) << "a second press adds nothing";
}
