// The `handset` tool as end-to-end tests drive it: each call runs the tool with the test's own run
// folder, and the fixture stops a handset the test left running.
#pragma once
#include "tests/support/test_support.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

using ToolResult = HandsetToolRun;

class HandsetTest : public ::testing::Test {
protected:
    std::string dir = test_path("/handset-run");

    ToolResult tool(const std::vector<std::string> &args)
    {
        return run_handset_tool(KYRU_HANDSET_PROGRAM, {dir, false}, args);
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
    /* Asks done until it holds (a generous bound). */
    bool waitFor(const std::function<bool()> &done, int ms = 30000)
    {
        for (int waited = 0; waited < ms; waited += 50) {
            if (done())
                return true;
            usleep(50000);
        }
        return false;
    }
    std::string guiLog() const { return read_file(dir + "/gui.log"); }
    /* How many times text stands in the gui's log so far. */
    size_t logCount(const std::string &text) const
    {
        std::string log = guiLog();
        size_t n = 0;
        size_t step = text.empty() ? 1 : text.size();
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + step))
            n++;
        return n;
    }
    void TearDown() override
    {
        if (file_exists(dir + "/pgid"))
            tool({"stop"});
    }
};
