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

// A linear scale, or one that shows ten beside ten thousand.
enum class plot_scale { linear, logarithmic };

// The lines over the passes (their labels, in order) as an SVG picture with its legend.
std::string svg_plot(const std::vector<std::string>& passes, const char* id,
                     const std::vector<plot_line>& lines, plot_scale scale);

// A plot a line high of one figure over the passes, its lowest value at the bottom and its
// highest at the top, a pass without one a gap; empty when no pass has a value.
std::string sparkline(const std::vector<std::optional<double>>& values);

}  // namespace history
