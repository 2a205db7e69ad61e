#pragma once

// Snapshots compared pixel by pixel, decoded and written with libpng.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/expected.hpp"

struct rgba_image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;  // 4 bytes a pixel, row after row
};

// The image in RGBA; a failure, in libpng's words, when it cannot be decoded.
expected<rgba_image> read_png(const std::string& path);
// Writes the image.
status write_png(const std::string& path, const rgba_image& image);

struct image_difference {
    rgba_image marked;            // the old image faded, each differing pixel in full red
    std::uint64_t differing = 0;  // pixels that differ, those outside one of the images too
    std::uint64_t total = 0;      // pixels of the larger extent of the two
};

// Sets two images against each other over the larger extent of both.
image_difference compare_images(const rgba_image& old_image, const rgba_image& new_image);
