// The dock of the model without Bluetooth: the paths chosen with and without a wired headset while
// docked, the dock GPIO read with the jack, the dock events of the event manager, and the end of a
// service stream on the dock.
#include "tests/gui/apps/audio_fixture.h"

#include "gui/apps/media.h"
#include "gui/runtime/events.h"
#include "kyru/audio.h"
#include "kyru/model.h"
#include "platform/device.h"
#include "platform/path.h"
#include "sim/audiosrv/audiosrv_sim.h"

#include <arpa/inet.h>
#include <fstream>
#include <sys/stat.h>
#include <vector>

namespace {

constexpr int kClassDock = 0x10;
constexpr int kClassHeadset = 0x20;
// The value the restore path holds when no path is remembered.
constexpr int kUnknownPath = -1;

struct Dock : AudioFixture {
    void SetUp() override
    {
        // The base part comes first because it creates the blocks and the audio server; TearDown
        // goes the other way round and resets the media state while they still exist.
        AudioFixture::SetUp();
        MED_resetForTest();
        GUI_resetEventsForTest();
        // The jack check reads this state too, so a test must not start with the dock left on by
        // an earlier one.
        setDockGpio(false);
    }
    void TearDown() override
    {
        MED_resetForTest();
        AudioFixture::TearDown();
    }
    /* The power chip's dock and charger bits, as a docked handset shows them. */
    static void setDockGpio(bool docked) { kyru_standin_set(KYRU_POWER_CHIP_NAME, "status", docked ? 0x5 : 0x0); }
    // Leaves a file named after the chip in the failure directory, which makes the chip stop
    // answering until the file is removed. The result of mkdir is ignored because the directory
    // may already be there.
    static void breakPowerChip()
    {
        std::string dir = kyru_root() + "/sim/fail";
        mkdir(dir.c_str(), 0755);
        std::ofstream(dir + "/" KYRU_POWER_CHIP_NAME) << "open\n";
    }
    // The reset has to come first, or it would undo the fields set after it. The current path is
    // written as a plain audio value, so none of the path rules run while the scene is set.
    static void arrange(int headset, int docked, int current, int restore)
    {
        AP_resetForTest();
        AP_state.headsetPlugged = headset;
        AP_setDocked(docked);
        setPath(current);
        AP_state.restorePath = restore;
    }
    /* An event as the event manager's reader hands it over: id, count, words. */
    static void platformEvent(int eventClass, std::vector<int32_t> words)
    {
        // The frame is flat 32-bit words with the payload length in second place: dockEvent(0, 1)
        // gives 0x10, 2, 0, 1.
        std::vector<int32_t> frame{eventClass, int32_t(words.size())};
        frame.insert(frame.end(), words.begin(), words.end());
        eventHandler(reinterpret_cast<const FifoMsg *>(frame.data()));
    }
    static void dockEvent(int state, int init = 0) { platformEvent(kClassDock, {state, init}); }
};

/* For each path function: (headset, docked, current path) -> the path set and the path to restore. */
TEST_F(Dock, EachPathFunctionFollowsTheHeadsetAndTheDock)
{
    // A choice that the headset or the dock overrides is kept, not lost. Choosing the speaker with
    // headset 1 and docked 1 stays on the headset and remembers the speaker; with neither, the
    // speaker is set at once and nothing is remembered.
    struct {
        const char *name;
        void (*run)();
        int headset, docked, current;
        int path, restore;
    } cases[] = {
        {"dock speaker", AP_selectDockSpeaker, 1, 1, AUDIO_PATH_SPEAKER, AUDIO_PATH_DOCK_SPEAKER, kUnknownPath},
        {"dock speaker", AP_selectDockSpeaker, 1, 1, AUDIO_PATH_HEADSET, AUDIO_PATH_HEADSET, kUnknownPath},
        {"dock speaker", AP_selectDockSpeaker, 0, 1, AUDIO_PATH_HANDSET, AUDIO_PATH_DOCK_SPEAKER, AUDIO_PATH_HANDSET},
        {"dock speaker", AP_selectDockSpeaker, 0, 1, AUDIO_PATH_SPEAKER, AUDIO_PATH_DOCK_SPEAKER, AUDIO_PATH_SPEAKER},
        {"leave dock", AP_leaveDockPath, 1, 0, AUDIO_PATH_DOCK_SPEAKER, AUDIO_PATH_HEADSET, kUnknownPath},
        {"leave dock", AP_leaveDockPath, 0, 0, AUDIO_PATH_DOCK_SPEAKER, AUDIO_PATH_SPEAKER, kUnknownPath}, // default
        {"leave dock", AP_leaveDockPath, 0, 0, AUDIO_PATH_HANDSET, AUDIO_PATH_HANDSET, kUnknownPath},
        {"speaker", AP_selectSpeakerPath, 1, 1, AUDIO_PATH_HEADSET, AUDIO_PATH_HEADSET, AUDIO_PATH_SPEAKER},
        {"speaker", AP_selectSpeakerPath, 0, 1, AUDIO_PATH_HANDSET, AUDIO_PATH_DOCK_SPEAKER, AUDIO_PATH_SPEAKER},
        {"speaker", AP_selectSpeakerPath, 0, 0, AUDIO_PATH_HANDSET, AUDIO_PATH_SPEAKER, kUnknownPath},
        {"handset", AP_selectHandsetPath, 1, 0, AUDIO_PATH_HEADSET, AUDIO_PATH_HEADSET, AUDIO_PATH_HANDSET},
        {"handset", AP_selectHandsetPath, 0, 1, AUDIO_PATH_SPEAKER, AUDIO_PATH_DOCK_SPEAKER, AUDIO_PATH_HANDSET},
        {"handset", AP_selectHandsetPath, 0, 0, AUDIO_PATH_SPEAKER, AUDIO_PATH_HANDSET, kUnknownPath},
        {"leave headset", AP_leaveHeadsetPath, 1, 1, AUDIO_PATH_HEADSET, AUDIO_PATH_DOCK_SPEAKER, kUnknownPath},
        {"leave headset", AP_leaveHeadsetPath, 1, 0, AUDIO_PATH_HEADSET, AUDIO_PATH_SPEAKER, kUnknownPath}, // default
        {"leave headset", AP_leaveHeadsetPath, 1, 0, AUDIO_PATH_HANDSET, AUDIO_PATH_HANDSET, kUnknownPath},
    };
    for (const auto &c : cases) {
        // The rows marked "default" rely on this value outlasting the reset inside arrange: with
        // no restore path, leaving the dock without a headset ends on the speaker.
        AP_noteAudioPath(AUDIO_PATH_SPEAKER); // the default path the leaving functions go back to
        arrange(c.headset, c.docked, c.current, kUnknownPath);
        c.run();
        EXPECT_EQ(path(), c.path) << c.name << " headset " << c.headset << " docked " << c.docked << " from "
                                  << c.current;
        EXPECT_EQ(AP_state.restorePath.load(), c.restore)
            << c.name << " headset " << c.headset << " docked " << c.docked << " from " << c.current;
    }
}

TEST_F(Dock, TheJackCheckReadsTheDockGpioAndFollowsIt)
{
    // A silent chip is not the same as an undocked one. With dock 0 the path leaves the dock
    // speaker for the default; with dock -1 the flag also drops to 0, but the path stays where it
    // was.
    struct {
        int jack;
        int dock; /* 1 docked, 0 not, -1 the power chip does not answer */
        int wasDocked;
        int before;
        int path;
        int docked;
        const char *line;
    } cases[] = {
        {0, 1, 0, AUDIO_PATH_HANDSET, AUDIO_PATH_DOCK_SPEAKER, 1, "Docking state Connected"},
        {1, 1, 0, AUDIO_PATH_HANDSET, AUDIO_PATH_HEADSET, 1, "Docking state Connected"},
        {0, 0, 1, AUDIO_PATH_DOCK_SPEAKER, AUDIO_PATH_SPEAKER, 0, "Docking state: Disconnected"},
        {0, 0, 0, AUDIO_PATH_HANDSET, AUDIO_PATH_HANDSET, 0, "Docking state: Disconnected"},
        {0, -1, 1, AUDIO_PATH_DOCK_SPEAKER, AUDIO_PATH_DOCK_SPEAKER, 0, "Docking Wrong State"},
    };
    for (const auto &c : cases) {
        AP_noteAudioPath(AUDIO_PATH_SPEAKER);
        arrange(0, c.wasDocked, c.before, kUnknownPath);
        setJack(c.jack);
        setDockGpio(c.dock == 1);
        if (c.dock < 0)
            breakPowerChip();
        // Earlier rows log the same lines, so the log is emptied just before the check.
        log.clear();
        AP_checkHeadsetJack(0);
        EXPECT_EQ(path(), c.path) << "jack " << c.jack << " dock " << c.dock << " from " << c.before;
        EXPECT_EQ(AP_isDocked(), c.docked) << "jack " << c.jack << " dock " << c.dock;
        EXPECT_TRUE(log.contains(c.line)) << c.line;
        // Makes the chip answer again for the next row or test; where no failure file was made,
        // unlink just fails and nothing changes.
        unlink((kyru_root() + "/sim/fail/" KYRU_POWER_CHIP_NAME).c_str());
    }
}

TEST_F(Dock, DockEventsMoveTheAudioAndPromptInBothDirections)
{
    AP_noteAudioPath(AUDIO_PATH_HANDSET);
    setPath(AUDIO_PATH_HANDSET);
    posted();
    // The event counts the other way round from the flag: state 0 means attached and sets the flag
    // to 1, state 1 means detached and sets it to 0.
    dockEvent(0);
    EXPECT_EQ(AP_isDocked(), 1);
    EXPECT_EQ(path(), AUDIO_PATH_DOCK_SPEAKER);
    // The remembered handset is what the detach event below returns to.
    EXPECT_EQ(AP_state.restorePath.load(), AUDIO_PATH_HANDSET);
    EXPECT_TRUE(GUI_chargerConnected()) << "the dock powers the handset";
    EXPECT_TRUE(log.contains("Docking Attached:0"));
    EXPECT_TRUE(has(posted(), "Docking connected!"));
    std::string devices = read_file(test_root() + "/sim/log/devices.log");
    EXPECT_NE(devices.find("ioctl 21 0"), std::string::npos) << "the vibrator is switched off";

    dockEvent(1);
    EXPECT_EQ(AP_isDocked(), 0);
    EXPECT_EQ(path(), AUDIO_PATH_HANDSET);
    EXPECT_FALSE(GUI_chargerConnected());
    // Undocking also takes the charger away, and that must not leave a power-down waiting.
    EXPECT_FALSE(PWR_powerDownPending());
    EXPECT_TRUE(log.contains("Docking deAttached:0"));
    EXPECT_TRUE(has(posted(), "Docking disconnected!"));
}

TEST_F(Dock, AStrangeDockStateOrAStartUpEventShowsNoPrompt)
{
    setPath(AUDIO_PATH_HANDSET);
    // Only the flag is set and the path stays on the handset, so a path change by the strange
    // event would show. Unlike a silent chip in the jack check, this event keeps the flag.
    AP_setDocked(1);
    posted();
    dockEvent(2);
    EXPECT_TRUE(log.contains("Docking Wrong State"));
    EXPECT_EQ(AP_isDocked(), 1) << "the event leaves the flag";
    EXPECT_EQ(path(), AUDIO_PATH_HANDSET);
    EXPECT_FALSE(has(posted(), "Docking"));

    AP_setDocked(0);
    // The second word marks a start-up event; it still sets the flag and only the prompt is left
    // out.
    dockEvent(0, 1); // the state found at start: no prompt
    EXPECT_EQ(AP_isDocked(), 1);
    EXPECT_FALSE(has(posted(), "Docking connected!"));
}

TEST_F(Dock, TheHeadsetLeavingWhileDockedGoesToTheDockSpeaker)
{
    AP_setDocked(1);
    AP_state.headsetPlugged = 1;
    setPath(AUDIO_PATH_HEADSET);
    // No restore path was set up, and the dock decides: the audio moves to its speaker, not to the
    // default path.
    platformEvent(kClassHeadset, {0, 0, 0}); // removed
    EXPECT_EQ(path(), AUDIO_PATH_DOCK_SPEAKER);
}

TEST_F(Dock, AServiceStreamEndingOnTheDockStaysOnTheDockSpeaker)
{
    AP_setDocked(1);
    setPath(AUDIO_PATH_DOCK_SPEAKER);
    in_addr group{};
    inet_pton(AF_INET, "10.1.2.3", &group);
    MED_startRtpStream(MED_RECEIVE, group.s_addr, 20480);
    EXPECT_EQ(path(), AUDIO_PATH_DOCK_SPEAKER) << "the dock speaker is a speaker already";
    // The end of the stream has the same outcome as choosing the handset while docked: the dock
    // speaker stays on and the handset is kept for later.
    MED_stopRtpStream(MED_RECEIVE);
    EXPECT_EQ(path(), AUDIO_PATH_DOCK_SPEAKER);
    EXPECT_EQ(AP_state.restorePath.load(), AUDIO_PATH_HANDSET);
}

} // namespace
