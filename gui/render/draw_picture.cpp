/*
 * Drawing a picture of the image cache into a layer, whatever its format: the PNG maps go to the
 * image blit (with their alpha where they have one), the 1-bit maps of fetched pictures are spread
 * into black and white pixels row by row.
 */
#include "gui/render/image_cache.h"
#include "gui/render/layers.h"

#include <vector>

namespace {

/* A fetched picture: no alpha and three bytes of room a pixel, one bit of it used. */
bool isOneBit(const PixelMap *map) { return !map->alpha && map->bytesPerRow == map->columns * 3; }

void drawOneBit(const PixelMap *map, int x, int y, LayerSurface *layer)
{
    std::vector<uint8_t> row(size_t(map->columns) * 2);
    for (int r = 0; r < map->rows; r++) {
        const uint8_t *bits = IMG_pixels(map) + size_t(r) * map->bytesPerRow;
        for (int c = 0; c < map->columns; c++) {
            bool dark = (bits[c / 8] >> (7 - c % 8)) & 1;
            row[2 * c] = row[2 * c + 1] = dark ? 0x00 : 0xFF;
        }
        DRAW_blitImage(x, y + r, row.data(), 1, map->columns, int(row.size()), layer, 0);
    }
}

} // namespace

void IMG_drawPixelMap(const PixelMap *map, int x, int y, LayerSurface *layer)
{
    if (!map || !layer || map->rows == 0 || map->columns == 0)
        return;
    if (isOneBit(map))
        drawOneBit(map, x, y, layer);
    else
        DRAW_blitImage(x, y, IMG_pixels(map), map->rows, map->columns, map->bytesPerRow, layer, map->alpha);
}
