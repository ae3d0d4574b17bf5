// The real gui program switching language: it starts with the generated English files, takes the
// German dictionary and charts when they are installed and another process asks it to reload the
// language (code 62), and goes back to English when the dictionary is taken away. Other processes
// see each state through the phrase lookups of the shared block.
#include "kyru/fifo.h"
#include "kyru/guivar.h"
#include "tests/support/gui_process.h"
#include "tests/support/test_support.h"

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Gui : GuiProcess {
    void start() { launch(KYRU_GUI_BINARY); }
};

std::string phrase(int index)
{
    char buf[KYRU_PHRASE_BUFFER_SIZE];
    return GUI_lookupPhraseByIndex(index, buf);
}

bool phraseBecomes(int index, const std::string &text)
{
    for (int i = 0; i < 2000; i++) {
        if (phrase(index) == text)
            return true;
        usleep(10000);
    }
    return false;
}

void reloadLanguage()
{
    int32_t word = 0;
    ASSERT_EQ(fifoNameSend("/var/tmp/XMLMSG", 62, 1, &word, 0), 0);
}

} // namespace

TEST(LanguageSwitch, TheRunningGuiTakesAndDropsTheGermanDictionary)
{
    fs::copy(KYRU_RESOURCE_ROOT, test_root(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    Gui gui;
    gui.start();
    ASSERT_TRUE(gui.waitFor("Queue created: /var/tmp/XMLMSG")) << read_file(gui.logPath);
    EXPECT_EQ(phrase(350), "That key is not active here");

    fs::copy(std::string(KYRU_LOCALE_DIR) + "/de", test_path("/etc"),
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    reloadLanguage();
    ASSERT_TRUE(phraseBecomes(350, "Diese Taste ist hier nicht aktiv")) << read_file(gui.logPath);
    EXPECT_EQ(phrase(5834), "Vibration ein!");
    char utf8[64];
    EXPECT_STREQ(ConvertString2UTF8(phrase(6259).c_str(), utf8, sizeof utf8), "M\xC3\xA4rz");

    fs::remove(test_path("/etc/Kyru-dictionary.bin"));
    reloadLanguage();
    ASSERT_TRUE(phraseBecomes(350, "That key is not active here")) << read_file(gui.logPath);
    EXPECT_EQ(phrase(6259), "March");
}
