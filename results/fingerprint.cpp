/*
 * Turns a sequence of fields into a 64-bit hash and a CRC-32, and converts the pair to and from 24
 * digits. Each field passes through `add`, which feeds its presence and length to the hash before
 * its bytes go to both sums. The state carries over from field to field, so their order counts.
 */
#include "results/fingerprint.hpp"

#include <zlib.h>

#include <cstring>

namespace {

constexpr char k_digits[] = "0123456789abcdef";

}  // namespace

std::string fingerprint_value::hex() const {
    std::string out(24, '0');
    for (int i = 0; i < 16; ++i) {
        out[static_cast<std::size_t>(i)] = k_digits[(hash >> (60 - 4 * i)) & 0xf];
    }
    for (int i = 0; i < 8; ++i) {
        out[static_cast<std::size_t>(16 + i)] = k_digits[(crc >> (28 - 4 * i)) & 0xf];
    }
    return out;
}

std::optional<fingerprint_value> fingerprint_value::from_hex(std::string_view text) {
    if (text.size() != 24) {
        return std::nullopt;
    }
    fingerprint_value v;
    for (std::size_t i = 0; i < 24; ++i) {
        const char* digit = std::strchr(k_digits, text[i]);
        // strchr also finds the terminating zero, so a zero byte in the text needs the second
        // test. Capital letters are refused too, which leaves one spelling for each value.
        if (digit == nullptr || *digit == '\0') {
            return std::nullopt;
        }
        const auto nibble = static_cast<std::uint64_t>(digit - k_digits);
        if (i < 16) {
            v.hash = (v.hash << 4) | nibble;
        } else {
            v.crc = static_cast<std::uint32_t>((v.crc << 4) | nibble);
        }
    }
    return v;
}

fingerprint::fingerprint() : crc_(::crc32(0L, Z_NULL, 0)) {}

void fingerprint::add(const std::optional<std::string>& field) {
    if (!field) {
        step(~std::uint64_t{0});
        return;
    }
    add(std::string_view(*field));
}

void fingerprint::add(std::string_view field) {
    // The length goes in first, so that "ab", "c" and "a", "bc" differ although their bytes run
    // together alike.
    step(field.size());
    mix(field.data(), field.size());
}

void fingerprint::mix(const char* data, std::size_t size) {
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, data + i, 8);
        step(word);
    }
    // The low byte holds the count of bytes left, 0 to 7, and the bytes fill the places above it.
    // Ten bytes make one full word and a rest of 2 with two bytes at bits 8 and 16.
    std::uint64_t rest = size - i;
    for (std::size_t shift = 8; i < size; ++i, shift += 8) {
        rest ^= static_cast<std::uint64_t>(static_cast<unsigned char>(data[i])) << shift;
    }
    step(rest);
    crc_ = ::crc32(crc_, reinterpret_cast<const Bytef*>(data), static_cast<uInt>(size));
}

void fingerprint::step(std::uint64_t word) {
    // Multiplying carries changes only towards the high bits; the shift brings them back down for
    // the next word.
    hash_ = (hash_ ^ word) * 0x9e3779b97f4a7c15ULL;
    hash_ ^= hash_ >> 29;
}

std::optional<std::string> text_digest(const std::optional<std::string>& text) {
    if (!text) {
        return std::nullopt;
    }
    fingerprint f;
    f.add(text);
    return f.hex();
}
