// The volume application: which volume the keys open, the card it shows, the ringer's walk down
// to vibrate and silent and back, and how it leaves.
#include "tests/gui/apps/audio_fixture.h"

#include "gui/apps/config_cache.h"
#include "kyru/audio.h"
#include "kyru/model.h"

#include <cstring>

namespace {

// Tests call the application's handler directly and read the results in three places: the posted
// texts, the AP_volume record, and the ringer settings, which exist both in SET_cache and in the
// saved configuration.
struct VolumeApp : AudioFixture {
    void SetUp() override
    {
        AudioFixture::SetUp();
        // The ringer volume is refused without this right, so the tests start with it and one test
        // takes it away.
        cfg().ui.settingsAccess = 1;
        // Both flags at 0 mean that the phone rings. Vibrate is silentMode 1, and silent is
        // ledIndicatorOff 1 with silentMode back at 0.
        SET_cache.globalMode.silentMode = 0;
        SET_cache.globalMode.ledIndicatorOff = 0;
        AP_registerVolumeApp();
    }
    static int offer(const char *event, const char *href = "volume")
    {
        RequestList *r = GUI_newStringList();
        // A null href or event leaves the parameter out of the request altogether, which is not
        // the same as sending it empty.
        if (href)
            GUI_listSet(r, "href", href);
        if (event)
            GUI_listSet(r, "event", event);
        int rc = AP_handleVolumeEvent(r);
        GUI_freeRequestList(r);
        return rc;
    }
    static std::vector<std::string> open()
    {
        GUI_switchApp("volume", nullptr);
        // Throws away what the switch itself queued. APP_INIT is then delivered by hand, so the
        // returned texts are the answer to it alone.
        posted();
        EXPECT_EQ(offer("APP_INIT"), 1);
        return posted();
    }
    static std::string lastCard(const std::vector<std::string> &texts)
    {
        // Searched from the end, because several cards may have been posted and the last one is
        // what the user sees. An empty string means that no volume card was posted.
        for (auto it = texts.rbegin(); it != texts.rend(); ++it)
            if (it->find("card=volume&") != std::string::npos)
                return *it;
        return "";
    }
};

TEST_F(VolumeApp, OnlyItsOwnRequestsWithAnEventAreTaken)
{
    EXPECT_EQ(offer("APP_INIT", "basic"), 0);
    EXPECT_EQ(offer("APP_INIT", nullptr), 0);
    EXPECT_EQ(offer(nullptr), 0);
    EXPECT_EQ(offer("SOMETHING_ELSE"), 0);
}

TEST_F(VolumeApp, TheVolumeOfTheMomentIsChosen)
{
    // Docking and a call decide together: idle gives a ring volume, a call gives the volume of the
    // audio path. The two dock volumes go up to 10, the others to 6.
    struct {
        int callIdle;
        // Bits 0x02 and 0x04 make an idle phone choose by audio path, as in a call; 0x08 does not
        // and leaves the ringer.
        uint32_t statusFlags;
        int docked;
        int path;
        int type;
        int maximum;
    } cases[] = {
        {1, 0, 0, AUDIO_PATH_SPEAKER, VOLUME_RINGER, 6},
        {1, 0, 1, AUDIO_PATH_DOCK_SPEAKER, VOLUME_DOCK_RING, 10},
        {0, 0, 0, AUDIO_PATH_SPEAKER, VOLUME_SPEAKER, 6},
        {0, 0, 0, AUDIO_PATH_HEADSET, VOLUME_HEADSET, 6},
        {0, 0, 0, AUDIO_PATH_HANDSET, VOLUME_HANDSET, 6},
        {0, 0, 1, AUDIO_PATH_DOCK_SPEAKER, VOLUME_DOCK_SPEAKER, 10},
        {1, 0x02, 0, AUDIO_PATH_SPEAKER, VOLUME_SPEAKER, 6}, // a phone-service stream out
        {1, 0x04, 0, AUDIO_PATH_HANDSET, VOLUME_HANDSET, 6}, // or in
        {1, 0x08, 0, AUDIO_PATH_HANDSET, VOLUME_RINGER, 6},
    };
    for (const auto &c : cases) {
        setCallIdle(c.callIdle);
        AP_setDocked(c.docked);
        cfg().status.flags = c.statusFlags;
        setPath(c.path);
        AP_selectVolumeType();
        EXPECT_EQ(AP_volume.type, c.type) << c.path << " idle " << c.callIdle << " flags " << c.statusFlags;
        EXPECT_EQ(AP_volume.maximum, c.maximum);
    }
}

TEST_F(VolumeApp, LevelIsTheServersClampedToTheMaximum)
{
    // 9 is above the ringer's maximum of 6 and must be cut to it, while 3 passes unchanged.
    AUD_setVolume(VOLUME_RINGER, 9);
    AP_selectVolumeType();
    EXPECT_EQ(AP_volume.level, 6);
    AUD_setVolume(VOLUME_RINGER, 3);
    AP_selectVolumeType();
    EXPECT_EQ(AP_volume.level, 3);
}

TEST_F(VolumeApp, InitShowsTheRingerCardWithItsLevel)
{
    AUD_setVolume(VOLUME_RINGER, 3);
    std::string card = lastCard(open());
    // The shown level is one more than the stored one, 3 as "Level 4", because the ringer still
    // rings at 0.
    EXPECT_NE(card.find("card=volume&back=middle_ringer_volume.png&vol=Ring&volume=3&max=6&level=Level 4"),
              std::string::npos)
        << card;
    EXPECT_EQ(AP_volume.inFront, 1);
}

TEST_F(VolumeApp, WithoutSettingsAccessTheRingerIsRefused)
{
    cfg().ui.settingsAccess = 0;
    auto texts = open();
    // The application asks to be released instead of drawing a card. The condition in the message
    // keeps an empty list from being indexed.
    EXPECT_TRUE(has(texts, "event=APP_RELEASE")) << (texts.empty() ? "" : texts[0]);
    EXPECT_EQ(lastCard(texts), "");
}

TEST_F(VolumeApp, RingerWalksDownToVibrateAndSilentAndBackUp)
{
    AUD_setVolume(VOLUME_RINGER, 1);
    open();
    // The first press goes from 1 to 0, which is still ringing; it takes another press at 0 to
    // reach vibrate.
    ASSERT_EQ(offer("KEY_VOL_DOWN"), 1);
    EXPECT_EQ(AP_volume.level, 0);
    EXPECT_EQ(SET_cache.globalMode.silentMode, 0);
    EXPECT_EQ(vibratorPulses(), 0u);

    offer("KEY_VOL_DOWN"); // vibrate, with one pulse
    EXPECT_EQ(SET_cache.globalMode.silentMode, 1);
    EXPECT_EQ(SET_cache.globalMode.ledIndicatorOff, 0);
    EXPECT_EQ(vibratorPulses(), 1u);
    EXPECT_NE(lastCard(posted()).find("&max=0&level=Vibrate"), std::string::npos);

    offer("KEY_VOL_DOWN"); // silent
    EXPECT_EQ(SET_cache.globalMode.silentMode, 0);
    EXPECT_EQ(SET_cache.globalMode.ledIndicatorOff, 1);
    EXPECT_EQ(vibratorPulses(), 1u);
    EXPECT_NE(lastCard(posted()).find("&max=0&level=Silent"), std::string::npos);
    // Silent is the end of the walk, so a further press must not wrap round to vibrate or ringing.
    offer("KEY_VOL_DOWN"); // stays silent
    EXPECT_EQ(SET_cache.globalMode.ledIndicatorOff, 1);

    offer("KEY_VOL_UP"); // back to vibrate, with a pulse
    EXPECT_EQ(SET_cache.globalMode.silentMode, 1);
    EXPECT_EQ(SET_cache.globalMode.ledIndicatorOff, 0);
    EXPECT_EQ(vibratorPulses(), 2u);
    offer("KEY_VOL_UP"); // ringing at level 0
    EXPECT_EQ(SET_cache.globalMode.silentMode, 0);
    EXPECT_EQ(AP_volume.level, 0);
    offer("KEY_VOL_UP");
    EXPECT_EQ(AP_volume.level, 1);
    // The key stores the new level in two places, the audio server and the settings cache.
    EXPECT_EQ(AUD_getVolume(VOLUME_RINGER), 1);
    EXPECT_EQ(SET_cache.globalMode.ringerVolume, 1);
}

TEST_F(VolumeApp, UpStopsAtTheMaximumAndTheDockRingCountsFromSilent)
{
    AP_setDocked(1);
    // For the dock ring 0 is itself silent, so level 1 is shown as "Level 1", without the extra
    // one that the ringer adds.
    AUD_setVolume(VOLUME_DOCK_RING, 0);
    std::string card = lastCard(open());
    EXPECT_NE(card.find("back=middle_docring_volume.png"), std::string::npos) << card;
    EXPECT_NE(card.find("&max=10&level=Silent"), std::string::npos) << card;
    offer("KEY_VOL_UP");
    EXPECT_NE(lastCard(posted()).find("&volume=1&max=10&level=Level 1"), std::string::npos);
    // Nine presses lead from 1 to 10; the other three must leave it there.
    for (int i = 0; i < 12; i++)
        offer("KEY_VOL_UP");
    EXPECT_EQ(AP_volume.level, 10);
    EXPECT_EQ(AUD_getVolume(VOLUME_DOCK_RING), 10);
}

TEST_F(VolumeApp, ADialKeyLeavesAndIsPassedToHomeOnExit)
{
    struct {
        const char *key;
        const char *passed;
    } cases[] = {{"KEY_5", "DIGIT5"}, {"KEY_STAR", "STAR"}, {"KEY_POUND", "POUND"}};
    for (const auto &c : cases) {
        open();
        SET_cache.globalMode.ringerVolume = 4;
        // The key returns 0, as not taken, although it starts the release and saves the cached
        // ringer volume to the configuration.
        EXPECT_EQ(offer(c.key), 0) << c.key;
        EXPECT_TRUE(has(posted(), "event=APP_RELEASE"));
        EXPECT_EQ(cfg().globalMode.ringerVolume, 4);
        // The digit waits in pendingEvent until the application exits and is posted only then,
        // after which the field is empty again.
        EXPECT_EQ(offer("APP_EXIT"), 1);
        auto texts = posted();
        EXPECT_TRUE(has(texts, std::string("event=") + c.passed)) << c.key;
        EXPECT_TRUE(has(texts, "card=volkeys"));
        EXPECT_EQ(AP_volume.pendingEvent[0], '\0');
        EXPECT_EQ(AP_volume.app, nullptr);
        // Ends the application so that the next key starts from a fresh opening, and the posted()
        // below discards what the exit queued.
        GUI_exitApp(GUI_findApp("volume"));
        posted();
    }
}

TEST_F(VolumeApp, AcceptSavesCancelAndSuspendLeave)
{
    for (const char *event : {"KEY_ACCEPT", "CANCEL", "APP_SUSPEND"}) {
        open();
        // The cache and the saved configuration get different values, so the result shows who
        // saved: 2 after accept, 5 left alone after cancel and suspend.
        SET_cache.globalMode.ringerVolume = 2;
        cfg().globalMode.ringerVolume = 5;
        EXPECT_EQ(offer(event), 1);
        auto texts = posted();
        EXPECT_TRUE(has(texts, "card=volkeys")) << event;
        EXPECT_TRUE(has(texts, "event=APP_RELEASE")) << event;
        EXPECT_EQ(AP_volume.inFront, 0);
        EXPECT_EQ(cfg().globalMode.ringerVolume, strcmp(event, "KEY_ACCEPT") == 0 ? 2 : 5) << event;
        GUI_exitApp(GUI_findApp("volume"));
        posted();
    }
}

TEST_F(VolumeApp, ResumeChoosesTheVolumeAgain)
{
    open();
    // The phone was idle at opening and has a call on the speaker now, so keeping the earlier
    // choice would show the wrong volume.
    setCallIdle(0);
    setPath(AUDIO_PATH_SPEAKER);
    // Cleared by hand to put the application in the background without going through APP_SUSPEND,
    // which would also ask for a release.
    AP_volume.inFront = 0;
    EXPECT_EQ(offer("APP_RESUME"), 1);
    EXPECT_EQ(AP_volume.type, VOLUME_SPEAKER);
    EXPECT_EQ(AP_volume.inFront, 1);
    EXPECT_NE(lastCard(posted()).find("back=middle_speaker_volume.png&vol=Speaker"), std::string::npos);
}

} // namespace

namespace {

TEST_F(VolumeApp, RequestsArrivingAfterTheReleasePostNothing)
{
    open();
    GUI_exitApp(GUI_findApp("volume")); // frees the record; APP_EXIT is still queued
    posted();
    // Late requests are still taken with 1, but with the record gone they must not draw a card.
    EXPECT_EQ(offer("KEY_VOL_UP"), 1);
    EXPECT_EQ(offer("CANCEL"), 1);
    EXPECT_EQ(lastCard(posted()), "");
}

} // namespace
