// The settings application over the real card engine, deck and configuration block: its event
// table in the model built, the framework events (Back by screen and reason, the brightness and
// volume arrows, paging, the input-mode keys, the unlock), and the phone settings screens with the
// records they write and the values they refuse.
#include "gui/apps/settings/settings.h"

#include "gui/apps/apps_seam.h"
#include "gui/apps/audio_path.h"
#include "kyru/device.h"
#include "gui/apps/media.h"
#include "gui/apps/menu_pos.h"
#include "kyru/callctl.h"
#include "kyru/task.h"
#include "platform/device.h"
#include "tests/gui/support/settings_fixture.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <cstring>
#include <map>
#include <sys/stat.h>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Request = std::map<std::string, std::string>;

/* 2026-12-27 00:00:00 UTC. */
constexpr long kMidnight = 1798329600;

// Every test works through this fixture. The base supplies the simulated phone, offer() to hand in
// an event, posted() to drain what the application sent, and card(), cardOf() and at() to look
// into it.
struct Settings : SettingsAppTest {
    /* Shows a screen by its event and forgets what it posted. */
    void open(const char *event, const Params &more = {})
    {
        // An ASSERT inside a helper returns from the helper only, so a refused event is reported
        // with its name but the calling test runs on.
        ASSERT_EQ(offer(event, more), 1) << event;
        // The drain makes the next posted() hold only what later events cause; a test that must
        // see the opening card calls offer() instead.
        posted();
    }
};

/* ---- the event table ---- */

TEST_F(Settings, TheEventTableHoldsTheModelsRowsEachOnce)
{
    // The walk below relies on a closing row whose name is null; that row is not counted, so rows
    // ends as the index one past the last real entry.
    const SettingsEventEntry *table = SET_eventTable();
    // The difference of 16 is exactly the list of Bluetooth names below, so a row added for one
    // model only has to change this line and that list together.
    EXPECT_EQ(SET_eventTableRows(), KYRU_MODEL_HAS_BLUETOOTH ? 108 : 92);
    std::set<std::string> names;
    int rows = 0;
    for (const SettingsEventEntry *row = table; row->name; row++, rows++) {
        // insert().second is false for a name already in the set, which is how a duplicate row
        // shows up.
        EXPECT_TRUE(names.insert(row->name).second) << row->name;
        EXPECT_NE(row->handler, nullptr) << row->name;
    }
    EXPECT_EQ(rows, SET_eventTableRows());
    // The first and last rows are pinned by name, so the order of the table is part of what is
    // checked at both ends.
    EXPECT_STREQ(table[0].name, "APP_EXIT");
    EXPECT_STREQ(table[rows - 1].name, "SEL_BACKIMG");
    const char *bluetoothRows[] = {"BT_SET",     "BT_DEVLIST", "BT_SCAN",     "STOPSCAN",  "PAIR",     "UNPAIR",
                                   "SEL_DEV",    "CANCEL_KEY", "SUBMIT_KEY",  "SUBMIT_NAME", "CANCEL_PAIR",
                                   "PAIR_FAIL",  "PAIR_DONE",  "CONF_UNPAIR", "SELECT_AP", "UPDATE_AP"};
    // Each name has to be present in the Bluetooth model and absent in the other; comparing two
    // booleans covers both builds with one loop.
    for (const char *name : bluetoothRows)
        EXPECT_EQ(SET_findEventHandler(table, name) != nullptr, bool(KYRU_MODEL_HAS_BLUETOOTH)) << name;
    // The lookup compares whole names exactly.
    EXPECT_NE(SET_findEventHandler(table, "BACK"), nullptr);
    // The three misses differ from BACK by a missing letter, by case and by an extra letter, so a
    // prefix match or a case-blind compare in either direction would fail here.
    EXPECT_EQ(SET_findEventHandler(table, "BAC"), nullptr);
    EXPECT_EQ(SET_findEventHandler(table, "back"), nullptr);
    EXPECT_EQ(SET_findEventHandler(table, "BACKS"), nullptr);
    // A null table finds nothing instead of being walked.
    EXPECT_EQ(SET_findEventHandler(nullptr, "BACK"), nullptr);
}

// A return of 0 means the request was not taken. It happens when the application name is another
// one, null or only begins with the right text, and when the event is null or has no row.
TEST_F(Settings, OnlyItsOwnRequestsWithARowAreTaken)
{
    start();
    EXPECT_EQ(offer("SETTINGS", {}, "skclog"), 0);
    EXPECT_EQ(offer("SETTINGS", {}, nullptr), 0);
    EXPECT_EQ(offer("SETTINGS", {}, "settingsx"), 0);
    EXPECT_EQ(offer(nullptr), 0);
    EXPECT_EQ(offer("NO_SUCH_EVENT"), 0);
    EXPECT_EQ(offer("PAGE_DOWN"), 0) << "paging has no row of its own";
    // Refusing must also be silent: none of the calls above may leave a request in the queue.
    EXPECT_TRUE(posted().empty());
    if (!KYRU_MODEL_HAS_BLUETOOTH) {
        EXPECT_EQ(offer("BT_SET"), 0) << "the model without Bluetooth has no such row";
    }
}

TEST_F(Settings, AResetAskedAwayFromItsConfirmationLeavesTheMenu)
{
    start();
    ASSERT_EQ(SET_state.screen, SET_SCREEN_MAIN);
    // The event has a row, so it is taken and returns 1, yet nothing happens. Asking twice shows
    // that the first ask leaves no state behind that would let the second one through.
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(offer("FACTRESET"), 1);
        EXPECT_EQ(SET_state.screen, SET_SCREEN_MAIN);
    }
    EXPECT_TRUE(posted().empty());
}

/* ---- start, suspend, resume, exit ---- */

TEST_F(Settings, StartShowsTheMainMenuOnItsFirstLine)
{
    // The event is offered directly because this test needs to read the requests that the start
    // itself posts.
    ASSERT_EQ(offer("APP_INIT"), 1);
    std::vector<Request> r = posted();
    ASSERT_NE(card(r, "SETTINGS_MENU"), nullptr);
    // at() answers <absent> for a parameter that is not in the request, which keeps a missing
    // colour apart from an empty one.
    EXPECT_EQ(at(card(r, "SETTINGS_MENU"), "color"), "<absent>");
    EXPECT_EQ(SET_state.screen, SET_SCREEN_MAIN);
    EXPECT_TRUE(SET_inFront());
    EXPECT_TRUE(SET_isBusy());
    EXPECT_FALSE(SET_isPhoneSettingsScreen());
    // No volume type is chosen until a volume screen opens, and the start has to leave the marker
    // for that.
    EXPECT_EQ(SET_app.volumeType, SET_NO_VOLUME_TYPE);
    EXPECT_NE(SET_app.requestBuffer, nullptr);
    EXPECT_STREQ(SET_app.statusLines[0], "Select security setting");
    EXPECT_TRUE(read_file(test_path("/sim/log/wlan.log")).find("adapter open tiwlan0") != std::string::npos);

    // Without the access right the menu greys what needs it.
    offer("APP_EXIT");
    posted();
    // The right is changed between an exit and a new start, so the menu built by that start is the
    // one that shows it.
    cfg().ui.settingsAccess = 0;
    ASSERT_EQ(offer("APP_INIT"), 1);
    EXPECT_EQ(at(cardOf("SETTINGS_MENU"), "color"), "DARKGRAY");
}

// For the failure card the value is the number of the profile, here 1; for the login it only says
// that the login is wanted. Both checks are needed, since the menu must not be posted along with
// the card.
TEST_F(Settings, StartedForALoginOrAFailureItShowsThatCardInsteadOfTheMenu)
{
    const char *cards[][2] = {{"login", "login"}, {"profile", "authfail"}};
    for (auto &[param, cardId] : cards) {
        ASSERT_EQ(offer("APP_INIT", {{param, "1"}}), 1);
        std::vector<Request> r = posted();
        EXPECT_NE(card(r, cardId), nullptr) << param;
        EXPECT_EQ(card(r, "SETTINGS_MENU"), nullptr) << param;
        offer("APP_EXIT");
        posted();
    }
}

// The lock option is read from misc.mwiEnabled, whatever that name suggests: 0 starts unlocked and
// without an icon, 1 starts locked. It is set before start() because the start decides the state.
TEST_F(Settings, TheSettingsLockStartsOpenOnlyWithoutTheLockOption)
{
    cfg().misc.mwiEnabled = 0;
    start();
    EXPECT_TRUE(SET_isUnlocked());
    EXPECT_STREQ(SET_lockIconName(), "");
    offer("APP_EXIT");
    // The option is still 0 here, so this shows that the exit itself closes the lock and does not
    // go by the option.
    EXPECT_FALSE(SET_isUnlocked());
    cfg().misc.mwiEnabled = 1;
    start();
    EXPECT_FALSE(SET_isUnlocked());
    EXPECT_STREQ(SET_lockIconName(), "setting_locked.png");
}

TEST_F(Settings, SuspendAndResumeRebuildTheScreenOrReleaseForACall)
{
    start();
    // A screen other than the main menu is opened first; otherwise a resume that simply fell back
    // to the menu would look the same as a rebuild.
    open("VOLUMES");
    ASSERT_EQ(offer("APP_SUSPEND"), 1);
    EXPECT_FALSE(SET_inFront());
    // Suspended means not in front but still busy, with the background flag set; the resume turns
    // the flag off again.
    EXPECT_TRUE(SET_isBusy());
    EXPECT_TRUE(SET_backgroundFlag());
    ASSERT_EQ(offer("APP_RESUME"), 1);
    std::vector<Request> r = posted();
    EXPECT_NE(card(r, "VOLUME_MENU"), nullptr);
    EXPECT_TRUE(SET_inFront());
    EXPECT_FALSE(SET_backgroundFlag());

    // A call took the foreground meanwhile: the resume releases the application instead.
    offer("APP_SUSPEND");
    // The flag is set after the suspend and before the resume, as the resume is what reads it. The
    // screen must then not be rebuilt, or it would appear while the application is being released.
    SET_setReleaseOnResume(1);
    ASSERT_EQ(offer("APP_RESUME"), 1);
    r = posted();
    EXPECT_TRUE(anyEvent(r, "APP_RELEASE"));
    EXPECT_EQ(card(r, "VOLUME_MENU"), nullptr);
}

TEST_F(Settings, ExitRestoresTheBrightnessAndForgetsEverything)
{
    // The step up moves the working brightness from 9 to 12 while the stored value stays 9, so the
    // last check can tell an unwanted write from none.
    cfg().globalMode.brightness = 9;
    start();
    open("BRIGHTNESS");
    offer("BRI_UP");
    posted();
    // An entry is pushed so that the empty stack after the exit proves something; without it, top
    // would be 0 anyway.
    SET_pushMenuPos();
    ASSERT_EQ(offer("APP_EXIT"), 1);
    EXPECT_EQ(SET_state.screen, SET_SCREEN_NONE);
    EXPECT_EQ(SET_app.requestBuffer, nullptr);
    // -1 is the value for no remembered entry brightness; 0 could not serve, being a valid
    // brightness.
    EXPECT_EQ(SET_app.brightnessAtEntry, -1);
    EXPECT_FALSE(SET_inFront());
    EXPECT_FALSE(SET_isBusy());
    // The exit empties the stack but leaves the stack itself in place, so its pointer stays
    // usable.
    ASSERT_NE(SET_menuPosStack(), nullptr);
    EXPECT_EQ(SET_menuPosStack()->top, 0);
    EXPECT_EQ(cfg().globalMode.brightness, 9) << "an unsaved brightness is not written";
}

/* ---- Back ---- */

TEST_F(Settings, OnlySaveAndSelectCommit)
{
    // The reasons "saved" and "selection" begin like the two real ones and catch a compare by
    // prefix. An empty reason and a missing one are separate cases, as the second sends no
    // parameter at all.
    struct Case {
        const char *reason;
        bool commits;
    } cases[] = {{"save", true}, {"select", true}, {"saved", false}, {"selection", false}, {"", false},
                 {nullptr, false}};
    for (const Case &c : cases) {
        // The stored value is set back each round because a committing case leaves it changed. One
        // step up from 6 gives 9, the value a commit must write.
        cfg().globalMode.brightness = 6;
        start();
        open("BRIGHTNESS");
        offer("BRI_UP");
        posted();
        if (c.reason)
            offer("BACK", {{"reason", c.reason}});
        else
            offer("BACK");
        posted();
        EXPECT_EQ(cfg().globalMode.brightness, c.commits ? 9 : 6) << (c.reason ? c.reason : "none");
        // Leaving the application each round drops the working brightness, so an uncommitted 9
        // cannot carry over into the next case.
        offer("APP_EXIT");
        posted();
    }
}

// Each row opens a screen by its event, sends Back without a reason and names the card that must
// follow. A new screen in the settings that handles Back belongs in this list.
TEST_F(Settings, BackGoesWhereItsScreenLeadsTo)
{
    start();
    struct Case {
        const char *open;
        std::vector<std::pair<const char *, const char *>> params;
        const char *shows; /* the card Back posts; null: a screen not built yet (nothing posted) */
    } cases[] = {
        {"RINGS", {}, "SOUNDSET_MENU"},
        {"VOLUMES", {}, "SOUNDSET_MENU"},
        {"BRIGHTNESS", {}, "DISPLAYSET_MENU"},
        {"HOMEPAGE", {}, "PHONESET_MENU"},
        {"SEL_BACKIMG", {}, "homepage"},
        {"CUR_RINGTONE", {}, "SETTINGS_RINGS"},
        {"SEL_RINGTONE", {}, "SETTINGS_RINGS"},
        {"RINGVOL", {{"src", "ring"}}, "VOLUME_MENU"},
        {"AUTO_LOCK", {}, "KEYPADSET_MENU"},
        {"STATUSMSG", {}, "SETTINGS_STATUS"},
        {"FIRMVER", {}, "SETTINGS_STATUS"},
        {"NETSTAT", {}, "SETTINGS_STATUS"},
        {"CALLSTAT", {}, "SETTINGS_STATUS"},
        {"DEBUGS", {}, "SETTINGS_STATUS"},
        {"ROAM", {}, "SETTINGS_STATUS"},
        {"SURVEY", {{"repeat", "0"}}, "SETTINGS_STATUS"},
        {"SETTINGS", {}, "SETTINGS_MENU"},
    };
    // The cases run in one session, each starting from wherever the last Back ended, so the target
    // has to depend on the screen just opened and not on a fresh start.
    for (const Case &c : cases) {
        open(c.open, c.params);
        ASSERT_EQ(offer("BACK"), 1) << c.open;
        std::vector<Request> r = posted();
        if (c.shows) {
            EXPECT_NE(card(r, c.shows), nullptr) << c.open << " -> " << c.shows;
        } else {
            for (const Request &one : r)
                EXPECT_EQ(one.count("card"), 0u) << c.open << ": " << at(&one, "card");
        }
    }
}

// The same list entered without the overview goes back to SETTINGS_RINGS, as the table above has
// it. Here the overview is opened first and passes a line, and Back has to return there.
TEST_F(Settings, BackFromTheRingListReturnsToTheOverviewWhenEnteredFromThere)
{
    start();
    open("CUR_RINGTONE");
    open("SEL_RINGTONE", {{"line", "2"}});
    EXPECT_TRUE(SET_ringTypeListShown());
    offer("BACK");
    EXPECT_NE(cardOf("SETTINGS_RINGTONE_STATUS"), nullptr);
    // Back also drops the mark for the list, so a later visit does not start with it set.
    EXPECT_FALSE(SET_ringTypeListShown());
}

// Back from this page normally leads to SETTINGS_STATUS. The marker, set by hand here, turns it
// into a release, because there is no settings menu the user came from.
TEST_F(Settings, BackFromAStatusPageReleasesAnApplicationOpenedOntoTheCallStatistics)
{
    start();
    open("STATUSMSG");
    SET_setShortcutMarker(1);
    offer("BACK");
    EXPECT_TRUE(anyEvent(posted(), "APP_RELEASE"));
}

/* ---- brightness and volume ---- */

TEST_F(Settings, TheBrightnessStepsByThreeWithinItsRange)
{
    // 20 lies above the range of 0 to 15, so opening the screen has to limit it before any step is
    // taken.
    cfg().globalMode.brightness = 20;
    start();
    open("BRIGHTNESS");
    EXPECT_EQ(SET_app.brightness, 15) << "a stored 20 shows as 15";
    // At the top the step changes nothing but still posts the card, so the display is always
    // redrawn after a key.
    offer("BRI_UP");
    const Request *shown = cardOf("SETTINGS_BRIGHTNESS");
    EXPECT_EQ(at(shown, "bright"), "15");
    EXPECT_EQ(at(shown, "max"), "15");
    // Levels count from 1 in steps of three: brightness 0 is Level 1 and 15 is Level 6.
    EXPECT_EQ(at(shown, "level"), "Level 6");
    // Five steps take 15 down to 0; the sixth must stop there and not go negative.
    for (int i = 0; i < 6; i++)
        offer("BRI_DOWN");
    std::vector<Request> r = posted();
    EXPECT_EQ(at(&r.back(), "bright"), "0");
    EXPECT_EQ(at(&r.back(), "level"), "Level 1");
    // Only the brightness screen steps it.
    open("VOLUMES");
    // The event is offered on the volume screen, where it must neither post a card nor move the
    // working value left at 0.
    offer("BRI_UP");
    EXPECT_TRUE(posted().empty());
    EXPECT_EQ(SET_app.brightness, 0);
}

// The src parameter picks the volume type, and with it the range and the wording. The docking ring
// runs from 0 to 10 and calls 0 Silent; the handset runs up to 6 and calls its 0 Level 1.
TEST_F(Settings, TheRingVolumeStepsWithinItsTypesRangeAndShowsItsLevel)
{
    // Both volumes start at 0, so the first VOL_DOWN on each already tests the lower end.
    cfg().globalMode.dockRingVolume = 0;
    cfg().globalMode.handsetVolume = 0;
    start();
    open("RINGVOL", {{"src", "docring"}});
    ASSERT_EQ(SET_state.screen, SET_SCREEN_RING_VOLUME);
    EXPECT_TRUE(SET_ringVolumeShown());
    offer("VOL_DOWN");
    const Request *shown = cardOf("SETTINGS_RINGVOL");
    EXPECT_EQ(at(shown, "ringvol"), "0");
    EXPECT_EQ(at(shown, "level"), "Silent");
    EXPECT_EQ(at(shown, "max"), "10");
    EXPECT_EQ(at(shown, "name"), "Docking Ring");
    // Twelve steps are two more than the range holds, so the value must rest at 10.
    for (int i = 0; i < 12; i++)
        offer("VOL_UP");
    std::vector<Request> r = posted();
    EXPECT_EQ(at(&r.back(), "ringvol"), "10");
    EXPECT_EQ(at(&r.back(), "level"), "Level 10");
    // Saving writes the working volume into the configuration block, and leaving the screen ends
    // SET_ringVolumeShown().
    offer("BACK", {{"reason", "save"}});
    posted();
    EXPECT_EQ(cfg().globalMode.dockRingVolume, 10);
    EXPECT_FALSE(SET_ringVolumeShown());

    open("RINGVOL", {{"src", "handset"}});
    const Request *handset = nullptr;
    offer("VOL_DOWN");
    r = posted();
    // card() gives a pointer into r, so r must not be filled again while handset is still being
    // read.
    handset = card(r, "SETTINGS_RINGVOL");
    EXPECT_EQ(at(handset, "level"), "Level 1");
    EXPECT_EQ(at(handset, "max"), "6");
    EXPECT_EQ(at(handset, "back"), AP_volumeImageName(VOLUME_HANDSET));
    // The working volume becomes 1 here, so the stored 0 afterwards shows that the cancel dropped
    // it.
    offer("VOL_UP");
    offer("BACK", {{"reason", "cancel"}});
    posted();
    EXPECT_EQ(cfg().globalMode.handsetVolume, 0) << "a cancelled volume is not written";

    // The screen is put on a known value by hand, so that a change by the unknown row would be
    // seen. The event still returns 1, because it has a row; only its src is not recognised.
    SET_state.screen = SET_SCREEN_MAIN;
    EXPECT_EQ(offer("RINGVOL", {{"src", "nonsense"}}), 1);
    EXPECT_TRUE(posted().empty());
    EXPECT_EQ(SET_state.screen, SET_SCREEN_MAIN) << "an unknown volume row is ignored";
}

/* ---- paging, input modes, unlock ---- */

TEST_F(Settings, PagingStopsAtTheLastPageOfEachStatisticsList)
{
    start();
    struct Case {
        SettingsScreenId screen;
        int lastPage;
    } cases[] = {{SET_SCREEN_NETSTAT, 4}, {SET_SCREEN_CALLSTAT, 2}};
    // The screen and page are set directly, so paging is tested without the cards of those lists.
    for (const Case &c : cases) {
        SET_state.screen = c.screen;
        SET_app.page = 0;
        // The position is 0 on the first page, 1 on the last, 2 on one between and -1 on a screen
        // that does not page.
        EXPECT_EQ(SET_listPagePosition(), 0);
        // Ten steps pass either end whatever the list: pages run from 0 to 4 for the network list
        // and from 0 to 2 for the call list.
        for (int i = 0; i < 10; i++)
            offer("PAGE_DOWN");
        EXPECT_EQ(SET_app.page, c.lastPage);
        EXPECT_EQ(SET_listPagePosition(), 1);
        // One step back from the last page lands on page 3 or page 1, both of them between the
        // ends, hence position 2.
        offer("PAGE_UP");
        EXPECT_EQ(SET_listPagePosition(), 2);
        for (int i = 0; i < 10; i++)
            offer("PAGE_UP");
        EXPECT_EQ(SET_app.page, 0);
    }
    SET_state.screen = SET_SCREEN_MAIN;
    offer("PAGE_DOWN");
    EXPECT_EQ(SET_app.page, 0) << "other screens do not page";
    EXPECT_EQ(SET_listPagePosition(), -1);
}

TEST_F(Settings, HighlightAndToggleSwitchTheSoftKeysAndTheShiftParameter)
{
    start();
    AppRecord *app = GUI_findApp("settings");
    ASSERT_NE(app, nullptr);
    // The parameter is fetched afresh on each call, since the events replace or remove it. A null
    // result gets its own text because a std::string cannot be built from a null pointer.
    auto shift = [&]() {
        const char *v = static_cast<const char *>(GUI_listGet(app->parameters, "shift"));
        return std::string(v ? v : "<absent>");
    };
    // With lettersField set, the highlight stores num as the shift parameter; without it the
    // parameter goes away. The second offer follows the first so that the 7 left there has to be
    // removed.
    SET_app.lettersField = 1;
    offer("HILITE_VAL", {{"keys", "netcfginputkeys"}, {"num", "7"}});
    EXPECT_NE(cardOf("netcfginputkeys"), nullptr);
    EXPECT_EQ(shift(), "7");
    SET_app.lettersField = 0;
    offer("HILITE_VAL", {{"keys", "netcfginputkeys"}, {"num", "7"}});
    posted();
    EXPECT_EQ(shift(), "<absent>");

    // TOGGLE posts the event for the mode named by shift and stores the other one for the next
    // press: shift 1 posts KEY_NUM and stores A, shift A posts KEY_ALPHANUM and stores 1.
    offer("TOGGLE", {{"keys", "inputkeys"}, {"alpha", "A"}, {"num", "1"}, {"shift", "1"}});
    std::vector<Request> r = posted();
    EXPECT_TRUE(anyEvent(r, "KEY_NUM"));
    EXPECT_EQ(shift(), "A");
    offer("TOGGLE", {{"keys", "inputkeys"}, {"alpha", "A"}, {"num", "1"}, {"shift", "A"}});
    r = posted();
    EXPECT_TRUE(anyEvent(r, "KEY_ALPHANUM"));
    EXPECT_NE(card(r, "inputkeys"), nullptr);
    EXPECT_EQ(shift(), "1");
}

TEST_F(Settings, TheUnlockActsOnlyOnTheLockableScreensAndNotForABlockedProfile)
{
    // The lock option has to be on before the start, or the settings would begin unlocked and the
    // first check would mean nothing.
    cfg().misc.mwiEnabled = 1;
    start();
    ASSERT_FALSE(SET_isUnlocked());
    SET_state.screen = SET_SCREEN_PHONE;
    offer("LDK_UNLOCK");
    EXPECT_FALSE(SET_isUnlocked()) << "the phone settings menu is not lockable";
    // Only the screen number differs from the refused try above, so the screen alone decides. The
    // same event locks again on its next use, as the second LDK_UNLOCK here shows.
    SET_state.screen = SET_SCREEN_SECURITY;
    offer("LDK_UNLOCK");
    EXPECT_TRUE(SET_isUnlocked());
    EXPECT_STREQ(GUI_topPromptText(), "Settings Unlocked!");
    EXPECT_STREQ(SET_lockIconName(), "setting_unlocked.png");
    offer("LDK_UNLOCK");
    EXPECT_FALSE(SET_isUnlocked());
    EXPECT_STREQ(GUI_topPromptText(), "Settings Locked!");

    // The edited profile number picks the entry of wlanProfileLock that is asked, so both have to
    // name profile 1.
    SET_work.editedNetworkProfile = 1;
    cfg().ui.wlanProfileLock[1] = 1;
    SET_state.screen = SET_SCREEN_NETCFG;
    offer("LDK_UNLOCK");
    EXPECT_FALSE(SET_isUnlocked());
    EXPECT_TRUE(promptHeld("Profile Blocked!"));
    // The profile stays blocked; only the screen changes, which shows that the block counts on the
    // network configuration and not here.
    SET_state.screen = SET_SCREEN_SECURITY;
    offer("LDK_UNLOCK");
    EXPECT_TRUE(SET_isUnlocked()) << "the security page does not ask the profile";
}

/* ---- phone settings ---- */

TEST_F(Settings, TheAutoLockPreselectsTheRowAtOrAboveTheStoredValue)
{
    cfg().globalMode.autoLockTimeout = 20;
    start();
    open("AUTO_LOCK");
    // Back without a reason saves nothing, so the stored 20 is still there when the screen opens
    // again, this time with its card kept for the checks.
    offer("BACK");
    posted();
    offer("AUTO_LOCK");
    const Request *shown = cardOf("SETTINGS_AUTO_LOCK");
    // hilite counts rows from 1 while txt and i count from 0, so row 3 goes with txt2 and i2.
    EXPECT_EQ(at(shown, "hilite"), "3");
    EXPECT_EQ(at(shown, "txt2"), "30 Seconds");
    EXPECT_EQ(at(shown, "txt0"), "Disable");
    EXPECT_EQ(at(shown, "i2"), "icon_radiosel.png");
    EXPECT_EQ(at(shown, "i1"), "icon_radiounsel.png");
    // 45 lies between two rows. A chosen value is not rounded as a stored one is: it is dropped
    // and the choice stays at 30.
    offer("AUTOLOCK_SELECT", {{"src", "45"}});
    posted();
    EXPECT_EQ(SET_chosenAutoLock(), 30) << "a value the screen does not offer is not taken";
    offer("AUTOLOCK_SELECT", {{"src", "60"}});
    EXPECT_EQ(at(cardOf("SETTINGS_AUTO_LOCK"), "hilite"), "4");
    offer("BACK", {{"reason", "save"}});
    posted();
    EXPECT_EQ(cfg().globalMode.autoLockTimeout, 60);

    std::string text;
    // The lookup is called directly for the ends: 200 has no row at or above it and takes the
    // last, 0 is the row that disables the lock.
    SET_autoLockChoice(200, &text);
    EXPECT_EQ(text, "60 Seconds") << "above every row: the last";
    SET_autoLockChoice(0, &text);
    EXPECT_EQ(text, "Disable");
}

TEST_F(Settings, EnablingAProfileWithoutSsidIsRefusedAndNothingIsSent)
{
    // The lock must start open here, or the first selection would be refused for the lock and not
    // for the empty SSID.
    cfg().misc.mwiEnabled = 0;
    start();
    // The list kind and the screen are set by hand, as if the list of network profiles had been
    // opened.
    SET_app.listState = SET_LIST_NETWORK_PROFILES;
    SET_state.screen = SET_SCREEN_LIST_SELECT;
    SET_work.wlanEnabled[2] = 0;
    SET_work.wlanProfiles[2].ssid[0] = '\0';
    // The number of frames the configuration manager has received is kept, so that an equal count
    // afterwards shows that the refused change was not sent.
    size_t frames = cfgmgr_sim_frames().size();
    offer("LIST_SELECT", {{"sel", "2"}, {"reason", "select"}});
    EXPECT_EQ(SET_work.wlanEnabled[2], 0);
    EXPECT_TRUE(promptHeld("Can Not Enable: Empty SSID!"));
    EXPECT_EQ(cfgmgr_sim_frames().size(), frames);
    // Disabling one is allowed.
    SET_work.wlanEnabled[3] = 1;
    offer("LIST_SELECT", {{"sel", "3"}, {"reason", "select"}});
    EXPECT_EQ(SET_work.wlanEnabled[3], 0);
    // While locked nothing toggles.
    SET_app.unlocked = 0;
    // Profile 3 is off by now, so a working toggle would try to turn it on. The prompt text tells
    // this refusal from the one for an empty SSID.
    offer("LIST_SELECT", {{"sel", "3"}, {"reason", "select"}});
    EXPECT_EQ(SET_work.wlanEnabled[3], 0);
    EXPECT_TRUE(promptHeld("Settings Locked!"));
    posted();
}

TEST_F(Settings, TheVolumeMenuShowsTheDockItemsOnlyInTheModelWithADock)
{
    start();
    offer("VOLUMES");
    const Request *menu = cardOf("VOLUME_MENU");
    ASSERT_NE(menu, nullptr);
    // In the model without Bluetooth the two parameters are left out altogether; they are not sent
    // as 0.
    EXPECT_EQ(at(menu, "hds"), KYRU_MODEL_HAS_BLUETOOTH ? "1" : "<absent>");
    EXPECT_EQ(at(menu, "hdr"), KYRU_MODEL_HAS_BLUETOOTH ? "1" : "<absent>");
}

TEST_F(Settings, TheFirmwareCardMarksAnUncalibratedBatteryInTheModelWithout)
{
    // The variable is static so that a lambda without captures can read it and the test can change
    // the offset after handing the reader over.
    static int offset = 0;
    SET_setCalibrationOffsetReader([] { return offset; });
    start();
    offer("FIRMVER");
    const Request *shown = cardOf("FIRMVER");
    ASSERT_NE(shown, nullptr);
    std::string bl = at(shown, "BL");
    // back() on an empty string is undefined, so the text must be known to hold something before
    // its last character is read.
    ASSERT_FALSE(bl.empty());
    // With an offset of 0 the star has to appear in the model without Bluetooth and be missing in
    // the other; comparing the two booleans checks both.
    EXPECT_EQ(bl.back() == '*', !KYRU_MODEL_HAS_BLUETOOTH) << bl;
    EXPECT_EQ(at(shown, "drv"), "5.4.0.12");
    EXPECT_EQ(at(shown, "fw"), "3.1.7.2");
    // With an offset of 30 the star must be gone in either model.
    offset = 30;
    offer("FIRMVER");
    EXPECT_NE(at(cardOf("FIRMVER"), "BL").back(), '*');
    // The reader stays installed beyond this test unless it is taken out here.
    SET_setCalibrationOffsetReader(nullptr);
}

TEST_F(Settings, StatusMessagesShowTheirClockTimeAndAtMostThirty)
{
    start();
    offer("STATUSMSG");
    const Request *bare = cardOf("STATUSMSG");
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(at(bare, "msg1"), "<absent>") << "no file, no messages";

    // The time of day moves to half a minute after a midnight; the first record is stamped now,
    // each next one an hour later.
    struct timeval uptime {}, now {};
    // The records carry seconds of the system clock, not the time of day, so both clocks are read:
    // one for the stamps, one to work out the offset.
    lib_getSystemClock(&uptime);
    lib_getCurrTimeAndDate(&now);
    // Adding the target minus the present time makes the clock read 00:00:30. The 30 seconds leave
    // room on both sides, so the minute stays 00 while the test runs.
    kyru_standin_set("qlos_tod", "offset", kMidnight + 30 - now.tv_sec);
    std::string records;
    // 35 records are five more than the page shows.
    for (int i = 0; i < 35; i++) {
        // Each record fills 64 bytes, padded with zeros, and append() is given the full size so
        // that the padding reaches the file. The zeros keep each text terminated and the next
        // record at a multiple of 64.
        char record[64] = {};
        snprintf(record, sizeof record, "%ld Message %d", long(uptime.tv_sec) + i * 3600L, i + 1);
        records.append(record, sizeof record);
    }
    std::string path = kyru_path("/var/tmp/StatusMsg");
    write_file(path, records);
    // Compares only the beginning and the end of a line. The seconds between them depend on how
    // fast the test runs and are left open.
    auto shows = [](const std::string &text, const std::string &clock, const std::string &rest) {
        return text.size() > clock.size() && text.compare(0, clock.size(), clock) == 0 &&
               text.size() >= rest.size() && text.compare(text.size() - rest.size(), rest.size(), rest) == 0;
    };
    offer("STATUSMSG");
    const Request *shown = cardOf("STATUSMSG");
    EXPECT_TRUE(shows(at(shown, "msg1"), "00:00:", " Message 1")) << at(shown, "msg1");
    EXPECT_TRUE(shows(at(shown, "msg14"), "13:00:", " Message 14")) << at(shown, "msg14");
    // Message 30 is stamped 29 hours after the first, which is 05:00 on the following day. The
    // limit keeps the first thirty records, not the latest.
    EXPECT_TRUE(shows(at(shown, "msg30"), "05:00:", " Message 30")) << at(shown, "msg30");
    EXPECT_EQ(at(shown, "msg31"), "<absent>");

    // The call-control time template asks for 12-hour time: hour 0 is 12.
    ASSERT_EQ(initGSCCPVarStruct(), 1);
    SIG3GUI_setTimeTemplate("hh:mm");
    offer("STATUSMSG");
    shown = cardOf("STATUSMSG");
    // Hour 0 reads 12 with an a, hour 12 (message 13) reads 12 with a p, and hour 13 (message 14)
    // becomes 01 with a p.
    EXPECT_TRUE(shows(at(shown, "msg1"), "12:00:", "a Message 1")) << at(shown, "msg1");
    EXPECT_TRUE(shows(at(shown, "msg13"), "12:00:", "p Message 13")) << at(shown, "msg13");
    EXPECT_TRUE(shows(at(shown, "msg14"), "01:00:", "p Message 14")) << at(shown, "msg14");
    // The offset acts outside this fixture as well, so it is taken back once the times are
    // checked.
    kyru_standin_set("qlos_tod", "offset", 0);

    // Clearing removes the file and posts the page again, now without messages.
    offer("CLEARSTATUS");
    EXPECT_FALSE(file_exists(path));
    EXPECT_EQ(at(cardOf("STATUSMSG"), "msg1"), "<absent>");
}

TEST_F(Settings, VibrateOnClearsSilentAndVibrateOffGoesBackToRingOnly)
{
    start();
    // Switching on sets silentMode to 1, clears ledIndicatorOff and keeps vibrateMode at 2. The
    // start values go into the cache and the results are read from cfg(), so the change has to
    // reach the configuration block.
    SET_cache.globalMode.ledIndicatorOff = 1;
    SET_cache.globalMode.vibrateMode = 2;
    AP_setVibrate(1);
    EXPECT_EQ(cfg().globalMode.silentMode, 1);
    EXPECT_EQ(cfg().globalMode.ledIndicatorOff, 0);
    EXPECT_EQ(cfg().globalMode.vibrateMode, 2);
    // Switching off zeroes vibrateMode as well as silentMode, so the earlier 2 is not remembered.
    AP_setVibrate(0);
    EXPECT_EQ(cfg().globalMode.silentMode, 0);
    EXPECT_EQ(cfg().globalMode.vibrateMode, 0);
}

TEST_F(Settings, TheBackgroundChoiceIsSavedOnlyWhenTheCustomImageIsOffered)
{
    start();
    open("SEL_BACKIMG");
    offer("SEL_BACKIMG", {{"sel", "1"}});
    const Request *shown = cardOf("backimage");
    EXPECT_EQ(at(shown, "hc"), "1") << "no custom pictures: the custom line is hidden";
    EXPECT_EQ(at(shown, "ic0"), "icon_radiosel.png");
    offer("BACK", {{"reason", "save"}});
    posted();
    EXPECT_EQ(cfg().globalMode.customBackground, 0);

    // mkdir makes one level at a time, so the parents have to come first.
    mkdir(kyru_path("/usr").c_str(), 0755);
    mkdir(kyru_path("/usr/share").c_str(), 0755);
    mkdir(kyru_path("/usr/share/graphics").c_str(), 0755);
    // Three letters are enough as content: the files have to be there, but the choice does not
    // depend on a real picture.
    write_file(kyru_path("/usr/share/graphics/customback.png"), "png");
    write_file(kyru_path("/usr/share/graphics/custombackicon.png"), "png");
    // With both files in place and this flag set in the cache the line is offered, and the same
    // choice as before is now marked and saved as 1.
    SET_cache.sccp.customisation = 1;
    open("SEL_BACKIMG");
    offer("SEL_BACKIMG", {{"sel", "1"}});
    shown = cardOf("backimage");
    EXPECT_EQ(at(shown, "hc"), "0");
    EXPECT_EQ(at(shown, "hd"), "1");
    EXPECT_EQ(at(shown, "ic1"), "icon_radiosel.png");
    offer("BACK", {{"reason", "save"}});
    posted();
    EXPECT_EQ(cfg().globalMode.customBackground, 1);
}

/* ---- request texts ---- */

TEST_F(Settings, OutsideTextsCannotAddParametersAndLongRequestsAreCutWhole)
{
    start();
    SettingsRequest r = SET_startRequest("card=STATUSMSG");
    // The value tries to close its parameter and open a second card. A raw ampersand separates
    // parameters in a request, so neither it nor the angle brackets may get through.
    SET_addValue(&r, "msg1", "a&amp;card=factreset<x>");
    SET_send(&r);
    std::vector<Request> out = posted();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].count("card"), 1u);
    // Request is a map and holds one value per name, so it is the value, not the count, that shows
    // the real card was not replaced.
    EXPECT_EQ(at(&out[0], "card"), "STATUSMSG");
    EXPECT_EQ(at(&out[0], "msg1").find('<'), std::string::npos);
    EXPECT_EQ(at(&out[0], "msg1").find('&'), std::string::npos);

    r = SET_startRequest("card=STATUSMSG");
    std::string piece(100, 'x');
    int added = 0;
    // Sixty pieces of 100 characters come to 6000 and more with their names, enough to force the
    // cut.
    for (int i = 0; i < 60; i++) {
        SET_addValue(&r, ("msg" + std::to_string(i)).c_str(), piece);
        // added counts the pieces taken whole. After n of them the last is msg n-1, and msg n must
        // be missing entirely, not shortened.
        if (!r.cut)
            added++;
    }
    EXPECT_TRUE(r.cut);
    EXPECT_LT(r.text.size(), size_t(SET_REQUEST_BUFFER_SIZE));
    SET_send(&r);
    out = posted();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(at(&out[0], "msg" + std::to_string(added - 1)), piece) << "the last piece that fit is whole";
    EXPECT_EQ(at(&out[0], "msg" + std::to_string(added)), "<absent>");
    EXPECT_TRUE(log.contains("settings: request cut"));
}

TEST_F(Settings, RingNamesComeFromTheListAndTheDefaultRingIsChirpOne)
{
    // The empty braces zero the whole list, so every name and file not filled in is an empty
    // string; count has to match the entries written.
    RingList list{};
    strcpy(list.names[0], "Bells");
    strcpy(list.files[0], "bells.raw");
    list.count = 1;
    EXPECT_STREQ(SET_ringDisplayName(&list, "bells.raw"), "Bells");
    // One fallback serves a file that is not listed, an empty name and a missing list, so the
    // caller gets a name to show in each case.
    EXPECT_STREQ(SET_ringDisplayName(&list, "ring.raw"), "Chirp 1");
    EXPECT_STREQ(SET_ringDisplayName(&list, "missing.raw"), "Chirp 1");
    EXPECT_STREQ(SET_ringDisplayName(&list, ""), "Chirp 1");
    EXPECT_STREQ(SET_ringDisplayName(nullptr, "bells.raw"), "Chirp 1");
}

} // namespace
