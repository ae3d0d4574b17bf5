// The `handset` tool as end-to-end tests drive it: each call runs the tool with the test's own run
// folder, and the fixture stops a handset the test left running.
#pragma once
#include "tests/support/test_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

struct ToolResult {
    int status;
    std::string out;
    std::string err;
};

class HandsetTest : public ::testing::Test {
protected:
    std::string dir = test_path("/handset-run");

    ToolResult tool(const std::vector<std::string> &args)
    {
        std::string out = test_path("/sim/handset-tool.out"), err = test_path("/sim/handset-tool.err");
        pid_t pid = fork();
        if (pid == 0) {
            dup2(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
            dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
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
        return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), read_file(out), read_file(err)};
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
