// The settings application as a user opens it: the down arrow of the idle screen opens the main
// menu, every line opens its screen and Back returns to the menu, and Exit and the on-hook key go
// back to the idle screen. Runs in both models.
#include "tests/e2e/handset_fixture.h"

#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct SettingsMenu : HandsetTest {
    void startRegistered()
    {
        ASSERT_EQ(tool({"start", "--register", "1001"}).status, 0);
        ASSERT_TRUE(stateShows("softkeys: Redial, NewCall")) << tool({"state"}).out << guiLog();
    }
    void key(const char *name) { ASSERT_EQ(tool({"key", name}).status, 0) << name; }
    size_t count(const std::string &text) const
    {
        std::string log = guiLog();
        size_t n = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
            n++;
        return n;
    }
    bool logShows(const std::string &text, size_t n = 1) const
    {
        for (int waited = 0; waited < 20000; waited += 50) {
            if (count(text) >= n)
                return true;
            usleep(50000);
        }
        return false;
    }
    void openSettings()
    {
        key("DOWN");
        ASSERT_TRUE(stateShows("title: SETTINGS")) << tool({"state"}).out << guiLog();
    }
};

const char *const kMenuBody =
    "body: Phone Settings\tNetwork Profiles\tSystem Configuration\tDevice Information\tModel Information\tStatus";

TEST_F(SettingsMenu, TheDownArrowOpensTheMainMenuAndExitLeavesIt)
{
    startRegistered();
    openSettings();
    std::string state = tool({"state"}).out;
    EXPECT_NE(state.find(kMenuBody), std::string::npos) << state;
    EXPECT_NE(state.find("softkeys: Select, Exit"), std::string::npos) << state;
    EXPECT_NE(state.find("application: settings\n"), std::string::npos) << state;

    key("SOFT2"); // Exit
    EXPECT_TRUE(stateShows("title: HOME PAGE")) << tool({"state"}).out << guiLog();
    EXPECT_TRUE(stateShows("application: basic (home)\n")) << tool({"state"}).out;

    // Opened again, the on-hook key leaves it too.
    openSettings();
    key("ONHOOK");
    EXPECT_TRUE(stateShows("title: HOME PAGE")) << tool({"state"}).out << guiLog();
}

TEST_F(SettingsMenu, EveryLinePicksItsScreenAndBackReturnsToTheMenu)
{
    startRegistered();
    openSettings();
    struct Line {
        const char *event;
        const char *title; /* of the screen the line opens */
        const char *back;  /* a screen with Back alone has it on the first soft key */
    } lines[] = {
        {"PHONESET", "title: Phone Settings\n", "SOFT2"},
        {"LISTSELECT", "title: Network Profiles\n", "SOFT2"}, // View, Back while nothing changed
        {"SYSTEMCFG", "title: System Configuration\n", "SOFT2"},
        {"DEVCONFIG", "title: Device Information\n", "SOFT2"},
        {"MODELINFO", "title: Model Information", "SOFT1"},
        {"STATUS", "title: Status\n", "SOFT2"},
    };
    for (const Line &line : lines) {
        SCOPED_TRACE(line.event);
        key("SELECT");
        ASSERT_TRUE(logShows(std::string("request event=") + line.event + " href=settings")) << guiLog();
        ASSERT_TRUE(stateShows(line.title)) << tool({"state"}).out << guiLog();
        key(line.back);
        // Back on the main menu, with its lines.
        ASSERT_TRUE(stateShows("title: SETTINGS")) << tool({"state"}).out << guiLog();
        std::string state = tool({"state"}).out;
        EXPECT_NE(state.find(kMenuBody), std::string::npos) << state;
        key("DOWN");
    }
    EXPECT_EQ(count("seam: SET_on"), 0u) << "every line has its screen";
    key("SOFT2");
    EXPECT_TRUE(stateShows("title: HOME PAGE")) << tool({"state"}).out << guiLog();
}

} // namespace
