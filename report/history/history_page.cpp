/*
 * Turns the worked-out facts of a history and the view they came from into one HTML page, written
 * to a file that the caller has opened. Text gathers in a buffer and goes out in pieces, so a long
 * history need not stand in memory as a whole. Before the first byte is written, the constructor
 * settles which pass folders still exist and which runs get a history at the foot of the page,
 * because links near the top point down to those histories. The sections then follow in a fixed
 * order, tied together by anchors: run names lead to "r" plus the run's number, folded rows of the
 * grid to "fold" plus the cause's number.
 */
#include "history_page.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <tuple>
#include <vector>

#include "history_words.hpp"
#include "html_text.hpp"
#include "platform.hpp"
#include "result_schema.hpp"
#include "run_figures.hpp"
#include "snapshot_pair.hpp"
#include "strings.hpp"

namespace history {

namespace {

// The class names here must match those written by class_of and by the plot lines' kinds. Order
// matters too: a cell of class "failed changed" matches both rules, and `.failed` wins the
// background because it stands after `.changed`.
const char* const k_page_style = R"(
body { font-family: sans-serif; margin: 1.5em; color: #222; }
h1 { font-size: 1.5em; } h2 { border-bottom: 2px solid #888; margin-top: 2em; } h3 { font-size: 1em; margin: 0.8em 0 0.2em; }
.news { font-size: 1.1em; background: #f3f3f3; padding: 0.5em; }
table { border-collapse: collapse; } td, th { border: 1px solid #bbb; padding: 0.2em 0.6em; text-align: left; vertical-align: top; }
.suspects { margin: 0.2em 0; } .suspects li { color: #a00; }
.runs { font-family: monospace; } p.runs { word-spacing: 0.5em; }
.note { color: #666; font-style: italic; }
table.changes td.value { font-family: monospace; white-space: pre-wrap; }
.snapshots { display: flex; gap: 1em; flex-wrap: wrap; } .snapshots figure { margin: 0; }
.snapshots img { image-rendering: pixelated; min-width: 160px; border: 1px solid #999; }
.chunk { content-visibility: auto; }
table.grid { table-layout: fixed; } table.grid col.name { width: 22em; } table.grid col.pass { width: 1.2em; }
table.grid td { padding: 0; height: 1.1em; text-align: center; font-size: 0.8em; }
table.grid tbody th { font-family: monospace; font-weight: normal; white-space: nowrap; overflow: hidden; text-overflow: ellipsis; }
table.grid thead th { writing-mode: vertical-rl; font-weight: normal; font-size: 0.8em; }
table.grid thead th:first-child { writing-mode: horizontal-tb; vertical-align: bottom; }
.passed { background: #cfc; } .changed { background: #fc6; } .failed { background: #f99; }
.missing { background: #eee; } .swatch { display: inline-block; width: 1em; height: 1em; vertical-align: middle; margin: 0 0.3em 0 0.8em; border: 1px solid #bbb; }
td a { color: #000; text-decoration: none; display: block; }
.histories ul { margin: 0.2em 0; }
svg .failing { stroke: #c00; fill: #c00; } svg .newly { stroke: #f80; fill: #f80; } svg .fixed { stroke: #080; fill: #080; }
svg .processor { stroke: #06c; fill: #06c; } svg .wall { stroke: #999; fill: #999; }
svg polyline { fill: none; stroke-width: 2; } svg text { font-size: 11px; } .legend span { padding: 0 0.5em; }
)";

// The page is written out a piece at a time, once a piece is this long.
constexpr std::size_t k_piece_bytes = 1 << 16;
// Rows of the grid, and runs' histories, drawn by the browser a block at a time as they
// come into view.
constexpr std::size_t k_block_rows = 250;
// A change table of more runs than this is folded.
constexpr std::size_t k_longest_open_table = 100;

// `changed` is a passing run whose compared values differ from its previous outcome,
// `failed_changed` a failing one; `missing` means the pass has no outcome for the run.
enum class cell_state { missing, passed, failed, changed, failed_changed };

const char* class_of(cell_state s) {
    switch (s) {
        case cell_state::missing:
            return "missing";
        case cell_state::passed:
            return "passed";
        case cell_state::failed:
            return "failed";
        case cell_state::changed:
            return "changed";
        case cell_state::failed_changed:
            // Two classes, not one: the cell takes the colour of a failure, and the diamond
            // written inside it tells of the change.
            return "failed changed";
    }
    // Reached only by a value outside the enumeration; with no default case above, a compiler can
    // warn when a new state is left out.
    return "";
}

// These two states carry the diamond, and the grid keeps such cells apart instead of merging them
// with their neighbours.
bool is_changed(cell_state s) {
    return s == cell_state::changed || s == cell_state::failed_changed;
}

// The same outcome in the words of a run's history.
bool same_outcome(const outcome_info* a, const outcome_info* b) {
    // Two missing outcomes are the same, so a stretch of missing passes becomes one line; a
    // missing and a present one differ.
    if (a == nullptr || b == nullptr) {
        return a == b;
    }
    // A merged line prints the findings and exit code of its first pass only, so both must match
    // as well, or the line would say something untrue of its later passes.
    return classify(&a->judged, &b->judged) == run_change::same && a->findings == b->findings &&
           a->exitcode == b->exitcode;
}

// One line of a plot: a figure per covered pass, none where it has no meaning.
struct plot_line {
    // Used on the polyline, the circles and the legend's span, so the style colours all three
    // through it.
    const char* kind;  // its class, and in the legend its words
    // Follows a number in a point's tooltip and stands alone in the legend; it goes into the page
    // unescaped, so it must be plain text without markup characters.
    const char* words;
    // Entry i belongs to pass `first + i` of the view. plot() reads an entry for each covered
    // pass, so a pass without a figure needs an empty entry, not a skipped one.
    std::vector<std::optional<std::size_t>> figures;
};

// Writes one page. It keeps references to the view and the facts, which must outlive it, and works
// on the lists by run number and by the pass's index in the view.
class page_writer {
  public:
    page_writer(const history_view& v, const history_facts& f, const std::string& output,
                std::FILE* out)
        : v_(v), f_(f), pictures_(output), file_(out) {
        // One look at the disk per pass, kept by the pass's index in the view, so that snapshot_of
        // can turn down a removed folder without asking again for each run.
        for (const pass_info& p : v.passes) {
            // A path that cannot be looked up, or that is not a folder, counts as not kept.
            const auto kept = platform::stat_path(p.folder);
            folder_kept_.push_back(kept && kept->is_folder);
        }
        // Must come before write(): run_link asks these flags from the first section on, while the
        // histories themselves are written last.
        mark_runs_with_history();
    }

    // The order of the sections carries meaning: news() names the runs that fail in every covered
    // pass, and regressions() later refers to them as "named above".
    void write() {
        const std::size_t covered = f_.totals.size();
        const std::string title = "History of " + std::to_string(covered) + " passes";
        out_ =
            "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
            "<title>" +
            title + "</title>\n<style>" + k_page_style + "</style>\n</head>\n<body>\n<h1>" + title +
            "</h1>\n";
        // The sections take the latest pass with `back()`, which needs at least one pass, so an
        // empty history gets a sentence and none of them.
        if (covered == 0) {
            out_ += "<p>No pass is recorded.</p>\n";
        } else {
            news();
            figure_changes();
            changes();
            passes();
            regressions();
            unstable();
            grid();
            histories();
        }
        out_ += "</body>\n</html>\n";
        flush();
    }

  private:
    // Clearing the buffer is what keeps text from being written twice; a call with an empty buffer
    // writes nothing.
    void flush() {
        std::fwrite(out_.data(), 1, out_.size(), file_);
        out_.clear();
    }
    // Called within the loops over runs, after a complete item, so the buffer outgrows the limit
    // by no more than what was added since the last call.
    void flush_when_long() {
        if (out_.size() >= k_piece_bytes) {
            flush();
        }
    }

    // Already escaped, so callers put it into the page as it is; escaping it again would show the
    // entities.
    std::string latest_label() const { return escaped(v_.passes.back().label); }

    // Every run the page names in its news, its changes, its regressions, its unstable runs
    // and its grid has a history of its own on the page.
    void mark_runs_with_history() {
        // Starting from a copy of `moved` gives one flag per run and covers each row of the grid.
        // Runs that stand only in the folded lists are not marked: they are named there without a
        // link.
        has_history_ = f_.moved;
        auto mark = [this](std::size_t run) { has_history_[run] = true; };
        for (const auto* groups : {&f_.newly_failing, &f_.changed}) {
            for (const run_group& g : *groups) {
                std::for_each(g.runs.begin(), g.runs.end(), mark);
            }
        }
        std::for_each(f_.fixed.begin(), f_.fixed.end(), mark);
        std::for_each(f_.unstable.begin(), f_.unstable.end(), mark);
        for (const regression& r : f_.regressions) {
            mark(r.run);
        }
        for (const change_row& row : f_.change_rows) {
            mark(row.run);
        }
        // Their histories show every pass on a line of its own, with its figures.
        each_pass_.assign(v_.run_names.size(), false);
        for (const auto* changes : {&f_.slower, &f_.faster}) {
            for (const figure_change& c : *changes) {
                mark(c.run);
                each_pass_[c.run] = true;
            }
        }
    }

    // The run by name, linked to its history, and its source file.
    std::string run_link(std::size_t run) const {
        std::string name = escaped(v_.run_names[run]);
        // Without a history there is no anchor to lead to, so the name stays plain text. The
        // source file follows outside the link either way.
        if (has_history_[run]) {
            name = "<a href=\"#r" + std::to_string(run) + "\">" + name + "</a>";
        }
        return name + " (" + escaped(sourcefile_of(v_, run)) + ")";
    }

    // The pass's snapshot of the run, linked from the page, when its folder still holds it.
    std::optional<std::string> snapshot_of(std::size_t run, std::size_t pass) const {
        const outcome_info* o = v_.cell(run, pass);
        // The cheap checks come first: no outcome in that pass, no snapshot recorded with it, or a
        // folder that was gone when the writer was built.
        if (o == nullptr || !o->snapshot_path || !folder_kept_[pass]) {
            return std::nullopt;
        }
        // This is where the picture is stored, not yet a link: callers hand it to `pictures_`,
        // through link_from_page or side_by_side, before it reaches the page.
        return snapshot_pair::stored(v_.passes[pass].folder, v_.run_names[run], o->snapshot_path);
    }

    // Compares the outcome with the run's previous one, which may lie several passes back. With
    // values A, then a missing pass, then B, the third cell counts as changed although its
    // neighbour is missing.
    cell_state state_of(std::size_t run, std::size_t pass) const {
        const outcome_info* o = v_.cell(run, pass);
        if (o == nullptr) {
            return cell_state::missing;
        }
        // A run seen for the first time has nothing to differ from, so it is plainly passed or
        // failed, not changed.
        const outcome_info* before = previous_outcome(v_, run, pass);
        const bool changed = before != nullptr && !same_values(before->judged, o->judged);
        if (o->judged.failing) {
            return changed ? cell_state::failed_changed : cell_state::failed;
        }
        return changed ? cell_state::changed : cell_state::passed;
    }

    // The result is escaped, quotes around the labels apart, and ready for the page; a stretch of
    // one pass names that pass once.
    std::string passes_words(std::size_t first, std::size_t last) const {
        std::string words = "'" + escaped(v_.passes[first].label) + "'";
        if (last > first) {
            words += " to '" + escaped(v_.passes[last].label) + "'";
        }
        return words;
    }

    // One block per group: its heading, its suspects if it has some, and its runs. An empty list
    // writes nothing, so callers write their own words for that case.
    void groups(const std::vector<run_group>& of) {
        for (const run_group& g : of) {
            out_ += "<div class=\"group\"><h3>" + escaped(group_words(g, as_is)) + "</h3>\n";
            if (!g.suspects.empty()) {
                out_ += "<ul class=\"suspects\">";
                for (const suspect& s : g.suspects) {
                    out_ += "<li>" + escaped(suspect_words(s, as_is)) + "</li>";
                }
                out_ += "</ul>\n";
            }
            // A group of up to `k_listed_runs` runs starts opened; a larger one shows its summary
            // until it is clicked.
            out_ += std::string("<details") + (g.runs.size() <= k_listed_runs ? " open" : "") +
                    "><summary>" +
                    (g.runs.size() == 1 ? "the run" : "the " + runs_words(g.runs.size())) +
                    "</summary><ul class=\"runs\">";
            for (const std::size_t run : g.runs) {
                out_ += "<li>" + run_link(run) + "</li>";
                flush_when_long();
            }
            out_ += "</ul></details></div>\n";
        }
    }

    // Runs folded into one line that opens, on a click, into their names.
    // Those of `listed` already stand in the list above and are not named again.
    void folded(const std::vector<folded_cause>& causes, const char* id, std::string_view what,
                const std::vector<bool>* listed = nullptr) {
        // The id and the index together make the anchor, as in "fold0". The grid links to these by
        // the same index, so both must walk the same list in the same order.
        for (std::size_t i = 0; i < causes.size(); ++i) {
            out_ += "<details class=\"fold\" id=\"" + std::string(id) + std::to_string(i) +
                    "\"><summary>" + escaped(folded_words(causes[i], what)) + "</summary>";
            // Counts the runs of this cause that the earlier list has named, so that the sentence
            // below can account for the names left out.
            std::size_t above = 0;
            if (listed != nullptr) {
                for (const std::size_t run : causes[i].runs) {
                    above += (*listed)[run] ? 1 : 0;
                }
            }
            if (above > 0) {
                // With 5 runs of which 5 are listed above, the sentence begins with "All"; with 2
                // of the 5 it speaks of 2 "of them", and the other 3 are named below it.
                const bool all = above == causes[i].runs.size();
                out_ += "<p>" +
                        (all ? "All " + runs_words(above) : count_words(above) + " of them") +
                        " fail in every covered pass and are named above.</p>";
            }
            out_ += "<p class=\"runs\">";
            for (const std::size_t run : causes[i].runs) {
                if (listed == nullptr || !(*listed)[run]) {
                    out_ += escaped(v_.run_names[run]) + " ";
                    flush_when_long();
                }
            }
            out_ += "</p></details>\n";
        }
    }

    // Heading counts are of runs, not of groups: runs_in adds up the groups, so three groups may
    // stand under a heading of forty runs.
    void news() {
        out_ += "<p class=\"news\" id=\"news\">" + escaped(news_words(v_, f_, as_is)) + "</p>\n";
        const std::size_t newly = runs_in(f_.newly_failing);
        // The note explains why no suspects are named, so it is written only when there are groups
        // that could have had them.
        if (!f_.listing_known && (newly > 0 || !f_.changed.empty())) {
            out_ += "<p class=\"note\">" + std::string(k_no_listing_words) + "</p>\n";
        }
        out_ += "<h2 id=\"newly\">Newly failing in '" + latest_label() + "': " + runs_words(newly) +
                "</h2>\n";
        if (newly == 0) {
            out_ += "<p>No run is newly failing.</p>\n";
        }
        groups(f_.newly_failing);
        if (!f_.changed.empty()) {
            out_ += "<h2 id=\"changed\">Changed in '" + latest_label() +
                    "': " + runs_words(runs_in(f_.changed)) + "</h2>\n";
            groups(f_.changed);
        }
        if (!f_.fixed.empty()) {
            out_ += "<h2 id=\"fixed\">Fixed in '" + latest_label() +
                    "': " + runs_words(f_.fixed.size()) + "</h2>\n<ul class=\"runs\">";
            for (const std::size_t run : f_.fixed) {
                out_ += "<li>" + run_link(run) + "</li>";
                flush_when_long();
            }
            out_ += "</ul>\n";
        }
        if (!f_.always_failing.empty()) {
            out_ += "<h2 id=\"always\">Failing in every covered pass: " +
                    runs_words(runs_in(f_.always_failing)) + "</h2>\n";
            // The "fold" prefix is what the folded rows of the grid link to; another prefix here
            // would leave those links without a target.
            folded(f_.always_failing, "fold", "failing in every covered pass");
        }
        flush();
    }

    // The changes between the last two passes, a row per property, with the pictures of a
    // snapshot that changed where both passes kept their run folders.
    void changes() {
        // Counts the passes of the view, not the covered ones: the comparison needs two passes,
        // whatever stretch the figures cover.
        const std::size_t passes = v_.pass_count();
        if (passes < 2) {
            return;
        }
        out_ += "<h2 id=\"changes\">Changed between '" + escaped(v_.passes[passes - 2].label) +
                "' and '" + latest_label() + "'</h2>\n";
        if (f_.change_rows.empty()) {
            out_ += "<p>Nothing changed.</p>\n";
            return;
        }
        // A long table opens on a click, so that the passes and plots stay near the top.
        const bool long_table = f_.change_rows.size() > k_longest_open_table;
        if (long_table) {
            out_ += "<details><summary>the changes of " + runs_words(f_.change_rows.size()) +
                    "</summary>\n";
        }
        out_ +=
            "<table class=\"changes\" id=\"change-table\">\n<thead><tr><th>run</th><th>variant</th>"
            "<th>property</th><th>before</th><th>now</th></tr></thead>\n<tbody>\n";
        for (const change_row& row : f_.change_rows) {
            const std::string variant = spelled_variant_text(row.parts);
            // A run that one of the two passes lacks has no values to set side by side, so one
            // cell spans the property, before and now columns, and the picture row is skipped.
            if (row.what != change_row::kind::changed) {
                out_ += "<tr><td>" + run_link(row.run) + "</td><td>" + escaped(variant) +
                        "</td><td colspan=\"3\">" +
                        (row.what == change_row::kind::missing ? "missing from '" : "new in '") +
                        latest_label() + "'</td></tr>\n";
                continue;
            }
            // An empty optional and an empty string differ here: the first shows `k_absent_value`,
            // written unescaped, the second an empty cell.
            const auto value = [](const text& t) {
                return t ? escaped(*t) : std::string(k_absent_value);
            };
            bool snapshot_changed = false;
            for (std::size_t i = 0; i < row.differences.size(); ++i) {
                const property_difference& d = row.differences[i];
                // Gathered over all the rows of the run, since the pictures come once, after its
                // last property. The string_view makes this a comparison of text, not of pointers.
                snapshot_changed |= std::string_view(d.property) == result_schema::k_png_crc;
                out_ += "<tr>";
                // The run and its variant are written on the first row only and span the rest.
                // With 3 differences they get a rowspan of 3, and the second and third rows hold
                // just their three cells.
                if (i == 0) {
                    const std::size_t rows = row.differences.size();
                    const std::string span =
                        rows > 1 ? " rowspan=\"" + std::to_string(rows) + "\"" : "";
                    out_ += "<td" + span + ">" + run_link(row.run) + "</td><td" + span + ">" +
                            escaped(variant) + "</td>";
                }
                out_ += "<td>" + std::string(d.property) + "</td><td class=\"value\">" +
                        value(d.old_value) + "</td><td class=\"value\">" + value(d.new_value) +
                        "</td></tr>\n";
            }
            // The last two passes, in the order of the before and now columns; either may be empty
            // when its folder or picture is gone.
            const auto before = snapshot_of(row.run, passes - 2);
            const auto now = snapshot_of(row.run, passes - 1);
            // One kept picture is enough for the row, so side_by_side must take an empty optional
            // on either side.
            if (snapshot_changed && (before || now)) {
                out_ += "<tr><td colspan=\"5\">" +
                        pictures_.side_by_side(before, now, v_.run_names[row.run]) + "</td></tr>\n";
            }
            flush_when_long();
        }
        // The end tags must match the start: the details element was opened only for a long table.
        out_ += long_table ? "</tbody>\n</table>\n</details>\n" : "</tbody>\n</table>\n";
        flush();
    }

    // A plot of lines over the covered passes, on a linear scale or on one that shows ten
    // beside ten thousand.
    std::string plot(const char* id, const std::vector<plot_line>& lines, bool logarithmic) const {
        // Figures are placed by covered pass, so n fixes the width and also how many entries each
        // line must have.
        const std::size_t n = f_.totals.size();
        // Starts at 1, not 0, because the linear scale divides by it; a plot of zeros then lies
        // flat on the base line.
        std::size_t top = 1;
        for (const plot_line& line : lines) {
            for (const auto& figure : line.figures) {
                top = std::max(top, figure.value_or(0));
            }
        }
        if (logarithmic) {
            // Rounds the top up to a power of ten, at least 10, so that the highest tick is a
            // round number: a top of 37 becomes 100, and 100 stays 100.
            std::size_t power = 10;
            while (power < top) {
                power *= 10;
            }
            top = power;
        }
        const int step = 40, left = 50, height = 160, bottom = 20;
        // Each pass takes a column of 40 with its point in the middle. Three passes give a width
        // of 50 + 120 + 20 = 190 and points at 70, 110 and 150.
        const int width = left + static_cast<int>(n) * step + 20;
        auto x = [&](std::size_t i) { return left + static_cast<int>(i) * step + step / 2; };
        auto y = [&](std::size_t value) {
            // Adding 1 before the logarithm gives zero a place, at share 0. With a top of 100, the
            // value 9 gets log 10 over log 101, about 0.499 of the height, where the linear scale
            // gives it 0.09.
            const double share = logarithmic
                                     ? std::log10(1.0 + static_cast<double>(value)) /
                                           std::log10(1.0 + static_cast<double>(top))
                                     : static_cast<double>(value) / static_cast<double>(top);
            // Coordinates in SVG grow downwards, so the share is taken off: the value 0 lies at
            // 170 and the top at 10. In the example above, 0.499 of 160 is cut to 79, which gives
            // 91.
            return 10 + height - static_cast<int>(share * height);
        };
        std::string out = "<svg xmlns=\"http://www.w3.org/2000/svg\" id=\"" + std::string(id) +
                          "\" width=\"" + std::to_string(width) + "\" height=\"" +
                          std::to_string(height + 10 + bottom) + "\" role=\"img\">\n";
        std::vector<std::size_t> ticks = {0, top};
        if (logarithmic) {
            // Adds the powers of ten between the ends: for a top of 1000 these are 10 and 100, and
            // for a top of 10 there are none. Their order in the list does not matter, as each
            // tick is placed by its value.
            for (std::size_t tick = 10; tick < top; tick *= 10) {
                ticks.push_back(tick);
            }
        }
        for (const std::size_t tick : ticks) {
            // The label is moved down by 4 so that it sits beside its line rather than on top of
            // it, and the line of zero is drawn darker than the others.
            out += "<text x=\"4\" y=\"" + std::to_string(y(tick) + 4) + "\">" + count_words(tick) +
                   "</text><line x1=\"" + std::to_string(left) + "\" y1=\"" +
                   std::to_string(y(tick)) + "\" x2=\"" + std::to_string(width) + "\" y2=\"" +
                   std::to_string(y(tick)) + "\" stroke=\"" + (tick == 0 ? "#888" : "#ddd") +
                   "\"/>\n";
        }
        std::string legend;
        for (const plot_line& line : lines) {
            std::string points;
            std::string marks;
            for (std::size_t i = 0; i < n; ++i) {
                // A pass without a figure gets no point. The polyline is not broken there: it runs
                // straight from the point before to the point after.
                if (!line.figures[i]) {
                    continue;
                }
                const std::size_t figure = *line.figures[i];
                points += (points.empty() ? "" : " ") + std::to_string(x(i)) + "," +
                          std::to_string(y(figure));
                marks += "<circle class=\"" + std::string(line.kind) + "\" cx=\"" +
                         std::to_string(x(i)) + "\" cy=\"" + std::to_string(y(figure)) +
                         "\" r=\"3\"><title>" + escaped(v_.passes[f_.first + i].label) + ": " +
                         count_words(figure) + " " + line.words + "</title></circle>";
            }
            // SVG paints in document order, so the circles come after their polyline to lie on top
            // of it, where the pointer finds their titles.
            out += "<polyline class=\"" + std::string(line.kind) + "\" points=\"" + points +
                   "\"/>\n" + marks + "\n";
            legend +=
                "<span class=\"" + std::string(line.kind) + "\">&#9632; " + line.words + "</span>";
        }
        return out + "</svg>\n<p class=\"legend\">" + legend + "</p>\n";
    }

    // Fills the table and the plot lines in one walk, so that each row and the points above it
    // come from the same totals.
    void passes() {
        const bool measured = f_.measured;
        out_ += std::string(
                    "<h2 id=\"passes\">Passes</h2>\n<table class=\"passes\" "
                    "id=\"pass-table\">\n<tr><th>pass</th>"
                    "<th>build</th><th>recorded</th><th>runs</th><th>failing</th><th>newly "
                    "failing</th><th>fixed</th><th>changed</th>") +
                (measured ? "<th>processor time</th><th>wall time</th>" : "") + "</tr>\n";
        plot_line failing{"failing", "failing", {}};
        plot_line newly{"newly", "newly failing", {}};
        plot_line fixed{"fixed", "fixed", {}};
        plot_line processor{"processor", "ms processor time", {}};
        plot_line wall{"wall", "ms wall time", {}};
        for (std::size_t i = 0; i < f_.totals.size(); ++i) {
            // Totals count from the first covered pass, passes from the start of the view; `first`
            // bridges the two.
            const pass_info& p = v_.passes[f_.first + i];
            const pass_totals& t = f_.totals[i];
            out_ += "<tr><td>" + escaped(p.label) + "</td><td>" + escaped(p.build) + "</td><td>" +
                    escaped(p.recorded_at) + "</td><td>" + count_words(t.runs) + "</td><td>" +
                    count_words(t.failing) + "</td><td>" + count_words(t.newly_failing) +
                    "</td><td>" + count_words(t.fixed) + "</td><td>" + count_words(t.changed) +
                    "</td>";
            if (measured) {
                // A pass in which no run has figures shows "-" and leaves a gap in the plot, since
                // a sum of 0 would read as a pass that took no time.
                const bool any = t.measured > 0;
                out_ += "<td>" + (any ? seconds_text(t.cpu_ms) + " s" : std::string("-")) +
                        "</td><td>" + (any ? seconds_text(t.wall_ms) + " s" : std::string("-")) +
                        "</td>";
                processor.figures.push_back(any ? std::optional(static_cast<std::size_t>(t.cpu_ms))
                                                : std::nullopt);
                wall.figures.push_back(any ? std::optional(static_cast<std::size_t>(t.wall_ms))
                                           : std::nullopt);
            }
            out_ += "</tr>\n";
            failing.figures.emplace_back(t.failing);
            // The first recorded pass has nothing before it: all it fails is "new".
            const bool first_recorded = i == 0 && !v_.baseline;
            // With a baseline, even the first covered pass had something to be compared with, and
            // its counts are plotted like the others. The table's row shows its counts in both
            // cases.
            newly.figures.push_back(first_recorded ? std::nullopt : std::optional(t.newly_failing));
            fixed.figures.push_back(first_recorded ? std::nullopt : std::optional(t.fixed));
        }
        out_ += "</table>\n<h2>Failing runs per pass</h2>\n" + plot("plot", {failing}, false);
        out_ += "<h2>Newly failing and fixed runs per pass</h2>\n" +
                plot("news-plot", {newly, fixed}, true);
        if (!v_.baseline) {
            out_ +=
                "<p class=\"note\">The first recorded pass has no pass before it, so "
                "nothing in it is newly failing or fixed.</p>\n";
        }
        // This guard is needed for more than looks: without measured figures the two lines have no
        // entries, and plot() would read past their end.
        if (measured) {
            out_ += "<h2>Processor and wall time of the runs per pass</h2>\n" +
                    plot("time-plot", {processor, wall}, false);
        }
        flush();
    }

    // The runs whose processor time or peak memory changed in the latest pass.
    void figure_changes() {
        // Without figures in the covered passes the section is left out altogether; with figures
        // but no changes, the headings still appear with their counts of zero.
        if (!f_.measured) {
            return;
        }
        // Both lists go through the same code; pointers are used so that the tuples do not copy
        // them. The id serves as the heading's anchor and as the list's class.
        for (const auto& [changes, id, title] :
             {std::tuple{&f_.slower, "slower", "Slower or larger in '"},
              std::tuple{&f_.faster, "faster", "Faster or smaller in '"}}) {
            out_ += "<h2 id=\"" + std::string(id) + "\">" + title + latest_label() +
                    "': " + runs_words(changes->size()) + "</h2>\n";
            if (changes->empty()) {
                continue;
            }
            out_ += "<ul class=\"" + std::string(id) + "\">";
            for (const figure_change& c : *changes) {
                // The run's name and source as a link, then the words after them.
                const std::string words = figure_change_words(v_, c, as_is);
                // The words must begin with exactly what run_words gives for this run: that many
                // characters are cut off and replaced by the link. The cut comes before escaping,
                // because escaping would change the lengths.
                const std::string named = run_words(v_, c.run, as_is);
                out_ += "<li>" + run_link(c.run) + escaped(words.substr(named.size())) + "</li>";
                flush_when_long();
            }
            out_ += "</ul>\n";
        }
    }

    void regressions() {
        out_ += "<h2 id=\"regressions\">Regressions in '" + latest_label() + "'</h2>\n";
        out_ += f_.regressions.empty() ? "<p>No run that passed before fails.</p>\n"
                                       : "<ul class=\"regressions\">\n";
        for (const regression& r : f_.regressions) {
            // `since` may be empty and then shows as "?". `last_passed` is read without a check,
            // as a run is a regression only if it passed at some time in the recorded history.
            out_ += "<li>" + run_link(r.run) + ": failing since " +
                    (r.since ? escaped(pass_words(*r.since, as_is)) : "?") + ", last passed in " +
                    escaped(pass_words(*r.last_passed, as_is)) + "</li>\n";
            flush_when_long();
        }
        out_ += f_.regressions.empty() ? "" : "</ul>\n";
        if (!f_.never_passed.empty()) {
            out_ += "<h2 id=\"never\">Never passed in the recorded history: " +
                    runs_words(runs_in(f_.never_passed)) + "</h2>\n";
            // Flags by run for those that news() has already named, so that the folded lines below
            // count them instead of naming them a second time.
            std::vector<bool> always(v_.run_names.size(), false);
            for (const folded_cause& c : f_.always_failing) {
                for (const std::size_t run : c.runs) {
                    always[run] = true;
                }
            }
            folded(f_.never_passed, "never", "", &always);
        }
        flush();
    }

    // The choice of runs was made when the facts were worked out; the limit is used here only to
    // word the sentence for an empty list.
    void unstable() {
        out_ += "<h2 id=\"unstable\">Unstable runs</h2>\n";
        out_ += f_.unstable.empty() ? "<p>No run changed " + std::to_string(k_unstable_changes) +
                                          " times or more.</p>\n"
                                    : "<ul>\n";
        for (const std::size_t run : f_.unstable) {
            out_ +=
                "<li>" + run_link(run) + ": " + std::to_string(f_.changes[run]) + " changes</li>\n";
        }
        out_ += f_.unstable.empty() ? "" : "</ul>\n";
    }

    // Leaves the table and its body open for the caller to close. The grid is cut into several
    // tables, and the same column definitions in each, with the fixed layout, keep their columns
    // aligned.
    std::string grid_table(bool with_head) const {
        const std::size_t covered = f_.totals.size();
        std::string table =
            "<table class=\"grid\"><colgroup><col class=\"name\"><col class=\"pass\" span=\"" +
            std::to_string(covered) + "\"></colgroup>";
        // Only the first table has the labels; the later ones carry on below it.
        if (with_head) {
            table += "<thead><tr><th>run</th>";
            for (std::size_t pass = f_.first; pass < v_.pass_count(); ++pass) {
                table += "<th>" + escaped(v_.passes[pass].label) + "</th>";
            }
            table += "</tr></thead>";
        }
        return table + "\n<tbody>\n";
    }

    // One run's row: cells with the same state and no link stand as one, so that a run
    // failing in every pass is one cell, not thirty. A cell whose values changed is marked
    // inside, and links to that pass's snapshot where it was kept.
    void grid_row(std::size_t run) {
        out_ += "<tr><th>" + run_link_name(run);
        // There is no step in the loop's head: the end of the body moves on past the passes that
        // the cell has covered.
        for (std::size_t pass = f_.first; pass < v_.pass_count();) {
            const cell_state state = state_of(run, pass);
            // Looked up for changed cells only, as plain cells show no link.
            const auto link = is_changed(state) ? snapshot_of(run, pass) : std::nullopt;
            std::size_t last = pass;
            // Failed, failed, failed, passed gives a cell with a colspan of 3 and then a single
            // one. A changed cell stays alone even without a link, so that its diamond stands
            // under its own pass.
            while (!link && !is_changed(state) && last + 1 < v_.pass_count() &&
                   state_of(run, last + 1) == state) {
                ++last;
            }
            // The grid is most of a long history's page: its cells have no end tags, and a
            // cell's pass is told by its column.
            out_ += "<td class=\"" + std::string(class_of(state)) + "\"";
            if (last > pass) {
                out_ += " colspan=\"" + std::to_string(last - pass + 1) + "\"";
            }
            out_ += ">";
            if (link) {
                out_ += "<a href=\"" + escaped(pictures_.link_from_page(*link)) + "\">&#9670;</a>";
            } else if (is_changed(state)) {
                out_ += "&#9670;";
            }
            pass = last + 1;
        }
        out_ += "</tr>\n";
    }

    // Links without asking has_history_: the grid's rows are the moved runs, and those all have a
    // history.
    std::string run_link_name(std::size_t run) const {
        return "<a href=\"#r" + std::to_string(run) + "\">" + escaped(v_.run_names[run]) + "</a>";
    }

    // A block of rows the browser draws once it comes into view; its height until then.
    std::string block_start(std::size_t rows, double row_em) const {
        char height[64];
        // The height is an estimate that keeps the scroll bar steady: 250 rows of 1.4em reserve
        // 350em. With "auto", the browser uses the size it last drew once it has one.
        std::snprintf(height, sizeof height, "%.0fem", static_cast<double>(rows) * row_em);
        return std::string("<div class=\"chunk\" style=\"contain-intrinsic-size: auto ") + height +
               "\">";
    }

    // Lists the moved runs one by one, then adds one row for each cause that fails in every
    // covered pass.
    void grid() {
        std::vector<std::size_t> rows;
        for (std::size_t run = 0; run < v_.run_names.size(); ++run) {
            if (f_.moved[run]) {
                rows.push_back(run);
            }
        }
        out_ +=
            "<h2 id=\"moved\">Runs whose outcome or values changed: " + runs_words(rows.size()) +
            "</h2>\n<p class=\"legend\"><span class=\"swatch passed\"></span>passed "
            "<span class=\"swatch failed\"></span>failed <span class=\"swatch changed\"></span>"
            "passed with other values; &#9670; its values changed (linked to the snapshot where "
            "the pass kept one) <span class=\"swatch missing\"></span>missing</p>\n<div "
            "id=\"grid\">";
        out_ += grid_table(true);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            // Closes the open block and starts the next. The end tag closes the "grid" div the
            // first time and a chunk after that, so one div is open at a time and a single end tag
            // finishes the section. With 600 rows the cuts come before rows 250 and 500, and the
            // last block reserves room for 100.
            if (i > 0 && i % k_block_rows == 0) {
                out_ += "</tbody></table></div>\n" +
                        block_start(std::min(k_block_rows, rows.size() - i), 1.4) +
                        grid_table(false);
            }
            grid_row(rows[i]);
            flush_when_long();
        }
        out_ += "</tbody></table>\n";
        // The runs folded by their findings, each a row of their own.
        if (!f_.always_failing.empty()) {
            out_ +=
                "<table class=\"grid folded\"><colgroup><col class=\"name\"><col class=\"pass\" "
                "span=\"" +
                std::to_string(f_.totals.size()) + "\"></colgroup>\n<tbody>\n";
            for (std::size_t i = 0; i < f_.always_failing.size(); ++i) {
                // Escaped once for both uses. The name column cuts long text short, so the title
                // carries the words in full.
                const std::string words =
                    escaped(folded_words(f_.always_failing[i], "failing in every covered pass"));
                out_ += "<tr class=\"folded\"><th title=\"" + words + "\"><a href=\"#fold" +
                        std::to_string(i) + "\">" + words + "</a><td class=\"failed\" colspan=\"" +
                        std::to_string(f_.totals.size()) + "\"></tr>\n";
            }
            out_ += "</tbody></table>\n";
        }
        out_ += "</div>\n";
        flush();
    }

    // The run's history: every covered pass, those with the same outcome and no snapshot
    // kept as one line.
    void history_of(std::size_t run) {
        // This id is the target of run_link and run_link_name; it is built from the run's number,
        // which needs no escaping and is the same throughout the page.
        out_ += "<h3 id=\"r" + std::to_string(run) + "\">" + escaped(run_words(v_, run, as_is)) +
                "</h3><ul>";
        for (std::size_t pass = f_.first; pass < v_.pass_count();) {
            const outcome_info* o = v_.cell(run, pass);
            const auto link = snapshot_of(run, pass);
            std::size_t last = pass;
            // Later passes are compared with the line's first one. Three failures alike and then
            // two passes alike give two lines, but a pass with a snapshot stands alone so that its
            // link belongs to one pass, and runs marked in `each_pass_` are not merged at all.
            while (!link && !each_pass_[run] && last + 1 < v_.pass_count() &&
                   same_outcome(v_.cell(run, last + 1), o) && !snapshot_of(run, last + 1)) {
                ++last;
            }
            // As the grid's cells, the lines have no end tags.
            out_ += "<li>" + passes_words(pass, last) + ": " + outcome_words(o);
            // Asked of the line's first pass, the one where its outcome set in.
            if (is_changed(state_of(run, pass))) {
                out_ += " &#9670;";
            }
            out_ += figures_words(run, pass, last);
            if (link) {
                out_ +=
                    " <a href=\"" + escaped(pictures_.link_from_page(*link)) + "\">snapshot</a>";
            }
            pass = last + 1;
        }
        out_ += "</ul>\n";
    }

    // What the run used in the passes, its processor time and peak memory, each as one value
    // or the range of them: "; 1.20-1.31 s, 45 MiB", short, since there is a line for every
    // run the page names; nothing where no pass has figures.
    std::string figures_words(std::size_t run, std::size_t first, std::size_t last) const {
        // Each pair holds the lowest and the highest figure; -1 means that none has been seen yet.
        std::int64_t cpu[2] = {-1, -1}, peak[2] = {-1, -1};
        for (std::size_t pass = first; pass <= last; ++pass) {
            if (const cell_figures* used = v_.figures_of(run, pass)) {
                // The first figure replaces the -1, which as the smaller number would otherwise
                // win each comparison. Figures of 1200 and then 1310 leave the pair at 1200 and
                // 1310.
                cpu[0] = cpu[0] < 0 ? used->cpu_ms : std::min<std::int64_t>(cpu[0], used->cpu_ms);
                cpu[1] = std::max<std::int64_t>(cpu[1], used->cpu_ms);
                peak[0] =
                    peak[0] < 0 ? used->peak_kib : std::min<std::int64_t>(peak[0], used->peak_kib);
                peak[1] = std::max<std::int64_t>(peak[1], used->peak_kib);
            }
        }
        // Processor time and peak memory come from the same record, so checking one is enough to
        // know that both are still unset.
        if (cpu[0] < 0) {
            return "";
        }
        // Compares the printed words, not the numbers, so two figures that print alike appear as
        // one value instead of a range with equal ends.
        const auto range = [](std::string low, const std::string& high) {
            return low == high ? low : low + "-" + high;
        };
        return "; " + range(short_seconds(cpu[0]), short_seconds(cpu[1])) + " s, " +
               range(short_mib(peak[0]), short_mib(peak[1])) + " MiB";
    }

    // Returns text already escaped, which the caller adds as it is.
    static std::string outcome_words(const outcome_info* o) {
        if (o == nullptr) {
            return "missing";
        }
        std::string words = o->judged.failing ? "failed" : "passed";
        if (o->exitcode) {
            words += ", exit code " + escaped(*o->exitcode);
        }
        // Findings that only repeat the exit code are dropped: code 1 with "exit code 1" gives
        // "failed, exit code 1" and no more. Without an exit code the findings are compared with a
        // bare "exit code " and so are kept.
        if (!o->findings.empty() && o->findings != "exit code " + o->exitcode.value_or("")) {
            words += ": " + escaped(o->findings);
        }
        return words;
    }

    void histories() {
        std::vector<std::size_t> runs;
        for (std::size_t run = 0; run < v_.run_names.size(); ++run) {
            if (has_history_[run]) {
                runs.push_back(run);
            }
        }
        // Returns before the heading, so a page that names no run with a history has no empty
        // section.
        if (runs.empty()) {
            return;
        }
        out_ +=
            "<h2 id=\"histories\">The runs' histories</h2>\n<p class=\"legend\">Every covered "
            "pass of each run, passes with the same outcome as one line; &#9670; its compared "
            "values changed in that pass; then its processor time and peak memory, over the "
            "line's passes.</p>\n<div class=\"histories\">\n";
        // Blocks as in the grid, but each is opened and closed in the same round: 600 runs give
        // blocks of 250, 250 and 100.
        for (std::size_t i = 0; i < runs.size(); i += k_block_rows) {
            const std::size_t end = std::min(runs.size(), i + k_block_rows);
            // 4.5em is a rough height for a heading and a few lines, used until the browser has
            // drawn the block.
            out_ += block_start(end - i, 4.5);
            for (std::size_t at = i; at < end; ++at) {
                history_of(runs[at]);
                flush_when_long();
            }
            out_ += "</div>\n";
        }
        out_ += "</div>\n";
        flush();
    }

    const history_view& v_;
    const history_facts& f_;
    snapshot_pair pictures_;
    // Opened and closed by the caller; the writer only adds to it.
    std::FILE* file_;
    // By the pass's index in the view, with passes before the first covered one included, as
    // changes() may ask for those.
    std::vector<bool> folder_kept_;
    // By run: it has a history on the page, so its name may be a link.
    std::vector<bool> has_history_;
    std::vector<bool> each_pass_;  // by run: its history shows every pass
    // Text that has not been handed to the file yet; write() ends with a flush so that nothing
    // stays behind.
    std::string out_;
};

}  // namespace

// Writes to `out` and leaves it open. `output` is not opened here: it goes to the picture helper,
// which makes the links to the snapshots.
void write_history_page(const history_view& v, const history_facts& f, const std::string& output,
                        std::FILE* out) {
    page_writer(v, f, output, out).write();
}

}  // namespace history
