// The audio-path choice card of the model with Bluetooth: what it offers from each path, what is
// hidden or greyed, and the switch to the chosen path.
#include "tests/gui/apps/audio_fixture.h"

#include "gui/apps/config_cache.h"
#include "gui/apps/menu_pos.h"
#include "gui/engine/card_page.h"
#include "gui/engine/prompt_stack.h"
#include "kyru/guivar.h"

// Checks the choice card by its posted text and the switch by calling the apply function with an
// item index. An index means a place on the card for the current path, so item 0 is the speaker
// from the handset but the handset from the speaker. The answer here comes from the shared peer
// record, which SetUp resets to "not connected", so a test that needs Bluetooth sets it first.
int BTUI_deviceConnected() { return audioPeers.bluetoothConnected; }

namespace {

struct AudioChoice : AudioFixture {
    static std::string card()
    {
        // The read drains the whole queue, so posts made before the card or along with it are gone
        // afterwards. An empty string means that no card was posted.
        AP_showSelectAudioPath();
        for (const std::string &t : posted())
            if (t.find("card=selectap") != std::string::npos)
                return t;
        return "";
    }
};

TEST_F(AudioChoice, EachPathOffersTheOtherThree)
{
    // With both devices present no row is hidden, so h is 0 throughout. From the headset path
    // Bluetooth is still greyed, with an empty selap2, although it is connected.
    audioPeers.bluetoothConnected = 1;
    AP_state.headsetPlugged = 1;
    struct {
        int path;
        const char *items;
    } cases[] = {
        {AUDIO_PATH_BLUETOOTH, "ap0=Speaker&h0=0&selap0=SELECT_AP&color0=&ap1=Handset&h1=0&selap1=SELECT_AP&color1=&"
                               "ap2=Headset&h2=0&selap2=SELECT_AP&color2=&"},
        {AUDIO_PATH_HEADSET, "ap0=Handset&h0=0&selap0=SELECT_AP&color0=&ap1=Speaker&h1=0&selap1=SELECT_AP&color1=&"
                             "ap2=Bluetooth&h2=0&selap2=&color2=DARKGRAY&"},
    };
    for (const auto &c : cases) {
        setPath(c.path);
        std::string text = card();
        EXPECT_NE(text.find(c.items), std::string::npos) << text;
    }
    setPath(AUDIO_PATH_DOCK_SPEAKER);
    EXPECT_EQ(card(), "");
}

TEST_F(AudioChoice, OnTheSpeakerHeadsetAndBluetoothAreHiddenWithoutTheirDevices)
{
    setPath(AUDIO_PATH_SPEAKER);
    std::string text = card();
    EXPECT_NE(text.find("ap0=Handset&h0=0&selap0=SELECT_AP&"), std::string::npos) << text;
    // A missing device sets h to 1 but keeps its slot, so the indexes of the items do not shift.
    EXPECT_NE(text.find("ap1=Bluetooth&h1=1&"), std::string::npos) << text;
    EXPECT_NE(text.find("ap2=Headset&h2=1&"), std::string::npos) << text;
}

TEST_F(AudioChoice, ADisabledSpeakerIsGreyedAndRefused)
{
    cfg().ui.speakerDisabled = 1;
    // The cache was loaded in SetUp, before the block was changed, so the test sets both.
    SET_cache.ui.speakerDisabled = 1;
    setPath(AUDIO_PATH_HANDSET);
    std::string text = card();
    EXPECT_NE(text.find("ap0=Speaker&h0=0&selap0=&color0=DARKGRAY&"), std::string::npos) << text;
    // The apply function is called directly, past the greyed row, so it has to refuse by itself.
    AP_applySelectedPath(0);
    EXPECT_EQ(path(), AUDIO_PATH_HANDSET);
    EXPECT_TRUE(has(posted(), "Speaker Disabled"));
}

TEST_F(AudioChoice, ChoosingSwitchesConfirmsAndArmsTheSave)
{
    struct {
        int from;
        int item;
        int to;
        int confirmation;
        // True where the new path must be left pending as the default: the handset and speaker
        // are, Bluetooth and the headset are not.
        bool noted;
    } cases[] = {
        {AUDIO_PATH_HANDSET, 0, AUDIO_PATH_SPEAKER, 6370, true},
        {AUDIO_PATH_SPEAKER, 0, AUDIO_PATH_HANDSET, 6369, true},
        {AUDIO_PATH_SPEAKER, 1, AUDIO_PATH_BLUETOOTH, 6371, false},
        {AUDIO_PATH_BLUETOOTH, 2, AUDIO_PATH_HEADSET, 6368, false},
    };
    for (const auto &c : cases) {
        AP_resetForTest();
        // Clears the prompt of the previous row, so the top prompt can only come from this choice.
        GUI_resetPromptStack();
        setPath(c.from);
        AP_applySelectedPath(c.item);
        EXPECT_EQ(path(), c.to);
        char expected[KYRU_PHRASE_BUFFER_SIZE];
        GUI_lookupPhraseByIndex(c.confirmation, expected);
        EXPECT_STREQ(GUI_topPromptText(), expected);
        EXPECT_EQ(AP_state.pendingDefault, c.noted ? c.to : AP_NO_PENDING_PATH);
        EXPECT_TRUE(has(posted(), "#65:"));
    }
    setPath(AUDIO_PATH_HANDSET);
    // The card has items 0 to 2; one past the end and one before the start must both leave the
    // path alone.
    AP_applySelectedPath(3);
    AP_applySelectedPath(-1);
    EXPECT_EQ(path(), AUDIO_PATH_HANDSET);
}

TEST_F(AudioChoice, APageIsSuspendedAndTheSettingsPositionKept)
{
    audioPeers.pageActive = 1;
    audioPeers.settingsInFront = 1;
    // The settings screen under the choice card has its third line selected.
    CardPage *body = GUI_bodyPage();
    body->count = 3;
    body->selected = 3;
    // Starting from an empty stack, a top of 1 proves that showing the card saved exactly one
    // position.
    SET_menuStackReset();
    setPath(AUDIO_PATH_HANDSET);
    EXPECT_NE(card(), "");
    EXPECT_EQ(audioPeers.pageSuspended, 1);
    ASSERT_NE(SET_menuPosStack(), nullptr);
    ASSERT_EQ(SET_menuPosStack()->top, 1);
    EXPECT_EQ(SET_menuPosStack()->positions[0], 3);
    // The page belongs to the engine, so the borrowed values are cleared again.
    body->count = 0;
    body->selected = 0;
}

TEST_F(AudioChoice, BluetoothTakesOverFromAPulledHeadset)
{
    audioPeers.bluetoothConnected = 1;
    setPath(AUDIO_PATH_HANDSET);
    // Selecting the headset from the handset would normally bring the handset back on the pull; a
    // connected Bluetooth device goes first.
    AP_selectHeadsetPath();
    AP_leaveHeadsetPath();
    EXPECT_EQ(path(), AUDIO_PATH_BLUETOOTH);
    AP_selectAccessoryPath();
    EXPECT_EQ(path(), AUDIO_PATH_BLUETOOTH);
}

} // namespace
