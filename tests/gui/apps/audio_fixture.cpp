// The blocks, the stand-in and the queue reader behind the audio-path and volume tests, and the
// peers they answer for.
#include "tests/gui/apps/audio_fixture.h"
#include "tests/gui/support/gui_app_start.h"
#include "tests/gui/support/gui_queue_drain.h"

#include "gui/apps/apps_seam.h"
#include "kyru/device.h"
#include "gui/apps/menu_pos.h"
#include "gui/services/xml_services.h"
#include "gui/apps/settings/settings.h"
#include "gui/apps/config_cache.h"
#include "gui/render/lang.h"
#include "gui/runtime/gui_queue.h"
#include "kyru/audio.h"
#include "kyru/callctl.h"
#include "kyru/evmgr.h"
#include "kyru/guivar.h"
#include "kyru/shstruct.h"
#include "platform/field.h"
#include "platform/path.h"
#include "sim/audiosrv/audiosrv_sim.h"
#include "sim/cfgmgr/cfgmgr_sim.h"
#include "tests/gui/support/engine_hooks.h"

#include <sys/shm.h>
#include <unistd.h>

AudioPeers audioPeers;

int SET_inFront() { return audioPeers.settingsInFront; }
int XSVC_pageActive() { return audioPeers.pageActive; }
void XSVC_onAppSuspend() { audioPeers.pageSuspended++; }

namespace {

uint8_t *evmgrBlock = nullptr;

} // namespace

void AudioFixture::SetUp()
{
    audioPeers = AudioPeers{};
    ASSERT_EQ(cfgmgr_sim_create_block(), 0);
    ASSERT_EQ(init_shstruct(KYRU_GGUIVAR_KEY, KYRU_GGUIVAR_SIZE, KYRU_GGUIVAR_KEY, 1, 0), 1);
    // A fatal assertion inside a helper returns only from that helper, so this wrapper is what
    // stops SetUp when the phrases do not load.
    ASSERT_NO_FATAL_FAILURE(loadEnglishPhrases());
    ASSERT_EQ(init_shstruct(KYRU_GAUDIOVAR_KEY, KYRU_GAUDIOVAR_SIZE, KYRU_GAUDIOVAR_KEY, 1, 0), 1);
    ASSERT_EQ(init_shstruct(kyru_ftok("/var/tmp", 'H'), KYRU_GEVMGRVAR_SIZE, kyru_ftok("/var/tmp", 'E'), 1, 0), 1);
    // Size 0 and no flags look up the segment made on the line above and create nothing, so the
    // order matters. A failed lookup gives -1, which shmat refuses too, so the one check below
    // covers both calls.
    evmgrBlock = static_cast<uint8_t *>(shmat(shmget(kyru_ftok("/var/tmp", 'H'), 0, 0), nullptr, 0));
    ASSERT_NE(evmgrBlock, reinterpret_cast<uint8_t *>(-1));
    ASSERT_EQ(audiosrv_sim_start(), 0);
    ASSERT_EQ(initGSCCPVarStruct(), 1);
    GUI_forgetGuiQueueForTest();
    GUI_createGuiQueue();
    ASSERT_GE(GUI_queueDescriptor(), 0);
    registerEngineHooks();
    GUI_initEngine();
    SET_resetConfigCacheForTest();
    SET_loadConfigCache();
    AP_resetForTest();
    setPath(AUDIO_PATH_HANDSET);
    // Drops whatever the start-up steps queued, so a test's first read holds only its own posts.
    posted();
}

void AudioFixture::TearDown()
{
    audiosrv_sim_stop();
    shmdt(evmgrBlock);
    cfgmgr_sim_remove_block();
}

CfgBlock &AudioFixture::cfg() { return *cfgmgr_sim_block(); }

void AudioFixture::setJack(int state) { kyru_put_i32(evmgrBlock + 12, state); }

void AudioFixture::setPath(int p) { AUD_setValue(10, p); }

void AudioFixture::setCallIdle(int idle) { setCurrentCallState(idle ? kCallIdle : kCallConnected); }

int AudioFixture::path() { return AUD_getAudioPath(); }

// Reading empties the queue, so a frame is seen once. A frame of code 65 with text "abc" becomes
// "#65:abc".
std::vector<std::string> AudioFixture::posted()
{
    std::vector<std::string> texts;
    for (const PostedItem &p : drainGuiQueue())
        texts.push_back(p.request ? queryText(p) : "#" + std::to_string(p.code) + ":" + p.text);
    return texts;
}

bool AudioFixture::has(const std::vector<std::string> &texts, const std::string &part)
{
    for (const std::string &t : texts)
        if (t.find(part) != std::string::npos)
            return true;
    return false;
}

size_t AudioFixture::vibratorPulses()
{
    std::string devices = read_file(test_root() + "/sim/log/devices.log");
    size_t n = 0;
    // The trailing space keeps a longer argument such as 10 from counting as 1.
    for (size_t at = devices.find("ioctl 21 1 "); at != std::string::npos; at = devices.find("ioctl 21 1 ", at + 1))
        ++n;
    return n;
}
