#pragma once

// When a run's figure (its processor time, its peak memory) changed: the series of its
// values over the covered passes split where it changed most clearly, so that only a change
// that stands out of the series' own noise is told, and with the pass where it began.
//
// The rule. The series is split in two where the values on either side lie closest to
// their side's median (the least sum of absolute deviations), with at least five values
// before the split. It changed there when the level after the split differs from the level
// before it by more than `percent` of that, by more than `least`, and by more than three
// standard errors of the difference, which the values' median absolute deviation from
// their side's median gives; and when the latest values (the median of up to three after
// the split) are still on the changed side, more than a third of the change away. A
// side's level is the mean of its values without the highest and the lowest once it has
// five or more, else their median: a single value out of line amid the others moves it
// little, and is no change, unless it is the latest. A new level seen on fewer than ten
// values is asked more, since a few noisy nights can look like one: each of its values
// stands clear of every earlier value (above the highest, or below the lowest); after fewer
// than ten earlier values, or as a single value, by a change worth a line, and a single
// value by the spread of the earlier values on top of that. So nights of ±15% noise raise
// at most one alarm in 40,000 runs, however young the history, while a step of 60% after
// steady values is named on its first night, and one of 40% amid that noise on its second
// after ten nights.

#include <cstddef>
#include <optional>
#include <vector>

struct change_rule {
    double percent = 25;
    double least = 0;  // in the series' unit
};

inline constexpr std::size_t k_least_earlier_values = 5;

struct series_change {
    std::size_t from = 0;  // the index of the value where the change began
    double before = 0;     // the level of the values before it (a side's level, above)
    double now = 0;        // the level of the values from it on
    bool rise() const { return now > before; }
};

std::optional<series_change> change_in(const std::vector<double>& series, const change_rule& rule);

// The median, and the median of the absolute deviations from it.
double median_of(std::vector<double> values);
double median_deviation(const std::vector<double>& values, double median);
