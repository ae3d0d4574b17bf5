// kyru-fbshot: a frame-buffer file becomes a 176 x 220 PNG whose pixels are the frame's; a short
// frame or an unwritable picture is a clear failure, never half a file.
#include "gui/render/image_cache.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

// Runs the screenshot program through the shell and judges it by its exit status and the picture
// it leaves. runShot gives -1 when the shell did not exit normally, and its paths must hold no
// single quote, because they are wrapped in them.
int runShot(const std::string &frame, const std::string &out)
{
    std::string command = std::string(KYRU_FBSHOT) + " '" + frame + "' '" + out + "' 2>/dev/null";
    int status = system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(FbShot, FramePixelsComeBackFromThePicture)
{
    std::vector<uint16_t> frame(176 * 220);
    // Keeps bits 16 to 31 of the product, so neighbouring pixels differ: i = 1 gives 0x9E37 and i
    // = 2 gives 0x3C6E.
    for (size_t i = 0; i < frame.size(); i++)
        frame[i] = uint16_t(i * 2654435761u >> 16);
    frame[0] = 0xFFFF;
    frame[1] = 0x0000;
    frame[175] = 0xF800;
    std::string fb = test_path("/dev/fb0");
    write_file(fb, std::string(reinterpret_cast<const char *>(frame.data()), frame.size() * 2));
    std::string out = test_path("/tmp/screen.png");
    ASSERT_EQ(runShot(fb, out), 0);
    int alpha = -1, width = 0, height = 0;
    // The decoder takes the handset path, while the separate program was given the resolved one.
    uint8_t *pixels = IMG_decodePngFile("/tmp/screen.png", &alpha, &width, &height);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(width, 176);
    EXPECT_EQ(height, 220);
    EXPECT_EQ(alpha, 0);
    EXPECT_EQ(memcmp(pixels, frame.data(), frame.size() * 2), 0) << "RGB565 survives the round trip";
    free(pixels);
    EXPECT_FALSE(file_exists(out + ".tmp"));
}

TEST(FbShot, ClearFailures)
{
    std::string shortFrame = test_path("/tmp/short.fb");
    // One byte less than a full frame of 176 * 220 * 2 = 77440 bytes.
    write_file(shortFrame, std::string(77439, '\0'));
    EXPECT_EQ(runShot(shortFrame, test_path("/tmp/a.png")), 2);
    EXPECT_FALSE(file_exists(test_path("/tmp/a.png")));
    EXPECT_EQ(runShot(test_path("/tmp/missing.fb"), test_path("/tmp/b.png")), 2);
    write_file(test_path("/tmp/ok.fb"), std::string(77440, '\0'));
    EXPECT_EQ(runShot(test_path("/tmp/ok.fb"), test_path("/nowhere/at/all.png")), 3);
    // Without arguments the exit code is 1; system returns a wait status, which holds that code
    // above its low eight bits.
    EXPECT_EQ(system((std::string(KYRU_FBSHOT) + " 2>/dev/null").c_str()) >> 8, 1);
}

} // namespace
