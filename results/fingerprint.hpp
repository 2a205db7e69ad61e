#pragma once

// A fingerprint of many fields: two independent hashes over each field's presence, length
// and bytes, so that no two different lists of fields run together into one. The results
// history names stored texts, outcomes and listings by it, and two outcomes have the same
// compared values when their values' fingerprints are the same.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// What a fingerprint comes to: 24 hexadecimal digits as the history stores it, or the two
// numbers behind them.
struct fingerprint_value {
    std::uint64_t hash = 0;
    std::uint32_t crc = 0;

    // "0123456789abcdef01234567": the hash, then the CRC.
    std::string hex() const;
    // The value of 24 hexadecimal digits; none for any other text.
    static std::optional<fingerprint_value> from_hex(std::string_view text);

    friend bool operator==(const fingerprint_value&, const fingerprint_value&) = default;
};

class fingerprint {
  public:
    fingerprint();
    // A field that may be absent: absent is a field of its own, unlike any text.
    void add(const std::optional<std::string>& field);
    void add(std::string_view field);

    fingerprint_value value() const { return {hash_, static_cast<std::uint32_t>(crc_)}; }
    std::string hex() const { return value().hex(); }

  private:
    // Eight bytes at a time into a 64-bit multiply-and-shift hash, and a CRC-32 beside it.
    void mix(const char* data, std::size_t size);
    void step(std::uint64_t word);

    std::uint64_t hash_ = 0xcbf29ce484222325ULL;
    unsigned long crc_;
};

// The fingerprint of one text as the history names a stored text by it; none for none.
std::optional<std::string> text_digest(const std::optional<std::string>& text);
