#pragma once

// The history page's plots: lines of figures over the covered passes, drawn as SVG.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace history {

// One line of a plot: a figure per covered pass, none where it has no meaning.
struct plot_line {
    const char* kind;  // its class, and in the legend its words
    const char* words;
    std::vector<std::optional<std::size_t>> figures;
};

// A linear scale from nought; one from near the lowest value to the highest, so that a
// change of a few runs shows beside a level of thousands; one that shows ten beside ten
// thousand.
enum class plot_scale { linear, fitted, logarithmic };

// The lines over the passes (their labels, in order, along an axis that names as many of
// them as fit) as an SVG picture with its legend.
std::string svg_plot(const std::vector<std::string>& passes, const char* id,
                     const std::vector<plot_line>& lines, plot_scale scale);

// A plot a line high of one figure over the passes, its lowest value at the bottom and its
// highest at the top, a pass without one a gap, as the height of each pass: a letter from
// 'a' (the bottom) to 'a' + `k_spark_levels`, or `k_spark_gap`; empty when no pass has a
// value. The page's script draws it.
inline constexpr int k_spark_levels = 16;
inline constexpr char k_spark_gap = '-';
std::string spark_heights(const std::vector<std::optional<double>>& values);

}  // namespace history
