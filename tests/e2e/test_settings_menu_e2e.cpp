// The settings application as a user opens it: the down arrow of the idle screen opens the main
// menu, every line picks its screen (a screen not built yet leaves the menu on display and says so
// in the log once; a built one opens and Back returns), and Exit and the on-hook key go back to the
// idle screen. Runs in both models.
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

TEST_F(SettingsMenu, EveryLinePicksItsScreenAndOneNotBuiltKeepsTheMenu)
{
    startRegistered();
    openSettings();
    const char *events[] = {"PHONESET", "LISTSELECT", "SYSTEMCFG", "DEVCONFIG"};
    for (const char *event : events) {
        key("SELECT");
        ASSERT_TRUE(logShows(std::string("request event=") + event + " href=settings")) << event << guiLog();
        // The row's screen is not built yet: the menu stays, with its lines and soft keys.
        std::string state = tool({"state"}).out;
        EXPECT_NE(state.find("title: SETTINGS"), std::string::npos) << event << state;
        EXPECT_NE(state.find(kMenuBody), std::string::npos) << event << state;
        key("DOWN");
    }
    EXPECT_EQ(count("seam: SET_onPhoneSet is not built yet"), 1u) << guiLog();
    // Picking the same line again says nothing more, and the menu still answers.
    key("UP");
    key("SELECT");
    ASSERT_TRUE(logShows("request event=DEVCONFIG href=settings", 2)) << guiLog();
    EXPECT_EQ(count("seam: SET_onDevConfig is not built yet"), 1u);
    // The model information and the status lines open their pages; Back returns to the menu.
    struct Page {
        const char *title, *back; /* a page with Back alone has it on the first soft key */
    } pages[] = {{"title: Model Information", "SOFT1"}, {"title: Status\n", "SOFT2"}};
    for (const Page &page : pages) {
        key("DOWN");
        key("SELECT");
        ASSERT_TRUE(stateShows(page.title)) << page.title << tool({"state"}).out << guiLog();
        key(page.back);
        ASSERT_TRUE(stateShows("title: SETTINGS")) << tool({"state"}).out << guiLog();
    }
    key("SOFT2");
    EXPECT_TRUE(stateShows("title: HOME PAGE")) << tool({"state"}).out << guiLog();
}

} // namespace
