// A missed call on the screen: the call-control stand-in rings the handset out, the directories
// menu opens as call control asks for it, and the missed-call log shows the caller.
#include "tests/support/test_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct ToolResult {
    int status;
    std::string out;
};

class CallLogScreen : public ::testing::Test {
protected:
    std::string dir = test_path("/handset-run");

    ToolResult tool(const std::vector<std::string> &args)
    {
        std::string out = test_path("/sim/calllog-tool.out");
        pid_t pid = fork();
        if (pid == 0) {
            dup2(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
            setenv("HANDSET_DIR", dir.c_str(), 1);
            unsetenv("KYRU_ROOT");
            std::vector<char *> argv{const_cast<char *>("handset")};
            for (const std::string &a : args)
                argv.push_back(const_cast<char *>(a.c_str()));
            argv.push_back(nullptr);
            execv(KYRU_HANDSET_PROGRAM, argv.data());
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), read_file(out)};
    }
    /* Asks `handset state` until its output holds text. */
    bool stateShows(const std::string &text, int ms = 20000)
    {
        for (int waited = 0; waited < ms; waited += 50) {
            ToolResult r = tool({"state"});
            if (r.status == 0 && r.out.find(text) != std::string::npos)
                return true;
            usleep(50000);
        }
        return false;
    }
    std::string guiLog() const { return read_file(dir + "/gui.log"); }
    void TearDown() override
    {
        if (file_exists(dir + "/pgid"))
            tool({"stop"});
    }
};

} // namespace

TEST_F(CallLogScreen, AMissedCallShowsInTheMissedCallLog)
{
    ASSERT_EQ(tool({"start", "--register", "1001"}).status, 0);
    ASSERT_TRUE(stateShows("softkeys: Redial, NewCall")) << tool({"state"}).out << guiLog();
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
