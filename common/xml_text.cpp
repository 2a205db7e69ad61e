/*
 * Each turn of one left-to-right pass copies a run of plain ASCII whole, then deals with the
 * single byte or sequence that ended it. A multi-byte sequence is copied as it stands once decode
 * has accepted it; only replacement characters go through put_utf8. Each turn moves on by at least
 * one byte, and nothing is kept between calls.
 */
#include "common/xml_text.hpp"

namespace {

// Does not check cp itself: the calls here pass only 0x80 to 0xFF, 0x2400 to 0x241F and 0xFFFD.
// For example 0xE9 is written as the two bytes C3 A9.
void put_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xc0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3f));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xe0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (cp & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (cp & 0x3f));
    }
}

// The length of the valid UTF-8 sequence at `i` (2 to 4 bytes) and its code point, or 0
// when the bytes there are no such sequence (overlong forms and surrogates included).
std::size_t decode(std::string_view s, std::size_t i, char32_t& cp) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
    const unsigned char lead = b(0);
    std::size_t length;
    char32_t min;
    // Leads 0xC0 and 0xC1 could only start overlong forms, and leads above 0xF4 only code points
    // past U+10FFFF, so they fall through to 0 with the stray continuation bytes.
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
        cp = lead & 0x1f;
        min = 0x80;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        cp = lead & 0x0f;
        min = 0x800;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        cp = lead & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut short by the end of the text is invalid; this also keeps b(k) inside the
    // view.
    if (i + length > s.size()) {
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        if ((b(k) & 0xc0) != 0x80) {
            return 0;
        }
        cp = (cp << 6) | (b(k) & 0x3f);
    }
    // The lead byte alone does not rule out every bad form: E0 80 80 decodes to 0, below its
    // minimum of 0x800, and F4 90 80 80 to 0x110000.
    if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) {
        return 0;
    }
    return length;
}

}  // namespace

std::string to_xml_text(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 16);
    std::size_t i = 0;
    while (i < bytes.size()) {
        // Runs of plain printable ASCII, the common case, are copied whole.
        std::size_t run = i;
        while (run < bytes.size()) {
            const auto c = static_cast<unsigned char>(bytes[run]);
            if (c >= 0x80 || (c < 0x20 && c != '\t' && c != '\n' && c != '\r')) {
                break;
            }
            ++run;
        }
        out.append(bytes.substr(i, run - i));
        i = run;
        if (i == bytes.size()) {
            break;
        }
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x20) {
            put_utf8(out, 0x2400 + c);
            ++i;
            continue;
        }
        char32_t cp = 0;
        const std::size_t length = decode(bytes, i, cp);
        if (length == 0) {
            // Only this one byte is used up, so the bytes after it are judged afresh: E9 41
            // becomes U+00E9 followed by "A".
            put_utf8(out, c);
            ++i;
        } else if (cp == 0xfffe || cp == 0xffff) {
            put_utf8(out, 0xfffd);
            i += length;
        } else {
            out.append(bytes.substr(i, length));
            i += length;
        }
    }
    return out;
}
