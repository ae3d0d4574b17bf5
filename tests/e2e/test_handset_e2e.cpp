// The handset as `handset start` runs it: a sandbox of its own with the configuration manager and
// the event manager started before the gui, which subscribes to the one and reads the other's
// seeded block; `handset config` reaches that block from outside; `handset stop` ends it all.
#include "tests/e2e/handset_fixture.h"
#include "tests/support/test_support.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <cstring>
#include <functional>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <string>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

class Handset : public HandsetTest {
protected:
    std::string root = dir + "/root";

    std::string simLog(const char *name) const { return read_file(root + "/sim/log/" + name); }
    bool waitFor(const std::function<bool()> &done, int ms = 20000) const
    {
        for (int waited = 0; waited < ms; waited += 10) {
            if (done())
                return true;
            usleep(10000);
        }
        return false;
    }
    static size_t count(const std::string &text, const std::string &part)
    {
        size_t n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            n++;
        return n;
    }
};

bool onTmpfs(const std::string &path)
{
    struct statfs fs;
    return statfs(path.c_str(), &fs) == 0 && fs.f_type == TMPFS_MAGIC;
}

bool isFifo(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

} // namespace

// The handset keeps /var/tmp in RAM. Started inside a sandbox, the tool mounts it where it runs, so
// its starter sees the same folder; started where it may not mount (a user's shell), the handset's
// init mounts it in its own namespace, and the tool's commands still reach what lies there.
TEST_F(Handset, KeepsItsRamFolderInRamAndTheToolReachesIt)
{
    struct Place {
        const char *name;
        bool toolMounts;
    };
    for (const Place place : {Place{"inside a sandbox", true}, Place{"where the tool may not mount", false}}) {
        SCOPED_TRACE(place.name);
        std::string mark = getenv("KYRU_SANDBOX_MOUNTS") ? getenv("KYRU_SANDBOX_MOUNTS") : "";
        if (!place.toolMounts)
            unsetenv("KYRU_SANDBOX_MOUNTS");
        ToolResult start = tool({"start", "--register", "1001"});
        if (!place.toolMounts)
            setenv("KYRU_SANDBOX_MOUNTS", mark.c_str(), 1);
        ASSERT_EQ(start.status, 0) << start.err;
        // The folder as the handset's own processes see it: through its init's view of the files.
        pid_t group = pid_t(atoi(read_file(dir + "/pgid").c_str()));
        ASSERT_GT(group, 0);
        std::string children = read_file("/proc/" + std::to_string(group) + "/task/" + std::to_string(group) + "/children");
        pid_t init = pid_t(atoi(children.c_str()));
        ASSERT_GT(init, 1) << children;
        std::string seen = "/proc/" + std::to_string(init) + "/root" + root + "/var/tmp";
        ASSERT_TRUE(waitFor([&] { return isFifo(seen + "/XMLMSG") && isFifo(seen + "/POSTMSG"); })) << guiLog();
        EXPECT_TRUE(onTmpfs(seen + "/XMLMSG"));
        EXPECT_TRUE(onTmpfs(seen + "/POSTMSG"));
        if (place.toolMounts) {
            EXPECT_TRUE(isFifo(root + "/var/tmp/XMLMSG")) << "the starter sees the handset's RAM folder";
            EXPECT_TRUE(onTmpfs(root + "/var/tmp"));
        }
        ASSERT_TRUE(stateShows("title: HOME PAGE")) << tool({"state"}).out;
        // Commands that go through the RAM folder: a post on the GUI queue, a battery reading
        // through the audio server's queue (its key is made from a file there).
        ASSERT_EQ(tool({"post", "52", "card=reboot"}).status, 0);
        EXPECT_TRUE(stateShows("softkeys: Yes, No")) << tool({"state"}).out;
        ToolResult battery = tool({"event", "battery", "3700"});
        EXPECT_EQ(battery.status, 0) << battery.err;
        write_file(seen + "/left-in-ram", "x");
        ToolResult stop = tool({"stop"});
        ASSERT_EQ(stop.status, 0) << stop.err;
    }
    // A power cycle clears the RAM folder, and the next start mounts it afresh.
    ToolResult again = tool({"start"});
    ASSERT_EQ(again.status, 0) << again.err;
    ASSERT_TRUE(waitFor([&] { return isFifo(root + "/var/tmp/XMLMSG"); })) << guiLog();
    EXPECT_TRUE(onTmpfs(root + "/var/tmp"));
    EXPECT_FALSE(file_exists(root + "/var/tmp/left-in-ram"));
}

TEST_F(Handset, StartsThePeersBeforeTheGuiWhichRunsAgainstThem)
{
    ToolResult start = tool({"start"});
    ASSERT_EQ(start.status, 0) << start.err;
    ASSERT_TRUE(waitFor([&] { return guiLog().find("Queue created: /var/tmp/XMLMSG") != std::string::npos; })) << guiLog();

    // The gui subscribed to the event manager and read the seeded block: its regulatory domain
    // went to the WLAN library, and the status it writes at start is in the block.
    EXPECT_TRUE(waitFor([&] { return simLog("evmgr.log").find("connect fd=") != std::string::npos; }))
        << simLog("evmgr.log");
    ASSERT_TRUE(waitFor([&] { return simLog("wlan.log").find("regulatory domain 1 2\n") != std::string::npos; }))
        << simLog("wlan.log");
    EXPECT_NE(simLog("wlan.log").find("user interface 1\n"), std::string::npos) << "the status setter's WLAN call";
    ToolResult uiActive = tool({"config", "get", "status", "uiActive"});
    EXPECT_EQ(uiActive.status, 0) << uiActive.err;
    EXPECT_EQ(uiActive.out, "1\n");
    EXPECT_EQ(tool({"config", "get", "misc", "greeting"}).out, "Welcome\n");

    // A change from outside goes round to the gui: tool, configuration manager, event manager, gui.
    size_t eventsBefore = count(guiLog(), "configuration group 8 changed");
    ToolResult set = tool({"config", "set", "ui", "speakerDisabled", "1"});
    ASSERT_EQ(set.status, 0) << set.err;
    EXPECT_TRUE(waitFor([&] { return count(guiLog(), "configuration group 8 changed") > eventsBefore; })) << guiLog();
    EXPECT_NE(simLog("evmgr.log").find("recv id=0x40 count=2 words=8 0\n"), std::string::npos);
    EXPECT_EQ(tool({"config", "get", "ui", "speakerDisabled"}).out, "1\n");

    // The platform's tools are recording stubs in the handset's root.
    for (const char *t : {"/sbin/arping", "/bin/qlosmkmfg", "/sbin/getcert", "/sbin/zorvclnt"}) {
        struct stat st;
        ASSERT_EQ(stat((root + t).c_str(), &st), 0) << t;
        EXPECT_TRUE(st.st_mode & S_IXUSR) << t;
    }

    // A platform event goes round the same way: tool, event manager, the gui's event handler.
    ToolResult charger = tool({"event", "charger", "on"});
    EXPECT_EQ(charger.status, 0) << charger.err;
    EXPECT_TRUE(waitFor([&] { return guiLog().find("ac_usb_docking_fulchg_event") != std::string::npos; })) << guiLog();

    ToolResult stop = tool({"stop"});
    EXPECT_EQ(stop.status, 0) << stop.err;
    EXPECT_NE(guiLog().find("shutdown.png"), std::string::npos) << "the gui stopped on SIGTERM";
    EXPECT_NE(simLog("evmgr.log").find("stop\n"), std::string::npos) << "the event manager was stopped";
    ToolResult after = tool({"config", "get", "misc", "greeting"});
    EXPECT_EQ(after.status, 1);
    EXPECT_NE(after.err.find("not running"), std::string::npos);
}

TEST_F(Handset, ToolStubRecordsItsArgumentVectorAndAnswersAsScripted)
{
    ASSERT_EQ(tool({"start"}).status, 0);
    ASSERT_TRUE(waitFor([&] { return guiLog().find("Queue created: /var/tmp/XMLMSG") != std::string::npos; }));
    mkdir((root + "/sim/tools").c_str(), 0755);
    write_file(root + "/sim/tools/arping.status", "1\n");
    pid_t pid = fork();
    if (pid == 0) {
        setenv("KYRU_ROOT", root.c_str(), 1);
        std::string arping = root + "/sbin/arping";
        execl(arping.c_str(), "/sbin/arping", "-I", "tiwlan0; touch pwned", "", "10.0.0.7", nullptr);
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
    EXPECT_EQ(simLog("tools.log"), "arping -I tiwlan0;\\x20touch\\x20pwned \\x00 10.0.0.7\n");
    EXPECT_FALSE(file_exists(root + "/pwned"));
    EXPECT_EQ(tool({"stop"}).status, 0);
}

namespace {

/* The processes of a process group with their names, from /proc. */
std::vector<std::pair<pid_t, std::string>> groupProcesses(pid_t group)
{
    std::vector<std::pair<pid_t, std::string>> found;
    DIR *d = opendir("/proc");
    if (!d)
        return found;
    while (dirent *e = readdir(d)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9')
            continue;
        std::string stat = read_file(std::string("/proc/") + e->d_name + "/stat");
        size_t open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 2 >= stat.size())
            continue;
        int ppid = 0, pgrp = 0;
        char state = 0;
        if (sscanf(stat.c_str() + close + 2, "%c %d %d", &state, &ppid, &pgrp) == 3 && pgrp == group)
            found.emplace_back(pid_t(atoi(e->d_name)), stat.substr(open + 1, close - open - 1));
    }
    closedir(d);
    return found;
}

} // namespace

// At rest the stand-in peers and the session that supervises them sleep until something comes:
// none of them wakes to look. (On the handset these are other processes, whose idle costs count
// with the gui's.) The session has nothing to do at all until the gui ends or a stop comes; the
// peers still serve what the gui sends them now and then (tests/sim looks at each of them alone).
TEST_F(Handset, PeersSleepAtRest)
{
    ToolResult start = tool({"start"});
    ASSERT_EQ(start.status, 0) << start.err;
    ASSERT_TRUE(waitFor([&] { return guiLog().find("Queue created: /var/tmp/XMLMSG") != std::string::npos; }));
    pid_t group = pid_t(atoi(read_file(dir + "/pgid").c_str()));
    ASSERT_GT(group, 0);
    const std::vector<std::string> sleepers = {"kyru-cfgmgr", "kyru-evmgr", "kyru-audiosrv", "kyru-callctl",
                                               "kyru-secd",   "kyru-netd",  "kyru-tftpc",    "kyru-btmgr"};
    std::vector<std::pair<pid_t, std::string>> peers;
    pid_t session = -1;
    for (const auto &p : groupProcesses(group)) {
        if (std::find(sleepers.begin(), sleepers.end(), p.second) != sleepers.end())
            peers.push_back(p);
        if (p.second == "handset")
            session = p.first;
    }
    ASSERT_GE(peers.size(), sleepers.size() - 1); // a model may go without one of them
    ASSERT_GT(session, 0);
    sleep(2); // the start's own traffic is over
    std::vector<long> before;
    for (const auto &p : peers)
        before.push_back(test_sleeps_of(p.first));
    long sessionBefore = test_sleeps_of(session);
    usleep(1000 * 1000);
    for (size_t i = 0; i < peers.size(); i++) {
        // A look every 100 ms would be ten; the gui's one-second work may cost one or two.
        EXPECT_LE(test_sleeps_of(peers[i].first) - before[i], 4) << peers[i].second << " wakes to look";
    }
    // Over a longer rest a look once a second would be four or five.
    usleep(3000 * 1000);
    EXPECT_LE(test_sleeps_of(session) - sessionBefore, 1) << "the session wakes to look";
    // After the rest the session still hears its stop at once and stops everything in order.
    ToolResult stop = tool({"stop"});
    EXPECT_EQ(stop.status, 0) << stop.err;
    EXPECT_NE(guiLog().find("shutdown.png"), std::string::npos) << "the gui was stopped by the session";
}

// Once start-up has settled the gui lets go of the pages only start-up read; the handset goes on
// as before: keys open and close a menu, and the screen is drawn from code and font pages read
// back (on a kernel whose figures cannot be told for sure, nothing is unmapped at all).
TEST_F(Handset, LetsGoOfStartUpsPagesAndGoesOnTheSame)
{
    setenv("KYRU_CLOCK_SCALE", "20", 1); // the gui's fifteen seconds pass in under one
    ToolResult start = tool({"start", "--register", "1001"});
    ASSERT_EQ(start.status, 0) << start.err;
    ASSERT_TRUE(waitFor([&] { return guiLog().find("start-up settled: ") != std::string::npos; }, 60000)) << guiLog();
    ASSERT_TRUE(stateShows("title: HOME PAGE")) << tool({"state"}).out;
    for (int round = 0; round < 2; round++) {
        ASSERT_EQ(tool({"key", "DOWN"}).status, 0);
        ASSERT_TRUE(stateShows("title: SETTINGS")) << tool({"state"}).out;
        ASSERT_EQ(tool({"key", "SOFT2"}).status, 0);
        ASSERT_TRUE(stateShows("title: HOME PAGE")) << tool({"state"}).out;
    }
    std::string shot = dir + "/after-settle.png";
    ToolResult picture = tool({"shot", shot});
    EXPECT_EQ(picture.status, 0) << picture.err;
    EXPECT_GT(read_file(shot).size(), 1000u);
    EXPECT_EQ(guiLog().find("Segmentation"), std::string::npos);
    ToolResult stop = tool({"stop"});
    EXPECT_EQ(stop.status, 0) << stop.err;
    EXPECT_NE(guiLog().find("shutdown.png"), std::string::npos) << "the gui ran on until SIGTERM";
}
