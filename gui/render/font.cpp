/*
 * The font driver over FreeType: the font file with its wrapper and checksum, the six font slots
 * and their pixel sizes, loading and reloading, slot selection, and glyph rendering through a
 * glyph cache of 20,000 bytes, with the one-pixel border the handset draws around some text.
 *
 * A slot's scaler is a FreeType face over the loaded file's payload, sized to the slot. The six
 * faces share one file buffer, which is let go only once no face uses it any more. The buffer is
 * the file mapped read-only rather than a copy in the heap: its pages come from the file as
 * FreeType reads them and are shared with every other reader of the file. The font files are
 * replaced whole (a new file renamed over the old one), never rewritten in place, so a mapping
 * keeps the file it was made of until the next load.
 */
#include "gui/render/font.h"

#include "platform/io.h"
#include "platform/log.h"
#include "platform/path.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MULTIPLE_MASTERS_H

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <list>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unordered_map>
#include <vector>

namespace {

constexpr uint16_t kSlotSizes[FONT_SLOT_COUNT] = {0x0C0E, 0x1620, 0x0D0F, 0x0B0C, 0x0C0D, 0x1014};
constexpr int kStarSlot = 5;
constexpr FT_Fixed kAxisCoordinate = 68812; /* 1.05 in 16.16 */
/* A font file larger than this is not a font the handset could hold. */
constexpr off_t kMaxFontFile = 64L * 1024 * 1024;
/* What a cache entry costs beside its bitmap. */
constexpr size_t kEntryOverhead = 64;

struct FontSlot {
    uint8_t *fileBuffer;     /* the whole file, mapped; shared by the slots that use it */
    size_t fileBytes;        /* the mapping's length */
    const uint8_t *fontData; /* its payload */
    uint32_t fontLength;
    uint16_t word;
    uint16_t size;
    uint16_t id;
    FT_Face face; /* the slot's scaler; null when not installed */
};

struct GlyphEntry {
    uint64_t key;
    FT_Face face;
    bool rendered;
    FontGlyph glyph;
    std::vector<uint8_t> bitmap;
    FontCachedGlyph drawn; /* the glyph and its bitmap as painters take them */
    uint64_t lastUse; /* the cache's clock when the glyph was last asked for */
};

/* The characters of a code page (below 256) of every slot id and border mode are found by index,
 * without a hash: they are nearly every glyph the handset draws. */
constexpr unsigned kDirectCharacters = 256;
constexpr int kBorderModes = 3;

struct FontDriver {
    FT_Library library;
    FontSlot slots[FONT_SLOT_COUNT];
    int currentIndex; /* -1 when no slot is current */
    int currentId;
    uint16_t currentSize;
    FT_Face currentFace;
    unsigned installCounter;
    FontStar stars[3];
    bool starsReady;
    std::list<GlyphEntry> entries; /* newest first; the least recently used goes first */
    std::unordered_map<uint64_t, std::list<GlyphEntry>::iterator> index;
    GlyphEntry *direct[FONT_SLOT_COUNT][kBorderModes][kDirectCharacters];
    size_t cacheBytes;
    uint64_t clock;
};
FontDriver font = {nullptr, {}, -1, -1, 0, nullptr, 0, {}, false, {}, {}, {}, 0, 0};

[[noreturn]] void kitAssertFailed(const char *function)
{
    kyru_syslog(LOG_ERR, "btfntdrv: %s: Assertion `errCode == 0' failed.\n", function);
    abort();
}

void ensureLibrary()
{
    if (!font.library && FT_Init_FreeType(&font.library) != 0)
        kitAssertFailed("T2K_Init");
}

/* ---- glyph cache ---- */

size_t entryCost(const GlyphEntry &e) { return e.bitmap.size() + kEntryOverhead; }

void clearCache()
{
    font.entries.clear();
    font.index.clear();
    memset(font.direct, 0, sizeof font.direct);
    font.cacheBytes = 0;
}

uint64_t cacheKey(unsigned character, int border)
{
    return (uint64_t(font.currentId & 0xFF) << 40) | (uint64_t(border & 0xFF) << 32) | character;
}

/* Where an entry of this key is found by index, or null for a key found through the hash. */
GlyphEntry **directSlot(uint64_t key)
{
    unsigned character = unsigned(key & 0xFFFFFFFFu);
    unsigned border = unsigned(key >> 32) & 0xFF, id = unsigned(key >> 40) & 0xFF;
    if (character >= kDirectCharacters || border >= unsigned(kBorderModes) || id >= unsigned(FONT_SLOT_COUNT))
        return nullptr;
    return &font.direct[id][border][character];
}

void forgetEntry(std::list<GlyphEntry>::iterator e)
{
    font.cacheBytes -= entryCost(*e);
    if (GlyphEntry **slot = directSlot(e->key))
        *slot = nullptr;
    else
        font.index.erase(e->key);
    font.entries.erase(e);
}

/* Lets the least recently used glyphs go until the cache is within its bytes; the newest stays. */
void trimCache()
{
    while (font.cacheBytes > FONT_CACHE_BYTES && font.entries.size() > 1) {
        auto oldest = std::next(font.entries.begin());
        for (auto e = oldest; e != font.entries.end(); ++e)
            if (e->lastUse < oldest->lastUse)
                oldest = e;
        forgetEntry(oldest);
    }
}

GlyphEntry *findEntry(uint64_t key)
{
    if (GlyphEntry **slot = directSlot(key))
        return *slot;
    auto hit = font.index.find(key);
    return hit == font.index.end() ? nullptr : &*hit->second;
}

/* ---- rendering ---- */

/* FreeType's 8-bit coverage (or 1-bit strike) into the 7-bit coverage the blitter takes. */
void copyCoverage(const FT_Bitmap &bm, std::vector<uint8_t> &out)
{
    unsigned w = bm.width, h = bm.rows;
    out.assign(w && h ? size_t(w) * h + FONT_COVERAGE_SLACK : 0, 0);
    for (unsigned y = 0; y < h; y++) {
        const uint8_t *src = bm.buffer + (bm.pitch >= 0 ? ptrdiff_t(y) * bm.pitch
                                                        : ptrdiff_t(h - 1 - y) * -bm.pitch);
        for (unsigned x = 0; x < w; x++) {
            int v = bm.pixel_mode == FT_PIXEL_MODE_MONO ? ((src[x / 8] >> (7 - x % 8)) & 1) * 255 : src[x];
            out[size_t(y) * w + x] = uint8_t(v * 126 / 255);
        }
    }
}

/* A (w + 2) x (h + 2) RGBA glyph: alpha is the coverage spread one pixel every way, the colour the
 * inside value where the glyph covers and the border value around it. */
void addBorder(const std::vector<uint8_t> &coverage, FontGlyph &g, int border, std::vector<uint8_t> &out)
{
    int inside = border == FONT_BORDER_LIGHT ? 0 : 255;
    int edge = 255 - inside;
    int w = g.width, h = g.rows, bw = w + 2, bh = h + 2;
    out.assign(size_t(bw) * bh * 4, 0);
    auto cover255 = [&](int x, int y) -> int {
        if (x < 0 || y < 0 || x >= w || y >= h)
            return 0;
        return coverage[size_t(y) * w + x] * 255 / 126;
    };
    for (int y = 0; y < bh; y++)
        for (int x = 0; x < bw; x++) {
            int own = cover255(x - 1, y - 1);
            int spread = 0;
            for (int dy = -1; dy <= 1; dy++)
                for (int dx = -1; dx <= 1; dx++)
                    spread = std::max(spread, cover255(x - 1 + dx, y - 1 + dy));
            uint8_t value = uint8_t((inside * own + edge * (255 - own)) / 255);
            uint8_t *p = &out[(size_t(y) * bw + x) * 4];
            p[0] = p[1] = p[2] = value;
            p[3] = uint8_t(spread);
        }
    g.width = bw;
    g.rows = bh;
    g.pitch = 4 * bw;
    g.left -= 1;
    g.top += 1;
    g.advance += 2;
}

bool renderWithKit(unsigned character, int border, GlyphEntry &e)
{
    FT_Error err = font.currentFace ? FT_Load_Char(font.currentFace, character, FT_LOAD_DEFAULT) : FT_Err_Invalid_Handle;
    if (err == 0 && font.currentFace->glyph->format != FT_GLYPH_FORMAT_BITMAP)
        err = FT_Render_Glyph(font.currentFace->glyph, FT_RENDER_MODE_NORMAL);
    if (err != 0) {
        kyru_syslog(LOG_INFO, "Failed T2K_RenderGlyph() [%d]!\n", int(err));
        return false;
    }
    FT_GlyphSlot slot = font.currentFace->glyph;
    std::vector<uint8_t> coverage;
    copyCoverage(slot->bitmap, coverage);
    e.glyph.width = int(slot->bitmap.width);
    e.glyph.rows = int(slot->bitmap.rows);
    e.glyph.pitch = e.glyph.width;
    e.glyph.left = slot->bitmap_left;
    e.glyph.top = slot->bitmap_top;
    e.glyph.advance = int(slot->advance.x >> 6);
    if (border == FONT_BORDER_NONE || e.glyph.width == 0 || e.glyph.rows == 0) {
        if (border != FONT_BORDER_NONE)
            e.glyph.advance += 2;
        e.bitmap = std::move(coverage);
    } else {
        addBorder(coverage, e.glyph, border, e.bitmap);
    }
    return true;
}

/* The glyph of the current slot from the cache, rendered there when it is not yet (FONT_cachedGlyph
 * finds the code page's glyphs drawn before without it). */
const GlyphEntry *lookupGlyph(unsigned character, int border)
{
    if (border < FONT_BORDER_NONE || border > FONT_BORDER_DARK)
        border = FONT_BORDER_NONE;
    uint64_t key = cacheKey(character, border);
    if (GlyphEntry *hit = findEntry(key)) {
        if (hit->face == font.currentFace) {
            hit->lastUse = ++font.clock;
            return hit;
        }
        // A glyph of a face that has gone since: the same id now names another face.
        for (auto e = font.entries.begin(); e != font.entries.end(); ++e)
            if (&*e == hit) {
                forgetEntry(e);
                break;
            }
    }
    GlyphEntry e{key, font.currentFace, false, {}, {}, {}, ++font.clock};
    e.rendered = renderWithKit(character, border, e);
    if (!e.rendered)
        return nullptr;
    font.entries.push_front(std::move(e));
    GlyphEntry &added = font.entries.front();
    added.drawn = FontCachedGlyph{added.glyph, added.bitmap.empty() ? nullptr : added.bitmap.data()};
    if (GlyphEntry **slot = directSlot(key))
        *slot = &font.entries.front();
    else
        font.index[key] = font.entries.begin();
    font.cacheBytes += entryCost(font.entries.front());
    trimCache();
    return &font.entries.front();
}

/* ---- slots ---- */

bool bufferInUse(const uint8_t *buffer)
{
    for (const FontSlot &s : font.slots)
        if (s.fileBuffer == buffer)
            return true;
    return false;
}

/* Points a slot at a file buffer; a buffer no slot uses any more is freed. The slot's face must
 * already be gone: a face reads its buffer until it is done. */
void setSlotBuffer(int slot, uint8_t *buffer, size_t bytes, const uint8_t *data, uint32_t length)
{
    FontSlot &s = font.slots[slot];
    uint8_t *old = s.fileBuffer;
    size_t oldBytes = s.fileBytes;
    s.fileBuffer = buffer;
    s.fileBytes = bytes;
    s.fontData = data;
    s.fontLength = length;
    if (old && old != buffer && !bufferInUse(old))
        munmap(old, oldBytes);
}

FT_CharMap unicodeCharMap(FT_Face face)
{
    for (int i = 0; i < face->num_charmaps; i++)
        if (face->charmaps[i]->platform_id == 3 && face->charmaps[i]->encoding_id == 1)
            return face->charmaps[i];
    return nullptr;
}

void applyAxisRule(FT_Face face)
{
    if (!face || !FT_HAS_MULTIPLE_MASTERS(face))
        return;
    FT_MM_Var *mm = nullptr;
    if (FT_Get_MM_Var(face, &mm) != 0 || !mm)
        return;
    if (mm->num_axis == 1) {
        FT_Fixed coordinate = kAxisCoordinate;
        FT_Set_Var_Design_Coordinates(face, 1, &coordinate);
    }
    FT_Done_MM_Var(font.library, mm);
}

void freeStar(FontStar &star)
{
    free(star.bitmap);
    star = FontStar{};
}

/* Renders "*" in the three border modes with the current slot and keeps copies. */
void makeStars()
{
    for (int mode = 0; mode < 3; mode++) {
        FontStar &star = font.stars[mode];
        freeStar(star);
        const GlyphEntry *e = lookupGlyph('*', mode);
        if (!e)
            continue;
        star.glyph = e->glyph;
        star.glyph.top -= 3;
        if (!e->bitmap.empty()) {
            star.bitmap = static_cast<uint8_t *>(malloc(e->bitmap.size()));
            if (star.bitmap)
                memcpy(star.bitmap, e->bitmap.data(), e->bitmap.size());
        }
    }
    font.starsReady = true;
}

/* A whole font file, mapped read-only (bytes null for an empty file). */
struct MappedFile {
    uint8_t *bytes = nullptr;
    size_t size = 0;
};

bool mapWholeFile(const char *path, MappedFile &file)
{
    std::string real = kyru_path(path);
    KyruFd fd(open(real.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.ok())
        return false;
    struct stat st;
    if (fstat(fd.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxFontFile)
        return false;
    file.size = size_t(st.st_size);
    if (file.size == 0)
        return true;
    void *map = mmap(nullptr, file.size, PROT_READ, MAP_PRIVATE, fd.fd, 0);
    if (map == MAP_FAILED)
        return false;
    file.bytes = static_cast<uint8_t *>(map);
    return true;
}

void unmapFile(MappedFile &file)
{
    if (file.bytes)
        munmap(file.bytes, file.size);
    file = MappedFile();
}

uint32_t payloadChecksum(const uint8_t *payload, uint32_t length)
{
    uint32_t sum = 0;
    for (uint32_t i = 0; i + 4 <= length; i += 4)
        sum += uint32_t(payload[i]) | (uint32_t(payload[i + 1]) << 8) | (uint32_t(payload[i + 2]) << 16) |
               (uint32_t(payload[i + 3]) << 24);
    return sum;
}

uint32_t readLe32(const uint8_t *p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }

int checkMappedFont(const MappedFile &file)
{
    if (file.size < FONT_HEADER_BYTES)
        return FONT_BAD_SIZE;
    uint32_t length = readLe32(&file.bytes[20]);
    if (uint64_t(length) + FONT_HEADER_BYTES != file.size)
        return FONT_BAD_SIZE;
    if (payloadChecksum(&file.bytes[FONT_HEADER_BYTES], length) != readLe32(&file.bytes[24]))
        return FONT_BAD_CHECKSUM;
    return FONT_OK;
}

} // namespace

void T2K_Init()
{
    ensureLibrary();
    clearCache();
}

int FONT_checkFontFile(const char *path, int slot)
{
    if (!path || slot < 0 || slot >= FONT_SLOT_COUNT)
        return FONT_CANNOT_OPEN;
    MappedFile file;
    if (!mapWholeFile(path, file))
        return FONT_CANNOT_OPEN;
    int check = checkMappedFont(file);
    if (check != FONT_OK) {
        unmapFile(file);
        return check;
    }
    // The checksum read every page; FreeType reads only the tables and glyphs it needs, so the
    // pages are left to come back from the file as they are read.
    madvise(file.bytes, file.size, MADV_DONTNEED);
    T2K_UninstallFont(slot);
    setSlotBuffer(slot, file.bytes, file.size, file.bytes + FONT_HEADER_BYTES, readLe32(&file.bytes[20]));
    clearCache();
    return FONT_OK;
}



int FONT_loadFont(const char *path)
{
    ensureLibrary();
    int check = FONT_checkFontFile(path, 0);
    if (check != FONT_OK) {
        kyru_syslog(LOG_INFO, "Load %s fail:%d\n", path ? path : "", check);
        return -1;
    }
    for (int slot = 0; slot < FONT_SLOT_COUNT; slot++)
        T2K_UninstallFont(slot);
    font.currentIndex = -1;
    font.slots[0].size = kSlotSizes[0];
    T2K_InstallFont(0);
    if (!font.slots[0].face)
        kyru_syslog(LOG_ERR, "%s: font type not recognised, nothing is drawn with it\n", path);
    for (int slot = 1; slot < FONT_SLOT_COUNT; slot++) {
        setSlotBuffer(slot, font.slots[0].fileBuffer, font.slots[0].fileBytes, font.slots[0].fontData,
                      font.slots[0].fontLength);
        font.slots[slot].size = kSlotSizes[slot];
        font.slots[slot].id = uint16_t(slot);
        T2K_InstallFont(slot);
    }
    FONT_selectSlot(kStarSlot);
    makeStars();
    T2K_UninstallFont(kStarSlot);
    FONT_selectSlot(0);
    return 0;
}

void T2K_InstallFont(int slot)
{
    if (slot < 0 || slot >= FONT_SLOT_COUNT)
        return;
    ensureLibrary();
    FontSlot &s = font.slots[slot];
    FT_Face face = nullptr;
    FT_Error err = s.fontData ? FT_New_Memory_Face(font.library, s.fontData, FT_Long(s.fontLength), 0, &face)
                              : FT_Err_Unknown_File_Format;
    if (err == FT_Err_Unknown_File_Format) {
        kyru_syslog(LOG_ERR, "Failed to recognise Font type\n");
        face = nullptr;
    } else if (err != 0) {
        kitAssertFailed("T2K_InstallFont");
    } else {
        FT_CharMap map = unicodeCharMap(face);
        if (map)
            FT_Set_Charmap(face, map);
        else
            FT_Select_Charmap(face, FT_ENCODING_UNICODE);
        if (FT_Set_Pixel_Sizes(face, s.size >> 8, s.size & 0xFF) != 0)
            kitAssertFailed("T2K_InstallFont");
    }
    s.face = face;
    s.id = uint16_t(font.installCounter % FONT_SLOT_COUNT);
    font.installCounter++;
}

void T2K_UninstallFont(int slot)
{
    if (slot < 0 || slot >= FONT_SLOT_COUNT)
        return;
    FontSlot &s = font.slots[slot];
    if (!s.face)
        return;
    if (font.currentFace == s.face)
        font.currentFace = nullptr;
    if (font.currentIndex == slot)
        font.currentIndex = -1;
    if (FT_Done_Face(s.face) != 0)
        kitAssertFailed("T2K_UninstallFont");
    s.face = nullptr;
}

void FONT_selectSlot(int index)
{
    if (index < 0 || index >= FONT_SLOT_COUNT || index == font.currentIndex)
        return;
    FontSlot &s = font.slots[index];
    font.currentIndex = index;
    font.currentId = s.id;
    font.currentSize = s.size;
    font.currentFace = s.face;
    applyAxisRule(s.face);
}

int FONT_currentSlotIndex()
{
    if (font.currentIndex < 0)
        return 0;
    for (int slot = 0; slot < FONT_SLOT_COUNT; slot++)
        if (font.slots[slot].id == font.currentId)
            return slot;
    return 0;
}

const FontCachedGlyph *FONT_cachedGlyph(unsigned character, int border)
{
    /* The characters of a code page in a font slot drawn before: nearly every call. */
    if (character < kDirectCharacters && unsigned(border) < unsigned(kBorderModes) &&
        unsigned(font.currentId) < unsigned(FONT_SLOT_COUNT)) {
        GlyphEntry *e = font.direct[font.currentId][border][character];
        if (e && e->face == font.currentFace) {
            e->lastUse = ++font.clock;
            return &e->drawn;
        }
    }
    const GlyphEntry *e = lookupGlyph(character, border);
    return e ? &e->drawn : nullptr;
}

const uint8_t *FONT_renderGlyph(unsigned character, FontGlyph *glyph, int border)
{
    const FontCachedGlyph *cached = FONT_cachedGlyph(character, border);
    if (glyph)
        *glyph = cached ? cached->glyph : FontGlyph{};
    return cached ? cached->bitmap : nullptr;
}

int FONT_glyphAdvance(unsigned character, int border)
{
    const FontCachedGlyph *cached = FONT_cachedGlyph(character, border);
    return cached ? cached->glyph.advance : 0;
}

void T2K_FreeMem() { clearCache(); }

const FontStar *FONT_star(int border)
{
    if (!font.starsReady || border < 0 || border > 2)
        return nullptr;
    return &font.stars[border];
}

uint16_t FONT_slotSize(int slot) { return slot >= 0 && slot < FONT_SLOT_COUNT ? font.slots[slot].size : 0; }
int FONT_slotId(int slot) { return slot >= 0 && slot < FONT_SLOT_COUNT ? font.slots[slot].id : -1; }
int FONT_slotInstalled(int slot) { return slot >= 0 && slot < FONT_SLOT_COUNT && font.slots[slot].face != nullptr; }
size_t FONT_cacheBytes() { return font.cacheBytes; }
int FONT_cacheEntries() { return int(font.entries.size()); }
