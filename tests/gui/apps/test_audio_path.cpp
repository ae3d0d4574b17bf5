// The audio path: the headset jack, the paths selected with and without a headset, the deferred
// save of the default path, and the volumes stored by type.
#include "tests/gui/apps/audio_fixture.h"

#include "gui/apps/config_cache.h"
#include "kyru/audio.h"
#include "kyru/guivar.h"
#include "kyru/model.h"
#include "sim/audiosrv/audiosrv_sim.h"

#include <cstring>
#include <syslog.h>
#include <unistd.h>

namespace {

// Covers the path rules without a dock event, the delayed save of the default path and the storing
// of volumes. Tests set a jack state, path or call state, call one function and read the path, the
// module state or the configuration. A chosen path first becomes the published default and waits
// as pending; timer ticks then write it to the configuration block. The ticks are called by hand,
// so the save delay is counted and not waited for.
struct AudioPathTest : AudioFixture {
    static void tick(int times)
    {
        for (int i = 0; i < times; i++)
            AP_tickDefaultPathSave(0);
    }
    // The setter takes a pointer to a single byte, so the int is narrowed into a byte variable
    // first.
    static void homeInFront(int on)
    {
        uint8_t flag = uint8_t(on);
        setGGuiVarVal(KYRU_VAL_BYTE, KYRU_GGUI_HOME_FLAG, &flag);
    }
};

TEST_F(AudioPathTest, JackStateDecidesTheHeadsetPathAndItsLine)
{
    // Only an audio path that is on the headset moves when the jack is empty: from the headset it
    // goes to the handset, while the speaker stays. A jack value other than 0 or 1 clears the
    // plugged flag but leaves the path.
    struct {
        int jack;
        int before;
        int after;
        int plugged;
        const char *line;
    } cases[] = {
        {1, AUDIO_PATH_SPEAKER, AUDIO_PATH_HEADSET, 1, "Headset Connected"},
        {0, AUDIO_PATH_HEADSET, AUDIO_PATH_HANDSET, 0, "Headset state: Disconnected"},
        {0, AUDIO_PATH_SPEAKER, AUDIO_PATH_SPEAKER, 0, "Headset state: Disconnected"},
        {5, AUDIO_PATH_HEADSET, AUDIO_PATH_HEADSET, 0, "Headset Wrong State"}, // unplugged, path unchanged
    };
    for (const auto &c : cases) {
        AP_resetForTest();
        // Starting as plugged makes the 0 expected in three of the rows a real change made by the
        // check.
        AP_state.headsetPlugged = 1;
        setPath(c.before);
        setJack(c.jack);
        log.clear();
        AP_checkHeadsetJack(0);
        EXPECT_EQ(path(), c.after) << c.jack << " from " << c.before;
        EXPECT_EQ(AP_state.headsetPlugged.load(), c.plugged);
        EXPECT_TRUE(log.contains(c.line)) << c.line;
    }
}

TEST_F(AudioPathTest, RestoringStartsFromTheDefaultPathAndPublishesIt)
{
    // Written to the cache alone, which is where the restoring check takes the default from.
    SET_cache.globalMode.defaultAudioPath = AUDIO_PATH_SPEAKER;
    setJack(0);
    AP_checkHeadsetJack(1);
    EXPECT_EQ(path(), AUDIO_PATH_SPEAKER);
    EXPECT_EQ(GUI_getDefaultAudioPath(), AUDIO_PATH_SPEAKER);
    EXPECT_EQ(AP_state.pendingDefault, AUDIO_PATH_SPEAKER);
    // With the headset in, the headset wins, but the default is still kept as the path to go back
    // to after the pull.
    setJack(1);
    AP_checkHeadsetJack(1);
    EXPECT_EQ(path(), AUDIO_PATH_HEADSET);
    EXPECT_EQ(AP_state.restorePath.load(), AUDIO_PATH_SPEAKER);
}

TEST_F(AudioPathTest, WithAHeadsetTheChosenPathWaitsUntilTheHeadsetIsPulled)
{
    setJack(1);
    AP_checkHeadsetJack(0);
    ASSERT_EQ(path(), AUDIO_PATH_HEADSET);
    // The choice replaces the path remembered at the plug, so the pull leads to the speaker and
    // not to the handset that was on before.
    AP_selectSpeakerPath();
    EXPECT_EQ(path(), AUDIO_PATH_HEADSET);
    AP_leaveHeadsetPath(); // the headset event of the pull
    EXPECT_EQ(path(), AUDIO_PATH_SPEAKER);
    // Leaving clears the plugged flag, and this is why the handset choice below takes effect at
    // once.
    EXPECT_EQ(AP_state.headsetPlugged.load(), 0);
    AP_selectHandsetPath(); // no headset now: at once
    EXPECT_EQ(path(), AUDIO_PATH_HANDSET);
}

TEST_F(AudioPathTest, PluggedByEventTheHeadsetKeepsLaterChoices)
{
    setPath(AUDIO_PATH_SPEAKER);
    AP_selectHeadsetPath(); // the headset event of the plug
    // The plug remembered the speaker; the later handset choice overwrites it, so the newest
    // choice wins on the pull.
    AP_selectHandsetPath();
    EXPECT_EQ(path(), AUDIO_PATH_HEADSET);
    AP_leaveHeadsetPath();
    EXPECT_EQ(path(), AUDIO_PATH_HANDSET);
}

TEST_F(AudioPathTest, LeavingWithNothingRememberedGoesToThePublishedDefault)
{
    struct {
        int published; /* -1: none */
        int after;
    } cases[] = {{AUDIO_PATH_SPEAKER, AUDIO_PATH_SPEAKER}, {AUDIO_PATH_HANDSET, AUDIO_PATH_HANDSET}};
    for (const auto &c : cases) {
        AP_resetForTest();
        AP_noteAudioPath(c.published);
        // Set as a plain value and not through the select function, so no path is remembered and
        // leaving has to use the published default.
        setPath(AUDIO_PATH_HEADSET);
        AP_leaveHeadsetPath();
        EXPECT_EQ(path(), c.after);
    }
}

TEST_F(AudioPathTest, TheHeadsetPathRemembersNeitherItselfNorTheDockNorWhileDocked)
{
    // Remembering the headset itself would make a pull return to the headset. While docked nothing
    // is remembered either, so the speaker in the last row leaves -1.
    struct {
        int before;
        int docked;
        int remembered;
    } cases[] = {
        {AUDIO_PATH_SPEAKER, 0, AUDIO_PATH_SPEAKER},
        {AUDIO_PATH_HEADSET, 0, -1},
        {AUDIO_PATH_DOCK_SPEAKER, 0, -1},
        {AUDIO_PATH_SPEAKER, 1, -1},
    };
    for (const auto &c : cases) {
        AP_resetForTest();
        AP_setDocked(c.docked);
        setPath(c.before);
        AP_selectHeadsetPath();
        EXPECT_EQ(path(), AUDIO_PATH_HEADSET);
        EXPECT_EQ(AP_state.restorePath.load(), c.remembered) << c.before << " docked " << c.docked;
    }
}

TEST_F(AudioPathTest, SpeakerPathIsTheSpeakerOrTheDockSpeaker)
{
    for (int p : {0, 1, 2, 6, 7}) {
        setPath(p);
        EXPECT_EQ(AP_isSpeakerPath(), p == 2 || p == 6) << p;
    }
}

TEST_F(AudioPathTest, ChoiceMadeInACallIsSavedFiveSecondsAfterHomeIsBackAndIdle)
{
    // The stored value starts different from the choice, so an early save would show.
    cfg().globalMode.defaultAudioPath = AUDIO_PATH_SPEAKER;
    setCallIdle(0);
    homeInFront(1);
    AP_noteAudioPath(AUDIO_PATH_HANDSET);
    // Home is in front but a call is on; the next round has no call but home is away. Neither
    // round of 20 ticks may save or use up any of the delay.
    tick(20);
    EXPECT_EQ(cfg().globalMode.defaultAudioPath, AUDIO_PATH_SPEAKER);
    setCallIdle(1);
    homeInFront(0);
    tick(20);
    EXPECT_EQ(cfg().globalMode.defaultAudioPath, AUDIO_PATH_SPEAKER);
    homeInFront(1);
    // Both conditions now hold. The fourth tick must not save and the fifth must, which proves
    // that the full count starts only here.
    tick(4);
    EXPECT_EQ(cfg().globalMode.defaultAudioPath, AUDIO_PATH_SPEAKER);
    tick(1);
    EXPECT_EQ(cfg().globalMode.defaultAudioPath, AUDIO_PATH_HANDSET);
    EXPECT_EQ(AP_state.pendingDefault, AP_NO_PENDING_PATH);
}

TEST_F(AudioPathTest, SaveIsImmediateBeforeChargingModeAndOnlyForHandsetOrSpeaker)
{
    AP_noteAudioPath(AUDIO_PATH_HEADSET);
    // A zero countdown means that no save is armed: the headset is published as the default but is
    // not to be stored.
    EXPECT_EQ(AP_state.saveCountdown, 0);
    EXPECT_EQ(GUI_getDefaultAudioPath(), AUDIO_PATH_HEADSET);
    AP_noteAudioPath(AUDIO_PATH_SPEAKER);
    // The argument 1 skips the countdown, so a single tick stores the speaker.
    AP_tickDefaultPathSave(1);
    EXPECT_EQ(cfg().globalMode.defaultAudioPath, AUDIO_PATH_SPEAKER);
}

TEST_F(AudioPathTest, VolumesAreStoredByTypeAndLiveOnlyOnTheirPath)
{
    // Every volume is stored whatever the path, but it is sent to the audio server only while its
    // own path is on. Type 15 on path 2 fills speakerVolume and value 19 and sends code 6; on path
    // 0 it does the first two only.
    struct {
        int type;
        int valueId;
        uint16_t GlobalModeSettings::*field;
        int livePath; /* -1: never live */
        int liveCode;
    } cases[] = {
        {15, 19, &GlobalModeSettings::speakerVolume, 2, 6},
        {11, 20, &GlobalModeSettings::handsetVolume, 0, 7},
        {12, 23, &GlobalModeSettings::headsetVolume, 1, 8},
        {17, 24, &GlobalModeSettings::dockSpeakerVolume, 6, 10},
        {16, 25, &GlobalModeSettings::dockRingVolume, -1, 9},
        {13, 21, &GlobalModeSettings::ringerVolume, -1, 5},
    };
    int value = 1;
    for (const auto &c : cases) {
        for (int p : {0, 1, 2, 6}) {
            // Runs through 2, 3, 4, 5, 1 and round again. Neighbouring runs differ, so a value
            // left from the run before cannot pass for a new one.
            value = value % 5 + 1;
            setPath(p);
            // Forgets the requests of earlier runs, so that only this volume change is searched.
            audiosrv_sim_clear();
            AP_applyVolume(c.type, value);
            EXPECT_EQ(SET_cache.globalMode.*(c.field), value) << c.type;
            EXPECT_EQ(AUD_getValue(c.valueId), value) << c.type;
            bool live = p == c.livePath;
            // The server receives requests on its own time, so an expected one is waited for up to
            // a limit. Where none is expected there is nothing to wait for, and 20 ms give a wrong
            // one the time to arrive.
            if (live)
                ASSERT_TRUE(audiosrv_sim_wait_requests(1, 5000)) << c.type;
            else
                usleep(20 * 1000);
            bool sent = false;
            for (const AudioSrvRequest &r : audiosrv_sim_requests())
                sent = sent || (r.code == c.liveCode && r.a == value);
            EXPECT_EQ(sent, live) << c.type << " on path " << p;
        }
    }
    GlobalModeSettings before = SET_cache.globalMode;
    // Type 14 is not in the table above, so it must leave the whole settings structure unchanged,
    // byte for byte.
    AP_applyVolume(14, 3);
    EXPECT_EQ(0, memcmp(&before, &SET_cache.globalMode, sizeof before));
}

TEST_F(AudioPathTest, VolumeImagesByType)
{
    EXPECT_STREQ(AP_volumeImageName(11), KYRU_MODEL_HAS_BLUETOOTH ? "middle_receiver_volume_ossine.png"
                                                                   : "middle_receiver_volume.png");
    EXPECT_STREQ(AP_volumeImageName(12), "middle_headset_volume.png");
    EXPECT_STREQ(AP_volumeImageName(15), "middle_speaker_volume.png");
    EXPECT_STREQ(AP_volumeImageName(16), "middle_docring_volume.png");
    EXPECT_STREQ(AP_volumeImageName(17), "middle_docspeaker_volume.png");
    EXPECT_STREQ(AP_volumeImageName(13), "middle_ringer_volume.png");
    // An unknown type falls back to the ringer picture, the same one that type 13 gets.
    EXPECT_STREQ(AP_volumeImageName(99), "middle_ringer_volume.png");
}

} // namespace
