// The handset as a newcomer meets it through `handset`: the platform powers it off when asked, its
// flash survives a restart, the stand-in peers answer as the real processes do (battery on the
// model's own scale, the charger chip's full state, call control's call screen and idle arrows), the
// tool names every wrong argument, and nothing of the run is written outside the sandbox root.
#include "kyru/model.h"
#include "tests/e2e/handset_fixture.h"
#include "tests/e2e/shot_pixels.h"

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <csignal>
#include <dirent.h>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <png.h>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

class Newcomer : public HandsetTest {
protected:
    std::string root = dir + "/root";

    /* `handset start --foreground ARGS`, in a child whose output goes to fg.out; its pid. */
    pid_t startForeground(const std::vector<std::string> &args, const char *tracer = nullptr,
                          const std::string &trace = "")
    {
        std::string out = test_path("/sim/fg.out");
        pid_t pid = fork();
        if (pid == 0) {
            int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(fd, 1);
            dup2(fd, 2);
            setenv("HANDSET_DIR", dir.c_str(), 1);
            unsetenv("KYRU_ROOT");
            std::vector<std::string> all;
            if (tracer) {
                // The leak checker of sanitizer builds cannot run under a tracer; the other tests have it.
                const char *asan = getenv("ASAN_OPTIONS");
                setenv("ASAN_OPTIONS", (std::string(asan ? asan : "") + ":detect_leaks=0").c_str(), 1);
            }
            if (tracer)
                all = {tracer, "-f", "-qq", "-e", "trace=%file,%process,bind,mount", "-o", trace};
            all.insert(all.end(), {KYRU_HANDSET_PROGRAM, "start", "--foreground"});
            all.insert(all.end(), args.begin(), args.end());
            std::vector<char *> argv;
            for (std::string &a : all)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execvp(argv[0], argv.data());
            _exit(127);
        }
        return pid;
    }
    std::string foregroundOutput() const { return read_file(test_path("/sim/fg.out")); }
    int waitExit(pid_t pid)
    {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    void key(const char *name)
    {
        ToolResult r = tool({"key", name});
        ASSERT_EQ(r.status, 0) << name << ": " << r.err;
    }
    std::string posts() const { return read_file(root + "/sim/log/callctl-posts.log"); }
    bool idle() { return stateShows("softkeys: Redial, NewCall"); }
    bool running() { return tool({"state"}).status == 0; }
};

size_t count(const std::string &text, const std::string &part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        n++;
    return n;
}

/* The sum of every colour byte of a picture the tool took. */
long long brightness(const std::string &path)
{
    std::vector<png_byte> pixels = readShotPixels(path);
    if (pixels.empty())
        return -1;
    long long sum = 0;
    for (png_byte b : pixels)
        sum += b;
    return sum;
}

} // namespace

TEST_F(Newcomer, HoldingPowerPowersTheHandsetOffAndTheRunEndsWithZero)
{
    pid_t run = startForeground({"--register", "1001"});
    ASSERT_TRUE(idle()) << foregroundOutput();
    ToolResult held = tool({"key", "POWER", "long", "4"});
    EXPECT_EQ(held.status, 0) << held.err;
    // The gui asks the platform to power off and waits for it; the platform ends the handset at once.
    EXPECT_EQ(waitExit(run), 0) << foregroundOutput();
    EXPECT_NE(foregroundOutput().find("handset powered off"), std::string::npos) << foregroundOutput();
    EXPECT_EQ(foregroundOutput().find("Stuck("), std::string::npos) << foregroundOutput();
    std::string init = read_file(root + "/sim/log/init.log");
    EXPECT_NE(init.find("event=0x20"), std::string::npos) << init;
    EXPECT_NE(init.find("poweroff\n"), std::string::npos) << init;
    EXPECT_FALSE(running());
}

TEST_F(Newcomer, TheRebootCardRestartsTheHandsetWithItsFlash)
{
    ASSERT_EQ(tool({"start", "--register", "1001"}).status, 0);
    ASSERT_TRUE(idle()) << guiLog();
    ASSERT_EQ(tool({"call", "missed", "5559876", "Bob"}).status, 0);
    ASSERT_TRUE(waitFor([&] { return read_file(root + "/etc/missedcalls.log").find("5559876") != std::string::npos; }));
    // Call control's cards of the ringing and of the return to idle come to the gui after the log is
    // written; the reboot card is put up once the idle one has been shown, or the idle one replaces it.
    ASSERT_TRUE(waitFor([&] {
        std::string log = guiLog();
        size_t ringing = log.rfind("card=newonkeys");
        return ringing != std::string::npos && log.find("href=basic card=idle", ringing) != std::string::npos;
    })) << guiLog();
    write_file(root + "/var/tmp/left-in-ram", "x");
    ASSERT_EQ(tool({"post", "52", "card=reboot"}).status, 0);
    ASSERT_TRUE(stateShows("softkeys: Yes, No")) << tool({"state"}).out;
    key("SOFT1");
    // The platform restarts the handset: its processes end and start again, its RAM is cleared.
    ASSERT_TRUE(waitFor([&] { return read_file(root + "/sim/log/init.log").find("restart\n") != std::string::npos; }))
        << read_file(root + "/sim/log/init.log");
    ASSERT_TRUE(waitFor([&] { return count(guiLog(), ">> GUI started") == 2; })) << guiLog();
    EXPECT_TRUE(idle()) << tool({"state"}).out;
    EXPECT_FALSE(file_exists(root + "/var/tmp/left-in-ram"));
    EXPECT_NE(read_file(root + "/etc/missedcalls.log").find("5559876"), std::string::npos);
    EXPECT_EQ(guiLog().find("Stuck("), std::string::npos);
}

TEST_F(Newcomer, TheBatteryIsReadOnTheModelsOwnScale)
{
    ASSERT_EQ(tool({"start", "--register", "1001"}).status, 0);
    ASSERT_TRUE(idle()) << guiLog();
    ToolResult r = tool({"event", "battery", "3900"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The reading is corrected by the handset's calibration offset and accepted.
    const char *offset = KYRU_BLUETOOTH ? "offset:0" : "offset:30";
    ASSERT_TRUE(waitFor([&] { return guiLog().find("raw value:") != std::string::npos; })) << guiLog();
    EXPECT_TRUE(waitFor([&] { return guiLog().find(offset) != std::string::npos; })) << guiLog();
    std::string log = guiLog();
    EXPECT_EQ(log.find("reading battery offset failed"), std::string::npos) << log;
    EXPECT_EQ(log.find("err bat"), std::string::npos) << log;
    EXPECT_NE(tool({"event", "status"}).out.find("battery: 3900 mV"), std::string::npos);
}

TEST_F(Newcomer, ChargeCompleteShowsAFullBattery)
{
    ASSERT_EQ(tool({"start", "--register", "1001"}).status, 0);
    ASSERT_TRUE(idle()) << guiLog();
    ASSERT_EQ(tool({"event", "charger", "on"}).status, 0);
    ToolResult r = tool({"event", "charging", "complete"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The status bar reads the chip: full (2), not the event's own state number.
    EXPECT_TRUE(waitFor([&] { return guiLog().find("icon chg status:2") != std::string::npos; })) << guiLog();
    EXPECT_NE(guiLog().find("Charge complete!"), std::string::npos);
    std::string status = tool({"event", "status"}).out;
    EXPECT_NE(status.find("charger: on"), std::string::npos) << status;
    EXPECT_NE(status.find("charging: complete (chip status 2)"), std::string::npos) << status;
}

TEST_F(Newcomer, CallControlShowsTheCallAsItGoes)
{
    ASSERT_EQ(tool({"start", "--register", "1001"}).status, 0);
    ASSERT_TRUE(idle()) << guiLog();
    // What call control put on its card for the gui, newest last.
    auto lastCallCard = [&] {
        std::string all = posts();
        size_t at = all.rfind("\n54 ");
        return at == std::string::npos ? std::string() : all.substr(at + 1, all.find('\n', at + 1) - at - 1);
    };
    auto cardShows = [&](const char *part) {
        return waitFor([&] { return lastCallCard().find(part) != std::string::npos; }, 20000);
    };

    // Dialled digits are echoed in the title band as they come, every one of them.
    key("OFFHOOK");
    for (const char *d : {"5", "5", "1"})
        key(d);
    EXPECT_TRUE(stateShows("title: 551\n")) << tool({"state"}).out;
    key("SOFT1");
    EXPECT_TRUE(stateShows("title: Connected")) << tool({"state"}).out;
    EXPECT_TRUE(cardShows("</title>551<br/>")) << lastCallCard();
    key("END");
    ASSERT_TRUE(idle()) << tool({"state"}).out;

    // A ringing call names its caller (a name never becomes markup); answered, it shows its progress.
    ASSERT_EQ(tool({"call", "incoming", "2002", "Bob <&> Ünger"}).status, 0);
    EXPECT_TRUE(stateShows("prompt: From Bob <&> Ünger")) << tool({"state"}).out;
    EXPECT_TRUE(stateShows("title: From")) << tool({"state"}).out;
    EXPECT_TRUE(cardShows("<title>From</title>Bob &lt;&amp;&gt; Ünger<br/>2002<br/>")) << lastCallCard();
    key("SOFT1");
    EXPECT_TRUE(stateShows("title: Connected")) << tool({"state"}).out;
    EXPECT_TRUE(stateShows("softkeys: Hold, EndCall")) << tool({"state"}).out;

    // A second call during the call waits; answering it holds the first.
    ASSERT_EQ(tool({"call", "incoming", "3003", "Carol"}).status, 0);
    EXPECT_TRUE(stateShows("prompt: From Carol")) << tool({"state"}).out;
    EXPECT_TRUE(stateShows("softkeys: Answer, EndCall")) << tool({"state"}).out;
    EXPECT_TRUE(cardShows("2002<br/>Call Waiting<br/>Carol<br/>3003<br/>")) << lastCallCard();
    key("SOFT1");
    EXPECT_TRUE(stateShows("softkeys: Hold, EndCall")) << tool({"state"}).out;
    EXPECT_TRUE(cardShows("Carol<br/>3003<br/>Call On Hold<br/>Bob")) << lastCallCard();
    // The far end of the call that is up hangs up: the held one stays held until it is resumed.
    ASSERT_EQ(tool({"call", "hangup"}).status, 0);
    EXPECT_TRUE(stateShows("title: Call On Hold")) << tool({"state"}).out;
    ASSERT_EQ(tool({"call", "resume"}).status, 0);
    EXPECT_TRUE(stateShows("title: Connected")) << tool({"state"}).out;
    ASSERT_EQ(tool({"call", "hangup"}).status, 0);
    EXPECT_TRUE(idle()) << tool({"state"}).out;
    EXPECT_NE(read_file(root + "/etc/recvedcalls.log").find("3003"), std::string::npos);
}

/* The gui's phrases are in its language's code page, a caller's name comes as UTF-8: the state
 * shows both in UTF-8, also within one line. */
TEST_F(Newcomer, TheStateIsInUtf8InEveryLanguage)
{
    setenv("HANDSET_LANGUAGE", "de", 1);
    ToolResult r = tool({"start", "--register", "1001"});
    unsetenv("HANDSET_LANGUAGE");
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(stateShows("softkeys: ")) << guiLog();
    ASSERT_EQ(tool({"call", "incoming", "2002", "Jörg"}).status, 0);
    EXPECT_TRUE(stateShows("prompt: Von Jörg\n")) << tool({"state"}).out;
    ASSERT_EQ(tool({"call", "answer"}).status, 0);
    EXPECT_TRUE(stateShows("\xc3\x9c" "bergabe")) << tool({"state"}).out; // the soft key of the transfer
    EXPECT_TRUE(stateShows("softkey menu: closed 1 Beenden, ")) << tool({"state"}).out;
    // The right soft key opens the menu of the others, its first entry highlighted.
    key("SOFT2");
    EXPECT_TRUE(stateShows("softkey menu: open [1 Beenden], 2 ")) << tool({"state"}).out;
}

TEST_F(Newcomer, TheIdleArrowsAskForTheirApplications)
{
    const struct {
        const char *key;
        int code;          // what the gui sends call control
        const char *post;  // what call control posts back
    } arrows[] = {
        {"UP", 93, "52 event=APP_REQUEST&amp;target=skclog&amp;src=basic"},
        {"DOWN", 94, "52 event=APP_REQUEST&amp;target=settings"},
        {"LEFT", 91, "71 "},
        {"RIGHT", 92, "54 <card id=\"ccLines\">"},
    };
    for (const auto &a : arrows) {
        SCOPED_TRACE(a.key);
        ASSERT_EQ(tool({"start", "--fresh", "--register", "1001"}).status, 0);
        ASSERT_TRUE(idle()) << guiLog();
        size_t requestsBefore = count(guiLog(), "request event=APP_REQUEST");
        key(a.key);
        char line[32];
        snprintf(line, sizeof line, " 18 %d 0 ", a.code);
        EXPECT_TRUE(waitFor([&] { return read_file(root + "/sim/log/callctl.log").find(line) != std::string::npos; }))
            << read_file(root + "/sim/log/callctl.log");
        EXPECT_TRUE(waitFor([&] { return posts().find(a.post) != std::string::npos; })) << posts();
        if (a.code != 92)
            EXPECT_TRUE(waitFor([&] { return count(guiLog(), "request event=APP_REQUEST") > requestsBefore; }))
                << guiLog();
        else
            EXPECT_TRUE(stateShows("body: 1001")) << tool({"state"}).out;
        ASSERT_EQ(tool({"stop"}).status, 0);
    }
}

TEST_F(Newcomer, EveryWrongArgumentIsNamedWithWhatIsAllowed)
{
    const struct {
        std::vector<std::string> args;
        const char *named;
    } cases[] = {
        {{"frobnicate"}, "COMMAND \"frobnicate\""},
        {{"key"}, "NAME is missing"},
        {{"key", "FOO"}, "NAME \"FOO\""},
        {{"key", "UP", "sideways"}, "how \"sideways\""},
        {{"key", "UP", "repeat", "x"}, "N \"x\""},
        {{"key", "UP", "repeat", "1000"}, "N \"1000\""},
        {{"key", "UP", "repeat"}, "N is missing"},
        {{"key", "POWER", "long", "0"}, "SECONDS \"0\""},
        {{"post", "abc", "x"}, "CODE \"abc\""},
        {{"post", "70000", "x"}, "CODE \"70000\""},
        {{"post", "52"}, "TEXT is missing"},
        {{"call", "frobnicate"}, "COMMAND \"frobnicate\""},
        {{"call", "incoming"}, "NUMBER [NAME] is missing"},
        {{"call", "dial", "12;rm"}, "NUMBER \"12;rm\""},
        {{"call", "digit", "x"}, "D \"x\""},
        {{"call", "answer", "now"}, "argument \"now\""},
        {{"event"}, "WHAT is missing"},
        {{"event", "weather"}, "WHAT \"weather\""},
        {{"event", "battery", "abc"}, "MILLIVOLTS \"abc\""},
        {{"event", "battery", "99999"}, "MILLIVOLTS \"99999\""},
        {{"event", "charging", "99"}, "STATE \"99\""},
        {{"event", "charger", "maybe"}, "state \"maybe\""},
        {{"event", "signal", "9", "0"}, "BARS \"9\""},
        {{"event", "profile", "7"}, "N \"7\""},
        {{"start", "--colour"}, "option \"--colour\""},
        {{"start", "--register", "12;rm"}, "--register NUMBER \"12;rm\""},
        {{"shot"}, "FILE.png is missing"},
        {{"state", "now"}, "argument \"now\""},
        {{"stop", "now"}, "argument \"now\""},
    };
    for (const auto &c : cases) {
        std::string args;
        for (const std::string &a : c.args)
            args += a + " ";
        SCOPED_TRACE(args);
        ToolResult r = tool(c.args);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("allowed"), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << "one line: " << r.err;
    }
    // Without a command, and asked for help, the usage lists every command.
    ToolResult bare = tool({});
    EXPECT_EQ(bare.status, 2);
    EXPECT_NE(bare.err.find("usage: handset COMMAND"), std::string::npos) << bare.err;
    std::string usage = tool({"help"}).out;
    for (const char *command : {"  start ", "  stop ", "  key ", "  state ", "  shot ", "  call ", "  event ",
                                "  post ", "  apps ", "  config ", "  log ", "--fresh", "--audiosrv"})
        EXPECT_NE(usage.find(command), std::string::npos) << command;
    EXPECT_NE(tool({"event", "help"}).out.find("charging started|complete|stopped|fault"), std::string::npos);
    EXPECT_NE(tool({"call", "help"}).out.find("incoming NUMBER [NAME]"), std::string::npos);
    EXPECT_NE(tool({"apps"}).out.find("settings"), std::string::npos);
}

/* The stand-ins' scripted behaviour is reachable from `handset start`: each peer runs with the
 * options given for it, one argument a word. */
TEST_F(Newcomer, StartHandsEachPeerItsOptions)
{
    ToolResult r = tool({"start", "--register", "1001", "--audiosrv", "--answer late --delay 300", "--evmgr",
                         "--no-rebroadcast", "--cfgmgr", "--reply 3=failure"});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(idle()) << guiLog();
    const std::vector<std::vector<std::string>> peers = {
        {"kyru-audiosrv", "--answer", "late", "--delay", "300"},
        {"kyru-evmgr", "--no-rebroadcast"},
        {"kyru-cfgmgr", "--reply", "3=failure"},
    };
    // The argument vectors of every process the PC shows, one a line.
    std::string running;
    if (DIR *proc = opendir("/proc")) {
        while (dirent *e = readdir(proc))
            if (isdigit(static_cast<unsigned char>(e->d_name[0])))
                running += read_file(std::string("/proc/") + e->d_name + "/cmdline") + "\n";
        closedir(proc);
    }
    for (const auto &argv : peers) {
        std::string expected;
        for (const std::string &a : argv)
            expected += a + '\0';
        EXPECT_NE(running.find(expected + "\n"), std::string::npos) << argv[0];
    }
}

TEST_F(Newcomer, AKeyHeldByAStoppedToolIsReleased)
{
    // A keypad of our own: the records the tool writes are read back here, no gui needed.
    std::string keypad = root + KYRU_KEYPAD_DEVICE;
    ASSERT_EQ(system(("mkdir -p " + keypad.substr(0, keypad.rfind('/'))).c_str()), 0);
    ASSERT_EQ(mkfifo(keypad.c_str(), 0666), 0);
    int reader = open(keypad.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    pid_t holder = fork();
    if (holder == 0) {
        setenv("HANDSET_DIR", dir.c_str(), 1);
        execl(KYRU_HANDSET_PROGRAM, "handset", "key", "UP", "long", "30", nullptr);
        _exit(127);
    }
    struct Record {
        int32_t sec, usec;
        uint16_t type, code;
        int32_t value;
    };
    std::vector<Record> records;
    auto readRecords = [&] {
        Record r;
        while (read(reader, &r, sizeof r) == ssize_t(sizeof r))
            records.push_back(r);
        return records;
    };
    ASSERT_TRUE(waitFor([&] { return readRecords().size() >= 2; })) << "a press and a repeat";
    kill(holder, SIGTERM);
    int status = 0;
    waitpid(holder, &status, 0);
    readRecords();
    close(reader);
    ASSERT_GE(records.size(), 3u);
    EXPECT_EQ(records.front().code, 1) << "down";
    EXPECT_EQ(records.back().code, 0) << "the last record lets the key go";
    EXPECT_LT(records.back().value, 0);
    EXPECT_LT(records.size(), 60u) << "stopped long before its 30 seconds";
}

TEST_F(Newcomer, TheFlashSurvivesARestartAndAFreshStartIsTheFactoryState)
{
    ASSERT_EQ(tool({"start", "--register", "1001"}).status, 0);
    ASSERT_TRUE(idle()) << guiLog();
    ASSERT_EQ(tool({"config", "set", "globalmode", "handsetVolume", "5"}).status, 0);
    ASSERT_EQ(tool({"call", "missed", "5559876", "Bob"}).status, 0);
    ASSERT_TRUE(waitFor([&] { return read_file(root + "/etc/missedcalls.log").find("5559876") != std::string::npos; }));
    ASSERT_EQ(tool({"stop"}).status, 0);
    // What lives in RAM goes with the power; the frame buffer starts black.
    write_file(root + "/var/tmp/left-in-ram", "x");
    write_file(root + "/dev/fb0", std::string(KYRU_FB_BYTES, '\xff'));

    ToolResult again = tool({"start", "--register", "1001"});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.out.find("flash kept"), std::string::npos) << again.out;
    EXPECT_FALSE(file_exists(root + "/var/tmp/left-in-ram"));
    ASSERT_TRUE(idle()) << guiLog();
    EXPECT_EQ(tool({"config", "get", "globalmode", "handsetVolume"}).out, "5\n");
    EXPECT_NE(read_file(root + "/etc/missedcalls.log").find("5559876"), std::string::npos);
    ASSERT_EQ(tool({"stop"}).status, 0);

    ToolResult fresh = tool({"start", "--fresh", "--register", "1001"});
    ASSERT_EQ(fresh.status, 0) << fresh.err;
    EXPECT_NE(fresh.out.find("factory state"), std::string::npos) << fresh.out;
    ASSERT_TRUE(idle()) << guiLog();
    EXPECT_EQ(tool({"config", "get", "globalmode", "handsetVolume"}).out, "3\n");
    EXPECT_EQ(read_file(root + "/etc/missedcalls.log").find("5559876"), std::string::npos);
}

TEST_F(Newcomer, TheLogStaysInTheSandboxAndTheShotShowsTheDisplayAsItLooks)
{
    ASSERT_EQ(tool({"start", "--register", "1001"}).status, 0);
    ASSERT_TRUE(idle()) << guiLog();
    // The sandbox's log daemon has the gui's lines in the root.
    EXPECT_TRUE(waitFor([&] { return read_file(root + "/var/log/messages").find("GUI") != std::string::npos; }))
        << read_file(root + "/var/log/messages");
    std::string lit = test_path("/lit.png"), dimmed = test_path("/dimmed.png"), off = test_path("/off.png");
    ASSERT_EQ(tool({"shot", lit}).status, 0);
    ASSERT_EQ(tool({"config", "set", "globalmode", "screenSaverTimeout", "1"}).status, 0);
    ASSERT_TRUE(stateShows("display: dimmed", 60000)) << tool({"state"}).out;
    ASSERT_EQ(tool({"shot", dimmed}).status, 0);
    ASSERT_TRUE(stateShows("display: off", 60000)) << tool({"state"}).out;
    ASSERT_EQ(tool({"shot", off}).status, 0);
    long long litSum = brightness(lit), dimmedSum = brightness(dimmed);
    ASSERT_GT(litSum, 0);
    EXPECT_GT(dimmedSum, 0) << "a dimmed display still shows";
    EXPECT_LT(dimmedSum, litSum / 2);
    EXPECT_EQ(brightness(off), 0) << "a switched-off display is black";
}

/* Every file the handset's own processes write (open for writing, create, remove, rename, link,
 * bind a socket, mount) is inside the sandbox root, but for the sandbox's own /dev. */
TEST_F(Newcomer, NothingIsWrittenOutsideTheSandboxRoot)
{
    if (system("command -v strace >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "strace is not installed (tools/install-deps installs it)";
    std::string trace = test_path("/sim/run.trace");
    pid_t run = startForeground({"--register", "1001"}, "strace", trace);
    ASSERT_TRUE(idle()) << foregroundOutput();
    key("OFFHOOK");
    key("5");
    key("END");
    ASSERT_EQ(tool({"call", "missed", "5559876", "Bob"}).status, 0);
    ASSERT_EQ(tool({"config", "set", "globalmode", "handsetVolume", "4"}).status, 0);
    ASSERT_EQ(tool({"key", "POWER", "long", "4"}).status, 0);
    ASSERT_EQ(waitExit(run), 0) << foregroundOutput();

    // The sandbox's /dev is a tmpfs of its own: these are its entries, made by its init.
    const std::set<std::string> ownDev = {"/dev", "/dev/null", "/dev/zero", "/dev/full", "/dev/random",
                                          "/dev/urandom", "/dev/tty", "/dev/ptmx", "/dev/pts", "/dev/shm",
                                          "/dev/fd", "/dev/stdin", "/dev/stdout", "/dev/stderr", "/dev/log"};
    const char *writes[] = {"O_WRONLY", "O_RDWR", "O_CREAT", "O_TRUNC"};
    const char *changes[] = {"mkdir", "unlink", "rmdir", "rename", "link", "symlink", "mknod", "chmod", "chown",
                             "truncate", "bind(", "mount(", "utime"};
    auto leaksOf = [&](const std::string &call) {
        bool writing = false;
        for (const char *w : writes)
            writing |= call.find(w) != std::string::npos;
        for (const char *c : changes)
            writing |= call.find(std::string(" ") + c) != std::string::npos;
        if (!writing)
            return std::string();
        // Every quoted path of the call must be under the root or one of the harmless ones.
        for (size_t q = call.find('"'); q != std::string::npos;) {
            size_t end = call.find('"', q + 1);
            if (end == std::string::npos)
                break;
            std::string path = call.substr(q + 1, end - q - 1);
            bool fine = path.empty() || path[0] != '/' || path.rfind(root + "/", 0) == 0 || ownDev.count(path) ||
                        path.rfind("/dev/pts/", 0) == 0 || path.rfind("/proc/", 0) == 0 || path == "/proc" ||
                        path == "/";
            if (!fine)
                return call + "\n";
            q = call.find('"', end + 1);
        }
        return std::string();
    };
    // Only the handset's own processes count: the sandbox's unshare and everything below it, not the
    // tool that starts them (it writes its run folder).
    std::istringstream lines(read_file(trace));
    std::string line, leaks;
    std::set<pid_t> handset;
    std::map<pid_t, std::string> unfinished;
    size_t lineCount = 0;
    while (std::getline(lines, line)) {
        lineCount++;
        pid_t pid = pid_t(atol(line.c_str()));
        std::string call = line.substr(line.find(' ') == std::string::npos ? 0 : line.find(' '));
        if (call.find("execve(\"") != std::string::npos && call.find("unshare\"") != std::string::npos)
            handset.insert(pid);
        size_t resumed = call.find(" resumed>");
        if (resumed != std::string::npos) {
            std::string whole = unfinished[pid] + call.substr(resumed + 9);
            unfinished.erase(pid);
            call = whole;
        } else if (call.find("<unfinished ...>") != std::string::npos) {
            unfinished[pid] = call.substr(0, call.find("<unfinished ...>"));
            continue;
        }
        // A child of a handset process is one of them (fork, vfork, clone).
        size_t eq = call.rfind(") = ");
        bool spawns = call.find(" clone") != std::string::npos || call.find(" fork(") != std::string::npos ||
                      call.find(" vfork(") != std::string::npos;
        if (spawns && eq != std::string::npos && handset.count(pid))
            handset.insert(pid_t(atol(call.c_str() + eq + 4)));
        if (!handset.count(pid) || call.find(" = -1 ") != std::string::npos)
            continue;
        leaks += leaksOf(call);
    }
    EXPECT_FALSE(handset.empty()) << "the trace shows the sandbox starting";
    EXPECT_GT(lineCount, 100u) << "the trace covers the run";
    EXPECT_EQ(leaks, "");
}

TEST_F(Newcomer, AScriptedFirstSessionRunsFromStartToPowerOffAndBack)
{
    ASSERT_EQ(tool({"start", "--fresh", "--register", "1001"}).status, 0);
    ASSERT_TRUE(idle()) << guiLog();

    // Dial, call, hang up.
    key("OFFHOOK");
    for (const char *d : {"4", "0", "2"})
        key(d);
    ASSERT_TRUE(stateShows("title: 402\n")) << tool({"state"}).out;
    key("SOFT1");
    ASSERT_TRUE(stateShows("title: Connected")) << tool({"state"}).out;
    // The volume keys in the call open the receiver's volume, which gives the call back.
    key("VOL_UP");
    ASSERT_TRUE(stateShows("title: Handset\n")) << tool({"state"}).out;
    ASSERT_TRUE(stateShows("title: Connected", 30000)) << tool({"state"}).out;
    key("END");
    ASSERT_TRUE(idle()) << tool({"state"}).out;
    EXPECT_TRUE(stateShows("title: HOME PAGE\n")) << tool({"state"}).out;

    // A missed call, noticed on the idle screen, then the call logs from the idle screen's up arrow
    // (with provisioned phone services the directories menu is the deck's own card, Missed Calls first).
    ASSERT_EQ(tool({"config", "set", "services", "provisioning", "1"}).status, 0);
    ASSERT_EQ(tool({"call", "missed", "5559876", "Bob Dobbs"}).status, 0);
    ASSERT_TRUE(waitFor([&] { return read_file(root + "/etc/missedcalls.log").find("5559876") != std::string::npos; }));
    ASSERT_TRUE(idle()) << tool({"state"}).out;
    EXPECT_TRUE(stateShows("prompt: 1 New Missed Call")) << tool({"state"}).out;
    key("UP");
    ASSERT_TRUE(stateShows("body: Missed Calls")) << tool({"state"}).out << guiLog();
    key("SELECT");
    ASSERT_TRUE(stateShows("title: Missed Calls")) << tool({"state"}).out;
    EXPECT_TRUE(stateShows("body: Bob Dobbs 5559876 ")) << tool({"state"}).out;
    // Leaves by the menu's Exit.
    key("ONHOOK");

    // Restarted, the handset comes back with its flash: the call logs are still there.
    ASSERT_EQ(tool({"stop"}).status, 0);
    ASSERT_EQ(tool({"start", "--register", "1001"}).status, 0);
    ASSERT_TRUE(idle()) << guiLog();
    EXPECT_NE(read_file(root + "/etc/missedcalls.log").find("5559876"), std::string::npos);

    // The volume keys at idle open the ringer's volume; left alone it closes.
    key("VOL_DOWN");
    ASSERT_TRUE(stateShows("title: Ring\n")) << tool({"state"}).out;
    EXPECT_TRUE(stateShows("application: volume\n")) << tool({"state"}).out;
    ASSERT_TRUE(idle()) << tool({"state"}).out;

    // Lock the keypad (pound held) and unlock it (Unlock, then Ok): the idle soft keys come back
    // and stay once the confirmation's time has run out.
    ASSERT_EQ(tool({"key", "POUND", "long", "3"}).status, 0);
    ASSERT_TRUE(stateShows("keypad: locked")) << tool({"state"}).out;
    EXPECT_TRUE(stateShows("softkeys: NULL, Unlock, \n")) << tool({"state"}).out;
    key("SOFT2");
    ASSERT_TRUE(stateShows("softkeys: Ok")) << tool({"state"}).out;
    size_t timeOuts = count(guiLog(), "request event=KEYPAD_CANCEL");
    key("SOFT1");
    EXPECT_TRUE(stateShows("keypad: unlocked")) << tool({"state"}).out;
    EXPECT_TRUE(idle()) << tool({"state"}).out;
    ASSERT_TRUE(waitFor([&] { return count(guiLog(), "request event=KEYPAD_CANCEL") > timeOuts; })) << guiLog();
    EXPECT_TRUE(idle()) << tool({"state"}).out;
    EXPECT_TRUE(stateShows("keypad: unlocked")) << tool({"state"}).out;

    // Power off, then on again: the flash kept the call logs.
    ASSERT_EQ(tool({"key", "POWER", "long", "4"}).status, 0);
    ASSERT_TRUE(waitFor([&] { return !running(); })) << guiLog();
    EXPECT_EQ(read_file(root + "/sim/power"), "off\n");
    ToolResult on = tool({"start", "--register", "1001"});
    ASSERT_EQ(on.status, 0) << on.err;
    ASSERT_TRUE(idle()) << guiLog();
    EXPECT_NE(read_file(root + "/etc/missedcalls.log").find("5559876"), std::string::npos);
    EXPECT_NE(read_file(root + "/etc/placedcalls.log").find("402"), std::string::npos);
}
