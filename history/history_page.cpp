/*
 * Writes the history page as one HTML document from passes and facts worked out beforehand. The
 * runs to mark and the pictures to show are settled first, then one writer per section appends to
 * the shared buffer page_parts::out. That buffer goes to the output file in pieces, so the order
 * of the calls is the order on the page, and text once appended may already be written. Names,
 * labels and notes are escaped as they join the markup. Where a run's name leads depends on
 * whether the page is served or stands alone, which run_link settles.
 */
#include "history/history_page.hpp"

#include <algorithm>
#include <cstdio>
#include <tuple>
#include <vector>

#include "common/strings.hpp"
#include "history/history_plots.hpp"
#include "history/history_words.hpp"
#include "history/page_assets.hpp"
#include "history/page_parts.hpp"
#include "history/page_pictures.hpp"
#include "report/html_text.hpp"
#include "results/result_schema.hpp"
#include "results/run_figures.hpp"

namespace history {

namespace {

// The page is written out a piece at a time, once a piece is this long.
constexpr std::size_t k_piece_bytes = 1 << 16;
// A change table of more runs than this is folded.
constexpr std::size_t k_longest_open_table = 100;

// The groups, each anchored as `id` and its index where given, as the headline links them.
void groups(page_parts& p, const std::vector<run_group>& of, const char* id = nullptr,
            bool with_builds = true) {
    // The index follows the order of the list: with the id "newly-" the third group is anchored as
    // "newly-2". A link to a group has to count in the same order.
    for (std::size_t i = 0; i < of.size(); ++i) {
        const run_group& g = of[i];
        p.out += std::string("<div class=\"group\"") +
                 (id != nullptr ? " id=\"" + std::string(id) + std::to_string(i) + "\""
                                : std::string()) +
                 "><h3>" + escaped(group_words(g, as_is)) + "</h3>\n";
        // find_builds leaves builds empty where no run of the group has an earlier outcome, so
        // there is no range to name and nothing to bisect.
        if (with_builds && g.builds) {
            p.out += "<p class=\"builds\">" + p.builds_html(*g.builds) +
                     "</p>\n<pre class=\"bisect\">" +
                     escaped(bisect_words(p.v, g, p.f.bisect, as_is)) + "</pre>\n";
        }
        if (g.confirmed) {
            p.out +=
                "<p class=\"builds\">confirmed: every run of it gave its result again on its "
                "reruns</p>\n";
        }
        if (g.bisected) {
            // The commit on the group's line, and the log of every step beside it.
            p.out += "<p class=\"bisected\">bisected: " + p.bisected_html(*g.bisected) +
                     (g.bisected->log.empty()
                          ? std::string()
                          : " <a href=\"" + escaped(link_path(g.bisected->log)) + "\">log</a>") +
                     "</p>\n";
        }
        // name_suspects has sorted these and cut them to k_most_suspects. A component in 3 of a
        // group's 4 machines and in 1 of the 12 others is named, as 3 * 12 = 36 is at least 4 * 1
        // * 4 = 16.
        if (!g.suspects.empty()) {
            p.out += "<ul class=\"suspects\">";
            for (const suspect& s : g.suspects) {
                p.out += "<li>" + escaped(suspect_words(s, as_is)) + "</li>";
            }
            p.out += "</ul>\n";
        }
        p.out += std::string("<details") + (g.runs.size() <= k_listed_runs ? " open" : "") +
                 "><summary>" +
                 (g.runs.size() == 1 ? "the run" : "the " + runs_words(g.runs.size())) +
                 "</summary><ul class=\"runs\">";
        for (const std::size_t run : g.runs) {
            p.out += "<li>" + p.run_link(run) + escaped(flakiness_words(p.f, run)) + "</li>";
            // Flushed between runs and not only between groups, so that one group of thousands of
            // runs is not held in memory as a whole.
            p.flush_when_long();
        }
        p.out += "</ul></details></div>\n";
    }
}

}  // namespace

// Writes one fold per cause. Its anchor counts from `first`, so a caller writing a list in pieces
// can carry the numbers on: with the id "since" and first 40, the third cause here is "since42".
// The bound k_named_fold is also the one runs_named_on_the_page marks runs by; if the two
// differed, runs would be linked here without a history of their own to lead to, or the other way
// round.
void folded_lines(page_parts& p, const std::vector<folded_cause>& causes, const char* id,
                  std::string_view what, std::size_t first) {
    for (std::size_t i = 0; i < causes.size(); ++i) {
        // A few runs are named as every run the page names; many, by their names alone.
        const bool few = causes[i].runs.size() <= k_named_fold;
        p.out += "<details class=\"fold\" id=\"" + std::string(id) + std::to_string(first + i) +
                 "\"" + (few ? " open" : "") + "><summary>" +
                 escaped(folded_words(causes[i], what, as_is)) + "</summary><p class=\"runs\">";
        for (const std::size_t run : causes[i].runs) {
            p.out += (few ? p.run_link(run) + escaped(flakiness_words(p.f, run))
                          : escaped(p.v.run_names[run])) +
                     " ";
            p.flush_when_long();
        }
        p.out += "</p></details>\n";
    }
}

namespace {

// The runs of a list as links, on a click when they are many.
void run_list(page_parts& p, const std::vector<std::size_t>& runs) {
    // Kept for both ends of the list: the fold opened before it must be closed after it.
    const bool many = runs.size() > k_listed_runs;
    if (many) {
        p.out += "<details><summary>the " + runs_words(runs.size()) + "</summary>";
    }
    p.out += "<ul class=\"runs\">";
    for (const std::size_t run : runs) {
        p.out += "<li>" + p.run_link(run) + escaped(flakiness_words(p.f, run)) + "</li>";
        p.flush_when_long();
    }
    p.out += many ? "</ul></details>\n" : "</ul>\n";
}

// The latest pass's news, every run of it in one place: what broke, was fixed or changed,
// grouped; what was known; the unstable runs; what fails as before, folded.
void news(page_parts& p) {
    // The summary is one paragraph. Each further line joins it after a line break, and only when
    // it has something to say, so the paragraph is closed after the last of them.
    p.out += "<p class=\"news\" id=\"news\">" + escaped(news_words(p.v, p.f, as_is));
    if (!p.f.judging_changed.empty()) {
        p.out += "<br>" + escaped(judging_words(p.v, p.f, as_is));
    }
    if (!p.f.unstable_now.empty()) {
        p.out += "<br>" + escaped(unstable_words(p.f));
    }
    if (!p.f.flaky_now.empty()) {
        p.out += "<br>" + escaped(flaky_words(p.v, p.f, as_is));
    }
    p.out += "</p>\n";
    const std::size_t newly = runs_in(p.f.newly_failing);
    // The listing only serves to name suspects of groups, so a pass with nothing newly failing or
    // changed gets no note about its absence.
    if (!p.f.listing_known && (newly > 0 || !p.f.changed.empty())) {
        p.out += "<p class=\"note\">" + std::string(k_no_listing_words) + "</p>\n";
    }
    // This heading is written even for no runs, with a sentence in place of the groups; the
    // sections after it are left out when empty.
    p.out += "<h2 id=\"newly\">Newly failing in '" + p.latest_label() + "': " + runs_words(newly) +
             "</h2>\n";
    if (newly == 0) {
        p.out += "<p>No run is newly failing.</p>\n";
    }
    groups(p, p.f.newly_failing, "newly-");
    if (!p.f.changed.empty()) {
        p.out += "<h2 id=\"changed\">Changed in '" + p.latest_label() +
                 "': " + runs_words(runs_in(p.f.changed)) + "</h2>\n";
        groups(p, p.f.changed, "changed-");
    }
    if (!p.f.fixed.empty()) {
        p.out += "<h2 id=\"fixed\">Fixed in '" + p.latest_label() +
                 "': " + runs_words(p.f.fixed.size()) + "</h2>\n";
        run_list(p, p.f.fixed);
    }
    if (!p.f.known.empty()) {
        p.out += "<h2 id=\"known\">Known in '" + p.latest_label() +
                 "': " + runs_words(p.f.sorting.known) + "</h2>\n";
        for (const known_group& k : p.f.known) {
            // A note that is an address, as a bug's mostly is, links to it.
            std::string heading = escaped(known_words(k, as_is));
            // rfind from position 0 tests the start alone. A note that starts in another way stays
            // plain text, so it cannot bring a scheme of its own into a link.
            const bool address =
                k.note.rfind("https://", 0) == 0 || k.note.rfind("http://", 0) == 0;
            if (address) {
                const std::string note = escaped(k.note);
                // The heading is escaped already, so the note is looked for in its escaped form.
                // known_words has to hold the note unaltered: if it is not found, replace throws
                // std::out_of_range.
                heading.replace(heading.find(note), note.size(),
                                "<a href=\"" + note + "\">" + note + "</a>");
            }
            p.out += "<div class=\"known\"><h3>" + heading + "</h3>\n";
            // No anchors here: the index starts at 0 again for each known group, so the same id
            // would come up several times on the page.
            groups(p, k.groups, nullptr, false);
            p.out += "</div>\n";
        }
    }
    if (!p.f.flaky_now.empty()) {
        p.out += "<h2 id=\"flaky\">Flaky in '" + p.latest_label() +
                 "': " + runs_words(p.f.flaky_now.size()) + "</h2>\n<ul class=\"runs\">";
        for (const std::size_t run : p.f.flaky_now) {
            // The words begin with the run's plain name, and run_link puts the linked name in its
            // place. The cut goes by length and before escaping: after a name of 12 characters,
            // the text from index 12 on is kept. The words must therefore begin with exactly what
            // run_words gives, and substr throws if they are shorter.
            const std::string words = flaky_run_words(p.v, p.f, run, as_is);
            const std::string named = run_words(p.v, run, as_is);
            p.out += "<li>" + p.run_link(run) + escaped(words.substr(named.size())) + "</li>";
            p.flush_when_long();
        }
        p.out += "</ul>\n";
    }
    if (!p.f.unstable_now.empty()) {
        p.out += "<h2 id=\"unstable\">Unstable in '" + p.latest_label() +
                 "': " + runs_words(p.f.unstable_now.size()) + "</h2>\n<ul class=\"runs\">";
        for (const std::size_t run : p.f.unstable_now) {
            const std::string words = unstable_run_words(p.v, p.f, run, as_is);
            const std::string named = run_words(p.v, run, as_is);
            p.out += "<li>" + p.run_link(run) + escaped(words.substr(named.size())) + "</li>";
            p.flush_when_long();
        }
        p.out += "</ul>\n";
    }
    if (!p.f.failing_since.empty()) {
        p.out += "<h2 id=\"since\">Failing since an earlier pass: " +
                 runs_words(runs_in(p.f.failing_since)) + "</h2>\n";
        folded_lines(p, p.f.failing_since, "since", "");
    }
    if (!p.f.never_passed.empty()) {
        p.out += "<h2 id=\"never\">Never passed in the recorded history: " +
                 runs_words(runs_in(p.f.never_passed)) + "</h2>\n";
        folded_lines(p, p.f.never_passed, "never", "");
    }
    p.flush();
}

// The changes between the last two passes, a row per property, with the pictures of a
// snapshot that changed where both passes kept their run folders.
void changes(page_parts& p) {
    const std::size_t passes = p.v.pass_count();
    // A single pass has nothing before it, and the index passes - 2 below would wrap around, being
    // unsigned.
    if (passes < 2) {
        return;
    }
    p.out += "<h2 id=\"changes\">Changed between '" + escaped(p.v.passes[passes - 2].label) +
             "' and '" + p.latest_label() + "'</h2>\n";
    if (p.f.change_rows.empty()) {
        p.out += "<p>Nothing changed.</p>\n";
        return;
    }
    // A long table opens on a click, so that the passes and plots stay near the top.
    const bool long_table = p.f.change_rows.size() > k_longest_open_table;
    // The bound counts runs, not lines: 100 runs with three changed properties each stay open,
    // though they fill 300 lines.
    if (long_table) {
        p.out += "<details><summary>the changes of " + runs_words(p.f.change_rows.size()) +
                 "</summary>\n";
    }
    p.out +=
        "<table class=\"changes\" id=\"change-table\">\n<thead><tr><th>run</th><th>variant</th>"
        "<th>property</th><th>before</th><th>now</th></tr></thead>\n<tbody>\n";
    // The index is needed for the pictures too, which are looked up by the row's place in
    // change_rows.
    for (std::size_t at = 0; at < p.f.change_rows.size(); ++at) {
        const change_row& row = p.f.change_rows[at];
        const std::string variant = spelled_variant_text(row.parts);
        // A run that only one of the two passes has gives no pair of values, so one cell spans the
        // property, before and now columns, and the pictures are passed over.
        if (row.what != change_row::kind::changed) {
            p.out += "<tr><td>" + p.run_link(row.run) + "</td><td data-label=\"variant\">" +
                     escaped(variant) + "</td><td colspan=\"3\">" +
                     (row.what == change_row::kind::missing ? "missing from '" : "new in '") +
                     p.latest_label() + "'</td></tr>\n";
            continue;
        }
        // An absent value gets a text of its own, so that it can be told from a value that is
        // there but empty.
        const auto value = [](const text& t) {
            return t ? escaped(*t) : std::string(k_absent_value);
        };
        for (std::size_t i = 0; i < row.differences.size(); ++i) {
            const property_difference& d = row.differences[i];
            p.out += "<tr>";
            // The run and variant cells are written with the first property and span the others:
            // with 3 differences the first line has five cells and the next two have three. The
            // span must equal the number of lines this loop writes.
            if (i == 0) {
                const std::size_t rows = row.differences.size();
                const std::string span =
                    rows > 1 ? " rowspan=\"" + std::to_string(rows) + "\"" : "";
                p.out += "<td" + span + ">" + p.run_link(row.run) + "</td><td" + span +
                         " data-label=\"variant\">" + escaped(variant) + "</td>";
            }
            // The labels name the values where a narrow page stacks the cells.
            p.out += "<td data-label=\"property\">" + std::string(d.property) +
                     "</td><td class=\"value\" data-label=\"before\">" + value(d.old_value) +
                     "</td><td class=\"value\" data-label=\"now\">" + value(d.new_value) +
                     "</td></tr>\n";
        }
        // The pictures take a line of their own across all five columns, outside the lines the
        // run's cell spans. They are markup already and are not escaped.
        if (const std::string& pictures = p.pictures.change_pictures(at); !pictures.empty()) {
            p.out += "<tr><td colspan=\"5\">" + pictures + "</td></tr>\n";
        }
        p.flush_when_long();
    }
    p.out += long_table ? "</tbody>\n</table>\n</details>\n" : "</tbody>\n</table>\n";
    p.flush();
}

// Writes the table's rows and gathers the figures of the plots in the same loop. The totals start
// at pass f.first, so with first 10 the third row is pass 12. Labels, times and the figures of
// each plotted line get one entry per pass, which keeps an index on the same pass in all of them;
// a pass without a figure gets an empty one and is not skipped.
void passes(page_parts& p) {
    const bool measured = p.f.measured;
    p.out += std::string(
                 "<h2 id=\"passes\">Passes</h2>\n<table class=\"passes\" "
                 "id=\"pass-table\">\n<tr><th>pass</th>"
                 "<th>build</th><th>recorded</th><th>runs</th><th>failing</th><th>newly "
                 "failing</th><th>fixed</th><th>changed</th>") +
             (measured ? "<th>processor time</th><th>wall time</th>" : "") + "</tr>\n";
    plot_line failing{"failing", "failing", {}};
    plot_line newly{"newly", "newly failing", {}};
    plot_line fixed{"fixed", "fixed", {}};
    plot_line processor{"processor", "processor time", {}};
    plot_line wall{"wall", "wall time", {}};
    std::vector<std::string> labels;
    std::vector<std::string> recorded_at;
    for (std::size_t i = 0; i < p.f.totals.size(); ++i) {
        labels.push_back(p.v.passes[p.f.first + i].label);
        recorded_at.push_back(p.v.passes[p.f.first + i].recorded_at);
        const pass_info& pass = p.v.passes[p.f.first + i];
        const pass_totals& t = p.f.totals[i];
        // The latest pass's counts say what the news tells apart.
        const bool latest = i + 1 == p.f.totals.size();
        const pass_sorting& s = p.f.sorting;
        // The sorting holds the counts of the latest pass alone, so every other row gets an empty
        // text here.
        const auto apart = [&](std::size_t known, std::size_t unstable, std::size_t flaky) {
            return latest ? set_apart_words(known, unstable, flaky) : std::string();
        };
        p.out += "<tr><td>" + escaped(pass.label) + "</td><td>" +
                 p.links.revision(pass.revision.value_or(""), escaped(pass.build)) + "</td><td>" +
                 escaped(pass.recorded_at) + "</td><td>" + count_words(t.runs) + "</td><td>" +
                 count_words(t.failing) + "</td><td>" + count_words(t.newly_failing) +
                 apart(s.newly_known, s.newly_unstable, s.newly_flaky) + "</td><td>" +
                 count_words(t.fixed) + apart(0, s.fixed_unstable, s.fixed_flaky) + "</td><td>" +
                 count_words(t.changed) + "</td>";
        if (measured) {
            // A pass can lack measured runs although others have them. It shows a dash and an
            // empty figure, as a zero would read as runs that took no time. The grouped() called
            // here takes a text and is not the one that groups runs.
            const bool any = t.measured > 0;
            p.out += "<td>" + (any ? grouped(seconds_text(t.cpu_ms)) + " s" : std::string("-")) +
                     "</td><td>" +
                     (any ? grouped(seconds_text(t.wall_ms)) + " s" : std::string("-")) + "</td>";
            processor.figures.push_back(any ? std::optional(static_cast<std::size_t>(t.cpu_ms))
                                            : std::nullopt);
            wall.figures.push_back(any ? std::optional(static_cast<std::size_t>(t.wall_ms))
                                       : std::nullopt);
        }
        p.out += "</tr>\n";
        failing.figures.emplace_back(t.failing);
        // The first recorded pass has nothing before it: all it fails is "new".
        const bool first_recorded = i == 0 && !p.v.baseline;
        // This keeps the first recorded pass out of the plot only; the table still shows its
        // counts. With a baseline the first row is plotted like the others.
        newly.figures.push_back(first_recorded ? std::nullopt : std::optional(t.newly_failing));
        fixed.figures.push_back(first_recorded ? std::nullopt : std::optional(t.fixed));
    }
    const std::vector<plot_pass> axis = plot_passes(labels, recorded_at);
    p.out += "</table>\n<h2>Failing runs per pass</h2>\n" +
             svg_plot(axis, "plot", {failing}, plot_scale::fitted, k_runs_unit);
    // The logarithmic scale keeps a pass with 2 such runs readable beside one with 500.
    p.out += "<h2>Newly failing and fixed runs per pass</h2>\n" +
             svg_plot(axis, "news-plot", {newly, fixed}, plot_scale::logarithmic, k_runs_unit);
    if (!p.v.baseline) {
        p.out +=
            "<p class=\"note\">The first recorded pass has no pass before it, so "
            "nothing in it is newly failing or fixed.</p>\n";
    }
    if (measured) {
        p.out += "<h2>Processor and wall time of the runs per pass</h2>\n" +
                 svg_plot(axis, "time-plot", {processor, wall}, plot_scale::fitted, k_seconds_unit);
    }
    p.flush();
}

// The runs whose processor time or peak memory changed in the latest pass, then those
// still changed since an earlier pass, folded by that pass.
void figure_changes(page_parts& p) {
    if (!p.f.measured) {
        return;
    }
    // The run's name and source as a link, then the words after them.
    const auto change_item = [&p](const figure_change& c) {
        // As for the flaky runs in the news, the words must begin with exactly what run_words
        // gives, since only its length tells where the rest starts.
        const std::string words = figure_change_words(p.v, c, as_is);
        const std::string named = run_words(p.v, c.run, as_is);
        return "<li>" + p.run_link(c.run) + escaped(words.substr(named.size())) + "</li>";
    };
    // One loop writes both halves. The tuples hold pointers, so the lists are not copied and the
    // address of a list tells which half it is. Each title ends with the opening quote that the
    // heading closes after the label.
    for (const auto& [changes, folds, id, title] :
         {std::tuple{&p.f.slower, &p.f.still_slower, "slower", "Slower or larger in '"},
          std::tuple{&p.f.faster, &p.f.still_faster, "faster", "Faster or smaller in '"}}) {
        const bool slower = changes == &p.f.slower;
        // A part with nothing in it is left out: the headline's counts say there is none.
        if (changes->empty() && folds->empty()) {
            continue;
        }
        p.out += "<h2 id=\"" + std::string(id) + "\">" + title + p.latest_label() +
                 "': " + runs_words(changes->size()) + "</h2>\n";
        if (!changes->empty()) {
            p.out += "<ul class=\"" + std::string(id) + "\">";
            for (const figure_change& c : *changes) {
                p.out += change_item(c);
                p.flush_when_long();
            }
            p.out += "</ul>\n";
        }
        for (const figure_fold& fold : *folds) {
            p.out += "<details class=\"still\"><summary>" +
                     escaped(still_words(p.v, fold, slower, as_is)) + "</summary><ul>";
            for (const figure_change& c : fold.changes) {
                p.out += change_item(c);
                p.flush_when_long();
            }
            p.out += "</ul></details>\n";
        }
    }
}

// The regressions, each range of passes once with its count, its runs on a click.
void regressions(page_parts& p) {
    p.out += "<h2 id=\"regressions\">Regressions in '" + p.latest_label() + "'</h2>\n";
    if (p.f.regressions.empty()) {
        p.out += "<p>No run that passed before fails.</p>\n";
    }
    // The folds start closed whatever their length, yet each run in them goes through run_link, so
    // runs_named_on_the_page marks these runs without a bound.
    for (std::size_t i = 0; i < p.f.regressions.size(); ++i) {
        const regression_range& r = p.f.regressions[i];
        p.out += "<details class=\"range\" id=\"range" + std::to_string(i) + "\"><summary>" +
                 escaped(range_words(r, as_is)) + "</summary><p class=\"runs\">";
        for (const std::size_t run : r.runs) {
            p.out += p.run_link(run) + " ";
            p.flush_when_long();
        }
        p.out += "</p></details>\n";
    }
    p.flush();
}

}  // namespace

// Marks, by run index, the runs that get a history on the page and those whose history shows each
// pass. Marking a run twice changes nothing, so a run in several lists needs no check. On a page
// that is not served, run_link links a run only where it has a history and names it plainly
// otherwise.
named_runs runs_named_on_the_page(const history_view& v, const history_facts& f) {
    named_runs named{f.moved, std::vector<bool>(v.run_names.size(), false)};
    auto mark = [&named](std::size_t run) { named.with_history[run] = true; };
    auto mark_groups = [&mark](const std::vector<run_group>& groups) {
        for (const run_group& g : groups) {
            std::for_each(g.runs.begin(), g.runs.end(), mark);
        }
    };
    mark_groups(f.newly_failing);
    mark_groups(f.changed);
    for (const known_group& k : f.known) {
        mark_groups(k.groups);
    }
    std::for_each(f.fixed.begin(), f.fixed.end(), mark);
    std::for_each(f.unstable_now.begin(), f.unstable_now.end(), mark);
    // Longer folds are passed over because folded_lines gives their runs by name alone. Such a run
    // still gets a history if another list marks it.
    for (const auto* causes : {&f.failing_since, &f.never_passed}) {
        for (const folded_cause& c : *causes) {
            if (c.runs.size() <= k_named_fold) {
                std::for_each(c.runs.begin(), c.runs.end(), mark);
            }
        }
    }
    for (const regression_range& r : f.regressions) {
        std::for_each(r.runs.begin(), r.runs.end(), mark);
    }
    // Rows of missing and new runs count too, as the change table links the run whatever the kind
    // of its row.
    for (const change_row& row : f.change_rows) {
        mark(row.run);
    }
    // Their histories show every pass on a line of its own, with its figures.
    const auto mark_each_pass = [&](const figure_change& c) {
        mark(c.run);
        named.each_pass[c.run] = true;
    };
    for (const auto* changes : {&f.slower, &f.faster}) {
        std::for_each(changes->begin(), changes->end(), mark_each_pass);
    }
    for (const auto* folds : {&f.still_slower, &f.still_faster}) {
        for (const figure_fold& fold : *folds) {
            std::for_each(fold.changes.begin(), fold.changes.end(), mark_each_pass);
        }
    }
    return named;
}

// Writes the buffer out and empties it, so that the pieces follow one another in the order they
// were built.
void page_parts::flush() {
    std::fwrite(out.data(), 1, out.size(), file);
    out.clear();
}

// The length is a trigger, not a limit: at 65535 bytes nothing is written, and the next item is
// added whole before the check comes round again. Loops call this after each item to keep memory
// near one piece.
void page_parts::flush_when_long() {
    if (out.size() >= k_piece_bytes) {
        flush();
    }
}

// The label comes back escaped, so callers join it to the markup as it is; escaping it again would
// show the entities. There must be a pass, which write_history_page makes sure of by writing
// sections only when there are totals.
std::string page_parts::latest_label() const {
    return escaped(v.passes.back().label);
}

// A served page links to the run's own address, its name encoded first for the query and then for
// the attribute. A page that stands alone can only link within itself: run 12 leads to #r12 if it
// has a history and is plain text if not. The source file follows outside the link.
std::string page_parts::run_link(std::size_t run) const {
    std::string name = escaped(v.run_names[run]);
    if (served) {
        name = "<a href=\"" + escaped("/run?name=" + query_value(v.run_names[run])) + "\">" + name +
               "</a>";
    } else if (has_history[run]) {
        name = "<a href=\"#r" + std::to_string(run) + "\">" + name + "</a>";
    }
    return name + " (" + escaped(sourcefile_of(v, run)) + ")";
}

// Equal ends give one label, as does a last before the first. Both indexes must lie within the
// passes, and the result is escaped already.
std::string page_parts::passes_words(std::size_t first, std::size_t last) const {
    std::string words = "'" + escaped(v.passes[first].label) + "'";
    if (last > first) {
        words += " to '" + escaped(v.passes[last].label) + "'";
    }
    return words;
}

// Opens a block that the caller has to close. The size is the height a browser reserves while it
// skips drawing the block, which keeps the scroll bar about right: 40 rows of 1.5 em give 60em.
// With "auto" it can use the size it last drew instead.
std::string page_parts::block_start(std::size_t rows, double row_em) const {
    char height[64];
    std::snprintf(height, sizeof height, "%.0fem", static_cast<double>(rows) * row_em);
    return std::string("<div class=\"chunk\" style=\"contain-intrinsic-size: auto ") + height +
           "\">";
}

// Writes the page to `out`, which is not closed here. The marks come before the pictures and the
// page parts, as both are built from them. Without totals only a heading and a sentence are
// written, since the sections need a latest pass.
void write_history_page(const history_view& v, const history_facts& f, const std::string& output,
                        const commit_links& links, std::FILE* out, bool served) {
    // What the page shows of the passes' folders is found first; writing probes nothing.
    const named_runs named = runs_named_on_the_page(v, f);
    const page_pictures pictures(v, f, named.with_history, output, served);
    page_parts p(v, f, named, pictures, links, out, served);
    const std::size_t covered = f.totals.size();
    // The title says the night and what is new in it, as a tab or a bookmark shows it.
    std::string title = "History";
    // Put together from plain text and escaped once as a whole below. The first ten characters of
    // the time are as long as a date with its year, month and day; a shorter text is taken whole.
    if (covered > 0) {
        const pass_info& latest = v.passes.back();
        title = "'" + latest.label + "' " + latest.recorded_at.substr(0, 10) + ": " +
                count_words(runs_in(f.newly_failing)) + " newly failing, " +
                count_words(f.fixed.size()) + " fixed - history";
    }
    p.out =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" +
        escaped(title) + "</title>\n<style>" + k_history_page_style + "</style>\n</head>\n<body>\n";
    if (covered == 0) {
        p.out += "<h1>History</h1>\n<p>No pass is recorded.</p>\n";
    } else {
        write_headline(p);
        news(p);
        figure_changes(p);
        changes(p);
        passes(p);
        regressions(p);
        // Run links of a served page lead to /run, so the histories are not written into it. A
        // page that stands alone has to carry them itself.
        if (served) {
            write_grid_pages(p);
        } else {
            write_grid(p);
            write_histories(p);
            write_components(p);
        }
        // The script stands at the end of the body, when the elements before it have been read and
        // can be found.
        p.out += std::string("<script>") + k_history_page_script + "</script>\n";
    }
    p.out += "</body>\n</html>\n";
    // What is left in the buffer, often less than a piece, still has to reach the file.
    p.flush();
}

}  // namespace history
