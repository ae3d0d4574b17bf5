/*
 * PNG pictures through libpng: the handset's graphics, and the pictures phone services download
 * to /var/tmp. Every colour type comes out as RGB565 little-endian, with an alpha byte after each
 * pixel when the picture has an alpha channel.
 *
 * Downloaded pictures are outside data: the dimensions are capped (IMG_PNG_MAX_SIDE) before any
 * buffer is sized, every size is computed in size_t, and libpng's errors jump back here and fail
 * the decode cleanly. Warnings are logged and decoding goes on: libpng warns about chunks that do
 * no harm (colour profiles), and such pictures must still show.
 */
#include "gui/render/image_cache.h"

#include "kyru/task.h"
#include "platform/io.h"
#include "platform/log.h"
#include "platform/path.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>

namespace {

constexpr char kGraphicsRoot[] = "/usr/share/graphics/";
constexpr char kDownloads[] = "/var/tmp/";
constexpr int kSignatureBytes = 8;

/* Where libpng reads from: a file or bytes in memory. */
struct PngSource {
    int fd;
    const uint8_t *data;
    size_t size;
    size_t position;
};

void readFromSource(png_structp png, png_bytep out, png_size_t n)
{
    auto *source = static_cast<PngSource *>(png_get_io_ptr(png));
    if (source->fd >= 0) {
        if (kyru_read_all(source->fd, out, n) != ssize_t(n))
            png_error(png, "Read Error");
        return;
    }
    if (source->size - source->position < n)
        png_error(png, "Read Error");
    memcpy(out, source->data + source->position, n);
    source->position += n;
}

void onPngError(png_structp png, png_const_charp message)
{
    kyru_syslog(LOG_DEBUG, "png: %s\n", message ? message : "");
    png_longjmp(png, 1);
}

void onPngWarning(png_structp, png_const_charp message)
{
    kyru_syslog(LOG_DEBUG, "png warning: %s\n", message ? message : "");
}

/* Every colour type to {alpha or filler, red, green, blue}, 8 bits each. */
void setTransforms(png_structp png, png_infop info)
{
    int colourType = png_get_color_type(png, info);
    int depth = png_get_bit_depth(png, info);
    if (colourType == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (colourType == PNG_COLOR_TYPE_GRAY && depth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_tRNS_to_alpha(png);
    if (depth == 16)
        png_set_strip_16(png);
    if (depth < 8)
        png_set_packing(png);
    if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    if (!(colourType & PNG_COLOR_MASK_ALPHA) && !png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_filler(png, 0xFF, PNG_FILLER_BEFORE);
    else
        png_set_swap_alpha(png);
    png_set_interlace_handling(png);
}

/* Rows of {alpha, red, green, blue} to RGB565 little-endian (and alpha). */
void packPixels(const uint8_t *rows, size_t width, size_t height, bool alpha, uint8_t *out)
{
    size_t bytesPerPixel = alpha ? 3 : 2;
    for (size_t i = 0; i < width * height; i++) {
        const uint8_t *p = rows + 4 * i;
        uint16_t v = uint16_t(((p[1] & 0xF8) << 8) | ((p[2] & 0xFC) << 3) | (p[3] >> 3));
        uint8_t *o = out + bytesPerPixel * i;
        o[0] = uint8_t(v);
        o[1] = uint8_t(v >> 8);
        if (alpha)
            o[2] = p[0];
    }
}

/* Decodes from a source whose 8-byte signature has been read and checked. The buffers that live
 * across setjmp are volatile pointers, freed on either way out. */
uint8_t *decodeAfterSignature(PngSource *source, int *alphaOut, int *widthOut, int *heightOut)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, onPngError, onPngWarning);
    if (!png) {
        nprintf("could not create png_create_read_struct\n");
        return nullptr;
    }
    png_infop info = png_create_info_struct(png);
    png_infop endInfo = png_create_info_struct(png);
    if (!info || !endInfo) {
        nprintf("could not get png_create_info_struct\n");
        png_destroy_read_struct(&png, info ? &info : nullptr, endInfo ? &endInfo : nullptr);
        return nullptr;
    }
    uint8_t *volatile rows = nullptr;
    png_bytep *volatile rowPointers = nullptr;
    uint8_t *volatile out = nullptr;
    if (setjmp(png_jmpbuf(png))) {
        free(rows);
        free(rowPointers);
        free(out);
        png_destroy_read_struct(&png, &info, &endInfo);
        return nullptr;
    }
    png_set_read_fn(png, source, readFromSource);
    png_set_sig_bytes(png, kSignatureBytes);
    png_set_user_limits(png, IMG_PNG_MAX_SIDE, IMG_PNG_MAX_SIDE);
    png_read_info(png, info);
    bool alpha = (png_get_color_type(png, info) & PNG_COLOR_MASK_ALPHA) != 0;
    setTransforms(png, info);
    png_read_update_info(png, info);
    size_t width = png_get_image_width(png, info), height = png_get_image_height(png, info);
    if (width == 0 || height == 0 || width > IMG_PNG_MAX_SIDE || height > IMG_PNG_MAX_SIDE ||
        png_get_rowbytes(png, info) != 4 * width)
        png_error(png, "unexpected row layout");
    rows = static_cast<uint8_t *>(malloc(4 * width * height));
    rowPointers = static_cast<png_bytep *>(malloc(sizeof(png_bytep) * height));
    out = static_cast<uint8_t *>(malloc((alpha ? 3 : 2) * width * height));
    if (!rows || !rowPointers || !out)
        png_error(png, "out of memory");
    for (size_t y = 0; y < height; y++)
        rowPointers[y] = rows + 4 * width * y;
    png_read_image(png, rowPointers);
    packPixels(rows, width, height, alpha, out);
    uint8_t *result = out;
    free(rows);
    free(rowPointers);
    png_destroy_read_struct(&png, &info, &endInfo);
    if (alphaOut)
        *alphaOut = alpha ? 1 : 0;
    if (widthOut)
        *widthOut = int(width);
    if (heightOut)
        *heightOut = int(height);
    return result;
}

/* The handset path of a picture name, or "" for a name that may not be read: plain names live in
 * the graphics folder, downloads under /var/tmp; no name may climb out of either. */
std::string picturePath(const char *name)
{
    if (!name || !*name || strstr(name, ".."))
        return "";
    if (strncmp(name, kDownloads, sizeof kDownloads - 1) == 0)
        return name;
    if (strchr(name, '/'))
        return "";
    return std::string(kGraphicsRoot) + name;
}

} // namespace

uint8_t *IMG_decodePngFile(const char *path, int *alpha, int *width, int *height)
{
    if (!path)
        return nullptr;
    std::string real = kyru_path(path);
    KyruFd fd(open(real.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.ok()) {
        nprintf("file error:%s\n", path);
        return nullptr;
    }
    uint8_t signature[kSignatureBytes];
    if (kyru_read_all(fd.fd, signature, sizeof signature) != ssize_t(sizeof signature)) {
        nprintf("file read error:%s\n", path);
        return nullptr;
    }
    if (png_sig_cmp(signature, 0, sizeof signature) != 0) {
        nprintf("%s is not png file.\n", path);
        return nullptr;
    }
    PngSource source{fd.fd, nullptr, 0, 0};
    uint8_t *pixels = decodeAfterSignature(&source, alpha, width, height);
    if (!pixels) // libpng's own message does not say which file it was reading
        kyru_syslog(LOG_ERR, "%s is a damaged png file: not shown\n", path);
    return pixels;
}

uint8_t *IMG_decodePngBytes(const uint8_t *data, size_t size, int *alpha, int *width, int *height)
{
    if (!data || size < kSignatureBytes || png_sig_cmp(data, 0, kSignatureBytes) != 0)
        return nullptr;
    PngSource source{-1, data, size, kSignatureBytes};
    return decodeAfterSignature(&source, alpha, width, height);
}

PixelMap *IMG_loadImage(const char *name)
{
    std::string path = picturePath(name);
    int alpha = 0, width = 0, height = 0;
    uint8_t *pixels = path.empty() ? nullptr : IMG_decodePngFile(path.c_str(), &alpha, &width, &height);
    if (!pixels) {
        kyru_syslog(LOG_ERR, "Decode error: %s!\n", name ? name : "");
        width = height = 0;
    }
    size_t bytes = size_t(height) * size_t(width) * 3 + 16;
    auto *map = static_cast<PixelMap *>(calloc(1, sizeof(PixelMap) + bytes));
    if (!map) {
        free(pixels);
        return nullptr;
    }
    map->rows = uint16_t(height);
    map->columns = uint16_t(width);
    map->bytesPerRow = uint16_t(width * (alpha ? 3 : 2));
    map->alpha = alpha;
    if (pixels)
        memcpy(IMG_pixels(map), pixels, size_t(map->bytesPerRow) * size_t(height));
    free(pixels);
    return map;
}
