#include "history/history_plots.hpp"

#include <algorithm>
#include <cmath>

#include "common/strings.hpp"
#include "history/history_words.hpp"
#include "report/html_text.hpp"

namespace history {

namespace {

// The lowest and highest value a plot's scale spans.
struct plot_range {
    std::size_t low = 0;
    std::size_t high = 1;
};

plot_range range_of(const std::vector<plot_line>& lines, plot_scale scale) {
    std::optional<std::size_t> least;
    std::size_t most = 0;
    for (const plot_line& line : lines) {
        for (const auto& figure : line.figures) {
            if (figure) {
                least = std::min(least.value_or(*figure), *figure);
                most = std::max(most, *figure);
            }
        }
    }
    plot_range range{0, std::max<std::size_t>(most, 1)};
    if (scale == plot_scale::logarithmic) {
        std::size_t power = 10;
        while (power < range.high) {
            power *= 10;
        }
        range.high = power;
    } else if (scale == plot_scale::fitted && least && *least > most - *least) {
        // The values keep to a band far above nought: the scale spans the band and a margin
        // of a fifth of it, at least one, on either side.
        const std::size_t margin = std::max<std::size_t>(1, (most - *least) / 5);
        range = {*least - std::min(*least, margin), most + margin};
    }
    return range;
}

// A pass's label on the axis, cut short when long.
std::string axis_label(const std::string& label) {
    constexpr std::size_t k_longest = 12;
    if (label.size() <= k_longest) {
        return escaped(label);
    }
    return escaped(label.substr(0, utf8_prefix_length(label, k_longest - 1))) + "&#8230;";
}

}  // namespace

std::string svg_plot(const std::vector<std::string>& passes, const char* id,
                     const std::vector<plot_line>& lines, plot_scale scale) {
    const bool logarithmic = scale == plot_scale::logarithmic;
    const std::size_t n = passes.size();
    const plot_range range = range_of(lines, scale);
    constexpr int step = 40, left = 56, height = 160, top_margin = 10, axis = 34;
    const int width = left + static_cast<int>(n) * step + 20;
    const auto x = [&](std::size_t i) { return left + static_cast<int>(i) * step + step / 2; };
    const auto y = [&](std::size_t value) {
        const double span = static_cast<double>(range.high - range.low);
        const double share = logarithmic
                                 ? std::log10(1.0 + static_cast<double>(value)) /
                                       std::log10(1.0 + static_cast<double>(range.high))
                                 : static_cast<double>(value - std::min(value, range.low)) / span;
        return top_margin + height - static_cast<int>(std::lround(share * height));
    };
    const int base = top_margin + height;
    std::string out = "<svg xmlns=\"http://www.w3.org/2000/svg\" id=\"" + std::string(id) +
                      "\" width=\"" + std::to_string(width) + "\" height=\"" +
                      std::to_string(base + axis) + "\" role=\"img\">\n";
    std::vector<std::size_t> ticks = {range.low, range.high};
    if (logarithmic) {
        for (std::size_t tick = 10; tick < range.high; tick *= 10) {
            ticks.push_back(tick);
        }
    }
    for (const std::size_t tick : ticks) {
        out += "<text x=\"4\" y=\"" + std::to_string(y(tick) + 4) + "\">" + count_words(tick) +
               "</text><line x1=\"" + std::to_string(left) + "\" y1=\"" + std::to_string(y(tick)) +
               "\" x2=\"" + std::to_string(width) + "\" y2=\"" + std::to_string(y(tick)) +
               "\" stroke=\"" + (tick == range.low ? "#888" : "#ddd") + "\"/>\n";
    }
    // The axis of passes: a mark at each, and as many labels as fit without touching, the
    // latest always among them.
    std::size_t longest = 1;
    for (const std::string& label : passes) {
        longest = std::max(longest, std::min<std::size_t>(label.size(), 12));
    }
    const std::size_t every =
        std::max<std::size_t>(1, (longest * 6 + 8 + step - 1) / static_cast<std::size_t>(step));
    for (std::size_t i = 0; i < n; ++i) {
        const std::string at = std::to_string(x(i));
        out += "<line x1=\"" + at + "\" y1=\"" + std::to_string(base) + "\" x2=\"" + at +
               "\" y2=\"" + std::to_string(base + 4) + "\" stroke=\"#888\"/>";
        if ((n - 1 - i) % every == 0) {
            out += "<text class=\"pass\" x=\"" + at + "\" y=\"" + std::to_string(base + 16) +
                   "\" text-anchor=\"middle\">" + axis_label(passes[i]) + "</text>";
        }
    }
    out += "\n";
    std::string legend;
    for (const plot_line& line : lines) {
        std::string points;
        std::string marks;
        for (std::size_t i = 0; i < n; ++i) {
            if (!line.figures[i]) {
                continue;
            }
            const std::size_t figure = *line.figures[i];
            points += (points.empty() ? "" : " ") + std::to_string(x(i)) + "," +
                      std::to_string(y(figure));
            marks += "<circle class=\"" + std::string(line.kind) + "\" cx=\"" +
                     std::to_string(x(i)) + "\" cy=\"" + std::to_string(y(figure)) +
                     "\" r=\"3\"><title>" + escaped(passes[i]) + ": " + count_words(figure) + " " +
                     line.words + "</title></circle>";
        }
        out += "<polyline class=\"" + std::string(line.kind) + "\" points=\"" + points + "\"/>\n" +
               marks + "\n";
        legend += "<span class=\"" + std::string(line.kind) + "\"><b>&#9632;</b> " + line.words +
                  "</span>";
    }
    return out + "</svg>\n<p class=\"legend\">" + legend + "</p>\n";
}

std::string spark_heights(const std::vector<std::optional<double>>& values) {
    double low = 0, high = 0;
    bool any = false;
    for (const std::optional<double>& v : values) {
        if (v) {
            low = any ? std::min(low, *v) : *v;
            high = any ? std::max(high, *v) : *v;
            any = true;
        }
    }
    if (!any) {
        return "";
    }
    // A page names thousands of runs: each pass is one letter of its height, drawn by the
    // page's script; a level line in the middle when every value is the same.
    std::string heights;
    for (const std::optional<double>& v : values) {
        if (!v) {
            heights += k_spark_gap;
            continue;
        }
        const double share = high > low ? (*v - low) / (high - low) : 0.5;
        heights += static_cast<char>('a' + std::lround(share * k_spark_levels));
    }
    return heights;
}

}  // namespace history
