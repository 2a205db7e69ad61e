/*
 * Reads and writes RGBA snapshots through libpng's simplified API and compares two of them pixel
 * by pixel. Both PNG functions use the same 8-bit RGBA layout with no padding between rows, which
 * the comparison's index arithmetic relies on. The comparison touches no file: it builds the
 * marked picture and its two counts from the images handed in.
 */
#include "report/png_diff.hpp"

#include <png.h>

#include <algorithm>
#include <cstring>

namespace {

// Fades a colour channel three quarters of the way towards white.
std::uint8_t faded(std::uint8_t channel) {
    // Whole-number division keeps the result between 192 and 255: 0 gives 255 - 63 = 192, and 252
    // or more gives 255. A faded pixel can therefore never look like the red mark, whose green and
    // blue are 0.
    return static_cast<std::uint8_t>(255 - (255 - channel) / 4);
}

}  // namespace

expected<rgba_image> read_png(const std::string& path) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        const std::string reason = image.message;
        png_image_free(&image);
        return fail(reason);
    }
    image.format = PNG_FORMAT_RGBA;
    rgba_image result;
    result.width = image.width;
    result.height = image.height;
    result.pixels.resize(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, result.pixels.data(), 0, nullptr) == 0) {
        const std::string reason = image.message;
        png_image_free(&image);
        return fail(reason);
    }
    png_image_free(&image);
    return result;
}

status write_png(const std::string& path, const rgba_image& source) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = source.width;
    image.height = source.height;
    image.format = PNG_FORMAT_RGBA;
    if (png_image_write_to_file(&image, path.c_str(), 0, source.pixels.data(), 0, nullptr) == 0) {
        const std::string reason = image.message;
        png_image_free(&image);
        return fail(reason);
    }
    return {};
}

image_difference compare_images(const rgba_image& old_image, const rgba_image& new_image) {
    image_difference d;
    rgba_image& out = d.marked;
    out.width = std::max(old_image.width, new_image.width);
    out.height = std::max(old_image.height, new_image.height);
    out.pixels.assign(std::size_t{out.width} * out.height * 4, 255);
    d.total = std::uint64_t{out.width} * out.height;
    auto pixel = [](const rgba_image& image, std::uint32_t x,
                    std::uint32_t y) -> const std::uint8_t* {
        if (x >= image.width || y >= image.height) {
            return nullptr;
        }
        return &image.pixels[(std::size_t{y} * image.width + x) * 4];
    };
    for (std::uint32_t y = 0; y < out.height; ++y) {
        for (std::uint32_t x = 0; x < out.width; ++x) {
            const std::uint8_t* a = pixel(old_image, x, y);
            const std::uint8_t* b = pixel(new_image, x, y);
            std::uint8_t* o = &out.pixels[(std::size_t{y} * out.width + x) * 4];
            // Alpha is compared too, though the marked picture is opaque everywhere. A position
            // outside either image counts as differing, even one outside both: 4x2 against 2x4
            // gives a 4x4 extent, and with an equal 2x2 overlap 12 of the 16 pixels are red, 4 of
            // them in neither image.
            if (a != nullptr && b != nullptr && std::memcmp(a, b, 4) == 0) {
                o[0] = faded(a[0]);
                o[1] = faded(a[1]);
                o[2] = faded(a[2]);
                o[3] = 255;
            } else {
                o[0] = 255;
                o[1] = 0;
                o[2] = 0;
                o[3] = 255;
                ++d.differing;
            }
        }
    }
    return d;
}
