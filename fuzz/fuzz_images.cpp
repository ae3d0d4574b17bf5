// Pictures come from phone-service servers: the PNG decoder (downloads in /var/tmp) and the
// streaming BMP decoder (fetched by URL, in chunks of any size) must take any bytes without reading
// or writing out of bounds or leaking, and what they decode must draw inside its layer.
//
// The first byte picks the decoder and its chunking; the next two the target size of a fetch and
// where the picture is drawn.
#include "gui/render/image_cache.h"
#include "gui/render/layers.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

void drawEverywhere(const PixelMap *map, int seed)
{
    static const int layers[] = {LAYER_TOP, LAYER_BODY, LAYER_PANEL, LAYER_MENU};
    for (int n : layers) {
        LayerSurface *layer = DRAW_getLayer(n);
        IMG_drawPixelMap(map, (seed % 400) - 200, ((seed / 4) % 400) - 200, layer);
    }
}

void fuzzPng(const uint8_t *data, size_t size, int seed)
{
    int alpha = 0, width = 0, height = 0;
    uint8_t *pixels = IMG_decodePngBytes(data, size, &alpha, &width, &height);
    if (!pixels)
        return;
    size_t bytes = size_t(width) * size_t(height) * (alpha ? 3 : 2);
    auto *map = static_cast<PixelMap *>(calloc(1, sizeof(PixelMap) + bytes));
    if (map) {
        map->rows = uint16_t(height);
        map->columns = uint16_t(width);
        map->bytesPerRow = uint16_t(width * (alpha ? 3 : 2));
        map->alpha = alpha;
        memcpy(IMG_pixels(map), pixels, bytes);
        drawEverywhere(map, seed);
        free(map);
    }
    free(pixels);
}

void fuzzBmp(const uint8_t *data, size_t size, int chunk, int width, int height, int seed)
{
    ImageCacheEntry entry{};
    if (IMG_beginBmpFetch(&entry, width, height) != 0)
        return;
    for (size_t at = 0; at < size && entry.decoder;) {
        size_t n = std::min(size - at, size_t(chunk));
        IMG_decodeBmpChunk(&entry, data + at, int(n));
        at += n;
    }
    drawEverywhere(entry.map, seed);
    free(entry.decoder);
    free(entry.map);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool ready = [] {
        DRAW_initLayers();
        DRAW_getLayer(LAYER_BODY)->right = 176;
        DRAW_getLayer(LAYER_PANEL)->left = 78;
        DRAW_getLayer(LAYER_MENU)->top = 100;
        return true;
    }();
    (void)ready;
    if (size < 3)
        return 0;
    int mode = data[0], target = data[1], seed = data[2] * 37;
    data += 3;
    size -= 3;
    if (mode & 1)
        fuzzPng(data, size, seed);
    else
        fuzzBmp(data, size, 1 + (mode >> 1) * 7, 1 + target, (target * 3) % 250, seed);
    return 0;
}
