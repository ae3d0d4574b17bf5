/*
 * The image cache: one list of entries from the most recently used to the oldest, each a picture
 * and the one-byte id that inline escapes carry, found by id or by the hash of its path or URL.
 * File pictures are loaded on first use and kept; pictures fetched by URL get one of at most three
 * fetch entries and are decoded while their bytes arrive.
 */
#include "gui/render/image_cache.h"

#include "gui/base/reqlist.h"
#include "platform/log.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

constexpr char kBackPreview[] = "/var/tmp/backpreview.png";
constexpr char kLogo[] = "LOGO";

struct ImageCache {
    ImageCacheEntry *head;
    uint8_t nextId;
    int fetched;
    ImageFetchOpener openFetch; /* given at start-up; kept when the cache is emptied */
    void (*onFetchData)();      /* given by the engine; kept when the cache is emptied */
};
ImageCache cache = {nullptr, 1, 0, nullptr, nullptr};

uint32_t hashOf(const char *path) { return GUI_stringHash(path, uint16_t(strnlen(path, 0xFFFF))); }

void unlink(ImageCacheEntry *e)
{
    if (e->previous)
        e->previous->next = e->next;
    else if (cache.head == e)
        cache.head = e->next;
    if (e->next)
        e->next->previous = e->previous;
    e->next = e->previous = nullptr;
}

void pushHead(ImageCacheEntry *e)
{
    e->previous = nullptr;
    e->next = cache.head;
    if (cache.head)
        cache.head->previous = e;
    cache.head = e;
}

void moveToHead(ImageCacheEntry *e)
{
    if (cache.head != e) {
        unlink(e);
        pushHead(e);
    }
}

ImageCacheEntry *findHash(uint32_t hash)
{
    for (ImageCacheEntry *e = cache.head; e; e = e->next)
        if (e->pathHash == hash)
            return e;
    return nullptr;
}

bool idInUse(int id)
{
    for (ImageCacheEntry *e = cache.head; e; e = e->next)
        if (e->id == id)
            return true;
    return false;
}

ImageCacheEntry *oldest()
{
    ImageCacheEntry *e = cache.head;
    while (e && e->next)
        e = e->next;
    return e;
}

/* Frees an entry that has left the list; a fetch entry no longer counts. */
void destroyEntry(ImageCacheEntry *e)
{
    if (e->fetchEntry && cache.fetched > 0)
        cache.fetched--;
    e->fetchEntry = 0;
    IMG_freeEntry(e);
}

/* The entry a fourth fetch takes over: from the head towards the oldest, stopping before the
 * oldest, the last one whose path does not hash like "LOGO". */
ImageCacheEntry *fetchVictim()
{
    uint32_t logo = hashOf(kLogo);
    ImageCacheEntry *victim = nullptr;
    for (ImageCacheEntry *e = cache.head; e && e->next; e = e->next)
        if (e->pathHash != logo)
            victim = e;
    return victim;
}

bool isUrl(const char *path) { return strncasecmp(path, "http://", 7) == 0; }

ImageCacheEntry *newEntry(int id, uint32_t hash, PixelMap *map)
{
    auto *e = static_cast<ImageCacheEntry *>(calloc(1, sizeof(ImageCacheEntry)));
    if (!e)
        return nullptr;
    e->id = uint8_t(id);
    e->pathHash = hash;
    e->map = map;
    return e;
}

/* A fetch entry for a URL: reused from an older entry when three fetches are held already. */
int startFetchEntry(const char *url, int width, int height)
{
    int id = IMG_allocImageId();
    if (id == 0)
        return 0;
    ImageCacheEntry *victim = cache.fetched >= IMG_MAX_FETCHED ? fetchVictim() : nullptr;
    if (victim) {
        /* The new fetch takes the victim's place: the count stays where it is. */
        unlink(victim);
        victim->fetchEntry = 0;
        IMG_freeEntry(victim);
    }
    ImageCacheEntry *e = newEntry(id, hashOf(url), nullptr);
    if (!e)
        return 0;
    if (IMG_beginBmpFetch(e, width, height) != 0) {
        free(e);
        return 0;
    }
    if (!victim)
        cache.fetched++;
    e->fetchEntry = 1;
    pushHead(e);
    return id;
}

} // namespace

/* ---- lookups ---- */

PixelMap *BMP_GetImageMapByURL(const char *path)
{
    if (!path || !*path)
        return nullptr;
    ImageCacheEntry *e = IMG_findByPath(path);
    if (!e)
        return nullptr;
    PixelMap *map = e->map;
    if (!e->next && !e->previous && cache.head != e) {
        /* The preview's entry left the cache: its map is the caller's now, the record goes. */
        e->map = nullptr;
        destroyEntry(e);
    }
    return map;
}

ImageCacheEntry *IMG_findByPath(const char *path)
{
    if (!path || !*path)
        return nullptr;
    uint32_t hash = hashOf(path);
    for (int attempt = 0; attempt < 2; attempt++) {
        ImageCacheEntry *e = findHash(hash);
        if (e) {
            if (strcmp(path, kBackPreview) == 0)
                unlink(e);
            else
                moveToHead(e);
            return e;
        }
        if (attempt == 0 && IMG_loadFileEntry(path) == 0)
            return nullptr;
    }
    return nullptr;
}

ImageCacheEntry *IMG_findById(int id)
{
    if (id <= 0 || id > 255)
        return nullptr;
    for (ImageCacheEntry *e = cache.head; e; e = e->next)
        if (e->id == id) {
            moveToHead(e);
            return e;
        }
    return nullptr;
}

PixelMap *IMG_pixelMapById(int id)
{
    ImageCacheEntry *e = IMG_findById(id);
    return e ? e->map : nullptr;
}

int IMG_layoutRows(int id)
{
    ImageCacheEntry *e = IMG_findById(id);
    if (!e || !e->map)
        return 0;
    if (e->map->rows == 0 && e->decoder)
        return IMG_fetchTargetRows(e);
    return e->map->rows;
}

/* ---- entries ---- */

int IMG_allocImageId()
{
    for (int tries = 0; tries < 255; tries++) {
        int id = cache.nextId;
        cache.nextId = uint8_t(cache.nextId == 255 ? 1 : cache.nextId + 1);
        if (!idInUse(id))
            return id;
    }
    kyru_syslog(LOG_ERR, "ImageID run out\n");
    /* Handing out an id in use would show one picture in another's place: the least recently
     * used entry gives its id up instead. */
    ImageCacheEntry *victim = oldest();
    if (!victim)
        return 0;
    int id = victim->id;
    unlink(victim);
    destroyEntry(victim);
    return id;
}

int IMG_loadFileEntry(const char *path)
{
    if (!path || !*path)
        return 0;
    PixelMap *map = IMG_loadImage(path);
    if (!map)
        return 0;
    int id = IMG_allocImageId();
    ImageCacheEntry *e = id ? newEntry(id, hashOf(path), map) : nullptr;
    if (!e) {
        free(map);
        return 0;
    }
    pushHead(e);
    return id;
}

ImageCacheEntry *IMG_addEntry(const char *path, PixelMap *map)
{
    int id = IMG_allocImageId();
    ImageCacheEntry *e = id ? newEntry(id, hashOf(path ? path : ""), map) : nullptr;
    if (!e)
        return nullptr;
    pushHead(e);
    return e;
}

void IMG_pushCacheEntry(ImageCacheEntry *entry)
{
    if (entry)
        pushHead(entry);
}

void IMG_freeEntry(ImageCacheEntry *entry)
{
    if (!entry)
        return;
    free(entry->decoder);
    free(entry->map);
    free(entry);
}

void IMG_releasePixelMap(PixelMap *map)
{
    if (!map)
        return;
    for (ImageCacheEntry *e = cache.head; e;) {
        ImageCacheEntry *next = e->next;
        if (e->map == map) {
            unlink(e);
            e->map = nullptr;
            destroyEntry(e);
        }
        e = next;
    }
    free(map);
}

ImageCacheEntry *IMG_detachCacheEntry(const char *path)
{
    ImageCacheEntry *e = IMG_findByPath(path);
    if (e)
        unlink(e);
    return e;
}

void IMG_resetCache()
{
    while (cache.head) {
        ImageCacheEntry *e = cache.head;
        unlink(e);
        destroyEntry(e);
    }
    cache = ImageCache{nullptr, 1, 0, cache.openFetch, cache.onFetchData};
}

int IMG_cacheCount()
{
    int n = 0;
    for (ImageCacheEntry *e = cache.head; e; e = e->next)
        n++;
    return n;
}

int IMG_fetchedCount() { return cache.fetched; }

/* ---- fetches ---- */

int IMG_getOrFetch(const char *path, int width, int height, int *id)
{
    if (id)
        *id = 0;
    if (!path || !*path)
        return -1;
    ImageCacheEntry *e = findHash(hashOf(path));
    if (e) {
        moveToHead(e);
        if (id)
            *id = e->id;
        return 0;
    }
    if (!isUrl(path)) {
        int got = IMG_loadFileEntry(path);
        if (id)
            *id = got;
        return 0;
    }
    int got = startFetchEntry(path, width, height);
    if (id)
        *id = got;
    return got ? 1 : -1;
}

void IMG_setFetchOpener(ImageFetchOpener open) { cache.openFetch = open; }

void IMG_setFetchDataListener(void (*listener)()) { cache.onFetchData = listener; }

int IMG_fetchUrlImage(const char *path, int width, int height)
{
    int id = 0;
    if (IMG_getOrFetch(path, width, height, &id) == 1) {
        if (cache.openFetch)
            cache.openFetch(path);
        else
            kyru_syslog(LOG_DEBUG, "picture %s not fetched: no HTTP client", path);
    }
    return id;
}

int IMG_deliverFetchData(const char *url, const uint8_t *data, int length, int finished)
{
    if (!url)
        return -1;
    ImageCacheEntry *e = findHash(hashOf(url));
    if (!e)
        return -1;
    if (!e->decoder)
        return 0;
    int expected = IMG_decodeBmpChunk(e, data, length);
    if (finished && e->decoder) {
        free(e->decoder);
        e->decoder = nullptr;
    }
    if (cache.onFetchData)
        cache.onFetchData();
    return expected;
}
