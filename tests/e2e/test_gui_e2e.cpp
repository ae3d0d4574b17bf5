// The real gui program in the sandbox: its blocks and FIFOs, SIGHUP, a request posted by another
// process reaching the application manager, many writers, and the stop on SIGTERM.
#include "kyru/fifo.h"
#include "kyru/shstruct.h"
#include "tests/support/gui_process.h"
#include "tests/support/test_support.h"

#include <algorithm>
#include <dirent.h>
#include <map>
#include <gtest/gtest.h>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

struct Gui : GuiProcess {
    void start()
    {
        launch(KYRU_GUI_BINARY);
        ASSERT_TRUE(waitFor("Queue created: /var/tmp/XMLMSG"));
    }
};

size_t blockSize(int key)
{
    int id = shmget(key, 0, 0);
    shmid_ds ds{};
    if (id < 0 || shmctl(id, IPC_STAT, &ds) != 0)
        return 0;
    return ds.shm_segsz;
}

int postText(int code, const std::string &text)
{
    std::vector<int32_t> words((text.size() + 4) / 4, 0);
    memcpy(words.data(), text.data(), text.size());
    return fifoNameSend("/var/tmp/XMLMSG", code, int(words.size()), words.data(), 0);
}

} // namespace

TEST(GuiProgram, StartsCreatesItsBlocksAndStopsCleanly)
{
    Gui gui;
    gui.start();
    EXPECT_EQ(blockSize(KYRU_GGUIVAR_KEY), size_t(KYRU_GGUIVAR_SIZE));
    EXPECT_EQ(blockSize(KYRU_GAUDIOVAR_KEY), size_t(KYRU_GAUDIOVAR_SIZE));
    struct stat st;
    ASSERT_EQ(stat(test_path("/var/tmp/XMLMSG").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_TRUE(file_exists(test_path("/var/tmp/guistat")));
    EXPECT_TRUE(file_exists(test_path("/var/tmp/guistart")));

    // The threads start one after another behind the queue's creation: ask again until all are up.
    std::vector<int> ids;
    for (int attempt = 0; attempt < 100; attempt++) {
        size_t before = gui.log().size();
        kill(gui.pid, SIGHUP);
        for (int i = 0; i < 200 && gui.log().find("Timer2:", before) == std::string::npos; i++)
            usleep(10000);
        std::string log = gui.log().substr(before);
        ids.clear();
        for (const char *name : {"Entry:", "Keypad:", "Charing:", "Main:", "EXE:", "GUI:", "HTTP:"}) {
            size_t at = log.find(std::string("GUI: ") + name);
            ASSERT_NE(at, std::string::npos) << name;
            ids.push_back(atoi(log.c_str() + at + 5 + strlen(name)));
        }
        if (std::find(ids.begin(), ids.end(), 0) == ids.end())
            break;
        usleep(20000);
    }
    for (size_t i = 0; i < ids.size(); i++) {
        EXPECT_GT(ids[i], 0);
        for (size_t j = 0; j < i; j++)
            EXPECT_NE(ids[i], ids[j]);
    }

    EXPECT_EQ(gui.stop(), 0);
    EXPECT_EQ(blockSize(KYRU_GGUIVAR_KEY), 0u);
    EXPECT_LT(gui.log().find("shutdown.png"), std::string::npos);
}

TEST(GuiProgram, RequestFromAnotherProcessReachesTheApplicationManager)
{
    Gui gui;
    gui.start();
    ASSERT_TRUE(gui.waitFor("request event= href=basic card=startup"));
    ASSERT_EQ(postText(52, "event=APP_REQUEST&amp;target=skclog"), 0);
    ASSERT_TRUE(gui.waitFor("request event=APP_INIT href=skclog"));
    // With the home application up, card requests from outside wait for home to be in front again.
    ASSERT_EQ(postText(52, "href=skclog&amp;card=main&amp;x=1"), 0);
    ASSERT_TRUE(gui.waitFor("card request dropped: href=skclog"));
    std::string log = gui.log();
    // The services' listener leaves a request that is not theirs to the manager, which switched.
    // Card requests from outside go to the home application, which leaves APP_REQUEST to the manager.
    size_t request = log.find("request event=APP_REQUEST href=basic card=", log.find("card=startup"));
    EXPECT_EQ(log.find("APP_INIT href=kvxml"), std::string::npos);
    EXPECT_NE(request, std::string::npos);
    EXPECT_EQ(gui.stop(), 0);
}

TEST(GuiProgram, ForgedAndMalformedFramesAreDroppedAndManyWritersLoseNothing)
{
    Gui gui;
    gui.start();
    int32_t forged[2] = {44, 0x00010001};
    ASSERT_EQ(fifoNameSend("/var/tmp/XMLMSG", 44, 2, forged, 0), 0);
    ASSERT_TRUE(gui.waitFor("unknown handle"));
    int32_t shortPrompt[1] = {0};
    ASSERT_EQ(fifoNameSend("/var/tmp/XMLMSG", 63, 1, shortPrompt, 0), 0);
    ASSERT_TRUE(gui.waitFor("status prompt of 4 bytes dropped"));

    constexpr int kWriters = 4, kEach = 250;
    std::vector<pid_t> writers;
    for (int w = 0; w < kWriters; w++) {
        pid_t p = fork();
        if (p == 0) {
            int failed = 0;
            for (int i = 0; i < kEach; i++)
                while (postText(77, "x") != 0 && ++failed < 100000)
                    usleep(100);
            _exit(0);
        }
        writers.push_back(p);
    }
    for (pid_t p : writers)
        waitpid(p, nullptr, 0);
    EXPECT_TRUE(gui.waitFor("Stop RTP", kWriters * kEach));
    EXPECT_EQ(gui.stop(), 0);
}

namespace {

/* The state letter of each thread of a process (R running, S sleeping, ...), by thread id. */
std::vector<std::pair<int, char>> threadStates(pid_t pid)
{
    std::vector<std::pair<int, char>> states;
    std::string folder = "/proc/" + std::to_string(pid) + "/task";
    DIR *d = opendir(folder.c_str());
    if (!d)
        return states;
    while (dirent *e = readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        FILE *f = fopen((folder + "/" + e->d_name + "/stat").c_str(), "r");
        if (!f)
            continue;
        char line[512] = "";
        if (fgets(line, sizeof line, f)) {
            const char *close = strrchr(line, ')'); // the name may hold blanks and parentheses
            if (close && close[1] == ' ')
                states.emplace_back(atoi(e->d_name), close[2]);
        }
        fclose(f);
    }
    closedir(d);
    return states;
}

} // namespace

// At rest every thread of the gui waits in the kernel: one that never sleeps spins on a queue or a
// flag and costs a core. Each thread must be seen asleep at least once over many looks.
TEST(GuiProgram, EveryThreadWaitsAtRest)
{
    Gui gui;
    gui.start();
    ASSERT_TRUE(gui.waitFor("request event= href=basic card=startup"));
    // The threads start one after another: wait until the pushed-request queue, made by the last
    // of them, is there.
    for (int i = 0; i < 500 && !file_exists(test_path("/var/tmp/POSTMSG")); i++)
        usleep(10000);
    ASSERT_TRUE(file_exists(test_path("/var/tmp/POSTMSG")));
    constexpr int kLooks = 400;
    std::map<int, int> asleep;
    for (int look = 0; look < kLooks; look++) {
        for (const auto &[tid, state] : threadStates(gui.pid))
            asleep[tid] += state != 'R' ? 1 : 0;
        usleep(2000);
    }
    ASSERT_FALSE(asleep.empty());
    for (const auto &[tid, count] : asleep)
        EXPECT_GT(count, 0) << "thread " << tid << " of the gui never waited";
    EXPECT_EQ(gui.stop(), 0);
}
