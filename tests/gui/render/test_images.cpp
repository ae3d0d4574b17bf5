// The image cache, the PNG decoder, the streaming BMP decoder, the screen capture and the logo.
// Pictures are made here: PNGs with libpng's writer, BMPs byte by byte, and broken ones of both.
#include "tests/gui/render/render_fixture.h"
#include "tests/support/test_support.h"

#include <png.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <vector>

namespace {

/* ---- picture makers ---- */

struct PngPicture {
    // The depth is in bits per sample, so below 8 several pixels share one byte of the samples.
    int width, height, colourType, depth;
    std::vector<uint8_t> samples; // rows of packed samples as libpng takes them
    // Left empty, the palette and the transparency table below are not written to the file at all.
    std::vector<png_color> palette;
    std::vector<uint8_t> trns;
};

// The write callback for libpng: the io pointer is the std::string given to png_set_write_fn, and
// each piece is added at its end.
void appendBytes(png_structp png, png_bytep data, png_size_t n)
{
    auto *out = static_cast<std::string *>(png_get_io_ptr(png));
    out->append(reinterpret_cast<const char *>(data), n);
}
// A string needs no flushing, but a null callback would make libpng use its default, which treats
// the io pointer as a FILE.
void noFlush(png_structp) {}

// Encodes the picture in memory and returns the file's bytes, or an empty string when libpng
// reports an error. The samples must hold whole rows of equal length, and the height must not be
// zero because the row length is found by dividing by it.
std::string makePng(const PngPicture &s)
{
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back here with a nonzero value, so this must stand before
    // the calls that can fail. The writer is freed on this path as well as at the normal end.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return "";
    }
    png_set_write_fn(png, &out, appendBytes, noFlush);
    png_set_IHDR(png, info, s.width, s.height, s.depth, s.colourType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // The palette and the transparency table must be set before png_write_info, which writes them
    // ahead of the pixel data.
    if (!s.palette.empty())
        png_set_PLTE(png, info, const_cast<png_color *>(s.palette.data()), int(s.palette.size()));
    if (!s.trns.empty())
        png_set_tRNS(png, info, const_cast<uint8_t *>(s.trns.data()), int(s.trns.size()), nullptr);
    png_write_info(png, info);
    // Works for every depth because the rows are already packed: 48 bytes of a 4 by 4 RGB picture
    // give 12 a row.
    size_t bytesPerRow = s.samples.size() / size_t(s.height);
    for (int y = 0; y < s.height; y++)
        png_write_row(png, const_cast<uint8_t *>(s.samples.data() + bytesPerRow * y));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// Keeps the top 5, 6 and 5 bits: (10, 200, 30) becomes 0x0800 + 0x0640 + 3 = 0x0E43, stored low
// byte first as 0x43, 0x0E.
uint16_t rgb565(int r, int g, int b) { return uint16_t(((r & 0xF8) << 8) | ((g & 0xFC) << 3) | (b >> 3)); }

/* An 8-bit BMP with a grey palette of `colours` entries; pixel(x, y) with y from the top. */
template <typename Pixel>
std::string makeBmp(int width, int height, Pixel pixel, int colours = 256, int bits = 8, int compression = 0,
                    int infoSize = 40, int declaredColours = -1)
{
    // BMP rows are padded to a multiple of four bytes, so a width of 37 takes 40. The sum takes
    // one byte a pixel whatever depth the header is told to claim.
    int stride = (width + 3) / 4 * 4;
    std::string b;
    // BMP numbers are little-endian, so both helpers push the low byte first.
    auto u16 = [&](int v) { b.push_back(char(v)); b.push_back(char(v >> 8)); };
    auto u32 = [&](int64_t v) { for (int i = 0; i < 4; i++) b.push_back(char(v >> (8 * i))); };
    // The pixels start after the 14-byte file header, the info header and four bytes per palette
    // entry: 1078 with 256 colours, 62 with two.
    int offset = 14 + infoSize + 4 * colours;
    b += "BM";
    u32(offset + int64_t(stride) * height);
    u32(0);
    u32(offset);
    u32(infoSize);
    u32(width);
    u32(height);
    u16(1);
    u16(bits);
    u32(compression);
    u32(int64_t(stride) * height);
    u32(3780);
    u32(3780);
    // Zero in this field stands for the full 256 entries of an 8-bit picture. A declaredColours of
    // zero or more overrides the real count, so that a header can claim a palette the file does
    // not hold.
    u32(declaredColours >= 0 ? declaredColours : colours == 256 ? 0 : colours);
    u32(0);
    // Fills a longer info header with zeros. infoSize must be at least 40, or the subtraction
    // wraps to a huge length.
    b.append(size_t(infoSize - 40), '\0');
    for (int i = 0; i < colours; i++) {
        // Spreads the entries evenly from black to white: with 16 colours entry 1 is 17 and entry
        // 15 is 255. A single colour is black, which avoids dividing by zero.
        int grey = colours > 1 ? i * 255 / (colours - 1) : 0;
        b.push_back(char(grey));
        b.push_back(char(grey));
        b.push_back(char(grey));
        b.push_back(0);
    }
    // A BMP with a positive height stores its bottom row first, so the loop runs upwards while
    // pixel still gets y counted from the top.
    for (int y = height - 1; y >= 0; y--) {
        for (int x = 0; x < width; x++)
            b.push_back(char(pixel(x, y)));
        b.append(size_t(stride - width), '\0');
    }
    return b;
}

struct Images : DrawingTest {
    std::string graphics(const char *name) { return test_path((std::string("/usr/share/graphics/") + name).c_str()); }
    void putPicture(const char *handsetPath, const std::string &bytes)
    {
        // Removing the name first makes the write create a new file; if the name were a link,
        // writing through it would change the file it points to.
        unlink(test_path(handsetPath).c_str());
        write_file(test_path(handsetPath), bytes);
    }
    /* Feeds a BMP to a new fetch entry in chunks of `chunk` bytes; returns the entry's map. */
    PixelMap *fetch(const std::string &url, const std::string &bmp, int width, int height, size_t chunk)
    {
        int id = 0;
        // The result 1 means a new entry was made. A URL already in the cache gives 0, so callers
        // must pass a fresh one or empty the cache first.
        EXPECT_EQ(IMG_getOrFetch(url.c_str(), width, height, &id), 1);
        for (size_t at = 0; at < bmp.size(); at += chunk) {
            size_t n = std::min(chunk, bmp.size() - at);
            int expected = IMG_deliverFetchData(url.c_str(), reinterpret_cast<const uint8_t *>(bmp.data() + at),
                                                int(n), 0);
            // Zero means the decoder wants no more and a negative result that it takes no more, so
            // the rest of the file is not sent.
            if (expected <= 0)
                break;
        }
        // The map still belongs to the cache: callers do not free it, and it may go when later
        // fetches push its entry out.
        return IMG_pixelMapById(id);
    }
    // Counts the black pixels of a decoded BMP, which is held at one bit a pixel, highest bit
    // first, with a set bit for black. Column 10 is bit 5 of byte 1. An empty map gives 0.
    static int darkBits(const PixelMap *m)
    {
        int n = 0;
        for (int y = 0; y < m->rows; y++)
            for (int x = 0; x < m->columns; x++)
                n += (IMG_pixels(m)[y * m->bytesPerRow + x / 8] >> (7 - x % 8)) & 1;
        return n;
    }
};

/* ---- the cache ---- */

TEST_F(Images, SamePathSameIdLoadedOnce)
{
    int a = 0, b = 0;
    ASSERT_EQ(IMG_getOrFetch("statusline.png", 0, 0, &a), 0);
    ASSERT_NE(a, 0);
    unlink(graphics("statusline.png").c_str()); // a second load would now fail
    ASSERT_EQ(IMG_getOrFetch("statusline.png", 0, 0, &b), 0);
    EXPECT_EQ(a, b);
    EXPECT_EQ(IMG_cacheCount(), 1);
    PixelMap *m = BMP_GetImageMapByURL("statusline.png");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->columns, 176);
    EXPECT_EQ(m->rows, 23);
    EXPECT_EQ(IMG_findById(a)->map, m);
    EXPECT_EQ(BMP_GetImageMapByURL(""), nullptr);
    EXPECT_EQ(BMP_GetImageMapByURL(nullptr), nullptr);
}

TEST_F(Images, LookupsMoveTheEntryToTheHead)
{
    // Ids are never 0 for a loaded file, so zero can stand for failure in the check below.
    int first = IMG_loadFileEntry("titlebar.png");
    int second = IMG_loadFileEntry("middle.png");
    ASSERT_TRUE(first && second && first != second);
    // This lookup is made only for its side effect: it renews the first entry, which otherwise
    // would be the oldest.
    IMG_findById(first);
    // The oldest now is "middle.png": when ids run out it is the one to go.
    for (int i = 0; i < 253; i++)
        ASSERT_NE(IMG_addEntry(("x" + std::to_string(i)).c_str(), nullptr), nullptr);
    // Two files and 253 made-up names use up the ids 1 to 255, so the next entry can only get an
    // id by taking one from another.
    ASSERT_EQ(IMG_cacheCount(), 255);
    LogCapture log;
    ImageCacheEntry *extra = IMG_addEntry("one too many", nullptr);
    ASSERT_NE(extra, nullptr);
    EXPECT_TRUE(log.contains("ImageID run out"));
    EXPECT_EQ(extra->id, second) << "the least recently used gives its id up";
    EXPECT_EQ(IMG_cacheCount(), 255);
    EXPECT_NE(IMG_findById(first), nullptr);
    // No two entries share an id.
    std::vector<int> seen(256, 0);
    for (int id = 1; id < 256; id++)
        if (ImageCacheEntry *e = IMG_findById(id))
            seen[e->id]++;
    for (int id = 1; id < 256; id++)
        EXPECT_LE(seen[id], 1);
}

TEST_F(Images, BackPreviewIsHandedOutOfTheCache)
{
    putPicture("/var/tmp/backpreview.png", read_file(graphics("homepage.png")));
    ImageCacheEntry *e = IMG_findByPath("/var/tmp/backpreview.png");
    ASSERT_NE(e, nullptr);
    ASSERT_NE(e->map, nullptr);
    EXPECT_EQ(e->map->columns, 176);
    EXPECT_EQ(IMG_cacheCount(), 0);
    // The entry was never in the cache, so the caller owns it together with its map and must free
    // it.
    IMG_freeEntry(e);
    PixelMap *m = BMP_GetImageMapByURL("/var/tmp/backpreview.png");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(IMG_cacheCount(), 0);
    // Asked for by URL, the same picture comes back as a bare map, which the caller frees
    // directly.
    free(m);
}

TEST_F(Images, FourthFetchEvictsNeitherTheLogoNorTheOldest)
{
    const std::string bmp = makeBmp(8, 8, [](int, int) { return 0; });
    ASSERT_NE(IMG_loadFileEntry("titlebar.png"), 0); // the oldest
    // An entry may have no map; this one is here to be passed over when fetches are evicted.
    ImageCacheEntry *logo = IMG_addEntry("LOGO", nullptr);
    ASSERT_NE(logo, nullptr);
    int logoId = logo->id;
    // Only three fetched pictures are kept at a time, so the fourth pushes out the oldest fetch,
    // p0, although titlebar.png has been in the cache longer.
    int ids[4] = {};
    for (int i = 0; i < 4; i++)
        ASSERT_EQ(IMG_getOrFetch(("http://host/p" + std::to_string(i) + ".bmp").c_str(), 100, 40, &ids[i]), 1);
    EXPECT_EQ(IMG_fetchedCount(), 3);
    EXPECT_EQ(IMG_findById(ids[0]), nullptr) << "the first fetch made room";
    for (int i = 1; i < 4; i++)
        EXPECT_NE(IMG_findById(ids[i]), nullptr) << i;
    EXPECT_NE(IMG_findById(logoId), nullptr);
    EXPECT_NE(BMP_GetImageMapByURL("titlebar.png"), nullptr);
    // What remains is titlebar.png, LOGO and the fetches p1 to p3.
    EXPECT_EQ(IMG_cacheCount(), 5);
    // A fetch whose entry went away is told to stop.
    EXPECT_EQ(IMG_deliverFetchData("http://host/p0.bmp", reinterpret_cast<const uint8_t *>(bmp.data()), 10, 0), -1);
    // A cached URL is not fetched again.
    int again = 0;
    EXPECT_EQ(IMG_getOrFetch("http://host/p3.bmp", 100, 40, &again), 0);
    EXPECT_EQ(again, ids[3]);
}

// The opener is set as a plain function, which cannot carry a test's own state, so the URLs are
// collected in a global.
std::vector<std::string> openedFetches;
int recordFetch(const char *url)
{
    openedFetches.emplace_back(url);
    return 0;
}

TEST_F(Images, ANewUrlIsFetchedThroughTheOpenerGivenAtStartUp)
{
    // The list outlives a single test, so it is emptied before use.
    openedFetches.clear();
    int none = IMG_fetchUrlImage("http://host/before.bmp", 20, 20);
    EXPECT_NE(none, 0) << "without an opener the entry is still made and stays blank";
    IMG_setFetchOpener(recordFetch);
    IMG_resetCache(); // emptying the cache keeps the opener
    int id = IMG_fetchUrlImage("http://host/a.bmp", 20, 20);
    EXPECT_NE(id, 0);
    EXPECT_EQ(IMG_fetchUrlImage("http://host/a.bmp", 20, 20), id) << "a cached URL is not fetched again";
    EXPECT_NE(IMG_fetchUrlImage("titlebar.png", 0, 0), 0) << "a file is loaded, not fetched";
    // The opener outlasts a cache reset, so it is taken out by hand, or later tests would go on
    // recording.
    IMG_setFetchOpener(nullptr);
    // One URL is left: before.bmp came before the opener was set, the second a.bmp was cached and
    // titlebar.png is a file.
    EXPECT_EQ(openedFetches, std::vector<std::string>{"http://host/a.bmp"});
}

int fetchDataHeard = 0;
void hearFetchData() { fetchDataHeard++; }

TEST_F(Images, EveryDeliveryOfAKnownFetchIsToldToTheListener)
{
    IMG_setFetchDataListener(hearFetchData);
    IMG_resetCache(); // emptying the cache keeps the listener, as it keeps the opener
    // Zeroed after the reset, so that only the deliveries below are counted.
    fetchDataHeard = 0;
    // The file is 70 bytes long: 54 of headers, 8 of palette and two rows of 4.
    std::string bmp = makeBmp(4, 2, [](int, int) { return 7; }, 2);
    int id = 0;
    IMG_getOrFetch("http://a/told.bmp", 100, 40, &id);
    const uint8_t *p = reinterpret_cast<const uint8_t *>(bmp.data());
    // The first 20 bytes end inside the info header, so the listener hears of a part even before
    // there is anything to draw.
    IMG_deliverFetchData("http://a/told.bmp", p, 20, 0);
    // The last argument of 1 marks the end of the request.
    IMG_deliverFetchData("http://a/told.bmp", p + 20, int(bmp.size()) - 20, 1);
    EXPECT_EQ(fetchDataHeard, 2) << "each part redraws the card that shows the picture";
    EXPECT_EQ(IMG_deliverFetchData("http://a/unknown.bmp", p, 4, 0), -1);
    EXPECT_EQ(fetchDataHeard, 2) << "bytes for no entry are not told";
    IMG_setFetchDataListener(nullptr);
    IMG_getOrFetch("http://a/quiet.bmp", 100, 40, &id);
    EXPECT_GE(IMG_deliverFetchData("http://a/quiet.bmp", p, 4, 0), 0) << "without a listener the bytes still decode";
    EXPECT_EQ(fetchDataHeard, 2);
}

TEST_F(Images, AFetchIsLaidOutByTheMostItsTargetAllowsUntilItsSizeIsKnown)
{
    std::string bmp = makeBmp(40, 20, [](int x, int) { return x < 20 ? 0 : 255; });
    const auto *p = reinterpret_cast<const uint8_t *>(bmp.data());
    // The expected rows fit rounding the height up to a multiple of 20, with 20 as the least: 45
    // gives 60 and 0 gives 20. A height of 500 stops at the cap.
    struct Case {
        int height;       /* the page's "height" */
        int beforeRows;   /* the rows laid out before a byte came */
    } cases[] = {{45, 60}, {20, 20}, {0, 20}, {500, IMG_FETCH_MAX_HEIGHT}};
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.height);
        // Each case needs its own URL, since a cached one would return 0 and keep the earlier
        // target size.
        std::string url = "http://host/rows" + std::to_string(n++) + ".bmp";
        int id = 0;
        ASSERT_EQ(IMG_getOrFetch(url.c_str(), 100, c.height, &id), 1);
        EXPECT_EQ(IMG_pixelMapById(id)->rows, 0) << "the size is not known yet";
        EXPECT_EQ(IMG_layoutRows(id), c.beforeRows);
        IMG_deliverFetchData(url.c_str(), p, int(bmp.size()), 1);
        EXPECT_EQ(IMG_layoutRows(id), IMG_pixelMapById(id)->rows) << "once known, the picture's own rows";
        // The layout may shrink once the real size is known but must not grow, or the picture
        // would need more room than was set aside.
        EXPECT_LE(IMG_layoutRows(id), c.beforeRows) << "never more than was laid out";
        EXPECT_GT(IMG_layoutRows(id), 0);
    }
    // No entry has id 0, and asking for it gives no rows.
    EXPECT_EQ(IMG_layoutRows(0), 0);
}

TEST_F(Images, ReleasingAMapRemovesEveryEntryUsingIt)
{
    // The pixels follow the struct in the same block, here 16 bytes of them, so a map is one
    // allocation.
    PixelMap *shared = static_cast<PixelMap *>(calloc(1, sizeof(PixelMap) + 16));
    IMG_addEntry("a", shared);
    IMG_addEntry("b", shared);
    IMG_loadFileEntry("middle.png");
    // Both entries point to the one map, so dropping only one would leave the other with a
    // dangling pointer.
    IMG_releasePixelMap(shared);
    EXPECT_EQ(IMG_cacheCount(), 1);
    // Detaching takes the entry out of the cache without freeing it, which leaves that to the
    // caller.
    ImageCacheEntry *e = IMG_detachCacheEntry("middle.png");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(IMG_cacheCount(), 0);
    IMG_freeEntry(e);
}

/* ---- PNG ---- */

TEST_F(Images, PngColourTypesDecodeToRgb565)
{
    PngPicture rgb{2, 1, PNG_COLOR_TYPE_RGB, 8, {255, 0, 0, 10, 200, 30}, {}, {}};
    PngPicture rgba{2, 1, PNG_COLOR_TYPE_RGB_ALPHA, 8, {0, 0, 255, 128, 255, 255, 255, 0}, {}, {}};
    PngPicture grey{2, 1, PNG_COLOR_TYPE_GRAY, 8, {0, 255}, {}, {}};
    PngPicture greyAlpha{1, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, {255, 77}, {}, {}};
    // 0xA0 is 10100000 in binary, so the first and third of the eight pixels are white and the
    // others black.
    PngPicture grey1{8, 1, PNG_COLOR_TYPE_GRAY, 1, {0xA0}, {}, {}};
    // Each 16-bit sample has its high byte first: the expected pixel is built from 0xFF, 0x80 and
    // 0x00, and blue's low byte of 0xFF leaves no trace.
    PngPicture rgb16{1, 1, PNG_COLOR_TYPE_RGB, 16, {0xFF, 0x00, 0x80, 0x00, 0x00, 0xFF}, {}, {}};
    PngPicture palette{2, 1, PNG_COLOR_TYPE_PALETTE, 8, {1, 0}, {{0, 0, 0}, {0, 255, 0}}, {}};
    // Two 4-bit indices share the byte 0x10: the first pixel is entry 1, yellow, and the second is
    // entry 0, black.
    PngPicture palette4{2, 1, PNG_COLOR_TYPE_PALETTE, 4, {0x10}, {{0, 0, 0}, {255, 255, 0}}, {}};
    struct Case {
        const char *name;
        const PngPicture &picture;
        int alpha;
        // The decoder gives two bytes a pixel, low byte first, and adds a third with the alpha
        // when the picture has an alpha channel.
        std::vector<uint8_t> pixels;
    } cases[] = {
        {"rgb", rgb, 0, {0x00, 0xF8, uint8_t(rgb565(10, 200, 30)), uint8_t(rgb565(10, 200, 30) >> 8)}},
        {"rgba", rgba, 1, {0x1F, 0x00, 128, 0xFF, 0xFF, 0}},
        {"grey", grey, 0, {0, 0, 0xFF, 0xFF}},
        {"grey alpha", greyAlpha, 1, {0xFF, 0xFF, 77}},
        {"grey 1-bit", grey1, 0, {0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"rgb 16-bit", rgb16, 0, {uint8_t(rgb565(0xFF, 0x80, 0x00)), uint8_t(rgb565(0xFF, 0x80, 0x00) >> 8)}},
        {"palette", palette, 0, {0xE0, 0x07, 0, 0}},
        {"palette 4-bit", palette4, 0, {0xE0, 0xFF, 0, 0}},
    };
    for (const Case &c : cases) {
        putPicture("/var/tmp/t.png", makePng(c.picture));
        int alpha = -1, width = 0, height = 0;
        uint8_t *pixels = IMG_decodePngFile("/var/tmp/t.png", &alpha, &width, &height);
        ASSERT_NE(pixels, nullptr) << c.name;
        EXPECT_EQ(alpha, c.alpha) << c.name;
        EXPECT_EQ(width, c.picture.width);
        EXPECT_EQ(height, c.picture.height);
        // The number of expected bytes sets how much of the buffer is compared, so each row must
        // list the whole picture and no more.
        EXPECT_EQ(std::vector<uint8_t>(pixels, pixels + c.pixels.size()), c.pixels) << c.name;
        free(pixels);
    }
}

TEST_F(Images, LoadImageFillsTheMapByAlpha)
{
    PixelMap *rgb = IMG_loadImage("statusline.png");
    ASSERT_NE(rgb, nullptr);
    EXPECT_EQ(rgb->alpha, 0);
    EXPECT_EQ(rgb->bytesPerRow, 176 * 2);
    PixelMap *rgba = IMG_loadImage("arrow_up.png");
    ASSERT_NE(rgba, nullptr);
    EXPECT_EQ(rgba->alpha, 1);
    EXPECT_EQ(rgba->bytesPerRow, rgba->columns * 3);
    // Maps from IMG_loadImage do not go into the cache, so the test frees them itself.
    free(rgb);
    free(rgba);
}

// Broken, hostile and out-of-place pictures: each gives an empty map and a log line.
TEST_F(Images, BadPicturesGiveEmptyMaps)
{
    std::string good = makePng(PngPicture{4, 4, PNG_COLOR_TYPE_RGB, 8, std::vector<uint8_t>(48, 0x80), {}, {}});
    std::string badCrc = good;
    // The file ends with a 12-byte IEND chunk, and the 4-byte CRC of the pixel data stands before
    // it. The byte 20 from the end is therefore still pixel data, and changing it makes that CRC
    // wrong.
    badCrc[good.size() - 20] ^= 0x55;
    std::string huge = good;
    huge[16] = 0x00; // width 0x00010004: over the cap
    huge[17] = 0x01;
    std::string zero = good;
    zero[16] = zero[17] = zero[18] = zero[19] = 0;
    putPicture("/var/tmp/truncated.png", good.substr(0, good.size() / 2));
    // Five bytes are fewer than the eight of a PNG signature, so even the first check has too
    // little to read.
    putPicture("/var/tmp/signature.png", good.substr(0, 5));
    putPicture("/var/tmp/notpng.png", "GIF89a........");
    putPicture("/var/tmp/crc.png", badCrc);
    putPicture("/var/tmp/huge.png", huge);
    putPicture("/var/tmp/zero.png", zero);
    putPicture("/var/tmp/empty.png", "");
    // A good picture outside the picture folders: names that lead to it must be refused for their
    // path, as its bytes would decode.
    write_file(test_path("/etc/secret.png"), good);
    const char *names[] = {
        "/var/tmp/truncated.png", "/var/tmp/signature.png", "/var/tmp/notpng.png", "/var/tmp/crc.png",
        "/var/tmp/huge.png",      "/var/tmp/zero.png",      "/var/tmp/empty.png",  "/var/tmp/missing.png",
        "../../etc/secret.png",   "/var/tmp/../../etc/secret.png", "x/var/tmp/../../../etc/secret.png",
        "sub/statusline.png",     "/etc/secret.png",        "..",                  "",
    };
    for (const char *name : names) {
        LogCapture log;
        PixelMap *m = IMG_loadImage(name);
        // A failed load still returns a map, with no rows and columns, which the caller must free
        // like any other.
        ASSERT_NE(m, nullptr) << name;
        EXPECT_EQ(m->rows, 0) << name;
        EXPECT_EQ(m->columns, 0) << name;
        EXPECT_TRUE(log.contains("Decode error: ")) << name;
        free(m);
    }
    // Through the cache: the empty map is kept, drawing it draws nothing.
    int id = IMG_loadFileEntry("/var/tmp/truncated.png");
    ASSERT_NE(id, 0);
    EXPECT_EQ(IMG_pixelMapById(id)->rows, 0);
    PixelMap *ok = IMG_loadImage("/var/tmp/crc.png");
    free(ok);
    // A good picture after all the failures shows that none of them left the decoder in a broken
    // state.
    putPicture("/var/tmp/good.png", good);
    PixelMap *fine = IMG_loadImage("/var/tmp/good.png");
    EXPECT_EQ(fine->columns, 4);
    free(fine);
}

TEST_F(Images, BenignWarningsDoNotStopADecode)
{
    // A gamma chunk after the palette draws a warning from libpng ("Out of place gAMA chunk").
    std::string png = makePng(PngPicture{2, 1, PNG_COLOR_TYPE_PALETTE, 8, {1, 0}, {{0, 0, 0}, {0, 255, 0}}, {}});
    // The search finds the chunk's type, and the chunk itself starts four bytes earlier with its
    // length.
    size_t idat = png.find("IDAT") - 4;
    // A length of 4, the type and the value 45455, which is a gamma of 1/2.2 times 100,000.
    const unsigned char gama[] = {0, 0, 0, 4, 'g', 'A', 'M', 'A', 0, 0, 0xB1, 0x8F};
    std::string chunk(reinterpret_cast<const char *>(gama), sizeof gama);
    // A PNG chunk's CRC covers the type and the data but not the length, hence the 8 bytes from
    // offset 4. It has to be right, or the chunk would be faulted for its checksum and not for its
    // place.
    uint32_t crc = uint32_t(crc32(0, gama + 4, 8));
    // PNG numbers are big-endian, so the highest byte goes first.
    for (int i = 3; i >= 0; i--)
        chunk.push_back(char(crc >> (8 * i)));
    png.insert(idat, chunk);
    putPicture("/var/tmp/warn.png", png);
    int alpha, width, height;
    uint8_t *pixels = IMG_decodePngFile("/var/tmp/warn.png", &alpha, &width, &height);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(width, 2);
    free(pixels);
}

/* ---- fetched BMP ---- */

TEST_F(Images, BmpChunkingDoesNotChangeTheResult)
{
    // The width of 37 gives every row three bytes of padding, which the decoder must skip even
    // when a chunk ends inside them.
    std::string bmp = makeBmp(37, 23, [](int x, int y) { return (x * 7 + y * 11) % 256; });
    // Three maps are held at once, which is as many fetched pictures as the cache keeps; a fourth
    // fetch before the comparison would free the first.
    PixelMap *whole = fetch("http://a/whole.bmp", bmp, 100, 40, bmp.size());
    PixelMap *bytes = fetch("http://a/bytes.bmp", bmp, 100, 40, 1);
    // Chunks of 7 bytes split header fields, palette entries and rows at shifting places, and the
    // last chunk has only 3 of the file's 1,998 bytes.
    PixelMap *odd = fetch("http://a/odd.bmp", bmp, 100, 40, 7);
    ASSERT_TRUE(whole && bytes && odd);
    EXPECT_EQ(whole->columns, 37);
    EXPECT_EQ(whole->rows, 23);
    size_t n = size_t(whole->bytesPerRow) * whole->rows;
    EXPECT_EQ(memcmp(IMG_pixels(whole), IMG_pixels(bytes), n), 0);
    EXPECT_EQ(memcmp(IMG_pixels(whole), IMG_pixels(odd), n), 0);
}

TEST_F(Images, BmpFitsTheTargetKeepingItsShape)
{
    std::string bmp = makeBmp(640, 480, [](int x, int) { return x % 256; });
    PixelMap *m = fetch("http://a/big.bmp", bmp, 176, 90, 4096);
    ASSERT_NE(m, nullptr);
    // The height of 90 is taken as 100, and the height is the tighter limit: 640 * 100 / 480 is
    // 133, while filling the width of 176 would need 132 rows.
    EXPECT_EQ(m->columns, 133);
    EXPECT_EQ(m->rows, 100);
    EXPECT_EQ(m->bytesPerRow, 133 * 3);
    EXPECT_EQ(m->alpha, 0);
    // Width above 192 and height above 180 are capped.
    PixelMap *capped = fetch("http://a/capped.bmp", bmp, 500, 500, 4096);
    EXPECT_EQ(capped->columns, 192);
    // Here the width is the limit: 192 * 480 / 640 gives 144 rows, under the cap of 180.
    EXPECT_EQ(capped->rows, 144);
}

TEST_F(Images, BmpDithersGreyToBlackAndWhite)
{
    // Each map is checked before the next fetch, because the fourth one pushes the first out of
    // the cache.
    PixelMap *black = fetch("http://a/black.bmp", makeBmp(16, 8, [](int, int) { return 0; }), 16, 20, 64);
    EXPECT_EQ(darkBits(black), 16 * 8);
    PixelMap *white = fetch("http://a/white.bmp", makeBmp(16, 8, [](int, int) { return 255; }), 16, 20, 64);
    EXPECT_EQ(darkBits(white), 0);
    PixelMap *grey = fetch("http://a/grey.bmp", makeBmp(32, 16, [](int, int) { return 128; }), 32, 20, 64);
    // Grey 128 is about half of 255, so about 256 of the 512 pixels should be black; 32 either way
    // is allowed for the dither pattern.
    EXPECT_NEAR(darkBits(grey), 32 * 16 / 2, 32);
    // The picture's top row (last in the file) is the map's first row.
    PixelMap *half = fetch("http://a/half.bmp", makeBmp(8, 8, [](int, int y) { return y < 4 ? 0 : 255; }), 8, 20, 64);
    // Eight pixels fill exactly one byte, so a black row is 0xFF and a white one 0x00.
    EXPECT_EQ(IMG_pixels(half)[0], 0xFF);
    EXPECT_EQ(IMG_pixels(half)[7 * half->bytesPerRow], 0x00);
}

// Headers a server might send: each leaves the picture blank or partly drawn, never out of bounds.
TEST_F(Images, BadBmpHeadersLeaveTheMapBlank)
{
    auto grey = [](int x, int y) { return (x + y) % 256; };
    struct Case {
        const char *what;
        std::string bytes;
    } cases[] = {
        {"24-bit", makeBmp(8, 8, grey, 0, 24)},
        {"compressed", makeBmp(8, 8, grey, 256, 8, 1)},
        {"not BM", "XX" + makeBmp(8, 8, grey).substr(2)},
        {"too many colours", makeBmp(8, 8, grey, 256, 8, 0, 40, 300)},
        {"zero width", makeBmp(0, 8, grey)},
        {"zero height", makeBmp(8, 0, grey)},
        {"short info header", makeBmp(8, 8, grey, 256, 8, 0, 40).replace(14, 1, "\x0c")},
        {"negative height", [&] {
             std::string b = makeBmp(8, 8, grey);
             // The height is the little-endian number at offset 22, and four bytes of 0xFF make it
             // -1.
             b[22] = b[23] = b[24] = b[25] = char(0xFF);
             return b;
         }()},
    };
    for (const Case &c : cases) {
        // Every case uses the same URL, which must be gone from the cache for a new fetch to
        // start.
        IMG_resetCache();
        PixelMap *m = fetch("http://a/bad.bmp", c.bytes, 100, 40, 5);
        ASSERT_NE(m, nullptr) << c.what;
        EXPECT_EQ(m->rows, 0) << c.what;
        EXPECT_EQ(darkBits(m), 0) << c.what;
    }
    // A larger info header and indices beyond a short palette still decode.
    IMG_resetCache();
    // The indices x + y reach at most 14, so all of them lie within the 16 colours. What is tested
    // is that the palette is looked for after 108 bytes of info header and not after 40.
    PixelMap *v4 = fetch("http://a/v4.bmp", makeBmp(8, 8, grey, 16, 8, 0, 108), 100, 40, 3);
    EXPECT_EQ(v4->columns, 8);
    // Index 200 lies far past the two palette entries, and all 64 pixels come out black.
    PixelMap *shortPalette = fetch("http://a/pal.bmp", makeBmp(8, 8, [](int, int) { return 200; }, 2), 100, 40, 9);
    EXPECT_EQ(darkBits(shortPalette), 64) << "an index past the palette is black";
    // Truncated: the request ends early; what arrived stays, the decoder goes.
    std::string whole = makeBmp(20, 20, grey);
    int id = 0;
    IMG_getOrFetch("http://a/cut.bmp", 100, 40, &id);
    // Half of the 1,478 bytes is 739, which ends inside the palette, and the 1 ends the request
    // there.
    IMG_deliverFetchData("http://a/cut.bmp", reinterpret_cast<const uint8_t *>(whole.data()), int(whole.size() / 2), 1);
    EXPECT_EQ(IMG_findById(id)->decoder, nullptr);
    // The entry is still known, so late bytes give 0 and not the -1 of an unknown URL, though no
    // decoder is left to take them.
    EXPECT_EQ(IMG_deliverFetchData("http://a/cut.bmp", reinterpret_cast<const uint8_t *>(whole.data()), 4, 0), 0);
}

TEST_F(Images, BmpTellsTheBytesStillExpected)
{
    std::string bmp = makeBmp(4, 2, [](int, int) { return 7; }, 2);
    int id = 0;
    IMG_getOrFetch("http://a/e.bmp", 100, 40, &id);
    const uint8_t *p = reinterpret_cast<const uint8_t *>(bmp.data());
    // The result counts the bytes missing from the part being read: the headers take 54, so 52
    // remain after 2.
    EXPECT_EQ(IMG_deliverFetchData("http://a/e.bmp", p, 2, 0), 52);
    // The headers are complete, and two palette entries of four bytes come next.
    EXPECT_EQ(IMG_deliverFetchData("http://a/e.bmp", p + 2, 52, 0), 8);
    // The palette is complete, and the pixels are two rows of four bytes.
    EXPECT_EQ(IMG_deliverFetchData("http://a/e.bmp", p + 54, 8, 0), 8);
    EXPECT_EQ(IMG_deliverFetchData("http://a/e.bmp", p + 62, 7, 0), 1);
    // The last pixel byte brings the count to 0, which tells the sender to stop.
    EXPECT_EQ(IMG_deliverFetchData("http://a/e.bmp", p + 69, 1, 0), 0);
}

/* ---- capture and logo ---- */

TEST_F(Images, CaptureIsABottomUpBgrBmp)
{
    uint16_t *screen = DRAW_pixelAt(layer(LAYER_SCREEN), 0, 0);
    // Row 219 is the last of the 220 screen rows, and a bottom-up file starts with it.
    screen[219 * 176 + 0] = 0xF800; // bottom-left red
    screen[219 * 176 + 1] = 0x07E0;
    screen[219 * 176 + 2] = 0x001F;
    screen[0] = 0xFFFF; // top-left white
    uint8_t *bmp = IMG_captureScreen();
    ASSERT_NE(bmp, nullptr);
    // The file size 0x01C5F6 is 116,214: 54 bytes of header and 0x01C5C0, or 116,160, of pixels,
    // which is 220 rows of 528.
    const uint8_t header[54] = {'B', 'M', 0xF6, 0xC5, 0x01, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0,
                                176, 0, 0, 0, 220, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0, 0xC0, 0xC5, 0x01, 0,
                                0xC4, 0x0E, 0, 0, 0xC4, 0x0E, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(memcmp(bmp, header, 54), 0);
    // The bytes run blue, green, red. Full 5-bit colour becomes 248 and full 6-bit colour 252,
    // because the low bits are left at zero.
    const uint8_t firstRow[9] = {0, 0, 248, 0, 252, 0, 248, 0, 0};
    EXPECT_EQ(memcmp(bmp + 54, firstRow, 9), 0);
    // A row is 176 * 3 = 528 bytes, already a multiple of four, so it has no padding. The file's
    // last row is the top of the screen.
    const uint8_t *lastRow = bmp + 54 + 219 * 528;
    EXPECT_EQ(lastRow[0], 248);
    EXPECT_EQ(lastRow[1], 252);
    EXPECT_EQ(lastRow[2], 248);
    free(bmp);
}

// Reads until the other end is closed or a read fails, so it returns only after the sender's
// socket has been closed.
std::string readAll(int fd)
{
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0)
        out.append(buf, size_t(n));
    return out;
}

TEST_F(Images, CaptureAndLogoGoOutAsHttpReplies)
{
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    std::string received;
    // The reply can be larger than the socket's buffer, so it must be read while it is being sent,
    // or the sender would block for good.
    std::thread reader([&] { received = readAll(sv[1]); });
    EXPECT_EQ(IMG_sendScreenCapture(sv[0]), 0);
    // The reader waits for the end of the stream, so the close must come before the join. The text
    // is looked at only after the join, when no other thread writes to it.
    close(sv[0]);
    reader.join();
    close(sv[1]);
    const std::string head = "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 116214\r\nContent-Type: image/bmp\r\n\r\n";
    ASSERT_EQ(received.compare(0, head.size(), head), 0);
    EXPECT_EQ(received.size(), head.size() + 116214);
    EXPECT_EQ(received.compare(head.size(), 2, "BM"), 0);

    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    std::thread logoReader([&] { received = readAll(sv[1]); });
    EXPECT_EQ(GUI_SendLogo(sv[0]), 0);
    close(sv[0]);
    logoReader.join();
    close(sv[1]);
    std::string logo = read_file(graphics("varnu.png"));
    // The logo must fit the 2,048-byte limit, or the comparison with the whole file below could
    // not hold.
    ASSERT_LE(logo.size(), 2048u);
    std::string logoHead = "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: " + std::to_string(logo.size()) +
                           "\r\nContent-Type: image/bmp\r\n\r\n";
    EXPECT_EQ(received, logoHead + logo);

    // A long logo is cut at 2,048 bytes; a missing one gives an empty reply.
    unlink(graphics("varnu.png").c_str());
    write_file(graphics("varnu.png"), std::string(5000, 'L'));
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    std::thread longReader([&] { received = readAll(sv[1]); });
    GUI_SendLogo(sv[0]);
    close(sv[0]);
    longReader.join();
    close(sv[1]);
    EXPECT_NE(received.find("Content-Length: 2048\r\n"), std::string::npos);
    // The body is what follows the blank line: the total less the position of that line and its
    // four bytes.
    EXPECT_EQ(received.size() - received.find("\r\n\r\n") - 4, 2048u);
    unlink(graphics("varnu.png").c_str());
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    std::thread noneReader([&] { received = readAll(sv[1]); });
    GUI_SendLogo(sv[0]);
    close(sv[0]);
    noneReader.join();
    close(sv[1]);
    EXPECT_NE(received.find("Content-Length: 0\r\n"), std::string::npos);

    // A connection whose peer went away fails the write, not the program.
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    // With the peer closed a write fails, and by default it also raises SIGPIPE, which ends the
    // process; getting -1 back shows that the sender deals with both.
    close(sv[1]);
    EXPECT_EQ(IMG_sendScreenCapture(sv[0]), -1);
    close(sv[0]);
}

} // namespace
