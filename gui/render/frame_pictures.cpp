// Whole pictures to the screen, and the screen layer's copy to it. On the thread that owns the
// screen (GUI or charging mode).
#include "gui/render/frame_pictures.h"
#include "gui/device/frame_buffer.h"
#include "gui/render/image_cache.h"
#include "gui/render/layers.h"
#include "platform/field.h"
#include "platform/log.h"

#include <cstdlib>

int DRAW_blendToFrame(const char *picture, int x, int y, uint16_t background)
{
    // The map comes straight from the loader, not the image cache, so this function owns it and
    // frees it on both ways out.
    PixelMap *map = IMG_loadImage(picture);
    // A failed decode gives an empty 0 x 0 map rather than null, so the sizes are tested too.
    if (!map || map->rows == 0 || map->columns == 0) {
        kyru_syslog(LOG_DEBUG, "picture %s not drawn\n", picture ? picture : "");
        free(map);
        return -1;
    }
    int bytesPerPixel = map->alpha ? 3 : 2;
    for (int row = 0; row < map->rows; row++) {
        const uint8_t *line = IMG_pixels(map) + size_t(row) * map->bytesPerRow;
        for (int column = 0; column < map->columns; column++) {
            // With alpha and 10 columns, row 1, column 2 lies 30 + 2 x 3 = 36 bytes into the
            // pixels.
            const uint8_t *p = line + column * bytesPerPixel;
            uint16_t colour = kyru_get_u16(p);
            if (map->alpha)
                colour = DRAW_blendPixel(colour, p[2], background);
            DRAW_setPixel(x + column, y + row, colour);
        }
    }
    free(map);
    kyru_syslog(LOG_DEBUG, "picture %s drawn\n", picture);
    // The pixels are only in the back buffer until this copy, so it follows the last row.
    DRAW_flushBackBuffer();
    return 0;
}

// The layer is looked up on each call; no frame pointer is kept between flushes.
void DRAW_flushFrame() { DRAW_copyFrame(DRAW_layerFrame(DRAW_getLayer(LAYER_SCREEN))); }

void DRAW_flushFrameRows(int firstRow, int endRow)
{
    DRAW_copyFrameRows(DRAW_layerFrame(DRAW_getLayer(LAYER_SCREEN)), firstRow, endRow);
}
