/*
 * Checks the comparison of snapshots on small images built in memory. The helpers make a plain
 * grey image and change single pixels; the first test sends two such images through PNG files and
 * back before comparing them, then looks at the counts and at the picture with the differences
 * marked. The second test feeds the reader a damaged and a missing file.
 */
#include "report/png_diff.hpp"

#include <gtest/gtest.h>

#include <cstring>

#include "test_support.hpp"

using namespace test_support;

namespace {

rgba_image filled(std::uint32_t width, std::uint32_t height, std::uint8_t grey) {
    rgba_image image;
    image.width = width;
    image.height = height;
    // The width is widened before the multiplication, so the byte count is not computed in 32
    // bits. The loop then makes each fourth byte, the alpha, opaque.
    image.pixels.assign(std::size_t{width} * height * 4, grey);
    for (std::size_t i = 3; i < image.pixels.size(); i += 4) {
        image.pixels[i] = 255;
    }
    return image;
}

// Changes the red byte alone, so a difference in one channel has to be enough to mark the pixel.
void set_pixel(rgba_image& image, std::uint32_t x, std::uint32_t y, std::uint8_t red) {
    image.pixels[(std::size_t{y} * image.width + x) * 4] = red;
}

const std::uint8_t* pixel(const rgba_image& image, std::uint32_t x, std::uint32_t y) {
    return &image.pixels[(std::size_t{y} * image.width + x) * 4];
}

}  // namespace

TEST(PngDiff, ExactlyTheChangedPixelsAreMarked) {
    scoped_temp_dir dir;
    rgba_image old_image = filled(8, 6, 100);
    rgba_image new_image = old_image;
    // Two opposite corners and one inner pixel, so a slip in the row or column arithmetic shows.
    set_pixel(new_image, 0, 0, 7);
    set_pixel(new_image, 7, 5, 9);
    set_pixel(new_image, 3, 2, 200);
    // Both go through PNG files, as the snapshots do.
    ASSERT_TRUE(write_png(dir / "old.png", old_image));
    ASSERT_TRUE(write_png(dir / "new.png", new_image));
    const auto a = read_png(dir / "old.png");
    const auto b = read_png(dir / "new.png");
    ASSERT_TRUE(a && b) << (a ? b.error() : a.error());

    const image_difference d = compare_images(*a, *b);
    EXPECT_EQ(d.differing, 3u);
    EXPECT_EQ(d.total, 48u);
    const std::uint8_t red[4] = {255, 0, 0, 255};
    for (const auto& [x, y] : {std::pair{0u, 0u}, std::pair{7u, 5u}, std::pair{3u, 2u}}) {
        EXPECT_EQ(std::memcmp(pixel(d.marked, x, y), red, 4), 0) << x << "," << y;
    }
    // Every other pixel is the old one, faded towards white.
    const std::uint8_t faded[4] = {217, 217, 217, 255};  // 255 - (255 - 100) / 4
    EXPECT_EQ(std::memcmp(pixel(d.marked, 1, 0), faded, 4), 0);
    // Counting red over the whole picture shows that nothing beyond the three pixels was marked.
    std::size_t marked = 0;
    for (std::uint32_t y = 0; y < 6; ++y) {
        for (std::uint32_t x = 0; x < 8; ++x) {
            marked += std::memcmp(pixel(d.marked, x, y), red, 4) == 0 ? 1 : 0;
        }
    }
    EXPECT_EQ(marked, 3u);

    // A larger new image: what lies outside the old one differs too.
    const image_difference wider = compare_images(old_image, filled(10, 6, 100));
    // Two extra columns of 6 rows make 12; the shared area is the same grey and adds none.
    EXPECT_EQ(wider.differing, 12u);
    EXPECT_EQ(wider.marked.width, 10u);
}

TEST(PngDiff, DamagedFilesGiveAReasonNotACrash) {
    scoped_temp_dir dir;
    // The signature is a correct PNG one, so the damage lies in what follows it.
    write_file(dir / "bad.png", "\x89PNG\r\n\x1a\nnot really");
    const auto bad = read_png(dir / "bad.png");
    EXPECT_FALSE(bad);
    EXPECT_FALSE(bad.error().empty());
    EXPECT_FALSE(read_png(dir / "missing.png"));
}
