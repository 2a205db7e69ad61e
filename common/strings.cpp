/*
 * Builds, cuts, reads and formats short pieces of text: quoted and joined strings, path parts,
 * escaped control characters, grouped digits. The functions keep no state between calls, and the
 * only string changed in place is the caller's growable_string. append_quoted works through
 * append_string, and the count form of grouped through its text form; the others stand alone.
 */
#include "common/strings.hpp"

#include <algorithm>
#include <climits>

#include "common/platform.hpp"

const std::string& append_string(growable_string& target, std::string_view text) {
    // target-> below needs a value to be there. The reference returned points into target, so it
    // ends when target is reset or destroyed.
    if (!target) {
        target.emplace();
    }
    target->append(text);
    return *target;
}

const std::string& append_quoted(growable_string& target, std::string_view text) {
    append_string(target, "\"");
    append_string(target, text);
    return append_string(target, "\"");
}

std::optional<std::string> get_filename(std::string_view path) {
    const std::size_t last = path.rfind(platform::k_separator);
    if (last == std::string_view::npos) {
        return std::nullopt;
    }
    // A path ending in the separator gives an empty name, not none: last + 1 then equals the size,
    // which substr accepts.
    return std::string(path.substr(last + 1));
}

bool is_absolute_path(std::string_view path) {
    return !path.empty() && path.front() == platform::k_separator;
}

std::string join_path(std::string_view folder, std::string_view name) {
    std::string path;
    path.reserve(folder.size() + 1 + name.size());
    path.append(folder);
    path += platform::k_separator;
    path.append(name);
    return path;
}

std::string escape_controls(std::string_view text) {
    const auto is_control = [](char c) {
        // Where char is signed, UTF-8 bytes from 0x80 up are negative and would pass as below 0x20
        // without the cast.
        return static_cast<unsigned char>(c) < 0x20 || c == '\x7f';
    };
    if (std::none_of(text.begin(), text.end(), is_control)) {
        return std::string(text);
    }
    std::string shown;
    shown.reserve(text.size() + 8);
    for (const char c : text) {
        if (!is_control(c)) {
            shown += c;
        } else if (c == '\n') {
            shown += "\\n";
        } else if (c == '\r') {
            shown += "\\r";
        } else if (c == '\t') {
            shown += "\\t";
        } else {
            static constexpr char k_digits[] = "0123456789abcdef";
            const auto byte = static_cast<unsigned char>(c);
            shown += "\\x";
            // High half first: byte 0x1b gives "1", then "b".
            shown += k_digits[byte >> 4];
            shown += k_digits[byte & 0xf];
        }
    }
    return shown;
}

int to_int(std::string_view text) {
    std::size_t i = 0;
    auto is_space = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
    };
    while (i < text.size() && is_space(text[i])) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Held at INT_MAX + 1 after each digit, so no run of digits overflows long long, while
        // INT_MIN stays reachable through the negation below.
        if (value > static_cast<long long>(INT_MAX) + 1) {
            value = static_cast<long long>(INT_MAX) + 1;
        }
    }
    if (negative) {
        value = -value;
    }
    if (value > INT_MAX) {
        return INT_MAX;
    }
    return static_cast<int>(value);
}

std::size_t utf8_prefix_length(std::string_view text, std::size_t most) {
    if (text.size() <= most) {
        return text.size();
    }
    // Back over the continuation bytes of a character the cut would split.
    std::size_t at = most;
    // text[at] is the first byte left out; a continuation byte there means the cut splits a
    // character. With bytes 61 c3 a9 and most 2, a9 moves the cut back to 1.
    while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xc0) == 0x80) {
        --at;
    }
    return at;
}

std::string grouped(std::string_view number) {
    const std::size_t digits = std::min(number.find('.'), number.size());
    std::string words;
    for (std::size_t i = 0; i < number.size(); ++i) {
        // A comma goes in where a multiple of three whole digits is left: "83412.345" has digits
        // 5, so only i = 2 gets one.
        if (i > 0 && i < digits && (digits - i) % 3 == 0) {
            words += ',';
        }
        words += number[i];
    }
    return words;
}

std::string grouped(std::size_t count) {
    return grouped(std::to_string(count));
}

std::string joined(const std::vector<std::string>& words) {
    std::string out;
    for (const std::string& word : words) {
        out += (out.empty() ? "" : " ") + word;
    }
    return out;
}
