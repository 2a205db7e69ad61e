/*
 * Builds SVG markup as strings for a history of passes: a full plot with gridlines, marks and a
 * legend, and a tiny line with no axis or labels. Both first scan their values for a range, then
 * map each value to a pixel height, where larger values get smaller y since SVG counts downwards.
 * They share no state and treat missing values differently: the plot joins the points on either
 * side of a gap, while the small line starts anew after it.
 */
#include "history_plots.hpp"

#include <algorithm>
#include <cmath>

#include "history_words.hpp"
#include "html_text.hpp"

namespace history {

// Each line's figures are indexed by pass, so they need at least as many entries as passes. The y
// axis is shared by all lines and starts at zero.
std::string svg_plot(const std::vector<std::string>& passes, const char* id,
                     const std::vector<plot_line>& lines, plot_scale scale) {
    const bool logarithmic = scale == plot_scale::logarithmic;
    const std::size_t n = passes.size();
    // Starting at 1 keeps the divisor in y above zero when there are no figures or all are 0.
    std::size_t top = 1;
    for (const plot_line& line : lines) {
        for (const auto& figure : line.figures) {
            top = std::max(top, figure.value_or(0));
        }
    }
    // The top is rounded up to a power of ten, at least 10, so it falls on a tick: 37 becomes 100,
    // while 100 stays.
    if (logarithmic) {
        std::size_t power = 10;
        while (power < top) {
            power *= 10;
        }
        top = power;
    }
    const int step = 40, left = 50, height = 160, bottom = 20;
    const int width = left + static_cast<int>(n) * step + 20;
    auto x = [&](std::size_t i) { return left + static_cast<int>(i) * step + step / 2; };
    auto y = [&](std::size_t value) {
        // Adding 1 before the logarithm lets 0 be drawn, at share 0. With top 100, a value of 9
        // gives about 0.499, so y is 170 - 79 = 91.
        const double share = logarithmic ? std::log10(1.0 + static_cast<double>(value)) /
                                               std::log10(1.0 + static_cast<double>(top))
                                         : static_cast<double>(value) / static_cast<double>(top);
        return 10 + height - static_cast<int>(share * height);
    };
    std::string out = "<svg xmlns=\"http://www.w3.org/2000/svg\" id=\"" + std::string(id) +
                      "\" width=\"" + std::to_string(width) + "\" height=\"" +
                      std::to_string(height + 10 + bottom) + "\" role=\"img\">\n";
    std::vector<std::size_t> ticks = {0, top};
    if (logarithmic) {
        // Stops short of top, which is already in the list: top 1000 adds 10 and 100.
        for (std::size_t tick = 10; tick < top; tick *= 10) {
            ticks.push_back(tick);
        }
    }
    // Gridlines are written before the data because SVG paints in document order, so the curves
    // lie over them.
    for (const std::size_t tick : ticks) {
        out += "<text x=\"4\" y=\"" + std::to_string(y(tick) + 4) + "\">" + count_words(tick) +
               "</text><line x1=\"" + std::to_string(left) + "\" y1=\"" + std::to_string(y(tick)) +
               "\" x2=\"" + std::to_string(width) + "\" y2=\"" + std::to_string(y(tick)) +
               "\" stroke=\"" + (tick == 0 ? "#888" : "#ddd") + "\"/>\n";
    }
    // Gathered in the same loop but written after the svg closes, since its spans are HTML.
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
        legend +=
            "<span class=\"" + std::string(line.kind) + "\">&#9632; " + line.words + "</span>";
    }
    return out + "</svg>\n<p class=\"legend\">" + legend + "</p>\n";
}

std::string sparkline(const std::vector<std::optional<double>>& values) {
    double low = 0, high = 0;
    bool any = false;
    for (const std::optional<double>& v : values) {
        if (v) {
            // The first value present replaces the initial 0, so 5 and 7 span 5 to 7, not 0 to 7.
            low = any ? std::min(low, *v) : *v;
            high = any ? std::max(high, *v) : *v;
            any = true;
        }
    }
    if (!any) {
        return "";
    }
    // A page names thousands of runs: the line is a path of steps from one pass to the next,
    // a few bytes a pass.
    constexpr int k_step = 4, k_height = 16;
    const int width = std::max(2, static_cast<int>(values.size()) * k_step);
    // A level line in the middle when every value is the same.
    const auto y = [&](double v) {
        const double share = high > low ? (v - low) / (high - low) : 0.5;
        return 1 + k_height - static_cast<int>(std::lround(share * k_height));
    };
    std::string path;
    std::optional<int> last;  // the height of the pass before, when it has a value
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (!values[i]) {
            last.reset();
            continue;
        }
        const int at = y(*values[i]);
        if (!last) {
            // A pass after a gap begins a line of its own, a dot until the next.
            path += "M" + std::to_string(static_cast<int>(i) * k_step + 1) + " " +
                    std::to_string(at) + "h0l";
        } else {
            // Steps are relative pairs, and a minus sign doubles as the separator. Values 1, 3, 2
            // have heights 17, 1, 9 and give "M1 17h0l4-16 4 8 ". Subtracting heights already
            // rounded keeps rounding errors from adding up along the line.
            const int rise = at - *last;
            path += std::to_string(k_step) + (rise < 0 ? "" : " ") + std::to_string(rise) + " ";
        }
        last = at;
    }
    return "<svg class=\"spark\" width=\"" + std::to_string(width) + "\" height=\"" +
           std::to_string(k_height + 2) + "\"><path d=\"" + path + "\"/></svg>";
}

}  // namespace history
