#pragma once

// Two texts set against each other line by line, by their longest common subsequence of
// lines.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// The lines of a text, without their line ends; a last line without one counts.
std::vector<std::string> lines_of(const std::string& text);

// One step from the first text to the second: a line both have, a line only the first has
// (removed), or a line only the second has (added).
struct line_step {
    enum class kind { same, removed, added };
    kind what;
    std::size_t line;  // in the first text for same and removed, in the second for added
};

// Beyond this many lines on a side two texts are not set against each other.
inline constexpr std::size_t k_diff_lines = 2000;

// The steps from `a` to `b`, in order; none when either has more than k_diff_lines lines.
std::optional<std::vector<line_step>> line_steps(const std::vector<std::string>& a,
                                                 const std::vector<std::string>& b);
