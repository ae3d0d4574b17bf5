// Helpers of the drawing tests: the generated handset files under the test's sandbox root, layers
// and the font ready, pixel probes and ink searches.
#pragma once
#include "gui/render/font.h"
#include "gui/render/image_cache.h"
#include "gui/render/layers.h"
#include "gui/engine/lower_layers.h"
#include "gui/engine/regions.h"
#include "gui/markup/element_types.h"
#include "gui/render/colours.h"
#include "platform/path.h"

#include <algorithm>
#include <dirent.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

/* Links the generated font files and pictures into the sandbox root (handset paths). */
inline void installResources()
{
    const std::string from = KYRU_RESOURCE_ROOT;
    const char *files[] = {"/etc/Kyru-font.dat", "/usr/share/graphics/default.font"};
    for (const char *f : files)
        ASSERT_EQ(symlink((from + f).c_str(), kyru_path(f).c_str()), 0) << f;
    std::string graphics = from + "/usr/share/graphics";
    DIR *dir = opendir(graphics.c_str());
    ASSERT_NE(dir, nullptr) << graphics;
    while (dirent *d = readdir(dir)) {
        std::string name = d->d_name;
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0) {
            ASSERT_EQ(symlink((graphics + "/" + name).c_str(), kyru_path(("/usr/share/graphics/" + name).c_str()).c_str()), 0);
        }
    }
    closedir(dir);
}

/* Layers cleared, the handset font loaded, the image cache empty. */
struct DrawingTest : ::testing::Test {
    void SetUp() override
    {
        installResources();
        DRAW_initLayers();
        GUI_connectLowerLayers();
        T2K_Init();
        ASSERT_EQ(FONT_loadFont("/etc/Kyru-font.dat"), 0);
        IMG_resetCache();
    }
    void TearDown() override { IMG_resetCache(); }

    static LayerSurface *layer(int n) { return DRAW_getLayer(n); }
    /* Screen pixel of a layer's buffer. */
    static uint16_t px(int n, int x, int y) { return *DRAW_pixelAt(DRAW_getLayer(n), x, y); }
    static void fill(int n, uint16_t colour) { DRAW_fillRectRgb(colour, nullptr, DRAW_getLayer(n)); }
    /* Columns and rows (screen) of pixels that differ from `background` inside a screen box. */
    struct Ink {
        int left = 1000, right = -1, top = 1000, bottom = -1;
        int count = 0;
        bool any() const { return count > 0; }
    };
    static Ink inkIn(int n, uint16_t background, int x0 = 0, int y0 = 0, int x1 = DRAW_SCREEN_WIDTH,
                     int y1 = DRAW_SCREEN_HEIGHT)
    {
        Ink ink;
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++)
                if (px(n, x, y) != background) {
                    ink.left = std::min(ink.left, x);
                    ink.right = std::max(ink.right, x);
                    ink.top = std::min(ink.top, y);
                    ink.bottom = std::max(ink.bottom, y);
                    ink.count++;
                }
        return ink;
    }
};

inline int red5(uint16_t c) { return c >> 11; }
inline int green6(uint16_t c) { return (c >> 5) & 0x3F; }
inline int blue5(uint16_t c) { return c & 0x1F; }
