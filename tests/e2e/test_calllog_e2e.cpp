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

using CallLogScreen = HandsetTest;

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
