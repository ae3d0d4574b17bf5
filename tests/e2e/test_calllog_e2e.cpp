// A missed call on the screen: the call-control stand-in rings the handset out, the directories
// menu opens as call control asks for it, and the missed-call log shows the caller.
#include "tests/e2e/handset_fixture.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

/* The call list's card refreshes itself every 4 seconds; waiting longer lets its timer run out. */
constexpr useconds_t kPastTheListTimer = 6 * 1000 * 1000;

struct CallLogScreen : HandsetTest {
    /* A registered handset whose directories menu is the deck's own card (provisioned phone
     * services): Missed Calls first, Speed Dials fifth, Directory Services sixth. */
    void startWithTheDecksMenu()
    {
        ASSERT_EQ(tool({"start", "--register", "1001"}).status, 0);
        ASSERT_TRUE(stateShows("softkeys: Redial, NewCall")) << tool({"state"}).out << guiLog();
        ASSERT_EQ(tool({"config", "set", "services", "provisioning", "1"}).status, 0);
    }
    /* The gui still answers: the directories menu opens from outside. */
    void expectLiveDirectoriesMenu()
    {
        ASSERT_EQ(tool({"post", "52", "event=APP_REQUEST&amp;target=skclog&amp;src=basic"}).status, 0);
        EXPECT_TRUE(stateShows("title: DIRECTORY")) << tool({"state"}).out << guiLog();
    }
    /* Waits until the gui's log holds text (or gives up after a generous while). */
    bool logShows(const std::string &text)
    {
        for (int i = 0; i < 400; i++) {
            if (guiLog().find(text) != std::string::npos)
                return true;
            usleep(50000);
        }
        return false;
    }
};

} // namespace

TEST_F(CallLogScreen, AMissedCallShowsInTheMissedCallLog)
{
    ASSERT_EQ(tool({"start", "--register", "1001"}).status, 0);
    ASSERT_TRUE(stateShows("softkeys: Redial, NewCall")) << tool({"state"}).out << guiLog();
    // Provisioned phone services: the directories menu is the deck's own card, Missed Calls first.
    ASSERT_EQ(tool({"config", "set", "services", "provisioning", "1"}).status, 0);
    ASSERT_EQ(tool({"call", "missed", "5559876", "Bob Dobbs"}).status, 0);
    for (int i = 0; i < 400 && read_file(dir + "/root/etc/missedcalls.log").find("5559876") == std::string::npos; i++)
        usleep(50000);
    ASSERT_TRUE(stateShows("softkeys: Redial, NewCall")) << tool({"state"}).out;

    // Call control asks for the call logs as its directories key does.
    ASSERT_EQ(tool({"post", "52", "event=APP_REQUEST&amp;target=skclog&amp;src=basic"}).status, 0);
    ASSERT_TRUE(stateShows("body: Missed Calls")) << tool({"state"}).out << guiLog();
    EXPECT_TRUE(stateShows("title: DIRECTORY")) << tool({"state"}).out;
    EXPECT_TRUE(stateShows("softkeys: Select, Clear")) << tool({"state"}).out;
    EXPECT_EQ(tool({"state"}).out.find("home: 1"), std::string::npos) << "the call log is in front";

    // The first item is the missed-call log; with one line it is the list of all lines.
    ASSERT_EQ(tool({"key", "SELECT"}).status, 0);
    ASSERT_TRUE(stateShows("title: Missed Calls")) << tool({"state"}).out << guiLog();
    // One row: the caller's name, then the number and the time of the call; no empty rows.
    EXPECT_TRUE(stateShows("body: Bob Dobbs 5559876 ")) << tool({"state"}).out;
    std::string state = tool({"state"}).out;
    EXPECT_EQ(state.find('\t'), std::string::npos) << state;
    EXPECT_TRUE(stateShows("softkeys: Dial, EditDial")) << tool({"state"}).out;
}

TEST_F(CallLogScreen, OffHookOnTheMissedCallListLeavesItAndTheHandsetKeepsWorking)
{
    startWithTheDecksMenu();
    ASSERT_EQ(tool({"post", "52", "event=APP_REQUEST&amp;target=skclog&amp;src=basic"}).status, 0);
    ASSERT_TRUE(stateShows("body: Missed Calls")) << tool({"state"}).out << guiLog();
    ASSERT_EQ(tool({"key", "SELECT"}).status, 0);
    ASSERT_TRUE(stateShows("title: Missed Calls")) << tool({"state"}).out << guiLog();
    // Off-hook while the list's refresh timer runs: the call log releases itself.
    ASSERT_EQ(tool({"key", "OFFHOOK"}).status, 0);
    ASSERT_TRUE(stateShows("home: 1")) << tool({"state"}).out << guiLog();
    usleep(kPastTheListTimer);
    std::string log = guiLog();
    EXPECT_EQ(log.find("AddressSanitizer"), std::string::npos) << log;
    EXPECT_EQ(log.find("request event=MISSED0", log.find("event=APP_RELEASE href=skclog")), std::string::npos)
        << "the released application's timer fired:\n" << log;
    EXPECT_TRUE(stateShows("home: 1")) << tool({"state"}).out;
    expectLiveDirectoriesMenu();
}

TEST_F(CallLogScreen, StoreNumberTextAfterTheCallLogWasLeftOpensItAfreshAndAddsNoParameters)
{
    startWithTheDecksMenu();
    ASSERT_EQ(tool({"post", "52", "event=APP_REQUEST&amp;target=skclog&amp;src=basic"}).status, 0);
    ASSERT_TRUE(stateShows("body: Missed Calls")) << tool({"state"}).out << guiLog();
    ASSERT_EQ(tool({"key", "OFFHOOK"}).status, 0);
    ASSERT_TRUE(stateShows("home: 1")) << tool({"state"}).out << guiLog();
    size_t left = guiLog().size();
    ASSERT_EQ(tool({"post", "73", "x&amp;event=PLACED&amp;href=skclog"}).status, 0);
    ASSERT_TRUE(stateShows("home: 0")) << tool({"state"}).out << guiLog();
    std::string after = guiLog().substr(left);
    // One request to open the call log with the whole text as the number; no event of the text's own.
    EXPECT_NE(after.find("request event=APP_REQUEST href= card="), std::string::npos) << after;
    EXPECT_NE(after.find("request event=APP_INIT href=skclog"), std::string::npos) << after;
    EXPECT_EQ(after.find("request event=PLACED"), std::string::npos) << after;
    EXPECT_EQ(after.find("AddressSanitizer"), std::string::npos) << after;
    // The store dialogue is the phone book's, which is not built: off-hook leaves the call log again.
    ASSERT_EQ(tool({"key", "OFFHOOK"}).status, 0);
    ASSERT_TRUE(stateShows("home: 1")) << tool({"state"}).out << guiLog();
    expectLiveDirectoriesMenu();
}

TEST_F(CallLogScreen, RequestsForApplicationsNotBuiltAreRefusedAndTheMenuStaysLive)
{
    startWithTheDecksMenu();
    // An unknown target from outside: refused, the home screen stays in front.
    ASSERT_EQ(tool({"post", "52", "event=APP_REQUEST&amp;target=calllog"}).status, 0);
    ASSERT_TRUE(logShows("request for application \"calllog\" refused: it is not built")) << guiLog();
    EXPECT_TRUE(stateShows("home: 1")) << tool({"state"}).out;
    // Speed Dials (the phone book is not built) and Directory Services (the phone services, left
    // again with the on-hook key).
    ASSERT_EQ(tool({"post", "52", "event=APP_REQUEST&amp;target=skclog&amp;src=basic"}).status, 0);
    ASSERT_TRUE(stateShows("title: DIRECTORY")) << tool({"state"}).out << guiLog();
    ASSERT_EQ(tool({"key", "5"}).status, 0);
    ASSERT_TRUE(logShows("seam: LOG_handleDirectoryEvent is not built yet")) << guiLog();
    ASSERT_EQ(tool({"key", "6"}).status, 0);
    ASSERT_TRUE(logShows("event=APP_INIT href=kvxml")) << guiLog();
    ASSERT_EQ(tool({"key", "ONHOOK"}).status, 0);
    ASSERT_TRUE(logShows("event=APP_EXIT href=kvxml")) << guiLog();
    std::string log = guiLog();
    EXPECT_EQ(log.find("event=APP_INIT href=calllog"), std::string::npos) << log;
    // The call log is still in front and answers its keys: the first entry opens the missed calls.
    EXPECT_TRUE(stateShows("title: DIRECTORY")) << tool({"state"}).out;
    ASSERT_EQ(tool({"key", "1"}).status, 0);
    EXPECT_TRUE(stateShows("title: Missed Calls")) << tool({"state"}).out << guiLog();
}
