// The security screens reached by keys while the security daemon is gone, refuses, never answers
// or answers late, in the model built: each page shows what the daemon's answer gives, or the
// zeroed summary (unknown mode, no certificates, no CTL, no entries) when there is none; while the
// daemon is waited for, the screen the page was asked from stays and the keys are answered; an
// answer that comes after the user has moved on does not take the screen back.
//
// The handset's clock runs ten times faster here, so that the client's two-minute wait for a daemon
// that never answers passes in seconds; the display's time-out is made long enough not to dim.
#include "tests/e2e/handset_fixture.h"

#include <cctype>
#include <gtest/gtest.h>
#include <png.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const char *const kDigest = "01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10 11 12 13 14 ";
const char *const kEntries = "KTOKDorvane server0.example\tDorvane / TFTP Server server1.example\tTFTP Server "
                             "server2.example\tZORV Server zorv.lab";

/* A key of the settings menus and the title of the screen it opens. */
struct Step {
    const char *key;
    const char *title;
};

/* A security page: the steps from the settings main menu to the screen it is opened from, the key
 * that opens it there, its title, and its lines (the start of them) and soft keys with the
 * daemon's answer and with the zeroed summary. */
struct SecurityPage {
    const char *name;
    std::vector<Step> toParent;
    const char *key;
    const char *title;
    std::string answered;
    std::string zeroed; /* empty: the page has no lines then, and looks as with no trust list */
    const char *answeredKeys;
    const char *zeroedKeys;
};

const SecurityPage kPages[] = {
    {"security configuration", {{"3", "System Configuration"}}, "1", "Security Configuration",
     std::string("Web Access Enabled Full\tDevice Security Mode Authenticated\tMIC Installed Select security "
                 "setting\tLSC Installed Select security setting\tCTL File ") +
         kDigest + "\tTrust List\tZORV Server zorv.lab:3804\n",
     "Web Access Enabled Full\tDevice Security Mode Unknown\tMIC Not Installed Select security setting\tLSC Not "
     "Installed Select security setting\tCTL File Not Found\tTrust List\tZORV Server \n",
     "Back, ", "Back, "},
    {"CTL file", {{"3", "System Configuration"}, {"1", "Security Configuration"}}, "5", "CTL File", std::string(kDigest) + "\t" + kEntries + "\n",
     "Not Found\n", "Erase, Back, ", "Back, "},
    {"trust list", {{"3", "System Configuration"}, {"1", "Security Configuration"}}, "6", "Trust List", std::string(kEntries) + "\n", "",
     "Back, ", "Back, "},
    {"device security information", {{"4", "Device Information"}}, "6", "Security Information",
     "GARP Enabled YES\tDevice Security Mode Authenticated\t", "GARP Enabled YES\tDevice Security Mode Unknown\t",
     "Back, ", "Back, "},
};

/* How the daemon behaves when the page is asked for. */
enum Daemon { GONE, REFUSES, NEVER_ANSWERS, ANSWERS_LATE };

struct DaemonCase {
    const char *name;
    Daemon daemon;
    std::vector<std::string> script; /* the `handset secd` command */
    bool waits;                      /* the client waits for it: the screen stays meanwhile */
};

const DaemonCase kCases[] = {
    {"gone", GONE, {"down"}, false},
    {"refusing", REFUSES, {"refuse", "1", "ctl-info"}, false},
    {"silent", NEVER_ANSWERS, {"silent", "ctl-info"}, true},
    {"late", ANSWERS_LATE, {"late", "1500", "ctl-info"}, true},
};

struct SecurityScreens : HandsetTest {
    void SetUp() override
    {
        setenv("KYRU_CLOCK_SCALE", "10", 1);
        ToolResult r = tool({"start", "--fresh", "--register", "1001"});
        unsetenv("KYRU_CLOCK_SCALE");
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_TRUE(stateShows("softkeys: Redial, NewCall")) << state() << guiLog();
        setConfig("globalmode", "screenSaverTimeout", "3600");
        setConfig("security", "zorvNodeName", "zorv.lab");
        // Both certificates are in place: the pages say so whenever the summary is had.
        putFile("/flash1/vexoCert/certOK", "");
        putFile("/flash0/sec/lsc0/phone.crt", "certificate");
        putFile("/flash0/sec/lsc0/phoneKey.pvt", "key");
    }
    /* A file of the handset's flash, with the folders it needs. */
    void putFile(const std::string &path, const std::string &text)
    {
        std::string real = dir + "/root";
        for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1))
            mkdir((real + path.substr(0, at)).c_str(), 0755);
        write_file(real + path, text);
        ASSERT_TRUE(file_exists(real + path)) << path;
    }
    void key(const char *name) { ASSERT_EQ(tool({"key", name}).status, 0) << name; }
    std::string state() { return tool({"state"}).out; }
    bool titleShows(const char *title, int ms = 20000) { return stateShows(std::string("title: ") + title + "\n", ms); }
    void setConfig(const char *group, const char *field, const char *value)
    {
        ToolResult r = tool({"config", "set", group, field, value});
        ASSERT_EQ(r.status, 0) << r.err;
    }
    /* A command to the daemon's stand-in, waited for until the stand-in has taken it. */
    void secd(const std::vector<std::string> &args)
    {
        std::vector<std::string> all = {"secd"};
        all.insert(all.end(), args.begin(), args.end());
        size_t taken = count(secdLog(), "command ");
        ToolResult r = tool(all);
        ASSERT_EQ(r.status, 0) << r.err;
        for (int waited = 0; waited < 20000 && count(secdLog(), "command ") <= taken; waited += 20)
            usleep(20000);
        ASSERT_GT(count(secdLog(), "command "), taken) << args[0] << "\n" << secdLog();
    }
    /* The daemon as at the start, with a trust list of three servers and the ZORV server. */
    void daemonAnswers()
    {
        secd({"reset"});
        secd({"up"});
        secd({"ctl", "items", "3"});
        secd({"ctl", "add", "4", "zorv.lab"});
    }
    std::string secdLog() const { return read_file(dir + "/root/sim/log/secd.log"); }
    size_t count(const std::string &all, const std::string &text) const
    {
        size_t n = 0;
        for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1))
            n++;
        return n;
    }
    /* The main menu anew, then the screens down to the page's parent, each waited for. */
    void reachParent(const SecurityPage &p)
    {
        key("ONHOOK");
        ASSERT_TRUE(stateShows("softkeys: Redial, NewCall")) << state();
        key("DOWN");
        ASSERT_TRUE(titleShows("SETTINGS")) << state() << guiLog();
        for (const Step &step : p.toParent) {
            key(step.key);
            ASSERT_TRUE(titleShows(step.title)) << step.key << "\n" << state() << guiLog();
        }
    }
    const char *parentTitle(const SecurityPage &p) const { return p.toParent.back().title; }
    /* The page's lines start with the text, and its soft keys are these. */
    bool pageShows(const SecurityPage &p, const std::string &body, const char *softkeys, int ms = 40000)
    {
        std::string want = std::string("title: ") + p.title + "\n";
        for (int waited = 0; waited < ms; waited += 50) {
            std::string s = state();
            size_t at = s.find("\nbody: ");
            if (s.find(want) != std::string::npos && s.find(std::string("softkeys: ") + softkeys + "\n") != std::string::npos &&
                at != std::string::npos && s.compare(at + 7, body.size(), body) == 0)
                return true;
            usleep(50000);
        }
        return false;
    }
    /* The rows of the screen between the title band and the prompt line, RGB. */
    std::vector<unsigned char> bodyPicture(const char *name)
    {
        constexpr size_t kRowBytes = 176 * 3, kTop = 43, kBottom = 183;
        std::string file = dir + "/" + name;
        EXPECT_EQ(tool({"shot", file}).status, 0);
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_file(&image, file.c_str()))
            return {};
        image.format = PNG_FORMAT_RGB;
        std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
        if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) || pixels.size() < kBottom * kRowBytes)
            return {};
        return std::vector<unsigned char>(pixels.begin() + long(kTop * kRowBytes), pixels.begin() + long(kBottom * kRowBytes));
    }
    /* A key moves the parent menu's highlight while the daemon is waited for: the GUI thread is
     * not the one that waits. */
    void expectKeysAnswered(const SecurityPage &p)
    {
        std::vector<unsigned char> before = bodyPicture("before.png");
        ASSERT_FALSE(before.empty());
        key("DOWN");
        bool moved = false;
        for (int waited = 0; waited < 20000 && !moved; waited += 50) {
            moved = bodyPicture("after.png") != before;
            if (!moved)
                usleep(50000);
        }
        EXPECT_TRUE(moved) << "the highlight moved";
        std::string now = state();
        EXPECT_NE(now.find(std::string("title: ") + parentTitle(p) + "\n"), std::string::npos)
            << "the screen stays while the daemon is waited for\n" << now;
    }
};

struct EveryPage : SecurityScreens, ::testing::WithParamInterface<size_t> {
    /* The page as it looks with the daemon's answer of no trust list: a page whose lines are all
     * empty then publishes none, and its zeroed form must look the same. */
    std::vector<unsigned char> pageWithoutCtl(const SecurityPage &p)
    {
        daemonAnswers();
        secd({"ctl", "none"});
        reachParent(p);
        key(p.key);
        EXPECT_TRUE(titleShows(p.title)) << state();
        std::vector<unsigned char> last = bodyPicture("empty.png"), now;
        for (int waited = 0; waited < 20000 && (now = bodyPicture("empty.png")) != last; waited += 50)
            last = now;
        return now;
    }
    bool looksLike(const std::vector<unsigned char> &picture)
    {
        for (int waited = 0; waited < 40000; waited += 50) {
            if (bodyPicture("zeroed.png") == picture)
                return true;
            usleep(50000);
        }
        return false;
    }
};

TEST_P(EveryPage, ShowsTheAnswerOrTheZeroedSummaryAndTheKeysAreAnsweredMeanwhile)
{
    const SecurityPage &p = kPages[GetParam()];
    std::vector<unsigned char> empty;
    if (p.zeroed.empty())
        empty = pageWithoutCtl(p);
    daemonAnswers();
    reachParent(p);
    key(p.key);
    ASSERT_TRUE(pageShows(p, p.answered, p.answeredKeys)) << "with the daemon's answer\n" << state() << guiLog();

    for (const DaemonCase &c : kCases) {
        SCOPED_TRACE(c.name);
        daemonAnswers();
        reachParent(p);
        size_t asked = count(secdLog(), "ctl-info id");
        secd(c.script);
        key(p.key);
        if (c.waits) {
            // The request has reached the daemon, which has not answered it yet.
            for (int waited = 0; waited < 20000 && count(secdLog(), "ctl-info id") <= asked; waited += 50)
                usleep(50000);
            ASSERT_GT(count(secdLog(), "ctl-info id"), asked) << secdLog();
            if (c.daemon == NEVER_ANSWERS)
                expectKeysAnswered(p);
        }
        if (c.daemon == ANSWERS_LATE) {
            EXPECT_TRUE(pageShows(p, p.answered, p.answeredKeys)) << state() << guiLog();
        } else if (!p.zeroed.empty()) {
            EXPECT_TRUE(pageShows(p, p.zeroed, p.zeroedKeys)) << state() << guiLog();
        } else {
            ASSERT_TRUE(titleShows(p.title, 40000)) << state() << guiLog();
            EXPECT_TRUE(stateShows(std::string("softkeys: ") + p.zeroedKeys + "\n")) << state();
            EXPECT_TRUE(looksLike(empty)) << "no entries";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(SecurityPages, EveryPage, ::testing::Range(size_t(0), sizeof kPages / sizeof kPages[0]),
                         [](const ::testing::TestParamInfo<size_t> &info) {
                             std::string name;
                             for (const char *c = kPages[info.param].name; *c; c++)
                                 if (isalnum(static_cast<unsigned char>(*c)))
                                     name += *c;
                             return name;
                         });

TEST_F(SecurityScreens, AnAnswerThatComesAfterTheUserHasMovedOnLeavesTheScreenAlone)
{
    const SecurityPage &config = kPages[0];
    daemonAnswers();
    reachParent(config);
    secd({"silent", "ctl-info"});
    size_t asked = count(secdLog(), "ctl-info id");
    key(config.key);
    for (int waited = 0; waited < 20000 && count(secdLog(), "ctl-info id") <= asked; waited += 50)
        usleep(50000);
    ASSERT_GT(count(secdLog(), "ctl-info id"), asked) << secdLog();
    // The user goes on to the USB configuration meanwhile.
    key("2");
    ASSERT_TRUE(titleShows("USB Configuration")) << state() << guiLog();
    // The client gives the daemon up and hands its failure to the GUI thread.
    for (int waited = 0; waited < 60000 && guiLog().find("secReq_getCTLInfo failed") == std::string::npos; waited += 50)
        usleep(50000);
    ASSERT_NE(guiLog().find("secReq_getCTLInfo failed"), std::string::npos) << guiLog();
    // A key pressed after that is handled after it: the USB configuration is still the screen.
    key("SOFT2");
    ASSERT_TRUE(stateShows("softkey menu: open")) << state() << guiLog();
    EXPECT_TRUE(titleShows("USB Configuration", 50)) << state();
    EXPECT_EQ(state().find("Security Configuration"), std::string::npos);
}

} // namespace
