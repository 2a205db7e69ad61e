#include "report/html_figures.hpp"

#include <algorithm>

#include "common/strings.hpp"
#include "common/xml_text.hpp"
#include "report/html_text.hpp"
#include "results/comparison.hpp"

namespace {

// The summary names this many of the runs that took longest.
constexpr std::size_t k_longest_runs = 20;

}  // namespace

std::string figures_line(const run_figures* now, const run_figures* other, bool comparing) {
    if (now == nullptr && other == nullptr) {
        return "";
    }
    const auto side = [](const run_figures* f, auto value) {
        return f != nullptr ? value(*f) : std::string(k_absent_value);
    };
    const auto figure = [&](const char* what, auto value) {
        return std::string(what) + " " + side(now, value) +
               (comparing ? " &rarr; " + side(other, value) : "");
    };
    return "<p class=\"figures\">" +
           figure("wall", [](const run_figures& f) { return seconds_text(f.wall_ms) + " s"; }) +
           ", " +
           figure("processor", [](const run_figures& f) { return seconds_text(f.cpu_ms) + " s"; }) +
           ", " + figure("peak", [](const run_figures& f) { return memory_text(f.peak_kib); }) +
           "</p>";
}

std::string figures_summary(const std::vector<measured_document>& measured) {
    std::int64_t wall = 0, cpu = 0, peak = 0;
    for (const measured_document& m : measured) {
        wall = saturating_sum(wall, m.figures->wall_ms);
        cpu = saturating_sum(cpu, m.figures->cpu_ms);
        peak = std::max(peak, m.figures->peak_kib);
    }
    // The runs that took longest by wall time, longest first.
    std::vector<measured_document> longest = measured;
    const auto by_time = [](const measured_document& a, const measured_document& b) {
        return a.figures->wall_ms != b.figures->wall_ms ? a.figures->wall_ms > b.figures->wall_ms
                                                        : a.figures->document < b.figures->document;
    };
    const std::size_t shown = std::min(longest.size(), k_longest_runs);
    std::partial_sort(longest.begin(), longest.begin() + static_cast<std::ptrdiff_t>(shown),
                      longest.end(), by_time);
    longest.resize(shown);
    std::string rows;
    for (const measured_document& m : longest) {
        const run_figures* f = m.figures;
        const std::string name = escaped(to_xml_text(run_name_of(f->document)));
        rows += "<tr><td>" +
                (m.entry != k_no_entry
                     ? "<a href=\"#e" + std::to_string(m.entry) + "\">" + name + "</a>"
                     : name) +
                "</td><td>" + seconds_text(f->wall_ms) + " s</td><td>" + seconds_text(f->cpu_ms) +
                " s</td><td>" + memory_text(f->peak_kib) + "</td></tr>";
    }
    return "<table class=\"summary\" id=\"totals\"><tr><th>wall time of the runs</th><td>" +
           grouped(seconds_text(wall)) + " s</td></tr><tr><th>processor time of the runs</th><td>" +
           grouped(seconds_text(cpu)) + " s</td></tr><tr><th>largest peak memory</th><td>" +
           memory_text(peak) + "</td></tr></table>\n<h3>The " + std::to_string(longest.size()) +
           " runs that took longest</h3><table class=\"summary\" id=\"longest\"><tr><th>run"
           "</th><th>wall</th><th>processor</th><th>peak</th></tr>" +
           rows + "</table>\n";
}
