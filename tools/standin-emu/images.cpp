/*
 * Builds small media files in memory and returns their bytes as strings; nothing here touches the
 * disk. The PNG and MNG builders share one path: pixel bytes are generated from the seed,
 * compressed with zlib and wrapped in checksummed chunks with big-endian numbers. The WAV and AVI
 * builders write RIFF headers directly, with little-endian numbers. No clock or outside randomness
 * enters, so equal arguments give equal bytes with the same zlib.
 */
#include "images.hpp"

#include <zlib.h>

#include <vector>

namespace {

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

// The length counts the data alone, while the CRC covers the type and the data, so both are joined
// first. Empty data is fine: IEND gets length 0 and a CRC over its four letters. `type` must have
// at least four characters.
void put_chunk(std::string& out, const char* type, const std::string& data) {
    put_u32(out, static_cast<std::uint32_t>(data.size()));
    std::string body(type, 4);
    body += data;
    out += body;
    const uLong crc =
        crc32(0L, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
    put_u32(out, static_cast<std::uint32_t>(crc));
}

std::string image_data(std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
    std::string raw;
    // Unsigned arithmetic wraps, so any seed is valid; the added 1 makes seed 0 start from state
    // 1.
    std::uint32_t state = seed * 2654435761u + 1;
    for (std::uint32_t y = 0; y < height; ++y) {
        raw += '\0';  // filter type: none
        for (std::uint32_t x = 0; x < width * 3; ++x) {
            state = state * 1103515245u + 12345u;
            // Takes bits 16 to 23, because the low bits of such a generator repeat after short
            // periods.
            raw += static_cast<char>((state >> 16) & 0xff);
        }
    }
    // `size` goes in as the buffer's capacity and comes back as the compressed length, which trims
    // the result.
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

void put_image(std::string& out, std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
    put_chunk(out, "IHDR", png_header(width, height));
    put_chunk(out, "IDAT", image_data(width, height, seed));
    put_chunk(out, "IEND", "");
}

}  // namespace

std::string make_png(std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
    std::string out("\x89PNG\r\n\x1a\n", 8);
    put_image(out, width, height, seed);
    return out;
}

std::string make_mng(std::uint32_t width, std::uint32_t height, int frames, std::uint32_t seed) {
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
        // Frame 2 of seed 5 has the same pixels as a PNG of seed 7.
        put_image(out, width, height, seed + static_cast<std::uint32_t>(frame));
    }
    put_chunk(out, "MEND", "");
    return out;
}

std::string make_wav(std::uint32_t seed) {
    const std::uint32_t samples = 256;
    std::string out("RIFF", 4);
    // 36 is "WAVE" (4), the format chunk (24) and the data header (8); with 512 sample bytes the
    // field holds 548.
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
        // A rising ramp that wraps at 4096: with seed 0, sample 42 is 4074 and sample 43 is 75.
        put_le16(out, static_cast<std::uint16_t>((i * 97 + seed) & 0x0fff));
    }
    return out;
}

std::string make_avi(std::uint32_t seed) {
    std::string payload("AVI LIST", 8);
    put_le32(payload, 4);
    payload += "hdrl";
    put_le32(payload, seed);
    std::string out("RIFF", 4);
    // Measured after the payload is complete: 8 + 4 + 4 + 4 = 20 bytes, excluding "RIFF" and this
    // field.
    put_le32(out, static_cast<std::uint32_t>(payload.size()));
    out += payload;
    return out;
}
