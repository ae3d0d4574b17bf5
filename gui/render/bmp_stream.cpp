/*
 * The streaming decoder of pictures fetched by URL: 8-bit uncompressed BMP files, decoded chunk by
 * chunk as the bytes arrive, scaled to fit the size the card asked for and dithered to black and
 * white (Floyd-Steinberg, serpentine) into a 1-bit pixel map, never holding the whole file.
 *
 * The bytes come from a server: the header is checked before anything is sized (width and height
 * above 0, at most 256 palette entries), and all size arithmetic is 64-bit.
 */
#include "gui/render/image_cache.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

enum BmpStage { BMP_SIGNATURE = 1, BMP_HEADER = 2, BMP_PALETTE = 3, BMP_PIXELS = 4, BMP_DONE = 5 };

namespace {
constexpr int kHeaderBytes = 52; /* after "BM": the rest of the file header and the info header */
constexpr int kInfoHeaderBytes = 40;
constexpr int kColumns = 196;    /* two error rows and the column sums, 4 beyond the widest map */
constexpr int kFetchRowHeight = 20;
} // namespace

struct BmpFetchState {
    int stage;
    int64_t expected; /* bytes still expected in the stage */
    uint8_t header[kHeaderBytes];
    int headerFill;
    int32_t width, height;
    uint32_t colours;
    uint32_t dataOffset;
    int64_t position; /* bytes of the file consumed */
    int64_t skip;     /* bytes to pass over before the palette or the pixels */
    uint8_t grey[256];
    int paletteIndex;
    uint8_t carry[4];
    int carryFill;
    int targetWidth, targetHeight;
    int outWidth, outHeight;
    int64_t stride;
    int64_t row, column;
    int outRow;
    uint64_t sums[kColumns];
    uint32_t counts[kColumns];
    int errors[2][kColumns + 2];
    int current; /* which error row is the current one */
    int direction;
};

namespace {

int32_t le32(const uint8_t *p) { return int32_t(uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24)); }
int le16(const uint8_t *p) { return p[0] | (p[1] << 8); }

void finish(BmpFetchState *s)
{
    s->stage = BMP_DONE;
    s->expected = 0;
}

/* Fits the picture into the target keeping its aspect ratio (never larger than the picture). */
void fitOutput(BmpFetchState *s)
{
    int64_t w = s->width, h = s->height;
    if (s->targetWidth < w) {
        h = int64_t(s->height) * s->targetWidth / s->width;
        w = s->targetWidth;
    }
    if (s->targetHeight < h) {
        w = int64_t(s->width) * s->targetHeight / s->height;
        h = s->targetHeight;
    }
    s->outWidth = int(std::clamp<int64_t>(w, 1, s->targetWidth));
    s->outHeight = int(std::clamp<int64_t>(h, 1, s->targetHeight));
}

bool acceptHeader(BmpFetchState *s)
{
    const uint8_t *h = s->header;
    s->dataOffset = uint32_t(le32(h + 8));
    uint32_t infoSize = uint32_t(le32(h + 12));
    s->width = le32(h + 16);
    s->height = le32(h + 20);
    int planes = le16(h + 24), bits = le16(h + 26);
    uint32_t compression = uint32_t(le32(h + 28));
    uint32_t used = uint32_t(le32(h + 44));
    if (infoSize < kInfoHeaderBytes || planes != 1 || bits != 8 || compression != 0)
        return false;
    if (s->width <= 0 || s->height <= 0 || used > 256)
        return false;
    s->colours = used ? used : 256;
    s->skip = int64_t(infoSize) - kInfoHeaderBytes;
    return true;
}

void startPixels(BmpFetchState *s, ImageCacheEntry *entry, int64_t position)
{
    fitOutput(s);
    s->stride = (int64_t(s->width) + 3) / 4 * 4;
    int64_t gap = int64_t(s->dataOffset) - position;
    s->skip = gap > 0 ? gap : 0;
    s->row = s->column = 0;
    s->outRow = 0;
    s->current = 0;
    s->direction = 1;
    PixelMap *map = entry->map;
    map->columns = uint16_t(s->outWidth);
    map->rows = uint16_t(s->outHeight);
    map->bytesPerRow = uint16_t(s->outWidth * 3);
    map->alpha = 0;
    memset(IMG_pixels(map), 0, size_t(map->bytesPerRow) * map->rows);
    s->stage = BMP_PIXELS;
    s->expected = s->stride * s->height;
}

/* Dithers the finished output row into the map (rows arrive bottom-up, the map is top-down). */
void ditherRow(BmpFetchState *s, PixelMap *map)
{
    int *now = s->errors[s->current] + 1; /* one guard entry either side */
    int *next = s->errors[1 - s->current] + 1;
    int w = s->outWidth, dir = s->direction;
    uint8_t *out = IMG_pixels(map) + size_t(s->outHeight - 1 - s->outRow) * map->bytesPerRow;
    for (int k = 0; k < w; k++) {
        int x = dir > 0 ? k : w - 1 - k;
        int average = s->counts[x] ? int(s->sums[x] / s->counts[x]) : 255;
        int value = average + now[x];
        bool dark = value < 128;
        int error = dark ? value : value - 255;
        if (dark)
            out[x / 8] |= uint8_t(0x80 >> (x % 8));
        now[x + dir] += error * 7 / 16;
        next[x + dir] += error * 1 / 16;
        next[x] += error * 5 / 16;
        next[x - dir] += error * 3 / 16;
    }
    memset(s->errors[s->current], 0, sizeof s->errors[0]);
    s->current = 1 - s->current;
    s->direction = -dir;
    memset(s->sums, 0, sizeof s->sums);
    memset(s->counts, 0, sizeof s->counts);
}

/* One palette index of the pixel rows; a finished output row is dithered when the next input row
 * belongs to another output row, and the last one after the last input row. */
void takePixel(BmpFetchState *s, PixelMap *map, uint8_t index)
{
    if (s->column < s->width) {
        int x = int(s->column * s->outWidth / s->width);
        s->sums[x] += s->grey[index];
        s->counts[x]++;
    }
    if (++s->column < s->stride)
        return;
    s->column = 0;
    s->row++;
    int nextOut = s->row < s->height ? int(s->row * s->outHeight / s->height) : s->outHeight;
    if (nextOut != s->outRow) {
        ditherRow(s, map);
        s->outRow = nextOut;
    }
    if (s->row >= s->height)
        finish(s);
}

void takePaletteByte(BmpFetchState *s, uint8_t byte)
{
    s->carry[s->carryFill++] = byte;
    if (s->carryFill < 4)
        return;
    s->carryFill = 0;
    int blue = s->carry[0], green = s->carry[1], red = s->carry[2];
    s->grey[s->paletteIndex++] = uint8_t((red * 299 + green * 587 + blue * 114) / 1000);
}

/* Consumes bytes of the current stage; returns how many were used. */
int64_t step(BmpFetchState *s, ImageCacheEntry *entry, const uint8_t *data, int64_t n)
{
    if (s->skip > 0 && s->stage != BMP_SIGNATURE && s->stage != BMP_HEADER) {
        int64_t used = std::min(n, s->skip);
        s->skip -= used;
        return used;
    }
    switch (s->stage) {
    case BMP_SIGNATURE: {
        int got = 2 - int(s->expected);
        int64_t used = 0;
        while (used < n && s->expected > 0) {
            if (data[used] != "BM"[got]) {
                finish(s);
                return used + 1;
            }
            used++;
            got++;
            s->expected--;
        }
        if (s->expected == 0) {
            s->stage = BMP_HEADER;
            s->expected = kHeaderBytes;
        }
        return used;
    }
    case BMP_HEADER: {
        int64_t used = std::min<int64_t>(n, kHeaderBytes - s->headerFill);
        memcpy(s->header + s->headerFill, data, size_t(used));
        s->headerFill += int(used);
        s->expected = kHeaderBytes - s->headerFill;
        if (s->headerFill == kHeaderBytes) {
            if (!acceptHeader(s)) {
                finish(s);
            } else {
                s->stage = BMP_PALETTE;
                s->expected = int64_t(s->colours) * 4;
            }
        }
        return used;
    }
    case BMP_PALETTE: {
        int64_t used = 0;
        while (used < n && s->expected > 0) {
            takePaletteByte(s, data[used++]);
            s->expected--;
        }
        if (s->expected == 0)
            startPixels(s, entry, s->position + used);
        return used;
    }
    case BMP_PIXELS: {
        int64_t used = 0;
        while (used < n && s->stage == BMP_PIXELS) {
            takePixel(s, entry->map, data[used++]);
            s->expected--;
        }
        return used;
    }
    }
    return n;
}

} // namespace

int IMG_beginBmpFetch(ImageCacheEntry *entry, int width, int height)
{
    if (!entry)
        return -1;
    auto *s = static_cast<BmpFetchState *>(calloc(1, sizeof(BmpFetchState)));
    if (!s)
        return -1;
    s->stage = BMP_SIGNATURE;
    s->expected = 2;
    s->targetWidth = std::clamp(width, 1, int(IMG_FETCH_MAX_WIDTH));
    int rows = (std::max(height, 1) + kFetchRowHeight - 1) / kFetchRowHeight * kFetchRowHeight;
    s->targetHeight = std::clamp(rows, 1, int(IMG_FETCH_MAX_HEIGHT));
    size_t room = size_t(s->targetWidth) * size_t(s->targetHeight) * 3 + 16;
    auto *map = static_cast<PixelMap *>(calloc(1, sizeof(PixelMap) + room));
    if (!map) {
        free(s);
        return -1;
    }
    free(entry->map);
    entry->map = map;
    free(entry->decoder);
    entry->decoder = s;
    return 0;
}

int IMG_fetchTargetRows(const ImageCacheEntry *entry)
{
    return entry && entry->decoder ? entry->decoder->targetHeight : 0;
}

int IMG_decodeBmpChunk(ImageCacheEntry *entry, const uint8_t *data, int length)
{
    if (!entry || !entry->decoder || !entry->map)
        return 0;
    BmpFetchState *s = entry->decoder;
    int64_t left = data && length > 0 ? length : 0;
    while (left > 0 && s->stage != BMP_DONE) {
        int64_t used = step(s, entry, data, left);
        s->position += used;
        data += used;
        left -= used;
    }
    if (s->stage == BMP_DONE) {
        free(entry->decoder);
        entry->decoder = nullptr;
        return 0;
    }
    int64_t expected = s->skip > 0 ? s->skip : s->expected;
    return int(std::clamp<int64_t>(expected, 1, INT_MAX));
}
