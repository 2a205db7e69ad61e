/*
 * Makes text fit to stand in HTML or in a URL, by replacing single bytes and building a new
 * string. UTF-8 sequences pass whole through the HTML form, while the URL forms escape each of
 * their bytes.
 */
#include "report/html_text.hpp"

// Both quotes are replaced too, so the result fits an attribute value quoted either way. Text
// already escaped is escaped again.
std::string escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

namespace {

// Every byte but letters, digits, "-", ".", "_", "~" and those of `kept` as "%XX".
std::string percent_encoded(std::string_view text, std::string_view kept) {
    static constexpr char k_digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // A plain char may be negative, and its shifted value would then index before k_digits. As
        // unsigned, 0xE9 gives 14 and 9, so "%E9".
        const auto byte = static_cast<unsigned char>(c);
        const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                                (byte >= '0' && byte <= '9') || c == '-' || c == '.' || c == '_' ||
                                c == '~' || kept.find(c) != std::string_view::npos;
        if (unreserved) {
            out += c;
        } else {
            out += '%';
            out += k_digits[byte >> 4];
            out += k_digits[byte & 0xf];
        }
    }
    return out;
}

}  // namespace

std::string link_path(std::string_view path) {
    return percent_encoded(path, "/");
}

std::string query_value(std::string_view text) {
    // Keeps nothing extra: "&", "=", "+" and "/" inside a value are encoded and cannot split the
    // query.
    return percent_encoded(text, "");
}
