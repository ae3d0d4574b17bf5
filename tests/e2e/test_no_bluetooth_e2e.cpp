// The model without Bluetooth as a user meets it: every settings menu walked by its keys from the
// idle screen, down to each screen a menu line opens, shows no Bluetooth line or screen, and the
// Phone Settings menu has no fifth line to press. The Bluetooth events and cards do no harm when
// another process posts them: they reach only the home application, which has none of them, or
// nothing at all while the settings are in front, and the handset goes on as before.
#include "tests/e2e/handset_fixture.h"

#include <cstring>
#include <deque>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

/* What no screen of this model may show. */
const char *const kBluetoothTexts[] = {"Bluetooth", "Paired Devices", "Device List", "Scan Results", "Passkey",
                                       "Pairing", "Unpair", "Rescan"};

/* The events of the settings rows this model leaves out. */
const char *const kBluetoothEvents[] = {"BT_SET",      "BT_DEVLIST", "BT_SCAN",     "STOPSCAN",  "PAIR",
                                        "UNPAIR",      "SEL_DEV",    "CANCEL_KEY",  "SUBMIT_KEY", "SUBMIT_NAME",
                                        "CANCEL_PAIR", "PAIR_FAIL",  "PAIR_DONE",   "CONF_UNPAIR", "SELECT_AP",
                                        "UPDATE_AP"};

/* The Bluetooth cards, which the deck keeps in this model too. */
const char *const kBluetoothCards[] = {"BLUETOOTH_MENU", "DEVLIST_MENU", "SCAN_MENU", "PASSKEY",
                                       "rename",         "PAIRFAIL",     "unpairConf"};

const char *const kMenuKeys = "softkeys: Select, Back, \n";

/* One screen as `handset state` gives it: its title, soft keys and lines. */
struct Seen {
    std::string title, softkeys, body;
};

class NoBluetooth : public HandsetTest {
protected:
    void SetUp() override
    {
        ASSERT_EQ(tool({"start", "--fresh", "--register", "1001"}).status, 0);
        ASSERT_TRUE(stateShows("softkeys: Redial, NewCall")) << state() << guiLog();
    }
    std::string state() { return tool({"state"}).out; }
    /* A key as the user presses it; a dimmed display takes a first press of a soft key or an arrow
     * only to wake, so that press is made first. */
    void key(const char *name)
    {
        bool wakesOnly = std::string(name).find_first_not_of("0123456789") != std::string::npos &&
                         strcmp(name, "ONHOOK") != 0;
        if (wakesOnly && state().find("display: on\n") == std::string::npos) {
            ASSERT_EQ(tool({"key", name}).status, 0) << name;
            ASSERT_TRUE(stateShows("display: on\n")) << state();
        }
        ASSERT_EQ(tool({"key", name}).status, 0) << name;
    }
    /* Waits until the gui has logged the text once more than `before` times. */
    bool loggedAgain(const std::string &text, size_t before)
    {
        for (int waited = 0; waited < 20000; waited += 50) {
            if (logCount(text) > before)
                return true;
            usleep(50000);
        }
        return false;
    }
    /* A key on a settings screen, then the wait until the settings application has shown what
     * it leads to (every screen shows its soft keys last). */
    void keyOnSettings(const char *name)
    {
        const std::string mark = "href=settings card=";
        size_t before = logCount(mark);
        key(name);
        ASSERT_TRUE(loggedAgain(mark, before)) << name << "\n" << state() << guiLog();
    }
    static std::string field(const std::string &s, const char *name)
    {
        std::string label = std::string("\n") + name + ": ";
        size_t at = ("\n" + s).find(label);
        if (at == std::string::npos)
            return "";
        size_t start = at + label.size() - 1;
        return s.substr(start, s.find('\n', start) - start);
    }
    /* The screen once it has settled: the same state twice in a row. */
    Seen settled()
    {
        std::string last = state();
        for (int waited = 0; waited < 5000; waited += 100) {
            usleep(100000);
            std::string now = state();
            if (now == last)
                break;
            last = now;
        }
        return {field(last, "title"), field(last, "softkeys"), field(last, "body")};
    }
    void toMainMenu()
    {
        key("ONHOOK");
        ASSERT_TRUE(stateShows("application: basic (home)\n")) << state();
        key("DOWN");
        ASSERT_TRUE(stateShows("title: SETTINGS\n")) << state() << guiLog();
    }
    static void expectNoBluetooth(const Seen &s, const std::string &where)
    {
        for (const char *text : kBluetoothTexts) {
            EXPECT_EQ(s.title.find(text), std::string::npos) << where << ": " << s.title;
            EXPECT_EQ(s.softkeys.find(text), std::string::npos) << where << ": " << s.softkeys;
            EXPECT_EQ(s.body.find(text), std::string::npos) << where << ": " << s.body;
        }
    }
    static int lines(const std::string &body)
    {
        if (body.empty())
            return 0;
        int n = 1;
        for (char c : body)
            n += c == '\t';
        return n;
    }
};

TEST_F(NoBluetooth, NoSettingsMenuLeadsToABluetoothLineOrScreen)
{
    // Every menu (its soft keys Select and Back) is opened, and every line of it pressed by its
    // digit; what a line opens is looked at, and walked in its turn when it is a menu itself.
    std::deque<std::vector<std::string>> toVisit;
    toMainMenu();
    Seen main = settled();
    expectNoBluetooth(main, "SETTINGS");
    ASSERT_EQ(lines(main.body), 6) << main.body;
    for (int row = 1; row <= lines(main.body); row++)
        toVisit.push_back({std::to_string(row)});
    std::set<std::string> titles;
    int menus = 1;
    while (!toVisit.empty()) {
        std::vector<std::string> path = toVisit.front();
        toVisit.pop_front();
        std::string where = "SETTINGS";
        toMainMenu();
        for (const std::string &k : path) {
            keyOnSettings(k.c_str());
            where += " > " + k;
        }
        Seen s = settled();
        where += " (" + s.title + ")";
        SCOPED_TRACE(where);
        expectNoBluetooth(s, where);
        titles.insert(s.title);
        if ("softkeys: " + s.softkeys + "\n" != kMenuKeys || path.size() >= 4)
            continue;
        menus++;
        for (int row = 1; row <= lines(s.body) && row <= 9; row++) {
            std::vector<std::string> next = path;
            next.push_back(std::to_string(row));
            toVisit.push_back(next);
        }
    }
    EXPECT_GE(menus, 8) << "the phone, sound, ring, volume, display, keypad, home page, system menus...";
    for (const char *title : {"Phone Settings", "Sound Settings", "Volume Settings", "Keypad Settings",
                              "Device Information", "System Configuration"})
        EXPECT_TRUE(titles.count(title)) << title;
    EXPECT_EQ(guiLog().find("event=BT_"), std::string::npos);
    EXPECT_EQ(guiLog().find("Stuck("), std::string::npos);

    // The Phone Settings menu ends with its fourth line: a fifth digit opens nothing.
    toMainMenu();
    keyOnSettings("1");
    ASSERT_TRUE(stateShows("body: Sound Settings\tDisplay Settings\tKeypad Settings\tCustomize Home Page\n")) << state();
    size_t requests = logCount("request event=");
    key("5");
    key("DOWN"); // something the gui surely handles after the digit
    ASSERT_TRUE(loggedAgain("request event=", requests));
    EXPECT_TRUE(stateShows("title: Phone Settings\n")) << state();
    EXPECT_EQ(guiLog().find("event=BT_SET"), std::string::npos) << guiLog();
}

TEST_F(NoBluetooth, BluetoothEventsAndCardsFromOutsideDoNoHarm)
{
    // With the idle screen in front another process reaches the home application only: the
    // events are none of its own (they go on to call control as soft-key events), the cards none
    // of its deck.
    for (const char *event : kBluetoothEvents) {
        SCOPED_TRACE(event);
        for (const char *prefix : {"", "href=settings&amp;"}) {
            std::string mark = std::string("request event=") + event + " href=basic card=\n";
            size_t before = logCount(mark);
            std::string request = std::string(prefix) + "event=" + event + "&amp;dev=0x101&amp;name=X&amp;start=1";
            ASSERT_EQ(tool({"post", "52", request}).status, 0);
            ASSERT_TRUE(loggedAgain(mark, before)) << guiLog();
        }
    }
    for (const char *card : kBluetoothCards) {
        SCOPED_TRACE(card);
        std::string mark = std::string("deck store: no card basic/") + card + "\n";
        size_t before = logCount(mark);
        ASSERT_EQ(tool({"post", "52", std::string("href=settings&amp;card=") + card}).status, 0);
        ASSERT_TRUE(loggedAgain(mark, before)) << guiLog();
    }
    EXPECT_TRUE(stateShows("title: HOME PAGE\n")) << state();
    EXPECT_TRUE(stateShows("softkeys: Redial, NewCall")) << state();
    // With the settings in front, no request from outside reaches them at all.
    toMainMenu();
    keyOnSettings("1");
    for (const char *event : kBluetoothEvents) {
        SCOPED_TRACE(event);
        std::string request = std::string("href=settings&amp;event=") + event;
        size_t before = logCount("card request dropped: " + request + "\n");
        ASSERT_EQ(tool({"post", "52", request}).status, 0);
        ASSERT_TRUE(loggedAgain("card request dropped: " + request + "\n", before)) << guiLog();
    }
    EXPECT_TRUE(stateShows("title: Phone Settings\n")) << state();
    EXPECT_TRUE(stateShows("body: Sound Settings\tDisplay Settings\tKeypad Settings\tCustomize Home Page\n")) << state();
    EXPECT_EQ(guiLog().find("Stuck("), std::string::npos);
    // The handset goes on: call control still reaches the screen.
    key("ONHOOK");
    ASSERT_TRUE(stateShows("softkeys: Redial, NewCall")) << state();
    ASSERT_EQ(tool({"call", "incoming", "5551234", "Ada"}).status, 0);
    EXPECT_TRUE(stateShows("softkeys: Answer, EndCall")) << state() << guiLog();
}

} // namespace
