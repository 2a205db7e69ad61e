#include "history/history_plots.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <regex>
#include <set>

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

// A step of 1, 2 or 5 times a power of ten that cuts the range into about four.
std::size_t tick_step(std::size_t span) {
    const double raw = static_cast<double>(std::max<std::size_t>(span, 1)) / 4.0;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    double step = power;
    for (const double m : {1.0, 2.0, 5.0, 10.0}) {
        if (m * power >= raw) {
            step = m * power;
            break;
        }
    }
    // Figures are whole: no step below one.
    return std::max<std::size_t>(1, static_cast<std::size_t>(step));
}

// The ticks of the scale, which a fitted or linear range is widened to: it begins and ends
// on one.
std::vector<std::size_t> ticks_of(plot_range& range, plot_scale scale) {
    std::vector<std::size_t> ticks;
    if (scale == plot_scale::logarithmic) {
        ticks.push_back(0);
        for (std::size_t tick = 1; tick <= range.high; tick *= 10) {
            ticks.push_back(tick);
        }
        return ticks;
    }
    const std::size_t step = tick_step(range.high - range.low);
    range.low = range.low / step * step;
    range.high = (range.high + step - 1) / step * step;
    for (std::size_t tick = range.low; tick <= range.high; tick += step) {
        ticks.push_back(tick);
    }
    return ticks;
}

// A tick's value in the axis's unit: whole runs, seconds with as many decimals as the
// steps need.
std::string tick_text(std::size_t value, const plot_unit& unit, std::size_t step) {
    if (unit.per_unit == 1) {
        return count_words(value);
    }
    const int decimals = step >= unit.per_unit ? 0 : step * 10 >= unit.per_unit ? 1 : 2;
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals,
                  static_cast<double>(value) / static_cast<double>(unit.per_unit));
    return grouped(text);
}

std::string percent(double share) {
    char text[16];
    std::snprintf(text, sizeof text, "%.2f%%", share * 100.0);
    return text;
}

// What all the texts begin with, cut back to just after a separator, and what they end
// with, cut forward to a separator: their differing middles.
std::vector<std::string> differing_middles(const std::vector<std::string>& texts) {
    if (texts.size() < 2) {
        return texts;
    }
    std::size_t prefix = texts.front().size(), suffix = texts.front().size();
    for (const std::string& t : texts) {
        std::size_t i = 0;
        while (i < prefix && i < t.size() && t[i] == texts.front()[i]) {
            ++i;
        }
        prefix = i;
        std::size_t j = 0;
        while (j < suffix && j < t.size() &&
               t[t.size() - 1 - j] == texts.front()[texts.front().size() - 1 - j]) {
            ++j;
        }
        suffix = j;
    }
    const auto separator = [](char c) {
        return c == '-' || c == '_' || c == ' ' || c == '/' || c == '.';
    };
    while (prefix > 0 && !separator(texts.front()[prefix - 1])) {
        --prefix;
    }
    while (suffix > 0 && !separator(texts.front()[texts.front().size() - suffix])) {
        --suffix;
    }
    std::vector<std::string> middles;
    for (const std::string& t : texts) {
        const std::size_t end = t.size() >= prefix + suffix ? t.size() - suffix : prefix;
        middles.push_back(t.substr(std::min(prefix, t.size()), end - std::min(prefix, end)));
    }
    return middles;
}

// Whether the texts say each of `count` passes by a text of its own.
bool tells_apart(const std::vector<std::string>& texts, std::size_t count) {
    const std::set<std::string> seen(texts.begin(), texts.end());
    return texts.size() == count && seen.size() == count && !seen.count("");
}

// A text on the axis, cut short when long.
std::string short_text(const std::string& text) {
    constexpr std::size_t k_longest = 10;
    if (text.size() <= k_longest) {
        return text;
    }
    return text.substr(0, utf8_prefix_length(text, k_longest - 1)) + "\u2026";
}

}  // namespace

std::vector<plot_pass> plot_passes(const std::vector<std::string>& labels,
                                   const std::vector<std::string>& recorded_at) {
    static const std::regex date("(\\d{4})-(\\d{2})-(\\d{2})");
    std::vector<std::string> axis;
    // Labels that each hold a date are said by it.
    std::vector<std::string> years, days;
    for (const std::string& label : labels) {
        std::smatch m;
        if (!std::regex_search(label, m, date)) {
            break;
        }
        years.push_back(m[1]);
        days.push_back(m[2].str() + "-" + m[3].str());
    }
    if (days.size() == labels.size() && !labels.empty()) {
        const bool one_year = std::all_of(years.begin(), years.end(),
                                          [&](const std::string& y) { return y == years.front(); });
        for (std::size_t i = 0; i < labels.size(); ++i) {
            axis.push_back(one_year ? days[i] : years[i] + "-" + days[i]);
        }
    }
    if (!tells_apart(axis, labels.size())) {
        axis = differing_middles(labels);
    }
    if (!tells_apart(axis, labels.size())) {
        axis.clear();
        for (const std::string& r : recorded_at) {
            axis.push_back(r.size() >= 10 ? r.substr(5, 5) : r);
        }
        // Two passes of a day both say it: the label tells them apart in its title.
        if (!tells_apart(axis, labels.size())) {
            axis = labels;
        }
    }
    std::vector<plot_pass> passes;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        passes.push_back({labels[i], short_text(axis[i])});
    }
    return passes;
}

std::string svg_plot(const std::vector<plot_pass>& passes, const char* id,
                     const std::vector<plot_line>& lines, plot_scale scale, plot_unit unit) {
    const bool logarithmic = scale == plot_scale::logarithmic;
    const std::size_t n = passes.size();
    plot_range range = range_of(lines, scale);
    const std::vector<std::size_t> ticks = ticks_of(range, scale);
    const std::size_t step = ticks.size() > 1 ? ticks[1] - ticks[0] : 1;
    constexpr int height = 150, top = 8;
    // The pass axis: its labels upright where they are many or long, so that each pass
    // has one; on a narrow page every other, then every fourth, the latest always among
    // them.
    std::size_t longest = 1;
    for (const plot_pass& p : passes) {
        longest = std::max(longest, p.axis.size());
    }
    const bool upright = longest > 6 || (longest > 3 && n > 8);
    const int axis = upright ? 12 + static_cast<int>(longest) * 7 : 22;
    const std::size_t every = std::max<std::size_t>(1, (n + 59) / 60);
    const int base = top + height;
    const auto x = [&](std::size_t i) {
        return percent((static_cast<double>(i) + 0.5) / static_cast<double>(n));
    };
    const auto y = [&](std::size_t value) {
        const double span = static_cast<double>(range.high - range.low);
        const double share = logarithmic
                                 ? std::log10(1.0 + static_cast<double>(value)) /
                                       std::log10(1.0 + static_cast<double>(range.high))
                                 : static_cast<double>(value - std::min(value, range.low)) / span;
        return std::to_string(base - static_cast<int>(std::lround(share * height)));
    };
    const std::string total = std::to_string(base + axis);
    const std::string unit_words =
        std::string(unit.name) + (logarithmic ? ", on a logarithmic scale" : "");
    // The value axis, its ticks and its unit, beside the plot's area.
    std::string out = "<figure class=\"plot\" id=\"" + std::string(id) +
                      "\"><div class=\"plot-body\"><svg class=\"values\" width=\"64\" height=\"" +
                      total +
                      "\" aria-hidden=\"true\"><text class=\"unit\" transform=\"rotate(-90) "
                      "translate(-" +
                      std::to_string(base / 2) + " 12)\" text-anchor=\"middle\">" +
                      escaped(unit_words) + "</text>";
    for (const std::size_t tick : ticks) {
        out += "<text x=\"58\" y=\"" + std::to_string(std::stoi(y(tick)) + 4) +
               "\" text-anchor=\"end\">" + tick_text(tick, unit, step) + "</text>";
    }
    out += "</svg><svg class=\"area\" width=\"100%\" height=\"" + total +
           "\" role=\"img\" aria-label=\"" + escaped(unit_words) + " per pass\">\n";
    for (const std::size_t tick : ticks) {
        out += "<line x1=\"0\" x2=\"100%\" y1=\"" + y(tick) + "\" y2=\"" + y(tick) + "\" class=\"" +
               (tick == range.low ? "base" : "tick") + "\"/>";
    }
    out += "\n";
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t from_latest = n - 1 - i;
        if (from_latest % every != 0) {
            continue;
        }
        // Every other label goes on a phone's width where there are more than 20, every
        // fourth where there are more than 40.
        std::string classes = n > 20 && from_latest % (2 * every) != 0 ? "o2" : "";
        if (n > 40 && from_latest % (4 * every) != 0) {
            classes += classes.empty() ? "o4" : " o4";
        }
        out += "<text class=\"pass" + (classes.empty() ? "" : " " + classes) + "\" x=\"" + x(i) +
               "\" y=\"" + std::to_string(base + (upright ? 6 : 16)) + "\"" +
               (upright ? " writing-mode=\"tb\"" : " text-anchor=\"middle\"") + ">" +
               escaped(passes[i].axis) + "<title>" + escaped(passes[i].label) + "</title></text>";
    }
    out += "\n";
    std::string legend;
    for (const plot_line& line : lines) {
        std::optional<std::size_t> last;
        std::string segments, marks;
        for (std::size_t i = 0; i < n; ++i) {
            if (!line.figures[i]) {
                last.reset();
                continue;
            }
            const std::size_t figure = *line.figures[i];
            if (last) {
                segments += "<line x1=\"" + x(*last) + "\" y1=\"" + y(*line.figures[*last]) +
                            "\" x2=\"" + x(i) + "\" y2=\"" + y(figure) + "\"/>";
            }
            last = i;
            marks += "<circle cx=\"" + x(i) + "\" cy=\"" + y(figure) + "\" r=\"3\"><title>" +
                     escaped(passes[i].label) + ": " + tick_text(figure, unit, 1) + " " +
                     (unit.per_unit == 1 ? std::string() : "s ") + line.words + "</title></circle>";
        }
        out += "<g class=\"" + std::string(line.kind) + "\">" + segments + marks + "</g>\n";
        legend += "<span class=\"" + std::string(line.kind) +
                  "\"><svg width=\"28\" height=\"10\" aria-hidden=\"true\"><line x1=\"1\" y1=\"5\" "
                  "x2=\"27\" y2=\"5\"/><circle cx=\"14\" cy=\"5\" r=\"3\"/></svg> " +
                  line.words + "</span>";
    }
    return out + "</svg></div><figcaption class=\"legend\">" + legend + "</figcaption></figure>\n";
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
