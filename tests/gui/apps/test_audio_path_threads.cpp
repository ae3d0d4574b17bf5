// The audio path decided from two threads at once, as the handset does it: the event manager's
// reader follows the headset (and the dock, where there is one) while the GUI thread and the tick
// task re-check the jack and pick the speaker or the handset. Run under ThreadSanitizer too.
#include "tests/gui/apps/audio_fixture.h"

#include "kyru/audio.h"
#include "kyru/model.h"

#include <atomic>
#include <thread>

namespace {

using AudioPathThreads = AudioFixture;

constexpr int kRounds = 300;

bool isPath(int p)
{
    return p == AUDIO_PATH_HANDSET || p == AUDIO_PATH_HEADSET || p == AUDIO_PATH_SPEAKER ||
           p == AUDIO_PATH_DOCK_SPEAKER;
}

TEST_F(AudioPathThreads, PlugEventsAndJackChecksDoNotTearTheState)
{
    std::atomic<bool> go{false};
    std::thread events([&] {
        while (!go)
            std::this_thread::yield();
        for (int i = 0; i < kRounds; i++) {
            if (i % 2)
                AP_selectHeadsetPath();
            else
                AP_leaveHeadsetPath();
            if (!KYRU_MODEL_HAS_BLUETOOTH) {
                AP_setDocked(i % 3 == 0);
                if (AP_isDocked())
                    AP_selectDockSpeaker();
                else
                    AP_leaveDockPath();
            }
        }
    });
    go = true;
    for (int i = 0; i < kRounds; i++) {
        setJack(i % 2);
        AP_checkHeadsetJack(0);
        if (i % 2)
            AP_selectSpeakerPath();
        else
            AP_selectHandsetPath();
    }
    events.join();
    // Whatever the interleaving, the state is one a single thread could have left.
    EXPECT_TRUE(isPath(path())) << path();
    int plugged = AP_state.headsetPlugged;
    EXPECT_TRUE(plugged == 0 || plugged == 1);
    int restore = AP_state.restorePath;
    EXPECT_TRUE(restore == -1 || isPath(restore)) << restore;
}

} // namespace
