/*
 * The image cache and its decoders. Every picture the card engine draws is a PixelMap held in one
 * cache and named by a one-byte image id (what inline escapes carry). Pictures come from the
 * handset's PNG files (libpng), from phone-service servers by URL (8-bit BMP, decoded while the
 * bytes arrive, scaled and dithered to black and white), and from the phone-service objects, which
 * decode their own and add them. Also the screen capture and the logo answered to pushed requests.
 *
 * Pictures come from outside: every decoder checks sizes and arithmetic and fails cleanly.
 * GUI thread only, except the capture and logo replies, which only read the screen layer.
 */
#pragma once
#include <cstddef>
#include <cstdint>

/* A decoded picture: 12 bytes of header, then the pixels row after row:
 * - PNG without alpha: 2 bytes a pixel, RGB565 little-endian (bytesPerRow = columns x 2);
 * - PNG with alpha: 3 bytes a pixel {RGB565 low, high, alpha} (bytesPerRow = columns x 3, alpha 1);
 * - fetched BMP: 1 bit a pixel in rows of columns x 3 bytes, first column in bit 7, a set bit dark. */
struct PixelMap {
    uint16_t rows;
    uint16_t columns;
    uint16_t bytesPerRow;
    uint16_t alignment; /* 0 left, 1 centre, 2 right ("image" "align") */
    int32_t alpha;
};
static_assert(sizeof(PixelMap) == 12);
inline uint8_t *IMG_pixels(PixelMap *map) { return reinterpret_cast<uint8_t *>(map) + sizeof(PixelMap); }
inline const uint8_t *IMG_pixels(const PixelMap *map)
{
    return reinterpret_cast<const uint8_t *>(map) + sizeof(PixelMap);
}

struct BmpFetchState;

struct ImageCacheEntry {
    uint8_t id;
    uint32_t pathHash;
    BmpFetchState *decoder; /* only while a fetch runs */
    PixelMap *map;
    uint8_t fetchEntry; /* made for a fetch by URL (counted against the three) */
    ImageCacheEntry *next;     /* towards the oldest */
    ImageCacheEntry *previous; /* towards the most recently used */
};

enum { IMG_MAX_FETCHED = 3, IMG_FETCH_MAX_WIDTH = 192, IMG_FETCH_MAX_HEIGHT = 180 };
/* The largest PNG the decoder accepts, either way. */
enum { IMG_PNG_MAX_SIDE = 2048 };

/* ---- the cache ---- */

/* The pixel map of a path or URL: null for an empty path; else the cached entry's (loading the
 * file on a miss). */
PixelMap *BMP_GetImageMapByURL(const char *path);
/* The entry of a path, moved to the head; a miss loads the file. "/var/tmp/backpreview.png" is
 * unlinked from the cache and handed to the caller. */
ImageCacheEntry *IMG_findByPath(const char *path);
/* The entry of an id, moved to the head; null when none. */
ImageCacheEntry *IMG_findById(int id);
PixelMap *IMG_pixelMapById(int id);
/* Loads a file into a new entry with the next free id; returns the id (0 when none could be had). */
int IMG_loadFileEntry(const char *path);
/* A new entry for a map decoded elsewhere; the cache owns the map from then on. */
ImageCacheEntry *IMG_addEntry(const char *path, PixelMap *map);
/* Links an entry made elsewhere at the head. */
void IMG_pushCacheEntry(ImageCacheEntry *entry);
/* The next id, skipping 0 and ids in use. When all 255 are taken, "ImageID run out" is logged and
 * the oldest entry gives its id up (it is freed). */
int IMG_allocImageId();
/* A cached path gives its id (0); a path not beginning with "http://" is loaded from file (0); a URL
 * gets a fetch entry (1) whose bytes the HTTP client delivers later. */
int IMG_getOrFetch(const char *path, int width, int height, int *id);
/* Opens the HTTP request of a picture fetched by URL: 0, or -1 when none could be opened. The HTTP
 * client sits above the cache, so start-up hands its opener down; until then (and in a program that
 * sets none) no request is opened and a fetched picture stays blank. */
typedef int (*ImageFetchOpener)(const char *url);
void IMG_setFetchOpener(ImageFetchOpener open);
/* Told after the bytes of a fetch were decoded, so that the card showing the picture is redrawn;
 * the screen regions sit above the cache, so the engine registers it (null: no one is told). */
void IMG_setFetchDataListener(void (*listener)());
/* The rows a page lays the picture of an id out by: the map's rows, or while its size is not
 * known yet (a fetch whose header has not come) the most the fetch can give, so that the picture
 * has its lines when its bytes arrive; 0 for an unknown id. */
int IMG_layoutRows(int id);
/* IMG_getOrFetch, and for a new fetch entry the HTTP request; returns the id at once. */
int IMG_fetchUrlImage(const char *path, int width, int height);
/* Bytes of a fetch arrived for url (finished: the request has ended). Returns the bytes the decoder
 * still expects (0 when done), or -1 when the fetch has no entry any more and must stop. */
int IMG_deliverFetchData(const char *url, const uint8_t *data, int length, int finished);
/* Removes and frees every entry that uses the map, and the map itself once. */
void IMG_releasePixelMap(PixelMap *map);
/* Looks the path up (loading it when missing) and unlinks its entry; the caller owns it. */
ImageCacheEntry *IMG_detachCacheEntry(const char *path);
/* Frees an entry that is no longer in the cache, with its map and decoder. */
void IMG_freeEntry(ImageCacheEntry *entry);
/* Empties the cache (tests). */
void IMG_resetCache();
/* Entries in the cache and fetch entries counted (tests). */
int IMG_cacheCount();
int IMG_fetchedCount();

/* ---- decoders ---- */

/* A picture of the handset: "/usr/share/graphics/" + name, or a "/var/tmp/" path as it is. On
 * failure "Decode error: %s!\n" is logged and an empty map (0 x 0) comes back; null only when
 * memory runs out. */
PixelMap *IMG_loadImage(const char *name);
/* Decodes a PNG file (handset path): the pixels (malloc'd, 2 or 3 bytes a pixel) or null. */
uint8_t *IMG_decodePngFile(const char *path, int *alpha, int *width, int *height);
/* The same over bytes in memory. */
uint8_t *IMG_decodePngBytes(const uint8_t *data, size_t size, int *alpha, int *width, int *height);

/* Starts the streaming BMP decoder of a fetch entry with the target size. */
int IMG_beginBmpFetch(ImageCacheEntry *entry, int width, int height);
/* Feeds bytes of a fetch; returns the bytes still expected (0 when done). */
int IMG_decodeBmpChunk(ImageCacheEntry *entry, const uint8_t *data, int length);
/* The most rows a fetch in progress can give (its target height), or 0 when none runs. */
int IMG_fetchTargetRows(const ImageCacheEntry *entry);

/* ---- screen capture and logo ---- */

enum { IMG_CAPTURE_BYTES = 116214, IMG_BMP_HEADER_BYTES = 54, IMG_LOGO_MAX_BYTES = 2048 };
/* A new 116,214-byte BMP of the screen layer (rows bottom-up, 3 bytes a pixel blue, green, red);
 * null when memory runs out. The caller frees it. */
uint8_t *IMG_captureScreen();
/* Writes the capture as an "image/bmp" HTTP reply to a connection; 0, or -1 when writing failed. */
int IMG_sendScreenCapture(int connection);
/* Writes up to 2,048 bytes of "/usr/share/graphics/varnu.png" as an "image/bmp" HTTP reply. */
int GUI_SendLogo(int connection);

/* ---- drawing a picture ---- */

struct LayerSurface;
/* Draws a map of any of the three formats at (x, y) of a layer, clipped to it: RGB565, RGB565 with
 * alpha, or the 1-bit map of a fetched picture (dark pixels black, light ones white). */
void IMG_drawPixelMap(const PixelMap *map, int x, int y, LayerSurface *layer);
