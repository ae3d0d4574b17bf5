// Golden frames of our own: two screens painted by the painters over the generated pictures with the
// handset font, composed and written through kyru-fbshot, compared pixel for pixel with the pinned
// pictures in golden/. They catch any change of the look; a change that is meant is pinned again
// with KYRU_UPDATE_GOLDEN=<folder> (the pictures are written there, and the test passes).
#include "tests/gui/render/paint_fixture.h"

#include <cstdlib>
#include <sys/wait.h>

namespace {

struct Golden : PaintingTest {
    /* Composes, shoots the frame and compares it with golden/<name>.png. */
    void expectFrame(const std::string &name)
    {
        DRAW_composeLayers();
        const uint16_t *screen = DRAW_layerFrame(layer(LAYER_SCREEN));
        std::string frame = test_path("/tmp/frame.fb"), shot = test_path("/tmp/frame.png");
        write_file(frame, std::string(reinterpret_cast<const char *>(screen), DRAW_FRAME_BYTES));
        std::string command = std::string(KYRU_FBSHOT) + " '" + frame + "' '" + shot + "'";
        ASSERT_EQ(system(command.c_str()), 0);
        if (const char *update = getenv("KYRU_UPDATE_GOLDEN")) {
            write_file(std::string(update) + "/" + name + ".png", read_file(shot));
            return;
        }
        std::string golden = std::string(KYRU_GOLDEN_DIR) + "/" + name + ".png";
        ASSERT_TRUE(file_exists(golden)) << golden;
        write_file(test_path("/tmp/golden.png"), read_file(golden));
        int alpha, width, height;
        uint8_t *pixels = IMG_decodePngFile("/tmp/golden.png", &alpha, &width, &height);
        ASSERT_NE(pixels, nullptr);
        ASSERT_EQ(width * height * 2, DRAW_FRAME_BYTES);
        int differ = 0;
        for (int i = 0; i < width * height; i++)
            differ += uint16_t(pixels[2 * i] | (pixels[2 * i + 1] << 8)) != screen[i];
        free(pixels);
        EXPECT_EQ(differ, 0) << name << ": the screen changed; the new frame is " << shot;
    }
};

TEST_F(Golden, DirectoryMenu)
{
    CardPage &status = GUI_statusPage()->page;
    kyru_copy(status.lines[0], sizeof(CardLine), "4085551234\x80\x9c\x80\x80" "12:30");
    status.lineCount = 1;
    showBody();
    CardPage *page = bodyWith({"1  Missed Calls", "2  Received Calls", "3  Placed Calls", "4  Personal",
                               "   Directory"},
                              {{0, 0}, {1, 1}, {2, 2}, {3, 4}});
    STR_set(&page->title, "Directories");
    STR_set(&page->prompt, "Select a directory");
    select(page, 3);
    setSoftkeys({"Select", "Exit"});
    GUI_paintStatus(nullptr);
    GUI_paintBody(nullptr);
    GUI_paintPromptLine();
    GUI_paintSoftkeys(nullptr);
    expectFrame("directory_menu");
}

TEST_F(Golden, LineMenuWithTheSoftkeyMenuOpen)
{
    showBody();
    CardPage *page = bodyWith({"Ring Tone", "Chirp 1", "Chirp 2", "Office", "Alert"},
                              {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}});
    page->lineMenuMode = LINEMENU_WIDE;
    page->firstLineItemLine = 1;
    page->firstLineItemIndex = 1;
    page->menuPosition = 1;
    select(page, 0);
    setSoftkeys({"Play", "Options", "Apply", "Cancel"});
    GUI_softkeyPage()->menuState = 2;
    GUI_softkeyPage()->items[1]->flags |= SOFTKEY_MENU_OPENER;
    GUI_paintStatus(nullptr);
    GUI_paintBody(nullptr);
    GUI_paintPromptLine();
    GUI_paintSoftkeys(nullptr);
    expectFrame("line_menu_softkey_menu");
}

} // namespace
