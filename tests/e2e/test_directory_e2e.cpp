// The personal directory as a user meets it, by key presses: adding contacts, finding them by the
// keypad search as each key narrows the list, dialling one (call control's stand-in places the
// call), and the contacts still there after the gui starts again.
#include "tests/e2e/handset_fixture.h"

#include <csignal>
#include <dirent.h>
#include <fstream>
#include <gtest/gtest.h>
#include <initializer_list>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

/* A multi-tap character is written after a second without a key. */
constexpr useconds_t kPastTheMultiTap = 1400 * 1000;
constexpr useconds_t kBetweenKeys = 200 * 1000;

struct Directory : HandsetTest {
    void key(const std::string &name)
    {
        ASSERT_EQ(tool({"key", name}).status, 0) << name;
        usleep(kBetweenKeys);
    }
    /* Types text into the selected field by multi-tap: each group is one character (a key pressed
     * that many times), written once the multi-tap time runs out. */
    void typeLetters(std::initializer_list<std::string> groups)
    {
        for (const std::string &g : groups) {
            for (char k : g)
                ASSERT_EQ(tool({"key", std::string(1, k)}).status, 0);
            usleep(kPastTheMultiTap);
        }
    }
    void typeDigits(const std::string &digits)
    {
        for (char k : digits)
            key(std::string(1, k));
        usleep(kPastTheMultiTap);
    }
    std::string state() { return tool({"state"}).out; }
    std::string file(const std::string &path) { return read_file(dir + "/root" + path); }
    bool fileShows(const std::string &path, const std::string &text)
    {
        for (int i = 0; i < 400; i++) {
            if (file(path).find(text) != std::string::npos)
                return true;
            usleep(50000);
        }
        return false;
    }
    void startHandset(bool fresh)
    {
        std::vector<std::string> args{"start", "--register", "1001"};
        if (fresh)
            args.insert(args.begin() + 1, "--fresh");
        ASSERT_EQ(tool(args).status, 0);
        ASSERT_TRUE(stateShows("softkeys: Redial, NewCall")) << state() << guiLog();
        ASSERT_EQ(tool({"config", "set", "services", "provisioning", "1"}).status, 0);
    }
    /* The gui process of the running handset (in the handset's process group), or 0. */
    pid_t guiProcess()
    {
        long group = atol(read_file(dir + "/pgid").c_str());
        DIR *proc = opendir("/proc");
        pid_t found = 0;
        for (dirent *e; proc && (e = readdir(proc)) && !found;) {
            pid_t pid = atoi(e->d_name);
            if (pid <= 0)
                continue;
            std::string stat = read_file("/proc/" + std::string(e->d_name) + "/stat");
            size_t close = stat.rfind(')');
            if (close == std::string::npos || stat.substr(stat.find('(') + 1, close - stat.find('(') - 1) != "gui")
                continue;
            std::istringstream rest(stat.substr(close + 2));
            char state;
            long parent, pgrp;
            if (rest >> state >> parent >> pgrp && pgrp == group)
                found = pid;
        }
        if (proc)
            closedir(proc);
        return found;
    }
    /* The phone book from the idle screen; it shows once the directory has loaded. */
    void openPhoneBook(const std::string &expect)
    {
        key("UP");
        ASSERT_TRUE(stateShows("title: DIRECTORY")) << state() << guiLog();
        key("4");
        ASSERT_TRUE(stateShows(expect, 40000)) << state() << guiLog();
    }
    /* New contact: first and last name (multi-tap groups) and the work number. */
    void addContact(std::initializer_list<std::string> first, std::initializer_list<std::string> last,
                    const std::string &number, const std::string &shown, bool fromMenu)
    {
        if (fromMenu) {
            key("SOFT2"); // the soft-key menu: EditDial, View, New, ...
            key("3");
        } else {
            key("SOFT1"); // New, the empty directory's first soft key
        }
        ASSERT_TRUE(stateShows("title: New Contact")) << state() << guiLog();
        typeLetters(first);
        key("DOWN");
        typeLetters(last);
        key("DOWN"); // the work number follows the names
        typeDigits(number);
        key("SOFT1"); // Save
        ASSERT_TRUE(stateShows("body: " + shown)) << state() << guiLog();
    }
};

} // namespace

TEST_F(Directory, ContactsAddedAreFoundByEachKeyDialledAndKeptAcrossARestart)
{
    startHandset(true);
    openPhoneBook("title: Phone Book");
    EXPECT_NE(state().find("softkeys: New, Import"), std::string::npos) << state();

    addContact({"2", "66", "66"}, {"555", "33", "33"}, "5551234", "ann lee", false);
    addContact({"3", "2", "66"}, {"7777", "666", "66"}, "5559876", "ann lee\tdan son", true);

    // Predictive search: 3 (d e f) leaves "dan son", 32 still, 323 nothing: the keys that matched
    // stand apart from the one that did not. Deleting that key brings the match back.
    key("3");
    ASSERT_TRUE(stateShows("body: dan son")) << state();
    EXPECT_EQ(state().find("ann lee"), std::string::npos) << state();
    key("2");
    ASSERT_TRUE(stateShows("body: dan son")) << state();
    key("3");
    ASSERT_TRUE(stateShows("body: 323\n")) << state() << guiLog();
    EXPECT_NE(state().find("title: Phone Book"), std::string::npos) << state();
    EXPECT_NE(state().find("softkeys: EditBack, New"), std::string::npos) << state();
    key("SOFT1"); // <<
    ASSERT_TRUE(stateShows("body: dan son")) << state() << guiLog();
    EXPECT_NE(state().find("title: 5559876"), std::string::npos) << state();

    // Dial: call control's stand-in places the call to the contact's number.
    key("SOFT1");
    ASSERT_TRUE(fileShows("/etc/placedcalls.log", "5559876")) << file("/etc/placedcalls.log") << guiLog();
    ASSERT_TRUE(stateShows("home: 1")) << state();

    // The record file is written while no call is up: it holds both once the call has ended, and a
    // gui started again lists them.
    ASSERT_EQ(tool({"call", "hangup"}).status, 0);
    ASSERT_TRUE(fileShows("/etc/perdir_list.rec", "dan")) << file("/etc/perdir_list.rec");
    ASSERT_EQ(tool({"stop"}).status, 0);
    startHandset(false);
    openPhoneBook("body: ann lee\tdan son");
}

TEST_F(Directory, ACallerFromTheMissedCallLogIsStoredEditedAndGivenASpeedDialThatDialsAndIsDeleted)
{
    startHandset(true);
    ASSERT_EQ(tool({"call", "missed", "5550001", "Carl Mayer Jones"}).status, 0);
    // The ringing call's soft keys go first: the arrows are the idle card's again once call control
    // shows its missed-call notice.
    ASSERT_TRUE(stateShows("prompt: 1 New Missed Call")) << state();
    ASSERT_TRUE(stateShows("softkeys: Redial, NewCall")) << state();
    openPhoneBook("title: Phone Book"); // the directory has loaded (and is empty)
    key("SOFT2"); // the soft-key menu: Import, Back, Exit
    key("2");     // Back to the directories menu
    ASSERT_TRUE(stateShows("title: DIRECTORY")) << state() << guiLog();
    key("1"); // Missed Calls
    ASSERT_TRUE(stateShows("body: Carl Mayer Jones 5550001")) << state() << guiLog();

    // Store: the soft-key menu's third entry. The list refreshes itself, so the two keys go together.
    ASSERT_EQ(tool({"key", "SOFT2"}).status, 0);
    ASSERT_EQ(tool({"key", "3"}).status, 0);
    ASSERT_TRUE(stateShows("title: Store Contact")) << state() << guiLog();
    EXPECT_TRUE(stateShows("body: :Carl Mayer\t:Jones")) << state() << "the caller's last word is the last name";
    key("SOFT1"); // Save
    ASSERT_TRUE(stateShows("title: Select Type of Number")) << state() << guiLog();
    key("DOWN");
    key("DOWN");
    key("SELECT"); // Mobile Phone
    ASSERT_TRUE(stateShows("body: Carl Mayer Jones\t5550001")) << state() << guiLog();
    EXPECT_TRUE(stateShows("softkeys: Dial, EditDial, Default, Speed Dial")) << state();

    // Speed dial 2 from the contact's number: the list, the first free number, Assign.
    key("SOFT2");
    key("3");
    ASSERT_TRUE(stateShows("title: Speed Dials")) << state() << guiLog();
    key("DOWN");
    ASSERT_TRUE(stateShows("softkeys: Assign")) << state() << guiLog();
    key("SOFT1");
    ASSERT_TRUE(stateShows("body: Carl Mayer Jones\t2 5550001")) << state() << guiLog();

    // Edit: one more letter at the end of the last name.
    key("SOFT2");
    key("4");
    ASSERT_TRUE(stateShows("title: Change Contact")) << state() << guiLog();
    key("DOWN");
    typeLetters({"7777"});
    key("SOFT1");
    ASSERT_TRUE(stateShows("body: Carl Mayer Joness")) << state() << guiLog();

    // Dial by the speed dial: the list from the directories menu, number 2, Dial.
    key("SOFT2");
    key("8"); // Back, after the speed dial and the mode
    ASSERT_TRUE(stateShows("title: DIRECTORY")) << state() << guiLog();
    key("5");
    ASSERT_TRUE(stateShows("body: 1 Voicemail\t2 Carl Mayer Joness 5550001")) << state() << guiLog();
    key("DOWN");
    ASSERT_TRUE(stateShows("softkeys: Dial, Delete")) << state() << guiLog();
    key("SOFT1");
    ASSERT_TRUE(fileShows("/etc/placedcalls.log", "5550001")) << file("/etc/placedcalls.log") << guiLog();
    ASSERT_TRUE(stateShows("home: 1")) << state();
    ASSERT_EQ(tool({"call", "hangup"}).status, 0);
    ASSERT_TRUE(stateShows("softkeys: Redial, NewCall")) << state();

    // Delete it: confirmed, and the number is free again.
    key("UP");
    ASSERT_TRUE(stateShows("title: DIRECTORY")) << state() << guiLog();
    key("5");
    ASSERT_TRUE(stateShows("body: 1 Voicemail\t2 Carl Mayer Joness")) << state() << guiLog();
    key("DOWN");
    ASSERT_TRUE(stateShows("softkeys: Dial, Delete")) << state() << guiLog();
    key("SOFT2");
    key("1"); // Delete
    ASSERT_TRUE(stateShows("softkeys: Yes, No")) << state() << guiLog();
    key("SOFT1"); // Yes
    ASSERT_TRUE(stateShows("body: 1 Voicemail\t2 (Unassigned)")) << state() << guiLog();
}

TEST_F(Directory, ImportedContactsFillTheDirectoryKeepTheirOutsideNamesWholeAndSurviveAKilledGui)
{
    startHandset(true);
    // An exchange file another program left: 99 contacts and one whose name carries & < >.
    std::string xml = "<?xml version=\"1.0\"?>\n";
    for (int i = 0; i < 99; i++) {
        char name[16];
        snprintf(name, sizeof name, "name%02d", i);
        xml += std::string("<addContact><vCard><N Given=\"") + name + "\"/><TEL type=\"work\">55500" +
               std::to_string(10 + i) + "</TEL></vCard></addContact>\n";
    }
    xml += "<addContact><vCard><N Given=\"tom &amp; jerry\" Family=\"&lt;b&gt;x\"/><TEL type=\"work\">5559</TEL>"
           "</vCard></addContact>\n";
    write_file(dir + "/root/var/log/perdir_xml.txt", xml);

    openPhoneBook("title: Phone Book");
    key("SOFT2"); // the empty directory's menu: Import, Back, Exit
    key("1");
    ASSERT_TRUE(stateShows("body: name00")) << state() << guiLog();
    EXPECT_TRUE(stateShows("prompt: 100 Contacts")) << state();

    // The outside name stays one value: nothing after its & is lost or read as a parameter.
    key("8"); // t
    key("6"); // o
    ASSERT_TRUE(stateShows("jerry")) << state() << guiLog();
    std::string shown = state();
    EXPECT_EQ(shown.find("name0"), std::string::npos) << shown;
    EXPECT_NE(shown.find("tom & jerry <b>x"), std::string::npos) << "shown as it is, not read as markup\n" << shown;
    EXPECT_EQ(guiLog().find("unknown XML tag"), std::string::npos);

    // Full: a new contact is refused.
    key("SOFT2");
    key("4"); // New, after << EditDial View
    ASSERT_TRUE(stateShows("prompt: Maximum capacity reached!")) << state() << guiLog();

    // Multi-tap: the mode key, then a letter written when its time runs out narrows the list.
    key("SOFT2");
    key("8"); // Mode, after the << of the typed search
    // The multi-tap list starts afresh; its rows are not published as text, its title is the number
    // of the selected contact.
    ASSERT_TRUE(stateShows("title: 5550010")) << state() << guiLog();
    typeLetters({"8"}); // t, once the multi-tap time is over
    ASSERT_TRUE(stateShows("title: 5559")) << state() << guiLog();

    // Once every line is on flash, a gui killed outright loses nothing.
    const size_t whole = 11 + 100 * 1622;
    for (int i = 0; i < 600 && file("/etc/perdir_list.rec").size() < whole; i++)
        usleep(50000);
    ASSERT_GE(file("/etc/perdir_list.rec").size(), whole);
    usleep(500 * 1000); // the last line's replacement is renamed into place
    pid_t gui = guiProcess();
    ASSERT_GT(gui, 0);
    ASSERT_EQ(kill(gui, SIGKILL), 0);
    tool({"stop"});
    startHandset(false);
    openPhoneBook("body: name00");
    EXPECT_TRUE(stateShows("prompt: 100 Contacts")) << state();
    key("8");
    ASSERT_TRUE(stateShows("jerry")) << state() << guiLog();
}

