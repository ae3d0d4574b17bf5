// A picture that `handset shot` wrote, read back as the end-to-end tests compare screens: RGB,
// three bytes a pixel, a row after the other.
#pragma once
#include <png.h>
#include <string>
#include <vector>

/* The picture's pixels; empty when the file is not a picture that reads whole. */
inline std::vector<png_byte> readShotPixels(const std::string &path)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return {};
    image.format = PNG_FORMAT_RGB;
    std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr))
        return {};
    return pixels;
}
