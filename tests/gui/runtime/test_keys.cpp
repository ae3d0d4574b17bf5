// Key input: the keypad's records, the key handler's wake policy, history, locked-dial list,
// hidden sequences and locked push-to-talk, the long-press timers, and the display's dimming
// and brightness.
#include "tests/gui/runtime/runtime_fixture.h"

#include "gui/device/key_input.h"
#include "gui/device/display_power.h"
#include "gui/runtime/events.h"
#include "gui/engine/prompt_stack.h"
#include "gui/runtime/gui_thread.h"
#include "gui/runtime/keys.h"
#include "gui/runtime/runtime.h"
#include "gui/runtime/ticks.h"
#include "kyru/cfgblock.h"
#include "kyru/guivar.h"
#include "kyru/device.h"
#include "kyru/model.h"
#include "kyru/shstruct.h"
#include "kyru/task.h"
#include "platform/device.h"
#include "platform/field.h"
#include "sim/cfgmgr/cfgmgr_sim.h"

#include <climits>
#include <cstring>
#include <gtest/gtest.h>

namespace {

using Lines = std::vector<std::string>;

// Drives keys from the raw keypad record through the handler to the posted messages, and checks
// the display states, tones and service calls they cause on the way. Most tests press with key(),
// then compare the queue through postedLines(), which also empties it, and the recorded outside
// calls through peersCount(), which add up until peersReset(). Lock, key history, time of the last
// key and display state carry over from one press to the next, so the order of calls within a test
// matters. Tests that need settings use WithConfig, which adds a configuration block.
struct KeyInput : RuntimeTest {};

/* A key handler call for one key number. */
void key(int k, int action = GUI_KEY_ACTION_DOWN) { GUI_onKey(bitsOfKey(k), action); }

// Keeps the order of the calls, so a test can compare a whole digit sequence and not just count
// it.
Lines skCalls()
{
    Lines sk;
    for (const std::string &c : peersCalls())
        if (c.compare(0, 3, "SK ") == 0)
            sk.push_back(c);
    return sk;
}

void pressAll(std::initializer_list<int> keys)
{
    for (int k : keys)
        key(k);
}

// The start value 0xFF is none of the states the tests expect (0 lit, 1 dimmed, 2 off step, 3
// off), so a read that leaves the byte alone cannot pass for one of them.
int displayByte()
{
    uint8_t b = 0xFF;
    getGGuiVarVal(KYRU_VAL_BYTE, 6, &b);
    return b;
}

// The block must exist before a test calls cfg(), whose reference is good only until TearDown
// removes the block. If creating it fails, the fatal assertion ends SetUp and gtest skips the test
// body.
struct WithConfig : KeyInput {
    void SetUp() override
    {
        KeyInput::SetUp();
        ASSERT_EQ(cfgmgr_sim_create_block(), 0);
        createGuiBlock();
    }
    void TearDown() override
    {
        cfgmgr_sim_remove_block();
        KeyInput::TearDown();
    }
    static CfgBlock &cfg() { return *cfgmgr_sim_block(); }
};

} // namespace

TEST_F(KeyInput, RecordsBecomeKeyMessages)
{
    // The last three numbers of a record are type, code and value. For type 24 the value is a key
    // mask and the code says 0 up, 1 down, 2 repeat; a release carries the mask negated. A press
    // of 0x3 gives only key 1, but its release gives both 1 and 4, so no key is left down. INT_MIN
    // matters because it has no positive counterpart in an int.
    struct {
        const char *what;
        KeypadRecord record;
        int delivered;
        Lines posted;
        const char *logged;
    } cases[] = {
        {"1 and 4 together: the lowest bit", {0, 0, 24, 1, 0x3}, 1, {"35:1"}, "key 0x3 is down 1"},
        {"both released", {0, 0, 24, 0, -0x3}, 2, {"34:1", "34:4"}, "key 0x3 is up"},
        {"repeat of down", {0, 0, 24, 2, 1 << 13}, 1, {"36:19"}, "is down 2"},
        {"hook lifted", {0, 0, 10, 13, 1}, 1, {"35:28"}, nullptr},
        {"hook put back", {0, 0, 10, 13, 0}, 1, {"34:28"}, nullptr},
        {"end of input", {0, 0, 31, 0, 0}, -1, {}, nullptr},
        {"a mask without keys", {0, 0, 24, 1, 1 << 30}, 0, {}, "has no key, ignored"},
        {"the most negative release", {0, 0, 24, 0, INT_MIN}, 0, {}, "has no key, ignored"},
        {"unknown type", {0, 0, 3, 7, 5}, 0, {}, "unknow event!! type=0x3,code=0x7,value=5"},
        {"hook code on another type", {0, 0, 11, 13, 1}, 0, {}, "unknow event"},
    };
    for (const auto &c : cases) {
        LogCapture log;
        EXPECT_EQ(GUI_handleKeypadRecord(&c.record), c.delivered) << c.what;
        // Reading the queue empties it, so each case sees only its own messages.
        EXPECT_EQ(postedLines(), c.posted) << c.what;
        if (c.logged) {
            EXPECT_TRUE(log.contains(c.logged)) << c.what;
        }
    }
}

TEST_F(KeyInput, KeyNumbersFromBits)
{
    // The index is the bit and the value is the key number: bit 13 gives key 19. Bits 16 and 24
    // both give 29, so a key number does not always lead back to one bit.
    const int expected[KEYPAD_KEY_BITS] = {1, 4, 7, 10, 2, 5, 8, 0, 3, 6, 9, 11, 18, 19,
                                           21, 20, 29, 24, 25, 41, 49, 31, 22, 23, 29, 40, 32, 28};
    for (int bit = 0; bit < KEYPAD_KEY_BITS; bit++)
        EXPECT_EQ(GUI_keyFromBits(1u << bit), expected[bit]) << bit;
    // An empty mask gives 0, the same as bit 7, so the result alone cannot tell the digit 0 from
    // no key.
    EXPECT_EQ(GUI_keyFromBits(0), 0);
    EXPECT_EQ(GUI_isKeypadKey(35, 49), 1);
    EXPECT_EQ(GUI_isKeypadKey(34, 28), 1);
    EXPECT_EQ(GUI_isKeypadKey(36, 5), 0) << "repeats are not key presses here";
    // 12 and 30 do not occur in the table above, so they are refused even with a press code.
    EXPECT_EQ(GUI_isKeypadKey(35, 12), 0);
    EXPECT_EQ(GUI_isKeypadKey(35, 30), 0);
}

TEST_F(KeyInput, ActionsAndTheirLines)
{
    LogCapture log;
    key(5, GUI_KEY_ACTION_DOWN);
    key(5, GUI_KEY_ACTION_REPEAT);
    key(5, GUI_KEY_ACTION_UP);
    // An action outside the three known ones is logged and posts nothing, which is why the queue
    // below holds only three messages.
    GUI_onKey(bitsOfKey(5), 0x1234);
    EXPECT_EQ(postedLines(), (Lines{"35:5", "36:5", "34:5"}));
    EXPECT_TRUE(log.contains("KEY 5 DOWN \n"));
    EXPECT_TRUE(log.contains("KEY 5 REPEAT \n"));
    EXPECT_TRUE(log.contains("KEY 5 UP \n"));
    EXPECT_TRUE(log.contains("unknown KEY action\n"));
}

TEST_F(KeyInput, DimmedDisplayWakesAndPostsOnlyTheKeysThatMayWakeIt)
{
    createGuiBlock();
    // Unlocked, keys 19 and 24 light the display and are then swallowed, while the other keys
    // listed here are also delivered. Locked, 19 and 24 are delivered too.
    struct {
        int key;
        bool locked;
        bool posted;
    } cases[] = {
        {19, false, false}, {5, false, true},  {24, false, false}, {40, false, true}, {41, false, true},
        {32, false, true},  {11, false, true}, {49, false, true},  {19, true, true},  {24, true, true},
    };
    for (const auto &c : cases) {
        GUI_setKeypadLock(c.locked ? 1 : 0);
        // The key of the previous round lit the display, so it has to be dimmed again for each
        // case.
        screensaver(SCREEN_DIM);
        ASSERT_EQ(PWR_displayState(), DISPLAY_STATE_DIMMED);
        drainGuiQueue();
        LogCapture log;
        key(c.key);
        EXPECT_EQ(postedLines(), c.posted ? Lines{"35:" + std::to_string(c.key)} : Lines{})
            << "key " << c.key << (c.locked ? " locked" : "");
        EXPECT_EQ(PWR_displayState(), DISPLAY_STATE_ON);
        EXPECT_TRUE(log.contains("Turn on LCD 1"));
        EXPECT_FALSE(log.contains("KEY ")) << "a waking key is not logged as posted";
        EXPECT_EQ(GUI_keypadWokeLocked(), c.locked);
    }
    for (int action : {GUI_KEY_ACTION_UP, GUI_KEY_ACTION_REPEAT}) {
        screensaver(SCREEN_OFF_NOW);
        key(5, action);
        EXPECT_EQ(postedLines(), Lines{}) << "releases and repeats only wake";
        EXPECT_EQ(PWR_displayState(), DISPLAY_STATE_ON);
    }
}

TEST_F(KeyInput, BlockedKeysAreOnlyToned)
{
    GUI_setKeyBlocked(true);
    key(5);
    EXPECT_EQ(postedLines(), Lines{});
    // The second press gives one message, not two: a blocked key is dropped and not kept for
    // later.
    GUI_setKeyBlocked(false);
    key(5);
    EXPECT_EQ(postedLines(), Lines{"35:5"});
}

TEST_F(WithConfig, KeyToneFollowsTheSettings)
{
    cfg().globalMode.keyTone = 1;
    key(5);
    key(22);
    key(49);
    EXPECT_EQ(peersCount("key tone 5 150"), 1u);
    EXPECT_EQ(peersCount("key tone"), 1u) << "no tone for the volume and push-to-talk keys";
    // With this set, key 6 is silent while undocked, and docking brings the tone back for key 7.
    // The calls add up, so the counts can be checked together after both presses.
    cfg().globalMode.silentMode = 1; // vibrate
    key(6);
    peers.docked = 1;
    key(7);
    EXPECT_EQ(peersCount("key tone 6"), 0u);
    EXPECT_EQ(peersCount("key tone 7"), 1u) << "docked, the vibrate flag does not silence keys";
    // The phone is still docked, which let key 7 sound, so the silence of key 8 comes from
    // charging mode.
    GUI_runtime.chargingMode = true;
    key(8);
    EXPECT_EQ(peersCount("key tone 8"), 0u);
}

TEST_F(KeyInput, DtmfDuringACallInTheBasicView)
{
    // Call state 5 counts as being in a call. The basic view stays 0 here; the same state with
    // view 1 does send DTMF in InjectedDigitInACallSendsDtmf.
    peers.callState = 5;
    key(5); // basic view 0: no DTMF
    EXPECT_EQ(peersCount("rfc2833"), 0u);
}

TEST_F(WithConfig, LockedDialListSendsTheNumberAndAnyOtherKeyCancels)
{
    kyru_field_put(cfg().ui.specialNumbers, sizeof cfg().ui.specialNumbers, "911,55");
    GUI_setKeypadLock(1);
    // No digit goes out while the number is incomplete; the last 1 completes 911 and all three are
    // sent together.
    pressAll({9, 1, 1});
    EXPECT_EQ(skCalls(), (Lines{"SK DIGIT9", "SK DIGIT1", "SK DIGIT1"}));
    EXPECT_EQ(postedLines(), (Lines{"35:9", "35:1"})) << "the key that completes the number is not posted";
    key(5);
    EXPECT_EQ(peersCount("SK TIMEOUT"), 1u);
    EXPECT_EQ(postedLines(), Lines{}) << "the cancelling key is not posted";

    // Drops the calls recorded so far, so the counts below start from 0. Without the pause that
    // follows, the history would still end in 5 and the first new 5 would already complete 55.
    peersReset();
    GUI_setLastKeyTime(GUI_lastKeyTime() - 5); // a pause: the cancelling key is forgotten
    pressAll({5, 5});
    EXPECT_EQ(peersCount("SK DIGIT5"), 2u) << "the second entry of the list";
    key(41);
    EXPECT_EQ(postedLines(), (Lines{"35:5", "35:41"})) << "send places the call";
    EXPECT_EQ(peersCount("SK TIMEOUT"), 0u);
    // Send does not stop the count-down: four ticks pass quietly, the fifth reports the timeout,
    // and a sixth must not report it again.
    for (int i = 0; i < 4; i++)
        GUI_lockedDialTick();
    EXPECT_EQ(peersCount("SK TIMEOUT"), 0u);
    GUI_lockedDialTick();
    EXPECT_EQ(peersCount("SK TIMEOUT"), 1u) << "the count-down runs out after five seconds";
    GUI_lockedDialTick();
    EXPECT_EQ(peersCount("SK TIMEOUT"), 1u);
}

TEST_F(WithConfig, LockedDialListNeedsTheLockNoCallAndKeysWithoutPause)
{
    kyru_field_put(cfg().ui.specialNumbers, sizeof cfg().ui.specialNumbers, "911");
    pressAll({9, 1, 1});
    EXPECT_EQ(peersCount("SK DIGIT"), 0u) << "not locked";
    GUI_setKeypadLock(1);
    peers.callState = 5;
    pressAll({9, 1, 1});
    EXPECT_EQ(peersCount("SK DIGIT"), 0u) << "in a call";
    // State 2 does not count as a call, so from here on only the pause can keep the number from
    // matching.
    peers.callState = 2;
    pressAll({9, 1});
    // Moving the time of the last key back stands in for waiting. The final 1 then has no 9 and 1
    // before it in the history.
    GUI_setLastKeyTime(GUI_lastKeyTime() - 5);
    key(1);
    EXPECT_EQ(peersCount("SK DIGIT"), 0u) << "a pause of five seconds clears the history";
    GUI_setLastKeyTime(GUI_lastKeyTime() - 4);
    // The single 1 left from the previous step does not hinder the match, as the number only has
    // to be complete at the last key.
    pressAll({9, 1, 1});
    EXPECT_EQ(peersCount("SK DIGIT"), 3u);
}

TEST_F(WithConfig, EmptyEntryEndsTheLockedDialList)
{
    // The list is read up to its first empty entry, so the 911 behind the leading comma is never
    // reached.
    kyru_field_put(cfg().ui.specialNumbers, sizeof cfg().ui.specialNumbers, ",911");
    GUI_setKeypadLock(1);
    pressAll({9, 1, 1});
    EXPECT_EQ(peersCount("SK DIGIT"), 0u);
}

TEST_F(WithConfig, UnlockSequenceOnlyWithTheSettingsLockOption)
{
    const int seq[] = KYRU_SEQUENCE_UNLOCK;
    for (int k : seq)
        key(k);
    // Reading the lines also clears the keys of the first run, so the count of four below covers
    // the second run alone.
    for (const std::string &l : postedLines())
        EXPECT_EQ(l.find("90:"), std::string::npos) << "option off";
    // The unlock sequence depends on this field, whatever its name suggests.
    cfg().misc.mwiEnabled = 1;
    for (int k : seq)
        key(k);
    Lines posted = postedLines();
    // Three key presses and one event. The event is posted before the key that completes the
    // sequence, so it comes third and the key fourth.
    ASSERT_EQ(posted.size(), 4u);
    EXPECT_EQ(posted[2], "90:event=LDK_UNLOCK");
    EXPECT_EQ(posted[3], "35:" + std::to_string(seq[2])) << "the key itself is posted too";
}

TEST_F(WithConfig, FactoryResetAndStatusSequencesOnTheirScreens)
{
    const int factory[] = KYRU_SEQUENCE_FACTORY_RESET;
    const int status[] = KYRU_SEQUENCE_STATUS;
    peers.phoneSettingsScreen = 1;
    for (int k : factory)
        key(k);
    Lines posted = postedLines();
    ASSERT_EQ(posted.size(), 3u);
    EXPECT_EQ(posted.back(), "90:event=LDK_FACTRESET") << "the last key is not posted";
    peers.phoneSettingsScreen = 0;
    // Ten seconds is past the limit of the history, so the factory reset keys cannot become part
    // of the next sequence.
    GUI_setLastKeyTime(GUI_lastKeyTime() - 10);
    peers.statusScreen = 1;
    for (int k : status)
        key(k);
    posted = postedLines();
    ASSERT_EQ(posted.size(), 4u);
    // The ampersand is expected in escaped form, just as the message carries it.
    EXPECT_EQ(posted.back(), "90:event=STATUS&amp;rep=1");
    EXPECT_EQ(peersCount("settings extended status"), 1u);
}

TEST_F(WithConfig, PreserveLogsSequenceOnTheHomeScreen)
{
    const int seq[] = KYRU_SEQUENCE_PRESERVE_LOGS;
    for (int k : seq)
        key(k);
    EXPECT_EQ(peersCount("status preserve"), 0u) << "home is not in front";
    // Marks the home screen as being in front; the same keys did nothing before this.
    uint8_t home = 1;
    setGGuiVarVal(KYRU_VAL_BYTE, 0, &home);
    for (int k : seq)
        key(k);
    EXPECT_EQ(peersCount("status preserve 1"), 1u);
    EXPECT_EQ(peersCount("prompt 5 0x60001 exact 3 0 Preserve Logs:Enabled"), 1u);
    // The sequence asks for the opposite of the stored setting: from 0 it asked for 1 and showed
    // Enabled, and from 1 it must ask for 0 and show Disabled.
    cfg().status.preserveSyslog = 1;
    for (int k : seq)
        key(k);
    EXPECT_EQ(peersCount("status preserve 0"), 1u);
    EXPECT_EQ(peersCount("prompt 5 0x60001 exact 3 0 Preserve Logs:Disabled"), 1u);
}

TEST_F(WithConfig, LockedPushToTalkGoesToTheDispatcherAfterTheHold)
{
    kyru_field_put(cfg().url.pttUrl, sizeof cfg().url.pttUrl, "http://ptt");
    GUI_setKeypadLock(1);
    peers.pttMode = 2;
    peers.pttHoldIndex = 2; // four repeats
    key(49);
    // One repeat short of the four needed, so the mark stays off and the release brings up a
    // prompt instead.
    for (int i = 0; i < 3; i++)
        key(49, GUI_KEY_ACTION_REPEAT);
    EXPECT_FALSE(GUI_lockedPttMark());
    key(49, GUI_KEY_ACTION_UP);
    EXPECT_EQ(peersCount("prompt 5 0x60000 exact 3 9 "), 1u) << "released too early";
    drainGuiQueue();

    key(49);
    // Six repeats go past the limit of four, so a handler that posted on every repeat after the
    // limit would be caught by the count.
    for (int i = 0; i < 6; i++)
        key(49, GUI_KEY_ACTION_REPEAT);
    EXPECT_TRUE(GUI_lockedPttMark());
    size_t presses = 0;
    for (const Posted &p : drainGuiQueue())
        presses += p.code == GUI_MSG_LOCKED_PTT;
    EXPECT_EQ(presses, 1u) << "once, however long the key is held";

    peers.pttHoldIndex = 0; // at once
    // The long hold left the mark set; without clearing it the next check could pass on the old
    // mark.
    GUI_clearLockedPttMark();
    key(49);
    EXPECT_TRUE(GUI_lockedPttMark());
    peers.xsvcState = 1;
    GUI_clearLockedPttMark();
    key(49);
    EXPECT_FALSE(GUI_lockedPttMark()) << "a service that owns the keys takes it";
}

TEST_F(KeyInput, LongPressTimersFireByTableOrder)
{
    // A call with 35 starts the timer of that key, 34 stops it, and a call with zeros is one tick
    // that returns the action due, or 0. The result is not the key number: key 11 gives 2 and key
    // 7 gives 11. Both are due on the second tick, but a call returns only one action, so key 7
    // has to wait for the third.
    EXPECT_EQ(GUI_longPressTimers(35, 7), 0);
    EXPECT_EQ(GUI_longPressTimers(35, 11), 0);
    EXPECT_EQ(GUI_longPressTimers(0, 0), 0);
    EXPECT_EQ(GUI_longPressTimers(0, 0), 2) << "pound comes before 7 in the table";
    EXPECT_EQ(GUI_longPressTimers(0, 0), 11) << "the other due timer fires on the next tick";
    EXPECT_EQ(GUI_longPressTimers(0, 0), 0);

    // The ticks are the second, fourth and fifth calls here. Had the repeat between them restarted
    // the timer, the last tick would be only its second and would return 0.
    GUI_longPressTimers(35, 40);
    GUI_longPressTimers(0, 0);
    GUI_longPressTimers(36, 40); // repeats do not restart it
    GUI_longPressTimers(0, 0);
    EXPECT_EQ(GUI_longPressTimers(0, 0), 1) << "the power key after three ticks";

    GUI_longPressTimers(35, 10);
    GUI_longPressTimers(0, 0);
    GUI_longPressTimers(34, 10);
    EXPECT_EQ(GUI_longPressTimers(0, 0), 0) << "released in time";

    GUI_longPressTimers(35, 3);
    GUI_stopAllLongPressTimers();
    GUI_longPressTimers(0, 0);
    EXPECT_EQ(GUI_longPressTimers(0, 0), 0);
    GUI_longPressTimers(35, 22); // no timer of its own
    EXPECT_EQ(GUI_longPressTimers(0, 0), 0);
}

TEST_F(KeyInput, BrightnessLevelsAndRetries)
{
    EXPECT_EQ(PWR_setBrightness(5), 0);
    EXPECT_EQ(kyru_standin_get("fb0", "brightness", -1), 120);
    // Level -1 is the dim level. It reaches the device as 20 but leaves the stored setting at 5,
    // so a later wake can bring the user's level back.
    EXPECT_EQ(PWR_setBrightness(-1), 0);
    EXPECT_EQ(kyru_standin_get("fb0", "brightness", -1), 20);
    EXPECT_EQ(PWR_getBrightness(), 5) << "the dim level is not a setting";

    // Makes the device call fail from here on. The setter tries ten times and logs each failure
    // with the number of tries left.
    write_file(test_root() + "/sim/fail/fb0", "ioctl 0x720\n");
    LogCapture log;
    EXPECT_EQ(PWR_setBrightness(7), KYRU_DEV_FAILED);
    EXPECT_EQ(log.count("set LCD failed(7/-8)"), 10u);
    EXPECT_TRUE(log.contains(" 0 set LCD failed(7/-8)")) << "the last try says none are left";
    EXPECT_EQ(kyru_standin_get("fb0", "brightness", -1), 20) << "the level stays";
}

TEST_F(KeyInput, ScreensaverStatesAndWhatTheyPublish)
{
    createGuiBlock();
    PWR_setBrightness(4);
    GUI_tickOn(38);
    LogCapture log;
    screensaver(SCREEN_DIM);
    EXPECT_EQ(PWR_displayState(), DISPLAY_STATE_DIMMED);
    EXPECT_EQ(displayByte(), 1);
    EXPECT_TRUE(log.contains("->dim\n"));
    EXPECT_EQ(peersCount("SK LCD_STATE0"), 1u);
    EXPECT_EQ(kyru_standin_get("fb0", "brightness", -1), 20);

    // Nine counts after dimming bring the display to the off step; only the screensaver call after
    // it publishes the state and switches the display off.
    for (int i = 0; i < 9; i++)
        PWR_countDisplayState();
    EXPECT_EQ(PWR_displayState(), DISPLAY_STATE_OFF_STEP);
    screensaver(SCREEN_OFF);
    EXPECT_EQ(PWR_displayState(), DISPLAY_STATE_OFF_STEP) << "the off step keeps the count that reached it";
    EXPECT_EQ(displayByte(), 2);
    EXPECT_TRUE(log.contains("Turn off LCD\n"));
    EXPECT_EQ(peersCount("status ui 0"), 1u);
    EXPECT_FALSE(GUI_tickIsOn(38)) << "no animations while the display is off";

    screensaver(SCREEN_WAKE);
    EXPECT_EQ(PWR_displayState(), DISPLAY_STATE_ON);
    EXPECT_EQ(displayByte(), 0);
    EXPECT_TRUE(log.contains("Turn on LCD 10\n"));
    EXPECT_EQ(peersCount("SK LCD_STATE1"), 1u);
    // Waking restores the level 4 set at the start, which the device sees as 108, and not the dim
    // value 20.
    EXPECT_EQ(kyru_standin_get("fb0", "brightness", -1), 108);
    // The tick was only held back while the display was off; nobody had to switch it on again.
    EXPECT_TRUE(GUI_tickIsOn(38));
    GUI_tickOff(38);

    log.clear();
    screensaver(SCREEN_WAKE);
    EXPECT_FALSE(log.contains("Turn on LCD")) << "a lit display is only told the time of the key";
    // Goes straight to the off state and publishes 3, unlike SCREEN_OFF above, which stayed in the
    // off step and published 2.
    screensaver(SCREEN_OFF_NOW);
    EXPECT_EQ(PWR_displayState(), DISPLAY_STATE_OFF);
    EXPECT_EQ(displayByte(), 3);
}

TEST_F(WithConfig, WakeSwitchesTheKeyBacklightOnWhenConfigured)
{
    cfg().ui.backlightOn = 1;
    screensaver(SCREEN_DIM);
    LogCapture log;
    screensaver(SCREEN_WAKE);
    EXPECT_TRUE(log.contains("Key backlight on 10"));
    EXPECT_EQ(kyru_standin_get(KYRU_POWER_CHIP_NAME, "channel24", -1), 1);

    // The number in the log line is the tries left: 10 when the first one works, 0 when all have
    // failed.
    write_file(test_root() + "/sim/fail/" KYRU_POWER_CHIP_NAME, "ioctl 24\n");
    // The display has to be dimmed first, because waking a lit one does not switch anything on.
    screensaver(SCREEN_DIM);
    log.clear();
    screensaver(SCREEN_WAKE);
    EXPECT_TRUE(log.contains("Key backlight on 0")) << "given up after ten tries";
}

TEST_F(KeyInput, InjectedKeyIsAPressAndARelease)
{
    GUI_injectKey(29);
    EXPECT_EQ(postedLines(), (Lines{"35:29", "34:29"}));
    EXPECT_EQ(peersCount("rfc2833"), 0u);
}

/* A digit a phone service presses in a call in the dial view goes to the far end as DTMF, as a
 * pressed one does; outside a call it does not. */
TEST_F(KeyInput, InjectedDigitInACallSendsDtmf)
{
    peers.basicView = 1;
    GUI_injectKey(7);
    EXPECT_EQ(peersCount("rfc2833"), 0u) << "no call";
    peers.callState = 5;
    GUI_injectKey(7);
    EXPECT_EQ(peersCount("rfc2833 start 0 0 7"), 1u);
    EXPECT_EQ(peersCount("rfc2833 stop 0 0"), 1u);
    // The queue was not read between the two injections, so it holds both pairs: the key is posted
    // with or without a call, and only the DTMF depends on it.
    EXPECT_EQ(postedLines(), (Lines{"35:7", "34:7", "35:7", "34:7"}));
}

TEST_F(KeyInput, RgbInversion)
{
    uint8_t rgb[3] = {0x00, 0x7F, 0xFF};
    // Each byte becomes 255 minus itself, so 0x7F (127) turns into 0x80 (128).
    DRAW_invertRgb(rgb);
    EXPECT_EQ(rgb[0], 0xFF);
    EXPECT_EQ(rgb[1], 0x80);
    EXPECT_EQ(rgb[2], 0x00);
    // A null pointer must be accepted; the test passes if the call returns.
    DRAW_invertRgb(nullptr);
}

/* The speaker key is switched by holding it (its first repeat); a tap only says how. */
TEST_F(KeyInput, SpeakerKeySwitchesWhenHeldAndExplainsATap)
{
    // The path is the one in use before the key: 0 the handset, 2 the speaker. The calls are the
    // expected ones in order, after the filter below.
    struct Case {
        int path;
        std::vector<int> codes;
        std::vector<std::string> calls;
        const char *shown; /* the prompt put on the stack directly, if any */
    } cases[] = {
        {0, {GUI_MSG_KEY_DOWN, GUI_MSG_KEY_UP}, {"Press and Hold to Activate", "status bar"}, nullptr},
        {2, {GUI_MSG_KEY_DOWN, GUI_MSG_KEY_UP}, {"Press and Hold to Deactivate", "status bar"}, nullptr},
        // Held: switched once at the first repeat, however long the key is held; the release
        // only refreshes the status bar.
        {0,
         {GUI_MSG_KEY_DOWN, GUI_MSG_KEY_REPEAT, GUI_MSG_KEY_REPEAT, GUI_MSG_KEY_UP},
         {"audio path 2", "note path 2", "tone full battery", "status bar", "status bar"},
         "Speaker Enabled"},
        {2,
         {GUI_MSG_KEY_DOWN, GUI_MSG_KEY_REPEAT, GUI_MSG_KEY_REPEAT, GUI_MSG_KEY_UP},
         {"path handset", "note path 0", "status bar", "status bar"},
         "Speaker Disabled"},
    };
    for (const Case &c : cases) {
        peersReset();
        peers.audioPath = c.path;
        for (int code : c.codes)
            EXPECT_TRUE(GUI_applyKeyRules(code, KEY_SPEAKER)) << "the speaker key is always consumed";
        std::vector<std::string> calls;
        // Prompts are cut down to their phrase and a few kinds of call are kept whole; everything
        // else is dropped, so unrelated calls do not break the comparison. Order and repeats still
        // count, which is how a second switch during a long hold would show.
        for (const std::string &call : peersCalls()) {
            size_t text = call.rfind(" ");
            if (call.rfind("prompt", 0) == 0) // the prompt's phrase, wherever its text starts
                for (const char *phrase : {"Press and Hold to Activate", "Press and Hold to Deactivate"})
                    if (call.find(phrase) != std::string::npos)
                        calls.push_back(phrase);
            if (call.rfind("audio path", 0) == 0 || call.rfind("note", 0) == 0 || call.rfind("path", 0) == 0 ||
                call.rfind("tone full", 0) == 0 || call == "status bar")
                calls.push_back(call);
            (void)text;
        }
        EXPECT_EQ(calls, c.calls) << "path " << c.path << ", " << c.codes.size() << " messages";
        // This prompt does not pass through the recorded calls, so it is read from the prompt
        // stack, before the reset below empties it.
        if (c.shown) {
            EXPECT_NE(std::string(GUI_topPromptText()).find(c.shown), std::string::npos) << GUI_topPromptText();
        }
        GUI_resetPromptStack();
    }
}

/* With a wired headset plugged the model with Bluetooth offers its path choice for the held key;
 * the model without it has no such card and switches the speaker as without a headset. */
TEST_F(KeyInput, HeldSpeakerKeyWithAWiredHeadsetTogglesWithoutAChoiceCard)
{
    peersReset();
    peers.audioPath = 0;
    // The first two words are the event id and the number of words that follow, so the 3 must
    // match the data.
    std::vector<int32_t> plugged{0x20, 3, 0, 1, 0}; // headset class: state 0, plugged, not at start
    eventHandler(reinterpret_cast<const FifoMsg *>(plugged.data()));
    ASSERT_TRUE(GUI_headsetPlugged());
    for (int code : {GUI_MSG_KEY_DOWN, GUI_MSG_KEY_REPEAT, GUI_MSG_KEY_UP})
        EXPECT_TRUE(GUI_applyKeyRules(code, KEY_SPEAKER));
    size_t switched = peersCount("audio path 2");
    // With Bluetooth the held key leaves the audio path alone; without it the path is switched
    // exactly once.
    EXPECT_EQ(switched, KYRU_MODEL_HAS_BLUETOOTH ? 0u : 1u);
    if (!KYRU_MODEL_HAS_BLUETOOTH) {
        EXPECT_NE(std::string(GUI_topPromptText()).find("Speaker Enabled"), std::string::npos) << GUI_topPromptText();
    }
    GUI_resetPromptStack();
    // The plugged headset is remembered outside the fixture's peers, so it is cleared for the
    // tests that follow.
    GUI_resetEventsForTest();
}

/* The GUI thread's rules for a locked keypad: repeats are consumed, while push-to-talk and the
 * speaker key leave their own rules and go on to the dispatcher; unlocked, those two keys are the
 * rules' own and every other key is dispatched. A release that wakes the dimmed display remembers
 * the lock as a press does. */
TEST_F(KeyInput, TheLockedKeypadConsumesRepeatsAndHandsPushToTalkAndTheSpeakerOn)
{
    createGuiBlock();
    // Consumed means that GUI_applyKeyRules returns true and the key does not go on to the
    // dispatcher. For the speaker and push-to-talk keys the lock turns the result round: true when
    // unlocked, false when locked.
    struct Case {
        bool locked;
        int key;
        int code;
        bool consumed;
    } cases[] = {
        {true, KEY_DOWN, GUI_MSG_KEY_REPEAT, true},   {false, KEY_DOWN, GUI_MSG_KEY_REPEAT, false},
        {true, KEY_DOWN, GUI_MSG_KEY_DOWN, false},    {true, KEY_DOWN, GUI_MSG_KEY_UP, false},
        {true, 5, GUI_MSG_KEY_REPEAT, true},          {false, 5, GUI_MSG_KEY_DOWN, false},
        {true, KEY_SPEAKER, GUI_MSG_KEY_DOWN, false}, {false, KEY_SPEAKER, GUI_MSG_KEY_DOWN, true},
        {true, KEY_PTT, GUI_MSG_KEY_DOWN, false},     {false, KEY_PTT, GUI_MSG_KEY_DOWN, true},
    };
    for (const Case &c : cases) {
        peersReset();
        GUI_resetKeyRulesForTest();
        GUI_setKeypadLock(c.locked ? 1 : 0);
        EXPECT_EQ(GUI_applyKeyRules(c.code, c.key), c.consumed)
            << "key " << c.key << " code " << c.code << (c.locked ? " locked" : "");
        // Sends the release to the long-press timers, so that a press in one case cannot come due
        // in a later one.
        GUI_longPressTimers(GUI_MSG_KEY_UP, c.key);
    }
    GUI_resetKeyRulesForTest();
    GUI_resetPromptStack();
    // The locked round comes first, so the unlocked one also proves that the remembered lock is
    // cleared again by the next wake.
    for (bool locked : {true, false}) {
        GUI_setKeypadLock(locked ? 1 : 0);
        screensaver(SCREEN_DIM);
        key(5, GUI_KEY_ACTION_UP);
        EXPECT_EQ(PWR_displayState(), DISPLAY_STATE_ON);
        EXPECT_EQ(GUI_keypadWokeLocked(), locked) << "a release that wakes the display";
    }
    GUI_setKeypadLock(0);
    drainGuiQueue();
}
