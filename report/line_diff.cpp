/*
 * Splits texts into lines, then walks a table of common-subsequence lengths to list the steps from
 * one text to the other.
 */
#include "report/line_diff.hpp"

#include <algorithm>
#include <cstdint>

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    while (from <= text.size()) {
        const std::size_t end = text.find('\n', from);
        if (end == std::string::npos) {
            // A closing line end adds no empty line: "a\n" gives one line, "a\n\n" two, an empty
            // text none.
            if (from < text.size()) {
                lines.push_back(text.substr(from));
            }
            break;
        }
        lines.push_back(text.substr(from, end - from));
        from = end + 1;
    }
    return lines;
}

std::optional<std::vector<line_step>> line_steps(const std::vector<std::string>& a,
                                                 const std::vector<std::string>& b) {
    // Keeps the table below to at most 2001 by 2001 four-byte counts, about 16 MB.
    if (a.size() > k_diff_lines || b.size() > k_diff_lines) {
        return std::nullopt;
    }
    // The longest common subsequence, from the end, then walked from the start.
    std::vector<std::vector<std::uint32_t>> common(a.size() + 1,
                                                   std::vector<std::uint32_t>(b.size() + 1, 0));
    // Each cell counts the lines common to a from i on and b from j on; the extra last row and
    // column stay 0, for a side used up.
    for (std::size_t i = a.size(); i-- > 0;) {
        for (std::size_t j = b.size(); j-- > 0;) {
            common[i][j] = a[i] == b[j] ? common[i + 1][j + 1] + 1
                                        : std::max(common[i + 1][j], common[i][j + 1]);
        }
    }
    std::vector<line_step> steps;
    std::size_t i = 0, j = 0;
    while (i < a.size() || j < b.size()) {
        if (i < a.size() && j < b.size() && a[i] == b[j]) {
            steps.push_back({line_step::kind::same, i});
            ++i;
            ++j;
        } else if (j < b.size() && (i == a.size() || common[i][j + 1] >= common[i + 1][j])) {
            // A tie takes the added line first: "x" against "y" gives added, then removed.
            steps.push_back({line_step::kind::added, j});
            ++j;
        } else {
            steps.push_back({line_step::kind::removed, i});
            ++i;
        }
    }
    return steps;
}
