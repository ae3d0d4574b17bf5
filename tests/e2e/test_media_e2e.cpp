// The handset as a user drives it, for what the media glue decides: a call that is up is seen by
// the rules that ask (the service streams' audio path, the speaker key, the deferred save of the
// default path), and the dock moves the audio and says so in the model without Bluetooth only.
#include "tests/e2e/handset_fixture.h"

#include "kyru/model.h"

#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace {

struct Media : HandsetTest {
    std::string audioLog() const { return read_file(dir + "/root/sim/log/audio.log"); }
    /* What the audio server received since the mark. */
    std::string audioSince(size_t mark) const
    {
        std::string log = audioLog();
        return mark < log.size() ? log.substr(mark) : std::string();
    }
    static bool sent(const std::string &log, int code)
    {
        return log.find(" code " + std::to_string(code) + " bytes") != std::string::npos;
    }
    bool audioShows(size_t mark, int code, int ms = 20000)
    {
        for (int waited = 0; waited < ms; waited += 50) {
            if (sent(audioSince(mark), code))
                return true;
            usleep(50000);
        }
        return false;
    }
    bool guiLogShows(const std::string &text, int ms = 20000)
    {
        for (int waited = 0; waited < ms; waited += 50) {
            if (guiLog().find(text) != std::string::npos)
                return true;
            usleep(50000);
        }
        return false;
    }
    std::string defaultPath()
    {
        std::string out = tool({"config", "get", "globalmode", "defaultAudioPath"}).out;
        return out.substr(0, out.find('\n'));
    }
    bool defaultPathBecomes(const std::string &value, int ms = 30000)
    {
        for (int waited = 0; waited < ms; waited += 200) {
            if (defaultPath() == value)
                return true;
            usleep(200000);
        }
        return false;
    }
};

/* The audio server's codes the journeys meet. */
enum {
    kUseSpeaker = 1,
    kUseHandset = 2,
    kUseHeadset = 3,
    kUseDockSpeaker = 4,
    kOpenReceive = 34,
    kCloseReceive = 35,
    kToneFile = 91,
};

TEST_F(Media, ACallThatIsUpIsSeenByEveryRuleThatAsks)
{
    ASSERT_EQ(tool({"start", "--register", "1001"}).status, 0);
    ASSERT_TRUE(stateShows("prompt: Your current options")) << guiLog();
    ASSERT_EQ(defaultPath(), "0");
    ASSERT_EQ(tool({"call", "incoming", "5551234", "Ada"}).status, 0);
    ASSERT_TRUE(stateShows("softkeys: Answer, EndCall")) << tool({"state"}).out;
    ASSERT_EQ(tool({"call", "answer"}).status, 0);
    ASSERT_TRUE(stateShows("prompt: Connected")) << tool({"state"}).out;

    // A phone service's receive stream moves the handset to the speaker; when it ends during the
    // call the audio stays where the call has it.
    size_t mark = audioLog().size();
    ASSERT_EQ(tool({"post", "52", "event=DO_RTPRX&amp;url=//10.1.2.3:20480"}).status, 0);
    ASSERT_TRUE(audioShows(mark, kOpenReceive)) << audioSince(mark) << guiLog();
    EXPECT_TRUE(sent(audioSince(mark), kUseSpeaker)) << audioSince(mark);
    mark = audioLog().size();
    ASSERT_EQ(tool({"post", "52", "event=STOP_RX"}).status, 0);
    ASSERT_TRUE(audioShows(mark, kCloseReceive)) << audioSince(mark);
    EXPECT_FALSE(sent(audioSince(mark), kUseHandset)) << "the call keeps its path: " << audioSince(mark);

    // The speaker key: held off, then held on again; switched on during a call it plays no tone.
    ASSERT_EQ(tool({"key", "SPEAKER", "long", "1"}).status, 0);
    ASSERT_TRUE(stateShows("prompt: Speaker Disabled")) << tool({"state"}).out;
    mark = audioLog().size();
    ASSERT_EQ(tool({"key", "SPEAKER", "long", "1"}).status, 0);
    ASSERT_TRUE(stateShows("prompt: Speaker Enabled")) << tool({"state"}).out;
    ASSERT_TRUE(audioShows(mark, kUseSpeaker)) << audioSince(mark);
    EXPECT_FALSE(sent(audioSince(mark), kToneFile)) << audioSince(mark);

    // The choice of the speaker waits for the call to end before it becomes the default path:
    // five idle seconds with home in front, however long the call lasts.
    sleep(7);
    EXPECT_EQ(defaultPath(), "0") << "saved during the call";
    ASSERT_EQ(tool({"call", "hangup"}).status, 0);
    ASSERT_TRUE(stateShows("prompt: Your current options")) << tool({"state"}).out;
    EXPECT_TRUE(defaultPathBecomes("2")) << defaultPath();

    // With no call the same key plays its tone, and a stream that ends goes back to the handset.
    ASSERT_EQ(tool({"key", "SPEAKER", "long", "1"}).status, 0);
    ASSERT_TRUE(stateShows("prompt: Speaker Disabled")) << tool({"state"}).out;
    mark = audioLog().size();
    ASSERT_EQ(tool({"key", "SPEAKER", "long", "1"}).status, 0);
    EXPECT_TRUE(audioShows(mark, kToneFile)) << audioSince(mark);
    ASSERT_EQ(tool({"post", "52", "event=DO_RTPRX&amp;url=//10.1.2.3:20480"}).status, 0);
    ASSERT_TRUE(audioShows(mark, kOpenReceive)) << audioSince(mark);
    mark = audioLog().size();
    ASSERT_EQ(tool({"post", "52", "event=STOP_RX"}).status, 0);
    EXPECT_TRUE(audioShows(mark, kUseHandset)) << audioSince(mark);
}

TEST_F(Media, TheDockMovesTheAudioAndPromptsOnlyInTheModelWithADock)
{
    ASSERT_EQ(tool({"start", "--register", "1001"}).status, 0);
    ASSERT_TRUE(stateShows("prompt: Your current options")) << guiLog();
    size_t mark = audioLog().size();
    ASSERT_EQ(tool({"event", "dock", "on"}).status, 0);
    if (KYRU_MODEL_HAS_BLUETOOTH) {
        // The event manager's events come in order: once the headset's is seen, the dock's was too.
        ASSERT_EQ(tool({"event", "headset", "on"}).status, 0);
        ASSERT_TRUE(guiLogShows("Headset Pluggin")) << guiLog();
        ASSERT_TRUE(audioShows(mark, kUseHeadset)) << audioSince(mark);
        EXPECT_FALSE(sent(audioSince(mark), kUseDockSpeaker)) << audioSince(mark);
        EXPECT_EQ(guiLog().find("Docking"), std::string::npos) << guiLog();
        EXPECT_EQ(tool({"state"}).out.find("Docking"), std::string::npos);
        return;
    }
    ASSERT_TRUE(audioShows(mark, kUseDockSpeaker)) << audioSince(mark) << guiLog();
    EXPECT_TRUE(stateShows("prompt: Docking connected!")) << tool({"state"}).out;
    mark = audioLog().size();
    ASSERT_EQ(tool({"event", "dock", "off"}).status, 0);
    EXPECT_TRUE(audioShows(mark, kUseHandset)) << "back to the default path: " << audioSince(mark);
    EXPECT_TRUE(stateShows("prompt: Docking disconnected!")) << tool({"state"}).out;

    // Docked again, a plugged headset takes the audio and gives it back to the dock speaker.
    ASSERT_EQ(tool({"event", "dock", "on"}).status, 0);
    ASSERT_TRUE(stateShows("prompt: Docking connected!")) << tool({"state"}).out;
    mark = audioLog().size();
    ASSERT_EQ(tool({"event", "headset", "on"}).status, 0);
    ASSERT_TRUE(audioShows(mark, kUseHeadset)) << audioSince(mark);
    mark = audioLog().size();
    ASSERT_EQ(tool({"event", "headset", "off"}).status, 0);
    EXPECT_TRUE(audioShows(mark, kUseDockSpeaker)) << audioSince(mark);
}

} // namespace
