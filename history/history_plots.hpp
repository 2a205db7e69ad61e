#pragma once

// The history page's plots: lines of figures over the covered passes, drawn as SVG to the
// width of the page, and each run's small plot of its processor time.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace history {

// One line of a plot: a figure per covered pass, none where it has no meaning. Lines are
// told apart by their stroke and marks as well as their colour.
struct plot_line {
    const char* kind;   // its class
    const char* words;  // in the legend
    std::vector<std::optional<std::size_t>> figures;
};

// A linear scale from nought; one from near the lowest value to the highest, so that a
// change of a few runs shows beside a level of thousands; one that shows ten beside ten
// thousand, said to be so on its axis.
enum class plot_scale { linear, fitted, logarithmic };

// What the figures count, as the value axis names it: "runs", or "s" for figures in
// milliseconds shown as seconds.
struct plot_unit {
    const char* name;
    std::size_t per_unit = 1;  // figures in one unit
};
inline constexpr plot_unit k_runs_unit{"runs", 1};
inline constexpr plot_unit k_seconds_unit{"seconds", 1000};

// A pass on the axis: its label, for the marks' titles, and what the axis says of it.
struct plot_pass {
    std::string label;
    std::string axis;
};

// What the axis says of each pass: what tells the labels apart. Labels that hold a date
// (2027-01-03) are said by it, without the year when all have the same; others without
// what all of them begin or end with; where that leaves them alike, by the date each was
// recorded on.
std::vector<plot_pass> plot_passes(const std::vector<std::string>& labels,
                                   const std::vector<std::string>& recorded_at);

// The lines over the passes, with a value axis of ticks in `unit`, a pass axis and a legend.
std::string svg_plot(const std::vector<plot_pass>& passes, const char* id,
                     const std::vector<plot_line>& lines, plot_scale scale, plot_unit unit);

// A run's processor time over the passes as the heights the page's script draws it from:
// a letter from 'a' (the lowest) to 'a' + `k_spark_levels` (the highest) for each pass,
// `k_spark_gap` for a pass without one; empty when no pass has a value.
inline constexpr int k_spark_levels = 16;
inline constexpr char k_spark_gap = '-';
std::string spark_heights(const std::vector<std::optional<double>>& values);

}  // namespace history
