/*
 * kyru-fbshot: the handset's frame buffer as a picture. Reads a frame-buffer file (176 x 220
 * pixels, RGB565 little-endian, 77,440 bytes) and writes it as a 24-bit PNG, so that a person (or
 * a test) can see what the screen shows. The handset tool's `shot` command runs it.
 *
 *     kyru-fbshot FRAMEBUFFER OUT.png [LIGHT]
 *
 * LIGHT (0 to 100, default 100) is how much of the backlight is on: a dimmed display comes out
 * darker and a switched-off one black, as a person would see it.
 *
 * Exit status: 0 written, 1 usage, 2 the frame buffer cannot be read whole, 3 the picture cannot
 * be written. The picture is written beside OUT and renamed, so OUT is never half a file.
 */
#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kWidth = 176, kHeight = 220;
constexpr size_t kFrameBytes = size_t(kWidth) * kHeight * 2;

bool readFrame(const char *path, std::vector<uint8_t> &frame)
{
    FILE *f = fopen(path, "rb");
    if (!f) {
        fprintf(stderr, "kyru-fbshot: cannot open %s: %s\n", path, strerror(errno));
        return false;
    }
    frame.resize(kFrameBytes);
    size_t got = fread(frame.data(), 1, kFrameBytes, f);
    fclose(f);
    if (got != kFrameBytes) {
        fprintf(stderr, "kyru-fbshot: %s holds %zu bytes, a frame is %zu\n", path, got, kFrameBytes);
        return false;
    }
    return true;
}

/* RGB565 to 8 bits a channel, the top bits repeated into the bottom ones (white stays white). */
int lightPercent = 100;

uint8_t lit(unsigned channel) { return uint8_t(channel * unsigned(lightPercent) / 100); }

void expandRow(const uint8_t *in, uint8_t *out)
{
    for (int x = 0; x < kWidth; x++) {
        unsigned p = unsigned(in[2 * x]) | (unsigned(in[2 * x + 1]) << 8);
        unsigned r = p >> 11, g = (p >> 5) & 0x3F, b = p & 0x1F;
        out[3 * x] = lit((r << 3) | (r >> 2));
        out[3 * x + 1] = lit((g << 2) | (g >> 4));
        out[3 * x + 2] = lit((b << 3) | (b >> 2));
    }
}

bool writePng(const std::string &path, const std::vector<uint8_t> &frame)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) {
        fprintf(stderr, "kyru-fbshot: cannot write %s: %s\n", path.c_str(), strerror(errno));
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    std::vector<uint8_t> row(size_t(kWidth) * 3);
    bool ok = png && info;
    if (ok && setjmp(png_jmpbuf(png))) {
        ok = false;
    } else if (ok) {
        png_init_io(png, f);
        png_set_IHDR(png, info, kWidth, kHeight, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < kHeight; y++) {
            expandRow(frame.data() + size_t(y) * kWidth * 2, row.data());
            png_write_row(png, row.data());
        }
        png_write_end(png, nullptr);
    }
    png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
    if (fflush(f) != 0 || fsync(fileno(f)) != 0)
        ok = false;
    if (fclose(f) != 0)
        ok = false;
    if (!ok)
        fprintf(stderr, "kyru-fbshot: writing %s failed\n", path.c_str());
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    char *end = nullptr;
    if (argc == 4)
        lightPercent = int(strtol(argv[3], &end, 10));
    if ((argc != 3 && argc != 4) || (argc == 4 && (*end || lightPercent < 0 || lightPercent > 100))) {
        fprintf(stderr, "usage: kyru-fbshot FRAMEBUFFER OUT.png [LIGHT 0-100]\n");
        return 1;
    }
    std::vector<uint8_t> frame;
    if (!readFrame(argv[1], frame))
        return 2;
    std::string out = argv[2];
    std::string temp = out + ".tmp";
    if (!writePng(temp, frame)) {
        unlink(temp.c_str());
        return 3;
    }
    if (rename(temp.c_str(), out.c_str()) != 0) {
        fprintf(stderr, "kyru-fbshot: cannot rename to %s: %s\n", out.c_str(), strerror(errno));
        unlink(temp.c_str());
        return 3;
    }
    return 0;
}
