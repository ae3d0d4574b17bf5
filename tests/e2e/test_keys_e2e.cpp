// The real gui in the sandbox, driven through its keypad FIFO with the driver's 16-byte records:
// keys reach the dispatcher, bad records are ignored, the display dims, switches off and wakes
// on the sandbox's fast clock, the keypad lock and a hidden sequence act, charging mode starts
// from the boot cookie and the power key leaves it, and battery readings become a level.
#include "kyru/cfgblock.h"
#include "kyru/guivar.h"
#include "kyru/fifo.h"
#include "kyru/model.h"
#include "kyru/profiles.h"
#include "kyru/settings.h"
#include "kyru/shstruct.h"
#include "kyru/evmgr.h"
#include "kyru/initclient.h"
#include "kyru/status.h"
#include "platform/device.h"
#include "tests/support/test_support.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct Record {
    int32_t sec, usec;
    uint16_t type, code;
    int32_t value;
};
static_assert(sizeof(Record) == 16);

enum { kBitDown = 13, kBit5 = 5, kBitStar = 3, kBitPound = 11, kBit7 = 2, kBit6 = 9, kBit4 = 1, kBitPower = 25 };

/* The configuration manager stand-in, as the handset runs it beside the gui, with every priority
 * of the gui's log let through. */
struct ConfigManager {
    pid_t pid = -1;
    ConfigManager()
    {
        const char *argv[] = {KYRU_CFGMGR_PROGRAM, nullptr};
        if (posix_spawn(&pid, KYRU_CFGMGR_PROGRAM, nullptr, nullptr, const_cast<char **>(argv), environ) != 0)
            pid = -1;
        for (int i = 0; i < 500 && !file_exists(test_path("/var/cfgmgr.sd")); i++)
            usleep(10000);
        SyslogSettings s;
        memset(&s, 0, sizeof s);
        if (getSyslogSettings(&s) == 1) {
            s.traceLevel[8] = 7;
            setSyslogSettings(&s);
        }
    }
    ~ConfigManager()
    {
        cleanup();
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

/* The event-manager stand-in, as the handset runs it: the gui subscribes to it as it starts, and its
 * control FIFO injects platform events. */
struct EventManager {
    pid_t pid = -1;
    EventManager()
    {
        const char *argv[] = {KYRU_EVMGR_PROGRAM, nullptr};
        if (posix_spawn(&pid, KYRU_EVMGR_PROGRAM, nullptr, nullptr, const_cast<char **>(argv), environ) != 0)
            pid = -1;
        for (int i = 0; i < 500 && !file_exists(test_path("/sim/evmgr.ctl")); i++)
            usleep(10000);
    }
    ~EventManager()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

bool waitForSimLog(const char *name, const std::string &text, int ms = 20000)
{
    for (int i = 0; i < ms / 10; i++) {
        if (read_file(test_path((std::string("/sim/log/") + name).c_str())).find(text) != std::string::npos)
            return true;
        usleep(10000);
    }
    return false;
}

struct Gui {
    ConfigManager manager;
    EventManager events;
    pid_t pid = -1;
    int keypad = -1;
    std::string logPath = test_path("/sim/log/gui.stderr");

    void start(const char *clockScale = nullptr)
    {
        pid = fork();
        if (pid == 0) {
            int fd = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(fd, 2);
            if (clockScale)
                setenv("KYRU_CLOCK_SCALE", clockScale, 1);
            execl(KYRU_GUI_BINARY, "gui", nullptr);
            _exit(127);
        }
        ASSERT_TRUE(waitFor("Queue created: /var/tmp/XMLMSG"));
        // The keypad thread waits in its open for a writer; the test is the driver and stays.
        std::string path = test_path(KYRU_KEYPAD_DEVICE);
        for (int i = 0; i < 500 && keypad < 0; i++) {
            keypad = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (keypad < 0)
                usleep(10000);
        }
        ASSERT_GE(keypad, 0) << strerror(errno);
    }
    std::string log() const { return read_file(logPath); }
    size_t count(const std::string &text) const
    {
        std::string l = log();
        size_t n = 0;
        for (size_t at = l.find(text); at != std::string::npos; at = l.find(text, at + 1))
            n++;
        return n;
    }
    bool waitFor(const std::string &text, size_t n = 1, int ms = 20000) const
    {
        for (int i = 0; i < ms / 10; i++) {
            if (count(text) >= n)
                return true;
            usleep(10000);
        }
        return false;
    }
    void raw(const void *bytes, size_t n) const { ASSERT_EQ(write(keypad, bytes, n), ssize_t(n)); }
    void record(uint16_t type, uint16_t code, int32_t value) const
    {
        Record r{0, 0, type, code, value};
        raw(&r, sizeof r);
    }
    void down(int bit) const { record(24, 1, int32_t(1u << bit)); }
    void repeat(int bit) const { record(24, 2, int32_t(1u << bit)); }
    void up(int bit) const { record(24, 0, -int32_t(1u << bit)); }
    void press(int bit) const
    {
        down(bit);
        up(bit);
    }
    int stop()
    {
        if (keypad >= 0)
            close(keypad);
        keypad = -1;
        kill(pid, SIGTERM);
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    ~Gui()
    {
        if (::testing::Test::HasFailure()) {
            std::string l = log();
            fprintf(stderr, "---- gui log (last 4000 bytes) ----\n%s\n", l.substr(l.size() > 4000 ? l.size() - 4000 : 0).c_str());
        }
        if (keypad >= 0)
            close(keypad);
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
};

int guiByte(int offset)
{
    uint8_t b = 0xFF;
    return getGGuiVarVal(KYRU_VAL_BYTE, offset, &b) == 0 ? b : -1;
}

/* The byte is published at the end of the display's change, just after its log line. */
bool waitForByte(int offset, int value)
{
    for (int i = 0; i < 500; i++) {
        if (guiByte(offset) == value)
            return true;
        usleep(10000);
    }
    return false;
}

int postText(int code, const std::string &text)
{
    std::vector<int32_t> words((text.size() + 4) / 4, 0);
    memcpy(words.data(), text.data(), text.size());
    return fifoNameSend("/var/tmp/XMLMSG", code, int(words.size()), words.data(), 0);
}

uint16_t firstPixel()
{
    std::string fb = read_file(test_path(KYRU_FB_DEVICE));
    if (fb.size() < 2)
        return 0;
    return uint16_t(uint8_t(fb[0]) | (uint8_t(fb[1]) << 8));
}

} // namespace

TEST(GuiKeys, KeyPressReachesTheDispatcherAndBadRecordsAreIgnored)
{
    Gui gui;
    gui.start();
    gui.down(kBitDown);
    ASSERT_TRUE(gui.waitFor("KEY 19 DOWN"));
    // The home screen's highlight flash holds keys back while it shows; the arrow's request comes
    // after it, so the release is not held back.
    ASSERT_TRUE(gui.waitFor("request event=KEY_DOWN"));
    gui.up(kBitDown);
    EXPECT_TRUE(gui.waitFor("KEY 19 UP"));

    char shortRecord[10] = {};
    gui.raw(shortRecord, sizeof shortRecord);
    EXPECT_TRUE(gui.waitFor("short record of 10 bytes ignored"));
    gui.record(7, 3, 1);
    EXPECT_TRUE(gui.waitFor("unknow event!! type=0x7,code=0x3,value=1"));
    gui.record(24, 1, 1 << 29);
    EXPECT_TRUE(gui.waitFor("key mask 0x20000000 has no key, ignored"));
    gui.record(24, 0, INT32_MIN);
    EXPECT_TRUE(gui.waitFor("release mask 0x80000000 has no key, ignored"));

    gui.press(kBit5);
    EXPECT_TRUE(gui.waitFor("request event=KEY_5")) << "the keypad goes on after them";
    EXPECT_EQ(gui.stop(), 0);
}

TEST(GuiKeys, DisplayDimsSwitchesOffAndTheNextKeyWakesIt)
{
    Gui gui;
    constexpr int kClockScale = 20; // two minutes of handset time in six seconds
    // Real time that a span of handset seconds takes at least: the gui's clock starts after
    // `started` and runs kClockScale times as fast as the real one.
    auto handsetSpan = [](int seconds) { return std::chrono::milliseconds(seconds * 1000 / kClockScale); };
    auto started = std::chrono::steady_clock::now();
    gui.start(std::to_string(kClockScale).c_str());
    ASSERT_TRUE(gui.waitFor("->dim", 1, 30000));
    auto dimmed = std::chrono::steady_clock::now();
    // Generous lower bounds only: the log is read by polling, on a machine that may be busy.
    EXPECT_GE(dimmed - started, handsetSpan(120) * 2 / 3) << "121 handset seconds without a key";
    EXPECT_TRUE(waitForByte(6, 1));
    EXPECT_EQ(kyru_standin_get("fb0", "brightness", -1), 20);
    ASSERT_TRUE(gui.waitFor("Turn off LCD", 1, 10000)) << "ten handset seconds after dimming";
    // Not with the dimming. The log is polled, so the dimming may be seen late, and the gap between
    // the two sightings can shrink to nothing on a slow machine (under an emulator); the span since
    // the start cannot: 120 idle handset seconds, then ten more.
    EXPECT_GE(std::chrono::steady_clock::now() - started, handsetSpan(120 + 10)) << "not with the dimming";
    EXPECT_LT(gui.log().find("->dim"), gui.log().find("Turn off LCD")) << "dimmed first";
    EXPECT_TRUE(waitForByte(6, 2));

    size_t downs = gui.count("request event=KEY_DOWN");
    gui.down(kBitDown);
    ASSERT_TRUE(gui.waitFor("Turn on LCD"));
    EXPECT_TRUE(waitForByte(6, 0));
    gui.up(kBitDown);
    ASSERT_TRUE(gui.waitFor("KEY 19 UP")) << "the display is lit again for what follows";
    EXPECT_EQ(gui.count("KEY 19 DOWN"), 0u) << "the arrow only woke the display";
    EXPECT_EQ(gui.count("request event=KEY_DOWN"), downs);

    ASSERT_TRUE(gui.waitFor("->dim", 2, 30000));
    ASSERT_TRUE(waitForByte(6, 1)) << "the key must find the display dimmed, not on its way there";
    gui.press(kBit5);
    ASSERT_TRUE(gui.waitFor("Turn on LCD", 2));
    EXPECT_TRUE(gui.waitFor("request event=KEY_5")) << "a digit wakes the display and is posted";
    EXPECT_EQ(gui.stop(), 0);
}

TEST(GuiKeys, LockedKeypadSwallowsRepeatsAndAHiddenSequenceActs)
{
    Gui gui;
    gui.start();
    // The home screen's highlight flash of an arrow holds keys back while it shows, as long as the
    // GUI thread takes to draw it and wait; the arrow's request comes after it. So each record of
    // the held arrow is written once the one before has had its flash.
    gui.down(kBitDown);
    ASSERT_TRUE(gui.waitFor("request event=KEY_DOWN", 1));
    gui.repeat(kBitDown);
    ASSERT_TRUE(gui.waitFor("request event=KEY_DOWN", 2)) << "a held arrow repeats as presses";
    gui.up(kBitDown);
    ASSERT_TRUE(gui.waitFor("KEY 19 UP"));

    uint8_t homeInFront = 1;
    ASSERT_EQ(setGGuiVarVal(KYRU_VAL_BYTE, 0, &homeInFront), 0);
    for (int bit : {kBitStar, kBitPound, kBit7, kBit7, kBit6, kBit4, kBitPound})
        gui.press(bit); // no flash: only the arrows and Select have one
    bool preserved = false;
    for (int i = 0; i < 2000 && !preserved; i++) {
        StatusInfo status;
        memset(&status, 0, sizeof status);
        preserved = getStatusInfo(&status) == 1 && status.preserveSyslog == 1;
        if (!preserved)
            usleep(10000);
    }
    EXPECT_TRUE(preserved) << "the hidden sequence stores the preserve-logs status";

    ASSERT_EQ(GUI_setKeypadLock(1), 0); // as the lock's owner stores it
    gui.down(kBitDown);
    gui.repeat(kBitDown);
    gui.up(kBitDown);
    // With the home screen in front the locked key brings up the unlock card, which may take the
    // press itself; a repeat that got through would arrive as one more press.
    ASSERT_TRUE(gui.waitFor("KEY 19 DOWN", 2));
    usleep(300000); // room for a repeat that got through to show (a slow machine only hides it)
    EXPECT_LE(gui.count("request event=KEY_DOWN"), 3u) << "the locked keypad's repeat is swallowed";
    ASSERT_EQ(GUI_setKeypadLock(0), 0);

    EXPECT_EQ(gui.stop(), 0);
}

TEST(GuiKeys, ChargingModeFromTheBootCookieAndThePowerKeyLeavesIt)
{
    kyru_standin_set("qlos_cookie", "cookie", 1);
    kyru_standin_set(KYRU_POWER_CHIP_NAME, "status", 0x1);
    kyru_standin_set(KYRU_POWER_CHIP_NAME, "charging", 7);
    Gui gui;
    // A slower clock than elsewhere: the watchdog counts in handset time, and the GUI thread's
    // start after charging mode must not look stuck on a loaded machine.
    gui.start("5");
    ASSERT_TRUE(gui.waitFor("picture bigcharging_", 1));
    EXPECT_TRUE(gui.waitFor("picture bigcharging_", 2)) << "the animation runs";
    EXPECT_TRUE(file_exists(test_path("/var/tmp/chgstat")));
    EXPECT_FALSE(file_exists(test_path("/var/tmp/guistat")));
    EXPECT_EQ(firstPixel(), 0x3186);
    EXPECT_EQ(gui.count("href=basic card=startup"), 0u) << "the GUI thread waits for its turn";

    gui.down(kBitPower);
    gui.repeat(kBitPower);
    usleep(100000);
    EXPECT_FALSE(file_exists(test_path("/var/tmp/guistat"))) << "a press and one repeat are not enough";
    gui.repeat(kBitPower);
    gui.up(kBitPower);
    ASSERT_TRUE(gui.waitFor("picture startup.png"));
    EXPECT_TRUE(gui.waitFor("href=basic card=startup"));
    EXPECT_TRUE(file_exists(test_path("/var/tmp/guistat")));
    EXPECT_FALSE(file_exists(test_path("/var/tmp/chgstat")));
    EXPECT_EQ(gui.stop(), 0);
}

TEST(GuiKeys, BatteryReadingsBecomeALevel)
{
    kyru_standin_set(KYRU_POWER_CHIP_NAME, "adc2", 3900);
    Gui gui;
    gui.start("20");
    // The battery timer asks for readings; the model without the converter gets them from the audio
    // server, which is not here: the test posts them as it does, and they count the same.
    // A reading taken before the battery timer starts is dropped with its first samples.
    // The model without Bluetooth reads on the audio server's scale, corrected while the display
    // is lit: level 4 either way.
    const char *reading = KYRU_MODEL_HAS_BLUETOOTH ? "3900" : "55990";
    const char *level = KYRU_MODEL_HAS_BLUETOOTH ? "|->recvBatteryLevel[cbv:3900, cbl:4" : ", cbl:4, sbl:";
    bool normal = false;
    for (int i = 0; i < 40 && !normal; i++) {
        ASSERT_EQ(postText(67, reading), 0);
        normal = gui.waitFor("Battery checking [init -> normal]", 1, 500);
    }
    ASSERT_TRUE(normal);
    ASSERT_TRUE(gui.waitFor(level));
    EXPECT_TRUE(waitForSimLog("evmgr.log", "recv id=0x2 ")) << "the new level goes to the event manager";
    ASSERT_EQ(postText(67, "1200"), 0);
    EXPECT_TRUE(gui.waitFor(KYRU_MODEL_HAS_BLUETOOTH ? "**** err bat:1200" : "**** err bat:12"));
    EXPECT_EQ(gui.stop(), 0);
}

TEST(GuiKeys, ChargerEventFromTheEventManagerReachesTheGui)
{
    Gui gui;
    gui.start();
    ASSERT_TRUE(waitForSimLog("evmgr.log", "connect fd=")) << "the gui subscribes as it starts";
    int ctl = open(test_path("/sim/evmgr.ctl").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(ctl, 0) << strerror(errno);
    const char line[] = "event ac 1 0\n"; // as `handset event charger on` writes it
    EXPECT_EQ(write(ctl, line, sizeof line - 1), ssize_t(sizeof line - 1));
    close(ctl);
    EXPECT_TRUE(gui.waitFor("ac_usb_docking_fulchg_event")) << "the gui's event handler took it";
    EXPECT_EQ(gui.stop(), 0);
}

/* At activation the WLAN runs unless profile 0 waits for the credentials the login card asks for;
 * then the settings application is asked for that card instead. */
TEST(GuiKeys, ActivationAsksForTheWlanLoginOnlyWhenProfileZeroWantsIt)
{
    struct Case {
        int promptMode, credentialPrompt, authMode;
        bool wantsLogin;
    } cases[] = {{1, 1, 3, true}, {1, 1, 7, true}, {1, 1, 0, false}, {0, 1, 4, false}, {1, 0, 5, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "prompt " << c.promptMode << " credentials " << c.credentialPrompt
                                        << " authentication " << c.authMode);
        unlink(test_path("/sim/log/wlan.log").c_str());
        Gui gui;
        MiscSettings misc;
        memset(&misc, 0, sizeof misc);
        ASSERT_EQ(getMiscSettings(&misc), 1);
        misc.promptMode = c.promptMode;
        misc.wlanCredentialPrompt = c.credentialPrompt;
        ASSERT_EQ(setMiscSettings(&misc), 1);
        WlanProfile profile;
        memset(&profile, 0, sizeof profile);
        ASSERT_EQ(getWlanProfileNew(&profile, nullptr, 0), 1);
        profile.authMode = c.authMode;
        ASSERT_EQ(setWlanProfileNew(&profile, nullptr, 0), 1);
        gui.start();
        ASSERT_TRUE(gui.waitFor("request event=APP_INIT href=basic"));
        if (c.wantsLogin) {
            ASSERT_TRUE(gui.waitFor("request to event=APP_REQUEST target=settings login=1")) << gui.log();
            EXPECT_EQ(read_file(test_path("/sim/log/wlan.log")).find("global disable 0"), std::string::npos);
        } else {
            EXPECT_TRUE(waitForSimLog("wlan.log", "global disable 0"));
            EXPECT_EQ(gui.count("target=settings"), 0u) << gui.log();
        }
        EXPECT_EQ(gui.stop(), 0);
    }
}
