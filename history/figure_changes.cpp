#include "history/figure_changes.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// A level seen on fewer values than this is seen on few: a new one must stand clear of
// every earlier value.
constexpr std::size_t k_few_values = 10;
// A change must be this many standard errors of the difference of the two levels.
constexpr double k_errors = 3.0;
// The standard deviation of normal noise per median absolute deviation, and the standard
// error of a median per standard deviation over the square root of the values.
constexpr double k_sigma_per_deviation = 1.4826;
constexpr double k_error_per_sigma = 1.2533;

std::vector<double> values_in(const std::vector<double>& series, std::size_t from, std::size_t to) {
    return {series.begin() + static_cast<std::ptrdiff_t>(from),
            series.begin() + static_cast<std::ptrdiff_t>(to)};
}

// The sum of the absolute deviations from their median of the first m values of `sorted`,
// which are in order: the upper half's sum less the lower half's, the median falling out.
double spread_of_sorted(const std::vector<double>& sorted, std::size_t m) {
    double sum = 0;
    for (std::size_t i = 0; i < m / 2; ++i) {
        sum += sorted[m - 1 - i] - sorted[i];
    }
    return sum;
}

// For every split of the series, the spread of the values before it: spreads[at] for the
// values [0, at). Each value is put in order among those before it, so that every split
// costs one pass over the values rather than a sort.
std::vector<double> prefix_spreads(const std::vector<double>& series) {
    std::vector<double> sorted, spreads(series.size() + 1, 0);
    sorted.reserve(series.size());
    for (std::size_t at = 0; at < series.size(); ++at) {
        sorted.insert(std::upper_bound(sorted.begin(), sorted.end(), series[at]), series[at]);
        spreads[at + 1] = spread_of_sorted(sorted, sorted.size());
    }
    return spreads;
}

// The level of a side: the mean of its values without the highest and the lowest, once it
// has five or more, else their median. Steadier than the median where the noise is even,
// and no single value out of line moves it far.
double level_of(std::vector<double> values) {
    if (values.size() < 5) {
        return median_of(std::move(values));
    }
    std::sort(values.begin(), values.end());
    double sum = 0;
    for (std::size_t i = 1; i + 1 < values.size(); ++i) {
        sum += values[i];
    }
    return sum / static_cast<double>(values.size() - 2);
}

}  // namespace

double median_of(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    const std::size_t middle = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(middle),
                     values.end());
    const double upper = values[middle];
    if (values.size() % 2 == 1) {
        return upper;
    }
    const double lower =
        *std::max_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(middle));
    return (lower + upper) / 2;
}

double median_deviation(const std::vector<double>& values, double median) {
    std::vector<double> deviations;
    deviations.reserve(values.size());
    for (const double v : values) {
        deviations.push_back(std::fabs(v - median));
    }
    return median_of(std::move(deviations));
}

std::optional<series_change> change_in(const std::vector<double>& series, const change_rule& rule) {
    const std::size_t n = series.size();
    if (n < k_least_earlier_values + 1) {
        return std::nullopt;
    }
    // Most series are as they were: when all their values lie closer together than a change
    // worth a line, no two levels of them can be that far apart, nor the earlier one so
    // low that a smaller change would count.
    const auto [lowest, highest] = std::minmax_element(series.begin(), series.end());
    if (*highest - *lowest <= std::max(rule.least, *lowest * rule.percent / 100.0)) {
        return std::nullopt;
    }
    // The split where both sides lie closest to their medians.
    const std::vector<double> before_spreads = prefix_spreads(series);
    const std::vector<double> after_spreads =
        prefix_spreads(std::vector<double>(series.rbegin(), series.rend()));
    std::size_t split = 0;
    double least_spread = 0;
    for (std::size_t at = k_least_earlier_values; at < n; ++at) {
        const double spread = before_spreads[at] + after_spreads[n - at];
        if (split == 0 || spread < least_spread) {
            split = at;
            least_spread = spread;
        }
    }
    const std::vector<double> before = values_in(series, 0, split);
    const std::vector<double> after = values_in(series, split, n);
    const double was = level_of(before);
    const double now = level_of(after);
    const double change = std::fabs(now - was);
    // The series' own spread: the values' deviations from their side's median, as the
    // standard error of the difference of the two levels.
    std::vector<double> deviations;
    for (const auto* side : {&before, &after}) {
        const double median = median_of(*side);
        for (const double v : *side) {
            deviations.push_back(std::fabs(v - median));
        }
    }
    const double sigma = k_sigma_per_deviation * median_of(std::move(deviations));
    const double error = k_error_per_sigma * sigma *
                         std::sqrt(1.0 / static_cast<double>(before.size()) +
                                   1.0 / static_cast<double>(after.size()));
    const bool stands_out =
        change > rule.least && change > was * rule.percent / 100.0 && change > k_errors * error;
    // The latest values, up to three of those after the split, are still changed.
    const double lately = median_of(values_in(series, std::max(split, n >= 3 ? n - 3 : 0), n));
    const bool still = (lately - was) * (now - was) > 0 && std::fabs(lately - was) > change / 3;
    if (!stands_out || !still) {
        return std::nullopt;
    }
    // A new level seen on few values is asked more: a few noisy nights after few values
    // can look like one. Each of its values stands clear of every earlier value; after few
    // earlier values, or as a single value, by a change worth a line, and a single one by
    // the earlier values' spread on top of that.
    if (after.size() < k_few_values) {
        const auto [low, high] = std::minmax_element(before.begin(), before.end());
        const auto [low_after, high_after] = std::minmax_element(after.begin(), after.end());
        const double gap = now > was ? *low_after - *high : *low - *high_after;
        const double worth = std::max(rule.least, was * rule.percent / 100.0);
        const bool single = after.size() == 1;
        const double margin =
            before.size() < k_few_values || single ? worth + (single ? *high - *low : 0.0) : 0.0;
        if (gap <= margin) {
            return std::nullopt;
        }
    }
    return series_change{split, was, now};
}
