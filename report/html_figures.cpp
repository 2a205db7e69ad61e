/*
 * Turns the measured times and peak memory of runs into HTML: a line for one run, and summary
 * tables for one pass or for two passes compared. A measured document has two sides of figures,
 * and either pointer may be null. The summary of one pass reads the first side; the comparison
 * takes the first as before and the second as now. Both summaries add up the totals over the whole
 * list, then pick the longest runs of the side they show and write a row for each. Nothing is kept
 * between calls.
 */
#include "report/html_figures.hpp"

#include <algorithm>

#include "common/strings.hpp"
#include "common/xml_text.hpp"
#include "report/html_text.hpp"
#include "results/comparison.hpp"

namespace {

// The summary names this many of the runs that took longest.
constexpr std::size_t k_longest_runs = 20;

// What the runs of one pass used together.
struct totals {
    // Times are summed, but `peak` keeps the largest single value, since adding up the peaks of
    // separate runs would name an amount that no run used. `runs` counts the runs that have
    // figures, so it can be smaller than the list. With no figures everything stays 0.
    std::int64_t wall = 0, cpu = 0, peak = 0;
    std::size_t runs = 0;
    void add(const run_figures* f) {
        if (f != nullptr) {
            wall = saturating_sum(wall, f->wall_ms);
            cpu = saturating_sum(cpu, f->cpu_ms);
            peak = std::max(peak, f->peak_kib);
            ++runs;
        }
    }
};

// The documents with figures on `side` that took longest by wall time, longest first.
std::vector<measured_document> longest_of(const std::vector<measured_document>& measured,
                                          const run_figures* measured_document::*side) {
    // Leaving out documents without figures on `side` is what lets the ordering below and the
    // callers' row loops follow that pointer unchecked. The entries are copies, but their pointers
    // still lead to the caller's figures.
    std::vector<measured_document> longest;
    for (const measured_document& m : measured) {
        if (m.*side != nullptr) {
            longest.push_back(m);
        }
    }
    // Equal times are ordered by document, because `std::partial_sort` promises no order among
    // equals and the list could otherwise vary. Runs b and a at 900 ms and c at 1200 ms come out
    // as c, a, b.
    const auto by_time = [side](const measured_document& a, const measured_document& b) {
        const run_figures& x = *(a.*side);
        const run_figures& y = *(b.*side);
        return x.wall_ms != y.wall_ms ? x.wall_ms > y.wall_ms : x.document < y.document;
    };
    // Of 500 runs the first 20 are sorted and the rest, in no set order, are cut off; of 7 runs
    // all 7 are kept. Without the minimum, a short list would put the sort's middle past its end.
    const std::size_t shown = std::min(longest.size(), k_longest_runs);
    std::partial_sort(longest.begin(), longest.begin() + static_cast<std::ptrdiff_t>(shown),
                      longest.end(), by_time);
    longest.resize(shown);
    return longest;
}

}  // namespace

// Empty words are passed on as they are, so that a run without figures leaves no empty paragraph.
std::string figures_line(const run_figures* now, const run_figures* other, bool comparing) {
    const std::string words = figures_words(now, other, comparing);
    return words.empty() ? words : "<p class=\"figures\">" + words + "</p>";
}

// The result is mark-up and must not be escaped again. When `comparing`, `now` stands to the left
// of the arrow and `other` to the right, so the order of the arguments sets the direction. If just
// one side is missing, its values show as `k_absent_value`.
std::string figures_words(const run_figures* now, const run_figures* other, bool comparing) {
    if (now == nullptr && other == nullptr) {
        return "";
    }
    // `value` is called only when there are figures, so the formatting lambdas below need no null
    // check.
    const auto side = [](const run_figures* f, auto value) {
        return f != nullptr ? value(*f) : std::string(k_absent_value);
    };
    const auto figure = [&](const char* what, auto value) {
        return std::string(what) + " " + side(now, value) +
               (comparing ? " &rarr; " + side(other, value) : "");
    };
    return figure("wall", [](const run_figures& f) { return seconds_text(f.wall_ms) + " s"; }) +
           ", " +
           figure("processor", [](const run_figures& f) { return seconds_text(f.cpu_ms) + " s"; }) +
           ", " + figure("peak", [](const run_figures& f) { return memory_text(f.peak_kib); });
}

std::string figures_summary(const std::vector<measured_document>& measured) {
    totals all;
    for (const measured_document& m : measured) {
        all.add(m.figures);
    }
    const std::vector<measured_document> longest =
        longest_of(measured, &measured_document::figures);
    std::string rows;
    for (const measured_document& m : longest) {
        const run_figures* f = m.figures;
        const std::string name = escaped(to_xml_text(run_name_of(f->document)));
        // A run with an entry links to it, entry 12 to "#e12", so the entry's id must have the
        // same form. The `data-label` values repeat the column headings because the report's style
        // hides the heading row on narrow screens and prints the labels instead; change both
        // together.
        rows += "<tr><td>" +
                (m.entry != k_no_entry
                     ? "<a href=\"#e" + std::to_string(m.entry) + "\">" + name + "</a>"
                     : name) +
                "</td><td data-label=\"wall\">" + seconds_text(f->wall_ms) +
                " s</td><td data-label=\"processor\">" + seconds_text(f->cpu_ms) +
                " s</td><td data-label=\"peak\">" + memory_text(f->peak_kib) + "</td></tr>";
    }
    // The totals cover all runs with figures, not just those listed below them. The heading gives
    // the number really listed, and with nothing measured the tables still appear, with zero
    // totals and no rows.
    return "<table class=\"summary\" id=\"totals\"><tr><th>wall time of the runs</th><td>" +
           grouped(seconds_text(all.wall)) +
           " s</td></tr><tr><th>processor time of the runs</th><td>" +
           grouped(seconds_text(all.cpu)) + " s</td></tr><tr><th>largest peak memory</th><td>" +
           memory_text(all.peak) + "</td></tr></table>\n<h3>The " + std::to_string(longest.size()) +
           " runs that took longest</h3><table class=\"summary changes\" id=\"longest\"><tr><th>run"
           "</th><th>wall</th><th>processor</th><th>peak</th></tr>" +
           rows + "</table>\n";
}

std::string compared_figures_summary(const std::vector<measured_document>& measured) {
    totals before, now;
    for (const measured_document& m : measured) {
        // The sides are added up apart, so a run measured on one side counts there alone. The
        // "runs measured" row shows when the two totals rest on different numbers of runs.
        before.add(m.figures);
        now.add(m.other);
    }
    // Ranked by the time taken now. A run with figures only from before adds to the earlier totals
    // but gets no row, so in the loop below `m.other` is not null, while `m.figures` may be.
    const std::vector<measured_document> longest = longest_of(measured, &measured_document::other);
    const auto seconds = [](std::int64_t ms) { return grouped(seconds_text(ms)) + " s"; };
    const auto row = [](const char* what, const std::string& a, const std::string& b) {
        return std::string("<tr><th>") + what + "</th><td data-label=\"before\">" + a +
               "</td><td data-label=\"now\">" + b + "</td></tr>";
    };
    std::string rows;
    for (const measured_document& m : longest) {
        const std::string name = escaped(to_xml_text(run_name_of(m.other->document)));
        // Gives the earlier value of one cell in brackets; a run without earlier figures says
        // "(new)" in each of its three cells.
        const auto was = [&](auto value) {
            return m.figures != nullptr ? " <small>(" + value(*m.figures) + ")</small>"
                                        : std::string(" <small>(new)</small>");
        };
        rows += "<tr><td>" +
                (m.entry != k_no_entry
                     ? "<a href=\"#e" + std::to_string(m.entry) + "\">" + name + "</a>"
                     : name) +
                "</td><td data-label=\"wall\">" + seconds_text(m.other->wall_ms) + " s" +
                was([](const run_figures& f) { return seconds_text(f.wall_ms) + " s"; }) +
                "</td><td data-label=\"processor\">" + seconds_text(m.other->cpu_ms) + " s" +
                was([](const run_figures& f) { return seconds_text(f.cpu_ms) + " s"; }) +
                "</td><td data-label=\"peak\">" + memory_text(m.other->peak_kib) +
                was([](const run_figures& f) { return memory_text(f.peak_kib); }) + "</td></tr>";
    }
    return "<table class=\"summary changes\" id=\"totals\"><tr><th></th><th>before</th>"
           "<th>now</th></tr>" +
           row("runs measured", grouped(before.runs), grouped(now.runs)) +
           row("wall time of the runs", seconds(before.wall), seconds(now.wall)) +
           row("processor time of the runs", seconds(before.cpu), seconds(now.cpu)) +
           row("largest peak memory", memory_text(before.peak), memory_text(now.peak)) +
           "</table>\n<h3>The " + std::to_string(longest.size()) +
           " runs that took longest now</h3><p class=\"note\">Each with what it took before in "
           "brackets.</p><table class=\"summary changes\" id=\"longest\"><tr><th>run</th>"
           "<th>wall</th><th>processor</th><th>peak</th></tr>" +
           rows + "</table>\n";
}
