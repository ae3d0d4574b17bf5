// The settings tree as a user walks it with the keys from the idle screen, in the model built:
// every menu and page with its title, lines and soft keys, and where Back goes from it; the phone
// settings changed through their screens, written to the configuration manager and shown again
// after the gui starts anew; the values the screens refuse, with their prompts, and nothing sent;
// and the locked settings that only the unlock sequence opens.
#include "tests/e2e/handset_fixture.h"
#include "tests/e2e/shot_pixels.h"

#include "kyru/model.h"

#include <gtest/gtest.h>
#include <png.h>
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

/* How a screen is left: the only soft key, the second of two, or an entry of the soft-key menu
 * that the second soft key opens. */
enum Leave { LEAVE_SOFT1, LEAVE_SOFT2, LEAVE_MENU_1, LEAVE_MENU_2 };

constexpr int kParent = -2;

/* One screen of the tree: the screen it is reached from (an index of the table, -1 the main menu),
 * the key that opens it there, what it shows, how Back (or Cancel) leaves it and the screen that
 * follows (its parent unless the Back table names another). */
struct Node {
    int parent;
    const char *key;
    Screen shows;
    Leave back;
    int backTo = kParent;
};

constexpr bool kBluetooth = KYRU_MODEL_HAS_BLUETOOTH;

const char *const kMainBody =
    "Phone Settings\tNetwork Profiles\tSystem Configuration\tDevice Information\tModel Information\tStatus\n";
const char *const kPhoneBody = kBluetooth
                                   ? "Sound Settings\tDisplay Settings\tKeypad Settings\tCustomize Home Page\tBluetooth\n"
                                   : "Sound Settings\tDisplay Settings\tKeypad Settings\tCustomize Home Page\n";
const char *const kVolumeBody =
    kBluetooth ? "Ring\tSpeaker\tHandset\tHeadset\n" : "Ring\tSpeaker\tHandset\tHeadset\tDocking Speaker\tDocking Ring\n";

enum {
    PHONE, SOUND, RINGS, RING_LIST, VOLUMES, RING_VOLUME, SPEAKER_VOLUME, HANDSET_VOLUME, HEADSET_VOLUME, ALERT,
    RING_OUTPUT, DISPLAY, BRIGHTNESS, TIMEOUT, INDICATOR, KEYPAD, ANY_KEY, AUTO_LOCK, KEY_TONE, HOME, LEFT_KEY,
    BACKGROUND, PROFILES, PROFILE, SYSTEM, SECURITY, CTL_FILE, TRUST_LIST, USB, WAVELINK, WAVELINK_ON,
    WAVELINK_ALT, DEVICE, DEV_SERVERS, DEV_NETWORK, DEV_WLAN, DEV_HTTP, DEV_LOCALE, DEV_SECURITY, DEV_QOS, DEV_UI,
};
constexpr int kMain = -1;
const char *const kList = "Select, Save, Cancel, ";
const char *const kMenu = "Select, Back, ";

const Node kTree[] = {
    /* PHONE */ {kMain, "1", {"Phone Settings", kMenu, kPhoneBody}, LEAVE_SOFT2},
    /* SOUND */
    {PHONE, "1", {"Sound Settings", kMenu, "Ring Tone\tVolumes\tAlert Pattern Ring Only\tRing Output Speaker\n"},
     LEAVE_SOFT2},
    /* RINGS */ {SOUND, "1", {"Ring tone settings", kMenu, "Current Settings\tAvailable Ring Tones\n"}, LEAVE_SOFT2},
    /* RING_LIST */ {RINGS, "2", {"Ring Tone", "Play, Back, Apply, ", "Chirp 1"}, LEAVE_MENU_1},
    /* VOLUMES */ {SOUND, "2", {"Volume Settings", kMenu, kVolumeBody}, LEAVE_SOFT2},
    /* RING_VOLUME */ {VOLUMES, "1", {"Ring", "Save, Cancel, ", nullptr}, LEAVE_SOFT2},
    /* SPEAKER_VOLUME */ {VOLUMES, "2", {"Speaker", "Save, Cancel, ", nullptr}, LEAVE_SOFT2},
    /* HANDSET_VOLUME */ {VOLUMES, "3", {"Handset", "Save, Cancel, ", nullptr}, LEAVE_SOFT2},
    /* HEADSET_VOLUME */ {VOLUMES, "4", {"Headset", "Save, Cancel, ", nullptr}, LEAVE_SOFT2},
    /* ALERT */
    {SOUND, "3", {"Alert Pattern", kList, "Ring Only\tVibrate Only\tSilent\tVibrate, Then Ring\tVibrate and Ring\n"},
     LEAVE_MENU_2},
    /* RING_OUTPUT */ {SOUND, "4", {"Ring Output", kList, "Speaker\tHeadset\tSpeaker and Headset\n"}, LEAVE_MENU_2},
    /* DISPLAY */
    {PHONE, "2",
     {"Display Settings", kMenu, "Display Brightness\tDisplay Timeout 1 Minute\tLED Coverage Indicator Enabled\n"},
     LEAVE_SOFT2},
    /* BRIGHTNESS */ {DISPLAY, "1", {"Display Brightness", "Save, Cancel, ", nullptr}, LEAVE_SOFT2},
    /* TIMEOUT */ {DISPLAY, "2", {"Display Timeout", kList, "10 Seconds\t30 Seconds\t1 Minute\t2 Minutes\n"}, LEAVE_MENU_2},
    /* INDICATOR */ {DISPLAY, "3", {"LED Coverage Indicator", kList, "Enable\tDisable\n"}, LEAVE_MENU_2},
    /* KEYPAD */
    {PHONE, "3",
     {"Keypad Settings", kMenu, "Any Key Answer Disabled\tKeypad Auto Lock Disabled\tKeypad Tone Normal\n"},
     LEAVE_SOFT2},
    /* ANY_KEY */ {KEYPAD, "1", {"Any Key Answer", kList, "Enable\tDisable\n"}, LEAVE_MENU_2},
    /* AUTO_LOCK */ {KEYPAD, "2", {"Keypad Auto Lock", kList, "Disable\t15 Seconds\t30 Seconds\t60 Seconds\n"}, LEAVE_MENU_2},
    /* KEY_TONE: its Back goes to the sound settings, as the other sound lists' */
    {KEYPAD, "3", {"Keypad Tone", kList, "Disable\tNormal\tLoud\n"}, LEAVE_MENU_2, SOUND},
    /* HOME */ {PHONE, "4", {"Home Page", kMenu, "Left Softkey Message\tBackground Image\n"}, LEAVE_SOFT2},
    /* LEFT_KEY */ {HOME, "1", {"Left Softkey", kList, "Message\tPhone Book\n"}, LEAVE_MENU_2},
    /* BACKGROUND */ {HOME, "2", {"Background Image", kList, "Default\n"}, LEAVE_MENU_2},
    /* PROFILES */ {kMain, "2", {"Network Profiles", "View, Back, ", "Profile 1\tProfile 2\tProfile 3\tProfile 4\n"}, LEAVE_SOFT2},
    /* PROFILE */
    {PROFILES, "SOFT1",
     {"Network Profile 1", kMenu, "Profile Name Profile 1\tNetwork Configuration\tWLAN Configuration\n"}, LEAVE_SOFT2},
    /* SYSTEM */ {kMain, "3", {"System Configuration", kMenu, "Security\tUSB\tWavelink\n"}, LEAVE_SOFT2},
    /* SECURITY */ {SYSTEM, "1", {"Security Configuration", "Back, ", "Web Access Enabled Full\t"}, LEAVE_SOFT1},
    /* CTL_FILE */ {SECURITY, "5", {"CTL File", "Back, ", nullptr}, LEAVE_SOFT1},
    /* TRUST_LIST */ {SECURITY, "6", {"Trust List", "Back, ", nullptr}, LEAVE_SOFT1},
    /* USB */
    {SYSTEM, "2",
     {"USB Configuration", "Yes, Save, Cancel, ", "DHCP Enabled NO\tIP Address 192.168.1.10\tSubnet Mask 255.255.255.0\n"},
     LEAVE_MENU_2},
    /* WAVELINK */
    {SYSTEM, "3",
     {"Wavelink Configuration", "Change, Back, ",
      "Wavelink Disabled\tAlternate Wavelink Server No\tWavelink Server wavelink.lab\tEnabler Version 1.0"},
     LEAVE_SOFT2},
    /* WAVELINK_ON */ {WAVELINK, "1", {"Wavelink", kList, "Disable\tEnable\n"}, LEAVE_MENU_2},
    /* WAVELINK_ALT */ {WAVELINK, "2", {"Alternate Wavelink Server", kList, "Yes\tNo\n"}, LEAVE_MENU_2},
    /* DEVICE */ {kMain, "4", {"Device Information", kMenu, "Dorvane\tNetwork\tWLAN\tHTTP\tLocale\tSecurity\tQoS\tUI\n"}, LEAVE_SOFT2},
    /* DEV_SERVERS */ {DEVICE, "1", {"Dorvane Information", "Back, ", "Dorvane 1 cm1.lab Active"}, LEAVE_SOFT1},
    /* DEV_NETWORK */ {DEVICE, "2", {"Network", "Back, ", "\tMAC Address 001B2C3D4E5F\t"}, LEAVE_SOFT1},
    /* DEV_WLAN */ {DEVICE, "3", {"WLAN", "Back, ", "Profile Name"}, LEAVE_SOFT1},
    /* DEV_HTTP */ {DEVICE, "4", {"HTTP Information", "Back, ", "\tServices URL http://10.0.0.1/services.xml\t"}, LEAVE_SOFT1},
    /* DEV_LOCALE */
    {DEVICE, "5",
     {"Locale Information", "Back, ",
      "User Locale English_United_States\tNetwork Locale United_States\tUser Locale Version 1.0.0\tNetwork Locale "
      "Version 1.0.0\n"},
     LEAVE_SOFT1},
    /* DEV_SECURITY */ {DEVICE, "6", {"Security Information", "Back, ", "GARP Enabled YES\tDevice Security Mode"}, LEAVE_SOFT1},
    /* DEV_QOS */ {DEVICE, "7", {"QoS Information", "Back, ", "DSCP For Call Control"}, LEAVE_SOFT1},
    /* DEV_UI */
    {DEVICE, "8",
     {"UI Information", "Back, ", "BLF for Call Lists Disabled\tReverting Focus Priority Lower\tPersonalization Enabled\n"},
     LEAVE_SOFT1},
};
constexpr int kNodes = int(sizeof kTree / sizeof kTree[0]);
static_assert(kNodes == DEV_UI + 1, "one row per screen, in the order of their names");

const char *titleOf(int node) { return node == kMain ? "SETTINGS" : kTree[node].shows.title; }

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
    std::string state() { return tool({"state"}).out; }
    bool titleShows(const char *title, int ms = 20000) { return stateShows(std::string("title: ") + title + "\n", ms); }
    /* The lines of the screen hold the text (anywhere in them). */
    bool bodyHolds(const std::string &text)
    {
        for (int waited = 0; waited < 20000; waited += 50) {
            std::string s = state();
            size_t at = s.find("\nbody: ");
            if (at != std::string::npos && s.find(text, at) < s.find('\n', at + 1) + 1)
                return true;
            usleep(50000);
        }
        return false;
    }
    void expectScreen(const Screen &s)
    {
        ASSERT_TRUE(titleShows(s.title)) << state() << guiLog();
        if (s.softkeys) {
            EXPECT_TRUE(stateShows(std::string("softkeys: ") + s.softkeys + "\n")) << state();
        }
        if (s.body) {
            EXPECT_TRUE(bodyHolds(s.body)) << state();
        }
    }
    /* A key that opens another screen: pressed once the screen it is for shows, then waited for. */
    void go(const char *name, const char *title)
    {
        key(name);
        ASSERT_TRUE(titleShows(title)) << name << "\n" << state() << guiLog();
    }
    /* A key, then the wait until the gui has handled what it caused (a line of its log). */
    void keyUntilLogged(const char *name, const std::string &mark)
    {
        size_t before = logCount(mark);
        key(name);
        for (int waited = 0; waited < 20000 && logCount(mark) <= before; waited += 50)
            usleep(50000);
        ASSERT_GT(logCount(mark), before) << name << ": no \"" << mark << "\"\n" << guiLog();
    }
    /* A key that makes the screen post a card again: waited for until that card was shown. */
    void redraw(const char *name, const char *card) { keyUntilLogged(name, std::string("card=") + card + "\n"); }
    /* A key whose request the settings application has handled. */
    void request(const char *name, const char *event)
    {
        keyUntilLogged(name, std::string("request event=") + event + " href=settings");
    }
    /* The soft-key menu's entry n, the menu opened by the second soft key first. */
    void menuEntry(const char *n)
    {
        key("SOFT2");
        ASSERT_TRUE(stateShows("softkey menu: open")) << state();
        key(n);
    }
    void leave(Leave how, const char *parentTitle)
    {
        switch (how) {
        case LEAVE_SOFT1: key("SOFT1"); break;
        case LEAVE_SOFT2: key("SOFT2"); break;
        case LEAVE_MENU_1: menuEntry("1"); break;
        case LEAVE_MENU_2: menuEntry("2"); break;
        }
        ASSERT_TRUE(titleShows(parentTitle)) << state() << guiLog();
    }
    /* From anywhere in settings: the application released, the main menu opened anew. */
    void openSettings()
    {
        key("ONHOOK");
        ASSERT_TRUE(stateShows("softkeys: Redial, NewCall")) << state();
        key("DOWN");
        ASSERT_TRUE(titleShows("SETTINGS")) << state() << guiLog();
    }
    /* The main menu opened anew, then the screens down to the node, each waited for. */
    void reach(int node)
    {
        std::vector<int> path;
        for (int n = node; n != kMain; n = kTree[n].parent)
            path.insert(path.begin(), n);
        openSettings();
        for (int n : path)
            go(kTree[n].key, kTree[n].shows.title);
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
    bool announced(size_t from, int eventId)
    {
        char body[24];
        snprintf(body, sizeof body, " 1 16 %02x000000", eventId);
        for (int waited = 0; waited < 20000; waited += 50) {
            std::vector<std::string> frames = cfgFrames();
            for (size_t i = from; i < frames.size(); i++)
                if (frames[i].find(body) != std::string::npos)
                    return true;
            usleep(50000);
        }
        return false;
    }
    size_t frameCount() const { return cfgFrames().size(); }
    /* The rows of a shot between the title band and the prompt line, RGB: the level a slider
     * shows, without the status bar, whose clock and icons move on. */
    std::vector<unsigned char> picture(const char *name)
    {
        constexpr size_t kRowBytes = 176 * 3, kTop = 43, kBottom = 183;
        std::string file = dir + "/" + name;
        EXPECT_EQ(tool({"shot", file}).status, 0);
        std::vector<unsigned char> pixels = readShotPixels(file);
        if (pixels.size() < kBottom * kRowBytes)
            return {};
        return std::vector<unsigned char>(pixels.begin() + long(kTop * kRowBytes), pixels.begin() + long(kBottom * kRowBytes));
    }
};

TEST_F(SettingsTree, EveryScreenShowsItsLinesAndSoftKeysAndBackGoesToItsParent)
{
    startRegistered();
    key("DOWN");
    expectScreen({"SETTINGS", "Select, Exit, ", kMainBody});
    for (int n = 0; n < kNodes; n++) {
        const Node &node = kTree[n];
        SCOPED_TRACE(node.shows.title);
        reach(n);
        expectScreen(node.shows);
        leave(node.back, titleOf(node.backTo == kParent ? node.parent : node.backTo));
    }
    if (!kBluetooth) {
        EXPECT_EQ(guiLog().find("event=BT_SET"), std::string::npos);
    }
    // Exit leaves the application from its main menu.
    openSettings();
    key("SOFT2");
    EXPECT_TRUE(titleShows("HOME PAGE")) << state();
}

/* What a user does on a screen to change its setting: pick a row of a list (then Save), or step a
 * level with the arrows (then Save). */
enum Edit { PICK_ROW, ARROWS };

struct Change {
    int node;
    Edit edit;
    Keys keys;          /* the row's digit, or the arrow keys */
    const char *redraw; /* the card each key posts again */
    const char *group, *field, *value; /* the record's field and its value; null: any other */
    int eventId;
    int shownOn;        /* the screen whose lines show the value again */
    const char *shown;  /* null: the screen's own picture shows it */
};

constexpr int kGlobalMode = 25, kMisc = 5;

const Change kChanges[] = {
    {ALERT, PICK_ROW, {"2"}, "listselkeys", "globalmode", "silentMode", "1", kGlobalMode, SOUND, "Alert Pattern Vibrate Only"},
    {RING_OUTPUT, PICK_ROW, {"3"}, "listselkeys", "globalmode", "ringOutput", "2", kGlobalMode, SOUND,
     "Ring Output Speaker and Headset"},
    {TIMEOUT, PICK_ROW, {"2"}, "listselkeys", "globalmode", "screenSaverTimeout", "30", kGlobalMode, DISPLAY,
     "Display Timeout 30 Seconds"},
    {INDICATOR, PICK_ROW, {"2"}, "listselkeys", "globalmode", "onOffOption", "1", kGlobalMode, DISPLAY,
     "LED Coverage Indicator Disabled"},
    {ANY_KEY, PICK_ROW, {"1"}, "listselkeys", "globalmode", "anyKeyAnswer", "1", kGlobalMode, KEYPAD, "Any Key Answer Enabled"},
    {AUTO_LOCK, PICK_ROW, {"3"}, "SETTINGS_AUTO_LOCK", "globalmode", "autoLockTimeout", "30", kGlobalMode, KEYPAD,
     "Keypad Auto Lock 30 Seconds"},
    {KEY_TONE, PICK_ROW, {"3"}, "listselkeys", "globalmode", "keyTone", "2", kGlobalMode, KEYPAD, "Keypad Tone Loud"},
    {LEFT_KEY, PICK_ROW, {"2"}, "listselkeys", "misc", "leftSoftKey", "1", kMisc, HOME, "Left Softkey Phone Book"},
    {RING_VOLUME, ARROWS, {"UP", "UP"}, "SETTINGS_RINGVOL", "globalmode", "ringerVolume", "5", kGlobalMode, RING_VOLUME, nullptr},
    {SPEAKER_VOLUME, ARROWS, {"DOWN"}, "SETTINGS_RINGVOL", "globalmode", "speakerVolume", nullptr, kGlobalMode,
     SPEAKER_VOLUME, nullptr},
    {HANDSET_VOLUME, ARROWS, {"UP"}, "SETTINGS_RINGVOL", "globalmode", "handsetVolume", nullptr, kGlobalMode,
     HANDSET_VOLUME, nullptr},
    {HEADSET_VOLUME, ARROWS, {"UP"}, "SETTINGS_RINGVOL", "globalmode", "headsetVolume", nullptr, kGlobalMode,
     HEADSET_VOLUME, nullptr},
    {BRIGHTNESS, ARROWS, {"DOWN"}, "SETTINGS_BRIGHTNESS", "globalmode", "brightness", nullptr, kGlobalMode, BRIGHTNESS,
     nullptr},
};

TEST_F(SettingsTree, PhoneSettingsChangedByKeysAreWrittenAndShownAgainAfterARestart)
{
    startRegistered();
    struct Seen {
        std::string after;
        std::vector<unsigned char> picture;
    };
    std::vector<Seen> seen;
    for (const Change &c : kChanges) {
        SCOPED_TRACE(c.field);
        std::string before = config(c.group, c.field);
        reach(c.node);
        size_t frames = frameCount();
        for (const char *k : c.keys)
            redraw(k, c.redraw);
        if (c.edit == PICK_ROW)
            menuEntry("1"); // Save
        else
            key("SOFT1"); // Save
        const Node &edited = kTree[c.node];
        ASSERT_TRUE(titleShows(titleOf(edited.backTo == kParent ? edited.parent : edited.backTo))) << state();
        EXPECT_TRUE(announced(frames, c.eventId)) << "the configuration manager heard of the change";
        Seen s;
        s.after = config(c.group, c.field);
        if (c.value) {
            EXPECT_EQ(s.after, c.value);
        } else {
            EXPECT_NE(s.after, before) << "the arrows changed it";
        }
        if (!c.shown) {
            reach(c.shownOn);
            ASSERT_TRUE(stateShows("softkeys: Save, Cancel, \n")) << state();
            s.picture = picture("before.png");
        } else {
            reach(c.shownOn);
            EXPECT_TRUE(bodyHolds(c.shown)) << state();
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
        reach(c.shownOn);
        if (c.shown) {
            EXPECT_TRUE(bodyHolds(c.shown)) << state();
        } else {
            ASSERT_TRUE(stateShows("softkeys: Save, Cancel, \n")) << state();
            std::vector<unsigned char> now = picture("after.png");
            EXPECT_FALSE(now.empty());
            EXPECT_TRUE(now == seen[i].picture) << "the level shows as it was saved";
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
    reach(RINGS);
    go("1", "Current Settings");
    EXPECT_TRUE(bodyHolds("1001 Chirp 1\t1002 Chirp 1\n")) << state();
    go("2", "Ring Tone");
    expectScreen({"Ring Tone", "Play, Save, Cancel, ", "Chirp 1\tClassic\tBells\n"});
    size_t frames = frameCount();
    redraw("2", "ringSaveKeys"); // Classic
    menuEntry("1");              // Save
    ASSERT_TRUE(titleShows("Current Settings")) << state();
    EXPECT_TRUE(bodyHolds("1001 Chirp 1\t1002 Classic\n")) << state();
    EXPECT_TRUE(announced(frames, kGlobalMode));
    EXPECT_EQ(config("globalmode", "ringName.2"), "classic.raw");

    ASSERT_EQ(tool({"stop"}).status, 0);
    startRegistered(false);
    prepare();
    reach(RINGS);
    go("1", "Current Settings");
    EXPECT_TRUE(bodyHolds("1001 Chirp 1\t1002 Classic\n")) << state();
}

/* A value the screens refuse: the setting that makes it so, the screen and the keys pressed there,
 * the prompt. The screen stays, and nothing reaches the configuration manager. */
struct Refusal {
    const char *group, *field, *value;
    int node;
    Keys keys;
    const char *event; /* the request the last key makes */
    const char *prompt;
};

const Refusal kRefusals[] = {
    {"wlanprofile1", "ssid", "", PROFILES, {"DOWN", "SELECT"}, "LIST_SELECT", "Can Not Enable: Empty SSID!"},
    {"misc", "mwiEnabled", "1", WAVELINK, {"1"}, "LISTSELECT", "Settings Locked!"},
    {"misc", "mwiEnabled", "1", WAVELINK, {"2"}, "LISTSELECT", "Settings Locked!"},
    {"ui", "settingsAccess", "0", PHONE, {"1"}, "SOUND_SET", "That key is not active here"},
    {"ui", "settingsAccess", "0", kMain, {"3"}, "SYSTEMCFG", "That key is not active here"},
};

TEST_F(SettingsTree, RefusedValuesGiveTheirPromptAndAreNotSent)
{
    for (const Refusal &r : kRefusals) {
        SCOPED_TRACE(r.prompt);
        startRegistered();
        setConfig(r.group, r.field, r.value);
        reach(r.node);
        size_t frames = frameCount();
        for (size_t i = 0; i + 1 < r.keys.size(); i++)
            key(r.keys[i]);
        request(r.keys.back(), r.event);
        EXPECT_TRUE(stateShows(std::string("prompt: ") + r.prompt + "\n")) << state();
        EXPECT_TRUE(titleShows(titleOf(r.node))) << state();
        EXPECT_EQ(frameCount(), frames) << "nothing was written";
        ASSERT_EQ(tool({"stop"}).status, 0);
    }
}

TEST_F(SettingsTree, LockedSettingsOpenOnlyWithTheUnlockSequence)
{
    startRegistered();
    setConfig("misc", "mwiEnabled", "1"); // the settings lock is on
    reach(WAVELINK);
    // A wrong sequence leaves them locked.
    for (const char *k : {"STAR", "STAR", "POUND"})
        key(k);
    request("1", "LISTSELECT");
    EXPECT_TRUE(stateShows("prompt: Settings Locked!\n")) << state();
    EXPECT_TRUE(titleShows("Wavelink Configuration")) << state();
    // The sequence unlocks them: the list opens, and its choice is saved.
    key("STAR");
    key("POUND");
    request("STAR", "LDK_UNLOCK");
    EXPECT_TRUE(stateShows("prompt: Settings Unlocked!\n")) << state();
    go("1", "Wavelink");
    size_t frames = frameCount();
    redraw("2", "listselkeys"); // Enable
    menuEntry("1");             // Save
    ASSERT_TRUE(titleShows("Wavelink Configuration")) << state();
    EXPECT_TRUE(bodyHolds("Wavelink Enabled\t")) << state();
    EXPECT_TRUE(announced(frames, 37)) << "the Wavelink settings were written";
    EXPECT_EQ(config("wavelink", "enabled"), "1");
    // The same sequence locks them again.
    key("STAR");
    key("POUND");
    request("STAR", "LDK_UNLOCK");
    EXPECT_TRUE(stateShows("prompt: Settings Locked!\n")) << state();
    request("2", "LISTSELECT");
    EXPECT_TRUE(titleShows("Wavelink Configuration")) << state();
    EXPECT_TRUE(stateShows("prompt: Settings Locked!\n")) << state();
}

} // namespace
