// Journeys a user takes at the handset through `handset`, each with the real gui and the stand-in
// peers in the sandbox: locking and unlocking the keypad round after round, the volume keys at idle
// and in a call, holding and resuming a call and a second call that waits, the missed-call notice,
// the idle screen after a call, and the warning of a low battery.
#include "kyru/model.h"
#include "tests/e2e/handset_fixture.h"
#include "tests/e2e/shot_pixels.h"

#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <png.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t kScreenWidth = 176, kRowBytes = kScreenWidth * 3;
constexpr size_t kBodyTop = 43, kBodyBottom = 183; // the body: y 43-182

class Journey : public HandsetTest {
protected:
    void SetUp() override
    {
        ToolResult r = tool({"start", "--fresh", "--register", "1001"});
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_TRUE(idle()) << guiLog();
    }
    void key(const char *name)
    {
        ToolResult r = tool({"key", name});
        ASSERT_EQ(r.status, 0) << name << ": " << r.err;
    }
    void call(const std::vector<std::string> &args)
    {
        std::vector<std::string> all = {"call"};
        all.insert(all.end(), args.begin(), args.end());
        ToolResult r = tool(all);
        ASSERT_EQ(r.status, 0) << args[0] << ": " << r.err;
    }
    bool idle() { return stateShows("softkeys: Redial, NewCall, CFwdALL"); }
    std::string state() { return tool({"state"}).out; }
    /* What call control last put on its call card for the gui. */
    std::string lastCallCard()
    {
        std::string all = read_file(dir + "/root/sim/log/callctl-posts.log");
        size_t at = all.rfind("\n54 ");
        return at == std::string::npos ? std::string() : all.substr(at + 1, all.find('\n', at + 1) - at - 1);
    }
    bool callCardShows(const std::string &part)
    {
        return waitFor([&] { return lastCallCard().find(part) != std::string::npos; }, 20000);
    }
    /* The rows of the screen's body (below the title band, above the prompt line) in a shot. */
    std::vector<png_byte> bodyRows(const std::string &name)
    {
        std::vector<png_byte> pixels = shot(name);
        if (pixels.size() < kBodyBottom * kRowBytes)
            return {};
        return std::vector<png_byte>(pixels.begin() + long(kBodyTop * kRowBytes),
                                     pixels.begin() + long(kBodyBottom * kRowBytes));
    }
    /* A shot's pixels, RGB, a row after the other. */
    std::vector<png_byte> shot(const std::string &name)
    {
        std::string path = test_path(("/" + name).c_str());
        if (tool({"shot", path}).status != 0)
            return {};
        return readShotPixels(path);
    }
    /* A call from 2002 (Bob), answered. */
    void answeredCall()
    {
        call({"incoming", "2002", "Bob"});
        ASSERT_TRUE(stateShows("softkeys: Answer, EndCall")) << state();
        key("SOFT1");
        ASSERT_TRUE(stateShows("title: Connected")) << state();
    }
};

} // namespace

/* Every round of lock, Unlock and Ok ends with the idle soft keys over an unlocked keypad, also once
 * the confirmation card's timer has run out behind it. */
TEST_F(Journey, TheSoftKeysFollowTheKeypadLockInEveryRound)
{
    for (int round = 1; round <= 3; round++) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_EQ(tool({"key", "POUND", "long", "3"}).status, 0);
        ASSERT_TRUE(stateShows("keypad: locked")) << state();
        EXPECT_TRUE(stateShows("softkeys: NULL, Unlock, \n")) << state();
        key("SOFT2");
        ASSERT_TRUE(stateShows("softkeys: Ok, \n")) << state();
        size_t timeOuts = logCount("request event=KEYPAD_CANCEL");
        key("SOFT1");
        ASSERT_TRUE(stateShows("keypad: unlocked")) << state();
        EXPECT_TRUE(idle()) << state();
        // The confirmation card's two seconds run out after Ok: the screen stays unlocked.
        ASSERT_TRUE(waitFor([&] { return logCount("request event=KEYPAD_CANCEL") > timeOuts; })) << guiLog();
        ASSERT_TRUE(idle()) << state();
        std::string now = state();
        EXPECT_NE(now.find("keypad: unlocked"), std::string::npos) << now;
        EXPECT_EQ(now.find("Unlock"), std::string::npos) << now;
    }
}

/* With an auto-lock time the idle home screen of a registered handset locks its keypad by itself,
 * and again after each unlock. */
TEST_F(Journey, TheIdleHomeScreenLocksItsKeypadAtTheAutoLockTime)
{
    ASSERT_TRUE(stateShows("keypad: unlocked")) << state();
    ASSERT_EQ(tool({"config", "set", "globalmode", "autoLockTimeout", "5"}).status, 0);
    for (int round = 1; round <= 2; round++) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_TRUE(stateShows("keypad: locked", 60000)) << state();
        key("SOFT2");
        ASSERT_TRUE(stateShows("softkeys: Ok, \n")) << state();
        key("SOFT1");
        ASSERT_TRUE(stateShows("keypad: unlocked")) << state();
    }
}

/* The volume keys open the volume screen of the ringer at idle and of the receiver in a call, step
 * the level there, and the screen gives the idle screen or the call back when it closes. */
TEST_F(Journey, TheVolumeKeysOpenTheVolumeScreenAtIdleAndInACall)
{
    key("VOL_UP");
    ASSERT_TRUE(stateShows("title: Ring\n")) << state() << guiLog();
    EXPECT_TRUE(stateShows("softkeys: Save, Exit, \n")) << state();
    EXPECT_TRUE(stateShows("application: volume\n")) << state();
    size_t steps = logCount("AUD_SET_RINGER_VOLUME");
    key("VOL_DOWN");
    EXPECT_TRUE(waitFor([&] { return logCount("AUD_SET_RINGER_VOLUME") > steps; })) << guiLog();
    EXPECT_EQ(guiLog().find("Unknown Event = KEY_VOL"), std::string::npos) << "no volume key goes astray";
    // Left alone for three seconds it closes.
    ASSERT_TRUE(idle()) << state();
    EXPECT_TRUE(stateShows("application: basic (home)\n")) << state();

    answeredCall();
    key("VOL_DOWN");
    ASSERT_TRUE(stateShows("title: Handset\n")) << state();
    steps = logCount("AUD_SET_HANDSET_VOLUME");
    key("VOL_DOWN");
    EXPECT_TRUE(waitFor([&] { return logCount("AUD_SET_HANDSET_VOLUME") > steps; })) << guiLog();
    // Closed, the call's own screen is back.
    ASSERT_TRUE(stateShows("softkeys: Hold, EndCall")) << state();
    EXPECT_TRUE(stateShows("title: Connected\n")) << state();
    EXPECT_TRUE(callCardShows("<title>Connected</title>Bob<br/>2002<br/>")) << lastCallCard();
    EXPECT_EQ(guiLog().find("Unknown Event = KEY_VOL"), std::string::npos) << guiLog();
}

/* Held, the left soft key resumes; resumed, it holds again. A call that comes in meanwhile rings as
 * call waiting and answering it holds the first. */
TEST_F(Journey, HoldOffersResumeAndASecondCallWaits)
{
    answeredCall();
    EXPECT_TRUE(stateShows("softkeys: Hold, EndCall, Transfer, Confrn, \n")) << state();
    key("SOFT1");
    ASSERT_TRUE(stateShows("title: Call On Hold\n")) << state();
    EXPECT_TRUE(stateShows("softkeys: Resume, EndCall, Transfer, Confrn, \n")) << state();
    key("SOFT1");
    ASSERT_TRUE(stateShows("title: Connected\n")) << state();
    EXPECT_TRUE(stateShows("softkeys: Hold, EndCall, ")) << state();

    call({"incoming", "3003", "Carol"});
    EXPECT_TRUE(stateShows("prompt: From Carol\n")) << state();
    EXPECT_TRUE(stateShows("softkeys: Answer, EndCall, \n")) << state();
    EXPECT_TRUE(callCardShows("2002<br/>Call Waiting<br/>Carol<br/>3003<br/>")) << lastCallCard();
    key("SOFT1");
    ASSERT_TRUE(callCardShows("Carol<br/>3003<br/>Call On Hold<br/>Bob<br/>2002<br/>")) << lastCallCard();
    EXPECT_TRUE(stateShows("softkeys: Hold, EndCall, ")) << state();
}

/* A call that rang out is noticed on the idle screen, a second one counts, and opening the call
 * logs from the idle screen takes the notice away. */
TEST_F(Journey, AMissedCallIsNoticedOnTheIdleScreenUntilTheLogsAreOpened)
{
    EXPECT_TRUE(stateShows("prompt: Your current options\n")) << state();
    call({"missed", "5559876", "Bob"});
    EXPECT_TRUE(stateShows("prompt: 1 New Missed Call")) << state();
    call({"missed", "5551111"});
    EXPECT_TRUE(stateShows("prompt: 2 New Missed Calls\n")) << state();
    key("UP");
    ASSERT_TRUE(stateShows("application: skclog\n")) << state() << guiLog();
    ASSERT_EQ(tool({"post", "57", ""}).status, 0); // leave the call logs as another process may
    ASSERT_TRUE(idle()) << state();
    EXPECT_TRUE(stateShows("prompt: Your current options\n")) << state();
}

/* After the call the idle screen is the home screen again: no title, no caller left in the body. */
TEST_F(Journey, AfterAHangUpTheIdleScreenIsTheHomeScreen)
{
    std::vector<png_byte> home = bodyRows("home.png");
    ASSERT_FALSE(home.empty());
    answeredCall();
    EXPECT_TRUE(callCardShows("Bob<br/>2002<br/>")) << lastCallCard();
    ASSERT_TRUE(waitFor([&] { return bodyRows("call.png") != home; })) << "the call is on the screen";
    call({"hangup"});
    ASSERT_TRUE(idle()) << state();
    EXPECT_TRUE(stateShows("title: HOME PAGE\n")) << state();
    EXPECT_TRUE(waitFor([&] { return bodyRows("after.png") == home; })) << "the caller is left on the idle screen";
    // The same after a call the handset itself ends.
    answeredCall();
    key("END");
    ASSERT_TRUE(idle()) << state();
    EXPECT_TRUE(stateShows("title: HOME PAGE\nprompt: Your current options\n")) << state();
    EXPECT_TRUE(waitFor([&] { return bodyRows("ended.png") == home; })) << "the caller is left on the idle screen";
}

/* With the battery below its shutdown watch the prompt line warns, and before the handset powers
 * itself off it says so. The clock runs five times faster so that the minute between checks passes
 * quickly. */
TEST_F(Journey, ALowBatteryIsWarnedOnTheScreen)
{
    ASSERT_EQ(tool({"stop"}).status, 0);
    setenv("KYRU_CLOCK_SCALE", "5", 1);
    ToolResult r = tool({"start", "--fresh", "--register", "1001"});
    unsetenv("KYRU_CLOCK_SCALE");
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(idle()) << guiLog();
    // Low enough for the shutdown watch on the model's own scale, not so low that the first six
    // readings shut the handset down at once.
    r = tool({"event", "battery", KYRU_BLUETOOTH ? "3560" : "3070"});
    ASSERT_EQ(r.status, 0) << r.err;
    bool warned = false;
    for (int waited = 0; waited < 120000 && !warned; waited += 20) {
        std::string now = tool({"state"}).out;
        warned = now.find("prompt: Battery Low!\n") != std::string::npos ||
                 now.find("prompt: Low battery..shutting down!\n") != std::string::npos;
        if (!warned)
            usleep(20000);
    }
    EXPECT_TRUE(warned) << guiLog();
    EXPECT_NE(guiLog().find("Play LowBattery Alert Tone"), std::string::npos);
}

/* In German the soft-key menu of a call shows its longest labels whole: nothing of them reaches the
 * columns before the menu's right frame (a cut label ends there with its dots). */
TEST_F(Journey, TheSoftKeyMenuShowsGermanLabelsWhole)
{
    ASSERT_EQ(tool({"stop"}).status, 0);
    setenv("HANDSET_LANGUAGE", "de", 1);
    ToolResult r = tool({"start", "--fresh", "--register", "1001"});
    unsetenv("HANDSET_LANGUAGE");
    ASSERT_EQ(r.status, 0) << r.err;
    call({"incoming", "2002", "Bob"});
    call({"answer"});
    ASSERT_TRUE(stateShows("softkeys: Halten, Beenden, \xc3\x9c" "bergabe, Konfer., \n")) << state();
    key("SOFT2");
    ASSERT_TRUE(stateShows("softkey menu: open [1 Beenden], 2 \xc3\x9c" "bergabe, 3 Konfer.")) << state();
    std::vector<png_byte> pixels = shot("menu.png");
    ASSERT_EQ(pixels.size(), kRowBytes * 220);
    // The menu of three entries stands above the soft-key line: its entries 2 and 3 are plain rows
    // (dark text on white); the columns just inside the frame stay white in them.
    constexpr size_t kMenuBottom = 200, kEntryRows = 20, kMenuTopRows = 4, kEntries = 3;
    constexpr size_t kClearFrom = 172, kFrameColumn = 175;
    size_t top = kMenuBottom - kEntries * kEntryRows - kMenuTopRows;
    for (size_t entry = 2; entry <= kEntries; entry++) {
        SCOPED_TRACE("entry " + std::to_string(entry));
        size_t first = top + kMenuTopRows + (entry - 1) * kEntryRows;
        int inked = 0;
        for (size_t y = first + 2; y < first + kEntryRows - 2; y++)
            for (size_t x = kClearFrom; x < kFrameColumn; x++) {
                const png_byte *p = &pixels[y * kRowBytes + x * 3];
                inked += p[0] < 200 || p[1] < 200 || p[2] < 200;
            }
        EXPECT_EQ(inked, 0) << "a label reaches the menu's frame";
    }
}
