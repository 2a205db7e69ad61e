#pragma once

// The growable string through which paths and command lines are put together.
// Absent (no value) until the first append; an empty append makes it present.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

using growable_string = std::optional<std::string>;

const std::string& append_string(growable_string& target, std::string_view text);
// Appends the text enclosed in double quotes; nothing inside it is escaped.
const std::string& append_quoted(growable_string& target, std::string_view text);

// The text after the last path separator, or none when the path holds none.
std::optional<std::string> get_filename(std::string_view path);

// True when the path is absolute on this platform.
bool is_absolute_path(std::string_view path);

// A path with a separator and a name appended.
std::string join_path(std::string_view folder, std::string_view name);

// Converts as atoi does: leading white space, an optional sign, decimal digits; the rest
// is ignored and text without digits gives 0. Out-of-range values saturate.
int to_int(std::string_view text);

// The text as it may stand in a line of a text report: each control character (below a
// blank, and DEL) written as its escape, "\n", "\r", "\t" or "\xHH", so that a name with a
// line break in it stays on its one line. Other text, backslashes included, is unchanged.
std::string escape_controls(std::string_view text);

// A number's whole part in groups of three digits, as the pages and the history write
// numbers: "40,000", "83,412.345"; `grouped(40000)` is "40,000".
std::string grouped(std::string_view number);
std::string grouped(std::size_t count);

// The words set apart by blanks: "a b c".
std::string joined(const std::vector<std::string>& words);

// The length of the longest start of the UTF-8 text that is at most `most` bytes and ends
// at a character's boundary.
std::size_t utf8_prefix_length(std::string_view text, std::size_t most);

// True when the text is present and holds at least one character.
inline bool is_set(const growable_string& text) {
    return text && !text->empty();
}
