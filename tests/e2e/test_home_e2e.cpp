// The handset reaches its idle screen: the home application's texts as `handset state` prints them,
// a picture of the screen from `handset shot`, and the soft keys following call control's states.
#include "tests/e2e/handset_fixture.h"

#include <cstring>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using HomeScreen = HandsetTest;

uint32_t bigEndian(const std::string &bytes, size_t at)
{
    return uint32_t(uint8_t(bytes[at])) << 24 | uint32_t(uint8_t(bytes[at + 1])) << 16 |
           uint32_t(uint8_t(bytes[at + 2])) << 8 | uint8_t(bytes[at + 3]);
}

} // namespace

TEST_F(HomeScreen, ReachesTheIdleScreenAndFollowsTheCallStates)
{
    ASSERT_EQ(tool({"start"}).status, 0);
    // The home application is in front and has asked for its idle card and its status bar.
    ASSERT_TRUE(stateShows("home: 1")) << guiLog();
    ASSERT_TRUE(stateShows("softkeys:"));
    for (int i = 0; i < 400 && guiLog().find("href=basic card=init") == std::string::npos; i++)
        usleep(50000);
    std::string log = guiLog();
    EXPECT_NE(log.find("request event= href=basic card=back"), std::string::npos) << log;
    EXPECT_NE(log.find("href=basic card=init"), std::string::npos) << log;
    // Unregistered, the idle screen hides its Login key and says that it is connecting.
    EXPECT_EQ(tool({"state"}).out.find("Login"), std::string::npos);
    EXPECT_TRUE(stateShows("prompt: Connecting to server")) << tool({"state"}).out;

    std::string picture = test_path("/idle.png");
    ASSERT_EQ(tool({"shot", picture}).status, 0);
    std::string png = read_file(picture);
    ASSERT_GE(png.size(), 24u);
    EXPECT_EQ(png.substr(1, 3), "PNG");
    EXPECT_EQ(png.substr(12, 4), "IHDR");
    EXPECT_EQ(bigEndian(png, 16), 176u);
    EXPECT_EQ(bigEndian(png, 20), 220u);

    ASSERT_EQ(tool({"call", "register"}).status, 0);
    EXPECT_TRUE(stateShows("prompt: Your current options")) << tool({"state"}).out;
    EXPECT_TRUE(stateShows("softkeys: Redial, NewCall")) << tool({"state"}).out;
    ASSERT_EQ(tool({"call", "incoming", "5551234", "Ada Lovelace"}).status, 0);
    EXPECT_TRUE(stateShows("softkeys: Answer, EndCall")) << tool({"state"}).out;
    EXPECT_TRUE(stateShows("prompt: From Ada Lovelace")) << tool({"state"}).out;
    ASSERT_EQ(tool({"call", "answer"}).status, 0);
    EXPECT_TRUE(stateShows("softkeys: Hold, EndCall")) << tool({"state"}).out;
    ASSERT_EQ(tool({"call", "hangup"}).status, 0);
    EXPECT_TRUE(stateShows("softkeys: Redial, NewCall")) << tool({"state"}).out;
}

/* Calls handled with the handset's own keys end in the call logs, which the handset keeps in its
 * files. */
TEST_F(HomeScreen, CallsTakenWithTheKeysEndInTheirCallLogs)
{
    auto key = [&](const char *name) { ASSERT_EQ(tool({"key", name}).status, 0) << name; };
    auto logFile = [&](const char *name) { return read_file(dir + "/root/etc/" + name); };
    ASSERT_EQ(tool({"start"}).status, 0);
    ASSERT_TRUE(stateShows("home: 1")) << guiLog();
    ASSERT_EQ(tool({"call", "register", "1001", "Desk"}).status, 0);
    ASSERT_TRUE(stateShows("softkeys: Redial, NewCall")) << tool({"state"}).out;

    // Answered with the left soft key, ended with the end key: a received call.
    ASSERT_EQ(tool({"call", "incoming", "5551234", "Ada"}).status, 0);
    ASSERT_TRUE(stateShows("softkeys: Answer, EndCall")) << tool({"state"}).out;
    key("SOFT1");
    ASSERT_TRUE(stateShows("softkeys: Hold, EndCall")) << tool({"state"}).out;
    key("END");
    ASSERT_TRUE(stateShows("softkeys: Redial, NewCall")) << tool({"state"}).out;
    EXPECT_NE(logFile("recvedcalls.log").find("5551234"), std::string::npos) << logFile("recvedcalls.log");

    // Off hook, three digits and Dial: a placed call.
    key("OFFHOOK");
    ASSERT_TRUE(stateShows("softkeys: Redial, EndCall")) << tool({"state"}).out;
    for (const char *digit : {"4", "0", "2"})
        key(digit);
    ASSERT_TRUE(stateShows("softkeys: Dial")) << tool({"state"}).out;
    for (int i = 0; i < 100 && tool({"log"}).out.find("KEY_2") == std::string::npos; i++)
        usleep(20000);
    key("SOFT1");
    ASSERT_TRUE(stateShows("softkeys: Hold, EndCall")) << tool({"state"}).out;
    key("END");
    ASSERT_TRUE(stateShows("softkeys: Redial, NewCall")) << tool({"state"}).out;
    EXPECT_NE(logFile("placedcalls.log").find("402"), std::string::npos) << logFile("placedcalls.log");

    // Rung out without an answer: a missed call, and nothing else in the received log.
    ASSERT_EQ(tool({"call", "incoming", "5559876", "Bob"}).status, 0);
    ASSERT_TRUE(stateShows("softkeys: Answer, EndCall")) << tool({"state"}).out;
    ASSERT_EQ(tool({"call", "hangup"}).status, 0);
    ASSERT_TRUE(stateShows("softkeys: Redial, NewCall")) << tool({"state"}).out;
    EXPECT_NE(logFile("missedcalls.log").find("5559876"), std::string::npos) << logFile("missedcalls.log");
    EXPECT_EQ(logFile("recvedcalls.log").find("5559876"), std::string::npos);
}

TEST_F(HomeScreen, StartedWithALineItComesUpRegistered)
{
    ASSERT_EQ(tool({"start", "--register", "1001"}).status, 0);
    EXPECT_TRUE(stateShows("prompt: Your current options")) << tool({"state"}).out << guiLog();
    EXPECT_TRUE(stateShows("softkeys: Redial, NewCall")) << tool({"state"}).out;
    EXPECT_NE(tool({"start", "--register", "12;rm"}).status, 0) << "a line number is digits only";
}

TEST_F(HomeScreen, CallCommandsNeedARunningHandset)
{
    EXPECT_NE(tool({"call", "register"}).status, 0);
    EXPECT_NE(tool({"state"}).status, 0);
}
