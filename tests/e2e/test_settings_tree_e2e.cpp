// The settings tree as a user walks it with the keys from the idle screen, in the model built:
// every menu and page with its title, lines and soft keys, and where Back goes from it; the phone
// settings changed through their screens, written to the configuration manager and shown again
// after the gui starts anew; the values the screens refuse, with their prompts, and nothing sent;
// and the locked settings that only the unlock sequence opens.
#include "tests/e2e/handset_fixture.h"

#include "kyru/model.h"

#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Keys = std::vector<const char *>;

/* What a screen shows: its title, its soft keys and (a part of) its lines; null: not checked. */
struct Screen {
    const char *title;
    const char *softkeys;
    const char *body;
};

struct SettingsTree : HandsetTest {
    void startRegistered(bool fresh = true)
    {
        std::vector<std::string> args = {"start", "--register", "1001"};
        if (fresh)
            args.insert(args.begin() + 1, "--fresh");
        ASSERT_EQ(tool(args).status, 0);
        ASSERT_TRUE(stateShows("softkeys: Redial, NewCall")) << tool({"state"}).out << guiLog();
    }
    void key(const char *name) { ASSERT_EQ(tool({"key", name}).status, 0) << name; }
    void keys(const Keys &names)
    {
        for (const char *name : names)
            key(name);
    }
    std::string state() { return tool({"state"}).out; }
    /* Waits for the screen, then checks all it shows at once. */
    void expectScreen(const Screen &s)
    {
        ASSERT_TRUE(stateShows(std::string("title: ") + s.title + "\n")) << state() << guiLog();
        if (s.softkeys) {
            EXPECT_TRUE(stateShows(std::string("softkeys: ") + s.softkeys + "\n")) << state();
        }
        if (s.body) {
            EXPECT_TRUE(stateShows(std::string("body: ") + s.body)) << state();
        }
    }
    /* From anywhere in settings: the application released, the main menu opened anew. */
    void openSettings()
    {
        key("ONHOOK");
        ASSERT_TRUE(stateShows("softkeys: Redial, NewCall")) << state();
        key("DOWN");
        ASSERT_TRUE(stateShows("title: SETTINGS\n")) << state() << guiLog();
    }
    std::string config(const char *group, const char *field)
    {
        ToolResult r = tool({"config", "get", group, field});
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out.substr(0, r.out.find('\n'));
    }
    void setConfig(const char *group, const char *field, const char *value)
    {
        ToolResult r = tool({"config", "set", group, field, value});
        ASSERT_EQ(r.status, 0) << r.err;
    }
    /* The frames the configuration manager stand-in has received so far. */
    std::vector<std::string> cfgFrames() const
    {
        std::string all = read_file(dir + "/root/sim/log/cfgmgr.log");
        std::vector<std::string> lines;
        for (size_t at = 0; at < all.size();) {
            size_t end = all.find('\n', at);
            if (end == std::string::npos)
                end = all.size();
            if (end > at)
                lines.push_back(all.substr(at, end - at));
            at = end + 1;
        }
        return lines;
    }
    /* A change announcement (type 1) for a group's event id, among the frames from `from` on. */
    bool announced(size_t from, int eventId) const
    {
        std::vector<std::string> frames = cfgFrames();
        char body[16];
        snprintf(body, sizeof body, " 1 16 %02x000000", eventId);
        for (size_t i = from; i < frames.size(); i++)
            if (frames[i].find(body) != std::string::npos)
                return true;
        return false;
    }
    /* Waits until the frames stop growing for a moment: what the last key caused has arrived. */
    size_t settledFrameCount()
    {
        size_t n = cfgFrames().size();
        for (int quiet = 0; quiet < 4;) {
            usleep(100000);
            size_t now = cfgFrames().size();
            quiet = now == n ? quiet + 1 : 0;
            n = now;
        }
        return n;
    }
};

constexpr bool kBluetooth = KYRU_MODEL_HAS_BLUETOOTH;

const char *const kMainBody =
    "Phone Settings\tNetwork Profiles\tSystem Configuration\tDevice Information\tModel Information\tStatus\n";
const char *const kPhoneBody = kBluetooth
                                   ? "Sound Settings\tDisplay Settings\tKeypad Settings\tCustomize Home Page\tBluetooth\n"
                                   : "Sound Settings\tDisplay Settings\tKeypad Settings\tCustomize Home Page\n";
const char *const kVolumeBody =
    kBluetooth ? "Ring\tSpeaker\tHandset\tHeadset\n" : "Ring\tSpeaker\tHandset\tHeadset\tDocking Speaker\tDocking Ring\n";

/* One screen of the tree: the keys that reach it from the main menu, what it shows, the keys of
 * its Back (or Cancel) and the screen Back goes to. */
struct Visit {
    Keys path;
    Screen shows;
    Keys back;
    const char *backTitle;
};

const Keys kSoftCancel = {"SOFT2", "2"}; // Cancel is the soft-key menu's second entry
const Keys kSoftBack = {"SOFT2"};
const Keys kOnlyKey = {"SOFT1"};

const Visit kTree[] = {
    {{"1"}, {"Phone Settings", "Select, Back, ", kPhoneBody}, kSoftBack, "SETTINGS"},
    {{"1", "1"},
     {"Sound Settings", "Select, Back, ", "Ring Tone\tVolumes\tAlert Pattern Ring Only\tRing Output Speaker\n"},
     kSoftBack,
     "Phone Settings"},
    {{"1", "1", "1"}, {"Ring tone settings", "Select, Back, ", "Current Settings\tAvailable Ring Tones\n"}, kSoftBack,
     "Sound Settings"},
    {{"1", "1", "1", "2"}, {"Ring Tone", "Play, Back, Apply, ", "Chirp 1"}, {"SOFT2", "1"}, "Ring tone settings"},
    {{"1", "1", "2"}, {"Volume Settings", "Select, Back, ", kVolumeBody}, kSoftBack, "Sound Settings"},
    {{"1", "1", "2", "1"}, {"Ring", "Save, Cancel, ", nullptr}, kSoftBack, "Volume Settings"},
    {{"1", "1", "2", "3"}, {"Handset", "Save, Cancel, ", nullptr}, kSoftBack, "Volume Settings"},
    {{"1", "1", "3"},
     {"Alert Pattern", "Select, Save, Cancel, ", "Ring Only\tVibrate Only\tSilent\tVibrate, Then Ring\tVibrate and Ring\n"},
     kSoftCancel,
     "Sound Settings"},
    {{"1", "1", "4"}, {"Ring Output", "Select, Save, Cancel, ", "Speaker\tHeadset\tSpeaker and Headset\n"}, kSoftCancel,
     "Sound Settings"},
    {{"1", "2"},
     {"Display Settings", "Select, Back, ",
      "Display Brightness\tDisplay Timeout 1 Minute\tLED Coverage Indicator Enabled\n"},
     kSoftBack,
     "Phone Settings"},
    {{"1", "2", "1"}, {"Display Brightness", "Save, Cancel, ", nullptr}, kSoftBack, "Display Settings"},
    {{"1", "2", "2"}, {"Display Timeout", "Select, Save, Cancel, ", "10 Seconds\t30 Seconds\t1 Minute\t2 Minutes\n"},
     kSoftCancel, "Display Settings"},
    {{"1", "2", "3"}, {"LED Coverage Indicator", "Select, Save, Cancel, ", "Enable\tDisable\n"}, kSoftCancel,
     "Display Settings"},
    {{"1", "3"},
     {"Keypad Settings", "Select, Back, ", "Any Key Answer Disabled\tKeypad Auto Lock Disabled\tKeypad Tone Normal\n"},
     kSoftBack,
     "Phone Settings"},
    {{"1", "3", "1"}, {"Any Key Answer", "Select, Save, Cancel, ", "Enable\tDisable\n"}, kSoftCancel, "Keypad Settings"},
    {{"1", "3", "2"}, {"Keypad Auto Lock", "Select, Save, Cancel, ", "Disable\t15 Seconds\t30 Seconds\t60 Seconds\n"},
     kSoftCancel, "Keypad Settings"},
    {{"1", "3", "3"}, {"Keypad Tone", "Select, Save, Cancel, ", "Disable\tNormal\tLoud\n"}, kSoftCancel,
     "Keypad Settings"},
    {{"1", "4"}, {"Home Page", "Select, Back, ", "Left Softkey Message\tBackground Image\n"}, kSoftBack,
     "Phone Settings"},
    {{"1", "4", "1"}, {"Left Softkey", "Select, Save, Cancel, ", "Message\tPhone Book\n"}, kSoftCancel, "Home Page"},
    {{"1", "4", "2"}, {"Background Image", "Select, Save, Cancel, ", "Default\n"}, kSoftCancel, "Home Page"},
    {{"2"}, {"Network Profiles", "View, Back, ", "Profile 1\tProfile 2\tProfile 3\tProfile 4\n"}, kSoftBack, "SETTINGS"},
    {{"2", "SOFT1"},
     {"Network Profile 1", "Select, Back, ", "Profile Name Profile 1\tNetwork Configuration\tWLAN Configuration\n"},
     kSoftBack,
     "Network Profiles"},
    {{"3"}, {"System Configuration", "Select, Back, ", "Security\tUSB\tWavelink\n"}, kSoftBack, "SETTINGS"},
    {{"3", "1"}, {"Security Configuration", nullptr, "Web Access Enabled Full\t"}, kOnlyKey, "System Configuration"},
    {{"3", "1", "5"}, {"CTL File", "Back, ", nullptr}, kOnlyKey, "Security Configuration"},
    {{"3", "1", "6"}, {"Trust List", "Back, ", nullptr}, kOnlyKey, "Security Configuration"},
    {{"3", "2"},
     {"USB Configuration", "Yes, Save, Cancel, ", "DHCP Enabled NO\tIP Address 192.168.1.10\tSubnet Mask 255.255.255.0\n"},
     kSoftCancel,
     "System Configuration"},
    {{"3", "3"},
     {"Wavelink Configuration", "Change, Back, ",
      "Wavelink Disabled\tAlternate Wavelink Server No\tWavelink Server wavelink.lab\tEnabler Version 1.0"},
     kSoftBack,
     "System Configuration"},
    {{"3", "3", "1"}, {"Wavelink", "Select, Save, Cancel, ", "Disable\tEnable\n"}, kSoftCancel, "Wavelink Configuration"},
    {{"3", "3", "2"}, {"Alternate Wavelink Server", "Select, Save, Cancel, ", "Yes\tNo\n"}, kSoftCancel,
     "Wavelink Configuration"},
    {{"4"}, {"Device Information", "Select, Back, ", "Dorvane\tNetwork\tWLAN\tHTTP\tLocale\tSecurity\tQoS\tUI\n"},
     kSoftBack, "SETTINGS"},
    {{"4", "1"}, {"Dorvane Information", "Back, ", "Dorvane 1 cm1.lab Active"}, kOnlyKey, "Device Information"},
    {{"4", "2"}, {"Network", "Back, ", "MAC Address 001B2C3D4E5F\t"}, kOnlyKey, "Device Information"},
    {{"4", "3"}, {"WLAN", "Back, ", "Profile Name"}, kOnlyKey, "Device Information"},
    {{"4", "4"}, {"HTTP Information", "Back, ", "Services URL http://10.0.0.1/services.xml\t"}, kOnlyKey,
     "Device Information"},
    {{"4", "5"},
     {"Locale Information", "Back, ",
      "User Locale English_United_States\tNetwork Locale United_States\tUser Locale Version 1.0.0\tNetwork Locale "
      "Version 1.0.0\n"},
     kOnlyKey,
     "Device Information"},
    {{"4", "6"}, {"Security Information", "Back, ", "GARP Enabled YES\tDevice Security Mode"}, kOnlyKey,
     "Device Information"},
    {{"4", "7"}, {"QoS Information", "Back, ", "DSCP For Call Control"}, kOnlyKey, "Device Information"},
    {{"4", "8"},
     {"UI Information", "Back, ", "BLF for Call Lists Disabled\tReverting Focus Priority Lower\tPersonalization Enabled\n"},
     kOnlyKey,
     "Device Information"},
};

TEST_F(SettingsTree, EveryScreenShowsItsLinesAndSoftKeysAndBackGoesToItsParent)
{
    startRegistered();
    key("DOWN");
    expectScreen({"SETTINGS", "Select, Exit, ", kMainBody});
    if (!kBluetooth) {
        EXPECT_EQ(state().find("Bluetooth"), std::string::npos) << "no Bluetooth line on the main menu";
    }
    for (const Visit &v : kTree) {
        SCOPED_TRACE(v.shows.title);
        openSettings();
        keys(v.path);
        expectScreen(v.shows);
        keys(v.back);
        expectScreen({v.backTitle, nullptr, nullptr});
    }
    // Exit leaves the application from its main menu.
    openSettings();
    key("SOFT2");
    EXPECT_TRUE(stateShows("title: HOME PAGE")) << state();
}

/* One phone setting changed by keys: the keys from the main menu that change and save it, the
 * record field that must hold the value, and where the value shows again (keys and line text). */
struct Change {
    Keys change;
    const char *group, *field, *value;
    int eventId;
    Keys showAgain;
    const char *shown; /* a part of the lines; null: the screen's picture is compared instead */
};

constexpr int kGlobalMode = 25, kMisc = 5;

const Change kChanges[] = {
    {{"1", "1", "3", "2", "SOFT2", "1"}, "globalmode", "silentMode", "1", kGlobalMode, {"1", "1"},
     "Alert Pattern Vibrate Only"},
    {{"1", "1", "4", "3", "SOFT2", "1"}, "globalmode", "ringOutput", "2", kGlobalMode, {"1", "1"},
     "Ring Output Speaker and Headset"},
    {{"1", "2", "2", "2", "SOFT2", "1"}, "globalmode", "screenSaverTimeout", "30", kGlobalMode, {"1", "2"},
     "Display Timeout 30 Seconds"},
    {{"1", "2", "3", "2", "SOFT2", "1"}, "globalmode", "onOffOption", "1", kGlobalMode, {"1", "2"},
     "LED Coverage Indicator Disabled"},
    {{"1", "3", "1", "1", "SOFT2", "1"}, "globalmode", "anyKeyAnswer", "1", kGlobalMode, {"1", "3"},
     "Any Key Answer Enabled"},
    {{"1", "3", "2", "3", "SOFT2", "1"}, "globalmode", "autoLockTimeout", "30", kGlobalMode, {"1", "3"},
     "Keypad Auto Lock 30 Seconds"},
    {{"1", "3", "3", "3", "SOFT2", "1"}, "globalmode", "keyTone", "2", kGlobalMode, {"1", "3"}, "Keypad Tone Loud"},
    {{"1", "4", "1", "2", "SOFT2", "1"}, "misc", "leftSoftKey", "1", kMisc, {"1", "4"}, "Left Softkey Phone Book"},
    {{"1", "1", "2", "1", "UP", "UP", "SOFT1"}, "globalmode", "ringerVolume", "5", kGlobalMode, {"1", "1", "2", "1"},
     nullptr},
    {{"1", "1", "2", "2", "DOWN", "SOFT1"}, "globalmode", "speakerVolume", nullptr, kGlobalMode, {"1", "1", "2", "2"},
     nullptr},
    {{"1", "1", "2", "3", "UP", "SOFT1"}, "globalmode", "handsetVolume", nullptr, kGlobalMode, {"1", "1", "2", "3"},
     nullptr},
    {{"1", "1", "2", "4", "UP", "SOFT1"}, "globalmode", "headsetVolume", nullptr, kGlobalMode, {"1", "1", "2", "4"},
     nullptr},
    {{"1", "2", "1", "DOWN", "SOFT1"}, "globalmode", "brightness", nullptr, kGlobalMode, {"1", "2", "1"}, nullptr},
};

TEST_F(SettingsTree, PhoneSettingsChangedByKeysAreWrittenAndShownAgainAfterARestart)
{
    startRegistered();
    struct Seen {
        std::string before, after; /* the field before and after the change */
        std::vector<unsigned char> picture;
    };
    std::vector<Seen> seen;
    for (const Change &c : kChanges) {
        SCOPED_TRACE(c.field);
        Seen s;
        s.before = config(c.group, c.field);
        openSettings();
        size_t frames = settledFrameCount();
        keys(c.change);
        ASSERT_TRUE(stateShows("title: ")) << state();
        settledFrameCount();
        s.after = config(c.group, c.field);
        if (c.value)
            EXPECT_EQ(s.after, c.value);
        else
            EXPECT_NE(s.after, s.before) << "the arrows changed it";
        EXPECT_TRUE(announced(frames, c.eventId)) << "the configuration manager heard of the change";
        if (!c.shown) {
            openSettings();
            keys(c.showAgain);
            ASSERT_TRUE(stateShows("softkeys: Save, Cancel, ")) << state();
            usleep(300000); // the slider drawn
            std::string file = dir + "/before.png";
            ASSERT_EQ(tool({"shot", file}).status, 0);
            std::string png = read_file(file);
            s.picture.assign(png.begin(), png.end());
        }
        seen.push_back(s);
    }

    // The gui starts anew from the kept flash: the records and the screens show the changes.
    ASSERT_EQ(tool({"stop"}).status, 0);
    startRegistered(false);
    for (size_t i = 0; i < sizeof kChanges / sizeof kChanges[0]; i++) {
        const Change &c = kChanges[i];
        SCOPED_TRACE(c.field);
        EXPECT_EQ(config(c.group, c.field), seen[i].after);
        openSettings();
        keys(c.showAgain);
        if (c.shown) {
            EXPECT_TRUE(stateShows(c.shown)) << state();
        } else {
            ASSERT_TRUE(stateShows("softkeys: Save, Cancel, ")) << state();
            usleep(300000);
            std::string file = dir + "/after.png";
            ASSERT_EQ(tool({"shot", file}).status, 0);
            std::string png = read_file(file);
            EXPECT_TRUE(std::vector<unsigned char>(png.begin(), png.end()) == seen[i].picture)
                << "the level shows as it was saved";
        }
    }
}

TEST_F(SettingsTree, TheRingToneOfALineIsChosenByKeysAndKeptAcrossARestart)
{
    auto prepare = [this] {
        write_file(dir + "/root/var/tmp/Ringlist.xml",
                   "<RingList><Ring><DisplayName>Classic</DisplayName><FileName>classic.raw</FileName>"
                   "</Ring><Ring><DisplayName>Bells</DisplayName><FileName>bells.raw</FileName></Ring>"
                   "</RingList>");
        ASSERT_EQ(tool({"call", "line", "2", "1002"}).status, 0);
    };
    startRegistered();
    prepare();
    openSettings();
    keys({"1", "1", "1", "1"});
    expectScreen({"Current Settings", "Select, Back, ", "1002 Chirp 1\n"});
    key("1");
    expectScreen({"Ring Tone", "Play, Save, Cancel, ", "Chirp 1\tClassic\tBells\n"});
    size_t frames = settledFrameCount();
    keys({"2", "SOFT2", "1"}); // Classic, then Save
    expectScreen({"Current Settings", nullptr, "1002 Classic\n"});
    EXPECT_EQ(config("globalmode", "ringName.2"), "classic.raw");
    EXPECT_TRUE(announced(frames, kGlobalMode));

    ASSERT_EQ(tool({"stop"}).status, 0);
    startRegistered(false);
    prepare();
    openSettings();
    keys({"1", "1", "1", "1"});
    expectScreen({"Current Settings", nullptr, "1002 Classic\n"});
}

/* A value the screens refuse: the setup, the keys from the main menu, the prompt and the screen
 * that stays. Nothing reaches the configuration manager. */
struct Refusal {
    const char *group, *field, *value; /* set before the application starts */
    Keys keys;
    const char *prompt;
    const char *stays;
};

const Refusal kRefusals[] = {
    {"wlanprofile1", "ssid", "", {"2", "DOWN", "SELECT"}, "Can Not Enable: Empty SSID!", "Network Profiles"},
    {"misc", "mwiEnabled", "1", {"3", "3", "1"}, "Settings Locked!", "Wavelink Configuration"},
    {"misc", "mwiEnabled", "1", {"3", "3", "2"}, "Settings Locked!", "Wavelink Configuration"},
    {"ui", "settingsAccess", "0", {"1", "1"}, "That key is not active here", "Phone Settings"},
    {"ui", "settingsAccess", "0", {"3"}, "That key is not active here", "SETTINGS"},
};

TEST_F(SettingsTree, RefusedValuesGiveTheirPromptAndAreNotSent)
{
    for (const Refusal &r : kRefusals) {
        SCOPED_TRACE(r.prompt);
        startRegistered();
        if (r.group)
            setConfig(r.group, r.field, r.value);
        openSettings();
        size_t frames = settledFrameCount();
        keys(r.keys);
        EXPECT_TRUE(stateShows(std::string("prompt: ") + r.prompt + "\n")) << state();
        EXPECT_TRUE(stateShows(std::string("title: ") + r.stays + "\n")) << state();
        EXPECT_EQ(settledFrameCount(), frames) << "nothing was written";
        ASSERT_EQ(tool({"stop"}).status, 0);
    }
}

TEST_F(SettingsTree, LockedSettingsOpenOnlyWithTheUnlockSequence)
{
    startRegistered();
    setConfig("misc", "mwiEnabled", "1"); // the settings lock is on
    openSettings();
    keys({"3", "3"});
    expectScreen({"Wavelink Configuration", "Change, Back, ", nullptr});
    // A wrong sequence leaves them locked.
    keys({"STAR", "STAR", "POUND"});
    key("1");
    EXPECT_TRUE(stateShows("prompt: Settings Locked!\n")) << state();
    EXPECT_TRUE(stateShows("title: Wavelink Configuration\n")) << state();
    // The sequence unlocks them: the list opens, and its choice is saved.
    keys({"STAR", "POUND", "STAR"});
    EXPECT_TRUE(stateShows("prompt: Settings Unlocked!\n")) << state();
    key("1");
    expectScreen({"Wavelink", "Select, Save, Cancel, ", "Disable\tEnable\n"});
    size_t frames = settledFrameCount();
    keys({"2", "SOFT2", "1"});
    expectScreen({"Wavelink Configuration", nullptr, "Wavelink Enabled\t"});
    EXPECT_EQ(config("wavelink", "enabled"), "1");
    EXPECT_TRUE(announced(frames, 37)) << "the Wavelink settings were written";
    // Locked again by the same sequence.
    keys({"STAR", "POUND", "STAR"});
    EXPECT_TRUE(stateShows("prompt: Settings Locked!\n")) << state();
    key("2");
    EXPECT_TRUE(stateShows("title: Wavelink Configuration\n")) << state();
}

} // namespace
