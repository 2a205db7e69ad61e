/*
 * Builds small PNG, MNG, WAV and AVI files in memory, byte by byte, and returns them as strings.
 * For pictures, image_data() paints and compresses the pixels, put_image() wraps them in chunks,
 * and make_png() and make_mng() add the signature and, for the movie, its header and end. Nothing
 * random or timed goes in, so equal arguments give equal bytes. PNG and MNG numbers are written
 * with the high byte first, RIFF numbers with the low byte first.
 */
#include "images.hpp"

#include <zlib.h>

#include <algorithm>
#include <vector>

namespace {

// High byte first: 32 becomes 00 00 00 20.
void put_u32(std::string& out, std::uint32_t value) {
    out += static_cast<char>(value >> 24);
    out += static_cast<char>(value >> 16);
    out += static_cast<char>(value >> 8);
    out += static_cast<char>(value);
}

void put_le32(std::string& out, std::uint32_t value) {
    out += static_cast<char>(value);
    out += static_cast<char>(value >> 8);
    out += static_cast<char>(value >> 16);
    out += static_cast<char>(value >> 24);
}

void put_le16(std::string& out, std::uint16_t value) {
    out += static_cast<char>(value);
    out += static_cast<char>(value >> 8);
}

// `type` must have at least four characters. The length counts the data alone, while the checksum
// covers type and data, so the two are joined before crc32 runs.
void put_chunk(std::string& out, const char* type, const std::string& data) {
    put_u32(out, static_cast<std::uint32_t>(data.size()));
    std::string body(type, 4);
    body += data;
    out += body;
    const uLong crc =
        crc32(0L, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
    put_u32(out, static_cast<std::uint32_t>(crc));
}

// Spreads each input bit over the whole word, so that neighbouring numbers give unlike pictures.
// Distinct inputs give distinct results, and 0 stays 0.
std::uint32_t mixed(std::uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    return x ^ (x >> 16);
}

struct rgb {
    int r, g, b;
};

// A scene as a game's screen would show it: a sky that fades to the horizon, the ground
// with its furrows and a building, all of them the scene's own; and a sprite with a dark
// outline whose place and colour are the change's. Two pictures of one scene differ only
// where the sprite is.
std::string image_data(std::uint32_t width, std::uint32_t height, std::uint32_t scene,
                       std::uint32_t change) {
    // The 1 added keeps scene 0 from mixing to 0. The scene's bits go into c as well, so one
    // `change` puts the sprite elsewhere in another scene.
    const std::uint32_t s = mixed(scene + 1), c = mixed((change * 2654435761u + 7) ^ s);
    const rgb sky{static_cast<int>(40 + (s & 0x3f)), static_cast<int>(90 + ((s >> 6) & 0x3f)),
                  static_cast<int>(170 + ((s >> 12) & 0x3f))};
    const rgb ground{static_cast<int>(60 + ((s >> 18) & 0x3f)),
                     static_cast<int>(110 + ((s >> 24) & 0x3f)), 40};
    // For a height of 24 the horizon is row 16 or 15.
    const std::uint32_t horizon = height * 2 / 3 - (s >> 30) % 2;
    // At a width of 32 the house starts at column 0 to 21 and is at most 8 wide, so it fits.
    const std::uint32_t house_x = (s >> 8) % (width > 10 ? width - 10 : 1);
    const std::uint32_t house_w = std::min<std::uint32_t>(width, 5 + (s >> 20) % 4);
    // Kept to the horizon, since horizon - house_h below is unsigned and would wrap round.
    const std::uint32_t house_h = std::min<std::uint32_t>(horizon, 4 + (s >> 14) % 5);
    // A quarter of the shorter side, but at least 2: a 32 by 24 picture has a sprite of 6,
    // starting at column 0 to 26 and row 0 to 18.
    const std::uint32_t sprite = std::max<std::uint32_t>(2, std::min(width, height) / 4);
    const std::uint32_t sprite_x = c % (width > sprite ? width - sprite + 1 : 1);
    const std::uint32_t sprite_y = (c >> 12) % (height > sprite ? height - sprite + 1 : 1);
    // The mask 0x37 adds at most 55, so red ends at 255 at most.
    const rgb colour{static_cast<int>(200 + ((c >> 20) & 0x37)), static_cast<int>((c >> 4) & 0xff),
                     static_cast<int>(((c >> 24) & 0x7f))};
    std::string raw;
    for (std::uint32_t y = 0; y < height; ++y) {
        // Each row starts with this byte, so a 32 by 24 picture has 24 * (1 + 96) = 2328 bytes
        // before compression.
        raw += '\0';  // filter type: none
        for (std::uint32_t x = 0; x < width; ++x) {
            rgb p;
            if (y < horizon) {
                const int fade = static_cast<int>(y * 60 / std::max<std::uint32_t>(horizon, 1));
                // The limit matters for blue, which can start at 233 and gain up to 29.
                p = {std::min(255, sky.r + fade), std::min(255, sky.g + fade),
                     std::min(255, sky.b + fade / 2)};
            } else {
                const int furrow = (x + y) % 4 == 0 ? -25 : 0;
                p = {ground.r + furrow, ground.g + furrow, ground.b};
            }
            // Later layers overwrite earlier ones: house over sky, then sprite over everything.
            if (x >= house_x && x < house_x + house_w && y < horizon && y >= horizon - house_h) {
                const bool window = (x - house_x) % 3 == 1 && (horizon - y) % 3 == 2;
                p = window ? rgb{250, 230, 120} : rgb{150, 80, 60};
            }
            if (x >= sprite_x && x < sprite_x + sprite && y >= sprite_y && y < sprite_y + sprite) {
                const bool edge = x == sprite_x || y == sprite_y || x + 1 == sprite_x + sprite ||
                                  y + 1 == sprite_y + sprite;
                p = edge ? rgb{20, 20, 20} : colour;
            }
            raw += static_cast<char>(p.r);
            raw += static_cast<char>(p.g);
            raw += static_cast<char>(p.b);
        }
    }
    // compress() takes the room available in `size` and leaves the length used there, by which the
    // result is cut.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::vector<Bytef> packed(size);
    compress(packed.data(), &size, reinterpret_cast<const Bytef*>(raw.data()),
             static_cast<uLong>(raw.size()));
    return std::string(reinterpret_cast<const char*>(packed.data()), size);
}

std::string png_header(std::uint32_t width, std::uint32_t height) {
    std::string ihdr;
    put_u32(ihdr, width);
    put_u32(ihdr, height);
    ihdr += '\x08';  // bit depth
    ihdr += '\x02';  // colour type: RGB
    ihdr += '\0';    // compression
    ihdr += '\0';    // filter
    ihdr += '\0';    // interlace
    return ihdr;
}

void put_image(std::string& out, std::uint32_t width, std::uint32_t height, std::uint32_t scene,
               std::uint32_t change) {
    put_chunk(out, "IHDR", png_header(width, height));
    put_chunk(out, "IDAT", image_data(width, height, scene, change));
    put_chunk(out, "IEND", "");
}

}  // namespace

std::string make_png(std::uint32_t width, std::uint32_t height, std::uint32_t scene,
                     std::uint32_t change) {
    std::string out("\x89PNG\r\n\x1a\n", 8);
    put_image(out, width, height, scene, change);
    return out;
}

std::string make_mng(std::uint32_t width, std::uint32_t height, int frames, std::uint32_t scene,
                     std::uint32_t change) {
    std::string out("\x8aMNG\r\n\x1a\n", 8);
    std::string mhdr;
    put_u32(mhdr, width);
    put_u32(mhdr, height);
    put_u32(mhdr, 60);  // ticks per second
    put_u32(mhdr, 0);   // nominal layer count: unspecified
    put_u32(mhdr, 0);   // nominal frame count: unspecified
    put_u32(mhdr, 0);   // nominal play time: unspecified
    put_u32(mhdr, 1);   // simplicity: valid profile, nothing else claimed
    put_chunk(out, "MHDR", mhdr);
    for (int frame = 0; frame < frames; ++frame) {
        // The first frame equals the picture make_png() gives for the same scene and change; each
        // further frame raises the change by one.
        put_image(out, width, height, scene, change + static_cast<std::uint32_t>(frame));
    }
    put_chunk(out, "MEND", "");
    return out;
}

std::string make_wav(std::uint32_t seed) {
    const std::uint32_t samples = 256;
    std::string out("RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 36 of headers and 512 of samples make 548,
    // in a file of 556.
    put_le32(out, 36 + samples * 2);
    out += "WAVEfmt ";
    put_le32(out, 16);
    put_le16(out, 1);  // PCM
    put_le16(out, 1);  // mono
    put_le32(out, 48000);
    put_le32(out, 48000 * 2);
    put_le16(out, 2);
    put_le16(out, 16);
    out += "data";
    put_le32(out, samples * 2);
    for (std::uint32_t i = 0; i < samples; ++i) {
        // A rising ramp that wraps at 4096. Just the low 12 bits of the seed count, so seeds 0 and
        // 4096 give the same file.
        put_le16(out, static_cast<std::uint16_t>((i * 97 + seed) & 0x0fff));
    }
    return out;
}

std::string make_avi(std::uint32_t seed) {
    std::string payload("AVI LIST", 8);
    // The list's size of 4 covers "hdrl" alone; the seed follows after the list. The payload is 20
    // bytes, the file 28.
    put_le32(payload, 4);
    payload += "hdrl";
    put_le32(payload, seed);
    std::string out("RIFF", 4);
    put_le32(out, static_cast<std::uint32_t>(payload.size()));
    out += payload;
    return out;
}
