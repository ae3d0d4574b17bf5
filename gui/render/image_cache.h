/*
 * What the element handlers ask of the image cache: an image id for a path or URL (the picture may
 * still be on its way) and the decoded picture of an id.
 */
#pragma once
#include <cstdint>

/* A decoded picture; its pixels follow the 12-byte header. */
struct PixelMap {
    uint16_t rows;
    uint16_t columns;
    uint16_t bytesPerRow;
    uint16_t alignment; /* 0 left, 1 centre, 2 right ("image" "align") */
    int32_t alpha;
};
static_assert(sizeof(PixelMap) == 12, "pixels start at byte 12");

/* The image id (1-255) of a path or URL, fetching it when needed; the id is given at once. */
int IMG_fetchUrlImage(const char *pathOrUrl, int width, int height);
/* The picture of an id, or null when it is not (yet) at hand. */
PixelMap *IMG_pixelMapById(int id);
