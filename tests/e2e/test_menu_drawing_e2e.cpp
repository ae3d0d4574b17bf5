// What the settings screens draw inside their lines, seen in `handset shot` pictures of screens
// reached by keys: the radio marks of a choice list, the columns of the site survey, and the stars
// of a hidden field while it is typed (also in what `handset state` reads), never its text. Runs in
// both models.
#include "tests/e2e/handset_fixture.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <png.h>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 176, kHeight = 220, kBodyTop = 43, kRow = 20;

/* A screen picture, RGB, a row after the other. */
struct Shot {
    std::vector<png_byte> rgb;
    bool ok() const { return rgb.size() == size_t(kWidth) * kHeight * 3; }
    const png_byte *at(int x, int y) const { return &rgb[(size_t(y) * kWidth + size_t(x)) * 3]; }
    /* Under half as bright as white: text or a mark on a light background. */
    bool dark(int x, int y) const
    {
        const png_byte *p = at(x, y);
        return p[0] + p[1] + p[2] < 3 * 128;
    }
    /* Pixels of the box [x0, x1) x [y0, y1) that differ clearly from the pixel at column `plain` of
     * their row (a place of the row where nothing is drawn). */
    int unlike(int x0, int x1, int y0, int y1, int plain) const
    {
        int n = 0;
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++) {
                const png_byte *p = at(x, y), *q = at(plain, y);
                n += std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) > 60;
            }
        return n;
    }
    int darkIn(int x0, int x1, int y0, int y1) const
    {
        int n = 0;
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++)
                n += dark(x, y);
        return n;
    }
};

struct MenuDrawing : HandsetTest {
    void key(const char *name) { ASSERT_EQ(tool({"key", name}).status, 0) << name; }
    std::string state() { return tool({"state"}).out; }
    void run(const std::vector<std::string> &args)
    {
        ToolResult r = tool(args);
        ASSERT_EQ(r.status, 0) << r.err;
    }
    void startRegistered()
    {
        ASSERT_EQ(tool({"start", "--register", "1001"}).status, 0);
        ASSERT_TRUE(stateShows("softkeys: Redial, NewCall")) << state() << guiLog();
    }
    Shot shot(const std::string &name)
    {
        Shot s;
        std::string path = test_path(("/" + name).c_str());
        if (tool({"shot", path}).status != 0)
            return s;
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_file(&image, path.c_str()))
            return s;
        image.format = PNG_FORMAT_RGB;
        s.rgb.resize(PNG_IMAGE_SIZE(image));
        if (!png_image_finish_read(&image, nullptr, s.rgb.data(), 0, nullptr))
            s.rgb.clear();
        return s;
    }
    static int rowTop(int row) { return kBodyTop + row * kRow; }
};

} // namespace

/* The display time-out list marks each of its four choices with a radio mark, the current one
 * selected: each stands between the line's number and its text. */
TEST_F(MenuDrawing, AChoiceListShowsTheRadioMarkOfEveryLine)
{
    startRegistered();
    key("DOWN");
    ASSERT_TRUE(stateShows("title: SETTINGS")) << state() << guiLog();
    key("1");
    ASSERT_TRUE(stateShows("title: Phone Settings")) << state() << guiLog();
    key("2");
    ASSERT_TRUE(stateShows("title: Display Settings")) << state() << guiLog();
    key("2");
    ASSERT_TRUE(stateShows("body: 10 Seconds\t30 Seconds\t1 Minute\t2 Minutes\n")) << state() << guiLog();
    Shot s = shot("choices.png");
    ASSERT_TRUE(s.ok());
    constexpr int kMarkLeft = 21, kMarkRight = 35, kMarkTop = 3, kMarkBottom = 17, kPlainColumn = 170;
    for (int row = 0; row < 4; row++) {
        SCOPED_TRACE("line " + std::to_string(row + 1));
        int y = rowTop(row);
        EXPECT_GT(s.unlike(kMarkLeft, kMarkRight, y + kMarkTop, y + kMarkBottom, kPlainColumn), 20)
            << "the mark is drawn in its place";
    }
}

/* The site survey's list shows each access point as columns: the channel at the left edge, then
 * the name, the signal and the load, none written over another. */
TEST_F(MenuDrawing, TheSiteSurveysColumnsStandApart)
{
    startRegistered();
    key("DOWN");
    ASSERT_TRUE(stateShows("title: SETTINGS")) << state() << guiLog();
    key("6");
    ASSERT_TRUE(stateShows("title: Status\n")) << state() << guiLog();
    run({"event", "survey", "ssid", "guestnet"});
    run({"event", "survey", "clear"});
    run({"event", "survey", "add", "00:1b:2c:00:00:21", "6", "-50", "20", "lobby"});
    run({"event", "survey", "add", "00:1b:2c:00:00:22", "11", "-66", "9", "Wide-Meeting-Room-Floor-4"});
    key("6");
    ASSERT_TRUE(stateShows("title: guestnet")) << state() << guiLog();
    ASSERT_TRUE(stateShows("\t11Wide-Meetin")) << state() << "the name cut to its column";
    Shot s = shot("survey.png");
    ASSERT_TRUE(s.ok());
    // The second line is not selected: dark text on a light row.
    int y0 = rowTop(1) + 2, y1 = rowTop(2) - 2;
    EXPECT_GT(s.darkIn(2, 18, y0, y1), 10) << "the channel at the left edge";
    EXPECT_EQ(s.darkIn(18, 30, y0, y1), 0) << "nothing between the channel and the name";
    EXPECT_GT(s.darkIn(30, 104, y0, y1), 10) << "the name";
    EXPECT_EQ(s.darkIn(104, 110, y0, y1), 0) << "the name is cut before the signal's column";
    EXPECT_GT(s.darkIn(110, 150, y0, y1), 10) << "the signal";
    EXPECT_GT(s.darkIn(150, 176, y0, y1), 5) << "the load";
}

/* The password of the login card shows a star for each letter as it is typed, on screen and in what
 * the screen publishes; the letters reach the profile and no log. */
TEST_F(MenuDrawing, AHiddenFieldShowsItsStarsWhileTheUserTypes)
{
    startRegistered();
    run({"config", "set", "misc", "wlanCredentialPrompt", "1"});
    run({"config", "set", "wlanprofile0", "authMode", "4"});
    run({"event", "authfail", "5", "0", "1"});
    ASSERT_TRUE(stateShows("softkeys: Submit")) << state() << guiLog();
    key("DOWN"); // the password
    key("5");
    key("6");
    key("7"); // "jm" taken, "p" still on its key
    EXPECT_TRUE(stateShows("body: :\t:***\n")) << state();
    key("8"); // "p" taken, "t" on its key
    key("UP"); // leaving the field takes "t"
    EXPECT_TRUE(stateShows("body: :\t:****\n")) << state();
    Shot s = shot("password.png");
    ASSERT_TRUE(s.ok());
    constexpr int kPasswordRow = 3; // UserName, its field, Password, its field
    int y = rowTop(kPasswordRow);
    EXPECT_GT(s.darkIn(2, 60, y + 2, y + kRow - 2), 10) << "the stars are drawn in the field";
    key("SOFT1"); // Submit
    ASSERT_TRUE(stateShows("title: HOME PAGE")) << state() << guiLog();
    ToolResult password = tool({"config", "get", "wlanprofile0", "password"});
    EXPECT_EQ(password.out, "jmpt\n");
    EXPECT_EQ(guiLog().find("jmpt"), std::string::npos);
    EXPECT_EQ(read_file(dir + "/root/var/log/messages").find("jmpt"), std::string::npos);
}
