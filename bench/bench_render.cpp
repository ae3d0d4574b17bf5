// Drawing: composing the layers and copying the frame to the frame buffer against a bare copy of
// 77,440 bytes (the busy frame as it stands, and with its base painted anew before each composition,
// so that every row changes); a 20-character line of text through the font driver (glyph cache,
// blending) against FreeType rendering the same glyphs itself, the line drawn over itself and over
// pixels painted anew before each round (that also with the glyphs blended in the narrower lanes
// only); an icon from the image cache, found and loaded. Each pair is timed in turns in one run and
// its ratio reported.
#include "gui/render/font.h"
#include "gui/render/image_cache.h"
#include "gui/render/layers.h"
#include "gui/device/frame_buffer.h"
#include "gui/engine/card_page.h"
#include "platform/path.h"

#include "instruction_count.h"

#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <chrono>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
const char kLine[] = "Call from 4085551234"; // 20 characters

/* The generated font and pictures under the sandbox root, the layers, the font: once. */
bool prepare()
{
    static bool ready = [] {
        std::string from = KYRU_RESOURCE_ROOT;
        symlink((from + "/etc/Kyru-font.dat").c_str(), kyru_path("/etc/Kyru-font.dat").c_str());
        std::string graphics = from + "/usr/share/graphics";
        if (DIR *dir = opendir(graphics.c_str())) {
            while (dirent *d = readdir(dir))
                symlink((graphics + "/" + d->d_name).c_str(),
                        kyru_path(("/usr/share/graphics/" + std::string(d->d_name)).c_str()).c_str());
            closedir(dir);
        }
        DRAW_initLayers();
        T2K_Init();
        return FONT_loadFont("/etc/Kyru-font.dat") == 0;
    }();
    return ready;
}

/* A frame buffer like the handset's: a file of 77,440 bytes mapped shared. */
uint16_t *mapFrameFile(const char *name)
{
    std::string path = kyru_path(name);
    int fd = open(path.c_str(), O_RDWR | O_CREAT, 0600);
    if (fd < 0 || ftruncate(fd, DRAW_FRAME_BYTES) != 0)
        return nullptr;
    void *map = mmap(nullptr, DRAW_FRAME_BYTES, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    return map == MAP_FAILED ? nullptr : static_cast<uint16_t *>(map);
}

uint16_t *mapFrameBuffer()
{
    static uint16_t *fb = mapFrameFile("/tmp/bench.fb");
    return fb;
}

/* Where the bare copy goes: a mapping of its own, so that the compositor's frame buffer keeps what
 * the compositor put there. */
uint16_t *mapCopyTarget()
{
    static uint16_t *fb = mapFrameFile("/tmp/bench-copy.fb");
    return fb;
}

/* A busy screen: body shown, the side panel 98 wide with its shadow, the soft-key menu open. */
void busyLayers()
{
    GUI_bodyPage()->firstLineItemLine = CARD_NO_LINE_ITEM;
    for (int n = 1; n < LAYER_COUNT; n++)
        DRAW_fillRectRgb(uint16_t(0x1111 * n), nullptr, DRAW_getLayer(n));
    DRAW_getLayer(LAYER_BODY)->right = 156;
    DRAW_getLayer(LAYER_PANEL)->left = 78;
    DRAW_getLayer(LAYER_MENU)->top = 120;
    DRAW_getLayer(LAYER_TITLE)->left = 0;
}

void ratio(benchmark::State &state, Clock::duration ours, Clock::duration theirs, const char *a, const char *b)
{
    double n = double(state.iterations() ? state.iterations() : 1);
    double oursNs = double(std::chrono::duration_cast<std::chrono::nanoseconds>(ours).count()) / n;
    double theirsNs = double(std::chrono::duration_cast<std::chrono::nanoseconds>(theirs).count()) / n;
    state.counters[a] = oursNs;
    state.counters[b] = theirsNs;
    state.counters["ratio"] = theirsNs > 0 ? oursNs / theirsNs : 0;
}

/* The busy frame composed and flushed, against a bare copy of a frame to a frame buffer. With
 * `changing`, the base layer is painted anew in another colour before each composition, so that
 * every row changes (the bare copy then also copies a frame painted anew). */
void composeOverMemcpy(benchmark::State &state, bool changing)
{
    uint16_t *fb = mapFrameBuffer();
    uint16_t *copyTarget = mapCopyTarget();
    if (!prepare() || !fb || !copyTarget) {
        state.SkipWithError("no font or frame buffer (run inside the sandbox)");
        return;
    }
    DRAW_useFrameBuffer(fb); // DRAW_flushFrame copies the screen layer here
    busyLayers();
    std::vector<uint16_t> source(DRAW_FRAME_BYTES / 2, 0x5555);
    Clock::duration compose{}, copy{};
    uint16_t colour = 0x4444;
    auto repaintBase = [&] {
        colour = uint16_t(colour ^ 0x0821);
        DRAW_fillRectRgb(colour, nullptr, DRAW_getLayer(LAYER_BASE));
    };
    if (bench_instructions::countIfAsked(state, [] { DRAW_composeLayers(); }, [&] {
            if (changing)
                repaintBase();
        })) {
        DRAW_useFrameBuffer(nullptr);
        return;
    }
    for (auto _ : state) {
        if (changing) {
            repaintBase();
            std::fill(source.begin(), source.end(), colour);
        }
        Clock::time_point t0 = Clock::now();
        DRAW_composeLayers();
        benchmark::ClobberMemory();
        Clock::time_point t1 = Clock::now();
        memcpy(copyTarget, source.data(), DRAW_FRAME_BYTES);
        benchmark::ClobberMemory();
        Clock::time_point t2 = Clock::now();
        compose += t1 - t0;
        copy += t2 - t1;
    }
    DRAW_useFrameBuffer(nullptr);
    ratio(state, compose, copy, "compose_ns", "memcpy_ns");
}

void BM_ComposeAndFlushOverMemcpy(benchmark::State &state) { composeOverMemcpy(state, false); }
void BM_ComposeChangedFrameOverMemcpy(benchmark::State &state) { composeOverMemcpy(state, true); }

/* FreeType by itself: load and render each glyph, blend its coverage into a row of pixels. */
struct DirectFreeType {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    std::vector<uint8_t> font;
    std::vector<uint16_t> canvas = std::vector<uint16_t>(176 * 20, 0);
    bool open()
    {
        std::string path = kyru_path("/etc/Kyru-font.dat");
        FILE *f = fopen(path.c_str(), "rb");
        if (!f)
            return false;
        font.resize(1 << 20);
        size_t n = fread(font.data(), 1, font.size(), f);
        fclose(f);
        font.resize(n);
        return FT_Init_FreeType(&library) == 0 &&
               FT_New_Memory_Face(library, font.data() + FONT_HEADER_BYTES, FT_Long(n - FONT_HEADER_BYTES), 0, &face) == 0 &&
               FT_Set_Pixel_Sizes(face, 12, 14) == 0;
    }
    void drawLine(const char *text)
    {
        int x = 0;
        for (const char *p = text; *p; p++) {
            if (FT_Load_Char(face, FT_ULong(uint8_t(*p)), FT_LOAD_RENDER) != 0)
                continue;
            const FT_Bitmap &bm = face->glyph->bitmap;
            int top = 16 - face->glyph->bitmap_top;
            for (unsigned y = 0; y < bm.rows; y++)
                for (unsigned c = 0; c < bm.width; c++) {
                    int px = x + face->glyph->bitmap_left + int(c), py = top + int(y);
                    if (px >= 0 && px < 176 && py >= 0 && py < 20 && bm.buffer[y * bm.pitch + c])
                        canvas[size_t(py) * 176 + size_t(px)] = uint16_t(bm.buffer[y * bm.pitch + c] * 0x0101);
                }
            x += int(face->glyph->advance.x >> 6);
        }
    }
    ~DirectFreeType()
    {
        if (face)
            FT_Done_Face(face);
        if (library)
            FT_Done_FreeType(library);
    }
};

/* The line through the driver against FreeType. With `varied`, the pixels under the line are painted
 * anew (outside the timing) before each round in a pattern that changes from pixel to pixel and
 * round to round, so that no blend meets the pixel it met the round before; without, the line is
 * drawn over itself as the handset redraws an unchanged line. */
void textLineOverFreeType(benchmark::State &state, bool varied)
{
    DirectFreeType direct;
    if (!prepare() || !direct.open()) {
        state.SkipWithError("no font (run inside the sandbox)");
        return;
    }
    LayerSurface *top = DRAW_getLayer(LAYER_TOP);
    unsigned round = 0;
    auto paintUnder = [&] {
        if (!varied)
            return;
        round++;
        for (int y = 0; y < DRAW_ROW_HEIGHT; y++)
            for (int x = 0; x < DRAW_SCREEN_WIDTH; x++)
                *DRAW_pixelAt(top, x, y) = uint16_t((x * 2654435761u + y * 40503u + round * 977u) >> 9);
    };
    if (bench_instructions::countIfAsked(state, [&] { DRAW_drawTextAt(kLine, -1, 18, 13, 0, 0, top); }, paintUnder))
        return;
    Clock::duration driver{}, freetype{};
    for (auto _ : state) {
        paintUnder();
        Clock::time_point t0 = Clock::now();
        DRAW_drawTextAt(kLine, -1, 18, 13, 0, 0, top);
        benchmark::ClobberMemory();
        Clock::time_point t1 = Clock::now();
        direct.drawLine(kLine);
        benchmark::ClobberMemory();
        Clock::time_point t2 = Clock::now();
        driver += t1 - t0;
        freetype += t2 - t1;
    }
    ratio(state, driver, freetype, "driver_ns", "freetype_ns");
}

void BM_TextLineOverFreeType(benchmark::State &state) { textLineOverFreeType(state, false); }
void BM_TextLineOverChangingPixelsOverFreeType(benchmark::State &state) { textLineOverFreeType(state, true); }

/* The same over changing pixels with the glyphs blended only in the lanes every processor with
 * vector instructions has (eight pixels at a time), as on a PC without the wider ones. */
void BM_TextLineInNarrowLanesOverFreeType(benchmark::State &state)
{
    int before = DRAW_allowWideTextLanes(0);
    textLineOverFreeType(state, true);
    DRAW_allowWideTextLanes(before);
}

void BM_IconFromCacheHit(benchmark::State &state)
{
    if (!prepare()) {
        state.SkipWithError("no pictures (run inside the sandbox)");
        return;
    }
    IMG_resetCache();
    for (const char *name : {"statusline.png", "titlebar.png", "middle.png", "softkeyline.png"})
        IMG_loadFileEntry(name);
    int id = 0;
    IMG_getOrFetch("icon_mute.png", 0, 0, &id);
    for (auto _ : state) {
        int found = 0;
        IMG_getOrFetch("icon_mute.png", 0, 0, &found);
        benchmark::DoNotOptimize(found);
    }
    IMG_resetCache();
}

void BM_IconFromCacheMiss(benchmark::State &state)
{
    if (!prepare()) {
        state.SkipWithError("no pictures (run inside the sandbox)");
        return;
    }
    IMG_resetCache();
    for (auto _ : state) {
        int id = 0;
        IMG_getOrFetch("icon_mute.png", 0, 0, &id);
        PixelMap *map = IMG_pixelMapById(id);
        benchmark::DoNotOptimize(map);
        IMG_releasePixelMap(map); // the next round loads the file again
    }
}

} // namespace

BENCHMARK(BM_ComposeAndFlushOverMemcpy);
BENCHMARK(BM_ComposeChangedFrameOverMemcpy);
BENCHMARK(BM_TextLineOverFreeType);
BENCHMARK(BM_TextLineOverChangingPixelsOverFreeType);
BENCHMARK(BM_TextLineInNarrowLanesOverFreeType);
BENCHMARK(BM_IconFromCacheHit);
BENCHMARK(BM_IconFromCacheMiss);
